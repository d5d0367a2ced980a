#pragma once

// The control channel's delegate as the room installs it: every call fans out to the room, the
// message center and the message view model, which listen through per-operation signals.

#include "MessageChannelSDK/QVTMessageChannel.h"
#include "Platform/Reactive/DelegateProxy.h"

namespace qvt {

class QVTMessageChannelDelegateProxy final : public DelegateProxy<QVTMessageChannelDelegate> {
public:
    using D = QVTMessageChannelDelegate;

    void didJoinRoom(const std::optional<QVTError>& error) override { forward<&D::didJoinRoom>(error); }
    void didLeaveRoom() override { forward<&D::didLeaveRoom>(); }
    void disconnected(const QVTError& error) override { forward<&D::disconnected>(error); }
    void reconnected() override { forward<&D::reconnected>(); }
    void reconnectFailed(const QVTError& error) override { forward<&D::reconnectFailed>(error); }
    void received(std::uint64_t type, const QVTMessageChannelPayload& message) override {
        forward<&D::received>(type, message);
    }
    void userJoinRoom(const QVTMessageUser& user) override { forward<&D::userJoinRoom>(user); }
    void userLeaveRoom(const QVTMessageUser& user) override { forward<&D::userLeaveRoom>(user); }
    void userOffline(const QVTMessageUser& user) override { forward<&D::userOffline>(user); }
    void updateNetDelay(std::uint64_t delay) override { forward<&D::updateNetDelay>(delay); }
};

// What the centers and view models take: any proxy for the channel's delegate protocol.
using QVTMessageChannelDelegateProxyBase = DelegateProxy<QVTMessageChannelDelegate>;

}  // namespace qvt
