/*
 * Turns the class's configured line list into playable lines for one stream id, and into names and
 * a selected position for a route menu. The id is checked first, then put into each entry's URL
 * template, and only results that parse as a URI become lines. Unusable entries are dropped from
 * the lines but still get a route name, so a position in the names matches the configured list and
 * not necessarily the built lines. Nothing is kept between calls.
 */
#include "LiveUI/LargeClass/Model/QVTLCStreamLines.h"

#include <boost/json.hpp>
#include <boost/url/parse.hpp>

namespace qvt {

namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the suffix.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

const boost::json::string* stringAt(const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    return v && v->is_string() ? &v->get_string() : nullptr;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement containing the pattern isn't
    // expanded again. The pattern must not be empty, or the loop would never end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Accepts a number or a text of leading digits: "12a" gives 12, while a negative number, a
// fraction or a missing value gives 0.
std::uint64_t supplierOf(const boost::json::object& o) {
    const auto* v = o.if_contains("supplier");
    if (!v) return 0;
    if (v->is_int64()) return v->get_int64() > 0 ? static_cast<std::uint64_t>(v->get_int64()) : 0;
    if (v->is_uint64()) return v->get_uint64();
    if (v->is_string()) {
        std::uint64_t n = 0;
        for (char c : v->get_string()) {
            // The limit is tested before each digit is added, so the value stays near ten billion
            // at most and can't overflow 64 bits.
            if (c < '0' || c > '9' || n > 1'000'000'000) break;
            n = n * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return n;
    }
    return 0;
}

}  // namespace

bool QVTLCStreamLines::isSafeStreamId(std::string_view id) {
    if (id.empty() || id.size() > 128) return false;
    // The id is a path segment of the line's address: a dot segment would climb out of it.
    if (id == "." || id == "..") return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

std::string QVTLCStreamLines::lineIdText(const boost::json::value* v) {
    if (!v) return {};
    if (v->is_string()) return std::string(v->get_string());
    // Integer 2 and string "2" give the same text, so ids compare equal however the configuration
    // writes them.
    if (v->is_int64()) return std::to_string(v->get_int64());
    if (v->is_uint64()) return std::to_string(v->get_uint64());
    return {};
}

std::vector<QVTLiveStreamInfoPtr> QVTLCStreamLines::solveStreamLinesWithSuffix(const boost::json::value& streamLines,
                                                                               const std::optional<std::string>& streamId) {
    std::vector<QVTLiveStreamInfoPtr> lines;
    if (!streamId || !isSafeStreamId(*streamId) || !streamLines.is_array()) return lines;
    const std::string& sid = *streamId;
    for (const auto& entry : streamLines.get_array()) {
        if (!entry.is_object()) continue;
        const auto& o = entry.get_object();
        const boost::json::string* tpl = stringAt(o, "url");
        // An id "abc_1" takes "url_one" when that is a string and otherwise keeps "url". An entry
        // with neither is skipped.
        if (endsWith(sid, "_1") && stringAt(o, "url_one")) tpl = stringAt(o, "url_one");
        else if (endsWith(sid, "_4") && stringAt(o, "url_four")) tpl = stringAt(o, "url_four");
        if (!tpl) continue;
        std::string url = replaceAll(std::string(*tpl), "{sid}", sid);
        const auto parsed = boost::urls::parse_uri(url);
        if (!parsed) continue;
        auto line = QVTLiveStreamInfo::initLineWithUrl(std::string(parsed->buffer()), std::string(),
                                                       lineIdText(o.if_contains("lineid")), supplierOf(o));
        line->streamId = sid;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> QVTLCStreamLines::routeNames(const boost::json::value& streamLines) {
    std::vector<std::string> names;
    if (!streamLines.is_array()) return names;
    std::size_t i = 0;
    for (const auto& entry : streamLines.get_array()) {
        // Counted before any check, so a nameless third entry is called "线路3" whatever precedes
        // it.
        ++i;
        const boost::json::string* name = entry.is_object() ? stringAt(entry.get_object(), "name") : nullptr;
        names.push_back(name && !name->empty() ? std::string(*name) : "线路" + std::to_string(i));
    }
    return names;
}

std::size_t QVTLCStreamLines::selectedRoute(const boost::json::value& streamLines, const std::string& currentLineId) {
    std::size_t selected = 0;
    // Without this exit, an empty current id would match entries that have no usable "lineid", as
    // their text is empty too.
    if (currentLineId.empty() || !streamLines.is_array()) return selected;
    const auto& array = streamLines.get_array();
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (!array[i].is_object()) continue;
        // The loop runs on after a match, so with ids 1, 2, 2 and current id "2" the result is
        // position 2.
        if (lineIdText(array[i].get_object().if_contains("lineid")) == currentLineId) selected = i;
    }
    return selected;
}

}  // namespace qvt
