/*
 * Turns parsed JSON payloads into chat messages and supplies small conversions for showing them.
 * Fields are read leniently: a missing or wrongly typed one becomes an empty text, 0 or the
 * fallback kind, so a payload fails only when it is no object or its picture description can't be
 * read. A picture takes a second pass, because its description arrives as entity-encoded JSON
 * inside the message text and is decoded, parsed and size-clamped before being attached. The
 * functions share no state except a per-thread time formatter.
 */
#include "LiveUI/Chat/Model/QVTChatMessage.h"

#include "Base/Core/QVTRoomInfo.h"
#include "LiveUI/Context/QVTClassInfo.h"
#include "LiveUI/Context/QVTDataConvertor.h"
#include "LiveUI/Context/QVTUserInfo.h"
#include "LiveUI/Toolkit/Category/QVTStringCategory.h"
#include "Platform/Foundation/DateFormatter.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <charconv>
#include <cmath>

namespace qvt {
namespace {

// A text field: a text as it is, a whole number as its digits; anything else is missing.
std::string textOf(const boost::json::object& o, std::string_view key, std::size_t limit) {
    auto it = o.find(key);
    if (it == o.end()) return {};
    const auto& v = it->value();
    if (v.is_string()) return QVTChatCapText(std::string(v.get_string()), limit);
    if (v.is_int64()) return std::to_string(v.get_int64());
    // The cap isn't applied to numbers: a 64-bit integer has at most 20 characters, well under
    // either limit in use.
    if (v.is_uint64()) return std::to_string(v.get_uint64());
    // Accepts 12.0 as "12" but leaves 12.5 missing. Below 1e15 a double holds whole numbers
    // exactly, so the cast can neither overflow nor alter a digit.
    if (v.is_double() && std::isfinite(v.get_double()) && std::trunc(v.get_double()) == v.get_double() &&
        std::fabs(v.get_double()) < 1e15)
        return std::to_string(static_cast<long long>(v.get_double()));
    return {};
}

// A number given as a number or a text; 0 for anything else or anything not finite.
double numberOf(const boost::json::value* v) {
    if (!v) return 0;
    double d = 0;
    if (v->is_double()) d = v->get_double();
    else if (v->is_int64()) d = static_cast<double>(v->get_int64());
    else if (v->is_uint64()) d = static_cast<double>(v->get_uint64());
    else if (v->is_string()) {
        // from_chars skips no leading blanks, hence the trimming. It stops at the first character
        // that doesn't fit, so "12px" reads as 12, while "+5" fails and gives 0.
        std::string_view s = v->get_string();
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
        if (ec != std::errc()) d = 0;
        (void)end;
    }
    // Needed for texts as well, since from_chars accepts "inf" and "nan".
    return std::isfinite(d) ? d : 0;
}

// The pointer refers into `o` and is valid only while that object lives unchanged. A key present
// with JSON null gives a non-null pointer, so callers still have to check the type.
const boost::json::value* field(const boost::json::object& o, std::string_view key) {
    auto it = o.find(key);
    return it == o.end() ? nullptr : &it->value();
}

}  // namespace

std::string QVTChatCapText(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // `end` is the first byte to be dropped; while that is a continuation byte (10xxxxxx), the cut
    // would fall inside a character. With "aé" (61 C3 A9) and limit 2, byte 2 is A9, so the cut
    // moves back to 1 and "a" remains.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

void QVTChatPictureMessage::clampSize(double& width, double& height) {
    // Must come before the comparison below, which gives no usable result for NaN.
    if (!std::isfinite(width) || width < 0) width = 0;
    if (!std::isfinite(height) || height < 0) height = 0;
    const double longer = std::max(width, height);
    if (longer > kMaxSide) {
        // A claim of 2732 x 2048 gives f = 0.5 and becomes 1366 x 1024. The min calls keep
        // rounding in the product from landing just above the limit.
        const double f = kMaxSide / longer;
        width = std::min(kMaxSide, width * f);
        height = std::min(kMaxSide, height * f);
    }
}

std::optional<QVTChatPictureMessage> QVTChatPictureMessage::fromDescription(const boost::json::value& description) {
    const auto* o = description.if_object();
    if (!o) return std::nullopt;
    QVTChatPictureMessage p;
    // Absent keys don't fail the description: they leave empty texts and a size of 0, so code
    // using the result must cope with both.
    p.name = textOf(*o, "name", QVTChatMessage::kMaxFieldBytes);
    p.url = textOf(*o, "url", QVTChatMessage::kMaxTextBytes);
    p.width = numberOf(field(*o, "width"));
    p.height = numberOf(field(*o, "heigh"));
    clampSize(p.width, p.height);
    return p;
}

std::uint64_t QVTChatMessage::checkMessageType(const boost::json::value* value) {
    if (!value || !value->is_string()) return QVTChatMessageTypeTip;
    const auto& s = value->get_string();
    if (s == "message") return QVTChatMessageTypeText;
    if (s == "picture") return QVTChatMessageTypePicture;
    return QVTChatMessageTypeTip;
}

std::uint64_t QVTChatMessage::checkUserType(const boost::json::value* value) {
    if (!value) return 0;
    long long role = 0;
    if (value->is_int64()) role = value->get_int64();
    else if (value->is_uint64()) role = value->get_uint64() > 100 ? 0 : static_cast<long long>(value->get_uint64());
    else if (value->is_double()) role = std::isfinite(value->get_double()) && std::fabs(value->get_double()) < 100
                                            ? static_cast<long long>(value->get_double())
                                            : 0;
    else if (value->is_string()) {
        std::string_view s = value->get_string();
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        if (std::from_chars(s.data(), s.data() + s.size(), role).ec != std::errc()) role = 0;
    } else {
        return 0;
    }
    // Payload numbering differs from the numbering kept in messages: 1 and 2 trade places and 3
    // becomes 4. A payload's own 4 has no counterpart and ends as 0, so applying this mapping to
    // an already converted role would corrupt it.
    switch (role) {
        case 1: return 2;
        case 2: return 1;
        case 3: return 4;
        case 5:
        case 6:
        case 7: return static_cast<std::uint64_t>(role);
        default: return 0;
    }
}

Result<std::shared_ptr<QVTChatMessage>> QVTChatMessage::fromPayload(const boost::json::value& payload, QVTChatMessageOrigin origin) {
    auto fail = [](QVTChatMessageErrorCode code, std::string why) {
        return errorWithReason(kQVTChatMessageErrorDomain, code, std::move(why));
    };
    const auto* o = payload.if_object();
    if (!o) return fail(QVTChatMessageErrorNotAnObject, "payload is no object");
    auto m = std::make_shared<QVTChatMessage>();
    // Taken from the caller and not from the payload, so the sender's data can't decide whether a
    // message counts as a local echo.
    m->origin = origin;
    m->userid = textOf(*o, "userid", kMaxFieldBytes);
    m->avatar = textOf(*o, "avatar", kMaxTextBytes);
    m->index = textOf(*o, "index", kMaxFieldBytes);
    m->username = textOf(*o, "username", kMaxFieldBytes);
    m->groupId = textOf(*o, "groupId", kMaxFieldBytes);
    m->groupName = textOf(*o, "groupName", kMaxFieldBytes);
    m->unixtime = numberOf(field(*o, "unixtime"));
    m->mtype = checkMessageType(field(*o, "mtype"));
    m->role = checkUserType(field(*o, "role"));
    const auto* text = field(*o, "message");
    std::optional<std::string> decoded;
    if (text && text->is_string()) decoded = htmlDecodedString(text->get_string());
    if (m->mtype == QVTChatMessageTypePicture) {
        if (!decoded) return fail(QVTChatMessageErrorNoPictureText, "picture without a text under \"message\"");
        // Too long a description is refused instead of cut, since JSON cut short would no longer
        // parse.
        if (decoded->size() > kMaxTextBytes) return fail(QVTChatMessageErrorPictureTooLong, "picture description longer than the cap");
        boost::system::error_code ec;
        // With an error code passed in, malformed input is reported through `ec` instead of
        // thrown.
        auto json = boost::json::parse(*decoded, ec);
        if (ec) return fail(QVTChatMessageErrorPictureNotJSON, "picture description is no JSON: " + ec.message());
        auto picture = QVTChatPictureMessage::fromDescription(json);
        if (!picture) return fail(QVTChatMessageErrorPictureNotAnObject, "picture description is no object");
        m->pictureMessage = std::make_shared<QVTChatPictureMessage>(std::move(*picture));
        // `text` can't be null here, because `decoded` is set only from a string. The stored copy
        // is the undecoded text, which entities can make longer than the cap, so it may be cut
        // even though the picture was read whole.
        m->message = QVTChatCapText(std::string(text->get_string()), kMaxTextBytes);
        return m;
    }
    // A text or tip without a string under "message" still succeeds, with an empty message.
    m->message = QVTChatCapText(decoded.value_or(std::string()), kMaxTextBytes);
    return m;
}

std::string QVTChatConvert::timeStringWithTimeInterval(double unixMilliseconds) {
    // One formatter per thread: making one per row costs more than the row.
    thread_local DateFormatter formatter;
    if (formatter.dateFormat() != "HH:mm") formatter.setDateFormat("HH:mm");
    // The formatter is given seconds, so 90000 ms becomes 90. A non-finite time is shown as the
    // epoch.
    return formatter.stringFromDate(std::isfinite(unixMilliseconds) ? unixMilliseconds / 1000 : 0);
}

QVTUser QVTChatConvert::getUserWithUserInfo(const QVTUserInfo& userInfo) {
    return QVTDataConvertor::convertLiveUIUserInfoToLiveCoreUserInfo(userInfo);
}

QVTRoomInfo QVTChatConvert::getRoomInfoWithClassInfo(const QVTClassInfo& classInfo) {
    return QVTDataConvertor::convertLiveUIRoomInfoToLiveCoreRoomInfo(classInfo);
}

std::string QVTChatConvert::getChatServerUrlWithRoomType(std::uint64_t roomType, const QVTLiveUIURLConstants& urls) {
    return roomType == QVTHostRoomTypeLargeClass || roomType == QVTHostRoomTypeLargeCodeClass ? urls.kAPIServiceAddressOfLargeClassChat() : urls.kAPIServiceAddressOfChat();
}

}  // namespace qvt
