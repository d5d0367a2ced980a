#pragma once

// The control-channel addresses the chat-information requests answered, by request, so that the next
// join of the same class can open its control connection while it asks again. Main queue only.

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
    void remember(const std::string& request, const std::string& address) {
        if (addresses_.size() >= kCapacity && !addresses_.contains(request)) addresses_.clear();
        addresses_[request] = address;
    }
    void forget(const std::string& request) { addresses_.erase(request); }

private:
    std::unordered_map<std::string, std::string> addresses_;
};

}  // namespace qvt
