#pragma once

// One chat message as the pane holds and shows it, read from the chat channel's payloads (a live
// message or an entry of a history page) or made as the local echo of a message the student sent.

#include "Base/Core/QVTUser.h"
#include "Base/Core/Result.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUIURLConstants.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/Runtime/Clock.h"

#include <boost/json/fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

struct QVTClassInfo;
struct QVTUserInfo;
class QVTRoomInfo;

// Why a chat payload did not read as a message.
inline constexpr std::string_view kQVTChatMessageErrorDomain = "com.qvt.error.chatmessage";
enum QVTChatMessageErrorCode : std::int64_t {
    QVTChatMessageErrorNotAnObject = 1,           // "payload is no object"
    QVTChatMessageErrorNoPictureText = 2,         // a picture without a text under "message"
    QVTChatMessageErrorPictureTooLong = 3,        // a picture description longer than the cap
    QVTChatMessageErrorPictureNotJSON = 4,        // the description does not parse (the parser's reason)
    QVTChatMessageErrorPictureNotAnObject = 5,    // the description is no object
};

enum QVTChatMessageType : std::uint64_t {
    QVTChatMessageTypeTip = 0,  // anything that is neither text nor picture
    QVTChatMessageTypeText = 1,
    QVTChatMessageTypePicture = 2,
};

enum QVTChatTranslateState : std::uint64_t {
    QVTChatTranslateStateNone = 0,
    QVTChatTranslateStateTranslating = 1,
    QVTChatTranslateStateTranslated = 2,
    QVTChatTranslateStateFailed = 3,
};

// Where a message came from. Only a local echo, or a history entry the server stored under the
// sender's signed-in identity, may stand as the student's own; a live message naming the student's
// uid came from another socket and stays someone else's.
enum class QVTChatMessageOrigin { Live, History, LocalEcho };

// The send state a local echo shows.
enum class QVTChatSendState { None, Pending, Sent, Failed };

class QVTChatPictureMessage {
public:
    // The longest side a picture may claim; larger claims are scaled down to it.
    static constexpr double kMaxSide = 1366;

    std::string name;
    std::string url;
    // The picture itself: only in the local echo of a picture the student sent.
    std::shared_ptr<UIImage> image;
    // Points; finite and non-negative, longer side at most kMaxSide (0 when the payload gave none).
    double width = 0;
    double height = 0;

    // The description object of a picture ("name", "url", "width", and the height under "heigh");
    // none for anything that is not an object.
    static std::optional<QVTChatPictureMessage> fromDescription(const boost::json::value& description);
    // Makes the size finite, non-negative and within kMaxSide on its longer side, keeping the ratio.
    static void clampSize(double& width, double& height);
};

class QVTChatMessage {
public:
    // Longest text kept of a message, a name or an id (bytes, cut on a character boundary).
    static constexpr std::size_t kMaxTextBytes = 4000;
    static constexpr std::size_t kMaxFieldBytes = 256;

    std::string userid;
    std::string avatar;
    // The sender's message index (a number in the payload becomes text).
    std::string index;
    std::uint64_t mtype = QVTChatMessageTypeTip;
    // The text with HTML entities decoded once; for a picture, its description as the payload gave it.
    std::string message;
    std::string translateMessage;
    std::uint64_t translateState = QVTChatTranslateStateNone;
    std::shared_ptr<QVTChatPictureMessage> pictureMessage;
    std::string username;
    std::string groupId;
    std::string groupName;
    // Unix milliseconds.
    double unixtime = 0;
    // 1 student, 2 teacher, 4 assistant, 5 power assistant, 6 recorder, 7 as given, 0 other.
    std::uint64_t role = 0;

    QVTChatMessageOrigin origin = QVTChatMessageOrigin::Live;
    QVTChatSendState sendState = QVTChatSendState::None;

    // A payload (JSON object) as a message (never null on success); the error says why it does not
    // convert (a picture whose description is missing or not JSON, or a payload that is no object).
    static Result<std::shared_ptr<QVTChatMessage>> fromPayload(const boost::json::value& payload,
                                                       QVTChatMessageOrigin origin = QVTChatMessageOrigin::Live);
    // "mtype": exactly "message" 1, exactly "picture" 2, anything else 0.
    static std::uint64_t checkMessageType(const boost::json::value* value);
    // "role" (a number or a text read as an integer): 1 -> 2, 2 -> 1, 3 -> 4, 5/6/7 kept, else 0.
    static std::uint64_t checkUserType(const boost::json::value* value);
};

using QVTChatMessagePtr = std::shared_ptr<QVTChatMessage>;

// The list's small conversions.
class QVTChatConvert {
public:
    // "HH:mm" of a moment in Unix milliseconds, in the device's locale and time zone.
    static std::string timeStringWithTimeInterval(double unixMilliseconds);
    static QVTUser getUserWithUserInfo(const QVTUserInfo& userInfo);
    static QVTRoomInfo getRoomInfoWithClassInfo(const QVTClassInfo& classInfo);
    // The chat server of a host room type in `urls`' environment: the large-class chat for 3 and 4,
    // the chat for any other (the room's chat information names the server a channel uses).
    static std::string getChatServerUrlWithRoomType(std::uint64_t roomType, const QVTLiveUIURLConstants& urls);
};

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string QVTChatCapText(std::string text, std::size_t limit);

}  // namespace qvt
