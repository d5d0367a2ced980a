#include "Platform/Window/UIWindowHost.h"
#include "Platform/WebKit/WKWebView.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qvt {
namespace {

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
        std::fprintf(stderr, "window: %s\n", windowWhy.c_str());
        std::_Exit(0);
    }
};

TEST_F(PrivateDisplayTest, PagesLoadWithoutADisplayButNoWindowOpensThere) {
    EXPECT_EXIT(loadPageWithoutDisplay(), ::testing::ExitedWithCode(0), "window: no display for a window");
}

}  // namespace
}  // namespace qvt
