#pragma once

// ICMP echo (ping) towards one host: resolve, open a socket (an unprivileged ICMP datagram socket where the
// system allows it, else a raw socket, which needs root), send echo requests with growing sequence numbers
// and report what comes back. Every report reaches the delegate on the main queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

class ICMPEcho;

class ICMPEchoDelegate {
public:
    virtual ~ICMPEchoDelegate() = default;
    virtual void pingDidStartWithAddress(ICMPEcho& ping, const std::string& address) { (void)ping, (void)address; }
    virtual void pingDidFail(ICMPEcho& ping, const std::string& error) { (void)ping, (void)error; }
    virtual void pingDidSendPacket(ICMPEcho& ping, const std::string& packet, std::uint16_t sequence) {
        (void)ping, (void)packet, (void)sequence;
    }
    virtual void pingDidFailToSendPacket(ICMPEcho& ping, const std::string& packet, std::uint16_t sequence,
                                         const std::string& error) {
        (void)ping, (void)packet, (void)sequence, (void)error;
    }
    // `elapsed` in seconds since the request went out.
    virtual void pingDidReceiveResponse(ICMPEcho& ping, int ttl, std::uint16_t sequence, double elapsed) {
        (void)ping, (void)ttl, (void)sequence, (void)elapsed;
    }
    virtual void pingDidReceiveUnexpectedPacket(ICMPEcho& ping, const std::string& packet) { (void)ping, (void)packet; }
};

// The facility as the ping service drives it; tests hand in fakes.
class ICMPEcho {
public:
    virtual ~ICMPEcho() = default;
    virtual const std::string& hostName() const = 0;
    virtual void setDelegate(std::weak_ptr<ICMPEchoDelegate> delegate) = 0;
    // Resolves the host and opens the socket; reports started or failed.
    virtual void start() = 0;
    virtual void stop() = 0;
    // An echo request with the default payload and the next sequence number.
    virtual std::string makePacket() = 0;
    virtual void sendPacket(const std::string& packet) = 0;
    // The resolved address as text (empty before the start).
    virtual std::string hostAddressText() const = 0;
    // The sequence number the next packet gets (one more per packet, across stops and starts).
    virtual std::uint16_t nextSequenceNumber() const = 0;
};

using ICMPEchoFactory = std::function<std::shared_ptr<ICMPEcho>(const std::string& hostName)>;

// The real facility over the system's sockets.
std::shared_ptr<ICMPEcho> makeSystemICMPEcho(const std::string& hostName);

// An echo packet as it arrives: with the IPv4 header (raw sockets) or without (datagram sockets).
struct ICMPEchoReply {
    std::uint8_t type = 0;
    std::uint8_t code = 0;
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    int ttl = -1;  // from the IPv4 header, when there was one
    std::string payload;
};
// None for anything that is not a whole ICMP message (short, bad header length, bad checksum).
std::optional<ICMPEchoReply> parseICMPPacket(std::string_view bytes, bool withIPHeader);
// An echo request (type 8) with the checksum filled in.
std::string makeICMPEchoRequest(std::uint16_t identifier, std::uint16_t sequence, std::string_view payload);
std::uint16_t icmpChecksum(std::string_view bytes);

}  // namespace qvt
