# Where scripts/setup keeps fetched sources and compiled third-party code.
#
#   ${VUX_CACHE:-$HOME/.cache/vux}/
#     sources-<sources key>/   cargo/ (vendored crates), npm/node_modules/
#     third-party-<build key>/ lib/*.a and include/, installed by cmake/grammars
#
# The sources key hashes the lock files, so a changed lock fetches into a fresh directory
# and an unchanged one is reused. The build key adds the grammar manifest, the recipe in
# cmake/grammars, the scanner patches in deps/patches and the C and C++ compilers, so CI on the same machine reuses the compiled
# grammars while any change to what goes into them builds a fresh set.
#
# Included by the top-level CMakeLists.txt (call vux_cache_dirs). Run as a script,
#   cmake -DVUX_ROOT=<repo> -P cmake/VuxCache.cmake
# it prints `sources=<dir>` and `third_party=<dir>` for scripts/setup, so both compute
# the keys the same way.

# A compiler is named by its resolved path, version and target, not by how it was invoked:
# scripts/setup calls cc while pip's build environment sets CC=gcc.
function(_vux_compiler_identity env_var default out)
  if(DEFINED ENV{${env_var}} AND NOT "$ENV{${env_var}}" STREQUAL "")
    separate_arguments(compiler UNIX_COMMAND "$ENV{${env_var}}")
    list(GET compiler 0 compiler)
  else()
    set(compiler ${default})
  endif()
  find_program(path NAMES "${compiler}" NO_CACHE)
  if(NOT path)
    message(FATAL_ERROR "compiler '${compiler}' not found (set ${env_var} or install build-essential)")
  endif()
  file(REAL_PATH "${path}" path)
  execute_process(COMMAND "${path}" --version OUTPUT_VARIABLE version
                  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "\n.*" "" version "${version}")
  # Drop the program name that leads gcc's first line ("gcc (Debian 12.2.0-14) 12.2.0").
  string(REGEX REPLACE "^[^ (]+ " "" version "${version}")
  execute_process(COMMAND "${path}" -dumpmachine OUTPUT_VARIABLE target
                  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${path} ${version} ${target}" PARENT_SCOPE)
endfunction()

function(vux_cache_dirs root out_sources out_third_party)
  if(DEFINED ENV{VUX_CACHE} AND NOT "$ENV{VUX_CACHE}" STREQUAL "")
    set(cache "$ENV{VUX_CACHE}")
  elseif(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
    set(cache "$ENV{HOME}/.cache/vux")
  else()
    message(FATAL_ERROR "neither VUX_CACHE nor HOME is set: cannot locate the vux cache")
  endif()

  set(locks
    deps/cargo/Cargo.lock
    deps/cargo-kotlin/Cargo.lock
    deps/cargo-smithy/Cargo.lock
    deps/npm/package-lock.json)
  set(text "")
  foreach(f IN LISTS locks)
    file(SHA256 "${root}/${f}" h)
    string(APPEND text "${f} ${h}\n")
  endforeach()
  string(SHA256 sources_key "${text}")
  string(SUBSTRING "${sources_key}" 0 16 sources_key)

  _vux_compiler_identity(CC cc cc_id)
  _vux_compiler_identity(CXX c++ cxx_id)

  set(text "sources ${sources_key}\nCC ${cc_id}\nCXX ${cxx_id}\n")
  # A new, changed or removed patch must never reuse a library built without it.
  file(GLOB patches RELATIVE "${root}" "${root}/deps/patches/*.patch")
  list(SORT patches)
  foreach(f IN ITEMS deps/grammars.tsv cmake/grammars/CMakeLists.txt ${patches})
    file(SHA256 "${root}/${f}" h)
    string(APPEND text "${f} ${h}\n")
  endforeach()
  string(SHA256 build_key "${text}")
  string(SUBSTRING "${build_key}" 0 16 build_key)

  set(${out_sources} "${cache}/sources-${sources_key}" PARENT_SCOPE)
  set(${out_third_party} "${cache}/third-party-${build_key}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT VUX_ROOT)
    message(FATAL_ERROR "usage: cmake -DVUX_ROOT=<repo> -P cmake/VuxCache.cmake")
  endif()
  vux_cache_dirs("${VUX_ROOT}" sources third_party)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "sources=${sources}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "third_party=${third_party}")
endif()
