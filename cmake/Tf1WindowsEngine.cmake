# tf1engine.dll, the engine's C interface on Windows (tf1_engine.h), for
# hosts and the Python binding: the functions marked TF1E_EXPORT and nothing
# else, undecorated (cdecl); libtf1engine.dll.a for MinGW hosts and
# tf1engine.def (written by the linker from the exports) for other
# toolchains.  The C++ runtime, libgcc and winpthread are linked in, so the
# DLL needs nothing beside it but the system's own DLLs.
set_target_properties(tf1engine PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
target_compile_definitions(tf1engine PRIVATE TF1E_BUILDING)
set(TF1_ENGINE_DEF ${CMAKE_BINARY_DIR}/bin/tf1engine.def CACHE INTERNAL "the export table the linker writes")
target_link_options(tf1engine PRIVATE -static -Wl,--no-undefined -Wl,--output-def,${TF1_ENGINE_DEF})
include(Tf1WindowsVersion)
tf1_windows_version(tf1engine tf1engine.dll VFT_DLL "tf1 fitting engine: C interface (tf1_engine.h)")
