/*
 * Joins a media room, publishes one own stream and plays the streams of others, reporting through
 * a delegate. The public calls record wishes and facts, and the implementation object turns them
 * into publish, play and stop requests on its connection. Room messages, closures and timer steps
 * run on the main queue; audio and video frames stay on the connection's I/O thread and meet the
 * main thread in routes guarded by a mutex. A generation number, raised whenever a connection is
 * replaced or given up, lets queued work from an earlier connection fall away. A lost connection
 * is retried with growing delays, and users not named again after rejoining are dropped.
 */
#include "Platform/TRTC/TRTCCloud.h"

#include "Platform/MediaService/MediaServiceClient.h"
#include "Platform/MediaService/MediaTestCard.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialExecutor.h"
#include "Platform/UIKit/VideoFrameView.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>

namespace qvt {

namespace {

// Seconds from enterRoom() until an unanswered attempt fails; the limit spans both connecting and
// the answer to the join.
constexpr double kEnterTimeout = 10.0;
// Waits between reconnection attempts double from the first to the maximum: 1, 2, 4, 8, then 8
// seconds again. Each newly lost room starts over at 1.
constexpr double kReconnectFirst = 1.0;
constexpr double kReconnectMax = 8.0;
// A gap in a sender's frame times this long (ms) is a stall.
constexpr std::uint64_t kVideoStallMs = 400;
constexpr std::uint64_t kAudioStallMs = 400;
// A connection's frames gathered by the display as its frame starts: the socket read there, not on a
// wake-up of the connection's own thread per arrival.
struct ConnectionGatherer final : VideoFrameGatherer {
    // The client is held weakly, so a gatherer the display still knows doesn't keep a replaced
    // connection alive; it then gathers nothing.
    explicit ConnectionGatherer(std::weak_ptr<MediaServiceClient> c) : client(std::move(c)) {}
    void gatherFrames() override {
        if (auto c = client.lock()) c->readNow();
    }
    std::weak_ptr<MediaServiceClient> client;
};

// Guards both the shared instance and its options. All three are function-local statics, built on
// first use, so they don't depend on the initialisation order of other globals.
std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<TRTCCloud>& sharedSlot() {
    static std::shared_ptr<TRTCCloud> s;
    return s;
}
TRTCCloud::Options& sharedOptions() {
    static TRTCCloud::Options o;
    return o;
}

// Wall time, not the clock's now(): it is compared with send times stamped on other machines, so
// measured delays are only as good as the agreement between their clocks.
std::uint64_t wallMicros(const Clock& clock) { return static_cast<std::uint64_t>(std::llround(clock.wallNow() * 1e6)); }

// Grades run from 1 (best) to 6 (worst), and each bound belongs to the worse grade: 4 % loss gives
// 2, 5 % gives 3, 40 % and above gives 6.
int qualityFromLoss(std::uint32_t lossPercent) {
    if (lossPercent < 1) return 1;
    if (lossPercent < 5) return 2;
    if (lossPercent < 10) return 3;
    if (lossPercent < 20) return 4;
    if (lossPercent < 40) return 5;
    return 6;
}

// Any mode other than Fit fills the view, so an unknown number crops the picture rather than
// failing.
UIViewContentMode contentModeFor(int fillMode) {
    return fillMode == TRTCVideoFillMode_Fit ? UIViewContentMode::ScaleAspectFit : UIViewContentMode::ScaleAspectFill;
}

// One played stream as the I/O thread sees it (under Impl::routeMutex).
struct Route {
    std::string userId;
    std::uint8_t kind = 0;
    std::weak_ptr<VideoFrameSink> sink;
    bool showVideo = false;
    // Armed when the stream goes from hidden to shown, and cleared by the first frame that finds a
    // living sink.
    bool firstFramePending = true;
    // Statistics: a window since the last report, and totals since playing started.
    std::uint64_t frames = 0, bytes = 0, audioFrames = 0, audioBytes = 0;
    // Send times of the first and last video frame in the current window; frame rate and bitrate
    // are taken over this span, not over the report interval.
    std::uint64_t firstSendUs = 0, lastSendUs = 0;
    // Zero means no frame seen yet, so the first one can't be counted as a loss.
    std::uint32_t lastSeq = 0;
    std::uint64_t lost = 0;
    std::uint64_t delayUsSum = 0, delayCount = 0;
    // These outlive the statistics window, and play() copies them from a retired route, so a stall
    // that crosses a report or a replay is still measured.
    std::uint64_t lastVideoSendUs = 0, lastAudioSendUs = 0;
    std::uint64_t videoBlockMs = 0, audioBlockMs = 0;
    std::uint32_t level = 0;
    // True when audio came since the last volume report. Without it a sender who fell silent would
    // go on showing the last level.
    bool levelFresh = false;
    int width = 0, height = 0;
};

}  // namespace

// Shared ownership lets timers and queued tasks hold this object weakly. One may keep it alive
// briefly while it runs, even after the TRTCCloud is gone, hence the owner checks before each use.
struct TRTCCloud::Impl : std::enable_shared_from_this<TRTCCloud::Impl> {
    struct StreamInfo {
        std::uint8_t kind = 0;
        bool audioMuted = false;
        bool videoMuted = false;
    };
    struct Remote {
        std::map<std::string, StreamInfo> streams;
        // Set for every entry when a reconnection starts and cleared as the service names the user
        // again; what is still marked at the Pong is dropped.
        bool stale = false;
        bool videoWanted = false, audioWanted = false, subWanted = false;
        bool videoMuted = false, audioMuted = false;
        int fillMode = 0, subFillMode = 0, volume = 100;
        std::weak_ptr<UIView> view, subView;
        std::shared_ptr<VideoFrameView> frameView, subFrameView;
        // Matches the keys in routes for this user. It survives a lost connection, so onJoined()
        // knows what to ask for again.
        std::set<std::string> playing;  // service streams asked for
    };

    explicit Impl(Options o) : options(std::move(o)) {
        if (!options.clock) options.clock = currentClock();
        if (!options.main) options.main = MainQueue::shared();
    }

    // Cleared by the TRTCCloud destructor. Facts and the delegate live in the owner, so queued
    // work must test this first.
    TRTCCloud* owner = nullptr;
    Options options;
    std::shared_ptr<SerialExecutor> audioQueue;

    // Room.
    TRTCParams params;
    bool entering = false;
    bool joined = false;
    bool reconnecting = false;
    double enterStart = 0;
    double reconnectDelay = kReconnectFirst;
    std::shared_ptr<MediaServiceClient> client;
    std::shared_ptr<VideoFrameGatherer> gatherer;  // the display's way to this connection's frames
    // Every handler and queued message carries the value current when it was made and is ignored
    // once the two differ. Raise it whenever a connection must no longer be heard.
    std::uint64_t generation = 0;
    Clock::TimerId enterTimer = 0, reconnectTimer = 0;

    // Own media.
    std::weak_ptr<UIView> previewView;
    std::shared_ptr<VideoFrameView> previewFrameView;
    bool cameraStalled = false;
    bool published = false;
    bool firstVideoPending = true, firstAudioPending = true;
    std::uint32_t videoSeq = 0, audioSeq = 0;
    std::uint64_t windowFramesSent = 0, windowBytesSent = 0;
    std::uint32_t micLevel = 0;
    // A single slot: a second message set before the next sent video frame replaces the first.
    std::string pendingSEI;
    std::string cardName;
    std::weak_ptr<TRTCAudioFrameDelegate> audioFrameDelegate;
    Clock::TimerId captureTimer = 0, audioTimer = 0, statsTimer = 0, volumeTimer = 0;

    std::map<std::string, Remote> remotes;
    // Guards routes, retired and the changing contents of each Route, which the I/O thread updates
    // while the main thread reads and resets them. It isn't recursive, so don't call the delegate
    // while holding it.
    mutable std::mutex routeMutex;
    std::map<std::string, std::shared_ptr<Route>> routes;  // service stream id -> route
    // Routes no longer played, kept so a stream played again (after a reconnection) measures its
    // stall across the gap and keeps its block totals.
    std::map<std::string, std::shared_ptr<Route>> retired;
    // Atomic because framesReceived() reads it without taking routeMutex.
    std::atomic<std::uint64_t> framesReceived{0};

    Facts& facts() { return owner->facts_; }
    std::shared_ptr<TRTCCloudDelegate> delegate() { return owner ? owner->delegate_.lock() : nullptr; }
    std::string ownStreamId() const { return params.userId + "_main"; }

    // ---- timers on the clock, holding the kit weakly
    Clock::TimerId after(double seconds, void (Impl::*step)(), ExecutorPtr executor = nullptr) {
        // Timers fire once, so periodic steps must schedule themselves again, and each step zeroes
        // its own timer id first. The locked pointer keeps the object alive until the step
        // returns.
        std::weak_ptr<Impl> weak = weak_from_this();
        return options.clock->schedule(options.clock->now() + seconds, executor ? executor : options.main, [weak, step] {
            if (auto self = weak.lock(); self && self->owner) ((*self).*step)();
        });
    }
    // Zero stands for no timer, which makes repeated cancelling harmless and lets the start
    // methods test whether one is pending.
    void cancel(Clock::TimerId& id) {
        if (id) options.clock->cancel(id);
        id = 0;
    }

    // ---- connection
    void connect() {
        // Raised before the old client closes, so whatever that client still reports, or has
        // already queued, no longer matches.
        ++generation;
        if (client) client->close();
        auto endpoint = options.endpoint.empty() ? MediaServiceEndpoint::defaultEndpoint()
                                                 : MediaServiceEndpoint::parse(options.endpoint);
        client = MediaServiceClient::make(endpoint);
        client->setReadRest(true);  // many streams: their frames read together
        std::weak_ptr<Impl> weak = weak_from_this();
        const auto gen = generation;
        auto main = options.main;
        // This connection's frames for the views, handed over once per batch of arrivals (its I/O thread only).
        auto frames = std::make_shared<VideoFrameBatch>();
        client->setHandlers(
            [weak, gen, main, frames](MediaMessage&& m) {
                // This handler runs off the main thread. Frames are handled right here, sparing
                // the main queue one task per frame; other messages are moved over, since they
                // touch room state that has no lock.
                auto self = weak.lock();
                if (!self) return;
                if (m.type == MediaMessageType::Video || m.type == MediaMessageType::Audio) {
                    self->onMediaFrame(m, gen, *frames);
                    return;
                }
                main->post([weak, gen, m = std::move(m)]() mutable {
                    if (auto s = weak.lock(); s && s->owner && s->generation == gen) s->onMessage(m);
                });
            },
            [weak, gen, main](MediaServiceClient::State state, const std::string& reason) {
                // Only a closure that gives a reason counts as a failure. One without a reason is
                // passed over and starts no reconnection.
                if (state != MediaServiceClient::State::Closed || reason.empty()) return;
                main->post([weak, gen, reason] {
                    if (auto s = weak.lock(); s && s->owner && s->generation == gen) s->onConnectionClosed(reason);
                });
            },
            [frames] { frames->commit(); });
        // Frames wait for a display's next frame anyway (VideoFramePacing): while one is attached, it reads them.
        client->setReadPacing([] { return VideoFramePacing::displayAttached(); });
        gatherer = std::make_shared<ConnectionGatherer>(client);
        VideoFramePacing::addGatherer(gatherer);
        // Reported through the queue rather than directly, so the caller returns before the
        // delegate hears of it. From there it follows the ordinary path: a first entry fails, a
        // reconnection tries again later.
        if (!endpoint.valid()) {
            std::weak_ptr<Impl> w = weak_from_this();
            options.main->post([w, gen] {
                if (auto s = w.lock(); s && s->owner && s->generation == gen) s->onConnectionClosed("no media service");
            });
            return;
        }
        client->connect();
        // The join is handed over at once, without waiting for the connection to open. People who
        // share a group id meet by that id, and otherwise by the room number written as text.
        const std::string group = bussRoom();
        client->join(group.empty() ? std::to_string(params.roomId) : group, params.userId, params.userId, "trtc",
                     params.userSig);
    }

    // The room the kit meets others in: the application's group id when it gave one, else the room number.
    std::string bussRoom() const {
        // The error-code form of parse reports bad JSON without throwing. Missing, malformed or
        // differently shaped info gives an empty string, and connect() then uses the room number.
        boost::system::error_code ec;
        auto v = boost::json::parse(params.bussInfo, ec);
        if (!ec && v.is_object())
            if (const auto* g = v.as_object().if_contains("strGroupId"); g && g->is_string()) return std::string(g->get_string());
        return {};
    }

    void onConnectionClosed(const std::string& reason) {
        (void)reason;
        // A first entry isn't retried: the application gets the failure at once and may call
        // enterRoom() again.
        if (entering && !reconnecting) {
            finishEnter(TRTC_ERR_ROOM_ENTER_FAIL);
            return;
        }
        if (!joined && !reconnecting) return;
        // Only the step from joined to lost reports onConnectionLost and resets the delay; further
        // failures while reconnecting just plan the next attempt. The inRoom fact stays true
        // meanwhile.
        if (joined) {
            joined = false;
            reconnecting = true;
            reconnectDelay = kReconnectFirst;
            if (auto d = delegate()) d->onConnectionLost();
        }
        cancel(reconnectTimer);
        // The current delay is used before it is doubled, so the first retry comes after 1 second
        // and the second after 2.
        reconnectTimer = after(reconnectDelay, &Impl::reconnect);
        reconnectDelay = std::min(reconnectDelay * 2, kReconnectMax);
    }

    void reconnect() {
        reconnectTimer = 0;
        if (!reconnecting) return;
        if (auto d = delegate()) d->onTryToReconnect();
        // Marks are set before connecting, so they are in place when the new connection's list of
        // users arrives.
        for (auto& [id, r] : remotes) r.stale = true;
        connect();
    }

    // Ends an attempt either way. A negative result is an error code and gives up the connection;
    // otherwise it is the time taken in milliseconds. The delegate is called last, once the state
    // is settled.
    void finishEnter(std::int64_t result) {
        entering = false;
        cancel(enterTimer);
        if (result < 0) {
            ++generation;
            if (client) client->close();
            client.reset();
        }
        if (auto d = delegate()) d->onEnterRoom(result);
    }

    void enterTimedOut() {
        enterTimer = 0;
        if (entering) finishEnter(TRTC_ERR_ROOM_REQUEST_ENTER_ROOM_TIMEOUT);
    }

    void onMessage(const MediaMessage& m) {
        switch (m.type) {
            case MediaMessageType::Joined: onJoined(m); break;
            // The service answers the ping after it has listed who is present, so at this point a
            // user still marked stale has gone.
            case MediaMessageType::Pong: dropStale(); break;
            case MediaMessageType::UserJoined: onUserJoined(m.userId); break;
            case MediaMessageType::UserLeft: onUserLeft(m.userId); break;
            case MediaMessageType::StreamAdded: onStreamAdded(m); break;
            case MediaMessageType::StreamRemoved: onStreamRemoved(m.userId, m.streamId); break;
            case MediaMessageType::MuteChanged: onMuteChanged(m); break;
            case MediaMessageType::Kicked: onKicked(m.code); break;
            default: break;
        }
    }

    void onJoined(const MediaMessage& m) {
        // Only a bad request has its own error code; any other refusal is reported as an invalid
        // signature. While reconnecting, a refusal ends the stay with onError and then onExitRoom;
        // on a first entry it becomes the result of onEnterRoom.
        if (m.code != MediaCodeOK) {
            const int code = m.code == MediaCodeBadRequest ? TRTC_ERR_ENTER_ROOM_PARAM_NULL : TRTC_ERR_USER_SIG_INVALID;
            if (reconnecting) {
                // The signature no longer opens the room: the kit gives up and says so.
                reconnecting = false;
                if (auto d = delegate()) d->onError(code, "reconnection refused", {});
                leaveState();
                if (auto d = delegate()) d->onExitRoom(1);
                return;
            }
            finishEnter(code);
            return;
        }
        joined = true;
        facts().inRoom = true;
        // The snapshot of who is there ends with the answer to this.
        MediaMessage ping;
        ping.type = MediaMessageType::Ping;
        ping.pingToken = generation;
        client->send(ping);
        // The new connection knows nothing of the stream published on the old one. If this stayed
        // true, updatePublish() would skip publishing and others would no longer receive us.
        published = false;
        updatePublish();
        // A new connection plays nothing yet: ask again for what was played.
        for (auto& [userId, r] : remotes)
            for (auto& sid : r.playing) client->play(sid);
        if (reconnecting) {
            reconnecting = false;
            if (auto d = delegate()) d->onConnectionRecovery();
        } else {
            // Elapsed time since enterRoom() on the kit's clock, rounded to milliseconds: 0.25
            // seconds is reported as 250.
            finishEnter(static_cast<std::int64_t>(std::llround((options.clock->now() - enterStart) * 1000)));
        }
        startStatistics();
    }

    void dropStale() {
        // Ids are gathered first because the second loop calls the delegate, which may change
        // remotes while it is being walked.
        std::vector<std::string> gone;
        for (auto& [id, r] : remotes)
            if (r.stale) gone.push_back(id);
        for (auto& id : gone) {
            // A copy, since onStreamRemoved() erases from the original. Removing streams one by
            // one before the user goes lets the delegate hear that video and audio ended before it
            // hears that the user left.
            auto streams = remotes[id].streams;
            for (auto& [sid, info] : streams) onStreamRemoved(id, sid);
            onUserLeft(id);
        }
    }

    // Creates the entry when there is none, so a view, mute or volume can be set before the user
    // arrives. Use find() where a mere question must not add a user.
    Remote& remote(const std::string& userId) { return remotes[userId]; }

    void onUserJoined(const std::string& userId) {
        auto it = remotes.find(userId);
        // A user still marked from a reconnection only loses the mark. Announcing them again would
        // look as if they had left and come back.
        if (it != remotes.end() && it->second.stale) {
            it->second.stale = false;
            return;
        }
        remote(userId);
        if (auto d = delegate()) d->onRemoteUserEnterRoom(userId);
    }

    void onUserLeft(const std::string& userId) {
        auto it = remotes.find(userId);
        if (it == remotes.end()) return;
        // Walks a copy because unplay() erases from the playing set.
        for (auto& sid : std::vector<std::string>(it->second.playing.begin(), it->second.playing.end())) unplay(it->second, sid);
        it->second.streams.clear();
        // Views and wishes stay until the application stops them; only the user's presence goes.
        if (auto d = delegate()) d->onRemoteUserLeaveRoom(userId, 0);
    }

    void onStreamAdded(const MediaMessage& m) {
        auto& r = remote(m.userId);
        r.stale = false;
        const bool known = r.streams.contains(m.streamId);
        // An unknown stream is compared with one that has everything muted, so only what it really
        // offers is announced: a camera stream with sound on and video muted gives a single
        // onUserAudioAvailable(true). A known stream listed again unchanged after a reconnection
        // gives no callback.
        StreamInfo before = known ? r.streams[m.streamId] : StreamInfo{m.kind, true, true};
        r.streams[m.streamId] = StreamInfo{m.kind, m.audioMuted != 0, m.videoMuted != 0};
        announce(m.userId, before, r.streams[m.streamId]);
        syncPlays(m.userId);
    }

    void onStreamRemoved(const std::string& userId, const std::string& streamId) {
        auto it = remotes.find(userId);
        if (it == remotes.end() || !it->second.streams.contains(streamId)) return;
        StreamInfo before = it->second.streams[streamId];
        it->second.streams.erase(streamId);
        unplay(it->second, streamId);
        // The state afterwards counts as fully muted, so the delegate hears "unavailable" just for
        // what was available before.
        announce(userId, before, StreamInfo{before.kind, true, true});
    }

    void onMuteChanged(const MediaMessage& m) {
        // The stream is looked up by its id alone, across all users, and the search ends at the
        // first match. A change for an unknown stream is ignored.
        for (auto& [userId, r] : remotes) {
            auto it = r.streams.find(m.streamId);
            if (it == r.streams.end()) continue;
            StreamInfo before = it->second;
            it->second.audioMuted = m.audioMuted != 0;
            it->second.videoMuted = m.videoMuted != 0;
            announce(userId, before, it->second);
            return;
        }
    }

    // Availability callbacks for a change of one stream's state.
    void announce(const std::string& userId, const StreamInfo& before, const StreamInfo& after) {
        // Compares two states and reports only differences. A stream of the audio kind never
        // counts as having video, whatever its mute flag says, and a screen stream reports through
        // the substream callback, with no audio callback.
        auto d = delegate();
        if (!d) return;
        const bool screen = after.kind == MediaStreamKindScreen;
        const bool videoBefore = !before.videoMuted && before.kind != MediaStreamKindAudio;
        const bool videoAfter = !after.videoMuted && after.kind != MediaStreamKindAudio;
        if (videoBefore != videoAfter) {
            if (screen) d->onUserSubStreamAvailable(userId, videoAfter);
            else d->onUserVideoAvailable(userId, videoAfter);
        }
        if (!screen && before.audioMuted != after.audioMuted) d->onUserAudioAvailable(userId, !after.audioMuted);
    }

    void onKicked(std::int32_t code) {
        if (!joined && !reconnecting) return;
        // An expired signature is explained by an error before the exit, so the application can
        // tell it from a plain removal. Both end with onExitRoom(1), while exitRoom() reports 0.
        if (code == MediaCodeTokenExpired) {
            if (auto d = delegate()) d->onError(TRTC_ERR_USER_SIG_INVALID, "userSig expired", {});
        }
        leaveState();
        if (auto d = delegate()) d->onExitRoom(1);
    }

    // Out of the room: the connection, remote streams and own publishing go; views stay attached.
    void leaveState() {
        // The generation goes up first, so nothing already queued from this connection can act on
        // the cleared state. leave() comes before close() because it needs the connection still
        // open.
        ++generation;
        if (client) {
            client->leave();
            client->close();
        }
        client.reset();
        joined = entering = reconnecting = false;
        published = false;
        facts().inRoom = false;
        cancel(enterTimer);
        cancel(reconnectTimer);
        {
            std::lock_guard lock(routeMutex);
            // Retired routes go too: stall times and totals carry over a reconnection, not from
            // one room to the next.
            routes.clear();
            retired.clear();
        }
        for (auto& [id, r] : remotes) {
            r.streams.clear();
            r.playing.clear();
        }
        // Wishes, fill modes, mutes and volumes set per user disappear with these entries and have
        // to be set again for the next room.
        remotes.clear();
        updateFacts();
    }

    // ---- playing
    bool wants(const Remote& r, const StreamInfo& s) const {
        // Sound and camera picture share one stream, so a wish for either plays the whole of it;
        // whether the picture is shown is decided separately in refreshRoutes(). Screen streams
        // answer only to their own wish or to automatic video.
        if (s.kind == MediaStreamKindScreen) return r.subWanted || facts_autoVideo();
        return r.videoWanted || r.audioWanted || facts_autoVideo() || facts_autoAudio();
    }
    bool facts_autoVideo() const { return owner->facts_.autoRecvVideo; }
    bool facts_autoAudio() const { return owner->facts_.autoRecvAudio; }

    // Brings requests in line with wishes and can be called any number of times. Outside a joined
    // room nothing is wanted, so a call during a reconnection retires the user's routes; they are
    // played again when the service lists the streams.
    void syncPlays(const std::string& userId) {
        auto it = remotes.find(userId);
        if (it == remotes.end()) return;
        auto& r = it->second;
        for (auto& [sid, info] : r.streams) {
            const bool want = joined && wants(r, info);
            if (want && !r.playing.contains(sid)) play(userId, r, sid, info);
            else if (!want && r.playing.contains(sid)) unplay(r, sid);
        }
        refreshRoutes(userId);
    }

    void play(const std::string& userId, Remote& r, const std::string& sid, const StreamInfo& info) {
        r.playing.insert(sid);
        // A fresh route starts its statistics window at zero but inherits what must span the gap.
        // If the last video frame was sent at 10.0 s and the next one after replaying at 12.5 s,
        // 2500 ms are added to the block total.
        auto route = std::make_shared<Route>();
        {
            std::lock_guard lock(routeMutex);
            if (auto old = retired.find(sid); old != retired.end()) {
                route->lastVideoSendUs = old->second->lastVideoSendUs;
                route->lastAudioSendUs = old->second->lastAudioSendUs;
                route->videoBlockMs = old->second->videoBlockMs;
                route->audioBlockMs = old->second->audioBlockMs;
                route->lastSeq = old->second->lastSeq;
                retired.erase(old);
            }
            route->userId = userId;
            route->kind = info.kind;
            routes[sid] = route;
        }
        if (client) client->play(sid);
    }

    void unplay(Remote& r, const std::string& sid) {
        // Erasing first makes a second call for the same stream do nothing, so the service gets
        // one stop for each play.
        if (!r.playing.erase(sid)) return;
        {
            std::lock_guard lock(routeMutex);
            if (auto it = routes.find(sid); it != routes.end()) {
                // Moved, not destroyed: the I/O thread may be using this route through its own
                // shared pointer, and play() may need its totals.
                retired[sid] = it->second;
                routes.erase(it);
            }
        }
        if (client) client->stop(sid);
    }

    // Where each played stream's frames go now.
    void refreshRoutes(const std::string& userId) {
        auto it = remotes.find(userId);
        if (it == remotes.end()) return;
        auto& r = it->second;
        std::lock_guard lock(routeMutex);
        for (auto& sid : r.playing) {
            auto rt = routes.find(sid);
            if (rt == routes.end()) continue;
            auto& route = *rt->second;
            const bool screen = route.kind == MediaStreamKindScreen;
            auto& frameView = screen ? r.subFrameView : r.frameView;
            // A muted camera stream is hidden but still played, so its sound and statistics go on.
            // Without an attached view nothing is shown either.
            const bool show = frameView && (screen ? r.subWanted : (r.videoWanted && !r.videoMuted));
            const bool wasShown = route.showVideo;
            route.showVideo = show;
            // Weak, so a route doesn't keep a removed view's sink alive; onMediaFrame() then
            // counts the frame without showing it.
            route.sink = show ? std::weak_ptr<VideoFrameSink>(frameView->sink()) : std::weak_ptr<VideoFrameSink>();
            if (show && !wasShown) route.firstFramePending = true;
        }
    }

    // I/O thread.
    void onMediaFrame(const MediaMessage& m, std::uint64_t gen, VideoFrameBatch& frames) {
        std::shared_ptr<Route> route;
        {
            std::lock_guard lock(routeMutex);
            auto it = routes.find(m.streamId);
            // Frames can still arrive for a stream just stopped, or before its route exists; they
            // are dropped without being counted.
            if (it == routes.end()) return;
            route = it->second;
        }
        const std::uint64_t nowUs = wallMicros(*options.clock);
        std::shared_ptr<VideoFrameSink> sink;
        bool first = false;
        {
            std::lock_guard lock(routeMutex);
            auto& r = *route;
            // A frame that seems to come from the future, because the sender's clock is ahead, is
            // left out; the unsigned subtraction would otherwise wrap to a huge delay.
            if (m.sendTimeUs && nowUs > m.sendTimeUs) {
                r.delayUsSum += nowUs - m.sendTimeUs;
                ++r.delayCount;
            }
            if (m.type == MediaMessageType::Audio) {
                // Gaps are measured between send times, so uneven arrival isn't taken for a stall.
                // From the limit on, the whole gap is added: 500 ms between two frames adds 500,
                // while 399 ms adds nothing.
                if (r.lastAudioSendUs && m.sendTimeUs > r.lastAudioSendUs &&
                    (m.sendTimeUs - r.lastAudioSendUs) / 1000 >= kAudioStallMs)
                    r.audioBlockMs += (m.sendTimeUs - r.lastAudioSendUs) / 1000;
                r.lastAudioSendUs = m.sendTimeUs;
                ++r.audioFrames;
                r.audioBytes += 64;
                r.level = m.level;
                r.levelFresh = true;
                return;
            }
            ++framesReceived;
            // Counts the numbers skipped: 14 after 10 means three frames lost. A lower or repeated
            // number adds nothing.
            if (r.lastSeq && m.seq > r.lastSeq + 1) r.lost += m.seq - r.lastSeq - 1;
            r.lastSeq = m.seq;
            if (r.lastVideoSendUs && m.sendTimeUs > r.lastVideoSendUs &&
                (m.sendTimeUs - r.lastVideoSendUs) / 1000 >= kVideoStallMs)
                r.videoBlockMs += (m.sendTimeUs - r.lastVideoSendUs) / 1000;
            r.lastVideoSendUs = m.sendTimeUs;
            // The first frame after a report opens a new window.
            if (!r.frames) r.firstSendUs = m.sendTimeUs;
            r.lastSendUs = m.sendTimeUs;
            ++r.frames;
            r.bytes += m.data.size();
            r.width = m.width;
            r.height = m.height;
            if (r.showVideo) {
                // The sink is picked up under the lock but used after it, so preparing a frame
                // doesn't hold up the main thread. The first-frame flag stays armed if the view
                // has already gone.
                sink = r.sink.lock();
                first = sink && r.firstFramePending;
                if (first) r.firstFramePending = false;
            }
        }
        if (sink) {
            // The frame stays in the client's buffer until its view is drawn.
            if (auto frame = videoFrameMakerFor(m.format, m.width, m.height, m.data)) frames.add(sink, std::move(frame));
        }
        std::weak_ptr<Impl> weak = weak_from_this();
        // Delegates are called on the main queue, and the generation check drops the news if the
        // room was left meanwhile. The route's user and kind are read without the lock because
        // they don't change once play() has stored the route.
        if (first) {
            const auto type = route->kind == MediaStreamKindScreen ? TRTCVideoStreamTypeSub : TRTCVideoStreamTypeBig;
            options.main->post([weak, gen, userId = route->userId, type, w = m.width, h = m.height] {
                auto s = weak.lock();
                if (!s || !s->owner || s->generation != gen) return;
                if (auto d = s->delegate()) d->onFirstVideoFrame(userId, type, w, h);
            });
        }
        // Side data is delivered even when the picture is hidden or muted, as it doesn't depend on
        // a sink.
        if (!m.side.empty()) {
            options.main->post([weak, gen, userId = route->userId, side = m.side] {
                auto s = weak.lock();
                if (!s || !s->owner || s->generation != gen) return;
                if (auto d = s->delegate()) d->onRecvSEIMsg(userId, side);
            });
        }
    }

    // ---- own media
    bool sendingVideo() const { return joined && owner->facts_.capturingVideo && !muteVideo; }
    bool sendingAudio() const { return joined && owner->facts_.capturingAudio && !muteAudio; }
    bool muteVideo = false, muteAudio = false;

    void updatePublish() {
        // The old values are read before updateFacts() overwrites them; the comparison below needs
        // them to see sending start.
        const bool wasVideo = owner->facts_.sendingVideo, wasAudio = owner->facts_.sendingAudio;
        updateFacts();
        if (!joined || !client) return;
        // Both media share one stream, published while at least one flows, and the mute flags tell
        // receivers which. With the microphone alone, the stream is published with audio unmuted
        // and video muted.
        const bool want = sendingVideo() || sendingAudio();
        if (want && !published) {
            client->publish(ownStreamId(), MediaStreamKindCamera);
            published = true;
        } else if (!want && published) {
            client->unpublish(ownStreamId());
            published = false;
        }
        if (published) client->setMute(ownStreamId(), !sendingAudio(), !sendingVideo());
        // Sending that starts again after a stop or mute reports a first frame again.
        if (sendingVideo() && !wasVideo) firstVideoPending = true;
        if (sendingAudio() && !wasAudio) firstAudioPending = true;
    }

    void updateFacts() {
        auto& f = owner->facts_;
        f.sendingVideo = sendingVideo();
        f.sendingAudio = sendingAudio();
    }

    void startCapture() {
        // A pending timer means capture is running already; a second one would double the frame
        // rate.
        if (captureTimer) return;
        captureTimer = after(1.0 / fps(), &Impl::captureFrame);
    }
    // An unset or negative rate means 15, and the result stays within 1 to 60, so the division for
    // the timer can't be by zero. It is read for every frame, so a change applies from the next
    // one.
    int fps() const { return std::clamp(owner->facts_.encodeFps > 0 ? owner->facts_.encodeFps : 15, 1, 60); }

    void captureFrame() {
        captureTimer = 0;
        auto& f = owner->facts_;
        if (!f.capturingVideo) return;
        // Scheduled before the work and before the stall check, so a stalled camera keeps ticking
        // and resumes by itself when the stall ends. Only switching capture off stops the chain.
        captureTimer = after(1.0 / fps(), &Impl::captureFrame);
        if (cameraStalled) return;
        int w = f.encodeWidth > 0 ? f.encodeWidth : 320;
        int h = f.encodeHeight > 0 ? f.encodeHeight : 240;
        // Large sizes are scaled down with their proportions kept: under a limit of 320, 1280 ×
        // 720 becomes 320 × 180. The height must be computed first, while the old width is still
        // there.
        if (w > options.captureMaxWidth) {
            h = static_cast<int>(h * options.captureMaxWidth / w);
            w = static_cast<int>(options.captureMaxWidth);
        }
        ++videoSeq;
        std::string pixels = drawMediaTestCard(cardName.empty() ? params.userId : cardName, videoSeq, w, h);
        // The preview gets its picture before the sending check, so it also runs outside a room
        // and while video is muted.
        if (previewFrameView) {
            if (auto image = imageFromMediaVideo(MediaVideoFormatBGRA, w, h, pixels)) previewFrameView->pushFrame(image);
        }
        if (!sendingVideo() || !client) return;
        MediaMessage m;
        m.type = MediaMessageType::Video;
        m.streamId = ownStreamId();
        m.seq = videoSeq;
        m.sendTimeUs = wallMicros(*options.clock);
        m.width = static_cast<std::uint16_t>(w);
        m.height = static_cast<std::uint16_t>(h);
        m.format = MediaVideoFormatBGRA;
        m.side = std::move(pendingSEI);
        // A moved-from string has no guaranteed content, so it is cleared explicitly; otherwise
        // the message might go out twice.
        pendingSEI.clear();
        m.data = std::move(pixels);
        windowBytesSent += m.data.size();
        ++windowFramesSent;
        ++f.framesSent;
        client->send(m);
        if (firstVideoPending) {
            firstVideoPending = false;
            if (auto d = delegate()) d->onSendFirstLocalVideoFrame(TRTCVideoStreamTypeBig);
        }
    }

    void startAudioCapture() {
        if (audioTimer) return;
        audioTimer = after(0.1, &Impl::captureAudio);
    }

    void captureAudio() {
        audioTimer = 0;
        if (!owner->facts_.capturingAudio) return;
        audioTimer = after(0.1, &Impl::captureAudio);
        ++audioSeq;
        // Swings between 10 and 90, so it stays positive for the unsigned cast and fits the single
        // byte sent below.
        micLevel = static_cast<std::uint32_t>(50 + 40 * std::sin(audioSeq / 5.0));
        if (auto delegate = audioFrameDelegate.lock()) {
            // Created the first time a delegate is there to listen. Samples are handed over on
            // this queue, one frame after another, not on the main queue.
            if (!audioQueue) audioQueue = SerialExecutor::make("trtc.audio.capture");
            TRTCAudioFrame frame;
            frame.sampleRate = 48000;
            frame.channels = 1;
            frame.timestamp = static_cast<std::uint64_t>(options.clock->now() * 1000);
            // One tenth of a second at 48000 Hz is 4800 samples of two bytes each, matching the
            // timer's step.
            frame.data.resize(4800 * 2);
            for (std::size_t i = 0; i < 4800; ++i) {
                // A 440 Hz tone makes exactly 44 cycles in a frame, so restarting at sample 0
                // leaves no break in phase. The peak is 90 × 300 = 27000, inside the 16-bit range.
                // Samples are stored low byte first.
                const auto v = static_cast<std::int16_t>(micLevel * 300 * std::sin(i * 2 * 3.14159265 * 440 / 48000));
                frame.data[2 * i] = static_cast<char>(v & 0xFF);
                frame.data[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
            }
            std::weak_ptr<TRTCAudioFrameDelegate> weak = delegate;
            audioQueue->post([weak, frame = std::move(frame)] {
                if (auto d = weak.lock()) d->onCapturedAudioFrame(frame);
            });
        }
        // The frame delegate above has already had its samples: muting or being outside a room
        // stops only what is sent. The message itself carries the level and no samples.
        if (!sendingAudio() || !client) return;
        MediaMessage m;
        m.type = MediaMessageType::Audio;
        m.streamId = ownStreamId();
        m.seq = audioSeq;
        m.sendTimeUs = wallMicros(*options.clock);
        m.level = static_cast<std::uint8_t>(micLevel);
        client->send(m);
        if (firstAudioPending) {
            firstAudioPending = false;
            if (auto d = delegate()) d->onSendFirstLocalAudioFrame();
        }
    }

    // ---- periodic reports
    void startStatistics() {
        // A rejoin finds the old timer still running and keeps it, so reports don't double.
        if (!statsTimer) statsTimer = after(options.statisticsInterval, &Impl::reportStatistics);
    }

    void reportStatistics() {
        statsTimer = 0;
        // Reports go on during a reconnection and end by themselves outside a room; the next join
        // starts them again.
        if (!joined && !reconnecting) return;
        statsTimer = after(options.statisticsInterval, &Impl::reportStatistics);
        const double interval = options.statisticsInterval;
        TRTCStatistics s;
        auto& f = owner->facts_;
        if (joined && (sendingVideo() || sendingAudio())) {
            TRTCLocalStatistics local;
            // Averages over the report interval: 30 frames in 2 seconds give 15, and 1,000,000
            // bytes in 2 seconds give 4000 kbit/s.
            local.frameRate = static_cast<std::uint32_t>(std::lround(windowFramesSent / interval));
            local.videoBitrate = static_cast<std::uint32_t>(windowBytesSent * 8 / 1000 / interval);
            local.audioSampleRate = sendingAudio() ? 48000 : 0;
            local.audioBitrate = sendingAudio() ? 32 : 0;
            local.width = static_cast<std::uint32_t>(f.encodeWidth > 0 ? f.encodeWidth : 320);
            local.height = static_cast<std::uint32_t>(f.encodeHeight > 0 ? f.encodeHeight : 240);
            s.localStatistics.push_back(local);
        }
        windowFramesSent = windowBytesSent = 0;
        std::uint64_t delaySum = 0, delayCount = 0;
        std::vector<TRTCQualityInfo> remoteQuality;
        {
            std::lock_guard lock(routeMutex);
            for (auto& [sid, route] : routes) {
                auto& r = *route;
                TRTCRemoteStatistics rs;
                rs.userId = r.userId;
                rs.streamType = r.kind == MediaStreamKindScreen ? TRTCVideoStreamTypeSub : TRTCVideoStreamTypeBig;
                // N frames span N − 1 gaps: 31 frames sent over 2 seconds give 15 per second. With
                // fewer than two frames there is no span, and rate and bitrate are 0.
                const double span = r.frames >= 2 && r.lastSendUs > r.firstSendUs ? (r.lastSendUs - r.firstSendUs) / 1e6 : 0;
                rs.frameRate = span > 0 ? static_cast<std::uint32_t>(std::lround((r.frames - 1) / span)) : 0;
                rs.videoBitrate = span > 0 ? static_cast<std::uint32_t>(r.bytes * 8 / 1000 / span) : 0;
                // Share of the frames expected, not of those received: 95 received and 5 lost is 5
                // %. The test avoids dividing by zero in an empty window.
                rs.finalLoss = r.frames + r.lost ? static_cast<std::uint32_t>(r.lost * 100 / (r.frames + r.lost)) : 0;
                rs.audioSampleRate = r.audioFrames ? 48000 : 0;
                rs.audioBitrate = r.audioFrames ? 32 : 0;
                rs.width = static_cast<std::uint32_t>(r.width);
                rs.height = static_cast<std::uint32_t>(r.height);
                rs.jitterBufferDelay = r.delayCount ? static_cast<std::uint32_t>(r.delayUsSum / r.delayCount / 1000) : 0;
                // Block times are running totals and aren't reset below, unlike the counts of the
                // window.
                rs.audioTotalBlockTime = static_cast<std::uint32_t>(r.audioBlockMs);
                rs.videoTotalBlockTime = static_cast<std::uint32_t>(r.videoBlockMs);
                s.downLoss = std::max(s.downLoss, rs.finalLoss);
                delaySum += r.delayUsSum;
                delayCount += r.delayCount;
                if (rs.streamType == TRTCVideoStreamTypeBig) remoteQuality.push_back({r.userId, qualityFromLoss(rs.finalLoss)});
                s.remoteStatistics.push_back(rs);
                r.frames = r.bytes = r.audioFrames = r.audioBytes = r.lost = 0;
                r.delayUsSum = r.delayCount = 0;
            }
        }
        // No round trip is measured; this is twice the mean one-way delay. Two frames delayed by
        // 60000 µs together give 30 ms, reported as 60.
        s.rtt = delayCount ? static_cast<std::uint32_t>(delaySum / delayCount / 1000 * 2) : 0;
        // Called after the lock is released, because a delegate may call back into methods that
        // take it. It is fetched again for the second report, since the first may have replaced
        // it.
        if (auto d = delegate()) d->onStatistics(s);
        if (auto d = delegate()) d->onNetworkQuality(TRTCQualityInfo{"", joined ? 1 : 6}, remoteQuality);
    }

    void reportVolumes() {
        volumeTimer = 0;
        const auto intervalMs = owner->facts_.volumeIntervalMs;
        if (!intervalMs) return;
        // Keeps ticking outside a room, so volumes resume after joining without a new call; only
        // an interval of zero ends it.
        volumeTimer = after(intervalMs / 1000.0, &Impl::reportVolumes);
        if (!joined) return;
        std::vector<TRTCVolumeInfo> volumes;
        std::uint32_t total = 0;
        if (sendingAudio()) {
            // The own entry is the one without a user id.
            volumes.push_back({std::nullopt, micLevel});
            total = micLevel;
        }
        {
            std::lock_guard lock(routeMutex);
            for (auto& [sid, route] : routes) {
                if (route->kind == MediaStreamKindScreen) continue;
                // A level is used for one report only; a stream that sent no audio since then
                // counts as 0.
                const std::uint32_t level = route->levelFresh ? route->level : 0;
                route->levelFresh = false;
                volumes.push_back({route->userId, level});
                // The total is the loudest level, not the sum: 50 and 70 give 70.
                total = std::max(total, level);
            }
        }
        if (volumes.empty()) return;
        if (auto d = delegate()) d->onUserVoiceVolume(volumes, total);
    }

    void attachView(std::shared_ptr<VideoFrameView>& slot, const std::shared_ptr<UIView>& view, int fillMode) {
        // The old frame view goes before the new one comes, so repeated calls don't stack views. A
        // null view only detaches, after which refreshRoutes() finds nothing to show in.
        if (slot) slot->removeFromSuperview();
        slot.reset();
        if (!view) return;
        slot = std::make_shared<VideoFrameView>(view->bounds());
        slot->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        slot->setContentMode(contentModeFor(fillMode));
        view->addSubview(slot);
    }

    void detachView(std::shared_ptr<VideoFrameView>& slot) {
        if (slot) slot->removeFromSuperview();
        slot.reset();
    }

    // Silences everything without telling the delegate. It may run twice, from
    // destroySharedIntance() and again from the destructor, since each step accepts an already
    // empty state.
    void stopAll() {
        cancel(captureTimer);
        cancel(audioTimer);
        cancel(statsTimer);
        cancel(volumeTimer);
        cancel(enterTimer);
        cancel(reconnectTimer);
        ++generation;
        if (client) client->close();
        client.reset();
        std::lock_guard lock(routeMutex);
        routes.clear();
    }
};

// ---- kit-wide

std::shared_ptr<TRTCCloud> TRTCCloud::sharedInstance() {
    std::lock_guard lock(sharedMutex());
    if (!sharedSlot()) sharedSlot() = std::shared_ptr<TRTCCloud>(new TRTCCloud(sharedOptions()));
    return sharedSlot();
}

void TRTCCloud::destroySharedIntance() {
    // Taken out under the lock but stopped and released outside it. Others may still hold the
    // instance, so it is stopped explicitly instead of waiting for its destructor; the next
    // sharedInstance() makes a new one.
    std::shared_ptr<TRTCCloud> gone;
    {
        std::lock_guard lock(sharedMutex());
        gone = std::move(sharedSlot());
    }
    if (gone) gone->impl_->stopAll();
}

// Options are read when the shared instance is created, so they must be set before the first
// sharedInstance() call; an existing instance keeps its own.
void TRTCCloud::setSharedInstanceOptions(Options options) {
    std::lock_guard lock(sharedMutex());
    sharedOptions() = std::move(options);
}

std::shared_ptr<TRTCCloud> TRTCCloud::make() { return make(Options{}); }

std::shared_ptr<TRTCCloud> TRTCCloud::make(Options options) {
    return std::shared_ptr<TRTCCloud>(new TRTCCloud(std::move(options)));
}

TRTCCloud::TRTCCloud(Options options) : impl_(std::make_shared<Impl>(std::move(options))) {
    impl_->owner = this;
    facts_.audioQuality = 2;
}

TRTCCloud::~TRTCCloud() {
    // Timers and the connection stop while the owner is still set. After that the pointer is
    // cleared, because a queued task may hold the implementation a little longer.
    impl_->stopAll();
    impl_->owner = nullptr;
}

void TRTCCloud::setConsoleEnabled(bool) {}
void TRTCCloud::setLogDirPath(const std::string&) {}
std::string TRTCCloud::getSDKVersion() { return "local-1.0"; }

void TRTCCloud::setDelegate(std::weak_ptr<TRTCCloudDelegate> delegate) { delegate_ = std::move(delegate); }

// ---- room

void TRTCCloud::enterRoom(const TRTCParams& params, int appScene) {
    (void)appScene;
    auto& i = *impl_;
    facts_.lastUserSig = params.userSig;
    // Moving straight to another room leaves the old one without an onExitRoom callback.
    if (i.joined || i.entering || i.reconnecting) i.leaveState();
    i.params = params;
    int refusal = 0;
    // The first failed check decides the code. A room number is required even when the application
    // info names a group id.
    if (params.sdkAppId == 0) refusal = TRTC_ERR_SDK_APPID_INVALID;
    else if (params.userId.empty()) refusal = TRTC_ERR_USER_ID_INVALID;
    else if (params.userSig.empty()) refusal = TRTC_ERR_USER_SIG_INVALID;
    else if (params.roomId == 0) refusal = TRTC_ERR_ROOM_ID_INVALID;
    i.entering = true;
    i.enterStart = i.options.clock->now();
    if (refusal) {
        std::weak_ptr<Impl> weak = impl_;
        // The refusal arrives through onEnterRoom after this call has returned, like any other
        // result. Its own generation cancels it if another enterRoom() or an exitRoom() follows
        // first.
        const auto gen = ++i.generation;
        i.options.main->post([weak, gen, refusal] {
            if (auto s = weak.lock(); s && s->owner && s->generation == gen) s->finishEnter(refusal);
        });
        return;
    }
    i.enterTimer = i.after(kEnterTimeout, &Impl::enterTimedOut);
    i.connect();
}

void TRTCCloud::exitRoom() {
    auto& i = *impl_;
    i.leaveState();
    std::weak_ptr<Impl> weak = impl_;
    // No generation check here: the exit is reported even if enterRoom() follows at once, and also
    // when there was no room to leave.
    i.options.main->post([weak] {
        if (auto s = weak.lock(); s && s->owner)
            if (auto d = s->delegate()) d->onExitRoom(0);
    });
}

// ---- own media

void TRTCCloud::startLocalPreview(bool frontCamera, std::shared_ptr<UIView> view) {
    auto& i = *impl_;
    facts_.frontCamera = frontCamera;
    // Set before updatePublish(), which derives what to send from it. Capture and preview work
    // without a room; publishing waits for the join.
    facts_.capturingVideo = true;
    i.previewView = view;
    i.attachView(i.previewFrameView, view, facts_.localFillMode);
    i.startCapture();
    i.updatePublish();
}

void TRTCCloud::stopLocalPreview() {
    auto& i = *impl_;
    facts_.capturingVideo = false;
    i.cancel(i.captureTimer);
    i.detachView(i.previewFrameView);
    i.updatePublish();
}

void TRTCCloud::setLocalViewFillMode(int mode) {
    facts_.localFillMode = mode;
    if (impl_->previewFrameView) impl_->previewFrameView->setContentMode(contentModeFor(mode));
}

// Mirroring and camera choice are only recorded; captureFrame() draws the same picture whatever
// they are.
void TRTCCloud::setLocalViewMirror(int mirrorType) { facts_.localMirror = mirrorType; }
void TRTCCloud::setVideoEncoderMirror(bool mirror) { facts_.encoderMirror = mirror; }
void TRTCCloud::switchCamera() { facts_.frontCamera = !facts_.frontCamera; }

void TRTCCloud::startLocalAudio() {
    facts_.capturingAudio = true;
    impl_->startAudioCapture();
    impl_->updatePublish();
}

void TRTCCloud::stopLocalAudio() {
    facts_.capturingAudio = false;
    impl_->cancel(impl_->audioTimer);
    impl_->updatePublish();
}

void TRTCCloud::muteLocalVideo(bool mute) {
    // Capture and preview go on while muted, so unmuting takes effect with the next frame.
    impl_->muteVideo = mute;
    impl_->updatePublish();
}

void TRTCCloud::muteLocalAudio(bool mute) {
    impl_->muteAudio = mute;
    impl_->updatePublish();
}

void TRTCCloud::setAudioQuality(int quality) { facts_.audioQuality = quality; }
void TRTCCloud::setSystemVolumeType(int type) { facts_.systemVolumeType = type; }

void TRTCCloud::callExperimentalAPI(const std::string& jsonText) {
    // The text is recorded before it is parsed, so even a call that is malformed or unknown can be
    // looked up later.
    facts_.experimentalCalls.push_back(jsonText);
    boost::system::error_code ec;
    auto v = boost::json::parse(jsonText, ec);
    if (ec || !v.is_object()) return;
    const auto* api = v.as_object().if_contains("api");
    const auto* params = v.as_object().if_contains("params");
    if (!api || !api->is_string() || !params || !params->is_object()) return;
    // A missing or non-numeric value leaves the fallback in place, so a request may change just
    // some settings. Fractions are cut: 15.9 becomes 15.
    auto number = [&](const char* key, int fallback) {
        const auto* n = params->as_object().if_contains(key);
        if (!n || !n->is_number()) return fallback;
        const double d = n->to_number<double>();
        // NaN and values beyond int keep the setting as it was (converting them is undefined).
        if (!(d > std::numeric_limits<int>::min() && d < std::numeric_limits<int>::max())) return fallback;
        return static_cast<int>(d);
    };
    if (api->get_string() == "setVideoEncodeParamEx") {
        facts_.encodeWidth = number("videoWidth", facts_.encodeWidth);
        facts_.encodeHeight = number("videoHeight", facts_.encodeHeight);
        facts_.encodeFps = number("videoFps", facts_.encodeFps);
        facts_.encodeBitrate = number("videoBitrate", facts_.encodeBitrate);
    } else if (api->get_string() == "cameraPreviewOrientation") {
        // Unlike the encoder settings, a missing orientation goes back to 0 instead of keeping the
        // current one.
        facts_.orientation = number("orientation", 0);
    }
}

void TRTCCloud::setAudioFrameDelegate(std::weak_ptr<TRTCAudioFrameDelegate> delegate) {
    impl_->audioFrameDelegate = std::move(delegate);
}

void TRTCCloud::enableAudioVolumeEvaluation(std::uint32_t intervalMs) {
    auto& i = *impl_;
    facts_.volumeIntervalMs = intervalMs;
    // The running timer is dropped so the new interval counts from now; zero leaves it off.
    i.cancel(i.volumeTimer);
    if (intervalMs) i.volumeTimer = i.after(intervalMs / 1000.0, &Impl::reportVolumes);
}

// ---- remote media

void TRTCCloud::setDefaultStreamRecvMode(bool autoRecvAudio, bool autoRecvVideo) {
    // Streams already known aren't looked at again here; the new mode reaches a user's streams at
    // the next syncPlays() for that user.
    facts_.autoRecvAudio = autoRecvAudio;
    facts_.autoRecvVideo = autoRecvVideo;
}

void TRTCCloud::startRemoteView(const std::string& userId, std::shared_ptr<UIView> view) {
    auto& i = *impl_;
    auto& r = i.remote(userId);
    r.view = view;
    // The view is attached and the wish set before syncPlays(), because the routes are pointed at
    // the frame view found at that moment. For a user not yet present, both wait for the stream to
    // be added.
    i.attachView(r.frameView, view, r.fillMode);
    r.videoWanted = true;
    i.syncPlays(userId);
}

void TRTCCloud::startRemoteSubStreamView(const std::string& userId, std::shared_ptr<UIView> view) {
    auto& i = *impl_;
    auto& r = i.remote(userId);
    r.subView = view;
    i.attachView(r.subFrameView, view, r.subFillMode);
    r.subWanted = true;
    i.syncPlays(userId);
}

void TRTCCloud::stopRemoteView(const std::string& userId) { stopRemoteView(userId, TRTCVideoStreamTypeBig); }

void TRTCCloud::stopRemoteSubStreamView(const std::string& userId) { stopRemoteView(userId, TRTCVideoStreamTypeSub); }

void TRTCCloud::stopRemoteView(const std::string& userId, TRTCVideoStreamType streamType) {
    auto& i = *impl_;
    auto it = i.remotes.find(userId);
    if (it == i.remotes.end()) return;
    auto& r = it->second;
    if (streamType == TRTCVideoStreamTypeSub) {
        r.subWanted = false;
        i.detachView(r.subFrameView);
    } else {
        // The stream plays on if its sound is still wanted or automatic receiving is on; then only
        // the picture goes.
        r.videoWanted = false;
        i.detachView(r.frameView);
    }
    i.syncPlays(userId);
}

void TRTCCloud::setRemoteViewFillMode(const std::string& userId, int mode) {
    auto& r = impl_->remote(userId);
    r.fillMode = mode;
    if (r.frameView) r.frameView->setContentMode(contentModeFor(mode));
}

void TRTCCloud::setRemoteSubStreamViewFillMode(const std::string& userId, int mode) {
    auto& r = impl_->remote(userId);
    r.subFillMode = mode;
    if (r.subFrameView) r.subFrameView->setContentMode(contentModeFor(mode));
}

void TRTCCloud::muteRemoteVideoStream(const std::string& userId, bool mute) {
    auto& r = impl_->remote(userId);
    r.videoMuted = mute;
    // Only the routes are refreshed, not the plays: the stream keeps coming, so unmuting shows a
    // picture without a new request.
    impl_->refreshRoutes(userId);
}

void TRTCCloud::muteRemoteAudio(const std::string& userId, bool mute) {
    auto& i = *impl_;
    auto& r = i.remote(userId);
    r.audioMuted = mute;
    // Unmuting is also a wish to hear the user and can start the stream. Muting withdraws that
    // wish, but the stream stays while video or an automatic mode needs it.
    r.audioWanted = !mute;
    i.syncPlays(userId);
}

void TRTCCloud::setRemoteAudioVolume(const std::string& userId, int volume) { impl_->remote(userId).volume = volume; }

// ---- facts and faults

std::optional<TRTCCloud::RemoteFacts> TRTCCloud::remoteFacts(const std::string& userId) const {
    // Looked up with find(), so asking about an unknown user doesn't create an entry.
    auto it = impl_->remotes.find(userId);
    if (it == impl_->remotes.end()) return std::nullopt;
    const auto& r = it->second;
    RemoteFacts f;
    f.videoWanted = r.videoWanted;
    f.audioWanted = r.audioWanted;
    f.subWanted = r.subWanted;
    f.videoMuted = r.videoMuted;
    f.audioMuted = r.audioMuted;
    f.fillMode = r.fillMode;
    f.subFillMode = r.subFillMode;
    f.volume = r.volume;
    f.hasView = r.frameView != nullptr;
    f.hasSubView = r.subFrameView != nullptr;
    // Counted by the frame view itself, so the number starts over when another view is attached.
    f.framesShown = r.frameView ? r.frameView->framesShown() : 0;
    return f;
}

std::uint64_t TRTCCloud::framesReceived() const { return impl_->framesReceived.load(); }

// Covers the current connection only; a reconnection brings a new client with its own count.
std::uint64_t TRTCCloud::framesDropped() const { return impl_->client ? impl_->client->framesDropped() : 0; }

void TRTCCloud::setCameraStalled(bool stalled) { impl_->cameraStalled = stalled; }

// Sent with the next video frame that really goes out, so it waits while video is muted or there
// is no room.
void TRTCCloud::sendSEIMsg(const std::string& data) { impl_->pendingSEI = data; }

void TRTCCloud::failCamera(int errCode) {
    // Capture stops first, so the delegate already sees the camera off when the error arrives and
    // may start the preview again from the callback.
    stopLocalPreview();
    if (auto d = delegate()) d->onError(errCode, "camera failed", {});
}

// An empty name falls back to the user id on the card.
void TRTCCloud::setCardName(std::string name) { impl_->cardName = std::move(name); }

}  // namespace qvt
