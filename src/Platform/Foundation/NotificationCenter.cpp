/*
 * Delivers named notifications to registered blocks, all kept as shared entries in one State
 * guarded by a mutex. A post copies the matching entries under the lock and runs their blocks
 * after letting it go, so a block may post, add or remove. Removal marks an entry inactive as well
 * as erasing it, which is how a post already under way learns to skip it. Disposables and signals
 * hold the State weakly and so do not keep it alive.
 */
#include "Platform/Foundation/NotificationCenter.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace qvt {

namespace {

struct Entry {
    std::uint64_t id = 0;
    std::optional<std::string> name;
    // An expired weak pointer looks the same as one never set, so this flag tells "any sender"
    // from "a sender that has gone". hasOwner does the same for owners.
    bool hasSender = false;
    const void* senderId = nullptr;
    std::weak_ptr<void> sender;
    bool hasOwner = false;
    const void* ownerId = nullptr;
    std::weak_ptr<const void> owner;
    NotificationCenter::Block block;
    // Atomic because a post reads it without the lock while another thread may be ending the
    // entry.
    std::atomic<bool> active{true};

    bool matches(const Notification& n) const {
        if (!active.load(std::memory_order_acquire)) return false;
        if (name && *name != n.name) return false;
        // Compared by address while the sender lives: a new object at a dead sender's address is not it.
        if (hasSender && (senderId != n.object.get() || sender.expired())) return false;
        return true;
    }
};

}  // namespace

struct NotificationCenter::State {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;
    std::uint64_t lastId = 0;

    // Drops entries that were ended. Their blocks are released after the lock is let go: a block's
    // captures may, on their way out, use the centre again.
    void removeIf(const std::function<bool(const Entry&)>& end) {
        // Declared outside the locked block so that it is destroyed after the lock is released.
        std::vector<std::shared_ptr<Entry>> dead;
        {
            std::lock_guard lock(mutex);
            std::erase_if(entries, [&](const std::shared_ptr<Entry>& e) {
                if (e->active.load(std::memory_order_acquire) && !end(*e)) return false;
                e->active.store(false, std::memory_order_release);
                dead.push_back(e);
                return true;
            });
        }
    }
};

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers may end during static destruction.
    static auto* center = new NotificationCenter();
    return *center;
}

// Static and given the State, because a signal's subscription has only that and not the centre
// itself.
Disposable NotificationCenter::addTo(const std::shared_ptr<State>& state, std::optional<std::string> name,
                                     const std::shared_ptr<void>& sender, std::weak_ptr<const void> owner,
                                     const void* ownerId, Block block) {
    auto e = std::make_shared<Entry>();
    e->name = std::move(name);
    if (sender) {
        e->hasSender = true;
        e->senderId = sender.get();
        e->sender = sender;
    }
    if (ownerId) {
        e->hasOwner = true;
        e->ownerId = ownerId;
        e->owner = std::move(owner);
    }
    e->block = std::move(block);
    std::uint64_t id;
    {
        std::lock_guard lock(state->mutex);
        // The id is copied out here since the entry is moved away on the next line. Ids count up
        // from 1 and are not handed out again, so disposing twice cannot end someone else's
        // observation.
        id = e->id = ++state->lastId;
        state->entries.push_back(std::move(e));
    }
    return Disposable([weak = std::weak_ptr<State>(state), id] {
        if (auto st = weak.lock()) st->removeIf([id](const Entry& x) { return x.id == id; });
    });
}

Disposable NotificationCenter::addObserverForName(std::optional<std::string> name, const std::shared_ptr<void>& sender,
                                                  Block block) {
    return add(std::move(name), sender, {}, nullptr, std::move(block));
}

void NotificationCenter::removeObserver(const void* owner) {
    if (!owner) return;
    // Matches on the address given at registration. Observations made without an owner are left
    // alone and end through their disposable.
    state_->removeIf([owner](const Entry& e) { return e.hasOwner && e.ownerId == owner; });
}

// An observation of every name has no name of its own and is not ended here, even when it would
// receive this one.
void NotificationCenter::removeObserver(const void* owner, std::string_view name) {
    if (!owner) return;
    state_->removeIf(
        [owner, name](const Entry& e) { return e.hasOwner && e.ownerId == owner && e.name && *e.name == name; });
}

void NotificationCenter::postNotificationName(std::string_view name, std::shared_ptr<void> object,
                                              boost::json::object userInfo) {
    postNotification(Notification{std::string(name), std::move(object), std::move(userInfo)});
}

void NotificationCenter::postNotification(const Notification& notification) {
    // The observers present at the post, in order; each is checked again just before its turn.
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& e : state_->entries)
            if (e->matches(notification)) targets.push_back(e);
    }
    bool ownersGone = false;
    for (const auto& e : targets) {
        // If the first observer's block removes the second, the second is still in targets but
        // inactive, and is skipped here.
        if (!e->active.load(std::memory_order_acquire)) continue;
        if (e->hasOwner && e->owner.expired()) {
            ownersGone = true;
            continue;
        }
        e->block(notification);
    }
    // The sweep runs only when this post met a dead owner, but then drops every entry whose owner
    // has gone, whatever its name.
    if (ownersGone) state_->removeIf([](const Entry& e) { return e.hasOwner && e.owner.expired(); });
}

Signal<Notification> NotificationCenter::signalForName(std::string name, const std::shared_ptr<void>& sender) {
    std::weak_ptr<void> weakSender = sender;
    const bool hasSender = static_cast<bool>(sender);
    // Every subscription registers an observation of its own, and nothing is observed before that.
    // The sender is held weakly, so the signal does not prolong its life.
    return Signal<Notification>::create(
        [weakState = std::weak_ptr<State>(state_), name, weakSender, hasSender](const Subscriber<Notification>& s) {
            auto state = weakState.lock();
            if (!state) {
                s.sendCompleted();
                return Disposable();
            }
            // Without the hasSender test below, a sender that has gone would lock to an empty
            // pointer, which addTo() takes as "any sender".
            auto sender = weakSender.lock();
            // Made for a sender that has gone: nothing can match any more.
            if (hasSender && !sender) return Disposable();
            return addTo(state, name, sender, {}, nullptr, [s](const Notification& n) { s.sendNext(n); });
        });
}

std::size_t NotificationCenter::observerCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries.size();
}

}  // namespace qvt
