// socket.io packets, binary ones with their placeholders filled from attachments. The input is the
// packet text, then each attachment after a NUL byte.

#include "FuzzSupport.h"
#include "SocketIO/SocketLogger.h"
#include "SocketIO/SocketPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvt;
    static const bool quiet = [] {
        QVTSocketLogger::setSink([](int, int, const std::string&) {});
        return true;
    }();
    (void)quiet;
    const auto parts = fuzz::pieces(fuzz::text(data, size));
    auto packet = QVTSocketParser::parseSocketMessage(parts[0]);
    if (!packet) return 0;
    // Sent on as it came: the text must be JSON again (no non-finite number, no broken escape).
    const std::string text = QVTSocketPacket::packetFromEmitItems(packet->data(), packet->ID(), packet->nsp(),
                                                                  packet->type() == QVTSocketPacketType::ack, true)
                                 .packetString();
    (void)QVTSocketParser::parseSocketMessage(text);
    QVTSocketParser parser;
    if (packet->placeholders() > 0) parser.addWaitingPacket(std::move(*packet));
    for (std::size_t i = 1; i < parts.size(); ++i) {
        SocketBytes bytes(parts[i].begin(), parts[i].end());
        if (auto done = parser.parseBinaryData(std::move(bytes))) (void)done->packetString();
    }
    return 0;
}
