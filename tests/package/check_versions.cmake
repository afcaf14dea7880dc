# The one version of CMakeLists.txt is the one the Python package declares
# and the one the changelog's latest entry names.
# Usage: cmake -DVERSION=... -DSOURCE=... -P check_versions.cmake
function(version_in file regex)
  file(STRINGS ${SOURCE}/${file} lines REGEX "${regex}")
  list(GET lines 0 line)
  if(NOT line MATCHES "${regex}")
    message(FATAL_ERROR "${file}: no line matches ${regex}")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    message(FATAL_ERROR "${file} says ${CMAKE_MATCH_1}, CMakeLists.txt says ${VERSION}")
  endif()
endfunction()

version_in(python/pyproject.toml "^version = \"([^\"]+)\"")
version_in(python/tf1/__init__.py "^__version__ = \"([^\"]+)\"")
version_in(CHANGELOG.md "^## ([0-9][^ ]*)")
message(STATUS "pyproject.toml, tf1.__version__ and CHANGELOG.md all say ${VERSION}")
