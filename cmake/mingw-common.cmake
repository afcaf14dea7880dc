# The posix-thread variants of the MinGW-w64 compilers give the tests
# std::thread; the DLL itself links no runtime, so the variant does not reach it.
set(CMAKE_C_COMPILER ${TF1_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TF1_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TF1_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TF1_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Test programs run under Wine (cmake/Tf1Wine.cmake sets the emulator).
