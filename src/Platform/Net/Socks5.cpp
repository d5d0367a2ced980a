/*
 * Carries a SOCKS5 client handshake over a socket the caller owns, and parses the proxy's reply
 * step by step. The handshake sends the greeting, the optional login and the CONNECT request
 * strictly in that order, reading each answer in full before it sends the next message. Sending
 * and receiving go through one poll-based wait, which is what bounds them. The reply parser tells
 * the handshake how many bytes it may read next, so that bytes the destination sends after the
 * reply stay in the socket.
 */
#include "Platform/Net/Socks5.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace qvt {

// `need_` is the reply length known so far, counted from its first byte, and grows as the header
// explains itself. An IPv4 reply goes from 4 to 10; a domain reply goes from 4 to 5 and then to
// its full length. A call that ends between these points keeps its bytes for the next one.
std::size_t Socks5ReplyParser::feed(const std::uint8_t* data, std::size_t size) {
    std::size_t taken = 0;
    while (state_ == State::NeedMore && taken < size) {
        const std::size_t n = std::min(need_ - bytes_.size(), size - taken);
        bytes_.append(reinterpret_cast<const char*>(data + taken), n);
        taken += n;
        if (bytes_.size() < need_) break;
        if (need_ == 4) {
            if (static_cast<std::uint8_t>(bytes_[0]) != 5) {
                state_ = State::Failed;
                failure_ = "version";
                break;
            }
            if (bytes_[2] != 0) {
                state_ = State::Failed;
                failure_ = "reserved";
                break;
            }
            reply_ = static_cast<std::uint8_t>(bytes_[1]);
            atyp_ = static_cast<std::uint8_t>(bytes_[3]);
            if (atyp_ == 1)
                need_ = 4 + 4 + 2;
            else if (atyp_ == 4)
                need_ = 4 + 16 + 2;
            else if (atyp_ == 3)
                need_ = 5;  // the length byte first
            else {
                state_ = State::Failed;
                failure_ = "address type";
            }
            // After an unknown address type the state is Failed, so this ends the loop instead of
            // reading on.
            continue;
        }
        if (atyp_ == 3 && need_ == 5) {
            // Five header bytes, the name and two port bytes: a name of 11 bytes makes 18.
            need_ = 5 + static_cast<std::uint8_t>(bytes_[4]) + 2;
            continue;
        }
        // The port closes the reply, high byte first: 0x01 0xBB gives 443.
        port_ = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes_[need_ - 2]) << 8 |
                                           static_cast<std::uint8_t>(bytes_[need_ - 1]));
        state_ = State::Done;
    }
    return taken;
}

std::size_t Socks5ReplyParser::missing() const { return state_ == State::NeedMore ? need_ - bytes_.size() : 0; }

std::string Socks5ReplyParser::boundAddress() const {
    if (state_ != State::Done) return "";
    char text[INET6_ADDRSTRLEN] = {};
    if (atyp_ == 1) {
        inet_ntop(AF_INET, bytes_.data() + 4, text, sizeof text);
        return text;
    }
    if (atyp_ == 4) {
        inet_ntop(AF_INET6, bytes_.data() + 4, text, sizeof text);
        return text;
    }
    // The name has no terminator; its length byte at index 4 says where it stops.
    return bytes_.substr(5, static_cast<std::uint8_t>(bytes_[4]));
}

std::string_view socks5ErrorName(Socks5Error error) {
    switch (error) {
        case Socks5Error::None: return "none";
        case Socks5Error::Resolve: return "resolve";
        case Socks5Error::Socket: return "socket";
        case Socks5Error::ConnectFailed: return "connect failed";
        case Socks5Error::GreetingSendFailed: return "greeting send failed";
        case Socks5Error::GreetingWait: return "greeting wait";
        case Socks5Error::NotVersion5: return "not version 5";
        case Socks5Error::NoAcceptableMethod: return "no acceptable method";
        case Socks5Error::FieldTooLong: return "field too long";
        case Socks5Error::AuthSendFailed: return "auth send failed";
        case Socks5Error::AuthRefused: return "auth refused";
        case Socks5Error::RequestWait: return "request wait";
        case Socks5Error::RequestSendFailed: return "request send failed";
        case Socks5Error::RequestRefused: return "request refused";
        case Socks5Error::BadReply: return "bad reply";
    }
    return "unknown";
}

namespace {

// Waits up to `tries` times for `interval` seconds, so 2.0 and 1 give one poll of 2000 ms; a count
// below 1 still polls once. An interrupted poll starts again at full length and uses up no try.
bool waitFor(int fd, short events, const Socks5Waits& waits) {
    const int ms = static_cast<int>(waits.interval * 1000);
    for (int i = 0; i < std::max(1, waits.tries); ++i) {
        pollfd p{fd, events, 0};
        int rc = ::poll(&p, 1, ms);
        if (rc < 0 && errno == EINTR) {
            --i;
            continue;
        }
        if (rc < 0) return false;
        // Hang-up and error count as ready, so that the following send, recv or SO_ERROR query
        // finds out what happened.
        if (rc > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
    return false;
}

// Wait means the socket did not become ready or, when receiving, that the peer closed or recv
// failed; Failed is given only for a send that went wrong.
enum class Io { Ok, Wait, Failed };

// The waits apply to each round, so a message that leaves in several parts gets a fresh allowance
// for each part.
Io sendAll(int fd, const std::string& bytes, const Socks5Waits& waits) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (!waitFor(fd, POLLOUT, waits)) return Io::Wait;
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which ends the
        // process by default.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n <= 0) return Io::Failed;
        sent += static_cast<std::size_t>(n);
    }
    return Io::Ok;
}

// Exactly `count` bytes; a peer that closes or stays silent is a failed wait.
Io receiveExactly(int fd, std::uint8_t* out, std::size_t count, const Socks5Waits& waits) {
    std::size_t got = 0;
    while (got < count) {
        if (!waitFor(fd, POLLIN, waits)) return Io::Wait;
        ssize_t n = ::recv(fd, out + got, count - got, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        // Zero bytes means the peer closed before the answer was whole.
        if (n <= 0) return Io::Wait;
        got += static_cast<std::size_t>(n);
    }
    return Io::Ok;
}

}  // namespace

// A connect in progress makes the socket writable when it fails as well as when it succeeds;
// SO_ERROR tells the two apart.
bool socks5WaitConnected(int fd, const Socks5Waits& waits) {
    if (!waitFor(fd, POLLOUT, waits)) return false;
    int error = 0;
    socklen_t len = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
}

Socks5Error socks5Handshake(int fd, const Socks5Credentials& credentials, std::string_view host, std::uint16_t port,
                            const Socks5Waits& waits, Socks5ReplyParser* replyOut) {
    // A length byte carries each field: longer ones are refused, never cut or copied past.
    if (credentials.user.size() > 255 || credentials.password.size() > 255 || host.size() > 255)
        return Socks5Error::FieldTooLong;
    // With either field empty the login method is not offered at all, even if `needsAuth` is set.
    const bool offerAuth = credentials.needsAuth && !credentials.user.empty() && !credentials.password.empty();
    // The explicit lengths matter: built from the bare literal, the string would stop at the first
    // zero byte.
    const std::string greeting = offerAuth ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3);
    switch (sendAll(fd, greeting, waits)) {
        case Io::Ok: break;
        case Io::Wait: return Socks5Error::GreetingWait;
        case Io::Failed: return Socks5Error::GreetingSendFailed;
    }
    std::uint8_t choice[2];
    if (receiveExactly(fd, choice, 2, waits) != Io::Ok) return Socks5Error::GreetingWait;
    if (offerAuth) {
        if (choice[0] != 5) return Socks5Error::NotVersion5;
        // The proxy may also pick method 0 although a login was offered; then the login is skipped
        // and the request follows directly.
        if (choice[1] == 2) {
            std::string auth;
            auth += '\x01';
            // The size check at the top guarantees that this length, and those below, fit in one
            // byte.
            auth += static_cast<char>(credentials.user.size());
            auth += credentials.user;
            auth += static_cast<char>(credentials.password.size());
            auth += credentials.password;
            switch (sendAll(fd, auth, waits)) {
                case Io::Ok: break;
                case Io::Wait: return Socks5Error::GreetingWait;
                case Io::Failed: return Socks5Error::AuthSendFailed;
            }
            std::uint8_t status[2];
            if (receiveExactly(fd, status, 2, waits) != Io::Ok) return Socks5Error::GreetingWait;
            if (status[1] != 0) return Socks5Error::AuthRefused;
        } else if (choice[1] != 0) {
            return Socks5Error::NoAcceptableMethod;
        }
    } else if (choice[0] != 5 || choice[1] != 0) {
        return Socks5Error::NoAcceptableMethod;
    }
    // Version 5, CONNECT, a reserved zero and address type 3. The host goes out as a name even
    // when it is numeric text, so resolving is left to the proxy.
    std::string request("\x05\x01\x00\x03", 4);
    request += static_cast<char>(host.size());
    request += host;
    request += static_cast<char>(port >> 8);
    request += static_cast<char>(port & 0xFF);
    switch (sendAll(fd, request, waits)) {
        case Io::Ok: break;
        case Io::Wait: return Socks5Error::RequestWait;
        case Io::Failed: return Socks5Error::RequestSendFailed;
    }
    Socks5ReplyParser parser;
    while (parser.state() == Socks5ReplyParser::State::NeedMore) {
        // Sized for the longest reply, 4 + 1 + 255 + 2 bytes; the largest single request is 257,
        // the rest of a 255-byte name with its port.
        std::uint8_t buffer[262];
        const std::size_t want = parser.missing();
        if (receiveExactly(fd, buffer, want, waits) != Io::Ok) return Socks5Error::RequestWait;
        parser.feed(buffer, want);
    }
    // Copied before the verdict, so the caller can read the reply code or the parse failure when
    // the result is not None.
    if (replyOut) *replyOut = parser;
    if (parser.state() == Socks5ReplyParser::State::Failed) return Socks5Error::BadReply;
    return parser.reply() == 0 ? Socks5Error::None : Socks5Error::RequestRefused;
}

}  // namespace qvt
