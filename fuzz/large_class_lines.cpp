// The large class's line list ("new_pull_list") with a stream id from signalling: the first byte says
// how many of the next bytes are the stream id, the rest is the list as JSON. Lines come only for a
// safe stream id, each carries it, and every URL parses as a URI; the route names match the list.

#include "LiveUI/LargeClass/Model/QVTLCStreamLines.h"

#include <boost/json.hpp>
#include <boost/url/parse.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t n = std::min<std::size_t>(data[0], size - 1);
    const std::string sid(reinterpret_cast<const char*>(data + 1), n);
    const std::string text(reinterpret_cast<const char*>(data + 1 + n), size - 1 - n);
    boost::system::error_code ec;
    const auto list = boost::json::parse(text, ec);
    if (ec) return 0;
    const auto lines = qvt::QVTLCStreamLines::solveStreamLinesWithSuffix(list, sid);
    if (!lines.empty() && !qvt::QVTLCStreamLines::isSafeStreamId(sid)) std::abort();
    for (const auto& line : lines) {
        if (!line || line->streamId != sid || !boost::urls::parse_uri(line->url)) std::abort();
    }
    const auto names = qvt::QVTLCStreamLines::routeNames(list);
    const std::size_t count = list.is_array() ? list.get_array().size() : 0;
    if (names.size() != count) std::abort();
    const auto route = qvt::QVTLCStreamLines::selectedRoute(list, sid);
    if (count ? route >= count : route != 0) std::abort();
    return 0;
}
