/*
 * Reduces http(s) addresses to a comparable origin and judges page moves by comparing two of them.
 */
#include "LiveUI/Tools/Help/QVTPageOrigin.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>

namespace qvt {

std::string QVTPageOrigin::of(const std::string& address) {
    auto parsed = boost::urls::parse_uri(address);
    if (!parsed || !parsed->has_authority()) return {};
    std::string scheme(parsed->scheme());
    std::string host(parsed->encoded_host());
    auto lower = [](std::string& s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    };
    lower(scheme);
    lower(host);
    if ((scheme != "http" && scheme != "https") || host.empty()) return {};
    // Port 443 under https and port 80 under http are dropped, so an address that spells out its
    // default port equals one that omits it; 8443 stays.
    const int defaultPort = scheme == "https" ? 443 : 80;
    std::string out = scheme + "://" + host;
    if (parsed->has_port()) {
        const int port = static_cast<int>(parsed->port_number());
        if (port != defaultPort) out += ":" + std::to_string(port);
    }
    return out;
}

bool QVTPageOrigin::allows(const std::string& page, const std::string& target) {
    if (target == "about:blank") return true;
    const std::string own = of(page);
    // Two unreadable addresses both reduce to "" and would match, hence the check that the page
    // has an origin.
    return !own.empty() && own == of(target);
}

}  // namespace qvt
