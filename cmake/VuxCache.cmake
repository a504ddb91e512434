# Where scripts/setup keeps fetched sources and compiled third-party code.
#
#   ${VUX_CACHE:-$HOME/.cache/vux}/
#     sources-<sources key>/   cargo/ (vendored crates), npm/node_modules/
#     third-party-<build key>/ lib/*.a, include/ (installed), build/ (cmake/grammars)
#
# The sources key hashes the lock files, so a changed lock fetches into a fresh directory
# and an unchanged one is reused. The build key adds the grammar manifest, the recipe in
# cmake/grammars and the C compiler, so CI on the same machine reuses the compiled
# grammars while any change to what goes into them builds a fresh set.
#
# Included by the top-level CMakeLists.txt (call vux_cache_dirs). Run as a script,
#   cmake -DVUX_ROOT=<repo> -P cmake/VuxCache.cmake
# it prints `sources=<dir>` and `third_party=<dir>` for scripts/setup, so both compute
# the keys the same way.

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

  # The compiler is named by its resolved path and version, not by how it was invoked:
  # scripts/setup calls it cc while pip's build environment sets CC=gcc.
  if(DEFINED ENV{CC} AND NOT "$ENV{CC}" STREQUAL "")
    separate_arguments(cc UNIX_COMMAND "$ENV{CC}")
    list(GET cc 0 cc)
  else()
    set(cc cc)
  endif()
  find_program(_vux_cc NAMES "${cc}" NO_CACHE)
  if(NOT _vux_cc)
    message(FATAL_ERROR "C compiler '${cc}' not found (set CC or install build-essential)")
  endif()
  file(REAL_PATH "${_vux_cc}" cc_path)
  execute_process(COMMAND "${cc_path}" --version OUTPUT_VARIABLE cc_version
                  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "\n.*" "" cc_version "${cc_version}")
  # Drop the program name that leads gcc's first line ("gcc (Debian 12.2.0-14) 12.2.0").
  string(REGEX REPLACE "^[^ (]+ " "" cc_version "${cc_version}")
  execute_process(COMMAND "${cc_path}" -dumpmachine OUTPUT_VARIABLE cc_target
                  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)

  set(text "sources ${sources_key}\ncompiler ${cc_path} ${cc_version} ${cc_target}\n")
  foreach(f IN ITEMS deps/grammars.tsv cmake/grammars/CMakeLists.txt)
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
