# cpack -G DEB (Linux) and cpack -G ZIP (Windows), from what Tf1Install.cmake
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
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tf1_1.0.0_amd64.deb
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n The plug-in library libtf1.so (residual and analytic Jacobian of\n G(q) = (b0 + b1 q^-1) / (1 + a1 q^-1)), its header, CMake and pkg-config\n files, the fitting tool tf1 and the Python binding.")
  # The libraries' own dependencies come from dpkg-shlibdeps; the binding's
  # are declared.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, python3-numpy, python3-scipy")
  # Removes the byte code Python writes beside the package's modules, so that
  # removing the package leaves nothing behind.
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/prerm.in ${PROJECT_BINARY_DIR}/packaging/debian/prerm
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                        WORLD_READ WORLD_EXECUTE)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/debian/prerm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
