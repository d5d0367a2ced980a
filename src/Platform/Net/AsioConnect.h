#pragma once

// Asio connects of our own sockets through the replaceable connect function: the socket is opened
// non-blocking and its native handle handed to qvtConnect; an in-progress connect is then awaited on
// the socket's executor. Each endpoint of a resolution is tried in turn, as asio::async_connect does.
// A diverting hook completes its handshake inside qvtConnect, so the socket is usable once it answers.

#include "Platform/Net/Connect.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include <cerrno>
#include <memory>
#include <vector>
#include <sys/socket.h>

namespace qvt {

namespace asio_connect_detail {

template <class Socket, class Handler>
void connectOne(Socket& socket, const boost::asio::ip::tcp::endpoint& endpoint, Handler handler) {
    using boost::system::error_code;
    error_code ec;
    if (socket.is_open()) socket.close(ec);
    socket.open(endpoint.protocol(), ec);
    if (!ec) socket.non_blocking(true, ec);
    if (ec) {
        boost::asio::post(socket.get_executor(), [handler = std::move(handler), ec]() mutable { handler(ec); });
        return;
    }
    const int rc = qvtConnect(socket.native_handle(), endpoint.data(), static_cast<socklen_t>(endpoint.size()));
    const int err = rc == 0 ? 0 : errno;
    if (rc != 0 && (err == EINPROGRESS || err == EAGAIN)) {
        socket.async_wait(Socket::wait_write,
                          [&socket, handler = std::move(handler)](error_code waited) mutable {
                              if (waited) return handler(waited);
                              int soError = 0;
                              socklen_t length = sizeof soError;
                              if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_ERROR, &soError, &length) != 0)
                                  soError = errno;
                              // A hook that failed may already have read the error: no peer, no connection.
                              sockaddr_storage peer{};
                              socklen_t peerLength = sizeof peer;
                              if (soError == 0 &&
                                  ::getpeername(socket.native_handle(), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
                                  soError = ENOTCONN;
                              handler(error_code(soError, boost::system::system_category()));
                          });
        return;
    }
    boost::asio::post(socket.get_executor(), [handler = std::move(handler), err]() mutable {
        handler(error_code(err, boost::system::system_category()));
    });
}

template <class Socket, class Attempt>
void connectFrom(Socket& socket, std::shared_ptr<Attempt> attempt) {
    const auto endpoint = attempt->endpoints[attempt->next++];
    connectOne(socket, endpoint, [&socket, attempt, endpoint](boost::system::error_code ec) {
        const bool failed = ec && ec != boost::asio::error::operation_aborted;
        if (failed && attempt->next < attempt->endpoints.size()) return connectFrom(socket, attempt);
        if (failed) {
            boost::system::error_code ignored;
            socket.close(ignored);
        }
        attempt->handler(ec, endpoint);
    });
}

}  // namespace asio_connect_detail

// Calls handler(error_code, endpoint) once: the first endpoint that connected, or the last error.
template <class Socket, class Handler>
void asyncConnectThroughHook(Socket& socket,
                             const boost::asio::ip::tcp::resolver::results_type& results, Handler handler) {
    using boost::asio::ip::tcp;
    struct Attempt {
        std::vector<tcp::endpoint> endpoints;
        std::size_t next = 0;
        Handler handler;
    };
    auto attempt = std::make_shared<Attempt>(Attempt{{results.begin(), results.end()}, 0, std::move(handler)});
    if (attempt->endpoints.empty()) {
        boost::asio::post(socket.get_executor(), [attempt] {
            attempt->handler(boost::system::error_code(boost::asio::error::host_not_found), tcp::endpoint());
        });
        return;
    }
    asio_connect_detail::connectFrom(socket, attempt);
}

}  // namespace qvt
