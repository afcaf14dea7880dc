# cpack -G ZIP in the WebAssembly build: tf1-VERSION-web.zip unpacks to
# tf1-VERSION-web/ holding the page as built (one file that opens from
# disk), the licence, a short README and the example, and nothing else;
# every file the README names is in the ZIP.
# cmake -DCPACK=... -DBUILD=... -DWORK=... -DVERSION=... -DPAGE=... -P check_web_zip.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CPACK} -G ZIP -B ${WORK}/package WORKING_DIRECTORY ${BUILD} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
set(zip ${WORK}/package/tf1-${VERSION}-web.zip)
if(NOT rc EQUAL 0 OR NOT EXISTS ${zip})
  message(FATAL_ERROR "cpack -G ZIP did not make ${zip}:\n${out}")
endif()
file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${WORK}/unpacked)
file(GLOB_RECURSE files RELATIVE ${WORK}/unpacked ${WORK}/unpacked/*)
list(SORT files)
set(expected tf1-${VERSION}-web/LICENSE tf1-${VERSION}-web/README.md tf1-${VERSION}-web/heater.csv
    tf1-${VERSION}-web/index.html)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "the ZIP holds ${files}, not ${expected}")
endif()
file(SHA256 ${PAGE} built)
file(SHA256 ${WORK}/unpacked/tf1-${VERSION}-web/index.html shipped)
if(NOT built STREQUAL shipped)
  message(FATAL_ERROR "the ZIP's index.html is not the page as built (${PAGE})")
endif()
file(READ ${WORK}/unpacked/tf1-${VERSION}-web/README.md readme)
string(REGEX MATCHALL "`[A-Za-z0-9_.-]+\\.(html|csv|md)`" named "${readme}")
foreach(name IN LISTS named)
  string(REPLACE "`" "" name "${name}")
  if(NOT EXISTS ${WORK}/unpacked/tf1-${VERSION}-web/${name})
    message(FATAL_ERROR "the ZIP's README names ${name}, which the ZIP does not hold")
  endif()
endforeach()
message(STATUS "${zip}: ${files}")
