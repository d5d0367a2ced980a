// The watermark (its text, the page over a live large class, the script for the courseware) and the
// replay of an ended class (its states on the cover, errors, eye protection and interaction markers).

#include "LiveUI/support/LiveRoomTestSupport.h"

#include "LiveUI/Courseware/View/QVTDocumentBackView.h"
#include "LiveUI/Courseware/WebView/QVTWebView.h"
#include "Platform/UIKit/UIColor.h"

#include <algorithm>

#include <boost/json/parse.hpp>

namespace qvt {
namespace {

// Opens a room screen through the shared fixture and checks what lands in its view tree, its
// replay state and its cover. Room type, class status and the host's delegate go into the context
// before openJoined, while watermark settings are written through config() afterwards, because
// that helper dereferences the joined room without a check. Replay tests call the playback
// callbacks on the screen by hand, so the results do not depend on a real recording. Where views
// or toasts arrive through queued work, pump() runs before they are looked up.
class LiveRoomWatermark : public testing::LiveRoomTest {
protected:
    // Returns a reference into the room's own config, so a test's write is what the screen reads
    // at its next call. It needs a room that has joined, which is why the tests stop at a failed
    // openJoined.
    QVTFeatureConfig& config() { return *screen->liveRoom()->config(); }
    // Counts web views of whatever purpose, not just the watermark's. The expected 0 and 1
    // therefore hold only while no other web view is on screen in these rooms.
    std::size_t watermarkPagesOnScreen() {
        return findViews([&](const UIView& v) { return dynamic_cast<const QVTWebView*>(&v) != nullptr; }).size();
    }
};

TEST_F(LiveRoomWatermark, TheTextFollowsTheWatermarkType) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    struct Case {
        std::uint64_t type;
        const char* phone;
        std::string text;
    };
    // Type 1 takes the configured text, 2 the name and phone, 3 the user id, and 4 the name and
    // id. A phone of two spaces counts as absent, so type 2 gives "Ann" with no trailing space.
    // The unlisted type 9 gives an empty text.
    const Case cases[] = {
        {1, "", "from the service"}, {2, "13800000000", "Ann 13800000000"}, {2, "  ", "Ann"},
        {3, "", "U1"},               {4, "", "Ann U1"},                     {9, "", ""},
    };
    config().watermarkText = "from the service";
    config().watermarkTime = 42;
    for (const auto& c : cases) {
        config().watermarkType = c.type;
        context->currentUserInfo->phone = c.phone;
        EXPECT_EQ(screen->watermarkText(), c.text) << c.type;
        // The pairs are compared by position, so their order matters as well as their content.
        // Both entries are present even when the text is empty, as for type 9, and the time 42
        // travels as a decimal string.
        const auto data = screen->loadWaterData();
        ASSERT_EQ(data.size(), 2u);
        EXPECT_EQ(data[0], (std::pair<std::string, std::string>{"watermark", c.text}));
        EXPECT_EQ(data[1], (std::pair<std::string, std::string>{"randomTime", "42"}));
    }
}

TEST_F(LiveRoomWatermark, TheScriptCarriesTheTextAsAStringLiteral) {
    // The last sample is written as two adjacent literals because a hex escape takes every hex
    // digit that follows it. Joined up, the "a" of "arator" would be read as part of \xA8.
    const std::string hostile[] = {"Ann", "O'Brien", "a\\', alert(1), '", "\"quoted\"", "line\nbreak",
                                   "</script><img src=x onerror=alert(1)>", "sep\xE2\x80\xA8" "arator"};
    for (const auto& text : hostile) {
        SCOPED_TRACE(text);
        const std::string script = QVTLiveRoomViewController::watermarkScript(text, 7);
        const std::string head = "window.sendWatermarkInfo(";
        const std::string tail = ",7);";
        // Head and tail are asserted, not just expected, because the subtraction below would wrap
        // around on a script shorter than the two together.
        ASSERT_TRUE(script.starts_with(head)) << script;
        ASSERT_TRUE(script.ends_with(tail)) << script;
        // Cuts out what stands between the 25 characters of the head and the 4 of the tail. For
        // "Ann" the script has 34 characters, which leaves 5: the name and its two quotes.
        const std::string literal = script.substr(head.size(), script.size() - head.size() - tail.size());
        // One string literal, nothing else, and it reads back as the text.
        EXPECT_EQ(literal.front(), '"');
        // The parser accepts exactly one JSON value and throws on text left over after it, so a
        // literal that ended early would fail here.
        EXPECT_EQ(boost::json::parse(literal).as_string(), text);
        EXPECT_EQ(literal.find('\n'), std::string::npos);
        // These bytes are U+2028. JSON allows it raw inside a string, so the parse above would not
        // notice it, but older JavaScript engines treat it as a line end and would reject the
        // script.
        EXPECT_EQ(literal.find("\xE2\x80\xA8"), std::string::npos);
    }
}

TEST_F(LiveRoomWatermark, ALiveLargeClassGetsThePageOnce) {
    context->classInfo->roomType = QVTHostRoomTypeLargeClass;
    ASSERT_NO_FATAL_FAILURE(openJoined());
    // With the status at 0 a finished courseware load must not create the page. This runs first
    // because the later steps leave a page behind.
    config().watermarkStatus = 0;
    screen->setCloudLoadSuccess(true);
    EXPECT_EQ(watermarkPagesOnScreen(), 0u);
    config().watermarkStatus = 1;
    config().watermarkType = 3;
    // Three different calls ask for the watermark here: the courseware load flag, the document
    // callback and loadWater itself. Together they must still leave a single page.
    screen->setCloudLoadSuccess(true);
    screen->documentDidLoad();
    screen->loadWater();
    pump();
    EXPECT_EQ(watermarkPagesOnScreen(), 1u);
    EXPECT_EQ(screen->waterWebView()->superview(), screen->view());
    // The page lies directly in the screen's view, so it must refuse touches or it would take them
    // from the room beneath.
    EXPECT_FALSE(screen->waterWebView()->isUserInteractionEnabled());
}

TEST_F(LiveRoomWatermark, OtherRoomsAndEndedClassesUseTheCoursewareScript) {
    struct Case {
        std::uint64_t roomType, status;
    };
    // Each case breaks one of the two conditions for the page: the first room is live but small,
    // the second is large but ended.
    for (const Case c : {Case{QVTHostRoomTypeSmallClass, QVTHostClassStatusInClass},
                         Case{QVTHostRoomTypeLargeClass, QVTHostClassStatusEnded}}) {
        SCOPED_TRACE(c.roomType);
        context->classInfo->roomType = c.roomType;
        context->classInfo->classStatus = c.status;
        ASSERT_NO_FATAL_FAILURE(openJoined());
        config().watermarkStatus = 1;
        config().watermarkType = 3;
        screen->loadWater();
        pump();
        EXPECT_EQ(watermarkPagesOnScreen(), 0u);
        // The old screen is detached and released before the next round opens its own. Polling the
        // main queue then lets work it had queued run out, so it cannot reach into the next case.
        window->setRootViewController(nullptr);
        screen.reset();
        MainQueue::shared()->poll();
    }
}

TEST_F(LiveRoomWatermark, TheReplayStatesReachTheCover) {
    context->classInfo->classStatus = QVTHostClassStatusEnded;
    ASSERT_NO_FATAL_FAILURE(openJoined());
    auto vm = screen->liveRoom()->playbackVM();
    ASSERT_TRUE(vm);
    auto cover = screen->coverView();
    // An ended class looks for its recording as soon as the room has joined.
    EXPECT_EQ(screen->replayStatus(), QVTReplayStatusPreparing);
    // The status numbers are passed straight to the callback. Status 1 leaves the screen in the
    // preparing state it entered on joining.
    screen->playbackVMOnUpdatePlaybackStatus(*vm, 1);
    EXPECT_EQ(screen->replayStatus(), QVTReplayStatusPreparing);
    // "Found" waits for the player to start.
    screen->playbackVMOnUpdatePlaybackStatus(*vm, 2);
    EXPECT_EQ(screen->replayStatus(), QVTReplayStatusPreparing);
    EXPECT_EQ(cover->titleLabel()->text(), text("视频正在整理，请稍后查看"));
    // Status 3 is the one that ends the preparing state, and the cover's title has to change along
    // with it.
    screen->playbackVMOnUpdatePlaybackStatus(*vm, 3);
    EXPECT_EQ(screen->replayStatus(), QVTReplayStatusMissing);
    EXPECT_EQ(cover->titleLabel()->text(), text("回放视频不存在"));
}

TEST_F(LiveRoomWatermark, InteractionMarkersMoveTheToolBarAndEyeProtectionFollowsThePlayer) {
    context->classInfo->classStatus = QVTHostClassStatusEnded;
    ASSERT_NO_FATAL_FAILURE(openJoined());
    // The same marker goes to both calls below. The bar comes back on the stop call although the
    // marker's cmd still says "start", so the method called decides the direction.
    const auto marker = boost::json::parse(R"({"type":"other","cmd":"start"})").as_object();
    screen->startPlaybackViewInteraction(marker);
    EXPECT_TRUE(screen->toolBarView()->isHidden());
    screen->stopPlaybackViewInteraction(marker);
    EXPECT_FALSE(screen->toolBarView()->isHidden());
    screen->openProtectionEyeBtn(true);
    EXPECT_FALSE(screen->protectionEye()->isHidden());
    screen->openProtectionEyeBtn(false);
    EXPECT_TRUE(screen->protectionEye()->isHidden());
}

}  // namespace
}  // namespace qvt

namespace qvt {
namespace {

using LiveRoomReplay = LiveRoomWatermark;

TEST_F(LiveRoomReplay, AnAddressThePlayerMayNotOpenShowsTheMissingVideo) {
    context->classInfo->classStatus = QVTHostClassStatusEnded;
    ASSERT_NO_FATAL_FAILURE(openJoined());
    auto vm = screen->liveRoom()->playbackVM();
    ASSERT_TRUE(vm);
    // A file address is refused, yet the playback view model is still created. The screen ends in
    // the same missing state, with the same title, as after status 3.
    screen->playbackVMOnPlayback(*vm, "file:///etc/passwd", std::nullopt);
    ASSERT_TRUE(screen->playbackViewModel());
    EXPECT_EQ(screen->replayStatus(), QVTReplayStatusMissing);
    EXPECT_EQ(screen->coverView()->titleLabel()->text(), text("回放视频不存在"));
    // The watermark lies over the whole room.
    EXPECT_EQ(screen->waterWebView()->superview(), screen->view());
}

TEST_F(LiveRoomReplay, ARecordingFoundPutsThePlayerIntoTheRoom) {
    context->classInfo->classStatus = QVTHostClassStatusEnded;
    ASSERT_NO_FATAL_FAILURE(openJoined());
    auto vm = screen->liveRoom()->playbackVM();
    ASSERT_TRUE(vm);
    // Nothing here relies on the address answering. The loading and failure steps further down are
    // triggered by calling the player's callbacks directly.
    screen->playbackVMOnPlayback(*vm, "http://127.0.0.1:9/class.mp4", std::vector<std::string>{"http://127.0.0.1:9/b.mp4"});
    pump();
    auto player = screen->playbackViewModel();
    ASSERT_TRUE(player);
    // Video, controls and cover must be siblings under this one view, since their stacking is
    // decided by their order in it.
    const auto& top = screen->topLevelView();
    EXPECT_EQ(player->playbackVideoView()->superview(), top);
    EXPECT_EQ(player->playbackControlView()->superview(), top);
    EXPECT_EQ(player->playbackCoverView()->superview(), top);
    EXPECT_TRUE(player->playbackControlView()->isHidden());
    // A tap on the video shows the bar and the player's controls together.
    screen->hideToolBarView(true);
    tap(player->playbackVideoView());
    EXPECT_FALSE(screen->toolBarView()->isHidden());
    EXPECT_FALSE(player->playbackControlView()->isHidden());
    // The player starting says "loading" on the cover; a failure says so in a toast.
    screen->playbackViewModelStartPlay(*player);
    EXPECT_EQ(screen->replayStatus(), QVTReplayStatusLoading);
    screen->playbackViewModelPlayFailed(*player);
    pump();
    EXPECT_EQ(toast(), text("liveui_fc_replay_error_happen_text"));
}

// The host's own watermark (from its configuration delegate) lies over the replayed class and lets
// taps through to the player.
TEST_F(LiveRoomReplay, TheHostsWatermarkLiesOverTheReplay) {
    // Hands out the same view on every call and records who was asked for, as room id, slash, user
    // id. A missing object or id leaves its side of the slash empty.
    struct HostLook final : ClassroomConfigDelegate {
        std::shared_ptr<UIView> mark = std::make_shared<UIView>();
        std::vector<std::string> asked;
        std::shared_ptr<UIView> watermarkViewWithClassInfo(const std::shared_ptr<QVTClassInfo>& classInfo,
                                                           const std::shared_ptr<QVTUserInfo>& userInfo) override {
            asked.push_back((classInfo ? classInfo->roomID.value_or("") : std::string()) + "/" +
                            (userInfo ? userInfo->uid.value_or("") : std::string()));
            return mark;
        }
    };
    auto look = std::make_shared<HostLook>();
    look->mark->setBackgroundColor(UIColor::colorWithRed(1, 0, 0, 0.3));
    context->classConfig->delegate = look;
    context->classInfo->classStatus = QVTHostClassStatusEnded;
    ASSERT_NO_FATAL_FAILURE(openJoined());
    auto vm = screen->liveRoom()->playbackVM();
    ASSERT_TRUE(vm);
    screen->playbackVMOnPlayback(*vm, "http://127.0.0.1:9/class.mp4", std::nullopt);
    pump();
    auto player = screen->playbackViewModel();
    ASSERT_TRUE(player);
    // Comparing the whole list also checks the count: by this point the delegate has been asked
    // exactly once, for room R1 and user U1.
    EXPECT_EQ(look->asked, std::vector<std::string>{"R1/U1"});
    const auto& top = screen->topLevelView();
    auto back = screen->backGroundWatermarkView();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->superview(), top);
    EXPECT_EQ(back->frame(), top->bounds());
    EXPECT_EQ(look->mark->superview(), back);
    EXPECT_TRUE(isVisible(*look->mark));
    // Above the player's video.
    const auto& subs = top->subviews();
    // Gives a view's position among the siblings, where a later one is drawn on top. A view that
    // is not found gives the list's size, so a missing video would fail the comparison below.
    const auto at = [&](const UIView* v) { return std::find_if(subs.begin(), subs.end(), [&](const auto& s) { return s.get() == v; }) - subs.begin(); };
    EXPECT_GT(at(back.get()), at(player->playbackVideoView().get()));
    // A tap on the video still reaches the player.
    screen->hideToolBarView(true);
    ASSERT_TRUE(tap(player->playbackVideoView()));
    EXPECT_FALSE(screen->toolBarView()->isHidden());
    // A second recording replaces the watermark instead of stacking another.
    screen->playbackVMOnPlayback(*vm, "http://127.0.0.1:9/again.mp4", std::nullopt);
    pump();
    // The test still holds the first container, so it can see that it left the tree. The count
    // below then shows that exactly one container took its place.
    EXPECT_FALSE(back->superview());
    EXPECT_EQ(findViews([&](const UIView& v) { return dynamic_cast<const QVTDocumentBackView*>(&v) != nullptr; }).size(), 1u);
}

}  // namespace
}  // namespace qvt
