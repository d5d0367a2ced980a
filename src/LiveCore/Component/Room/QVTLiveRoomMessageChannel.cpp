/*
 * Adapts a QVTMessageChannel to the channel interface the room works with. Connection events come
 * in through a small forwarder that is registered with the channel once, at construction, and
 * passes them to whichever delegate the room has set. Outgoing join and leave messages are wrapped
 * in a QVTMessageObject and sent as stream messages. The delegate is held weakly, so events that
 * arrive after it is gone are dropped.
 */
#include "LiveCore/Component/Room/QVTLiveRoomMessageChannel.h"

namespace qvt {

// Each callback locks the target for the length of the call, so the delegate cannot be destroyed
// while it handles the event.
class QVTLiveRoomMessageChannel::Forwarder final : public QVTMessageChannelDelegate {
public:
    std::weak_ptr<QVTLiveRoomChannelDelegate> target;

    void didJoinRoom(const std::optional<QVTError>& error) override {
        if (auto t = target.lock()) t->didJoinRoom(error);
    }
    void didLeaveRoom() override {
        if (auto t = target.lock()) t->didLeaveRoom();
    }
    void disconnected(const QVTError& error) override {
        if (auto t = target.lock()) t->disconnected(error);
    }
    void reconnected() override {
        if (auto t = target.lock()) t->reconnected();
    }
    void reconnectFailed(const QVTError& error) override {
        if (auto t = target.lock()) t->reconnectFailed(error);
    }
};

std::shared_ptr<QVTLiveRoomMessageChannel> QVTLiveRoomMessageChannel::channelWithServer(const std::string& server,
                                                                                      const QVTRoomInfo& info,
                                                                                      const QVTUser& user) {
    auto channel = QVTMessageChannel::channelWithServer(server, QVTMessageRoomInfo::messageRoomInfoWithRoomInfo(info),
                                                        QVTMessageUser::messageUserWithUser(user));
    // Passes the failure up as null. The constructor uses the channel at once and must not be
    // given an empty one.
    if (!channel) return nullptr;
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<QVTLiveRoomMessageChannel>(new QVTLiveRoomMessageChannel(std::move(channel)));
}

QVTLiveRoomMessageChannel::QVTLiveRoomMessageChannel(std::shared_ptr<QVTMessageChannel> channel)
    : channel_(std::move(channel)), forwarder_(std::make_shared<Forwarder>()) {
    channel_->setDelegate(forwarder_);
}

// The channel is shared through channel() and may outlive this object, so its delegate is cleared
// here.
QVTLiveRoomMessageChannel::~QVTLiveRoomMessageChannel() { channel_->setDelegate({}); }

// Swaps only the forwarder's target; the channel's own delegate stays the same. An empty pointer
// therefore silences the events without touching the connection.
void QVTLiveRoomMessageChannel::setDelegate(std::weak_ptr<QVTLiveRoomChannelDelegate> delegate) {
    forwarder_->target = std::move(delegate);
}

QVTLiveRoomNetDelaySample QVTLiveRoomMessageChannel::getLastDurationNetDelayMessage() {
    const auto m = channel_->getLastDurationNetDelayMessage();
    return {static_cast<double>(m.avgNetDelay), static_cast<std::int64_t>(m.maxNetDelay)};
}

void QVTLiveRoomMessageChannel::sendJoinMessage(const QVTLRJoinMessage& message, const std::string& toUsers) {
    channel_->sendStreamMessage(QVTMessageObject(message), toUsers);
}

void QVTLiveRoomMessageChannel::broadcastJoinMessage(const QVTLRJoinMessage& message) {
    channel_->broadcastStreamMessage(QVTMessageObject(message));
}

void QVTLiveRoomMessageChannel::broadcastLeaveMessage(const QVTLRLeaveMessage& message) {
    channel_->broadcastStreamMessage(QVTMessageObject(message));
}

}  // namespace qvt
