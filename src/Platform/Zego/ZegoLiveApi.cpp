/*
 * Runs one streaming engine on a made-up camera and voice. A timer draws numbered test cards,
 * shows them in the preview and sends them over a media link, while frames coming back are
 * counted, watched for stalls and shown in the view of their index. Public methods change the
 * shared state under the engine's mutex and call the link or the views after releasing it. The
 * link's answers come in as link... methods, which update the same state and queue delegate calls
 * on one serial callback executor. Publishing and playing from the room need an accepted login
 * first, while a stream with line URLs plays without one.
 */
#include "Platform/Zego/ZegoLiveApi.h"

#include "Platform/Graphics/UIImage.h"
#include "Platform/MediaService/MediaTestCard.h"
#include "Platform/MediaService/MediaCodec.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialExecutor.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/UIKit/VideoFrameView.h"
#include "Platform/Zego/KitFrameSink.h"
#include "Platform/Zego/KitTicker.h"
#include "Platform/Zego/ZegoLinePull.h"
#include "Platform/Zego/ZegoMediaLink.h"
#include "Platform/Zego/ZegoServiceLink.h"


#include <algorithm>
#include <cmath>
#include <cstring>

namespace qvt {

namespace {

// State shared by every engine in the process, behind its own mutex. Where both are needed, an
// engine's mutex is taken first and this one second.
struct KitWide {
    std::mutex mutex;
    std::vector<std::string> configs;
    std::vector<std::string> tuning;
    // Read when an engine starts its timers, so a change during a session counts from the next
    // login after a logout.
    std::uint32_t qualityCycleMs = 3000;
    ZegoMediaLink::Maker linkMaker;
    // The kit has one side-information object per process.
    std::weak_ptr<ZegoMediaSideDelegate> sideDelegate;
    // Handed to one initWithAppID call, which sets it back to 0, so a forced failure hits one
    // engine and the following ones come up normally.
    int nextInitResult = 0;
};

// The function-local static is built on first use and its construction is thread-safe, so the
// order in which other static objects start up does not matter.
KitWide& kit() {
    static KitWide k;
    return k;
}

// A played stream is stalled when nothing arrived for this long.
constexpr TimeInterval kStallAfter = 0.5;
// Checking every 0.1 s against a limit of 0.5 s means a stall is reported roughly 0.5 to 0.6 s
// after the last frame.
constexpr TimeInterval kWatchInterval = 0.1;

}  // namespace

void ZegoLiveApi::setLogLevel(int) {}
void ZegoLiveApi::setBusinessType(int) {}
void ZegoLiveApi::requireHardwareDecoder(bool) {}
void ZegoLiveApi::requireHardwareEncoder(bool) {}
// Entries are kept in call order, repeats included.
void ZegoLiveApi::setConfig(const std::string& config) {
    std::lock_guard lock(kit().mutex);
    kit().configs.push_back(config);
}
std::vector<std::string> ZegoLiveApi::configs() {
    std::lock_guard lock(kit().mutex);
    return kit().configs;
}
// Notes a setting as text for tuningLog(). It takes the kit's mutex, which is not recursive, so a
// caller must not hold it.
static void zegoTune(std::string what) {
    std::lock_guard lock(kit().mutex);
    kit().tuning.push_back(std::move(what));
}
std::vector<std::string> ZegoLiveApi::tuningLog() {
    std::lock_guard lock(kit().mutex);
    return kit().tuning;
}
void ZegoLiveApi::clearTuningLog() {
    std::lock_guard lock(kit().mutex);
    kit().tuning.clear();
}
void ZegoLiveApi::setAudioDeviceMode(int mode) { zegoTune("audio device mode " + std::to_string(mode)); }
// The floor of 500 ms keeps the cycle well away from zero, because qualityTick divides by it.
// Asking for 200 gives 500, and 3000 stays 3000.
void ZegoLiveApi::setPlayQualityMoniterCycle(std::uint32_t milliseconds) {
    std::lock_guard lock(kit().mutex);
    kit().qualityCycleMs = std::max<std::uint32_t>(milliseconds, 500);
}
void ZegoLiveApi::failNextInit(int error) {
    std::lock_guard lock(kit().mutex);
    kit().nextInitResult = error;
}
std::string ZegoLiveApi::version() { return "ZegoAVKit stand-in 1.0 (local media service)"; }

// An empty maker brings back the default service link. Engines that already hold a link keep it
// until they log out.
void ZegoMediaLink::setMaker(Maker maker) {
    std::lock_guard lock(kit().mutex);
    kit().linkMaker = std::move(maker);
}

std::shared_ptr<ZegoMediaLink> ZegoMediaLink::make(std::weak_ptr<ZegoMediaLinkListener> listener,
                                                   const std::string& kitName) {
    // The maker is copied out and called after the lock is released, so it may itself use
    // functions that take the kit's mutex. kitName goes only to the default link; a custom maker
    // gets just the listener.
    Maker maker;
    {
        std::lock_guard lock(kit().mutex);
        maker = kit().linkMaker;
    }
    if (maker) return maker(std::move(listener));
    return ZegoServiceLink::make(std::move(listener), MediaServiceEndpoint::defaultEndpoint(), kitName);
}

// ---- The engine ----

struct ZegoLiveApi::Impl : ZegoMediaLinkListener, std::enable_shared_from_this<Impl> {
    // State of one view index from 0 to 99. An entry can exist before any stream does, because
    // setting a view or a mode creates it; streamId is empty then. Stopping the stream erases the
    // whole entry, view and mode included.
    struct Played {
        std::string streamId;
        std::shared_ptr<UIView> view;
        std::shared_ptr<VideoFrameView> render;  // what the kit put into the view
        // Where frames for the view wait for the main queue; made for the stream and view at the first
        // frame to show, dropped when either changes.
        std::shared_ptr<KitFrameSink> sink;
        int mode = 0;
        bool videoActive = true;
        bool audioActive = true;
        int volume = 100;
        // Set by a good play answer or by the first video frame, whichever comes first. Quality
        // reports and linkLost pass over entries without it.
        bool answered = false;
        // True from the first video frame until the stream ends, the link is lost or the index is
        // started again. Stall watching waits for it, and each change from false to true gives one
        // onPlaySucc.
        bool firstFrame = false;
        bool cameraOn = true, micOn = true;
        int width = 0, height = 0;
        // Over the running quality cycle.
        std::uint64_t videoFrames = 0, videoBytes = 0, audioFrames = 0, audioBytes = 0, lost = 0, expected = 0;
        // Seconds between the sender's wall clock and arrival here, summed over delayCount frames
        // for the mean in qualityTick.
        double delaySum = 0;
        std::uint64_t delayCount = 0;
        // Highest sequence number seen; 0 means no frame yet, so the first one is not measured
        // against anything.
        std::uint64_t lastVideoSeq = 0;
        // Monotonic times of the latest arrivals. A lastAudio of 0 means no audio has come yet,
        // which keeps the audio watch off.
        TimeInterval lastVideo = 0, lastAudio = 0;
        // A break has been reported and not yet cancelled. This keeps watchTick from repeating the
        // event on every tick.
        bool videoBroken = false, audioBroken = false;
        double level = 0;
    };

    // Delegate calls and link reports are queued here, and the timers are started on it too, so a
    // delegate that blocks holds up all of them.
    std::shared_ptr<SerialExecutor> callbacks = SerialExecutor::make("com.zego.kit.callback");
    // Recorded audio is delivered here, apart from the callbacks, so a slow recorder does not
    // delay the other reports.
    std::shared_ptr<SerialExecutor> capture = SerialExecutor::make("com.zego.kit.capture");
    std::weak_ptr<ZegoLiveApi> owner;
    std::int64_t appID = 0;
    std::string signature;

    mutable std::mutex mutex;  // guards everything below
    std::weak_ptr<ZegoLiveApiDelegate> delegate;
    std::weak_ptr<ZegoLiveEventDelegate> liveEvents;
    std::weak_ptr<ZegoDeviceEventDelegate> deviceEvents;
    std::weak_ptr<ZegoLiveApiAudioRecordDelegate> audioRecord;
    // Empty until the task posted by initWithAppID has run.
    std::optional<int> initResult;
    int playVolume = 100;
    ZegoAVConfig config = ZegoAVConfig::presetConfigOf(2);
    // Made at the first login, reused by further logins and given up at logout.
    std::shared_ptr<ZegoMediaLink> link;
    std::string channel;
    ZegoUser user;
    bool loggedIn = false;
    std::shared_ptr<UIView> localView;
    std::shared_ptr<UIImageView> localRender;
    bool previewing = false;
    // Not empty from the request to publish until it is stopped or refused. Frames are sent only
    // when publishAcked is set as well, that is, after the link has answered with 0.
    std::string publishId;
    bool publishAcked = false;
    bool cameraOn = true, micOn = true;
    bool captureMirror = false, previewMirror = false;
    // A single slot: the next published video frame takes it along and empties it. A second
    // sendMediaSideInfo before that frame replaces the first, and data set before the publish is
    // accepted waits here.
    std::string pendingSideInfo;
    ZegoAudioRecordConfig recordConfig;
    // frameNo grows on every capture tick, sent or not, and serves as the video sequence number;
    // audioSeq grows only with audio that is sent.
    std::uint64_t frameNo = 0, audioSeq = 0;
    double captureLevel = 0;
    std::uint64_t sentFrames = 0, sentBytes = 0, sentAudio = 0;
    std::map<int, Played> played;
    // Plays pulled from line URLs instead of the room, by view index.
    std::map<int, std::shared_ptr<ZegoLinePull>> pulls;
    KitTicker captureTimer, watchTimer, qualityTimer;

    // Runs `call` on the callback queue with the delegate, if any.
    template <class D, class F>
    void report(std::weak_ptr<D> D_, F call) {
        // The delegate is locked when the task runs, not when it is posted. One that died in
        // between is skipped, and one that is alive stays so for the length of the call.
        callbacks->post([d = std::move(D_), call = std::move(call)] {
            if (auto target = d.lock()) call(*target);
        });
    }
    template <class F>
    void live(F call) {
        // The delegate is copied at posting time under the mutex, so callers must have released
        // it. Called from a callback task this posts a further task, which runs after the current
        // one.
        std::weak_ptr<ZegoLiveApiDelegate> d;
        {
            std::lock_guard lock(mutex);
            d = delegate;
        }
        report(d, std::move(call));
    }

    // The caller holds the mutex, and the pointer is good only until the entry is erased or the
    // lock released. When one id stands under two indexes, the lower index is found.
    Played* byStream(const std::string& id) {
        for (auto& [index, p] : played)
            if (p.streamId == id) return &p;
        return nullptr;
    }

    // ---- capture ----
    std::string drawCard(int width, int height, std::uint64_t number, const std::string& name) const {
        return drawMediaTestCard(name, static_cast<std::uint32_t>(number), width, height);
    }

    static std::shared_ptr<UIImage> imageOf(int width, int height, const std::string& pixels) {
        return imageFromMediaVideo(MediaVideoFormatBGRA, width, height, pixels);
    }

    // Shows `image` in `view` through the kit's own render view (main queue).
    static void show(const std::shared_ptr<UIView>& view, std::shared_ptr<UIImageView>& render,
                     std::shared_ptr<UIImage> image) {
        if (!view) return;
        if (!render) render = std::make_shared<UIImageView>();
        // The render view is added only when it is not already in this view, so later frames just
        // change the image. Its frame is set at that moment alone and is not adjusted here if the
        // view is resized afterwards.
        if (render->superview() != view) {
            render->setFrame(view->bounds());
            view->addSubview(render);
        }
        render->setImage(std::move(image));
    }

    // One tick fills the video and audio frames under the lock, then sends, previews and records
    // from local copies after releasing it.
    void captureTick() {
        ZegoMediaVideoFrame frame;
        ZegoMediaAudioFrame audio;
        std::shared_ptr<ZegoMediaLink> l;
        std::shared_ptr<UIView> preview;
        bool sendVideo = false, sendAudio = false;
        std::weak_ptr<ZegoLiveApiAudioRecordDelegate> record;
        ZegoAudioRecordConfig rc;
        {
            std::lock_guard lock(mutex);
            // With the camera off the frame stays without pixels. While publishing it is still
            // sent, so sequence numbers and side information keep flowing.
            const bool capturing = cameraOn && (previewing || !publishId.empty());
            ++frameNo;
            const int w = static_cast<int>(config.videoEncodeResolution.width);
            const int h = static_cast<int>(config.videoEncodeResolution.height);
            // Level of the synthetic voice: a slow swell so volume reports move.
            captureLevel = micOn ? 40 + 30 * std::sin(static_cast<double>(frameNo) / 8) : 0;
            if (capturing && w > 0 && h > 0) {
                frame.width = w;
                frame.height = h;
                frame.pixels = drawCard(w, h, frameNo, user.userName.empty() ? user.userID : user.userName);
            }
            preview = previewing ? localView : nullptr;
            if (!publishId.empty() && publishAcked && link) {
                // The copy keeps the link alive for the sends below even if a logout takes it out
                // of the engine meanwhile.
                l = link;
                frame.streamId = publishId;
                frame.seq = frameNo;
                // Wall-clock time, because the receiver subtracts it from its own wall clock; a
                // monotonic time would mean nothing on another machine.
                frame.sentAt = unixTime();
                frame.sideInfo = std::exchange(pendingSideInfo, {});
                sendVideo = true;
                ++sentFrames;
                // At four bytes a pixel a 320 by 240 card is 307200 bytes and counts as 7680.
                sentBytes += frame.pixels.size() / 40;  // stands for the encoded size
                audio.streamId = publishId;
                audio.seq = ++audioSeq;
                audio.sentAt = frame.sentAt;
                audio.level = captureLevel;
                audio.bytes = 60;
                sendAudio = true;
                ++sentAudio;
            }
            record = audioRecord;
            rc = recordConfig;
        }
        // Sent without the lock, because the link reports back into methods of this object that
        // take the same mutex.
        if (sendVideo) l->sendVideo(frame);
        if (sendAudio) l->sendAudio(audio);
        if (preview && !frame.pixels.empty()) {
            auto self = shared_from_this();
            // The pixels are moved into the task, so this has to come after sendVideo, which still
            // needs them.
            dispatchMain([self, preview, w = frame.width, h = frame.height, px = std::move(frame.pixels)] {
                std::shared_ptr<UIImageView> render;
                {
                    std::lock_guard lock(self->mutex);
                    // The local view may have been changed between the tick and this task; the old
                    // view must not get a picture any more.
                    if (self->localView != preview) return;
                    render = self->localRender;
                }
                // Views are touched without the lock held. The render view was copied out before
                // and is written back afterwards, since show() may have created it.
                show(preview, render, imageOf(w, h, px));
                std::lock_guard lock(self->mutex);
                self->localRender = render;
            });
        }
        // Only the lowest bit of the mask is looked at, here and in updateCaptureTimer.
        if ((rc.mask & 1) != 0) {
            // A fifteenth of a second of silence, two bytes a sample. 44100 Hz in stereo gives
            // 2940 × 2 = 5880 samples, or 11760 bytes. Zero channels count as one, and a rate
            // below 15 rounds down to no samples.
            const std::size_t samples = std::max<std::uint32_t>(rc.sampleRate, 1) / 15 * std::max<std::uint32_t>(rc.channels, 1);
            std::string pcm(samples * 2, '\0');
            capture->post([record, pcm = std::move(pcm), rc] {
                if (auto d = record.lock())
                    d->onAudioRecord(pcm, static_cast<int>(rc.sampleRate), static_cast<int>(rc.channels), 2, 1);
            });
        }
    }

    // Brings the timer in line with its three reasons to run: preview, publishing and recording.
    // It is called after a change to any of them, with the mutex released, as it takes the mutex
    // itself. A timer that already runs is left alone.
    void updateCaptureTimer() {
        std::lock_guard lock(mutex);
        const bool want = previewing || !publishId.empty() || (recordConfig.mask & 1) != 0;
        if (want && !captureTimer.running()) {
            // The timer holds a weak reference, otherwise the engine would own a timer that keeps
            // the engine alive.
            std::weak_ptr<Impl> weak = shared_from_this();
            // A rate of zero or less falls back to 15, which also avoids dividing by zero below.
            const double fps = config.fps > 0 ? static_cast<double>(config.fps) : 15.0;
            captureTimer.start(1.0 / fps, callbacks, [weak] {
                if (auto self = weak.lock()) self->captureTick();
            });
        } else if (!want) {
            captureTimer.stop();
        }
    }

    // ---- playing: stalls and quality ----
    void watchTick() {
        std::vector<std::pair<std::int32_t, std::string>> events;
        const TimeInterval now = monotonicNow();
        {
            std::lock_guard lock(mutex);
            for (auto& [index, p] : played) {
                // A stream that has shown nothing yet is still starting, not stalled.
                if (!p.firstFrame) continue;
                // Silence counts as a stall only if video is wanted here and the publisher's
                // camera is on; with either switched off, missing frames are expected.
                if (!p.videoBroken && p.videoActive && p.cameraOn && now - p.lastVideo > kStallAfter) {
                    p.videoBroken = true;
                    events.emplace_back(Play_VideoBreak, p.streamId);
                }
                // Audio must have arrived at least once, so a stream without sound never reports
                // an audio break.
                if (!p.audioBroken && p.audioActive && p.micOn && p.lastAudio > 0 && now - p.lastAudio > kStallAfter) {
                    p.audioBroken = true;
                    events.emplace_back(Play_AudioBreak, p.streamId);
                }
            }
        }
        // The events are collected first because liveEvent takes the mutex that the loop was
        // holding.
        for (auto& [event, id] : events) liveEvent(event, id);
    }

    void liveEvent(std::int32_t event, const std::string& streamId) {
        std::weak_ptr<ZegoLiveEventDelegate> d;
        {
            std::lock_guard lock(mutex);
            d = liveEvents;
        }
        report(d, [event, streamId](ZegoLiveEventDelegate& target) {
            target.zego_onLiveEvent(event, {{"StreamID", streamId}});
        });
    }

    // Turns the counts gathered since the last tick into rates per second and starts them again
    // from zero. cycle is the timer's period in seconds, fixed when the timer was started.
    void qualityTick(double cycle) {
        std::vector<std::pair<ZegoApiPlayQuality, std::string>> plays;
        std::optional<std::pair<ZegoApiPublishQuality, std::string>> pub;
        {
            std::lock_guard lock(mutex);
            for (auto& [index, p] : played) {
                if (!p.answered) continue;
                ZegoApiPlayQuality q;
                q.fps = static_cast<double>(p.videoFrames) / cycle;
                // Bytes to kilobits per second: 45 frames counted at 7680 bytes in a 3 s cycle are
                // 345600 bytes, × 8 / 1000 / 3 = 921.6.
                q.kbps = static_cast<double>(p.videoBytes) * 8 / 1000 / cycle;
                q.afps = static_cast<double>(p.audioFrames) / cycle;
                q.akbps = static_cast<double>(p.audioBytes) * 8 / 1000 / cycle;
                // The mean one-way delay in whole milliseconds, not a round trip: 45 frames with
                // 1.0 s of delay in total give 22. Without frames it is 0.
                q.rtt = p.delayCount ? static_cast<std::int64_t>(p.delaySum / p.delayCount * 1000) : 0;
                // Loss on a scale of 0 to 255, rounded down: 5 lost of 45 expected give 255 × 5 /
                // 45 = 28.
                q.pktLostRate = p.expected ? static_cast<std::int64_t>(255 * p.lost / p.expected) : 0;
                // Runs from 0, the best, to 3, the worst. The loss of 28 from such a cycle is
                // above 20 and not above 50, so it gives 2.
                q.quality = q.pktLostRate > 50 ? 3 : q.pktLostRate > 20 ? 2 : q.pktLostRate > 5 ? 1 : 0;
                // With no frames at all nothing was expected either, so the loss would read 0 and
                // look perfect. Video that should be there but is not is therefore rated worst.
                if (p.videoFrames == 0 && p.cameraOn && p.videoActive) q.quality = 3;
                q.size = {static_cast<double>(p.width), static_cast<double>(p.height)};
                plays.emplace_back(q, p.streamId);
                // lastVideoSeq is left out of the reset on purpose of the count: a gap that spans
                // two cycles is still noticed when the next frame arrives.
                p.videoFrames = p.videoBytes = p.audioFrames = p.audioBytes = p.lost = p.expected = 0;
                p.delaySum = 0;
                p.delayCount = 0;
            }
            if (!publishId.empty() && publishAcked) {
                ZegoApiPublishQuality q;
                q.fps = static_cast<double>(sentFrames) / cycle;
                q.kbps = static_cast<double>(sentBytes) * 8 / 1000 / cycle;
                q.afps = static_cast<double>(sentAudio) / cycle;
                // 60 is the fixed size captureTick gives each audio frame; the two must stay
                // equal.
                q.akbps = static_cast<double>(sentAudio) * 60 * 8 / 1000 / cycle;
                q.size = config.videoEncodeResolution;
                pub.emplace(q, publishId);
                sentFrames = sentBytes = sentAudio = 0;
            }
        }
        for (auto& entry : plays)
            live([q = entry.first, id = entry.second](ZegoLiveApiDelegate& d) { d.onPlayQualityUpdate(q, id); });
        if (pub) live([q = pub->first, id = pub->second](ZegoLiveApiDelegate& d) { d.onPublishQualityUpdate(q, id); });
    }

    void startEngineTimers() {
        std::lock_guard lock(mutex);
        // A repeated login finds the timers running and leaves them and their cycle as they are.
        if (watchTimer.running()) return;
        std::weak_ptr<Impl> weak = shared_from_this();
        watchTimer.start(kWatchInterval, callbacks, [weak] {
            if (auto self = weak.lock()) self->watchTick();
        });
        std::uint32_t ms;
        {
            // The kit's mutex is taken while the engine's is held. Code that holds the kit's mutex
            // must therefore never go on to take an engine's, or two threads could wait for each
            // other.
            std::lock_guard k(kit().mutex);
            ms = kit().qualityCycleMs;
        }
        const double cycle = ms / 1000.0;
        qualityTimer.start(cycle, callbacks, [weak, cycle] {
            if (auto self = weak.lock()) self->qualityTick(cycle);
        });
    }

    void stopEngineTimers() {
        watchTimer.stop();
        qualityTimer.stop();
        captureTimer.stop();
    }

    // ---- link reports (link thread) ----
    void linkJoined(int code) override {
        // The link's thread only posts here and in most of the reports below; the strong reference
        // keeps the engine's state alive until the task has run.
        auto self = shared_from_this();
        callbacks->post([self, code] {
            std::string ch;
            {
                std::lock_guard lock(self->mutex);
                // Any code but 0 also withdraws an earlier login, so publishing and room plays are
                // turned down until a join succeeds.
                self->loggedIn = code == 0;
                ch = self->channel;
            }
            if (code == 0) self->startEngineTimers();
            self->live([ch, code](ZegoLiveApiDelegate& d) { d.onLoginChannel(ch, static_cast<std::uint32_t>(code)); });
        });
    }

    void linkPublished(const std::string& streamId, int code) override {
        auto self = shared_from_this();
        callbacks->post([self, streamId, code] {
            {
                std::lock_guard lock(self->mutex);
                // An answer for a stream that has since been stopped or replaced is dropped, so it
                // can neither mark the new stream as accepted nor clear it.
                if (self->publishId != streamId) return;
                if (code != 0) self->publishId.clear();
                self->publishAcked = code == 0;
            }
            // startPublishingWithTitle does not start the capture timer, so without a preview or
            // recording this is where capture begins. After a refusal the id is empty and the same
            // call may stop it.
            self->updateCaptureTimer();
            if (code == 0) {
                self->live([streamId](ZegoLiveApiDelegate& d) { d.onPublishSucc(streamId, {}); });
            } else {
                self->live([streamId, code](ZegoLiveApiDelegate& d) {
                    d.onPublishStop(static_cast<std::uint32_t>(code), streamId);
                });
            }
        });
    }

    void linkPlayAnswered(const std::string& streamId, int code) override {
        auto self = shared_from_this();
        callbacks->post([self, streamId, code] {
            {
                std::lock_guard lock(self->mutex);
                auto* p = self->byStream(streamId);
                // The play was stopped before its answer came; the stop has already been reported.
                if (!p) return;
                // A refusal removes the entry with its view. Acceptance is only noted here, as
                // onPlaySucc waits for the first video frame.
                if (code != 0) {
                    for (auto it = self->played.begin(); it != self->played.end(); ++it)
                        if (it->second.streamId == streamId) {
                            self->played.erase(it);
                            break;
                        }
                } else {
                    p->answered = true;
                }
            }
            if (code != 0)
                self->live([streamId](ZegoLiveApiDelegate& d) { d.onPlayStop(6, streamId); });
        });
    }

    void linkStreamEnded(const std::string& streamId) override {
        auto self = shared_from_this();
        callbacks->post([self, streamId] {
            {
                std::lock_guard lock(self->mutex);
                auto* p = self->byStream(streamId);
                if (!p) return;
                // The entry and its view stay, so frames that come again are shown and reported as
                // a new onPlaySucc. Clearing firstFrame also keeps watchTick from adding a break
                // event to the stop.
                p->answered = false;
                p->firstFrame = false;
            }
            // The publisher went: a temporary interruption until it comes back.
            self->live([streamId](ZegoLiveApiDelegate& d) { d.onPlayStop(2, streamId); });
        });
    }

    void linkDeviceState(const std::string& streamId, bool camera, bool mic) override {
        auto self = shared_from_this();
        callbacks->post([self, streamId, camera, mic] {
            bool cameraChanged = false, micChanged = false;
            {
                std::lock_guard lock(self->mutex);
                auto* p = self->byStream(streamId);
                if (!p) return;
                // Only changes are reported. Both devices start out as on, so a publisher who has
                // both on causes no call. The status passed on is 0 for on and 1 for off.
                cameraChanged = p->cameraOn != camera;
                micChanged = p->micOn != mic;
                p->cameraOn = camera;
                p->micOn = mic;
            }
            if (cameraChanged)
                self->live([=](ZegoLiveApiDelegate& d) { d.onRemoteCameraStatusUpdate(camera ? 0 : 1, streamId, 0); });
            if (micChanged)
                self->live([=](ZegoLiveApiDelegate& d) { d.onRemoteMicStatusUpdate(mic ? 0 : 1, streamId, 0); });
        });
    }

    void linkVideo(const ZegoMediaVideoFrame& frame) override {
        // Two clocks on purpose: the monotonic one times stalls and cannot jump, while the wall
        // clock is needed to compare with the sender's sentAt.
        const TimeInterval now = monotonicNow();
        const double wallNow = unixTime();
        bool first = false, resumed = false, resized = false;
        std::shared_ptr<KitFrameSink> sink;
        std::weak_ptr<ZegoMediaSideDelegate> side;
        {
            std::lock_guard lock(mutex);
            auto* p = byStream(frame.streamId);
            if (!p) return;
            // A frame is proof enough that the play works, even if it overtakes the answer.
            p->answered = true;
            first = !p->firstFrame;
            p->firstFrame = true;
            ++p->videoFrames;
            p->videoBytes += frame.rowBytes() / 40;
            // The gap to the highest number seen tells the loss: after 10, frame 13 adds 3
            // expected and 2 lost. A first, late or repeated frame counts as one expected and none
            // lost, and does not take back a loss already counted.
            if (p->lastVideoSeq && frame.seq > p->lastVideoSeq) {
                p->expected += frame.seq - p->lastVideoSeq;
                p->lost += frame.seq - p->lastVideoSeq - 1;
            } else {
                p->expected += 1;
            }
            // A late frame must not pull the mark back, or the next one would count the same gap
            // twice.
            p->lastVideoSeq = std::max(p->lastVideoSeq, frame.seq);
            // Clocks of two machines can disagree; a frame that seems to come from the future
            // counts as no delay.
            p->delaySum += std::max(0.0, wallNow - frame.sentAt);
            ++p->delayCount;
            p->lastVideo = now;
            // True only if a break was reported, so each cancel event has a break before it.
            resumed = std::exchange(p->videoBroken, false);
            // The size starts at 0 by 0, so the first frame with a real size also brings
            // onVideoSizeChanged.
            resized = frame.width != p->width || frame.height != p->height;
            p->width = frame.width;
            p->height = frame.height;
            // A frame without pixels, as sent with the camera off, is counted but not shown, so
            // the last picture stays.
            if (p->videoActive && p->view && frame.rowBytes() != 0) sink = sinkFor(*p);
        }
        // Most frames have nothing to report: no task (and no wake-up of the callback thread) for those.
        if (first || resumed || resized || !frame.sideInfo.empty()) {
            {
                std::lock_guard k(kit().mutex);
                side = kit().sideDelegate;
            }
            auto self = shared_from_this();
            callbacks->post([self, id = frame.streamId, first, resumed, resized, w = frame.width, h = frame.height,
                             sideInfo = frame.sideInfo, side] {
                if (first) self->live([id](ZegoLiveApiDelegate& d) { d.onPlaySucc(id); });
                if (resized) self->live([id, w, h](ZegoLiveApiDelegate& d) { d.onVideoSizeChanged(id, w, h); });
                if (resumed) self->liveEvent(Play_VideoBreakCancel, id);
                // The side delegate is called within this task, while live() and liveEvent() post
                // further ones. The side information of a first frame can thus arrive before its
                // onPlaySucc. The explicit length of the prefix is needed because it starts with
                // zero bytes.
                if (!sideInfo.empty()) {
                    // Packets reach the receiver as the kit frames them: a 4-byte big-endian type first.
                    if (auto d = side.lock()) d->onRecvMediaSideInfo(std::string("\0\0\x03\xe9", 4) + sideInfo, id);
                }
            });
        }
        // No conversion or copy here: the view makes a picture of the latest frame when it is drawn.
        if (sink) sink->take(frame);
    }

    // Under the lock: the way of frames into the played stream's view.
    std::shared_ptr<KitFrameSink> sinkFor(Played& p) {
        // The sink keeps the stream id and view it was made with, which is why a change of either
        // resets it. It refers to the engine and the view weakly, so a waiting frame keeps neither
        // alive.
        if (!p.sink) {
            std::weak_ptr<Impl> weak = shared_from_this();
            p.sink = std::make_shared<KitFrameSink>(
                [weak, id = p.streamId, view = std::weak_ptr<UIView>(p.view)](VideoFrameMaker frame) {
                    if (auto self = weak.lock()) self->present(id, view.lock(), std::move(frame));
                });
        }
        return p.sink;
    }

    // Main queue: shows a frame of the stream if it still shows in `view`.
    void present(const std::string& id, const std::shared_ptr<UIView>& view, VideoFrameMaker frame) {
        std::shared_ptr<VideoFrameView> render;
        int mode = 0;
        {
            std::lock_guard lock(mutex);
            auto* p = byStream(id);
            // Between the frame's arrival and this point the stream may have been stopped, given
            // another view or had its video switched off; a late frame must not reappear.
            if (!view || !p || p->view != view || !p->videoActive) return;
            render = p->render;
            mode = p->mode;
        }
        showKitFrame(view, render, std::move(frame), mode);
        std::lock_guard lock(mutex);
        // The stream is looked up again, since the entry may have been erased while the lock was
        // released for drawing.
        if (auto* p = byStream(id)) p->render = render;
    }

    void linkAudio(const ZegoMediaAudioFrame& frame) override {
        bool resumed = false;
        {
            std::lock_guard lock(mutex);
            auto* p = byStream(frame.streamId);
            if (!p) return;
            ++p->audioFrames;
            p->audioBytes += frame.bytes;
            // The first audio frame makes this non-zero and so arms the audio watch, which also
            // waits for a first video frame.
            p->lastAudio = monotonicNow();
            p->level = frame.level;
            resumed = std::exchange(p->audioBroken, false);
        }
        if (resumed) {
            auto self = shared_from_this();
            callbacks->post([self, id = frame.streamId] { self->liveEvent(Play_AudioBreakCancel, id); });
        }
    }

    void linkLost(int code) override {
        auto self = shared_from_this();
        callbacks->post([self, code] {
            std::vector<std::string> plays;
            std::string pub;
            {
                std::lock_guard lock(self->mutex);
                for (auto& [i, p] : self->played) {
                    // Only plays that were running are reported. Their entries stay with their
                    // views, ready for frames that come again.
                    if (p.answered) plays.push_back(p.streamId);
                    p.answered = false;
                    p.firstFrame = false;
                }
                // The id is kept and only the acceptance withdrawn, so sending pauses until
                // linkPublished accepts the same stream.
                if (self->publishAcked) pub = self->publishId;
                self->publishAcked = false;
            }
            (void)code;
            for (auto& id : plays) self->live([id](ZegoLiveApiDelegate& d) { d.onPlayStop(7, id); });
            if (!pub.empty()) self->live([pub](ZegoLiveApiDelegate& d) { d.onPublishStop(7, pub); });
        });
    }
};

// ---- ZegoAVConfig ----

ZegoAVConfig ZegoAVConfig::presetConfigOf(int preset) {
    ZegoAVConfig c;
    switch (preset) {
        case 0: c.videoEncodeResolution = c.videoCaptureResolution = {160, 120}, c.bitrate = 100000; break;
        case 1: c.videoEncodeResolution = c.videoCaptureResolution = {240, 180}, c.bitrate = 200000; break;
        // Any number other than 0 and 1 gives the largest size; a new engine starts with preset 2
        // and so with this one.
        default: c.videoEncodeResolution = c.videoCaptureResolution = {320, 240}, c.bitrate = 300000; break;
    }
    c.fps = 15;
    return c;
}

// ---- ZegoLiveApi ----

ZegoLiveApi::ZegoLiveApi() : impl_(std::make_shared<Impl>()) {}

void ZegoLiveApi::drainCallbacks() { impl_->callbacks->drain(); }

// Link and pulls are taken out under the lock but stopped after it, since both report to the
// shared state. That state may outlive this object for a while, as queued tasks hold references to
// it.
ZegoLiveApi::~ZegoLiveApi() {
    impl_->stopEngineTimers();
    std::shared_ptr<ZegoMediaLink> link;
    std::map<int, std::shared_ptr<ZegoLinePull>> pulls;
    {
        std::lock_guard lock(impl_->mutex);
        link = std::move(impl_->link);
        pulls.swap(impl_->pulls);
    }
    for (auto& [_, pull] : pulls) pull->stop();
    if (link) link->leave();
}

// Returns before the outcome is known. The result comes through onInitSDK, to the delegate set
// when the queued task runs; a delegate set later can read initResult() instead.
std::shared_ptr<ZegoLiveApi> ZegoLiveApi::initWithAppID(std::int64_t appID, std::string appSignature) {
    std::shared_ptr<ZegoLiveApi> api(new ZegoLiveApi());
    api->impl_->owner = api;
    api->impl_->appID = appID;
    api->impl_->signature = std::move(appSignature);
    // The engine comes up on the callback queue and says so.
    int result;
    {
        std::lock_guard lock(kit().mutex);
        result = std::exchange(kit().nextInitResult, 0);
    }
    // Weak, so an engine dropped before its turn on the queue is not kept alive and reports
    // nothing.
    std::weak_ptr<Impl> weak = api->impl_;
    api->impl_->callbacks->post([weak, result] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex);
            self->initResult = result;
        }
        self->live([result](ZegoLiveApiDelegate& d) { d.onInitSDK(result); });
    });
    return api;
}

// Calls queued before the change still go to the former delegate, because live() picks the target
// when it posts.
void ZegoLiveApi::setDelegate(std::weak_ptr<ZegoLiveApiDelegate> delegate) {
    std::lock_guard lock(impl_->mutex);
    impl_->delegate = std::move(delegate);
}
void ZegoLiveApi::setLiveEventDelegate(std::weak_ptr<ZegoLiveEventDelegate> delegate) {
    std::lock_guard lock(impl_->mutex);
    impl_->liveEvents = std::move(delegate);
}
void ZegoLiveApi::setDeviceEventDelegate(std::weak_ptr<ZegoDeviceEventDelegate> delegate) {
    std::lock_guard lock(impl_->mutex);
    impl_->deviceEvents = std::move(delegate);
}
void ZegoLiveApi::setAudioRecordDelegate(std::weak_ptr<ZegoLiveApiAudioRecordDelegate> delegate) {
    std::lock_guard lock(impl_->mutex);
    impl_->audioRecord = std::move(delegate);
}
std::shared_ptr<ZegoLiveApiDelegate> ZegoLiveApi::delegate() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->delegate.lock();
}
std::optional<int> ZegoLiveApi::initResult() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->initResult;
}

void ZegoLiveApi::enableAGC(bool on) { zegoTune(std::string("agc ") + (on ? "on" : "off")); }
void ZegoLiveApi::setPlayVolume(int volume) {
    zegoTune("play volume " + std::to_string(volume));
    std::lock_guard lock(impl_->mutex);
    impl_->playVolume = volume;
}
int ZegoLiveApi::playVolume() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->playVolume;
}
void ZegoLiveApi::enableSoftwareAEC(bool on) { zegoTune(std::string("software aec ") + (on ? "on" : "off")); }
void ZegoLiveApi::enableNoiseSuppress(bool on) { zegoTune(std::string("noise suppression ") + (on ? "on" : "off")); }
void ZegoLiveApi::setAECMode(int) {}
void ZegoLiveApi::setAudioBitrate(int rate) { zegoTune("audio bitrate " + std::to_string(rate)); }
// The new size applies from the next capture tick, but a new frame rate only when the capture
// timer next starts.
void ZegoLiveApi::setAVConfig(const ZegoAVConfig& config) {
    zegoTune("av config");
    std::lock_guard lock(impl_->mutex);
    impl_->config = config;
}
ZegoAVConfig ZegoLiveApi::avConfig() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->config;
}
void ZegoLiveApi::setLatencyMode(int mode) { zegoTune("latency mode " + std::to_string(mode)); }
void ZegoLiveApi::setVideoCodecId(int, int) {}

bool ZegoLiveApi::loginChannel(const std::string& channel, const ZegoUser& user) {
    std::shared_ptr<ZegoMediaLink> link;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->channel = channel;
        impl_->user = user;
        // The engine's state goes in as the listener through a weak pointer, so link and engine do
        // not keep each other alive.
        if (!impl_->link) impl_->link = ZegoMediaLink::make(impl_);
        link = impl_->link;
    }
    if (!link) {
        // Uses the path of a real answer, so the delegate hears of the failure through
        // onLoginChannel on the callback queue.
        impl_->linkJoined(7);  // no media service to reach
        return false;
    }
    link->join(channel, user.userID, user.userName, impl_->signature);
    // True means only that the request went out; onLoginChannel tells whether the login was
    // accepted.
    return true;
}

bool ZegoLiveApi::logoutChannel() {
    std::shared_ptr<ZegoMediaLink> link;
    {
        std::lock_guard lock(impl_->mutex);
        // Moving the link out makes the next login build a new one.
        link = std::move(impl_->link);
        impl_->loggedIn = false;
        impl_->publishId.clear();
        impl_->publishAcked = false;
        // Views, modes and volumes go with the entries, so they have to be set again after the
        // next login.
        impl_->played.clear();
    }
    impl_->stopEngineTimers();
    if (link) link->leave();
    impl_->live([](ZegoLiveApiDelegate& d) { d.onAVEngineStop(); });
    return true;
}

void ZegoLiveApi::setLocalView(std::shared_ptr<UIView> view) {
    std::shared_ptr<UIImageView> render;
    {
        std::lock_guard lock(impl_->mutex);
        // Setting the same view again keeps its render view and picture.
        if (impl_->localView == view) return;
        impl_->localView = std::move(view);
        // Taking the old render view away makes the next preview frame create one for the new
        // view.
        render = std::move(impl_->localRender);
    }
    if (render) render->removeFromSuperview();
}
void ZegoLiveApi::setLocalViewMode(int) {}
void ZegoLiveApi::setCapturePipelineScaleMode(int) {}
bool ZegoLiveApi::startPreview() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->previewing = true;
    }
    // Called after the block above has released the mutex, which this call takes itself. A preview
    // needs no login.
    impl_->updateCaptureTimer();
    return true;
}
bool ZegoLiveApi::stopPreview() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->previewing = false;
    }
    impl_->updateCaptureTimer();
    return true;
}

bool ZegoLiveApi::startPublishingWithTitle(const std::string&, const std::string& streamID) {
    std::shared_ptr<ZegoMediaLink> link;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->loggedIn || !impl_->link) {
            link = nullptr;
        } else {
            // Set before publish() is called, because linkPublished ignores answers for any id but
            // this one.
            impl_->publishId = streamID;
            impl_->publishAcked = false;
            link = impl_->link;
        }
    }
    if (!link) {
        impl_->live([streamID](ZegoLiveApiDelegate& d) { d.onPublishStop(9, streamID); });
        return false;
    }
    link->publish(streamID);
    // Players assume camera and microphone are on until told otherwise, so the state follows each
    // publish. It is read only now, so a switch made during publish() is not missed.
    bool cam, mic;
    {
        std::lock_guard lock(impl_->mutex);
        cam = impl_->cameraOn;
        mic = impl_->micOn;
    }
    link->setDeviceState(streamID, cam, mic);
    return true;
}

bool ZegoLiveApi::stopPublishing() {
    std::shared_ptr<ZegoMediaLink> link;
    std::string id;
    {
        std::lock_guard lock(impl_->mutex);
        id = std::exchange(impl_->publishId, {});
        impl_->publishAcked = false;
        link = impl_->link;
    }
    impl_->updateCaptureTimer();
    // With nothing published there is no onPublishStop, just false.
    if (id.empty()) return false;
    if (link) link->unpublish(id);
    impl_->live([id](ZegoLiveApiDelegate& d) { d.onPublishStop(1, id); });
    return true;
}

bool ZegoLiveApi::enableMic(bool on) {
    std::shared_ptr<ZegoMediaLink> link;
    std::string id;
    bool cam;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->micOn = on;
        link = impl_->link;
        id = impl_->publishId;
        cam = impl_->cameraOn;
    }
    // The link takes both device states together, hence the camera flag read above. Without a
    // publish the choice is only stored, and startPublishingWithTitle sends it later.
    if (link && !id.empty()) link->setDeviceState(id, cam, on);
    return true;
}
bool ZegoLiveApi::enableCamera(bool on) {
    std::shared_ptr<ZegoMediaLink> link;
    std::string id;
    bool mic;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->cameraOn = on;
        link = impl_->link;
        id = impl_->publishId;
        mic = impl_->micOn;
    }
    if (link && !id.empty()) link->setDeviceState(id, on, mic);
    return true;
}
bool ZegoLiveApi::isCameraOn() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->cameraOn;
}
bool ZegoLiveApi::isMicOn() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->micOn;
}
bool ZegoLiveApi::setFrontCam(bool) { return true; }
void ZegoLiveApi::enableCaptureMirror(bool on) {
    std::lock_guard lock(impl_->mutex);
    impl_->captureMirror = on;
}
void ZegoLiveApi::enablePreviewMirror(bool on) {
    std::lock_guard lock(impl_->mutex);
    impl_->previewMirror = on;
}
bool ZegoLiveApi::setAppOrientation(int) { return true; }
// The level worked out by the last capture tick; it is not computed anew for the call.
float ZegoLiveApi::getCaptureSoundLevel() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<float>(impl_->captureLevel);
}
void ZegoLiveApi::sendMediaSideInfo(const std::string& data) {
    std::lock_guard lock(impl_->mutex);
    impl_->pendingSideInfo = data;
}
void ZegoLiveApi::enableSelectedAudioRecord(const ZegoAudioRecordConfig& config) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->recordConfig = config;
    }
    // Recording alone is reason enough for the capture timer to run, without preview or
    // publishing.
    impl_->updateCaptureTimer();
}

bool ZegoLiveApi::setRemoteView(int index, std::shared_ptr<UIView> view) {
    if (index < 0 || index > 99) return false;
    std::shared_ptr<VideoFrameView> render;
    {
        std::lock_guard lock(impl_->mutex);
        // Creates the entry if needed, so a view can be set before its stream is started;
        // startPlayStream then fills in the same entry.
        auto& p = impl_->played[index];
        // For a new view both the render view in the old one and the sink tied to it are given up.
        // Setting the same view again disturbs nothing.
        if (p.view != view) {
            render = std::move(p.render);
            p.sink.reset();
        }
        p.view = std::move(view);
    }
    if (render) render->removeFromSuperview();
    return true;
}
bool ZegoLiveApi::setRemoteViewMode(int index, int mode) {
    if (index < 0 || index > 99) return false;
    std::lock_guard lock(impl_->mutex);
    // Takes effect with the next frame that is shown, as present() reads it each time.
    impl_->played[index].mode = mode;
    return true;
}
bool ZegoLiveApi::startPlayStream(const std::string& streamID, int index) {
    return startPlayStream(streamID, index, {});
}
bool ZegoLiveApi::startPlayStream(const std::string& streamID, int index, const ZegoAPIStreamExtraPlayInfo& extraInfo) {
    if (index < 0 || index > 99) return false;
    std::shared_ptr<ZegoMediaLink> link;
    // A stream with line URLs is pulled from the first line, without the room.
    if (!extraInfo.rtmpUrls.empty()) {
        auto url = ZegoLineUrl::parse(extraInfo.rtmpUrls.front());
        // A URL that cannot be parsed is turned down before the entry is touched, so whatever
        // plays at this index goes on.
        if (!url) {
            impl_->live([streamID](ZegoLiveApiDelegate& d) { d.onPlayStop(6, streamID); });
            return false;
        }
        std::shared_ptr<ZegoLinePull> old;
        {
            std::lock_guard lock(impl_->mutex);
            auto& p = impl_->played[index];
            p.streamId = streamID;
            p.answered = p.firstFrame = false;
            // Back to 0, so the new stream's numbers are not compared with the old one's and
            // counted as loss.
            p.lastVideoSeq = 0;
            p.sink.reset();
            old = std::move(impl_->pulls[index]);
        }
        if (old) old->stop();
        // Started without the lock held, as the pull reports to this engine's link methods, which
        // take it.
        auto pull = ZegoLinePull::start(*url, streamID, std::weak_ptr<ZegoMediaLinkListener>(impl_));
        std::lock_guard lock(impl_->mutex);
        impl_->pulls[index] = std::move(pull);
        return true;
    }
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->loggedIn) {
            link = nullptr;
        } else {
            auto& p = impl_->played[index];
            p.streamId = streamID;
            p.answered = p.firstFrame = false;
            p.lastVideoSeq = 0;
            p.sink.reset();
            link = impl_->link;
        }
    }
    if (!link) {
        impl_->live([streamID](ZegoLiveApiDelegate& d) { d.onPlayStop(9, streamID); });
        return false;
    }
    link->play(streamID);
    return true;
}
// The reasons given to onPlayStop in this engine are 1 for a requested stop, 2 when the publisher
// went, 6 for a refused play or a bad line URL, 7 for a lost link and 9 without a login.
bool ZegoLiveApi::stopPlayStream(const std::string& streamID) {
    std::shared_ptr<ZegoMediaLink> link;
    bool known = false;
    std::shared_ptr<VideoFrameView> render;
    std::shared_ptr<ZegoLinePull> pull;
    {
        std::lock_guard lock(impl_->mutex);
        for (auto it = impl_->played.begin(); it != impl_->played.end(); ++it) {
            if (it->second.streamId == streamID) {
                // A pull under this index means the stream comes from a line URL, so it is stopped
                // there and the room link is left out.
                if (auto p = impl_->pulls.find(it->first); p != impl_->pulls.end()) {
                    pull = std::move(p->second);
                    impl_->pulls.erase(p);
                }
                render = std::move(it->second.render);
                impl_->played.erase(it);
                known = true;
                // The erase has ended the iterator's validity, so the loop must not go on. Only
                // the lowest index with this stream is stopped.
                break;
            }
        }
        link = impl_->link;
    }
    if (pull) pull->stop();
    else if (link && known) link->stop(streamID);
    if (render) render->removeFromSuperview();
    // Reported even for a stream that was not playing; the return value tells the two cases apart.
    impl_->live([streamID](ZegoLiveApiDelegate& d) { d.onPlayStop(1, streamID); });
    return known;
}
bool ZegoLiveApi::activateVideoPlayStream(int index, bool active) {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->played.find(index);
    if (it == impl_->played.end()) return false;
    // A stream switched back on is watched from now, not from its last frame.
    if (active && !it->second.videoActive) it->second.lastVideo = monotonicNow();
    it->second.videoActive = active;
    // Forgets a break already reported, so no Play_VideoBreakCancel follows for it.
    it->second.videoBroken = false;
    return true;
}
bool ZegoLiveApi::activateAudioPlayStream(int index, bool active) {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->played.find(index);
    if (it == impl_->played.end()) return false;
    // A lastAudio of 0 is left alone, since setting it would start the watch on a stream that has
    // never sent sound.
    if (active && !it->second.audioActive && it->second.lastAudio > 0) it->second.lastAudio = monotonicNow();
    it->second.audioActive = active;
    it->second.audioBroken = false;
    return true;
}
bool ZegoLiveApi::setPlayVolume(int volume, int index) {
    std::lock_guard lock(impl_->mutex);
    // Unlike setRemoteViewMode, this does not create an entry, so the volume can be set only once
    // the index is in use.
    auto it = impl_->played.find(index);
    if (it == impl_->played.end()) return false;
    it->second.volume = volume;
    return true;
}
float ZegoLiveApi::getRemoteSoundLevel(int index) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->played.find(index);
    // An index with no entry or with its audio switched off reads as 0; otherwise the level is
    // that of the latest audio frame.
    if (it == impl_->played.end() || !it->second.audioActive) return 0;
    return static_cast<float>(it->second.level);
}

void ZegoLiveApi::simulateDeviceError(const std::string& deviceName, int error) {
    std::weak_ptr<ZegoDeviceEventDelegate> d;
    {
        std::lock_guard lock(impl_->mutex);
        d = impl_->deviceEvents;
    }
    // Goes through report() directly, because live() would pick the engine's main delegate instead
    // of the one for devices.
    impl_->report(d, [deviceName, error](ZegoDeviceEventDelegate& target) { target.zego_onDevice(deviceName, error); });
}

// ---- side information and mixer ----

void ZegoMediaSideInfo::setMediaSideDelegate(std::weak_ptr<ZegoMediaSideDelegate> delegate) {
    {
        std::lock_guard k(kit().mutex);
        // linkVideo delivers to this process-wide delegate, so with several ZegoMediaSideInfo
        // objects the last one set receives the data. It is copied here because the pointer is
        // moved into the object's own field below.
        kit().sideDelegate = delegate;
    }
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}
std::shared_ptr<ZegoMediaSideDelegate> ZegoMediaSideInfo::mediaSideDelegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}
void ZegoMediaSideInfo::setMediaSideFlags(bool, bool, int, int, int) {}

bool ZegoStreamMixer::mixStream(const ZegoCompleteMixStreamConfig& config, int) {
    current_ = config;
    return true;
}

}  // namespace qvt
