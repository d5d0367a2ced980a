# The room core receives its services from whoever makes each object; only the façade file that builds
# the defaults names the process-wide instances. Run as: cmake -DSRC=<src dir> -P CheckServices.cmake
#
# A line (other than a comment) under LiveCore/ that names one of these accessors is a fault.
cmake_minimum_required(VERSION 3.20)
set(accessors
  "sharedInstance\\(\\)"
  "[A-Za-z_]::shared\\(\\)"
  "defaultLogger\\(\\)"
  "defaultMessageFilter\\(\\)"
  "defaultCenter\\(\\)"
  "standardUserDefaults\\(\\)"
  "sharedLogger\\(\\)"
  "sharePenManager\\(\\)"
  "AppFolders::"
  "currentDevice\\(\\)"
  "QVTLiveServices::defaults\\(\\)"
  # The current clock and its readings. A bare clock() used as a value (not a member's clock(), not a
  # declaration such as `clock() const`, not std::clock()).
  "currentClock\\(\\)"
  "monotonicNow\\(\\)"
  "unixTime\\(\\)"
  "unixMicros\\(\\)"
  "qvt::clock\\(\\)"
  "(^|[^.>:A-Za-z0-9_])clock\\(\\)[ \t]*[.,;)]"
  # The delayed calls and timers that take the current clock. The core uses the forms named apart,
  # dispatchAfterOn and Timer::scheduledOn, which take the clock (and executor) they were handed.
  "(^|[^A-Za-z0-9_])dispatchAfter([^A-Za-z0-9_]|$)"
  "(^|[^A-Za-z0-9_])performAfter([^A-Za-z0-9_]|$)"
  "Timer::scheduled([^A-Za-z0-9_]|$)"
  # The shared main queue by another name: post to the main executor handed in.
  "(^|[^A-Za-z0-9_])dispatchMain([^A-Za-z0-9_]|$)"
)
# The façade: the services' declaration, the file that fills them from the process, and the room's
# host-facing forms that pass them.
set(facade
  LiveCore/QVTLiveServices.h
  LiveCore/Component/Room/QVTLiveServices.cpp
  LiveCore/Component/Room/QVTLiveRoomFacade.cpp
)

list(JOIN accessors "|" pattern)
set(faults "")
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/LiveCore/*.h ${SRC}/LiveCore/*.cpp)
list(REMOVE_ITEM files ${facade})
foreach(file IN LISTS files)
  file(STRINGS ${SRC}/${file} lines REGEX "${pattern}")
  foreach(line IN LISTS lines)
    if(line STREQUAL "" OR line MATCHES "^[ \t]*//")
      continue()
    endif()
    string(STRIP "${line}" line)
    # Kept whole in the list: a semicolon would split the line in the message.
    string(REPLACE ";" "\\;" line "${line}")
    list(APPEND faults "${file}: ${line}")
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "the room core reaches for process-wide instances (hand them in instead):\n${text}")
endif()
message(STATUS "the room core names no process-wide instance outside the façade")
