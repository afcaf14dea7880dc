# cpack -G ZIP, then the unpacked bundle as a host author takes it: the files,
# a host linked with the import library and one that loads the DLL by name
# and ordinal and reads its version resource, both run under Wine.
# Usage: cmake -DCPACK=... -DBUILD=... -DWORK=... -DCC=... -DRUN=... -DVERSION=... -DOBJDUMP=...
#              -DSYSTEM=win32|win64 -DHOST=windows_host.c -DPYTHON=python3 -DCHECK_DOCUMENTS=check_documents.py
#              -P check_windows_bundle.cmake
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  WORKING_DIRECTORY ${WORK})
  message(STATUS "${what}:\n${out}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(name tf1-${VERSION}-${SYSTEM})
run("cpack" ${CPACK} -G ZIP -B ${WORK}/package --config ${BUILD}/CPackConfig.cmake)
if(NOT EXISTS ${WORK}/package/${name}.zip)
  file(GLOB made ${WORK}/package/*.zip)
  message(FATAL_ERROR "cpack made ${made}, not ${name}.zip")
endif()
run("unpack" ${CMAKE_COMMAND} -E tar xf ${WORK}/package/${name}.zip)

set(bundle ${WORK}/${name})
file(GLOB files RELATIVE ${bundle} ${bundle}/*)
list(SORT files)
set(expected CHANGELOG.md HOST.txt LICENSE README-Windows.txt README.md docs examples libtf1.dll.a libtf1engine.dll.a
             python tf1.def tf1.dll tf1.exe tf1.h tf1_engine.h tf1engine.def tf1engine.dll)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "the bundle holds ${files}, not ${expected}")
endif()
foreach(file examples/README.md examples/heater.csv examples/heater-validation.csv python/README.md
             python/pyproject.toml python/tf1/__init__.py docs/report-screenshot.png)
  if(NOT EXISTS ${bundle}/${file})
    message(FATAL_ERROR "the bundle lacks ${file}")
  endif()
endforeach()
# Every link of its documents leads to a file the bundle holds; none names
# a path of one machine.
run("documents" ${PYTHON} ${CHECK_DOCUMENTS} ${bundle})
# README-Windows.txt's `pip install .\python`, from what the bundle holds alone.
run("pip install python" ${PYTHON} -m pip install -q --no-build-isolation --no-index --no-deps
    --target ${WORK}/site-packages ${bundle}/python)
if(NOT EXISTS ${WORK}/site-packages/tf1/__init__.py)
  message(FATAL_ERROR "pip install of the bundle's python folder installed no package tf1")
endif()

run("linked host" ${CC} -std=c11 -O2 -Wall -Wextra -Werror -I${bundle} -DTF1_HOST_LINKED ${HOST}
    -o ${bundle}/host_linked.exe -L${bundle} -ltf1)
run("loading host" ${CC} -std=c11 -O2 -Wall -Wextra -Werror -I${bundle} -DTF1_EXPECTED_VERSION="${VERSION}" ${HOST}
    -o ${bundle}/host_loaded.exe -lversion)
run("host_linked.exe" ${RUN} ${bundle}/host_linked.exe)
run("host_loaded.exe" ${RUN} ${bundle}/host_loaded.exe)

# Nothing beside the bundle's programs but the system's own DLLs: the C++
# runtime, libgcc and winpthread are linked in.
foreach(binary tf1.exe tf1engine.dll)
  execute_process(COMMAND ${OBJDUMP} -p ${bundle}/${binary} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
  foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    string(TOUPPER "${dll}" dll)
    if(NOT dll MATCHES "^(KERNEL32|MSVCRT|SHELL32|USER32|ADVAPI32)\\.DLL$")
      message(FATAL_ERROR "${binary} imports ${dll}, which is not part of Windows")
    endif()
  endforeach()
  if(rc OR NOT imports)
    message(FATAL_ERROR "cannot read the imports of ${binary}")
  endif()
endforeach()

# The tool as the Windows README runs it, from the unpacked folder, and its
# check of the DLL beside it.
function(run_in_bundle what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  WORKING_DIRECTORY ${bundle})
  message(STATUS "${what}:\n${out}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()
run_in_bundle("tf1.exe fit" ${RUN} tf1.exe fit examples\\heater.csv --ts 4 --delay auto --center initial:30
              --validate examples\\heater-validation.csv --report heater-report.html)
if(NOT out MATCHES "Fit of examples.heater.csv" OR NOT EXISTS ${bundle}/heater-report.html)
  message(FATAL_ERROR "the bundle's tf1.exe did not fit the example or write its page")
endif()
run_in_bundle("tf1.exe check" ${RUN} tf1.exe check)
if(NOT out MATCHES "The Jacobian agrees with the residuals")
  message(FATAL_ERROR "the bundle's tf1.exe check did not pass")
endif()
