/*
 * Cuts a class's interaction list into time spans and reports when the play position enters or
 * leaves one. spansFromList passes the raw items through itemTime and pairs neighbours; setSpans
 * takes the result, and update compares a position with those spans. Between calls the index
 * current_ remembers the span the position is in, so setSpans ends that span before the vector it
 * points into is replaced.
 */
#include "LiveUI/Playback/QVTPlaybackInteractionMarkers.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace qvt {
namespace {

// Ten days: no recording is longer, and larger values only make the arithmetic meaningless.
constexpr double kMaxSeconds = 864000;

std::optional<double> numberOf(const boost::json::value& v) {
    double d;
    if (v.is_double()) d = v.get_double();
    else if (v.is_int64()) d = static_cast<double>(v.get_int64());
    else if (v.is_uint64()) d = static_cast<double>(v.get_uint64());
    else if (v.is_string()) {
        std::string_view s = v.get_string();
        while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        if (s.empty()) return std::nullopt;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
        // The whole text must be the number: " 12.5 " reads as 12.5, while "12s" stops before its
        // end and gives none.
        if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // from_chars also accepts "inf" and "nan", so texts need the finite check too.
    if (!std::isfinite(d) || d < 0 || d > kMaxSeconds) return std::nullopt;
    return d;
}

// The view points into `o`, which must outlive it. A missing or non-text member gives an empty
// view, which equals none of the commands or types.
std::string_view textOf(const boost::json::object& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->value().is_string()) return {};
    return it->value().get_string();
}

}  // namespace

std::optional<double> QVTPlaybackInteractionMarkers::itemTime(const boost::json::value& item) {
    const auto* o = item.if_object();
    if (!o) return std::nullopt;
    const auto cmd = textOf(*o, "cmd");
    const auto type = textOf(*o, "type");
    if (cmd != "start" && cmd != "stop") return std::nullopt;
    if (type != "xz" && type != "pd" && type != "hb") return std::nullopt;
    auto time = o->find("time");
    if (time == o->end()) return std::nullopt;
    return numberOf(time->value());
}

std::vector<QVTPlaybackInteractionMarkers::Span> QVTPlaybackInteractionMarkers::spansFromList(
    const boost::json::value& list) {
    std::vector<Span> out;
    const auto* items = list.if_array();
    if (!items) return out;
    struct Item {
        const boost::json::object* o;
        double time;
    };
    std::vector<Item> valid;
    for (std::size_t i = 0; i < items->size() && i < kMaxItems; ++i) {
        if (auto t = itemTime((*items)[i])) valid.push_back({&(*items)[i].get_object(), *t});
    }
    // Neighbours are judged after unreadable items are gone. With start 5, start 10, stop 20 the
    // first start has no stop beside it and is passed over, and 10 to 20 becomes the span.
    for (std::size_t i = 0; i + 1 < valid.size(); ++i) {
        const auto& a = valid[i];
        const auto& b = valid[i + 1];
        if (textOf(*a.o, "cmd") != "start" || textOf(*b.o, "cmd") != "stop") continue;
        if (textOf(*a.o, "type") != textOf(*b.o, "type")) continue;
        if (b.time - a.time < kMinSpanSeconds) continue;
        // Spans never overlap: one that starts before the previous one ended is dropped.
        if (!out.empty() && a.time < out.back().stopSeconds) continue;
        out.push_back({*a.o, *b.o, a.time, b.time});
        ++i;
    }
    return out;
}

void QVTPlaybackInteractionMarkers::setSpans(std::vector<Span> spans) {
    reset();
    spans_ = std::move(spans);
}

void QVTPlaybackInteractionMarkers::update(double seconds) {
    std::optional<std::size_t> now;
    if (std::isfinite(seconds)) {
        for (std::size_t i = 0; i < spans_.size(); ++i) {
            // The stop second is already outside: with 10 to 20, 10 is in and 20 is out.
            if (seconds >= spans_[i].startSeconds && seconds < spans_[i].stopSeconds) {
                now = i;
                break;
            }
        }
    }
    if (now == current_) return;
    reset();
    if (!now) return;
    current_ = now;
    // Copied: a hook may replace the spans.
    const auto start = spans_[*now].start;
    if (onStart) onStart(start);
}

void QVTPlaybackInteractionMarkers::reset() {
    if (!current_) return;
    const auto stop = spans_[*current_].stop;
    // Cleared before the hook runs, so a hook that calls reset again does not report the same stop
    // twice.
    current_.reset();
    if (onStop) onStop(stop);
}

}  // namespace qvt
