#pragma once

// The class's interaction list as the service gives it: items {"cmd": "start"|"stop", "time": seconds,
// "type": "xz"|"pd"|"hb", ...} in recording order. Reading keeps the items a slider can place and
// drops the pairs that would only flash a page open and shut. Main thread only.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

struct QVTPlaybackInteractionItem {
    // The service's item, handed on to the hooks as it came.
    boost::json::object item;
    // Seconds from the start of the recording, read as a float (as the service writes them).
    float time = 0;
    // None when the item has no text "cmd": such an item never equals another's command.
    std::optional<std::string> cmd;

    bool isStart() const { return cmd && *cmd == "start"; }
    bool isStop() const { return cmd && *cmd == "stop"; }
};

class QVTPlaybackInteractionList {
public:
    // More items than any class holds are not read.
    static constexpr std::size_t kMaxItems = 2000;
    // Ten days: no recording is longer, and larger times only make the geometry meaningless.
    static constexpr double kMaxSeconds = 864000;
    // Neighbours this close (seconds) are dropped together.
    static constexpr double kShortSpanSeconds = 2;

    // One item: an object whose "time" is a number or a text holding one, from 0 to kMaxSeconds (no
    // "time" reads as 0). Anything else gives none.
    static std::optional<QVTPlaybackInteractionItem> readItem(const boost::json::value& item);

    // The list kept for the slider. Unreadable items are left out first. One item stays as it is; two
    // are both dropped when less than two seconds apart (or out of order) or carrying the same command.
    // From three on, two passes: of two neighbouring starts the earlier goes and of two neighbouring
    // stops the later one; then every neighbouring pair at most two seconds apart goes (an item can
    // go through either neighbour). Dropping an item drops every item equal to it. A value that is
    // not a list gives none.
    static std::vector<QVTPlaybackInteractionItem> filter(const boost::json::value& list);

    // A time as a key of the start and stop tables: rounded to the nearest second, halves to even.
    static std::int64_t keyOf(double seconds);
};

}  // namespace qvt
