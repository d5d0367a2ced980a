# Runs a test command with a temporary folder of its own: it and every program it starts (local
# services, their stores and uploads) inherit TMPDIR. The folder goes after a pass; after a failure it
# stays for a look and the output names it.
#   cmake -DNAME=<test name> -P QVTOwnTemporary.cmake -- <command> [arguments...]
set(command "")
set(seen_separator FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(seen_separator)
    # A semicolon inside an argument stays in it instead of splitting the list.
    string(REPLACE ";" "\\;" argument "${CMAKE_ARGV${i}}")
    list(APPEND command "${argument}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(seen_separator TRUE)
  endif()
endforeach()
if(NOT NAME OR NOT command)
  message(FATAL_ERROR "usage: cmake -DNAME=<test name> -P QVTOwnTemporary.cmake -- <command> [arguments...]")
endif()

set(base "$ENV{TMPDIR}")
if(NOT base)
  set(base /tmp)
endif()
string(REGEX REPLACE "[^A-Za-z0-9_.-]" "-" label "${NAME}")
# mktemp: a fresh owner-only folder, never one that already stands in the shared temporary folder.
execute_process(COMMAND mktemp -d "${base}/qvt-${label}-XXXXXX"
  OUTPUT_VARIABLE folder OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE made)
if(NOT made EQUAL 0 OR NOT IS_DIRECTORY "${folder}")
  message(FATAL_ERROR "${NAME}: no temporary folder could be made under ${base}")
endif()
# Named up front too: a test that CTest stops at its time limit never reaches the end of this script.
message("[qvt] ${NAME}: temporary folder ${folder}")

set(ENV{TMPDIR} "${folder}")
execute_process(COMMAND ${command} RESULT_VARIABLE result)
if(NOT result STREQUAL "0")
  message(FATAL_ERROR "${NAME} failed (${result}): its temporary folder stays for a look: ${folder}")
endif()
file(REMOVE_RECURSE "${folder}")
