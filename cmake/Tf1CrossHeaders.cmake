# The header-only libraries that the engine and the tool take from the build
# machine's Debian packages (nlohmann-json3-dev, libcli11-dev), for a cross
# build.  /usr/include itself never enters the search path, where glibc's
# headers would shadow the cross compiler's C library: a folder of the build
# tree holds links to the two header folders alone, included as system
# headers.  Their CMake package files point at /usr/include, so find_package
# is answered from here instead (CMake's package redirects).
set(TF1_CROSS_HEADERS ${PROJECT_BINARY_DIR}/cross-headers)
file(MAKE_DIRECTORY ${TF1_CROSS_HEADERS})
foreach(folder nlohmann CLI)
  find_path(tf1_${folder}_parent ${folder} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(CREATE_LINK ${tf1_${folder}_parent}/${folder} ${TF1_CROSS_HEADERS}/${folder} SYMBOLIC)
endforeach()

add_library(tf1_cross_headers INTERFACE)
target_include_directories(tf1_cross_headers SYSTEM INTERFACE ${TF1_CROSS_HEADERS})
add_library(nlohmann_json::nlohmann_json ALIAS tf1_cross_headers)
add_library(CLI11::CLI11 ALIAS tf1_cross_headers)
foreach(package nlohmann_json CLI11)
  string(TOLOWER ${package} lower)
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${lower}-config.cmake
       "# Answered by cmake/Tf1CrossHeaders.cmake: the target ${package}::${package} exists.\n")
endforeach()
