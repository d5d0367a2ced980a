#pragma once

// Services for room and view-model tests: a recording fake HTTP service that answers in-process,
// and services whose control-channel factory a test may swap at any time.

#include "Base/HTTP/QVTHTTPService.h"
#include "LiveCore/Component/MessageCenter/QVTFilterMsgModel.h"
#include "LiveCore/Component/Room/QVTChannelAddressBook.h"
#include "LiveCore/QVTLiveServices.h"
#include "LiveCore/ViewModel/Stream/StreamFakes.h"
#include "MessageChannelSDK/QVTMessageChannel.h"

#include <boost/json.hpp>

#include <cctype>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qvt::testing {

struct HTTPTestRequest {
    std::string method;  // "GET" or "POST" as sent; "REQUEST" for a prepared request
    bool multipart = false;
    std::string url;
    std::string path;  // the address without scheme, host and query
    boost::json::value parameters;
    // The parameters as a server decodes them: texts as they are, anything else as JSON text.
    std::map<std::string, std::string> params;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;                            // a prepared request's body
};

// A status and a body: 2xx with a JSON body succeeds, anything else fails as the service would.
struct HTTPTestAnswer {
    int status = 200;
    std::string body = "{}";
};

// Records every request. A path with a handler is answered at once, inside the call (a handler that
// answers none leaves the request pending); any other request waits for answer() or fail().
class FakeHTTPService final : public QVTHTTPService {
public:
    using Request = HTTPTestRequest;
    using Handler = std::function<std::optional<HTTPTestAnswer>(const Request&)>;

    // Every address the fake services name starts with this.
    static std::string base() { return "http://fake.test"; }
    void on(const std::string& path, Handler handler) { handlers_[path] = std::move(handler); }
    void onJSON(const std::string& path, const std::string& json) {
        on(path, [json](const Request&) { return std::optional<HTTPTestAnswer>(HTTPTestAnswer{200, json}); });
    }
    // Requests to `path` wait, handler or not, until release() answers them through the handler.
    void hold(const std::string& path) { held_.insert(path); }
    void release(const std::string& path) {
        held_.erase(path);
        auto it = handlers_.find(path);
        if (it == handlers_.end()) return;
        auto handler = it->second;
        while (auto call = take(path)) {
            if (auto reply = handler(call->request)) deliver(*reply, call->succeed, call->failure);
        }
    }
    std::size_t count(const std::string& path) const { return requestsTo(path).size(); }
    std::vector<Request> requests(const std::string& path) const { return requestsTo(path); }

    const std::vector<Request>& requests() const { return requests_; }
    std::vector<Request> requestsTo(const std::string& path) const {
        std::vector<Request> out;
        for (const auto& r : requests_)
            if (r.path == path) out.push_back(r);
        return out;
    }
    std::size_t pendingCount(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& p : pending_)
            if (p.request.path == path) ++n;
        return n;
    }
    std::size_t pendingCount() const { return pending_.size(); }
    // Answers the oldest pending request to `path`; false when there is none.
    bool answer(const std::string& path, const boost::json::value& json) {
        auto call = take(path);
        if (!call) return false;
        call->succeed(json);
        return true;
    }
    bool answerJSON(const std::string& path, const std::string& json) { return answer(path, boost::json::parse(json)); }
    bool answer(const std::string& path, const HTTPTestAnswer& reply) {
        auto call = take(path);
        if (!call) return false;
        deliver(reply, call->succeed, call->failure);
        return true;
    }
    bool fail(const std::string& path, const QVTError& error) {
        auto call = take(path);
        if (!call) return false;
        if (call->failure) call->failure(error);
        return true;
    }

    void setReachability(std::int64_t status) { reachability_ = status; }
    const Property<std::int64_t>& reachabilityStatusProperty() const override { return reachability_; }

    URLSessionTaskPtr getWithUrl(const std::string& url, const Parameters& parameters,
                                 const std::optional<HeaderFields>& headers, ProgressBlock, SuccessBlock success,
                                 FailureBlock failure) override {
        return run(request("GET", url, parameters, headers), plain(std::move(success)), std::move(failure));
    }
    URLSessionTaskPtr postWithUrl(const std::string& url, const Parameters& parameters, ProgressBlock,
                                  SuccessBlock success, FailureBlock failure) override {
        return run(request("POST", url, parameters, std::nullopt), plain(std::move(success)), std::move(failure));
    }
    URLSessionTaskPtr postWithUrl(const std::string& url, const Parameters& parameters,
                                  const std::optional<HeaderFields>& headers, ProgressBlock, SuccessBlock success,
                                  FailureBlock failure) override {
        auto made = request("POST", url, parameters, headers);
        made.multipart = true;
        return run(std::move(made), plain(std::move(success)), std::move(failure));
    }
    URLSessionTaskPtr dataTaskWithRequest(URLRequest request, ProgressBlock, ProgressBlock,
                                          ResponseSuccessBlock success, FailureBlock failure) override {
        const std::string url = request.URL;
        auto answer = [success = std::move(success), url](const boost::json::value& json) {
            HTTPURLResponse response;
            response.URL = url;
            response.statusCode = 200;
            if (success) success(response, json);
        };
        const auto& fields = request.allHTTPHeaderFields.fields();
        auto made = this->request("REQUEST", url, nullptr, HeaderFields(fields.begin(), fields.end()));
        made.body = request.HTTPBody;
        return run(std::move(made), std::move(answer), std::move(failure));
    }

    static std::string pathOf(const std::string& url) {
        std::string rest = url;
        if (auto scheme = rest.find("://"); scheme != std::string::npos) {
            const auto slash = rest.find('/', scheme + 3);
            rest = slash == std::string::npos ? std::string("/") : rest.substr(slash);
        }
        if (auto query = rest.find('?'); query != std::string::npos) rest.resize(query);
        return rest;
    }

private:
    struct Call {
        Request request;
        std::function<void(const boost::json::value&)> succeed;
        FailureBlock failure;
    };
    static std::function<void(const boost::json::value&)> plain(SuccessBlock success) {
        return [success = std::move(success)](const boost::json::value& json) {
            if (success) success(json);
        };
    }
    static Request request(std::string method, const std::string& url, const Parameters& parameters,
                           const std::optional<HeaderFields>& headers) {
        Request r;
        r.method = std::move(method);
        r.url = url;
        r.path = pathOf(url);
        r.parameters = parameters;
        if (const auto* object = parameters.if_object()) {
            for (const auto& [key, value] : *object) {
                r.params[std::string(key)] =
                    value.is_string() ? std::string(value.get_string()) : boost::json::serialize(value);
            }
        }
        if (headers) {
            for (const auto& [name, value] : *headers) {
                std::string lower = name;
                for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                r.headers[lower] = value;
            }
        }
        return r;
    }
    URLSessionTaskPtr run(Request request, std::function<void(const boost::json::value&)> succeed,
                          FailureBlock failure) {
        requests_.push_back(request);
        if (auto it = handlers_.find(request.path); it != handlers_.end() && !held_.count(request.path)) {
            // A copy: the handler may replace itself.
            auto handler = it->second;
            if (auto answer = handler(request)) {
                deliver(*answer, succeed, failure);
                return nullptr;
            }
        }
        pending_.push_back({std::move(request), std::move(succeed), std::move(failure)});
        return nullptr;
    }
    static void deliver(const HTTPTestAnswer& answer, const std::function<void(const boost::json::value&)>& succeed,
                        const FailureBlock& failure) {
        boost::system::error_code ec;
        auto json = boost::json::parse(answer.body, ec);
        if (answer.status >= 200 && answer.status < 300 && !ec) {
            succeed(json);
        } else if (failure) {
            failure(QVTError("com.qvt.error.serialization.response", -1011));
        }
    }
    std::optional<Call> take(const std::string& path) {
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->request.path != path) continue;
            Call call = std::move(*it);
            pending_.erase(it);
            return call;
        }
        return std::nullopt;
    }

    std::map<std::string, Handler> handlers_;
    std::set<std::string> held_;
    std::vector<Request> requests_;
    std::deque<Call> pending_;
    Property<std::int64_t> reachability_{-1};
};

// A room's services for a test: the shared ones, except for a control-channel factory the test may
// set or clear at any time (none makes the socket.io channel) and, on request, the fake HTTP service
// with every address answered from "http://fake.test".
class TestRoomServices {
public:
    using ChannelFactory = QVTMessageChannelFactory;
    ChannelFactory channelFactory;
    std::shared_ptr<FakeHTTPService> http = std::make_shared<FakeHTTPService>();
    // The room's own stale-message filter, when a test sets one; the shared one otherwise.
    std::shared_ptr<QVTFilterMsgModel> messageFilter;
    // Real media back-ends (over a media service the test started); otherwise fakes that answer joins
    // and leaves by themselves (AnsweringLiveStream).
    bool realMedia = false;
    // The back-end factory of the rooms made from now on, when a test sets one.
    std::shared_ptr<QVTLiveStreamFactory> liveStreamFactory;
    // The control-channel addresses the rooms remember, when a test sets a book: none, so no
    // test's rooms connect ahead to an address another test's rooms were given.
    std::shared_ptr<QVTChannelAddressBook> channelAddresses;

    QVTLiveServices services(bool fakeHTTP = false) {
        QVTLiveServices s = QVTLiveServices::defaults();
        auto real = s.messageChannelFactory;
        s.messageChannelFactory = [this, real](const std::string& server, const QVTRoomInfo& info,
                                               const QVTUser& user) -> std::shared_ptr<QVTMessageChannel> {
            return channelFactory ? channelFactory(server, info, user) : real(server, info, user);
        };
        s.channelAddresses = channelAddresses;
        if (messageFilter) s.messageFilter = messageFilter;
        if (liveStreamFactory) s.liveStreamFactory = liveStreamFactory;
        else if (!realMedia) s.liveStreamFactory = AnsweringLiveStream::factory();
        if (fakeHTTP) {
            s.http = http;
            s.endpoints.host = [](const QVTSettingTable&, std::uint64_t) { return std::string("http://fake.test"); };
        }
        return s;
    }
};

// The process's services as the façade hands them, except that back-ends come from the process's
// shared live-stream factory, where the fake back-ends of these tests register.
inline QVTLiveServices processServices() {
    QVTLiveServices s = QVTLiveServices::defaults();
    s.liveStreamFactory = QVTLiveStreamFactory::shared();
    return s;
}

}  // namespace qvt::testing
