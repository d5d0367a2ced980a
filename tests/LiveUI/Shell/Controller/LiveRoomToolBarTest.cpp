// The tool bar's show and hide, its texts, the class clock and its end toast, the network icon and the
// cover texts.

#include "LiveUI/support/LiveRoomTestSupport.h"

#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImageView.h"

namespace qvt {
namespace {

using ToolBar = testing::LiveRoomTest;

// Follows one hide timer through showing, hiding and restarting. The waits of 5.1 s, and of 4 s
// plus 1.1 s, land just past the five-second limit, so a hide that comes early or late is noticed.
TEST_F(ToolBar, ShowsForFiveSecondsAfterTheLastShowAndATapToggles) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    auto bar = screen->toolBarView();
    // Shown when the screen appeared; hidden five seconds later.
    EXPECT_FALSE(bar->isHidden());
    passTime(5.1);
    EXPECT_TRUE(bar->isHidden());
    // A tap on the room shows it for another five seconds; a second tap within them hides it.
    tapAt({300, 400});
    EXPECT_FALSE(bar->isHidden());
    passTime(2);
    tapAt({300, 400});
    EXPECT_TRUE(bar->isHidden());
    tapAt({300, 400});
    // The first tap's timer would run out three seconds into this wait. The bar still showing
    // after four proves that hiding it by hand cancelled that timer.
    passTime(4);
    EXPECT_FALSE(bar->isHidden());
    // Each show replaces the pending hide.
    screen->setupToolBarTimer();
    // Eight seconds have now passed since the tap but only four since the restart, so the bar
    // stays until the new five seconds are over.
    passTime(4);
    EXPECT_FALSE(bar->isHidden());
    passTime(1.1);
    EXPECT_TRUE(bar->isHidden());
}

// The bar takes the top band while it shows and gives it back when it hides: the panes start under it
// (nothing lies under the bar) and move up to the top (no empty band); the cover's logo does the same.
TEST_F(ToolBar, ThePanesAndTheCoverLogoFollowTheBar) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    const auto& bar = screen->toolBarView();
    // A null target converts to window coordinates, which lets views with different parents be
    // compared.
    const auto frameOf = [](const std::shared_ptr<UIView>& v) { return v->convertRectToView(v->bounds(), nullptr); };
    const auto topOf = [&](const std::shared_ptr<UIView>& v) {
        // Showing or hiding the bar may leave layout pending, and without this the frame read
        // would be the old one.
        window->layoutIfNeeded();
        return frameOf(v).minY();
    };
    auto document = screen->documentViewController()->view();
    auto cover = screen->coverView();
    ASSERT_FALSE(bar->isHidden());
    EXPECT_EQ(screen->toolBarBand(), 90);
    // Compared with the bar's real bottom edge and not with 90 again, which ties the reported band
    // to where the bar is drawn.
    EXPECT_EQ(topOf(document), frameOf(bar).maxY());
    EXPECT_EQ(cover->topInset(), 90);
    tapAt({300, 400});
    ASSERT_TRUE(bar->isHidden());
    EXPECT_EQ(screen->toolBarBand(), 0);
    EXPECT_EQ(topOf(document), 0);
    // The cover is checked by its inset and not by its frame: it makes room for the bar inside
    // itself.
    EXPECT_EQ(cover->topInset(), 0);
    tapAt({300, 400});
    ASSERT_FALSE(bar->isHidden());
    EXPECT_EQ(topOf(document), 90);
    EXPECT_EQ(cover->topInset(), 90);
}

TEST_F(ToolBar, ATapHidesTheSidebar) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    // The sidebar is opened through its button and seen open first, so the hidden state at the end
    // is the tap's doing.
    ASSERT_TRUE(tap(screen->toolBarView()->detailsButton()));
    EXPECT_FALSE(screen->settingSidebarViewController()->view()->isHidden());
    tapAt({100, 400});
    EXPECT_TRUE(screen->settingSidebarViewController()->view()->isHidden());
}

TEST_F(ToolBar, StateTextsFollowTheClassStatus) {
    struct Case {
        std::uint64_t status;
        const char* key;
        // True asks for a visible time view. False asks for nothing by itself; the ended case
        // checks the hidden view separately.
        bool timeShown;
    };
    for (const Case c : {Case{QVTHostClassStatusNotStarted, "未上课", false}, Case{QVTHostClassStatusInClass, "上课中", true},
                         Case{QVTHostClassStatusEnded, "已下课", false}}) {
        SCOPED_TRACE(c.key);
        // Each room opens before class and reaches the other states through the status event, so
        // this tests the change on an open screen and not the first setup.
        context->classInfo->classStatus = QVTHostClassStatusNotStarted;
        ASSERT_NO_FATAL_FAILURE(openJoined());
        auto bar = screen->toolBarView();
        EXPECT_EQ(bar->classTitleLabel()->text(), "Maths");
        if (c.status != QVTHostClassStatusNotStarted) screen->onUpdateRoomClassStatus(c.status, 1'700'000'000'000.0);
        // The separator belongs to the label's text and follows the localized state, so a change
        // to either shows here.
        EXPECT_EQ(bar->classStateLabel()->text(), text(c.key) + "   |");
        if (c.timeShown) {
            EXPECT_FALSE(bar->timeView()->isHidden());
        }
        if (c.status == QVTHostClassStatusEnded) {
            EXPECT_TRUE(bar->timeView()->isHidden());
            EXPECT_TRUE(bar->isHideDetailsButton());
        }
        window->setRootViewController(nullptr);
        screen.reset();
        MainQueue::shared()->poll();
    }
}

// Two rules hide the bar's button: a large class hides it whatever the status, and an ended class
// hides it from a student without a token. A small class that ended with "tok" keeps it.
TEST_F(ToolBar, HelpButtonsHideInLargeClassesAndForATokenlessStudentAfterClass) {
    struct Case {
        std::uint64_t roomType, status;
        const char* token;
        bool barHelpHidden;
    };
    for (const Case c : {Case{QVTHostRoomTypeSmallClass, QVTHostClassStatusInClass, "tok", false},
                         Case{QVTHostRoomTypeLargeClass, QVTHostClassStatusInClass, "tok", true},
                         Case{QVTHostRoomTypeLargeCodeClass, QVTHostClassStatusNotStarted, "tok", true},
                         Case{QVTHostRoomTypeSmallClass, QVTHostClassStatusEnded, "tok", false},
                         Case{QVTHostRoomTypeSmallClass, QVTHostClassStatusEnded, "", true}}) {
        SCOPED_TRACE(std::to_string(c.roomType) + "/" + std::to_string(c.status) + "/" + c.token);
        context->classInfo->roomType = c.roomType;
        context->classInfo->classStatus = c.status;
        context->currentUserInfo->token = c.token;
        // Opened without joining, since the buttons are settled from the class info and the user
        // when the room opens.
        open();
        EXPECT_EQ(screen->toolBarView()->isHideHelpButton(), c.barHelpHidden);
        // The trouble panel offers no help row to a student without a token.
        EXPECT_EQ(screen->classroomErrorView()->isHideHelpButton(), std::string(c.token).empty());
        window->setRootViewController(nullptr);
        screen.reset();
        MainQueue::shared()->poll();
    }
}

TEST_F(ToolBar, TheScheduleShowsTheTimesKnownWithoutADanglingDash) {
    struct Case {
        bool start, end;
        const char* text;
    };
    for (const Case c : {Case{true, true, "11-14 22:13-22:58"}, Case{true, false, "11-14 22:13"},
                         Case{false, true, "22:58"}, Case{false, false, ""}}) {
        SCOPED_TRACE(c.text);
        // An unknown time is an absent value, not zero. The end lies 2,700 s after the start, 45
        // minutes, which turns 22:13 into 22:58; seconds are dropped, and an end known alone is
        // shown without the day.
        context->classInfo->schedualStartTime = c.start ? std::optional<TimeInterval>(1'700'000'000) : std::nullopt;
        context->classInfo->schedualEndTime = c.end ? std::optional<TimeInterval>(1'700'002'700) : std::nullopt;
        open();
        EXPECT_EQ(screen->toolBarView()->classStartTimeLabel()->text(), c.text);
        window->setRootViewController(nullptr);
        screen.reset();
        MainQueue::shared()->poll();
    }
}

// Fractions are cut off and whole days taken out: 3661.5 is one hour, one minute and one second,
// and 90061 is a day plus 3661, which gives the same text. Negative input gives zeros even beyond
// a whole day, as with -86400.5, so a remainder cannot bring a minus sign in.
TEST_F(ToolBar, ClockTextsWrapAfterADayAndNeverGoNegative) {
    struct Case {
        double elapsed;
        const char* text;
    };
    for (const Case c : {Case{0, "00:00:00"}, Case{0.99, "00:00:00"}, Case{59, "00:00:59"}, Case{3661.5, "01:01:01"},
                         Case{86399, "23:59:59"}, Case{86400, "00:00:00"}, Case{90061, "01:01:01"}, Case{-5, "00:00:00"},
                         Case{-86400.5, "00:00:00"}}) {
        EXPECT_EQ(QVTLiveRoomViewController::clockText(c.elapsed), c.text) << c.elapsed;
    }
}

TEST_F(ToolBar, TheClockRunsFromTheActualStartAndShowsNothingBeforeIt) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    auto label = screen->toolBarView()->durationTimeLabel();
    const auto before = label->text();
    passTime(2);
    EXPECT_EQ(label->text(), before);  // no start time yet
    EXPECT_TRUE(screen->toolBarView()->timeView()->isHidden());  // and no empty pill
    // Written straight into the class info with no event sent, so the clock must read the start
    // time again on its ticks. At this moment 3,599.5 s have run; after the wait 3,600.5 have,
    // which shows as a full hour.
    context->classInfo->actualStartTime = clock_->wallNow() - 3599.5;
    passTime(1);
    EXPECT_EQ(label->text(), "01:00:00");
    EXPECT_FALSE(screen->toolBarView()->timeView()->isHidden());
    // A start time in the future (a device clock behind the service's).
    context->classInfo->actualStartTime = clock_->wallNow() + 30;
    // The elapsed time is now about -29 s, and the label holds at zero while the pill was already
    // shown.
    passTime(1);
    EXPECT_EQ(label->text(), "00:00:00");
}

// The end lies 10.5 s ahead, so the first five seconds are quiet. The jump then skips the moment
// itself, which a test for exactly zero seconds left would miss; the tick has to notice that the
// end has passed.
TEST_F(ToolBar, TheEndToastComesOnceWhenTheEndPassesEvenWhenThatTickIsMissed) {
    context->classInfo->actualStartTime = clock_->wallNow() - 100;
    context->classInfo->schedualEndTime = clock_->wallNow() + 10.5;
    ASSERT_NO_FATAL_FAILURE(openJoined());
    const std::string endToast = "下课时间到了,注意劳逸结合哦!";
    passTime(5);
    EXPECT_NE(toast(), endToast);
    EXPECT_FALSE(screen->isShowremainingTimeToast());
    // The device slept across the end: the next tick comes 20 s after the last one.
    clock_->setWallTime(clock_->wallNow() + 20);
    passTime(1);
    // The flag stays set once the end has been dealt with, and that is what keeps later ticks from
    // showing the toast again.
    EXPECT_TRUE(screen->isShowremainingTimeToast());
    EXPECT_EQ(toast(), endToast);
    passTime(4);  // the toast goes
    // The end stays in the past for this whole stretch, and the earlier toast has gone, so a match
    // afterwards could only be a repeat.
    passTime(30);
    EXPECT_NE(toast(), endToast);
}

TEST_F(ToolBar, TheEndToastWaitsForTheEndItself) {
    context->classInfo->actualStartTime = clock_->wallNow() - 100;
    context->classInfo->schedualEndTime = clock_->wallNow() + 3.5;
    ASSERT_NO_FATAL_FAILURE(openJoined());
    const std::string endToast = "下课时间到了,注意劳逸结合哦!";
    // Stops as soon as no more than 0.05 s is left, so a toast that rounds the remaining time down
    // to zero would already show here. The limit of 5 leaves room for the 3.5 s to the end.
    ASSERT_TRUE(passUntil([&] { return clock_->wallNow() >= *context->classInfo->schedualEndTime - 0.05; }, 5));
    EXPECT_FALSE(screen->isShowremainingTimeToast());
    EXPECT_NE(toast(), endToast);
    // The last 0.05 s plus one full second, enough for a tick after the end wherever the ticks
    // fall.
    passTime(1.05);
    EXPECT_EQ(toast(), endToast);
}

// Unlike the sleeping device above, this room never saw the time before the end, which was already
// 60 s past when it opened. The flag therefore means that no toast is still due, not that one was
// shown.
TEST_F(ToolBar, AClassThatEndedBeforeTheRoomOpenedGetsNoEndToast) {
    context->classInfo->actualStartTime = clock_->wallNow() - 4000;
    context->classInfo->schedualEndTime = clock_->wallNow() - 60;
    ASSERT_NO_FATAL_FAILURE(openJoined());
    passTime(3);
    EXPECT_TRUE(screen->isShowremainingTimeToast());  // settled, never shown
    EXPECT_NE(toast(), "下课时间到了,注意劳逸结合哦!");
}

TEST_F(ToolBar, NetworkIconFollowsThePublishQuality) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    const auto& skin = context->services.skinManager;
    auto icon = screen->toolBarView()->netQualityImgView();
    struct Case {
        std::uint64_t quality;
        const char* picture;
    };
    // Two neighbouring qualities share a picture, and the picture's number falls as the quality's
    // rises: 1 and 2 give wifi4, 3 and 4 give wifi2, 5 gives wifi0. Values outside 1 to 5 fall
    // back to wifi4, so 0 and 6 do not look like a bad network.
    for (const Case c : {Case{1, "toolbar_wifi4"}, Case{2, "toolbar_wifi4"}, Case{3, "toolbar_wifi2"}, Case{4, "toolbar_wifi2"},
                         Case{5, "toolbar_wifi0"}, Case{0, "toolbar_wifi4"}, Case{6, "toolbar_wifi4"}}) {
        SCOPED_TRACE(c.quality);
        EXPECT_STREQ(QVTLiveRoomViewController::networkQualityImageName(c.quality), c.picture);
        QVTLiveStreamNetworkInfo info;
        info.netQuality = c.quality;
        // The mapping was checked on its own above; this sends the value through the seat's
        // published info, so the binding to the icon is tested too.
        pane()->publishNetworkInfo.set(info);
        ASSERT_TRUE(icon->image());
        EXPECT_EQ(icon->image()->name(), c.picture);
    }
    // A skin picture wins over the default one.
    auto mine = UIImage::placeholderNamed("mine");
    // Set after the room opened, so the skin has to be asked at each change of quality. Level 0 is
    // the skin's slot for quality 5, matching the default wifi0.
    skin->videoContext()->networkQualityLevel0 = mine;
    QVTLiveStreamNetworkInfo worst;
    worst.netQuality = 5;
    pane()->publishNetworkInfo.set(worst);
    EXPECT_EQ(icon->image(), mine);
}

TEST_F(ToolBar, CoverTextsFollowTheClassStatusAndTheTeachersSeat) {
    context->classInfo->classStatus = QVTHostClassStatusNotStarted;
    ASSERT_NO_FATAL_FAILURE(openJoined());
    auto cover = screen->coverView();
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->titleLabel()->text(), text("直播马上开始，请稍作等待"));
    EXPECT_TRUE(cover->contentLabel()->isHidden());
    EXPECT_TRUE(cover->watermarkTitle()->isHidden());  // the class's appID is not "0"
    // The layout has to settle before visibility on screen can be judged; the text checks above do
    // not need it.
    pump();
    EXPECT_TRUE(isVisible(*cover->titleLabel()));  // over the room, under the tool bar
    EXPECT_TRUE(isVisible(*screen->toolBarView()));

    // T1 has not joined yet, and still the teacher-left text appears: it follows from the empty
    // seat, not from someone having gone.
    screen->onUpdateRoomClassStatus(2, 1'700'000'000'000.0);
    EXPECT_EQ(cover->titleLabel()->text(), text("liveui_one2one_teacher_left"));
    EXPECT_FALSE(cover->isHidden());
    // From here the cover follows T1's presence: it goes on joining and returns on leaving, each
    // time within the call itself.
    screen->onUserJoined(online("T1"), false);
    EXPECT_TRUE(cover->isHidden());
    screen->onUserLeft(online("T1"));
    EXPECT_FALSE(cover->isHidden());
}

TEST_F(ToolBar, AnEndedClassCoverShowsTheReplayState) {
    context->classInfo->classStatus = QVTHostClassStatusEnded;
    // Must be set before the room opens. This is the value that shows the watermark, the opposite
    // of the cover test above.
    context->classInfo->appID = "0";
    ASSERT_NO_FATAL_FAILURE(openJoined());
    auto cover = screen->coverView();
    EXPECT_FALSE(cover->watermarkTitle()->isHidden());
    EXPECT_TRUE(screen->toolBarView()->isHideRefreshButton());
    struct Case {
        std::uint64_t replay;
        const char* key;
    };
    // The same open cover takes the states one after another, so each call must replace the text.
    // States 0 and 1 share one text, so moving between them changes nothing for the student.
    for (const Case c : {Case{0, "视频正在整理，请稍后查看"}, Case{1, "视频正在整理，请稍后查看"}, Case{2, "加载中，请稍候"},
                         Case{3, "回放视频不存在"}}) {
        screen->setReplayStatus(c.replay);
        EXPECT_EQ(cover->titleLabel()->text(), text(c.key)) << c.replay;
    }
}

}  // namespace
}  // namespace qvt
