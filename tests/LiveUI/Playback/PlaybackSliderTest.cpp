// The slider of a replayed class: which interactions it keeps, where their markers go, what playback,
// taps and drags report and where seeks snap to; and the control bar rendering its model alone.

#include "LiveUI/Playback/QBUPlaybackModel.h"
#include "LiveUI/Playback/QVTPlaybackInteractionList.h"
#include "LiveUI/Playback/QVTPlaybackSliderView.h"
#include "LiveUI/Playback/QVTPlaybackViews.h"
#include "LiveUI/support/ScreenTest.h"
#include "Platform/UIKit/UIWindow.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace qvt {
namespace {

// The kept items as "start 10", "stop 20", "? 5" (no command).
std::vector<std::string> keptItems(const std::string& json) {
    std::vector<std::string> out;
    for (const auto& item : QVTPlaybackInteractionList::filter(boost::json::parse(json))) {
        char time[32];
        std::snprintf(time, sizeof time, "%g", static_cast<double>(item.time));
        out.push_back((item.cmd ? *item.cmd : std::string("?")) + " " + time);
    }
    return out;
}

// A list from "s10 e20 s30 ..." (s start, e stop), every item an "xz" with an id of its own.
std::string interactionList(const std::string& spec) {
    boost::json::array items;
    std::size_t at = 0;
    int n = 0;
    while (at < spec.size()) {
        const auto end = spec.find(' ', at);
        const std::string word = spec.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? spec.size() : end + 1;
        if (word.empty()) continue;
        items.push_back(boost::json::object{{"cmd", word[0] == 's' ? "start" : "stop"},
                                            {"time", std::stod(word.substr(1))},
                                            {"type", "xz"},
                                            {"id", "i" + std::to_string(n++)}});
    }
    return boost::json::serialize(items);
}

TEST(PlaybackInteractionList, KeepsWhatTheSliderCanUse) {
    struct Case {
        std::string list;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"[]", {}},
        {R"({"cmd":"start"})", {}},
        {interactionList("s10"), {"start 10"}},
        // Two: dropped when under two seconds apart, out of order or of one command.
        {interactionList("s10 e11.5"), {}},
        {interactionList("s10 e12"), {"start 10", "stop 12"}},
        {interactionList("s10 e4"), {}},
        {interactionList("s10 s30"), {}},
        {interactionList("e10 e30"), {}},
        // Runs of one command: the last start stays, the first stop stays.
        {interactionList("s1 s10 s20"), {"start 20"}},
        {interactionList("e1 e10 e20"), {"stop 1"}},
        // Short spans go through either neighbour: stop 10, start 11 and stop 12 go.
        {interactionList("s0 e10 s11 e12 s20 e30"), {"start 0", "start 20", "stop 30"}},
        {interactionList("s10 e20 s40 e50"), {"start 10", "stop 20", "start 40", "stop 50"}},
        {interactionList("s10 s12 e20 e21 s40 e60"), {"start 12", "stop 20", "start 40", "stop 60"}},
        // Unreadable items are left out before anything else; a missing time is 0.
        {R"([{"cmd":"start","time":"100"},7,null,{"cmd":"stop","time":"x"},{"cmd":"stop","time":-1},{"cmd":"stop","time":1e300},{"cmd":"stop","time":130}])",
         {"start 100", "stop 130"}},
        {R"([{"cmd":"start"},{"cmd":"stop","time":" 9 "}])", {"start 0", "stop 9"}},
        // Items without a command never share one.
        {R"([{"time":1},{"time":9}])", {"? 1", "? 9"}},
        // A dropped item takes every item equal to it along.
        {R"([{"cmd":"start","time":5},{"cmd":"start","time":9},{"cmd":"stop","time":20},{"cmd":"start","time":40},
             {"cmd":"start","time":5},{"cmd":"stop","time":60}])",
         {"start 9", "stop 20", "stop 60"}},
    };
    for (const auto& c : cases) EXPECT_EQ(keptItems(c.list), c.kept) << c.list;
}

TEST(PlaybackInteractionList, ReadsOnlyAsFarAsTheLimitAndKeysRoundHalfToEven) {
    boost::json::array items;
    for (std::size_t i = 0; i < QVTPlaybackInteractionList::kMaxItems + 10; ++i)
        items.push_back(boost::json::object{{"cmd", i % 2 ? "stop" : "start"}, {"time", i * 3}});
    EXPECT_EQ(QVTPlaybackInteractionList::filter(items).size(), QVTPlaybackInteractionList::kMaxItems);
    const std::pair<double, std::int64_t> keys[] = {{100.4, 100}, {100.5, 100}, {101.5, 102}, {99.6, 100}, {0, 0}};
    for (auto [t, k] : keys) EXPECT_EQ(QVTPlaybackInteractionList::keyOf(t), k) << t;
    EXPECT_EQ(QVTPlaybackInteractionList::keyOf(std::nan("")), 0);
}

// A slider 1000 points wide over a 1000-second class, so a point is a second. It logs what it asks
// for: "start <id>", "seek <second>", "stop <id>", "end <fraction>".
class SliderTest : public testing::ScreenTest {
protected:
    static constexpr CGFloat kTop = 300;
    SliderTest() { fresh(); }
    // A new slider in place of the old one.
    void fresh() {
        if (slider) slider->removeFromSuperview();
        events.clear();
        slider = std::make_shared<QVTPlaybackSliderView>(CGRect{{0, kTop}, {1000, 42}}, 5, 15, UIColor::colorWithHex(0xD1D1D1),
                                                         UIColor::colorWithHex(0x5280FB), UIColor::whiteColor(), 0.5,
                                                         nullptr, true);
        slider->setShowAnchorPoint(true);
        slider->startInteractionBlock = [this](const boost::json::object* item, double seconds) {
            if (item) events.push_back("start " + std::string(item->at("id").as_string()));
            events.push_back("seek " + std::to_string(static_cast<long>(seconds)));
            // The player goes there, and the bar moves the slider with it.
            if (follow) slider->setValue(std::trunc(seconds) / 1000);
        };
        slider->stopInteractionBlock = [this](const boost::json::object& item) {
            events.push_back("stop " + std::string(item.at("id").as_string()));
        };
        slider->setDelegate(ends);
        slider->setTotalSeconds(1000);
        window->addSubview(slider);
        pump();
    }
    void load(const std::string& spec, double total = 1000) {
        slider->setInteractionArr(boost::json::parse(interactionList(spec)));
        slider->setTotalSeconds(total);
        pump();
    }
    // Playback at a second, as the poll moves the bar.
    void at(double second) { slider->setValue(second / 1000); }
    CGPoint point(CGFloat x) const { return {x, kTop + 21}; }
    std::vector<std::string> take() {
        auto out = std::move(events);
        events.clear();
        return out;
    }
    // Hears drags past an end and hands the fraction back, as the control bar does.
    struct Ends : QVTPlaybackSliderBarDelegate {
        SliderTest* test = nullptr;
        void progressBarCurPlayPrecent(double f, unsigned state) override {
            test->events.push_back("end " + std::to_string(static_cast<int>(f)));
            EXPECT_EQ(state, QVTPlaybackSliderView::kDragPastEnd);
            test->slider->panTouchInteraction(f);
        }
    };
    std::shared_ptr<Ends> ends = [this] {
        auto e = std::make_shared<Ends>();
        e->test = this;
        return e;
    }();
    std::shared_ptr<QVTPlaybackSliderView> slider;
    std::vector<std::string> events;
    bool follow = true;
};

TEST_F(SliderTest, MarkersSpanEachStartFollowedByAStop) {
    struct Case {
        std::string list;
        std::vector<std::pair<long, std::pair<double, double>>> markers;  // tag, x from-to
    };
    const std::vector<Case> cases = {
        {"s10", {}},
        {"s100 e200", {{1000, {100, 200}}}},
        {"s0 e10 s11 e12 s20 e30", {{1001, {20, 30}}}},
        {"s10 e20 s40 e50", {{1000, {10, 20}}, {1002, {40, 50}}}},
        // The earlier of two starts in a row is not kept.
        {"s100 s300 e400", {{1000, {300, 400}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        load(c.list);
        const auto markers = slider->interactionSliderBtnArr();
        ASSERT_EQ(markers.size(), c.markers.size());
        for (std::size_t i = 0; i < markers.size(); ++i) {
            EXPECT_EQ(markers[i]->tag(), c.markers[i].first);
            EXPECT_EQ(markers[i]->superview().get(), slider.get());
            EXPECT_DOUBLE_EQ(markers[i]->frame().origin.x, c.markers[i].second.first);
            EXPECT_DOUBLE_EQ(markers[i]->frame().size.width, c.markers[i].second.second - c.markers[i].second.first);
            EXPECT_DOUBLE_EQ(markers[i]->frame().size.height, 42);
        }
    }
}

TEST_F(SliderTest, MarkersComeOnceBothTheListAndTheLengthAreKnownInEitherOrder) {
    slider->setTotalSeconds(1000);
    EXPECT_TRUE(slider->interactionSliderBtnArr().empty());
    slider->setInteractionArr(boost::json::parse(interactionList("s100 e200")));
    ASSERT_EQ(slider->interactionSliderBtnArr().size(), 1u) << "a list after the length still gets its markers";
    auto other = std::make_shared<QVTPlaybackSliderView>(CGRect{{0, 0}, {1000, 42}}, 5, 15, UIColor::whiteColor(),
                                                         UIColor::whiteColor(), UIColor::whiteColor(), 0.5, nullptr, true);
    other->setInteractionArr(boost::json::parse(interactionList("s100 e200")));
    EXPECT_TRUE(other->interactionSliderBtnArr().empty());
    other->setTotalSeconds(0);
    EXPECT_TRUE(other->interactionSliderBtnArr().empty());
    other->setTotalSeconds(1000);
    EXPECT_EQ(other->interactionSliderBtnArr().size(), 1u);
}

TEST_F(SliderTest, PlaybackReportsAnInteractionFromItsStartUpToTwoSecondsPastIt) {
    struct Case {
        std::vector<double> seconds;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {{99, 100}, {"start i0", "seek 100"}},
        {{99, 101}, {"start i0", "seek 100"}},
        {{99, 102}, {"start i0", "seek 100"}},
        {{103}, {}},
        {{50, 104}, {}},
        // Once started it stays started; its stop (or up to two seconds past it) ends it.
        {{100, 101, 110, 120}, {"start i0", "seek 100", "stop i1"}},
        {{100, 110, 122}, {"start i0", "seek 100", "stop i1"}},
        {{100, 110, 123}, {"start i0", "seek 100"}},
        // Its end is told once, though the position stays on or just past it for a while.
        {{100, 120, 121, 122}, {"start i0", "seek 100", "stop i1"}},
        // The next one starts after the first ended.
        {{100, 120, 200, 201}, {"start i0", "seek 100", "stop i1", "start i2", "seek 200"}},
    };
    for (const auto& c : cases) {
        fresh();
        load("s100.4 e120 s200 e230");
        for (double second : c.seconds) at(second);
        EXPECT_EQ(take(), c.events) << ::testing::PrintToString(c.seconds);
    }
}

TEST_F(SliderTest, WhileTheThumbIsDraggedPlaybackDoesNotMoveIt) {
    load("s500 e600");
    auto finger = window->touchDown(point(2));
    window->touchMove(finger, point(30));
    window->touchMove(finger, point(300));
    EXPECT_TRUE(slider->progressIconButton()->isSelected());
    at(100);
    EXPECT_DOUBLE_EQ(slider->progressIconButton()->center().x, 300);
    EXPECT_TRUE(take().empty()) << "nothing is sought before the finger lifts";
    window->touchUp(finger);
    EXPECT_EQ(take(), std::vector<std::string>{"seek 300"});
    EXPECT_FALSE(slider->progressIconButton()->isSelected());
    at(310);
    EXPECT_DOUBLE_EQ(slider->progressIconButton()->center().x, 310);
}

TEST_F(SliderTest, ACancelledDragEndsLikeAnEnd) {
    auto finger = window->touchDown(point(2));
    window->touchMove(finger, point(30));
    window->touchMove(finger, point(500));
    window->touchCancel(finger);
    EXPECT_EQ(take(), std::vector<std::string>{"seek 500"});
    EXPECT_FALSE(slider->progressIconButton()->isSelected()) << "playback may move the thumb again";
    at(520);
    EXPECT_NEAR(slider->value(), 0.52, 1e-9);
}

TEST_F(SliderTest, DragsSnapToAnotherInteractionButNotInsideTheirOwn) {
    load("s100 e200 s400 e500");
    // Playing inside the first interaction.
    at(100);
    ASSERT_EQ(take(), (std::vector<std::string>{"start i0", "seek 100"}));
    at(150);
    // A drag that starts and ends inside its own marker goes where it ended.
    auto finger = window->touchDown(point(150));
    window->touchMove(finger, point(162));
    window->touchMove(finger, point(180));
    window->touchUp(finger);
    EXPECT_EQ(take(), std::vector<std::string>{"seek 180"});
    // One that leaves it and ends inside another interaction goes to that one's start.
    at(181);
    finger = window->touchDown(point(181));
    window->touchMove(finger, point(195));
    window->touchMove(finger, point(300));
    window->touchMove(finger, point(450));
    window->touchUp(finger);
    EXPECT_EQ(take(), (std::vector<std::string>{"start i2", "seek 400"}));
    // And one that ends outside every interaction goes where it ended.
    finger = window->touchDown(point(400));
    window->touchMove(finger, point(415));
    window->touchMove(finger, point(700));
    window->touchUp(finger);
    EXPECT_EQ(take(), std::vector<std::string>{"seek 700"});
}

TEST_F(SliderTest, ADragFarFromTheThumbWaitsUntilItReachesTheThumb) {
    auto finger = window->touchDown(point(60));
    window->touchMove(finger, point(70));   // begins 70 points away: not taken
    window->touchMove(finger, point(30));   // still 30 away
    EXPECT_DOUBLE_EQ(slider->progressIconButton()->center().x, 0);
    EXPECT_FALSE(slider->canControl());
    window->touchMove(finger, point(10));   // within a thumb's width: taken
    EXPECT_TRUE(slider->canControl());
    EXPECT_DOUBLE_EQ(slider->progressIconButton()->center().x, 10);
    window->touchMove(finger, point(250));
    window->touchUp(finger);
    EXPECT_EQ(take(), std::vector<std::string>{"seek 250"});
}

TEST_F(SliderTest, DraggingPastTheEndAsksForTheEndUnlessAnInteractionHoldsIt) {
    for (bool span : {false, true}) {
        SCOPED_TRACE(span ? "the end inside an interaction" : "no interaction at the end");
        fresh();
        load(span ? "s900 e1000" : "s100 e200");
        auto finger = window->touchDown(point(2));
        window->touchMove(finger, point(20));
        window->touchMove(finger, point(1010));
        window->touchMove(finger, point(1030));
        EXPECT_DOUBLE_EQ(slider->progressIconButton()->center().x, 1000);
        if (span) EXPECT_EQ(take(), (std::vector<std::string>{"end 1", "end 1"})) << "the snap is refused mid-drag";
        else EXPECT_EQ(take(), (std::vector<std::string>{"end 1", "seek 1000", "end 1", "seek 1000"}));
        window->touchUp(finger);
        take();
    }
}

TEST_F(SliderTest, ATapOnAMarkerOpensItsCalloutAndTheCalloutGoesToTheStart) {
    const std::string items =
        R"([{"cmd":"start","time":100,"type":"xz","id":"q"},{"cmd":"stop","time":200,"type":"xz","id":"q-end"},
            {"cmd":"start","time":400,"type":"hb","id":"r"},{"cmd":"stop","time":500,"type":"hb","id":"r-end"},
            {"cmd":"start","time":700,"type":"vote","id":"v"},{"cmd":"stop","time":800,"type":"vote","id":"v-end"}])";
    slider->setInteractionArr(boost::json::parse(items));
    slider->setTotalSeconds(1000);
    pump();
    struct Case {
        long marker;
        std::optional<std::string> title;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {1000, "选择题", {"start q", "seek 100"}},
        {1002, "红包", {"start r", "seek 400"}},
        {1004, std::nullopt, {"start v", "seek 700"}},
    };
    const auto markers = slider->interactionSliderBtnArr();
    ASSERT_EQ(markers.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.marker);
        const auto& marker = markers[i];
        EXPECT_EQ(marker->tag(), c.marker);
        ASSERT_TRUE(tap(marker));
        EXPECT_TRUE(take().empty()) << "a marker opens its callout only";
        auto callout = slider->interactionBtn();
        ASSERT_TRUE(callout);
        EXPECT_EQ(callout->tag(), c.marker + 1000);
        EXPECT_EQ(callout->currentTitle(), c.title);
        EXPECT_DOUBLE_EQ(callout->frame().midX() - 50 + 67.0 / 2, marker->frame().midX());
        ASSERT_TRUE(tap(callout));
        EXPECT_EQ(take(), c.events);
        EXPECT_FALSE(callout->superview());
        EXPECT_FALSE(slider->interactionBtn());
    }
}

TEST_F(SliderTest, ATapBesideTheMarkersSeeksThereAndATapInsideOneSnaps) {
    load("s400 e500");
    tapAt(point(250));
    EXPECT_EQ(take(), std::vector<std::string>{"seek 250"});
    EXPECT_NEAR(slider->value(), 0.25, 1e-9);
    // A swipe seek on the video lands inside the interaction: it goes to the start.
    slider->setIsPanSelf(false);
    slider->setValue(0.45);
    slider->panTouchInteraction(0.45);
    EXPECT_EQ(take(), (std::vector<std::string>{"start i0", "seek 400"}));
}

TEST_F(SliderTest, AResumePositionWaitsForListAndLengthAndSnapsIntoAnInteraction) {
    struct Case {
        double resume;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {0, {}},
        {300, {"seek 300"}},
        {450, {"start i0", "seek 400"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resume);
        fresh();
        // The player went there already; the slider follows it.
        at(c.resume);
        slider->setSeekSeconds(c.resume);
        slider->setTotalSeconds(1000);
        EXPECT_TRUE(take().empty()) << "no list yet";
        slider->setInteractionArr(boost::json::parse(interactionList("s400 e500")));
        EXPECT_EQ(take(), c.events);
        EXPECT_EQ(slider->seekSeconds(), 0);
    }
    // A list that comes after playback moved on leaves playback where it is.
    fresh();
    at(450);
    slider->setSeekSeconds(450);
    at(460);
    slider->setInteractionArr(boost::json::parse(interactionList("s400 e500")));
    EXPECT_TRUE(take().empty());
}

// ---- The control bar renders its model ----

class PlaybackBarBinding : public testing::ScreenTest {
protected:
    PlaybackBarBinding() {
        model->frame = window->bounds();
        bar = std::make_shared<QVTPlaybackControlView>(model, context);
        window->addSubview(bar);
        pump();
    }
    std::shared_ptr<QBUPlaybackModel> model = std::make_shared<QBUPlaybackModel>();
    std::shared_ptr<QVTPlaybackControlView> bar;
};

TEST_F(PlaybackBarBinding, AModelChangeAloneUpdatesTheBar) {
    model->totalSeconds = 3600;
    model->currentSeconds = 900;
    EXPECT_EQ(bar->currentTimeLabel()->text(), "00:15:00");
    EXPECT_EQ(bar->totalTimeLabel()->text(), "/ 01:00:00");
    EXPECT_NEAR(bar->slider()->value(), 0.25, 1e-9);
    model->playbackSpeed = 3;
    EXPECT_EQ(bar->changeSpeedButton()->currentTitle(), "1.5x");
    model->playbackSpeed = 7;
    EXPECT_EQ(bar->changeSpeedButton()->currentTitle(), "1.0x");
    model->playing = false;
    const auto paused = bar->playOrPauseButton()->imageForState(UIControlStateNormal);
    model->playing = true;
    EXPECT_NE(bar->playOrPauseButton()->imageForState(UIControlStateNormal), paused);
    model->totalSeconds = 3599;
    EXPECT_EQ(bar->totalTimeLabel()->text(), "/ 59:59");

    // Another model: the old one no longer reaches the bar.
    auto other = std::make_shared<QBUPlaybackModel>();
    bar->setModel(other);
    model->currentSeconds = 10;
    EXPECT_EQ(bar->currentTimeLabel()->text(), "15:00");
    other->totalSeconds = 100;
    other->currentSeconds = 50;
    EXPECT_EQ(bar->currentTimeLabel()->text(), "00:50");
    EXPECT_NEAR(bar->slider()->value(), 0.5, 1e-9);
}

TEST_F(PlaybackBarBinding, ASwipeSeekPositionIsSoughtThroughTheSlider) {
    struct Seeks : QVTPlaybackControlViewDelegate {
        std::vector<std::uint64_t> seconds;
        void playbackControlViewSeekToTime(QVTPlaybackControlView&, std::uint64_t s) override { seconds.push_back(s); }
    };
    auto heard = std::make_shared<Seeks>();
    bar->setDelegate(heard);
    const auto& seeks = heard->seconds;
    model->totalSeconds = 100;
    bar->setInteractionArr(boost::json::parse(interactionList("s40 e60")));
    bar->setTotalSeconds(100);
    model->panCurSeconds = 20;
    model->panCurSeconds = 50;
    // The player already went to second 20 by itself; a swipe into an interaction goes to its start.
    EXPECT_EQ(seeks, (std::vector<std::uint64_t>{40}));
    EXPECT_EQ(bar->currentTimeLabel()->text(), "00:50");
}

TEST_F(PlaybackBarBinding, AGoneBarLeavesItsModelAlone) {
    model->totalSeconds = 100;
    model->currentSeconds = 10;
    // What a gone bar showed is kept to look at: no later change of the model may reach it.
    auto label = bar->currentTimeLabel();
    auto slider = bar->slider();
    auto speed = bar->changeSpeedButton();
    ASSERT_EQ(label->text(), "00:10");
    std::weak_ptr<QVTPlaybackControlView> gone = bar;
    bar->removeFromSuperview();
    bar.reset();
    ASSERT_TRUE(gone.expired());
    model->currentSeconds = 50;
    model->panCurSeconds = 70;
    model->playbackSpeed = 2;
    model->playing = true;
    EXPECT_EQ(label->text(), "00:10");
    EXPECT_NEAR(slider->value(), 0.1, 1e-9);
    EXPECT_EQ(speed->currentTitle(), "1.0x");
}

}  // namespace
}  // namespace qvt
