#include "LiveStreamSDK/Zundra/QVTZundraStreamIds.h"

#include <charconv>

namespace qvt {

std::string qvtZundraStreamId2Uid(std::string_view streamId) {
    if (auto colon = streamId.find(':'); colon != std::string_view::npos) return std::string(streamId.substr(0, colon));
    if (auto sub = streamId.find("sub_0_"); sub != std::string_view::npos) return std::string(streamId.substr(0, sub));
    // Pieces between "_": the second-to-last one, or the whole id.
    std::size_t last = streamId.rfind('_');
    if (last == std::string_view::npos) return std::string(streamId);
    std::string_view head = streamId.substr(0, last);
    std::size_t before = head.rfind('_');
    return std::string(before == std::string_view::npos ? head : head.substr(before + 1));
}

std::optional<std::uint64_t> qvtZundraUidNumber(std::string_view userId) {
    std::uint64_t value = 0;
    if (userId.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(userId.data(), userId.data() + userId.size(), value);
    if (ec != std::errc() || end != userId.data() + userId.size()) return std::nullopt;
    return value;
}

QVTZundraStreamKey qvtZundraStreamKey(std::string_view uid, std::string_view streamId) {
    if (auto colon = streamId.rfind(':'); colon != std::string_view::npos) {
        return {std::string(streamId), std::string(streamId.substr(colon + 1))};
    }
    std::string key;
    key.reserve(uid.size() + 1 + streamId.size());
    key.append(uid).append(":").append(streamId);
    return {std::move(key), std::string(streamId)};
}

bool qvtZundraStreamCarriesNoAudio(std::string_view streamId) {
    return streamId.find("sub_0") != std::string_view::npos ||
           (streamId.size() >= 2 && streamId.substr(streamId.size() - 2) == "_4");
}

}  // namespace qvt
