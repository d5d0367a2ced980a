// A SOCKS5 proxy's CONNECT reply, in whatever pieces it arrives: the parser takes exactly the reply.

#include "Platform/Net/Socks5.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses where the input is split, the rest is the stream.
    const std::size_t split = data[0] % size;
    const std::uint8_t* stream = data + 1;
    const std::size_t n = size - 1;
    qvt::Socks5ReplyParser whole, parts;
    const std::size_t takenWhole = whole.feed(stream, n);
    std::size_t takenParts = parts.feed(stream, split < n ? split : n);
    takenParts += parts.feed(stream + takenParts, n - takenParts);
    // Never more than the longest reply (4 + 1 + 255 + 2), the same however split, and Done only with
    // all of the reply taken.
    if (takenWhole > 262 || takenWhole > n) __builtin_trap();
    if (whole.state() != parts.state()) __builtin_trap();
    if (whole.state() == qvt::Socks5ReplyParser::State::Done &&
        (takenWhole != takenParts || whole.boundPort() != parts.boundPort() || whole.boundAddress() != parts.boundAddress()))
        __builtin_trap();
    if (whole.state() == qvt::Socks5ReplyParser::State::NeedMore && (takenWhole != n || whole.missing() == 0)) __builtin_trap();
    return 0;
}
