// The table of gallery states: one entry per state a person meets in a room. An entry names the state,
// the families it applies to (none: all) and what the student or the teacher does to get there.

#include "LiveUI/Gallery/Gallery.h"

#include "Base/Core/Settings.h"
#include "ChatChannelSDK/QVTChatChannel.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveUI/Chat/Model/QVTChatMessage.h"
#include "LiveUI/Chat/QVTChatViewController.h"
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

void teacherTool(GalleryScreen& g, const char* api, const char* command) {
    g.teacherOnline();
    ASSERT_TRUE(g.injectMessage({{"api", api}, {"command", boost::json::parse(command)}}, "T1"));
    g.passTime(0.5);
}

// The room's chat channel brings what the chat server would: messages (role 1 the teacher, 2 a
// student), the teacher's ban.
std::shared_ptr<QVTChatChannel> chatChannel(GalleryScreen& g) {
    auto room = g.room->liveRoom();
    return room ? room->defaultChatChannel() : nullptr;
}

void chatMessage(GalleryScreen& g, const std::string& uid, const std::string& name, int role, const std::string& text) {
    auto channel = chatChannel(g);
    ASSERT_TRUE(channel && channel->delegate());
    boost::json::object o{{"mtype", "message"}, {"message", text}, {"userid", uid},        {"username", name},
                          {"role", role},       {"index", "1"},    {"unixtime", g.clockNow() * 1000}};
    channel->delegate()->chatChannelReceivedChatMessage(*channel, boost::json::value(std::move(o)));
    g.pump();
}

// The page of history the chat server gives on joining, with the student's own earlier message.
void chatHistory(GalleryScreen& g, const std::string& ownText) {
    auto pane = g.room->chatViewController();
    ASSERT_TRUE(pane->chatViewModel());
    boost::json::object o{{"mtype", "message"}, {"message", ownText}, {"userid", "U1"}, {"username", "Ann"},
                          {"role", 2},          {"index", "1"},     {"unixtime", g.clockNow() * 1000 - 60000}};
    auto message = QVTChatMessage::fromPayload(boost::json::value(std::move(o)), QVTChatMessageOrigin::History);
    ASSERT_TRUE(message);
    pane->chatViewModelReceivedHistoryMessage(*pane->chatViewModel(), {message});
    g.pump();
}

void chatBan(GalleryScreen& g, bool banned) {
    auto channel = chatChannel(g);
    ASSERT_TRUE(channel && channel->delegate());
    channel->delegate()->chatChannelCurrentUserBeUnspeaked(*channel, banned);
    g.pump();
}

void smallGroups(GalleryScreen& g) {
    QVTSmallClassGroupInfo red, blue;
    red.groupId = "1";
    red.groupName = "Red";
    red.users = {QVTUser::initWithUID("U1", 1)};
    blue.groupId = "2";
    blue.groupName = "Blue";
    blue.users = {QVTUser::initWithUID("U2", 1)};
    std::static_pointer_cast<QVTSCLiveRoomViewController>(g.room)->onGroupCreated({red, blue});
    g.passTime(3.5);  // the group toast has gone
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
        {"timer", {}, [](GalleryScreen& g) { teacherTool(g, "timer", R"({"cmd":"start","seconds":30})"); }},
        {"responder", {}, [](GalleryScreen& g) { teacherTool(g, "responder", R"({"cmd":"start","id":"r1","timeout":9})"); }},
        {"dice", {}, [](GalleryScreen& g) { teacherTool(g, "dice", R"({"cmd":"start","number":3})"); }},
        // Small class: the chat pane's states, the groups' leaderboard and gather mode.
        {"chat-messages", {F::Small}, [](GalleryScreen& g) {
             g.teacherOnline();
             tapIfShown(g, g.room->chatButton());
             chatHistory(g, "Is it the page with the fractions?");
             chatMessage(g, "T1", "Ms Li", 1, "Good morning! Open your workbook at page 12.");
             chatMessage(g, "U2", "Bo", 2, "Good morning, teacher!");
             g.passTime(0.5);
         }},
        {"chat-unread", {F::Small}, [](GalleryScreen& g) {
             g.teacherOnline();
             for (const char* text : {"hello", "Is the homework due today?", "page 12"}) chatMessage(g, "U2", "Bo", 2, text);
             g.passTime(0.5);
         }},
        {"chat-banned", {F::Small}, [](GalleryScreen& g) {
             g.teacherOnline();
             tapIfShown(g, g.room->chatButton());
             chatMessage(g, "T1", "Ms Li", 1, "Quiet please, I will explain the next page.");
             chatBan(g, true);
             g.passTime(0.5);
         }},
        {"groups", {F::Small}, [](GalleryScreen& g) {
             g.teacherOnline();
             smallGroups(g);
         }},
        {"leaderboard", {F::Small}, [](GalleryScreen& g) {
             g.teacherOnline();
             smallGroups(g);
             // The page's server is on loopback (nothing answers there): no page leaves the machine.
             Settings::set("UIClientPageHost_3", "http://127.0.0.1:9/");
             auto room = std::static_pointer_cast<QVTSCLiveRoomViewController>(g.room);
             tapIfShown(g, room->leaderboardButton());
             Settings::reset("UIClientPageHost_3");
             ASSERT_TRUE(room->leaderboardView()->superview());
             g.passTime(0.5);
         }},
        {"full-screen", {F::Small}, [](GalleryScreen& g) {
             g.teacherOnline();
             tapIfShown(g, g.room->fullscreenButton());
             g.passTime(0.5);
         }},
        {"pad-layout", {F::Small}, [](GalleryScreen& g) {
             g.teacherOnline();
             ASSERT_TRUE(g.room->liveRoom() && g.room->liveRoom()->config());
             g.room->liveRoom()->config()->ipadLayout = 1;
             g.room->onLoadClassInfo(boost::json::object{});
             g.passTime(0.5);
         }},
        {"gather", {F::Small}, [](GalleryScreen& g) {
             g.teacherOnline();
             ASSERT_TRUE(g.injectMessage({{"api", "gatherMode"}, {"command", {{"cmd", "start"}}}}, "T1"));
             g.passTime(0.5);
         }},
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
        {"one-to-one-", "chat pane", "", "owned by family issue (one-to-one): the chat pane over the panes"},
        {"", "UILabel \"聊天\" in QVTChatTopTitleView", "UIButton in QVTChatTopTitleView",
         "the chat title's label runs to its bar's right edge, under the close button; its text ends well before it"},
        {"-on-stage", "QVTLCUserNameView", "QVTLCOffLianMaiView", "owned by family issue (large class): the name under the leave-stage button"},
        {"-timer", "QVTTimerView", "", "owned by family issue (tools): the timer's colon label is narrow"},
        {"", "QVTGCGroupToolView", "", "owned by family issue (grouped): group tool bar over other chrome"},
        {"", "QVTGCGroupNameView", "", "owned by family issue (grouped)"},
        {"", "QVTGCSettingsView", "", "owned by family issue (grouped)"},
        {"", "QVTGCTeacherPreviewView", "", "owned by family issue (grouped)"},
        {"large", "QVTLCPlayerView", "", "owned by family issue (large class): the stage tile floats over the courseware"},
        {"-settings", "QVTSettingTableViewTextCell", "", "owned by family issue (tools): sidebar rows"},
        {"-settings", "遇到问题", "", "owned by family issue (tools): sidebar rows"},
        {"one-to-one", "QVTOOClassInfoView", "UIButton", "owned by family issue (one-to-one): class info over a button"},
        {"small-phone-on-stage", "courseware pane", "seat QVTSCPlayerView",
         "the stage lays the student's seat over the courseware"},
        // Small class:
        {"small-", "chat pane", "courseware pane", "the small class's chat pane floats over the courseware, beside its buttons"},
        {"small-", "UILabel \"3\" {", "UIButton {", "the unread count's badge sits on the chat button's top corner"},
        {"small-", "courseware pane", "QVTGatherPageView", "the gather page covers the whole room, courseware included"},
        {"small-pad-on-stage", "QVTPlayerUserNameView/QVTSCPlayerView", "UIButton",
         "the room's buttons stand over the stage, so over the name bar along the bottom of a seat on it"},
        {"small-phone-", "in QVTPlayerUserNameView/QVTSCAvatarInfoView", "上讲台\" in QVTSCAvatarInfoView",
         "a phone's stand-in seat is 63 high: its name bar (0.42 of it, at the bottom) reaches the on-stage text under the centre"},
        {"-replay", "MBProgressHUD in QVTPlaybackVideoView", "MBProgressHUD",
         "NOT FIXED YET: the video's buffering overlay and the room's loading toast show at once"},
        {"one-to-one", "QVTOOPlayerView", "UIButton", "owned by family issue (one-to-one): seat name over a button"},
    };
    return allowed;
}

}  // namespace qvt::testing
