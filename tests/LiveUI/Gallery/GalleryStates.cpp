// The table of gallery states: one entry per state a person meets in a room. An entry names the state,
// the families it applies to (none: all) and what the student or the teacher does to get there.

#include "LiveUI/Gallery/Gallery.h"

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/Model/ActivityMessages.h"
#include "LiveCore/Model/DocumentModel.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Document/QVTDocumentView.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "LiveUI/Context/QVTRoomDelegateProxies.h"
#include "LiveUI/Courseware/QVTDocumentViewController.h"
#include "LiveUI/Courseware/SmartPen/QVTSmartPenManager.h"
#include "Platform/SmartPen/RobotPenKit.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UIImagePickerController.h"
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

// Courseware pane states.
std::shared_ptr<QVTDocumentViewController> coursewarePane(GalleryScreen& g) {
    auto pane = g.room->hasDocumentViewController() ? g.room->documentViewController() : nullptr;
    EXPECT_TRUE(pane);
    return pane;
}

void loadDocument(const std::shared_ptr<QVTDocumentViewController>& pane, const QVTDocumentModelPtr& document) {
    pane->documentWillLoad(document);
    pane->documentDidLoad(document, std::nullopt);
}

QVTDoodlePointObject drawer(const char* uid, const char* name, CGPoint p, std::uint64_t status) {
    auto user = QVTUser::initWithUID(uid, uid[0] == 'T' ? 2 : 1);
    user.setName(name);
    return QVTDoodlePointObject::initWithUser(user, p, status);
}

void noteBoard(GalleryScreen& g) {
    // The teacher comes once (a coming or going teacher closes the board), then opens and places it.
    g.teacherOnline();
    ASSERT_TRUE(g.injectMessage({{"api", "onlineDoc"}, {"command", boost::json::parse(
        R"({"cmd":"syncNoteMode","docID":"N1","mode":"2","p_w":1600,"p_h":600,"pcw":500,"pch":900})")}}, "T1"));
    ASSERT_TRUE(g.injectMessage({{"api", "onlineDoc"}, {"command", boost::json::parse(
        R"({"cmd":"syncNotePos","p_w":1600,"p_h":600,"scroll_x_offset":0,"scroll_y_offset":0})")}}, "T1"));
    g.passTime(0.5);
    auto pane = coursewarePane(g);
    ASSERT_TRUE(pane);
    EXPECT_FALSE(pane->noteBoardView()->isHidden()) << "the board is open";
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
        // Courseware pane: documents, streams, pointers, marks, exercise windows, pages, pen, note board.
        {"courseware-media-bars", {F::Small, F::OneToOne, F::Grouped}, [](GalleryScreen& g) {
             g.teacherOnline();
             auto pane = coursewarePane(g);
             ASSERT_TRUE(pane);
             loadDocument(pane, QVTDocumentModel::initWithDocumentId("A1", "Song.mp3", QVTDocumentTypeAudio));
             // The film's picture (no decoder here): a dark frame.
             auto film = QVTDocumentModel::initWithDocumentId("V1", "Film.mp4", QVTDocumentTypeVideo);
             auto frame = std::make_shared<UIView>();
             frame->setBackgroundColor(UIColor::colorWithHex(0x101820));
             film->documentModelView()->setDocumentView(frame);
             loadDocument(pane, film);
             // Where the teacher put the two windows.
             const CGSize layer = pane->mediasContainerView()->bounds().size;
             pane->documentLocationChanged(film,
                                           QVTLocationModel::initWithFrame({{layer.width * 0.1, layer.height * 0.15},
                                                                            {layer.width * 0.4, layer.height * 0.4}}, layer));
             pane->documentLocationChanged(QVTDocumentModel::initWithDocumentId("A1", "Song.mp3", QVTDocumentTypeAudio),
                                           QVTLocationModel::initWithFrame({{layer.width * 0.6, layer.height * 0.2},
                                                                            {layer.width * 0.3, 56}}, layer));
             g.passTime(1.2);
         }},
        {"courseware-doc-stream", {F::Small, F::OneToOne, F::Grouped}, [](GalleryScreen& g) {
             g.teacherOnline();
             auto pane = coursewarePane(g);
             ASSERT_TRUE(pane);
             pane->openDocStreamWithDocumentModel(QVTDocumentModel::initWithDocumentId("S1", "Screen", QVTDocumentTypeStream),
                                                  QVTLiveStreamUser::initWithUser(QVTUser::initWithUID("T1", 2)));
             g.passTime(0.3);  // the loading overlay shows for its first second
         }},
        {"courseware-pointers", {F::Small, F::OneToOne, F::Grouped}, [](GalleryScreen& g) {
             g.teacherOnline();
             auto pane = coursewarePane(g);
             ASSERT_TRUE(pane && g.room->liveRoom() && g.room->liveRoom()->doodleVM());
             const std::string area = g.room->liveRoom()->doodleVM()->documentDoodleAreaId();
             const CGSize size = pane->doodleView()->bounds().size;
             pane->doodleAreaUpdataPointObject(area, drawer("T1", "Teacher", {size.width * 0.3, size.height * 0.4}, 4), 1);
             pane->doodleAreaUpdataPointObject(area, drawer("S2", "Bea", {size.width * 0.6, size.height * 0.5}, 1), 1);
             pane->doodleAreaUpdataPointObject(area, drawer("S2", "Bea", {size.width * 0.65, size.height * 0.55}, 2), 1);
             g.passTime(0.3);
         }},
        {"courseware-watermark-default-page", {F::Small, F::OneToOne}, [](GalleryScreen& g) {
             // The teacher has not come: the default page lies over the board, the built-in marks on top.
             auto pane = coursewarePane(g);
             ASSERT_TRUE(pane);
             ASSERT_TRUE(pane->context() && pane->context()->classInfo);
             pane->context()->classInfo->appID = "0";
             pane->context()->classInfo->docUrlOnTeacherLeave = "http://127.0.0.1:9/away.html";
             pane->openDefaultDoc();
             pane->documentWillLoad(QVTDocumentModel::initWithDocumentId("W1", "Board", QVTDocumentTypeWhiteboard));
             g.passTime(0.5);
         }},
        {"courseware-exercise-mini", {F::Small, F::OneToOne}, [](GalleryScreen& g) {
             g.teacherOnline();
             auto pane = coursewarePane(g);
             ASSERT_TRUE(pane);
             ASSERT_TRUE(pane->context() && pane->context()->currentUserInfo);
             pane->context()->currentUserInfo->sassStudentId = "S-1";  // the check asks the service for this student
             g.roomServices.http->onJSON("/pc/student/custom_homework/detailWithAnswer",
                                         R"({"status_code":200,"data":{"deadline_timestamp":1600,"answer_history":[]},"meta":{"timestamp":1000}})");
             pane->onReceiveWebAlertViewExercisesWithCmd(
                 "miniWindow", "http://127.0.0.1:9/exercise.html",
                 R"({"class_id":"C1","assignment_id":"A1","lesson_id":"L1","org_lesson_id":"OL1","exerciseId":"E1"})");
             g.passTime(0.5);
             EXPECT_TRUE(pane->exercisesMiniWebView()->superview()) << "the mini window is open";
             EXPECT_FALSE(g.roomServices.http->requests("/pc/student/custom_homework/detailWithAnswer").empty());
         }},
        {"courseware-photo-sheet", {F::Small, F::OneToOne}, [](GalleryScreen& g) {
             g.teacherOnline();
             auto pane = coursewarePane(g);
             ASSERT_TRUE(pane);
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
             g.room->documentVMInteractionDelegateProxy()->interactionDidLoad();
             g.passTime(0.5);
         }},
        {"courseware-in-class-page", {F::Small, F::OneToOne}, [](GalleryScreen& g) {
             g.teacherOnline();
             auto pane = coursewarePane(g);
             ASSERT_TRUE(pane && g.room->liveRoom());
             QVTRedPacketMessage start;
             start.command = QVTRedPacketCommand{};
             start.command->cmd = "start";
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
             pane->context()->services.penKit = kit;
             ASSERT_TRUE(pane->smartPenManager());
             pane->smartPenManager()->startScan();
             pane->setupSmartPenDelegateProxy();
             kit->simulatePenInRange(std::make_shared<RobotPenDevice>("p1", "Pen one"), 0.2);
             g.passTime(0.5);
         }},
        {"courseware-note-board", {F::Small, F::OneToOne, F::Grouped}, [](GalleryScreen& g) { noteBoard(g); }},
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
        {"-replay", "MBProgressHUD in QVTPlaybackVideoView", "MBProgressHUD",
         "NOT FIXED YET: the video's buffering overlay and the room's loading toast show at once"},
        {"one-to-one", "QVTOOPlayerView", "UIButton", "owned by family issue (one-to-one): seat name over a button"},
        // Courseware pane.
        {"-courseware-photo-sheet", "UIButton", "UIButton \"", "the photo sheet lies over the room it dims"},
    };
    return allowed;
}

}  // namespace qvt::testing
