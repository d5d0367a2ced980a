/*
 * Follows a live class's media by polling the room twice a second and putting itself in as
 * delegate wherever a new view model or back-end has appeared. View model callbacks end here: they
 * open or drop camera tiles and start or stop the student's own stream. Back-end callbacks go on
 * to the delegate that was installed before, most of them after a printed line or a stored volume.
 * Tiles and volumes meet in the periodic report. The object must be owned by a shared_ptr before
 * the watch begins, since the timer and the delegates hold it weakly.
 */
#include "DemoMedia.h"

#include "Base/Core/QVTLiveCoreUtils.h"
#include "LiveCore/Component/Stream/QVTLiveStreamManager.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "Platform/Graphics/ImageCodecs.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/UIKit/VideoFrameView.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>

namespace qvt::demo {

namespace {

// Seconds between two looks at the room, and so the longest a new back-end normally goes
// unnoticed.
constexpr double kTick = 0.5;
constexpr int kReportTicks = 10;  // a volume and frame-rate line every 5 s
// Counted per tile. At one picture per report a camera uses up its 60 files after 60 x 5 s, five
// minutes at the earliest.
constexpr int kMaxSnapshots = 60;

std::string errorText(const QVTError& e) { return fmt::format("{} {} {}", e.domain(), e.code(), e.localizedDescription()); }

std::string statsText(const QVTLiveStreamNetworkInfo& i) {
    return fmt::format("fps {:.1f} video {:.0f} kbps audio {:.0f} kbps loss {} delay {} ms {}x{}", i.vfps, i.vkbps,
                       i.akbps, i.lostRate, i.delay, i.resolution.width, i.resolution.height);
}

}  // namespace

DemoMedia::DemoMedia(Printer printer, std::string snapshots)
    : print_(std::move(printer)), snapshots_(std::move(snapshots)) {}

DemoMedia::~DemoMedia() { timer_.cancel(); }

// Keeps only a weak hold on the room, so watching does not prolong its life. The first look is
// taken at once instead of half a second later.
void DemoMedia::watch(std::shared_ptr<QVTLiveRoom> room) {
    room_ = room;
    tick();
}

void DemoMedia::stop() {
    timer_.cancel();
    // The former delegate goes back only while this object is still the one installed; a delegate
    // that somebody else has set since then stays in place. For the view models no former delegate
    // was remembered, so they are left with none.
    if (auto s = stream_.lock())
        if (s->delegate().get() == this) s->setDelegate(inner_);
    if (auto vm = playingVM_.lock()) vm->setDelegate({});
    if (auto vm = recordingVM_.lock()) vm->setDelegate({});
    stream_.reset();
    tiles_.clear();
}

// Finds the room's current back-end and stands between it and the stream manager.
void DemoMedia::tick() {
    // The next look is armed before any work, so the polling goes on whatever this one finds, a
    // missing room included. The weak capture keeps a pending timer from holding the object alive.
    std::weak_ptr<DemoMedia> weak = weak_from_this();
    timer_ = dispatchAfter(kTick, [weak] {
        if (auto self = weak.lock()) self->tick();
    });
    auto room = room_.lock();
    // An expired weak pointer locks to null and so differs from any live view model. A replaced
    // one is therefore picked up at the next tick, while an unchanged one is not set up again.
    if (room && room->playingVM() && room->playingVM() != playingVM_.lock()) {
        playingVM_ = room->playingVM();
        room->playingVM()->setDelegate(weak_from_this());
    }
    if (room && room->recordingVM() && room->recordingVM() != recordingVM_.lock()) {
        recordingVM_ = room->recordingVM();
        room->recordingVM()->setDelegate(weak_from_this());
    }
    auto manager = room ? room->liveStreamManager() : nullptr;
    auto stream = manager ? manager->liveStream() : nullptr;
    if (stream && stream != stream_.lock()) {
        stream_ = stream;
        // The old delegate must be read before this object takes its place. In the other order
        // inner_ would point back here and each forwarded event would call itself without end.
        inner_ = stream->delegate();
        stream->setDelegate(weak_from_this());
        print_(fmt::format("media: back-end {} ({}){}", stream->liveStreamType(),
                           QVTLiveCoreUtils::stringServiceTypeFormServiceType(stream->liveStreamType()),
                           stream->isInChannel() ? ", in the channel" : ""));
    }
    // The look made by watch() is tick 1, so the first report comes at tick 10, about 4.5 s after
    // the start, and later ones about every 5 s.
    if (++ticks_ % kReportTicks == 0) report();
}

// Takes the first frame view among the tile's direct subviews. Null means that the back-end has
// not added one yet, and the report then passes over the tile.
std::shared_ptr<VideoFrameView> DemoMedia::shownView(const Tile& tile) {
    for (const auto& v : tile.view->subviews())
        if (auto frames = std::dynamic_pointer_cast<VideoFrameView>(v)) return frames;
    return nullptr;
}

void DemoMedia::report() {
    for (auto& [uid, tile] : tiles_) {
        auto view = shownView(tile);
        if (!view) continue;
        const std::size_t shown = view->framesShown();
        // framesShown() is a running total, so the rate comes from the difference to the last
        // report: from 150 to 225 is 75 frames in 0.5 x 10 = 5 s, printed as 15.0 fps.
        const double fps = (shown - tile.lastShown) / (kTick * kReportTicks);
        tile.lastShown = shown;
        // Looking up a stream that has sent no volume yet creates its entry with 0, which is what
        // gets printed.
        print_(fmt::format("media: {} volume {} frames shown {} ({:.1f} fps)", tile.streamId, volumes_[tile.streamId],
                           shown, fps));
        // Snapshots need a folder, a frame to draw and room below the limit. The line above is
        // printed in any case.
        if (snapshots_.empty() || !view->currentFrame() || tile.snapshots >= kMaxSnapshots) continue;
        const auto png = codecs::encodePNG(view->currentFrame()->cairoSurface());
        // The counter goes up before the name is made, so files run from 001 to 060. A failed
        // write uses up its number too.
        const auto path = std::filesystem::path(snapshots_) / fmt::format("camera-{}-{:03}.png", uid, ++tile.snapshots);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        print_(out ? "media: snapshot " + path.string() : "media: cannot write " + path.string());
    }
}

// The stream kind is a set of bits. Streams without the camera bit are printed but get no tile and
// are not played.
void DemoMedia::onAddPlayingUser(const User& user, std::uint64_t streamType) {
    if (!user) return;
    print_(fmt::format("media: {} announced stream {} (kind {})", user->user.uid(), user->streamId, streamType));
    auto vm = playingVM_.lock();
    if (!vm || !(streamType & QVTLiveStreamKindCamera)) return;
    // Tiles go by user, not by stream: a camera announced again under a new stream id keeps its
    // view and only changes the id by which the volume is looked up.
    auto& tile = tiles_[user->user.uid()];
    if (!tile.view) tile.view = std::make_shared<UIView>(CGRect{0, 0, 320, 240});
    tile.streamId = user->streamId;
    vm->startPlaying(user, tile.view, 0, QVTLiveStreamKindCamera);
    // The tile shows the picture and plays the sound: both are wanted (so their stalls count too).
    vm->setPlayingUserVideoMute(user, false);
    vm->setPlayingUserAudioMute(user, false);
}

// Only the loss of the camera drops the tile; when another kind of stream ends, the user's picture
// stays.
void DemoMedia::onRemovePlayingUser(const User& user, std::uint64_t streamType) {
    if (!user) return;
    print_(fmt::format("media: {} removed stream kind {}", user->user.uid(), streamType));
    if (streamType & QVTLiveStreamKindCamera) tiles_.erase(user->user.uid());
}

void DemoMedia::didPlayingUserSuccess(const User& user) {
    if (user) print_("media: playing " + user->user.uid());
}

void DemoMedia::onPlayingStop(const User& user, const std::optional<QVTError>& error) {
    if (user) print_("media: stopped playing " + user->user.uid() + (error ? ": " + errorText(*error) : ""));
}

// Turns the mode sent by the view model into calls on it: two modes mean on stage, every other
// value means the seat. Without a living view model the change is neither printed nor acted on.
void DemoMedia::onUpdatePlayMode(std::uint64_t playMode) {
    auto vm = recordingVM_.lock();
    if (!vm) return;
    const bool onStage = playMode == QVTLiveStreamPlayModeHighQuality || playMode == QVTLiveStreamPlayModePreview;
    print_(fmt::format("media: {} (play mode {})", onStage ? "on stage" : "at the seat", playMode));
    // The view model keeps both wishes while it has no back-end and carries them out at its set-up.
    if (onStage) {
        // Made on the first time on stage and used again later, so each preview draws into the
        // same view.
        if (!ownView_) ownView_ = std::make_shared<UIView>(CGRect{0, 0, 320, 240});
        vm->startPreview(ownView_, 0);
        vm->startPublish();
    } else {
        // Runs in the reverse order of the start: the publish ends first, then the preview it was
        // started after.
        vm->stopPublish();
        vm->stopPreview();
    }
}

void DemoMedia::didPublishSuccess() {
    if (auto vm = recordingVM_.lock()) print_("media: own stream on air " + vm->recordUser()->streamId);
}

void DemoMedia::didPublishStop(const std::optional<QVTError>& error) {
    print_("media: own stream off air" + (error ? ": " + errorText(*error) : std::string()));
}

// The back-end events from here on follow one pattern: print or store, then hand the same
// arguments to the former delegate. Leaving out the second step would cut the stream manager's
// side off from that event. If that delegate has gone, the event ends here.
void DemoMedia::onJoinChannel(const std::string& channel, const std::optional<QVTError>& error) {
    print_(error ? "media: join failed: " + errorText(*error) : "media: joined " + channel);
    if (auto d = inner()) d->onJoinChannel(channel, error);
}

void DemoMedia::onLeaveChannel(const std::string& channel) {
    print_("media: left " + channel);
    if (auto d = inner()) d->onLeaveChannel(channel);
}

void DemoMedia::onPublishStreamSuccess(const std::string& streamId, const std::string& channel) {
    print_("media: publishing " + streamId);
    if (auto d = inner()) d->onPublishStreamSuccess(streamId, channel);
}

void DemoMedia::onPublishStreamStop(const std::string& streamId, const std::string& channel,
                                    const std::optional<QVTError>& error) {
    // The stream id may be empty, and the line then leaves it out together with its space.
    print_("media: publish stopped" + (streamId.empty() ? std::string() : " " + streamId) + (error ? ": " + errorText(*error) : ""));
    if (auto d = inner()) d->onPublishStreamStop(streamId, channel, error);
}

void DemoMedia::onPlayStreamSuccess(const std::string& streamId, const std::string& channel) {
    print_("media: first frame " + streamId);
    if (auto d = inner()) d->onPlayStreamSuccess(streamId, channel);
}

void DemoMedia::onPlayStreamStop(const std::string& streamId, const std::string& channel,
                                 const std::optional<QVTError>& error) {
    print_("media: stream stopped " + streamId);
    if (auto d = inner()) d->onPlayStreamStop(streamId, channel, error);
}

void DemoMedia::onUpdatePublishNetWorkInfo(const QVTLiveStreamNetworkInfo& info) {
    print_("media: own stream " + statsText(info));
    if (auto d = inner()) d->onUpdatePublishNetWorkInfo(info);
}

void DemoMedia::onUpdatePlayStream(const std::string& streamId, const QVTLiveStreamNetworkInfo& info) {
    print_("media: " + streamId + " " + statsText(info));
    if (auto d = inner()) d->onUpdatePlayStream(streamId, info);
}

void DemoMedia::onUpdatePublishAudioVolume(std::uint64_t volume) {
    publishVolume_ = volume;
    if (auto d = inner()) d->onUpdatePublishAudioVolume(volume);
}

void DemoMedia::onUpdatePlayStreamAudioVolume(const std::string& streamId, std::uint64_t volume) {
    // Only the latest value per stream is kept, and report() prints it; a line for each volume
    // event would flood the output.
    volumes_[streamId] = volume;
    if (auto d = inner()) d->onUpdatePlayStreamAudioVolume(streamId, volume);
}

void DemoMedia::onDeviceError(std::int64_t kind, const QVTError& error) {
    print_(fmt::format("media: device {} failed: {}", kind, errorText(error)));
    if (auto d = inner()) d->onDeviceError(kind, error);
}

void DemoMedia::onAudioStopBuffer(const std::string& streamId, TimeInterval start, TimeInterval end) {
    // Both times are in seconds and only their difference is shown: a stall from 12.50 to 13.75
    // prints as 1.25 s.
    print_(fmt::format("media: {} audio stall {:.2f} s", streamId, end - start));
    if (auto d = inner()) d->onAudioStopBuffer(streamId, start, end);
}

void DemoMedia::onVideoStopBuffer(const std::string& streamId, TimeInterval start, TimeInterval end) {
    print_(fmt::format("media: {} video stall {:.2f} s", streamId, end - start));
    if (auto d = inner()) d->onVideoStopBuffer(streamId, start, end);
}

// Passed on without a line of its own; the printed join comes from onJoinChannel.
void DemoMedia::liveStreamDidJoinChannel(QVTLiveStream& stream, const std::optional<QVTError>& error) {
    if (auto d = inner()) d->liveStreamDidJoinChannel(stream, error);
}

void DemoMedia::liveStreamDidLeaveChannel(QVTLiveStream& stream) {
    if (auto d = inner()) d->liveStreamDidLeaveChannel(stream);
}

void DemoMedia::liveStreamDidReceiveMediaSideInfo(QVTLiveStream& stream, const std::string& data,
                                                  const std::string& streamId) {
    // Its size only: side information is the teacher's, not the terminal's.
    print_(fmt::format("media: side information on {} ({} bytes)", streamId, data.size()));
    if (auto d = inner()) d->liveStreamDidReceiveMediaSideInfo(stream, data, streamId);
}

// Sent by the playing view model and not by the back-end, so there is no former delegate to pass
// it to.
void DemoMedia::onScreenShareWithCmd(const std::string& cmd) { print_("media: screen share " + cmd); }

}  // namespace qvt::demo
