#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UITextField.h"
#include "Platform/UIKit/UIWindow.h"
#include "Platform/WebKit/WKWebView.h"
#include "support/TestSupport.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {
namespace {

namespace json = boost::json;

// A page that writes down what the pointer and the keys did to it, in window.log (for the test to read:
// set-up and checks only, the input itself goes through the window).
constexpr const char* kLogScript = R"JS(
window.log = [];
['mousedown', 'mouseup', 'click'].forEach(function (type) {
  document.addEventListener(type, function (e) {
    var t = e.target;
    window.log.push(type + ' ' + (t && t.id ? t.id : t && t.tagName ? t.tagName.toLowerCase() : '?'));
  }, true);
});
document.addEventListener('keydown', function (e) { window.log.push('keydown ' + e.key); }, true);
)JS";

std::string page(const std::string& body, const std::string& style = "") {
    return "<!DOCTYPE html><html><head><meta charset='utf-8'><style>body{margin:0}" + style + "</style></head><body>" +
           body + "<script>" + kLogScript + "</script></body></html>";
}

class WebInput : public testing::ClockTest {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(WKWebView::engineAvailable(&error)) << error;
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 600, 400));
        window->makeKeyAndVisible();
    }
    void TearDown() override { window->endEditing(true); }

    struct Loaded : WKNavigationDelegate {
        int finished = 0;
        void webViewDidFinishNavigation(WKWebView&, const WKNavigationPtr&) override { ++finished; }
    };

    // A web view at `frame` of the window, showing `html`.
    WKWebViewPtr show(const std::string& html, CGRect frame) {
        auto web = std::make_shared<WKWebView>(frame);
        web->setNavigationDelegate(loaded);
        window->addSubview(web);
        const int before = loaded->finished;
        web->loadHTMLString(html, std::nullopt);
        EXPECT_TRUE(runUntil([&] { return loaded->finished > before; }));
        return web;
    }

    json::value evaluate(WKWebView& web, const std::string& script) {
        std::optional<json::value> out;
        bool done = false;
        web.evaluateJavaScript(script, [&](std::optional<json::value> r, std::optional<NSError>) {
            out = std::move(r);
            done = true;
        });
        EXPECT_TRUE(runUntil([&] { return done; })) << script;
        return out.value_or(nullptr);
    }

    std::string log(WKWebView& web) {
        auto v = evaluate(web, "window.log.join(',')");
        return v.is_string() ? std::string(v.as_string()) : std::string();
    }

    // Waits until the page's log ends with `last`, then answers the whole log.
    std::string waitForLog(WKWebView& web, const std::string& last) {
        std::string text;
        runUntil([&] {
            text = log(web);
            return text.size() >= last.size() && text.compare(text.size() - last.size(), last.size(), last) == 0;
        });
        return text;
    }

    // Where the page shows the element `id`, in window points (set-up only).
    CGRect frameOf(WKWebView& web, const std::string& id) {
        auto v = evaluate(web, "(function(){var r=document.getElementById('" + id +
                                   "').getBoundingClientRect();return [r.left,r.top,r.width,r.height];})()");
        const auto& a = v.as_array();
        const CGRect inPage = CGRectMake(a[0].to_number<double>(), a[1].to_number<double>(), a[2].to_number<double>(),
                                         a[3].to_number<double>());
        return web.convertRectToView(inPage, nullptr);
    }

    static CGPoint centre(CGRect r) { return {r.midX(), r.midY()}; }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<Loaded> loaded = std::make_shared<Loaded>();
};

// The finger is the page's pointer at the point under it, wherever the view sits and however it is
// scaled: each case taps the middle of button "b" and must click it, not its neighbour.
TEST_F(WebInput, ATapClicksTheElementUnderTheFinger) {
    struct Case {
        const char* name;
        CGRect frame;
        CGAffineTransform transform;
    };
    const Case cases[] = {
        {"at the window's corner", CGRectMake(0, 0, 300, 200), CGAffineTransform::identity()},
        {"moved into the window", CGRectMake(150, 120, 300, 200), CGAffineTransform::identity()},
        {"scaled to half", CGRectMake(150, 100, 300, 200), CGAffineTransform::scale(0.5, 0.5)},
    };
    const std::string html = page(
        "<button id='a' style='position:absolute;left:10px;top:10px;width:80px;height:40px'>A</button>"
        "<button id='b' style='position:absolute;left:100px;top:60px;width:80px;height:40px'>B</button>");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto web = show(html, c.frame);
        web->setTransform(c.transform);
        const CGRect b = frameOf(*web, "b");
        window->tap(centre(b));
        EXPECT_EQ(waitForLog(*web, "click b"), "mousedown b,mouseup b,click b");
        // Just beside the button is the page, not the button.
        window->tap({b.maxX() + 3, b.midY()});
        EXPECT_EQ(waitForLog(*web, "click html"), "mousedown b,mouseup b,click b,mousedown html,mouseup html,click html");
        web->removeFromSuperview();
    }
}

// After the page scrolled (by a pan of the finger, or by the wheel), a tap lands on the row now under
// the finger, and the view's offset is the page's.
TEST_F(WebInput, AfterTheFingerOrTheWheelScrolledThePageATapLandsOnTheRowUnderIt) {
    std::string rows;
    for (int i = 0; i < 40; ++i)
        rows += "<div id='r" + std::to_string(i) + "' style='height:50px'>row " + std::to_string(i) + "</div>";
    for (const bool wheel : {false, true}) {
        SCOPED_TRACE(wheel ? "wheel" : "pan");
        auto web = show(page(rows), CGRectMake(100, 50, 300, 300));
        ASSERT_TRUE(runUntil([&] { return web->scrollView()->contentSize().height == 2000; }));
        if (wheel) {
            EXPECT_TRUE(window->scrollWheel({250, 200}, 0, 400));
        } else {
            window->drag({250, 320}, {{250, 300}, {250, 250}, {250, 200}, {250, 150}, {250, 120}});
        }
        // The page reports where it came to rest; a pan's fling runs on the clock.
        advance(1);
        CGFloat offset = 0;
        ASSERT_TRUE(runUntil([&] {
            offset = web->scrollView()->contentOffset().y;
            return offset > 100 && evaluate(*web, "window.scrollY") == json::value(std::lround(offset));
        })) << offset;
        // A pan is a scroll, not a click.
        EXPECT_EQ(log(*web).find("click"), std::string::npos) << log(*web);
        const CGFloat y = 50 + 125;  // window y of the tap
        const int row = static_cast<int>(std::floor((y - 50 + offset) / 50));
        window->tap({250, y});
        const std::string expected = "click r" + std::to_string(row);
        const std::string seen = waitForLog(*web, expected);
        EXPECT_EQ(seen.find("click"), seen.size() - expected.size()) << "the pan clicked: " << seen;
        web->removeFromSuperview();
    }
}

// On a page that cannot scroll, a drag is the page's: it sees the press, the moves and the release.
TEST_F(WebInput, ADragOnAPageThatCannotScrollStaysThePages) {
    auto web = show(page("<div id='pad' style='width:300px;height:200px'></div>"
                         "<script>var last=null;document.addEventListener('mousemove',function(e){"
                         "if(e.buttons)last=[e.clientX,e.clientY];});</script>"),
                    CGRectMake(0, 0, 300, 200));
    window->drag({20, 20}, {{40, 30}, {80, 50}, {120, 70}, {160, 90}});
    EXPECT_EQ(waitForLog(*web, "click pad"), "mousedown pad,mouseup pad,click pad");
    // The engine may merge moves that come quickly; the last one is where the finger went.
    EXPECT_EQ(evaluate(*web, "last"), json::parse("[160,90]"));
}

// Keys reach the page's input once the finger put the focus there: text (Chinese too), Backspace, the
// arrows and Return. A native field taking the focus takes the keys back.
TEST_F(WebInput, KeysTypeIntoThePageInputTheFingerFocused) {
    auto web = show(page("<form id='f' onsubmit='window.log.push(\"submit\");return false'>"
                         "<input id='name' style='position:absolute;left:20px;top:20px;width:200px;height:30px'></form>"),
                    CGRectMake(0, 0, 300, 200));
    auto field = std::make_shared<UITextField>(CGRectMake(320, 20, 200, 30));
    window->addSubview(field);

    window->tap(centre(frameOf(*web, "name")));
    ASSERT_TRUE(runUntil([&] { return web->isFirstResponder(); }));
    EXPECT_TRUE(UIKeyboard::typeText("ab中文"));
    EXPECT_TRUE(UIKeyboard::deleteBackward());
    EXPECT_TRUE(UIKeyboard::pressKey(UIKeyboardKey::LeftArrow));
    EXPECT_TRUE(UIKeyboard::typeText("X"));
    EXPECT_TRUE(UIKeyboard::pressReturn());
    waitForLog(*web, "submit");
    EXPECT_EQ(evaluate(*web, "document.getElementById('name').value"), json::value("abX中"));
    EXPECT_NE(log(*web).find("keydown Backspace,keydown ArrowLeft,keydown X,keydown Enter"), std::string::npos)
        << log(*web);

    // The native field: the keys go there, and the page's input lost the focus.
    window->tap({420, 35});
    ASSERT_TRUE(field->isFirstResponder());
    EXPECT_FALSE(web->isFirstResponder());
    UIKeyboard::typeText("native");
    EXPECT_EQ(field->text(), "native");
    EXPECT_TRUE(runUntil([&] { return evaluate(*web, "document.hasFocus()") == json::value(false); }));
    EXPECT_EQ(evaluate(*web, "document.getElementById('name').value"), json::value("abX中"));
}

// A page that focuses its input by itself takes no keys from the input the student types in.
TEST_F(WebInput, APageFocusingItsInputUntouchedTakesNoKeys) {
    auto field = std::make_shared<UITextField>(CGRectMake(320, 20, 200, 30));
    window->addSubview(field);
    window->tap({420, 35});
    ASSERT_TRUE(field->isFirstResponder());
    auto web = show(page("<input id='auto' autofocus>"
                         "<script>document.getElementById('auto').focus();window.focused=document.activeElement.id;</script>"),
                    CGRectMake(0, 0, 300, 200));
    ASSERT_EQ(evaluate(*web, "window.focused"), json::value("auto"));
    // The page's report has come once a script after it answers.
    evaluate(*web, "document.getElementById('auto').blur();document.getElementById('auto').focus();1");
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_FALSE(web->isFirstResponder());
}

// Where a page that is not opaque shows nothing, the touch goes to the view under it; where it shows
// something, the page takes it. A tap on the page is the page's alone: a tap recogniser of the view
// around it does not run (it would toggle a tool bar).
TEST_F(WebInput, ATransparentPagePassesTouchesWhereItShowsNothing) {
    auto below = std::make_shared<UIButton>(CGRectMake(0, 0, 600, 400));
    int belowTaps = 0;
    below->addTarget([&](UIControl&) { ++belowTaps; }, UIControlEventTouchUpInside);
    window->addSubview(below);
    auto around = std::make_shared<UIView>(CGRectMake(0, 0, 600, 400));
    int aroundTaps = 0;
    auto tap = std::make_shared<UITapGestureRecognizer>();
    tap->addTarget([&](UIGestureRecognizer&) { ++aroundTaps; });
    around->addGestureRecognizer(tap);
    window->addSubview(around);
    auto web = std::make_shared<WKWebView>(CGRectMake(0, 0, 600, 400));
    web->setOpaque(false);
    web->setNavigationDelegate(loaded);
    around->addSubview(web);
    web->loadHTMLString(page("<div id='card' style='position:absolute;left:200px;top:100px;width:200px;height:150px;"
                             "background:#d33'></div>",
                             "html,body{background:transparent}"),
                        std::nullopt);
    ASSERT_TRUE(runUntil([&] { return loaded->finished > 0; }));
    bool pictured = false;
    web->takeSnapshot([&](UIImagePtr image, std::optional<NSError>) { pictured = image != nullptr; });
    ASSERT_TRUE(runUntil([&] { return pictured; }));

    window->tap({300, 175});
    EXPECT_EQ(waitForLog(*web, "click card"), "mousedown card,mouseup card,click card");
    EXPECT_EQ(aroundTaps, 0) << "the page's tap also ran the recogniser around it";
    EXPECT_EQ(belowTaps, 0);

    // Outside the card the page shows nothing: the view around it (and its recogniser) gets the tap.
    window->tap({50, 50});
    EXPECT_EQ(aroundTaps, 1);
    around->removeGestureRecognizer(tap.get());
    window->tap({50, 50});
    EXPECT_EQ(belowTaps, 0) << "the view around the page is not transparent";
    around->setUserInteractionEnabled(false);
    web->removeFromSuperview();
    window->addSubview(web);
    window->tap({50, 50});
    EXPECT_EQ(belowTaps, 1);
    EXPECT_EQ(log(*web), "mousedown card,mouseup card,click card");
}

}  // namespace
}  // namespace qvt
