/*
 * Cuts a line URL into host, port, room and stream id at its first colon and slashes, answering
 * nothing as soon as a piece does not fit.
 */
#include "Platform/MediaService/MediaLineUrl.h"

#include <charconv>
#include <string_view>

namespace qvt {

std::optional<MediaLineUrl> MediaLineUrl::parse(const std::string& url) {
    constexpr std::string_view scheme = "rtmp://";
    if (url.rfind(scheme, 0) != 0) return std::nullopt;
    const std::string rest = url.substr(scheme.size());
    const auto slash = rest.find('/');
    const auto colon = rest.find(':');
    // A colon after the slash belongs to the path (host/a:b); refusing it also keeps the length
    // slash - colon - 1 from wrapping.
    if (slash == std::string::npos || colon == std::string::npos || colon > slash) return std::nullopt;
    MediaLineUrl out;
    out.host = rest.substr(0, colon);
    const std::string port = rest.substr(colon + 1, slash - colon - 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // Parsing must reach the end, so "80x" is refused, as is an empty port.
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) return std::nullopt;
    out.port = static_cast<std::uint16_t>(value);
    const std::string path = rest.substr(slash + 1);
    const auto split = path.find('/');
    if (split == std::string::npos) return std::nullopt;
    out.room = path.substr(0, split);
    out.streamId = path.substr(split + 1);
    // "room/a/b" splits into "room" and "a/b", refused here for its extra slash.
    if (out.host.empty() || out.room.empty() || out.streamId.empty() || out.streamId.find('/') != std::string::npos)
        return std::nullopt;
    return out;
}

}  // namespace qvt
