/*
 * Plays media with FFmpeg by reading ahead on one thread per item and doing everything else on the
 * main thread. The reader puts video and audio packets into a store limited by bytes and posts
 * progress; the main thread copies the reader's state, updates the buffer flags, tells observers
 * and sets a timer for the moment playback reaches the end of what is loaded. The position is
 * computed from a clock anchor and is not driven by decoding. Pictures are decoded on demand for a
 * given position, and a layer asks for them on its own timer. A seek that the store cannot serve
 * starts a new epoch, by which the reader recognises results that belong to the old place. Only
 * video is decoded here.
 */
#include "Platform/Player/AVPlayer.h"

#include "Platform/Runtime/MainQueueCheck.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace qvt {

namespace {

// Slack in seconds for comparing times, since timestamps converted to double rarely match exactly.
// At 0.1 ms it is far below the length of a frame.
constexpr double kEpsilon = 1e-4;

AVMediaError mediaError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return AVMediaError{code, text};
}

// FFmpeg reads "file:" URLs itself, but a "file://" URL may carry percent escapes it does not undo.
std::string ffmpegInput(const std::string& url) {
    if (url.rfind("file://", 0) != 0) return url;
    std::string path = url.substr(7);
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
            out += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += path[i];
        }
    }
    return "file:" + out;
}

// av_frame_free takes the address of a pointer and clears it; here that is only the local copy.
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

}  // namespace

// Holds the state of one item, split by thread. Fields in the shared block may be touched by the
// reader and need `mutex`; the rest belongs to the main thread, which works from the `seen...`
// copies. The reader uses this object by plain address, while steps posted to the main queue hold
// it weakly.
struct AVPlayerItem::Engine : std::enable_shared_from_this<AVPlayerItem::Engine> {
    // The store owns `packet`, so whoever removes an entry has to free it. `pts` and `end` are
    // seconds from the media's start. `seq` starts at 1 and keeps rising across seeks, which
    // leaves 0 free to mean "none".
    struct Packet {
        AVPacket* packet = nullptr;
        double pts = 0;
        double end = 0;
        bool key = false;
        bool video = false;
        std::uint64_t seq = 0;
    };
    struct Info {
        double duration = std::numeric_limits<double>::quiet_NaN();
        int width = 0, height = 0;
        double fps = 0;
        AVCodecParameters* codec = nullptr;  // video, owned by the engine once handed over
        AVRational timeBase{1, 1};
        double origin = 0;  // the media's start time: packets are kept relative to it, frames are not
    };

    std::string url;
    NotificationCenter* center = nullptr;
    std::weak_ptr<AVPlayerItem> owner;

    // ---- Shared with the reading thread (under `mutex`) ----
    std::mutex mutex;
    // Wakes the reader when there is a seek, room in the store or an end to come to.
    std::condition_variable wake;
    std::deque<Packet> packets;
    std::uint64_t nextSeq = 1;
    // The sum of the packet sizes in `packets`; it has to change together with that queue, under
    // the same lock.
    std::size_t heldBytes = 0;
    // Tested before a read and not after, so the store can exceed it by the last packet.
    std::size_t maxBytes = 64u << 20;
    // The furthest packet end since the last fetched seek; such a seek sets it to the target.
    double loadedEnd = 0;
    // Also set when reading fails; `readError` then tells a failure from a true end.
    bool eof = false;
    std::optional<AVMediaError> readError;
    std::uint64_t epoch = 0;  // bumped by every seek that the reader has to carry out
    bool seekRequested = false;
    bool epochRead = true;  // the reader has read (or hit the end) since the last seek
    double seekTarget = 0;
    // Set while a progress step waits on the main queue, so that a burst of packets posts one step
    // and not one each.
    bool progressPosted = false;
    // Atomic because FFmpeg's interrupt callback reads it without the lock.
    std::atomic<bool> abort{false};
    std::thread reader;

    // ---- Main thread ----
    AVPlayerItemStatus status = AVPlayerItemStatus::Unknown;
    std::optional<AVMediaError> error;
    Info info;
    // While playback moves, the position is `anchorPos` plus the time since `anchorClock` times
    // `playRate`. Call reanchor() before changing anything that moving() or the rate depends on,
    // or time already played is counted by the new rule.
    double anchorPos = 0, anchorClock = 0, playRate = 0;
    // `bufferEmpty` starts true, which holds the clock still until updateBuffer() finds enough
    // loaded.
    bool bufferEmpty = true, likely = false, ended = false, accessLogged = false, failurePosted = false;
    double forwardBuffer = 2.0;
    DelayedCall boundary;
    std::function<void()> onEnd;  // the player's (rate back to 0)
    std::map<std::string, std::map<std::uint64_t, std::function<void()>>> observers;
    std::uint64_t nextObserver = 1;
    struct PendingSeek {
        std::uint64_t epoch = 0;
        double target = 0;
        std::function<void(bool)> completion;
    };
    std::optional<PendingSeek> pendingSeek;
    // Snapshot of the reader's progress taken on the main thread.
    double seenLoadedEnd = 0, seenStart = 0;
    bool seenEof = false, seenEpochRead = true, seenFull = false;
    std::uint64_t seenEpoch = 0;

    // Decoder (main thread).
    AVCodecContext* decoder = nullptr;
    // The epoch the decoder's contents belong to and the last packet given to it; together they
    // show whether decoding can simply go on.
    std::uint64_t decoderEpoch = 0, fedSeq = 0;
    bool drained = false;
    // `current` is the frame due at the last position asked for; `ahead` holds decoded frames that
    // are not due yet.
    FramePtr current;
    std::deque<FramePtr> ahead;
    SwsContext* sws = nullptr;
    std::shared_ptr<UIImage> picture;
    // With `pictureEpoch` this identifies the frame behind `picture`, so an unchanged frame is not
    // converted again.
    std::int64_t picturePts = std::numeric_limits<std::int64_t>::min();
    std::uint64_t pictureEpoch = 0;
    std::size_t decoded = 0, pictures = 0;

    // The reader must be joined before anything is freed, because it works on these fields by
    // address. `abort` also breaks off blocking FFmpeg calls through the interrupt callback.
    ~Engine() {
        abort = true;
        wake.notify_all();
        if (reader.joinable()) reader.join();
        for (auto& p : packets) av_packet_free(&p.packet);
        if (info.codec) avcodec_parameters_free(&info.codec);
        if (decoder) avcodec_free_context(&decoder);
        if (sws) sws_freeContext(sws);
    }

    // ---------------- Reading thread ----------------

    static int interrupted(void* opaque) { return static_cast<Engine*>(opaque)->abort.load() ? 1 : 0; }

    // Runs `step` on the main queue if the engine still exists by then; otherwise the step is
    // dropped.
    void postToMain(std::function<void(Engine&)> step) {
        std::weak_ptr<Engine> weak = weak_from_this();
        dispatchMain([weak, step = std::move(step)] {
            if (auto self = weak.lock()) step(*self);
        });
    }

    // snapshot() clears the flag under the same lock under which it copies the state. A packet
    // stored before that is part of the copy, and one stored after it posts a new step.
    void postProgress() {
        {
            std::lock_guard lock(mutex);
            if (progressPosted) return;
            progressPosted = true;
        }
        postToMain([](Engine& e) { e.onProgress(); });
    }

    // The reader's whole life: open the media, report its properties or the failure, then fill the
    // store until told to stop. At the end of the data or with a full store it sleeps, so that
    // later seeks can still be served.
    void run() {
        AVFormatContext* format = avformat_alloc_context();
        // Set before opening, so that a slow open can be broken off as well.
        format->interrupt_callback = {&Engine::interrupted, this};
        AVDictionary* options = nullptr;
        av_dict_set(&options, "reconnect", "0", 0);
        int rc = avformat_open_input(&format, ffmpegInput(url).c_str(), nullptr, &options);
        av_dict_free(&options);
        if (rc >= 0) rc = avformat_find_stream_info(format, nullptr);
        if (rc < 0) {
            // A failed open has already freed the context and cleared the pointer; a failed stream
            // search leaves it open.
            if (format) avformat_close_input(&format);
            if (abort) return;
            postToMain([err = mediaError(rc)](Engine& e) { e.onOpenFailed(err); });
            return;
        }
        int videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        int audioIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        Info opened;
        // Container times are in microseconds: a start time of 1400000 becomes 1.4 seconds.
        opened.origin = format->start_time != AV_NOPTS_VALUE ? static_cast<double>(format->start_time) / AV_TIME_BASE : 0.0;
        if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            opened.duration = static_cast<double>(format->duration) / AV_TIME_BASE;
        const double origin =
            format->start_time != AV_NOPTS_VALUE ? static_cast<double>(format->start_time) / AV_TIME_BASE : 0.0;
        if (videoIndex >= 0) {
            AVStream* s = format->streams[videoIndex];
            opened.width = s->codecpar->width;
            opened.height = s->codecpar->height;
            // The average rate is preferred and the stream's base rate stands in when there is
            // none. A zero denominator is caught below, before it divides.
            AVRational rate = s->avg_frame_rate.num ? s->avg_frame_rate : s->r_frame_rate;
            opened.fps = rate.den ? av_q2d(rate) : 0;
            opened.codec = avcodec_parameters_alloc();
            avcodec_parameters_copy(opened.codec, s->codecpar);
            opened.timeBase = s->time_base;
        }
        // The codec parameters travel owned: an item gone before the main queue takes them frees them.
        struct CodecHolder {
            AVCodecParameters* codec = nullptr;
            ~CodecHolder() {
                if (codec) avcodec_parameters_free(&codec);
            }
        };
        // Shared because a std::function must be copyable, which a lambda with a sole owner is
        // not.
        auto holder = std::make_shared<CodecHolder>();
        holder->codec = std::exchange(opened.codec, nullptr);
        postToMain([opened, holder](Engine& e) mutable {
            opened.codec = std::exchange(holder->codec, nullptr);
            e.onOpened(opened);
        });

        AVPacket* packet = av_packet_alloc();
        std::uint64_t readingEpoch = 0;
        while (!abort) {
            {
                std::unique_lock lock(mutex);
                // At the end of the data only a seek or the abort ends the wait. With a full
                // store, dropping old packets or raising the limit does so too.
                wake.wait(lock, [&] { return abort || seekRequested || (!eof && heldBytes < maxBytes); });
                if (abort) break;
                if (seekRequested) {
                    seekRequested = false;
                    readingEpoch = epoch;
                    const double target = seekTarget;
                    // Seeking can block on input, so the lock is released first; the main thread
                    // needs it in the meantime.
                    lock.unlock();
                    // The target is relative, so the origin is added back: 10 s with an origin of
                    // 1.4 s gives 11400000. Passing `ts` as the upper limit as well asks for a
                    // place at or before the target, where a decoder can start.
                    auto ts = static_cast<std::int64_t>((target + origin) * AV_TIME_BASE);
                    avformat_seek_file(format, -1, std::numeric_limits<std::int64_t>::min(), ts, ts, 0);
                    continue;
                }
                // Noted before the read and compared after it: if a seek came in between, the
                // result belongs to the old place.
                readingEpoch = epoch;
            }
            rc = av_read_frame(format, packet);
            if (rc == AVERROR(EAGAIN)) continue;
            if (rc < 0) {
                if (abort) break;
                {
                    std::lock_guard lock(mutex);
                    // An end or failure found at the old place says nothing about the new one, so
                    // it must not mark the store as finished.
                    if (readingEpoch != epoch) continue;
                    eof = true;
                    epochRead = true;
                    if (rc != AVERROR_EOF) readError = mediaError(rc);
                }
                postProgress();
                continue;
            }
            const bool isVideo = packet->stream_index == videoIndex;
            if (!isVideo && packet->stream_index != audioIndex) {
                av_packet_unref(packet);
                continue;
            }
            AVStream* s = format->streams[packet->stream_index];
            // Some packets carry only a decoding time, which then stands in.
            std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            // With a time base of 1/90000, a timestamp of 126000 is 1.4 s; minus an origin of 1.4
            // s it becomes 0.
            double pts = ts != AV_NOPTS_VALUE ? ts * av_q2d(s->time_base) - origin : 0;
            double end = pts + (packet->duration > 0 ? packet->duration * av_q2d(s->time_base) : 0);
            {
                std::lock_guard lock(mutex);
                if (readingEpoch != epoch) {
                    av_packet_unref(packet);
                    continue;
                }
                Packet p;
                // The store gets its own reference to the data, since the loop's packet is
                // released and used again.
                p.packet = av_packet_clone(packet);
                p.pts = pts;
                p.end = end;
                p.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
                p.video = isVideo;
                p.seq = nextSeq++;
                heldBytes += static_cast<std::size_t>(packet->size);
                epochRead = true;
                // Reordered video and interleaved audio do not arrive in order of their ends, so a
                // later packet may end earlier.
                loadedEnd = std::max(loadedEnd, end);
                packets.push_back(p);
            }
            av_packet_unref(packet);
            postProgress();
        }
        av_packet_free(&packet);
        avformat_close_input(&format);
    }

    // ---------------- Main thread ----------------

    double now() const { return monotonicNow(); }

    bool moving() const { return status == AVPlayerItemStatus::ReadyToPlay && playRate > 0 && !bufferEmpty && !ended; }

    // Works out the position from the anchor and holds it at the end of what is loaded. Anchored
    // at 10 with rate 1.5, two seconds later it is 13, but with data only up to 12 it stays at 12.
    // Once the end of the data is seen the media's length is the limit, and an infinite limit
    // holds nothing back.
    double position() const {
        double pos = anchorPos;
        if (moving()) pos += (now() - anchorClock) * playRate;
        double limit = seenEof ? info.duration : std::min(seenLoadedEnd, info.duration);
        if (std::isfinite(limit)) pos = std::min(pos, limit);
        return std::max(pos, 0.0);
    }

    void reanchor() {
        // The position has to be taken before the clock is reset, as it still depends on the old
        // clock value.
        anchorPos = position();
        anchorClock = now();
    }

    void notify(const std::string& key) {
        auto it = observers.find(key);
        if (it == observers.end()) return;
        // Each callback is looked up again before its call, so one removed by an earlier callback
        // is skipped. `self` keeps the engine alive if a callback drops the item.
        auto copy = it->second;  // an observer may add or remove observers
        auto self = shared_from_this();
        for (auto& [id, fn] : copy) {
            if (observers[key].count(id)) fn();
        }
    }

    void post(std::string_view name, boost::json::object userInfo = {}) {
        auto item = owner.lock();
        if (!item) return;
        (center ? *center : NotificationCenter::defaultCenter()).postNotificationName(name, item, std::move(userInfo));
    }

    // Copies the reader's state in one go, so that the main thread's decisions rest on values that
    // belong together. An empty store starts where it ends, which makes its loaded range empty.
    void snapshot() {
        std::lock_guard lock(mutex);
        progressPosted = false;
        seenLoadedEnd = loadedEnd;
        seenEof = eof;
        seenEpoch = epoch;
        seenEpochRead = epochRead;
        seenFull = heldBytes >= maxBytes;
        seenStart = packets.empty() ? seenLoadedEnd : packets.front().pts;
    }

    void onOpenFailed(const AVMediaError& err) {
        error = err;
        status = AVPlayerItemStatus::Failed;
        notify("status");
    }

    // Takes over `opened.codec`. Observers hear of the status first and of the loaded ranges and
    // buffer flags after it, through onProgress().
    void onOpened(Info opened) {
        if (info.codec) avcodec_parameters_free(&info.codec);
        info = opened;
        // An unknown length becomes infinity, because NaN would upset the comparisons and
        // minimums; duration() turns it back into NaN.
        if (!std::isfinite(info.duration)) info.duration = std::numeric_limits<double>::infinity();
        status = AVPlayerItemStatus::ReadyToPlay;
        snapshot();
        anchorClock = now();
        notify("status");
        onProgress();
    }

    // The main thread's answer to new data: refresh the copies, free old packets, finish a waiting
    // seek, update the flags, then set the boundary timer from the new state.
    void onProgress() {
        snapshot();
        if (status != AVPlayerItemStatus::ReadyToPlay) return;
        dropBehind();
        // The seek itself set the loaded end to its target, so that test alone would pass at once.
        // Only `seenEpochRead` shows that the reader has delivered something from the new place.
        if (pendingSeek && pendingSeek->epoch == seenEpoch && seenEpochRead && (seenEof || seenLoadedEnd >= pendingSeek->target)) {
            // Taken out and cleared before the call, so that the completion may itself start
            // another seek.
            auto done = std::move(pendingSeek->completion);
            pendingSeek.reset();
            if (done) done(true);
        }
        notify("loadedTimeRanges");
        updateBuffer();
        // A failure while reading shows once playback reaches what was read.
        if (seenEof && readError && !failurePosted) {
            // Told once per failure; a seek that reads anew clears the mark.
            failurePosted = true;
            post(AVPlayerItemNewErrorLogEntryNotification);
        }
        arm();
    }

    // Starting and stopping use different marks, so playback does not flicker between them. With a
    // forward buffer of 2 s at position 10, an empty buffer counts as filled once data reaches 12,
    // and a filled one counts as empty only when data ends at 10. Near the end of the media less
    // is enough: with a length of 11, data up to 11 will do.
    void updateBuffer() {
        const double pos = position();
        const double remaining = std::isfinite(info.duration) ? info.duration - pos : forwardBuffer;
        // A full buffer holds all it can: playback goes on from it even when that is less than asked for.
        const bool keepsUp = !pendingSeek && (seenEof || seenLoadedEnd >= pos + std::min(forwardBuffer, remaining) ||
                                              (seenFull && seenLoadedEnd > pos + kEpsilon));
        // While a seek is pending neither condition holds, so the empty flag keeps its value.
        const bool empty = !pendingSeek && !seenEof && seenLoadedEnd <= pos + kEpsilon;
        const bool wasEmpty = bufferEmpty, wasLikely = likely;
        if (bufferEmpty && keepsUp) {
            // Fixes the position before the flag starts the clock, so the time spent waiting is
            // not counted as played.
            reanchor();
            bufferEmpty = false;
        } else if (!bufferEmpty && empty) {
            reanchor();
            bufferEmpty = true;
        }
        likely = keepsUp;
        // Both values are current before either observer hears of a change.
        if (wasEmpty != bufferEmpty) notify("playbackBufferEmpty");
        if (wasLikely != likely) notify("playbackLikelyToKeepUp");
    }

    void setLikely(bool value) {
        if (likely == value) return;
        likely = value;
        notify("playbackLikelyToKeepUp");
    }

    // Sets one timer for the moment the position reaches its limit: at 10 with data up to 12 and
    // rate 2 that is one second away. Call it again after a change of rate, anchor or loaded end,
    // because the old wait is then wrong.
    void arm() {
        boundary.cancel();
        if (!moving()) return;
        const double pos = position();
        double limit = seenEof ? info.duration : std::min(seenLoadedEnd, info.duration);
        // Without a finite limit there is no moment to wait for.
        if (!std::isfinite(limit)) return;
        double wait = std::max(0.0, (limit - pos) / playRate);
        std::weak_ptr<Engine> weak = weak_from_this();
        boundary = dispatchAfter(wait, [weak] {
            if (auto self = weak.lock()) self->onBoundary();
        });
    }

    // Decides what reaching the limit means: the end of the media, a stall because the reader is
    // behind, or neither.
    void onBoundary() {
        reanchor();
        dropBehind();
        const double pos = anchorPos;
        // The end is the media's length once everything up to it is read, whether or not the reader has
        // seen the end of the file yet.
        const bool atEnd = pos >= info.duration - kEpsilon && seenLoadedEnd >= info.duration - kEpsilon;
        if ((seenEof && pos >= std::min(info.duration, seenLoadedEnd) - kEpsilon) || atEnd) {
            ended = true;
            playRate = 0;
            // The player stops first, so that a listener may start it again (a repeat).
            if (onEnd) onEnd();
            if (readError) {
                boost::json::object detail{{"code", readError->code}, {"description", readError->description}};
                post(AVPlayerItemFailedToPlayToEndTimeNotification,
                     boost::json::object{{AVPlayerItemFailedToPlayToEndTimeErrorKey, detail}});
            } else {
                post(AVPlayerItemDidPlayToEndTimeNotification);
            }
            return;
        }
        if (!seenEof && pos >= seenLoadedEnd - kEpsilon) {
            // Stops the clock. No timer is set here; onProgress() sets it again as data arrives,
            // and playback goes on once updateBuffer() finds enough.
            bufferEmpty = true;
            const bool wasLikely = likely;
            likely = false;
            notify("playbackBufferEmpty");
            if (wasLikely) notify("playbackLikelyToKeepUp");
            post(AVPlayerItemPlaybackStalledNotification);
            return;
        }
        // Neither end nor stall yet, so the remaining wait is measured again.
        arm();
    }

    void setPlayRate(double rate) {
        // Settles the time played so far at the old rate before the new one applies.
        reanchor();
        playRate = rate > 0 ? rate : 0;
        // Posted once per item, by the first positive rate set while it is ready.
        if (playRate > 0 && status == AVPlayerItemStatus::ReadyToPlay && !accessLogged) {
            accessLogged = true;
            post(AVPlayerItemNewAccessLogEntryNotification);
        }
        arm();
    }

    // Moves the position at once and then decides whether the stored packets can serve it. If not,
    // the store is emptied and the reader is sent to the new place; the completion then waits for
    // onProgress() to see data from there.
    void seek(double seconds, std::function<void(bool)> completion) {
        // A newer seek ends the waiting one with false. The call is queued, so it does not run in
        // the middle of this seek.
        if (pendingSeek) {
            auto old = std::move(pendingSeek->completion);
            pendingSeek.reset();
            if (old) dispatchMain([old] { old(false); });
        }
        // NaN, infinite and negative targets become 0; one past a known length becomes that
        // length.
        if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
        if (std::isfinite(info.duration) && seconds > info.duration) seconds = info.duration;
        anchorPos = seconds;
        anchorClock = now();
        // Only a seek clears the end mark; setting a rate after the end does not move the clock by
        // itself.
        ended = false;
        bool held = false;
        {
            std::lock_guard lock(mutex);
            bool keyBefore = false;
            bool anyVideo = false;
            for (auto& p : packets) {
                if (!p.video) continue;
                anyVideo = true;
                if (p.key && p.pts <= seconds + kEpsilon) keyBefore = true;
                if (p.pts > seconds) break;
            }
            bool startsBefore = !packets.empty() && packets.front().pts <= seconds + kEpsilon;
            // Video needs a key frame at or before the target, other media just a packet there,
            // and the data must reach the target. With video from 8 to 14 and key frames at 8 and
            // 12, a seek to 13 is served from the store, one to 7 is not.
            held = (anyVideo ? keyBefore : startsBefore) && (eof || loadedEnd >= seconds);
            if (!held && status == AVPlayerItemStatus::ReadyToPlay) {
                for (auto& p : packets) av_packet_free(&p.packet);
                packets.clear();
                heldBytes = 0;
                // position() never goes past the loaded end, so leaving the old value or 0 here
                // could pull the position away from the target.
                loadedEnd = seconds;
                eof = false;
                readError.reset();
                failurePosted = false;
                // Changed under the same lock that empties the store, so a packet read for the old
                // place cannot slip in afterwards.
                ++epoch;
                seekRequested = true;
                epochRead = false;
                seekTarget = seconds;
            }
        }
        wake.notify_all();
        if (held || status != AVPlayerItemStatus::ReadyToPlay) {
            // Queued even when nothing has to be fetched, so the completion runs after this call
            // and not inside it.
            if (completion) dispatchMain([completion] { completion(true); });
        } else {
            pendingSeek = PendingSeek{0, seconds, std::move(completion)};
            {
                std::lock_guard lock(mutex);
                pendingSeek->epoch = epoch;
            }
        }
        // The copies must be refreshed before the next two steps, which would otherwise judge the
        // new position by the old loaded end.
        snapshot();
        updateBuffer();
        arm();
    }

    // ---- Pictures ----

    bool openDecoder() {
        // Opened on the first request for a picture. After a failed open the pointer is null
        // again, so the next request tries anew.
        if (decoder) return true;
        if (!info.codec) return false;
        const AVCodec* codec = avcodec_find_decoder(info.codec->codec_id);
        if (!codec) return false;
        decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, info.codec);
        decoder->pkt_timebase = info.timeBase;
        // Decoding with several frame threads delays the output by further frames, which a request
        // for one given position would have to wait for.
        decoder->thread_count = 1;
        if (avcodec_open2(decoder, codec, nullptr) < 0) {
            avcodec_free_context(&decoder);
            return false;
        }
        return true;
    }

    // In seconds on the stream's own time line; relativePts() takes off the origin so that frames
    // compare with packets and positions.
    double framePts(const AVFrame* f) const {
        std::int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        return ts == AV_NOPTS_VALUE ? 0 : ts * av_q2d(info.timeBase);
    }

    void restartDecoder(std::uint64_t fromSeq) {
        // Flushing also lets a drained decoder take packets again.
        avcodec_flush_buffers(decoder);
        current.reset();
        ahead.clear();
        drained = false;
        // One before the key frame, so that the key frame itself is the first packet fed.
        fedSeq = fromSeq - 1;
    }

    void receiveFrames() {
        for (;;) {
            FramePtr frame(av_frame_alloc());
            // A negative result means that more input is needed, that the decoder is drained or
            // that it failed; in each case there is nothing more to take.
            if (avcodec_receive_frame(decoder, frame.get()) < 0) return;
            ++decoded;
            ahead.push_back(std::move(frame));
        }
    }

    // Finds the last frame due at `t` by feeding the decoder no further than needed. It picks a
    // key frame, restarts the decoder if it cannot go on from where it is, copies the packets to
    // feed under the lock and decodes outside it. Where no new picture can be made, the last one
    // is returned.
    std::shared_ptr<UIImage> pictureAt(double t) {
        if (status != AVPlayerItemStatus::ReadyToPlay || !openDecoder()) return picture;
        std::vector<Packet> feed;
        std::uint64_t keySeq = 0;
        std::uint64_t storeEpoch;
        bool storeEof;
        {
            std::lock_guard lock(mutex);
            storeEpoch = epoch;
            storeEof = eof;
            for (auto& p : packets) {
                if (!p.video || !p.key) continue;
                // Ends on the last key frame due at `t`, or on the first one stored if none is.
                // With key frames at 0, 4 and 8, a `t` of 5 picks 4.
                if (p.pts <= t + kEpsilon || keySeq == 0) keySeq = p.seq;
                if (p.pts > t + kEpsilon) break;
            }
            if (keySeq == 0) return picture;
            // The shown frame is later than `t` and its packets are already used, so going back
            // means decoding again from the key frame.
            const bool behind = current && relativePts(current.get()) > t + kEpsilon && keySeq <= fedSeq;
            // The decoder also starts over after a seek, before its first packet, when a newer key
            // frame lets it skip what lies between, and when packets it has not had yet were
            // already dropped from the store.
            if (decoderEpoch != storeEpoch || keySeq > fedSeq || behind || fedSeq == 0 ||
                (!packets.empty() && fedSeq + 1 < packets.front().seq)) {
                decoderEpoch = storeEpoch;
                restartDecoder(keySeq);
            }
            for (auto& p : packets) {
                if (!p.video || p.seq <= fedSeq) continue;
                // A second past the position leaves a reordering decoder room without copying the
                // whole store.
                if (p.pts > t + 1.0) break;
                Packet copy = p;
                // The copy shares the data but has its own reference, freed after the loop, so
                // decoding need not hold up the reader.
                copy.packet = av_packet_clone(p.packet);
                feed.push_back(copy);
            }
        }
        auto shownBy = [&](const AVFrame* f) { return relativePts(f) <= t + kEpsilon; };
        // Moves on to the latest frame that is due; earlier ones are dropped without being
        // converted.
        auto settle = [&] {
            while (!ahead.empty() && shownBy(ahead.front().get())) {
                current = std::move(ahead.front());
                ahead.pop_front();
            }
        };
        settle();
        std::size_t i = 0;
        // Packets past the position go in only while a reordering decoder still owes a frame up to it.
        for (; i < feed.size() && ahead.empty(); ++i) {
            if (feed[i].pts > t + kEpsilon && decoder->has_b_frames == 0) break;
            // The decoder refuses input while it has frames to give, so they are taken out and the
            // same packet is sent again.
            if (avcodec_send_packet(decoder, feed[i].packet) == AVERROR(EAGAIN)) {
                receiveFrames();
                avcodec_send_packet(decoder, feed[i].packet);
            }
            fedSeq = feed[i].seq;
            receiveFrames();
            settle();
        }
        for (auto& p : feed) av_packet_free(&p.packet);
        // At the end of the file a reordering decoder still holds its last frames and gives them
        // up only when told that no more input follows.
        if (ahead.empty() && storeEof && !drained && i == feed.size()) {
            bool fedAll = true;
            {
                // The copied list stops a second past `t`, so the store itself is checked for
                // video packets not fed yet.
                std::lock_guard lock(mutex);
                for (auto& p : packets)
                    if (p.video && p.seq > fedSeq) fedAll = false;
            }
            if (fedAll) {
                avcodec_send_packet(decoder, nullptr);
                // Done once; after draining, the decoder takes no packets until restartDecoder()
                // flushes it.
                drained = true;
                receiveFrames();
                settle();
            }
        }
        if (!current) return picture;
        const std::int64_t pts = current->best_effort_timestamp;
        // Returning the same object for the same frame also lets the layer see that nothing has to
        // be redrawn.
        if (picture && pts == picturePts && pictureEpoch == storeEpoch) return picture;
        picture = makePicture(current.get());
        picturePts = pts;
        pictureEpoch = storeEpoch;
        return picture;
    }

    double relativePts(const AVFrame* f) const { return framePts(f) - info.origin; }

    std::shared_ptr<UIImage> makePicture(const AVFrame* frame) {
        const int w = frame->width, h = frame->height;
        if (w <= 0 || h <= 0) return picture;
        // BGRA bytes are how cairo's ARGB32 pixels lie in memory on a little-endian machine. The
        // scaler is kept and made again only when the size or format changes.
        sws = sws_getCachedContext(sws, w, h, static_cast<AVPixelFormat>(frame->format), w, h, AV_PIX_FMT_BGRA,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws) return picture;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_surface_flush(surface);
        std::uint8_t* dst[4] = {cairo_image_surface_get_data(surface), nullptr, nullptr, nullptr};
        int strides[4] = {cairo_image_surface_get_stride(surface), 0, 0, 0};
        sws_scale(sws, frame->data, frame->linesize, 0, h, dst, strides);
        // Cairo has to be told about pixels written behind its back, as it had to be flushed
        // before the writing.
        cairo_surface_mark_dirty(surface);
        auto image = std::make_shared<UIImage>(surface, 1.0);
        cairo_surface_destroy(surface);
        ++pictures;
        dropBehind();
        return image;
    }

    // What lies more than a second behind the position (before the key frame a picture there needs) is
    // not needed again; dropping it lets the reader go on, whether or not anyone looks at the pictures.
    void dropBehind() {
        if (status != AVPlayerItemStatus::ReadyToPlay) return;
        const double pos = position();
        const bool hasVideo = info.codec != nullptr;
        {
            std::lock_guard lock(mutex);
            // With key frames at 0, 4 and 8, position 9.5 puts the limit at 8.5 and keeps from 8
            // on, while position 8.5 still keeps from 4. Without video the last packet before the
            // limit is enough. Zero means that nothing is old enough to drop.
            std::uint64_t keep = 0;
            for (auto& p : packets) {
                if (p.pts > pos - 1.0) break;
                if (!hasVideo || (p.video && p.key)) keep = p.seq;
            }
            if (keep == 0) return;
            while (!packets.empty() && packets.front().seq < keep) {
                heldBytes -= static_cast<std::size_t>(packets.front().packet->size);
                av_packet_free(&packets.front().packet);
                packets.pop_front();
            }
        }
        // The reader may be asleep on a full store that now has room.
        wake.notify_all();
    }
};

// ---------------- AVPlayerItem ----------------

std::shared_ptr<AVPlayerItem> AVPlayerItem::playerItemWithURL(const std::string& url, NotificationCenter* center) {
    std::shared_ptr<AVPlayerItem> item(new AVPlayerItem());
    auto engine = std::make_shared<Engine>();
    // The reader uses this without the lock, so it must be set before the thread starts.
    engine->url = url;
    engine->center = center;
    engine->owner = item;
    item->engine_ = engine;
    // FFmpeg's network set-up and log level are process-wide, so they are done once for all items.
    static std::once_flag network;
    std::call_once(network, [] {
        avformat_network_init();
        // Failures reach the item as errors; FFmpeg's own console lines would only repeat them.
        av_log_set_level(AV_LOG_FATAL);
    });
    // The reader holds the engine by address only; the engine joins it before it goes.
    engine->reader = std::thread([raw = engine.get()] { raw->run(); });
    return item;
}

// When this drops the last reference to the engine, the engine's destructor waits for the reading
// thread to end.
AVPlayerItem::~AVPlayerItem() = default;

const std::string& AVPlayerItem::url() const { return engine_->url; }
AVPlayerItemStatus AVPlayerItem::status() const { return engine_->status; }
const std::optional<AVMediaError>& AVPlayerItem::error() const { return engine_->error; }
// NaN stands both for "not ready yet" and for an unknown length, which the engine keeps as
// infinity.
double AVPlayerItem::duration() const {
    if (engine_->status != AVPlayerItemStatus::ReadyToPlay) return std::numeric_limits<double>::quiet_NaN();
    return std::isfinite(engine_->info.duration) ? engine_->info.duration : std::numeric_limits<double>::quiet_NaN();
}
double AVPlayerItem::currentTime() const { return engine_->position(); }
// At most one range. At the end of the data it is stretched to the media's length, since the last
// packet may end short of it: data up to 9.96 in a 10 s file counts as loaded to 10.
std::vector<AVTimeRange> AVPlayerItem::loadedTimeRanges() const {
    if (engine_->status != AVPlayerItemStatus::ReadyToPlay) return {};
    double start = engine_->seenStart;
    double end = engine_->seenLoadedEnd;
    if (engine_->seenEof && std::isfinite(engine_->info.duration)) end = std::max(end, engine_->info.duration);
    if (end <= start) return {};
    return {AVTimeRange{start, end - start}};
}
bool AVPlayerItem::isPlaybackBufferEmpty() const { return engine_->bufferEmpty; }
bool AVPlayerItem::isPlaybackLikelyToKeepUp() const { return engine_->likely; }
int AVPlayerItem::videoWidth() const { return engine_->info.width; }
int AVPlayerItem::videoHeight() const { return engine_->info.height; }
double AVPlayerItem::nominalFrameRate() const { return engine_->info.fps; }

// With `initial` the callback runs before this returns, so the caller does not hold the Disposable
// yet. The Disposable keeps the engine only weakly and does nothing once it is gone.
Disposable AVPlayerItem::addObserver(const std::string& key, std::function<void()> changed, bool initial) {
    QVT_ASSERT_MAIN_QUEUE();
    const auto id = engine_->nextObserver++;
    engine_->observers[key][id] = changed;
    if (initial && changed) changed();
    std::weak_ptr<Engine> weak = engine_;
    return Disposable([weak, key, id] {
        if (auto e = weak.lock()) e->observers[key].erase(id);
    });
}

void AVPlayerItem::seekToTime(double seconds, std::function<void(bool)> completion) {
    QVT_ASSERT_MAIN_QUEUE();
    engine_->seek(seconds, std::move(completion));
}

void AVPlayerItem::setForwardBufferDuration(double seconds) { engine_->forwardBuffer = std::max(0.0, seconds); }

void AVPlayerItem::setMaximumBufferBytes(std::size_t bytes) {
    {
        std::lock_guard lock(engine_->mutex);
        // At least 1, because with 0 the reader would never find room, not even in an empty store.
        engine_->maxBytes = std::max<std::size_t>(bytes, 1);
    }
    // A higher limit may give a sleeping reader room to go on.
    engine_->wake.notify_all();
}

std::shared_ptr<UIImage> AVPlayerItem::copyPixelBufferForCurrentTime() {
    QVT_ASSERT_MAIN_QUEUE();
    return engine_->pictureAt(engine_->position());
}

std::size_t AVPlayerItem::framesDecoded() const { return engine_->decoded; }
std::size_t AVPlayerItem::picturesMade() const { return engine_->pictures; }
void AVPlayerItem::setPlayRate(double rate) { engine_->setPlayRate(rate); }

// ---------------- AVPlayer ----------------

std::shared_ptr<AVPlayer> AVPlayer::playerWithPlayerItem(std::shared_ptr<AVPlayerItem> item) {
    std::shared_ptr<AVPlayer> player(new AVPlayer());
    player->item_ = std::move(item);
    // Done here and not in the constructor, because the weak reference needs the shared pointer to
    // exist already.
    player->attach();
    return player;
}

AVPlayer::~AVPlayer() {
    if (item_) {
        // The item may live on without the player, so it is detached and its clock stopped.
        item_->engine_->onEnd = nullptr;
        item_->setPlayRate(0);
    }
}

void AVPlayer::attach() {
    if (!item_) return;
    std::weak_ptr<AVPlayer> weak = weak_from_this();
    item_->engine_->onEnd = [weak] {
        auto p = weak.lock();
        // The engine has already set its own rate to 0 at the end, so only the player's rate and
        // its observers follow.
        if (!p || p->rate_ == 0) return;
        p->rate_ = 0;
        p->notify("rate");
    };
}

// The old item is detached and stopped before the new one takes over the current rate, so playback
// carries on with the new item if it was running. Passing the current item again does nothing.
void AVPlayer::replaceCurrentItemWithPlayerItem(std::shared_ptr<AVPlayerItem> item) {
    QVT_ASSERT_MAIN_QUEUE();
    if (item == item_) return;
    if (item_) {
        item_->engine_->onEnd = nullptr;
        item_->setPlayRate(0);
    }
    item_ = std::move(item);
    attach();
    if (item_) item_->setPlayRate(rate_);
    notify("currentItem");
}

void AVPlayer::setRate(float rate) {
    QVT_ASSERT_MAIN_QUEUE();
    const float before = rate_;
    // NaN, infinite and negative rates become 0, so there is no backward playback.
    rate_ = std::isfinite(rate) && rate > 0 ? rate : 0;
    if (item_) item_->setPlayRate(rate_);
    if (before != rate_) notify("rate");
}

Disposable AVPlayer::addObserver(const std::string& key, std::function<void()> changed, bool initial) {
    QVT_ASSERT_MAIN_QUEUE();
    const auto id = nextObserver_++;
    (*observers_)[key][id] = changed;
    if (initial && changed) changed();
    // Points to the observer table and not to the player, so a Disposable may outlive the player.
    std::weak_ptr<std::map<std::string, std::map<std::uint64_t, std::function<void()>>>> weak = observers_;
    return Disposable([weak, key, id] {
        if (auto o = weak.lock()) (*o)[key].erase(id);
    });
}

void AVPlayer::notify(const std::string& key) {
    auto it = observers_->find(key);
    if (it == observers_->end()) return;
    // Observers may add or dispose observations while they run.
    std::vector<std::function<void()>> calls;
    // The round runs on these copies, so a callback disposed by an earlier one in the same round
    // is still called.
    for (auto& [id, f] : it->second) calls.push_back(f);
    for (auto& f : calls)
        if (f) f();
}

double AVPlayer::currentTime() const { return item_ ? item_->currentTime() : 0; }

void AVPlayer::seekToTime(double seconds, std::function<void(bool)> completion) {
    // Without an item the completion is not called.
    if (item_) item_->seekToTime(seconds, std::move(completion));
}

// ---------------- AVPlayerLayer ----------------

std::shared_ptr<AVPlayerLayer> AVPlayerLayer::playerLayerWithPlayer(std::shared_ptr<AVPlayer> player) {
    QVT_ASSERT_MAIN_QUEUE();
    std::shared_ptr<AVPlayerLayer> layer(new AVPlayerLayer());
    layer->player_ = std::move(player);
    layer->view_ = std::make_shared<VideoFrameView>();
    layer->view_->setUserInteractionEnabled(false);
    layer->setVideoGravity(AVLayerVideoGravity::ResizeAspect);
    if (layer->player_) {
        std::weak_ptr<AVPlayerLayer> weak = layer;
        // The pictures follow the player's current item, whichever it is.
        layer->itemObservation_ = layer->player_->addObserver(
            "currentItem",
            [weak] {
                auto l = weak.lock();
                if (!l) return;
                // The old item's observation goes first, so that a status change there no longer
                // restarts the timer.
                l->statusObservation_.dispose();
                if (auto item = l->player_->currentItem())
                    l->statusObservation_ = item->addObserver(
                        "status",
                        [weak] {
                            if (auto l2 = weak.lock()) l2->arm();
                        },
                        false);
                // Covers an item that is ready already, whose status would not change again.
                l->arm();
            },
            true);
    }
    return layer;
}

AVPlayerLayer::~AVPlayerLayer() {
    itemObservation_.dispose();
    statusObservation_.dispose();
    if (tick_) tick_->invalidate();
}

void AVPlayerLayer::setFrame(const CGRect& frame) { view_->setFrame(frame); }
CGRect AVPlayerLayer::frame() const { return view_->frame(); }

void AVPlayerLayer::setVideoGravity(AVLayerVideoGravity gravity) {
    gravity_ = gravity;
    view_->setContentMode(gravity == AVLayerVideoGravity::ResizeAspectFill ? UIViewContentMode::ScaleAspectFill
                          : gravity == AVLayerVideoGravity::Resize     ? UIViewContentMode::ScaleToFill
                                                                       : UIViewContentMode::ScaleAspectFit);
}

void AVPlayerLayer::setPreferredFramesPerSecond(double fps) {
    // Zero or less means following the item's own frame rate.
    fps_ = fps > 0 ? fps : 0;
    arm();
}

// Restarts the picture timer for the current item. For an item that is not ready no timer is set;
// the status observation calls this again when that changes.
void AVPlayerLayer::arm() {
    if (tick_) tick_->invalidate();
    tick_.reset();
    if (!player_ || !player_->currentItem() || player_->currentItem()->status() != AVPlayerItemStatus::ReadyToPlay)
        return;
    double fps = fps_;
    // An unknown rate of 0 becomes 1 and a rate of 60 becomes 30; a rate of 24 stays and gives a
    // tick about every 42 ms.
    if (fps <= 0) fps = std::clamp(player_->currentItem()->nominalFrameRate(), 1.0, 30.0);
    std::weak_ptr<AVPlayerLayer> weak = weak_from_this();
    tick_ = Timer::scheduled(1.0 / fps, true, [weak](Timer&) {
        if (auto l = weak.lock()) l->displayNow();
    });
    // Shows a picture at once instead of after the first interval.
    displayNow();
}

void AVPlayerLayer::displayNow() {
    if (!player_ || !player_->currentItem()) return;
    // Compares objects and not pixels, which works because pictureAt() returns the same image
    // while the frame stays the same.
    if (auto image = player_->currentItem()->copyPixelBufferForCurrentTime(); image && image != view_->currentFrame())
        view_->displayFrame(image);
}

void AVPlayerLayer::removeFromSuperlayer() {
    // Without the timer, no more pictures are asked for on behalf of a view that is no longer
    // shown.
    if (tick_) tick_->invalidate();
    tick_.reset();
    view_->removeFromSuperview();
}

}  // namespace qvt
