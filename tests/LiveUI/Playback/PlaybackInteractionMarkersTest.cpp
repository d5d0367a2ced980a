/*
 * Checks how a JSON list of start and stop items becomes time spans, and how those spans are
 * reported while the playback position moves. The first tests use the static parsing functions:
 * one item to its time, a list to its spans, and the cap on the list's length. The MarkerWalk
 * tests give parsed spans to a marker object, move it with update() and collect what its callbacks
 * say in one shared event list. That object remembers which span it is in, so the order of the
 * positions matters.
 */
#include "LiveUI/Playback/QVTPlaybackInteractionMarkers.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

// Reduces the parsed spans to their start and stop seconds, so that the tables below can be
// compared as plain pairs.
std::vector<std::pair<double, double>> spanTimes(const std::string& json) {
    std::vector<std::pair<double, double>> out;
    for (const auto& s : QVTPlaybackInteractionMarkers::spansFromList(boost::json::parse(json)))
        out.emplace_back(s.startSeconds, s.stopSeconds);
    return out;
}

TEST(PlaybackInteractionMarkers, OnlyWellFormedItemsCount) {
    struct Case {
        const char* item;
        std::optional<double> time;
    };
    // A time may be a number or a string holding one, with spaces around it allowed. Negative,
    // non-finite and absurdly large values are refused, and so is text with letters after the
    // digits. Command and type must also be known strings, so {"type":5} yields no time although
    // its time is fine.
    const Case cases[] = {
        {R"({"cmd":"start","type":"xz","time":12.5,"id":"q1"})", 12.5},
        {R"({"cmd":"stop","type":"pd","time":"30"})", 30},
        {R"({"cmd":"start","type":"hb","time":0})", 0},
        {R"({"cmd":"start","type":"hb","time":" 7 "})", 7},
        {R"({"cmd":"start","type":"hb","time":-1})", std::nullopt},
        {R"({"cmd":"start","type":"hb","time":"nan"})", std::nullopt},
        {R"({"cmd":"start","type":"hb","time":"inf"})", std::nullopt},
        {R"({"cmd":"start","type":"hb","time":"12abc"})", std::nullopt},
        {R"({"cmd":"start","type":"hb","time":""})", std::nullopt},
        {R"({"cmd":"start","type":"hb","time":1e300})", std::nullopt},
        {R"({"cmd":"start","type":"hb","time":true})", std::nullopt},
        {R"({"cmd":"start","type":"hb"})", std::nullopt},
        {R"({"cmd":"begin","type":"hb","time":1})", std::nullopt},
        {R"({"cmd":"start","type":"vote","time":1})", std::nullopt},
        {R"({"cmd":"start","type":5,"time":1})", std::nullopt},
        {R"(["start","xz",1])", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(QVTPlaybackInteractionMarkers::itemTime(boost::json::parse(c.item)), c.time) << c.item;
}

TEST(PlaybackInteractionMarkers, SpansPairAStartWithTheStopRightAfterIt) {
    struct Case {
        const char* list;
        std::vector<std::pair<double, double>> spans;
    };
    // The two-second limit includes its edge: 10 to 12 is a span, while 10 to 11.5 is not. A list
    // that is not an array gives no spans, the same as an empty one.
    const Case cases[] = {
        {R"([{"cmd":"start","type":"xz","time":10},{"cmd":"stop","type":"xz","time":20}])", {{10, 20}}},
        // Items arrive out of order or half-missing: nothing is made up.
        {R"([{"cmd":"stop","type":"xz","time":20},{"cmd":"start","type":"xz","time":10}])", {}},
        {R"([{"cmd":"start","type":"xz","time":10}])", {}},
        // Two starts: the second pairs with the stop.
        {R"([{"cmd":"start","type":"xz","time":5},{"cmd":"start","type":"xz","time":10},{"cmd":"stop","type":"xz","time":20}])", {{10, 20}}},
        // Shorter than two seconds, or backwards: no span.
        {R"([{"cmd":"start","type":"hb","time":10},{"cmd":"stop","type":"hb","time":11.5}])", {}},
        {R"([{"cmd":"start","type":"hb","time":10},{"cmd":"stop","type":"hb","time":12}])", {{10, 12}}},
        {R"([{"cmd":"start","type":"hb","time":10},{"cmd":"stop","type":"hb","time":4}])", {}},
        // A stop of another kind does not end a quiz.
        {R"([{"cmd":"start","type":"xz","time":10},{"cmd":"stop","type":"hb","time":20}])", {}},
        // Broken items are skipped, so their neighbours still pair.
        {R"([{"cmd":"start","type":"pd","time":"100"},{"bad":1},7,{"cmd":"stop","type":"pd","time":130}])", {{100, 130}}},
        {R"([{"cmd":"start","type":"xz","time":0},{"cmd":"stop","type":"xz","time":10},{"cmd":"start","type":"hb","time":20},{"cmd":"stop","type":"hb","time":30}])",
         {{0, 10}, {20, 30}}},
        {R"({"cmd":"start"})", {}},
        {R"("list")", {}},
        {R"([])", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(spanTimes(c.list), c.spans) << c.list;
}

TEST(PlaybackInteractionMarkers, AVeryLongListIsReadOnlyAsFarAsTheLimit) {
    boost::json::array list;
    // Even indexes start and odd ones stop, three seconds apart, so each pair (0 to 3, 6 to 9 and
    // so on) is long enough to count. The ten items past the limit would add five more spans if
    // they were read.
    for (std::size_t i = 0; i < QVTPlaybackInteractionMarkers::kMaxItems + 10; ++i)
        list.push_back(boost::json::object{{"cmd", i % 2 ? "stop" : "start"}, {"type", "xz"}, {"time", i * 3}});
    auto spans = QVTPlaybackInteractionMarkers::spansFromList(list);
    EXPECT_EQ(spans.size(), QVTPlaybackInteractionMarkers::kMaxItems / 2);
}

// Two spans that touch at second 20, with a log of what is reported. Start and stop items carry
// different ids, so an event also shows which of a span's two items was handed over.
class MarkerWalk : public ::testing::Test {
protected:
    MarkerWalk() {
        markers.setSpans(QVTPlaybackInteractionMarkers::spansFromList(boost::json::parse(
            R"([{"cmd":"start","type":"xz","time":10,"id":"a"},{"cmd":"stop","type":"xz","time":20,"id":"a2"},
                {"cmd":"start","type":"hb","time":20,"id":"b"},{"cmd":"stop","type":"hb","time":30,"id":"b2"}])")));
        // The callbacks are attached after the spans are set, so `events` begins with the first
        // position a test sends. They capture the fixture, which owns both the markers and the
        // log.
        markers.onStart = [this](const boost::json::object& m) { events.push_back("start " + std::string(m.at("id").as_string())); };
        markers.onStop = [this](const boost::json::object& m) { events.push_back("stop " + std::string(m.at("id").as_string())); };
    }
    QVTPlaybackInteractionMarkers markers;
    std::vector<std::string> events;
};

TEST_F(MarkerWalk, EnteringAndLeavingSpansReportsTheirItems) {
    struct Step {
        double at;
        std::vector<std::string> events;
    };
    // The rows form one walk, and each depends on the position before it. A span includes its
    // start but not its stop, so 20 already belongs to the second span and 30 to none. Leaving
    // backwards, as from 12 to 5, still reports the stop item.
    const Step steps[] = {
        {0, {}},
        {9, {}},
        {10, {"start a"}},
        {15, {}},
        // Straight from one span into the next: the first ends before the second starts.
        {20, {"stop a2", "start b"}},
        {29, {}},
        {30, {"stop b2"}},
        {31, {}},
        // A seek back into a span, then out of every span.
        {12, {"start a"}},
        {5, {"stop a2"}},
        {std::numeric_limits<double>::quiet_NaN(), {}},
    };
    for (const auto& s : steps) {
        // Clearing first leaves only the events of this step to compare.
        events.clear();
        markers.update(s.at);
        EXPECT_EQ(events, s.events) << s.at;
    }
}

TEST_F(MarkerWalk, NewSpansEndTheCurrentOne) {
    // Second 25 lies in the second span. Its start event is cleared so that only the effect of the
    // new spans remains.
    markers.update(25);
    events.clear();
    markers.setSpans({});
    EXPECT_EQ(events, std::vector<std::string>{"stop b2"});
    EXPECT_FALSE(markers.current());
    markers.reset();
    // The span has already been ended, so reset() has nothing left to report and the count stays
    // at one.
    EXPECT_EQ(events.size(), 1u);
}

}  // namespace
}  // namespace qvt
