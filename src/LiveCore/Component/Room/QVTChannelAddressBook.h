#pragma once

// The control-channel addresses the chat-information requests answered, by request, so that the next
// join of the same class can open its control connection while it asks again; and the last one
// answered for any class, where a class not joined before is likely to have its server too. Main
// queue only.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

namespace qvt {

class QVTChannelAddressBook {
public:
    // Classes remembered at most; the book starts afresh past that.
    static constexpr std::size_t kCapacity = 64;

    std::optional<std::string> address(const std::string& request) const {
        auto it = addresses_.find(request);
        if (it == addresses_.end()) return std::nullopt;
        return it->second;
    }
    // The address the last answer named, whichever class it was for.
    std::optional<std::string> latest() const {
        if (latest_.empty()) return std::nullopt;
        return latest_;
    }
    void remember(const std::string& request, const std::string& address) {
        if (addresses_.size() >= kCapacity && !addresses_.contains(request)) addresses_.clear();
        addresses_[request] = address;
        latest_ = address;
        latestRequest_ = request;
    }
    void forget(const std::string& request) {
        addresses_.erase(request);
        if (request == latestRequest_) latest_.clear();
    }

private:
    std::unordered_map<std::string, std::string> addresses_;
    std::string latest_, latestRequest_;
};

}  // namespace qvt
