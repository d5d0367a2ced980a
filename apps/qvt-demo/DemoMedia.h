#pragma once

// The demo's view of the class's media: it listens to the room's media back-end (passing every event
// on to the stream manager), plays the teacher's camera into a view of its own and prints the stream
// events: joins, first frames, volume and frame-rate lines every few seconds, statistics, stalls. With
// a snapshot folder it writes the frames it shows as PNGs.

#include "LiveCore/Component/Room/QVTLiveRoom.h"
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

class DemoMedia final : public QVTLiveStreamDelegate, public std::enable_shared_from_this<DemoMedia> {
public:
    using Printer = std::function<void(const std::string&)>;
    DemoMedia(Printer printer, std::string snapshots, std::string teacherStreamId);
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

private:
    void tick();
    void report();
    std::shared_ptr<QVTLiveStreamDelegate> inner() const { return inner_.lock(); }

    Printer print_;
    std::string snapshots_;
    std::string teacherStreamId_;
    std::weak_ptr<QVTLiveRoom> room_;
    std::weak_ptr<QVTLiveStream> stream_;
    std::weak_ptr<QVTLiveStreamDelegate> inner_;
    std::shared_ptr<UIView> teacherView_;  // the kit draws into a view it adds here
    std::shared_ptr<VideoFrameView> shownView() const;
    std::map<std::string, std::uint64_t> volumes_;
    std::uint64_t publishVolume_ = 0;
    std::size_t lastShown_ = 0;
    int ticks_ = 0;
    int snapshotCount_ = 0;
    bool playing_ = false;
    DelayedCall timer_;
};

}  // namespace qvt::demo
