// The exercise web view's bridge (who it answers, what it hands the page, what reaches the screen)
// and the pane's exercise windows: the service check before a start, the large and the mini window,
// the close check, and which alerts a start takes away.

#include "LiveUI/Courseware/QVTDocumentViewController.h"
#include "LiveUI/Courseware/WebView/QVTWebView.h"
#include "LiveUI/Toolkit/Alert/QVTAlertController.h"
#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/support/ScreenTest.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/UIKit/UIImagePickerController.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIPopoverController.h"
#include "Platform/UIKit/UIWindow.h"
#include "Platform/WebKit/WKWebView.h"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

// The fake HTTP service is given its answers under this path and its requests are looked up by it.
// The start and the close check both ask here, so a test can change the answer between the two.
constexpr const char* kHomework = "/pc/student/custom_homework/detailWithAnswer";
// Scheme, host and port match the default frame in `post()`, which is why a message posted without
// a frame counts as coming from the loaded page.
constexpr const char* kPage = "http://127.0.0.1:8080/pages/exercise/index.html";

// Records the scripts instead of running them.
class ScriptedWebView : public QVTWebView {
public:
    using QVTWebView::QVTWebView;
    // Scripts are kept in the order they were sent. Since nothing runs, an unchanged
    // `scripts.size()` is how a test shows that the page got no answer.
    void evaluateJavaScript(const std::string& script) override { scripts.push_back(script); }
    std::vector<std::string> scripts;
};

// Writes each delegate call down as a short string, with its argument where there is one, so a
// test can compare a whole exchange, order included, in one expectation.
class WebViewCalls : public QVTWebViewDelegate {
public:
    void webViewDelegateOpenCameraUpload() override { calls.emplace_back("camera"); }
    // The callback is stored and not called, which keeps the view waiting for its answer until the
    // test calls `pending` itself.
    void webViewDelegateCloseWindowWithCallback(std::function<void(bool)> cb) override {
        calls.emplace_back("close?");
        pending = std::move(cb);
    }
    void webViewDelegateJSExcuteCloseWindow() override { calls.emplace_back("closed"); }
    void webViewDelegateRefreshLargeWindow() override { calls.emplace_back("result"); }
    void webViewDelegateShowToast(const std::string& t) override { calls.push_back("toast " + t); }
    void webViewDelegateShowBigImage(const std::string& u) override { calls.push_back("image " + u); }
    // Empties the log as it returns it, so each expectation sees only the calls made since the
    // previous `take()`.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
    std::vector<std::string> calls;
    std::function<void(bool)> pending;
};

class ExerciseWebViewTest : public testing::ScreenTest {
protected:
    // Members are initialised before this body runs, so `calls` already exists when it becomes the
    // delegate. The load comes last: it gives the view the page that messages are checked against
    // and the command holding E1.
    ExerciseWebViewTest() {
        context->currentUserInfo->sassStudentId = "S-9";
        context->classInfo->roomID = "R1";
        view = std::make_shared<ScriptedWebView>(context);
        view->delegate = calls;
        view->loadURL(kPage, R"({"exerciseId":"E1"})");
    }
    // Hands the message straight to the view's handler, so its effects can be checked at once
    // without pumping. The body must be valid JSON, because `boost::json::parse` throws on
    // anything else.
    void post(const std::string& body, WKFrameInfo frame = {true, {"http", "127.0.0.1", 8080}}) {
        WKScriptMessage message;
        message.name = "QVTDocJSSDK";
        message.body = boost::json::parse(body);
        message.frameInfo = frame;
        view->userContentControllerDidReceiveScriptMessage(message);
    }

    std::shared_ptr<ScriptedWebView> view;
    std::shared_ptr<WebViewCalls> calls = std::make_shared<WebViewCalls>();
};

// The same setup body is sent throughout the first half and only the frame changes. The refusals
// therefore come from the frame alone, as the accepted fourth post shows.
TEST_F(ExerciseWebViewTest, SetupIsAnsweredOnlyToThePagesMainFrameAndCarriesNoToken) {
    const std::string setup = R"({"message":"setup","body":{},"callback":"window.app.identity"})";
    post(setup, {false, {"http", "127.0.0.1", 8080}});          // a sub-frame
    post(setup, {true, {"https", "evil.example", 0}});         // another origin
    post(setup, {true, {"http", "127.0.0.1", 9999}});          // another port
    EXPECT_TRUE(view->scripts.empty());
    post(setup);
    ASSERT_EQ(view->scripts.size(), 1u);
    const std::string& reply = view->scripts.front();
    // `rfind` with start position 0 can match only at the very beginning, so this is a prefix
    // test: the callback name must directly follow `try{`.
    EXPECT_EQ(reply.rfind("try{window.app.identity(", 0), 0u);
    EXPECT_NE(reply.find("\"student_id\":\"S-9\""), std::string::npos);
    EXPECT_NE(reply.find("\"plenvo_lesson_id\":\"R1\""), std::string::npos);
    // Searches the whole reply, so the token is caught under any key. The reply can't contain a
    // longer word with these letters either, such as a key named "token".
    EXPECT_EQ(reply.find("tok"), std::string::npos) << "no bearer token reaches page script";

    // The entry is a bare host name, while the frame also brings its https scheme. This origin
    // differs from the loaded page's, so only the list can let it in.
    view->allowedHosts = {"exercise.qvtlive.example"};
    post(setup, {true, {"https", "exercise.qvtlive.example", 0}});
    EXPECT_EQ(view->scripts.size(), 2u) << "an allow-listed https origin";
    // The `J` delimiter is needed because the text itself contains a parenthesis followed by a
    // quote, which would end a plain raw string early.
    post(R"J({"message":"setup","body":{},"callback":"alert(document.cookie)"})J");
    post(R"({"message":"setup","body":null,"callback":"cb"})");
    post(R"({"message":"setup","callback":"cb"})");
    EXPECT_EQ(view->scripts.size(), 2u) << "bad callback names and missing bodies get no answer";
}

// The view remembers the exercise id from the last accepted photoLoad and puts it into later
// answers. The order matters: the request comes first, then the failure or the address.
TEST_F(ExerciseWebViewTest, PageRequestsReachTheScreenAndAnswersNameTheExercise) {
    post(R"({"message":"photoLoad","body":{"body":{"exerciseId":"  "}}})");
    EXPECT_TRUE(calls->take().empty()) << "a blank id asks for no photo";
    // The apostrophe shows that the id survives as a double-quoted script string. In single quotes
    // it would end the string after the E.
    post(R"({"message":"photoLoad","body":{"body":{"exerciseId":"E'7"}}})");
    EXPECT_EQ(calls->take(), (std::vector<std::string>{"camera"}));
    view->doExercisesFailWithString("用户取消");
    view->openCameraCallbackWithUrlString("http://127.0.0.1:8080/file/uploaded/1.jpg");
    ASSERT_EQ(view->scripts.size(), 2u);
    EXPECT_NE(view->scripts[0].find("\"E'7\""), std::string::npos);
    EXPECT_NE(view->scripts[1].find("\"http://127.0.0.1:8080/file/uploaded/1.jpg\""), std::string::npos);
    // A blank address produces no script at all, so the count stays at the two answers above.
    view->openCameraCallbackWithUrlString(" ");
    EXPECT_EQ(view->scripts.size(), 2u);

    // Five messages go in and three calls come out: the blank toast and the picture with a file
    // address are dropped. Unlike setup, showResult is accepted without a body.
    post(R"({"message":"showToast","body":{"text":"well done"}})");
    post(R"({"message":"showToast","body":{"text":" "}})");
    post(R"({"message":"showBigImg","body":{"url":"file:///etc/passwd"}})");
    post(R"({"message":"showBigImg","body":{"url":"https://img.example/a.png"}})");
    post(R"({"message":"showResult"})");
    EXPECT_EQ(calls->take(), (std::vector<std::string>{"toast well done", "image https://img.example/a.png", "result"}));
    // Makes the view ignore showResult from here on. Only the `loadURL` below lifts that, even
    // though it loads the same page with a blank command.
    view->cancelEndExercises();
    post(R"({"message":"showResult"})");
    EXPECT_TRUE(calls->take().empty()) << "ignored until the next exercise load";
    view->loadURL(kPage, "");
    EXPECT_EQ(view->strcmd(), R"({"exerciseId":"E1"})") << "a blank command keeps the previous one";
    post(R"({"message":"showResult"})");
    EXPECT_EQ(calls->take(), (std::vector<std::string>{"result"}));
}

// `closeBtnClick()` is called directly, so the second press isn't stopped by the button being
// disabled. The view itself must remember that a question is still open.
TEST_F(ExerciseWebViewTest, TheCloseButtonAsksOnceUntilTheScreenAnswers) {
    view->closeBtnClick();
    view->closeBtnClick();
    EXPECT_EQ(calls->take(), (std::vector<std::string>{"close?"}));
    EXPECT_FALSE(view->closeBtn()->isEnabled());
    // Calling an empty `std::function` throws, so the test stops here if no callback was handed
    // over.
    ASSERT_TRUE(calls->pending);
    calls->pending(false);
    EXPECT_TRUE(view->closeBtn()->isEnabled()) << "whatever the answer, the button works again";
}

TEST_F(ExerciseWebViewTest, OnlyWebPagesLoadAndTheMainFrameStaysOnItsHosts) {
    // The language is stored before the second view is made, so the setting is in place whenever
    // that view reads it.
    context->services.userDefaults->setObject(boost::json::value("en"), "ZRQVTAppLanguageManagerKey");
    auto english = std::make_shared<ScriptedWebView>(context);
    // The parameter has to go in front of the fragment, because everything after `#` belongs to
    // the fragment: `p#/q` becomes `p?lang=en#/q`. With a query already there, as in the next
    // load, it is joined by `&`.
    english->loadURL("http://127.0.0.1:8080/p#/q", "{}");
    EXPECT_EQ(english->url(), "http://127.0.0.1:8080/p?lang=en#/q");
    english->loadURL("http://127.0.0.1:8080/p?a=1", "{}");
    EXPECT_EQ(english->url(), "http://127.0.0.1:8080/p?a=1&lang=en");
    english->loadURL("file:///etc/passwd", "{}");
    EXPECT_EQ(english->url(), "http://127.0.0.1:8080/p?a=1&lang=en") << "not a web page: nothing loads";

    // Another path on the page's own host is allowed. The two refusals below are a foreign host
    // and an address that is not a web page.
    EXPECT_TRUE(view->allowsMainFrameNavigation("http://127.0.0.1:8080/pages/exercise/result.html"));
    EXPECT_FALSE(view->allowsMainFrameNavigation("https://elsewhere.example/"));
    EXPECT_FALSE(view->allowsMainFrameNavigation("javascript:alert(1)"));

    const auto navigation = view->webView()->navigationDelegate();
    ASSERT_TRUE(navigation);
    struct Case {
        long status;
        bool mainFrame;
        WKNavigationResponsePolicy policy;
    };
    // An error status cancels only a main frame load: 404 and 500 are stopped there, while the
    // same 500 in a sub-frame goes through. 304 is not an error and is allowed.
    for (const Case& c : {Case{404, true, WKNavigationResponsePolicy::Cancel}, Case{500, true, WKNavigationResponsePolicy::Cancel},
                          Case{304, true, WKNavigationResponsePolicy::Allow}, Case{500, false, WKNavigationResponsePolicy::Allow}}) {
        SCOPED_TRACE(c.status);
        WKNavigationResponse response;
        response.response.statusCode = c.status;
        response.forMainFrame = c.mainFrame;
        // Starts empty so that a delegate that never decides fails too: an empty optional equals
        // neither policy. The decision must come before the call returns, since it is compared
        // right after.
        std::optional<WKNavigationResponsePolicy> decided;
        navigation->webViewDecidePolicyForNavigationResponse(*view->webView(), response,
                                                             [&](WKNavigationResponsePolicy p) { decided = p; });
        EXPECT_EQ(decided, c.policy);
    }
}

// ---- The pane's windows ----

class ExerciseRoom : public QVTDocumentViewControllerDelegate {
public:
    // The pane puts its exercise windows into this view, which is what `largeShown()` and
    // `miniShown()` check.
    std::shared_ptr<UIView> roomTopLevelView() override { return top; }
    std::shared_ptr<UIView> top = std::make_shared<UIView>();
};

class ExerciseWindowsTest : public testing::ScreenTest {
protected:
    // The room's top view is added first and the pane's view is then inserted at index 0, beneath
    // it. Exercise windows placed in the top view therefore lie over the pane.
    ExerciseWindowsTest() {
        context->currentUserInfo->sassStudentId = "S-9";
        auto root = std::make_shared<UIView>();
        root->setFrame({{0, 0}, {1024, 768}});
        showView(root);
        room->top->setFrame(root->bounds());
        root->addSubview(room->top);
        pane = std::make_shared<QVTDocumentViewController>(context);
        pane->delegate = room;
        pane->view()->setFrame(root->bounds());
        root->insertSubview(pane->view(), 0);
        endAfterTest(pane);
        pump();
    }
    // Time is measured against the answer's own timestamp of 1000, not the device clock: 600 gives
    // a deadline of 1600, still open, and -10 gives 990, already over. `status` goes into the JSON
    // body while the HTTP status stays 200, so 500 means the service refused in an otherwise
    // successful response.
    void answerHomework(long deadlineIn, bool answered, int status = 200) {
        // Captures by copy, because the handler runs after `answerHomework` has returned and its
        // parameters are gone.
        http().on(kHomework, [=](const testing::HTTPTestRequest&) {
            const std::string history = answered ? "[{\"a\":1}]" : "[]";
            return std::optional<testing::HTTPTestAnswer>(testing::HTTPTestAnswer{
                200, "{\"status_code\":" + std::to_string(status) + ",\"data\":{\"deadline_timestamp\":" +
                         std::to_string(1000 + deadlineIn) + ",\"answer_history\":" + history +
                         "},\"meta\":{\"timestamp\":1000}}"});
        });
    }
    testing::FakeHTTPService& http() { return *roomServices.http; }
    // Being in the room's top view is not enough for the large window, as it may sit there hidden.
    // The mini window is judged by its superview alone.
    bool largeShown() const {
        const auto& w = pane->exercisesWebView();
        return w->superview() == room->top && !w->isHidden();
    }
    bool miniShown() const { return pane->exercisesMiniWebView()->superview() == room->top; }

    // Holds no student id: the `student_id` in the request comes from the signed-in user's info.
    // `class_id` goes out under another name, as `org_class_id=C1`.
    static constexpr const char* kCommand =
        R"({"class_id":"C1","assignment_id":"A1","lesson_id":"L1","org_lesson_id":"OL1","exerciseId":"E1"})";
    std::shared_ptr<ExerciseRoom> room = std::make_shared<ExerciseRoom>();
    std::shared_ptr<QVTDocumentViewController> pane;
};

// Runs the start and mini window commands against different deadlines and histories, then checks
// the requests of all the cases together.
TEST_F(ExerciseWindowsTest, TheServiceCheckDecidesTheWindowAndCarriesTheTokenOnlyInTheHeader) {
    struct Case {
        const char* name;
        const char* cmd;
        long deadlineIn;
        bool answered;
        bool large, mini;
    };
    // An open exercise that was already answered shows no window. Once the time is over the large
    // window appears, even when the mini window was asked for.
    const Case cases[] = {
        {"open, not answered", "start", 600, false, true, false},
        {"open, answered", "start", 600, true, false, false},
        {"over, answered", "start", -10, true, true, false},
        {"mini, open", "miniWindow", 600, false, false, true},
        {"mini, over", "miniWindow", -10, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Closes what the previous case opened. Without it a large window left over from one case
        // would count as shown in the next.
        pane->webViewDelegateJSExcuteCloseWindow();
        // The answer must be in place before the command, which asks the service. The window is
        // decided only when the reply has come in, hence the `pump()` before the checks.
        answerHomework(c.deadlineIn, c.answered);
        pane->onReceiveWebAlertViewExercisesWithCmd(c.cmd, std::string(kPage), kCommand);
        pump();
        EXPECT_EQ(largeShown(), c.large);
        EXPECT_EQ(miniShown(), c.mini);
    }
    const auto requests = http().requests(kHomework);
    ASSERT_FALSE(requests.empty());
    for (const auto& r : requests) {
        EXPECT_EQ(r.url.find("tok"), std::string::npos) << r.url;
        // The count is checked first so that a missing header shows up as a failed comparison
        // instead of an exception from `at()`.
        EXPECT_EQ(r.headers.count("authorization") ? r.headers.at("authorization") : "", "Bearer tok");
        EXPECT_NE(r.url.find("student_id=S-9"), std::string::npos) << r.url;
        EXPECT_NE(r.url.find("org_class_id=C1"), std::string::npos) << r.url;
    }
    // The mini window's page adds its parameters as the URL needs them.
    EXPECT_EQ(pane->exercisesMiniWebView()->url(), std::string(kPage) + "?miniWindow=true&version=1");
}

// Two alerts are up at once, one from the room's queue and one from the pane. A second start must
// remove only the pane's.
TEST_F(ExerciseWindowsTest, AStartTakesAwayOnlyThePanesOwnExerciseAlerts) {
    // Someone else's alert, queued by the room (a permission question), is not the exercise's.
    auto roomScreen = std::make_shared<UIViewController>();
    roomScreen->view()->setFrame({{0, 0}, {10, 10}});
    // The room's screen goes into the same window as the pane, so its alert is really presented,
    // as the assertion below confirms.
    room->top->superview()->addSubview(roomScreen->view());
    auto queued = QVTAlertController::alertControllerWithTitle("", "permission", UIAlertControllerStyle::Alert);
    context->services.alertQueue->presentAlertViewController(roomScreen, queued, false);
    pump();
    ASSERT_TRUE(queued->presentingViewController());
    // The pane's own close question.
    answerHomework(600, false);
    pane->onReceiveWebAlertViewExercisesWithCmd("start", std::string(kPage), kCommand);
    pump();
    // The exercise has 600 seconds left, so the pane asks before closing and the large window
    // stays. The callback is empty here; only the alert matters.
    pane->webViewDelegateCloseWindowWithCallback(nullptr);
    passTime(0.5);
    const auto own = pane->ownExerciseAlerts();
    ASSERT_EQ(own.size(), 1u);
    pane->onReceiveWebAlertViewExercisesWithCmd("start", std::string(kPage), kCommand);
    passTime(0.5);
    EXPECT_TRUE(pane->ownExerciseAlerts().empty());
    EXPECT_TRUE(queued->presentingViewController()) << "the room's alert stays";
    // The queue still holds the room's alert as its current one, so the second start did not clear
    // the queue either.
    EXPECT_EQ(context->services.alertQueue->currentAlert(), queued);
}

// However the check ends, the callback must run exactly once, because the web view keeps its close
// button disabled until then.
TEST_F(ExerciseWindowsTest, TheCloseCheckAlwaysGivesTheButtonBack) {
    struct Case {
        const char* name;
        int status;
        long deadlineIn;
        bool closed;
    };
    const Case cases[] = {
        {"over: closes", 200, -10, true},
        {"still open: asks", 200, 600, false},
        {"service says 500: stays", 500, 600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an open, unanswered exercise to get the large window up, whatever the
        // close check is going to hear.
        answerHomework(600, false);
        pane->onReceiveWebAlertViewExercisesWithCmd("start", std::string(kPage), kCommand);
        pump();
        ASSERT_TRUE(largeShown());
        // Replaces the answer between the start and the close check, which ask on the same path. A
        // start under the closing answer would test something else.
        answerHomework(c.deadlineIn, false, c.status);
        int answered = 0;
        // Counts calls and ignores the flag, so two answers fail as well as none. `answered` is
        // captured by reference, and the `pump()` below lets the reply arrive while it still
        // exists.
        pane->webViewDelegateCloseWindowWithCallback([&](bool) { ++answered; });
        pump();
        EXPECT_EQ(answered, 1);
        EXPECT_EQ(!largeShown(), c.closed);
        // Cases two and three leave the window open, and an open exercise also leaves its question
        // up. Both are removed, and half a second passes, before the next case starts.
        pane->webViewDelegateJSExcuteCloseWindow();
        for (const auto& alert : pane->ownExerciseAlerts()) alert->dismissViewControllerAnimated(false);
        passTime(0.5);
    }
}

TEST_F(ExerciseWindowsTest, CorrectLoadsTheResultPageAQuarterSecondLaterWithTheExerciseId) {
    pane->onReceiveWebAlertViewExercisesWithCmd("correct", std::string(kPage) + "?a=1", kCommand);
    // Nothing may be loaded yet: the command only schedules the page. The 0.3 seconds below just
    // clear the quarter-second delay.
    EXPECT_FALSE(pane->exercisesWebView()->url());
    passTime(0.3);
    // The page address already has a query, so the exercise id from the command is joined with
    // `&`.
    EXPECT_EQ(pane->exercisesWebView()->url(), std::string(kPage) + "?a=1&exerciseId=E1");
    pane->webViewDelegateJSExcuteCloseWindow();
    pane->onReceiveWebAlertViewExercisesWithCmd("answerend", std::string(kPage), kCommand);
    EXPECT_FALSE(largeShown()) << "neither window shown: nothing";
}

}  // namespace
}  // namespace qvt

namespace qvt {
namespace {

// The test never sets the page's delegate. The viewer can open only because `setExercisesWebView`
// connects the page to the pane.
TEST_F(ExerciseWindowsTest, AnExercisePagesBigPictureOpensInTheImageViewerThroughThePane) {
    auto page = std::make_shared<ScriptedWebView>(context);
    pane->setExercisesWebView(page);
    // Gives the page its origin; the message's frame below matches its scheme, host and port. The
    // picture's own address has another port and is accepted all the same.
    page->loadURL(kPage, kCommand);
    WKScriptMessage message;
    message.name = "QVTDocJSSDK";
    message.body = boost::json::parse(R"({"message":"showBigImg","body":{"url":"http://127.0.0.1:9/a.png"}})");
    message.frameInfo = {true, {"http", "127.0.0.1", 8080}};
    EXPECT_FALSE(pane->imageViewerIfAny());
    page->userContentControllerDidReceiveScriptMessage(message);
    EXPECT_TRUE(pane->imageViewerIfAny()) << "the picture opens in the viewer";
}

class ExercisePhotoTest : public ExerciseWindowsTest {
protected:
    // Both recording views are built by their member initialisers, after the base fixture has made
    // the pane, and are then swapped in. The picker's settings are static and would carry over
    // from an earlier test, so they are reset.
    ExercisePhotoTest() {
        pane->setExercisesWebView(large);
        pane->setExercisesMiniWebView(mini);
        context->classInfo->appID = "1001";
        context->classInfo->roomID = "20001";
        UIImagePickerController::resetStandIn();
    }
    // Gives an empty string when nothing was sent, since `back()` on an empty vector is undefined.
    // A search in it then simply fails.
    std::string lastReason() const { return large->scripts.empty() ? std::string() : large->scripts.back(); }

    std::shared_ptr<ScriptedWebView> large = std::make_shared<ScriptedWebView>(context);
    std::shared_ptr<ScriptedWebView> mini = std::make_shared<ScriptedWebView>(context);
};

TEST_F(ExercisePhotoTest, ThePageAlwaysHearsWhyNoPhotoComes) {
    struct Case {
        const char* name;
        AVAuthorizationStatus status;
        bool camera;
        const char* reason;
    };
    // Each case has one thing wrong: a camera is present when permission is missing, and
    // permission is given when the camera is missing. The reasons read "camera permission
    // restricted", "no camera permission" and "no camera".
    const Case cases[] = {
        {"restricted", AVAuthorizationStatus::Restricted, true, "相机权限受限"},
        {"denied", AVAuthorizationStatus::Denied, true, "没有相机权限"},
        {"no camera", AVAuthorizationStatus::Authorized, false, "没有相机"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        large->scripts.clear();
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, c.status);
        UIImagePickerController::setSourceTypeAvailable(UIImagePickerControllerSourceType::Camera, c.camera);
        pane->showCamera();
        pump();
        ASSERT_EQ(large->scripts.size(), 1u);
        // The quote is opened but not closed in the search, so the reason must come first in the
        // argument but may be followed by more text.
        EXPECT_NE(lastReason().find(std::string("photoUploadError(\"") + c.reason), std::string::npos) << lastReason();
    }
    // The denied camera's alert speaks of the camera.
    auto alert = context->services.alertQueue->currentAlert();
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->message().value_or("").find("相机"), std::string::npos);

    large->scripts.clear();
    UIImagePickerController::setSourceTypeAvailable(UIImagePickerControllerSourceType::PhotoLibrary, false);
    // The reason, "no permission for the photo library", is expected at once, without pumping.
    pane->showPhotoLibrary();
    EXPECT_NE(lastReason().find("图库没权限"), std::string::npos);
}

TEST_F(ExercisePhotoTest, APickedPhotoIsShrunkUploadedWithTheBearerHeaderAndItsAddressGoesToThePage) {
    // 1366 wide is the limit itself and stays untouched. A photo of 4000 by 3000 is scaled by
    // 1366/4000 = 0.3415, which makes the height 1024.5; the tolerance of 1 leaves room for
    // rounding.
    EXPECT_EQ(QVTDocumentViewController::photoForUpload(UIImage::placeholderNamed("photo", {1366, 800}))->size(), CGSize({1366, 800}));
    const CGSize shrunk = QVTDocumentViewController::photoForUpload(UIImage::placeholderNamed("photo", {4000, 3000}))->size();
    EXPECT_NEAR(shrunk.width, 1366, 1);
    EXPECT_NEAR(shrunk.height, 1024.5, 1);

    http().onJSON("/file/upload", R"({"data":{"oss":"https://files.example/1.jpg"}})");
    // Stands in for the user at the picker: an image means it was chosen, and `std::nullopt` means
    // the picker was cancelled.
    UIImagePickerController::setAnswerer([](UIImagePickerControllerSourceType) {
        return std::optional<std::shared_ptr<UIImage>>(UIImage::placeholderNamed("photo", {4000, 3000}));
    });
    pane->showPhotoLibrary();
    passTime(1);
    const auto uploads = http().requests("/file/upload");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads.front().headers.at("authorization"), "Bearer tok");
    EXPECT_EQ(uploads.front().url.find("tok"), std::string::npos);
    // In a multipart body a blank line separates a field's header from its value, so this checks
    // the name and the value together.
    EXPECT_NE(uploads.front().body.find("name=\"provider\"\r\n\r\nexercises"), std::string::npos);
    EXPECT_NE(lastReason().find("photoUploadcallback('fileName',\"https://files.example/1.jpg\""), std::string::npos)
        << lastReason();

    // Blank upload fields: the page hears it instead of waiting.
    context->classInfo->appID = " ";
    pane->showPhotoLibrary();
    passTime(1);
    // The count is still the one from the first upload: with a blank app id no request goes out,
    // and the page is told "upload failed".
    EXPECT_EQ(http().requests("/file/upload").size(), 1u);
    EXPECT_NE(lastReason().find("上传失败"), std::string::npos);
    // Cancelled.
    UIImagePickerController::setAnswerer([](UIImagePickerControllerSourceType) { return std::nullopt; });
    pane->showPhotoLibrary();
    passTime(1);
    EXPECT_NE(lastReason().find("用户取消"), std::string::npos);
}

TEST_F(ExercisePhotoTest, ThePadsSheetPointsAtThePanesAnchorAndAClosedPickerKeepsTheDeviceAwake) {
    pane->webViewDelegateOpenCameraUpload();
    pump();
    auto sheet = std::dynamic_pointer_cast<UIAlertController>(context->services.alertQueue->currentAlert());
    ASSERT_TRUE(sheet);
    // On a pad UIKit needs an anchor for an action sheet. The sheet holds its source view weakly,
    // hence the `lock()`.
    EXPECT_EQ(sheet->popoverPresentationController().sourceView.lock(), pane->ipadPopSourceView());
    sheet->dismissViewControllerAnimated(false);
    pump();

    // Set to false first, so the true at the end can only come from the pane after the picker has
    // closed.
    UIApplication::sharedApplication().setIdleTimerDisabled(false);
    UIImagePickerController::setAnswerer([](UIImagePickerControllerSourceType) { return std::nullopt; });
    pane->showPhotoLibrary();
    passTime(0.5);
    EXPECT_NE(lastReason().find("用户取消"), std::string::npos);
    passTime(1.5);
    EXPECT_TRUE(UIApplication::sharedApplication().isIdleTimerDisabled()) << "a second after the picker went";
}

// No answerer is set, so the picker stays up and the test plays the user with taps and
// `pickImage`.
TEST_F(ExercisePhotoTest, ThePadsPhotoLibraryIsAPopOverAimedAtTheAnchorAndClosingItCancels) {
    UIApplication::sharedApplication().setIdleTimerDisabled(false);
    pane->showPhotoLibrary();
    pump();
    // Keeps its own reference, because the pane drops the pop-over when it closes and the test
    // still asks it afterwards whether it is visible.
    auto popover = pane->popover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(popover->isPopoverVisible());
    auto picker = std::dynamic_pointer_cast<UIImagePickerController>(popover->contentViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->sourceType(), UIImagePickerControllerSourceType::PhotoLibrary);
    EXPECT_TRUE(picker->allowsEditing());
    EXPECT_FALSE(pane->presentedViewController()) << "not presented over the pane as well";
    const CGRect box = popover->popoverFrame();
    EXPECT_TRUE(window->bounds().contains(box)) << "inside the window";
    EXPECT_GT(box.size.width, 0);
    EXPECT_TRUE(picker->view()->window()) << "the picker is on screen, inside the box";

    // A tap inside the box is the picker's, not a close.
    tapAt({box.midX(), box.midY()});
    passTime(0.5);
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_TRUE(large->scripts.empty());

    // A tap beside the box closes it: the page hears the cancel once.
    const CGPoint outside = box.minX() > 20 ? CGPoint{box.minX() / 2, box.midY()} : CGPoint{box.maxX() + 10, box.midY()};
    tapAt(outside);
    passTime(0.5);
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_FALSE(picker->view()->window());
    EXPECT_FALSE(pane->popover());
    ASSERT_EQ(large->scripts.size(), 1u);
    EXPECT_NE(lastReason().find("用户取消"), std::string::npos) << lastReason();
    // Half a second after the tap the device may still sleep; one more second takes it past the
    // delay.
    EXPECT_FALSE(UIApplication::sharedApplication().isIdleTimerDisabled());
    passTime(1);
    EXPECT_TRUE(UIApplication::sharedApplication().isIdleTimerDisabled()) << "a second after the pop-over went";

    // A picture chosen in the pop-over closes it and goes up; no cancel.
    http().onJSON("/file/upload", R"({"data":{"oss":"https://files.example/2.jpg"}})");
    pane->showPhotoLibrary();
    pump();
    ASSERT_TRUE(pane->popover());
    popover = pane->popover();
    std::dynamic_pointer_cast<UIImagePickerController>(popover->contentViewController())
        ->pickImage(UIImage::placeholderNamed("photo", {800, 600}));
    passTime(1);
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_FALSE(pane->popover());
    // One script is the earlier cancel and the other this upload. Closing the pop-over after a
    // choice must not report a cancel too, which would make three.
    ASSERT_EQ(large->scripts.size(), 2u);
    EXPECT_NE(lastReason().find("https://files.example/2.jpg"), std::string::npos) << lastReason();
}

TEST_F(ExercisePhotoTest, TheDeniedCamerasAlertOpensTheAppsSettingsPage) {
    std::vector<std::string> opened;
    // Records the address instead of leaving the app. The lambda refers to the local `opened` and
    // the application object outlives the test, so the opener is taken out again below.
    UIApplication::sharedApplication().setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, AVAuthorizationStatus::Denied);
    pane->showCamera();
    pump();
    auto alert = std::dynamic_pointer_cast<UIAlertController>(context->services.alertQueue->currentAlert());
    ASSERT_TRUE(alert);
    passTime(0.5);
    // The alert offers "Got it" and "Go to settings"; only the second opens an address.
    EXPECT_TRUE(viewWithText("知道了"));
    auto settings = viewWithText("去设置");
    ASSERT_TRUE(settings);
    ASSERT_TRUE(tap(settings));
    passTime(0.5);
    UIApplication::sharedApplication().setURLOpener(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    // The bundle identifier is appended to the system's settings address, so the page opened is
    // this app's own.
    EXPECT_EQ(opened.front(), std::string(UIApplicationOpenSettingsURLString) + Bundle::main().identifier);
    EXPECT_FALSE(pane->presentedViewController()) << "the camera never opened";
}

}  // namespace
}  // namespace qvt
