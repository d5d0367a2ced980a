// The watermark web view: a bundled page is loaded from its own folder only, its parameters travel as
// encoded query items, and the watermark page shows the text it is given as text, never as markup.

#include "LiveUI/Courseware/WebView/QVTWebView.h"

#include "Platform/Foundation/ResourceBundle.h"
#include "Platform/WebKit/WKWebView.h"
#include "LiveUI/support/ScreenTest.h"

#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include <string>

namespace qvt {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// Checks the local page address that the web view builds, then loads the bundled watermark page in
// a real web engine and questions it with scripts. The address tests are plain calls that need no
// engine. The page tests follow one path: load the page with parameters, wait until its script has
// defined its entry point, then read the document back through evaluate. That order matters,
// because a script run before the page is ready would read an empty or unfinished document.
std::string pageFolderURL() {
    return "file://" + (ResourceBundle::framework().folder() / "web").lexically_normal().generic_string();
}

TEST(WebViewLocalPage, ParametersBecomeEncodedQueryItemsInOrder) {
    struct Case {
        const char* name;
        Params params;
        std::string query;
    };
    const Case cases[] = {
        {"no parameters, no query", {}, ""},
        {"plain", {{"watermark", "abc"}, {"randomTime", "30"}}, "?watermark=abc&randomTime=30"},
        // Separators inside a value cannot start a new item or end the query.
        {"separators", {{"watermark", "a&b=c#d?e+f g%"}}, "?watermark=a%26b%3Dc%23d%3Fe%2Bf%20g%25"},
        {"markup and non-ASCII",
         {{"watermark", "<b>张三</b>"}},
         "?watermark=%3Cb%3E%E5%BC%A0%E4%B8%89%3C%2Fb%3E"},
        {"names are encoded too", {{"a b&c", "1"}}, "?a%20b%26c=1"},
        {"order kept, empty value", {{"z", ""}, {"a", "2"}}, "?z=&a=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto url = QVTWebView::localPageURL("logo", "html", c.params);
        ASSERT_TRUE(url);
        EXPECT_EQ(*url, pageFolderURL() + "/logo.html" + c.query);
    }
}

// Each of these must give no address at all. "../web/logo" would lead back to the real page, yet
// it is refused, so a name with a path in it fails even where the file exists. "missing" and
// "logo.htm" are plain names without a file behind them.
TEST(WebViewLocalPage, OnlyAPlainNameOfAPageThatExists) {
    struct Case {
        const char* name;
        const char* type;
    };
    for (const Case& c : {Case{"../web/logo", "html"}, Case{"logo", "html/../../x"}, Case{"/etc/passwd", ""},
                          Case{"..", "html"}, Case{"", "html"}, Case{"missing", "html"}, Case{"logo", "htm"}}) {
        SCOPED_TRACE(std::string(c.name) + " . " + c.type);
        EXPECT_FALSE(QVTWebView::localPageURL(c.name, c.type, {{"watermark", "x"}}));
    }
}

class WatermarkPage : public testing::ScreenTest {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
        // null view when the engine is not there.
        ASSERT_TRUE(WKWebView::engineAvailable(&error)) << error;
        view = makeView();
    }

    // A view of the watermark's size with its web view laid out inside.
    std::shared_ptr<QVTWebView> makeView() {
        auto v = std::make_shared<QVTWebView>(context);
        v->setFrame(CGRectMake(0, 0, 400, 240));
        // The web view is asked for before the layout pass, and the frame check below confirms
        // that it then fills the whole view.
        v->webView();
        v->layoutIfNeeded();
        EXPECT_EQ(v->webView()->frame(), CGRectMake(0, 0, 400, 240));
        return v;
    }

    // The script's value as JSON, waiting for it on the main queue.
    std::optional<boost::json::value> evaluate(const std::string& script) {
        std::optional<boost::json::value> out;
        // A flag of its own is needed because a script can finish without a value, which leaves
        // `out` empty just as if no answer had come.
        bool done = false;
        view->webView()->evaluateJavaScript(script, [&](std::optional<boost::json::value> r, std::optional<NSError>) {
            out = std::move(r);
            done = true;
        });
        EXPECT_TRUE(runUntil([&] { return done; })) << script;
        return out;
    }
    std::string evaluateString(const std::string& script) {
        const auto v = evaluate(script);
        // A missing or non-string result becomes a text that no test expects, so the comparison
        // fails with a readable message.
        return v && v->is_string() ? std::string(v->as_string()) : std::string("<not a string>");
    }
    // Waits until the page has run its script and shows something.
    bool waitForPage() {
        return runUntil([&] {
            // The expression gives false until the document is complete and then the type's name,
            // so the string "function" means both that loading has ended and that the page's
            // script has run.
            const auto v = evaluate("document.readyState === 'complete' && typeof window.sendWatermarkInfo");
            return v && v->is_string() && v->as_string() == "function";
        });
    }

    std::shared_ptr<QVTWebView> view;
};

TEST_F(WatermarkPage, ShowsTheTextLiterallyWhateverMarkupItHolds) {
    // The last text catches decoding done once too often: "&amp;" must not shrink to "&", "%41"
    // must not become "A", and "+" must not turn into a space.
    const std::string texts[] = {
        "<img src=x onerror=\"window.injected=1\"><b>bold</b>",
        "张三 138****0000",
        "a&amp;b <script>window.injected=2</script> 'q' \"dq\" %41 +plus",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        // Each text gets a new view. In a reused one waitForPage could be satisfied by the
        // previous page, and the checks would read the old text.
        view = makeView();
        view->loadWebViewWithLocalFilePath("logo", "html", {{"watermark", text}, {"randomTime", "30"}});
        ASSERT_TRUE(waitForPage());
        EXPECT_EQ(evaluateString("document.getElementById('watermark').textContent"), text);
        // No element came out of the text, and nothing of it ran.
        const auto children = evaluate("document.getElementById('watermark').childElementCount");
        ASSERT_TRUE(children);
        EXPECT_EQ(children->to_number<double>(), 0);
        EXPECT_EQ(evaluateString("document.querySelectorAll('img, b').length + ':' + typeof window.injected"),
                  "0:undefined");
    }
}

TEST_F(WatermarkPage, CoursewareCallReplacesTheTextAsText) {
    view->loadWebViewWithLocalFilePath("logo", "html", {{"watermark", "first"}, {"randomTime", "30"}});
    ASSERT_TRUE(waitForPage());
    view->evaluateJavaScript("window.sendWatermarkInfo('<i>second</i>', 30);");
    // The call above hands back no result to wait for, so the test polls the document until the
    // new text is there.
    ASSERT_TRUE(runUntil([&] {
        return evaluateString("document.getElementById('watermark').textContent") == "<i>second</i>";
    }));
    EXPECT_EQ(evaluateString("String(document.querySelectorAll('i').length)"), "0");
}

TEST_F(WatermarkPage, NoWatermarkParameterShowsNothing) {
    view->loadWebViewWithLocalFilePath("logo", "html", {{"randomTime", "30"}});
    ASSERT_TRUE(waitForPage());
    // A missing parameter must come out as empty text, not as a word such as "null" or
    // "undefined".
    EXPECT_EQ(evaluateString("document.getElementById('watermark').textContent"), "");
}

TEST_F(WatermarkPage, TheTextMovesEveryRandomTime) {
    view->loadWebViewWithLocalFilePath("logo", "html", {{"watermark", "moving"}, {"randomTime", "0.1"}});
    ASSERT_TRUE(waitForPage());
    const std::string where = "(function(){var s=document.getElementById('watermark').style;return s.left+','+s.top;})()";
    const std::string first = evaluateString(where);
    // The position must already be set in pixels. Otherwise the first placement, from an empty
    // style to a real one, would pass for a move below.
    ASSERT_NE(first.find("px"), std::string::npos) << first;
    // It stays inside the page while it moves.
    EXPECT_TRUE(runUntil([&] { return evaluateString(where) != first; }));
    // The right and bottom edges may go one pixel past the window, which leaves room for
    // fractional sizes.
    EXPECT_EQ(evaluateString("(function(){var r=document.getElementById('watermark').getBoundingClientRect();"
                             "return String(r.left>=0 && r.top>=0 && r.right<=innerWidth+1 && r.bottom<=innerHeight+1);})()"),
              "true");
}

TEST_F(WatermarkPage, ANameOutsideThePagesFolderLoadsNothing) {
    // The name climbs out of the pages' folder, so the load must be dropped before the web view
    // gets any URL.
    view->loadWebViewWithLocalFilePath("../images/webview_close@2x", "png", {});
    EXPECT_FALSE(view->webView()->URL());
}

}  // namespace
}  // namespace qvt
