#include "Platform/Window/UIWindowHost.h"

#include "Platform/Graphics/Probe.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UITextField.h"
#include "Platform/UIKit/VideoFrameView.h"
#include "Platform/UIKit/UIWindow.h"
#include "Platform/UIKit/ViewRenderer.h"
#include "Platform/WebKit/WKWebView.h"
#include "Platform/Window/XDisplayDriver.h"
#include "support/TestSupport.h"

#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qvt {
namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;

// Every touch that reaches a view, with where it was in the window.
class HostTouchLog : public UIView {
public:
    using UIView::UIView;
    struct Entry {
        std::string phase;
        CGPoint at;
    };
    void touchesBegan(const UITouchSet& t, UIEvent*) override { note("began", t); }
    void touchesMoved(const UITouchSet& t, UIEvent*) override { note("moved", t); }
    void touchesEnded(const UITouchSet& t, UIEvent*) override { note("ended", t); }
    void touchesCancelled(const UITouchSet& t, UIEvent*) override { note("cancelled", t); }
    std::vector<Entry> log;

private:
    void note(const char* phase, const UITouchSet& t) { log.push_back({phase, t.front()->locationInWindow()}); }
};

// A view that draws its own colour, so only setNeedsDisplay tells that its picture changed.
class HostPaintedView : public UIView {
public:
    using UIView::UIView;
    void drawRect(CGContext& context, CGRect rect) override {
        context.setFillColorWithColor(colour);
        context.fillRect(rect);
        if (onDraw) onDraw();
    }
    UIColor colour = UIColor::greenColor();
    std::function<void()> onDraw;  // code the drawing runs
};

class HostFieldDelegate : public UITextFieldDelegate {
public:
    bool textFieldShouldReturn(UITextField&) override {
        ++returns;
        return true;
    }
    int returns = 0;
};

// A 320 x 240 window on the display: a white ground that logs touches, a blue button, a text field
// and a green box.
class WindowOnDisplay : public testing::ClockTest {
protected:
    WindowOnDisplay() {
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 240));
        ground = std::make_shared<HostTouchLog>(CGRectMake(0, 0, 320, 240));
        ground->setBackgroundColor(UIColor::whiteColor());
        window->addSubview(ground);
        button = std::make_shared<UIButton>(CGRectMake(20, 20, 120, 44));
        button->setBackgroundColor(UIColor::blueColor());
        button->addTarget([this](UIControl&) { ++buttonActions; }, UIControlEventTouchUpInside);
        button->addTarget([this](UIControl&) { ++buttonCancels; }, UIControlEventTouchCancel);
        ground->addSubview(button);
        field = std::make_shared<UITextField>(CGRectMake(20, 100, 200, 40));
        field->setDelegate(fieldDelegate);
        ground->addSubview(field);
        box = std::make_shared<UIView>(CGRectMake(240, 160, 60, 60));
        box->setBackgroundColor(UIColor::greenColor());
        ground->addSubview(box);
        host = std::make_unique<UIWindowHost>(window, "window host test");
    }

    ~WindowOnDisplay() override {
        host.reset();
        // No text input stays first responder for the next test.
        window->endEditing(true);
    }

    static void SetUpTestSuite() {
        std::string note;
        testing::XDisplayDriver::usePrivateServer(&note);
        if (!note.empty()) std::fprintf(stderr, "%s\n", note.c_str());
    }

    void SetUp() override {
        std::string why;
        ASSERT_TRUE(UIWindowHost::displayAvailable(&why)) << why;
        ASSERT_EQ(x.problem(), "");
    }

    // Shows the window and waits until the display shows the tree's picture.
    void showOnScreen() {
        ASSERT_TRUE(host->show());
        id = host->nativeWindowId();
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(waitForPixel(250, 170, kGreen)) << "the window never showed the tree";
    }

    bool waitForPixel(int px, int py, std::uint32_t rgb) {
        return runUntil([&] { return x.pixel(id, px, py) == rgb; });
    }

    testing::XDisplayDriver x;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<HostTouchLog> ground;
    std::shared_ptr<UIButton> button;
    std::shared_ptr<UITextField> field;
    std::shared_ptr<HostFieldDelegate> fieldDelegate = std::make_shared<HostFieldDelegate>();
    std::shared_ptr<UIView> box;
    std::unique_ptr<UIWindowHost> host;
    unsigned long id = 0;
    int buttonActions = 0;
    int buttonCancels = 0;
};

// ---- Without a display ----

// Headless stays what it was: no display means no window and a reason, not a crash. In a child process,
// since GTK starts once per process.
TEST(WindowWithoutDisplay, ShowAnswersFalseAndTellsWhy) {
    EXPECT_EXIT(
        {
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            std::string why;
            const bool available = UIWindowHost::displayAvailable(&why);
            UIWindowHost host(std::make_shared<UIWindow>(CGRectMake(0, 0, 100, 100)));
            const bool shown = host.show();
            const bool drew = host.displayIfNeeded();
            std::exit(!available && !shown && !drew && !host.isShown() && host.nativeWindowId() == 0 &&
                              why.find("DISPLAY") != std::string::npos
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- What shows ----

TEST_F(WindowOnDisplay, TheWindowTakesTheTreesSizeAndShowsItsPicture) {
    showOnScreen();
    EXPECT_EQ(x.size(id), std::make_pair(320, 240));
    EXPECT_EQ(x.pixel(id, 5, 5), kWhite);
    EXPECT_EQ(x.pixel(id, 30, 30), kBlue);
    EXPECT_EQ(x.pixel(id, 299, 219), kGreen);  // the box's last pixel, so points map one to one
    EXPECT_EQ(x.pixel(id, 300, 220), kWhite);

    // The tree grows (the device turned): the window follows.
    window->setFrame(CGRectMake(0, 0, 400, 300));
    ground->setFrame(window->bounds());
    EXPECT_TRUE(runUntil([&] { return x.size(id) == std::make_pair(400, 300) && x.pixel(id, 390, 290) == kWhite; }));
}

TEST_F(WindowOnDisplay, AChangeShowsOnScreenAndOnlyItsPartIsSent) {
    showOnScreen();
    box->setBackgroundColor(UIColor::redColor());
    ASSERT_TRUE(host->displayIfNeeded());
    const CGRect boxFrame = box->frame();
    ASSERT_FALSE(host->lastDamage().empty());
    for (const CGRect& r : host->lastDamage()) {
        // Bands of rows may reach above and below the box, never beside it.
        SCOPED_TRACE(::testing::Message() << r.origin.x << "," << r.origin.y << " " << r.size.width << "x" << r.size.height);
        EXPECT_GE(r.minX(), boxFrame.minX());
        EXPECT_LE(r.maxX(), boxFrame.maxX());
        EXPECT_TRUE(r.intersects(boxFrame));
    }
    EXPECT_FALSE(host->displayIfNeeded()) << "nothing changed since the last frame";
    EXPECT_TRUE(waitForPixel(250, 170, kRed));
}

// Code a frame runs may ask the host for a frame (here a view's drawing): it gets none while one is
// under way, and the frame under way still shows all it drew.
TEST_F(WindowOnDisplay, AFrameAskedForFromTheFrameUnderWayIsThatFrame) {
    auto asking = std::make_shared<HostPaintedView>(CGRectMake(160, 30, 40, 40));
    std::vector<bool> nested;
    asking->onDraw = [&] { nested.push_back(host->displayIfNeeded()); };
    ground->addSubview(asking);
    showOnScreen();
    asking->colour = UIColor::redColor();
    asking->setNeedsDisplay();
    box->setBackgroundColor(UIColor::blueColor());
    ASSERT_TRUE(host->displayIfNeeded());
    EXPECT_TRUE(waitForPixel(170, 40, kRed));
    EXPECT_TRUE(waitForPixel(250, 170, kBlue));
    ASSERT_GE(nested.size(), 2u);
    for (const bool drew : nested) EXPECT_FALSE(drew);
    asking->onDraw = nullptr;
}

// A shown window paces video frames: one handed in from another thread waits for the window's next
// frame (no main-queue task of its own) and shows on screen then.
TEST_F(WindowOnDisplay, AVideoFrameShowsAtTheWindowsNextFrame) {
    showOnScreen();
    auto video = std::make_shared<VideoFrameView>(CGRectMake(240, 160, 60, 60));
    window->addSubview(video);
    ASSERT_TRUE(waitForPixel(250, 170, 0x000000)) << "an empty video view shows its black";
    auto red = testing::drawn(6, 6, [](CGContext& c) {
        c.setFillColorWithColor(CGColor(1, 0, 0));
        c.fillRect(CGRectMake(0, 0, 6, 6));
    });
    MainQueue::shared()->poll();
    const std::size_t pending = MainQueue::shared()->pendingCount();
    std::thread source([sink = video->sink(), red] { sink->pushFrame(red); });
    source.join();
    EXPECT_EQ(MainQueue::shared()->pendingCount(), pending) << "the frame waits for the window, not the queue";
    EXPECT_TRUE(waitForPixel(250, 170, kRed));
    EXPECT_EQ(video->framesShown(), 1u);
}

// Every kind of change the renderer draws makes a frame; a change nobody can see makes none. Each case
// answers whether it should draw.
TEST_F(WindowOnDisplay, EveryVisibleKindOfChangeDrawsAFrame) {
    auto painted = std::make_shared<HostPaintedView>(CGRectMake(150, 20, 40, 40));
    ground->addSubview(painted);
    auto label = std::make_shared<UILabel>(CGRectMake(150, 70, 100, 20));
    ground->addSubview(label);
    auto shape = CAShapeLayer::layer();
    ground->layer()->addSublayer(shape);
    auto hiddenBox = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    hiddenBox->setHidden(true);
    ground->addSubview(hiddenBox);

    const std::vector<std::pair<const char*, std::function<bool()>>> cases = {
        {"background colour", [&] { box->setBackgroundColor(UIColor::redColor()); return true; }},
        {"moved", [&] { box->setFrame(CGRectMake(230, 150, 60, 60)); return true; }},
        {"hidden", [&] { box->setHidden(true); return true; }},
        {"shown again", [&] { box->setHidden(false); return true; }},
        {"alpha", [&] { box->setAlpha(0.5); return true; }},
        {"corner radius", [&] { box->layer()->setCornerRadius(10); return true; }},
        {"border", [&] { box->layer()->setBorderWidth(2); return true; }},
        {"transform", [&] { box->setTransform(CGAffineTransform::rotation(0.3)); return true; }},
        {"subview added", [&] { box->addSubview(std::make_shared<UIView>(CGRectMake(0, 0, 5, 5))); return true; }},
        {"order of subviews", [&] { ground->sendSubviewToBack(box.get()); return true; }},
        {"label text", [&] { label->setText("hello"); return true; }},
        {"view asks for display", [&] { painted->colour = UIColor::redColor(); painted->setNeedsDisplay(); return true; }},
        {"shape path (a plain field)", [&] { shape->path = UIBezierPath::bezierPathWithRect(CGRectMake(10, 200, 20, 20)); return true; }},
        {"shape fill", [&] { shape->fillColor = UIColor::blueColor(); return true; }},
        {"hidden view's colour", [&] { hiddenBox->setBackgroundColor(UIColor::redColor()); return false; }},
        {"hidden view asks for display", [&] { hiddenBox->setNeedsDisplay(); return false; }},
        {"label set to its own text", [&] { label->setText("hello"); return false; }},
    };
    ASSERT_TRUE(host->show());
    host->displayIfNeeded();
    ASSERT_FALSE(host->displayIfNeeded());
    for (const auto& [name, change] : cases) {
        const bool visible = change();
        EXPECT_EQ(host->displayIfNeeded(), visible) << name;
        EXPECT_FALSE(host->displayIfNeeded()) << name << ": drew again with nothing changed";
    }
}

// ---- Pointer ----

// A frame draws the tree as layout leaves it, not as it was before the pass that the main queue would
// run a turn later.
TEST_F(WindowOnDisplay, AFrameIsLaidOutBeforeItIsDrawn) {
    CGFloat boxLeft = 240;
    ground->setLayoutSubviewsCallback([&](UIView&) { box->setFrame(CGRectMake(boxLeft, 160, 60, 60)); });
    ASSERT_TRUE(host->show());
    host->displayIfNeeded();
    ASSERT_FALSE(host->displayIfNeeded());

    // Only layout would move the box: the frame must run it.
    boxLeft = 100;
    ground->setNeedsLayout();
    ASSERT_TRUE(host->displayIfNeeded());
    EXPECT_EQ(box->frame(), CGRectMake(100, 160, 60, 60));
    CGRect changed = CGRect::null();
    for (const CGRect& r : host->lastDamage()) changed = changed.unionWith(r);
    EXPECT_EQ(changed.minX(), 100);
    EXPECT_EQ(changed.maxX(), 300);  // from the new place to the end of the old one
    ground->setLayoutSubviewsCallback(nullptr);
}

// A label's new text draws that label's part of the window and nothing else, and the screen then shows
// what drawing the whole tree anew would.
TEST_F(WindowOnDisplay, ALabelsNewTextRedrawsOnlyThatLabel) {
    auto count = std::make_shared<UILabel>(CGRectMake(150, 30, 120, 24));
    count->setText("12 students");
    count->setTextColor(UIColor::blackColor());
    ground->addSubview(count);
    auto other = std::make_shared<UILabel>(CGRectMake(150, 70, 120, 24));
    other->setText("unchanged");
    ground->addSubview(other);
    showOnScreen();
    host->displayIfNeeded();
    ASSERT_FALSE(host->displayIfNeeded());
    const std::size_t frames = host->frameCount();

    count->setText("13 students");
    ASSERT_TRUE(host->displayIfNeeded());
    EXPECT_EQ(host->frameCount(), frames + 1);
    ASSERT_FALSE(host->lastDamage().empty());
    for (const CGRect& r : host->lastDamage()) {
        SCOPED_TRACE(::testing::Message() << r.origin.x << "," << r.origin.y << " " << r.size.width << "x" << r.size.height);
        EXPECT_TRUE(count->frame().contains(r));
    }
    EXPECT_FALSE(host->displayIfNeeded()) << "the label drew and asks no more";
    EXPECT_EQ(host->frameCount(), frames + 1);

    // Along the label's middle row, the screen shows the whole tree's picture.
    const auto picture = renderViewToImage(*window, 1);
    const int y = 42;
    EXPECT_TRUE(runUntil([&] {
        for (int x0 = 150; x0 < 270; ++x0) {
            const auto p = picture->pixelAt(x0, y);
            const std::uint32_t rgb = (std::uint32_t{p.r} << 16) | (std::uint32_t{p.g} << 8) | p.b;
            if (x.pixel(id, x0, y) != rgb) return false;
        }
        return true;
    }));
}

struct HostClickCase {
    const char* name;
    int x, y;
    bool buttonAction;      // the button's touch-up-inside ran
    const char* groundHeard;  // what the ground view logged ("" for nothing)
};

TEST_F(WindowOnDisplay, AClickGoesToTheViewUnderThePointer) {
    showOnScreen();
    const HostClickCase cases[] = {
        {"on the button", 80, 40, true, ""},
        {"on the ground", 200, 40, false, "began,ended"},
        {"on the button's last pixel", 139, 63, true, ""},
        {"just beside the button", 140, 63, false, "began,ended"},
    };
    for (const auto& c : cases) {
        buttonActions = 0;
        ground->log.clear();
        x.click(id, c.x, c.y);
        ASSERT_TRUE(runUntil([&] { return buttonActions > 0 || (!ground->log.empty() && ground->log.back().phase == "ended"); }))
            << c.name;
        EXPECT_EQ(buttonActions, c.buttonAction ? 1 : 0) << c.name;
        std::string heard;
        for (const auto& e : ground->log) heard += (heard.empty() ? "" : ",") + e.phase;
        EXPECT_EQ(heard, c.groundHeard) << c.name;
        for (const auto& e : ground->log) EXPECT_EQ(e.at, CGPointMake(c.x, c.y)) << c.name << " " << e.phase;
    }
}

TEST_F(WindowOnDisplay, ADragIsOneFingerThatFollowsThePointer) {
    showOnScreen();
    x.movePointer(id, 50, 150);
    x.pressButton();
    x.movePointer(id, 120, 170);
    x.movePointer(id, 200, 180);
    x.releaseButton();
    ASSERT_TRUE(runUntil([&] { return !ground->log.empty() && ground->log.back().phase == "ended"; }));
    ASSERT_GE(ground->log.size(), 3u);
    EXPECT_EQ(ground->log.front().phase, "began");
    EXPECT_EQ(ground->log.front().at, CGPointMake(50, 150));
    for (std::size_t i = 1; i + 1 < ground->log.size(); ++i) EXPECT_EQ(ground->log[i].phase, "moved");
    EXPECT_EQ(ground->log[ground->log.size() - 2].at, CGPointMake(200, 180));
    EXPECT_EQ(ground->log.back().at, CGPointMake(200, 180));
    EXPECT_TRUE(window->activeTouches().empty());
}

TEST_F(WindowOnDisplay, APressLeftDraggingOffTheButtonDoesNotRunItsAction) {
    showOnScreen();
    bool wentOutside = false;
    button->addTarget([&](UIControl&) { wentOutside = true; }, UIControlEventTouchUpOutside);
    x.movePointer(id, 80, 40);
    x.pressButton();
    x.movePointer(id, 300, 230);
    x.releaseButton();
    ASSERT_TRUE(runUntil([&] { return wentOutside || buttonActions > 0; }));
    EXPECT_TRUE(wentOutside);
    EXPECT_EQ(buttonActions, 0);
}

// A button that closes the screen drops the host from inside the pointer's event: the finger still
// ends (no finger stays down in the window) and nothing touches the dropped host.
TEST_F(WindowOnDisplay, TheHostMayBeDroppedByTheClicksOwnAction) {
    const std::pair<const char*, UIControlEvents> cases[] = {
        {"on touch down", UIControlEventTouchDown},
        {"on touch up inside", UIControlEventTouchUpInside},
    };
    for (const auto& [name, event] : cases) {
        host = std::make_unique<UIWindowHost>(window, name);
        showOnScreen();
        auto closer = std::make_shared<UIButton>(CGRectMake(150, 20, 60, 44));
        closer->setBackgroundColor(UIColor::redColor());
        closer->addTarget([this](UIControl&) { host.reset(); }, event);
        ground->addSubview(closer);
        ASSERT_TRUE(waitForPixel(180, 40, kRed)) << name;
        x.click(id, 180, 40);
        ASSERT_TRUE(runUntil([&] { return host == nullptr; })) << name;
        EXPECT_TRUE(window->activeTouches().empty()) << name;
        EXPECT_FALSE(closer->isTracking()) << name;
        closer->removeFromSuperview();
    }
}

// ---- Keys ----

TEST_F(WindowOnDisplay, KeysTypeIntoTheFieldThePointerChose) {
    showOnScreen();
    x.click(id, 60, 120);
    ASSERT_TRUE(runUntil([&] { return field->isFirstResponder(); }));
    x.focus(id);
    x.typeKeys("hello");
    ASSERT_TRUE(runUntil([&] { return field->text() == "hello"; })) << field->text();

    x.typeKeys("x");
    x.pressKey("BackSpace");
    x.pressKey("a", /*withControl=*/true);  // a shortcut, not typing
    x.typeKeys(" W");
    ASSERT_TRUE(runUntil([&] { return !field->text().empty() && field->text().back() == 'W'; })) << field->text();
    EXPECT_EQ(field->text(), "hello W");

    x.pressKey("Return");
    ASSERT_TRUE(runUntil([&] { return fieldDelegate->returns > 0; }));
    EXPECT_EQ(fieldDelegate->returns, 1);
    EXPECT_EQ(field->text(), "hello W");
}

// ---- Closing ----

TEST_F(WindowOnDisplay, ClosingFromTheDesktopReportsOnceAndLetsGoOfAPressedFinger) {
    showOnScreen();
    int closes = 0;
    host->onClose = [&] { ++closes; };
    x.movePointer(id, 80, 40);
    x.pressButton();
    ASSERT_TRUE(runUntil([&] { return button->isTracking(); }));
    x.requestClose(id);
    ASSERT_TRUE(runUntil([&] { return closes > 0; }));
    x.releaseButton();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(host->isShown());
    EXPECT_EQ(host->nativeWindowId(), 0u);
    EXPECT_EQ(buttonCancels, 1);
    EXPECT_EQ(buttonActions, 0);
    EXPECT_TRUE(window->activeTouches().empty());

    // Shown again, it is a working window.
    showOnScreen();
    x.click(id, 80, 40);
    EXPECT_TRUE(runUntil([&] { return buttonActions == 1; }));
}

TEST_F(WindowOnDisplay, TheHostMayBeDroppedFromItsCloseCallback) {
    showOnScreen();
    bool closed = false;
    host->onClose = [&] {
        closed = true;
        host.reset();
    };
    x.requestClose(id);
    ASSERT_TRUE(runUntil([&] { return closed; }));
    EXPECT_EQ(host, nullptr);
}

TEST_F(WindowOnDisplay, ClosingFromCodeDoesNotReportAndDropsTheWindow) {
    showOnScreen();
    int closes = 0;
    host->onClose = [&] { ++closes; };
    const unsigned long was = id;
    host->close();
    EXPECT_FALSE(host->isShown());
    EXPECT_TRUE(runUntil([&] { return !x.isViewable(was); }));
    EXPECT_EQ(closes, 0);
}

// ---- Web content ----

TEST_F(WindowOnDisplay, AWebPageShowsLiveAsItChanges) {
    auto web = std::make_shared<WKWebView>(CGRectMake(20, 150, 100, 60));
    ground->addSubview(web);
    web->loadHTMLString("<html><body style='margin:0;background:#00ff00'></body></html>", std::nullopt);
    showOnScreen();
    ASSERT_TRUE(waitForPixel(70, 180, kGreen)) << "the page never showed";
    EXPECT_TRUE(web->liveSnapshots());

    // The page changes by itself: no snapshot is asked for.
    web->evaluateJavaScript("document.body.style.background = '#0000ff';");
    EXPECT_TRUE(waitForPixel(70, 180, kBlue)) << "the page's change never showed";

    // Out of the window, the view goes back to snapshots on request.
    web->removeFromSuperview();
    host->displayIfNeeded();
    EXPECT_FALSE(web->liveSnapshots());
}

// The mouse is the page's pointer and the keys reach the page's input it clicked: a person at the
// window uses a web page as in a browser.
TEST_F(WindowOnDisplay, TheMouseAndTheKeysReachAWebPage) {
    struct Loaded : WKNavigationDelegate {
        bool done = false;
        void webViewDidFinishNavigation(WKWebView&, const WKNavigationPtr&) override { done = true; }
    };
    auto loaded = std::make_shared<Loaded>();
    auto web = std::make_shared<WKWebView>(CGRectMake(20, 150, 200, 80));
    web->setNavigationDelegate(loaded);
    ground->addSubview(web);
    web->loadHTMLString(
        "<html><body style='margin:0;background:#00ff00'>"
        "<button id='b' style='position:absolute;left:0;top:0;width:80px;height:30px' "
        "onclick='window.clicks=(window.clicks||0)+1'>B</button>"
        "<input id='i' style='position:absolute;left:0;top:40px;width:150px;height:30px' "
        "onkeydown='if(event.key===\"Enter\")window.entered=this.value'></body></html>",
        std::nullopt);
    ASSERT_TRUE(runUntil([&] { return loaded->done; }));
    showOnScreen();
    ASSERT_TRUE(waitForPixel(200, 160, kGreen)) << "the page never showed";
    auto read = [&](const std::string& script) {
        std::optional<boost::json::value> out;
        bool done = false;
        web->evaluateJavaScript(script, [&](std::optional<boost::json::value> v, std::optional<NSError>) {
            out = std::move(v);
            done = true;
        });
        EXPECT_TRUE(runUntil([&] { return done; }));
        return out.value_or(nullptr);
    };

    x.click(id, 60, 165);  // the button: page (40, 15)
    ASSERT_TRUE(runUntil([&] { return read("window.clicks||0") == boost::json::value(1); }));

    x.click(id, 100, 205);  // the input: page (80, 55)
    ASSERT_TRUE(runUntil([&] { return web->isFirstResponder(); }));
    x.focus(id);
    x.typeKeys("hix");
    x.pressKey("BackSpace");
    x.pressKey("Left");
    x.typeKeys("y");
    x.pressKey("Return");
    ASSERT_TRUE(runUntil([&] { return read("window.entered||''") == boost::json::value("hyi"); }))
        << read("document.getElementById('i').value");
}

}  // namespace
}  // namespace qvt
