# Windows programs built here run under Wine, in a prefix inside the build
# tree.  The prefix is created by the build, so no test races its creation.
find_program(TF1_WINE wine REQUIRED)
find_program(TF1_WINEBOOT wineboot REQUIRED)
find_program(TF1_WINESERVER wineserver REQUIRED)
set(TF1_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE
               @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)

add_custom_command(
  OUTPUT ${TF1_WINEPREFIX}/system.reg
  COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${TF1_WINEPREFIX} WINEDEBUG=-all LC_ALL=C.UTF-8
          WINEDLLOVERRIDES=mscoree,mshtml= ${TF1_WINEBOOT} --init
  COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${TF1_WINEPREFIX} ${TF1_WINESERVER} -w
  COMMENT "Creating the Wine prefix for the tests"
  VERBATIM)
add_custom_target(wine_prefix ALL DEPENDS ${TF1_WINEPREFIX}/system.reg)
