#pragma once

// How the Zundra back-end names remote streams: the publisher's user id inside a stream id, and the
// key under which the remote-stream table keeps a stream.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

// The user id a stream id carries: the text before the first ":", else before the first "sub_0_",
// else the second-to-last "_" piece (the whole id when it has no "_").
std::string qvtZundraStreamId2Uid(std::string_view streamId);

// The engine knows users by number: the decimal reading of a user id; nothing for text that is not one.
std::optional<std::uint64_t> qvtZundraUidNumber(std::string_view userId);

struct QVTZundraStreamKey {
    std::string key;       // "uid:streamId", or the id itself when it already holds a ":"
    std::string streamId;  // the interface's stream id (the text after the last ":" of a keyed id)
};
QVTZundraStreamKey qvtZundraStreamKey(std::string_view uid, std::string_view streamId);

// A screen share ("_4") or a sub stream ("sub_0"): its publisher's audio travels with the camera stream.
bool qvtZundraStreamCarriesNoAudio(std::string_view streamId);

}  // namespace qvt
