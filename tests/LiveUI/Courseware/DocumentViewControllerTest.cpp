// The courseware pane's frame: where the document shows for each kind of room, which room and class
// states leave it empty, how it follows the room's current document and the teacher's presence, what
// the permissions change, and what reaches its delegate.

#include "LiveUI/Courseware/QVTDocumentViewController.h"

#include "Base/Core/QVTRoomInfo.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/Model/FeatureConfig.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Document/QVTDocumentView.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "LiveCore/ViewModel/Document/DocumentFakes.h"
#include "LiveUI/support/ScreenTest.h"
#include "Platform/WebKit/WKWebView.h"
#include "Platform/Reactive/Subject.h"
#include "Platform/Runtime/MainQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

// Writes each delegate call down as a short string in arrival order, so a single comparison checks
// which calls came, how often and in what sequence.
class DocumentPaneLog : public QVTDocumentViewControllerDelegate {
public:
    void documentDidLoad() override { calls.emplace_back("loaded"); }
    void documentDidShow(const std::string& id) override { calls.push_back("shown " + id); }
    void questionBankAddScore(std::int64_t score) override { calls.push_back("score " + std::to_string(score)); }
    // Hands back the calls gathered so far and leaves the list empty, so each expectation covers
    // only what arrived since the previous take.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
    std::vector<std::string> calls;
};

// Fixture for the pane's tests. It keeps its own references to the rooms, the pane and the log, so
// a test can drop the pane first and still watch what the others do afterwards.
class DocumentPaneTest : public testing::ScreenTest {
protected:
    // The vector is already constructed here but still empty; madeRoom adds to it later.
    DocumentPaneTest() { endAfterTest(rooms); }

    // A room made (not joined): its document and whiteboard view models exist.
    std::shared_ptr<QVTLiveRoom> madeRoom(const std::string& uid = "U1") {
        // T1 is the class teacher of every room made here, with role 2. online() gives the same id
        // the same role, so the presence cases can name the teacher by id alone.
        auto info = QVTRoomInfo::initWithRoomID("R1", "A1", "Maths", QVTUser::initWithUID("T1", 2),
                                                QVTCoreRoomTypeSmallClass, QVTClassStatusInClass,
                                                QVTRoomModuleDocument | QVTRoomModuleDoodle);
        // The slot lives on the heap and the callback holds a share of it, so an answer that comes
        // after the wait has given up still writes to live memory.
        auto made = std::make_shared<std::shared_ptr<QVTLiveRoom>>();
        QVTLiveRoom::createRoomWithInfo(info, QVTUser::initWithUIDToken(uid, "tok", "Ann", "", 1), context->services.core,
                                        [made](std::shared_ptr<QVTLiveRoom> r, std::optional<QVTError>) { *made = r; });
        // Creation answers through the callback, so the wait is needed before the room can be
        // used. Without a room the result is null and nothing joins the rooms list; the error
        // itself is not passed on.
        if (!runUntil([&] { return static_cast<bool>(*made); })) return nullptr;
        rooms.push_back(*made);
        return *made;
    }

    // The pane in a window-filling view of `size`, given the room and joined.
    void joinPane(CGSize size, std::shared_ptr<QVTLiveRoom> room, std::optional<QVTError> error = std::nullopt) {
        // Every call builds a new pane, so any state set on an earlier one is lost. The delegate
        // and frame are in place before the pane is presented, the room is handed over before the
        // join result, and the closing pump runs queued work before a test looks at the views.
        pane = std::make_shared<QVTDocumentViewController>(context);
        pane->delegate = log;
        pane->view()->setFrame({{0, 0}, size});
        present(pane, window);
        pane->setLiveRoom(std::move(room));
        pane->roomDidJoin(error);
        pump();
    }

    static QVTDocumentModelPtr document(const std::string& id, std::uint64_t type = QVTDocumentTypeWhiteboard) {
        return QVTDocumentModel::initWithDocumentId(id, id, type);
    }
    static QVTOnlineUserModel online(const std::string& uid) {
        return QVTOnlineUserModel{QVTUser::initWithUID(uid, uid == "T1" ? 2 : 1)};
    }

    // Strong references to the rooms made so far. Tests that loop over cases clear the list after
    // each one, so no room is carried into the next case.
    std::vector<std::shared_ptr<QVTLiveRoom>> rooms;
    std::shared_ptr<QVTDocumentViewController> pane;
    std::shared_ptr<DocumentPaneLog> log = std::make_shared<DocumentPaneLog>();
};

TEST_F(DocumentPaneTest, TheContainerIsTheLargestCentredBoxOfTheRoomsRatio) {
    struct Case {
        const char* name;
        std::uint64_t roomType;
        CGSize pane;
        CGRect container;
    };
    // The first two rows by number: at 4:3 a height of 360 gives a width of 480, and the 160 left
    // of 640 splits into 80 on each side. At 16:9 a width of 640 gives a height of 360, and the
    // 120 left of 480 splits into 60 above and below.
    const Case cases[] = {
        // One-to-one is 4:3: bands left and right in a 16:9 pane.
        {"one-to-one in 16:9", QVTHostRoomTypeOneToOne, {640, 360}, {{80, 0}, {480, 360}}},
        // Every other class is 16:9: bands above and below in a 4:3 pane.
        {"small class in 4:3", QVTHostRoomTypeSmallClass, {640, 480}, {{0, 60}, {640, 360}}},
        {"grouped class in 4:3", QVTHostRoomTypeGroupedClass, {640, 480}, {{0, 60}, {640, 360}}},
        // Large classes: the bare container fills the pane.
        {"large class", QVTHostRoomTypeLargeClass, {640, 480}, {{0, 0}, {640, 480}}},
        {"large code class", QVTHostRoomTypeLargeCodeClass, {640, 480}, {{0, 0}, {640, 480}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The layout reads the type from the context's class info, set before the pane is built.
        // madeRoom makes a small-class room in every case, so the differing containers come from
        // this value alone.
        context->classInfo->roomType = c.roomType;
        joinPane(c.pane, madeRoom());
        ASSERT_EQ(pane->containerView()->superview(), pane->view());
        EXPECT_EQ(pane->containerView()->frame(), c.container);
        EXPECT_EQ(pane->coursewareView()->frame(), CGRect({{0, 0}, c.container.size}));
        // The pane goes before its room, and the poll then runs main-queue work left over from
        // this case, so that it does not run during the next one.
        pane.reset();
        rooms.clear();
        MainQueue::shared()->poll();
    }
}

TEST_F(DocumentPaneTest, AFailedJoinOrAnEndedClassLeavesThePaneEmpty) {
    struct Case {
        const char* name;
        std::uint64_t status;
        std::optional<QVTError> error;
    };
    const Case cases[] = {
        {"join failed", QVTHostClassStatusInClass, QVTError("com.example.join", 3)},
        {"class ended", QVTHostClassStatusEnded, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context->classInfo->classStatus = c.status;
        auto room = madeRoom("1001");
        // The whiteboard and a current document both exist before the join, so an empty pane can
        // only come from the failed join or the ended class, not from having nothing to show.
        ASSERT_FALSE(room->doodleVM()->createDoodleWithServerUrl(std::nullopt, "0", {}));
        room->documentVM()->setCurrentDocument(document("D1"));
        joinPane({640, 360}, room, c.error);
        EXPECT_FALSE(pane->containerView()->superview());
        EXPECT_FALSE(pane->currentCourseware());
        // The same set-up with a good join yields a non-empty area id in the permissions test, so
        // an empty one here means the join added no whiteboard area.
        EXPECT_TRUE(room->doodleVM()->documentDoodleAreaId().empty());
        pane.reset();
        rooms.clear();
        MainQueue::shared()->poll();
    }
}

TEST_F(DocumentPaneTest, ShowsTheRoomsCurrentDocumentAndFollowsItsChanges) {
    auto room = madeRoom();
    auto first = document("D1");
    // Set before the pane knows the room, so the join itself has to pick the document up; no
    // change is announced to the pane.
    room->documentVM()->setCurrentDocument(first);
    joinPane({640, 360}, room);
    ASSERT_EQ(pane->currentCourseware(), first);
    EXPECT_EQ(first->documentModelView()->superview(), pane->coursewareView());
    EXPECT_EQ(first->documentModelView()->frame(), pane->coursewareView()->bounds());

    // A media document plays in its bar: the shown document stays.
    pane->currentDocumentChange(document("A1", QVTDocumentTypeAudio));
    pane->currentDocumentChange(document("V1", QVTDocumentTypeVideo));
    EXPECT_EQ(pane->currentCourseware(), first);

    auto second = document("D2", QVTDocumentTypePicture);
    pane->currentDocumentChange(second);
    pump();
    EXPECT_EQ(pane->currentCourseware(), second);
    EXPECT_FALSE(first->documentModelView()->superview());
    EXPECT_EQ(second->documentModelView()->superview(), pane->coursewareView());
    EXPECT_EQ(second->documentModelView()->frame(), pane->coursewareView()->bounds());

    // Closing another document leaves the shown one; closing the shown one empties the layer.
    pane->documentDidClose(first);
    EXPECT_EQ(pane->currentCourseware(), second);
    pane->documentDidClose(second);
    EXPECT_FALSE(pane->currentCourseware());
    EXPECT_FALSE(second->documentModelView()->superview());
}

// A loaded page is reported shown once each web view in its courseware holds a picture of it (the page
// draws in the engine's own process); a courseware without one at once, a failed load never.
TEST_F(DocumentPaneTest, ALoadedPageIsShownOnceItsWebViewsHoldItsPicture) {
    joinPane({640, 360}, madeRoom());
    auto calls = std::make_shared<std::vector<std::string>>();
    // Builds a picture document around a fake courseware whose view starts without a web view. The
    // fake receives the calls list, but the expectations read only the delegate's log.
    auto withWare = [&](const std::string& id) {
        auto doc = document(id, QVTDocumentTypePicture);
        doc->setCourseWare(std::make_shared<testing::FakeWare>(QVTCourseWareKind::view, calls));
        return doc;
    };

    // The failed load still reports "loaded" but gets no "shown". P2 has no web view to wait for,
    // so both of its reports are there without any pump in between.
    pane->documentDidLoad(withWare("P1"), QVTError("test", 1));
    pane->documentDidLoad(withWare("P2"), std::nullopt);
    EXPECT_EQ(log->take(), (std::vector<std::string>{"loaded", "loaded", "shown P2"}));

    std::string why;
    // The test needs a real web engine, and where none is available it fails with the engine's
    // reason.
    ASSERT_TRUE(WKWebView::engineAvailable(&why)) << why;
    auto page = withWare("W1");
    auto web = std::make_shared<WKWebView>(CGRectMake(0, 0, 320, 180), WKWebViewConfiguration{});
    page->courseWare()->view()->addSubview(web);
    web->loadHTMLString("<title>seen</title><body style='background:#36c'>page</body>", std::nullopt);
    // The page finishes loading before the pane is told, so the only thing left to wait for
    // afterwards is its picture.
    ASSERT_TRUE(runUntil([&] { return !web->isLoading() && web->title() == "seen"; }));
    pane->documentDidLoad(page, std::nullopt);
    EXPECT_EQ(log->take(), std::vector<std::string>{"loaded"});
    // Looks at the list directly because take() would empty it on each pass. The report is missing
    // right after the call and arrives only while the wait runs the queue.
    ASSERT_TRUE(runUntil([&] { return !log->calls.empty(); }));
    EXPECT_EQ(log->take(), std::vector<std::string>{"shown W1"});
    EXPECT_TRUE(web->lastSnapshot());
}

TEST_F(DocumentPaneTest, OnlyTheClassTeachersPresenceCountsAndInClassItClosesTheDocuments) {
    struct Case {
        const char* name;
        std::uint64_t status;
        bool teacherThere;  // the teacher joined before the event
        std::string uid;
        bool join;
        bool teacherInRoom, documentsClosed;
    };
    const Case cases[] = {
        {"teacher joins before class", QVTHostClassStatusNotStarted, false, "T1", true, true, false},
        {"teacher joins in class", QVTHostClassStatusInClass, false, "T1", true, true, true},
        {"teacher leaves in class", QVTHostClassStatusInClass, true, "T1", false, false, true},
        {"teacher leaves after class", QVTHostClassStatusEnded, true, "T1", false, false, false},
        {"another user joins in class", QVTHostClassStatusInClass, false, "S2", true, false, false},
        {"another user leaves in class", QVTHostClassStatusInClass, true, "S2", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case joins while in class, since an ended class would leave the pane empty, and
        // moves to its own status only afterwards.
        context->classInfo->classStatus = QVTHostClassStatusInClass;
        auto room = madeRoom();
        joinPane({640, 360}, room);
        // This join happens in class and so closes the room's documents itself. The document under
        // test must therefore be created after it, or it would be gone before the event being
        // checked.
        if (c.teacherThere) pane->userJoined(online("T1"));
        context->classInfo->classStatus = c.status;
        room->documentVM()->createDocumentWithDocumentModel(document("D1"));
        // Proves the document is there first, so that an empty set further down means the event
        // closed it.
        ASSERT_EQ(room->documentVM()->docSet().size(), 1u);
        if (c.join) {
            pane->userJoined(online(c.uid));
        } else {
            pane->userLeft(online(c.uid));
        }
        EXPECT_EQ(pane->isTeacherInRoom(), c.teacherInRoom);
        EXPECT_EQ(room->documentVM()->docSet().empty(), c.documentsClosed);
        pane.reset();
        rooms.clear();
        MainQueue::shared()->poll();
    }
}

TEST_F(DocumentPaneTest, PermissionsDecideWhatTakesTouchesAndTheWhiteboardArea) {
    // A whiteboard made but never connected: its areas exist locally (a numeric user id, as the
    // whiteboard carries them).
    auto room = madeRoom("1001");
    ASSERT_FALSE(room->doodleVM()->createDoodleWithServerUrl(std::nullopt, "0", {}));
    joinPane({640, 360}, room);
    const std::string area = room->doodleVM()->documentDoodleAreaId();
    ASSERT_FALSE(area.empty()) << "the join puts the document's whiteboard area into the overlay";
    // Both layers refuse touches after a join until a permission is given.
    EXPECT_FALSE(pane->coursewareView()->isUserInteractionEnabled());
    EXPECT_FALSE(pane->doodleView()->isUserInteractionEnabled());

    pane->documentPermissionChanged(true);
    EXPECT_TRUE(pane->documentPermission());
    EXPECT_TRUE(pane->coursewareView()->isUserInteractionEnabled());
    pane->doodlePermissionChanged(true);
    EXPECT_TRUE(pane->doodlePermission());
    EXPECT_TRUE(pane->doodleView()->isUserInteractionEnabled());
    // The drawing permission has to land in two places, the view's touch flag and the user's right
    // on the whiteboard area; withdrawing it must undo both.
    EXPECT_TRUE(room->doodleVM()->isUserEnabledOnArea(area));

    pane->doodlePermissionChanged(false);
    EXPECT_FALSE(pane->doodleView()->isUserInteractionEnabled());
    EXPECT_FALSE(room->doodleVM()->isUserEnabledOnArea(area));
    pane->documentPermissionChanged(false);
    EXPECT_FALSE(pane->coursewareView()->isUserInteractionEnabled());
}

TEST_F(DocumentPaneTest, APermissionGivenBeforeTheJoinHoldsAfterIt) {
    // joinPane cannot be used here: it builds a new pane, which would lose the permissions given
    // before the join.
    pane = std::make_shared<QVTDocumentViewController>(context);
    pane->documentPermissionChanged(true);
    pane->doodlePermissionChanged(true);
    pane->view()->setFrame({{0, 0}, {640, 360}});
    showView(pane->view());
    pane->setLiveRoom(madeRoom());
    pane->roomDidJoin(std::nullopt);
    EXPECT_TRUE(pane->coursewareView()->isUserInteractionEnabled());
    EXPECT_TRUE(pane->doodleView()->isUserInteractionEnabled());
}

TEST_F(DocumentPaneTest, QuestionBankScoresReachTheDelegateOnceHoweverOftenTheProxiesAreSetUp) {
    auto proxy = std::make_shared<QVTDocumentVMQuestionBankDelegateProxy>();
    pane = std::make_shared<QVTDocumentViewController>(context);
    pane->delegate = log;
    pane->setDocumentVMQuestionBankDelegateProxy(proxy);
    pane->setupDelegateProxy();
    pane->setupDelegateProxy();  // the room sets up again after a refresh
    // One "score 3" after two set-ups shows that the second replaces the first subscription; if
    // they added up, the score would be heard twice.
    proxy->questionBankAddScore(3);
    EXPECT_EQ(log->take(), (std::vector<std::string>{"score 3"}));
    // Cleared proxies: a new set-up subscribes to nothing, and the old proxy reaches nobody.
    pane->setDocumentVMQuestionBankDelegateProxy({});
    pane->setupDelegateProxy();
    proxy->questionBankAddScore(4);
    EXPECT_TRUE(log->take().empty());
    // A pane that is gone hears nothing either.
    pane->setDocumentVMQuestionBankDelegateProxy(proxy);
    pane->setupDelegateProxy();
    pane.reset();
    // The test still holds both the proxy and the log, so a subscription that outlived the pane
    // would show up as "score 5".
    proxy->questionBankAddScore(5);
    EXPECT_TRUE(log->take().empty());
}

TEST_F(DocumentPaneTest, FollowsTheLatestFullScreenSwitchOnly) {
    pane = std::make_shared<QVTDocumentViewController>(context);
    Subject<bool> first, second;
    pane->followFullScreen(first);
    first.sendNext(true);
    EXPECT_TRUE(pane->isFullScreen());
    pane->followFullScreen(second);
    // Sends the opposite of the pane's present state, so a leftover subscription to the first
    // switch would be visible. The second switch has sent nothing yet, and following it leaves the
    // state as it was.
    first.sendNext(false);
    EXPECT_TRUE(pane->isFullScreen()) << "the replaced switch no longer reaches the pane";
    second.sendNext(false);
    EXPECT_FALSE(pane->isFullScreen());
    pane.reset();
    second.sendNext(true);  // nothing left to reach
}

TEST_F(DocumentPaneTest, ClassInfoIsKeptAndALoginElsewhereClearsWithoutCrashing) {
    pane = std::make_shared<QVTDocumentViewController>(context);
    pane->loadClassInfo(boost::json::object{{"roomId", "R1"}});
    EXPECT_EQ(pane->classInfo().at("roomId").as_string(), "R1");
    EXPECT_TRUE(pane->noteBoardAreaID().empty());
    // These last three calls run on a pane that was never given a room. Nothing is checked after
    // them; the test passes if they return.
    pane->didLoginOnOtherDevice();
    pane->hiddenIndicatorLayer();
    pane->updateRoomClassStatus(QVTHostClassStatusInClass, 0);
}

TEST_F(DocumentPaneTest, AnEndedClassDoesNotFollowTheFullScreenSwitch) {
    context->classInfo->classStatus = QVTHostClassStatusEnded;
    pane = std::make_shared<QVTDocumentViewController>(context);
    Subject<bool> sidebar;
    pane->followFullScreen(sidebar);
    // The same steps turn full screen on in the earlier switch test, so the ended status set at
    // the top is what holds it back.
    sidebar.sendNext(true);
    EXPECT_FALSE(pane->isFullScreen());
}

}  // namespace
}  // namespace qvt
