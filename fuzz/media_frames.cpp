// Media service byte stream: framer (small frames and large ones in pooled buffers), then the message
// decoder, then a received video frame (BGRA or I420) as an image and written straight into rows.

#include "Platform/MediaService/MediaCodec.h"
#include "Platform/MediaService/MediaTestCard.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte chooses where the stream is split, so frames also arrive in pieces.
    if (size == 0) return 0;
    const std::size_t cut = 1 + data[0] % size;
    qvt::MediaFrameReader reader;
    std::vector<qvt::MediaFrameReader::Frame> frames;
    const std::span<const std::uint8_t> all(data + 1, size - 1);
    const std::size_t first = std::min(cut - 1, all.size());
    if (reader.push(all.subspan(0, first), frames)) (void)reader.push(all.subspan(first), frames);
    for (const auto& frame : frames) {
        auto message = qvt::decodeMediaMessage(frame.type, frame.body);
        if (message && message->type == qvt::MediaMessageType::Video) {
            (void)qvt::imageFromMediaVideo(message->format, message->width, message->height, message->data);
            if (auto make = qvt::videoFrameMakerFor(message->format, message->width, message->height, message->data)) {
                (void)make();
                // Written straight into rows wider than the frame, as into a window's back buffer.
                const std::ptrdiff_t stride = std::ptrdiff_t{make.width()} * 4 + 64;
                std::vector<std::uint8_t> rows(static_cast<std::size_t>(stride) * static_cast<std::size_t>(make.height()));
                if (!rows.empty()) (void)make.write(rows.data(), stride);
            }
        }
        if (message) (void)qvt::encodeMediaMessage(*message);
    }
    return 0;
}
