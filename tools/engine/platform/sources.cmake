# The one place that calls the system: its shared part and its POSIX or its
# Win32 half (paths relative to tools/engine/).
set(tf1_platform_sources platform/child_process.cpp platform/file_kind_words.cpp platform/file_names.cpp)
if(WIN32)
  list(APPEND tf1_platform_sources platform/child_process_win32.cpp platform/command_line_win32.cpp platform/environment_win32.cpp
       platform/files_win32.cpp platform/memory_win32.cpp platform/program_path_win32.cpp platform/shared_library_win32.cpp
       platform/terminal_win32.cpp platform/utc_time_win32.cpp platform/win32_text.cpp)
elseif(EMSCRIPTEN)
  # WebAssembly: emscripten's POSIX, but the plug-in linked, not loaded.
  list(APPEND tf1_platform_sources platform/child_process_posix.cpp platform/command_line_posix.cpp platform/environment_wasm.cpp
       platform/files_posix.cpp platform/memory_posix.cpp platform/program_path_wasm.cpp platform/shared_library_wasm.cpp
       platform/terminal_posix.cpp platform/utc_time_posix.cpp)
else()
  list(APPEND tf1_platform_sources platform/child_process_posix.cpp platform/command_line_posix.cpp platform/environment_posix.cpp
       platform/files_posix.cpp platform/memory_posix.cpp platform/program_path_posix.cpp platform/shared_library_posix.cpp
       platform/terminal_posix.cpp platform/utc_time_posix.cpp)
endif()
