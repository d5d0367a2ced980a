#include "LivePlayerSDK/Player/QVTLiveNetDispatcher.h"

#include <vector>

namespace qvt {

void QVTLiveNetDispatcher::dispatchRequestWithStreamInfo(const QVTLiveStreamInfo& line,
                                                         const std::function<void(std::optional<std::string>)>& result) {
    if (!result) return;
    if (line.url.empty()) result(std::nullopt);
    else result(line.url);
}

std::uint64_t QVTLiveNetWorkingManager::addListener(Listener listener) {
    const auto token = nextToken_++;
    listeners_.emplace(token, std::move(listener));
    return token;
}

void QVTLiveNetWorkingManager::removeListener(std::uint64_t token) { listeners_.erase(token); }

void QVTLiveNetWorkingManager::netStatusChanged(std::int64_t status) {
    const auto last = lastNetStatus_;
    if (last == -1 || status == last) {
        lastNetStatus_ = status;
        return;
    }
    lastNetStatus_ = status;
    std::int64_t notice = -1;
    if (last == 0 && status > 0) notice = 1;
    else if (last > 0 && status == 0) notice = 0;
    if (notice < 0) return;
    // A listener may remove itself (a player destroyed by the notice).
    std::vector<Listener> copy;
    for (auto& [_, l] : listeners_) copy.push_back(l);
    for (auto& l : copy) l(notice);
}

}  // namespace qvt
