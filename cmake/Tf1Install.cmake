# What `cmake --install` puts where.  Linux: the GNU layout, with a CMake
# package and a pkg-config file for hosts' own builds, the tool, its manual,
# and the Python binding.  Windows: a flat bundle for host authors.
set(tf1_docs ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
# What README.md links to beside them: the documents with their pictures.
file(GLOB tf1_documents ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
# The two step tests the examples' README fits together (--joint), and their maker.
set(tf1_joint_example ${PROJECT_SOURCE_DIR}/examples/furnace-step-up.csv ${PROJECT_SOURCE_DIR}/examples/furnace-step-down.csv
                      ${PROJECT_SOURCE_DIR}/examples/make_furnace_steps.py)

# WebAssembly: the page's folder, which opens from disk (web/CMakeLists.txt).
if(EMSCRIPTEN)
  install(DIRECTORY ${TF1_WEB_DIR}/ DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/web/README.md
                ${PROJECT_SOURCE_DIR}/examples/heater.csv DESTINATION .)
  return()
endif()

if(WIN32)
  install(TARGETS tf1 RUNTIME DESTINATION . ARCHIVE DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/include/tf1.h ${PROJECT_SOURCE_DIR}/module/tf1.def
                ${PROJECT_SOURCE_DIR}/packaging/windows/HOST.txt ${tf1_docs}
          DESTINATION .)
  # The tool and the engine beside the plug-in: one folder a user unpacks
  # and runs, with the example to try it on.
  if(TARGET tf1_tool)
    install(TARGETS tf1_tool tf1engine RUNTIME DESTINATION . ARCHIVE DESTINATION .)
    install(FILES ${PROJECT_SOURCE_DIR}/tools/engine/api/tf1_engine.h ${TF1_ENGINE_DEF}
                  ${PROJECT_SOURCE_DIR}/packaging/windows/README-Windows.txt
            DESTINATION .)
    install(FILES ${PROJECT_SOURCE_DIR}/examples/README.md ${PROJECT_SOURCE_DIR}/examples/heater.csv
                  ${PROJECT_SOURCE_DIR}/examples/heater-validation.csv ${PROJECT_SOURCE_DIR}/examples/make_heater_data.py
                  ${tf1_joint_example}
            DESTINATION examples)
    # What README.md links to: the documents, and the Python package (pip
    # install .\python).
    install(FILES ${tf1_documents} DESTINATION docs)
    install(FILES ${PROJECT_SOURCE_DIR}/python/README.md ${PROJECT_SOURCE_DIR}/python/pyproject.toml DESTINATION python)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/tf1/ DESTINATION python/tf1
            FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
  endif()
  return()
endif()

install(TARGETS tf1 EXPORT tf1Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/tf1.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${tf1_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${tf1_documents} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES ${PROJECT_SOURCE_DIR}/python/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/python)
# The example that README.md fits, as /usr/share/doc/tf1/examples.
install(FILES ${PROJECT_SOURCE_DIR}/examples/README.md ${PROJECT_SOURCE_DIR}/examples/heater.csv
              ${PROJECT_SOURCE_DIR}/examples/heater-validation.csv ${PROJECT_SOURCE_DIR}/examples/make_heater_data.py
              ${tf1_joint_example}
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

if(TARGET tf1_tool)
  install(TARGETS tf1_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/man/tf1.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The fitting engine, a library of its own beside the plug-in.
if(TARGET tf1engine)
  install(TARGETS tf1engine LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(TARGET tf1_tool)
    set_target_properties(tf1_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${TF1_BINDIR_TO_LIBDIR}")
  endif()
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/tools/engine/api/tf1_engine.h)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/engine/api/tf1_engine.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()

# find_package(tf1 CONFIG): the imported target tf1::tf1.
include(CMakePackageConfigHelpers)
set(tf1_cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/tf1)
install(EXPORT tf1Targets NAMESPACE tf1:: DESTINATION ${tf1_cmakedir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/tf1Config.cmake.in
                              ${PROJECT_BINARY_DIR}/packaging/tf1Config.cmake
                              INSTALL_DESTINATION ${tf1_cmakedir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/tf1ConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/tf1Config.cmake ${PROJECT_BINARY_DIR}/packaging/tf1ConfigVersion.cmake
        DESTINATION ${tf1_cmakedir})

# pkg-config, relocatable: the prefix is found from the file's own place, so
# the same file serves the package under /usr and any --prefix.
set(tf1_pcdir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH TF1_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${tf1_pcdir} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TF1_PC_TO_PREFIX "${TF1_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/tf1.pc.in ${PROJECT_BINARY_DIR}/packaging/tf1.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/tf1.pc DESTINATION ${tf1_pcdir})

# The Python binding, pure Python, finding the plug-in in the library
# directory by its path relative to the package.
set(tf1_pydir ${TF1_INSTALL_PYTHONDIR}/tf1)
file(RELATIVE_PATH TF1_PYTHON_TO_LIBDIR ${CMAKE_INSTALL_PREFIX}/${tf1_pydir} ${CMAKE_INSTALL_FULL_LIBDIR})
configure_file(${PROJECT_SOURCE_DIR}/packaging/_installed.py.in ${PROJECT_BINARY_DIR}/packaging/_installed.py @ONLY)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/tf1/ DESTINATION ${tf1_pydir}
        FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
install(FILES ${PROJECT_BINARY_DIR}/packaging/_installed.py DESTINATION ${tf1_pydir})
