#pragma once

// A line URL of the local media service's line hosts: rtmp://host:port/<room>/<streamId>.

#include <cstdint>
#include <optional>
#include <string>

namespace qvt {

struct MediaLineUrl {
    std::string host;
    std::uint16_t port = 0;
    std::string room;
    std::string streamId;
    // Nothing for anything but rtmp://host:port/room/stream with a numeric port.
    static std::optional<MediaLineUrl> parse(const std::string& url);
};

}  // namespace qvt
