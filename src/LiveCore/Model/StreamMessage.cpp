/*
 * Translates the loosely typed parts of stream messages into fixed C++ values: roles to and from
 * words, service numbers to and from words, flags to bool, and a stream id to its user id. The
 * role functions report failure through their result and write the output only when they have a
 * value, so callers must give it a starting value. The envelope record at the end lists where each
 * shared key sits in the JSON.
 */
#include "LiveCore/Model/StreamMessage.h"

#include "Base/JSON/RecordDefine.h"
#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/StringUtils.h"

namespace qvt {

std::string QVTStreamIdSender(std::string_view streamId) {
    if (qvt_isBlankString(streamId)) return {};
    auto parts = qvt_splitString(streamId, '_');
    // "room_42_1" has the parts "room", "42" and "1" and gives "42"; "42_1" has two parts and
    // gives an empty text. The size test also keeps the index in range.
    return parts.size() >= 3 ? std::move(parts[parts.size() - 2]) : std::string();
}

bool QVTTransformActorTypeFromUserRole(std::uint64_t role, std::string& actorType) {
    switch (role) {
        case 1: actorType = "student"; return true;
        case 2: actorType = "teacher"; return true;
        case 3: actorType = "counselor"; return true;
        case 4: actorType = "assistant"; return true;
        case 5: return true;  // a power assistant joins without a word
        case 6: actorType = "record"; return true;
        default: return false;
    }
}

// Not an exact inverse of the function above: role 3 goes out as "counselor" but that word is
// refused here, and "powerassistant" comes back as 4, not 5.
bool QVTTransformUserRoleFromActorType(std::string_view word, std::uint64_t& role) {
    if (word == "student") role = 1;
    else if (word == "teacher") role = 2;
    else if (word == "assistant" || word == "powerassistant") role = 4;
    else if (word == "record") role = 6;
    else return false;
    return true;
}

bool QVTTransformUserRoleFromActorType(const boost::json::value* value, std::uint64_t& role) {
    if (!value || !value->is_string()) return false;
    // The view points into the JSON value and copies nothing, so it must not outlive this call.
    const auto& s = value->get_string();
    return QVTTransformUserRoleFromActorType(std::string_view(s.data(), s.size()), role);
}

bool QVTTransformUserRoleFromActorType(const boost::json::value& value, std::uint64_t& role) {
    return QVTTransformUserRoleFromActorType(&value, role);
}

std::string QVTStreamServiceWord(std::uint64_t service) {
    return QVTLiveCoreUtils::stringServiceTypeFormServiceType(service);
}

std::uint64_t QVTStreamServiceFromWord(const boost::json::value* value) {
    if (!value) return 0;
    return QVTLiveCoreUtils::serviceTypeFromStringType(*value);
}

namespace {

// Walks past the prefix and judges by one character: " -007" stops at 7 and is true, "0.5" stops
// at the point and is false.
bool textTruth(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    // One sign at most is skipped, so "--1" stops at the second sign and is false.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    // An empty text, or one of blanks and zeros only, ends here; the test must come before s[i] is
    // read.
    if (i == s.size()) return false;
    const char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

// A number is compared with zero as a whole, so the number 0.5 is true although the text "0.5" is
// false.
bool QVTJSONBoolValue(const boost::json::value* value) {
    if (!value) return false;
    switch (value->kind()) {
        case boost::json::kind::bool_: return value->get_bool();
        case boost::json::kind::int64: return value->get_int64() != 0;
        case boost::json::kind::uint64: return value->get_uint64() != 0;
        case boost::json::kind::double_: return value->get_double() != 0;  // NaN cannot come from JSON text
        case boost::json::kind::string: {
            const auto& s = value->get_string();
            return textTruth(std::string_view(s.data(), s.size()));
        }
        // Null, arrays and objects are false, even when they have content.
        default: return false;
    }
}

bool QVTJSONBoolValue(const boost::json::value& value) { return QVTJSONBoolValue(&value); }

// A dotted key reaches into a nested object, so `cmd` and `subcmd` come from the same "command"
// that is also kept whole.
QVT_RECORD_DEFINE(QVTLRStreamEnvelope, QVT_FIELD(api), QVT_FIELD(version), QVT_FIELD(actorId), QVT_FIELD(command),
                  field(&Self::cmd, "command.cmd"), field(&Self::subcmd, "command.subcmd"), QVT_FIELD(states),
                  field(&Self::statesCmd, "states.cmd"), field(&Self::msgIndex, "msg_index"),
                  field(&Self::msgGroupKey, "msg_group_key"), field(&Self::msgReceiver, "msg_receiver"),
                  field(&Self::msgSender, "msg_sender"), field(&Self::msgUuid, "msg_uuid"))

}  // namespace qvt
