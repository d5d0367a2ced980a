# Registers a test program's suites with CTest, one test per suite (run as -P after each link):
# every suite runs in one process, so a program's start (a sanitized binary maps hundreds of MB) and
# the web engine's start are paid once per suite instead of once per test case.
#   -DPROG=<program> -DNAME=<target> -DOUT=<ctest include file> -DPER_TEST_TIMEOUT=<s>
execute_process(COMMAND ${PROG} --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROG} --gtest_list_tests failed (${rc}):\n${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_|/DISABLED_")
      set(suite "")
    else()
      list(APPEND suites "${suite}")
      set(count_${suite} 0)
    endif()
  elseif(suite AND line MATCHES "^  ([^ ]+)" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
    math(EXPR count_${suite} "${count_${suite}} + 1")
  endif()
endforeach()

set(script "")
foreach(suite IN LISTS suites)
  if(count_${suite} EQUAL 0)
    continue()
  endif()
  # A suite's limit grows with its cases, up to 25 minutes: it only bounds a hang.
  math(EXPR timeout "${PER_TEST_TIMEOUT} * ${count_${suite}}")
  if(timeout GREATER 1500)
    set(timeout 1500)
  endif()
  string(APPEND script
    "add_test([=[${NAME}/${suite}]=] [==[${PROG}]==] [=[--gtest_filter=${suite}.*]=])\n"
    "set_tests_properties([=[${NAME}/${suite}]=] PROPERTIES TIMEOUT ${timeout} LABELS [=[${NAME}]=])\n")
endforeach()
file(WRITE ${OUT} "${script}")
