/*
 * Runs a live room over a ZegoMediaLink: the engine makes test-card pictures and sound levels on a
 * ticker, and the channel joins, publishes them and plays the streams of others. Outgoing media
 * goes from captureTick to the link; incoming video goes from linkVideo through a KitFrameSink to
 * present on the main queue. Each side has its own mutex, and where both are held the channel's is
 * taken first. Delegate calls are gathered under the lock and handed to report() after it is
 * released, since report() takes the same mutex. They then run on the engine's serial queue.
 */
#include "Platform/Quellon/ZundraRtc.h"

#include "Platform/MediaService/MediaCodec.h"
#include "Platform/MediaService/MediaTestCard.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialExecutor.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/UIKit/VideoFrameView.h"
#include "Platform/Zego/KitFrameSink.h"
#include "Platform/Zego/KitTicker.h"
#include "Platform/Zego/ZegoMediaLink.h"
#include "Platform/Zego/ZegoServiceLink.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

namespace qvt {

namespace {

// The age of the last frame beyond which a stream counts as stalled. With a look every 0.1 s, a
// stall is noticed about 0.5 to 0.6 s after the last frame.
constexpr TimeInterval kStallAfter = 0.5;
constexpr TimeInterval kWatchInterval = 0.1;
constexpr TimeInterval kReportInterval = 0.5;
constexpr int kStatsEvery = 4;  // report ticks per statistics round (2 s)

// Guards provider(), which is one object for the whole process; hold it for every read, write or
// call of the provider.
std::mutex& providerMutex() {
    static std::mutex m;
    return m;
}
ZundraRtcLiveEngine::TokenProvider& provider() {
    static ZundraRtcLiveEngine::TokenProvider p;
    return p;
}

// Reads the leading digits: "123" gives 123, "12ab" gives 12. Text without leading digits, empty
// text and numbers too big for 64 bits leave v at 0.
std::uint64_t uidOf(const std::string& text) {
    std::uint64_t v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// Wall time for the timestamps delegates receive. Stalls and join times are measured with
// monotonicNow instead, which clock changes don't disturb.
std::int64_t wallMs() { return static_cast<std::int64_t>(std::llround(unixTime() * 1000)); }

// Shows `image` in `view` through `render`, the one view the engine puts there (main queue).
void show(const std::shared_ptr<UIView>& view, std::shared_ptr<UIImageView>& render, std::shared_ptr<UIImage> image) {
    // `render` is an in-out argument: a view created here goes back to the caller, who has to
    // store it or the next picture would get another one.
    if (!view) return;
    if (!render) render = std::make_shared<UIImageView>();
    // The frame is taken from the bounds only on entering a view; later pictures reuse the view as
    // it stands.
    if (render->superview() != view) {
        render->setFrame(view->bounds());
        view->addSubview(render);
    }
    render->setImage(std::move(image));
}

}  // namespace

// ---- the engine ----

struct ZundraRtcLiveEngine::Impl : std::enable_shared_from_this<ZundraRtcLiveEngine::Impl> {
    // Carries the delegate reports of engine and channel and the ticks of all three tickers, so
    // these never overlap one another.
    std::shared_ptr<SerialExecutor> queue = SerialExecutor::make("com.quellon.engine");
    // Audio processing gets a queue of its own, so a slow processor holds up neither ticks nor
    // reports.
    std::shared_ptr<SerialExecutor> capture = SerialExecutor::make("com.quellon.capture");
    // Code holding a channel's mutex may take this one, never the other way round, or two threads
    // could wait for each other.
    mutable std::mutex mutex;
    std::weak_ptr<ZundraRtcLiveEngineDelegate> delegate;
    std::weak_ptr<RTCMediaAudioProcessDelegate> audioProcess;
    Settings settings;
    std::int64_t recordRate = 44100, recordChannels = 1;
    std::shared_ptr<UIView> localView;
    std::shared_ptr<UIImageView> localRender;
    // Weak because the channel owns the engine strongly; two strong references would keep both
    // alive for good.
    std::weak_ptr<ZundraRtcLiveChannel::Impl> channel;
    std::uint32_t frameNo = 0;
    double level = 0;
    // When not empty, this token is used for joining and the token provider isn't asked.
    std::string joinToken;
    KitTicker captureTicker;
    // Once set, report() posts nothing more and updateCapture can't start the ticker again.
    bool destroyed = false;

    // Copies the delegate under the lock and calls it later on the queue. The mutex isn't
    // recursive, so callers must have released it. A report whose delegate is gone by then is
    // dropped.
    template <class F>
    void report(F call) {
        std::weak_ptr<ZundraRtcLiveEngineDelegate> d;
        {
            std::lock_guard lock(mutex);
            if (destroyed) return;
            d = delegate;
        }
        queue->post([d, call = std::move(call)] {
            if (auto target = d.lock()) call(*target);
        });
    }
    void updateCapture();
    void captureTick();
};

// ---- the channel ----

struct ZundraRtcLiveChannel::Impl : ZegoMediaLinkListener, std::enable_shared_from_this<ZundraRtcLiveChannel::Impl> {
    // One stream of another user. The app may create the entry through its view, mute or render
    // mode calls before the service announces the stream, and it stays after the stream ends so
    // that those choices survive a return.
    struct Remote {
        std::uint64_t uid = 0;
        std::string userId;
        // True while the service lists the stream. updateSubscription won't play a stream without
        // it.
        bool announced = false;
        bool remoteVideoMuted = false, remoteAudioMuted = false;
        bool wantVideo = false;  // not muted locally
        bool subscribed = false;
        std::shared_ptr<UIView> view;
        std::shared_ptr<VideoFrameView> render;
        // Where frames for the view wait for the main queue; made at the first frame to show, dropped
        // when the view changes.
        std::shared_ptr<KitFrameSink> sink;
        std::int64_t renderMode = 1;
        // Cleared at each new subscription, so the first-frame reports come again after a stop and
        // a new play.
        bool firstFrame = false;
        TimeInterval lastVideo = 0;
        bool videoBuffering = false;
        // Counted since the last statistics round and then zeroed, except lastSeq, which carries
        // over so that a gap across two rounds is still seen.
        std::uint64_t frames = 0, bytes = 0, expected = 0, lost = 0, lastSeq = 0;
        double delaySum = 0;
        std::uint64_t delayCount = 0;
        int width = 0, height = 0;
    };
    struct User {
        // When linkUserJoined or linkStreamAdded creates the entry, defaultMuteAudio replaces this
        // value; muteRemoteAudio sets it at any time.
        bool audioMutedLocally = true;
        std::uint64_t audioFrames = 0;
        double level = 0;
        TimeInterval lastAudio = 0;
        bool audioBuffering = false;
        bool firstAudio = false;
        std::int32_t volume = 100;
    };

    std::shared_ptr<ZundraRtcLiveEngine::Impl> engine;
    std::string appID, roomID, userID;
    std::uint64_t uid = 0;
    mutable std::mutex mutex;
    std::weak_ptr<ZundraRtcLiveChannelDelegate> delegate;
    std::shared_ptr<ZegoMediaLink> link;
    bool joined = false, joining = false, destroyed = false;
    std::int64_t role = 0;
    bool localAudioMuted = false, localVideoMuted = false;
    bool defaultMuteAudio = false, defaultMuteVideo = false;
    // In both states 3 means the medium is being sent and 1 that it isn't. They hold what was last
    // reported, so only changes go out.
    std::int64_t audioPublishState = 1, videoPublishState = 1;
    // True from publish() until unpublish(), leaving or loss. captureTick sends nothing without
    // it.
    bool linkPublishing = false;
    bool publishingBeforeLoss = false;
    // The id given to publish(). Frames and unpublish() use this copy, because the id in the
    // settings may change while the stream runs.
    std::string publishedId;
    std::map<std::string, Remote> remotes;  // by the service's stream id
    std::map<std::uint64_t, User> users;
    // Results set for operations by name. A non-zero one makes the operation return it before it
    // changes anything.
    std::map<std::string, int> results;
    std::uint64_t relayAnswer = 0;
    std::vector<std::string> relayCalls;
    std::set<std::string> relays;
    std::uint64_t sentFrames = 0, sentBytes = 0, sentAudio = 0;
    int tick = 0;
    TimeInterval joinedAt = 0;
    KitTicker watchTicker, reportTicker;

    // Call under the lock. An operation with no entry gives 0, which callers take as leave to go
    // on.
    int resultOf(const std::string& op) const {
        auto it = results.find(op);
        return it == results.end() ? 0 : it->second;
    }
    // Like the engine's report(), but under the channel's mutex and for its delegate. Using the
    // engine's queue keeps the reports of both in one order.
    template <class F>
    void report(F call) {
        std::weak_ptr<ZundraRtcLiveChannelDelegate> d;
        {
            std::lock_guard lock(mutex);
            if (destroyed) return;
            d = delegate;
        }
        engine->queue->post([d, call = std::move(call)] {
            if (auto target = d.lock()) call(*target);
        });
    }

    // Under the lock: what the channel sends now, from its role and local mutes. Answers the publish
    // state changes to report.
    void updatePublishing(std::vector<std::function<void(ZundraRtcLiveChannelDelegate&)>>& out) {
        // One unmuted medium is enough: muting only the sound keeps the stream published, muting
        // both takes it down, as does any role other than 1.
        const bool want = joined && role == 1 && !(localAudioMuted && localVideoMuted);
        std::string id;
        {
            std::lock_guard e(engine->mutex);
            id = engine->settings.publishStreamId;
        }
        // With an empty id nothing starts; a later call that finds an id will publish.
        if (want && !linkPublishing && link && !id.empty()) {
            link->publish(id);
            publishedId = id;
            linkPublishing = true;
        } else if (!want && linkPublishing && link) {
            link->unpublish(publishedId);
            linkPublishing = false;
        }
        if (linkPublishing && link) {
            bool cameraOn;
            {
                std::lock_guard e(engine->mutex);
                cameraOn = engine->settings.videoEnabled;
            }
            // Sent on every pass, not just at the start of publishing, so that a mute or camera
            // change on a running stream reaches the other side.
            link->setDeviceState(publishedId, cameraOn && !localVideoMuted, !localAudioMuted);
        }
        // Muting only the video of a running stream leaves audio at 3 and moves video from 3 to 1,
        // which makes one report.
        const std::int64_t audio = linkPublishing && !localAudioMuted ? 3 : 1;
        const std::int64_t video = linkPublishing && !localVideoMuted ? 3 : 1;
        if (audio != audioPublishState) {
            const auto old = std::exchange(audioPublishState, audio);
            out.push_back([old, audio](ZundraRtcLiveChannelDelegate& d) { d.rtcChannelDidPublishAudioStateChanged(old, audio, 0); });
        }
        if (video != videoPublishState) {
            const auto old = std::exchange(videoPublishState, video);
            out.push_back([old, video](ZundraRtcLiveChannelDelegate& d) { d.rtcChannelDidPublishVideoStateChanged(old, video, 0); });
        }
    }
    // Call without the lock after changing role, mutes or camera. updateCapture and report() take
    // the channel's mutex themselves, so both must wait until the block has ended.
    void publishChanged() {
        std::vector<std::function<void(ZundraRtcLiveChannelDelegate&)>> out;
        {
            std::lock_guard lock(mutex);
            updatePublishing(out);
        }
        engine->updateCapture();
        for (auto& f : out) report(f);
    }

    // Under the lock: plays or stops the stream at the service as the local mutes want.
    void updateSubscription(const std::string& streamId, Remote& r) {
        // The contains() test comes first because users[...] would create an entry for an unknown
        // user.
        const bool audioWanted = users.contains(r.uid) && !users[r.uid].audioMutedLocally;
        // Sound and picture share one stream, so it is played while either is wanted: muting the
        // video of an audible user doesn't stop it.
        const bool want = joined && r.announced && (r.wantVideo || audioWanted);
        if (want && !r.subscribed && link) {
            link->play(streamId);
            r.subscribed = true;
            r.firstFrame = false;
            // Forgets the old number, so that frames sent while the stream was stopped aren't
            // counted as lost.
            r.lastSeq = 0;
        } else if (!want && r.subscribed && link) {
            link->stop(streamId);
            r.subscribed = false;
            r.videoBuffering = false;
        }
    }
    // Audio mutes belong to a user, who may have several streams, so each of them is looked at
    // again. Call under the lock.
    void updateUserSubscriptions(std::uint64_t who) {
        for (auto& [id, r] : remotes)
            if (r.uid == who) updateSubscription(id, r);
    }

    void startTickers() {
        // The tickers belong to this object; a strong reference in their callbacks would keep it
        // alive through itself.
        std::weak_ptr<Impl> weak = shared_from_this();
        watchTicker.start(kWatchInterval, engine->queue, [weak] {
            if (auto s = weak.lock()) s->watchTick();
        });
        reportTicker.start(kReportInterval, engine->queue, [weak] {
            if (auto s = weak.lock()) s->reportTick();
        });
    }
    void stopTickers() {
        watchTicker.stop();
        reportTicker.stop();
    }

    // Finds where stalls begin; their end is reported by linkVideo and linkAudio when the next
    // frame comes. With the last frame at 10.0 s, a tick at 10.4 passes and one at 10.6 reports.
    // The buffering flag keeps later ticks silent.
    void watchTick() {
        std::vector<std::function<void(ZundraRtcLiveChannelDelegate&)>> out;
        const TimeInterval now = monotonicNow();
        {
            std::lock_guard lock(mutex);
            for (auto& [id, r] : remotes) {
                // A missing picture is no stall if none has come yet, if nobody wants it or if the
                // sender has turned the camera off.
                if (!r.subscribed || !r.firstFrame || !r.wantVideo || r.remoteVideoMuted) continue;
                if (!r.videoBuffering && now - r.lastVideo > kStallAfter) {
                    r.videoBuffering = true;
                    out.push_back([uid = r.uid, id = id, t = wallMs()](ZundraRtcLiveChannelDelegate& d) {
                        d.rtcChannelVideoBufferingStateChanged(uid, 0, t, id);
                    });
                }
            }
            for (auto& [who, u] : users) {
                if (u.audioMutedLocally || !u.firstAudio) continue;
                if (!u.audioBuffering && now - u.lastAudio > kStallAfter) {
                    u.audioBuffering = true;
                    out.push_back([who = who, t = wallMs()](ZundraRtcLiveChannelDelegate& d) {
                        d.rtcChannelAudioBufferingStateChanged(who, 0, t);
                    });
                }
            }
        }
        for (auto& f : out) report(f);
    }

    // Sends speaker volumes on each tick and the statistics on every fourth. The counters it reads
    // and clears are filled by captureTick, linkVideo and linkAudio under the same mutex.
    void reportTick() {
        std::vector<std::function<void(ZundraRtcLiveChannelDelegate&)>> out;
        std::vector<std::function<void(ZundraRtcLiveEngineDelegate&)>> engineOut;
        {
            std::lock_guard lock(mutex);
            // A tick may still arrive around leaving the room; it must not report then.
            if (!joined) return;
            // Speaker volumes every tick (0 … 255).
            const double ownLevel = [&] {
                std::lock_guard e(engine->mutex);
                return engine->level;
            }();
            // Speaker 0 stands for the local user. Levels are scaled by 2.55 and cut to whole
            // numbers, so 50 gives 127.
            engineOut.push_back([v = static_cast<std::int64_t>(ownLevel * 2.55)](ZundraRtcLiveEngineDelegate& d) {
                d.rtcEngineReportAudioVolumeOfSpeaker(0, v);
            });
            for (auto& [who, u] : users) {
                if (u.audioMutedLocally) continue;
                engineOut.push_back([who = who, v = static_cast<std::int64_t>(u.level * 2.55)](ZundraRtcLiveEngineDelegate& d) {
                    d.rtcEngineReportAudioVolumeOfSpeaker(who, v);
                });
            }
            if (++tick % kStatsEvery == 0) {
                const double window = kReportInterval * kStatsEvery;
                if (linkPublishing) {
                    ZundraRtcLocalVideoStats v;
                    // Over the 2 s window 30 frames give 15 per second.
                    v.sentFrameRate = static_cast<std::uint64_t>(std::llround(sentFrames / window));
                    // Bytes to kilobits per second: 250,000 bytes are 2,000 kilobits, over 2 s
                    // that is 1,000.
                    v.sentBitrate = static_cast<std::uint64_t>(std::llround(sentBytes * 8 / 1000.0 / window));
                    std::lock_guard e(engine->mutex);
                    v.videoTargetFps = static_cast<std::uint64_t>(engine->settings.fps);
                    v.frameWidth = static_cast<std::uint64_t>(engine->settings.width);
                    v.frameHeight = static_cast<std::uint64_t>(engine->settings.height);
                    ZundraRtcLocalAudioStats a;
                    a.sentSampleRate = static_cast<std::uint64_t>(engine->recordRate);
                    // Each audio frame counts as 60 bytes: 30 frames are 14.4 kilobits, over 2 s
                    // 7.2, reported as 7.
                    a.sentBitrate = static_cast<std::uint64_t>(std::llround(sentAudio * 60 * 8 / 1000.0 / window));
                    engineOut.push_back([a](ZundraRtcLiveEngineDelegate& d) { d.rtcEngineReportLocalAudioStats(a); });
                    engineOut.push_back([v](ZundraRtcLiveEngineDelegate& d) { d.rtcEngineReportLocalVideoStats(v); });
                    sentFrames = sentBytes = sentAudio = 0;
                }
                // The own quality isn't measured; it is reported with fixed values in each round.
                out.push_back([me = uid](ZundraRtcLiveChannelDelegate& d) { d.rtcChannelNetworkQuality(me, 1, 0); });
                for (auto& [id, r] : remotes) {
                    if (!r.subscribed) continue;
                    ZundraRtcRemoteVideoStats s;
                    s.streamId = id;
                    s.uid = r.uid;
                    s.receivedFrameRate = static_cast<std::uint64_t>(std::llround(r.frames / window));
                    s.decodedFrameRate = s.receivedFrameRate;
                    s.receivedBitrate = static_cast<std::uint64_t>(std::llround(r.bytes * 8 / 1000.0 / window));
                    s.packetsLost = static_cast<std::int64_t>(r.lost);
                    // The mean delay in milliseconds: 3 s summed over 12 frames give 250. Without
                    // frames it is 0, which avoids dividing by zero.
                    s.videoDelay = r.delayCount ? static_cast<std::int64_t>(r.delaySum / r.delayCount * 1000) : 0;
                    s.frameWidth = static_cast<std::uint64_t>(r.width);
                    s.frameHeight = static_cast<std::uint64_t>(r.height);
                    const double lossRate = r.expected ? static_cast<double>(r.lost) / r.expected : 0;
                    // Limits are exclusive: 2 lost of 100 is 0.02 and still grade 1, 5 of 100
                    // gives 2, 20 of 100 gives 3 and 40 of 100 gives 5.
                    const std::int64_t grade = lossRate > 0.3 ? 5 : lossRate > 0.1 ? 3 : lossRate > 0.02 ? 2 : 1;
                    out.push_back([s](ZundraRtcLiveChannelDelegate& d) { d.rtcChannelReportRemoteVideoStats(s); });
                    out.push_back([uid = r.uid, grade](ZundraRtcLiveChannelDelegate& d) {
                        d.rtcChannelNetworkQuality(uid, 0, grade);
                    });
                    // Starts the next window. lastSeq isn't touched, or the first frame of that
                    // window would hide a gap before it.
                    r.frames = r.bytes = r.expected = r.lost = 0;
                    r.delaySum = 0;
                    r.delayCount = 0;
                }
                for (auto& [who, u] : users) {
                    if (u.audioMutedLocally) continue;
                    ZundraRtcRemoteAudioStats a;
                    a.uid = who;
                    a.sampleRate = 48000;
                    a.receivedBitrate = static_cast<std::uint64_t>(std::llround(u.audioFrames * 60 * 8 / 1000.0 / window));
                    out.push_back([a](ZundraRtcLiveChannelDelegate& d) { d.rtcChannelReportRemoteAudioStats(a); });
                    u.audioFrames = 0;
                }
            }
        }
        // Both report() calls lock a mutex, so they run only now that the channel's lock is
        // released.
        for (auto& f : out) report(f);
        for (auto& f : engineOut) engine->report(f);
    }

    // ---- link reports (link thread) ----
    void linkJoined(int code) override {
        std::vector<std::function<void(ZundraRtcLiveChannelDelegate&)>> out;
        if (code == 0) {
            {
                std::lock_guard lock(mutex);
                // Must be set before the two updates below, which publish and play nothing while
                // joined is false.
                joined = true;
                joining = false;
                // Milliseconds since joinChannel was called, so time spent getting the token is
                // included.
                const auto elapsed = static_cast<std::int64_t>((monotonicNow() - joinedAt) * 1000);
                // Queued ahead of whatever updatePublishing adds, so the delegate hears of the
                // join before any publish state.
                out.push_back([me = uid, elapsed](ZundraRtcLiveChannelDelegate& d) { d.rtcChannelDidJoinChannel(me, elapsed); });
                out.push_back([](ZundraRtcLiveChannelDelegate& d) { d.rtcChannelConnectionChangedToState(3, 1); });
                updatePublishing(out);
                // Streams may have been announced or unmuted before this answer; they are played
                // now.
                for (auto& [id, r] : remotes) updateSubscription(id, r);
            }
            startTickers();
            engine->updateCapture();
        } else {
            std::int32_t refusal = 0;
            {
                std::lock_guard lock(mutex);
                joining = false;
                // Only a ZegoServiceLink can tell why it was refused; with another kind of link
                // the code stays 0.
                if (auto* service = dynamic_cast<ZegoServiceLink*>(link.get())) refusal = service->refusal();
            }
            refused(refusal, out);
        }
        for (auto& f : out) report(f);
    }

    // The service's refusal as the engine reports it: token errors, else a lost connection.
    void refused(std::int32_t serviceCode, std::vector<std::function<void(ZundraRtcLiveChannelDelegate&)>>& out) {
        // A bad token gives error 1 and then state 5 with reason 8, an expired one error 2 and
        // reason 9. Any other code gives state 5 with reason 2, followed by the lost report. The
        // reports are only appended to `out`; the caller sends them.
        if (serviceCode == MediaCodeBadToken || serviceCode == MediaCodeTokenExpired) {
            const std::int64_t error = serviceCode == MediaCodeBadToken ? 1 : 2;
            const std::uint64_t reason = serviceCode == MediaCodeBadToken ? 8 : 9;
            out.push_back([error](ZundraRtcLiveChannelDelegate& d) { d.rtcChannelDidOccurError(error); });
            out.push_back([reason](ZundraRtcLiveChannelDelegate& d) { d.rtcChannelConnectionChangedToState(5, reason); });
        } else {
            out.push_back([](ZundraRtcLiveChannelDelegate& d) { d.rtcChannelConnectionChangedToState(5, 2); });
            out.push_back([](ZundraRtcLiveChannelDelegate& d) { d.rtcChannelDidLost(); });
        }
    }

    void linkPublished(const std::string&, int) override {}
    void linkPlayAnswered(const std::string&, int) override {}
    void linkStreamEnded(const std::string&) override {}

    void linkUserJoined(const std::string& userId) override {
        const auto who = uidOf(userId);
        {
            std::lock_guard lock(mutex);
            // The service may name the local user too; that is not a remote user.
            if (who == uid) return;
            auto [it, fresh] = users.try_emplace(who);
            // Only a fresh entry takes the default. One the app made earlier keeps the mute it was
            // given.
            if (fresh) it->second.audioMutedLocally = defaultMuteAudio;
        }
        report([who](ZundraRtcLiveChannelDelegate& d) { d.rtcChannelDidJoinedOfUid(who, 0); });
    }
    void linkUserLeft(const std::string& userId) override {
        const auto who = uidOf(userId);
        {
            std::lock_guard lock(mutex);
            // The user's streams are marked as gone but not erased, so that views and mutes are
            // still there if the user returns.
            for (auto& [id, r] : remotes)
                if (r.uid == who) {
                    r.announced = false;
                    r.subscribed = false;
                }
        }
        report([who](ZundraRtcLiveChannelDelegate& d) { d.rtcChannelDidOfflineOfUid(who, 0); });
    }
    // Enters or refreshes a stream and plays it if it is wanted. The picture and sound state given
    // by the sender is stored apart from the local mutes, and only the local ones decide whether
    // to play.
    void linkStreamAdded(const std::string& userId, const std::string& streamId, int, bool audioMuted,
                         bool videoMuted) override {
        const auto who = uidOf(userId);
        {
            std::lock_guard lock(mutex);
            if (who == uid) return;
            auto [uit, freshUser] = users.try_emplace(who);
            if (freshUser) uit->second.audioMutedLocally = defaultMuteAudio;
            auto [it, fresh] = remotes.try_emplace(streamId);
            Remote& r = it->second;
            // An entry made earlier by the app keeps its own wantVideo; the default applies to new
            // ones.
            if (fresh) r.wantVideo = !defaultMuteVideo;
            r.uid = who;
            r.userId = userId;
            // Has to come before updateSubscription, which plays only announced streams.
            r.announced = true;
            r.remoteVideoMuted = videoMuted;
            r.remoteAudioMuted = audioMuted;
            updateSubscription(streamId, r);
        }
        report([who, streamId, enabled = !videoMuted](ZundraRtcLiveChannelDelegate& d) {
            d.rtcChannelDidVideoEnabled(enabled, who, streamId);
        });
    }
    void linkStreamRemoved(const std::string& userId, const std::string& streamId) override {
        const auto who = uidOf(userId);
        {
            std::lock_guard lock(mutex);
            auto it = remotes.find(streamId);
            if (it == remotes.end()) return;
            // Just the flags change. The stream has ended at the service, so there is nothing to
            // stop, and the entry keeps its view.
            it->second.announced = false;
            it->second.subscribed = false;
        }
        report([who, streamId](ZundraRtcLiveChannelDelegate& d) { d.rtcChannelDidVideoEnabled(false, who, streamId); });
    }
    void linkDeviceState(const std::string& streamId, bool cameraOn, bool micOn) override {
        std::uint64_t who = 0;
        bool videoChanged = false, audioChanged = false;
        {
            std::lock_guard lock(mutex);
            auto it = remotes.find(streamId);
            if (it == remotes.end()) return;
            who = it->second.uid;
            // One flag says muted, the other says on, so equal values mean a change: muted and now
            // on, or not muted and now off. Repeated states send no report.
            videoChanged = it->second.remoteVideoMuted == cameraOn;
            audioChanged = it->second.remoteAudioMuted == micOn;
            it->second.remoteVideoMuted = !cameraOn;
            it->second.remoteAudioMuted = !micOn;
        }
        if (videoChanged)
            report([=](ZundraRtcLiveChannelDelegate& d) { d.rtcChannelDidVideoMuted(!cameraOn, who, streamId); });
        if (audioChanged) report([=](ZundraRtcLiveChannelDelegate& d) { d.rtcChannelDidAudioMuted(!micOn, who); });
    }
    // Counts a frame, reports a first picture or the end of a stall, and passes the frame on to
    // its view. Frames of a stream that isn't subscribed, such as late ones after a stop, are
    // dropped.
    void linkVideo(const ZegoMediaVideoFrame& frame) override {
        const TimeInterval now = monotonicNow();
        std::vector<std::function<void(ZundraRtcLiveChannelDelegate&)>> out;
        std::shared_ptr<KitFrameSink> sink;
        {
            std::lock_guard lock(mutex);
            auto it = remotes.find(frame.streamId);
            if (it == remotes.end() || !it->second.subscribed) return;
            Remote& r = it->second;
            if (!r.firstFrame) {
                r.firstFrame = true;
                const CGSize size{static_cast<double>(frame.width), static_cast<double>(frame.height)};
                out.push_back([uid = r.uid, id = frame.streamId, size](ZundraRtcLiveChannelDelegate& d) {
                    d.rtcChannelFirstRemoteVideoFrame(uid, size, 0, id);
                    d.rtcChannelDidSubscribeVideoStateChanged(uid, 1, 3, 0, id);
                });
            }
            // Answers the stall that watchTick reported; state 1 ends what state 0 began.
            if (r.videoBuffering) {
                r.videoBuffering = false;
                out.push_back([uid = r.uid, id = frame.streamId, t = wallMs()](ZundraRtcLiveChannelDelegate& d) {
                    d.rtcChannelVideoBufferingStateChanged(uid, 1, t, id);
                });
            }
            ++r.frames;
            // A nominal size for the bitrate: a fortieth of rowBytes(), as captureTick counts a
            // fortieth of the pixel bytes it sends.
            r.bytes += frame.rowBytes() / 40;
            // After number 5, number 9 adds 4 expected and 3 lost. The first frame, and one that
            // comes late or twice, adds 1 expected and no loss.
            if (r.lastSeq && frame.seq > r.lastSeq) {
                r.expected += frame.seq - r.lastSeq;
                r.lost += frame.seq - r.lastSeq - 1;
            } else {
                ++r.expected;
            }
            // A late frame must not move the number back, or the next one would seem to follow a
            // gap.
            r.lastSeq = std::max(r.lastSeq, frame.seq);
            // The sender's clock may run ahead of this one; a negative delay counts as 0.
            r.delaySum += std::max(0.0, unixTime() - frame.sentAt);
            ++r.delayCount;
            r.lastVideo = now;
            r.width = frame.width;
            r.height = frame.height;
            // A frame without pixel data counts in the statistics but has nothing to show.
            if (r.wantVideo && r.view && frame.rowBytes() != 0) sink = sinkFor(frame.streamId, r);
        }
        for (auto& f : out) report(f);
        // No conversion or copy here: the view makes a picture of the latest frame when it is drawn.
        if (sink) sink->take(frame);
    }

    // Under the lock: the way of frames into the remote stream's view.
    std::shared_ptr<KitFrameSink> sinkFor(const std::string& streamId, Remote& r) {
        // One sink serves as long as the view stays the same. setupRemoteVideo drops it on a
        // change, because the sink is bound to the view it was made for.
        if (!r.sink) {
            // The sink is stored in this object's own map, so a strong reference would form a
            // cycle.
            std::weak_ptr<Impl> weak = shared_from_this();
            r.sink = std::make_shared<KitFrameSink>(
                [weak, id = streamId, view = std::weak_ptr<UIView>(r.view)](VideoFrameMaker frame) {
                    if (auto self = weak.lock()) self->present(id, view.lock(), std::move(frame));
                });
        }
        return r.sink;
    }

    // Main queue: shows a frame of the stream if it still shows in `view`.
    void present(const std::string& id, const std::shared_ptr<UIView>& view, VideoFrameMaker frame) {
        std::shared_ptr<VideoFrameView> render;
        {
            // The frame has waited for the main queue. Meanwhile the view may have changed, the
            // video been muted or the channel destroyed, so all of this is checked anew.
            std::lock_guard lock(mutex);
            auto it = remotes.find(id);
            if (!view || it == remotes.end() || it->second.view != view || !it->second.wantVideo) return;
            render = it->second.render;
        }
        // Drawing happens without the lock, so that link threads needn't wait for it. The render
        // view is then stored only if the stream still shows in this view.
        showKitFrame(view, render, std::move(frame));
        std::lock_guard lock(mutex);
        auto it = remotes.find(id);
        if (it != remotes.end() && it->second.view == view) it->second.render = render;
    }
    void linkAudio(const ZegoMediaAudioFrame& frame) override {
        std::vector<std::function<void(ZundraRtcLiveChannelDelegate&)>> out;
        {
            std::lock_guard lock(mutex);
            auto it = remotes.find(frame.streamId);
            if (it == remotes.end()) return;
            auto uit = users.find(it->second.uid);
            // The user's mute decides here, not the subscription: a stream played just for its
            // picture brings sound as well.
            if (uit == users.end() || uit->second.audioMutedLocally) return;
            User& u = uit->second;
            if (!u.firstAudio) {
                // Never cleared again, so these two reports come once per user entry, unlike the
                // ones for the first picture.
                u.firstAudio = true;
                out.push_back([who = it->second.uid](ZundraRtcLiveChannelDelegate& d) {
                    d.rtcChannelFirstRemoteAudioFrame(who, 0);
                    d.rtcChannelDidSubscribeAudioStateChanged(who, 1, 3, 0);
                });
            }
            if (u.audioBuffering) {
                u.audioBuffering = false;
                out.push_back([who = it->second.uid, t = wallMs()](ZundraRtcLiveChannelDelegate& d) {
                    d.rtcChannelAudioBufferingStateChanged(who, 1, t);
                });
            }
            ++u.audioFrames;
            // Read by reportTick as the speaker's volume; it keeps the level of the latest frame.
            u.level = frame.level;
            u.lastAudio = monotonicNow();
        }
        for (auto& f : out) report(f);
    }
    // The service is away but joined stays true, so linkRejoined can go on from here.
    void linkLost(int) override {
        std::vector<std::function<void(ZundraRtcLiveChannelDelegate&)>> out;
        std::int32_t refusal = 0;
        {
            std::lock_guard lock(mutex);
            if (auto* service = dynamic_cast<ZegoServiceLink*>(link.get())) refusal = service->refusal();
            for (auto& [id, r] : remotes) {
                r.subscribed = false;
                // A stream has to be announced again by linkStreamAdded before it is played again.
                r.announced = false;
            }
            // Nothing is sent while the service is away: both publish states drop.
            publishingBeforeLoss = linkPublishing;
            linkPublishing = false;
            // Handles audio and video in one loop; the pointer tells which one it is. With audio
            // at 3 and video at 1 only audio is reported, from 3 to 1.
            for (auto* state : {&audioPublishState, &videoPublishState}) {
                if (*state == 1) continue;
                const auto old = std::exchange(*state, 1);
                const bool audio = state == &audioPublishState;
                out.push_back([old, audio](ZundraRtcLiveChannelDelegate& d) {
                    if (audio) d.rtcChannelDidPublishAudioStateChanged(old, 1, 0);
                    else d.rtcChannelDidPublishVideoStateChanged(old, 1, 0);
                });
            }
        }
        refused(refusal, out);
        for (auto& f : out) report(f);
    }
    void linkRejoined() override {
        std::vector<std::function<void(ZundraRtcLiveChannelDelegate&)>> out;
        {
            std::lock_guard lock(mutex);
            out.push_back([](ZundraRtcLiveChannelDelegate& d) { d.rtcChannelConnectionChangedToState(3, 1); });
            // Set before updatePublishing, which would otherwise publish the stream a second time.
            // If both media were muted in the meantime, it now sees a running stream and
            // unpublishes it.
            linkPublishing = publishingBeforeLoss;  // the link restored its publishes itself
            updatePublishing(out);
        }
        engine->updateCapture();
        for (auto& f : out) report(f);
    }
};

// Makes one step of picture and sound and gives it to the channel, the preview and the audio
// processor. What it needs from the engine is copied under the engine's lock, which is released
// before the channel's is taken: elsewhere they are taken in the opposite order.
void ZundraRtcLiveEngine::Impl::captureTick() {
    std::shared_ptr<ZundraRtcLiveChannel::Impl> ch = channel.lock();
    std::shared_ptr<UIView> preview;
    std::string pixels;
    int w = 0, h = 0;
    std::weak_ptr<RTCMediaAudioProcessDelegate> process;
    std::int64_t rate, channels;
    std::uint32_t n;
    {
        std::lock_guard lock(mutex);
        n = ++frameNo;
        // A sine swing between 10 and 70, so that the reported volume moves.
        level = 40 + 30 * std::sin(static_cast<double>(n) / 8);
        w = settings.width;
        h = settings.height;
        // With the camera off the pixels stay empty, and that alone keeps both the sending and the
        // preview from showing a picture.
        if (settings.videoEnabled && w > 0 && h > 0) pixels = drawMediaTestCard(settings.publishStreamId, n, w, h);
        preview = settings.previewing ? localView : nullptr;
        process = audioProcess;
        rate = recordRate;
        channels = recordChannels;
    }
    if (ch) {
        std::shared_ptr<ZegoMediaLink> link;
        ZegoMediaVideoFrame v;
        ZegoMediaAudioFrame a;
        bool sendVideo = false, sendAudio = false;
        {
            std::lock_guard lock(ch->mutex);
            // Everything about the stream is read in one go, so that id, link and mutes belong
            // together even if the app changes them right after.
            if (ch->linkPublishing && ch->link) {
                link = ch->link;
                v.streamId = a.streamId = ch->publishedId;
                // Picture and sound of one tick share the frame number and the time of sending.
                v.seq = a.seq = n;
                v.sentAt = a.sentAt = unixTime();
                v.width = w;
                v.height = h;
                sendVideo = !ch->localVideoMuted && !pixels.empty();
                sendAudio = !ch->localAudioMuted;
                if (sendVideo) {
                    ++ch->sentFrames;
                    ch->sentBytes += pixels.size() / 40;
                }
                if (sendAudio) ++ch->sentAudio;
                a.level = level;
                a.bytes = 60;
            }
        }
        // Sending happens outside the lock; the local shared pointer keeps the link alive even if
        // leaveChannel takes it away now.
        if (sendVideo) {
            // A copy, since the preview below still needs the pixels and moves them out.
            v.pixels = pixels;
            link->sendVideo(v);
        }
        if (sendAudio) link->sendAudio(a);
    }
    if (preview && !pixels.empty()) {
        std::weak_ptr<Impl> weak = shared_from_this();
        dispatchMain([weak, preview, w, h, px = std::move(pixels)] {
            auto self = weak.lock();
            if (!self) return;
            std::shared_ptr<UIImageView> render;
            {
                std::lock_guard lock(self->mutex);
                // The preview view may have been changed while the picture waited for the main
                // queue; the old view must not get a render view again.
                if (self->localView != preview) return;
                render = self->localRender;
            }
            show(preview, render, imageFromMediaVideo(MediaVideoFormatBGRA, w, h, px));
            std::lock_guard lock(self->mutex);
            self->localRender = render;
        });
    }
    if (auto d = process.lock()) {
        ZundraRtcAudioFrame frame;
        // A fifteenth of a second of silence: 44,100 / 15 is 2,940 samples for one channel, at two
        // bytes each 5,880 bytes. Values below 1 are raised to 1, so a rate of 0 gives an empty
        // buffer instead of a bad size.
        const auto samples = static_cast<std::size_t>(std::max<std::int64_t>(rate, 1) / 15 * std::max<std::int64_t>(channels, 1));
        frame.buffer.assign(samples * 2, '\0');
        frame.bufferLength = static_cast<std::int32_t>(frame.buffer.size());
        frame.samplesPerSec = rate;
        frame.channels = channels;
        frame.bytesPerSample = 2;
        capture->post([process, frame = std::move(frame)] {
            // The processor is held weakly and looked up again when the queue gets there, as it
            // may be gone by then.
            if (auto target = process.lock()) target->didCapturedAudioData(frame);
        });
    }
}

// Starts or stops the capture ticker to suit what is needed now. The locks are taken one after
// another, never nested, so callers must hold neither of them.
void ZundraRtcLiveEngine::Impl::updateCapture() {
    bool want;
    std::int64_t fps;
    std::shared_ptr<ZundraRtcLiveChannel::Impl> ch;
    {
        std::lock_guard lock(mutex);
        ch = channel.lock();
    }
    bool publishing = false;
    if (ch) {
        std::lock_guard c(ch->mutex);
        publishing = ch->linkPublishing;
    }
    {
        std::lock_guard lock(mutex);
        // Preview, a published stream or an audio processor is each reason enough to run. A
        // processor that has died is noticed at the next call of this method.
        want = !destroyed && (settings.previewing || publishing || !audioProcess.expired());
        fps = settings.fps > 0 ? settings.fps : 15;
    }
    // A running ticker keeps its interval; a new frame rate counts from the next start.
    if (want && !captureTicker.running()) {
        std::weak_ptr<Impl> weak = shared_from_this();
        captureTicker.start(1.0 / static_cast<double>(fps), queue, [weak] {
            if (auto self = weak.lock()) self->captureTick();
        });
    } else if (!want) {
        captureTicker.stop();
    }
}

// ---- engine operations ----

void ZundraRtcLiveEngine::setTokenProvider(TokenProvider p) {
    std::lock_guard lock(providerMutex());
    provider() = std::move(p);
}

// Has to be set before joinChannel, which reads it once for each join.
void ZundraRtcLiveEngine::setJoinToken(std::string token) {
    std::lock_guard lock(impl_->mutex);
    impl_->joinToken = std::move(token);
}

std::shared_ptr<ZundraRtcLiveEngine> ZundraRtcLiveEngine::initWithDelegate(std::weak_ptr<ZundraRtcLiveEngineDelegate> delegate) {
    std::shared_ptr<ZundraRtcLiveEngine> engine(new ZundraRtcLiveEngine());
    engine->impl_ = std::make_shared<Impl>();
    engine->impl_->delegate = std::move(delegate);
    return engine;
}

ZundraRtcLiveEngine::~ZundraRtcLiveEngine() { destroy(); }

// Declares a lock and returns, so it has to be the last thing in a method and can't be used twice
// in one scope.
#define QUELLON_SET(field, value) \
    std::lock_guard lock(impl_->mutex); \
    impl_->settings.field = value; \
    return 0

int ZundraRtcLiveEngine::setVideoEncoderConfiguration(std::int32_t width, std::int32_t height, std::int64_t fps,
                                                      std::int64_t bitrate, std::int64_t) {
    // Refused as a whole: the earlier settings stay. updateCapture and captureTick can thus count
    // on usable values once any were accepted.
    if (width <= 0 || height <= 0 || fps <= 0) return -2;
    std::lock_guard lock(impl_->mutex);
    impl_->settings.width = width;
    impl_->settings.height = height;
    impl_->settings.fps = fps;
    impl_->settings.bitrate = bitrate;
    return 0;
}
int ZundraRtcLiveEngine::setAudioBitrate(std::int64_t) { return 0; }
int ZundraRtcLiveEngine::setMirrorMode(std::int64_t mode) { QUELLON_SET(mirrorMode, mode); }
int ZundraRtcLiveEngine::setLocalRenderMode(std::int64_t mode) { QUELLON_SET(renderMode, mode); }
// A stream already published goes on under its old id; the new one is used the next time
// publishing starts.
int ZundraRtcLiveEngine::setPublishStreamId(const std::string& streamId) {
    if (streamId.empty()) return -2;
    QUELLON_SET(publishStreamId, streamId);
}
int ZundraRtcLiveEngine::setupLocalVideo(std::shared_ptr<UIView> view) {
    std::shared_ptr<UIImageView> render;
    {
        std::lock_guard lock(impl_->mutex);
        // The same view keeps its render view. For another view, or none, the old one is moved out
        // under the lock and removed after it.
        if (impl_->localView != view) render = std::move(impl_->localRender);
        impl_->localView = std::move(view);
    }
    if (render) render->removeFromSuperview();
    return 0;
}
int ZundraRtcLiveEngine::startPreview() {
    {
        std::lock_guard lock(impl_->mutex);
        // The block matters here: updateCapture locks this mutex again, so it must be free by
        // then.
        impl_->settings.previewing = true;
    }
    impl_->updateCapture();
    return 0;
}
int ZundraRtcLiveEngine::stopPreview() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->settings.previewing = false;
    }
    impl_->updateCapture();
    return 0;
}
bool ZundraRtcLiveEngine::setCameraPosition(std::int64_t position) {
    std::lock_guard lock(impl_->mutex);
    impl_->settings.cameraPosition = position;
    return true;
}
int ZundraRtcLiveEngine::enableLocalVideo(bool enabled) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->settings.videoEnabled = enabled;
    }
    // The stream stays published; publishChanged tells the other side the new camera state.
    if (auto ch = impl_->channel.lock()) ch->publishChanged();
    return 0;
}
int ZundraRtcLiveEngine::setPreviewResolution(CGSize size) { QUELLON_SET(previewResolution, size); }
int ZundraRtcLiveEngine::setRecordingAudioParameters(std::int64_t sampleRate, std::int64_t channel) {
    std::lock_guard lock(impl_->mutex);
    impl_->recordRate = sampleRate;
    impl_->recordChannels = channel;
    return 0;
}
void ZundraRtcLiveEngine::setAudioProcessDelegate(std::weak_ptr<RTCMediaAudioProcessDelegate> delegate) {
    {
        std::lock_guard lock(impl_->mutex);
        // Setting a processor may start the ticker even without preview or room, and clearing it
        // may stop the ticker.
        impl_->audioProcess = std::move(delegate);
    }
    impl_->updateCapture();
}
int ZundraRtcLiveEngine::leaveRoom() { return 0; }
int ZundraRtcLiveEngine::destroy() {
    std::shared_ptr<UIImageView> render;
    {
        std::lock_guard lock(impl_->mutex);
        // The destructor calls this too, so a second call must do nothing.
        if (impl_->destroyed) return 0;
        impl_->destroyed = true;
        render = std::move(impl_->localRender);
        impl_->localView.reset();
    }
    // Stopped without the lock, because a tick in progress may be waiting for that mutex.
    impl_->captureTicker.stop();
    // Views may be changed only on the main thread. On another thread the reference is dropped and
    // the view tree left alone.
    if (render && isMainThread()) render->removeFromSuperview();
    return 0;
}
ZundraRtcLiveEngine::Settings ZundraRtcLiveEngine::settings() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->settings;
}
// Goes through report() like a real event, so it arrives on the same queue and is dropped once the
// engine is destroyed.
void ZundraRtcLiveEngine::simulateError(std::int64_t code) {
    impl_->report([code](ZundraRtcLiveEngineDelegate& d) { d.rtcEngineDidOccurError(code); });
}
void ZundraRtcLiveEngine::simulateLocalVideoState(std::int64_t state, std::int64_t error) {
    impl_->report([=](ZundraRtcLiveEngineDelegate& d) { d.rtcEngineLocalVideoStateChange(state, error); });
}
void ZundraRtcLiveEngine::simulateLocalAudioState(std::uint64_t state, std::uint64_t error) {
    impl_->report([=](ZundraRtcLiveEngineDelegate& d) { d.rtcEngineLocalAudioStateChange(state, error); });
}

// ---- channel operations ----

std::shared_ptr<ZundraRtcLiveChannel> ZundraRtcLiveChannel::initWithEngine(
    std::shared_ptr<ZundraRtcLiveEngine> engine, const std::string& appID, std::int64_t, const std::string&,
    const std::string& roomID, const std::string& userID, std::weak_ptr<ZundraRtcLiveChannelDelegate> delegate) {
    if (!engine) return nullptr;
    std::shared_ptr<ZundraRtcLiveChannel> channel(new ZundraRtcLiveChannel());
    channel->impl_ = std::make_shared<Impl>();
    auto& c = *channel->impl_;
    c.engine = engine->impl();
    c.appID = appID;
    c.roomID = roomID;
    c.userID = userID;
    // Used to leave the local user out when the service names users and streams.
    c.uid = uidOf(userID);
    c.delegate = std::move(delegate);
    std::lock_guard lock(c.engine->mutex);
    // The engine feeds one channel: creating another one on the same engine takes the place of the
    // first.
    c.engine->channel = channel->impl_;
    return channel;
}

ZundraRtcLiveChannel::~ZundraRtcLiveChannel() { destroy(); }

int ZundraRtcLiveChannel::setRole(std::int64_t role) {
    {
        std::lock_guard lock(impl_->mutex);
        // The block ends the lock before publishChanged, which takes it again. Role 1 may publish;
        // any other role takes a running stream down.
        impl_->role = role;
    }
    impl_->publishChanged();
    return 0;
}
int ZundraRtcLiveChannel::muteLocalAudio(bool mute) {
    {
        std::lock_guard lock(impl_->mutex);
        // A non-zero set result leaves the mute as it was, and nothing is published or reported.
        if (const int r = impl_->resultOf("muteLocalAudio")) return r;
        impl_->localAudioMuted = mute;
    }
    impl_->publishChanged();
    impl_->engine->updateCapture();
    return 0;
}
int ZundraRtcLiveChannel::muteLocalVideo(bool mute) {
    {
        std::lock_guard lock(impl_->mutex);
        if (const int r = impl_->resultOf("muteLocalVideo")) return r;
        impl_->localVideoMuted = mute;
    }
    impl_->publishChanged();
    impl_->engine->updateCapture();
    return 0;
}
int ZundraRtcLiveChannel::setDefaultMuteAllRemoteAudioStreams(bool mute) {
    std::lock_guard lock(impl_->mutex);
    // Counts for users entered from now on; known users keep their mute.
    impl_->defaultMuteAudio = mute;
    return 0;
}
int ZundraRtcLiveChannel::setDefaultMuteAllRemoteVideoStreams(bool mute) {
    std::lock_guard lock(impl_->mutex);
    impl_->defaultMuteVideo = mute;
    return 0;
}
// Starts a join whose outcome comes later through linkJoined. A destroyed channel answers -7, one
// that is joined or joining -17, and a link that couldn't be made -1.
int ZundraRtcLiveChannel::joinChannel() {
    std::shared_ptr<ZegoMediaLink> link;
    std::string token;
    {
        std::lock_guard lock(impl_->mutex);
        if (const int r = impl_->resultOf("joinChannel")) return r;
        if (impl_->destroyed) return -7;
        if (impl_->joined || impl_->joining) return -17;
        // Set under the same lock as the test above, so that of two callers at once only one goes
        // on.
        impl_->joining = true;
        impl_->joinedAt = monotonicNow();
        // leaveChannel takes the link away, so each join after leaving gets a new one. After a
        // refused join the old link is used again.
        if (!impl_->link) impl_->link = ZegoMediaLink::make(impl_, "zundra");
        link = impl_->link;
        std::lock_guard engineLock(impl_->engine->mutex);
        token = impl_->engine->joinToken;
    }
    if (token.empty()) {
        // The provider runs with this mutex held but not the channel's, so it may use the channel
        // but must not call setTokenProvider. Without a provider the join goes out with an empty
        // token.
        std::lock_guard lock(providerMutex());
        if (provider()) token = provider()(impl_->appID, impl_->roomID, impl_->userID);
    }
    if (!link) return -1;
    link->join(impl_->roomID, impl_->userID, impl_->userID, token);
    return 0;
}
// Takes the state down under the lock, then stops the tickers and leaves the link outside it.
// Users and remotes stay, so that views and mutes hold for a later join.
int ZundraRtcLiveChannel::leaveChannel() {
    std::shared_ptr<ZegoMediaLink> link;
    bool was;
    {
        std::lock_guard lock(impl_->mutex);
        if (const int r = impl_->resultOf("leaveChannel")) return r;
        was = impl_->joined || impl_->joining;
        impl_->joined = impl_->joining = false;
        impl_->linkPublishing = false;
        // Moved out, so that neither captureTick nor updateSubscription finds a link any more
        // while it is being left.
        link = std::move(impl_->link);
        for (auto& [id, r] : impl_->remotes) r.subscribed = false;
    }
    impl_->stopTickers();
    if (link) link->leave();
    // Also sent when leaving during an unfinished join; a channel that did neither reports
    // nothing.
    if (was) impl_->report([](ZundraRtcLiveChannelDelegate& d) { d.rtcChannelDidLeaveChannel(); });
    return 0;
}
int ZundraRtcLiveChannel::destroy() {
    std::shared_ptr<ZegoMediaLink> link;
    std::vector<std::shared_ptr<VideoFrameView>> renders;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->destroyed) return 0;
        if (const int r = impl_->resultOf("destroy")) return r;
        // From here on report() drops everything, so destroying sends no leave report.
        impl_->destroyed = true;
        link = std::move(impl_->link);
        // The render views are collected first, because clearing the map would lose them, and
        // removed after the lock is released.
        for (auto& [id, r] : impl_->remotes)
            if (r.render) renders.push_back(std::move(r.render));
        impl_->remotes.clear();
    }
    impl_->stopTickers();
    // Called without the lock, so that a listener call made while leaving can still take it.
    if (link) link->leave();
    if (isMainThread())
        for (auto& r : renders) r->removeFromSuperview();
    return 0;
}
// Attaches a view to a stream, or detaches it with a null view. It doesn't change what is played;
// that depends on the mutes.
int ZundraRtcLiveChannel::setupRemoteVideo(std::uint64_t uid, std::shared_ptr<UIView> view, const std::string& streamId) {
    std::shared_ptr<VideoFrameView> render;
    {
        std::lock_guard lock(impl_->mutex);
        if (const int r = impl_->resultOf("setupRemoteVideo")) return r;
        // Creates the entry if the stream isn't known yet, so a view can be set before the stream
        // is announced.
        auto& r = impl_->remotes[streamId];
        // Only fills a gap; a user number already known for the stream is kept.
        if (!r.uid) r.uid = uid;
        if (r.view != view) {
            render = std::move(r.render);
            // The sink sends to the old view; dropping it makes the next frame create one for the
            // new view.
            r.sink.reset();
        }
        r.view = std::move(view);
    }
    // Detaching takes out the render view the engine put there, and nothing else.
    if (render) render->removeFromSuperview();
    return 0;
}
int ZundraRtcLiveChannel::setRemoteRenderMode(std::uint64_t, std::int64_t mode, const std::string& streamId) {
    std::lock_guard lock(impl_->mutex);
    impl_->remotes[streamId].renderMode = mode;
    return 0;
}
int ZundraRtcLiveChannel::muteRemoteVideo(std::uint64_t uid, bool mute, const std::string& streamId) {
    std::lock_guard lock(impl_->mutex);
    if (const int r = impl_->resultOf("muteRemoteVideo")) return r;
    auto& r = impl_->remotes[streamId];
    if (!r.uid) r.uid = uid;
    r.wantVideo = !mute;
    // Before the stream is announced this plays nothing, but the wish is kept and linkStreamAdded
    // acts on it. After muting, the stream goes on if its sound is still wanted.
    impl_->updateSubscription(streamId, r);
    return 0;
}
int ZundraRtcLiveChannel::muteRemoteAudio(std::uint64_t uid, bool mute) {
    std::lock_guard lock(impl_->mutex);
    if (const int r = impl_->resultOf("muteRemoteAudio")) return r;
    // Creates the user if needed, so a mute set before the user joins is kept by linkUserJoined.
    impl_->users[uid].audioMutedLocally = mute;
    impl_->updateUserSubscriptions(uid);
    return 0;
}
int ZundraRtcLiveChannel::setVolume(const std::string& uid, std::int32_t volume, const std::string&) {
    std::lock_guard lock(impl_->mutex);
    impl_->users[uidOf(uid)].volume = volume;
    return 0;
}
int ZundraRtcLiveChannel::setRtmpConfig(const RTCRtmpConfig&) {
    std::lock_guard lock(impl_->mutex);
    return impl_->resultOf("setRtmpConfig");
}
int ZundraRtcLiveChannel::addPublishStreamUrl(const std::string& url, bool) {
    std::uint64_t answer;
    {
        std::lock_guard lock(impl_->mutex);
        if (const int r = impl_->resultOf("addPublishStreamUrl")) return r;
        // Only accepted calls are noted here; one refused by a set result leaves no trace.
        impl_->relayCalls.push_back("add " + url);
        impl_->relays.insert(url);
        answer = impl_->relayAnswer;
    }
    // The answer was copied under the lock and is sent on the queue even if it is an error code;
    // the return value stays 0.
    impl_->report([url, answer](ZundraRtcLiveChannelDelegate& d) { d.rtcChannelStreamPublishedWithUrl(url, answer); });
    return 0;
}
int ZundraRtcLiveChannel::removePublishStreamUrl(const std::string& url) {
    {
        std::lock_guard lock(impl_->mutex);
        // Noted even when the URL isn't known, in which case -2 is returned and no report follows.
        impl_->relayCalls.push_back("remove " + url);
        if (!impl_->relays.erase(url)) return -2;
    }
    impl_->report([url](ZundraRtcLiveChannelDelegate& d) { d.rtcChannelStreamUnpublishedWithUrl(url); });
    return 0;
}
// Makes the named operation return this value until it is changed; 0 lets it work again. The names
// are those passed to resultOf, such as "joinChannel".
void ZundraRtcLiveChannel::setResult(const std::string& operation, int result) {
    std::lock_guard lock(impl_->mutex);
    impl_->results[operation] = result;
}
void ZundraRtcLiveChannel::setRelayAnswer(std::uint64_t code) {
    std::lock_guard lock(impl_->mutex);
    impl_->relayAnswer = code;
}
std::vector<std::string> ZundraRtcLiveChannel::relayCalls() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->relayCalls;
}
void ZundraRtcLiveChannel::simulateError(std::int64_t code) {
    impl_->report([code](ZundraRtcLiveChannelDelegate& d) { d.rtcChannelDidOccurError(code); });
}
void ZundraRtcLiveChannel::simulateVideoBuffering(std::uint64_t uid, std::uint64_t state, std::int64_t timestampInMs,
                                                  const std::string& streamId) {
    impl_->report([=](ZundraRtcLiveChannelDelegate& d) {
        d.rtcChannelVideoBufferingStateChanged(uid, state, timestampInMs, streamId);
    });
}
void ZundraRtcLiveChannel::simulateAudioBuffering(std::uint64_t uid, std::uint64_t state, std::int64_t timestampInMs) {
    impl_->report([=](ZundraRtcLiveChannelDelegate& d) { d.rtcChannelAudioBufferingStateChanged(uid, state, timestampInMs); });
}
std::shared_ptr<UIView> ZundraRtcLiveChannel::renderViewFor(const std::string& streamId) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->remotes.find(streamId);
    // Gives null until a first picture has been shown, and also when the render view has been
    // taken out of its view.
    if (it == impl_->remotes.end() || !it->second.render || !it->second.render->superview()) return nullptr;
    return it->second.render;
}

}  // namespace qvt
