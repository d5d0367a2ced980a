#pragma once

// Private to the socket layer: Asio and OpenSSL stay out of its public headers.

#include "SocketIO/SocketSecurity.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <optional>
#include <string>

namespace qvt::detail {

// The one network thread: every socket and HTTP request of the socket layer runs its I/O here and
// hands its events to the queue its owner named.
boost::asio::io_context& networkContext();
// Makes the network thread and has it draw once from the strong random source (each thread's first
// draw sets up its generator; every WebSocket key is drawn there).
void startNetworkThread();

struct ParsedURL {
    bool secure = false;
    std::string host;
    std::string port;
    std::string target;  // path and query
};

// Splits a ws, wss, http or https URL; nothing for anything else.
std::optional<ParsedURL> parseURL(const std::string& url);

// A TLS client context: peer verification on (with the extra anchors of `security`) unless
// `selfSigned` is set.
std::shared_ptr<boost::asio::ssl::context> makeTLSContext(const QVTSocketSecurity& security, bool selfSigned,
                                                          std::string& error);

}  // namespace qvt::detail
