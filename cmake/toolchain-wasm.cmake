# Cross build to WebAssembly with Debian's emscripten: the plug-in linked
# into the engine, the browser page, and tests run under node.
#
# Debian's em++ runs its JavaScript optimiser with the system's node, which
# finds acorn only in Debian's module folder when that node is not Debian's
# own; the launchers set it for every compile and link, so a build started
# from a fresh shell works.  The glue that emscripten writes for node mistakes
# node 20's global fetch for a browser's: the tests run node without it.
find_program(TF1_NODE node PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TF1_NODE} --no-experimental-fetch CACHE STRING "Runs the test programs")
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

set(TF1_EM_ENV /usr/bin/env NODE_PATH=/usr/share/nodejs)
foreach(lang C CXX)
  set(CMAKE_${lang}_COMPILER_LAUNCHER ${TF1_EM_ENV})
  set(CMAKE_${lang}_LINKER_LAUNCHER ${TF1_EM_ENV})
endforeach()
