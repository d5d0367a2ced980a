#pragma once

// SOCKS5 (RFC 1928) with user name and password (RFC 1929) on a blocking or non-blocking socket: the
// greeting, the authentication and one CONNECT request, each answer read exactly (partial reads
// looped), every wait bounded.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

// Reads a CONNECT reply: VER REP RSV ATYP, then the bound address (4 bytes for ATYP 1, a length byte
// and that many bytes for ATYP 3, 16 bytes for ATYP 4) and the 2-byte port. Fed any split of the
// bytes; never reads past the reply.
class Socks5ReplyParser {
public:
    enum class State { NeedMore, Done, Failed };

    // Takes bytes from `data` up to the end of the reply; answers how many it took.
    std::size_t feed(const std::uint8_t* data, std::size_t size);
    State state() const { return state_; }
    // Bytes still needed before the reply can be complete (at least 1 while NeedMore).
    std::size_t missing() const;
    // After Done: the reply code (0 succeeded), the address type and the bound address and port.
    std::uint8_t reply() const { return reply_; }
    std::uint8_t addressType() const { return atyp_; }
    // Dotted IPv4, IPv6 text or the domain name.
    std::string boundAddress() const;
    std::uint16_t boundPort() const { return port_; }
    // Why parsing failed ("version", "reserved", "address type").
    const std::string& failure() const { return failure_; }

private:
    State state_ = State::NeedMore;
    std::string bytes_;
    std::size_t need_ = 4;
    std::uint8_t reply_ = 0, atyp_ = 0;
    std::uint16_t port_ = 0;
    std::string failure_;
};

// Where a handshake stopped.
enum class Socks5Error {
    None,
    Resolve,             // the proxy host is not an address (and was not resolved)
    Socket,              // no socket, or it could not be made non-blocking
    ConnectFailed,       // the TCP connection to the proxy failed or did not complete in time
    GreetingSendFailed,
    GreetingWait,        // the socket did not become writable or readable in time (greeting, auth)
    NotVersion5,         // the answer to a greeting that offered authentication was not version 5
    NoAcceptableMethod,  // the proxy chose no method we offered
    FieldTooLong,        // user name, password or host over 255 bytes: not sent
    AuthSendFailed,
    AuthRefused,
    RequestWait,         // not writable or readable in time for the CONNECT request
    RequestSendFailed,
    RequestRefused,      // a reply code other than 0
    BadReply,            // the reply broke the protocol
};

std::string_view socks5ErrorName(Socks5Error error);

struct Socks5Credentials {
    bool needsAuth = false;
    std::string user;
    std::string password;
};

// Bounded waits: `tries` waits of `interval` seconds each.
struct Socks5Waits {
    double interval = 2.0;
    int tries = 1;
};

// Runs greeting, authentication (when asked for and both fields are present) and a CONNECT to
// `host`:`port` (sent as a domain name) on `fd`, already connected (or connecting) to the proxy.
// On None the socket is a tunnel to the destination and nothing of the reply is left unread.
Socks5Error socks5Handshake(int fd, const Socks5Credentials& credentials, std::string_view host, std::uint16_t port,
                            const Socks5Waits& waits, Socks5ReplyParser* reply = nullptr);

// Waits until `fd` is writable (a connect in progress completed) within the waits; false on a time-out
// or a failed connect.
bool socks5WaitConnected(int fd, const Socks5Waits& waits);

}  // namespace qvt
