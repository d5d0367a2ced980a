#pragma once

// The messages of the whiteboard protocol: one plain TCP stream of packets, each a 12-byte big-endian
// header (length, number, request id) and a body. Sent messages encode themselves into `sendData`;
// received ones decode from one whole packet and answer nothing when the packet is malformed, so a
// consumer never sees a half-read message.

#include "Base/Core/Result.h"
#include "DoodleSDK/MessageRef/DoodleBytes.h"
#include "DoodleSDK/Model/QVTLineObject.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

enum DoodleCmdId : std::int32_t {
    kDoodleCmdPermission = 3,
    kDoodleCmdDynamic = 5,
    kDoodleCmdStaticRequest = 6,
    kDoodleCmdLaser = 12,
    kDoodleCmdEntry = 21,
    kDoodleCmdLeave = 22,
    kDoodleCmdPermissionAck = 1003,
    kDoodleCmdDynamicAck = 1005,
    kDoodleCmdStaticAnswer = 1006,
    kDoodleCmdEntryAck = 1021,
    kDoodleCmdLeaveAck = 1022,
    kDoodleCmdServerStaticRequest = 2006,
    kDoodleCmdStaticSend = 3006,
    kDoodleCmdPermissionNoti = 10003,
    kDoodleCmdDynamicNoti = 10005,
    kDoodleCmdLoginOtherDevice = 10011,
    kDoodleCmdLaserNoti = 10012,
    kDoodleCmdStaticSync = 10013,
    kDoodleCmdOtherEntry = 10021,
    kDoodleCmdOtherLeave = 10022,
    kDoodleCmdHeartbeat = 912918,
};

// Whiteboard commands carried by numbers 5 and 10005.
enum DoodleCommand : std::int32_t {
    kDoodleCommandStroke = 0,
    kDoodleCommandSetFlag = 1,
    kDoodleCommandZoom = 2,
    kDoodleCommandMove = 3,
    kDoodleCommandDelete = 4,
    kDoodleCommandClearPage = 5,
    kDoodleCommandClear = 6,
    kDoodleCommandStrokeList = 13,
    kDoodleCommandToTop = 14,
    kDoodleCommandSquare = 15,
    kDoodleCommandCompass = 17,
};

// Page-answer results.
constexpr std::int32_t kDoodleResultNoPage = -1001;
constexpr std::int32_t kDoodleResultNoLines = -1;
constexpr std::int32_t kDoodleResultNone = -1002;

// Header of every message.
struct DoodleMessage {
    std::int32_t packageLength = 0;
    std::int32_t cmdId = 0;
    std::int32_t reqId = 0;
    // The encoded packet of a sent message.
    DoodleBytes sendData;
};

// Reads length and number of a packet before its class is chosen; false (no call) for fewer than 8 bytes.
struct DoodleMessageReader {
    static bool readStreamData(DoodleByteView packet, const std::function<void(std::int32_t, std::int32_t)>& callback);
};

// Whether the packet's length field equals its size: a mismatched frame is never written.
bool doodleFrameLengthMatches(DoodleByteView packet);

// Why a received packet was not decoded; the description is "<cmd> data解析越界 <n>" with the number
// of the read that failed, for log lines.
inline constexpr std::string_view kQVTWhiteboardErrorDomain = "com.qvt.error.whiteboard";
enum QVTWhiteboardErrorCode : std::int64_t {
    QVTWhiteboardReadPastEnd = 1,  // a field runs past the packet's end
    QVTWhiteboardBadLength = 2,    // the length field, or a count, does not fit the packet
};

// ---- session messages -------------------------------------------------------------------------

struct DoodleUserModel {
    std::int32_t userId = 0;
    std::int32_t permission = 0;
    bool hasRequestStatic = false;
};

struct DoodleEntryMessage : DoodleMessage {
    // The room id travels as UTF-8, the protocol's one UTF-8 text.
    static DoodleEntryMessage initWithRoomId(const std::string& roomId, std::int32_t role, std::int32_t roomType,
                                             std::int32_t userId);
};

struct DoodleHeartbeatMessage : DoodleMessage {
    static DoodleHeartbeatMessage init();
};

struct DoodleEntryMessageAck : DoodleMessage {
    std::int32_t cmdBufferLength = 0;
    std::int32_t enterResultId = 0;
    std::int32_t extBufferLength = 0;
    std::int32_t seatId = 0;
    std::int32_t permisson = 0;
    std::int32_t personCount = 0;
    std::vector<DoodleUserModel> personsList;
    static Result<DoodleEntryMessageAck> initWithReceivedStream(DoodleByteView packet);
};

struct DoodleOtherEntryMessageNoti : DoodleMessage {
    std::int32_t cmdBufferLength = 0, seatId = 0, userId = 0, role = 0;
    static Result<DoodleOtherEntryMessageNoti> initWithReceivedStream(DoodleByteView packet);
};

// Role and user id in the other order than in 10021.
struct DoodleLeaveRoomMessageNoti : DoodleMessage {
    std::int32_t cmdBufferLength = 0, seatId = 0, role = 0, userId = 0;
    static Result<DoodleLeaveRoomMessageNoti> initWithReceivedStream(DoodleByteView packet);
};

// Its body starts at byte 8.
struct DoodleLoginOtherDeviceMessageNoti : DoodleMessage {
    std::int32_t cmdBufferLength = 0, userId = 0;
    static Result<DoodleLoginOtherDeviceMessageNoti> initWithReceivedStream(DoodleByteView packet);
};

struct DoodleResultMessage : DoodleMessage {
    std::int32_t cmdBufferLength = 0, resultId = 0;
    static Result<DoodleResultMessage> initWithReceivedStream(DoodleByteView packet);
};
using DoodleLeaveRoomMessageAck = DoodleResultMessage;
using DoodlePermissionMessageAck = DoodleResultMessage;
using DoodleDynamicMessageAck = DoodleResultMessage;

struct DoodlePermissionMessageNoti : DoodleMessage {
    std::int32_t cmdBufferLength = 0, permission = 0;
    static Result<DoodlePermissionMessageNoti> initWithReceivedStream(DoodleByteView packet);
};

// ---- strokes, commands, pointers ---------------------------------------------------------------

// One line in wire form. The record has no length of its own; it ends where its last field ends.
struct DoodleDynamicMessage {
    std::int32_t userId = 0;
    std::int32_t strokeId = 0;
    std::string pageTypeId;
    std::int32_t pointCount = 0;
    std::int32_t status = 0;
    std::int32_t pageId = 0;
    std::int32_t strokeColor = 0;
    std::int32_t lineWidth = 0;
    std::int32_t drawType = 0;
    std::uint16_t doodleBoardWidth = 0;
    std::uint16_t doodleBoardHeight = 0;
    std::uint16_t graphWidth = 0;
    std::uint16_t grapHeight = 0;
    std::vector<QVTPointPtr> pointAry;
    std::uint8_t drawFlag = 0;
    std::string imageUrl;
    bool remote = false;
    bool upload_texture = false;
    bool textFlag = false;
    std::string textStr;
    std::string fontName;
    std::uint8_t fontSize = 0;
    // Off the wire: the carrying message's command (it selects how the image text is read) and
    // what the image text gave.
    std::int32_t doodleCmd = 0;
    double dottedLineLength = 0;
    double dottedLineLength2 = 0;
    double angle = 0;

    // Appends the record of `line` under the given document id.
    static void write(DoodleByteWriter& out, const QVTLineObject& line, const std::string& pageTypeId);
    static DoodleBytes encode(const QVTLineObject& line, const std::string& pageTypeId);
    // Reads one record at the reader's position; false at the first field that does not fit.
    bool read(DoodleByteReader& in);
    // The line this record describes.
    QVTLinePtr lineObject() const;
};

struct DoodleDynamicMessageSend : DoodleMessage {
    // Command 0: the record form; commands 15 and 17: the command form with the line as its one record.
    static DoodleDynamicMessageSend initWithDestinationUserId(std::int32_t destinationUserId, std::int32_t doodleCmd,
                                                              const std::string& pageTypeId, const QVTLineObject& line);
    // A display-flag change of one line.
    static DoodleDynamicMessageSend initWithVokeDestinationUserId(std::int32_t destinationUserId,
                                                                  std::int32_t doodleCmd,
                                                                  const std::string& pageTypeId,
                                                                  const QVTLineObject& line, std::uint8_t flag);
};

struct DoodleDynamicMessageNoti : DoodleMessage {
    std::int32_t cmdBufferLength = 0;
    std::int32_t destinationUserId = 0;
    std::int32_t doodleCmd = 0;
    std::int32_t pageTypeIdLength = 0;
    std::string pageTypeId;
    std::int32_t pageId = 0;
    std::int32_t strokeCount = 0;
    std::uint8_t drawFlag = 0;
    std::vector<std::string> strokeIdList;
    QVTLinePtr lineObject;
    std::vector<QVTLinePtr> doodleDynamicMessageList;
    // Also reads recorded number 5, which shares the layout.
    static Result<DoodleDynamicMessageNoti> initWithReceivedStream(DoodleByteView packet);
};

struct QVTMouseMoveData {
    CGPoint pointModel;
    std::int32_t doodleBoardWidth = 0;
    std::int32_t doodleBoardHeight = 0;
    std::string userId;
    std::string userName;
    bool isTeacher = false;
    std::int32_t strokeType = 0;
    bool show = false;
    DoodleBytes data;

    static QVTMouseMoveData initWithPointMode(CGPoint point, std::int32_t doodleBoardWidth,
                                              std::int32_t doodleBoardHeight, const std::string& userId,
                                              const std::string& userName, bool isTeacher, std::int32_t strokeType,
                                              bool show);
    bool readMouseMoveData(DoodleByteReader& in);
};

struct DoodleLaserMessageSend : DoodleMessage {
    static DoodleLaserMessageSend initWithUserId(std::int32_t userId, const std::string& pageTypeId,
                                                 const QVTMouseMoveData& mouseMoveData);
};

struct DoodleLaserMessageNoti : DoodleMessage {
    std::int32_t cmdBufferLength = 0;
    std::int32_t userId = 0;
    std::int32_t pageTypeLength = 0;
    std::string pageTypeId;
    std::int32_t pageId = 0;  // not on the wire
    QVTMouseMoveData mouseMoveData;
    static Result<DoodleLaserMessageNoti> initWithReceivedStream(DoodleByteView packet);
};

// ---- page lines --------------------------------------------------------------------------------

struct DoodleStaticMessageCmdSend : DoodleMessage {
    static DoodleStaticMessageCmdSend initWithUserId(std::int32_t userId, const std::string& pageTypeId,
                                                     std::int32_t pageID);
};

// Number 2006: another client asks for a page's lines (same layout as number 6).
struct DoodleStaticMessageSeverCmdSend : DoodleMessage {
    std::int32_t cmdBufferLength = 0;
    std::int32_t userId = 0;
    std::int32_t pageTypeLength = 0;
    std::string pageTypeId;
    std::int32_t pageId = 0;
    static Result<DoodleStaticMessageSeverCmdSend> initWithReceivedStream(DoodleByteView packet);
};

// Number 3006: this client's answer; the short form for result -1001.
struct DoodleStaticMessageSend : DoodleMessage {
    static DoodleStaticMessageSend initWithResultId(std::int32_t resultId, std::int32_t userId, std::int32_t msgCount,
                                                    const std::string& pageTypeId, std::int32_t pageId,
                                                    const std::vector<QVTLinePtr>& lineList);
};

// Number 1006 (and recorded 3006): a page's lines. Every line arrives with status 7.
struct DoodleStaticMessageReceive : DoodleMessage {
    std::int32_t cmdBufferLength = 0;
    std::int32_t userId = 0;
    std::int32_t resultId = 0;
    std::int32_t msgCount = 0;
    std::int32_t dataBufferLength = 0;
    std::int32_t pageTypeLength = 0;
    std::string pageTypeId;
    std::int32_t pageId = 0;
    std::int32_t lastDataLength = 0;
    std::int32_t dynamicDoddleCount = 0;
    std::vector<QVTLinePtr> dynamicMessageAry;
    static Result<DoodleStaticMessageReceive> initWithReceivedStream(DoodleByteView packet);
};

// Number 10013: fetch a page's lines again.
struct DoodleStaticSyscMessageReceive : DoodleMessage {
    std::int32_t cmdBufferLength = 0;
    std::int32_t pageTypeLength = 0;
    std::string pageTypeId;
    std::int32_t pageId = 0;
    static Result<DoodleStaticSyscMessageReceive> initWithReceivedStream(DoodleByteView packet);
};

}  // namespace qvt
