#pragma once

// Keeps a service page (help, leaderboard) on the service's own origin: a link or a script may move
// the page within that origin, never to another site or scheme.

#include <string>

namespace qvt {

struct QVTPageOrigin {
    // "scheme://host[:port]" of an http(s) address, the default port left out; "" for anything else.
    static std::string of(const std::string& address);
    // Whether a page opened at `page` may go to `target`: same origin, or "about:blank".
    static bool allows(const std::string& page, const std::string& target);
};

}  // namespace qvt
