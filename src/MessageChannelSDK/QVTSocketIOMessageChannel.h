#pragma once

#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Dispatch.h"
#include "MessageChannelSDK/QVTMessageChannel.h"
#include "SocketIO/SocketValue.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace qvt {

class QVTSocketManager;
class QVTSocketIOClient;

// One outgoing message until its acknowledgement: the message, the caller's callback (may be empty)
// and the socket event it goes out on.
struct QVTSocketIOWatingMessage {
    QVTMCMessage message;
    QVTMessageChannelCallback callback;
    std::string messageType;
};

// The control channel over socket.io: one connection of its own on the namespace "/control",
// driven by a numbered step machine (1 set up, 2 connect, 3 connected or failed, 5 connection lost,
// 6 authenticate, 7 verdict, 8 join, 9 join answered, 10 joined, 11 and 12 leave). It re-joins by
// itself after the connection comes back, fetches what was missed, delivers every stream message
// once, and measures the delay of the engine's heartbeat. Main queue only; made by
// QVTMessageChannel::channelWithServer (or make).
class QVTSocketIOMessageChannel final : public QVTMessageChannel,
                                        public std::enable_shared_from_this<QVTSocketIOMessageChannel> {
public:
    static constexpr TimeInterval kConnectTimeout = 60;
    static constexpr TimeInterval kAckTimeout = 60;
    static constexpr TimeInterval kSendAckTimeout = 30;
    // How long the server may take to say whether the credentials are good.
    static constexpr TimeInterval kAuthorizeTimeout = 60;
    static constexpr TimeInterval kRetryDelay = 1;
    // Connect failures retried before the channel gives up.
    static constexpr std::uint64_t kMaxConnectRetries = 3;
    // Delivered uuids remembered for the duplicate check.
    static constexpr std::size_t kDeliveredWindow = 1000;

    static std::shared_ptr<QVTSocketIOMessageChannel> make(const std::string& server, const QVTMessageRoomInfo& roomInfo,
                                                           const QVTMessageUser& user);
    ~QVTSocketIOMessageChannel() override;

    using QVTMessageChannel::broadcast;
    using QVTMessageChannel::send;

    void joinRoom() override;
    void connectAhead() override;
    void openTransportAhead() override;
    void leaveRoom() override;
    bool reconnect() override;
    void send(std::uint64_t kind, const std::string& toUser, const QVTMessageObject& message,
              QVTMessageChannelCallback callback) override;
    void broadcast(std::uint64_t kind, const QVTMessageObject& message, bool serverStorage,
                   QVTMessageChannelCallback callback) override;
    QVTMCNetNetDelayMessage getLastDurationNetDelayMessage() override;
    void sendStreamTalkerMessage(const QVTMessageObject& payload, const std::string& toUser) override;

    // The machine as it stands, for diagnostics.
    std::uint64_t nextState() const { return nextState_; }
    std::uint64_t currentState() const { return currentState_; }
    bool firstJoinRoom() const { return firstJoinRoom_; }
    std::uint64_t retryConnectCount() const { return retryConnectCount_; }
    const std::string& anchorMessageUUID() const { return anchorMessageUUID_; }
    bool requestedCachedMessage() const { return requestedCachedMessage_; }
    std::uint64_t streamMessageIndex() const { return streamMessageIndex_; }
    const QVTError& currentError() const { return currentError_; }
    const std::shared_ptr<QVTSocketManager>& socketManager() const { return socketManager_; }
    const std::shared_ptr<QVTSocketIOClient>& socketClient() const { return socketClient_; }

private:
    enum : int { kSuccess = 0, kFailure = 2 };
    // What a step answers: go on with the next step, or end this run.
    enum StepResult : int { goOn = 0, waitOrStop = 1 };
    using AckResultCallback = std::function<void(std::uint64_t result, const SocketItems& items)>;

    QVTSocketIOMessageChannel(std::string server, QVTMessageRoomInfo roomInfo, QVTMessageUser user);

    void doLoop(int returnCode, const SocketItems& data);
    int doInitSocket();
    int doConnect();
    int doConnectComplete(int returnCode, const SocketItems& data);
    int doRecivedReconnect();
    int doAuthorize();
    int doAuthorizeComplete(int returnCode, const SocketItems& data);
    int doJoinRoom();
    int doJoinRoomComplete(int returnCode, const SocketItems& data);
    // Emits "join_room" on the current connection (its answer goes to onJoinAnswer); the reason when
    // the request cannot be written.
    std::optional<std::string> emitJoinRoom();
    void onJoinAnswer(std::uint64_t epoch, std::uint64_t result, const SocketItems& items);
    void finishJoinAnswer(std::uint64_t result, const SocketItems& items);
    int doLeaveRoom();
    int doLeaveRoomComtelte();

    void registerSocketIOEvents();
    void onConnectTimeout(std::uint64_t attempt);
    void onConnectError(const SocketItems& items);
    void onDisconnect(const SocketItems& items);
    void doRetryConnectAfter(TimeInterval seconds);
    // Drops the client and the manager (and with them the connection); late events find nothing.
    void releaseSocket();
    void failJoinAtSetUp(const std::string& reason);
    // Lets a connection opened ahead go when it failed before the join was asked for: the channel is
    // as new. False when the join was asked for (the failure is the join's).
    bool dropConnectionOpenedAhead();

    void handleJoinRoomComplete(bool success, const SocketItems& data);
    void requestCachedMessage();
    void requestHistoryMessage();
    void setRequestedCachedMessage(bool requested);
    void handleStreamMessage(const SocketItems& items);
    void doRecivedMessage(const std::optional<QVTMCMessage>& message);
    void rememberDelivered(const std::string& uuid);
    void handleNetstate(const SocketItems& items);
    void handleStreamServiceType(const SocketItems& items);
    template <class Notice>
    void handleUserNotice(const SocketItems& items, void (QVTMessageChannelDelegate::*report)(const QVTMessageUser&));

    void sendBuilt(std::uint64_t kind, const std::string& target, bool toEveryone, const QVTMessageObject& message,
                   bool save, QVTMessageChannelCallback callback);
    void sendMessage(const QVTMCMessage& message, const std::string& messageType, QVTMessageChannelCallback callback);
    void emitMessage(const std::string& event, SocketItems items, TimeInterval timeout, AckResultCallback callback);
    QVTMCJoinRoomInfo makeJoinRoomInfo() const;
    // `text` with the user's token and code masked, for log lines that carry server data.
    std::string scrub(std::string text) const;
    std::string describe(const SocketItems& items) const;

    std::shared_ptr<QVTSocketManager> socketManager_;
    std::shared_ptr<QVTSocketIOClient> socketClient_;
    std::uint64_t nextState_ = 0;
    std::uint64_t currentState_ = 0;
    bool firstJoinRoom_ = true;
    std::uint64_t retryConnectCount_ = 0;
    std::string anchorMessageUUID_;
    bool requestedCachedMessage_ = false;
    std::vector<QVTMCMessage> pendingMessagesDuringRequestCache_;
    // Delivered uuids, oldest first, and the same as a set for the lookup.
    std::deque<std::string> recivedMessagesOrder_;
    std::unordered_set<std::string> recivedMessagesUUID_;
    std::uint64_t streamMessageIndex_ = 0;
    QVTError currentError_;
    std::vector<std::uint64_t> netDelayMessages_;
    std::optional<TimeInterval> pingBeginDate_;

    // Changes whenever the connection the answers belong to goes away (drop, release, leave), so a
    // late answer meant for an earlier connection is not taken for the current one.
    std::uint64_t epoch_ = 0;
    // Changes at every leave.
    std::uint64_t session_ = 0;
    std::uint64_t connectAttempt_ = 0;
    bool connectAttemptPending_ = false;
    bool connectTimedOut_ = false;
    DelayedCall retryCall_;
    DelayedCall authorizeTimeout_;
    // The "join_room" sent right behind "authenticate" (one round trip less), and its answer when it
    // came before the verdict; only for the connection (epoch) it went out on.
    struct EarlyJoin {
        std::uint64_t epoch = 0;
        bool answered = false;
        std::uint64_t result = 0;
        SocketItems items;
    };
    std::optional<EarlyJoin> earlyJoin_;
    // False while only the connection was asked for (connectAhead): it stops once connected.
    bool joinAsked_ = true;
    // True while only the transport was asked for (openTransportAhead): the machine waits in step 2.
    bool transportOnly_ = false;
};

}  // namespace qvt
