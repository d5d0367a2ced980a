#pragma once

// The live player's own small HTTP client and its watch on the network.
//
// Result codes: 1000 the exchange completed (whatever the HTTP status: callers that read an answer,
// credentials above all, check that the status passed with it is 2xx, or use succeeded()); -96 a GET
// failed with a transport error other than a time-out or a bad URL; -97 no network when the request was
// made, or an upload failed other than by time-out; -98 timed out; -99 not an http(s) URL, or a GET
// failed on a bad URL; -100 a method other than GET (1) or POST (0), or a POST failed.
//
// Reachability as the player counts it: 0 none, 1 Wi-Fi or any link that is not cellular, 2…5
// cellular. The watch's changes come in through netStatusChanged (an unknown status, -1, is passed
// over); listeners hear 1 when the network came back and 0 when it was lost, and the notification
// centre gets kNetWorkStatusChangeNotification from the manager with {"netStatus": 1 or 0}. Main thread.

#include "Base/HTTP/HTTPTypes.h"
#include "Platform/Net/NetReachability.h"

#include <boost/json/fwd.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class NotificationCenter;
class URLSession;

class QVTLiveNetWorkingManager : public std::enable_shared_from_this<QVTLiveNetWorkingManager> {
public:
    static constexpr const char* kNetWorkStatusChangeNotification = "QVTLiveNetWorkStatusChangeNotification";
    static constexpr std::int64_t kResultCompleted = 1000;
    static constexpr std::int64_t kResultGetFailed = -96;
    static constexpr std::int64_t kResultNoNetwork = -97;
    static constexpr std::int64_t kResultTimedOut = -98;
    static constexpr std::int64_t kResultBadURL = -99;
    static constexpr std::int64_t kResultPostFailed = -100;
    static constexpr std::uint64_t kMethodPOST = 0;
    static constexpr std::uint64_t kMethodGET = 1;
    // The multipart boundary of upload(); each part opens with "--" and the boundary.
    static constexpr const char* kUploadBoundary = "----MABJtgnTgmLhxuuxaBkrquadUfboqnmv83146178s7074s904j1iy18yh083q8h6";

    // What a request brought: the body (none when nothing came), the result code and the HTTP status
    // (0 without an answer).
    struct Answer {
        std::optional<std::string> body;
        std::int64_t code = 0;
        long statusCode = 0;
        // The exchange completed with a 2xx answer: only then is the body the service's answer.
        bool succeeded() const { return code == kResultCompleted && statusCode >= 200 && statusCode <= 299; }
    };
    using Result = std::function<void(const URLRequest& request, const Answer& answer)>;
    using Listener = std::function<void(std::int64_t netStatus)>;
    using HeaderMessages = std::map<std::string, std::string>;

    // Without a reachability watch the status is unknown (-1) and requests are never refused for it;
    // without a session the process's shared one is used.
    explicit QVTLiveNetWorkingManager(std::shared_ptr<NetReachability> reachability = nullptr,
                                      std::shared_ptr<URLSession> session = nullptr,
                                      NotificationCenter* notificationCenter = nullptr);
    ~QVTLiveNetWorkingManager();
    // The host façade's default: the machine's interfaces watched, the shared session, the default
    // notification centre. Made on first use.
    static std::shared_ptr<QVTLiveNetWorkingManager> sharedManager();

    // GET (1) with the header pairs, or POST (0) with the body dictionary as JSON and the header pairs.
    // A refusal (no network, not an http(s) URL, another method) calls back before this returns; an
    // exchange calls back once on the main queue.
    void request(const std::string& url, std::uint64_t method, const std::optional<boost::json::object>& prament,
                 const std::optional<HeaderMessages>& headerMessages, Result result);
    // POSTs a multipart form: the parameters as JSON (an object or array) and each readable, non-empty
    // UTF-8 text file as a "LogFile<i>" part. Calls back once on the main queue.
    void upload(const std::string& url, const std::optional<boost::json::value>& prament,
                const std::vector<std::string>& files, Result result);
    // The form upload() sends: CRLF lines, parts opened by the declared boundary, each part's type on its
    // own line.
    static std::string uploadBody(const std::optional<boost::json::value>& prament, const std::vector<std::string>& files);

    // Starts (again: no second watch) or stops the reachability watch.
    void startListenNetStatus();
    void stopListenNetStatus();
    std::int64_t currentNetworkStatus() const;

    std::uint64_t addListener(Listener listener);
    void removeListener(std::uint64_t token);
    void netStatusChanged(std::int64_t status);
    std::int64_t lastNetStatus() const { return lastNetStatus_; }

private:
    std::shared_ptr<NetReachability> reachability_;
    std::shared_ptr<URLSession> session_;
    NotificationCenter* notificationCenter_;
    bool listening_ = false;
    std::int64_t lastNetStatus_ = -1;
    std::uint64_t nextToken_ = 1;
    std::map<std::uint64_t, Listener> listeners_;
};

}  // namespace qvt
