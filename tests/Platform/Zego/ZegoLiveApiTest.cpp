/*
 * Runs two API objects, a publishing teacher and a playing student, against an in-process hub and
 * checks what the kit reports and draws. Reports arrive on the kit's thread and gather in
 * KitReports, so the tests wait for them with runUntil and read them under its lock. The fixture
 * installs the hub first, because links are made by whatever maker is set at that time. Both tests
 * then keep one order: log in, publish, play, and step the clock a frame at a time while pumping
 * the hub, the student's callbacks and the main queue.
 */
#include "Platform/Runtime/SerialExecutor.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/Zego/ZegoLiveApi.h"
#include "Platform/Zego/ZegoTestHub.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace qvt {
namespace {

// What the kit reported, from its own thread.
struct KitReports final : ZegoLiveApiDelegate {
    // Guards the counters and lists below, which the kit's thread fills while the test thread
    // reads them. The flag onMainThread is atomic because note() sets it before the lock is taken.
    std::mutex mutex;
    int inits = 0;
    std::vector<std::uint32_t> logins;
    std::vector<std::string> plays, publishes;
    std::vector<std::pair<std::string, ZegoApiPlayQuality>> playQuality;
    std::vector<std::pair<std::string, std::pair<int, int>>> sizes;
    std::atomic<bool> onMainThread{false};

    // Sticky: one callback on the main thread sets the flag for good, so a single check at the end
    // of a test covers every report before it.
    void note() {
        if (isMainThread()) onMainThread = true;
    }
    void onInitSDK(int) override {
        note();
        std::lock_guard l(mutex);
        ++inits;
    }
    void onLoginChannel(const std::string&, std::uint32_t e) override {
        note();
        std::lock_guard l(mutex);
        logins.push_back(e);
    }
    void onPlaySucc(const std::string& id) override {
        note();
        std::lock_guard l(mutex);
        plays.push_back(id);
    }
    void onPublishSucc(const std::string& id, const std::map<std::string, std::string>&) override {
        note();
        std::lock_guard l(mutex);
        publishes.push_back(id);
    }
    void onPlayQualityUpdate(const ZegoApiPlayQuality& q, const std::string& id) override {
        note();
        std::lock_guard l(mutex);
        playQuality.emplace_back(id, q);
    }
    void onVideoSizeChanged(const std::string& id, int w, int h) override {
        note();
        std::lock_guard l(mutex);
        sizes.emplace_back(id, std::make_pair(w, h));
    }
    template <class F>
    auto read(F f) {
        // The lock is held for the whole of f, and the plain auto return type hands back a copy,
        // so no reference into the lists outlives the lock.
        std::lock_guard l(mutex);
        return f(*this);
    }
};

class ZegoLiveApiTest : public testing::ClockTest {
protected:
    // Has to come before the first api() call, since a link made earlier would not meet this hub.
    // The destructor clears the maker again so that the next test starts without this one.
    ZegoLiveApiTest() { hub_->install(); }
    ~ZegoLiveApiTest() override { testing::ZegoTestHub::uninstall(); }

    std::shared_ptr<ZegoLiveApi> api(const std::shared_ptr<KitReports>& reports, CGSize size) {
        auto a = ZegoLiveApi::initWithAppID(1, "sig");
        a->setDelegate(reports);
        ZegoAVConfig c = ZegoAVConfig::presetConfigOf(2);
        // Capture and encode get the same size, so the size the player reports can be compared
        // directly with the one passed in here.
        c.videoEncodeResolution = c.videoCaptureResolution = size;
        // Ten frames a second means one frame per 0.1 s, which is the step the tests advance the
        // clock by.
        c.fps = 10;
        a->setAVConfig(c);
        return a;
    }

    std::shared_ptr<testing::ZegoTestHub> hub_ = testing::ZegoTestHub::make();
};

TEST_F(ZegoLiveApiTest, QualityOfAPlayedStreamComesFromWhatArrivedOnTheKitThread) {
    ZegoLiveApi::setPlayQualityMoniterCycle(2000);
    auto teacherReports = std::make_shared<KitReports>();
    auto studentReports = std::make_shared<KitReports>();
    auto teacher = api(teacherReports, {80, 60});
    auto student = api(studentReports, {80, 60});
    ASSERT_TRUE(teacher->loginChannel("room", ZegoUser{"1", "Teacher"}));
    ASSERT_TRUE(student->loginChannel("room", ZegoUser{"2", "Student"}));
    // Login is answered from another thread, so both answers are awaited before anything is
    // published or played.
    ASSERT_TRUE(runUntil([&] {
        return teacherReports->read([](auto& r) { return r.logins.size(); }) == 1 &&
               studentReports->read([](auto& r) { return r.logins.size(); }) == 1;
    }));
    ASSERT_TRUE(teacher->startPublishingWithTitle("", "t_1"));
    ASSERT_TRUE(runUntil([&] { return teacherReports->read([](auto& r) { return r.publishes.size(); }) == 1; }));
    hub_->setDropEvery("t_1", 10);  // one frame in ten never arrives
    ASSERT_TRUE(student->setRemoteView(0, std::make_shared<UIView>()));
    ASSERT_TRUE(student->startPlayStream("t_1", 0));

    // Two seconds of frames at 10 per second, in frame-sized steps.
    for (int i = 0; i < 40; ++i) {
        // The order matters: the clock step makes a frame due, the hub then delivers what was
        // sent, the student's callbacks are run out, and the main queue gets its turn last.
        advance(0.1);
        hub_->drain();
        student->drainCallbacks();
        MainQueue::shared()->poll();
    }
    ASSERT_TRUE(runUntil([&] { return studentReports->read([](auto& r) { return r.playQuality.size(); }) >= 1; }));
    const auto q = studentReports->read([](auto& r) { return r.playQuality.back().second; });
    // Anything from 8 to 10 passes, so a stream without loss would pass here too; the loss itself
    // is pinned by the next check.
    EXPECT_NEAR(q.fps, 9, 1.0);  // 10 a second sent, one in ten lost
    // Loss is counted on a scale up to 255: one in ten gives 255 / 10 = 25 in integer division,
    // and with the tolerance 17 to 33 passes. No loss at all, 0, would fail.
    EXPECT_NEAR(q.pktLostRate, 255 / 10, 8);
    EXPECT_EQ(q.quality, 2);
    EXPECT_GT(q.kbps, 0);
    EXPECT_GE(q.rtt, 0);
    EXPECT_EQ(q.size, (CGSize{80, 60}));
    EXPECT_EQ(studentReports->read([](auto& r) { return r.plays; }), std::vector<std::string>{"t_1"});
    // The size is reported once, not with each frame.
    EXPECT_EQ(studentReports->read([](auto& r) { return r.sizes.size(); }), 1u);
    EXPECT_GT(student->getRemoteSoundLevel(0), 0.0f);
    EXPECT_FALSE(studentReports->onMainThread.load());
    EXPECT_FALSE(teacherReports->onMainThread.load());
    // The cycle is set through a static call and so outlives the API objects of this test; 6000
    // keeps the short cycle from reaching later tests.
    ZegoLiveApi::setPlayQualityMoniterCycle(6000);
}

// The played picture lies over the view as the view is now, in the view mode asked for.
TEST_F(ZegoLiveApiTest, ARemotePictureFollowsItsViewAndTheViewMode) {
    auto teacherReports = std::make_shared<KitReports>();
    auto studentReports = std::make_shared<KitReports>();
    auto teacher = api(teacherReports, {80, 60});
    auto student = api(studentReports, {80, 60});
    ASSERT_TRUE(teacher->loginChannel("room", ZegoUser{"1", "Teacher"}));
    ASSERT_TRUE(student->loginChannel("room", ZegoUser{"2", "Student"}));
    ASSERT_TRUE(runUntil([&] {
        return teacherReports->read([](auto& r) { return r.logins.size(); }) == 1 &&
               studentReports->read([](auto& r) { return r.logins.size(); }) == 1;
    }));
    ASSERT_TRUE(teacher->startPublishingWithTitle("", "t_1"));
    ASSERT_TRUE(runUntil([&] { return teacherReports->read([](auto& r) { return r.publishes.size(); }) == 1; }));
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 100, 50));
    ASSERT_TRUE(student->setRemoteView(0, view));
    ASSERT_TRUE(student->setRemoteViewMode(0, 0));
    ASSERT_TRUE(student->startPlayStream("t_1", 0));
    // Plays n frames, one per 0.1 s step, pumping the hub, the callbacks and the main queue after
    // each, so that the picture is up to date when it returns.
    const auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            advance(0.1);
            hub_->drain();
            student->drainCallbacks();
            MainQueue::shared()->poll();
        }
    };
    frames(5);
    ASSERT_EQ(view->subviews().size(), 1u);
    // Held across the change of layout below, so the later checks prove that the same render view
    // is adjusted rather than replaced by another.
    const auto render = view->subviews().front();
    EXPECT_EQ(render->frame(), view->bounds());
    EXPECT_EQ(render->contentMode(), UIViewContentMode::ScaleAspectFit);
    // Laid out anew, and asked to fill: the next frames follow.
    view->setFrame(CGRectMake(0, 0, 300, 200));
    ASSERT_TRUE(student->setRemoteViewMode(0, 1));
    frames(3);
    EXPECT_EQ(render->frame(), view->bounds());
    EXPECT_EQ(render->contentMode(), UIViewContentMode::ScaleAspectFill);
}

}  // namespace
}  // namespace qvt
