# The screens receive their services through the classroom context (QVTUIServices); only the file that
# fills the defaults and the factory name the process's instances. Run as:
#   cmake -DSRC=<src dir> -P CheckUIServices.cmake
#
# A line under LiveUI/ (its comments left out) that reaches for the process in one of these ways is a
# fault. The reaches are listed by what they do, so a new accessor of a kind is caught by its form.
cmake_minimum_required(VERSION 3.20)
set(reaches
  # Process-wide instances, called through their class: the shared ones (X::sharedInstance(),
  # X::shared(), X::sharedApplication(), X::sharedLogger(), X::sharePenManager()), the default ones
  # (X::defaultCenter(), X::defaultLogger()), the standard defaults, the main screen and bundle, and
  # the current device.
  "::(share|shared|shareInstance|sharedInstance|sharedApplication|sharedLogger|sharedManager|sharePenManager)\\(\\)"
  "::(defaultCenter|defaultManager|defaultLogger|defaultMessageFilter|standardUserDefaults)\\(\\)"
  "::(mainScreen|main|current|currentDevice|keyWindow)\\(\\)"
  "UserDefaults::suite\\("
  "AppFolders::(home|library|caches|documents|temporary|inHome|defaultRoot)\\("
  # The capture devices' permission, asked of the platform directly.
  "AVCaptureDevice::"
  # The process's defaults of the services themselves.
  "QVT(Live|UI)Services::defaults\\("
  # The process clock and its readings. The process's clock() answers a reference (`clock().now()`);
  # a member's clock() answers the clock handed in (`clock()->now()`).
  "(^|[^A-Za-z0-9_])currentClock\\("
  "(^|[^A-Za-z0-9_])monotonicNow\\("
  "(^|[^A-Za-z0-9_])unixTime\\("
  "(^|[^A-Za-z0-9_])unixMicros\\("
  "qvt::clock\\(\\)"
  "(^|[^.>:A-Za-z0-9_])clock\\(\\)[ \t]*\\."
  "std::chrono::(system|steady|high_resolution)_clock"
  "(^|[^A-Za-z0-9_.>])time\\((nullptr|NULL|0)\\)"
  # Delays and timers on the process clock or the shared main queue: the services' after() and
  # timer(), or dispatchAfterOn / Timer::scheduledOn with the clock handed in.
  "(^|[^A-Za-z0-9_])dispatchAfter([^A-Za-z0-9_]|$)"
  "(^|[^A-Za-z0-9_])performAfter([^A-Za-z0-9_]|$)"
  "Timer::scheduled([^A-Za-z0-9_]|$)"
  "(^|[^A-Za-z0-9_])dispatchMain([^A-Za-z0-9_]|$)"
  "this_thread::sleep"
  # Log lines through the process's logger (XOL_LOG_* write to the shared UI log): the services'
  # log() or the core's logger instead. Writing to the standard streams is a log too.
  "(^|[^A-Za-z0-9_])XOL_LOG_[A-Z]+\\("
  "std::(cout|cerr|clog)"
  "(^|[^A-Za-z0-9_])f?printf\\("
)
# The façade and the factory: the file that fills the services from the process, and the only code
# that names every family.
set(facade
  LiveUI/Context/QVTUIServices.cpp
)
set(facadeFolders
  LiveUI/Factory/
)
# Reaches allowed for a while, each as "<file>|<text on the line>" (none now). An allowance that
# matches nothing any more is reported, to be removed.
set(allowances)

set(faults "")
set(count 0)
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/LiveUI/*.h ${SRC}/LiveUI/*.cpp)
list(LENGTH files fileCount)
if(fileCount EQUAL 0)
  message(FATAL_ERROR "no screen sources under ${SRC}/LiveUI")
endif()
set(allowancesUsed "")
list(REMOVE_ITEM files ${facade})
foreach(file IN LISTS files)
  set(skip FALSE)
  foreach(folder IN LISTS facadeFolders)
    string(FIND "${file}" "${folder}" at)
    if(at EQUAL 0)
      set(skip TRUE)
    endif()
  endforeach()
  if(skip)
    continue()
  endif()
  # One pattern at a time: CMake's expressions take few groups.
  set(found "")
  foreach(reach IN LISTS reaches)
    file(STRINGS ${SRC}/${file} lines ENCODING UTF-8 REGEX "${reach}")
    foreach(line IN LISTS lines)
      # Comments say why; they reach for nothing.
      string(REGEX REPLACE "(^|[ \t])//.*$" "" code "${line}")
      if(NOT code MATCHES "${reach}")
        continue()
      endif()
      # A definition (`const X& X::shared() {`) is the accessor itself, not a reach for it.
      if(code MATCHES "^[A-Za-z_:<>&*, \t]+::[A-Za-z_]+\\(\\)[ \t]*(const[ \t]*)?{")
        continue()
      endif()
      string(STRIP "${line}" line)
      set(allowed FALSE)
      foreach(allowance IN LISTS allowances)
        string(FIND "${allowance}" "|" bar)
        string(SUBSTRING "${allowance}" 0 ${bar} allowedFile)
        math(EXPR textAt "${bar} + 1")
        string(SUBSTRING "${allowance}" ${textAt} -1 allowedText)
        string(FIND "${line}" "${allowedText}" at)
        if(file STREQUAL allowedFile AND NOT at EQUAL -1)
          set(allowed TRUE)
          list(APPEND allowancesUsed "${allowance}")
        endif()
      endforeach()
      if(allowed)
        continue()
      endif()
      # Kept whole in the list: a semicolon would split the line in the message.
      string(REPLACE ";" "\\;" line "${line}")
      if(NOT "${line}" IN_LIST found)
        list(APPEND found "${line}")
        list(APPEND faults "${file}: ${line}")
        math(EXPR count "${count} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(allowance IN LISTS allowances)
  if(NOT "${allowance}" IN_LIST allowancesUsed)
    message(STATUS "allowance no longer needed (remove it): ${allowance}")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "the screens reach for the process ${count} times (take it from the UI services instead):\n${text}")
endif()
message(STATUS "the screens reach for no process-wide instance, clock, timer or logger outside the façade")
