#pragma once

// The interaction markers of a recorded class: the spans in which the teacher ran a quiz ("xz", "pd")
// or a red packet ("hb"), read from the service's interaction list, and which of them the play
// position is in. Main thread only.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace qvt {

class QVTPlaybackInteractionMarkers {
public:
    struct Span {
        boost::json::object start, stop;  // the list's items, handed on as they came
        double startSeconds = 0, stopSeconds = 0;
    };

    // More items than any class holds are not read.
    static constexpr std::size_t kMaxItems = 2000;
    // Spans shorter than this are dropped: they would flash a page open and shut.
    static constexpr double kMinSpanSeconds = 2;

    // The items the list may hold: an object with "cmd" "start" or "stop", "type" "xz", "pd" or "hb",
    // and "time" a finite number of seconds (or a text holding one) from 0 on. Anything else is left out.
    static std::optional<double> itemTime(const boost::json::value& item);
    // Spans from a list: each "start" followed directly by a "stop" of the same type, at least
    // kMinSpanSeconds later; unpaired items make no span. A value that is not a list gives none.
    static std::vector<Span> spansFromList(const boost::json::value& list);

    void setSpans(std::vector<Span> spans);
    const std::vector<Span>& spans() const { return spans_; }
    // The span the position is in now, if any.
    std::optional<std::size_t> current() const { return current_; }

    // Moves to `seconds`: leaving a span reports its stop item, entering one its start item (leaving
    // first when the position jumps from one span straight into another).
    std::function<void(const boost::json::object&)> onStart, onStop;
    void update(double seconds);
    // Ends the current span (reporting its stop) without a new position.
    void reset();

private:
    std::vector<Span> spans_;
    std::optional<std::size_t> current_;
};

}  // namespace qvt
