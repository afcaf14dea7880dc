# The engine's folders as layers.  Each folder is a static library that links
# only the layers below it, and each sees the engine's headers through a
# folder of the build tree that holds one link, to its own source folder: a
# layer's include path is its own link folder and those of the layers below
# it, so that an include pointing up ("report/..." from fit/) is not found
# and fails the build, as a link to a layer above would.

# Puts the folder `layer` of tools/engine on the include path of `target`,
# by its name ("fit/fit_job.h"), and on that of whoever links it.
function(tf1_engine_layer_headers target layer)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${layer} ${dir}/${layer} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${dir})
  else()
    target_include_directories(${target} PUBLIC ${dir})
  endif()
endfunction()

# tf1_engine_layer(<folder> [BELOW <layer>...] SOURCES <file>...): the static
# library tf1engine_layer_<folder>, linking the layers it sits on.
function(tf1_engine_layer layer)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "BELOW;SOURCES")
  set(target tf1engine_layer_${layer})
  add_library(${target} STATIC ${arg_SOURCES})
  tf1_engine_layer_headers(${target} ${layer})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
  foreach(below IN LISTS arg_BELOW)
    target_link_libraries(${target} PUBLIC tf1engine_layer_${below})
  endforeach()
  target_link_libraries(${target} PRIVATE tf1_numeric_libraries)
  # The engine computes in the default round-to-nearest mode (only the
  # plug-in must honour its caller's mode), so it is built without
  # -frounding-math, which changes no result there.  With the flag, GCC 12
  # initializes Boost.Math's coefficient tables (long double literals narrowed
  # to double in static arrays) with garbage: erfc(0.5) came out as -2e43.
  # (As source options, so that they come after tf1_flags' -frounding-math.)
  set_source_files_properties(${arg_SOURCES} PROPERTIES COMPILE_OPTIONS -fno-rounding-math)
  if(NOT arg_BELOW)
    # The lowest layer carries what every layer needs: the flags, the public
    # header tf1.h, TF1_VERSION (from the header generated from the
    # project's version), JSON, threads and the loader.
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${target} PUBLIC tf1_flags nlohmann_json::nlohmann_json ${CMAKE_DL_LIBS} Threads::Threads)
  endif()
endfunction()
