/*
 * Turns a JSON array of timed commands into a list without repeated starts and stops and without
 * events that follow each other too closely. The filter reads each entry through readItem and
 * numberOf, leaving out bad ones singly, then runs two passes. Each pass collects pointers into
 * one list and has dropEqual erase the matches from a copy of it, so the source must stay
 * unchanged meanwhile. Apart from that, keyOf turns seconds into a whole-number key.
 */
#include "LiveUI/Playback/QVTPlaybackInteractionList.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <string_view>

namespace qvt {
namespace {

// Accepts a number or a text that is a number from end to end: " 12.5 " gives 12.5, "12s" gives
// nothing.
std::optional<double> numberOf(const boost::json::value& v) {
    double d;
    if (v.is_double()) d = v.get_double();
    else if (v.is_int64()) d = static_cast<double>(v.get_int64());
    else if (v.is_uint64()) d = static_cast<double>(v.get_uint64());
    else if (v.is_string()) {
        std::string_view s = v.get_string();
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        if (s.empty()) return std::nullopt;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
        if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Also needed for texts, since from_chars reads "inf" and "nan" as valid numbers.
    if (!std::isfinite(d) || d < 0 || d > QVTPlaybackInteractionList::kMaxSeconds) return std::nullopt;
    return d;
}

// Drops from `items` every item equal to one of `dropped` (equal items have equal times, so only
// those are compared).
void dropEqual(std::vector<QVTPlaybackInteractionItem>& items, const std::vector<const boost::json::object*>& dropped,
               const std::vector<float>& droppedTimes) {
    if (dropped.empty()) return;
    std::multimap<float, const boost::json::object*> byTime;
    for (std::size_t i = 0; i < dropped.size(); ++i) byTime.emplace(droppedTimes[i], dropped[i]);
    // Compares by content, so identical copies of a dropped item go too. The pointers must not
    // lead into items itself, because erasing moves its elements.
    std::erase_if(items, [&](const QVTPlaybackInteractionItem& it) {
        auto [from, to] = byTime.equal_range(it.time);
        for (auto i = from; i != to; ++i)
            if (*i->second == it.item) return true;
        return false;
    });
}

}  // namespace

// An unusable time rejects the entry, but a missing one keeps the default. A missing or non-text
// cmd is left unset and the entry stays.
std::optional<QVTPlaybackInteractionItem> QVTPlaybackInteractionList::readItem(const boost::json::value& value) {
    const auto* o = value.if_object();
    if (!o) return std::nullopt;
    QVTPlaybackInteractionItem out;
    out.item = *o;
    if (auto t = o->find("time"); t != o->end()) {
        auto d = numberOf(t->value());
        if (!d) return std::nullopt;
        out.time = static_cast<float>(*d);
    }
    if (auto c = o->find("cmd"); c != o->end() && c->value().is_string()) out.cmd = std::string(c->value().get_string());
    return out;
}

std::vector<QVTPlaybackInteractionItem> QVTPlaybackInteractionList::filter(const boost::json::value& list) {
    std::vector<QVTPlaybackInteractionItem> l;
    const auto* items = list.if_array();
    if (!items) return l;
    // The limit counts entries looked at, not entries kept. Their order is taken as it comes.
    for (std::size_t i = 0; i < items->size() && i < kMaxItems; ++i)
        if (auto it = readItem((*items)[i])) l.push_back(std::move(*it));
    const std::size_t n = l.size();
    if (n < 2) return l;
    if (n == 2) {
        const bool sameCmd = l[0].cmd && l[1].cmd && *l[0].cmd == *l[1].cmd;
        // Two items stay or go together. A gap of exactly kShortSpanSeconds is kept here, while
        // pass 2 drops it.
        if (static_cast<double>(l[1].time) - static_cast<double>(l[0].time) < kShortSpanSeconds || sameCmd) l.clear();
        return l;
    }
    // Pass 1: of neighbouring starts the later stays, of neighbouring stops the earlier.
    std::vector<QVTPlaybackInteractionItem> w = l;
    {
        std::vector<const boost::json::object*> dropped;
        std::vector<float> times;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (!l[i].cmd || !l[i + 1].cmd || *l[i].cmd != *l[i + 1].cmd) continue;
            // Starts at 5 and 8 followed by stops at 20 and 25 leave the start at 8 and the stop
            // at 20. Other repeated commands are kept.
            const QVTPlaybackInteractionItem* d = l[i].isStart() ? &l[i] : l[i].isStop() ? &l[i + 1] : nullptr;
            if (!d) continue;
            dropped.push_back(&d->item);
            times.push_back(d->time);
        }
        dropEqual(w, dropped, times);
    }
    // Pass 2: pairs at most two seconds apart, both taken from the first pass's result.
    std::vector<QVTPlaybackInteractionItem> r = w;
    if (w.size() >= 2) {
        std::vector<const boost::json::object*> dropped;
        std::vector<float> times;
        for (std::size_t j = 0; j + 1 < w.size(); ++j) {
            // With start 8, stop 20, start 21 and stop 40, the middle two go and one span from 8
            // to 40 remains. An item close to both neighbours is listed twice, which does no harm.
            if (static_cast<double>(w[j + 1].time) - static_cast<double>(w[j].time) > kShortSpanSeconds) continue;
            for (const auto* it : {&w[j], &w[j + 1]}) {
                dropped.push_back(&it->item);
                times.push_back(it->time);
            }
        }
        dropEqual(r, dropped, times);
    }
    return r;
}

std::int64_t QVTPlaybackInteractionList::keyOf(double seconds) {
    if (!std::isfinite(seconds)) return 0;
    // Far beyond any recording: only kept from overflowing the key.
    seconds = std::clamp(seconds, -1e12, 1e12);
    // Rounds to the nearest whole second; in the default rounding mode halves go to the even one,
    // so 2.5 gives 2 and 3.5 gives 4.
    return static_cast<std::int64_t>(std::nearbyint(seconds));
}

}  // namespace qvt
