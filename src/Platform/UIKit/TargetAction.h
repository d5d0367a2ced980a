#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qvt {

// Actions keyed by an owner, for controls and gesture recognisers. An action added with an owner gets the
// owner when it runs and is dropped once the owner is gone; one added without lives as long as the list.
// Each action listens to a mask of events.
template <class... Args>
class TargetActionList {
public:
    using Mask = std::uint64_t;
    static constexpr Mask kAll = ~Mask{0};

    void add(std::nullptr_t, std::function<void(Args...)> action, Mask mask = kAll) {
        if (!action) return;
        entries_.push_back(Entry{{}, nullptr, false, mask,
                                 [action = std::move(action)](const std::shared_ptr<void>&, Args... args) {
                                     action(args...);
                                 }});
    }

    template <class Owner>
    void add(const std::shared_ptr<Owner>& owner, std::function<void(Owner&, Args...)> action, Mask mask = kAll) {
        if (!owner || !action) return;
        entries_.push_back(Entry{std::weak_ptr<void>(std::static_pointer_cast<void>(owner)),
                                 static_cast<const void*>(owner.get()), true, mask,
                                 [action = std::move(action)](const std::shared_ptr<void>& o, Args... args) {
                                     action(*static_cast<Owner*>(o.get()), args...);
                                 }});
    }

    // Drops the owner's actions for the events in `mask` (ownerless actions for a null owner).
    void remove(const void* owner, Mask mask = kAll) {
        for (auto& e : entries_)
            if (e.key == owner) e.mask &= ~mask;
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.mask == 0; }),
                       entries_.end());
    }

    // Runs, in the order added, every live action listening to any event in `mask`.
    void invoke(Mask mask, Args... args) {
        prune();
        const auto snapshot = entries_;
        for (const auto& e : snapshot) {
            if (!(e.mask & mask)) continue;
            std::shared_ptr<void> owner;
            if (e.owned) {
                owner = e.owner.lock();
                if (!owner) continue;
            }
            e.call(owner, args...);
        }
    }

    std::size_t size() {
        prune();
        return entries_.size();
    }
    bool has(const void* owner, Mask mask = kAll) {
        prune();
        return std::any_of(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.key == owner && (e.mask & mask); });
    }
    // Events any live action listens to.
    Mask events() {
        prune();
        Mask m = 0;
        for (const auto& e : entries_) m |= e.mask;
        return m;
    }

private:
    struct Entry {
        std::weak_ptr<void> owner;
        const void* key;
        bool owned;
        Mask mask;
        std::function<void(const std::shared_ptr<void>&, Args...)> call;
    };
    void prune() {
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [](const Entry& e) { return e.owned && e.owner.expired(); }),
                       entries_.end());
    }
    std::vector<Entry> entries_;
};

}  // namespace qvt
