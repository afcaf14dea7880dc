# The install layout (GNUInstallDirs).  On Debian the libraries go to the
# multiarch directory under any prefix, not only under /usr: the loader's
# configuration lists /usr/local/lib/<triplet> too, and the tool and the
# Python package find the plug-in by the same relative path in every tree.
if(NOT WIN32 AND NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries")
endif()
include(GNUInstallDirs)

# Pure-Python packages, where Debian's python3 looks for them under /usr.
set(TF1_INSTALL_PYTHONDIR lib/python3/dist-packages CACHE PATH "Pure-Python packages")

# The plug-in as seen from the installed tool.
file(RELATIVE_PATH TF1_BINDIR_TO_LIBDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
