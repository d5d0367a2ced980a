#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace qvt {

// The hook every address passes through before it is requested. Addresses go out unchanged.
class QVTHttpDNS {
public:
    static std::shared_ptr<QVTHttpDNS> sharedInstance();

    // The address to request for `originUrl`: the same address.
    static std::string getIpUrlWithOriginUrl(const std::string& originUrl);
    // The address for a host name: none.
    std::optional<std::string> getIpWithHost(const std::string& host) const;
    bool iscontainsIP(const std::string& host) const;

    bool isOpenHttpDns() const;
    void setIsOpenHttpDns(bool open);
    std::set<std::string> ipSet() const;
    void setIpSet(std::set<std::string> ips);

private:
    QVTHttpDNS() = default;

    mutable std::mutex mutex_;
    bool isOpenHttpDns_ = true;
    std::set<std::string> ipSet_;
};

}  // namespace qvt
