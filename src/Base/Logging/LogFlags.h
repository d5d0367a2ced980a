#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qvt {

// One flag per statement; a level is a mask of flags.
inline constexpr std::uint32_t kLogFlagError = 1;
inline constexpr std::uint32_t kLogFlagWarning = 2;
inline constexpr std::uint32_t kLogFlagInfo = 4;
inline constexpr std::uint32_t kLogFlagDebug = 8;
inline constexpr std::uint32_t kLogFlagVerbose = 16;
inline constexpr std::uint32_t kLogLevelAll = 31;

// Per-line transform applied to a line's bytes just before they reach the file (bytes in, bytes out).
using LogEncryptBlock = std::function<std::string(std::string_view)>;

// Every module registers its directory with these limits before each statement.
inline constexpr double kLogRollingTime = 86400;
inline constexpr std::uint64_t kLogMaxFileSize = 5 * 1024 * 1024;
inline constexpr unsigned kLogMaxFiles = 5;

}  // namespace qvt
