#pragma once

// The demo's view of the class's media: it stands as the room screen for the playing view model (a
// view for each camera announced, played through the view model), listens to the room's media back-end
// (passing every event on to the stream manager's hub) and prints the stream events: joins, first
// frames, volume and frame-rate lines every few seconds, statistics, stalls, the own publish (started
// when the teacher puts the student on stage). With a
// snapshot folder it writes the frames it shows as PNGs.

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "LiveStreamSDK/Core/QVTLiveStream.h"
#include "Platform/Runtime/Dispatch.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qvt {
class UIView;
class VideoFrameView;
}

namespace qvt::demo {

class DemoMedia final : public QVTLiveStreamDelegate,
                        public QVTPlayingVMDelegate,
                        public QVTRecordingVMDelegate,
                        public std::enable_shared_from_this<DemoMedia> {
public:
    using Printer = std::function<void(const std::string&)>;
    DemoMedia(Printer printer, std::string snapshots);
    ~DemoMedia() override;

    // Watches the room's back-end from now on (main queue); stop() lets go of it.
    void watch(std::shared_ptr<QVTLiveRoom> room);
    void stop();

    void onJoinChannel(const std::string& channel, const std::optional<QVTError>& error) override;
    void onLeaveChannel(const std::string& channel) override;
    void onPublishStreamSuccess(const std::string& streamId, const std::string& channel) override;
    void onPublishStreamStop(const std::string& streamId, const std::string& channel,
                             const std::optional<QVTError>& error) override;
    void onPlayStreamSuccess(const std::string& streamId, const std::string& channel) override;
    void onPlayStreamStop(const std::string& streamId, const std::string& channel,
                          const std::optional<QVTError>& error) override;
    void onUpdatePublishNetWorkInfo(const QVTLiveStreamNetworkInfo& info) override;
    void onUpdatePlayStream(const std::string& streamId, const QVTLiveStreamNetworkInfo& info) override;
    void onUpdatePublishAudioVolume(std::uint64_t volume) override;
    void onUpdatePlayStreamAudioVolume(const std::string& streamId, std::uint64_t volume) override;
    void onDeviceError(std::int64_t kind, const QVTError& error) override;
    void onAudioStopBuffer(const std::string& streamId, TimeInterval start, TimeInterval end) override;
    void onVideoStopBuffer(const std::string& streamId, TimeInterval start, TimeInterval end) override;
    void liveStreamDidJoinChannel(QVTLiveStream& stream, const std::optional<QVTError>& error) override;
    void liveStreamDidLeaveChannel(QVTLiveStream& stream) override;
    void liveStreamDidReceiveMediaSideInfo(QVTLiveStream& stream, const std::string& data,
                                           const std::string& streamId) override;

    // QVTPlayingVMDelegate: what a room screen does with announced streams.
    void onAddPlayingUser(const User& user, std::uint64_t streamType) override;
    void onRemovePlayingUser(const User& user, std::uint64_t streamType) override;
    void didPlayingUserSuccess(const User& user) override;
    void onPlayingStop(const User& user, const std::optional<QVTError>& error) override;
    void onScreenShareWithCmd(const std::string& cmd) override;

    // QVTRecordingVMDelegate: the student's own camera. On stage (play mode 1 or 3) the screen shows
    // the preview and publishes it; back at the seat it stops both.
    void onUpdatePlayMode(std::uint64_t playMode) override;
    void didPublishSuccess() override;
    void didPublishStop(const std::optional<QVTError>& error) override;

private:
    void tick();
    void report();
    std::shared_ptr<QVTLiveStreamDelegate> inner() const { return inner_.lock(); }

    Printer print_;
    std::string snapshots_;
    std::weak_ptr<QVTLiveRoom> room_;
    std::weak_ptr<QVTPlayingVM> playingVM_;
    std::weak_ptr<QVTRecordingVM> recordingVM_;
    std::shared_ptr<UIView> ownView_;
    std::weak_ptr<QVTLiveStream> stream_;
    std::weak_ptr<QVTLiveStreamDelegate> inner_;
    // The views the back-end draws announced cameras into (it adds its own frame view to each), by user.
    struct Tile {
        std::shared_ptr<UIView> view;
        std::string streamId;
        std::size_t lastShown = 0;
        int snapshots = 0;
    };
    std::map<std::string, Tile> tiles_;
    static std::shared_ptr<VideoFrameView> shownView(const Tile& tile);
    std::map<std::string, std::uint64_t> volumes_;
    std::uint64_t publishVolume_ = 0;
    int ticks_ = 0;
    DelayedCall timer_;
};

}  // namespace qvt::demo
