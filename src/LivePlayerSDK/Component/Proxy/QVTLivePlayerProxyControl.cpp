/*
 * Talks to the proxy service and opens or closes one proxy at a time. Requests share one signed
 * JSON POST, whose parsed answer goes to the caller's completion. Opening closes the current
 * proxy, asks the service whether the new one can take load, tests the connection on testQueue_
 * and applies the result on the main queue. openGeneration_ ties these steps together: a later
 * open or close raises it, and callbacks holding an older number stop. The control must be owned
 * by a shared_ptr, because the callbacks find it through weak_from_this.
 */
#include "LivePlayerSDK/Component/Proxy/QVTLivePlayerProxyControl.h"

#include "Base/Core/JSONUtils.h"
#include "Base/Core/Settings.h"
#include "Base/Core/StringUtils.h"
#include "Base/HTTP/URLSession.h"
#include "Base/JSON/JSONText.h"
#include "Base/Logging/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialExecutor.h"

#include <boost/json.hpp>

namespace qvt {

namespace {

constexpr std::string_view kProxyErrorDomain = "QVTLivePlayerProxyErrorDomain";

std::shared_ptr<QVTLivePlayerLogger> logger() { return QVTLivePlayerLogger::sharedLogger(); }

// The JSON as the service's pretty-printed body.
std::string prettyJSON(const boost::json::object& o) {
    std::string out = "{\n";
    bool first = true;
    for (const auto& [k, v] : o) {
        if (!first) out += ",\n";
        first = false;
        // The key is serialized as a JSON value too, which quotes and escapes it. An object with a
        // = 1 gives the middle line "a" : 1, indented by two spaces.
        out += "  " + boost::json::serialize(boost::json::value(k)) + " : " + boost::json::serialize(v);
    }
    return out + "\n}";
}

// Accepts a number in whatever JSON form it arrives: 1, 1.0, true and "1" all give 1. Text is read
// up to the first character that is no digit, so "12x" gives 12 and "x" gives 0. A missing value,
// null, an array or an object also gives 0.
std::int64_t integerOf(const boost::json::value* v) {
    if (!v) return 0;
    if (v->is_int64()) return v->as_int64();
    if (v->is_uint64()) return static_cast<std::int64_t>(v->as_uint64());
    if (v->is_double()) return qvt_integerFromDouble(v->as_double());
    if (v->is_bool()) return v->as_bool() ? 1 : 0;
    if (v->is_string()) return std::strtoll(v->as_string().c_str(), nullptr, 10);
    return 0;
}

}  // namespace

QVTLivePlayerProxyControl::QVTLivePlayerProxyControl(QVTLivePlayerProxySettings settings, std::int64_t env,
                                                     std::shared_ptr<URLSession> session)
    : settings_(std::move(settings)),
      env_(env),
      session_(session ? std::move(session) : URLSession::make()),
      testQueue_(SerialExecutor::make("com.qvtlive.player.proxy")) {}

// Stops a proxy still running, but sends no load report to the service as closeProxy does.
QVTLivePlayerProxyControl::~QVTLivePlayerProxyControl() {
    if (manager_) manager_->stopProxying();
}

// The manager is made on first use. Code that only wants to look at it reads manager_ directly, so
// that it creates none.
const std::shared_ptr<QVTLivePlayerProxyManager>& QVTLivePlayerProxyControl::proxyManager() {
    if (!manager_) manager_ = std::make_shared<QVTLivePlayerProxyManager>();
    return manager_;
}

// Environment 0 takes the test host and every other value the production host. The slash is added
// here, so the route is passed without a leading one.
std::string QVTLivePlayerProxyControl::requestUrlWithRouter(const std::string& route) const {
    return (env_ == 0 ? settings_.testAPIHost : settings_.productionAPIHost) + "/" + route;
}

// A signKey that is set wins; the setting is read only without one.
std::string QVTLivePlayerProxySettings::effectiveSignKey() const {
    return signKey ? *signKey : Settings::value(kSignKeySetting, "qvtlocalproxysignkey000000");
}

boost::json::object QVTLivePlayerProxyControl::paramsWithAppIdAndSign() const {
    // The hash covers the application ID directly followed by the key, with nothing between them;
    // another order gives another sign.
    return {{"applicationID", settings_.applicationID},
            {"sign", qvt_md5(settings_.applicationID + settings_.effectiveSignKey())}};
}

void QVTLivePlayerProxyControl::postRequestWithUrl(const std::string& url, const boost::json::object& params,
                                                   JSONCompletion completion) {
    boost::json::object body = paramsWithAppIdAndSign();
    // Copied in after the common fields, so a parameter named "applicationID" or "sign" would
    // replace the one set above.
    for (const auto& [k, v] : params) body[k] = v;
    URLRequest request(url);
    request.HTTPMethod = "POST";
    request.setValue("application/json", "Content-Type");
    request.HTTPBody = prettyJSON(body);
    auto task = session_->dataTask(std::move(request), nullptr, nullptr,
                                   [completion](const HTTPURLResponse&, const std::string& data,
                                                const std::optional<QVTError>& error) {
                                       if (!completion) return;
                                       // An error counts only when no body came with it. Otherwise
                                       // the body is parsed as usual, and the HTTP status is not
                                       // looked at, so callers judge an answer by its JSON.
                                       if (error && data.empty()) {
                                           // The transport's code and text are kept, but under
                                           // this control's own domain.
                                           completion(QVTError(std::string(kProxyErrorDomain), error->code(),
                                                               {{std::string(NSLocalizedDescriptionKey),
                                                                 error->localizedDescription()}}));
                                           return;
                                       }
                                       std::string reason;
                                       auto value = parseJSONText(data, &reason);
                                       if (!value) {
                                           // The domain and code Cocoa uses for unreadable JSON,
                                           // with the parser's reason as the text.
                                           completion(QVTError("NSCocoaErrorDomain", 3840,
                                                               {{std::string(NSLocalizedDescriptionKey), reason}}));
                                           return;
                                       }
                                       completion(std::move(*value));
                                   });
    task->resume();
}

// An answer without a "data" array is a success with an empty list; only a failed request or
// unreadable JSON is an error. Array members that are not objects are skipped, while an object
// that cannot be read still adds a default record.
void QVTLivePlayerProxyControl::getProxyConfigurationListWithCompletion(ListCompletion completion) {
    QVT_LOG_INFO(logger(), "获取代理列表");
    postRequestWithUrl(requestUrlWithRouter("get/agency/ip/list"), {},
                       [completion](Result<boost::json::value> json) {
                           // Points into json, which the callback holds by value, so it stays
                           // valid to the end of the callback.
                           const QVTError* error = json.error();
                           std::vector<QVTLivePlayerProxyConfiguration> list;
                           if (json && json->is_object()) {
                               if (auto* data = json->as_object().if_contains("data"); data && data->is_array()) {
                                   for (const auto& entry : data->as_array())
                                       if (entry.is_object())
                                           list.push_back(QVTLivePlayerProxyConfiguration::instanceWithDictionary(entry.as_object()));
                               }
                           }
                           QVT_LOG_INFO(logger(), "获取代理列表完成: [error: {}], [count: {}]",
                                        error ? error->localizedDescription() : "(null)", list.size());
                           if (!completion) return;
                           if (error)
                               completion(*error);
                           else
                               completion(std::move(list));
                       });
}

// Answers whether the service lets this proxy be used, which is the case only for "error_code" 1.
void QVTLivePlayerProxyControl::requestCurrentProxy(const std::string& ip, LoadCompletion completion) {
    QVT_LOG_INFO(logger(), "请求代理服务器负载状态");
    postRequestWithUrl(requestUrlWithRouter("get/agency/ip/load"), {{"agency_ip", ip}},
                       [completion](Result<boost::json::value> json) {
                           const QVTError* error = json.error();
                           // Stays -1 when the answer is no object. A missing "error_code" gives
                           // 0; both end as not usable, without an error.
                           std::int64_t status = -1;
                           if (json && json->is_object()) status = integerOf(json->as_object().if_contains("error_code"));
                           QVT_LOG_INFO(logger(), "请求代理服务器负载状态完成: [error: {}], [status: {}]",
                                        error ? error->localizedDescription() : "(null)", status);
                           if (!completion) return;
                           if (error)
                               completion(*error);
                           else
                               completion(status == 1);
                       });
}

// Tells the service that a proxy came into use ("1") or went out of use ("2"). The IP comes from
// the manager's configuration at the time of the call, so the manager must still hold the proxy
// concerned. The answer is only logged, and a failure is not retried.
void QVTLivePlayerProxyControl::updateProxyServerLoadIsOpened(bool opened) {
    QVT_LOG_INFO(logger(), "更新代理IP实际负载数量");
    const std::string ip = manager_ ? manager_->configuration().IP : "";
    postRequestWithUrl(requestUrlWithRouter("update/agency/ip/load"), {{"agency_ip", ip}, {"type", opened ? "1" : "2"}},
                       [opened](Result<boost::json::value> json) {
                           const QVTError* error = json.error();
                           QVT_LOG_INFO(logger(), "更新代理负载网络请求完成: [isOpen:{}] [json:{}] [error:{}]", opened ? 1 : 0,
                                        json ? boost::json::serialize(*json) : "(null)",
                                        error ? error->localizedDescription() : "(null)");
                       });
}

void QVTLivePlayerProxyControl::openProxyWithConfiguration(const std::optional<QVTLivePlayerProxyConfiguration>& configuration) {
    // Returns before closeProxy, so an open proxy stays as it is and the delegate hears nothing.
    if (!configuration || configuration->IP.empty()) {
        QVT_LOG_INFO(logger(), "开启代理[!config || config.IP.length==0], 已经return");
        return;
    }
    // Must come before the generation is taken, since closeProxy raises the counter too. From 4,
    // the close makes it 5 and this open takes 6; a later close makes it 7, and the callbacks
    // holding 6 stop.
    closeProxy();
    // Fixes the effective user name and password now, so the test works on its own values whatever
    // the caller changes meanwhile.
    const auto copy = configuration->copy();
    const auto generation = ++openGeneration_;
    std::weak_ptr<QVTLivePlayerProxyControl> weak = weak_from_this();
    requestCurrentProxy(copy.IP, [weak, copy, generation](Result<bool> usable) {
        auto self = weak.lock();
        // A later open or a close replaced this one.
        if (!self || generation != self->openGeneration_) return;
        // A load request that failed is reported to the delegate with the no-socket status, and no
        // connection is tried.
        if (!usable) {
            self->handleProxyConnectCallbackWithStatus(QVTProxyStatusNoSocket);
            return;
        }
        if (!*usable) {
            self->handleProxyConnectCallbackWithStatus(QVTProxyStatusServerBusy);
            return;
        }
        QVT_LOG_INFO(logger(), "开启代理: {}", copy.description());
        // The test blocks for up to a few seconds: it runs on the proxy queue, and its result comes back here.
        auto manager = self->proxyManager();
        // The manager is held strongly so that it outlasts the test, while the control is held
        // weakly and may go away meanwhile.
        self->testQueue_->post([weak, manager, copy, generation] {
            const auto status = QVTLivePlayerProxyManager::testConfiguration(copy);
            dispatchMain([weak, manager, copy, generation, status] {
                auto self = weak.lock();
                // Checked a second time, because another open or a close can come in while the
                // test blocks the queue.
                if (!self || generation != self->openGeneration_) return;
                manager->applyTestResult(self, copy, status);
                // Only a test that reached the server opens the proxy.
                self->proxyOpening_ = status == QVTProxyStatusConnected;
                // The fourth field is reduced to 0 or 1 and the fifth keeps the raw result: a
                // status of 2003 is noted as 1 and 2003.
                self->log_ = QVTLivePlayerProxyLogModel{copy.authUserName(), copy.IP, copy.port, status == 0 ? 0 : 1, status};
                // Reads the IP from the manager and not from copy, so it has to follow
                // applyTestResult.
                if (status == 0) self->updateProxyServerLoadIsOpened(true);
            });
        });
    });
}

void QVTLivePlayerProxyControl::closeProxy() {
    // Raised even when no proxy is open, which calls off an open still waiting for its load answer
    // or its test.
    ++openGeneration_;
    if (!proxyOpening_) return;
    const auto& config = proxyManager()->configuration();
    QVT_LOG_INFO(logger(), "关闭代理: {}", config.description());
    manager_->stopProxying();
    proxyOpening_ = false;
    log_ = QVTLivePlayerProxyLogModel{config.authUserName(), config.IP, config.port, config.connectStatus() == 0 ? 0 : 1,
                                      config.connectStatus()};
    // Only a proxy whose connection succeeded was reported as opened, so only such a one is
    // reported as closed.
    if (config.connectStatus() == 0) updateProxyServerLoadIsOpened(false);
}

// The manager's status is passed on unchanged, so it reaches the delegate the same way as the
// failures found before a test.
void QVTLivePlayerProxyControl::proxyServerReachableConnectDidFinishWithStatus(std::int64_t status) {
    QVT_LOG_INFO(logger(), "连接代理manager回调: {}", status);
    handleProxyConnectCallbackWithStatus(status);
}

void QVTLivePlayerProxyControl::handleProxyConnectCallbackWithStatus(std::int64_t status) {
    QVT_LOG_INFO(logger(), "连接代理业务方回调: {}", status);
    // The delegate is captured instead of the control, so the call still goes out when the control
    // is gone by then. A delegate that has gone away is skipped.
    std::weak_ptr<QVTLivePlayerProxyControlDelegate> d = delegate_;
    dispatchMain([d, status] {
        if (auto delegate = d.lock()) delegate->openProxyFinishedWithStatus(status);
    });
}

}  // namespace qvt
