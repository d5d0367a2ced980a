#include "Platform/Window/UIWindowHost.h"
#include "Platform/WebKit/WKWebView.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
};

TEST_F(PrivateDisplayTest, PagesLoadWithoutADisplayButNoWindowOpensThere) {
    EXPECT_EXIT(loadPageWithoutDisplay(), ::testing::ExitedWithCode(0), "window: no display for a window");
}

}  // namespace
}  // namespace qvt
