// ICMP messages as they arrive on a ping socket, with and without the IPv4 header.

#include "Platform/Net/ICMPEcho.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (bool withHeader : {false, true}) {
        auto r = qvt::parseICMPPacket(bytes, withHeader);
        if (!r) continue;
        // A parsed message fits the input and re-encodes to a message with a valid checksum.
        if (r->payload.size() + 8 > size) __builtin_trap();
        if (qvt::icmpChecksum(qvt::makeICMPEchoRequest(r->identifier, r->sequence, r->payload)) != 0) __builtin_trap();
    }
    return 0;
}
