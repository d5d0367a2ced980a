// The dice tool: throws before and after the page is ready, what the page hears, open and close.

#include "LiveUI/support/ToolStage.h"

#include "LiveUI/support/ScreenTest.h"
#include "Platform/WebKit/WKWebView.h"

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

namespace qvt {
namespace {

class DiceToolTest : public testing::ScreenTest {
protected:
    // This is done in SetUp because a fatal assertion here stops the test body from running. A
    // missing web engine then gives one clear message instead of a row of timeouts.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(WKWebView::engineAvailable(&error)) << error;
        top = std::make_shared<UIView>(window->bounds());
        showView(top);
        // The stage's centre is (400, 300), where the first test expects the card.
        host = std::make_shared<testing::ToolStage>(context, top, CGRect{{100, 100}, {600, 400}});
    }
    // Wraps the command the way the host receives it and then pumps, so its effects can be checked
    // on return.
    void send(const char* command) {
        host->handleMessage({{"api", "dice"}, {"command", boost::json::parse(command)}});
        pump();
    }
    // Asks the host again at each use instead of keeping a reference.
    QVTDiceViewModel& dice() { return *host->diceViewModel(); }
    bool shown() { return dice().diceView()->superview() == top; }
    // What the page shows now (its "data-face"), read from the real page.
    std::string pageFace() {
        std::string face;
        bool answered = false;
        // The answer comes later through a callback that writes to these locals, so the function
        // waits for it before returning. The script turns a missing attribute into an empty
        // string.
        dice().diceView()->webView()->evaluateJavaScript(
            "document.body.getAttribute('data-face') || ''", [&](std::optional<boost::json::value> v, std::optional<NSError>) {
                if (v && v->is_string()) face = std::string(v->get_string());
                answered = true;
            });
        EXPECT_TRUE(runUntil([&] { return answered; }));
        return face;
    }

    std::shared_ptr<UIView> top;
    std::shared_ptr<testing::ToolStage> host;
};

TEST_F(DiceToolTest, AThrowBeforeThePageIsReadyLandsOnceItIs) {
    send(R"({"cmd":"start","number":3})");
    EXPECT_TRUE(shown());  // no "open" needed
    const CGRect card = dice().diceView()->frame();
    EXPECT_DOUBLE_EQ(card.midX(), 400);
    EXPECT_DOUBLE_EQ(card.midY(), 300);
    // The real page says it is ready and the held throw goes in; the dice lands on 3.
    ASSERT_TRUE(runUntil([&] { return dice().loadFinished(); }));
    // The held throw is sent exactly once, and the number goes back to 0 so that it is not thrown
    // again.
    EXPECT_EQ(dice().sentScripts(), std::vector<std::string>{"random(3)"});
    EXPECT_EQ(dice().diceNumber(), 0);
    // The script having been sent is not enough; the page itself must come to show the face.
    ASSERT_TRUE(runUntil([&] { return pageFace() == "3"; }));

    // Once ready, a throw goes in at once.
    send(R"({"cmd":"start","number":"5"})");
    // The number arrived as the string "5" here and is accepted like the integer 3 above.
    EXPECT_EQ(dice().sentScripts().back(), "random(5)");
    ASSERT_TRUE(runUntil([&] { return pageFace() == "5"; }));
}

TEST_F(DiceToolTest, ThePageHearsOnlyAFaceOfTheDice) {
    // With the page ready, an accepted throw would be sent at once. An empty script list therefore
    // means refused, not held back.
    ASSERT_TRUE(runUntil([&] { return dice().loadFinished(); }));
    // The faces 0, 7 and -1 lie just outside or below the range. The text "3);alert(1" would turn
    // into a second script call if it were pasted between the brackets.
    for (const char* bad : {R"({"cmd":"start","number":0})", R"({"cmd":"start","number":7})",
                            R"({"cmd":"start","number":-1})", R"({"cmd":"start","number":"3);alert(1"})",
                            R"({"cmd":"start","number":{"x":1}})", R"({"cmd":"start"})"}) {
        SCOPED_TRACE(bad);
        send(bad);
        EXPECT_TRUE(dice().sentScripts().empty());
        // A refused throw does not open the card either.
        EXPECT_FALSE(shown());
    }
    // Outside 1 to 6 there is no script at all: the result is empty, not clamped to the nearest
    // face.
    for (std::int64_t n : {-1, 0, 7, 100}) EXPECT_FALSE(QVTDiceViewModel::throwScript(n));
    EXPECT_EQ(QVTDiceViewModel::throwScript(6), "random(6)");
}

TEST_F(DiceToolTest, OpenShowsCloseHidesAndTheNextThrowWaitsForTheFreshPage) {
    send(R"({"cmd":"open"})");
    EXPECT_TRUE(shown());
    ASSERT_TRUE(runUntil([&] { return dice().loadFinished(); }));
    send(R"({"cmd":"close"})");
    EXPECT_FALSE(shown());
    // Closing drops the ready state, so a throw sent now has to be held until the page has loaded
    // again.
    EXPECT_FALSE(dice().loadFinished());
    send(R"({"cmd":"start","number":2})");
    EXPECT_TRUE(shown());
    ASSERT_TRUE(runUntil([&] { return dice().loadFinished(); }));
    // Holds the throw once and nothing else, so neither the opening nor the closing sent a script.
    EXPECT_EQ(dice().sentScripts(), std::vector<std::string>{"random(2)"});
    send(R"({"cmd":"roll"})");  // unknown: nothing
    EXPECT_TRUE(shown());
}

}  // namespace
}  // namespace qvt
