// The route netlink socket, read through Asio on a thread of its own.

#include "Base/HTTP/NetworkReachabilitySystem.h"

#include <boost/asio/generic/raw_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <thread>

namespace qvt {

namespace {

constexpr std::string_view kNetlinkErrorDomain = "NSPOSIXErrorDomain";

// Keeps the errno value as the error's code, which lets the receiver tell ENOBUFS from other
// failures.
QVTError posixError(const boost::system::error_code& ec, const std::string& what) {
    return QVTError(std::string(kNetlinkErrorDomain), ec.value(),
                    boost::json::object{{"NSLocalizedDescription", what + ": " + ec.message()}});
}

class AsioNetlinkSource final : public NetlinkSource {
public:
    // Joins the thread before the members it uses are destroyed; a std::thread destroyed while
    // joinable would terminate the process.
    ~AsioNetlinkSource() override { stop(); }

    void start(Datagram datagram, Failure failed) override {
        // Ending an earlier run first means no thread is using the callbacks while they are
        // replaced.
        stop();
        datagram_ = std::move(datagram);
        failed_ = std::move(failed);
        // After io_.stop() the context stays stopped, and run() would return at once without this.
        io_.restart();
        boost::system::error_code ec;
        socket_.open(boost::asio::generic::raw_protocol(AF_NETLINK, NETLINK_ROUTE), ec);
        if (!ec) {
            sockaddr_nl local{};
            local.nl_family = AF_NETLINK;
            local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                              RTMGRP_IPV6_ROUTE;
            socket_.bind(boost::asio::generic::raw_protocol::endpoint(&local, sizeof local, NETLINK_ROUTE), ec);
        }
        // This failure is reported on the calling thread, before any reader thread exists.
        if (ec) {
            boost::system::error_code ignored;
            socket_.close(ignored);
            if (failed_) failed_(posixError(ec, "route netlink socket refused"));
            return;
        }
        // Queued before the thread starts, since run() returns as soon as it has no work.
        receive();
        thread_ = std::thread([this] { io_.run(); });
    }

    void requestDump(NetlinkDump dump) override {
        auto request = netlinkDumpRequest(dump, ++sequence_);
        // Posted so that sending happens on the thread that also reads the socket; the atomic
        // counter allows requests from different threads.
        boost::asio::post(io_, [this, request = std::move(request)] {
            if (!socket_.is_open()) return;
            sockaddr_nl kernel{};
            kernel.nl_family = AF_NETLINK;
            boost::system::error_code ec;
            socket_.send_to(boost::asio::buffer(request),
                            boost::asio::generic::raw_protocol::endpoint(&kernel, sizeof kernel, NETLINK_ROUTE), 0, ec);
            if (ec && failed_) failed_(posixError(ec, "route netlink request not sent"));
        });
    }

    // The socket is closed after the join, so no handler is using it then. Must not be called from
    // the datagram or failure callback while reading: those run on the thread being joined.
    void stop() override {
        if (thread_.joinable()) {
            io_.stop();
            thread_.join();
        }
        boost::system::error_code ignored;
        socket_.close(ignored);
    }

private:
    void receive() {
        socket_.async_receive(boost::asio::buffer(buffer_), [this](const boost::system::error_code& ec, std::size_t n) {
            // Closing the socket cancels the pending read with this code; returning keeps the old
            // handler from starting another read.
            if (ec == boost::asio::error::operation_aborted) return;
            if (ec) {
                if (failed_) failed_(posixError(ec, "route netlink read"));
                // An overrun leaves the socket usable; anything else ends the watch.
                if (ec.value() != ENOBUFS) return;
            } else if (datagram_) {
                // The span points into buffer_, which the next read overwrites, so it is valid
                // only during the callback.
                datagram_(std::span<const std::uint8_t>(buffer_.data(), n));
            }
            receive();
        });
    }

    // Declared before socket_, which is built on it and must be destroyed first.
    boost::asio::io_context io_;
    boost::asio::generic::raw_protocol::socket socket_{io_};
    std::thread thread_;
    std::array<std::uint8_t, 64 * 1024> buffer_{};
    std::atomic<std::uint32_t> sequence_{0};
    Datagram datagram_;
    Failure failed_;
};

}  // namespace

std::shared_ptr<NetlinkSource> makeSystemNetlinkSource() { return std::make_shared<AsioNetlinkSource>(); }

}  // namespace qvt
