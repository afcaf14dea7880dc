# Checks libtf1.so as the dynamic loader sees it:
#  - its dynamic symbol table defines dllfunc1 and dlldfunc1 and nothing else;
#  - it needs libc.so.6 only, and imports from it exactly glibc's table of
#    processor features and what a call split among threads on request
#    needs: getenv (TF1_THREADS), sched_getaffinity (the processors),
#    pthread_create and pthread_join (no allocation, I/O, lock or any other
#    function);
#  - it has no writable data of its own (no global or static variables).
# Usage: cmake -DNM=... -DOBJDUMP=... -DLIBRARY=... -P check_shared_object.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE defined RESULT_VARIABLE rc1)
execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY} OUTPUT_VARIABLE undefined RESULT_VARIABLE rc2)
execute_process(COMMAND ${NM} ${LIBRARY} OUTPUT_VARIABLE all RESULT_VARIABLE rc3)
if(rc1 OR rc2 OR rc3)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

string(REGEX MATCHALL "[^ \n]+\n" names "${defined}")
string(REGEX REPLACE "[ \t]*[0-9a-f]+ [A-Za-z] " "" exported "${defined}")
string(STRIP "${exported}" exported)
string(REPLACE "\n" ";" exported "${exported}")
list(SORT exported)
if(NOT exported STREQUAL "dlldfunc1;dllfunc1")
  message(FATAL_ERROR "exports must be exactly dllfunc1 and dlldfunc1, found: ${exported}")
endif()

string(STRIP "${undefined}" undefined)
string(REGEX REPLACE "[ \t]*U " "" imported "${undefined}")
string(REPLACE "\n" ";" imported "${imported}")
list(SORT imported)
set(expected __x86_get_cpuid_feature_leaf@GLIBC_2.33 getenv@GLIBC_2.2.5 pthread_create@GLIBC_2.34
             pthread_join@GLIBC_2.34 sched_getaffinity@GLIBC_2.3.4)
list(SORT expected)
if(NOT imported STREQUAL expected)
  message(FATAL_ERROR "the library must import exactly ${expected}, found:\n${undefined}")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE headers RESULT_VARIABLE rc4)
string(REGEX MATCHALL "NEEDED +[^ \n]+" needed "${headers}")
if(rc4 OR NOT needed MATCHES "^NEEDED +libc\\.so\\.6$")
  message(FATAL_ERROR "the library must need libc.so.6 only, found: ${needed}")
endif()

# Data symbols (b, B, d, D) other than the linker's own tables.
string(REGEX MATCHALL "[0-9a-f]+ [bBdD] [^\n]+" data "${all}")
list(FILTER data EXCLUDE REGEX " (_DYNAMIC|_GLOBAL_OFFSET_TABLE_)$")
if(data)
  message(FATAL_ERROR "the library has static data: ${data}")
endif()
message(STATUS "libtf1.so: exports dllfunc1, dlldfunc1; imports ${expected} from libc.so.6; no static data")
