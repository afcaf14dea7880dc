# cpack -G DEB: one package tf1_<version>_<arch>.deb installing under /usr.
#
# The dependencies of the programs and libraries come from dpkg-shlibdeps,
# run at cpack time on the built files (Tf1DebShlibdeps.cmake), not through
# CPack's own option: that option also writes a postrm script calling
# ldconfig, and dpkg keeps a package with a postrm listed after
# `apt-get remove` (for a later purge).  A dpkg trigger runs ldconfig instead,
# and the only maintainer script is the prerm below.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n The plug-in library libtf1.so (residual and analytic Jacobian of\n G(q) = (b0 + b1 q^-1) / (1 + a1 q^-1)), its header, CMake and pkg-config\n files, the fitting tool tf1 and the Python binding.")
set(CPACK_STRIP_FILES ON)
# The Python binding's dependencies; Tf1DebShlibdeps.cmake appends the rest.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, python3-numpy")

set(tf1_elf_files $<TARGET_FILE:tf1>)
set(tf1_shlibs "libtf1 ${PROJECT_VERSION_MAJOR} tf1 (>= ${PROJECT_VERSION})")
if(TARGET tf1_tool)
  list(APPEND tf1_elf_files $<TARGET_FILE:tf1_tool>)
endif()
if(TARGET tf1engine)
  list(APPEND tf1_elf_files $<TARGET_FILE:tf1engine>)
  get_target_property(tf1_engine_soversion tf1engine SOVERSION)
  if(tf1_engine_soversion)
    string(APPEND tf1_shlibs "\nlibtf1engine ${tf1_engine_soversion} tf1 (>= ${PROJECT_VERSION})")
  endif()
endif()
list(JOIN tf1_elf_files "\n" tf1_elf_files)
set(tf1_debian ${PROJECT_BINARY_DIR}/packaging/debian)
file(GENERATE OUTPUT ${tf1_debian}/elf-files.txt CONTENT "${tf1_elf_files}\n")
set(CPACK_TF1_ELF_FILES ${tf1_debian}/elf-files.txt)
set(CPACK_TF1_SHLIBDEPS_DIR ${tf1_debian}/shlibdeps)
set(CPACK_TF1_LIBRARY_DIR ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/Tf1DebShlibdeps.cmake)

# Control files: the libraries' shlibs, the ldconfig trigger, and the prerm
# that removes the byte code Python writes beside the binding's modules.
file(WRITE ${tf1_debian}/shlibs "${tf1_shlibs}\n")
file(WRITE ${tf1_debian}/triggers "activate-noawait ldconfig\n")
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/prerm.in ${tf1_debian}/prerm
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                      WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${tf1_debian}/shlibs ${tf1_debian}/triggers ${tf1_debian}/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
