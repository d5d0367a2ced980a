#pragma once

// A back-end with no media: it enters and leaves its channel on the main queue after a delay on the
// clock, so the stream manager and the room run end to end before (or without) a real engine. Tests
// steer it: failed joins, lost channels, side information of played streams.

#include "LiveStreamSDK/Core/QVTLiveStream.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Dispatch.h"

#include <deque>
#include <vector>

namespace qvt {

class QVTLoopbackLiveStream final : public QVTLiveStream {
public:
    static std::shared_ptr<QVTLoopbackLiveStream> make(std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> config);
    ~QVTLoopbackLiveStream() override;

    // Seconds on the clock each join and leave takes (0 by default: the next turn of the main queue).
    static void setDefaultDelay(TimeInterval seconds);
    static TimeInterval defaultDelay();

    // The back-ends made so far that still exist, oldest first (for tests and the demo).
    static std::vector<std::shared_ptr<QVTLoopbackLiveStream>> liveInstances();

    void joinChannel(const std::string& channelId, const std::string& userId, const std::string& userName,
                     bool enterRoom) override;
    void leaveChannel() override;
    bool startPublish(const std::string&) override {
        setPublishing(inChannel_);
        return inChannel_;
    }
    void stopPublish() override { setPublishing(false); }
    void joinRoomForLargeClass() override;
    void leaveRoomForLargeClass() override;

    // The next join attempt fails with this error.
    void failNextJoin(QVTError error) { joinFailures_.push_back(std::move(error)); }
    // The channel drops as if the service closed it.
    void dropChannel();
    // A played stream carries this side information.
    void receiveMediaSideInfo(std::string data, std::string streamId);

    bool inChannel() const { return inChannel_; }
    bool prepared() const { return prepared_; }
    const std::string& channelId() const { return channelId_; }
    const std::string& userId() const { return userId_; }
    const std::string& userName() const { return userName_; }
    int joinCount() const { return joinCount_; }
    int leaveCount() const { return leaveCount_; }
    // Every configuration switchPublishConfig was given, oldest first.
    const std::vector<std::shared_ptr<QVTLiveStreamConfig>>& publishConfigs() const { return publishConfigs_; }
    void switchPublishConfig(std::shared_ptr<QVTLiveStreamConfig> config) override;

private:
    QVTLoopbackLiveStream(std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> config);
    void enter();
    void later(std::function<void(QVTLoopbackLiveStream&)> step);

    std::string channelId_;
    std::string userId_;
    std::string userName_;
    bool prepared_ = false;
    bool inChannel_ = false;
    int joinCount_ = 0;
    int leaveCount_ = 0;
    std::deque<QVTError> joinFailures_;
    std::vector<std::shared_ptr<QVTLiveStreamConfig>> publishConfigs_;
    std::vector<DelayedCall> pending_;
};

}  // namespace qvt
