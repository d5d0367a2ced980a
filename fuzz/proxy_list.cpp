// The proxy service's server list: any JSON entry becomes a record without taking unknown keys.

#include "LivePlayerSDK/Component/Proxy/QVTLivePlayerProxyConfiguration.h"

#include <boost/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    boost::system::error_code ec;
    auto value = boost::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), ec);
    if (ec) return 0;
    const boost::json::array* list = value.is_array() ? &value.as_array() : nullptr;
    if (value.is_object())
        if (auto* d = value.as_object().if_contains("data"); d && d->is_array()) list = &d->as_array();
    if (!list) return 0;
    for (const auto& entry : *list) {
        if (!entry.is_object()) continue;
        auto c = qvt::QVTLivePlayerProxyConfiguration::instanceWithDictionary(entry.as_object());
        // A test result never comes from the service; the password round-trips through its stored form.
        if (c.connectStatus() != -1) __builtin_trap();
        auto* p = entry.as_object().if_contains("password");
        if (p && p->is_string() && c.authPassword() != std::string_view(p->as_string())) __builtin_trap();
        (void)c.description();
    }
    return 0;
}
