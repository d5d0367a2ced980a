#include "Base/HTTP/NetworkReachability.h"

#include "Platform/Runtime/MainQueue.h"

#include <algorithm>
#include <vector>

namespace qvt {

namespace {

struct Source {
    std::mutex mutex;
    std::optional<std::int64_t> last;
    std::vector<std::weak_ptr<NetworkReachabilityManager>> monitors;
};

Source& source() {
    static auto* s = new Source();
    return *s;
}

void post(const std::weak_ptr<NetworkReachabilityManager>& weak, std::int64_t status) {
    MainQueue::shared()->post([weak, status] {
        if (auto monitor = weak.lock()) monitor->deliver(status);
    });
}

}  // namespace

void NetworkReachability::report(std::int64_t status) {
    auto& s = source();
    std::lock_guard lock(s.mutex);
    s.last = status;
    std::erase_if(s.monitors, [](const auto& w) { return w.expired(); });
    for (const auto& monitor : s.monitors) post(monitor, status);
}

std::optional<std::int64_t> NetworkReachability::lastReport() {
    auto& s = source();
    std::lock_guard lock(s.mutex);
    return s.last;
}

void NetworkReachability::reset() {
    auto& s = source();
    std::lock_guard lock(s.mutex);
    s.last.reset();
}

std::shared_ptr<NetworkReachabilityManager> NetworkReachabilityManager::manager() {
    return std::shared_ptr<NetworkReachabilityManager>(new NetworkReachabilityManager());
}

std::shared_ptr<NetworkReachabilityManager> NetworkReachabilityManager::sharedManager() {
    static auto* shared = new std::shared_ptr<NetworkReachabilityManager>([] {
        auto m = manager();
        m->startMonitoring();
        return m;
    }());
    return *shared;
}

std::int64_t NetworkReachabilityManager::networkReachabilityStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

bool NetworkReachabilityManager::isReachable() const {
    const auto status = networkReachabilityStatus();
    return status == NetworkReachabilityStatusReachableViaWWAN || status == NetworkReachabilityStatusReachableViaWiFi;
}

void NetworkReachabilityManager::setReachabilityStatusChangeBlock(std::function<void(std::int64_t)> block) {
    std::lock_guard lock(mutex_);
    block_ = std::move(block);
}

void NetworkReachabilityManager::startMonitoring() {
    {
        std::lock_guard lock(mutex_);
        if (monitoring_) return;
        monitoring_ = true;
    }
    auto& s = source();
    std::lock_guard lock(s.mutex);
    s.monitors.push_back(weak_from_this());
    if (s.last) post(weak_from_this(), *s.last);
}

void NetworkReachabilityManager::stopMonitoring() {
    {
        std::lock_guard lock(mutex_);
        monitoring_ = false;
    }
    auto& s = source();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.monitors, [this](const auto& w) {
        auto m = w.lock();
        return !m || m.get() == this;
    });
}

void NetworkReachabilityManager::deliver(std::int64_t status) {
    std::function<void(std::int64_t)> block;
    {
        std::lock_guard lock(mutex_);
        if (!monitoring_) return;
        status_ = status;
        block = block_;
    }
    if (block) block(status);
}

}  // namespace qvt
