#pragma once

#include "Base/Core/QVTError.h"
#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"
#include "Platform/Runtime/Dispatch.h"
#include "SocketIO/SocketIOClient.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class QVTChatConnectManager;

// Reports of the connect manager. Every operation has an empty default.
class QVTChatConnectManagerDelegate {
public:
    virtual ~QVTChatConnectManagerDelegate() = default;
    // The first join attempt (after creation or after a leave) ended; no error means joined.
    virtual void chatConnectManagerDidJoinRoom(QVTChatConnectManager& manager, const std::optional<QVTError>& error) {
        (void)manager, (void)error;
    }
    virtual void chatConnectManagerDidLeaveRoom(QVTChatConnectManager& manager) { (void)manager; }
    virtual void chatConnectManagerDisconnected(QVTChatConnectManager& manager, const QVTError& error) {
        (void)manager, (void)error;
    }
    // A later join succeeded.
    virtual void chatConnectManagerReconnected(QVTChatConnectManager& manager) { (void)manager; }
    virtual void chatConnectManagerReconnecting(QVTChatConnectManager& manager) { (void)manager; }
    // A later join attempt failed.
    virtual void chatConnectManagerReconnectFailed(QVTChatConnectManager& manager, const QVTError& error) {
        (void)manager, (void)error;
    }
};

// Owns the "/chat" socket on behalf of the connect manager: makes one when the manager has none
// (the previous one was lost) and lets go of one that was lost.
class QVTChatSocketProvider {
public:
    virtual ~QVTChatSocketProvider() = default;
    // Makes a fresh socket and hands it to the managers; false when none can be made.
    virtual bool makeChatSocket() = 0;
    // Lets go of the current socket and its connection.
    virtual void releaseChatSocket() = 0;
};

// States of the connect step machine. The numbers are shared with the control channel.
enum QVTChatConnectState : std::uint64_t {
    QVTChatConnectStateIdle = 0,
    QVTChatConnectStateConnect = 2,
    QVTChatConnectStateConnectComplete = 3,
    QVTChatConnectStateReceivedDisconnect = 4,
    QVTChatConnectStateReceivedReconnect = 5,
    QVTChatConnectStateAuthorize = 6,
    QVTChatConnectStateAuthorizeComplete = 7,
    QVTChatConnectStateJoinRoom = 8,
    QVTChatConnectStateJoinRoomComplete = 9,
    QVTChatConnectStateJoined = 10,
    QVTChatConnectStateLeaveRoom = 11,
    QVTChatConnectStateLeaveRoomComplete = 12,
};

// Takes the chat channel's socket from not connected to joined in the chat room and back: connect,
// send the credentials, wait for the verdict, join with the join record; follows the socket's
// disconnects and reconnections and joins again. A numbered step machine: each step names the next
// state, and socket events, acknowledgements and timers feed their results back through doLoop.
// Main queue only.
class QVTChatConnectManager : public std::enable_shared_from_this<QVTChatConnectManager> {
public:
    // Gets 0 for an acknowledgement, 1 when none came in time, and the acknowledgement's items.
    using EmitCallback = std::function<void(std::uint64_t code, const SocketItems& items)>;

    static constexpr TimeInterval kConnectTimeout = 60;
    static constexpr TimeInterval kAckTimeout = 60;
    static constexpr TimeInterval kAuthorizeTimeout = 60;
    static constexpr TimeInterval kRetryDelay = 1;
    // Connect failures tolerated before giving up (one attempt and three retries).
    static constexpr std::uint64_t kMaxConnectRetries = 3;

    static std::shared_ptr<QVTChatConnectManager> initWithRoomInfo(QVTRoomInfo roomInfo, QVTUser user);
    ~QVTChatConnectManager();
    QVTChatConnectManager(const QVTChatConnectManager&) = delete;
    QVTChatConnectManager& operator=(const QVTChatConnectManager&) = delete;

    const QVTRoomInfo& roomInfo() const { return roomInfo_; }
    const QVTUser& user() const { return user_; }
    const std::shared_ptr<QVTSocketIOClient>& socketClient() const { return socketClient_; }
    void setSocketClient(std::shared_ptr<QVTSocketIOClient> client) { socketClient_ = std::move(client); }
    std::shared_ptr<QVTChatConnectManagerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<QVTChatConnectManagerDelegate> delegate) { delegate_ = std::move(delegate); }
    void setSocketProvider(std::weak_ptr<QVTChatSocketProvider> provider) { provider_ = std::move(provider); }

    std::uint64_t nextState() const { return nextState_; }
    std::uint64_t currentState() const { return currentState_; }
    bool firstJoinRoom() const { return firstJoinRoom_; }
    std::uint64_t retryConnectCount() const { return retryConnectCount_; }
    const std::optional<QVTError>& currentError() const { return currentError_; }

    // Registers the socket event handlers on the current socket (each holds the manager weakly).
    void registerSocketEvents();

    void joinRoom();
    void leaveRoom();
    // After the connect phase gave up, or after the connection was lost, schedules a new connect in
    // 1 s and answers true; in any other state does nothing and answers false.
    bool reconnect();

    // Runs the machine from the next state; only the first step of a run gets `result` and `data`.
    void doLoop(std::uint64_t result, const std::optional<SocketItems>& data);

    void emitMessage(const std::string& event, const SocketItems& items, EmitCallback callback);
    void emitMessage(const std::string& event, const SocketItems& items, TimeInterval timeout, EmitCallback callback);

private:
    QVTChatConnectManager(QVTRoomInfo roomInfo, QVTUser user);

    // Steps; each answers 0 to go on with the next state, anything else to end the run.
    std::uint64_t doConnect();
    std::uint64_t doConnectComplete(std::uint64_t result, const std::optional<SocketItems>& data);
    std::uint64_t doReceivedDisconnect(const std::optional<SocketItems>& data);
    std::uint64_t doReceivedReconnect(const std::optional<SocketItems>& data);
    std::uint64_t doAuthorize();
    std::uint64_t doAuthorizeComplete(std::uint64_t result, const std::optional<SocketItems>& data);
    std::uint64_t doJoinRoom();
    std::uint64_t doJoinRoomComplete(std::uint64_t result, const std::optional<SocketItems>& data);
    std::uint64_t doLeaveRoom();
    std::uint64_t doLeaveRoomComplete();

    void scheduleRetryConnect();
    void onConnectTimeout();
    void onAuthorizeTimeout(std::uint64_t attempt);

    void handleJoinRoomComplete(std::uint64_t result, const std::optional<SocketItems>& data);
    void handleLeaveRoomComplete();
    void handleDisconnected();
    void handleReconnectingMessage();

    const QVTRoomInfo roomInfo_;
    const QVTUser user_;
    std::shared_ptr<QVTSocketIOClient> socketClient_;
    std::weak_ptr<QVTChatConnectManagerDelegate> delegate_;
    std::weak_ptr<QVTChatSocketProvider> provider_;

    std::uint64_t nextState_ = QVTChatConnectStateIdle;
    std::uint64_t currentState_ = QVTChatConnectStateIdle;
    bool firstJoinRoom_ = true;
    std::uint64_t retryConnectCount_ = 0;
    std::optional<QVTError> currentError_;
    // The error a give-up of the connect phase reports instead of "retries used up" (a connect
    // time-out, or no socket to connect).
    std::optional<QVTError> giveUpError_;

    // Numbers the connect, authorise and join attempts, so a late time-out or acknowledgement of
    // an earlier attempt does not act on a later one.
    std::uint64_t attempt_ = 0;
    // Numbers the runs of the loop, so a run knows when a delegate call started another one.
    std::uint64_t runCount_ = 0;
    DelayedCall retryCall_;
    DelayedCall authorizeTimeout_;
};

}  // namespace qvt
