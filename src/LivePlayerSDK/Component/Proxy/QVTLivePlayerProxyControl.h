#pragma once

#include "Base/Core/QVTError.h"
#include "Base/Core/Result.h"
#include "LivePlayerSDK/Component/Proxy/QVTLivePlayerProxyManager.h"

#include <boost/json/value.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class URLSession;
class SerialExecutor;

// The proxy service's addresses and key (deployment values).
struct QVTLivePlayerProxySettings {
    std::string testAPIHost = "http://127.0.0.1:8080";
    std::string productionAPIHost = "https://api.qvtlive.example";
    std::string applicationID = "02643";
    // 26 letters and digits issued by the service; none: the "ProxySignKey" setting (Settings, or the
    // environment's QVT_ProxySignKey), whose built-in value only serves local runs.
    static constexpr const char* kSignKeySetting = "ProxySignKey";
    std::optional<std::string> signKey;
    // signKey, else the setting.
    std::string effectiveSignKey() const;
};

class QVTLivePlayerProxyControlDelegate {
public:
    virtual ~QVTLivePlayerProxyControlDelegate() = default;
    // The result of an open (0 connected, 2001 … 2009), on the main queue.
    virtual void openProxyFinishedWithStatus(std::int64_t status) { (void)status; }
};

// The live player's proxy control: asks the proxy service for its servers, checks a server's load, opens
// it through the proxy manager and tells the service when it starts and stops using it. Main thread;
// the test connection runs on a queue of its own. Every completion runs once, on the main queue.
class QVTLivePlayerProxyControl : public QVTLivePlayerProxyDelegate,
                                  public std::enable_shared_from_this<QVTLivePlayerProxyControl> {
public:
    QVTLivePlayerProxyControl(QVTLivePlayerProxySettings settings, std::int64_t env,
                              std::shared_ptr<URLSession> session = nullptr);
    ~QVTLivePlayerProxyControl() override;

    void setDelegate(const std::shared_ptr<QVTLivePlayerProxyControlDelegate>& d) { delegate_ = d; }
    bool isProxyOpening() const { return proxyOpening_; }
    const std::shared_ptr<QVTLivePlayerProxyManager>& proxyManager();

    using ListCompletion = std::function<void(Result<std::vector<QVTLivePlayerProxyConfiguration>>)>;
    // Whether the server takes one more user.
    using LoadCompletion = std::function<void(Result<bool> usable)>;
    using JSONCompletion = std::function<void(Result<boost::json::value>)>;

    void getProxyConfigurationListWithCompletion(ListCompletion completion);
    void openProxyWithConfiguration(const std::optional<QVTLivePlayerProxyConfiguration>& configuration);
    void closeProxy();
    void requestCurrentProxy(const std::string& ip, LoadCompletion completion);
    void updateProxyServerLoadIsOpened(bool opened);

    void proxyServerReachableConnectDidFinishWithStatus(std::int64_t status) override;
    void handleProxyConnectCallbackWithStatus(std::int64_t status);

    std::string requestUrlWithRouter(const std::string& route) const;
    boost::json::object paramsWithAppIdAndSign() const;
    void postRequestWithUrl(const std::string& url, const boost::json::object& params, JSONCompletion completion);

    // What the last open or close noted.
    const QVTLivePlayerProxyLogModel& lastLog() const { return log_; }

private:
    QVTLivePlayerProxySettings settings_;
    std::int64_t env_;
    std::shared_ptr<URLSession> session_;
    std::shared_ptr<SerialExecutor> testQueue_;
    std::weak_ptr<QVTLivePlayerProxyControlDelegate> delegate_;
    std::shared_ptr<QVTLivePlayerProxyManager> manager_;
    bool proxyOpening_ = false;
    std::uint64_t openGeneration_ = 0;
    QVTLivePlayerProxyLogModel log_;
};

}  // namespace qvt
