// What the courseware pane puts over itself and the room: the quiz answer window, the interaction
// pages and the classroom tools, each where the room's layout says, and what passes up to the room.

#include "LiveUI/Courseware/QVTDocumentViewController.h"

#include "Base/Core/QVTRoomInfo.h"
#include "LiveCore/Component/Report/QVTDataReporter.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/Model/ActivityMessages.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveUI/Courseware/Tools/QVTDocumentClassroomTools.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/View/QVTWebViewErrorView.h"
#include "LiveUI/support/ScreenTest.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/UIButton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

// The room as the pane sees it: a root filling the window, the top-level view inside it.
class OverlayRoom : public QVTDocumentViewControllerDelegate {
public:
    // The two accessors return different views, so a test can tell whether something was laid over
    // the whole room or inside the top-level view.
    std::shared_ptr<UIView> roomToastView() override { return root; }
    std::shared_ptr<UIView> roomTopLevelView() override { return top; }
    void questionBankStart() override { calls.emplace_back("quiz start"); }
    void questionBankAddScore(std::int64_t s) override { calls.push_back("score " + std::to_string(s)); }
    void requestLargeClassScore() override { calls.emplace_back("class score"); }
    void onRedPacketAward(const boost::json::object& a) override { calls.push_back("award " + boost::json::serialize(a)); }
    void documentVCScrollToUser(const boost::json::value& u) override { calls.push_back("scroll " + boost::json::serialize(u)); }
    void documentVCCloseHighLight() override { calls.emplace_back("close highlight"); }
    // Hands over the log and leaves it empty, so the next check sees just the calls made since
    // this one. Calls from earlier steps stay in the log until someone takes them.
    std::vector<std::string> take() { return std::exchange(calls, {}); }

    std::shared_ptr<UIView> root = std::make_shared<UIView>();
    std::shared_ptr<UIView> top = std::make_shared<UIView>();
    std::vector<std::string> calls;
};

// A family's answer-window frames.
class FramedPane : public QVTDocumentViewController {
public:
    using QVTDocumentViewController::QVTDocumentViewController;
    // Each hook answers with a different rectangle, so the frame a window ends up with shows which
    // hook the pane asked. This one also depends on the full-screen flag at the moment it is
    // called.
    CGRect getAnswerViewDefaultFrame() override { return isFullScreen() ? CGRect{{0, 0}, {1024, 768}} : CGRect{{10, 20}, {300, 200}}; }
    CGRect getNewAnswerViewDefaultFrame() override { return {{0, 0}, {400, 300}}; }
    CGRect getAnswerViewFrameWithSize(CGSize size) override { return {{5, 5}, size}; }
};

class OverlayPage final : public QVTDocumentInteractionView {
public:
    explicit OverlayPage(std::uint64_t kind) : kind_(kind) {}
    std::uint64_t interactionType() const override { return kind_; }
    std::shared_ptr<UIView> view() override { return view_; }

private:
    std::uint64_t kind_;
    std::shared_ptr<UIView> view_ = std::make_shared<UIView>();
};

class OverlayPages final : public QVTDocumentCourseWareFactory {
public:
    // No courseware is built; the tests need just the interaction pages from this factory.
    std::shared_ptr<QVTDocumentCourseWare> makeCourseWare(QVTCourseWareKind) override { return nullptr; }
    std::shared_ptr<QVTDocumentInteractionView> makeInteractionView(std::uint64_t kind) override {
        // The page keeps the kind it was asked for and owns one plain view, so repeated view()
        // calls return the same object and can be compared by pointer.
        return std::make_shared<OverlayPage>(kind);
    }
};

// The tools as the room hands them in: each view the pane is asked to place, a responder view that
// shows or not.
class OverlayTools final : public QVTDocumentClassroomTools {
public:
    // Keeps the api name and drops the payload, so the tests can check which messages arrive but
    // not what they carried.
    void onToolMessage(std::string_view api, const boost::json::object&) override { messages.emplace_back(api); }
    void closeTools() override { messages.emplace_back("close all"); }
    void closeDice() override { messages.emplace_back("close dice"); }
    std::shared_ptr<UIView> responderView() override { return responder; }
    void setDiceMovingRange(CGRect r) override { diceRange = r; }
    void setTimerMovingRange(CGRect r) override { timerRange = r; }
    // Returns whatever range was stored last, whether the pane set it or a test wrote timerRange
    // directly.
    CGRect timerMovingRange() override { return timerRange; }

    std::vector<std::string> messages;
    std::shared_ptr<UIView> responder = std::make_shared<UIView>(CGRect{{0, 0}, {200, 120}});
    CGRect diceRange{}, timerRange{};
};

class PaneOverlays : public testing::ScreenTest {
protected:
    // The room is still null at this point; joinRoom fills the member later.
    PaneOverlays() { endAfterTest(room); }

    // The pane at (100, 50) 640 × 360 in the top-level view, the room filling the window.
    void openPane(bool withDelegate = true) {
        // The delegate, the host views and the pane's frame are set before the pane is presented.
        // The top-level view fills the root from the origin, so the pane's rectangle reads (100,
        // 50) 640 × 360 in either of them. The proxies are handed over here, but tests that fire
        // them without joining a room call setupDelegateProxy themselves.
        pane = std::make_shared<FramedPane>(context);
        if (withDelegate) pane->delegate = host;
        host->root->setFrame(window->bounds());
        host->top->setFrame(host->root->bounds());
        host->root->addSubview(host->top);
        showView(host->root);
        pane->view()->setFrame({{100, 50}, {640, 360}});
        present(pane, host->top);
        pane->setDocumentVMQuestionBankDelegateProxy(quiz);
        pane->setDocumentVMInteractionDelegateProxy(pages);
        pane->setClassroomTools(tools);
        pump();
    }

    // A made room whose interaction pages are plain views; the pane joined into it.
    void joinRoom() {
        auto info = QVTRoomInfo::initWithRoomID("R1", "A1", "Maths", QVTUser::initWithUID("T1", 2),
                                                QVTCoreRoomTypeSmallClass, QVTClassStatusInClass,
                                                QVTRoomModuleDocument | QVTRoomModuleDoodle);
        // The callback shares ownership of this slot. If the wait below fails and the function
        // returns, a late reply still writes to live memory instead of a dead stack frame.
        auto made = std::make_shared<std::shared_ptr<QVTLiveRoom>>();
        QVTLiveRoom::createRoomWithInfo(info, QVTUser::initWithUIDToken("U1", "tok", "Ann", "", 1), context->services.core,
                                        [made](std::shared_ptr<QVTLiveRoom> r, std::optional<QVTError>) { *made = r; });
        // A failed ASSERT leaves this helper but not the test that called it, which is why callers
        // wrap joinRoom in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(runUntil([&] { return static_cast<bool>(*made); }));
        room = *made;
        // Works on a copy of the services and swaps just the factory, so the rest stay as the room
        // made them. This comes before the pane gets the room, so pages made from then on come
        // from OverlayPages.
        auto s = room->documentVM()->services();
        s.factory = std::make_shared<OverlayPages>();
        room->documentVM()->setServices(std::move(s));
        pane->setLiveRoom(room);
        pane->roomDidJoin(std::nullopt);
        pane->setupDelegateProxy();
        pump();
    }

    std::shared_ptr<OverlayRoom> host = std::make_shared<OverlayRoom>();
    std::shared_ptr<QVTDocumentVMQuestionBankDelegateProxy> quiz = std::make_shared<QVTDocumentVMQuestionBankDelegateProxy>();
    std::shared_ptr<QVTDocumentVMInteractionDelegateProxy> pages = std::make_shared<QVTDocumentVMInteractionDelegateProxy>();
    std::shared_ptr<OverlayTools> tools = std::make_shared<OverlayTools>();
    std::shared_ptr<FramedPane> pane;
    std::shared_ptr<QVTLiveRoom> room;
};

// ---- Quiz answer window ----

TEST_F(PaneOverlays, AQuizOpensOneWindowOverTheRoomFramedByTheKindOfStart) {
    openPane();
    pane->setupDelegateProxy();
    auto first = std::make_shared<UIView>();
    quiz->questionBankStart(first, true);
    auto window1 = pane->answerView();
    ASSERT_TRUE(window1);
    EXPECT_EQ(window1->superview(), host->root);  // over the whole room: the top-level view's superview
    // A start flagged true takes the frame of the new-answer hook, here 400 × 300 at the origin.
    EXPECT_EQ(window1->frame(), CGRect({{0, 0}, {400, 300}}));
    EXPECT_EQ(host->take(), std::vector<std::string>{"quiz start"});
    // A second start replaces the window; an online test takes the default frame.
    quiz->questionBankStart(std::make_shared<UIView>(), false);
    EXPECT_FALSE(window1->superview());
    ASSERT_NE(pane->answerView(), window1);
    EXPECT_EQ(pane->answerView()->frame(), CGRect({{10, 20}, {300, 200}}));
    // The last subview is drawn in front, so the replacement window lies above the top-level view.
    EXPECT_EQ(host->root->subviews().back(), pane->answerView());
    // Hide and show keep the frame; a size request shows a hidden window at the asked size.
    quiz->questionBankShowWindow({{"type", "hide"}});
    EXPECT_TRUE(pane->answerView()->isHidden());
    // A type that is not recognised leaves the window as it was, in this case hidden.
    quiz->questionBankShowWindow({{"type", "other"}});
    EXPECT_TRUE(pane->answerView()->isHidden());
    quiz->questionBankChangeFrame({320, 240});
    EXPECT_FALSE(pane->answerView()->isHidden());
    EXPECT_EQ(pane->answerView()->frame(), CGRect({{5, 5}, {320, 240}}));
    quiz->questionBankAddScore(7);
    // The log was last emptied before the second start, so that start's call comes ahead of the
    // score.
    EXPECT_EQ(host->take(), (std::vector<std::string>{"quiz start", "score 7"}));
    // The teacher's close and a stop both end it.
    auto shown = pane->answerView();
    quiz->questionBankWillCloseReason(0);
    EXPECT_FALSE(pane->answerView());
    EXPECT_FALSE(shown->superview());
    quiz->questionBankStart(std::make_shared<UIView>(), false);
    quiz->questionBankStop();
    EXPECT_FALSE(pane->answerView());
}

TEST_F(PaneOverlays, WithoutARoomDelegateTheWindowIsMadeButNotShown) {
    openPane(false);
    pane->setupDelegateProxy();
    quiz->questionBankStart(std::make_shared<UIView>(), true);
    ASSERT_TRUE(pane->answerView());
    // The frame is still computed from the new-answer hook; what the missing delegate takes away
    // is the view to put the window in.
    EXPECT_FALSE(pane->answerView()->superview());
    EXPECT_EQ(pane->answerView()->frame(), CGRect({{0, 0}, {400, 300}}));
}

TEST_F(PaneOverlays, AFailedPageGetsARetryFaceThatReloadsAndGoesWithTheNextLoad) {
    openPane();
    pane->setupDelegateProxy();
    quiz->questionBankStart(std::make_shared<UIView>(), false);
    quiz->questionBankDidLoad(QVTError("NSURLErrorDomain", -1009));
    auto retry = pane->retryViewIfAny();
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->superview(), pane->answerView());
    EXPECT_TRUE(retry->closeButtonHidden());
    // A load without an error clears the retry view, both from the pane's own reference and from
    // the window.
    quiz->questionBankDidLoad(std::nullopt);
    EXPECT_FALSE(pane->retryViewIfAny());
    EXPECT_FALSE(retry->superview());
}

TEST_F(PaneOverlays, TheFullScreenSwitchReframesTheWindowATenthOfASecondLater) {
    openPane();
    pane->setupDelegateProxy();
    // No window: only the flag changes.
    pane->documentFullScreenChanged(true);
    // Waits past the delay, so a re-frame that comes due without a window is exercised too.
    passTime(0.2);
    EXPECT_TRUE(pane->isFullScreen());
    pane->documentFullScreenChanged(false);
    // Opened as a new answer, re-framed from the default hook (not the new-answer one).
    quiz->questionBankStart(std::make_shared<UIView>(), true);
    pane->documentFullScreenChanged(true);
    // Right after the switch the window still has its opening frame. Once the delay has passed,
    // the default hook is asked with the flag already on and gives 1024 × 768.
    EXPECT_EQ(pane->answerView()->frame(), CGRect({{0, 0}, {400, 300}}));
    passTime(0.15);
    EXPECT_EQ(pane->answerView()->frame(), CGRect({{0, 0}, {1024, 768}}));
}

TEST_F(PaneOverlays, DraggingTheWindowStopsHalfItsSizeFromEachEdgeOfTheRoom) {
    openPane();
    pane->setupDelegateProxy();
    quiz->questionBankStart(std::make_shared<UIView>(), false);  // 300 × 200 at (10, 20)
    pane->answerWebViewAddPanGestureRecognizer();
    struct Case {
        const char* name;
        CGPoint drag;
        CGPoint centre;
    };
    const CGSize room = host->top->bounds().size;  // the pane's superview
    // The window starts centred at (160, 120), so a drag of (100, 50) ends at (260, 170). Going
    // too far left and up stops at half its size, (150, 100). Going too far right and down stops
    // the same distance from the room's far edges.
    const Case cases[] = {
        {"inside", {100, 50}, {260, 170}},
        {"past the left and top", {-2000, -2000}, {150, 100}},
        {"past the right and bottom", {5000, 5000}, {room.width - 150, room.height - 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same place; otherwise the clamped position of one would shift
        // the next.
        pane->answerView()->setFrame({{10, 20}, {300, 200}});
        // A recogniser whose translation is the drag.
        UIPanGestureRecognizer pan;
        pan.setTranslation(c.drag, pane->view().get());
        pane->answerWebViewPanGRAction(pan);
        EXPECT_EQ(pane->answerView()->center(), c.centre);
        // The handler zeroes the translation once it has used it. Translations accumulate over a
        // gesture, so without this the next event would add the same distance again.
        EXPECT_EQ(pan.translationInView(pane->view().get()), CGPoint({0, 0}));
    }
}

// ---- Interaction pages ----

TEST_F(PaneOverlays, ARedPacketTakesTheContainerAndShrinksToItsCentreWhenItCloses) {
    openPane();
    ASSERT_NO_FATAL_FAILURE(joinRoom());
    pages->newInteractionWillDidLoad();
    pump();
    auto page = room->documentVM()->existingInteractionPage(3)->view();
    auto container = pane->containerView();
    ASSERT_EQ(page->superview(), container);
    const CGRect b = container->bounds();
    // The page enters at zero size on the container's centre, and the load callback grows it to
    // the full bounds.
    EXPECT_EQ(page->frame(), CGRect({{b.midX(), b.midY()}, {0, 0}}));
    pages->newInteractionDidLoad();
    pump();
    EXPECT_EQ(page->frame(), b);
    pages->newInteractionWillRemove();
    pump();
    // Closing shrinks the page but leaves it in the container, unlike the online reading page,
    // which is detached on removal.
    EXPECT_EQ(page->superview(), container);
    EXPECT_EQ(page->frame(), CGRect({{b.midX(), b.midY()}, {0, 0}}));
}

TEST_F(PaneOverlays, OnlineReadingCoversTheContainerWithoutTakingTouches) {
    openPane();
    ASSERT_NO_FATAL_FAILURE(joinRoom());
    pages->interactionDidLoad();
    pump();
    auto page = room->documentVM()->existingInteractionPage(1)->view();
    ASSERT_EQ(page->superview(), pane->containerView());
    EXPECT_FALSE(page->isUserInteractionEnabled());
    EXPECT_EQ(page->frame(), pane->containerView()->bounds());
    // There is no pump before the next check, so the page has to be detached within the call
    // itself.
    pages->interactionWillRemove();
    EXPECT_FALSE(page->superview());
}

TEST_F(PaneOverlays, TheInClassPageCoversTheCoursewareInClassAndTheRoomInAReplay) {
    for (const std::uint64_t status : {QVTHostClassStatusInClass, QVTHostClassStatusEnded}) {
        SCOPED_TRACE(status);
        // Set before openPane, because the pane is built from this context and the status decides
        // which view will hold the page.
        context->classInfo->classStatus = status;
        openPane();
        ASSERT_NO_FATAL_FAILURE(joinRoom());
        QVTRedPacketMessage start;
        start.command = QVTRedPacketCommand{};
        start.command->cmd = "start";
        room->documentVM()->classInRedPacketMessage(start);
        pages->classInteractionDidLoad();
        pump();
        auto page = room->documentVM()->existingInteractionPage(4)->view();
        EXPECT_TRUE(page->isUserInteractionEnabled());
        if (status == QVTHostClassStatusEnded) {
            // In a replay the page becomes the room's frontmost view and fills the root. In class
            // it goes into the top-level view, with the courseware's bounds converted to that
            // view's coordinates.
            EXPECT_EQ(page->superview(), host->root);
            EXPECT_EQ(page->frame(), host->root->bounds());
            EXPECT_EQ(host->root->subviews().back(), page);
        } else {
            EXPECT_EQ(page->superview(), host->top);
            const auto courseware = pane->coursewareView();
            EXPECT_EQ(page->frame(), courseware->convertRectToView(courseware->bounds(), host->top.get()));
        }
        pages->classInteractionRemove();
        EXPECT_FALSE(page->superview());
        // The host views are shared by both passes, so the first pass's pane and room are released
        // and the views detached before openPane runs again. Polling then lets work already queued
        // on the main queue run before the next pane exists.
        pane.reset();
        room.reset();
        host->top->removeFromSuperview();
        host->root->removeFromSuperview();
        MainQueue::shared()->poll();
    }
}

TEST_F(PaneOverlays, TheRollCallCardFloatsCentredOverThePaneAtTheDevicesSize) {
    openPane();
    ASSERT_NO_FATAL_FAILURE(joinRoom());
    QVTRandomRollCallMessage show;
    show.command = QVTRandomRollCallCommand{};
    show.command->cmd = "show";
    room->documentVM()->randomRollCallMessage(show);
    // Throws away calls logged during set-up, so the final check counts just those made by the two
    // closes.
    host->take();
    pages->randomRollStudentInteractionDidLoad();
    auto card = room->documentVM()->existingInteractionPage(5);
    auto cardView = card->view();
    ASSERT_EQ(cardView->superview(), host->top);
    EXPECT_EQ(host->top->subviews().back(), cardView);
    EXPECT_EQ(cardView->bounds().size, QVTDocumentViewController::kRollCallCardPad);  // the default device is a pad
    EXPECT_EQ(cardView->center(), CGPoint({host->top->bounds().midX(), host->top->bounds().midY()}));
    // The card may move within the pane's rectangle, expressed in the top-level view's
    // coordinates, though it is centred on the whole top-level view.
    EXPECT_EQ(card->movingRange(), CGRect({{100, 50}, {640, 360}}));
    // The student's own close keeps the card for the next roll call; the teacher's drops it.
    pages->randomRollStudentInteractionRemoveForTeacher(false);
    EXPECT_FALSE(cardView->superview());
    // The same page object remains with the view model after the student's close; just its view
    // has left the screen.
    EXPECT_EQ(room->documentVM()->existingInteractionPage(5), card);
    pages->randomRollStudentInteractionRemoveForTeacher(true);
    EXPECT_FALSE(room->documentVM()->existingInteractionPage(5));
    // Both kinds of close tell the room to drop the highlight, hence the two entries.
    EXPECT_EQ(host->take(), (std::vector<std::string>{"close highlight", "close highlight"}));
}

TEST_F(PaneOverlays, OutOfAViewHierarchyTheRollCallCardStaysAway) {
    openPane();
    ASSERT_NO_FATAL_FAILURE(joinRoom());
    // Detached after the join, so the card exists but the pane has no superview to place it in.
    // Its moving range then stays zero.
    pane->view()->removeFromSuperview();
    QVTRandomRollCallMessage show;
    show.command = QVTRandomRollCallCommand{};
    show.command->cmd = "show";
    room->documentVM()->randomRollCallMessage(show);
    pages->randomRollStudentInteractionDidLoad();
    auto card = room->documentVM()->existingInteractionPage(5);
    EXPECT_FALSE(card->view()->superview());
    EXPECT_EQ(card->movingRange(), CGRectZero);
}

TEST_F(PaneOverlays, ReportsThatOnlyPassThroughReachTheRoom) {
    openPane();
    pane->setupDelegateProxy();
    pages->documentRedPacketAward({{"userId", 7}, {"rcnt", 2}});
    pages->randomRollStudentInteractionScrollToUser(boost::json::value("u9"));
    pages->randomRollStudentInteractionCloseHighLight();
    pages->requestLargeClassScore();
    // The log is compared whole, which fixes the order of the calls as well as the serialized
    // payloads.
    EXPECT_EQ(host->take(), (std::vector<std::string>{R"(award {"userId":7,"rcnt":2})", R"(scroll "u9")",
                                                      "close highlight", "class score"}));
}

// ---- Classroom tools ----

TEST_F(PaneOverlays, ToolsGoOverTheRoomAndTheRaceToAnswerStaysOnTop) {
    openPane();
    ASSERT_NO_FATAL_FAILURE(joinRoom());
    auto dice = std::make_shared<UIView>(CGRect{{0, 0}, {100, 100}});
    // The race is not shown: the dice goes on top, centred on the courseware, its range the pane.
    pane->diceViewModelAttachDiceView(dice);
    pump();
    ASSERT_EQ(dice->superview(), host->top);
    EXPECT_EQ(host->top->subviews().back(), dice);
    // The dice is centred on the courseware but may move over the whole pane, whose rectangle is
    // given in the top-level view's coordinates.
    EXPECT_EQ(tools->diceRange, CGRect({{100, 50}, {640, 360}}));
    const auto courseware = pane->coursewareView();
    const CGRect c = courseware->convertRectToView(courseware->bounds(), host->top.get());
    EXPECT_EQ(dice->center(), CGPoint({c.midX(), c.midY()}));
    // The race shows: a timer goes below it.
    pane->responderViewModelAttachResponderView(tools->responder);
    auto timer = std::make_shared<UIView>(CGRect{{0, 0}, {120, 40}});
    pane->timerViewModelAttachTimerView(timer);
    pump();
    const auto& subviews = host->top->subviews();
    EXPECT_EQ(subviews.back(), tools->responder);
    // The timer was attached after the race view yet lands directly beneath it, so attaching order
    // alone does not decide the stacking.
    EXPECT_EQ(subviews[subviews.size() - 2], timer);
    // In a small class the timer's corner is at the courseware's top and the container's left.
    const auto container = pane->containerView();
    // The two coordinates come from different views: x from the container's left edge and y from
    // the courseware's top, both converted to the top-level view.
    EXPECT_EQ(timer->frame().origin,
              CGPoint({container->convertRectToView(container->bounds(), host->top.get()).minX(), c.minY()}));
    // Teacher commands reach the tools through the pane.
    context->services.notificationCenter->postNotificationName(
        "MessageServiceNotification", nullptr, {{"api", "timer"}, {"command", {{"cmd", "start"}}}});
    // Here the command is a plain string, where the timer's was an object. The tools receive the
    // timer message and not this one.
    context->services.notificationCenter->postNotificationName("MessageServiceNotification", nullptr,
                                                               {{"api", "dice"}, {"command", "start"}});
    EXPECT_EQ(tools->messages, std::vector<std::string>{"timer"});
}

TEST_F(PaneOverlays, InALargeClassTheTimerSitsAtTheLeftAtItsRangesHeight) {
    // The large-class layout comes from the context's class info; joinRoom still describes the
    // room itself as a small class.
    context->classInfo->roomType = QVTHostRoomTypeLargeClass;
    openPane();
    ASSERT_NO_FATAL_FAILURE(joinRoom());
    tools->timerRange = {{100, 50}, {640, 360}};
    auto timer = std::make_shared<UIView>(CGRect{{0, 0}, {120, 40}});
    pane->timerViewModelAttachTimerView(timer);
    pump();
    // x is the left edge, 0, and not the range's 100. y is the range's top, 50, and the timer
    // keeps its own 120 × 40 size.
    EXPECT_EQ(timer->frame(), CGRect({{0, 50}, {120, 40}}));
}

TEST_F(PaneOverlays, NoToolIsPlacedWithoutARoomOrAPlaceInTheHierarchy) {
    openPane(false);
    auto dice = std::make_shared<UIView>(CGRect{{0, 0}, {100, 100}});
    pane->diceViewModelAttachDiceView(dice);
    pane->responderViewModelAttachResponderView(tools->responder);
    EXPECT_FALSE(dice->superview());
    EXPECT_FALSE(tools->responder->superview());
    // With the delegate back but the view detached, the second attempt shows that a missing
    // superview alone is enough to keep the dice away.
    pane->delegate = host;
    pane->view()->removeFromSuperview();
    pane->diceViewModelAttachDiceView(dice);
    EXPECT_FALSE(dice->superview());
}

TEST_F(PaneOverlays, TheRaceResultToastsAndReportsOnlyTheStudentsOwnWin) {
    // Toasts show only a while after the in-class flag was written.
    context->services.roomManager->setIsInClass(true);
    passTime(6);
    openPane();
    struct Case {
        const char* name;
        std::string uid, userName, text;
        bool reported;
    };
    // A name made of a single space counts as nobody, even with a user id beside it. Any report
    // belongs to the first case, the student's own win.
    const Case cases[] = {
        {"own win", "U1", "Ann", "恭喜你抢答成功", true},
        {"nobody", "", "", "啊哦，无人参与抢答", false},
        {"nobody named", "U7", " ", "啊哦，无人参与抢答", false},
        {"a classmate", "U7", "Bo", "恭喜Bo抢答成功", false},
    };
    context->services.reporter->createBaseInfoWithContext({});
    // The reports are counted as HTTP requests, so the reporter gets its base info and an address
    // before the first result comes in.
    context->services.reporter->setReportBaseUrl("http://report.test/");
    // Counts parameters whose value is "quick_answer", whatever their key, in requests to the
    // critical.gif address. The request list grows throughout the test, so each case compares the
    // count before and after its own result.
    auto raceReports = [&] {
        std::size_t n = 0;
        for (const auto& r : roomServices.http->requests()) {
            if (r.url.find("critical.gif") == std::string::npos) continue;
            for (const auto& [key, value] : r.params)
                if (value == "quick_answer") ++n;
        }
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = raceReports();
        pane->responderViewModelResponderResult(c.uid, c.userName);
        pump();
        // The text is a language text (the tests' table answers the key itself).
        EXPECT_TRUE(viewWithText(c.text));
        EXPECT_EQ(raceReports() - before, c.reported ? 1u : 0u);
    }
}

}  // namespace
}  // namespace qvt
