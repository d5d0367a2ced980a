/*
 * Checks a service's base address and joins it with an API path. join runs problemWithBase first,
 * so its own parse can rely on an address that is known to parse.
 */
#include "Base/HTTP/ServiceAddress.h"

#include "Base/HTTP/HTTPTypes.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace qvt {

// The tests run from general to particular, and the first that fails gives the message. The
// messages quote the address as urlWithoutQuery returns it, not as it was given.
std::optional<std::string> ServiceAddress::problemWithBase(std::string_view base) {
    const std::string shown = urlWithoutQuery(std::string(base));
    auto parsed = boost::urls::parse_uri(base);
    if (!parsed) return "the service address \"" + shown + "\" is not an absolute URL";
    const auto scheme = parsed->scheme_id();
    if (scheme != boost::urls::scheme::http && scheme != boost::urls::scheme::https)
        return "the service address \"" + shown + "\" is not an http or https URL";
    if (parsed->encoded_host().empty()) return "the service address \"" + shown + "\" has no host";
    if (parsed->has_query()) return "the service address \"" + shown + "\" has a query (?…); give the base address only";
    if (parsed->has_fragment())
        return "the service address \"" + shown + "\" has a fragment (#…); give the base address only";
    return std::nullopt;
}

std::string ServiceAddress::join(std::string_view base, std::string_view path) {
    if (problemWithBase(base)) return std::string(base) + std::string(path);
    boost::urls::url url(*boost::urls::parse_uri(base));
    std::string joined(url.encoded_path());
    while (!joined.empty() && joined.back() == '/') joined.pop_back();
    // Exactly one slash joins the two: "/edu/" with "service/ini" and "/edu" with "/service/ini"
    // both give "/edu/service/ini". An empty path adds none.
    if (!path.empty() && path.front() != '/') joined.push_back('/');
    joined += path;
    url.set_encoded_path(joined);
    return std::string(url.buffer());
}

}  // namespace qvt
