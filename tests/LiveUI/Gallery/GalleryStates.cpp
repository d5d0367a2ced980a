// The table of gallery states: one entry per state a person meets in a room. An entry names the state,
// the families it applies to (none: all) and what the student or the teacher does to get there.

#include "LiveUI/Gallery/Gallery.h"

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "LiveUI/LargeClass/Controller/QVTLCRoomViewController.h"
#include "LiveUI/OneToOne/Controller/QVTOOLiveRoomViewController.h"
#include "LiveUI/Shell/View/QVTToolBarView.h"
#include "LiveUI/SmallClass/QVTSCLiveRoomViewController.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"

#include <boost/json.hpp>

namespace qvt::testing {
namespace {

using F = GalleryFamily;

void tapIfShown(GalleryScreen& g, const std::shared_ptr<UIView>& v) {
    if (v && GalleryScreen::isVisible(*v)) {
        EXPECT_TRUE(g.tapView(v));
    }
}

void toast(GalleryScreen& g, const std::string& text) {
    g.context->services.util->showToastWithText(text, g.room->view());
    g.pump();
}

void award(GalleryScreen& g, std::int64_t count) {
    QVTAwardModel m;
    m.user = QVTUser::initWithUID("U1", 1);
    m.awardCount = count;
    m.totalCount = count;
    m.animationId = 1;
    g.room->onAward({m});
}

// The large-class teacher's streams announced: the class stream plays.
void classStream(GalleryScreen& g) {
    g.teacherOnline();
    auto room = std::static_pointer_cast<QVTLCRoomViewController>(g.room);
    auto user = QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken("T1", "", "T1", "", 2));
    user->streamId = "T1_main";
    user->screenStreamId = "T1_1";
    room->lcVideoViewController()->onAddPlayingUser(user, 1);
    g.passTime(0.5);
}

void teacherTool(GalleryScreen& g, const char* api, const char* command) {
    g.teacherOnline();
    ASSERT_TRUE(g.injectMessage({{"api", api}, {"command", boost::json::parse(command)}}, "T1"));
    g.passTime(0.5);
}

}  // namespace

const std::vector<GalleryState>& galleryStates() {
    static const std::vector<GalleryState> states = {
        {"joined", {}, nullptr},
        {"teaching", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             g.passTime(1.1);  // the class clock has ticked
         }},
        {"toolbar-hidden", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             g.passTime(5.5);
         }},
        {"on-stage", {F::Small}, [](GalleryScreen& g) {
             g.teacherOnline();
             std::static_pointer_cast<QVTSCLiveRoomViewController>(g.room)->onPreviewStyleChanged(2, QVTUser::initWithUID("U1", 1));
             g.passTime(0.5);
         }},
        {"on-stage", {F::Large, F::LargeCode}, [](GalleryScreen& g) {
             g.teacherOnline();
             ASSERT_TRUE(g.injectMessage({{"api", "authorizeStream"}, {"actorId", "U1"}, {"streamType", 2}, {"prompt", 0}}, "T1"));
             g.passTime(0.5);
         }},
        {"chat-open", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             tapIfShown(g, g.room->chatButton());
             g.passTime(0.5);
         }},
        {"class-ended", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             g.room->onUpdateRoomClassStatus(3, g.clockNow() * 1000);
             g.passTime(1);
         }},
        {"ended-cover", {}, nullptr, true},
        {"replay", {}, [](GalleryScreen& g) {
             auto vm = g.room->liveRoom() ? g.room->liveRoom()->playbackVM() : nullptr;
             ASSERT_TRUE(vm);
             g.room->playbackVMOnPlayback(*vm, "http://127.0.0.1:9/class.mp4", std::vector<std::string>{"http://127.0.0.1:9/b.mp4"});
             g.pump();
             if (auto player = g.room->playbackViewModel()) {
                 g.room->playbackViewModelStartPlay(*player);
                 tapIfShown(g, player->playbackVideoView());
             }
             g.passTime(0.5);
         }, true},
        {"settings", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             tapIfShown(g, g.room->toolBarView()->detailsButton());
             g.passTime(0.5);
         }},
        {"help", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             tapIfShown(g, g.room->toolBarView()->helpButton());
             g.passTime(0.5);
         }},
        {"trouble", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             g.room->showClassroomErrorView();
             g.passTime(0.5);
         }},
        {"roll-call", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             g.room->onRollCallDuration(15);
             g.passTime(0.5);
         }},
        {"award", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             award(g, 2);
             g.passTime(0.3);
         }},
        {"award-with-toast", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             toast(g, g.text("老师收回了你的书写权限"));
             award(g, 1);
             g.passTime(0.3);
         }},
        {"toast-short", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             toast(g, g.text("答到成功"));
         }},
        {"toast-long", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             toast(g, "The current version does not support displaying Word Cards , update after class");
         }},
        // Large class and one-to-one.
        {"class-stream", {F::Large, F::LargeCode}, [](GalleryScreen& g) { classStream(g); }},
        {"hand-up", {F::Large}, [](GalleryScreen& g) {
             classStream(g);
             ASSERT_TRUE(g.injectMessage({{"api", "enableTalk"}, {"enabled", 1}}, "T1"));
             g.passTime(0.5);
         }},
        {"on-stage-full-screen", {F::Large}, [](GalleryScreen& g) {
             classStream(g);
             ASSERT_TRUE(g.injectMessage({{"api", "authorizeStream"}, {"actorId", "U1"}, {"streamType", 2}, {"prompt", 0}}, "T1"));
             g.passTime(0.5);
             g.room->documentFullScreen(true);
             g.passTime(1.5);
         }},
        {"document-full-screen", {F::Large, F::OneToOne}, [](GalleryScreen& g) {
             g.teacherOnline();
             g.room->documentFullScreen(true);
             g.passTime(1.5);
         }},
        {"on-stage", {F::OneToOne}, [](GalleryScreen& g) {
             g.teacherOnline();
             std::static_pointer_cast<QVTOOLiveRoomViewController>(g.room)->onPreviewStyleChanged(2, QVTUser::initWithUID("U1", 1));
             g.passTime(0.5);
         }},
        {"teacher-on-stage", {F::OneToOne}, [](GalleryScreen& g) {
             g.teacherOnline();
             std::static_pointer_cast<QVTOOLiveRoomViewController>(g.room)->onPreviewStyleChanged(2, QVTUser::initWithUID("T1", 2));
             g.passTime(0.5);
         }},
        {"timer", {}, [](GalleryScreen& g) { teacherTool(g, "timer", R"({"cmd":"start","seconds":30})"); }},
        {"responder", {}, [](GalleryScreen& g) { teacherTool(g, "responder", R"({"cmd":"start","id":"r1","timeout":9})"); }},
        {"dice", {}, [](GalleryScreen& g) { teacherTool(g, "dice", R"({"cmd":"start","number":3})"); }},
    };
    return states;
}

const std::vector<LayoutAllowance>& galleryAllowances() {
    static const std::vector<LayoutAllowance> allowed = {
        // The trouble panel lies over the whole room (its backdrop closes it on a tap).
        {"-trouble", "QVTClassroomErrorView", "", "the trouble panel covers the room"},
        {"-trouble", "UIButton in QVTClassroomErrorView {0,0 ", "", "the trouble panel's backdrop closes it on a tap"},
        // Known faults the gallery shows, not fixed yet (each listed in the report):
        {"", "tool bar", "seat ", "NOT FIXED YET, shared chrome: the tool bar lies over the top seat strip"},
        {"", "tool bar", "courseware pane", "NOT FIXED YET, shared chrome: the tool bar lies over the courseware box"},
        {"-phone-", "outside the safe area", "", "NOT FIXED YET: phone buttons and cover labels in the side insets"},
        {"small-phone", "layout conflict", "", "NOT FIXED YET: the small class's phone layout logs a conflict"},
        {"", "QVTToolBarView", "", "NOT FIXED YET, shared chrome: family views under the tool bar"},
        {"", "tool bar", "", "NOT FIXED YET, shared chrome: the tool bar over family regions"},
        {"-chat-open", "chat pane", "", "owned by family issue (chat): the chat pane over the panes"},
        {"-chat-open", "UILabel \"聊天\" in QVTChatTopTitleView", "UIButton in QVTChatTopTitleView", "owned by family issue (chat): the title lies under its close button"},
        {"-on-stage", "QVTLCUserNameView", "QVTLCOffLianMaiView", "the leave-stage control, while shown, covers the whole stage tile (the tile's top view)"},
        {"-timer", "QVTTimerView", "", "owned by family issue (tools): the timer's colon label is narrow"},
        {"", "QVTGCGroupToolView", "", "owned by family issue (grouped): group tool bar over other chrome"},
        {"", "QVTGCGroupNameView", "", "owned by family issue (grouped)"},
        {"", "QVTGCSettingsView", "", "owned by family issue (grouped)"},
        {"", "QVTGCTeacherPreviewView", "", "owned by family issue (grouped)"},
        {"large", "QVTLCPlayerView", "", "the student's own stage tile is drawn above the courseware, so the student sees it and reaches its leave-stage control"},
        {"small-", "QVTSCAvatarInfoView", "", "owned by family issue (small class): on-stage label"},
        {"small-", "QVTPlayerUserNameView", "", "owned by family issue (small class): name label over a button"},
        {"-settings", "QVTSettingTableViewTextCell", "", "owned by family issue (tools): sidebar rows"},
        {"-settings", "遇到问题", "", "owned by family issue (tools): sidebar rows"},
        {"one-to-one", "QVTOOClassInfoView", "UIButton", "the phone's chat and full-screen buttons stand in the title bar's area (its texts wrap before them)"},
        {"small-phone-on-stage", "courseware pane", "seat QVTSCPlayerView",
         "the stage lays the student's seat over the courseware"},
        {"-replay", "MBProgressHUD in QVTPlaybackVideoView", "MBProgressHUD",
         "NOT FIXED YET: the video's buffering overlay and the room's loading toast show at once"},
        {"one-to-one", "QVTOOPlayerView", "UIButton", "the pad's chat button stands over the student's seat (the seats fill the pane's height; the buttons sit 20 from the corner)"},
    };
    return allowed;
}

}  // namespace qvt::testing
