/*
 * Stands in for the network by giving ZegoMediaLink a maker whose links all register with one hub.
 * A sending link looks up the players of its stream under the hub's mutex, copies them, and posts
 * one call per player to the hub's executor, where the listener is reached through a weak pointer.
 * Faults are applied on that way: joins take their code from the hub, and paused streams or
 * dropped frames are filtered out before posting. A test calls install() before it creates API
 * objects and drain() to wait for deliveries.
 */
#pragma once

// An in-process media room for the kit's own tests: links of several API objects meet here, and frames
// travel on the hub's own thread, as they would from the network. Faults: a refused join, a publisher
// that stops sending, a stream that ends.

#include "Platform/Runtime/SerialExecutor.h"
#include "Platform/Zego/ZegoMediaLink.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace qvt::testing {

// Must be owned by a shared_ptr, since install() calls shared_from_this(); the private constructor
// leaves make() as the way to get one.
class ZegoTestHub : public std::enable_shared_from_this<ZegoTestHub> {
public:
    // Uses new because std::make_shared cannot reach the private constructor.
    static std::shared_ptr<ZegoTestHub> make() { return std::shared_ptr<ZegoTestHub>(new ZegoTestHub()); }
    // Links of API objects made from now on meet in this hub (until uninstall()).
    void install();
    // Stops new links from being made here. Links that already exist hold the hub themselves and
    // keep working with it.
    static void uninstall() { ZegoMediaLink::setMaker(nullptr); }

    // The next joins answer this code (0: admitted).
    void setJoinCode(int code) {
        std::lock_guard lock(mutex_);
        joinCode_ = code;
    }
    // Frames of the stream are dropped (the publisher "stops sending"), or flow again.
    void setPaused(const std::string& streamId, bool paused) {
        std::lock_guard lock(mutex_);
        if (paused) paused_.insert(streamId);
        else paused_.erase(streamId);
    }
    // Every n-th video frame of the stream is lost on the way (0: none).
    void setDropEvery(const std::string& streamId, std::uint64_t n) {
        std::lock_guard lock(mutex_);
        // The number is kept per stream id, so it may be set before anyone publishes or plays the
        // stream; 0 stays in the map and is skipped in sendVideo().
        dropEvery_[streamId] = n;
    }
    std::size_t joined() const {
        std::lock_guard lock(mutex_);
        return members_.size();
    }
    bool isPublished(const std::string& streamId) const {
        std::lock_guard lock(mutex_);
        return publishers_.contains(streamId);
    }
    // Blocks until everything handed to the hub so far was delivered.
    void drain() { thread_->drain(); }

    class Link;

private:
    ZegoTestHub() = default;
    friend class Link;

    // Guards the join code and the sets and maps below. It is released before calls are posted, so
    // delivery never runs under it.
    mutable std::mutex mutex_;
    std::shared_ptr<SerialExecutor> thread_ = SerialExecutor::make("zego.test.hub");
    int joinCode_ = 0;
    // The Link pointers here and in the two maps below are not owned; each link takes itself out
    // in leave(), which its destructor also calls.
    std::set<Link*> members_;
    // One publisher per stream id: a later publish() of the same id replaces the earlier link.
    std::map<std::string, Link*> publishers_;
    std::map<std::string, std::set<Link*>> players_;
    std::set<std::string> paused_;
    std::map<std::string, std::uint64_t> dropEvery_;
};

class ZegoTestHub::Link final : public ZegoMediaLink {
public:
    Link(std::shared_ptr<ZegoTestHub> hub, std::weak_ptr<ZegoMediaLinkListener> listener)
        : hub_(std::move(hub)), listener_(std::move(listener)) {}
    ~Link() override { leave(); }

    void join(const std::string&, const std::string&, const std::string&, const std::string&) override {
        int code;
        {
            std::lock_guard lock(hub_->mutex_);
            code = hub_->joinCode_;
            // A refused link is still answered, with the code, but does not count in joined().
            if (code == 0) hub_->members_.insert(this);
        }
        deliver([code](ZegoMediaLinkListener& l) { l.linkJoined(code); });
    }
    // Takes the link out of every table and tells the players of its streams that they ended. A
    // second call finds nothing left to remove and sends nothing, so an explicit leave() followed
    // by the destructor reports each end once.
    void leave() override {
        std::vector<std::pair<Link*, std::string>> ended;
        {
            std::lock_guard lock(hub_->mutex_);
            hub_->members_.erase(this);
            for (auto it = hub_->publishers_.begin(); it != hub_->publishers_.end();) {
                if (it->second == this) {
                    // The players are noted before the entry is erased, as the erase invalidates
                    // it->first.
                    for (auto* p : hub_->players_[it->first]) ended.emplace_back(p, it->first);
                    it = hub_->publishers_.erase(it);
                } else {
                    ++it;
                }
            }
            for (auto& [id, set] : hub_->players_) set.erase(this);
        }
        for (auto& [p, id] : ended) p->deliver([id = id](ZegoMediaLinkListener& l) { l.linkStreamEnded(id); });
    }
    // Answers the publisher, and also the links that asked to play the stream before it existed.
    // play() leaves those unanswered until now.
    void publish(const std::string& streamId) override {
        std::set<Link*> waiting;
        {
            std::lock_guard lock(hub_->mutex_);
            hub_->publishers_[streamId] = this;
            waiting = hub_->players_[streamId];
        }
        deliver([streamId](ZegoMediaLinkListener& l) { l.linkPublished(streamId, 0); });
        for (auto* p : waiting) p->deliver([streamId](ZegoMediaLinkListener& l) { l.linkPlayAnswered(streamId, 0); });
    }
    void unpublish(const std::string& streamId) override {
        std::set<Link*> players;
        {
            std::lock_guard lock(hub_->mutex_);
            auto it = hub_->publishers_.find(streamId);
            // Only the current publisher can end a stream. If another link has since published the
            // same id, the earlier one's call changes nothing.
            if (it == hub_->publishers_.end() || it->second != this) return;
            hub_->publishers_.erase(it);
            players = hub_->players_[streamId];
        }
        for (auto* p : players) p->deliver([streamId](ZegoMediaLinkListener& l) { l.linkStreamEnded(streamId); });
    }
    void setDeviceState(const std::string& streamId, bool camera, bool mic) override {
        // Goes through playersOf(), so a paused stream holds back device states as well as frames,
        // and they are not sent later.
        for (auto* p : playersOf(streamId))
            p->deliver([=](ZegoMediaLinkListener& l) { l.linkDeviceState(streamId, camera, mic); });
    }
    void sendVideo(const ZegoMediaVideoFrame& frame) override {
        {
            std::lock_guard lock(hub_->mutex_);
            auto it = hub_->dropEvery_.find(frame.streamId);
            // The middle test keeps 0 out of the modulo. With n = 10 the frames with seq 0, 10, 20
            // and so on are lost; audio is not affected.
            if (it != hub_->dropEvery_.end() && it->second && frame.seq % it->second == 0) return;
        }
        for (auto* p : playersOf(frame.streamId)) p->deliver([frame](ZegoMediaLinkListener& l) { l.linkVideo(frame); });
    }
    void sendAudio(const ZegoMediaAudioFrame& frame) override {
        for (auto* p : playersOf(frame.streamId)) p->deliver([frame](ZegoMediaLinkListener& l) { l.linkAudio(frame); });
    }
    void play(const std::string& streamId) override {
        bool published;
        {
            std::lock_guard lock(hub_->mutex_);
            // Joining the players and looking for the publisher happen under one lock, as do the
            // matching steps in publish(). Whichever comes first, the answer is sent once: by
            // play() if the stream is there already, otherwise by publish().
            hub_->players_[streamId].insert(this);
            published = hub_->publishers_.contains(streamId);
        }
        if (published) deliver([streamId](ZegoMediaLinkListener& l) { l.linkPlayAnswered(streamId, 0); });
    }
    void stop(const std::string& streamId) override {
        std::lock_guard lock(hub_->mutex_);
        hub_->players_[streamId].erase(this);
    }

private:
    // Returns a copy, so the caller posts without holding the mutex. A paused or unknown stream
    // gives an empty list.
    std::vector<Link*> playersOf(const std::string& streamId) {
        std::lock_guard lock(hub_->mutex_);
        if (hub_->paused_.contains(streamId)) return {};
        auto it = hub_->players_.find(streamId);
        if (it == hub_->players_.end()) return {};
        return {it->second.begin(), it->second.end()};
    }
    template <class F>
    void deliver(F call) {
        // Captures the weak listener and not the link, so a call still queued when the link is
        // gone does not touch it; if the listener is gone too, the call is dropped.
        hub_->thread_->post([weak = listener_, call = std::move(call)] {
            if (auto l = weak.lock()) call(*l);
        });
    }

    // Shared, so the hub outlives its links even when the test lets go of it first.
    std::shared_ptr<ZegoTestHub> hub_;
    std::weak_ptr<ZegoMediaLinkListener> listener_;
};

inline void ZegoTestHub::install() {
    // The maker is kept in ZegoMediaLink, so a strong pointer here would keep the hub alive until
    // uninstall(). Once the hub is gone, the maker returns null.
    std::weak_ptr<ZegoTestHub> weak = shared_from_this();
    ZegoMediaLink::setMaker([weak](std::weak_ptr<ZegoMediaLinkListener> listener) -> std::shared_ptr<ZegoMediaLink> {
        auto hub = weak.lock();
        if (!hub) return nullptr;
        return std::make_shared<Link>(hub, std::move(listener));
    });
}

}  // namespace qvt::testing
