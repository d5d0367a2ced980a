#include "LiveUI/Chat/QVTChatTextMessage.h"

#include "LiveUI/Toolkit/Category/QVTStringCategory.h"

#include <boost/json/value.hpp>

namespace qvt {
namespace {

// Cuts at most `limit` bytes without splitting a UTF-8 sequence.
std::string capped(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

std::string textOf(const boost::json::object& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end()) return {};
    if (it->value().is_string()) return std::string(it->value().get_string());
    if (it->value().is_int64()) return std::to_string(it->value().get_int64());
    if (it->value().is_uint64()) return std::to_string(it->value().get_uint64());
    return {};
}

}  // namespace

Result<QVTChatTextMessage> QVTChatTextMessage::fromPayload(const boost::json::value& payload) {
    auto fail = [](QVTChatTextErrorCode code, std::string why) {
        return errorWithReason(kQVTChatTextErrorDomain, code, std::move(why));
    };
    const auto* o = payload.if_object();
    if (!o) return fail(QVTChatTextErrorNotAnObject, "payload is no object");
    auto type = o->find("mtype");
    if (type == o->end() || !type->value().is_string() || type->value().get_string() != "message")
        return fail(QVTChatTextErrorNotText, "not a text message");
    auto text = o->find("message");
    if (text == o->end() || !text->value().is_string()) return fail(QVTChatTextErrorNoText, "no text under \"message\"");
    QVTChatTextMessage m;
    m.message = capped(htmlDecodedString(text->value().get_string()), kMaxTextBytes);
    m.username = capped(textOf(*o, "username"), kMaxTextBytes);
    m.userid = capped(textOf(*o, "userid"), kMaxTextBytes);
    return m;
}

std::string QVTChatTextMessage::displayText() const {
    return username.empty() ? message : username + ": " + message;
}

}  // namespace qvt
