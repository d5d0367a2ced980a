/*
 * Merges two sources of network status, the host's reports and a watch on the system, into one
 * stream for registered monitors. Both write into a single process-wide record under its mutex,
 * and the host's value wins while it is set. A new status is posted to the main queue for each
 * live monitor, which stores it and then runs its block. Where both of the record's locks are
 * held, watchMutex is taken first; monitors release their own lock before taking the record's.
 */
#include "Base/HTTP/NetworkReachability.h"

#include "Base/HTTP/NetworkReachabilitySystem.h"

#include "Platform/Runtime/MainQueue.h"

#include <algorithm>
#include <vector>

namespace qvt {

namespace {

struct Source {
    std::mutex mutex;
    std::optional<std::int64_t> last;    // the host's
    std::optional<std::int64_t> system;  // the system watch's
    std::uint64_t watchGeneration = 0;   // a replaced watch's late reports are dropped
    // Weak references, so being registered does not keep a monitor alive; expired entries are
    // swept out at a later change or stop.
    std::vector<std::weak_ptr<NetworkReachabilityManager>> monitors;
    // Only the thread that replaces the watch touches it; kept out of `mutex` so stopping a watch
    // can wait for its thread while that thread reports.
    std::mutex watchMutex;
    std::unique_ptr<SystemNetworkWatch> watch;

    // With last = 0 and system = 2 this gives 0; once reset() has cleared last it gives 2.
    std::optional<std::int64_t> effective() const { return last ? last : system; }
};

// Allocated once and never freed, so a watch thread or a late caller can still use it while the
// process exits.
Source& source() {
    static auto* s = new Source();
    return *s;
}

// The weak pointer is resolved on the main queue, so a monitor released before its turn is
// skipped.
void post(const std::weak_ptr<NetworkReachabilityManager>& weak, std::int64_t status) {
    MainQueue::shared()->post([weak, status] {
        if (auto monitor = weak.lock()) monitor->deliver(status);
    });
}

void systemChanged(std::uint64_t generation, std::int64_t status) {
    auto& s = source();
    std::lock_guard lock(s.mutex);
    // If watch 3 reports after the count has moved to 4, its status is neither stored nor posted.
    if (generation != s.watchGeneration) return;
    s.system = status;
    if (s.last) return;  // the host's word stands
    std::erase_if(s.monitors, [](const auto& w) { return w.expired(); });
    for (const auto& monitor : s.monitors) post(monitor, status);
}

}  // namespace

void NetworkReachability::watchSystem(std::shared_ptr<NetlinkSource> netlink) {
    auto& s = source();
    std::lock_guard watchLock(s.watchMutex);
    if (s.watch) s.watch->stop();
    std::uint64_t generation;
    {
        // The lock ends before start(), so a report made from inside start() can take it. Until
        // the new watch reports, there is no system status.
        std::lock_guard lock(s.mutex);
        generation = ++s.watchGeneration;
        s.system.reset();
    }
    s.watch = std::make_unique<SystemNetworkWatch>(
        std::move(netlink), [generation](std::int64_t status) { systemChanged(generation, status); });
    s.watch->start();
}

void NetworkReachability::watchSystemIfIdle() {
    auto& s = source();
    {
        std::lock_guard watchLock(s.watchMutex);
        if (s.watch) return;
    }
    watchSystem(makeSystemNetlinkSource());
}

void NetworkReachability::stopWatchingSystem() {
    auto& s = source();
    std::lock_guard watchLock(s.watchMutex);
    if (s.watch) s.watch->stop();
    s.watch.reset();
    std::lock_guard lock(s.mutex);
    ++s.watchGeneration;
    s.system.reset();
}

std::optional<std::int64_t> NetworkReachability::systemStatus() {
    auto& s = source();
    std::lock_guard lock(s.mutex);
    return s.system;
}

// Posts even when the status repeats the last one. Posting under the lock keeps the posts in the
// order the statuses were stored.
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

// The constructor is private, which rules out make_shared; shared ownership is needed because
// startMonitoring() registers weak_from_this().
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
        // A repeated start returns here, so the monitor is not listed twice and does not hear a
        // change twice.
        if (monitoring_) return;
        monitoring_ = true;
    }
    auto& s = source();
    // Registering and reading the known status under one lock leaves no gap: a concurrent change
    // is either already in effective() or finds this monitor in the list.
    std::lock_guard lock(s.mutex);
    s.monitors.push_back(weak_from_this());
    if (const auto known = s.effective()) post(weak_from_this(), *known);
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
        // A post queued before stopMonitoring() can still arrive; it is dropped and status_ keeps
        // its last value.
        if (!monitoring_) return;
        status_ = status;
        // The copy is called after unlocking, so the block may read the status or replace itself
        // without locking mutex_ twice.
        block = block_;
    }
    if (block) block(status);
}

}  // namespace qvt
