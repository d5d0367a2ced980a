/*
 * Pings one IPv4 host and matches replies by sequence number to measure round trips. start()
 * creates a Run holding the descriptors and send times, and gives it to a reader thread that
 * resolves the name, opens the socket and waits for packets. sendPacket writes to that socket from
 * the caller's thread. What the reader finds reaches the delegate through the main queue, unless
 * its Run was stopped or replaced. The object's own fields have no lock, so its methods belong on
 * the main queue too.
 */
#include "Platform/Net/ICMPEcho.h"

#include "Platform/Runtime/MainQueue.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace qvt {

// Adds the bytes as big-endian 16-bit words, folds the carries back in and inverts. 08 00 00 00 00
// 01 00 01 sums to 0x0802 and gives 0xF7FD; with that stored in bytes 2 and 3 the sum is 0xFFFF
// and the result 0, which is what parseICMPPacket tests for. One fold can carry again, as 0x1FFFF
// does, hence the loop.
std::uint16_t icmpChecksum(std::string_view bytes) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2)
        sum += static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[i]) << 8 | static_cast<std::uint8_t>(bytes[i + 1]));
    if (i < bytes.size()) sum += static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[i]) << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::string makeICMPEchoRequest(std::uint16_t identifier, std::uint16_t sequence, std::string_view payload) {
    std::string p(8, '\0');
    p[0] = 8;
    p[4] = static_cast<char>(identifier >> 8);
    p[5] = static_cast<char>(identifier & 0xFF);
    p[6] = static_cast<char>(sequence >> 8);
    p[7] = static_cast<char>(sequence & 0xFF);
    p.append(payload);
    // Taken while bytes 2 and 3 are still zero, since the checksum covers its own field.
    const std::uint16_t sum = icmpChecksum(p);
    p[2] = static_cast<char>(sum >> 8);
    p[3] = static_cast<char>(sum & 0xFF);
    return p;
}

std::optional<ICMPEchoReply> parseICMPPacket(std::string_view bytes, bool withIPHeader) {
    ICMPEchoReply r;
    if (withIPHeader) {
        if (bytes.size() < 20) return std::nullopt;
        const auto first = static_cast<std::uint8_t>(bytes[0]);
        // The low four bits count 32-bit words: 0x45 means version 4 and 5 * 4 = 20 bytes, while
        // 0x46 means 24 because of options.
        const std::size_t headerLength = static_cast<std::size_t>(first & 0x0F) * 4;
        if ((first >> 4) != 4 || headerLength < 20 || headerLength > bytes.size()) return std::nullopt;
        if (static_cast<std::uint8_t>(bytes[9]) != IPPROTO_ICMP) return std::nullopt;
        r.ttl = static_cast<std::uint8_t>(bytes[8]);
        bytes.remove_prefix(headerLength);
    }
    if (bytes.size() < 8) return std::nullopt;
    if (icmpChecksum(bytes) != 0) return std::nullopt;
    r.type = static_cast<std::uint8_t>(bytes[0]);
    r.code = static_cast<std::uint8_t>(bytes[1]);
    r.identifier = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[4]) << 8 | static_cast<std::uint8_t>(bytes[5]));
    r.sequence = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[6]) << 8 | static_cast<std::uint8_t>(bytes[7]));
    r.payload = std::string(bytes.substr(8));
    return r;
}

namespace {

constexpr std::string_view kPayload = "QVTLive ping payload: 0123456789abcdefghijklmnopqrstuvwxyz";

// One socket's life: resolving and reading happen on a thread; reports go to the main queue.
class SystemICMPEcho final : public ICMPEcho, public std::enable_shared_from_this<SystemICMPEcho> {
public:
    explicit SystemICMPEcho(std::string host) : host_(std::move(host)) {}
    ~SystemICMPEcho() override { stop(); }

    const std::string& hostName() const override { return host_; }
    void setDelegate(std::weak_ptr<ICMPEchoDelegate> d) override { delegate_ = std::move(d); }

    void start() override {
        stop();
        auto run = std::make_shared<Run>();
        if (::pipe2(run->wake, O_CLOEXEC) != 0) {
            run->wake[0] = run->wake[1] = -1;
        }
        run_ = run;
        // The thread holds the Run but only a weak reference to this object, so a running ping
        // does not keep its owner alive.
        std::weak_ptr<SystemICMPEcho> weak = weak_from_this();
        run->thread = std::thread([weak, run, host = host_, id = identifier_] { work(weak, run, host, id); });
    }

    // The flag is set before the byte is written, so the woken reader finds it set. Detaching must
    // come before the last reference to the Run goes, because destroying a joinable std::thread
    // ends the program.
    void stop() override {
        auto run = std::move(run_);
        if (!run) return;
        run->stopping = true;
        if (run->wake[1] >= 0) {
            char c = 1;
            [[maybe_unused]] auto n = ::write(run->wake[1], &c, 1);
        }
        // The thread may sit in a slow name lookup: it is let go, ends on its own and reports nothing more.
        if (run->thread.joinable()) run->thread.detach();
    }

    // Does not use the number up: two calls without a send in between give the same packet.
    std::string makePacket() override {
        const std::uint16_t seq = nextSequence_;
        return makeICMPEchoRequest(identifier_, seq, kPayload);
    }

    // Each call takes a number, even when no socket is open yet; after 65535 they start again at
    // 0.
    void sendPacket(const std::string& packet) override {
        const std::uint16_t seq = nextSequence_++;
        auto run = run_;
        auto d = delegate_.lock();
        if (!run || run->fd < 0) {
            if (d) d->pingDidFailToSendPacket(*this, packet, seq, "not started");
            return;
        }
        // The sequence number in the packet is the one handed out now.
        std::string p = packet.size() >= 8 ? packet : makeICMPEchoRequest(identifier_, seq, kPayload);
        p[6] = static_cast<char>(seq >> 8);
        p[7] = static_cast<char>(seq & 0xFF);
        // The new sequence number invalidates the old checksum, whose bytes must be zero while a
        // fresh one is computed.
        p[2] = p[3] = 0;
        const std::uint16_t sum = icmpChecksum(p);
        p[2] = static_cast<char>(sum >> 8);
        p[3] = static_cast<char>(sum & 0xFF);
        {
            std::lock_guard lock(run->mutex);
            // Noted before sending, since the reader may receive the answer before sendto returns.
            run->sent[seq] = std::chrono::steady_clock::now();
        }
        ssize_t n = ::sendto(run->fd, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&run->address),
                             sizeof run->address);
        if (!d) return;
        if (n == static_cast<ssize_t>(p.size()))
            d->pingDidSendPacket(*this, p, seq);
        else
            d->pingDidFailToSendPacket(*this, p, seq, std::strerror(errno));
    }

    std::string hostAddressText() const override { return address_; }
    std::uint16_t nextSequenceNumber() const override { return nextSequence_; }

private:
    // State shared by the object, its reader thread and queued reports; the last of them to let go
    // closes the descriptors, so they are never closed under a waiting poll.
    struct Run {
        std::atomic<bool> stopping{false};
        int fd = -1;
        bool raw = false;
        int wake[2] = {-1, -1};
        sockaddr_in address{};
        std::mutex mutex;
        std::map<std::uint16_t, std::chrono::steady_clock::time_point> sent;
        std::thread thread;
        ~Run() {
            if (fd >= 0) ::close(fd);
            if (wake[0] >= 0) ::close(wake[0]);
            if (wake[1] >= 0) ::close(wake[1]);
        }
    };

    static void report(const std::weak_ptr<SystemICMPEcho>& weak, const std::shared_ptr<Run>& run,
                       std::function<void(SystemICMPEcho&, ICMPEchoDelegate&)> f) {
        dispatchMain([weak, run, f] {
            auto self = weak.lock();
            // Checked when the block runs, not when it is queued: stop() or a restart may have
            // happened in between, and comparing run_ drops what an earlier Run still had to say.
            if (!self || self->run_ != run || run->stopping) return;
            if (auto d = self->delegate_.lock()) f(*self, *d);
        });
    }

    static void work(std::weak_ptr<SystemICMPEcho> weak, std::shared_ptr<Run> run, std::string host,
                     std::uint16_t identifier) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
            report(weak, run, [host](SystemICMPEcho& s, ICMPEchoDelegate& d) { d.pingDidFail(s, "cannot resolve " + host); });
            return;
        }
        run->address = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
        ::freeaddrinfo(found);
        // A datagram ICMP socket needs no raw socket privilege. On Linux it delivers messages
        // without the IP header, while a raw socket includes it, so the raw flag later tells
        // parseICMPPacket what to expect.
        run->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (run->fd < 0) {
            run->fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
            run->raw = run->fd >= 0;
        }
        if (run->fd < 0) {
            const std::string why = std::strerror(errno);
            report(weak, run, [why](SystemICMPEcho& s, ICMPEchoDelegate& d) {
                d.pingDidFail(s, "no ICMP socket (unprivileged ICMP not allowed here, and no raw sockets): " + why);
            });
            return;
        }
        // Asks for the TTL as a control message, its source when no IP header is delivered.
        int on = 1;
        ::setsockopt(run->fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
        // The wake pipe exists before the thread starts (stop() writes to it).
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &run->address.sin_addr, text, sizeof text);
        const std::string address = text;
        report(weak, run, [address](SystemICMPEcho& s, ICMPEchoDelegate& d) {
            s.address_ = address;
            d.pingDidStartWithAddress(s, address);
        });
        char buffer[2048];
        char control[256];
        while (!run->stopping) {
            pollfd p[2] = {{run->fd, POLLIN, 0}, {run->wake[0], POLLIN, 0}};
            if (::poll(p, run->wake[0] >= 0 ? 2 : 1, run->wake[0] >= 0 ? -1 : 200) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (run->stopping || (p[1].revents & POLLIN)) return;
            iovec iov{buffer, sizeof buffer};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            ssize_t n = ::recvmsg(run->fd, &msg, 0);
            if (n <= 0) continue;
            // Taken before parsing, so that work does not count as round trip time.
            const auto now = std::chrono::steady_clock::now();
            int ttl = -1;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
            std::string packet(buffer, static_cast<std::size_t>(n));
            auto reply = parseICMPPacket(packet, run->raw);
            if (reply && reply->ttl >= 0) ttl = reply->ttl;
            std::optional<double> elapsed;
            // A raw socket sees every ICMP message of the host: only our own identifier counts.
            const bool ours = reply && (!run->raw || reply->identifier == identifier);
            // Type 0 is an echo reply. Removing the entry lets each send be answered once: a
            // second reply with sequence 7 finds nothing, leaves elapsed empty and is reported as
            // unexpected.
            if (ours && reply->type == 0) {
                std::lock_guard lock(run->mutex);
                if (auto it = run->sent.find(reply->sequence); it != run->sent.end()) {
                    elapsed = std::chrono::duration<double>(now - it->second).count();
                    run->sent.erase(it);
                }
            }
            if (ours && elapsed) {
                const auto seq = reply->sequence;
                const double e = *elapsed;
                report(weak, run, [ttl, seq, e](SystemICMPEcho& s, ICMPEchoDelegate& d) { d.pingDidReceiveResponse(s, ttl, seq, e); });
            } else {
                // Also reached by packets that fail to parse and, on a raw socket, by messages
                // meant for other programs.
                report(weak, run, [packet](SystemICMPEcho& s, ICMPEchoDelegate& d) { d.pingDidReceiveUnexpectedPacket(s, packet); });
            }
        }
    }

    std::string host_;
    std::weak_ptr<ICMPEchoDelegate> delegate_;
    std::shared_ptr<Run> run_;
    std::string address_;
    std::uint16_t nextSequence_ = 0;
    // The low 16 bits of the process id, so 70000 gives 4464. On Linux a datagram ICMP socket puts
    // its own identifier into the packet, which is why only raw mode compares this one.
    std::uint16_t identifier_ = static_cast<std::uint16_t>(::getpid() & 0xFFFF);
};

}  // namespace

// Shared ownership is needed here: without it weak_from_this() gives an empty reference and the
// reader's reports are all dropped.
std::shared_ptr<ICMPEcho> makeSystemICMPEcho(const std::string& hostName) {
    return std::make_shared<SystemICMPEcho>(hostName);
}

}  // namespace qvt
