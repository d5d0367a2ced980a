// The table of gallery states: one entry per state a person meets in a room. An entry names the state,
// the families it applies to (none: all) and what the student or the teacher does to get there.

#include "LiveUI/Gallery/Gallery.h"

#include "Base/Core/Settings.h"
#include "ChatChannelSDK/QVTChatChannel.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveUI/Grouped/QVTGCLiveRoomViewController.h"
#include "LiveUI/Playback/QVTPlaybackViewModel.h"
#include "LiveUI/Playback/QVTPlaybackViews.h"
#include "LiveUI/Tools/Barrage/QVTBarrageView.h"
#include "LiveCore/Model/ActivityMessages.h"
#include "LiveCore/Model/DocumentModel.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Document/QVTDocumentView.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "LiveUI/Context/QVTRoomDelegateProxies.h"
#include "LiveUI/Courseware/QVTDocumentViewController.h"
#include "LiveUI/Courseware/View/QVTSCAnswerView.h"
#include "LiveUI/Courseware/SmartPen/QVTSmartPenManager.h"
#include "Platform/SmartPen/RobotPenKit.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UIImagePickerController.h"
#include "LiveUI/Chat/Model/QVTChatMessage.h"
#include "LiveUI/Chat/QVTChatViewController.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "LiveUI/LargeClass/Controller/QVTLCRoomViewController.h"
#include "LiveUI/OneToOne/Controller/QVTOOLiveRoomViewController.h"
#include "LiveUI/Shell/View/QVTToolBarView.h"
#include "LiveUI/Tools/Help/QVTClassroomErrorView.h"
#include "LiveUI/Tools/Settings/QVTSettingSidebarViewController.h"
#include "LiveUI/SmallClass/QVTSCLiveRoomViewController.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/UIKit/UILabel.h"

#include <boost/json.hpp>

namespace qvt::testing {
namespace {

using F = GalleryFamily;

// A null or hidden view is passed over without a failure, so one state can run in rooms that lack
// the control. A view that is shown must take the tap, or the test records a failure and still
// goes on. Where the tap matters, the caller has to check its result afterwards.
void tapIfShown(GalleryScreen& g, const std::shared_ptr<UIView>& v) {
    if (v && GalleryScreen::isVisible(*v)) {
        EXPECT_TRUE(g.tapView(v));
    }
}

// The toast goes over the room's own view and is followed by one pump, with no time passed. A
// state that ends with this call shows the toast just as it appears, and a caller that wants it
// later passes the time itself.
void toast(GalleryScreen& g, const std::string& text) {
    g.context->services.util->showToastWithText(text, g.room->view());
    g.pump();
}

// The award goes to U1, the student at this screen, as a list of one. The same count fills both
// the new and the total number, so award(g, 2) reads as two given and two in all. Nothing is
// pumped here: the caller has to pass time before the award can be seen.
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
    // The teacher must be online before the streams are announced, so teacherOnline comes first.
    // The cast below is unchecked: this helper may be used just by states limited to the
    // large-class families, as the three that call it are.
    g.teacherOnline();
    auto room = std::static_pointer_cast<QVTLCRoomViewController>(g.room);
    auto user = QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken("T1", "", "T1", "", 2));
    // The class stream and the screen stream get different ids, so that the room can tell the
    // teacher's two streams apart.
    user->streamId = "T1_main";
    user->screenStreamId = "T1_1";
    // The user is handed straight to the video controller, with both ids already filled in; ids
    // set after this call would come too late for whatever it starts.
    room->lcVideoViewController()->onAddPlayingUser(user, 1);
    g.passTime(0.5);
}

// The api name picks the tool and the command is JSON text, which must be well formed because
// parse throws otherwise. For example, the timer state sends api "timer" with a start command of
// 30 seconds. The message is sent as T1, the teacher who has just come online.
void teacherTool(GalleryScreen& g, const char* api, const char* command) {
    g.teacherOnline();
    // A failed ASSERT_ returns from this helper alone, not from the state that called it. That
    // does no harm here, as the callers do nothing after the call.
    ASSERT_TRUE(g.injectMessage({{"api", api}, {"command", boost::json::parse(command)}}, "T1"));
    g.passTime(0.5);
}

// Grouped, two-teacher, playback and tools: a replay whose bar shows a recording of five minutes with
// its interaction markers (set up as the player and the service would), optionally with the line
// chooser open.
void replayWithMarkers(GalleryScreen& g, bool openLines) {
    // The playback view model hangs from the live room, which may be absent, so both steps are
    // checked before the reference is taken. On a failure the helper returns and leaves the room
    // without a replay.
    auto vm = g.room->liveRoom() ? g.room->liveRoom()->playbackVM() : nullptr;
    ASSERT_TRUE(vm);
    // The replay is started by calling the room's own delegate method, as the playback view model
    // would. It gets one main recording and a list of three, which gives the line chooser
    // something to choose from; the plain replay state passes a list of one.
    g.room->playbackVMOnPlayback(*vm, "http://127.0.0.1:9/class.mp4",
                                 std::vector<std::string>{"http://127.0.0.1:9/a.mp4", "http://127.0.0.1:9/b.mp4",
                                                          "http://127.0.0.1:9/c.mp4"});
    g.pump();
    // The player is asked for after the playback call and a pump, and checked, since there is none
    // before a replay has begun. The control bar used below belongs to it.
    auto player = g.room->playbackViewModel();
    ASSERT_TRUE(player);
    g.room->playbackViewModelStartPlay(*player);
    auto& bar = player->controlView();
    // The markers come as start and stop pairs joined by id: q1 runs from 30 to 75, q2 from 120 to
    // 150 and r1 from 200 to 215. They follow each other without overlap and end before the total
    // of 300 set below; a new pair should keep within that length too.
    bar.setInteractionArr(boost::json::parse(R"([{"cmd":"start","time":30,"type":"xz","id":"q1"},
        {"cmd":"stop","time":75,"type":"xz","id":"q1"},{"cmd":"start","time":120,"type":"pd","id":"q2"},
        {"cmd":"stop","time":150,"type":"pd","id":"q2"},{"cmd":"start","time":200,"type":"hb","id":"r1"},
        {"cmd":"stop","time":215,"type":"hb","id":"r1"}])"));
    // The length is written twice, to the model and to the bar, because no player reports it here.
    // The two values must agree: with 300 in both, a marker at 30 belongs a tenth of the way
    // along.
    bar.model()->totalSeconds = 300;
    bar.setTotalSeconds(300);
    // The position of 42 lies inside the first marker pair, 30 to 75, and at 14 percent of the 300
    // seconds, so the picture shows a bar that has begun to fill.
    bar.model()->currentSeconds = 42;
    // The student taps the video until the bar is up (a first tap may put the room's bar away).
    for (int i = 0; i < 2 && !GalleryScreen::isVisible(*player->playbackControlView()); ++i) {
        // The loop taps at most twice and stops as soon as the bar is visible, so a bar that came
        // with the first tap is not put away by a second. If it is still hidden after both, the
        // state goes on without a failure. The half second after each tap lets the change finish
        // before the next look.
        tapIfShown(g, player->playbackVideoView());
        g.passTime(0.5);
    }
    if (openLines) {
        const auto& route = bar.routeButton();
        // Converting to a null view gives window coordinates, which is what the hit test on the
        // window below needs. Bounds in the button's own coordinates would test the wrong place.
        const CGRect r = route->convertRectToView(route->bounds(), nullptr);
        // The hit test at the button's centre tells which view a finger there would reach. The
        // button may answer through one of its subviews, hence the test for a descendant and not
        // for the button itself.
        auto hit = g.window->hitTest({r.midX(), r.midY()}, nullptr);
        // Where a pane lies over the line button (the large class's phone chat), the chooser is opened
        // for the picture all the same; the picture without it shows the pane over the bar.
        if (hit && hit->isDescendantOfView(route.get())) tapIfShown(g, route);
        else bar.selectRoute();
        g.passTime(0.3);
    }
}

// Courseware pane states.
std::shared_ptr<QVTDocumentViewController> coursewarePane(GalleryScreen& g) {
    // The room is asked whether it has the pane before the pane is fetched, so a room without one
    // gives null here. EXPECT is used because an ASSERT_ cannot stand in a function that returns a
    // value; callers therefore check the pointer again before they use it.
    auto pane = g.room->hasDocumentViewController() ? g.room->documentViewController() : nullptr;
    EXPECT_TRUE(pane);
    return pane;
}

// A document is announced in two steps, will load and then did load, in the order the pane would
// hear them from the document's view model. The pane gets the same model object in both calls, and
// the optional last argument stays empty.
void loadDocument(const std::shared_ptr<QVTDocumentViewController>& pane, const QVTDocumentModelPtr& document) {
    pane->documentWillLoad(document);
    pane->documentDidLoad(document, std::nullopt);
}

// The user type follows from the first letter of the id: "T1" gives 2, the teacher's type in this
// table, while "S2" gives 1, a student's. An id for a teacher must therefore start with a capital
// T, and the text must not be null.
QVTDoodlePointObject drawer(const char* uid, const char* name, CGPoint p, std::uint64_t status) {
    auto user = QVTUser::initWithUID(uid, uid[0] == 'T' ? 2 : 1);
    user.setName(name);
    return QVTDoodlePointObject::initWithUser(user, p, status);
}

void noteBoard(GalleryScreen& g) {
    // The teacher comes once (a coming or going teacher closes the board), then opens and places it.
    g.teacherOnline();
    // The mode message opens the board and must come before the position, which has nothing to
    // place until then. Both messages carry the same page size, 1600 by 600; change one and the
    // other has to follow.
    ASSERT_TRUE(g.injectMessage({{"api", "onlineDoc"}, {"command", boost::json::parse(
        R"({"cmd":"syncNoteMode","docID":"N1","mode":"2","p_w":1600,"p_h":600,"pcw":500,"pch":900})")}}, "T1"));
    // Both scroll offsets are zero, so the board is placed at its beginning.
    ASSERT_TRUE(g.injectMessage({{"api", "onlineDoc"}, {"command", boost::json::parse(
        R"({"cmd":"syncNotePos","p_w":1600,"p_h":600,"scroll_x_offset":0,"scroll_y_offset":0})")}}, "T1"));
    // Half a second passes before the board is looked at, so that opening and placing have taken
    // effect when the check below runs.
    g.passTime(0.5);
    auto pane = coursewarePane(g);
    ASSERT_TRUE(pane);
    EXPECT_FALSE(pane->noteBoardView()->isHidden()) << "the board is open";
}

// The room's chat channel brings what the chat server would: messages (role 1 the teacher, 2 a
// student), the teacher's ban.
std::shared_ptr<QVTChatChannel> chatChannel(GalleryScreen& g) {
    // The result is null when the room has no live room yet. The helpers that send through the
    // channel check both the channel and its delegate, since a message without a listener would be
    // lost.
    auto room = g.room->liveRoom();
    return room ? room->defaultChatChannel() : nullptr;
}

// The message skips the network and goes to the channel's delegate in the shape the server would
// send. Roles here run the other way from user types: role 1 is the teacher and 2 a student, while
// QVTUser takes 2 for the teacher and 1 for a student.
void chatMessage(GalleryScreen& g, const std::string& uid, const std::string& name, int role, const std::string& text) {
    auto channel = chatChannel(g);
    ASSERT_TRUE(channel && channel->delegate());
    // The gallery clock counts seconds and the payload wants milliseconds, hence the factor: a
    // clock of 1600 gives 1600000. Using the gallery's clock and not the machine's keeps the times
    // shown in the pictures from changing between runs.
    boost::json::object o{{"mtype", "message"}, {"message", text}, {"userid", uid},        {"username", name},
                          {"role", role},       {"index", "1"},    {"unixtime", g.clockNow() * 1000}};
    // The object is moved into the value, so it must not be read after this line. The pump that
    // follows lets the pane take the message in before the next one is sent.
    channel->delegate()->chatChannelReceivedChatMessage(*channel, boost::json::value(std::move(o)));
    g.pump();
}

// The page of history the chat server gives on joining, with the student's own earlier message.
void chatHistory(GalleryScreen& g, const std::string& ownText) {
    // History goes to the chat pane itself and not through the channel, since it arrives as a page
    // and not as single messages. The pane's view model is passed by reference, so it has to exist
    // first.
    auto pane = g.room->chatViewController();
    ASSERT_TRUE(pane->chatViewModel());
    // The user id is U1, which makes this the student's own message. Its time is 60000
    // milliseconds back, one minute before now, so it is older than the live messages a state
    // sends afterwards.
    boost::json::object o{{"mtype", "message"}, {"message", ownText}, {"userid", "U1"}, {"username", "Ann"},
                          {"role", 2},          {"index", "1"},     {"unixtime", g.clockNow() * 1000 - 60000}};
    // Building the message from a payload can yield nothing, so the result is checked before it is
    // dereferenced below. The origin marks it as history and not as a message that has just come
    // in.
    auto message = QVTChatMessage::fromPayload(boost::json::value(std::move(o)), QVTChatMessageOrigin::History);
    ASSERT_TRUE(message);
    pane->chatViewModelReceivedHistoryMessage(*pane->chatViewModel(), {*message});
    g.pump();
}

// The flag goes both ways: true bans the student and false lifts the ban. As with messages, the
// call needs a channel with a delegate, so the room must have joined first.
void chatBan(GalleryScreen& g, bool banned) {
    auto channel = chatChannel(g);
    ASSERT_TRUE(channel && channel->delegate());
    channel->delegate()->chatChannelCurrentUserBeUnspeaked(*channel, banned);
    g.pump();
}

// The two groups hold one student each. U1, the student at this screen, is in Red and U2 in Blue,
// so the room has both an own group and another one to show.
void smallGroups(GalleryScreen& g) {
    QVTSmallClassGroupInfo red, blue;
    red.groupId = "1";
    red.groupName = "Red";
    red.users = {QVTUser::initWithUID("U1", 1)};
    blue.groupId = "2";
    blue.groupName = "Blue";
    blue.users = {QVTUser::initWithUID("U2", 1)};
    // The cast is unchecked and holds just for the small class, so states that call this helper
    // must be limited to that family. Both groups are handed over in one call.
    std::static_pointer_cast<QVTSCLiveRoomViewController>(g.room)->onGroupCreated({red, blue});
    g.passTime(3.5);  // the group toast has gone
}

}  // namespace

// The table is built once, on the first call, and later calls return a reference to the same
// vector. The actions capture nothing and get all they need from the screen passed in. A name may
// appear more than once, as "on-stage" does, as long as the families of its entries do not
// overlap. Of the flags after the action, the first is set by the replay states, the host's
// watermark and the ended cover, the second by "joining" and the third by the two quiz states.
const std::vector<GalleryState>& galleryStates() {
    static const std::vector<GalleryState> states = {
        {"joined", {}, nullptr},
        {"teaching", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             g.passTime(1.1);  // the class clock has ticked
         }},
        {"toolbar-hidden", {}, [](GalleryScreen& g) {
             // Nothing is tapped after the teacher comes, so the tool bar goes away by itself. The
             // wait has to outlast the bar's own time on screen, or the picture would be the same
             // as "teaching".
             g.teacherOnline();
             g.passTime(5.5);
         }},
        {"on-stage", {F::Small}, [](GalleryScreen& g) {
             g.teacherOnline();
             // The room is told directly that U1 now stands on the stage. The cast relies on the
             // family list of this entry; adding another family here would make it invalid.
             std::static_pointer_cast<QVTSCLiveRoomViewController>(g.room)->onPreviewStyleChanged(2, QVTUser::initWithUID("U1", 1));
             g.passTime(0.5);
         }},
        {"on-stage", {F::Large, F::LargeCode}, [](GalleryScreen& g) {
             g.teacherOnline();
             // The large class puts a student on stage through a message from the teacher, so this
             // entry checks the whole path from message to tile, where the other rooms' entries
             // call the controller.
             ASSERT_TRUE(g.injectMessage({{"api", "authorizeStream"}, {"actorId", "U1"}, {"streamType", 2}, {"prompt", 0}}, "T1"));
             g.passTime(0.5);
         }},
        {"chat-open", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             // One controller class serves both the grouped and the two-teacher room, so the cast
             // below holds for either family.
             if (g.family == F::Grouped || g.family == F::TwoTeacher) {
                 // These rooms hide the room bar's chat button: the group tool bar's opens the chat.
                 auto room = std::static_pointer_cast<QVTGCLiveRoomViewController>(g.room);
                 // Here the tap must succeed and the open chat is checked, because the group
                 // button is expected in these two rooms. The other rooms take the lenient path
                 // below.
                 EXPECT_TRUE(g.tapView(room->groupToolView()->chatButton()));
                 g.passTime(0.5);
                 EXPECT_TRUE(GalleryScreen::isVisible(*room->chatViewController()->view())) << "the chat is open";
                 return;
             }
             // A room that hides its chat button, or shows the chat without one, stays as it is
             // and the state gives no failure.
             tapIfShown(g, g.room->chatButton());
             g.passTime(0.5);
         }},
        // The teacher's quiz while the chat is open, the tool bar away (the courseware up under the strip).
        {"quiz-over-chat", {F::Small, F::Grouped}, [](GalleryScreen& g) {
             g.teacherOnline();
             // The bar has to go away before the chat is opened; the other order would count the
             // taps for the chat as a fresh reason to keep the bar up.
             g.passTime(5.5);
             if (g.family == F::Grouped) {
                 auto room = std::static_pointer_cast<QVTGCLiveRoomViewController>(g.room);
                 EXPECT_TRUE(g.tapView(room->groupToolView()->chatButton()));
             } else {
                 // The lenient tap would pass over a missing button in silence. The visibility
                 // check below, shared by both branches, turns that into a failure.
                 tapIfShown(g, g.room->chatButton());
             }
             g.passTime(0.5);
             EXPECT_TRUE(GalleryScreen::isVisible(*g.room->chatViewController()->view())) << "the chat is open";
             // The command is built as an object and not parsed from text because the page's
             // address is known just at run time. The same number, 7, stands as the command's id
             // and as the tid inside its arguments; keep them alike.
             boost::json::object command{{"cmd", "start"}, {"id", 7}, {"url", g.pageUrl("/question/answer")},
                                         {"args", {{"tid", 7}, {"type", 1}}}};
             ASSERT_TRUE(g.injectMessage({{"api", "onlineTest"}, {"command", std::move(command)}}, "T1"));
             g.passTime(0.5);
         }, false, false, true},
        // The student taps the quiz page: the tool bar comes, the strip and the courseware move down and
        // the window with them (on the phone into a smaller place, the page at its size).
        {"quiz-bar-shown", {F::Small, F::Grouped}, [](GalleryScreen& g) {
             // This state starts with the bar away, so that the tap on the quiz is what brings it
             // back. Without the wait the bar would still be up and the last check would prove
             // nothing.
             g.teacherOnline();
             g.passTime(5.5);
             boost::json::object command{{"cmd", "start"}, {"id", 7}, {"url", g.pageUrl("/question/answer")},
                                         {"args", {{"tid", 7}, {"type", 1}}}};
             ASSERT_TRUE(g.injectMessage({{"api", "onlineTest"}, {"command", std::move(command)}}, "T1"));
             g.passTime(0.5);
             // The quiz window is fetched after the message and the wait, because it may not exist
             // before. The check is an ASSERT_ since the next step goes through the pointer.
             const auto quiz = g.room->documentViewController()->answerView();
             ASSERT_TRUE(quiz && GalleryScreen::isVisible(*quiz)) << "the quiz window never showed";
             // The tap lands on the page inside the window and not on its frame, as a student
             // answering the question would do it.
             EXPECT_TRUE(g.tapView(quiz->innerView()));
             g.passTime(0.5);
             EXPECT_FALSE(g.room->toolBarView()->isHidden()) << "the bar came with the tap";
         }, false, false, true},
        {"class-ended", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             // The end time is given in milliseconds, again the gallery's clock in seconds times
             // 1000. The teacher has come online first, so it is a running class that ends.
             g.room->onUpdateRoomClassStatus(3, g.clockNow() * 1000);
             g.passTime(1);
         }},
        {"ended-cover", {}, nullptr, true},
        {"replay", {}, [](GalleryScreen& g) {
             auto vm = g.room->liveRoom() ? g.room->liveRoom()->playbackVM() : nullptr;
             ASSERT_TRUE(vm);
             // The list holds a single line here, so this state shows the plain replay; the choice
             // between several lines has its own state.
             g.room->playbackVMOnPlayback(*vm, "http://127.0.0.1:9/class.mp4", std::vector<std::string>{"http://127.0.0.1:9/b.mp4"});
             g.pump();
             // The player is optional in this state: without one the room is shown as it stands.
             // The states with markers are stricter and fail when it is missing.
             if (auto player = g.room->playbackViewModel()) {
                 g.room->playbackViewModelStartPlay(*player);
                 // The tap on the video brings up the control bar, and it comes after the start of
                 // play because the bar belongs to a replay that is running.
                 tapIfShown(g, player->playbackVideoView());
             }
             g.passTime(0.5);
         }, true},
        {"settings", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             // The details button opens the settings. A room that does not show it is left as it
             // is, without a failure.
             tapIfShown(g, g.room->toolBarView()->detailsButton());
             g.passTime(0.5);
         }},
        {"help", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             // The button may be null or present but hidden, and both cases take the longer way
             // below. The direct way passes half a second in all, the longer one a second and a
             // half, since each panel needs time to come up before the next tap.
             const auto& barHelp = g.room->toolBarView()->helpButton();
             if (barHelp && GalleryScreen::isVisible(*barHelp)) {
                 EXPECT_TRUE(g.tapView(barHelp));
             } else {
                 // Rooms whose bar has no help button: the settings' help, then the trouble panel's help row.
                 tapIfShown(g, g.room->toolBarView()->detailsButton());
                 g.passTime(0.5);
                 tapIfShown(g, g.room->settingSidebarViewController()->helpButton());
                 g.passTime(0.5);
                 // The help row can be missing from the trouble panel. Then nothing more is tapped
                 // and the picture shows the trouble panel itself.
                 const auto& cell = g.room->classroomErrorView()->helpCell();
                 if (cell) tapIfShown(g, cell->rightButton());
             }
             g.passTime(0.5);
         }},
        {"trouble", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             // The panel is opened by a direct call, so this state does not depend on the buttons
             // that the help state goes through.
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
             // The toast comes before the award, so the award arrives over a toast that is already
             // up. The next state turns the order round; together they show which of the two ends
             // on top in either case.
             toast(g, g.text("老师收回了你的书写权限"));
             award(g, 1);
             g.passTime(0.3);
         }},
        {"toast-during-award", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             // The award has been running for 0.3 seconds when the toast comes, and the picture is
             // taken 0.2 seconds later, half a second into the award. Longer waits could let one
             // of them end before both are seen.
             award(g, 1);
             g.passTime(0.3);
             toast(g, g.text("老师收回了你的书写权限"));
             g.passTime(0.2);
         }},
        {"toast-short", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             // No time passes after the toast, so the helper's pump alone has to bring it onto the
             // screen.
             toast(g, g.text("答到成功"));
         }},
        {"toast-long", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             // The text is given as it stands and not through g.text. One long line is the point:
             // it shows how a toast wraps or widens. The allowance for "-toast-long" at the end of
             // the file belongs to this state.
             toast(g, "The current version does not support displaying Word Cards , update after class");
         }},
        // Large class and one-to-one.
        {"class-stream", {F::Large, F::LargeCode}, [](GalleryScreen& g) { classStream(g); }},
        {"hand-up", {F::Large}, [](GalleryScreen& g) {
             // The class stream has to play first, as hand-raising is switched on by the teacher
             // in a class that is under way.
             classStream(g);
             ASSERT_TRUE(g.injectMessage({{"api", "enableTalk"}, {"enabled", 1}}, "T1"));
             g.passTime(0.5);
         }},
        {"on-stage-full-screen", {F::Large}, [](GalleryScreen& g) {
             classStream(g);
             // The student goes on stage while the page still has its normal size, and the full
             // screen follows half a second later. The state shows what becomes of a stage that
             // was already there.
             ASSERT_TRUE(g.injectMessage({{"api", "authorizeStream"}, {"actorId", "U1"}, {"streamType", 2}, {"prompt", 0}}, "T1"));
             g.passTime(0.5);
             // Full screen is asked of the room by a direct call, with the longer wait of 1.5
             // seconds after it so that the change of layout has come to rest.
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
             // The same call serves this state and the next; what differs is the user, U1 of type
             // 1 here and T1 of type 2 there.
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
        // Shared chrome: each alert, each toast and overlay kind, the host's watermark.
        {"alert-leave", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             // The alert is reached as a user reaches it, through the bar's back button. The tap
             // has to succeed, so the bar must still be up: do not add a long wait before it.
             EXPECT_TRUE(g.tapView(g.room->toolBarView()->backButton()));
             g.passTime(0.5);
         }},
        {"alert-refresh", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             EXPECT_TRUE(g.tapView(g.room->toolBarView()->refreshBtn()));
             g.passTime(0.5);
         }},
        {"alert-join-failed", {}, [](GalleryScreen& g) {
             // The teacher is not brought online here, since a student whose joining failed has no
             // class to see.
             g.room->joinRoomErrorAlert(QVTError::errorWithDomain("QVTLiveRoom", 1001));
             g.passTime(0.5);
         }},
        {"alert-login-elsewhere", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             // The method is called directly, as the event comes from the service and no control
             // in the room leads to it.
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
             // This toast lies over the top-level view with a length given by the caller, unlike
             // the toast helper, which uses the room's view and the default length.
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
             // The mask covers the top-level view and so the room's bars as well. The allowances
             // for "-media-restart-mask" at the end of the file rest on that.
             g.context->services.util->showMaskViewWithText(g.text("liveui_activity_group_class_room_textview_85"),
                                                            g.room->topLevelView());
             g.pump();
         }},
        {"host-watermark", {}, [](GalleryScreen& g) {
             // The host's own mark, as its configuration delegate hands it in, over the replayed class.
             struct HostMark final : ClassroomConfigDelegate {
                 // The host ignores the class and user it is told about and gives a fixed mark, so
                 // the picture is the same for each family. A new label is made on each call, so
                 // no view is shared between two rooms.
                 std::shared_ptr<UIView> watermarkViewWithClassInfo(const std::shared_ptr<QVTClassInfo>&,
                                                                    const std::shared_ptr<QVTUserInfo>&) override {
                     auto mark = std::make_shared<UILabel>();
                     // With interaction off the label is passed over by hit testing, and taps
                     // reach the replay beneath it.
                     mark->setUserInteractionEnabled(false);
                     mark->setText("Lumora · U1");
                     mark->setTextAlignment(NSTextAlignment::Center);
                     // White at 35 percent leaves the class readable through the mark.
                     mark->setTextColor(UIColor::colorWithRed(1, 1, 1, 0.35));
                     return mark;
                 }
             };
             // The static keeps the host alive after this action has returned, whether or not the
             // configuration holds on to its delegate. It can be shared by all runs because it has
             // no data of its own.
             static const auto host = std::make_shared<HostMark>();
             // The delegate must be in place before the replay starts below, so that the host is
             // there when the room asks for a mark.
             g.context->classConfig->delegate = host;
             auto vm = g.room->liveRoom() ? g.room->liveRoom()->playbackVM() : nullptr;
             ASSERT_TRUE(vm);
             // No list of lines is passed and play is not started: the mark is the subject here,
             // not the controls.
             g.room->playbackVMOnPlayback(*vm, "http://127.0.0.1:9/class.mp4", std::nullopt);
             g.passTime(0.5);
         }, true},
        // Grouped, two-teacher, playback and tools.
        {"on-stage", {F::Grouped, F::TwoTeacher}, [](GalleryScreen& g) {
             g.teacherOnline();
             std::static_pointer_cast<QVTGCLiveRoomViewController>(g.room)->onPreviewStyleChanged(2, QVTUser::initWithUID("U1", 1));
             g.passTime(0.5);
         }},
        // The group ranking, opened from the group tool bar: over the room and its tool bar.
        {"leaderboard", {F::Grouped, F::TwoTeacher}, [](GalleryScreen& g) {
             g.teacherOnline();
             auto room = std::static_pointer_cast<QVTGCLiveRoomViewController>(g.room);
             // The tap is an ASSERT_ because the view read next is there to be shown just after
             // it. Having a superview proves that the ranking was really added to the room.
             ASSERT_TRUE(g.tapView(room->groupToolView()->leaderboardButton()));
             ASSERT_TRUE(room->leaderboardView()->superview());
             g.passTime(0.5);
         }},
        {"barrage", {}, [](GalleryScreen& g) {
             g.teacherOnline();
             // Nothing in the room opens the barrage panel yet: it is laid over the room as a host would.
             auto panel = std::make_shared<QVTBarrageView>(g.context, g.room->view()->bounds());
             // The panel is built and given its cache, here an empty one, before it joins the
             // room, so it is complete when first laid out. It takes the room's bounds at creation
             // and so covers the whole room.
             panel->build();
             panel->loadCache({});
             g.room->view()->addSubview(panel);
             g.passTime(0.3);
         }},
        {"replay-markers", {}, [](GalleryScreen& g) { replayWithMarkers(g, false); }, true},
        {"replay-lines", {}, [](GalleryScreen& g) { replayWithMarkers(g, true); }, true},
        // Courseware pane: documents, streams, pointers, marks, exercise windows, pages, pen, note board.
        {"courseware-media-bars", {F::Small, F::OneToOne, F::Grouped}, [](GalleryScreen& g) {
             g.teacherOnline();
             auto pane = coursewarePane(g);
             ASSERT_TRUE(pane);
             // The song is loaded first and the film after it, so two media windows are open at
             // once and their bars can be compared.
             loadDocument(pane, QVTDocumentModel::initWithDocumentId("A1", "Song.mp3", QVTDocumentTypeAudio));
             // The film's picture (no decoder here): a dark frame.
             auto film = QVTDocumentModel::initWithDocumentId("V1", "Film.mp4", QVTDocumentTypeVideo);
             auto frame = std::make_shared<UIView>();
             frame->setBackgroundColor(UIColor::colorWithHex(0x101820));
             // The frame is put into the document's view before the film is loaded, so that the
             // pane finds a picture when it takes the view over.
             film->documentModelView()->setDocumentView(frame);
             loadDocument(pane, film);
             // Where the teacher put the two windows.
             const CGSize layer = pane->mediasContainerView()->bounds().size;
             // The places are fractions of the media layer, and the layer's size goes along as the
             // reference. In a layer of 1000 by 600 the film lies at 100, 90 and is 400 by 240;
             // the song lies at 600, 120 and is 300 by 56. The film ends at half the width and the
             // song starts at six tenths, so they do not overlap.
             pane->documentLocationChanged(film,
                                           QVTLocationModel::initWithFrame({{layer.width * 0.1, layer.height * 0.15},
                                                                            {layer.width * 0.4, layer.height * 0.4}}, layer));
             // The song is named by a second model with the same id, A1, so the two id texts must
             // stay equal for the pane to find the loaded one. The film passes the very object
             // that was loaded.
             pane->documentLocationChanged(QVTDocumentModel::initWithDocumentId("A1", "Song.mp3", QVTDocumentTypeAudio),
                                           QVTLocationModel::initWithFrame({{layer.width * 0.6, layer.height * 0.2},
                                                                            {layer.width * 0.3, 56}}, layer));
             g.passTime(1.2);
         }},
        {"courseware-doc-stream", {F::Small, F::OneToOne, F::Grouped}, [](GalleryScreen& g) {
             g.teacherOnline();
             auto pane = coursewarePane(g);
             ASSERT_TRUE(pane);
             // The document stands for the teacher's screen, and the stream user is T1 with the
             // teacher's type, the one who has come online above.
             pane->openDocStreamWithDocumentModel(QVTDocumentModel::initWithDocumentId("S1", "Screen", QVTDocumentTypeStream),
                                                  QVTLiveStreamUser::initWithUser(QVTUser::initWithUID("T1", 2)));
             g.passTime(0.3);  // the loading overlay shows for its first second
         }},
        {"courseware-pointers", {F::Small, F::OneToOne, F::Grouped}, [](GalleryScreen& g) {
             g.teacherOnline();
             auto pane = coursewarePane(g);
             // Each link of the chain is checked, as the two lines below go through all of them to
             // reach the drawing area's id and size.
             ASSERT_TRUE(pane && g.room->liveRoom() && g.room->liveRoom()->doodleVM());
             const std::string area = g.room->liveRoom()->doodleVM()->documentDoodleAreaId();
             const CGSize size = pane->doodleView()->bounds().size;
             // Points are fractions of the drawing view, so they fall on the same spot of the page
             // on each device: in a view of 800 by 600 the teacher's lies at 240, 240.
             pane->doodleAreaUpdataPointObject(area, drawer("T1", "Teacher", {size.width * 0.3, size.height * 0.4}, 4), 1);
             pane->doodleAreaUpdataPointObject(area, drawer("S2", "Bea", {size.width * 0.6, size.height * 0.5}, 1), 1);
             // This is the second point for the same student, S2, a little further along and with
             // another status, so it follows on from the one before. Sending them in the other
             // order would leave her pointer at the earlier place.
             pane->doodleAreaUpdataPointObject(area, drawer("S2", "Bea", {size.width * 0.65, size.height * 0.55}, 2), 1);
             g.passTime(0.3);
         }},
        {"courseware-watermark-default-page", {F::Small, F::OneToOne}, [](GalleryScreen& g) {
             // The teacher has not come: the default page lies over the board, the built-in marks on top.
             auto pane = coursewarePane(g);
             ASSERT_TRUE(pane);
             ASSERT_TRUE(pane->context() && pane->context()->classInfo);
             // The class information is changed before the default page opens, since that is when
             // it is needed. Both changes go to the context the pane already holds.
             pane->context()->classInfo->appID = "0";
             pane->context()->classInfo->docUrlOnTeacherLeave = g.pageUrl("/away.html");
             pane->openDefaultDoc();
             // Just the first half of a load is announced, unlike in loadDocument, so the board is
             // on its way while the default page is still over it.
             pane->documentWillLoad(QVTDocumentModel::initWithDocumentId("W1", "Board", QVTDocumentTypeWhiteboard));
             g.passTime(0.5);
         }},
        {"courseware-exercise-mini", {F::Small, F::OneToOne}, [](GalleryScreen& g) {
             g.teacherOnline();
             auto pane = coursewarePane(g);
             ASSERT_TRUE(pane);
             ASSERT_TRUE(pane->context() && pane->context()->currentUserInfo);
             pane->context()->currentUserInfo->sassStudentId = "S-1";  // the check asks the service for this student
             // The answer is registered before the exercise is opened, or the request would find
             // none. Its deadline of 1600 is 600 later than the server's time of 1000, so the
             // exercise is still open, and the empty history means that the student has not
             // answered yet.
             g.roomServices.http->onJSON("/pc/student/custom_homework/detailWithAnswer",
                                         R"({"status_code":200,"data":{"deadline_timestamp":1600,"answer_history":[]},"meta":{"timestamp":1000}})");
             pane->onReceiveWebAlertViewExercisesWithCmd(
                 "miniWindow", g.pageUrl("/exercise.html"),
                 R"({"class_id":"C1","assignment_id":"A1","lesson_id":"L1","org_lesson_id":"OL1","exerciseId":"E1"})");
             g.passTime(0.5);
             EXPECT_TRUE(pane->exercisesMiniWebView()->superview()) << "the mini window is open";
             // This proves that the service was really asked. An open window alone could also come
             // from a path that skips the check.
             EXPECT_FALSE(g.roomServices.http->requests("/pc/student/custom_homework/detailWithAnswer").empty());
         }},
        {"courseware-photo-sheet", {F::Small, F::OneToOne}, [](GalleryScreen& g) {
             g.teacherOnline();
             auto pane = coursewarePane(g);
             ASSERT_TRUE(pane);
             // The pane is called as the web page's delegate would be when a page asks for a
             // photo, so no page has to be loaded for the sheet.
             pane->webViewDelegateOpenCameraUpload();
             g.passTime(0.5);
         }},
        {"courseware-photo-library", {F::Small, F::OneToOne}, [](GalleryScreen& g) {
             g.teacherOnline();
             auto pane = coursewarePane(g);
             ASSERT_TRUE(pane);
             UIImagePickerController::resetStandIn();  // the student has not chosen yet
             pane->showPhotoLibrary();
             g.passTime(0.5);
         }},
        {"courseware-online-reading", {F::Small, F::OneToOne}, [](GalleryScreen& g) {
             g.teacherOnline();
             auto pane = coursewarePane(g);
             ASSERT_TRUE(pane);
             // The message goes through the room's proxy and not straight to the pane, so the link
             // from the document's view model to the room is used as in a class.
             g.room->documentVMInteractionDelegateProxy()->interactionDidLoad();
             g.passTime(0.5);
         }},
        {"courseware-in-class-page", {F::Small, F::OneToOne}, [](GalleryScreen& g) {
             g.teacherOnline();
             auto pane = coursewarePane(g);
             ASSERT_TRUE(pane && g.room->liveRoom());
             QVTRedPacketMessage start;
             // The command is optional and starts out empty, so it has to be given a value before
             // its cmd can be set on the next line.
             start.command = QVTRedPacketCommand{};
             start.command->cmd = "start";
             // The document's view model learns of the start first and the page is reported as
             // loaded after that; the room then has a running activity to show the page for.
             g.room->liveRoom()->documentVM()->classInRedPacketMessage(start);
             g.room->documentVMInteractionDelegateProxy()->classInteractionDidLoad();
             g.passTime(0.5);
         }},
        {"courseware-smart-pen", {F::Small, F::OneToOne}, [](GalleryScreen& g) {
             g.teacherOnline();
             auto pane = coursewarePane(g);
             ASSERT_TRUE(pane);
             auto kit = std::make_shared<RobotPenManager>();
             ASSERT_TRUE(pane->context());
             // The pen kit is put into the context before the pane's pen manager is asked for, so
             // that the scan runs on this kit and the simulated pen is seen. The local pointer is
             // kept to drive the kit below.
             pane->context()->services.penKit = kit;
             ASSERT_TRUE(pane->smartPenManager());
             pane->smartPenManager()->startScan();
             // The proxy is set up before the pen comes into range, so that somebody is listening
             // when the pen is found.
             pane->setupSmartPenDelegateProxy();
             kit->simulatePenInRange(std::make_shared<RobotPenDevice>("p1", "Pen one"), 0.2);
             g.passTime(0.5);
         }},
        {"courseware-note-board", {F::Small, F::OneToOne, F::Grouped}, [](GalleryScreen& g) { noteBoard(g); }},
        // Small class: the chat pane's states, the groups' leaderboard and gather mode.
        {"chat-messages", {F::Small}, [](GalleryScreen& g) {
             g.teacherOnline();
             tapIfShown(g, g.room->chatButton());
             // The chat is opened first, then the history arrives and the live messages follow, so
             // the pane shows the student's own message above the teacher's and Bo's.
             chatHistory(g, "Is it the page with the fractions?");
             chatMessage(g, "T1", "Ms Li", 1, "Good morning! Open your workbook at page 12.");
             chatMessage(g, "U2", "Bo", 2, "Good morning, teacher!");
             g.passTime(0.5);
         }},
        {"chat-unread", {F::Small}, [](GalleryScreen& g) {
             g.teacherOnline();
             // The chat stays closed here, so these messages remain unread and the badge counts
             // three. An allowance below names the label "3": with another number of messages it
             // would no longer fit.
             for (const char* text : {"hello", "Is the homework due today?", "page 12"}) chatMessage(g, "U2", "Bo", 2, text);
             g.passTime(0.5);
         }},
        {"chat-banned", {F::Small}, [](GalleryScreen& g) {
             g.teacherOnline();
             tapIfShown(g, g.room->chatButton());
             // The teacher's message comes before the ban, so the pane shows both a message and
             // the closed input.
             chatMessage(g, "T1", "Ms Li", 1, "Quiet please, I will explain the next page.");
             chatBan(g, true);
             g.passTime(0.5);
         }},
        {"groups", {F::Small}, [](GalleryScreen& g) {
             g.teacherOnline();
             // The helper already passes 3.5 seconds, so no wait is needed here.
             smallGroups(g);
         }},
        {"leaderboard", {F::Small}, [](GalleryScreen& g) {
             g.teacherOnline();
             smallGroups(g);
             // The page's server is the gallery's loopback one: no page leaves the machine.
             auto room = std::static_pointer_cast<QVTSCLiveRoomViewController>(g.room);
             // The groups must exist before the leaderboard is opened. The tap is lenient, but the
             // check below fails when the button was not there.
             tapIfShown(g, room->leaderboardButton());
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
             // The setting is changed in the room's configuration first and takes effect through
             // the next call: loading an empty class information makes the room apply its layout
             // again and brings no other change.
             g.room->liveRoom()->config()->ipadLayout = 1;
             g.room->onLoadClassInfo(boost::json::object{});
             g.passTime(0.5);
         }},
        {"gather", {F::Small}, [](GalleryScreen& g) {
             g.teacherOnline();
             // The gather mode comes as a message from T1, so the teacher has to be online first.
             ASSERT_TRUE(g.injectMessage({{"api", "gatherMode"}, {"command", {{"cmd", "start"}}}}, "T1"));
             g.passTime(0.5);
         }},
    };
    return states;
}

// Each entry excuses one kind of layout finding and ends with the reason. The first text repeats
// names from the table above, such as "-replay-lines" or "-toast-long", and the next ones quote
// view classes or texts on screen. Renaming a state, a view class or a quoted text therefore means
// changing the entry here as well. Keep the texts as narrow as the case permits:
// "small-pad-on-stage" excuses far less than "small-". Like the states, the list is built once and
// returned by reference.
const std::vector<LayoutAllowance>& galleryAllowances() {
    static const std::vector<LayoutAllowance> allowed = {
        // The trouble panel lies over the whole room (its backdrop closes it on a tap).
        {"-trouble", "QVTClassroomErrorView", "", "the trouble panel covers the room"},
        {"-trouble", "UIButton in QVTClassroomErrorView {0,0 ", "", "the trouble panel's backdrop closes it on a tap"},
        {"-host-watermark", "in QVTDocumentBackView", "", "the host's own watermark lies over the replay and lets taps through"},
        {"-alert-", "QVTClassRoomCoverView", "", "an alert is modal over the dimmed room: the cover's texts behind it are not read"},
        // Known faults the gallery shows, not fixed yet (each listed in the report):
        {"one-to-one-", "chat pane", "", "owned by family issue (one-to-one): the chat pane over the panes"},
        {"", "UILabel \"聊天\" in QVTChatTopTitleView", "UIButton in QVTChatTopTitleView",
         "the chat title's label runs to its bar's right edge, under the close button; its text ends well before it"},
        {"-on-stage", "QVTLCUserNameView", "QVTLCOffLianMaiView", "the leave-stage control, while shown, covers the whole stage tile (the tile's top view)"},
        // The group tool bar is a see-through layer as large as the room, added over the panes; its tip
        // bubbles (two seconds each) lie under the dialogs, toasts and panels shown over the room.
        // (A pair only: the bar's own buttons are still checked against the edges and the safe area.)
        {"", "QVTGCGroupToolView", " {", "the group tool bar's tips lie under what is shown over the room"},
        // The group settings column is black at alpha 0.79 over the room: what lies under shows through.
        {"-settings", "QVTGCSettingsView", "", "the group settings column is see-through over the room"},
        {"large", "QVTLCPlayerView", "", "the student's own stage tile is drawn above the courseware, so the student sees it and reaches its leave-stage control"},
        // The settings sidebar is black at alpha 0.79 over the room's right side: the seats and buttons
        // under it show through its rows and its help button.
        {"-settings", "QVTSettingTableViewTextCell", "", "the settings sidebar is see-through over the room"},
        {"-settings", "遇到问题", "", "the settings sidebar is see-through over the room"},
        {"one-to-one", "QVTOOClassInfoView", "UIButton", "the phone's chat and full-screen buttons stand in the title bar's area (its texts wrap before them)"},
        {"small-phone-on-stage", "courseware pane", "seat QVTSCPlayerView",
         "the stage lays the student's seat over the courseware"},
        // Small class:
        {"small-", "chat pane", "courseware pane", "the small class's chat pane floats over the courseware, beside its buttons"},
        {"small-", "UILabel \"3\" {", "UIButton {", "the unread count's badge sits on the chat button's top corner"},
        {"small-", "courseware pane", "QVTGatherPageView", "the gather page covers the whole room, courseware included"},
        {"small-pad-on-stage", "QVTPlayerUserNameView/QVTSCPlayerView", "UIButton",
         "the room's buttons stand over the stage, so over the name bar along the bottom of a seat on it"},
        {"one-to-one", "QVTOOPlayerView", "UIButton", "the pad's chat button stands over the student's seat (the seats fill the pane's height; the buttons sit 20 from the corner)"},
        {"-media-restart-mask", "outside the safe area", "", "the mask's label spans the room by design; its text is centred"},
        {"-media-restart-mask", "音视频正在重新连接", "", "the mask dims the whole room while the media restart"},
        {"large", "in QVTPlaybackControlView", "UIButton {",
         "owned by family issue (large class): the phone's chat pane and its buttons stand over the replay's control bar"},
        {"-replay-lines", "in QVTPlaybackChangeRouteView", "", "the line chooser is modal over the dimmed room: what lies under it is not read"},
        {"-toast-long", "in MBProgressHUD", "", "a text toast lies over the room for its three seconds and takes no taps"},
        {"large", "in QVTInputView", "", "owned by family issue (chat): the phone's chat input bar lies over the room's bar"},
        // Courseware pane.
        {"-courseware-photo-sheet", "UIButton", "UIButton \"", "the photo sheet lies over the room it dims"},
        // Grouped and two-teacher classes: the teacher's floating preview lies at the courseware's top
        // right, under the alerts and cards that dim the room, and over the note board's title beside the
        // courseware until the student drags it away.
        {"-phone-alert-", "in QVTGCTeacherPreviewView", "", "an alert is modal over the dimmed room: the teacher's preview behind it is not read"},
        {"-phone-roll-call", "in QVTGCTeacherPreviewView", "", "the roll-call card is modal over the dimmed room, the teacher's preview under it"},
        {"grouped-", "chat pane", "courseware pane",
         "the grouped class's chat pane floats over the courseware beside the group buttons; a tap outside closes it"},
        {"two-teacher-", "chat pane", "courseware pane",
         "the two-teacher class's chat pane floats over the courseware beside the group buttons; a tap outside closes it"},
        {"grouped-pad-courseware-note-board", "in QVTGCTeacherPreviewView", "in QVTNoteBoardView",
         "the teacher's preview floats at the courseware's top right over the note board's title; the student drags it away"},
        {"one-to-one-phone-barrage", "in QVTBarrageView", "QVTOOPlayerView",
         "the barrage settings panel is modal in the middle of the dimmed room, over the seats' names"},
        {"one-to-one-phone-class-ended", "QVTOOClassInfoView", "QVTClassRoomCoverView",
         "the ended class's cover (a full picture) lies over the whole room: the class information under it is not seen"},
    };
    return allowed;
}

}  // namespace qvt::testing
