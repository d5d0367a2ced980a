/*
 * Drives the question bank pane in a web view against a local test server, and checks two records
 * of what happened: the delegate callbacks kept by the recorder and the events the quiz page logs
 * in window.events. A bank loads once it has both a question and a view of some size, so the tests
 * give these two in different orders on purpose. Page work is asynchronous, so each test waits for
 * a page event or a callback before it compares results. The fixture's recorder is shared by the
 * banks a test makes, and the page log belongs to the page now shown.
 */
#include "QuestionBankSDK/QVTQuestionBank.h"

#include "CourseWareSDK/WebPageTestSupport.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

namespace json = boost::json;

// Keeps the callbacks in one list per kind, in order of arrival, so a test can check both how
// often something was reported and in what order.
struct Recorder : QVTQuestionBankDelegate {
    std::vector<std::string> loads;
    std::vector<json::value> answers, frames, windows;
    std::vector<std::int64_t> scores;
    std::vector<std::string> pictures;
    void questionBankWillLoad(QVTQuestionBank&) override { loads.push_back("will"); }
    void questionBankDidLoad(QVTQuestionBank&, const std::optional<QVTError>& error) override {
        // Success and failure share one list: "did" for a finished load, otherwise the error's
        // domain and code joined by a space, as in "com.nimbo.QVTLiveCore.WKWebView 102".
        loads.push_back(error ? error->domain() + " " + std::to_string(error->code()) : "did");
    }
    void questionBankSubmitQuestion(QVTQuestionBank&, const json::value& answer) override { answers.push_back(answer); }
    void questionBankChangeFrame(QVTQuestionBank&, const json::value& frame) override { frames.push_back(frame); }
    void questionBankShowWindow(QVTQuestionBank&, const json::value& payload) override { windows.push_back(payload); }
    void questionBankAddScore(QVTQuestionBank&, std::int64_t score) override { scores.push_back(score); }
    void questionBankUrlString(QVTQuestionBank&, const std::string& src) override { pictures.push_back(src); }
};

class QuestionBankTest : public testing::WebPageTest {
protected:
    void SetUp() override {
        WebPageTest::SetUp();
        servePage("/quiz/index.html", "quiz/index.html");
        // This page has a body as well as the 404 status, so the load fails on its status and not
        // for lack of an answer.
        server.setPage("/missing.html", {404, "text/html", "gone"});
        settings.processPool = pool;
        // Reads the flag when called, not when set up, so a test can still change chinese after
        // SetUp has run.
        settings.isChineseEnv = [this] { return chinese; };
    }
    // The recorder is attached before the bank gets a question or a size, so even the first
    // callback of a load is recorded.
    QVTQuestionBankPtr make() {
        auto bank = QVTQuestionBank::make(settings);
        bank->setDelegate(recorder);
        return bank;
    }
    // Asks the page afresh on each call. While there is no events array yet the result is an empty
    // array, which lets callers poll during a load; index into it only after a wait has seen the
    // event.
    json::array pageEvents(QVTQuestionBank& bank) {
        auto outcome = evaluate(*bank.webView(), "window.events");
        return outcome.result && outcome.result->is_array() ? outcome.result->as_array() : json::array{};
    }
    // Searches the whole log, so an event already followed by others still counts. An event of the
    // previous page counts too while that page is shown, so tests that change pages use stricter
    // conditions.
    bool waitForPageEvent(QVTQuestionBank& bank, const std::string& kind) {
        return runUntil([&] {
            for (const auto& e : pageEvents(bank))
                if (e.at("kind") == json::value(kind)) return true;
            return false;
        });
    }

    std::shared_ptr<WKProcessPool> pool = std::make_shared<WKProcessPool>();
    QVTQuestionBankSettings settings;
    bool chinese = true;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(QuestionBankTest, QuizRunsFromStartToSubmissionAndStop) {
    auto bank = make();
    const json::object args{{"tid", 88}, {"title", "2 + 2 = ?"}, {"options", {"3", "4", "5"}}};
    // The return value is the error, if there is one. An empty result says only that the question
    // was accepted; how the load went comes later through the delegate.
    ASSERT_FALSE(bank->loadQuestionWithUrl(server.url("/quiz/index.html?questiontype=1"), args));
    EXPECT_TRUE(bank->needLoad());  // no frame yet: nothing loads
    EXPECT_TRUE(recorder->loads.empty());
    bank->view()->setFrame(CGRectMake(0, 0, 420, 360));
    bank->view()->setFrame(CGRectMake(0, 0, 400, 360));  // a later change loads nothing more
    // The language is joined to the query the caller gave: questiontype=1 stays and language=ch
    // follows it.
    EXPECT_EQ(bank->url(), server.url("/quiz/index.html?questiontype=1&language=ch"));

    // The page announces itself; the test starts with the class's arguments under body.args.
    ASSERT_TRUE(waitForPageEvent(*bank, "start"));
    EXPECT_EQ(recorder->loads, (std::vector<std::string>{"will", "did"}));
    // One request on the server confirms that the second setFrame, from 420 to 400 wide, did not
    // load the page again.
    EXPECT_EQ(server.hits("/quiz/index.html"), 1);
    EXPECT_EQ(pageEvents(*bank)[0].at("args"), args);
    // Exactly one frame report is expected, and it says 420 wide although the view has been 400
    // wide since before the page was up.
    ASSERT_EQ(recorder->frames.size(), 1u);
    EXPECT_EQ(recorder->frames[0], (json::object{{"width", 420}, {"height", 360}}));

    bank->addExtraTime(60);
    // The && chain means a refused choice gives false and submit is not run, so the assertion
    // fails here and not in the wait below.
    ASSERT_TRUE(evaluate(*bank->webView(), "QuizPage.choose('4') && QuizPage.submit()").result == json::value(true));
    // The answer and the score come through separate callbacks, so the wait needs both before
    // either list is indexed.
    ASSERT_TRUE(runUntil([&] { return !recorder->answers.empty() && !recorder->scores.empty(); }));
    EXPECT_EQ(recorder->answers[0], (json::object{{"option", "4"}, {"tid", 88}}));
    EXPECT_EQ(recorder->scores[0], 2);

    // Without arguments of its own, the stop passes on those the question was loaded with, as the
    // check on events[3] shows.
    bank->stopQuestionWithArgs(std::nullopt);
    ASSERT_TRUE(waitForPageEvent(*bank, "stop"));
    const auto events = pageEvents(*bank);
    json::array kinds;
    for (const auto& e : events) kinds.push_back(e.at("kind"));
    EXPECT_EQ(kinds, (json::array{"start", "time", "submitted", "stop"}));
    EXPECT_EQ(events[1].at("added"), 60);
    EXPECT_EQ(events[3].at("args"), args);
}

// The teacher may stop the quiz while its page is still loading (a slow machine, a slow network): the
// stop reaches the page once it is there, after the start, so the stopped quiz takes no answer.
TEST_F(QuestionBankTest, StopBeforeThePageLoadedReachesThePageAfterItsStart) {
    auto bank = make();
    const json::object args{{"tid", 5}, {"title", "1 + 1 = ?"}, {"options", {"1", "2"}}};
    ASSERT_FALSE(bank->loadQuestionWithUrl(server.url("/quiz/index.html"), args));
    bank->stopQuestionWithArgs(std::nullopt);  // no frame yet: the page has not even started loading
    bank->view()->setFrame(CGRectMake(0, 0, 420, 360));
    ASSERT_TRUE(waitForPageEvent(*bank, "stop"));
    json::array kinds;
    for (const auto& e : pageEvents(*bank)) kinds.push_back(e.at("kind"));
    EXPECT_EQ(kinds, (json::array{"start", "stop"}));
    EXPECT_EQ(evaluate(*bank->webView(), "QuizPage.choose('2')").result, json::value(false));

    // A new question starts unstopped.
    ASSERT_FALSE(bank->loadQuestionWithUrl(server.url("/quiz/index.html?n=2"), args));
    // The stopped page's log holds start and stop, so waiting for any start could be met by the
    // old page. Exactly one event, a start, can only be the new page's log.
    ASSERT_TRUE(runUntil([&] {
        const auto events = pageEvents(*bank);
        return events.size() == 1 && events[0].at("kind") == json::value("start");
    }));
    EXPECT_EQ(evaluate(*bank->webView(), "QuizPage.choose('2')").result, json::value(true));
}

// A new question while the pane is folded away waits for a size; a stop in between is the new
// question's, not the old page's.
TEST_F(QuestionBankTest, StopOfAQuestionThatWaitsForASizeReachesItsOwnPage) {
    auto bank = make();
    const json::object first{{"tid", 1}, {"title", "1 + 1 = ?"}, {"options", {"1", "2"}}};
    const json::object second{{"tid", 2}, {"title", "2 + 2 = ?"}, {"options", {"3", "4"}}};
    bank->view()->setFrame(CGRectMake(0, 0, 420, 360));
    ASSERT_FALSE(bank->loadQuestionWithUrl(server.url("/quiz/index.html"), first));
    // The first page must be up before the pane is folded, so that there is an old page which
    // could wrongly take the stop.
    ASSERT_TRUE(waitForPageEvent(*bank, "start"));

    bank->view()->setFrame(CGRectZero);
    ASSERT_FALSE(bank->loadQuestionWithUrl(server.url("/quiz/index.html?n=2"), second));
    // With a zero frame the second question stays pending, while the first page is the one already
    // loaded.
    ASSERT_TRUE(bank->needLoad());
    bank->stopQuestionWithArgs(std::nullopt);
    bank->view()->setFrame(CGRectMake(0, 0, 420, 360));
    // The new page starts with its own question, then takes the stop.
    json::array events;
    // The first page's log starts with a start event too, so the condition compares the arguments
    // with the second question's, and asks for two events so the stop has arrived as well.
    ASSERT_TRUE(runUntil([&] {
        events = pageEvents(*bank);
        return !events.empty() && events[0].at("args") == second && events.size() >= 2;
    }));
    EXPECT_EQ(events[0].at("kind"), json::value("start"));
    EXPECT_EQ(events[1].at("kind"), json::value("stop"));
    EXPECT_EQ(events[1].at("args"), second);
}

TEST_F(QuestionBankTest, ReplayedClassUsesThePlaybackCallsAndLanguageFollowsTheSetting) {
    chinese = false;
    auto bank = make();
    bank->setIsAfterClass(true);
    // Here the size comes before the question, the reverse of the first test, and the load must
    // still begin.
    bank->view()->setFrame(CGRectMake(0, 0, 300, 300));
    ASSERT_FALSE(bank->loadQuestionWithUrl(server.url("/quiz/index.html#q"), json::object{{"tid", 1}}));
    // The language goes in front of the fragment: text after # is not part of the query, so
    // appending it at the very end would lose it.
    EXPECT_EQ(bank->url(), server.url("/quiz/index.html?language=en#q"));
    ASSERT_TRUE(waitForPageEvent(*bank, "playbackStart"));
    bank->stopQuestionWithArgs(json::object{{"tid", 2}});
    ASSERT_TRUE(waitForPageEvent(*bank, "playbackStop"));
    // Arguments given to the stop replace those of the question: the page sees tid 2, not the 1 it
    // started with.
    EXPECT_EQ(pageEvents(*bank)[1].at("args"), (json::object{{"tid", 2}}));
}

TEST_F(QuestionBankTest, PageReportsAndRefusals) {
    auto bank = make();
    // The refusals come back at once, before any load: 1 for an absent address or one with a
    // javascript scheme, 2 for absent arguments.
    EXPECT_EQ(bank->loadQuestionWithUrl(std::nullopt, json::object{})->code(), 1);
    EXPECT_EQ(bank->loadQuestionWithUrl(server.url("/quiz/index.html"), std::nullopt)->code(), 2);
    EXPECT_EQ(bank->loadQuestionWithUrl("javascript:alert(1)", json::object{})->code(), 1);
    // Codes without a message, here 0 and 4, give an empty string.
    EXPECT_EQ(questionBankErrorDescriptionWithCode(0), "");
    EXPECT_EQ(questionBankErrorDescriptionWithCode(4), "");
    EXPECT_EQ(questionBankErrorDescriptionWithCode(2), "题目参数为空");

    bank->view()->setFrame(CGRectMake(0, 0, 300, 300));
    ASSERT_FALSE(bank->loadQuestionWithUrl(server.url("/quiz/index.html"), json::object{{"tid", 1}}));
    ASSERT_TRUE(waitForPageEvent(*bank, "start"));
    // Five calls go out in one script, addScore last, so the score's arrival is used as the sign
    // that the earlier ones were handled too.
    evaluate(*bank->webView(),
             "var b=WebViewJavascriptBridge; b.callHandler('showWindow',{type:'hide'});"
             "b.callHandler('showBigImg',{src:''}); b.callHandler('showBigImg',null);"
             "b.callHandler('showBigImg',{src:'http://x/big.png'}); b.callHandler('addScore','7'); 0");
    ASSERT_TRUE(runUntil([&] { return recorder->scores.size() == 1; }));
    // A hide request does two things: the bank hides its own view, and the delegate still gets the
    // payload.
    EXPECT_TRUE(bank->view()->isHidden());
    EXPECT_EQ(recorder->windows.size(), 1u);
    // Of the three picture calls, those with an empty src and with null are dropped; just the real
    // address reaches the delegate.
    EXPECT_EQ(recorder->pictures, (std::vector<std::string>{"http://x/big.png"}));
    // The page sent the score as the string '7', and the delegate receives the integer 7.
    EXPECT_EQ(recorder->scores[0], 7);

    // A 404 main frame is a failure, never a load.
    auto other = make();
    other->view()->setFrame(CGRectMake(0, 0, 300, 300));
    // The recorder still holds the first bank's loads, which would spoil the comparison below.
    recorder->loads.clear();
    ASSERT_FALSE(other->loadQuestionWithUrl(server.url("/missing.html"), json::object{}));
    ASSERT_TRUE(runUntil([&] { return recorder->loads.size() >= 2; }));
    EXPECT_EQ(recorder->loads, (std::vector<std::string>{"will", "com.nimbo.QVTLiveCore.WKWebView 102"}));
}

TEST_F(QuestionBankTest, FramesOfOtherOriginsCannotCallHandlers) {
    testing::WebTestServer other;
    // The try block lets the frame post its closing message even if the handler call throws, so
    // the test does not hang on a refusal.
    other.setHTML("/frame.html",
                  "<script>try{window.webkit.messageHandlers.QVTJSBridge.postMessage("
                  "{handlerName:'submitQuestion',data:{option:'forged'}});}catch(e){}"
                  "parent.postMessage('done','*');</script>");
    server.setHTML("/host.html",
                   "<script>window.addEventListener('message',function(){"
                   "WebViewJavascriptBridge.callHandler('addScore',1);});</script>"
                   "<iframe src='" + other.url("/frame.html") + "'></iframe>");
    auto bank = make();
    bank->view()->setFrame(CGRectMake(0, 0, 300, 300));
    ASSERT_FALSE(bank->loadQuestionWithUrl(server.url("/host.html"), json::object{}));
    // The frame tries its submission before it posts 'done', and the host page adds a score on
    // that message. Once the score is here the attempt has been made, so an empty answers list
    // means it was refused, not that it was early.
    ASSERT_TRUE(runUntil([&] { return !recorder->scores.empty(); }));
    EXPECT_TRUE(recorder->answers.empty());
}

}  // namespace
}  // namespace qvt
