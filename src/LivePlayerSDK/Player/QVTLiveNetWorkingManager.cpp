/*
 * Sends JSON requests and multipart uploads over a URL session and reduces each outcome to a
 * result code; separately, it turns raw reachability readings into lost and restored notices. Both
 * senders copy the request into the completion, so the caller gets it back with the answer, and
 * fetch the shared session on the first send if none was given. The watch feeds
 * netStatusChanged(), which compares each reading with the last known one and tells the
 * notification centre first, then the listeners.
 */
#include "LivePlayerSDK/Player/QVTLiveNetWorkingManager.h"

#include "Base/Core/StringUtils.h"
#include "Base/HTTP/URLSession.h"
#include "Platform/Foundation/NotificationCenter.h"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qvt {

namespace {

bool httpURL(const std::string& url) { return url.starts_with("http://") || url.starts_with("https://"); }

// A file name as it may stand inside a quoted header parameter: quotes and line breaks escaped.
std::string quotedFileName(const std::string& name) {
    // A raw quote would close the parameter early and a raw line break would end the header line:
    // a"b.txt becomes a%22b.txt.
    std::string out;
    for (char c : name) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

std::optional<std::string> readText(const std::string& path) {
    std::error_code ec;
    // The error_code overload makes a missing or unreachable path come back as false instead of
    // throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = std::move(text).str();
    if (s.empty() || !qvt_isValidUTF8(s)) return std::nullopt;
    return s;
}

}  // namespace

// The notification centre is held as a plain pointer and not owned, so one passed in must outlive
// the manager.
QVTLiveNetWorkingManager::QVTLiveNetWorkingManager(std::shared_ptr<NetReachability> reachability,
                                                   std::shared_ptr<URLSession> session,
                                                   NotificationCenter* notificationCenter)
    : reachability_(std::move(reachability)), session_(std::move(session)),
      notificationCenter_(notificationCenter ? notificationCenter : &NotificationCenter::defaultCenter()) {}

std::shared_ptr<QVTLiveNetWorkingManager> QVTLiveNetWorkingManager::sharedManager() {
    static const auto shared = std::make_shared<QVTLiveNetWorkingManager>(makeInterfaceReachability());
    return shared;
}

QVTLiveNetWorkingManager::~QVTLiveNetWorkingManager() {
    // The watch is stopped only if this manager started it.
    if (listening_ && reachability_) reachability_->stop();
}

void QVTLiveNetWorkingManager::request(const std::string& url, std::uint64_t method,
                                       const std::optional<boost::json::object>& prament,
                                       const std::optional<HeaderMessages>& headerMessages, Result result) {
    URLRequest request(url);
    auto refuse = [&](std::int64_t code) {
        if (result) result(request, Answer{std::nullopt, code, 0});
    };
    // Only a definite 0 refuses; an unknown -1 lets the request go out. This test comes first, so
    // a bad URL without a network is reported as no network.
    if (currentNetworkStatus() == 0) return refuse(kResultNoNetwork);
    if (!httpURL(url)) return refuse(kResultBadURL);
    if (method != kMethodGET && method != kMethodPOST) return refuse(kResultPostFailed);
    request.HTTPMethod = method == kMethodGET ? "GET" : "POST";
    // Parameters given with a GET are dropped; they are not added to the query.
    if (method == kMethodPOST && prament) request.HTTPBody = boost::json::serialize(*prament);
    if (headerMessages)
        for (const auto& [name, value] : *headerMessages) request.setValue(value, name);
    if (!session_) session_ = URLSession::shared();
    const bool get = method == kMethodGET;
    auto task = session_->dataTask(
        request, nullptr, nullptr,
        [request, get, result = std::move(result)](const HTTPURLResponse& response, const std::string& body,
                                                   const std::optional<QVTError>& error) {
            if (!result) return;
            Answer answer;
            answer.statusCode = error ? 0 : response.statusCode;
            if (!error) {
                answer.body = body;
                // A 404 or 500 also ends here, with its status beside it; succeeded() tells the
                // difference.
                answer.code = kResultCompleted;
            } else if (!get) {
                // A failed POST keeps whatever body arrived and has one code for every error,
                // time-outs included. The finer codes below are for GET.
                if (!body.empty()) answer.body = body;
                answer.code = kResultPostFailed;
            } else if (error->code() == URLErrorTimedOut) {
                answer.code = kResultTimedOut;
            } else if (error->code() == URLErrorBadURL || error->code() == URLErrorUnsupportedURL) {
                answer.code = kResultBadURL;
            } else {
                answer.code = kResultGetFailed;
            }
            result(request, answer);
        });
    task->resume();
}

std::string QVTLiveNetWorkingManager::uploadBody(const std::optional<boost::json::value>& prament,
                                                 const std::vector<std::string>& files) {
    const std::string open = std::string("--") + kUploadBoundary + "\r\n";
    std::string body;
    // A bare number, string or null is left out, and the form then holds files only.
    if (prament && (prament->is_object() || prament->is_array())) {
        const std::string json = boost::json::serialize(*prament);
        body += open;
        body += "Content-Disposition: form-data; name=\"parameters\"\r\n";
        body += "Content-Type: application/json\r\n\r\n";
        body += json + "\r\n";
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto text = readText(files[i]);
        // A skipped file still uses up its index: if the second of three is unreadable, the parts
        // are LogFile0 and LogFile2.
        if (!text) continue;
        body += open;
        body += "Content-Disposition: form-data; name=\"LogFile" + std::to_string(i) + "\"; filename=\"" +
                quotedFileName(std::filesystem::path(files[i]).filename().string()) + "\"\r\n";
        body += "Content-Type: text/plain\r\n\r\n";
        body += *text + "\r\n";
    }
    // The trailing "--" ends the form and is written even when there are no parts.
    body += std::string("--") + kUploadBoundary + "--\r\n";
    return body;
}

void QVTLiveNetWorkingManager::upload(const std::string& url, const std::optional<boost::json::value>& prament,
                                      const std::vector<std::string>& files, Result result) {
    URLRequest request(url);
    request.HTTPMethod = "POST";
    request.HTTPBody = uploadBody(prament, files);
    // The header names the boundary without the extra "--" that opens each part; a mismatch would
    // leave the receiver unable to split the body.
    request.setValue(std::string("multipart/form-data; boundary=") + kUploadBoundary, "Content-Type");
    if (!session_) session_ = URLSession::shared();
    auto task = session_->dataTask(
        request, nullptr, nullptr,
        [request, result = std::move(result)](const HTTPURLResponse& response, const std::string& body,
                                              const std::optional<QVTError>& error) {
            if (!result) return;
            Answer answer;
            if (!error) {
                answer.body = body;
                answer.statusCode = response.statusCode;
                answer.code = kResultCompleted;
            } else {
                // Uploads skip the checks request() makes beforehand, so a bad URL also ends as
                // -97 here.
                answer.code = error->code() == URLErrorTimedOut ? kResultTimedOut : kResultNoNetwork;
            }
            result(request, answer);
        });
    task->resume();
}

void QVTLiveNetWorkingManager::startListenNetStatus() {
    if (listening_ || !reachability_) return;
    listening_ = true;
    // A weak reference keeps the watch from holding the manager alive. It is empty unless a
    // shared_ptr owns the manager, and changes would then be dropped.
    std::weak_ptr<QVTLiveNetWorkingManager> weak = weak_from_this();
    reachability_->start([weak](std::int64_t status) {
        if (auto self = weak.lock()) self->netStatusChanged(status);
    });
}

void QVTLiveNetWorkingManager::stopListenNetStatus() {
    if (!listening_) return;
    listening_ = false;
    if (reachability_) reachability_->stop();
}

std::int64_t QVTLiveNetWorkingManager::currentNetworkStatus() const {
    return reachability_ ? reachability_->currentStatus() : -1;
}

std::uint64_t QVTLiveNetWorkingManager::addListener(Listener listener) {
    // Tokens start at 1, which leaves 0 free to mean "no listener".
    const auto token = nextToken_++;
    listeners_.emplace(token, std::move(listener));
    return token;
}

void QVTLiveNetWorkingManager::removeListener(std::uint64_t token) { listeners_.erase(token); }

void QVTLiveNetWorkingManager::netStatusChanged(std::int64_t status) {
    // A look that could not tell (-1) says nothing about the link: the last known status stands, or
    // a loss right after it would be taken for the first notice and never told.
    if (status < 0) return;
    const auto last = lastNetStatus_;
    // The first known status is only recorded, as there is nothing to compare it with.
    if (last == -1 || status == last) {
        lastNetStatus_ = status;
        return;
    }
    lastNetStatus_ = status;
    std::int64_t notice = -1;
    // Only crossings of zero count: 1 to 0 gives 0 and 0 to 3 gives 1, while 4 to 1, cellular to
    // Wi-Fi, gives no notice.
    if (last == 0 && status > 0) notice = 1;
    else if (last > 0 && status == 0) notice = 0;
    if (notice < 0) return;
    // lock() yields null for a manager not owned by a shared_ptr, where shared_from_this() would
    // throw.
    notificationCenter_->postNotificationName(kNetWorkStatusChangeNotification, weak_from_this().lock(),
                                              boost::json::object{{"netStatus", notice}});
    // A listener may remove itself (a player destroyed by the notice).
    std::vector<Listener> copy;
    // Erasing from the map during the walk would invalidate the iterator. Because of the copy, a
    // listener removed by an earlier one in this round is still called.
    for (auto& [_, l] : listeners_) copy.push_back(l);
    for (auto& l : copy) l(notice);
}

}  // namespace qvt
