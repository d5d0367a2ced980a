#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvt {

// A service's base address joined with an API path. The base may carry a path prefix
// ("https://h/edu" → "https://h/edu/service/ini/user") and a trailing slash (never "//service").
class ServiceAddress {
public:
    // Why a base address cannot serve as one, or none when it can: it must be an absolute http or
    // https address with a host, and hold no query and no fragment (every path would lose them).
    static std::optional<std::string> problemWithBase(std::string_view base);
    // The base's path (without its trailing slashes) followed by `path`; the text as it is when the
    // base cannot serve, so the request fails with the transport's own error.
    static std::string join(std::string_view base, std::string_view path);
};

}  // namespace qvt
