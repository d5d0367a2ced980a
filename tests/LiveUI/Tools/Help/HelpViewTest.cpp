// The help page: the token in the header, the error page after twenty seconds, retry, close, origins.

#include "LiveUI/Tools/Help/QVTHelpView.h"
#include "LiveUI/Tools/Help/QVTPageOrigin.h"

#include "LiveUI/Toolkit/View/QVTWebViewErrorView.h"
#include "LiveUI/support/ScreenTest.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/WebKit/WKWebView.h"
#include "support/WebTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qvt {
namespace {

// A loopback server that holds the answer to the help page until the test releases it, so the page is
// "still loading" for as long as the test wants. Other requests (an icon) answer 404 at once.
class HeldPageServer {
public:
    // Sets up the socket and the wake pipe before the thread starts, because serve() uses both at
    // once.
    HeldPageServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the system picks a free one. Test runs then cannot collide
        // on a fixed port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        // Reads back the port the system chose; url() needs it.
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (::pipe(wake_) != 0) ADD_FAILURE() << "no pipe";
        thread_ = std::thread([this] { serve(); });
    }
    ~HeldPageServer() {
        {
            // The flag is set under the lock so that serve() cannot miss it between testing its
            // condition and going to sleep.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        // Wakes the thread if it is holding a help request. A thread waiting in poll does not
        // notice this and needs the pipe.
        changed_.notify_all();
        // Wakes the thread also where it waits for a connection or for a head that never comes (the
        // engine may keep a spare connection open, unused, for a minute).
        if (::write(wake_[1], "x", 1) != 1) ADD_FAILURE() << "the server's thread not woken";
        // The thread must have ended before the descriptors it uses are closed.
        thread_.join();
        ::close(fd_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    std::string url(const std::string& pathAndQuery) const { return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery; }
    bool requested() const { return requested_; }
    // The held request's head (request line and headers).
    std::string request() const {
        // The server's thread writes this string, so it is copied under the lock.
        std::lock_guard lock(mutex_);
        return request_;
    }
    // Stays in force: once released, later help requests are answered without being held.
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    // Whether fd has something to read before the test lets go of the server.
    bool readable(int fd) const {
        // Waits without a time limit on two descriptors, the caller's and the wake pipe, so the
        // destructor can end any wait.
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // A signal can interrupt the wait; that is no result, so it starts over.
        while (::poll(fds, 2, -1) < 0)
            if (errno != EINTR) return false;
        // The wake byte is never read, so from then on each call returns false at once, even when
        // fd has data as well.
        return !(fds[1].revents & POLLIN);
    }

    // Handles one connection at a time. While a help request is held, further connections wait in
    // the listen queue.
    void serve() {
        for (;;) {
            if (!readable(fd_)) return;
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            std::string head;
            char buffer[4096];
            // The head may arrive in several pieces, so reading goes on until the blank line that
            // ends it.
            while (head.find("\r\n\r\n") == std::string::npos) {
                // When the server is being stopped, the incomplete head falls through to the 404
                // answer, and the check at the top of the loop then ends the thread.
                if (!readable(client)) break;
                const auto n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                head.append(buffer, static_cast<std::size_t>(n));
            }
            // Tests for a prefix, so "/help?classid=7" counts as the help page too.
            if (head.rfind("GET /help", 0) != 0) {
                answer(client, "404 Not Found", "");
                continue;
            }
            std::unique_lock lock(mutex_);
            // Stored before the flag below is raised, so a test that has seen requested() finds
            // the whole head.
            request_ = head;
            requested_ = true;
            // Waiting gives up the lock, which lets request() and release() run meanwhile. The
            // condition is tested again after each wake-up.
            changed_.wait(lock, [&] { return released_ || stopping_; });
            // The decision is copied under the lock so that the socket can be written without
            // holding it.
            const bool send = released_ && !stopping_;
            lock.unlock();
            if (send)
                answer(client, "200 OK", "<html><body>help</body></html>");
            else
                ::close(client);
        }
    }
    // Sends one response and closes, as its header announces. MSG_NOSIGNAL matters because the
    // engine may have dropped the connection; the signal would otherwise end the test process.
    static void answer(int client, const std::string& status, const std::string& body) {
        const std::string text = "HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        ::send(client, text.data(), text.size(), MSG_NOSIGNAL);
        ::close(client);
    }

    int fd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    // Mutable so that the const request() can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string request_;
    // Atomic, because tests poll it from their own thread without the lock.
    std::atomic<bool> requested_{false};
    // Both are read and written under mutex_, and changed_ is notified after either is set.
    bool released_ = false, stopping_ = false;
};

// Header names may come in any letter case, so they are compared in lower case. The lambda takes
// an unsigned char because tolower is undefined for negative values.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Records the messages a page posts to the "probe" handler (the page's way of saying it got this far).
class Probe final : public WKScriptMessageHandler {
public:
    // Tests wait for this to rise above 0, which proves that the page's script has run.
    int received = 0;
    void userContentControllerDidReceiveScriptMessage(WKUserContentController&, const WKScriptMessage&) override { ++received; }
};

class HelpViewTest : public testing::ScreenTest {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(WKWebView::engineAvailable(&error)) << error;
    }

    // Builds what the host would: the mask over the whole window and the panel added after it, so
    // that it lies on top. Closing is counted in the fixture.
    std::shared_ptr<QVTHelpView> open(const std::string& url, const std::string& token = "tok") {
        auto view = std::make_shared<QVTHelpView>(context, url, token, [this] { ++closed; });
        const auto bounds = window->bounds();
        auto root = std::make_shared<UIView>(bounds);
        showView(root);
        root->addSubview(view->helpBackgroundMaskView());
        view->helpBackgroundMaskView()->setFrame(bounds);
        root->addSubview(view);
        // The panel is 562 points wide at the right edge, which leaves the mask open to taps on
        // the left.
        view->setFrame({{bounds.size.width - 562, 0}, {562, bounds.size.height}});
        pump();
        return view;
    }

    // A port nothing listens on.
    static int closedPort() {
        // Bound to obtain a free port number and closed again without listening, so a connection
        // to that port is refused.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

    int closed = 0;
};

TEST_F(HelpViewTest, TokenTravelsInTheHeaderAndTheErrorPageShowsAfterTwentySecondsUntilThePageArrives) {
    HeldPageServer server;
    // The token is in the query on purpose here. The view must move it out of the address and into
    // the header.
    auto view = open(server.url("/help?classid=7&token=tok&lang=zh"));
    ASSERT_TRUE(runUntil([&] { return server.requested(); }));

    const std::string head = server.request();
    const std::string requestLine = head.substr(0, head.find("\r\n"));
    // The token is cut out and the other parameters keep their order.
    EXPECT_EQ(requestLine, "GET /help?classid=7&lang=zh HTTP/1.1");
    // The line breaks on both sides make this match a whole header line, not part of another one.
    EXPECT_NE(lowered(head).find("\r\nauthorization: bearer tok\r\n"), std::string::npos) << head;
    // Searches the whole head, so the token parameter must not turn up in any other header either.
    EXPECT_EQ(lowered(head).find("token="), std::string::npos);
    ASSERT_TRUE(view->helpContentWebView()->URL());
    EXPECT_EQ(view->helpContentWebView()->URL()->find("tok"), std::string::npos);

    // Loading face until the check.
    EXPECT_EQ(view->errorView()->superview(), view->helpContentWebView());
    EXPECT_FALSE(view->isShowingError());
    // Stops half a second before the check is due; the next half second then has to bring the
    // error page.
    advance(QVTHelpView::kLoadTimeout - 0.5);
    pump();
    EXPECT_FALSE(view->isShowingError());
    advance(0.5);
    ASSERT_TRUE(runUntil([&] { return view->isShowingError(); }));
    EXPECT_FALSE(view->errorView()->closeButton()->isHidden());

    // The page arriving late takes the error page away.
    server.release();
    // The load is not cancelled at the timeout, so the held answer can still complete it.
    ASSERT_TRUE(runUntil([&] { return view->iscontentLoadSuccess(); }));
    EXPECT_FALSE(view->isShowingError());
    EXPECT_EQ(view->errorView()->superview(), nullptr);
    EXPECT_EQ(closed, 0);
}

TEST_F(HelpViewTest, EveryLoadGetsItsOwnTwentySeconds) {
    HeldPageServer server;
    auto view = open(server.url("/help"));
    ASSERT_TRUE(runUntil([&] { return server.requested(); }));
    advance(15);
    pump();
    view->loadHelpWebView();  // again, while the first is still waiting
    // The clock now stands at 15 + 6 = 21 seconds. The first load's check, due at 20, is past; the
    // second's is due at 35.
    advance(QVTHelpView::kLoadTimeout - 15 + 1);
    pump();
    EXPECT_FALSE(view->isShowingError()) << "the first load's check must not cut the second short";
    // Takes the clock to 36, one second after the second load's check.
    advance(15);
    ASSERT_TRUE(runUntil([&] { return view->isShowingError(); }));
}

TEST_F(HelpViewTest, LoadedPageKeepsNoErrorPageAndNoTokenMeansNoHeader) {
    testing::WebTestServer server;
    server.setHTML("/help", "<html><body>help</body></html>");
    // An empty token must leave the header out altogether, not send an empty one.
    auto view = open(server.url("/help"), "");
    ASSERT_TRUE(runUntil([&] { return view->iscontentLoadSuccess(); }));
    EXPECT_EQ(server.lastHeaders("/help").count("authorization"), 0u);
    // Goes past the time of the check, which must do nothing once the page has loaded.
    passTime(QVTHelpView::kLoadTimeout + 1, 1);
    EXPECT_FALSE(view->isShowingError());
    EXPECT_EQ(view->errorView()->superview(), nullptr);
}

TEST_F(HelpViewTest, FailedLoadShowsTheErrorAtOnceAndRetryLoadsAgain) {
    auto view = open("http://127.0.0.1:" + std::to_string(closedPort()) + "/help");
    // The clock is not advanced here: a refused connection brings the error page without waiting
    // for the timeout.
    ASSERT_TRUE(runUntil([&] { return view->isShowingError(); }));
    EXPECT_TRUE(isVisible(*view->errorView()->retryButton()));
    // Pressed without pumping: a refused connection fails again within any pump.
    view->errorView()->retryButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_FALSE(view->isShowingError()) << "loading face while it tries again";
    // The same overlay returns to its loading face and stays on the web view.
    EXPECT_EQ(view->errorView()->superview(), view->helpContentWebView());
    ASSERT_TRUE(runUntil([&] { return view->isShowingError(); }));
    EXPECT_EQ(closed, 0);
}

TEST_F(HelpViewTest, MaskTapAndErrorCloseEachCloseOnceAfterClearingThePage) {
    struct Case {
        const char* name;
        bool failFirst;  // the error page's close button, else the mask beside the panel
    };
    const Case cases[] = {{"mask", false}, {"error page close", true}};
    testing::WebTestServer server;
    server.setHTML("/help", "<html><body>help</body></html>");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The close callback counts in the fixture, which both cases share.
        closed = 0;
        auto view = open(c.failFirst ? "http://127.0.0.1:" + std::to_string(closedPort()) + "/help" : server.url("/help"));
        EXPECT_EQ(view->helpBackgroundMaskView()->backgroundColor(), UIColor::colorWithHex(0x2C2B2B, 0.5));
        if (c.failFirst)
            ASSERT_TRUE(runUntil([&] { return view->isShowingError(); }));
        else
            ASSERT_TRUE(runUntil([&] { return view->iscontentLoadSuccess(); }));
        // Kept here so that the web view can still be checked after the panel has let it go from
        // its hierarchy.
        const auto web = view->helpContentWebView();
        if (c.failFirst)
            ASSERT_TRUE(tap(view->errorView()->closeButton()));
        else
            tapAt({100, window->bounds().size.height / 2});
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(web->superview(), nullptr);
        // The blank page is loaded like any other and arrives later, so it is waited for.
        ASSERT_TRUE(runUntil([&] { return web->URL() == std::optional<std::string>("about:blank"); }));
        // Calls the close action directly, since the web view with its error page is already off
        // screen; the callback must not run again.
        view->closeButtonClicked();
        EXPECT_EQ(closed, 1) << "closes once";
        // The mask is a sibling of the panel, not its child, so it has to be removed separately.
        view->helpBackgroundMaskView()->removeFromSuperview();
        view->removeFromSuperview();
    }
}

TEST_F(HelpViewTest, PageClosesThroughItsBridgeOnlyFromItsOwnOrigin) {
    testing::WebTestServer server;
    // The closing call comes before the probe message, so it is made whether or not a probe is
    // registered.
    const std::string call = "<script>window.WebViewJavascriptBridge.callHandler('closeWindow', {});"
                             "window.webkit.messageHandlers.probe.postMessage('called');</script>";
    server.setHTML("/help", "<html><body>help" + call + "</body></html>");
    // The same server under another host name is another origin: the page may not go there, so a
    // closing call of that origin never gets a chance.
    server.setHTML("/away", "<html><body><script>location.href = 'http://localhost:" + std::to_string(server.port()) +
                                "/other';setTimeout(function(){window.webkit.messageHandlers.probe.postMessage('stayed');},0);"
                                "</script></body></html>");
    server.setHTML("/other", "<html><body>other" + call + "</body></html>");

    {
        SCOPED_TRACE("another origin");
        auto view = open(server.url("/away"));
        // Proves that the script got past its attempt to leave. Without it, a closed count of 0
        // might just mean it was checked too early.
        auto probe = std::make_shared<Probe>();
        view->helpContentWebView()->configuration().userContentController->addScriptMessageHandler(probe, "probe");
        ASSERT_TRUE(runUntil([&] { return probe->received > 0 && view->iscontentLoadSuccess(); }));
        pump();
        EXPECT_EQ(closed, 0);
        EXPECT_EQ(view->helpContentWebView()->superview(), view);
        // The address is still the first page's, so the move to the other host name was refused
        // and not merely slow to finish.
        EXPECT_EQ(view->helpContentWebView()->URL().value_or(""), server.url("/away"));
        view->helpContentWebView()->configuration().userContentController->removeScriptMessageHandlerForName("probe");
        view->removeFromSuperview();
    }
    {
        SCOPED_TRACE("its own origin");
        auto view = open(server.url("/help"));
        // The same closing call works from the page the panel itself opened.
        ASSERT_TRUE(runUntil([&] { return closed == 1; }));
        EXPECT_EQ(view->helpContentWebView()->superview(), nullptr);
    }
}

// The help page and the leaderboard stay on the service's origin, wherever a link or a script sends them.
TEST(ServicePageOrigin, OnlyTheSameOriginOrABlankPageIsAllowed) {
    // Its origin is the scheme https, this host and the default port 443; the path and the query
    // play no part.
    const std::string page = "https://help.service.test/embedded/help?lessonId=7";
    // Letter case is ignored and ":443" equals the default for https. Another scheme or port is
    // refused, and the host must match as a whole: a name that merely begins with it, or an
    // address with it in the path, does not count.
    const std::pair<const char*, bool> cases[] = {
        {"https://help.service.test/embedded/other#part", true},
        {"HTTPS://Help.Service.Test:443/x", true},
        {"about:blank", true},
        {"http://help.service.test/embedded/help", false},
        {"https://help.service.test:8443/x", false},
        {"https://evil.test/help.service.test", false},
        {"https://help.service.test.evil.test/", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const auto& [target, allowed] : cases) EXPECT_EQ(QVTPageOrigin::allows(page, target), allowed) << target;
    // A page that is not a web address allows nothing but the blank page.
    EXPECT_FALSE(QVTPageOrigin::allows("file:///tmp/help.html", "file:///tmp/other.html"));
    // The blank page stays allowed even here, since closing the panel loads it.
    EXPECT_TRUE(QVTPageOrigin::allows("file:///tmp/help.html", "about:blank"));
}

}  // namespace
}  // namespace qvt
