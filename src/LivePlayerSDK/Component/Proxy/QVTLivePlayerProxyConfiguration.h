#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace qvt {

// One SOCKS5 proxy server as the proxy service lists it. The password lives in memory only (Base64 of its
// UTF-8 bytes as listed); no text form or log line carries it.
class QVTLivePlayerProxyConfiguration {
public:
    // A record from one entry of the service's list: "agency_ip", "user_name", "password", "port",
    // "region", "status" and "needsAuth", each read only when its type fits; nothing else is taken.
    static QVTLivePlayerProxyConfiguration instanceWithDictionary(const boost::json::object& entry);

    std::optional<std::string> defaultUserName;
    // Base64 text of the listed password's UTF-8 bytes.
    std::optional<std::string> defaultPassword;
    bool needsAuth = true;
    std::string IP;
    std::int64_t port = 0;

    // The owner's value when not empty, else the listed one (the password decoded), else "".
    std::string authUserName() const;
    void setAuthUserName(std::string name) { authUserName_ = std::move(name); }
    std::string authPassword() const;
    void setAuthPassword(std::string password) { authPassword_ = std::move(password); }

    const std::optional<std::string>& region() const { return region_; }
    std::int64_t status() const { return status_; }
    // The last test connection's result (0 reachable, 2001 … 2009), -1 before any.
    std::int64_t connectStatus() const { return connectStatus_; }
    void setConnectStatus(std::int64_t status) { connectStatus_ = status; }

    // A copy carrying the effective user name and password.
    QVTLivePlayerProxyConfiguration copy() const;
    // "{status: %ld,\n IP: %@,\n port: %ld,\n authUserName: %@,\n region: %@,\n}" (no password).
    std::string description() const;

private:
    std::string authUserName_;
    std::string authPassword_;
    std::optional<std::string> region_;
    std::int64_t status_ = 0;
    std::int64_t connectStatus_ = -1;
};

// What the player notes when it opens or closes a proxy.
struct QVTLivePlayerProxyLogModel {
    std::string userName = "-";
    std::string domain = "-";
    std::int64_t port = 0;
    std::int64_t connectStatus = 0;
    std::int64_t connectErrorCode = 0;
};

// Standard Base64 with padding, and back (none for text that is not Base64).
std::string qvtBase64Encode(const std::string& bytes);
std::optional<std::string> qvtBase64Decode(const std::string& text);

}  // namespace qvt
