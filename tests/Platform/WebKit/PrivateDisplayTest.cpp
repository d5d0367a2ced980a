#include "Platform/Window/UIWindowHost.h"
#include "Platform/WebKit/WKWebView.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qvt {
namespace {

// What an X server answers a client's set-up on display `number` that offers `name` and `data` as its
// credentials: 1 accepted, 0 refused, -1 no answer.
int xSetupAnswer(int number, const std::string& name, const std::string& data) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/.X11-unix/X%d", number);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    auto padded = [](std::string s) { return s + std::string((4 - s.size() % 4) % 4, '\0'); };
    std::string setup{'l', 0, 11, 0, 0, 0};  // little-endian, protocol 11.0
    for (std::size_t n : {name.size(), data.size()}) setup += {static_cast<char>(n & 0xff), static_cast<char>(n >> 8)};
    setup += std::string(2, '\0') + padded(name) + padded(data);
    char status = -1;
    const bool asked = ::write(fd, setup.data(), setup.size()) == static_cast<ssize_t>(setup.size());
    const bool answered = asked && ::read(fd, &status, 1) == 1;
    ::close(fd);
    return answered ? status : -1;
}

// The cookie of an authority file of one FamilyWild entry, as the private display writes it.
std::string cookieIn(const char* file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.size() >= 16 ? bytes.substr(bytes.size() - 16) : std::string();
}

// The X server this process started (the private display), or -1.
pid_t ownXServer() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string pid, comm, state;
        long parent = 0;
        if (in >> pid >> comm >> state >> parent && parent == ::getpid() && comm == "(Xvfb)") return std::stoi(pid);
    }
    return -1;
}

struct FailureRecorder : WKNavigationDelegate {
    std::vector<std::string> failures;
    void webViewDidFailProvisionalNavigation(WKWebView&, const WKNavigationPtr&, const NSError& error) override {
        failures.push_back(error.localizedDescription());
    }
};

// GTK starts once per process, so each case runs in a fresh child process of its own.
class PrivateDisplayTest : public testing::ClockTest {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // In the child: no display (X or Wayland), then a page loaded and its title read back through the engine.
    [[noreturn]] void loadPageWithoutDisplay() {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        std::string why;
        if (!WKWebView::engineAvailable(&why)) {
            std::fprintf(stderr, "engine: %s\n", why.c_str());
            std::_Exit(1);
        }
        const char* display = std::getenv("DISPLAY");
        if (!display || display[0] != ':') std::_Exit(2);
        auto view = std::make_shared<WKWebView>(CGRectMake(0, 0, 200, 100));
        view->loadHTMLString("<title>seen</title><p>page</p>", std::nullopt);
        if (!runUntil([&] { return !view->isLoading() && view->title() == "seen"; })) std::_Exit(3);
        std::string windowWhy;
        if (UIWindowHost::displayAvailable(&windowWhy)) std::_Exit(4);
        // Only a holder of the display's cookie gets in: no other user of the machine sees our pages.
        const int number = std::atoi(display + 1);
        if (xSetupAnswer(number, "", "") != 0) std::_Exit(5);
        const char* authority = std::getenv("XAUTHORITY");
        if (!authority || xSetupAnswer(number, "MIT-MAGIC-COOKIE-1", cookieIn(authority)) != 1) std::_Exit(6);
        // _Exit skips the clean-up at exit: the cookie's folder goes here.
        const std::string file = authority;
        ::unlink(file.c_str());
        ::rmdir(file.substr(0, file.rfind('/')).c_str());
        std::fprintf(stderr, "window: %s\n", windowWhy.c_str());
        std::_Exit(0);
    }

    // In the child: the display ends while a page is up; pages asked for from then on, in a new view or
    // again in that one, fail at once and start no web process (one that cannot reach its display dies
    // at once, and the engine ends the whole process when one does).
    [[noreturn]] void loadPagesAfterTheDisplayEnded() {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        if (!WKWebView::engineAvailable(nullptr)) std::_Exit(1);
        const std::string authority = std::getenv("XAUTHORITY") ? std::getenv("XAUTHORITY") : "";
        auto shown = std::make_shared<WKWebView>(CGRectMake(0, 0, 200, 100));
        shown->loadHTMLString("<title>seen</title><p>page</p>", std::string("https://pages.test/"));
        if (!runUntil([&] { return !shown->isLoading() && shown->title() == "seen"; })) std::_Exit(2);
        const pid_t server = ownXServer();
        if (server <= 0) std::_Exit(3);
        ::kill(server, SIGKILL);
        ::waitpid(server, nullptr, 0);
        // No turn of the main loop in between: its reading of the connection has not seen the end yet.
        auto recorder = std::make_shared<FailureRecorder>();
        auto fresh = std::make_shared<WKWebView>(CGRectMake(0, 0, 200, 100));
        fresh->setNavigationDelegate(recorder);
        shown->setNavigationDelegate(recorder);
        fresh->loadHTMLString("<p>another</p>", std::nullopt);
        shown->reload();
        if (!runUntil([&] { return recorder->failures.size() == 2; })) std::_Exit(4);
        std::string why;
        if (WKWebView::engineAvailable(&why)) std::_Exit(5);
        ::unlink(authority.c_str());
        ::rmdir(authority.substr(0, authority.rfind('/')).c_str());
        std::fprintf(stderr, "refused: %s / %s / %s\n", recorder->failures[0].c_str(), recorder->failures[1].c_str(),
                     why.c_str());
        std::_Exit(0);
    }
};

TEST_F(PrivateDisplayTest, PagesAskedForAfterTheDisplayEndedFailAtOnce) {
    EXPECT_EXIT(loadPagesAfterTheDisplayEnded(), ::testing::ExitedWithCode(0),
                "refused: the display went away.* / the display went away.* / the display went away");
}

TEST_F(PrivateDisplayTest, PagesLoadWithoutADisplayButNoWindowOpensThere) {
    EXPECT_EXIT(loadPageWithoutDisplay(), ::testing::ExitedWithCode(0), "window: no display for a window");
}

}  // namespace
}  // namespace qvt
