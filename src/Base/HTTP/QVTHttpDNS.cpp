/*
 * Hands every address back unchanged and gives no IP for any host name, while a mutex guards a
 * flag and an IP set that callers store and read back.
 */
#include "Base/HTTP/QVTHttpDNS.h"

namespace qvt {

std::shared_ptr<QVTHttpDNS> QVTHttpDNS::sharedInstance() {
    // The holder is allocated once and never deleted, so the instance outlives static destruction
    // and late callers still reach it.
    static auto* instance = new std::shared_ptr<QVTHttpDNS>(new QVTHttpDNS());
    return *instance;
}

std::string QVTHttpDNS::getIpUrlWithOriginUrl(const std::string& originUrl) { return originUrl; }

std::optional<std::string> QVTHttpDNS::getIpWithHost(const std::string&) const { return std::nullopt; }

bool QVTHttpDNS::iscontainsIP(const std::string& host) const {
    std::lock_guard lock(mutex_);
    return ipSet_.count(host) > 0;
}

bool QVTHttpDNS::isOpenHttpDns() const {
    std::lock_guard lock(mutex_);
    return isOpenHttpDns_;
}

void QVTHttpDNS::setIsOpenHttpDns(bool open) {
    std::lock_guard lock(mutex_);
    isOpenHttpDns_ = open;
}

std::set<std::string> QVTHttpDNS::ipSet() const {
    std::lock_guard lock(mutex_);
    return ipSet_;
}

void QVTHttpDNS::setIpSet(std::set<std::string> ips) {
    std::lock_guard lock(mutex_);
    ipSet_ = std::move(ips);
}

}  // namespace qvt
