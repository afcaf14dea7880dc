# cpack -G DEB (Linux) and cpack -G ZIP (Windows, the web page), from what Tf1Install.cmake
# installs.  Every name carries the project version.
set(CPACK_PACKAGE_NAME tf1)
set(CPACK_PACKAGE_VENDOR "The tf1 developers")
set(CPACK_PACKAGE_CONTACT "The tf1 developers <tf1@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Exact residual and Jacobian of a first-order transfer function, with a fitting tool")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(TF1_X86_32)
    set(CPACK_SYSTEM_NAME win32)
  else()
    set(CPACK_SYSTEM_NAME win64)
  endif()
  # tf1-1.0.0-win64.zip, unpacking to tf1-1.0.0-win64/.
  set(CPACK_PACKAGE_FILE_NAME tf1-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
elseif(EMSCRIPTEN)
  # tf1-1.0.0-web.zip, unpacking to tf1-1.0.0-web/index.html.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME web)
  set(CPACK_PACKAGE_FILE_NAME tf1-${PROJECT_VERSION}-web)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  include(Tf1PackageDeb)
endif()

include(CPack)
