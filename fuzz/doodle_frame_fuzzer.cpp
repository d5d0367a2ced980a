// Whiteboard byte stream: framer, then every decoder of a received packet, whatever its number.

#include "DoodleSDK/MessageRef/DoodleMessages.h"
#include "DoodleSDK/MessageRef/QVTDoodlePacketDecoder.h"

#include <cstddef>
#include <cstdint>

namespace {

// Receives the packets that the decoder cuts from the stream. It checks no decoded value, so a
// target run fails only when a decoder itself crashes or trips a sanitizer.
struct Sink : qvt::PacketDecoderDelegate {
    void packetDecoderDidDecode(qvt::DoodleByteView p) override {
        using namespace qvt;
        (void)DoodleEntryMessageAck::initWithReceivedStream(p);
        (void)DoodleOtherEntryMessageNoti::initWithReceivedStream(p);
        (void)DoodleLeaveRoomMessageNoti::initWithReceivedStream(p);
        (void)DoodleLoginOtherDeviceMessageNoti::initWithReceivedStream(p);
        (void)DoodleResultMessage::initWithReceivedStream(p);
        (void)DoodlePermissionMessageNoti::initWithReceivedStream(p);
        (void)DoodleLaserMessageNoti::initWithReceivedStream(p);
        (void)DoodleStaticMessageSeverCmdSend::initWithReceivedStream(p);
        (void)DoodleStaticSyscMessageReceive::initWithReceivedStream(p);
        // A message can decode and still carry no line object, so both pointers are tested before
        // the call.
        if (auto m = DoodleDynamicMessageNoti::initWithReceivedStream(p); m && m->lineObject) (void)m->lineObject->keyName();
        if (auto m = DoodleStaticMessageReceive::initWithReceivedStream(p))
            for (const auto& line : m->dynamicMessageAry) (void)line->show();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte chooses where the stream is split, so packets also arrive in pieces.
    if (size == 0) return 0;
    // The remainder keeps cut between 0 and size - 1, so the second piece never starts past the
    // end.
    const std::size_t cut = data[0] % (size);
    qvt::QVTDoodlePacketDecoder decoder;
    Sink sink;
    // Byte 0 is never fed. With size 10 and data[0] 14, cut is 4: bytes 1 to 3 go here and 4 to 9
    // next. A cut of 0 or 1 leaves this piece empty.
    decoder.decodeData(qvt::DoodleByteView(data + 1, cut > 0 ? cut - 1 : 0), &sink);
    decoder.decodeData(qvt::DoodleByteView(data + (cut > 0 ? cut : 1), size - (cut > 0 ? cut : 1)), &sink);
    return 0;
}
