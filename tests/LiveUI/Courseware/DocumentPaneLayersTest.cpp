// The pane's layers and what moves in them: the note board from the teacher's commands, the media
// bars and their timers, other drawers' pointers, the watermark marks and the default page, the
// teacher's placement of media windows, document streams with their loading overlay.

#include "LiveUI/Courseware/QVTDocumentViewController.h"

#include "Base/Core/QVTRoomInfo.h"
#include "DoodleSDK/Controller/QVTDoodleUserInteractionDataSource.h"
#include "DoodleSDK/Controller/QVTDoodleViewController.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/Model/FeatureConfig.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Document/QVTDocumentView.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "LiveUI/Courseware/Family/QVTFamilyDocumentViewControllers.h"
#include "LiveUI/Courseware/Tools/QVTDocumentClassroomTools.h"
#include "LiveUI/Courseware/View/QVTDocumentBackView.h"
#include "LiveUI/Courseware/View/QVTSCAnswerView.h"
#include "LiveUI/support/ScreenTest.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/SmartPen/RobotPenKit.h"
#include "Platform/UIKit/UIAlertController.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/MBProgressHUD.h"
#include "Platform/UIKit/NSLayoutConstraint.h"
#include "Platform/WebKit/WKWebView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace qvt {
namespace {

// Drives a document pane inside a test window and measures what its layers do. The fixture makes a
// local room, presents a pane, gives it the room and reports the join; the tests then post teacher
// commands as notifications or call the pane's methods, and read frames, hidden flags and timers
// back. PaneLayersLog stands in for the surrounding room and PaneTools for the classroom tools.
// Queued and delayed work needs the test to pump or to let time pass, so post() and the join
// helpers end with a pump.
class PaneLayersLog : public QVTDocumentViewControllerDelegate {
public:
    void mp4FullScreen(bool on) override { fullScreen.push_back(on); }
    std::shared_ptr<UIView> onPlatformContainerView() override { return platform; }
    std::shared_ptr<UIView> roomTopLevelView() override { return top; }
    std::vector<bool> fullScreen;
    std::shared_ptr<UIView> platform, top;
};

// The classroom tools as the pane sees them: views already made, and the moving ranges it gives.
class PaneTools : public QVTDocumentClassroomTools {
public:
    void onToolMessage(std::string_view api, const boost::json::object&) override { messages.emplace_back(api); }
    void closeTools() override {}
    void closeDice() override {}
    std::shared_ptr<UIView> responderView() override { return nullptr; }
    std::shared_ptr<UIView> diceView() override { return dice; }
    std::shared_ptr<UIView> timerView() override { return timer; }
    void setDiceMovingRange(CGRect range) override { diceRange = range; }
    void setTimerMovingRange(CGRect range) override { timerRange = range; }
    CGRect timerMovingRange() override { return timerRange.value_or(CGRectZero); }
    std::vector<std::string> messages;
    std::shared_ptr<UIView> dice, timer;
    // Empty means that the pane never gave a range, which a zero rectangle could not tell.
    std::optional<CGRect> diceRange, timerRange;
};

// A null target converts to window coordinates, so views with different parents can be compared.
CGRect inWindow(const std::shared_ptr<UIView>& view) { return view->convertRectToView(view->bounds(), nullptr); }

// Half a point of slack on each value takes up the thirds and ninths in the box sizes; what names
// the box in a failure.
void expectFrame(const CGRect& actual, const CGRect& expected, const char* what) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 0.5) << what;
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 0.5) << what;
    EXPECT_NEAR(actual.size.width, expected.size.width, 0.5) << what;
    EXPECT_NEAR(actual.size.height, expected.size.height, 0.5) << what;
}

// Holds one pane and one room at a time. What steers a join (smallClassPane, makePane and the
// class info in context) is set before joinPane or joinPaneInRoom is called, and a test that joins
// again calls leave() first.
class DocumentPaneLayersTest : public testing::ScreenTest {
protected:
    explicit DocumentPaneLayersTest(DeviceFacts facts = testing::padDevice()) : ScreenTest(facts) {
        endAfterTest(rooms);
        endAfterTest(room);
    }

    // The pane and its room go (a next case makes new ones).
    void leave() {
        // The list rooms owns each room as well, so resetting room alone would keep it. The poll
        // then runs blocks that were already queued, which may hold the pane or the room. log is
        // not renewed, so what it recorded carries over to the next pane.
        pane.reset();
        room.reset();
        rooms.clear();
        MainQueue::shared()->poll();
    }

    // A room with a whiteboard made but never connected (its areas exist locally).
    std::shared_ptr<QVTLiveRoom> madeRoom() {
        auto info = QVTRoomInfo::initWithRoomID("R1", "A1", "Maths", QVTUser::initWithUID("T1", 2),
                                                QVTCoreRoomTypeSmallClass, QVTClassStatusInClass,
                                                QVTRoomModuleDocument | QVTRoomModuleDoodle);
        // The result lives in a shared box that the callback holds too, so a callback that comes
        // after runUntil has given up still writes to live memory.
        auto made = std::make_shared<std::shared_ptr<QVTLiveRoom>>();
        QVTLiveRoom::createRoomWithInfo(info, QVTUser::initWithUIDToken("1001", "tok", "Ann", "", 1), context->services.core,
                                        [made](std::shared_ptr<QVTLiveRoom> r, std::optional<QVTError>) { *made = r; });
        if (!runUntil([&] { return static_cast<bool>(*made); })) return nullptr;
        EXPECT_FALSE((*made)->doodleVM()->createDoodleWithServerUrl(std::nullopt, "0", {}));
        rooms.push_back(*made);
        return *made;
    }

    // The delegate is set before the room is given and the join reported, so the pane's calls
    // during both already reach the log. log->platform and log->top are not made here, so a pane
    // joined this way gets null for both unless the test sets them.
    void joinPane(CGSize size = {1024, 768}) {
        room = madeRoom();
        pane = makePane ? makePane() : std::make_shared<QVTDocumentViewController>(context);
        pane->delegate = log;
        pane->view()->setFrame({{0, 0}, size});
        present(pane, window);
        pane->setLiveRoom(room);
        pane->roomDidJoin(std::nullopt);
        pump();
    }

    // The pane inside a room's view beside the room's platform container, which the room first pins
    // to the pane's view (as the rooms do before the join).
    void joinPaneInRoom(CGRect paneFrame) {
        room = madeRoom();
        roomView = std::make_shared<UIView>();
        // At least 1024 x 768 and never short of the pane's far corner, so a pane with an offset
        // lies wholly inside: {44, 80} with {724, 274} ends at 768, 354, and the room stays 1024 x
        // 768.
        roomView->setFrame({{0, 0}, {std::max<CGFloat>(1024, paneFrame.maxX()), std::max<CGFloat>(768, paneFrame.maxY())}});
        showView(roomView);
        pane = smallClassPane ? std::make_shared<QVTSCDocumentViewController>(context)
                              : std::make_shared<QVTDocumentViewController>(context);
        pane->delegate = log;
        pane->view()->setFrame(paneFrame);
        present(pane, roomView);
        log->platform = std::make_shared<UIView>();
        // Without this the view's own frame would be turned into constraints that fight the edges
        // pinned below.
        log->platform->setTranslatesAutoresizingMaskIntoConstraints(false);
        roomView->addSubview(log->platform);
        log->platform->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(pane->view()); });
        log->top = std::make_shared<UIView>();
        log->top->setFrame(roomView->bounds());
        roomView->addSubview(log->top);
        // This pump settles the container on the pane's frame, so the join starts from a finished
        // layout.
        pump();
        pane->setLiveRoom(room);
        pane->roomDidJoin(std::nullopt);
        pump();
    }

    static QVTDocumentModelPtr document(const std::string& id, std::uint64_t type = QVTDocumentTypeWhiteboard) {
        return QVTDocumentModel::initWithDocumentId(id, id, type);
    }
    void post(const boost::json::object& message) {
        // The teacher's messages reach the pane as this notification; the pump lets their effects
        // settle before a test measures.
        context->services.notificationCenter->postNotificationName("MessageServiceNotification", nullptr, message);
        pump();
    }
    static boost::json::object noteCommand(boost::json::object command) {
        return {{"api", "onlineDoc"}, {"command", std::move(command)}};
    }
    // Asks the room's drawing model and not the view, so it shows whether a new size really
    // reached the area. An error fails the test, but the size is still returned.
    CGSize areaSize(const std::string& area) {
        std::optional<QVTError> error;
        const CGSize size = room->doodleVM()->getDoodleAreaContentSize(area, &error);
        EXPECT_FALSE(error);
        return size;
    }

    std::vector<std::shared_ptr<QVTLiveRoom>> rooms;
    std::shared_ptr<UIView> roomView;
    bool smallClassPane = false;
    // Replaces the pane class in joinPane alone; joinPaneInRoom chooses by smallClassPane.
    std::function<std::shared_ptr<QVTDocumentViewController>()> makePane;
    std::shared_ptr<QVTLiveRoom> room;
    std::shared_ptr<QVTDocumentViewController> pane;
    std::shared_ptr<PaneLayersLog> log = std::make_shared<PaneLayersLog>();
};

class DocumentPaneLayersOnPhone : public DocumentPaneLayersTest {
protected:
    DocumentPaneLayersOnPhone() : DocumentPaneLayersTest(testing::phoneDevice()) {}
};

TEST_F(DocumentPaneLayersTest, LayersStackInOrderWithTheBoardAndMarksHidden) {
    joinPane();
    // subviews() runs from back to front, so the courseware comes first and lies under all the
    // others.
    const auto& layers = pane->containerView()->subviews();
    const std::vector<UIView*> expected{pane->coursewareView().get(),       pane->doodleView().get(),
                                        pane->mediasContainerView().get(),  pane->noteBoardView().get(),
                                        pane->noteBoardOffsetAuxiliaryView().get(), pane->leftWatermarkImageView().get(),
                                        pane->leftWatermarkLabel().get(),   pane->rightWatermarkLabel().get()};
    ASSERT_EQ(layers.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(layers[i].get(), expected[i]) << "layer " << i;
    EXPECT_TRUE(pane->noteBoardView()->isHidden());
    EXPECT_TRUE(pane->leftWatermarkImageView()->isHidden());
    EXPECT_EQ(pane->doodleView()->frame(), pane->coursewareView()->frame());
    // The backdrop lies over the container and takes no touches.
    ASSERT_TRUE(pane->backgroundWatermarkView());
    EXPECT_EQ(pane->view()->subviews().back(), pane->backgroundWatermarkView());
    EXPECT_FALSE(pane->backgroundWatermarkView()->isUserInteractionEnabled());
    // The whiteboard's content follows the courseware's size.
    EXPECT_EQ(areaSize(room->doodleVM()->documentDoodleAreaId()), pane->coursewareView()->bounds().size);
}

// The teacher's 1600 x 600 is fitted into 1024 x 768, so the container becomes 1024 x 384. The
// courseware takes two thirds of it, 682.7 x 384, which is 16:9 again, and the board the last
// third. The board's content is scaled by the same 0.64: 500 x 900 becomes 320 x 576.
TEST_F(DocumentPaneLayersTest, NoteBoardOpensSizesAndPlacesItselfFromTheTeachersCommands) {
    joinPane();
    post(noteCommand({{"cmd", "syncNoteMode"}, {"docID", "N1"}, {"mode", "2"}, {"p_w", 1600}, {"p_h", 600},
                      {"pcw", 500}, {"pch", 900}}));
    ASSERT_EQ(pane->noteBoardAreaID(), "N1");
    EXPECT_FALSE(pane->noteBoardView()->isHidden());
    // e = 2.67 is wider than the 1024 x 768 pane: s = 1024 / 1600 = 0.64.
    const CGSize content = areaSize("N1");
    EXPECT_NEAR(content.width, 320, 0.01);
    EXPECT_NEAR(content.height, 576, 0.01);
    EXPECT_NEAR(pane->coursewareView()->frame().size.width, pane->containerView()->frame().size.width * 2 / 3, 0.5);

    // The mode command shows the board and sizes its content, the position command places it, so
    // the board's frame is measured only after this one.
    post(noteCommand({{"cmd", "syncNotePos"}, {"p_w", 1600}, {"p_h", 600}, {"scroll_x_offset", 0}, {"scroll_y_offset", 0}}));
    const CGRect container = pane->containerView()->frame();
    const CGRect board = pane->noteBoardView()->frame();
    EXPECT_NEAR(board.origin.x, container.size.width * 2 / 3 + 1, 0.5) << "the right third, 1 pt in";
    EXPECT_NEAR(board.origin.y, 0, 0.5);
    EXPECT_NEAR(board.size.width, container.size.width / 3, 0.5);
    EXPECT_NEAR(container.size.width / container.size.height, 1600.0 / 600.0, 0.01);

    // A new id switches the one area; the same id only resizes.
    post(noteCommand({{"cmd", "syncNoteMode"}, {"docID", "N2"}, {"mode", "2"}, {"p_w", 1600}, {"p_h", 600},
                      {"pcw", 1000}, {"pch", 900}}));
    EXPECT_EQ(pane->noteBoardAreaID(), "N2");
    // Mode "1" closes the board, and the container returns to 16:9, here 1024 x 576, although the
    // command still carries 1600 x 600.
    post(noteCommand({{"cmd", "syncNoteMode"}, {"docID", "N2"}, {"mode", "1"}, {"p_w", 1600}, {"p_h", 600},
                      {"pcw", 1000}, {"pch", 900}}));
    EXPECT_TRUE(pane->noteBoardView()->isHidden());
    EXPECT_NEAR(pane->containerView()->frame().size.width / pane->containerView()->frame().size.height, 16.0 / 9.0, 0.01);
}

// Good commands set up a known state first, then each bad one must leave it untouched. The bad
// mode commands name N9, so one that got through would show as a changed area id.
TEST_F(DocumentPaneLayersTest, NoteBoardCommandsWithUnusableSizesChangeNothing) {
    joinPane();
    post(noteCommand({{"cmd", "syncNoteMode"}, {"docID", "N1"}, {"mode", "2"}, {"p_w", 1600}, {"p_h", 600},
                      {"pcw", 500}, {"pch", 900}}));
    post(noteCommand({{"cmd", "syncNotePos"}, {"p_w", 1600}, {"p_h", 600}}));
    const CGRect container = pane->containerView()->frame();
    const CGSize content = areaSize("N1");
    struct Case {
        const char* name;
        boost::json::object command;
    };
    const Case cases[] = {
        {"zero pane height", {{"cmd", "syncNoteMode"}, {"docID", "N9"}, {"mode", "2"}, {"p_w", 1600}, {"p_h", 0}, {"pcw", 5}, {"pch", 9}}},
        {"huge width", {{"cmd", "syncNoteMode"}, {"docID", "N9"}, {"mode", "2"}, {"p_w", 1e300}, {"p_h", 600}, {"pcw", 5}, {"pch", 9}}},
        {"text width", {{"cmd", "syncNoteMode"}, {"docID", "N9"}, {"mode", "2"}, {"p_w", "nan"}, {"p_h", 600}, {"pcw", 5}, {"pch", 9}}},
        {"negative content", {{"cmd", "syncNoteMode"}, {"docID", "N9"}, {"mode", "2"}, {"p_w", 1600}, {"p_h", 600}, {"pcw", -5}, {"pch", 9}}},
        {"position without height", {{"cmd", "syncNotePos"}, {"p_w", 1600}, {"p_h", 0}, {"scroll_x_offset", 10}}},
        {"position with infinity", {{"cmd", "syncNotePos"}, {"p_w", "inf"}, {"p_h", 600}}},
        {"command not an object", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty object in the table marks the row whose command is text. The table's type
        // cannot hold that, so the message is built here.
        if (c.command.empty()) post({{"api", "onlineDoc"}, {"command", "syncNoteMode"}});
        else post(noteCommand(c.command));
        EXPECT_EQ(pane->noteBoardAreaID(), "N1");
        EXPECT_EQ(pane->containerView()->frame(), container);
        EXPECT_EQ(areaSize("N1"), content);
        EXPECT_FALSE(pane->noteBoardView()->isHidden());
    }
}

// The last argument tells where a point came from, and only 1, the network, is drawn; the user's
// own touch (2) and a recorded point (4) are ignored, as is a point for an unknown area id. The
// status inside the point says what it is: 4 is the laser and 5 its end, 1 and 2 are a stroke
// under way and 3 is its end.
TEST_F(DocumentPaneLayersTest, OtherDrawersPointsShowOnTheRightOverlayOnlyFromTheNetwork) {
    joinPane();
    post(noteCommand({{"cmd", "syncNoteMode"}, {"docID", "N1"}, {"mode", "2"}, {"p_w", 1600}, {"p_h", 600},
                      {"pcw", 500}, {"pch", 900}}));
    const std::string documentArea = room->doodleVM()->documentDoodleAreaId();
    auto teacher = QVTUser::initWithUID("T1", 2);
    teacher.setName("Teacher");
    auto student = QVTUser::initWithUID("S2", 1);
    student.setName("Bea");
    const auto point = [](const QVTUser& u, std::uint64_t status) { return QVTDoodlePointObject::initWithUser(u, {40, 60}, status); };
    const auto& doc = pane->doodleView();
    const auto& note = pane->noteBoardView()->doodleView();

    // These three calls must leave no trace, so they come before any accepted point: the laser
    // layer does not exist until the first one.
    pane->doodleAreaUpdataPointObject(documentArea, point(teacher, 4), 2);  // own touch
    pane->doodleAreaUpdataPointObject(documentArea, point(teacher, 4), 4);  // recorded
    pane->doodleAreaUpdataPointObject("elsewhere", point(teacher, 4), 1);
    EXPECT_FALSE(doc->laserLayer());
    EXPECT_FALSE(note->laserLayer());

    pane->doodleAreaUpdataPointObject(documentArea, point(student, 4), 1);
    EXPECT_FALSE(doc->laserLayer()) << "a laser under a student's name is not the teacher's";
    pane->doodleAreaUpdataPointObject(documentArea, point(teacher, 4), 1);
    ASSERT_TRUE(doc->laserLayer());
    EXPECT_FALSE(doc->laserLayer()->isHidden());
    pane->doodleAreaUpdataPointObject(documentArea, point(student, 1), 1);
    EXPECT_TRUE(doc->laserLayer()->isHidden()) << "a stroke hides the laser";
    EXPECT_EQ(doc->nameLabelDict().count("S2"), 1u);
    pane->doodleAreaUpdataPointObject(documentArea, point(student, 3), 1);
    EXPECT_EQ(doc->nameLabelDict().count("S2"), 0u) << "outside one-to-one the mark goes at the stroke's end";

    // The area id picks the overlay. The student's mark on the document was just removed, so a
    // count of 0 there proves that this point went to the note board alone.
    pane->doodleAreaUpdataPointObject("N1", point(student, 2), 1);
    EXPECT_EQ(note->nameLabelDict().count("S2"), 1u);
    EXPECT_EQ(doc->nameLabelDict().count("S2"), 0u);
    pane->doodleAreaContentOffsetChange("N1", {0, 30});
    EXPECT_EQ(note->doodleOffset(), CGPoint({0, 30}));
    EXPECT_EQ(doc->doodleOffset(), CGPoint({0, 0}));
}

TEST_F(DocumentPaneLayersTest, AStrokesEndTakesTheDrawersMarkAwayExceptInAOneToOneClass) {
    struct Case {
        const char* name;
        std::uint64_t roomType;
        bool markStays;
    };
    // Only the class info differs between the rows. madeRoom builds a small-class room for both,
    // so the rule has to come from context->classInfo.
    const Case cases[] = {
        {"small class", QVTHostRoomTypeSmallClass, false},
        {"one-to-one", QVTHostRoomTypeOneToOne, true},
    };
    auto teacher = QVTUser::initWithUID("T1", 2);
    teacher.setName("Teacher");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context->classInfo->roomType = c.roomType;
        joinPane();
        const std::string area = room->doodleVM()->documentDoodleAreaId();
        const auto& doc = pane->doodleView();
        // Laser, then two points of a stroke: the stroke takes over from the laser and hides its
        // layer, but the name mark has to remain for the stroke's end that is tested next.
        pane->doodleAreaUpdataPointObject(area, QVTDoodlePointObject::initWithUser(teacher, {40, 60}, 4), 1);
        pane->doodleAreaUpdataPointObject(area, QVTDoodlePointObject::initWithUser(teacher, {40, 60}, 1), 1);
        pane->doodleAreaUpdataPointObject(area, QVTDoodlePointObject::initWithUser(teacher, {80, 60}, 2), 1);
        ASSERT_EQ(doc->nameLabelDict().count("T1"), 1u);
        ASSERT_TRUE(doc->laserLayer());
        EXPECT_TRUE(doc->laserLayer()->isHidden()) << "the stroke hid the laser";
        pane->doodleAreaUpdataPointObject(area, QVTDoodlePointObject::initWithUser(teacher, {90, 60}, 3), 1);
        EXPECT_EQ(doc->nameLabelDict().count("T1"), c.markStays ? 1u : 0u);
        // A laser end always takes the mark away.
        pane->doodleAreaUpdataPointObject(area, QVTDoodlePointObject::initWithUser(teacher, {90, 60}, 5), 1);
        EXPECT_EQ(doc->nameLabelDict().count("T1"), 0u);
        leave();
    }
}

// Pairing has to be complete before a stroke counts: the join starts the scan, a pen in range
// brings up an alert, and the tap on its match button connects the pen.
TEST_F(DocumentPaneLayersTest, ASmartPensStrokeIsDrawnOnTheDocumentAreaOncePaired) {
    auto kit = std::make_shared<RobotPenManager>();
    context->services.penKit = kit;
    joinPane();
    ASSERT_TRUE(kit->isScanning()) << "the join starts the scan";
    const auto area = room->doodleVM()->documentArea();
    ASSERT_TRUE(area);
    auto pen = std::make_shared<RobotPenDevice>("p9", "Pen nine");
    kit->simulatePenInRange(pen, 0.2);
    pump();
    ASSERT_TRUE(std::dynamic_pointer_cast<UIAlertController>(pane->presentedViewController()));
    passTime(0.5);
    ASSERT_TRUE(tap(viewWithText("匹配")));
    passTime(1);
    ASSERT_EQ(kit->getConnectDevice(), pen);

    // One pen-down at x = 12000, six moves in steps of 600 down to 8400 and a pen-up at 8000, all
    // at one height. Eight points go in for a single line, and the test asks only for more than
    // two, so it does not fix how many are kept.
    const auto stroke = [&] {
        kit->simulatePoint(RobotPenTouchStateDown, 12000, 9000);
        for (int i = 1; i <= 6; ++i) kit->simulatePoint(RobotPenTouchStateMove, 12000 - i * 600, 9000);
        kit->simulatePoint(RobotPenTouchStateUp, 8000, 9000);
        pump();
    };
    // The same stroke is sent before and after the permission, so the permission is all that
    // changes between no line and one line.
    stroke();
    EXPECT_TRUE(area->allLines().empty()) << "the pen draws only while the student may draw";
    pane->doodlePermissionChanged(true);
    stroke();
    ASSERT_EQ(area->allLines().size(), 1u) << "one stroke from pen-down to pen-up";
    EXPECT_GT(area->allLines().front()->pointList.size(), 2u);
    // Hovering and leaving the board draw nothing.
    kit->simulatePoint(RobotPenTouchStateHover, 5000, 5000);
    kit->simulatePoint(RobotPenTouchStateLeave, 5000, 5000);
    pump();
    EXPECT_EQ(area->allLines().size(), 1u);
    leave();
}

TEST_F(DocumentPaneLayersTest, PointsReachTheOverlayThroughTheRoomsProxyUntilThePaneGoes) {
    joinPane();
    auto proxy = std::make_shared<QVTDoodleVMDelegateProxy>();
    pane->setDoodleVMDelegateProxy(proxy);
    pane->setupDelegateProxy();
    pane->setupDelegateProxy();  // again after a refresh: still one subscription
    auto teacher = QVTUser::initWithUID("T1", 2);
    teacher.setName("Teacher");
    proxy->doodleAreaUpdataPointObject(room->doodleVM()->documentDoodleAreaId(),
                                       QVTDoodlePointObject::initWithUser(teacher, {10, 40}, 4), 1);
    ASSERT_TRUE(pane->doodleView()->laserLayer());
    // The 31 x 31 pointer stands with its lower left corner on the point {10, 40}: x = 10 and y =
    // 40 - 31 = 9.
    EXPECT_EQ(pane->doodleView()->laserLayer()->frame(), CGRect({{10, 9}, {31, 31}}));
    pane->hiddenIndicatorLayer();
    EXPECT_TRUE(pane->doodleView()->laserLayer()->isHidden());
    proxy->doodleAreaContentOffsetChange(room->doodleVM()->documentDoodleAreaId(), {0, 50});
    EXPECT_EQ(pane->doodleView()->doodleOffset(), CGPoint({0, 50}));
    // Copied while the room is there, because leave() drops it and the last call still needs a
    // real area id.
    const std::string area = room->doodleVM()->documentDoodleAreaId();
    leave();
    proxy->doodleAreaUpdataPointObject(area, QVTDoodlePointObject::initWithUser(teacher, {1, 1}, 4), 1);  // reaches no pane
}

// The marks need three conditions at once: app id "0", a logo not cleared and a whiteboard. Each
// row after the first breaks exactly one of them, and the three marks must switch together.
TEST_F(DocumentPaneLayersTest, WatermarkMarksFollowTheBlankBoardAndTheInstitution) {
    struct Case {
        const char* name;
        const char* appID;
        bool clearLogo;
        std::uint64_t type;
        bool shown;
    };
    const Case cases[] = {
        {"own institution, blank board", "0", false, QVTDocumentTypeWhiteboard, true},
        {"own institution, picture", "0", false, QVTDocumentTypePicture, false},
        {"logo cleared", "0", true, QVTDocumentTypeWhiteboard, false},
        {"another institution", "A1", false, QVTDocumentTypeWhiteboard, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context->classInfo->appID = c.appID;
        context->classInfo->clearLogo = c.clearLogo;
        joinPane();
        pane->documentWillLoad(document("D1", c.type));
        EXPECT_EQ(!pane->leftWatermarkImageView()->isHidden(), c.shown);
        EXPECT_EQ(!pane->leftWatermarkLabel()->isHidden(), c.shown);
        EXPECT_EQ(!pane->rightWatermarkLabel()->isHidden(), c.shown);
        pane->view()->layoutIfNeeded();
        EXPECT_LE(pane->leftWatermarkImageView()->frame().maxX(), pane->leftWatermarkLabel()->frame().minX())
            << "the icon lies before the institution's name";
        leave();
    }
}

TEST_F(DocumentPaneLayersTest, TheDefaultPageShowsWhileTheTeacherIsAwayAndOnlyForWebAddresses) {
    context->classInfo->classStatus = QVTHostClassStatusInClass;
    context->classInfo->docUrlOnTeacherLeave = "file:///etc/passwd";
    joinPane();
    EXPECT_FALSE(pane->defaultDocWebViewIfAny()) << "not a web address";
    leave();

    // Nothing has to answer at this address: the test looks for the web view and not for a loaded
    // page.
    context->classInfo->docUrlOnTeacherLeave = "http://127.0.0.1:9/away.html";
    joinPane();
    ASSERT_TRUE(pane->defaultDocWebViewIfAny()) << "in class, the teacher not yet seen";
    EXPECT_EQ(pane->defaultDocWebViewIfAny()->superview(), pane->coursewareView());
    // T1 is the teacher named in madeRoom, so this arrival removes the page and the departure
    // below brings it back.
    pane->userJoined(QVTOnlineUserModel{QVTUser::initWithUID("T1", 2)});
    EXPECT_FALSE(pane->defaultDocWebViewIfAny());
    pane->userLeft(QVTOnlineUserModel{QVTUser::initWithUID("T1", 2)});
    EXPECT_TRUE(pane->defaultDocWebViewIfAny());
}

TEST_F(DocumentPaneLayersTest, TheTeachersMediaWindowsArePlacedScaledAndKeptInside) {
    joinPane();
    const CGSize layer = pane->mediasContainerView()->bounds().size;
    ASSERT_GT(layer.width, 0);
    const auto video = document("V1", QVTDocumentTypeVideo);
    const auto audio = document("A1", QVTDocumentTypeAudio);
    pane->doodlePermissionChanged(true);
    // The board is as wide as the layer, so the scale is 1 and the numbers can be read directly:
    // width 400 gives height 400 * 9 / 16 = 225 in place of the 400 sent, and y = -5 is raised to
    // 0.
    pane->documentLocationChanged(video, QVTLocationModel::initWithFrame({{10, -5}, {400, 400}}, {layer.width, 100}));
    EXPECT_EQ(pane->mp4View()->frame(), CGRect({{10, 0}, {400, 225}})) << "16:9 by width, y never above the layer";
    // The audio bar ignores the 50 x 50 sent and keeps 260 x 56. At the x sent only 10 points of
    // it would show, so it moves back to the layer's width less 260.
    pane->documentLocationChanged(audio, QVTLocationModel::initWithFrame({{layer.width - 10, 10}, {50, 50}}, {layer.width, 100}));
    EXPECT_EQ(pane->mp3View()->frame(), CGRect({{layer.width - 260, 10}, {260, 56}})) << "the whole bar stays inside";
    const CGRect before = pane->mp4View()->frame();
    // The board's width is what positions are scaled by, so 0 gives no usable scale and the old
    // frame has to stay.
    pane->documentLocationChanged(video, QVTLocationModel::initWithFrame({{1, 1}, {5, 5}}, {0, 100}));
    EXPECT_EQ(pane->mp4View()->frame(), before) << "a board of width 0 is only logged";
    EXPECT_EQ(log->fullScreen, (std::vector<bool>{false, false}));
}

TEST_F(DocumentPaneLayersOnPhone, TheAudioTimerStopsOnEveryDeviceAndThePaneIsReleasedAfterAnAudioDocument) {
    joinPane({700, 375});
    const auto audio = document("A1", QVTDocumentTypeAudio);
    pane->documentWillLoad(audio);
    pane->documentDidLoad(audio, std::nullopt);
    EXPECT_TRUE(pane->mp3TimerRunning());
    EXPECT_EQ(pane->mp3View()->superview(), pane->mediasContainerView());
    pane->documentWillClose(audio, 0);
    EXPECT_FALSE(pane->mp3TimerRunning()) << "the phone's timer ends with the last audio document too";

    pane->documentWillLoad(audio);
    pane->documentDidLoad(audio, std::nullopt);
    // Leaving the screen stops the timer while the audio document is still open, and coming back
    // starts it again without a new load.
    pane->viewDidDisappear(false);
    EXPECT_FALSE(pane->mp3TimerRunning());
    pane->viewDidAppear(false);
    EXPECT_TRUE(pane->mp3TimerRunning());
    passTime(2.5);

    // The view leaves its parent first, then the test's own reference goes and the poll runs what
    // was queued. Anything that still owns the pane after that, such as a timer with a strong
    // reference, shows as a weak pointer that has not expired.
    std::weak_ptr<QVTDocumentViewController> weak = pane;
    pane->view()->removeFromSuperview();
    pane.reset();
    MainQueue::shared()->poll();
    EXPECT_TRUE(weak.expired()) << "a running timer does not keep the pane";
    passTime(2);  // a timer that outlived the pane would fire into nothing
}

// A count decides and not a flag: two loads give 2, closing one leaves the timer running, and
// closing the other stops it. Video has a timer of its own, checked in the same way.
TEST_F(DocumentPaneLayersTest, ASecondAudioDocumentKeepsTheTimerUntilTheLastCloses) {
    joinPane();
    const auto first = document("A1", QVTDocumentTypeAudio), second = document("A2", QVTDocumentTypeAudio);
    for (const auto& d : {first, second}) {
        pane->documentWillLoad(d);
        pane->documentDidLoad(d, std::nullopt);
    }
    EXPECT_EQ(pane->audioDocumentLoadCount(), 2);
    pane->documentWillClose(second, 0);
    EXPECT_TRUE(pane->mp3TimerRunning());
    pane->documentWillClose(first, 0);
    EXPECT_FALSE(pane->mp3TimerRunning());
    const auto video = document("V1", QVTDocumentTypeVideo);
    pane->documentWillLoad(video);
    pane->documentDidLoad(video, std::nullopt);
    EXPECT_TRUE(pane->mp4TimerRunning());
    pane->documentWillClose(video, 0);
    EXPECT_FALSE(pane->mp4TimerRunning());
}

TEST_F(DocumentPaneLayersTest, ADocumentStreamShowsTheOverlayForASecondAndANewOneReplacesTheOld) {
    joinPane();
    // The accessor only looks and makes no overlay, which is what lets the next lines show that
    // hideHUD makes none either.
    EXPECT_FALSE(pane->loadingStreamHudIfAny());
    pane->hideHUD();
    EXPECT_FALSE(pane->loadingStreamHudIfAny()) << "hiding makes no overlay";
    // Both users carry the same uid and both streams the document id S1, so the second opening has
    // to replace the first although no id differs.
    const auto first = QVTLiveStreamUser::initWithUser(QVTUser::initWithUID("T1", 2));
    const auto second = QVTLiveStreamUser::initWithUser(QVTUser::initWithUID("T1", 2));
    pane->openDocStreamWithDocumentModel(document("S1", QVTDocumentTypeStream), first);
    ASSERT_TRUE(pane->loadingStreamHudIfAny());
    EXPECT_EQ(pane->docStreamCourseView()->superview(), pane->coursewareView());
    pane->openDocStreamWithDocumentModel(document("S1", QVTDocumentTypeStream), second);
    EXPECT_EQ(pane->docStreamUser(), second);
    EXPECT_EQ(pane->docStreamCourseView()->superview(), pane->coursewareView());
    passTime(1.1);
    EXPECT_FALSE(pane->loadingStreamHudIfAny());
    pane->closeDocStreamWithDocId("S1", "", 1, true);
    EXPECT_FALSE(pane->docStreamUser());
    EXPECT_FALSE(pane->docStreamCourseView()->superview());
}


// The room's platform container lies over the courseware box and follows it: on a 16:9 pad pane and
// on a wider phone pane, at the join, with the note board beside the courseware and after it closes.
TEST_F(DocumentPaneLayersTest, ThePlatformContainerFollowsTheCoursewareBoxWithoutAConflict) {
    struct Case {
        const char* name;
        CGRect pane;
    };
    const Case cases[] = {
        {"a 16:9 pad pane", {{0, 96}, {1024, 576}}},
        {"a wider phone pane", {{44, 80}, {724, 274}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> conflicts;
        // The logger is set for the whole class and refers to this pass's list, so it is taken off
        // again below before the list ends.
        NSLayoutConstraint::setConflictLogger([&](const std::string& m) { conflicts.push_back(m); });
        joinPaneInRoom(c.pane);
        const CGRect joined = inWindow(pane->coursewareView());
        // The largest 16:9 box inside the pane, centred.
        const CGFloat h = std::min(c.pane.size.height, c.pane.size.width * 9 / 16), w = h * 16 / 9;
        expectFrame(joined, {{c.pane.origin.x + (c.pane.size.width - w) / 2, c.pane.origin.y + (c.pane.size.height - h) / 2}, {w, h}},
                    "the courseware box at the join");
        // The platform's frame is in roomView, which starts at 0, 0, so it can be compared with a
        // rectangle in window coordinates.
        expectFrame(log->platform->frame(), joined, "the platform container over the courseware");

        post(noteCommand({{"cmd", "syncNoteMode"}, {"docID", "N1"}, {"mode", "2"}, {"p_w", 1600}, {"p_h", 600},
                          {"pcw", 500}, {"pch", 900}}));
        post(noteCommand({{"cmd", "syncNotePos"}, {"p_w", 1600}, {"p_h", 600}, {"scroll_x_offset", 0}, {"scroll_y_offset", 0}}));
        // On the phone pane 1600 x 600 is slightly wider in shape than 724 x 274, so the width
        // rules: the container becomes 724 x 271.5 and the courseware 482.7 x 271.5.
        const CGRect container = inWindow(pane->containerView());
        const CGRect shrunk = inWindow(pane->coursewareView());
        EXPECT_NEAR(shrunk.size.width, container.size.width * 2 / 3, 0.5) << "two thirds beside the board";
        EXPECT_NEAR(shrunk.size.width / shrunk.size.height, 16.0 / 9.0, 0.01);
        expectFrame(log->platform->frame(), shrunk, "the platform container follows");
        EXPECT_LE(container.maxX(), c.pane.maxX() + 0.5);
        EXPECT_LE(container.maxY(), c.pane.maxY() + 0.5);

        post(noteCommand({{"cmd", "syncNoteMode"}, {"docID", "N1"}, {"mode", "1"}, {"p_w", 1600}, {"p_h", 600},
                          {"pcw", 500}, {"pch", 900}}));
        expectFrame(inWindow(pane->coursewareView()), joined, "back to the join-time courseware");
        expectFrame(log->platform->frame(), joined, "back to the join-time container");
        NSLayoutConstraint::setConflictLogger(nullptr);
        EXPECT_TRUE(conflicts.empty()) << (conflicts.empty() ? "" : conflicts.front());
        leave();
    }
}

// A one-to-one pane is 4:3: closing the note board (by the teacher's mode, or by the teacher coming or
// going) gives that box back, not the wide one.
TEST_F(DocumentPaneLayersTest, AOneToOnePaneGetsItsFourByThreeBoxBackWheneverTheNoteBoardCloses) {
    context->classInfo->roomType = QVTHostRoomTypeOneToOne;
    context->classInfo->classStatus = QVTHostClassStatusInClass;
    joinPane({1024, 576});
    const CGRect joined = inWindow(pane->containerView());
    // The height rules here: 576 * 4 / 3 = 768 wide, which leaves (1024 - 768) / 2 = 128 on each
    // side.
    expectFrame(joined, {{128, 0}, {768, 576}}, "4:3 with bands beside it");
    const auto teacher = QVTOnlineUserModel{QVTUser::initWithUID("T1", 2)};
    // The board is opened anew before each way of closing it, so each has to undo the wide 1600 x
    // 600 shape by itself.
    const auto open = [&] {
        post(noteCommand({{"cmd", "syncNoteMode"}, {"docID", "N1"}, {"mode", "2"}, {"p_w", 1600}, {"p_h", 600},
                          {"pcw", 500}, {"pch", 900}}));
        post(noteCommand({{"cmd", "syncNotePos"}, {"p_w", 1600}, {"p_h", 600}, {"scroll_x_offset", 0}, {"scroll_y_offset", 0}}));
        EXPECT_FALSE(pane->noteBoardView()->isHidden());
    };
    pane->userJoined(teacher);
    expectFrame(inWindow(pane->containerView()), joined, "the teacher's arrival");
    open();
    post(noteCommand({{"cmd", "syncNoteMode"}, {"docID", "N1"}, {"mode", "1"}, {"p_w", 1600}, {"p_h", 600},
                      {"pcw", 500}, {"pch", 900}}));
    expectFrame(inWindow(pane->containerView()), joined, "mode 1");
    open();
    pane->userLeft(teacher);
    EXPECT_TRUE(pane->noteBoardView()->isHidden());
    // userLeft is a direct call with no pump after it, unlike post(), so the layout is forced
    // before the box is measured.
    pane->view()->layoutIfNeeded();
    expectFrame(inWindow(pane->containerView()), joined, "the teacher gone");
}

TEST_F(DocumentPaneLayersTest, FullScreenMovesTheAnswerWindowAndGivesTheToolsThePanesNewFrame) {
    joinPaneInRoom({{0, 96}, {1024, 576}});
    pane->showAnswerView(std::make_shared<UIView>(), false);
    ASSERT_TRUE(pane->answerView());
    // The starting x of 10 is neither of the expected ones, so both moves can be seen. Full screen
    // centres the window, (1024 - 300) / 2 = 362, and leaving it gives x = 0; y stays at 40
    // throughout.
    pane->answerView()->setFrame({{10, 40}, {300, 200}});
    pane->documentFullScreenForDoc(true);
    EXPECT_TRUE(pane->isFullScreen());
    EXPECT_EQ(pane->answerView()->frame(), CGRect({{(1024 - 300) / 2.0, 40}, {300, 200}}));
    pane->documentFullScreenForDoc(false);
    EXPECT_EQ(pane->answerView()->frame(), CGRect({{0, 40}, {300, 200}})) << "back to the pane's x";

    auto tools = std::make_shared<PaneTools>();
    pane->setClassroomTools(tools);
    tools->dice = std::make_shared<UIView>();
    tools->timer = std::make_shared<UIView>();
    // The dice view gets a parent and the timer view none. That is what tells a shown tool from a
    // hidden one here, so only the dice receives the pane's new frame as its moving range.
    log->top->addSubview(tools->dice);
    pane->view()->setFrame({{0, 0}, {1024, 768}});
    pane->documentFullScreenForPanableView(true);
    ASSERT_TRUE(tools->diceRange);
    EXPECT_EQ(*tools->diceRange, CGRect({{0, 0}, {1024, 768}}));
    EXPECT_FALSE(tools->timerRange) << "a timer that is not shown keeps its range";
}

TEST_F(DocumentPaneLayersTest, EachClassroomCommandReachesThePaneOnce) {
    joinPane();
    auto tools = std::make_shared<PaneTools>();
    pane->setClassroomTools(tools);
    post(boost::json::object{{"api", "timer"}, {"command", boost::json::object{{"cmd", "start"}}}});
    // Comparing the whole list also catches a second delivery, which would give two entries.
    EXPECT_EQ(tools->messages, (std::vector<std::string>{"timer"}));
}

TEST_F(DocumentPaneLayersTest, TheNoteBoardsAreaTakesNoSetSquareAndClosesItsToolsWhenTheCoursewaresOpens) {
    joinPane();
    post(noteCommand({{"cmd", "syncNoteMode"}, {"docID", "N1"}, {"mode", "2"}, {"p_w", 1600}, {"p_h", 600},
                      {"pcw", 500}, {"pch", 900}}));
    auto area = room->doodleVM()->getDoodleViewControllerWithDoodleAreaId("N1");
    ASSERT_TRUE(area);
    EXPECT_FALSE(area->takesToolRecords());
    // This local hides the fixture's document() helper for the rest of the test.
    auto document = room->doodleVM()->getDoodleViewControllerWithDoodleAreaId(room->doodleVM()->documentDoodleAreaId());
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->takesToolRecords()) << "the courseware keeps its set square";

    // Makes a fresh record on each call, with the same user id, 9001, as the data source below.
    const auto square = [] {
        QVTLineObject::Fields f;
        f.userId = 9001;
        f.pageTypeId = "N1";
        f.pageId = 1;
        f.drawFlag = 1;
        auto line = QVTLineObject::initWith(f);
        for (CGPoint p : {CGPoint{100, 50}, CGPoint{100, 350}, CGPoint{620, 350}, CGPoint{0, 283}, CGPoint{80, 800},
                          CGPoint{7, 8}})
            line->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
        return line;
    };
    QVTDoodleUserInteractionDataSource teacher(9001, "t", {});
    area->dataSourceAddSquare(teacher, square());
    EXPECT_FALSE(area->squareView()) << "no set square on the note board";
    // One opened before the rule (an area switched in) closes when the courseware's set square opens.
    area->setTakesToolRecords(true);
    area->dataSourceAddSquare(teacher, square());
    ASSERT_TRUE(area->squareView());
    pane->noteBoardView()->removeOtherView();
    EXPECT_FALSE(area->squareView());
}

TEST_F(DocumentPaneLayersTest, ADefaultPageTakesAnOldStreamViewOutOfTheCourseware) {
    context->classInfo->classStatus = QVTHostClassStatusInClass;
    joinPane();
    pane->openDocStreamWithDocumentModel(document("S1", QVTDocumentTypeStream),
                                         QVTLiveStreamUser::initWithUser(QVTUser::initWithUID("T1", 2)));
    // A copied pointer keeps the old view alive after the pane has dropped it, so its missing
    // parent can still be checked.
    const std::shared_ptr<UIView> old = pane->docStreamCourseView();
    ASSERT_EQ(old->superview(), pane->coursewareView());
    pane->openDefaultDoc();
    EXPECT_FALSE(old->superview()) << "the dropped stream view leaves the courseware layer";
    EXPECT_NE(pane->docStreamCourseView(), old);
}

TEST_F(DocumentPaneLayersTest, DelayedCallsLeaveThePanesListOnceTheyRan) {
    joinPane();
    // Each call adds one delayed call. After 1.1 seconds the three have run and a fourth is added:
    // a list that kept finished calls would then hold 4 and not 1.
    for (int i = 0; i < 3; ++i) pane->docStreamWillLoad(document("S1", QVTDocumentTypeStream));
    EXPECT_EQ(pane->pendingCallCount(), 3u);
    passTime(1.1);
    pane->docStreamWillLoad(document("S1", QVTDocumentTypeStream));
    EXPECT_EQ(pane->pendingCallCount(), 1u) << "the three that ran are gone";
}

TEST_F(DocumentPaneLayersTest, AResponderAttachedTwiceKeepsOneSetOfConstraints) {
    joinPaneInRoom({{0, 96}, {1024, 576}});
    auto responder = std::make_shared<UIView>();
    responder->setFrame({{0, 0}, {200, 100}});
    pane->responderViewModelAttachResponderView(responder);
    // The number itself does not matter, only that the second attach leaves it as it was.
    const auto once = responder->mas_installedConstraints().size();
    pane->responderViewModelAttachResponderView(responder);
    EXPECT_EQ(responder->mas_installedConstraints().size(), once);
}

TEST_F(DocumentPaneLayersTest, ThePopOverAnchorLiesAlongThePadPanesBottom) {
    joinPane();
    const auto& anchor = pane->ipadPopSourceView();
    EXPECT_EQ(anchor->superview(), pane->view());
    EXPECT_TRUE(anchor->isHidden());
    // The anchor is 10 high at the bottom of a pane 768 high, so y = 768 - 10 = 758.
    EXPECT_EQ(anchor->frame(), CGRect({{0, 758}, {1024, 10}}));
    pane->setPlayerVolume(0.5);  // changes nothing
    std::optional<std::uint64_t> kind;
    // The result is checked with no pump in between, so the completion has to run inside the call.
    pane->checkWebDocumentTypeWithDocumentModel(document("W1", 1), [&](std::uint64_t k) { kind = k; });
    ASSERT_TRUE(kind);
    EXPECT_EQ(*kind, 0u) << "no web view: unknown at once";
}

TEST_F(DocumentPaneLayersOnPhone, ThePhoneHasNoPopOverAnchorAndAnEndedClassesAnswerPageReachesUnderTheInsets) {
    joinPane({700, 375});
    EXPECT_FALSE(pane->ipadPopSourceView()->superview());
    leave();
    // The ended status and the pane class are both set before the second join, since the pane is
    // made and joined there.
    context->classInfo->classStatus = QVTHostClassStatusEnded;
    smallClassPane = true;
    joinPaneInRoom({{0, 0}, {300, 200}});
    // An ended class lays nothing out: the container stays on the pane, where the room put it.
    ASSERT_EQ(log->platform->frame(), CGRect({{0, 0}, {300, 200}}));
    auto page = std::make_shared<UIView>();
    pane->showAnswerView(page, false);
    ASSERT_TRUE(pane->answerView());
    // The page starts 44 to the left of the pane and is 300 + 2 * 44 = 388 wide.
    EXPECT_EQ(page->frame(), CGRect({{-44, 0}, {388, 200}})) << "under both side insets of the phone";
}

TEST_F(DocumentPaneLayersTest, TheGroupedPaneMovesItsNoticeAndSizesItsWhiteboardForFullScreen) {
    context->classInfo->appID = "0";
    std::shared_ptr<QVTGCDocumentViewController> grouped;
    // The assignment inside the lambda also keeps the pane under its own type, for calls that the
    // base class pointer does not offer. grouped is captured by reference, so makePane may be
    // called only while this test body runs.
    makePane = [&] { return grouped = std::make_shared<QVTGCDocumentViewController>(context); };
    joinPane();
    grouped->updateRightWatermarkFrame();
    pane->documentWillLoad(document("D1", QVTDocumentTypeWhiteboard));
    pump();
    const CGRect courseware = pane->coursewareView()->frame();
    const CGRect mark = pane->rightWatermarkLabel()->frame();
    EXPECT_NEAR(mark.maxX(), courseware.maxX() - 10, 0.5) << "10 from the right";
    EXPECT_NEAR(mark.maxY(), courseware.maxY() - 12, 0.5) << "12 from the bottom";

    const std::string area = room->doodleVM()->documentDoodleAreaId();
    // Out of full screen the 100 is taken off the height, 768 - 100 = 668, and the width follows
    // at 16:9, about 1187.6. In full screen the same 100 has no effect and the height is 768.
    grouped->updateDoodleAreaWithFullScreen(false, 100);
    EXPECT_NEAR(areaSize(area).width, 668 * 16 / 9.0, 0.1);
    EXPECT_NEAR(areaSize(area).height, 668, 0.1);
    grouped->updateDoodleAreaWithFullScreen(true, 100);
    EXPECT_NEAR(areaSize(area).height, 768, 0.1);
}

}  // namespace
}  // namespace qvt
