/*
 * Keeps one count per text key in a map that the whole process shares through a single instance.
 * Every read and every change takes the same mutex, so threads cannot see a half-made update.
 */
#include "Base/Core/QVTRetainCountManager.h"

namespace qvt {

std::shared_ptr<QVTRetainCountManager> QVTRetainCountManager::shareInstance() {
    // Never destroyed: callers may count during exit.
    static auto* instance = new std::shared_ptr<QVTRetainCountManager>(std::make_shared<QVTRetainCountManager>());
    return *instance;
}

void QVTRetainCountManager::retain(const std::string& key) {
    std::lock_guard lock(mutex_);
    ++retainCountDict_[key];
}

std::uint64_t QVTRetainCountManager::release(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto it = retainCountDict_.find(key);
    if (it == retainCountDict_.end()) return 0;
    // Erasing at 1 keeps zero counts out of the map: two retains followed by three releases answer
    // 1, 0 and 0.
    if (it->second <= 1) {
        retainCountDict_.erase(it);
        return 0;
    }
    return --it->second;
}

std::uint64_t QVTRetainCountManager::retainCount(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = retainCountDict_.find(key);
    return it == retainCountDict_.end() ? 0 : it->second;
}

}  // namespace qvt
