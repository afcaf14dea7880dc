# What the WebAssembly build needs beyond the toolchain: C++ exceptions, and
# Debian's header-only libraries without /usr/include (Eigen and Boost are
# found so for every cross build, in Tf1NumericLibraries.cmake).
#
# /usr/include must never be on this build's include path: glibc's headers
# there would be taken for emscripten's own.  Each library is reached through
# a symbolic link in the build tree instead, and find_package() finds a small
# package file for it there before it searches anywhere else.

# The engine reports errors by exceptions; the plug-in's objects keep
# -fno-exceptions.  WebAssembly's own exception handling (Chromium, node 20)
# costs nothing on the paths that do not throw.
add_compile_options(-fwasm-exceptions)
add_link_options(-fwasm-exceptions)

# std::bit_cast, which this libc++ lacks.
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/wasm/std_bit_cast.h>")

set(TF1_WASM_INCLUDE ${CMAKE_BINARY_DIR}/wasm-include)

# tf1_wasm_header_package(PACKAGE TARGET VERSION_FILE LINK=SOURCE...): a
# folder wasm-include/PACKAGE holding each LINK, pointing at SOURCE, and a
# package file that makes TARGET with that folder as its system include path.
function(tf1_wasm_header_package package target version_file)
  set(dir ${TF1_WASM_INCLUDE}/${package})
  file(MAKE_DIRECTORY ${dir})
  foreach(pair IN LISTS ARGN)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 link)
    list(GET pair 1 source)
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "${source} is missing: run scripts/install-deps")
    endif()
    file(CREATE_LINK ${source} ${dir}/${link} SYMBOLIC)
  endforeach()
  # The version of Debian's package, for find_package's version check.
  file(GLOB version_file ${version_file})
  file(STRINGS ${version_file} line REGEX "set\\(PACKAGE_VERSION \"?[0-9.]+\"?\\)" LIMIT_COUNT 1)
  string(REGEX MATCH "[0-9.]+[0-9]" version "${line}")
  set(redirects ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR})
  string(TOLOWER ${package} name)
  file(WRITE ${redirects}/${name}-config.cmake
       "if(NOT TARGET ${target})\n"
       "  add_library(${target} INTERFACE IMPORTED)\n"
       "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${dir}\")\n"
       "endif()\n")
  file(WRITE ${redirects}/${name}-config-version.cmake
       "set(PACKAGE_VERSION ${version})\n"
       "set(PACKAGE_VERSION_COMPATIBLE TRUE)\n"
       "if(PACKAGE_FIND_VERSION AND PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)\n"
       "  set(PACKAGE_VERSION_COMPATIBLE FALSE)\n"
       "endif()\n"
       "if(PACKAGE_FIND_VERSION VERSION_EQUAL PACKAGE_VERSION)\n"
       "  set(PACKAGE_VERSION_EXACT TRUE)\n"
       "endif()\n")
endfunction()

tf1_wasm_header_package(nlohmann_json nlohmann_json::nlohmann_json
                        /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake
                        nlohmann=/usr/include/nlohmann)
tf1_wasm_header_package(FastFloat FastFloat::fast_float /usr/lib/cmake/FastFloat/FastFloatConfigVersion.cmake
                        fast_float=/usr/include/fast_float)

# libc++ here has no std::from_chars for doubles: the number reader takes
# fast_float's (core/double_chars.h).
include_directories(SYSTEM ${TF1_WASM_INCLUDE}/FastFloat)
