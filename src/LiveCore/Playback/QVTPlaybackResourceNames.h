#pragma once

// The names of a recorded class's objects in storage and of its log files on disk. Every name here
// comes from the storage listing, so nothing is trusted: no regex is built from the room id, and a
// name only becomes a path after it was reduced to one plain base name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

// Whether `name` may be a file name inside a folder of ours: not empty, not "." or "..", no "/",
// backslash or NUL, no leading dot, only letters, digits, "-", "_" and ".".
bool qvtIsPlainBaseName(std::string_view name);

// The file name an object of `prefix` is stored under: the key without the prefix, when that is a
// plain base name; none for keys outside the prefix, nested keys, or keys that are absolute or hold
// "..", backslashes or NUL.
std::optional<std::string> qvtObjectBaseName(std::string_view key, std::string_view prefix);

// The begin time (Unix ms) of a log file named "<room>_t_<digits>.log"; none for any other name.
std::optional<std::uint64_t> qvtActionLogBeginTime(std::string_view fileName, std::string_view roomUUID);

// One recorded media object: "media/<room>/<digits>_<room>_<user>_<n>_<begin>_<duration>.mp4|.m4a".
struct QVTPlaybackMediaKey {
    std::string userID;
    std::uint64_t beginTime = 0;  // Unix ms: a begin of fewer than 13 digits is in seconds
    std::uint64_t duration = 0;   // ms
};
std::optional<QVTPlaybackMediaKey> qvtParsePlaybackMediaKey(std::string_view key, std::string_view roomUUID);

}  // namespace qvt
