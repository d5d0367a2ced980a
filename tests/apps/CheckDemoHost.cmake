# The demo host is a host like any other: its sources include the library's public header alone (no
# other header of the library, no third-party folder), and the program links the shared library
# alone, with no module of the library compiled or archived into it.
#   cmake -DDEMO=<qvt-demo binary> -DSOURCES=<apps/qvt-demo> -DSRC=<src dir> -DSONAME=<libQVTLiveUI.so.N>
#         -P CheckDemoHost.cmake
cmake_minimum_required(VERSION 3.25)

set(faults "")
file(GLOB files RELATIVE ${SOURCES} ${SOURCES}/*.cpp ${SOURCES}/*.h)
if(NOT files)
  message(FATAL_ERROR "no demo sources in ${SOURCES}")
endif()
set(public_seen FALSE)
foreach(file IN LISTS files)
  file(STRINGS ${SOURCES}/${file} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
      set(name ${CMAKE_MATCH_1})
    else()
      list(APPEND faults "${file}: an include the check cannot read: ${line}")
      continue()
    endif()
    if(name STREQUAL "QVTLiveUI.h")
      set(public_seen TRUE)
    elseif(line MATCHES "\"" AND NOT EXISTS ${SOURCES}/${name})
      list(APPEND faults "${file}: \"${name}\" is not one of the demo's own files")
    elseif(EXISTS ${SRC}/${name} AND NOT EXISTS ${SOURCES}/${name})
      list(APPEND faults "${file}: <${name}> is the library's, not its public header")
    # The C library's own folders (sockets) are the system's, not a third party's.
    elseif(name MATCHES "/" AND NOT name MATCHES "^(sys|arpa|netinet)/")
      list(APPEND faults "${file}: <${name}> is a third-party folder")
    endif()
  endforeach()
endforeach()
if(NOT public_seen)
  list(APPEND faults "no demo source includes QVTLiveUI.h")
endif()

# The library is a needed shared object, and nothing of it is in the program: no strong definition in
# the library's namespace (inline code of the public header is weak and may be).
execute_process(COMMAND readelf -d ${DEMO} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -d ${DEMO} failed")
endif()
string(REPLACE "." "\\." soname_re "${SONAME}")
if(NOT dynamic MATCHES "NEEDED\\)[ \t]+Shared library: \\[${soname_re}\\]")
  list(APPEND faults "the program does not need ${SONAME}:\n${dynamic}")
endif()
execute_process(COMMAND nm -C --defined-only ${DEMO} COMMAND grep -E " [TDBR] qvt::" COMMAND head -n 5
                OUTPUT_VARIABLE inside)
if(inside)
  list(APPEND faults "definitions of the library are linked into the program, such as:\n${inside}")
endif()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "the demo is not a plain host of the library:\n${text}")
endif()
message(STATUS "the demo includes QVTLiveUI.h alone and links ${SONAME} alone")
