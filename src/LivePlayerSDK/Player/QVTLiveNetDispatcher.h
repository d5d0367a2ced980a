#pragma once

// Which URL a line is played from, and two scheduling lookups at content-delivery vendors (Wangsu's
// stream scheduling, Aliyun's stream HTTP DNS) that the dispatch itself does not use. The vendors'
// endpoints are settings ("LiveWangsuDispatchURL", "LiveAliDispatchURL"); every lookup calls back once,
// on the main queue, with the URL to play (the URL itself whenever the vendor gives nothing usable).

#include "LivePlayerSDK/Player/QVTLiveNetWorkingManager.h"
#include "LivePlayerSDK/Player/QVTLivePlayerModels.h"

#include <boost/json/object.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class URLSession;

struct QVTLiveNetDispatcher {
    using Callback = std::function<void(const std::string& url)>;

    // Answers at once, on the caller's thread, with the line's own URL (none when it has none).
    static void dispatchRequestWithStreamInfo(const QVTLiveStreamInfo& line,
                                              const std::function<void(std::optional<std::string>)>& result);

    // Without a session the process's shared one is used.
    static void wangsuDispatchWithURL(const std::string& url, Callback callback,
                                      std::shared_ptr<URLSession> session = nullptr);
    static void aliDispatchWithURL(const std::string& url, Callback callback,
                                   std::shared_ptr<URLSession> session = nullptr);

    static std::string wangsuEndpoint();
    static std::string aliEndpoint();
    // The Aliyun lookup for a URL of at least five "/"-parts (host, application and stream percent-
    // encoded into the query); any other URL is its own lookup.
    static std::string geQVTLiveDispatchUrl(const std::string& url);
    // The URL with the answer's first address as its host and the old host as its first path segment;
    // the URL itself when the answer names no usable address or the URL has no "://".
    static std::string geQVTLiveDispatchedUrl(const std::string& url, const std::optional<std::string>& response);
    // Wangsu's answer: its first line, when the body is text and that line is not blank.
    static std::optional<std::string> wangsuDispatchedUrl(const std::string& body);
    static std::optional<boost::json::object> dictionaryWithJsonString(const std::optional<std::string>& text);
    // Whether a vendor's address can stand as a URL's host (name, IPv4, or bracketed IPv6, with a port).
    static bool usableAddress(const std::string& address);
};

}  // namespace qvt
