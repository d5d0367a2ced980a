// engine.io framing: polling payloads, open packets, base64 attachments and the socket.io packet
// inside each message.

#include "Base/JSON/JSONText.h"
#include "FuzzSupport.h"
#include "SocketIO/EnginePacket.h"
#include "SocketIO/SocketLogger.h"
#include "SocketIO/SocketPacket.h"

namespace {

void packet(std::string_view p) {
    using namespace qvt;
    if (p.empty()) return;
    if (p.size() >= 2 && p[0] == 'b' && p[1] == '4') {
        (void)base64Decode(p.substr(2));
        return;
    }
    switch (p[0]) {
    case '0':
        if (auto open = decodeOpenPacket(p.substr(1))) {
            // The bounds hold whatever the peer announced.
            if (open->pingInterval < QVTEngineOpenPacket::kMinPingInterval ||
                open->pingInterval > QVTEngineOpenPacket::kMaxPingTime || open->pingTimeout <= 0 ||
                open->pingTimeout > QVTEngineOpenPacket::kMaxPingTime)
                __builtin_trap();
        }
        break;
    case '4': {
        // A refused packet says so in the decoder's own domain; nothing is thrown.
        const auto decoded = QVTSocketParser::parseSocketMessage(p.substr(1));
        if (!decoded && decoded.error()->domain() != kQVTSocketIOErrorDomain) __builtin_trap();
        break;
    }
    default:
        parseJSONText(p);  // an error object
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvt;
    static const bool quiet = [] {
        QVTSocketLogger::setSink([](int, int, const std::string&) {});
        return true;
    }();
    (void)quiet;
    const std::string_view input = fuzz::text(data, size);
    // As a polling answer, then as one WebSocket message.
    for (const auto p : decodePollingPayload(input).value) packet(p);
    packet(input);
    std::string body;
    appendPollingRecord(body, input);
    const auto again = decodePollingPayload(body);
    // A record always reads back.
    if (!again.complete() || again.value.size() != 1 || again.value[0] != input) __builtin_trap();
    return 0;
}
