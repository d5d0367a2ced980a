/*
 * Builds a proxy's settings from one entry of the service's list and works out which credentials
 * apply. The listed password is kept as Base64 and decoded only when asked for, and a value set by
 * the owner goes before the listed one. The two Base64 helpers wrap OpenSSL's block functions and
 * correct their buffer sizes and padding.
 */
#include "LivePlayerSDK/Component/Proxy/QVTLivePlayerProxyConfiguration.h"

#include "Base/JSON/RecordDefine.h"

#include <openssl/evp.h>

#include <boost/json.hpp>

#include <vector>

namespace qvt {

namespace {

// The keys of a service entry, each with its type; unknown keys are never looked at.
struct ProxyEntry {
    std::string agency_ip;
    std::optional<std::string> user_name;
    std::optional<std::string> password;
    std::int64_t port = 0;
    std::optional<std::string> region;
    std::int64_t status = 0;
    bool needsAuth = true;
};
QVT_RECORD(ProxyEntry, QVT_FIELD(agency_ip), QVT_FIELD(user_name), QVT_FIELD(password), QVT_FIELD(port),
           QVT_FIELD(region), QVT_FIELD(status), QVT_FIELD(needsAuth))

}  // namespace

std::string qvtBase64Encode(const std::string& bytes) {
    // Every started group of 3 bytes takes 4 characters, so 5 bytes need 8. The extra byte holds
    // the terminating NUL that EVP_EncodeBlock writes, and the resize below drops it.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::string> qvtBase64Decode(const std::string& text) {
    // Padded Base64 comes in groups of four characters; any other length is refused before
    // decoding.
    if (text.size() % 4 != 0) return std::nullopt;
    if (text.empty()) return std::string();
    std::string out(text.size() / 4 * 3 + 1, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    std::size_t len = static_cast<std::size_t>(n);
    // The block decoder counts padding as zero bytes.
    if (text.size() >= 1 && text[text.size() - 1] == '=') --len;
    // "AQ==" decodes to 3 bytes, and its two padding characters bring the length down to 1.
    if (text.size() >= 2 && text[text.size() - 2] == '=') --len;
    out.resize(len);
    return out;
}

QVTLivePlayerProxyConfiguration QVTLivePlayerProxyConfiguration::instanceWithDictionary(const boost::json::object& entry) {
    QVTLivePlayerProxyConfiguration c;
    auto read = readRecord<ProxyEntry>(entry);
    // An unreadable entry gives a default record with an empty IP, which QVTLivePlayerProxyControl
    // refuses to open.
    if (!read) return c;
    const ProxyEntry& e = *read;
    c.IP = e.agency_ip;
    c.defaultUserName = e.user_name;
    c.defaultPassword = qvtBase64Encode(e.password.value_or(""));
    c.port = e.port;
    c.region_ = e.region;
    c.status_ = e.status;
    c.needsAuth = e.needsAuth;
    return c;
}

std::string QVTLivePlayerProxyConfiguration::authUserName() const {
    if (!authUserName_.empty()) return authUserName_;
    return defaultUserName.value_or("");
}

std::string QVTLivePlayerProxyConfiguration::authPassword() const {
    if (!authPassword_.empty()) return authPassword_;
    if (!defaultPassword) return "";
    if (auto decoded = qvtBase64Decode(*defaultPassword)) return *decoded;
    // defaultPassword is a public member and may hold plain text; what does not decode is returned
    // as it stands.
    return *defaultPassword;
}

// Writes the effective values into the copy's own fields, so non-empty ones no longer depend on
// the listed defaults.
QVTLivePlayerProxyConfiguration QVTLivePlayerProxyConfiguration::copy() const {
    QVTLivePlayerProxyConfiguration c = *this;
    c.authUserName_ = authUserName();
    c.authPassword_ = authPassword();
    return c;
}

std::string QVTLivePlayerProxyConfiguration::description() const {
    return "{status: " + std::to_string(status_) + ",\n IP: " + IP + ",\n port: " + std::to_string(port) +
           ",\n authUserName: " + authUserName() + ",\n region: " + region_.value_or("(null)") + ",\n}";
}

}  // namespace qvt
