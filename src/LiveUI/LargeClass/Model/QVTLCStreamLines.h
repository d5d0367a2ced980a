#pragma once

// The class stream's lines for one of the teacher's stream ids, built from the class configuration's
// "new_pull_list" (each entry: "name", "lineid", "url", "url_one", "url_four", "supplier"). A stream
// id comes from signalling, so it must be made of a safe character set before it goes into a URL
// template; a URL that does not parse as a URI is left out.

#include "LivePlayerSDK/Player/QVTLivePlayerModels.h"

#include <boost/json/fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

struct QVTLCStreamLines {
    // Letters, digits, "_", "-" and "." only, at most 128 characters, not empty.
    static bool isSafeStreamId(std::string_view streamId);
    // A "lineid" written as text: a string as it is, an integer in decimal, anything else empty.
    static std::string lineIdText(const boost::json::value* lineId);
    // The lines of `streamLines` (an array of objects; other entries are skipped) for `streamId`:
    // "url_one" for an id ending "_1", "url_four" for "_4" where the entry has them, else "url", with
    // every "{sid}" replaced by the id. No id, or an unsafe one, gives no lines.
    static std::vector<QVTLiveStreamInfoPtr> solveStreamLinesWithSuffix(const boost::json::value& streamLines,
                                                                        const std::optional<std::string>& streamId);
    // The route names of the settings sidebar: "name" when a non-empty string, else "线路<n>".
    static std::vector<std::string> routeNames(const boost::json::value& streamLines);
    // Position of the last entry whose line id is `currentLineId`; 0 when none is.
    static std::size_t selectedRoute(const boost::json::value& streamLines, const std::string& currentLineId);
};

}  // namespace qvt
