# The header-only numerics the engine is built on, from Debian's packages:
# Eigen 3.4 (libeigen3-dev: dense linear algebra and the port of MINPACK's
# Levenberg-Marquardt, covar and chkder) and Boost.Math (libboost-math-dev:
# the chi-square and Student's t distributions).  Both are headers of the
# build machine, found there under a cross compiler too.  /usr/include
# itself never enters the search path (a cross compiler's own C library
# headers would clash with glibc's): Eigen's folder is /usr/include/eigen3,
# and Boost is reached through a folder of the build tree holding only a
# link `boost` to its headers.
find_path(TF1_EIGEN_INCLUDE_DIR unsupported/Eigen/NonLinearOptimization
          PATHS /usr/include/eigen3 /usr/local/include/eigen3 NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(STRINGS ${TF1_EIGEN_INCLUDE_DIR}/Eigen/src/Core/util/Macros.h tf1_eigen_version REGEX "#define EIGEN_(WORLD|MAJOR)_VERSION")
if(NOT tf1_eigen_version MATCHES "WORLD_VERSION 3;.*MAJOR_VERSION 4")
  message(FATAL_ERROR "Eigen 3.4 is needed (libeigen3-dev); found in ${TF1_EIGEN_INCLUDE_DIR}: ${tf1_eigen_version}")
endif()

find_path(TF1_BOOST_PARENT_DIR boost/math/distributions/students_t.hpp
          PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(TF1_BOOST_LINK_DIR ${PROJECT_BINARY_DIR}/boost-headers)
file(MAKE_DIRECTORY ${TF1_BOOST_LINK_DIR})
file(CREATE_LINK ${TF1_BOOST_PARENT_DIR}/boost ${TF1_BOOST_LINK_DIR}/boost SYMBOLIC)

add_library(tf1_numeric_libraries INTERFACE)
target_include_directories(tf1_numeric_libraries SYSTEM INTERFACE ${TF1_EIGEN_INCLUDE_DIR} ${TF1_BOOST_LINK_DIR})
target_compile_definitions(tf1_numeric_libraries INTERFACE
  # Plain loops in index order: the same sums on every processor, with or
  # without SIMD units, so that one data file gives one answer everywhere.
  EIGEN_DONT_VECTORIZE
  EIGEN_MPL2_ONLY)
