# The room core receives its services from whoever makes each object; only the façade files that build
# the defaults reach into the process. Run as: cmake -DSRC=<src dir> -P CheckServices.cmake
#
# A reach is listed by what it does, whatever the accessor is called: each kind below names the
# process-wide things of that kind and the Base helpers that read them on the caller's behalf. A line
# (other than a comment) under LiveCore/ that makes one of these reaches is a fault.
cmake_minimum_required(VERSION 3.20)

# Process-wide instances by their accessors, whatever the class.
set(kind_accessor
  "(^|[^A-Za-z0-9_])(sharedInstance|shareInstance|sharedLogger|sharedApplication|sharePenManager|currentDevice|defaultCenter|standardUserDefaults|mainScreen)\\("
  "[A-Za-z_]::shared\\(\\)"
  "QVTLiveServices::defaults\\(\\)"
  "defaultLogger\\(\\)"
  "defaultMessageFilter\\(\\)"
  "(^|[^A-Za-z0-9_])(UIApplication|UIScreen|NotificationCenter|UserDefaults|MainQueue|BackgroundExecutor|QVTModuleLoggers|XOLLogs)::"
)
# The process clock and its readings, directly or through a Base helper that reads it. A bare clock()
# used as a value (not a member's clock(), not a declaration such as `clock() const`, not std::clock()).
set(kind_clock
  "currentClock\\(\\)"
  "setClock\\("
  "ClockScope"
  "monotonicNow\\(\\)"
  "unixTime\\(\\)"
  "unixMicros\\(\\)"
  "qvt::clock\\(\\)"
  "(^|[^.>:A-Za-z0-9_])clock\\(\\)[ \t]*[.,;)]"
  "_clock::now\\("
  "(^|[^A-Za-z0-9_])(gettimeofday|clock_gettime)\\("
  "(^|[^A-Za-z0-9_.>])time\\((nullptr|NULL|0)?\\)"
  "getCurremtTimeFormat\\(\\)"
  "QVTUtils::traceId\\(\\)"
)
# Delayed calls and timers on the process clock or queue. The core uses the forms named apart,
# dispatchAfterOn and Timer::scheduledOn, which take the clock (and executor) they were handed.
set(kind_timer
  "(^|[^A-Za-z0-9_])dispatchAfter([^A-Za-z0-9_]|$)"
  "(^|[^A-Za-z0-9_])performAfter([^A-Za-z0-9_]|$)"
  "Timer::scheduled([^A-Za-z0-9_]|$)"
  "(^|[^A-Za-z0-9_])dispatchMain([^A-Za-z0-9_]|$)"
)
# Shared loggers: the room UI's log macros write to the process's log.
set(kind_logger
  "(^|[^A-Za-z0-9_])XOL_LOG_"
  "Logger::getLogFilePaths\\(\\)"
)
# The host program's bundle, directly or through the app version helper.
set(kind_bundle
  "(^|[^A-Za-z0-9_])Bundle::"
  "getAppVersion\\(\\)"
)
# Settings: the process's settings store and environment, and the per-environment tables and texts
# read without the endpoints handed in. (An opening square bracket is written as the class "[][]":
# a lone one would keep the list from splitting.)
set(kind_settings
  "(^|[^A-Za-z0-9_])Settings::"
  "(^|[^A-Za-z0-9_])(getenv|setenv|secure_getenv)\\("
  "(kQVT|kZRQVT)[A-Za-z]*(Host|Key)([][]|\\.value\\(\\))"
  "QVTOSSAppKey\\("
)
# Device facts and capture permissions, directly or through the Base helpers that read them.
set(kind_device
  "(^|[^A-Za-z0-9_])Device::"
  "(^|[^A-Za-z0-9_])DeviceScope"
  "AVCaptureDevice::"
  "(authorizationStatusForMediaType|requestAccessForMediaType)\\("
  "getCurrentDeviceType(Number)?\\(\\)"
  "getCurrentDevicePlatform\\(\\)"
  "QVTLiveCoreUtils::isPad\\(\\)"
  "QVTJoinDeviceType\\(\\)"
  "get_iOSUserAgent\\(\\)"
)
# The app's folders, directly or through the log-folder helpers that take none.
set(kind_folders
  "AppFolders::"
  "(getTRTCLogpath|getAllTRTCLogPath|getZegoPath|getLiveUIPath|getXOLRtcLogpath|getAllXOLRtcLogPath|getAgoraPath)\\(\\)"
)
# The machine's measurements (processor, memory, disk) through the process's statistics source.
set(kind_measures
  "systemStatsSource\\("
  "(getCurrentSystemCPUUsage|getCurrentSystemMemoryUsage|getApplicationCpuUsage|getSystemCpuUsage|getDevicedMemory)\\("
  "QVTUtils::(usedMemory|freeMemory|getDevicedDiskSize|getAvailableDiskSize|getUsedDiskSize)\\("
)
set(kinds accessor clock timer logger bundle settings device folders measures)

# The façade: the services' declaration, the file that fills them from the process, and the room's
# host-facing forms that pass them.
set(facade
  LiveCore/QVTLiveServices.h
  LiveCore/Component/Room/QVTLiveServices.cpp
  LiveCore/Component/Room/QVTLiveRoomFacade.cpp
)

set(faults "")
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/LiveCore/*.h ${SRC}/LiveCore/*.cpp)
list(REMOVE_ITEM files ${facade})
foreach(kind IN LISTS kinds)
  list(JOIN kind_${kind} "|" pattern)
  foreach(file IN LISTS files)
    file(STRINGS ${SRC}/${file} lines REGEX "${pattern}")
    foreach(line IN LISTS lines)
      if(line STREQUAL "" OR line MATCHES "^[ \t]*//")
        continue()
      endif()
      # A class's own shared instance, declared (static) or defined (at the start of a line, after its
      # type), is where the façade takes it from, not a reach.
      if(line MATCHES "^[ \t]*static [^=]*[A-Za-z_]\\(" AND NOT line MATCHES "=")
        continue()
      endif()
      if(line MATCHES "^[A-Za-z][^=(]* [A-Za-z_]+::[A-Za-z_]+\\([^)]*\\)( const)? \\{$")
        continue()
      endif()
      string(STRIP "${line}" line)
      # Kept whole in the list: a semicolon would split the line in the message.
      string(REPLACE ";" "\\;" line "${line}")
      list(APPEND faults "${kind}: ${file}: ${line}")
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults count)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "the room core reaches into the process ${count} times (hand the services in instead):\n${text}")
endif()
message(STATUS "the room core reaches into the process nowhere outside the façade")
