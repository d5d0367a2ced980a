#pragma once

// What all stream messages share: the envelope a received message is first read into, the
// actor-type and stream-service words, and the truth value of loosely typed flags.

#include "Base/JSON/Record.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace qvt {

// A user role as the actor-type word of the presence messages. Succeeds for roles 1 to 6; role 5
// has no word, so `actorType` is left as it was. Any other role fails and leaves it too.
bool QVTTransformActorTypeFromUserRole(std::uint64_t role, std::string& actorType);

// The actor-type word as a user role: "student" 1, "teacher" 2, "assistant" and
// "powerassistant" 4, "record" 6. Fails (leaving `role`) for every other word, "counselor"
// included, and for a value that is not a text (or no value).
bool QVTTransformUserRoleFromActorType(const boost::json::value* value, std::uint64_t& role);
bool QVTTransformUserRoleFromActorType(const boost::json::value& value, std::uint64_t& role);
bool QVTTransformUserRoleFromActorType(std::string_view word, std::uint64_t& role);

// The "streamService" word of a service number (1 "zego", 2 "trtc", 3 "zundra", otherwise the
// empty text) and back (any other word or kind is 0).
std::string QVTStreamServiceWord(std::uint64_t service);
std::uint64_t QVTStreamServiceFromWord(const boost::json::value* value);

// The truth value peers mean by a loosely typed flag: a non-zero number, true, or a text that
// (after leading blanks, a sign and zeros) starts with Y, y, T, t or a digit 1 to 9. Anything
// else, and no value, is false.
// The user id inside a published stream id ("…_<user id>_<n>"): its second-to-last "_" part when
// there are three parts or more; empty otherwise (and for a blank id).
std::string QVTStreamIdSender(std::string_view streamId);

bool QVTJSONBoolValue(const boost::json::value* value);
bool QVTJSONBoolValue(const boost::json::value& value);

// The first read of every received stream message: which api and command it names, and the
// ordering keys the filter uses. Parse once, read this, then read the typed record from the same
// value through the catalogue.
struct QVTLRStreamEnvelope {
    std::string api;
    boost::json::value version;   // a number in some messages, the text "1.0" in others
    std::string actorId;
    boost::json::value command;   // the whole "command", whatever its kind
    std::string cmd;              // "command.cmd"
    std::string subcmd;           // "command.subcmd" (smart blackboard)
    boost::json::value states;    // the whole "states" of "userState"
    std::string statesCmd;        // "states.cmd"
    // Ordering keys, as sent (a number or a text); null when absent.
    boost::json::value msgIndex;
    boost::json::value msgGroupKey;
    boost::json::value msgReceiver;
    boost::json::value msgSender;
    boost::json::value msgUuid;

    const boost::json::object* commandObject() const { return command.if_object(); }
    const boost::json::object* statesObject() const { return states.if_object(); }
};
QVT_RECORD_DECLARE(QVTLRStreamEnvelope)

}  // namespace qvt
