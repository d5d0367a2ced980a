#pragma once

// What the room needs of its control channel: join, leave, reconnect, delay samples, and the join and
// leave messages it sends itself. The control channel is plugged in through a factory, so the room's
// step machine does not depend on how the channel is made (tests plug in their own).

#include "Base/Core/QVTError.h"
#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"
#include "LiveCore/Model/PresenceMessages.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class QVTLiveRoomChannelDelegate {
public:
    virtual ~QVTLiveRoomChannelDelegate() = default;
    virtual void didJoinRoom(const std::optional<QVTError>& error) { (void)error; }
    virtual void didLeaveRoom() {}
    virtual void disconnected(const QVTError& error) { (void)error; }
    virtual void reconnected() {}
    virtual void reconnectFailed(const QVTError& error) { (void)error; }
};

// Average and maximum of the delays measured since the last call.
struct QVTLiveRoomNetDelaySample {
    double average = 0;
    std::int64_t maximum = 0;
};

class QVTLiveRoomChannel {
public:
    virtual ~QVTLiveRoomChannel() = default;
    virtual void setDelegate(std::weak_ptr<QVTLiveRoomChannelDelegate> delegate) = 0;
    virtual void setExtraJoinRoomInfo(boost::json::object info) = 0;
    virtual void joinRoom() = 0;
    virtual void leaveRoom() = 0;
    virtual bool reconnect() = 0;
    virtual QVTLiveRoomNetDelaySample getLastDurationNetDelayMessage() = 0;
    // Sent without callback; the channel drops them while it is not joined.
    virtual void sendJoinMessage(const QVTLRJoinMessage& message, const std::string& toUsers) = 0;
    virtual void broadcastJoinMessage(const QVTLRJoinMessage& message) = 0;
    virtual void broadcastLeaveMessage(const QVTLRLeaveMessage& message) = 0;
};

using QVTLiveRoomChannelFactory = std::function<std::shared_ptr<QVTLiveRoomChannel>(
    const std::string& server, const QVTRoomInfo& info, const QVTUser& user)>;

}  // namespace qvt
