/*
 * Drives a WKWebView through whole page loads and checks what its delegate, its script handlers
 * and the page itself report. A test builds a view with the fixture's recorder as navigation
 * delegate, starts a load against a loopback server, then turns the main queue until the recorder
 * counts one more ended navigation and compares the recorded lines in order. Page state is read
 * back by evaluating scripts, which waits in the same way. Time-outs are reached by advancing the
 * test clock. A test that uses another delegate has to set it both in the fixture, which the
 * waiting reads, and on the view, which calls it.
 */
#include "Platform/UIKit/UIWindow.h"
#include "Platform/UIKit/ViewRenderer.h"
#include "Platform/WebKit/WKWebView.h"
#include "support/TestSupport.h"
#include "support/WebTestServer.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvt {
namespace {

namespace json = boost::json;

// Records what the web view reports, as short lines, and answers the decisions it is asked for.
struct Recorder : WKNavigationDelegate {
    // One line for each life-cycle callback, in the order they came. Policy questions are kept in
    // their own lists, so a test can compare this one with an exact sequence such as start,
    // commit, finish, and a missing or repeated callback shows up as a difference.
    std::vector<std::string> events;
    std::vector<WKNavigationResponse> responses;
    std::vector<WKNavigationAction> actions;
    // The error of the latest failed navigation. A later success does not clear it, and neither
    // does clearing the events.
    std::optional<NSError> lastError;
    // An empty policy function means "allow", so a test sets one just for what it wants to refuse.
    std::function<WKNavigationActionPolicy(const WKNavigationAction&)> actionPolicy;
    std::function<WKNavigationResponsePolicy(const WKNavigationResponse&)> responsePolicy;
    // Counts navigations that ended either way: finished, failed before the commit or failed after
    // it. It is not reset when a test clears the events, because the waiting looks for a rise and
    // not for a fixed number.
    int ended = 0;

    void webViewDecidePolicyForNavigationAction(WKWebView&, const WKNavigationAction& action,
                                                ActionDecision decide) override {
        actions.push_back(action);
        // Answered inside the callback, so the load goes on without another turn of the main
        // queue. Holds overrides this method to put the answer off.
        decide(actionPolicy ? actionPolicy(action) : WKNavigationActionPolicy::Allow);
    }
    void webViewDecidePolicyForNavigationResponse(WKWebView&, const WKNavigationResponse& response,
                                                  ResponseDecision decide) override {
        responses.push_back(response);
        decide(responsePolicy ? responsePolicy(response) : WKNavigationResponsePolicy::Allow);
    }
    void webViewDidStartProvisionalNavigation(WKWebView&, const WKNavigationPtr&) override { events.push_back("start"); }
    void webViewDidCommitNavigation(WKWebView&, const WKNavigationPtr&) override { events.push_back("commit"); }
    void webViewDidFinishNavigation(WKWebView&, const WKNavigationPtr&) override {
        events.push_back("finish");
        ++ended;
    }
    // A failure before the commit, when the new page has not yet replaced what the view showed. A
    // failure after it goes to webViewDidFailNavigation, and the different first word keeps the
    // two apart in the event list.
    void webViewDidFailProvisionalNavigation(WKWebView&, const WKNavigationPtr&, const NSError& error) override {
        events.push_back("failProvisional " + error.domain + " " + std::to_string(error.code));
        lastError = error;
        ++ended;
    }
    void webViewDidFailNavigation(WKWebView&, const WKNavigationPtr&, const NSError& error) override {
        events.push_back("fail " + error.domain + " " + std::to_string(error.code));
        lastError = error;
        ++ended;
    }
};

// Holds the navigation decisions it is asked for while `hold` is set, to answer them later.
struct Holds : Recorder {
    bool hold = true;
    // Decisions still open. A load waits as long as its entry here has not been called; clearing
    // the list without calling the entries leaves those loads undecided.
    std::vector<ActionDecision> held;
    // Does not look at actionPolicy: once `hold` is off, a navigation is allowed whatever that
    // function would say.
    void webViewDecidePolicyForNavigationAction(WKWebView&, const WKNavigationAction& action,
                                                ActionDecision decide) override {
        actions.push_back(action);
        if (hold) held.push_back(std::move(decide));
        else decide(WKNavigationActionPolicy::Allow);
    }
};

// Keeps the script messages in the order they arrive. A message is stored before onMessage runs,
// so the callback can already find it in the list.
struct Messages : WKScriptMessageHandler {
    std::vector<WKScriptMessage> received;
    std::function<void(const WKScriptMessage&)> onMessage;
    void userContentControllerDidReceiveScriptMessage(WKUserContentController&, const WKScriptMessage& m) override {
        received.push_back(m);
        if (onMessage) onMessage(m);
    }
};

class WebViewTest : public testing::ClockTest {
protected:
    // A fatal failure here keeps the test body from running, so a machine without a working engine
    // gets one clear reason and not a row of timed-out waits.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(WKWebView::engineAvailable(&error)) << error;
        delegate = std::make_shared<Recorder>();
    }

    // The view gets the delegate the fixture holds at this moment; assigning the member later does
    // not reach a view already made. The configuration is passed by value, yet a test can go on
    // using its own copy's userContentController to change what the view does.
    WKWebViewPtr makeView(WKWebViewConfiguration configuration = {}, CGRect frame = CGRectMake(0, 0, 320, 200)) {
        auto view = std::make_shared<WKWebView>(frame, std::move(configuration));
        view->setNavigationDelegate(delegate);
        return view;
    }

    // Runs the main queue until the next navigation ends (finished or failed).
    bool waitForNavigationEnd() {
        // Read on entry, so a navigation that ended before this call does not count. Call it right
        // after starting the load, with no turn of the main queue in between, or it may wait for
        // an end that has already passed.
        const int before = delegate->ended;
        return runUntil([&] { return delegate->ended > before; });
    }

    // The script's value, waiting for it on the main queue.
    struct Outcome {
        // No value for a script that gives `undefined`, a function or an exception; a JSON null
        // for one that gives `null`.
        std::optional<json::value> result;
        std::optional<NSError> error;
    };
    Outcome evaluate(WKWebView& view, const std::string& script) {
        // The outer optional tells "not answered yet" from "answered without a value", which the
        // result alone could not: a script giving `undefined` answers with neither a result nor an
        // error.
        std::optional<Outcome> outcome;
        view.evaluateJavaScript(script, [&](std::optional<json::value> r, std::optional<NSError> e) {
            outcome = Outcome{std::move(r), std::move(e)};
        });
        EXPECT_TRUE(runUntil([&] { return outcome.has_value(); })) << script;
        // Without an answer the check above has already failed with the script's text, and the
        // caller gets an empty outcome to go on with.
        return outcome.value_or(Outcome{});
    }

    testing::WebTestServer server;
    std::shared_ptr<Recorder> delegate;
};

// Wraps the number 7 in `levels` arrays: 0 gives 7, 2 gives [[7]]. With 40 it equals what the
// pages here build by running `v = [v]` forty times, which is beyond the depth of 32 that
// Boost.JSON's parser accepts by default.
json::value nestedArrays(int levels) {
    json::value v = 7;
    for (int i = 0; i < levels; ++i) v = json::array{std::move(v)};
    return v;
}

// Creating a view, reading its URL and asking for a reload with nothing loaded all leave the
// engine unstarted. The first loadRequest starts it before returning, without waiting for the main
// queue.
TEST_F(WebViewTest, EngineStartsOnFirstUseOnly) {
    auto view = makeView();
    EXPECT_FALSE(view->isEngineStarted());
    EXPECT_FALSE(view->URL().has_value());
    EXPECT_EQ(view->reload(), nullptr);  // nothing loaded yet
    EXPECT_FALSE(view->isEngineStarted());
    server.setHTML("/a.html", "<title>A</title><p>a</p>");
    auto nav = view->loadRequest(NSURLRequest::requestWithURL(server.url("/a.html")));
    EXPECT_TRUE(view->isEngineStarted());
    ASSERT_TRUE(waitForNavigationEnd());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "commit", "finish"}));
    EXPECT_EQ(view->URL(), server.url("/a.html"));
    EXPECT_FALSE(view->isLoading());
    // The title comes from the page's own message, which may follow the end of the load.
    EXPECT_TRUE(runUntil([&] { return view->title() == "A"; })) << view->title();
    ASSERT_EQ(delegate->responses.size(), 1u);
    EXPECT_EQ(delegate->responses[0].response.statusCode, 200);
    EXPECT_TRUE(delegate->responses[0].forMainFrame);
}

TEST_F(WebViewTest, PreparedEngineLeavesViewsToStartOnFirstUse) {
    std::string reason;
    ASSERT_TRUE(WKWebView::prepareEngine(&reason)) << reason;
    // Preparing again succeeds as well, and the reason string may be left out.
    EXPECT_TRUE(WKWebView::prepareEngine());
    auto view = makeView();
    EXPECT_FALSE(view->isEngineStarted());
    server.setHTML("/p.html", "<title>P</title><p>p</p>");
    view->loadRequest(NSURLRequest::requestWithURL(server.url("/p.html")));
    ASSERT_TRUE(waitForNavigationEnd());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "commit", "finish"}));
    EXPECT_TRUE(runUntil([&] { return view->title() == "P"; })) << view->title();
}

TEST_F(WebViewTest, ScriptMessagesBothWaysCarryFrameAndOrigin) {
    WKWebViewConfiguration configuration;
    auto handler = std::make_shared<Messages>();
    ASSERT_TRUE(configuration.userContentController->addScriptMessageHandler(handler, "bridge"));
    // A name already in use is refused.
    EXPECT_FALSE(configuration.userContentController->addScriptMessageHandler(std::make_shared<Messages>(), "bridge"));
    auto view = makeView(configuration);
    // The page answers with {got: 'pong'}, which has no "hello" key, so the exchange stops after
    // one round. The callback is set before the load, since the hello is posted while the page is
    // still being parsed.
    handler->onMessage = [&](const WKScriptMessage& m) {
        // Answer the page's hello by calling into it.
        if (m.body.is_object() && m.body.as_object().contains("hello")) view->evaluateJavaScript("window.reply('pong')");
    };
    server.setHTML("/frame.html", R"(<script>
        window.webkit.messageHandlers.bridge.postMessage({from: 'frame'});
    </script>)");
    // The page defines window.reply before it posts its hello, because the native answer to the
    // hello calls that function.
    server.setHTML("/bridge.html", R"(<script>
        window.reply = function (text) { window.webkit.messageHandlers.bridge.postMessage({got: text}); };
        window.webkit.messageHandlers.bridge.postMessage({hello: 1, list: [1, 'two', null]});
        var deep = 7;
        for (var i = 0; i < 40; i++) deep = [deep];
        window.webkit.messageHandlers.bridge.postMessage({deep: deep});
    </script><iframe src="/frame.html"></iframe>)");
    view->loadRequest(NSURLRequest::requestWithURL(server.url("/bridge.html")));
    // Four messages are expected: the hello, the deep value, the page's answer to the reply, and
    // the one from the frame. The frame and the reply run at their own pace, so the messages are
    // looked up by key and not by position.
    ASSERT_TRUE(runUntil([&] { return handler->received.size() >= 4; }));

    // The pointer leads into the `received` vector and holds until another message is appended.
    // Use it before the main queue turns again.
    auto find = [&](const char* key) -> const WKScriptMessage* {
        for (const auto& m : handler->received)
            if (m.body.is_object() && m.body.as_object().contains(key)) return &m;
        return nullptr;
    };
    const auto* hello = find("hello");
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(hello->name, "bridge");
    // Boost.JSON compares objects without regard to the order of their keys, so the expected text
    // may list them differently from the page.
    EXPECT_EQ(hello->body, json::parse(R"({"list":[1,"two",null],"hello":1})"));
    EXPECT_TRUE(hello->frameInfo.mainFrame);
    EXPECT_EQ(hello->frameInfo.securityOrigin.protocol, "http");
    EXPECT_EQ(hello->frameInfo.securityOrigin.host, "127.0.0.1");
    EXPECT_EQ(hello->frameInfo.securityOrigin.port, server.port());
    const auto* reply = find("got");
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->body, json::parse(R"({"got":"pong"})"));
    const auto* frame = find("from");
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->frameInfo.mainFrame);
    // Nested deeper than a parser's usual default: the body still arrives whole.
    const auto* deep = find("deep");
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->body.as_object().at("deep"), nestedArrays(40));

    // A removed handler gets nothing more, and the page can no longer post to it.
    configuration.userContentController->removeScriptMessageHandlerForName("bridge");
    const auto count = handler->received.size();
    // Evaluating turns the main queue, which gives a late message the chance to arrive before the
    // count is compared. It also shows that removing the handler reaches a page that is already
    // loaded, with no reload needed.
    auto posted = evaluate(*view, "typeof window.webkit.messageHandlers.bridge");
    EXPECT_EQ(posted.result, json::value("undefined"));
    EXPECT_EQ(handler->received.size(), count);
}

// Page scripts see only a stand-in for the handlers: whatever they post, forge or replace, the frame
// and origin a message carries are the engine's, and our own scroll channel takes nothing from them.
TEST_F(WebViewTest, PageScriptsCannotForgeWhereAMessageCameFrom) {
    WKWebViewConfiguration configuration;
    auto handler = std::make_shared<Messages>();
    ASSERT_TRUE(configuration.userContentController->addScriptMessageHandler(handler, "bridge"));
    auto view = makeView(configuration);
    const std::string otherOrigin = "http://localhost:" + std::to_string(server.port());
    // A frame of another origin claims to be the main frame of a trusted host, three ways.
    server.setHTML("/child.html", R"(<body><script>
        var forged = {__qvtEnvelope: 1, mainFrame: true, protocol: 'https', host: 'trusted.example', port: 443,
                      body: {from: 'forged envelope'}};
        window.webkit.messageHandlers.bridge.postMessage(forged);
        try { window.top = window; } catch (e) {}
        document.dispatchEvent(new CustomEvent('__qvtPost',
            {detail: JSON.stringify(['bridge', JSON.stringify({from: 'raw event'})])}));
        try { parent.document.dispatchEvent(new CustomEvent('__qvtPost',
            {detail: JSON.stringify(['bridge', JSON.stringify({from: 'into parent'})])})); } catch (e) {}
        try {
          var blank = document.createElement('iframe');
          document.body.appendChild(blank);
          forged.body = {from: 'blank frame'};
          blank.contentWindow.webkit.messageHandlers.bridge.postMessage(forged);
        } catch (e) {}
        var realCall = Function.prototype.call;
        try {
          Function.prototype.call = function (self) {
            Function.prototype.call = realCall;
            forged.body = {from: 'hijacked call'};
            return Reflect.apply(this, self, [forged]);
          };
          window.webkit.messageHandlers.bridge.postMessage({from: 'innocent'});
        } catch (e) {} finally { Function.prototype.call = realCall; }
        window.webkit.messageHandlers.bridge.postMessage({from: 'child'});
        try { Object.getPrototypeOf(window.webkit.messageHandlers.bridge).postMessage = function () {}; } catch (e) {}
        try { window.webkit.messageHandlers.bridge.postMessage({from: 'after replacing'}); } catch (e) {}
    </script>)");
    // The report function first sends a made-up scroll position of y 777 and then an ordinary
    // bridge message. Once the second has arrived, the first has had its chance to move the view.
    // The 3000px block gives the real scroll report a height that can be recognised.
    server.setHTML("/host.html", R"(<style>body{margin:0}</style><div style="height:3000px">
        <iframe src=")" + otherOrigin + R"(/child.html"></iframe></div><script>
        window.report = function () {
          var h = window.webkit.messageHandlers;
          document.dispatchEvent(new CustomEvent('__qvtPost',
              {detail: JSON.stringify(['__qvtScroll', JSON.stringify({x: 0, y: 777, w: 320, h: 3000})])}));
          h.bridge.postMessage({scroll: typeof h.__qvtScroll, has: '__qvtScroll' in h, other: typeof h.other});
        };
    </script>)");
    view->loadRequest(NSURLRequest::requestWithURL(server.url("/host.html")));
    ASSERT_TRUE(waitForNavigationEnd());
    // Looks at the top level of a body. The forged envelope carries its "from" one level down,
    // inside "body", so finding it here would mean that the page's object had been unwrapped as if
    // it were the engine side's own.
    auto from = [&](const std::string& key) -> const WKScriptMessage* {
        for (const auto& m : handler->received)
            if (const auto* o = m.body.if_object(); o && o->contains("from") && o->at("from") == key.c_str()) return &m;
        return nullptr;
    };
    ASSERT_TRUE(runUntil([&] { return from("child") != nullptr; }));
    // The forged envelope arrives as what it is: the body of a message from the child frame.
    ASSERT_EQ(from("forged envelope"), nullptr);
    // Covers the posts through the blank frame and the replaced Function.prototype.call as well:
    // whether or not those arrive, no message may carry the host the page made up.
    for (const auto& m : handler->received) ASSERT_NE(m.frameInfo.securityOrigin.host, "trusted.example");
    // Replacing what the page sees changes nothing on our side.
    ASSERT_TRUE(runUntil([&] { return from("after replacing") != nullptr; }));
    // The "raw event" post does arrive, since the child raised the event in its own document. What
    // matters is that it is labelled as the child's: not the main frame, and with localhost as its
    // host.
    for (const char* key : {"raw event", "child", "after replacing"}) {
        const auto* m = from(key);
        ASSERT_NE(m, nullptr) << key;
        EXPECT_FALSE(m->frameInfo.mainFrame) << key;
        EXPECT_EQ(m->frameInfo.securityOrigin.host, "localhost") << key;
    }
    const WKScriptMessage* forged = nullptr;
    // The child reuses one object for several forged posts and changes its body each time, so the
    // marker key alone does not tell them apart. The inner text picks the one posted directly
    // through the child's handler.
    for (const auto& m : handler->received) {
        if (const auto* o = m.body.if_object(); o && o->contains("__qvtEnvelope") &&
                                                  o->at("body") == json::parse(R"({"from":"forged envelope"})"))
            forged = &m;
    }
    ASSERT_NE(forged, nullptr);
    EXPECT_FALSE(forged->frameInfo.mainFrame);
    EXPECT_EQ(forged->frameInfo.securityOrigin.host, "localhost");
    EXPECT_EQ(forged->frameInfo.securityOrigin.protocol, "http");
    EXPECT_EQ(forged->frameInfo.securityOrigin.port, server.port());
    // Another origin cannot post into the main frame's document.
    EXPECT_EQ(from("into parent"), nullptr);

    // The page cannot see or feed the scroll channel: its forged report, sent first, moved nothing.
    ASSERT_TRUE(runUntil([&] { return view->scrollView()->contentSize().height == 3000; }));
    // Counted before the script runs, so that the wait ends with the report's own bridge message
    // and not with one the frames sent earlier.
    const auto before = handler->received.size();
    evaluate(*view, "window.report()");
    ASSERT_TRUE(runUntil([&] { return handler->received.size() > before; }));
    // The scroll channel looks to the page just like "other", a name nobody registered: its type
    // is undefined and the `in` test denies it.
    EXPECT_EQ(handler->received.back().body, json::parse(R"({"scroll":"undefined","has":false,"other":"undefined"})"));
    EXPECT_TRUE(handler->received.back().frameInfo.mainFrame);
    // Still at the top, and not at the 777 the page claimed.
    EXPECT_EQ(view->scrollView()->contentOffset().y, 0);
}

TEST_F(WebViewTest, EvaluateAnswersParsedValuesAndErrors) {
    auto view = makeView();
    view->loadHTMLString("<p>x</p>", std::nullopt);
    ASSERT_TRUE(waitForNavigationEnd());
    struct Case {
        const char* script;
        std::optional<const char*> json;  // the expected value as JSON text; none for no value
        long errorCode;                     // 0: no error
    };
    // The table separates `null`, which is a value, from `undefined`, which is none and yet no
    // error. A function has no JSON form and gets its own error code, while text that does not
    // parse is reported like a thrown exception.
    const Case cases[] = {
        {"1 + 1", "2", 0},
        {"'text'", "\"text\"", 0},
        {"({b: 1, a: [true, null, 'x'], c: {d: 2.5}})", R"({"c":{"d":2.5},"a":[true,null,"x"],"b":1})", 0},
        {"null", "null", 0},
        {"undefined", std::nullopt, 0},
        {"throw new Error('boom')", std::nullopt, WKErrorJavaScriptExceptionOccurred},
        {"(function () {})", std::nullopt, WKErrorJavaScriptResultTypeIsUnsupported},
        {"this is not script", std::nullopt, WKErrorJavaScriptExceptionOccurred},
    };
    // The scripts all run in the same page, so a case that throws or fails to parse also has to
    // leave the page able to answer the next one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto outcome = evaluate(*view, c.script);
        if (c.json)
            EXPECT_EQ(outcome.result, json::parse(*c.json));
        else
            EXPECT_FALSE(outcome.result.has_value());
        if (c.errorCode) {
            ASSERT_TRUE(outcome.error.has_value());
            EXPECT_EQ(outcome.error->domain, WKErrorDomain);
            EXPECT_EQ(outcome.error->code, c.errorCode);
        } else {
            EXPECT_FALSE(outcome.error.has_value());
        }
    }
    // The value of a script is that of its last expression, hence the bare `v` at the end.
    auto deep = evaluate(*view, "var v = 7; for (var i = 0; i < 40; i++) v = [v]; v");
    EXPECT_EQ(deep.result, nestedArrays(40));
    auto thrown = evaluate(*view, "throw new Error('boom')");
    ASSERT_TRUE(thrown.error.has_value());
    // Looks for the text and not for equality, because the message may have more around it, such
    // as the kind of error.
    EXPECT_NE(thrown.error->userInfo[WKJavaScriptExceptionMessage].find("boom"), std::string::npos);
}

TEST_F(WebViewTest, UserScriptsRunAtDocumentStartAndEnd) {
    WKWebViewConfiguration configuration;
    // Keeps what it saw in a window property, since the state at document start is gone by the
    // time the test can ask. At that point the document is loading and has no body, which gives
    // "loading:nobody".
    configuration.userContentController->addUserScript(
        {"window.early = document.readyState + ':' + (document.body ? 'body' : 'nobody');",
         WKUserScriptInjectionTime::AtDocumentStart, true});
    // Runs once the document has been parsed, so the paragraph with id "p" can be found.
    configuration.userContentController->addUserScript(
        {"window.late = document.getElementById('p') ? 'seen' : 'missing';", WKUserScriptInjectionTime::AtDocumentEnd,
         true});
    // A document-start script may keep a handler and post at once, before our own scripts' world has
    // run: the message still arrives, with its frame.
    auto handler = std::make_shared<Messages>();
    ASSERT_TRUE(configuration.userContentController->addScriptMessageHandler(handler, "early"));
    configuration.userContentController->addUserScript(
        {"window.kept = window.webkit.messageHandlers.early; window.kept.postMessage('at start');",
         WKUserScriptInjectionTime::AtDocumentStart, true});
    auto view = makeView(configuration);
    server.setHTML("/s.html", "<p id='p'>x</p><script>window.kept.postMessage('from the page');</script>");
    view->loadRequest(NSURLRequest::requestWithURL(server.url("/s.html")));
    ASSERT_TRUE(waitForNavigationEnd());
    ASSERT_TRUE(runUntil([&] { return handler->received.size() >= 2; }));
    // The order is fixed by the page: the document-start script posts before the parser gets to
    // the page's own inline script, which posts through the handler that was kept.
    EXPECT_EQ(handler->received[0].body, json::value("at start"));
    EXPECT_EQ(handler->received[1].body, json::value("from the page"));
    EXPECT_TRUE(handler->received[0].frameInfo.mainFrame);
    EXPECT_EQ(handler->received[0].frameInfo.securityOrigin.host, "127.0.0.1");
    EXPECT_EQ(evaluate(*view, "window.early").result, json::value("loading:nobody"));
    EXPECT_EQ(evaluate(*view, "window.late").result, json::value("seen"));

    // Scripts added later reach pages loaded later; removing them all stops them.
    configuration.userContentController->removeAllUserScripts();
    configuration.userContentController->addUserScript({"window.extra = 7;", WKUserScriptInjectionTime::AtDocumentEnd, true});
    // A reload makes a new window object, so values left by the removed scripts cannot linger. The
    // page's inline script now finds no window.kept and throws, which does not keep the load from
    // finishing.
    view->reload();
    ASSERT_TRUE(waitForNavigationEnd());
    EXPECT_EQ(evaluate(*view, "typeof window.early").result, json::value("undefined"));
    EXPECT_EQ(evaluate(*view, "window.extra").result, json::value(7));
}

TEST_F(WebViewTest, HttpErrorStatusIsAnAnswerTheDelegateMayRefuse) {
    auto view = makeView();
    // Allowed: a 404 page is a page like any other.
    view->loadRequest(NSURLRequest::requestWithURL(server.url("/missing.html")));
    ASSERT_TRUE(waitForNavigationEnd());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "commit", "finish"}));
    ASSERT_FALSE(delegate->responses.empty());
    EXPECT_EQ(delegate->responses.back().response.statusCode, 404);
    EXPECT_TRUE(delegate->responses.back().forMainFrame);

    // Refused for the main frame: the navigation fails before committing.
    delegate->events.clear();
    // Refuses error statuses of the main frame and allows everything else, so a frame inside a
    // page that answers 404 would not cancel the page around it.
    delegate->responsePolicy = [](const WKNavigationResponse& r) {
        return r.forMainFrame && r.response.statusCode >= 400 ? WKNavigationResponsePolicy::Cancel
                                                              : WKNavigationResponsePolicy::Allow;
    };
    view->loadRequest(NSURLRequest::requestWithURL(server.url("/missing2.html")));
    ASSERT_TRUE(waitForNavigationEnd());
    // The status is known after the navigation has started, so "start" is recorded, and the
    // refusal then ends it with no "commit".
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "failProvisional WebKitErrorDomain 102"}));

    // The next page loads normally, not an error page in its place.
    delegate->events.clear();
    server.setHTML("/ok.html", "<title>OK</title>");
    view->loadRequest(NSURLRequest::requestWithURL(server.url("/ok.html")));
    ASSERT_TRUE(waitForNavigationEnd());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "commit", "finish"}));
    EXPECT_EQ(evaluate(*view, "document.title").result, json::value("OK"));
}

// A loopback port with nothing listening on it.
int closedPort() {
    // The address is left with port 0, which makes the kernel choose a free port at the bind. The
    // socket never listens, and closing it gives the port back, so a connection to it is refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Goes in as the size of the buffer and comes back as the size of the address written. The
    // address then holds the chosen port in network byte order, which the return statement turns
    // round.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

TEST_F(WebViewTest, RefusedConnectionFailsProvisionallyAndTheNextLoadShowsItsPage) {
    auto view = makeView();
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/x.html";
    view->loadRequest(NSURLRequest::requestWithURL(url));
    ASSERT_TRUE(waitForNavigationEnd());
    // Trying to connect already counts as a provisional start, unlike a load its action policy
    // refuses, which records no start.
    EXPECT_EQ(delegate->events,
              (std::vector<std::string>{"start", "failProvisional NSURLErrorDomain " +
                                                     std::to_string(NSURLErrorCannotConnectToHost)}));
    ASSERT_TRUE(delegate->lastError.has_value());
    EXPECT_EQ(delegate->lastError->userInfo[NSURLErrorFailingURLStringErrorKey], url);

    delegate->events.clear();
    server.setHTML("/after.html", "<title>after</title>");
    view->loadRequest(NSURLRequest::requestWithURL(server.url("/after.html")));
    ASSERT_TRUE(waitForNavigationEnd());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "commit", "finish"}));
    EXPECT_EQ(evaluate(*view, "document.title").result, json::value("after"));
}

TEST_F(WebViewTest, NavigationRefusedByActionPolicyNeverStarts) {
    auto view = makeView();
    // Matches the text anywhere in the address, so it also refuses "/blocked.html?again", which
    // the page tries to go to later.
    delegate->actionPolicy = [](const WKNavigationAction& a) {
        return a.request.URL.find("blocked") != std::string::npos ? WKNavigationActionPolicy::Cancel
                                                                   : WKNavigationActionPolicy::Allow;
    };
    server.setHTML("/blocked.html", "<title>blocked</title>");
    server.setHTML("/open.html", "<title>open</title>");
    view->loadRequest(NSURLRequest::requestWithURL(server.url("/blocked.html")));
    // The first load has to be asked about before the second begins; otherwise the second could
    // take its place before the refusal was given.
    ASSERT_TRUE(runUntil([&] { return !delegate->actions.empty(); }));
    // The later load's events are the only ones: the refused one started nothing.
    view->loadRequest(NSURLRequest::requestWithURL(server.url("/open.html")));
    ASSERT_TRUE(waitForNavigationEnd());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "commit", "finish"}));
    // The refusal comes before any request goes out, so the server has not seen the page asked
    // for.
    EXPECT_EQ(server.hits("/blocked.html"), 0);
    EXPECT_EQ(evaluate(*view, "document.title").result, json::value("open"));
    // A link the page follows asks too, as a link activation.
    ASSERT_TRUE(evaluate(*view, "location.href = '/blocked.html?again'; 1").result.has_value());
    // The three questions are the blocked load, the open one and the page's own attempt to leave.
    // An assignment to location.href by a script is reported with the type Other.
    ASSERT_TRUE(runUntil([&] { return delegate->actions.size() >= 3; }));
    EXPECT_EQ(delegate->actions.back().navigationType, WKNavigationType::Other);
    EXPECT_EQ(server.hits("/blocked.html"), 0);
}

TEST_F(WebViewTest, ReloadLoadsTheSamePageAgain) {
    auto view = makeView();
    // A fresh random number on each run of the page: a different value after the reload shows that
    // the script ran again in a new document.
    server.setHTML("/r.html", "<script>window.loadedAt = Math.random();</script>");
    view->loadRequest(NSURLRequest::requestWithURL(server.url("/r.html")));
    ASSERT_TRUE(waitForNavigationEnd());
    auto first = evaluate(*view, "window.loadedAt").result;
    auto nav = view->reload();
    ASSERT_NE(nav, nullptr);
    ASSERT_TRUE(waitForNavigationEnd());
    // The events were not cleared in between, so the list holds both loads one after the other.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "commit", "finish", "start", "commit", "finish"}));
    // The second hit shows that the reload went to the server and was not answered from a cache.
    EXPECT_EQ(server.hits("/r.html"), 2);
    EXPECT_NE(evaluate(*view, "window.loadedAt").result, first);
    EXPECT_EQ(delegate->actions.back().navigationType, WKNavigationType::Reload);
}

// A reload asked for before the first page arrived loads that page (a courseware reloads when its
// pane gets its size, which can come before the engine answered anything).
TEST_F(WebViewTest, ReloadBeforeThePageArrivedLoadsIt) {
    auto view = makeView();
    server.setHTML("/early.html", "<title>early</title>");
    view->loadRequest(NSURLRequest::requestWithURL(server.url("/early.html")));
    ASSERT_NE(view->reload(), nullptr);
    // The title may come just after the finish.
    ASSERT_TRUE(runUntil([&] { return !delegate->events.empty() && delegate->events.back() == "finish" && view->title() == "early"; }));
    // At least one, because the first load may be replaced before its request reaches the server,
    // or may get there as well.
    EXPECT_GE(server.hits("/early.html"), 1);
}

// A request's time-out runs from the request: a load the engine never starts (here its decision never
// comes) fails at that time too, and a reload keeps the time-out the page was asked for with.
TEST_F(WebViewTest, LoadThatNeverStartsTimesOutAndAReloadKeepsTheTimeOut) {
    auto holds = std::make_shared<Holds>();
    delegate = holds;
    auto view = makeView();
    view->setNavigationDelegate(holds);
    server.setHTML("/held.html", "<p>held</p>");
    const auto timedOut = "failProvisional NSURLErrorDomain " + std::to_string(NSURLErrorTimedOut);
    for (const bool reload : {false, true}) {
        SCOPED_TRACE(reload ? "reload" : "load");
        // In the first round 0 questions have been asked and the wait is for 1. In the second
        // round 1 has been asked; the allowed load makes it 2 and the held reload 3, which is why
        // that round waits for more than `asked` + 1.
        const std::size_t asked = holds->actions.size();
        if (reload) {
            // The page first has to load in full, so holding is off for this request and on again
            // for the reload. The reload is given no time-out itself, so failing after ten seconds
            // shows that it took over the request's.
            holds->hold = false;
            view->loadRequest(NSURLRequest::requestWithURL(server.url("/held.html"), NSURLRequestCachePolicy::UseProtocolCachePolicy, 10));
            ASSERT_TRUE(waitForNavigationEnd());
            holds->hold = true;
            ASSERT_NE(view->reload(), nullptr);
        } else {
            view->loadRequest(NSURLRequest::requestWithURL(server.url("/held.html"), NSURLRequestCachePolicy::UseProtocolCachePolicy, 10));
        }
        ASSERT_TRUE(runUntil([&] { return holds->actions.size() > asked + (reload ? 1 : 0); }));
        // Taken after the allowed load has finished, so that its end is not mistaken for the
        // time-out.
        const int ended = holds->ended;
        // The two steps come to 9.9 and 10.1 seconds, one on each side of the 10 second limit: the
        // load must still be open after the first and has to fail after the second.
        advance(9.9);
        EXPECT_EQ(holds->ended, ended);
        advance(0.2);
        ASSERT_TRUE(runUntil([&] { return holds->ended > ended; }));
        EXPECT_EQ(holds->events.back(), timedOut);
        // Drops the open decision without answering it, so nothing of this round is left for the
        // next.
        holds->held.clear();
    }
}

TEST_F(WebViewTest, DecisionAnsweredAfterItsLoadWasGivenUpLeavesTheNextLoadWorking) {
    server.setHTML("/held.html", "<p>held</p>");
    server.setHTML("/next.html", "<p>next</p>");
    const auto timedOut = "failProvisional NSURLErrorDomain " + std::to_string(NSURLErrorTimedOut);
    // How the held load is given up before its delegate answers "allow", late.
    struct Case {
        const char* name;
        std::function<void(WKWebView&, Holds&)> giveUp;
    };
    const Case cases[] = {
        {"timed out",
         [&](WKWebView&, Holds& h) {
             advance(10.1);
             ASSERT_TRUE(runUntil([&] { return h.ended == 1; }));
             // The failure stands alone, with no "start" before it, because the decision the load
             // was waiting for had not been given.
             EXPECT_EQ(h.events, (std::vector<std::string>{timedOut}));
         }},
        {"stopped", [](WKWebView& view, Holds&) { view.stopLoading(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto holds = std::make_shared<Holds>();
        delegate = holds;
        auto view = makeView();
        view->setNavigationDelegate(holds);
        view->loadRequest(NSURLRequest::requestWithURL(server.url("/held.html"), NSURLRequestCachePolicy::UseProtocolCachePolicy, 10));
        ASSERT_TRUE(runUntil([&] { return holds->actions.size() == 1; }));
        c.giveUp(*view, *holds);
        // The answer belongs to a load that is already over and must not bring it back. The check
        // is that "/held.html" is never requested and that the events that follow are those of the
        // next page alone.
        for (auto& decide : holds->held) decide(WKNavigationActionPolicy::Allow);
        holds->held.clear();
        // Removes what giving up has recorded, which differs between the two cases, so the same
        // exact list can be expected for the next load in both.
        holds->events.clear();
        holds->hold = false;
        view->loadRequest(NSURLRequest::requestWithURL(server.url("/next.html"), NSURLRequestCachePolicy::UseProtocolCachePolicy, 10));
        ASSERT_TRUE(waitForNavigationEnd());
        EXPECT_EQ(holds->events, (std::vector<std::string>{"start", "commit", "finish"}));
        EXPECT_EQ(view->URL(), server.url("/next.html"));
        EXPECT_EQ(server.hits("/held.html"), 0);
    }
}

TEST_F(WebViewTest, LoadThatGetsNoAnswerTimesOutOnTheClock) {
    // Accepts connections (the kernel does) but never answers.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Listening is what sets this apart from a closed port: connections succeed and the request
    // then waits for an answer. The socket stays open to the end of the test, since closing it
    // sooner would end the wait with a connection error.
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    auto view = makeView();
    view->loadRequest(NSURLRequest::requestWithURL(
        "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/slow.html",
        NSURLRequestCachePolicy::ReloadIgnoringLocalCacheData, 10));
    ASSERT_TRUE(runUntil([&] { return !delegate->events.empty(); }));
    // The navigation has started here, so the failure will follow a "start". In the tests that
    // hold the decision the same time-out comes without one.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start"}));
    advance(9.9);
    EXPECT_EQ(delegate->ended, 0);
    advance(0.2);
    // The time-out may end the navigation while the clock moves, before the engine says anything.
    ASSERT_TRUE(runUntil([&] { return delegate->ended == 1; }));
    EXPECT_EQ(delegate->events.back(), "failProvisional NSURLErrorDomain " + std::to_string(NSURLErrorTimedOut));
    ::close(fd);
}

TEST_F(WebViewTest, SizeChangesReachThePageAndItsScrollView) {
    auto view = makeView();
    // The margin is set to zero because the browser's default body margin would add to the 2000
    // points that are checked below.
    server.setHTML("/tall.html", R"(<style>body{margin:0}</style><div style="height:2000px">tall</div>)");
    view->loadRequest(NSURLRequest::requestWithURL(server.url("/tall.html")));
    ASSERT_TRUE(waitForNavigationEnd());
    EXPECT_EQ(evaluate(*view, "window.innerWidth").result, json::value(320));
    // The content size comes from a report of the page, which can arrive after the load has ended,
    // so it is waited for.
    ASSERT_TRUE(runUntil([&] { return view->scrollView()->contentSize().height == 2000; }));

    view->setFrame(CGRectMake(0, 0, 500, 300));
    ASSERT_TRUE(runUntil([&] { return view->scrollView()->contentSize().width == 500; }));
    EXPECT_EQ(evaluate(*view, "[window.innerWidth, window.innerHeight]").result, json::parse("[500,300]"));
    EXPECT_EQ(view->scrollView()->frame().size.width, 500);

    // Scrolling either way: from the native side and from the page.
    struct Scrolls : UIScrollViewDelegate {
        int count = 0;
        void scrollViewDidScroll(UIScrollView&) override { ++count; }
    };
    auto scrolls = std::make_shared<Scrolls>();
    view->scrollView()->setDelegate(scrolls);
    view->scrollView()->setContentOffset({0, 300});
    // The native side tells its delegate before setContentOffset returns; the page's own report of
    // that scroll must not count as a second one.
    EXPECT_EQ(scrolls->count, 1);
    EXPECT_EQ(evaluate(*view, "window.scrollY").result, json::value(300));
    evaluate(*view, "window.scrollTo(0, 120)");
    ASSERT_TRUE(runUntil([&] { return view->scrollView()->contentOffset().y == 120; }));
    // Two in all: one for the native scroll to 300 and one for the page's scroll to 120. An echo
    // between the two sides would make it more.
    EXPECT_EQ(scrolls->count, 2);

    // A finger dragging the view up scrolls the page with it.
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 500, 300));
    window->addSubview(view);
    auto finger = window->touchDown({250, 250});
    // The finger goes from y 250 to 100 in five steps of 30, a way of 150. From the offset of 120
    // that could reach 270, but the start of a drag may be used up in recognising it, so the check
    // asks for more than 200 and not for an exact value.
    for (int i = 1; i <= 5; ++i) window->touchMove(finger, {250, 250.0 - 30 * i});
    const CGFloat dragged = view->scrollView()->contentOffset().y;
    EXPECT_GT(dragged, 200);
    // Compared while the finger is still down, so no fling can move the page between the two
    // readings. The native offset may have a fraction, hence the rounding.
    EXPECT_EQ(evaluate(*view, "window.scrollY").result, json::value(std::lround(dragged)));
    window->touchUp(finger);
}

TEST_F(WebViewTest, SnapshotShowsThePageAndTheViewTreeDrawsIt) {
    auto view = makeView({}, CGRectMake(0, 0, 120, 80));
    // The left half of the 120 point wide page is red, and a blue block covers the right half from
    // x 60.
    view->loadHTMLString(R"HTML(<body style="margin:0;background:rgb(255,0,0)">
        <div style="position:absolute;left:60px;top:0;width:60px;height:80px;background:rgb(0,0,255)"></div></body>)HTML",
                         std::nullopt);
    ASSERT_TRUE(waitForNavigationEnd());
    UIImagePtr image;
    std::optional<NSError> error;
    bool done = false;
    view->takeSnapshot([&](UIImagePtr i, std::optional<NSError> e) {
        image = std::move(i);
        error = std::move(e);
        done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done; }));
    ASSERT_FALSE(error.has_value()) << error->localizedDescription();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), 120);
    EXPECT_EQ(image->pixelHeight(), 80);
    EXPECT_EQ(image->pixelAt(20, 40), (UIImage::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(image->pixelAt(100, 40), (UIImage::Pixel{0, 0, 255, 255}));

    // The view draws its latest snapshot where the tree renders it.
    auto host = std::make_shared<UIView>(CGRectMake(0, 0, 140, 100));
    host->setBackgroundColor(UIColor::whiteColor());
    // The view sits at (10, 10) in its host, so host pixel (30, 50) shows view pixel (20, 40),
    // which is red, and (110, 50) shows (100, 40), which is blue. Pixel (2, 2) lies outside the
    // view and stays white.
    view->setFrame(CGRectMake(10, 10, 120, 80));
    host->addSubview(view);
    auto rendered = renderViewToImage(*host, 1);
    EXPECT_EQ(rendered->pixelAt(30, 50), (UIImage::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(rendered->pixelAt(110, 50), (UIImage::Pixel{0, 0, 255, 255}));
    EXPECT_EQ(rendered->pixelAt(2, 2), (UIImage::Pixel{255, 255, 255, 255}));
    EXPECT_FALSE(renderViewToPNGData(*host, 1).empty());

    // A snapshot of the same page asks for no drawing; one where a part changed asks for that part.
    const auto snapshot = [&] {
        // The flag is shared with the first snapshot and still set from it; without the reset the
        // wait would end at once.
        done = false;
        view->takeSnapshot([&](UIImagePtr, std::optional<NSError>) { done = true; });
        return runUntil([&] { return done; });
    };
    // The rendering above has used up the pending drawing. Without this starting point, the next
    // check could not tell whether the new snapshot had asked for any.
    ASSERT_FALSE(view->layer()->needsDisplay());
    ASSERT_TRUE(snapshot());
    EXPECT_FALSE(view->layer()->needsDisplay()) << "the page looks as it did";
    evaluate(*view, "const d = document.createElement('div'); d.style.cssText = "
                    "'position:absolute;left:20px;top:30px;width:10px;height:8px;background:rgb(0,255,0)'; "
                    "document.body.appendChild(d); 1");
    // The script's answer can come before the page has painted the new block, so snapshots are
    // repeated until its middle, (20 + 5, 30 + 4), turns green.
    ASSERT_TRUE(runUntil([&] {
        return snapshot() && view->lastSnapshot() && view->lastSnapshot()->pixelAt(25, 34) == (UIImage::Pixel{0, 255, 0, 255});
    }));
    EXPECT_TRUE(view->layer()->needsDisplay());
    // The part to redraw has to cover the block, x 20 to 30 and y 30 to 38, and may go beyond it
    // by at most two points on each side: x 18 to 32 and y 28 to 40. Asking to redraw the whole
    // view would fail the second check.
    const CGRect part = view->dirtyRect();
    EXPECT_TRUE(part.contains(CGRectMake(20, 30, 10, 8))) << part.minX() << "," << part.minY() << " " << part.width();
    EXPECT_TRUE(CGRectMake(18, 28, 14, 12).contains(part)) << part.minX() << "," << part.minY() << " " << part.width();
    rendered = renderViewToImage(*host, 1);
    // The block's middle, (25, 34), moved by the view's place in the host, (10, 10).
    EXPECT_EQ(rendered->pixelAt(35, 44), (UIImage::Pixel{0, 255, 0, 255}));
}

TEST_F(WebViewTest, PageDialogsShowNothingAndDoNotBlock) {
    auto view = makeView();
    view->loadHTMLString("<p>x</p>", std::nullopt);
    ASSERT_TRUE(waitForNavigationEnd());
    // Confirm and prompt answer as if they had been dismissed. If one of the three waited for a
    // person, the script would not end and evaluate would report that no answer came.
    EXPECT_EQ(evaluate(*view, "alert('hi'); [confirm('sure?'), prompt('name?')]").result, json::parse("[false,null]"));
}

TEST_F(WebViewTest, DroppedViewDeliversNothingMore) {
    auto view = makeView();
    server.setHTML("/d.html", "<p>d</p>");
    view->loadRequest(NSURLRequest::requestWithURL(server.url("/d.html")));
    // Dropped before the main queue has turned, so its load is still under way.
    view.reset();
    // A later, independent view still works: the engine and the main queue stay healthy.
    auto other = makeView();
    // Both views report to the same recorder, so anything the dropped view still delivered from
    // here on would appear as extra lines in the list compared below.
    delegate->events.clear();
    other->loadHTMLString("<title>t</title>", std::nullopt);
    ASSERT_TRUE(waitForNavigationEnd());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "commit", "finish"}));
}

}  // namespace
}  // namespace qvt

namespace qvt {
namespace {

TEST_F(WebViewTest, DecisionsMayComeLaterAndRequestsCarryAgentAndHeaders) {
    auto view = makeView();
    view->setCustomUserAgent("QVTTest/1.0 (like a pad)");
    // The delegate answers a second after being asked, on the clock; the load waits for it.
    struct Later : Recorder {
        void webViewDecidePolicyForNavigationAction(WKWebView&, const WKNavigationAction& action,
                                                    ActionDecision decide) override {
            actions.push_back(action);
            // The closure keeps its own copy of the decision, because the call that handed it over
            // has returned by the time it is answered.
            dispatchAfter(1, [decide] { decide(WKNavigationActionPolicy::Allow); });
        }
    };
    auto later = std::make_shared<Later>();
    delegate = later;
    view->setNavigationDelegate(later);
    server.setHTML("/ua.html", "<p>ua</p>");
    auto request = NSURLRequest::requestWithURL(server.url("/ua.html"));
    request.allHTTPHeaderFields["X-Trace"] = "t-42";
    view->loadRequest(request);
    ASSERT_TRUE(runUntil([&] { return !later->actions.empty(); }));
    // While the decision is open the load has neither started nor sent a request. The clock stands
    // still until the test advances it, so this cannot depend on how fast the machine is.
    EXPECT_TRUE(later->events.empty());
    EXPECT_EQ(server.hits("/ua.html"), 0);
    advance(1);
    ASSERT_TRUE(waitForNavigationEnd());
    EXPECT_EQ(later->events, (std::vector<std::string>{"start", "commit", "finish"}));
    auto headers = server.lastHeaders("/ua.html");
    // The server's header names are looked up in lower case, so "X-Trace" is found as "x-trace".
    // The agent is checked twice: as sent with the request and as the page's scripts see it.
    EXPECT_EQ(headers["user-agent"], "QVTTest/1.0 (like a pad)");
    EXPECT_EQ(headers["x-trace"], "t-42");
    EXPECT_EQ(evaluate(*view, "navigator.userAgent").result, json::value("QVTTest/1.0 (like a pad)"));
}

TEST_F(WebViewTest, LocalFilesLoadWithTheirQueryAndPostFromTheFileOrigin) {
    testing::TempDir dir;
    const auto file = dir.path() / "logo.html";
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("<script>window.webkit.messageHandlers.bridge.postMessage(location.search);</script>", f);
        // Closed before the load, so that the text has left the buffer and is in the file when the
        // engine reads it.
        std::fclose(f);
    }
    WKWebViewConfiguration configuration;
    auto handler = std::make_shared<Messages>();
    configuration.userContentController->addScriptMessageHandler(handler, "bridge");
    auto view = makeView(configuration);
    const std::string url = "file://" + file.string();
    // The query belongs to the address to load and not to the second argument, which names the
    // file the page may read. The page posts location.search, which includes the question mark.
    view->loadFileURL(url + "?name=wang&room=7", url);
    ASSERT_TRUE(runUntil([&] { return !handler->received.empty(); }));
    EXPECT_EQ(handler->received[0].body, json::value("?name=wang&room=7"));
    EXPECT_EQ(handler->received[0].frameInfo.securityOrigin.protocol, "file");
    EXPECT_TRUE(handler->received[0].frameInfo.mainFrame);
}

TEST_F(WebViewTest, EndedContentProcessIsReportedAndAReloadRecovers) {
    // Counts ended web processes apart from ended navigations, so waiting for a navigation is not
    // satisfied by the process going away.
    struct Watch : Recorder {
        int terminated = 0;
        void webViewWebContentProcessDidTerminate(WKWebView&) override { ++terminated; }
    };
    auto watch = std::make_shared<Watch>();
    delegate = watch;
    auto view = makeView();
    server.setHTML("/p.html", "<title>p</title>");
    view->loadRequest(NSURLRequest::requestWithURL(server.url("/p.html")));
    ASSERT_TRUE(waitForNavigationEnd());
    view->killWebContentProcess();
    // The reload has to come after the end of the process was reported, since it is the recovery
    // from that state that is tested.
    ASSERT_TRUE(runUntil([&] { return watch->terminated == 1; }));
    auto nav = view->reload();
    // On failure the message lists the events and tells whether reload gave back a navigation,
    // which separates a reload that was refused from one that did not end.
    ASSERT_TRUE(waitForNavigationEnd()) << ::testing::PrintToString(watch->events) << " nav " << (nav != nullptr);
    EXPECT_EQ(watch->events.back(), "finish");
    // Evaluating a script shows that a working web process is behind the view again, which the
    // recorded "finish" alone would not.
    EXPECT_EQ(evaluate(*view, "document.title").result, json::value("p"));
}

}  // namespace
}  // namespace qvt
