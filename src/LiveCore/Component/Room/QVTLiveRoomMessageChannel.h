#pragma once

#include "LiveCore/Component/Room/QVTLiveRoomChannel.h"
#include "MessageChannelSDK/QVTMessageChannel.h"

#include <memory>

namespace qvt {

// The room's control channel over the socket.io control channel: the channel's connection events
// reach the room, and the room's join and leave messages go out as stream messages.
class QVTLiveRoomMessageChannel final : public QVTLiveRoomChannel {
public:
    static std::shared_ptr<QVTLiveRoomMessageChannel> channelWithServer(const std::string& server,
                                                                        const QVTRoomInfo& info, const QVTUser& user);
    ~QVTLiveRoomMessageChannel() override;

    const std::shared_ptr<QVTMessageChannel>& channel() const { return channel_; }

    void setDelegate(std::weak_ptr<QVTLiveRoomChannelDelegate> delegate) override;
    void setExtraJoinRoomInfo(boost::json::object info) override { channel_->setExtraJoinRoomInfo(std::move(info)); }
    void joinRoom() override { channel_->joinRoom(); }
    void leaveRoom() override { channel_->leaveRoom(); }
    bool reconnect() override { return channel_->reconnect(); }
    QVTLiveRoomNetDelaySample getLastDurationNetDelayMessage() override;
    void sendJoinMessage(const QVTLRJoinMessage& message, const std::string& toUsers) override;
    void broadcastJoinMessage(const QVTLRJoinMessage& message) override;
    void broadcastLeaveMessage(const QVTLRLeaveMessage& message) override;

private:
    class Forwarder;
    explicit QVTLiveRoomMessageChannel(std::shared_ptr<QVTMessageChannel> channel);

    std::shared_ptr<QVTMessageChannel> channel_;
    std::shared_ptr<Forwarder> forwarder_;
};

}  // namespace qvt
