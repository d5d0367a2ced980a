#pragma once

#include "Base/Core/Result.h"
#include "SocketIO/SocketValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

// The errors of the socket.io and engine.io decoders: the text of a packet type error is
// "invalidPacketType", of any other damaged packet "invalidPacket".
inline constexpr std::string_view kQVTSocketIOErrorDomain = "com.qvt.error.socketio";
enum QVTSocketIOErrorCode : std::int64_t {
    QVTSocketIOErrorInvalidPacketType = 1,  // no text, or a type outside 0-6
    QVTSocketIOErrorInvalidPacket = 2,      // a bad count, id, namespace, data or placeholder
    QVTSocketIOErrorBadPollingRecord = 3,   // a polling record length that is no number or runs past the end
    QVTSocketIOErrorBadOpenPacket = 4,      // an open packet that is no object or has no sid
    QVTSocketIOErrorNotBase64 = 5,          // a binary message that is not base64
};

// engine.io packet types (revision 3 framing).
enum class QVTSocketEnginePacketType : int {
    open = 0,
    close = 1,
    ping = 2,
    pong = 3,
    message = 4,
    upgrade = 5,
    noop = 6,
};

// Splits a polling payload ("<length>:<packet>" records, lengths in UTF-16 code units) into its
// packets. Stops at the first malformed record (a length that is not a number or runs past the
// end) and says why in the error; the packets before it are kept.
PartialResult<std::vector<std::string_view>> decodePollingPayload(std::string_view payload);
// One record of a polling payload.
void appendPollingRecord(std::string& body, std::string_view packet);

// What the open packet of a session says. The ping times are in milliseconds, kept within sane
// bounds: a huge one would put the next ping out of any clock's reach, a zero one would ping
// without pause; missing or unusable ones are engine.io 3's defaults.
struct QVTEngineOpenPacket {
    static constexpr std::int64_t kDefaultPingInterval = 25000;
    static constexpr std::int64_t kDefaultPingTimeout = 5000;
    static constexpr std::int64_t kMinPingInterval = 100;
    static constexpr std::int64_t kMaxPingTime = 3600000;

    std::string sid;
    bool upgradeWebSocket = false;  // "websocket" is among the upgrades offered
    std::int64_t pingInterval = kDefaultPingInterval;
    std::int64_t pingTimeout = kDefaultPingTimeout;
};

// Decodes the JSON of an open packet (the text after its "0"); the error says why when it is not an
// object or has no sid.
Result<QVTEngineOpenPacket> decodeOpenPacket(std::string_view json);

// Standard base64 without line breaks, and back (an error when the text is not base64).
std::string base64Encode(const SocketBytes& bytes);
Result<SocketBytes> base64Decode(std::string_view text);

// Percent-encodes everything but the unreserved characters, so "&", "=", "+" and "#" in a
// connect parameter reach the server as they were.
std::string percentEncode(std::string_view text);

}  // namespace qvt
