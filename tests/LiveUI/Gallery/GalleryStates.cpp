// The table of gallery states: one entry per state a person meets in a room. An entry names the state,
// the families it applies to (none: all) and what the student or the teacher does to get there.

#include "LiveUI/Gallery/Gallery.h"

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveUI/Shell/View/QVTToolBarView.h"
#include "LiveUI/SmallClass/QVTSCLiveRoomViewController.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/UIKit/UILabel.h"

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
        {"toast-during-award", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             award(g, 1);
             g.passTime(0.3);
             toast(g, g.text("老师收回了你的书写权限"));
             g.passTime(0.2);
         }},
        {"toast-short", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             toast(g, g.text("答到成功"));
         }},
        {"toast-long", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             toast(g, "The current version does not support displaying Word Cards , update after class");
         }},
        {"timer", {}, [](GalleryScreen& g) { teacherTool(g, "timer", R"({"cmd":"start","seconds":30})"); }},
        {"responder", {}, [](GalleryScreen& g) { teacherTool(g, "responder", R"({"cmd":"start","id":"r1","timeout":9})"); }},
        {"dice", {}, [](GalleryScreen& g) { teacherTool(g, "dice", R"({"cmd":"start","number":3})"); }},
        // Shared chrome: each alert, each toast and overlay kind, the host's watermark.
        {"alert-leave", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             EXPECT_TRUE(g.tapView(g.room->toolBarView()->backButton()));
             g.passTime(0.5);
         }},
        {"alert-refresh", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             EXPECT_TRUE(g.tapView(g.room->toolBarView()->refreshBtn()));
             g.passTime(0.5);
         }},
        {"alert-join-failed", {}, [](GalleryScreen& g) {
             g.room->joinRoomErrorAlert(QVTError::errorWithDomain("QVTLiveRoom", 1001));
             g.passTime(0.5);
         }},
        {"alert-login-elsewhere", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             g.room->loginOnOtherDevice();
             g.passTime(0.5);
         }},
        {"alert-no-network", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             g.room->presentNoNetAlertController();
             g.passTime(0.5);
         }},
        {"joining", {}, [](GalleryScreen& g) { g.passTime(0.5); }, false, true},
        {"toast-delayed", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             g.context->services.util->showToastWithText(g.text("liveui_fragment_document_textview_tv_lost_connection"),
                                                         g.room->topLevelView(), 3);
             g.pump();
         }},
        {"toast-title", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             g.room->showTitleHudWithTitle(g.text("liveui_activity_group_class_room_textview_85"));
             g.pump();
         }},
        {"media-restart-mask", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             g.context->services.util->showMaskViewWithText(g.text("liveui_activity_group_class_room_textview_85"),
                                                            g.room->topLevelView());
             g.pump();
         }},
        {"host-watermark", {}, [](GalleryScreen& g) {
             // The host's own mark, as its configuration delegate hands it in, over the replayed class.
             struct HostMark final : ClassroomConfigDelegate {
                 std::shared_ptr<UIView> watermarkViewWithClassInfo(const std::shared_ptr<QVTClassInfo>&,
                                                                    const std::shared_ptr<QVTUserInfo>&) override {
                     auto mark = std::make_shared<UILabel>();
                     mark->setUserInteractionEnabled(false);
                     mark->setText("Lumora · U1");
                     mark->setTextAlignment(NSTextAlignment::Center);
                     mark->setTextColor(UIColor::colorWithRed(1, 1, 1, 0.35));
                     return mark;
                 }
             };
             static const auto host = std::make_shared<HostMark>();
             g.context->classConfig->delegate = host;
             auto vm = g.room->liveRoom() ? g.room->liveRoom()->playbackVM() : nullptr;
             ASSERT_TRUE(vm);
             g.room->playbackVMOnPlayback(*vm, "http://127.0.0.1:9/class.mp4", std::nullopt);
             g.passTime(0.5);
         }, true},
    };
    return states;
}

const std::vector<LayoutAllowance>& galleryAllowances() {
    static const std::vector<LayoutAllowance> allowed = {
        // The trouble panel lies over the whole room (its backdrop closes it on a tap).
        {"-trouble", "QVTClassroomErrorView", "", "the trouble panel covers the room"},
        {"-trouble", "UIButton in QVTClassroomErrorView {0,0 ", "", "the trouble panel's backdrop closes it on a tap"},
        {"-host-watermark", "in QVTDocumentBackView", "", "the host's own watermark lies over the replay and lets taps through"},
        {"-alert-", "QVTClassRoomCoverView", "", "an alert is modal over the dimmed room: the cover's texts behind it are not read"},
        // Known faults the gallery shows, not fixed yet (each listed in the report):
        {"-chat-open", "chat pane", "", "owned by family issue (chat): the chat pane over the panes"},
        {"-chat-open", "UILabel \"聊天\" in QVTChatTopTitleView", "UIButton in QVTChatTopTitleView", "owned by family issue (chat): the title lies under its close button"},
        {"-on-stage", "QVTLCUserNameView", "QVTLCOffLianMaiView", "owned by family issue (large class): the name under the leave-stage button"},
        {"-timer", "QVTTimerView", "", "owned by family issue (tools): the timer's colon label is narrow"},
        {"", "QVTGCGroupToolView", "", "owned by family issue (grouped): group tool bar over other chrome"},
        {"", "QVTGCGroupNameView", "", "owned by family issue (grouped)"},
        {"", "QVTGCSettingsView", "", "owned by family issue (grouped)"},
        {"", "QVTGCTeacherPreviewView", "", "owned by family issue (grouped)"},
        {"large", "QVTLCPlayerView", "", "owned by family issue (large class): the stage tile floats over the courseware"},
        {"small-", "QVTSCAvatarInfoView", "", "owned by family issue (small class): on-stage label"},
        {"small-", "QVTPlayerUserNameView", "", "owned by family issue (small class): name label over a button"},
        {"-settings", "QVTSettingTableViewTextCell", "", "owned by family issue (tools): sidebar rows"},
        {"-settings", "遇到问题", "", "owned by family issue (tools): sidebar rows"},
        {"one-to-one", "QVTOOClassInfoView", "UIButton", "owned by family issue (one-to-one): class info over a button"},
        {"small-phone-on-stage", "courseware pane", "seat QVTSCPlayerView",
         "the stage lays the student's seat over the courseware"},
        {"one-to-one", "QVTOOPlayerView", "UIButton", "owned by family issue (one-to-one): seat name over a button"},
        {"", "UILabel \"回放\" in QVTPlaybackVideoView", "",
         "owned by family issue (playback): the video's own tag lies in the corner under the room's bar"},
        {"-media-restart-mask", "outside the safe area", "", "the mask's label spans the room by design; its text is centred"},
        {"-media-restart-mask", "音视频正在重新连接", "", "the mask dims the whole room while the media restart"},
        {"", "QVTPlaybackControlView", "", "owned by family issue (playback): the control bar's times and buttons"},
        {"-toast-long", "in MBProgressHUD", "", "a text toast lies over the room for its three seconds and takes no taps"},
        {"large", "in QVTInputView", "", "owned by family issue (chat): the phone's chat input bar lies over the room's bar"},
    };
    return allowed;
}

}  // namespace qvt::testing
