#pragma once

// Cuts the whiteboard byte stream into packets by their 4-byte big-endian length.

#include "DoodleSDK/MessageRef/DoodleBytes.h"

#include <cstddef>

namespace qvt {

class PacketDecoderDelegate {
public:
    virtual ~PacketDecoderDelegate() = default;
    // One whole packet; the bytes are valid during the call only.
    virtual void packetDecoderDidDecode(DoodleByteView /*packet*/) {}
    // The stream cannot be framed any more; everything buffered is dropped.
    virtual void packetDecoderDecodeError() {}
};

class QVTDoodlePacketDecoder {
public:
    // Shortest packet: the header.
    static constexpr std::int32_t kMinPacketLength = 12;
    // Longest packet accepted. Page answers are cut at 30 kB; this leaves room for one very long
    // line while a hostile length cannot make the client buffer gigabytes.
    static constexpr std::int32_t kMaxPacketLength = 4 * 1024 * 1024;

    // Appends the bytes and hands every whole packet to the delegate, in order, before returning.
    void decodeData(DoodleByteView bytes, PacketDecoderDelegate* output);
    // Drops a partial packet (the stream that fed it ended).
    void resetBuffer();
    std::size_t bufferedBytes() const { return buffer_.size() - start_; }

private:
    DoodleBytes buffer_;
    std::size_t start_ = 0;  // first byte not yet handed on
    std::uint64_t resets_ = 0;
};

}  // namespace qvt
