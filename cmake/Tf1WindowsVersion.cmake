# The version a Windows user sees in a file's properties, for the tool and
# the engine's DLL (the plug-in has its own, module/tf1.rc.in).  Compiled on
# its own, without the compiler flags windres does not know.
function(tf1_windows_version target file type description)
  set(tf1_rc_file ${file})
  set(tf1_rc_type ${type})
  set(tf1_rc_description ${description})
  get_filename_component(tf1_rc_name ${file} NAME_WE)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/tf1_windows_version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  add_library(${target}_version_resource OBJECT ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_version_resource>)
endfunction()
