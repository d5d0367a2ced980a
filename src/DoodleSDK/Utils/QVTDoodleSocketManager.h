#pragma once

// The whiteboard session: one plain TCP connection to the whiteboard server. It connects, enters the
// room, beats every 5 s, guards the entry for 25 s, frames the stream into messages and hands each to
// its one delegate; it never reconnects by itself. Socket I/O runs on the session's own thread; every
// event reaches the main queue tagged with its connection's generation, so a late event of an old
// connection is dropped.
//
// The protocol carries a self-declared user and no credential, in plain text: it belongs on a
// trusted network or behind a TLS tunnel.

#include "Base/Core/QVTError.h"
#include "DoodleSDK/MessageRef/DoodleMessages.h"
#include "DoodleSDK/MessageRef/QVTDoodlePacketDecoder.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Executor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTDoodleSocketDelegate {
public:
    virtual ~QVTDoodleSocketDelegate() = default;
    virtual void doodleSocketDidConnect() {}
    virtual void doodleSocketDidDisConnect(const std::optional<QVTError>& /*error*/) {}
    virtual void doodleEntryRoomAck(const DoodleEntryMessageAck&) {}
    virtual void doodleEntryRoomNoti(const DoodleOtherEntryMessageNoti&) {}
    virtual void doodleLoginOnOtherDeviceNoti(const DoodleLoginOtherDeviceMessageNoti&) {}
    virtual void doodleLeaveRoomAck(const DoodleLeaveRoomMessageAck&) {}
    virtual void doodleLeaveRoomNoti(const DoodleLeaveRoomMessageNoti&) {}
    virtual void doodlePermissionAck(const DoodlePermissionMessageAck&) {}
    virtual void doodlePermissionNoti(const DoodlePermissionMessageNoti&) {}
    virtual void doodleLaserNoti(const DoodleLaserMessageNoti&) {}
    virtual void doodleDynamicAck(const DoodleDynamicMessageAck&) {}
    virtual void doodleDynamicNoti(const DoodleDynamicMessageNoti&) {}
    virtual void doodleStaticSeverCmdSend(const DoodleStaticMessageSeverCmdSend&) {}
    virtual void doodleStaticDataMessageReceive(const DoodleStaticMessageReceive&) {}
    virtual void doodleStaticDataSyscMessageReceive(const DoodleStaticSyscMessageReceive&) {}
    virtual void doodleDecodeDataError() {}
};

class QVTDoodleSocketManager final : public PacketDecoderDelegate,
                                     public std::enable_shared_from_this<QVTDoodleSocketManager> {
    struct Token {};

public:
    static constexpr TimeInterval kHeartbeatInterval = 5;
    static constexpr TimeInterval kEntryGuard = 25;
    static constexpr TimeInterval kConnectTimeout = 20;
    // A page answer is cut into packets once a packet reaches this size.
    static constexpr std::size_t kStaticChunkBytes = 30720;
    static constexpr std::int64_t kTimeoutErrorCode = 1000;

    // Events go to `mainQueue` (the main queue unless a test names another).
    static std::shared_ptr<QVTDoodleSocketManager> create(ExecutorPtr mainQueue = nullptr);
    QVTDoodleSocketManager(Token, ExecutorPtr mainQueue);
    ~QVTDoodleSocketManager() override;
    QVTDoodleSocketManager(const QVTDoodleSocketManager&) = delete;
    QVTDoodleSocketManager& operator=(const QVTDoodleSocketManager&) = delete;

    // Starts a connection; while one is started, only sends the entry again.
    void connect();
    // Closes the connection and stops the heartbeat; the delegate hears of the loss like any other.
    void disconnect();
    void requestEntryRoom();
    void requestLaserMessageWithUserId(std::int32_t userId, const std::string& pageTypeId,
                                       const QVTMouseMoveData& mouseMoveData);
    void requestDynamicDoodleSendWithDestinationUserId(std::int32_t destinationUserId, std::int32_t doodleCmd,
                                                       const std::string& pageTypeId, const QVTLineObject& line);
    // Sends the line's current draw flag.
    void requestDynamicDoodleVokeSendWithDestinationUserId(std::int32_t destinationUserId, std::int32_t doodleCmd,
                                                           const std::string& pageTypeId, const QVTLineObject& line);
    void sendSquareDataWithDestinationUserId(std::int32_t destinationUserId, std::int32_t doodleCmd,
                                             const std::string& pageTypeId, const QVTLineObject& line);
    void sendCompassDataWithDestinationUserId(std::int32_t destinationUserId, std::int32_t doodleCmd,
                                              const std::string& pageTypeId, const QVTLineObject& line);
    void requestStaticDoodleCmdSendFromTeacherWithPageTypeId(const std::string& pageTypeId, std::int32_t pageId);
    // Answers a page-line request in packets of about 30 kB; every packet carries the total count.
    void requestStaticDoodleDataSendWithResultId(std::int32_t resultId, std::int32_t userId, std::int32_t msgCount,
                                                 const std::string& pageTypeId, std::int32_t pageId,
                                                 const std::vector<QVTLinePtr>& lineList);

    void addOtherUser(const DoodleUserModel& user);
    void removeOtherUser(const DoodleUserModel& user);
    bool containsUse(const DoodleUserModel& user) const;

    // -1 no connection, 0 a connection was started.
    std::int64_t connectStatus() const { return connectStatus_; }
    // Writes refused because their frame was malformed (an internal error).
    std::uint64_t refusedWrites() const { return refusedWrites_; }

    std::int32_t userId = 0;
    std::int32_t teacherId = 0;
    std::int32_t roomType = 0;
    std::string userName;
    std::string roomId;
    std::string tcpUrl;
    std::string tcpPort;
    std::vector<DoodleUserModel> userList;
    std::weak_ptr<QVTDoodleSocketDelegate> socketDelegate;

    // PacketDecoderDelegate
    void packetDecoderDidDecode(DoodleByteView packet) override;
    void packetDecoderDecodeError() override;

    // A port text read by its leading decimal digits (none: 0), modulo 65536.
    static std::uint16_t portFromText(const std::string& text);

private:
    struct Net;
    struct Connection;

    void socketWriteData(const DoodleBytes& bytes);
    void startHeartbeat();
    void stopHeartbeat();
    void cancelEntryGuard();
    void cancelConnectTimeout();
    void connectionEstablished(std::uint64_t generation);
    void connectionLost(std::uint64_t generation, std::optional<QVTError> error);
    void bytesReceived(std::uint64_t generation, const DoodleBytes& bytes);
    void closeSocket();
    std::shared_ptr<QVTDoodleSocketDelegate> delegate() const { return socketDelegate.lock(); }

    ExecutorPtr main_;
    std::unique_ptr<Net> net_;
    std::shared_ptr<Connection> connection_;
    std::uint64_t generation_ = 0;
    std::int64_t connectStatus_ = -1;
    QVTDoodlePacketDecoder decoder_;
    std::optional<Clock::TimerId> heartbeatTimer_;
    std::optional<Clock::TimerId> entryGuard_;
    std::optional<Clock::TimerId> connectTimeout_;
    std::uint64_t refusedWrites_ = 0;
};

}  // namespace qvt
