/*
 * Checks the player's plain models, the URL dispatcher, the network status filter and the two
 * counters that turn stalls and time-outs into advice. The model, dispatcher and network tests
 * call one object and compare its fields or what its callbacks collected. The counter tests sit on
 * ClockTest and move time with advance(), so windows of 30 and 120 seconds pass without real
 * waiting. Order matters in those: a record is judged by the clock reading at the moment it is
 * added.
 */
#include "LivePlayerSDK/Player/QVTLiveNetDispatcher.h"
#include "LivePlayerSDK/Player/QVTLivePlayerCounters.h"
#include "LivePlayerSDK/Player/QVTLivePlayerModels.h"
#include "support/TestSupport.h"

#include "Platform/Foundation/NotificationCenter.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

using testing::ClockTest;

TEST(LivePlayerModels, DefaultsAndIndependentCopies) {
    auto a = QVTLivePlayerConfigModel::defaultPlayerConfig();
    auto b = QVTLivePlayerConfigModel::defaultPlayerConfig();
    EXPECT_TRUE(a->bufferReportEnable && a->autoChangeLineEnable && a->autoUploadTMLog);
    EXPECT_FALSE(a->playerDataCallbackEnable);
    EXPECT_EQ(a->projectId, "12");
    EXPECT_EQ(a->partyId, "100");
    EXPECT_EQ(a->cmdId, "320");
    EXPECT_EQ(a->maxBufferTime, 3000u);
    EXPECT_EQ(a->streamPullUrl.rfind("rtmp://", 0), 0u);
    EXPECT_TRUE(a->streamPullUrl.ends_with("/live_apu/"));
    EXPECT_EQ(a->connectTimeout, 10.0);
    EXPECT_EQ(a->dataUpdateTimeout, 5u);
    EXPECT_EQ(a->seriousBufferPeriod, 30.0);
    EXPECT_EQ(a->seriousBufferMinBuffer, 0.5);
    EXPECT_EQ(a->seriousBufferThreshold, 10.0);
    EXPECT_EQ(a->bigBufferTimeout, 10.0);
    EXPECT_EQ(a->replayFailCallbackTimes, 3u);
    // The two defaults must be separate objects, or a player that tunes its own time-out would
    // change it for others.
    a->connectTimeout = 1;
    EXPECT_EQ(b->connectTimeout, 10.0);

    auto info = QVTLiveClassInfoModel::defaultClassInfo();
    // The identifiers start as "-" rather than empty, while the app id, sign key and stream
    // service below start unset and test as false.
    for (auto* s : {&info->uid, &info->teacher_master_id, &info->teacher_assist_id, &info->course_id, &info->class_id,
                    &info->chapter_id, &info->student_id})
        EXPECT_EQ(*s, "-");
    EXPECT_FALSE(info->appId || info->appSignKey || info->lianMaiStreamService);
}

TEST(LivePlayerModels, CopiedLineIsDispatchedAgain) {
    auto line = QVTLiveStreamInfo::initLineWithUrl("rtmp://a/live/s", "s", "L1", 7);
    // These two fields are state of use, not identity. The copy keeps URL, stream id, line id and
    // supplier but drops both, so it is enabled and has to be dispatched afresh.
    line->dispatchedUrl = "rtmp://b/live/s";
    line->disabled = true;
    auto copy = line->copy();
    EXPECT_EQ(copy->url, line->url);
    EXPECT_EQ(copy->streamId, "s");
    EXPECT_EQ(copy->lineId, "L1");
    EXPECT_EQ(copy->supplier, 7u);
    EXPECT_TRUE(copy->dispatchedUrl.empty());
    EXPECT_FALSE(copy->disabled);
}

TEST(LiveNetDispatcher, AnswersWithTheLineUrlBeforeReturning) {
    auto line = QVTLiveStreamInfo::initLineWithUrl("rtmp://a/x", "s", "L", 0);
    std::optional<std::string> got;
    // The handler writes to a local that is read on the next line with no clock step between, so a
    // deferred answer would leave it empty.
    QVTLiveNetDispatcher::dispatchRequestWithStreamInfo(*line, [&](auto url) { got = url; });
    EXPECT_EQ(got, "rtmp://a/x");
}

TEST(LiveNetWorkingManager, PostsOnlyLossAndReturn) {
    struct Case {
        std::vector<std::int64_t> statuses;
        std::vector<std::int64_t> posted;
    };
    // Status 0 is no network and -1 is unknown. In {1, 0, 0, 1, 1} the first 1 is stored, 0 is
    // posted, the second 0 is a repeat, 1 is posted and the last 1 is a repeat, giving {0, 1}. In
    // {-1, 0, 1} the -1 is not stored, so 0 counts as the first notice and just 1 is posted.
    const Case cases[] = {
        {{0}, {}},                 // the first notice only stores
        {{1, 2}, {}},              // Wi-Fi to cellular
        {{3, 0}, {0}},             // cellular to none
        {{0, 1}, {1}},             // none to Wi-Fi
        {{1, 0, 0, 1, 1}, {0, 1}},  // repeats are ignored
        // A look that could not tell (the interface watch's -1) leaves the last status standing.
        {{1, -1, 0}, {0}},
        {{0, -1, 1}, {1}},
        {{-1, 0, 1}, {1}},
    };
    for (const auto& c : cases) {
        NotificationCenter center;
        // The manager remembers the last status, so a case must not inherit one from the case
        // before.
        auto m = std::make_shared<QVTLiveNetWorkingManager>(nullptr, nullptr, &center);
        std::vector<std::int64_t> posted, notified;
        m->addListener([&](std::int64_t s) { posted.push_back(s); });
        // A change goes out twice, to the listener and as a notification from this center. The
        // notification carries the manager as its object and the status under "netStatus".
        auto observation = center.addObserverForName(
            std::string(QVTLiveNetWorkingManager::kNetWorkStatusChangeNotification), m, [&](const Notification& n) {
                EXPECT_EQ(n.object.get(), m.get());
                notified.push_back(n.userInfo.at("netStatus").as_int64());
            });
        for (auto s : c.statuses) m->netStatusChanged(s);
        EXPECT_EQ(posted, c.posted);
        EXPECT_EQ(notified, c.posted);
    }
}

class SeriousBufferCounterTest : public ClockTest {
protected:
    // Declared before the counter because members are initialised in this order and the counter's
    // initialiser reads it.
    std::shared_ptr<QVTLivePlayerConfigModel> config = QVTLivePlayerConfigModel::defaultPlayerConfig();
    int reports = 0;
    QVTLivePlayerSeriousBufferCounter counter{config, [this] { ++reports; }};
    // Leaves the clock at the end of the stall, so successive calls lie end to end on the time
    // line.
    void stall(double seconds) {
        counter.startBuffer();
        advance(seconds);
        counter.endBuffer();
    }
};

// Both bounds are excluded: 0.5 s is too short to count, and 10.0 s is too long.
TEST_F(SeriousBufferCounterTest, CountsOnlyStallsStrictlyBetweenTheBounds) {
    struct Case {
        double stall;
        bool counted;
    };
    for (auto c : {Case{0.5, false}, Case{0.6, true}, Case{9.9, true}, Case{10.0, false}}) {
        // Without the reset and the long advance the cases would add up: 0.6 + 9.9 = 10.5 is above
        // the threshold of 10 and would raise a report.
        counter.reset();
        stall(c.stall);
        EXPECT_EQ(counter.bufferArray().size(), c.counted ? 1u : 0u) << c.stall;
        advance(100);  // the next case starts in a fresh window
    }
    EXPECT_EQ(reports, 0);
}

TEST_F(SeriousBufferCounterTest, ReportsOnceAboveTheThresholdThenEmpties) {
    stall(5.0);
    stall(5.0);  // exactly 10: not above
    EXPECT_EQ(reports, 0);
    EXPECT_DOUBLE_EQ(counter.periodToQVTLiveBufferTime(), 10.0);
    // The sum is now 5 + 5 + 1 = 11, above 10. The report empties the record, so another one needs
    // new stalls that pass the threshold by themselves.
    stall(1.0);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(counter.bufferArray().empty());
    EXPECT_EQ(counter.periodToQVTLiveBufferTime(), 0.0);
}

// A stall's age runs from its beginning, and the window is 30 s. The first stall is 29.9 s old
// when the second starts and 34.9 s old when it ends, so old stalls have to be dropped before the
// sum is compared: 5 remains, not 11.
TEST_F(SeriousBufferCounterTest, WindowDropsOldStallsAtStartAndAtEnd) {
    stall(6.0);  // began at t0
    advance(23.9);  // t0 + 29.9
    counter.startBuffer();
    EXPECT_EQ(counter.bufferArray().size(), 1u);  // 29.9 s old: still inside
    advance(5.0);  // the old stall left the window while this one lasted
    counter.endBuffer();
    EXPECT_EQ(reports, 0);  // 6 + 5 would have passed the threshold
    EXPECT_EQ(counter.bufferArray().size(), 1u);
    EXPECT_DOUBLE_EQ(counter.periodToQVTLiveBufferTime(), 5.0);
}

TEST_F(SeriousBufferCounterTest, EndWithoutStartOnlyLogs) {
    counter.endBuffer();
    EXPECT_TRUE(counter.bufferArray().empty());
    EXPECT_EQ(reports, 0);
}

// The handler receives the kind of record that reached its limit: 0 for a time-out, 1 for serious
// buffering.
class OpenProxyCounterTest : public ClockTest {
protected:
    std::vector<std::int64_t> calls;
    std::shared_ptr<QVTLivePlayerOpenProxyCounter> counter =
        QVTLivePlayerOpenProxyCounter::counterWithHandler([this](std::int64_t t) { calls.push_back(t); });
};

// The third record calls the handler and sets the count back to zero, so the fourth counts as one
// instead of calling again.
TEST_F(OpenProxyCounterTest, ThreeTimeoutsCallOnceAndStartOver) {
    for (int i = 0; i < 3; ++i) counter->addRecordWithType(0);
    EXPECT_EQ(calls, std::vector<std::int64_t>{0});
    EXPECT_EQ(counter->timeoutCount(), 0);
    counter->addRecordWithType(0);
    EXPECT_EQ(counter->timeoutCount(), 1);
    counter->addRecordWithType(2);  // unknown kind
    EXPECT_EQ(counter->timeoutCount(), 1);
    EXPECT_EQ(counter->seriousBufferCount(), 0);
}

// Two of each kind are recorded at the start. Had they survived the 120 s, the next record of
// either kind would have been the third and called the handler.
TEST_F(OpenProxyCounterTest, RecordsCountOnlyInsideTheWindow) {
    counter->addRecordWithType(1);
    counter->addRecordWithType(1);
    counter->addRecordWithType(0);
    counter->addRecordWithType(0);
    advance(120.0);  // the clearing runs; old time-outs expire
    counter->addRecordWithType(1);
    counter->addRecordWithType(0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(counter->seriousBufferCount(), 1);
    EXPECT_EQ(counter->timeoutCount(), 1);
    counter->addRecordWithType(1);
    counter->addRecordWithType(1);
    EXPECT_EQ(calls, std::vector<std::int64_t>{1});
    // The count started over at three, so this record makes it one. It is just 1.5 s old when the
    // clearing comes, which shows that serious buffering is cleared for the whole window and not
    // by a record's own age.
    advance(119.0);
    counter->addRecordWithType(1);
    EXPECT_EQ(counter->seriousBufferCount(), 1);
    advance(1.5);  // 120 s after the count reached three the window clears it
    EXPECT_EQ(counter->seriousBufferCount(), 0);
}

}  // namespace
}  // namespace qvt
