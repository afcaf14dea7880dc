# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE).  For DEB:
# appends to the declared dependencies those dpkg-shlibdeps finds for the
# built programs and libraries (libraries of this package itself need none).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
file(STRINGS ${CPACK_TF1_ELF_FILES} files)
# dpkg-shlibdeps runs in a source-package layout: an (empty) debian/control.
file(MAKE_DIRECTORY ${CPACK_TF1_SHLIBDEPS_DIR}/debian)
file(WRITE ${CPACK_TF1_SHLIBDEPS_DIR}/debian/control "")
execute_process(COMMAND dpkg-shlibdeps -O --ignore-missing-info -l${CPACK_TF1_LIBRARY_DIR} ${files}
                WORKING_DIRECTORY ${CPACK_TF1_SHLIBDEPS_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^shlibs:Depends=(.+)$")
  message(FATAL_ERROR "dpkg-shlibdeps failed (${rc}):\n${out}\n${err}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${CMAKE_MATCH_1}")
