# Writes OUTPUT, a C++ file that defines vux::stdlib_lists::<name>() for every
# <name>.txt in INPUT_DIR, each returning the file's text. Run by the build
# (cmake -P) whenever a list changes.
cmake_minimum_required(VERSION 3.25)

file(GLOB lists "${INPUT_DIR}/*.txt")
list(SORT lists)
set(text "// Generated from ${INPUT_DIR} by cmake/embed_stdlib_lists.cmake; edit the lists there.\n")
string(APPEND text "#include \"core/stdlib_lists.h\"\n\nnamespace vux::stdlib_lists {\n")
foreach(path IN LISTS lists)
  get_filename_component(name "${path}" NAME_WE)
  file(READ "${path}" names)
  string(FIND "${names}" ")names\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${path} holds the text )names\" that ends the embedded string")
  endif()
  string(APPEND text "\nstd::string_view ${name}() {\n  return R\"names(\n${names})names\";\n}\n")
endforeach()
string(APPEND text "\n}  // namespace vux::stdlib_lists\n")

include("${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake")
vux_write_if_changed("${OUTPUT}" "${text}")
