// Media service byte stream as a receiver with a shared ring sees it: framer, message decoder, then
// every ring notice resolved against a ring of a known size and its pixels read (as a view would), and
// every ring offer's file checked as the client checks it before mapping.

#include "Platform/MediaService/MediaCodec.h"
#include "Platform/MediaService/MediaRing.h"
#include "Platform/MediaService/MediaTestCard.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto ring = qvt::MediaRing::anonymous(1u << 20);
    if (!ring) return 0;
    qvt::MediaFrameReader reader;
    std::vector<qvt::MediaFrameReader::Frame> frames;
    (void)reader.push(std::span<const std::uint8_t>(data, size), frames);
    std::vector<qvt::MediaMessage> held;  // frames held past later notices, as views hold them
    for (const auto& frame : frames) {
        auto message = qvt::decodeMediaMessage(frame.type, frame.body);
        if (!message) continue;
        if (message->type == qvt::MediaMessageType::RingOffer) {
            std::string why;
            (void)qvt::MediaRing::open(message->message, message->ringSize, qvt::MediaRing::kAskBytes, 0, &why);
        }
        if (message->type != qvt::MediaMessageType::RingVideo) continue;
        std::string error;
        if (!ring->resolve(*message, &error)) continue;
        unsigned sum = 0;
        for (const std::uint8_t b : message->data.span()) sum += b;
        if (sum == 0xFFFFFFFFu) return 0;  // keeps the read
        if (auto make = qvt::videoFrameMakerFor(message->format, message->width, message->height, message->data)) (void)make();
        held.push_back(std::move(*message));
    }
    held.clear();
    (void)ring->takeReleases();
    return 0;
}
