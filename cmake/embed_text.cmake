# Writes OUTPUT, a C++ file that defines `std::string_view vux::FUNCTION()`
# returning the text of INPUT, declared in HEADER. Run by the build (cmake -P)
# whenever the input changes.
cmake_minimum_required(VERSION 3.25)

file(READ "${INPUT}" body)
string(FIND "${body}" ")text\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the text )text\" that ends the embedded string")
endif()
get_filename_component(name "${INPUT}" NAME)
set(text "// Generated from ${name} by cmake/embed_text.cmake; edit that file.\n")
string(APPEND text "#include \"${HEADER}\"\n\nnamespace vux {\n\n")
string(APPEND text "std::string_view ${FUNCTION}() {\n  return R\"text(${body})text\";\n}\n\n}  // namespace vux\n")

include("${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake")
vux_write_if_changed("${OUTPUT}" "${text}")
