/*
 * Collects incoming bytes in one buffer and passes each complete packet to the delegate as a view
 * into that buffer. The length covers the whole packet, its own four bytes included, so start_
 * moves on by exactly that much. Leftover bytes wait for the next call.
 */
#include "DoodleSDK/MessageRef/QVTDoodlePacketDecoder.h"

#include "Base/Logging/Log.h"

#include <algorithm>

namespace qvt {

void QVTDoodlePacketDecoder::decodeData(DoodleByteView bytes, PacketDecoderDelegate* output) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    for (;;) {
        const std::size_t available = buffer_.size() - start_;
        if (available < 4) {
            if (available > 0)
                QVT_LOG_DEBUG(QVTDoodleLogger::sharedLogger(), "涂鸦报文长度少于4字节，等待下一个数据包");
            break;
        }
        const std::int32_t length = doodleReadI32(buffer_.data() + start_);
        if (length < kMinPacketLength || length > kMaxPacketLength) {
            QVT_LOG_ERROR(QVTDoodleLogger::sharedLogger(),
                          "读取到的packageLength 长度错误 {} (accepted {}..{}), buffered {}", length,
                          kMinPacketLength, kMaxPacketLength, available);
            // After a bad length the next packet boundary is unknown, so nothing behind it can be
            // cut.
            resetBuffer();
            if (output) output->packetDecoderDecodeError();
            return;
        }
        const auto want = static_cast<std::size_t>(length);
        if (available < want) break;
        const std::size_t at = start_;
        // Moved before the call, so bufferedBytes() no longer counts this packet while the
        // delegate runs.
        start_ += want;
        // The delegate may reset us from inside the call (a leave answer drops what follows).
        const std::uint64_t resets = resets_;
        if (output) output->packetDecoderDidDecode(DoodleByteView(buffer_.data() + at, want));
        if (resets_ != resets) return;
    }
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > 0 && start_ >= buffer_.size() / 2) {
        // Shifts the tail only once half is used up: of 100 bytes, start_ 60 moves 40 down, start_
        // 20 waits.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
}

void QVTDoodlePacketDecoder::resetBuffer() {
    ++resets_;
    std::fill(buffer_.begin(), buffer_.end(), 0);
    DoodleBytes().swap(buffer_);
    start_ = 0;
}

}  // namespace qvt
