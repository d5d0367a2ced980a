#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qvt {

// Counts named retains (a debugging aid for objects made by outside kits).
class QVTRetainCountManager {
public:
    static std::shared_ptr<QVTRetainCountManager> shareInstance();

    // The name's count becomes 1 when it had none, otherwise one more.
    void retain(const std::string& key);
    // The new count: 0 and no change for a name without a count; a count of 1 is removed.
    std::uint64_t release(const std::string& key);
    std::uint64_t retainCount(const std::string& key) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::uint64_t> retainCountDict_;
};

}  // namespace qvt
