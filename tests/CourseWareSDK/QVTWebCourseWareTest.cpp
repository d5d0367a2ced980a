/*
 * Drives a web courseware against pages on a local server and checks loading, retrying, the
 * message bridge to page script, clicks, scrolling and reloads. A recorder takes both delegate
 * roles and keeps what the native side hears, while the page logs what is done to it in
 * window.events, which the fixture reads back by script. Two kinds of time are in play: network
 * and page script run in real time and are waited for, while retry and click delays move only with
 * the manual clock. The page counts as ready once its setup message has been answered with a
 * configuration, so most tests wait for that before acting. Messages and page turns made earlier
 * are held back until then.
 */
#include "CourseWareSDK/WebCourseWare/QVTWebCourseWare.h"

#include "CourseWareSDK/WebPageTestSupport.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qvt {
namespace {

namespace json = boost::json;

// An address on loopback where nothing listens (a port just released).
std::string closedURL() {
    // Worked out once per process, so repeated calls give the same address and it can be compared
    // or retried.
    static const std::string url = [] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, which lets the system choose a free one; getsockname then reads back
        // which it was. Since listen is never called and the socket is closed, connecting there is
        // refused.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        ::close(fd);
        return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/closed.html";
    }();
    return url;
}

// Hears the courseware: load attempts as short lines, and the bridge's calls.
struct Recorder : QVTCourseWareDelegate, QVTWebCourseWareDelegate {
    std::vector<std::string> loads;  // "will", "did", "fail <domain> <code>"
    // Counts "did" and "fail" together. It can differ from attempts: a load replaced by a reload
    // has a "will" and no end, and a navigation started by the page has an end and no "will".
    int finished = 0;
    int attempts = 0;
    std::vector<std::pair<std::string, json::object>> received;
    std::vector<json::value> sent;
    std::vector<CGSize> sizes;
    std::vector<double> heights;
    std::uint64_t pageCount = 0;
    // Carries tokens at two depths, inside user and at the top level, so that the setup test can
    // see both removed before the page gets it.
    std::optional<json::object> configuration = json::object{{"user", {{"name", "Ann"}, {"token", "secret-bearer"}}},
                                                              {"room", "r1"}, {"kwz_token", "also-secret"}};
    // Empty by default, in which case the page's questions are recorded but get no answer.
    std::optional<json::object> answer;

    void courseWareWillLoad(QVTCourseWare&) override {
        loads.push_back("will");
        ++attempts;
    }
    void courseWareDidLoad(QVTCourseWare&, const std::optional<QVTError>& error) override {
        loads.push_back(error ? "fail " + error->domain() + " " + std::to_string(error->code()) : "did");
        ++finished;
    }
    void webCourseWareReceiveMessage(QVTWebCourseWare&, const std::string& name, const json::object& envelope) override {
        received.emplace_back(name, envelope);
    }
    std::optional<json::object> webCourseWareSetUpDocumentMessageDictionary(QVTWebCourseWare&) override {
        return configuration;
    }
    void webCourseWareSendDocMessage(QVTWebCourseWare&, const std::string& name, const json::value& body,
                                     const std::optional<std::string>& targetId, bool isTeacher,
                                     AnswerCompletion completion) override {
        // An absent target becomes JSON null, so it stays distinct from the empty string, which is
        // what a question from the page carries.
        sent.push_back(json::object{{"name", name}, {"body", body}, {"target", targetId ? json::value(*targetId) : nullptr},
                                    {"teacher", isTeacher}});
        if (completion && answer) {
            completion(*answer);
            completion(*answer);  // a second answer must not reach the page again
        }
    }
    void webCourseWareWebViewSizeDidChange(QVTWebCourseWare&, CGSize size) override { sizes.push_back(size); }
    void webCourseWareWebViewHeightDidChange(QVTWebCourseWare&, double height) override { heights.push_back(height); }
    void webCourseWareWebViewDidScroll(QVTWebCourseWare&, CGPoint offset) override { scrolls.push_back(offset); }
    std::vector<CGPoint> scrolls;
    // Only the total is kept; the tests use a non-zero value as the sign that the page has
    // reported its pages.
    void webCourseWareCurrentPageIndexChanged(QVTWebCourseWare&, std::uint64_t, std::uint64_t total) override {
        pageCount = total;
    }
    bool receivedName(const std::string& name) const {
        for (const auto& [n, e] : received)
            if (n == name) return true;
        return false;
    }
};

class WebCourseWareTest : public testing::WebPageTest {
protected:
    void SetUp() override {
        WebPageTest::SetUp();
        servePage("/cw/index.html", "courseware/index.html");
        server.setPage("/missing.html", {404, "text/html", "<p>gone</p>"});
        recorder = std::make_shared<Recorder>();
    }

    // Makes a courseware that is ready to load. The frame is set before any load because a later
    // size change reloads the page, which would add lines to the recorder.
    QVTWebCourseWarePtr make(QVTWebCourseWareSettings settings = {}) {
        settings.processPool = pool;
        auto cw = QVTWebCourseWare::make(settings);
        cw->setDelegate(recorder);
        cw->setWebCourseDelegate(recorder);
        cw->webView()->setFrame(CGRectMake(0, 0, 800, 600));
        // Registered so that the page's "turned" messages reach the recorder. The foreign-frame
        // test relies on it too: there, silence cannot be put down to an unregistered name.
        cw->registerMessageWithMessageName("turned");
        return cw;
    }

    // Counts from the moment of the call, so it has to be called before the load ends; a load that
    // has already finished would not be seen and the wait would be for another.
    bool waitForLoadEnd(int count = 1) {
        const int target = recorder->finished + count;
        return runUntil([&] { return recorder->finished >= target; });
    }

    // The page's record of what the native side did to it. Scroll answers to height reports come
    // whenever the page reports, so order checks leave them out.
    json::array pageEvents(QVTWebCourseWare& cw) {
        auto outcome = evaluate(*cw.webView(), "window.events.filter(function(e){return e.kind!=='scroll';})");
        // A page without an event list counts as having no events, so waits simply go on while a
        // page is still loading.
        if (!outcome.result || !outcome.result->is_array()) return {};
        return outcome.result->as_array();
    }
    std::vector<std::string> eventKinds(QVTWebCourseWare& cw) {
        std::vector<std::string> kinds;
        for (const auto& e : pageEvents(cw)) kinds.push_back(std::string(e.at("kind").as_string()));
        return kinds;
    }
    // Counts since the page was loaded, not since the call. The list belongs to the page, so a
    // reload starts it again from nothing.
    bool waitForPageEvent(QVTWebCourseWare& cw, const std::string& kind, std::size_t count = 1) {
        return runUntil([&] {
            std::size_t n = 0;
            // Adds 1 for each match, as the comparison converts to 0 or 1.
            for (const auto& k : eventKinds(cw)) n += k == kind;
            return n >= count;
        });
    }
    // The page has run setup once its configuration arrived.
    bool waitForSetUp(QVTWebCourseWare& cw) { return waitForPageEvent(cw, "config"); }

    std::shared_ptr<WKProcessPool> pool = std::make_shared<WKProcessPool>();
    std::shared_ptr<Recorder> recorder;
};

// ---- Loading: rotation and retry on the manual clock ----

struct RetryCase {
    const char* name;
    std::vector<std::string> addresses;  // main, then backups: "ok", "404", "refused", "bad"
    std::vector<std::string> loads;      // what the delegate hears, in order
    std::vector<double> waits;           // clock advance before each retry
    bool stillRetrying;                  // a failing rotation retries for as long as the courseware lives
};

class WebCourseWareRetryTest : public WebCourseWareTest, public ::testing::WithParamInterface<RetryCase> {};

// Each wait stands for one retry: the clock is moved to just short of the delay, then over it, and
// the attempt's end is awaited in real time.
TEST_P(WebCourseWareRetryTest, RotatesAddressesOnTheClock) {
    const auto& c = GetParam();
    auto address = [&](const std::string& kind) -> std::string {
        if (kind == "ok") return server.url("/cw/index.html");
        if (kind == "404") return server.url("/missing.html");
        if (kind == "refused") return closedURL();
        return "javascript:alert(1)";
    };
    auto cw = make();
    std::vector<std::string> backups;
    // Starts at 1, as the first entry is the main address.
    for (std::size_t i = 1; i < c.addresses.size(); ++i) backups.push_back(address(c.addresses[i]));
    cw->setUrl(address(c.addresses[0]));
    cw->setBackUpUrls(backups);
    ASSERT_FALSE(cw->loadURL(cw->url()));
    ASSERT_TRUE(waitForLoadEnd());
    for (double wait : c.waits) {
        ASSERT_TRUE(cw->hasPendingRetry());
        // Both counters are read before the clock moves, so progress made during advance() is
        // still noticed.
        const int attemptsBefore = recorder->attempts;
        const int finishedBefore = recorder->finished;  // a refused connection may end inside advance()
        if (wait > 0) {
            // Just short of the delay the retry has not started.
            advance(wait - 0.01);
            EXPECT_EQ(recorder->attempts, attemptsBefore);
            advance(0.01);
        } else {
            advance(0);
        }
        ASSERT_GT(recorder->attempts, attemptsBefore);
        ASSERT_TRUE(runUntil([&] { return recorder->finished > finishedBefore; }));
    }
    EXPECT_EQ(recorder->loads, c.loads);
    EXPECT_EQ(cw->hasPendingRetry(), c.stillRetrying);
    // In this table a rotation ends either with a loaded page or with a retry waiting, so one flag
    // is the opposite of the other.
    EXPECT_EQ(cw->isWebViewLoadSuccess(), !c.stillRetrying);
}

// The endings the tables expect: an answer with an error status, a connection that could not be
// made, and no address left to try.
const std::string kRefusedStatus = "fail QVTWebCourseWareErrorDomain 102";
const std::string kRefusedConnection = "fail QVTWebCourseWareErrorDomain -1004";
const std::string kNoAddress = "fail QVTWebCourseWareErrorDomain 3";

// Delays are 0 s and then 1 s and grow across different kinds of failure. An unusable backup costs
// neither an attempt nor a delay: 404, bad, ok needs a single wait of 0. A lone main address is
// its own next address, so it is tried again and a retry is still pending at the end.
INSTANTIATE_TEST_SUITE_P(
    Table, WebCourseWareRetryTest,
    ::testing::Values(
        RetryCase{"MainLoads", {"ok"}, {"will", "did"}, {}, false},
        RetryCase{"NotFoundThenBackup", {"404", "ok"}, {"will", kRefusedStatus, "will", "did"}, {0}, false},
        RetryCase{"DelayGrowsAcrossFailures",
                  {"404", "refused", "ok"},
                  {"will", kRefusedStatus, "will", kRefusedConnection, "will", "did"},
                  {0, 1},
                  false},
        RetryCase{"UnusableBackupsAreSkipped", {"404", "bad", "ok"}, {"will", kRefusedStatus, "will", "did"}, {0}, false},
        RetryCase{"FailingMainKeepsRetrying",
                  {"refused"},
                  {"will", kRefusedConnection, "will", kRefusedConnection, "will", kRefusedConnection},
                  {0, 1},
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// The first load must fail while a main address is still set, so that a retry is waiting when the
// address is taken away. The retry then finds two unusable backups and gives up without a "will".
TEST_F(WebCourseWareTest, RetryWithoutAnyUsableAddressEndsWithAnError) {
    auto cw = make();
    cw->setBackUpUrls({"javascript:alert(1)", "ftp://127.0.0.1/x"});
    cw->setUrl(closedURL());
    ASSERT_FALSE(cw->loadURL(cw->url()));
    ASSERT_TRUE(waitForLoadEnd());
    cw->setUrl(std::nullopt);  // the main address went away meanwhile
    advance(0);
    EXPECT_EQ(recorder->loads, (std::vector<std::string>{"will", kRefusedConnection, kNoAddress}));
    EXPECT_FALSE(cw->hasPendingRetry());
    // Nothing may stay on the clock once the rotation has given up.
    EXPECT_EQ(clock_->pendingTimers(), 0u);
}

// The return value is the only report: code 3 for an absent or blank address, code 4 for one with
// no scheme or a scheme that is not accepted.
TEST_F(WebCourseWareTest, RefusedAddressesReturnAnErrorWithoutDelegateCalls) {
    auto cw = make();
    struct Case {
        std::optional<std::string> url;
        std::int64_t code;
    } cases[] = {{std::nullopt, 3}, {"   ", 3}, {"no-scheme.html", 4}, {"javascript:alert(1)", 4},
                 {"file:///etc/passwd", 4}, {"data:text/html,<script>x</script>", 4}};
    for (const auto& c : cases) {
        auto error = cw->loadURL(c.url);
        ASSERT_TRUE(error) << c.url.value_or("(none)");
        EXPECT_EQ(error->code(), c.code) << c.url.value_or("(none)");
    }
    EXPECT_TRUE(recorder->loads.empty());
    EXPECT_FALSE(cw->hasPendingRetry());
}

// The item goes in front of the fragment, since whatever follows "#" is not sent to the server. In
// the value, space, "&" and "#" are escaped, while "=" may stay.
TEST_F(WebCourseWareTest, InteractiveHostGetsTheRoleAsAQueryItem) {
    EXPECT_EQ(QVTURLByAddingQueryItem("http://h/p", "role", "student"), "http://h/p?role=student");
    EXPECT_EQ(QVTURLByAddingQueryItem("http://h/p?a=1#frag", "role", "student"), "http://h/p?a=1&role=student#frag");
    EXPECT_EQ(QVTURLByAddingQueryItem("http://h/p", "q", "a b&c=d#"), "http://h/p?q=a%20b%26c=d%23");

    QVTWebCourseWareSettings settings;
    // The role is added because this equals the host of the test server's address.
    settings.interactiveCourseWareHost = "127.0.0.1";
    auto cw = make(settings);
    ASSERT_FALSE(cw->loadURL(server.url("/cw/index.html#start")));
    ASSERT_TRUE(waitForLoadEnd());
    EXPECT_EQ(cw->webView()->URL(), server.url("/cw/index.html?role=student#start"));
}

// ---- Bridge: setup, configuration, flush ----

TEST_F(WebCourseWareTest, SetupSendsConfigurationThenQueuedMessagesThenTheTargetPage) {
    // The message and the page turn are both given before any load, so they have to be queued and
    // then delivered in a fixed order once the page has set up.
    auto cw = make();
    bool completed = false;
    int completions = 0;
    cw->sendMessage("early", json::object{{"n", 1}}, [&](std::optional<json::value>, std::optional<NSError> error) {
        completed = !error;
        ++completions;
    });
    cw->goToPage(2, 1);
    ASSERT_FALSE(cw->loadURL(server.url("/cw/index.html")));
    ASSERT_TRUE(waitForSetUp(*cw));
    ASSERT_TRUE(waitForPageEvent(*cw, "goto"));
    // The completion and the page count arrive on their own, after the page has logged its events,
    // so they are waited for separately.
    ASSERT_TRUE(runUntil([&] { return completions > 0 && recorder->pageCount > 0; }));

    // Configuration comes first, so the page has its settings before it handles the queued
    // message; the page turn comes last.
    const auto events = pageEvents(*cw);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].at("kind"), "config");
    EXPECT_EQ(events[1].at("kind"), "message");
    EXPECT_EQ(events[1].at("msg"), "early");
    EXPECT_EQ(events[1].at("body"), (json::object{{"n", 1}}));
    EXPECT_EQ(events[2].at("kind"), "goto");
    EXPECT_EQ(events[2].at("page"), 1);  // page 2 is index 1
    EXPECT_EQ(events[2].at("step"), 1);
    // No bearer token reaches page script.
    EXPECT_EQ(events[0].at("config"), (json::object{{"user", {{"name", "Ann"}}}, {"room", "r1"}}));
    EXPECT_TRUE(completed);
    // The completion of a queued message must run exactly once, although the message was held back
    // and sent later.
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(cw->callBackJsString(), "QVTDocSDK.onMessage");
    EXPECT_EQ(recorder->pageCount, 3u);
    ASSERT_TRUE(runUntil([&] { return recorder->receivedName("turned"); }));
    // The real page is known from the page's own report, which is why "turned" is awaited first.
    // It counts from 1, while the page script was given index 1.
    EXPECT_EQ(cw->currentPageReal(), 2);
    EXPECT_EQ(cw->currentStepReal(), 1);
}

TEST_F(WebCourseWareTest, PageTurnsStepsAndPageMessagesRoundTrip) {
    auto cw = make();
    // Set before the page asks, because the recorder answers within the call that brings the
    // question.
    recorder->answer = json::object{{"content", {{"score", 3}}}};
    ASSERT_FALSE(cw->loadURL(server.url("/cw/index.html")));
    ASSERT_TRUE(waitForSetUp(*cw));

    cw->goToPage(3, 0);
    cw->goToPage(3, 1);
    cw->goToPage(3, 1);  // already there: nothing runs
    // The page stays where it is, but the refused 0 is still stored as the target.
    cw->goToPage(0, 2);  // refused, but the target is kept
    EXPECT_EQ(cw->currentPageTarget(), 0);
    // Four calls lead to two turns: the repeated one and the one to page 0 do not reach the page.
    ASSERT_TRUE(waitForPageEvent(*cw, "goto", 2));
    json::array gotos;
    for (const auto& e : pageEvents(*cw))
        if (e.at("kind") == "goto") gotos.push_back(e);
    EXPECT_EQ(gotos, (json::array{{{"kind", "goto"}, {"page", 2}, {"step", 0}}, {{"kind", "goto"}, {"page", 2}, {"step", 1}}}));

    // Page to class, with and without an answer.
    evaluate(*cw->webView(), "QVTDocSDK.send('draw', {line: [1, 2]}, 'u7'); QVTDocSDK.ask('score?', {q: 1}); 0");
    ASSERT_TRUE(waitForPageEvent(*cw, "answer"));
    ASSERT_EQ(recorder->sent.size(), 2u);
    // What the page sends to a named user keeps that target and is not marked for the teacher; a
    // question has an empty target and is marked for the teacher.
    EXPECT_EQ(recorder->sent[0], (json::object{{"name", "draw"}, {"body", {{"line", {1, 2}}}}, {"target", "u7"}, {"teacher", false}}));
    EXPECT_EQ(recorder->sent[1], (json::object{{"name", "score?"}, {"body", {{"q", 1}}}, {"target", ""}, {"teacher", true}}));
    // The second answer the delegate gave is dropped: the page hears one.
    evaluate(*cw->webView(), "0");
    std::vector<json::value> answers;
    for (const auto& e : pageEvents(*cw))
        if (e.at("kind") == "answer") answers.push_back(e.at("content"));
    // The page gets only what is under "content" in the delegate's answer, and gets it once.
    EXPECT_EQ(answers, (std::vector<json::value>{json::object{{"score", 3}}}));

    // Show and hide through the page's adapter.
    cw->sendMessageExecJSForVantor(false);
    ASSERT_TRUE(waitForPageEvent(*cw, "hide"));
}

// A click waits 0.25 s on the clock before it is sent to the page, which leaves time for a page
// turn to cancel it.
TEST_F(WebCourseWareTest, ClicksMapToTheViewAndAPageTurnWithinTheDelayCancelsThem) {
    auto cw = make();
    ASSERT_FALSE(cw->loadURL(server.url("/cw/index.html")));
    ASSERT_TRUE(waitForSetUp(*cw));

    // The rectangle holds the point and the size it refers to: 50 of 100 across an 800 wide view
    // is 400, and 25 of 100 down a 600 high view is 150.
    cw->mouseClick(CGRectMake(50, 25, 100, 100));
    advance(0.24);
    // Scripts run in order: had the click been sent, this later read would see it.
    const auto kinds = eventKinds(*cw);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "click"), 0);
    advance(0.01);
    ASSERT_TRUE(waitForPageEvent(*cw, "click"));

    // Clicks with an unusable reference size are dropped; a turn to another page cancels a pending one.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A size that is zero, negative, infinite or not a number cannot be used for scaling, and
    // neither can a position that is not a number.
    for (CGRect bad : {CGRectMake(1, 1, 0, 100), CGRectMake(1, 1, 100, -5), CGRectMake(1, 1, nan, 100),
                       CGRectMake(1, 1, 100, inf), CGRectMake(nan, 1, 100, 100)})
        cw->mouseClick(bad);
    cw->mouseClick(CGRectMake(10, 10, 100, 100));
    cw->goToPage(2, 0);
    // Goes past the whole delay, so a click that had not been cancelled would have been sent by
    // now.
    advance(0.3);
    ASSERT_TRUE(waitForPageEvent(*cw, "goto"));
    cw->mouseClick(CGRectMake(100, 100, 100, 100));
    advance(0.25);
    ASSERT_TRUE(waitForPageEvent(*cw, "click", 2));

    json::array clicks;
    for (const auto& e : pageEvents(*cw))
        if (e.at("kind") == "click") clicks.push_back(e);
    // Exactly two clicks: the five with bad values and the cancelled one left nothing. The last,
    // 100 of 100 both ways, lands on the far corner at 800, 600.
    EXPECT_EQ(clicks, (json::array{{{"kind", "click"}, {"x", 400}, {"y", 150}}, {{"kind", "click"}, {"x", 800}, {"y", 600}}}));
}

// The reload throws away the page's state, so the courseware has to restore page and step itself;
// the test does not ask for them again.
TEST_F(WebCourseWareTest, SizeChangeReloadsAndBringsBackPageStepAndQueuesMessagesUntilTheNewSetup) {
    auto cw = make();
    ASSERT_FALSE(cw->loadURL(server.url("/cw/index.html")));
    ASSERT_TRUE(waitForSetUp(*cw));
    cw->goToPage(2, 1);
    ASSERT_TRUE(waitForPageEvent(*cw, "goto"));
    // Read before the resize, so that the end of the reload can be told from that of the first
    // load.
    const int finishedBefore = recorder->finished;

    cw->webView()->setFrame(CGRectMake(0, 0, 640, 480));
    cw->webView()->layoutIfNeeded();
    ASSERT_EQ(recorder->sizes.size(), 1u);
    EXPECT_EQ(recorder->sizes[0].width, 640);
    // The previous page's callback is gone: this waits for the reloaded page's setup.
    EXPECT_EQ(cw->callBackJsString(), "");
    // Sent while no page is listening: it has to wait for the new setup instead of being lost with
    // the old page.
    cw->sendMessage("after-reload", json::object{{"k", "v"}});
    ASSERT_TRUE(runUntil([&] { return recorder->finished > finishedBefore; }));
    EXPECT_EQ(recorder->loads.back(), "did");
    ASSERT_TRUE(waitForSetUp(*cw));
    ASSERT_TRUE(waitForPageEvent(*cw, "message"));
    const auto events = pageEvents(*cw);
    ASSERT_GE(events.size(), 3u);
    // The same order as on a first load: configuration, held message, then the turn to page 2,
    // step 1, which is index 1 for the page.
    EXPECT_EQ(events[0].at("kind"), "config");
    EXPECT_EQ(events[1].at("msg"), "after-reload");
    EXPECT_EQ(events[2].at("kind"), "goto");
    EXPECT_EQ(events[2].at("page"), 1);
    EXPECT_EQ(events[2].at("step"), 1);
    // The same size again is no change.
    cw->webView()->setNeedsLayout();
    cw->webView()->layoutIfNeeded();
    EXPECT_EQ(recorder->sizes.size(), 1u);
}

// Two failures after a good load, one reported by the page and one from the web process ending.
// Both bring the page back without the test moving the clock.
TEST_F(WebCourseWareTest, PageLoadingErrorAndProcessEndReloadThePage) {
    auto cw = make();
    ASSERT_FALSE(cw->loadURL(server.url("/cw/index.html")));
    ASSERT_TRUE(waitForSetUp(*cw));

    evaluate(*cw->webView(), "QVTDocSDK.failLoading(); 0");
    ASSERT_TRUE(runUntil([&] { return recorder->loads.size() >= 5; }));
    EXPECT_EQ(recorder->loads, (std::vector<std::string>{"will", "did", "fail QVTWebCourseWareErrorDomain 1", "will", "did"}));
    // Waits for the new page's setup, so the process is ended on a page that is fully up.
    ASSERT_TRUE(waitForSetUp(*cw));

    cw->webView()->killWebContentProcess();
    ASSERT_TRUE(runUntil([&] { return recorder->loads.size() >= 7; }));
    // After the process ends, the failure is followed directly by "did": this reload is not
    // announced with a "will", unlike the one above.
    EXPECT_EQ(recorder->loads[5], "fail QVTWebCourseWareErrorDomain 2");
    EXPECT_EQ(recorder->loads[6], "did");
    ASSERT_TRUE(waitForSetUp(*cw));
}

// ---- Injection attempts ----

TEST_F(WebCourseWareTest, HostileValuesReachThePageAsDataOnly) {
    // Puts text that would end a string, a call or a script block into each value that is passed
    // to page script, and checks that the page receives it unchanged and runs none of it.
    auto cw = make();
    ASSERT_FALSE(cw->loadURL(server.url("/cw/index.html")));
    ASSERT_TRUE(waitForSetUp(*cw));

    // Each assignment uses its own number, so a failing check can be traced to the value that ran.
    // U+2028 and U+2029 are included because older JavaScript treats them as line ends inside a
    // string.
    const std::string hostile = "\"});window.pwned=1;//</script><script>window.pwned=2</script>\u2028\u2029'\\";
    cw->sendMessage(hostile, json::object{{hostile, hostile}});
    // Here the separator is written as a JSON escape within the list text, so the page must see
    // the same list that parsing that text gives.
    cw->sendMessageExecJSForKPH("[{\"id\":\"" + std::string("</script>\\u2028") + "\"}]", 2);
    cw->sendMessageExecJSForKPH("1);window.pwned=3;(", 0);  // not a list: refused
    // An assignment is not a function name, so the answer has to be false and the text must not be
    // run to find out.
    cw->existFunWithFunName("window.pwned=4", [](bool exists) { EXPECT_FALSE(exists); });
    ASSERT_TRUE(waitForPageEvent(*cw, "animation"));
    // Scripts run in order, so once this one has returned, those sent before it have run.
    evaluate(*cw->webView(), "0");

    const auto events = pageEvents(*cw);
    bool sawMessage = false;
    for (const auto& e : events) {
        if (e.at("kind") == "message") {
            sawMessage = true;
            EXPECT_EQ(e.at("msg"), json::value(hostile));
            EXPECT_EQ(e.at("body"), (json::object{{hostile, hostile}}));
        }
        if (e.at("kind") == "animation") {
            EXPECT_EQ(e.at("index"), 2);
            EXPECT_EQ(e.at("list"), json::parse("[{\"id\":\"</script>\\u2028\"}]"));
        }
    }
    EXPECT_TRUE(sawMessage);
    // Stays undefined only if none of the four assignments ran.
    EXPECT_TRUE(evaluate(*cw->webView(), "typeof window.pwned").result == json::value("undefined"));
}

// A setup message names functions that the native side will later call, so a name is accepted only
// if it is a plain function path and the message comes from the page's own origin.
TEST_F(WebCourseWareTest, BadCallbackNamesAndForeignFramesAreIgnored) {
    // A page whose setup names code, not a function; and a frame of another origin posting a setup.
    testing::WebTestServer other;
    // The second server has its own port, which makes the frame a different origin. The frame
    // tells its parent when it has posted both messages.
    other.setHTML("/frame.html",
                  "<script>window.webkit.messageHandlers.QVTDocJSSDK.postMessage({message:'setup',"
                  "body:{msg_callback:'QVTDocSDK.onMessage'},callback:'QVTDocSDK.onConfig'});"
                  "window.webkit.messageHandlers.QVTDocJSSDK.postMessage({message:'turned',body:{}});"
                  "parent.postMessage('frame-done','*');</script>");
    // The first setup has a bad message callback and the second a bad answer callback. "done" is
    // posted only after the frame has reported, so its arrival means the frame's own posts came
    // earlier.
    server.setHTML("/hostile.html",
                   "<script>window.events=[];window.QVTDocSDK={log:function(e){},onConfig:function(c){events.push({kind:'config'})},"
                   "onMessage:function(m){events.push({kind:'message'})}};"
                   "var h=window.webkit.messageHandlers.QVTDocJSSDK;"
                   "h.postMessage({message:'setup',body:{msg_callback:'alert(1);QVTDocSDK.onMessage'},callback:'QVTDocSDK.onConfig'});"
                   "h.postMessage({message:'setup',body:{msg_callback:'QVTDocSDK.onMessage'},callback:'x=1;QVTDocSDK.onConfig'});"
                   "window.addEventListener('message',function(){h.postMessage({message:'done',body:{}});});"
                   "</script><iframe src='" + other.url("/frame.html") + "'></iframe>");
    auto cw = make();
    // Without this registration the closing "done" would not reach the recorder and the wait below
    // could not end.
    cw->registerMessageWithMessageName("done");
    ASSERT_FALSE(cw->loadURL(server.url("/hostile.html")));
    ASSERT_TRUE(runUntil([&] { return recorder->receivedName("done"); }));
    // The second setup had a sound message callback but a bad answer callback: no configuration ran.
    EXPECT_EQ(cw->callBackJsString(), "QVTDocSDK.onMessage");
    // The configuration would have been logged by onConfig, so an empty list shows that neither
    // setup was answered.
    EXPECT_TRUE(pageEvents(*cw).empty());
    EXPECT_FALSE(recorder->receivedName("turned"));
}

// Checks the text helpers on their own, without a page: writing JSON into a script, judging
// callback names and preparing messages for the log.
TEST(WebCourseWareScriptSafetyTest, JSONForScriptsAndNames) {
    // Splitting "</" with a backslash keeps a closing script tag from forming, and the two
    // separators are written as escapes. The parsed value stays the same.
    EXPECT_EQ(QVTScriptJSON(json::value("a</b\u2028c\u2029")), "\"a<\\/b\\u2028c\\u2029\"");
    struct Case {
        const char* name;
        bool valid;
    } names[] = {{"cb", true},           {"window.QVTDocSDK.onMessage", true}, {"$a._b1", true}, {"", false},
                 {"a.", false},          {".a", false},                      {"a..b", false},  {"1a", false},
                 {"a(1)", false},        {"a;b", false},                     {"a b", false},   {"a['x']", false},
                 {"a\u2028b", false}};
    for (const auto& c : names) EXPECT_EQ(QVTIsValidScriptCallbackName(c.name), c.valid) << c.name;
    // Every character here is allowed, so the refusal comes from the length alone.
    EXPECT_FALSE(QVTIsValidScriptCallbackName(std::string(300, 'a')));

    // The control character is written as a JSON escape, so after parsing the value holds the real
    // character, which must not come out in a log line.
    const json::value body = json::parse(
        R"({"msg":"submit","token":"t0k3n-secret-value","answer":["A"],"nested":{"kwz_token":"x","note":"a\u0007b"}})");
    const std::string line = QVTLogSafeMessageText(body);
    EXPECT_EQ(line.find("t0k3n"), std::string::npos);
    EXPECT_EQ(line.find("\"A\""), std::string::npos);
    EXPECT_EQ(line.find('\x07'), std::string::npos);
    // The message name stays readable, while the token, the answer and the control character are
    // gone.
    EXPECT_NE(line.find("submit"), std::string::npos);
    // A token inside an address (a quiz page's query) is masked too.
    const std::string address = QVTLogSafeMessageText(json::value("http://h/q?kwz_token=secret123456&x=1"));
    EXPECT_EQ(address.find("secret123456"), std::string::npos) << address;
    EXPECT_NE(address.find("x=1"), std::string::npos);
}

}  // namespace
}  // namespace qvt

namespace qvt {
namespace {

// The first load is replaced before it ends, so it has a "will" and no result. Taking the
// cancellation for a failure would queue a retry and move the rotation off the main address.
TEST_F(WebCourseWareTest, OwnReloadCancellingALoadInFlightIsNotAFailure) {
    auto cw = make();
    // Undoes the frame that make() has set, so that the real size arrives as a change during the
    // load.
    cw->webView()->setFrame(CGRectMake(0, 0, 0, 0));
    ASSERT_FALSE(cw->loadURL(server.url("/cw/index.html")));
    // Laid out at its real size while the first load is still running: one reload replaces it.
    cw->webView()->setFrame(CGRectMake(0, 0, 800, 600));
    cw->webView()->layoutIfNeeded();
    ASSERT_TRUE(waitForSetUp(*cw));
    EXPECT_EQ(recorder->loads, (std::vector<std::string>{"will", "will", "did"}));
    EXPECT_FALSE(cw->hasPendingRetry());
    EXPECT_EQ(cw->backUpIndex(), 0u);
    EXPECT_TRUE(cw->isUsingMainUrl());
}

}  // namespace
}  // namespace qvt

namespace qvt {
namespace {

// Needs no server or recorder, because nothing in its test loads a page.
class WebCourseWareCompletionTest : public testing::ClockTest {};

// A completion must not be dropped when a call is refused: blank scripts and messages with a blank
// name report an error before the call returns.
TEST_F(WebCourseWareCompletionTest, BlankScriptsAndNamelessMessagesCompleteWithAnError) {
    auto cw = QVTWebCourseWare::make();
    std::vector<std::string> outcomes;
    auto note = [&](std::optional<boost::json::value>, std::optional<NSError> error) {
        outcomes.push_back(error ? "error" : "ok");
    };
    cw->evaluateJavaScript("  \t", note);
    cw->sendMessage(" ", std::nullopt, note);
    cw->sendMessage("waits", std::nullopt, note);  // before setup: kept with its completion
    // Two outcomes from three calls, as the third message is still waiting for a setup that never
    // comes here.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"error", "error"}));
    // Neither the refused calls nor the queued message may start the web engine.
    EXPECT_FALSE(cw->webView()->isEngineStarted());
}

}  // namespace
}  // namespace qvt

namespace qvt {
namespace {

// Scroll positions are given as a fraction of the page's height, which is known only after the
// page has reported it.
TEST_F(WebCourseWareTest, ScrollFollowsTheReportedHeightAndRefusesOtherPagesAndRates) {
    auto cw = make();
    cw->page(1, 0.25);  // before the load: kept for when the height is known
    ASSERT_FALSE(cw->loadURL(server.url("/cw/index.html")));
    ASSERT_TRUE(waitForSetUp(*cw));
    ASSERT_TRUE(runUntil([&] { return !recorder->heights.empty(); }));
    const double height = recorder->heights.back();
    // The slide must exceed the 600 high view, or there would be nothing to scroll.
    EXPECT_GT(height, 600);  // the slide is taller than the view
    EXPECT_EQ(cw->documentHeight(), height);
    EXPECT_EQ(cw->currentRateTarget(), 0.25);

    // Each of the three calls has to be ignored entirely, leaving both the scroll reports and the
    // stored target of 0.25 as they were.
    const std::size_t before = recorder->scrolls.size();
    cw->page(2, 0.5);  // not the current page
    cw->page(1, 1.5);  // not a fraction
    cw->page(1, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(recorder->scrolls.size(), before);
    EXPECT_EQ(cw->currentRateTarget(), 0.25);
    cw->page(1, 0.5);
    // The scroll is reported before page() returns, so no wait is needed.
    ASSERT_GT(recorder->scrolls.size(), before);
    // The offset is cut to a whole number, not rounded: a height of 1001 at 0.5 would give 500.
    EXPECT_EQ(recorder->scrolls.back().y, std::trunc(height * 0.5));
    EXPECT_EQ(cw->currentOffset().y, std::trunc(height * 0.5));
}

}  // namespace
}  // namespace qvt

namespace qvt {
namespace {

// Follows a link clicked inside the page. The courseware did not start this load, so it reports a
// "did" without a "will" and must not treat it as a failure.
TEST_F(WebCourseWareTest, NavigationThePageStartsItselfIsFollowed) {
    server.setHTML("/start.html", "<a id='next' href='/cw/index.html'>next</a>");
    auto cw = make();
    ASSERT_FALSE(cw->loadURL(server.url("/start.html")));
    ASSERT_TRUE(waitForLoadEnd());
    evaluate(*cw->webView(), "document.getElementById('next').click(); 0");
    // The start page has no setup of its own, so this can only be satisfied by the page behind the
    // link.
    ASSERT_TRUE(waitForSetUp(*cw));
    ASSERT_TRUE(runUntil([&] { return recorder->loads.size() >= 3; }));
    EXPECT_EQ(recorder->loads, (std::vector<std::string>{"will", "did", "did"}));
    EXPECT_TRUE(cw->isWebViewLoadSuccess());
    EXPECT_FALSE(cw->hasPendingRetry());
}

}  // namespace
}  // namespace qvt
