// The picture viewer: which remote pictures it takes, growing from the centre, zoom taps, loading.

#include "LiveUI/Toolkit/View/QVTImageViewer.h"
#include "Base/HTTP/URLSession.h"
#include "Platform/Graphics/UIGraphics.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UITextField.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/TestSupport.h"
#include "support/WebTestServer.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Checks the picture viewer from the bytes up: which data decodes, which addresses are accepted,
// and how a viewer opens, zooms, loads and closes inside a window. A red picture is drawn in
// memory and encoded as PNG or JPEG, so the decoder, the viewer and a test web server can be given
// real pictures without any files. The viewer tests share the fixture's window and URL session
// setup, step the clock for animations and taps, and wait for the loading indicator to stop before
// reading the result of a download.
std::string pictureBytes(CGSize size, bool jpeg = false) {
    UIGraphicsImageRendererFormat format;
    // At scale 1 the size in points is also the size in pixels, so a 40 by 30 picture decodes to
    // 40 by 30 again.
    format.scale = 1;
    UIGraphicsImageRenderer renderer(size, format);
    auto draw = [](UIGraphicsImageRendererContext& c) {
        c.CGContext().setFillColorWithColor(CGColor(1, 0, 0, 1));
        // Larger than the pictures made here, the biggest being 300 by 300, so one fixed rectangle
        // fills them all; the rest is cut off.
        c.CGContext().fillRect(CGRectMake(0, 0, 1000, 1000));
    };
    const ImageData data = jpeg ? renderer.JPEGDataWithCompressionQuality(0.8, draw) : renderer.PNGDataWithActions(draw);
    return std::string(data.begin(), data.end());
}

TEST(RemoteImageCheck, DecodesOnlyPicturesWithinTheCap) {
    const std::string png = pictureBytes({40, 30}), jpeg = pictureBytes({20, 10}, true);
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t cap;
        bool decodes;
    };
    // The decoder is given only bytes and a cap, so the web page and the SVG are refused for their
    // content. One byte below the PNG's size is the highest cap that must refuse it. Its first 40
    // bytes keep the 8-byte signature and the 25-byte header chunk, so the data starts like a
    // proper PNG and fails only further on.
    const Case cases[] = {
        {"png", png, 1 << 20, true},
        {"jpeg", jpeg, 1 << 20, true},
        {"over the cap", png, png.size() - 1, false},
        {"html with a picture type", "<html><body>not a picture</body></html>", 1 << 20, false},
        {"empty", "", 1 << 20, false},
        {"svg", "<svg xmlns='http://www.w3.org/2000/svg'/>", 1 << 20, false},
        {"png header, broken body", png.substr(0, 40), 1 << 20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = QVTDecodeRemoteImage(c.bytes, c.cap);
        EXPECT_EQ(static_cast<bool>(image), c.decodes);
        // The result holds either a picture or an error, so the error is read only after a
        // failure.
        if (!c.decodes) {
            EXPECT_EQ(image.error()->domain(), kQVTRemoteImageErrorDomain);
            EXPECT_FALSE(image.error()->localizedDescription().empty());
        } else {
            EXPECT_TRUE(*image);
        }
    }
    EXPECT_EQ(QVTDecodeRemoteImage(png, 1 << 20).value()->size(), (CGSize{40, 30}));
    // The codes let a caller tell the three refusals apart; the same PNG passes or fails by its
    // cap alone.
    EXPECT_EQ(QVTDecodeRemoteImage(png, png.size() - 1).error()->code(), QVTRemoteImageErrorTooLarge);
    EXPECT_EQ(QVTDecodeRemoteImage("", 1 << 20).error()->code(), QVTRemoteImageErrorEmpty);
    EXPECT_EQ(QVTDecodeRemoteImage(png.substr(0, 40), 1 << 20).error()->code(), QVTRemoteImageErrorUndecodable);
}

TEST(RemoteImageCheck, OnlyHttpAddressesWithAHost) {
    // The scheme is matched without regard to case, so HTTPS passes. Other schemes, a missing host
    // and a relative path are refused, and so are a space or a line break in the address even
    // where the scheme and host are otherwise in order.
    const std::pair<const char*, bool> cases[] = {
        {"http://example.com/a.png", true},
        {"HTTPS://example.com/a.png", true},
        {"file:///etc/passwd", false},
        {"data:image/png;base64,AAAA", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/a.png", false},
        {"http:///a.png", false},
        {"https://", false},
        {"/relative/a.png", false},
        {"http://exa mple.com/a.png", false},
        {"http://example.com/a.png\r\nX-Evil: 1", false},
    };
    // Printing the address names the failing case, as the table has no separate names.
    for (const auto& [url, ok] : cases) EXPECT_EQ(QVTIsRemoteImageURL(url), ok) << url;
}

class ImageViewerTest : public testing::ClockTest {
protected:
    ImageViewerTest() {
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 800, 600));
        window->makeKeyAndVisible();
    }
    QVTImageViewerPtr open(std::size_t cap = QVTImageViewer::kDefaultMaxImageBytes) {
        // This also adds the viewer to the window, which then owns it alongside the caller.
        return QVTImageViewer::initWithContainerView(window, session, cap);
    }
    void singleTapAt(CGPoint p) {
        window->tap(p);
        advance(UITapGestureRecognizer::kMaximumTapInterval + 0.01);  // the double tap fails first
    }
    void doubleTapAt(CGPoint p) {
        // The clock stands still between the two taps, so they count as one double tap; the time
        // advanced afterwards lets the zoom finish.
        window->tap(p);
        window->tap(p);
        advance(1);
    }
    bool loadFinished(const QVTImageViewer& v) {
        // A stopped indicator means the load has ended, well or badly, so callers still have to
        // look at the image.
        return runUntil([&] { return !v.indicatorView()->isAnimating(); });
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<URLSession> session = URLSession::make();
};

TEST_F(ImageViewerTest, GrowsOutOfTheCentreAndAPictureSmallerThanTheScreenStaysCentred) {
    auto viewer = open();
    EXPECT_EQ(viewer->superview(), window);
    EXPECT_EQ(viewer->frame(), CGRectMake(400, 300, 0, 0));
    EXPECT_EQ(viewer->backgroundColor(), UIColor::blackColor());

    const std::string bytes = pictureBytes({100, 50});
    viewer->showImage(UIImage::imageWithData(ImageData(bytes.begin(), bytes.end())));
    advance(QVTImageViewer::kAnimationDuration);
    EXPECT_EQ(viewer->frame(), window->bounds());
    EXPECT_EQ(viewer->scrollView()->frame(), CGRectMake(0, 0, 800, 600));
    EXPECT_EQ(viewer->imgView()->frame(), CGRectMake(0, 0, 800, 600));
    EXPECT_EQ(viewer->indicatorView()->center(), (CGPoint{400, 300}));

    // Zoomed out below the screen's size the picture is centred; the content is 30 points larger.
    viewer->scrollView()->setZoomScale(1);
    // Setting the frame and calling the delegate method by hand takes the place of a pinch.
    // Centring gives (800 - 400) / 2 = 200 and (600 - 200) / 2 = 200, and the content size is 400
    // + 30 by 200 + 30.
    viewer->imgView()->setFrame(CGRectMake(0, 0, 400, 200));
    viewer->scrollViewDidZoom(*viewer->scrollView());
    EXPECT_EQ(viewer->imgView()->frame(), CGRectMake(200, 200, 400, 200));
    EXPECT_EQ(viewer->scrollView()->contentSize(), (CGSize{430, 230}));
}

TEST_F(ImageViewerTest, DoubleTapZoomsSingleTapZoomsBackThenCloses) {
    auto viewer = open();
    // Zooming is tested without a picture, since the scale and content size follow the view's 800
    // by 600.
    viewer->showImage(nullptr);
    advance(QVTImageViewer::kAnimationDuration);
    doubleTapAt({400, 300});
    EXPECT_EQ(viewer->currentScale(), 4);
    EXPECT_EQ(viewer->scrollView()->contentSize(), (CGSize{800 * 4 + 30, 600 * 4 + 30}));
    // Double taps switch between scale 1 and 4, so the third one leaves the viewer zoomed in for
    // the single tap that follows.
    doubleTapAt({400, 300});
    EXPECT_EQ(viewer->currentScale(), 1);
    doubleTapAt({400, 300});
    ASSERT_EQ(viewer->currentScale(), 4);

    singleTapAt({400, 300});  // zoomed in: only zooms back
    advance(1);
    EXPECT_EQ(viewer->currentScale(), 1);
    EXPECT_EQ(viewer->superview(), window);

    // The test must give up its own strong pointer, or the viewer could not be freed and the last
    // check would fail.
    std::weak_ptr<QVTImageViewer> weak = viewer;
    viewer.reset();
    singleTapAt({400, 300});
    ASSERT_FALSE(weak.expired());
    // The frame already has its final value, the empty rectangle the viewer grew from, while the
    // viewer itself lives on until the closing animation is over.
    EXPECT_EQ(weak.lock()->frame(), CGRectMake(400, 300, 0, 0));
    advance(QVTImageViewer::kAnimationDuration);
    EXPECT_TRUE(window->subviews().empty());
    EXPECT_TRUE(weak.expired());  // the container was its only owner
}

TEST_F(ImageViewerTest, OpeningDismissesTheKeyboard) {
    auto field = std::make_shared<UITextField>(CGRectMake(10, 10, 200, 30));
    window->addSubview(field);
    field->becomeFirstResponder();
    // Without this, the last check would also pass for a field that never had the focus.
    ASSERT_TRUE(field->isFirstResponder());
    auto viewer = open();
    viewer->showImage(nullptr);
    EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(ImageViewerTest, LoadsAPictureOverHttpAndRefusesWhatIsNotOne) {
    testing::WebTestServer server;
    // All four pages claim to be image/png, so the type cannot be what refuses them: page.png
    // fails by its content, big.png by the cap of its viewer, and gone.png by its status, although
    // its body is a real picture.
    server.setPage("/pic.png", {200, "image/png", pictureBytes({64, 48})});
    server.setPage("/page.png", {200, "image/png", "<html>not a picture</html>"});
    server.setPage("/big.png", {200, "image/png", pictureBytes({300, 300})});
    server.setPage("/gone.png", {404, "image/png", pictureBytes({8, 8})});

    auto good = open();
    good->showImageWithURLStr(server.url("/pic.png"));
    // The indicator runs as soon as the call returns, so loadFinished cannot succeed before the
    // load has begun.
    EXPECT_TRUE(good->indicatorView()->isAnimating());
    ASSERT_TRUE(loadFinished(*good));
    ASSERT_TRUE(good->imgView()->image());
    EXPECT_EQ(good->imgView()->image()->size(), (CGSize{64, 48}));

    struct Case {
        const char* name;
        std::string url;
        std::size_t cap;
        int hits;  // requests the server saw
    };
    const Case cases[] = {
        {"not a picture", server.url("/page.png"), 1 << 20, 1},
        {"over the cap", server.url("/big.png"), 200, 1},
        {"not found", server.url("/gone.png"), 1 << 20, 1},
        {"not http", "file:///etc/hostname", 1 << 20, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Viewers from earlier cases are never closed and stay in the window, so the checks go
        // through this case's own pointer.
        auto viewer = open(c.cap);
        viewer->showImageWithURLStr(c.url);
        ASSERT_TRUE(loadFinished(*viewer));
        EXPECT_EQ(viewer->imgView()->image(), nullptr);
        EXPECT_EQ(viewer->superview(), window);  // open and black; a single tap closes it
        // A refused load does not stop the opening animation; the viewer still grows to fill the
        // window.
        advance(QVTImageViewer::kAnimationDuration);
        EXPECT_EQ(viewer->frame(), window->bounds());
    }
    // Three requests in total for the three refused pages, so a failed load is not tried again.
    EXPECT_EQ(server.hits("/page.png") + server.hits("/big.png") + server.hits("/gone.png"), 3);
}

}  // namespace
}  // namespace qvt
