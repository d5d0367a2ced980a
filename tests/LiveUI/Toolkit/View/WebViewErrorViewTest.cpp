// The web page's error and loading overlay: its column on phone and pad, the close button.

#include "LiveUI/Toolkit/View/QVTWebViewErrorView.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

class WebErrorViewTest : public testing::ClockTest {
protected:
    // The page member is initialised before this body runs, so it can be added here. Its frame
    // puts its centre at (400, 300) in the window, which the column checks rely on.
    WebErrorViewTest() {
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 800, 600));
        window->makeKeyAndVisible();
        window->addSubview(page);
    }
    // Converting to a null view gives window coordinates, so frames from different parents can be
    // compared directly.
    CGRect inWindow(const std::shared_ptr<UIView>& v) { return v->convertRectToView(v->bounds(), nullptr); }
    // A HUD can exist and still not be visible, so it must also be attached, not hidden and more
    // than half opaque.
    bool hudShown(const QVTWebViewErrorView& cover) {
        return cover.hud() && cover.hud()->superview() && !cover.hud()->isHidden() && cover.hud()->alpha() > 0.5;
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIView> page = std::make_shared<UIView>(CGRectMake(100, 50, 600, 500));
};

// Counts the button actions. It is shared because the buttons take their target as a shared
// object.
struct Listener {
    int retries = 0, closes = 0;
};

TEST_F(WebErrorViewTest, ErrorFaceLaysOutTheColumnForPhoneAndPad) {
    // The expected size follows the bundled image itself. The check that it is above zero keeps
    // the size comparisons from passing on an empty picture.
    const CGFloat imageWidth = UIImage::imageNamed("error_pgae_image", ImageBundle::framework())->size().width;
    ASSERT_GT(imageWidth, 0);
    struct Case {
        bool pad;
        // gap1 lies between image and label, gap2 between label and button.
        CGFloat gap1, gap2, buttonW, buttonH, font;
    };
    for (const Case& c : {Case{false, 18, 20, 100, 35, 13}, Case{true, 30, 40, 105, 40, 16}}) {
        SCOPED_TRACE(c.pad ? "pad" : "phone");
        auto cover = std::make_shared<QVTWebViewErrorView>(true, c.pad);
        cover->showErrorViewTo(page);
        // The frames are read straight afterwards, so the layout has to run first.
        window->layoutIfNeeded();
        EXPECT_EQ(cover->superview(), page);
        EXPECT_EQ(inWindow(cover), inWindow(page));

        const CGRect image = inWindow(cover->imageView()), label = inWindow(cover->label()),
                     retry = inWindow(cover->retryButton()), column = inWindow(cover->contentView());
        EXPECT_NEAR(image.size.width, imageWidth, 0.01);
        // Height is compared with the width too: the image is shown square.
        EXPECT_NEAR(image.size.height, imageWidth, 0.01);
        EXPECT_NEAR(label.minY() - image.maxY(), c.gap1, 0.01);
        EXPECT_NEAR(retry.minY() - label.maxY(), c.gap2, 0.01);
        EXPECT_NEAR(retry.size.width, c.buttonW, 0.01);
        EXPECT_NEAR(retry.size.height, c.buttonH, 0.01);
        // The column starts with the image and ends with the button, with no padding above or
        // below, so centring the column centres the whole group.
        EXPECT_NEAR(column.minY(), image.minY(), 0.01);
        EXPECT_NEAR(column.maxY(), retry.maxY(), 0.01);
        // One centred column in the cover.
        EXPECT_NEAR(column.midX(), 400, 0.5);
        EXPECT_NEAR(column.midY(), 300, 0.5);
        for (const CGRect& r : {image, label, retry}) EXPECT_NEAR(r.midX(), 400, 0.5);
        // The column keeps at least 60 points beyond the button: 160 on the phone, 165 on the pad.
        EXPECT_GE(column.size.width, c.buttonW + 60 - 0.01);
        EXPECT_EQ(cover->label()->text(), "啊哦，网络开了个小差");
        EXPECT_EQ(cover->label()->font().pointSize(), c.font);
        EXPECT_EQ(cover->label()->textColor(), UIColor::colorWithHex(0x7C8AA8));
        EXPECT_EQ(cover->retryButton()->backgroundColor(), UIColor::colorWithHex(0x57C8B4));
        // Both cases share one page, so this cover must go before the next is added.
        cover->removeFromSuperview();
    }
}

TEST_F(WebErrorViewTest, CloseButtonShowsOnlyWithTheErrorFaceWhenAllowed) {
    auto listener = std::make_shared<Listener>();
    // A false first argument allows the close button. With true, as further down, it stays hidden
    // even on the error face.
    auto withClose = std::make_shared<QVTWebViewErrorView>(false, false);
    withClose->addRetryButtonTarget(listener, [](Listener& l, UIControl&) { ++l.retries; }, UIControlEventTouchUpInside);
    withClose->addCloseButtonTarget(listener, [](Listener& l, UIControl&) { ++l.closes; }, UIControlEventTouchUpInside);
    EXPECT_TRUE(withClose->closeButton()->isHidden());  // hidden until shown
    withClose->showErrorViewTo(page);
    window->layoutIfNeeded();
    EXPECT_FALSE(withClose->closeButton()->isHidden());
    const CGRect close = inWindow(withClose->closeButton());
    // 10 points in from the page's top right corner: the page starts at y = 50 and ends at x = 100
    // + 600.
    EXPECT_NEAR(close.minY(), 50 + 10, 0.01);
    EXPECT_NEAR(close.maxX(), 700 - 10, 0.01);

    const CGRect retry = inWindow(withClose->retryButton());
    // The taps go through the window at the buttons' centres, so a view lying over either button
    // would leave its count at 0.
    window->tap({retry.midX(), retry.midY()});
    window->tap({close.midX(), close.midY()});
    EXPECT_EQ(listener->retries, 1);
    EXPECT_EQ(listener->closes, 1);

    // The loading face takes the close button away again, although this overlay allows one.
    withClose->hideErrorViewAndShowLoadViewTo(page);
    EXPECT_TRUE(withClose->closeButton()->isHidden());

    auto without = std::make_shared<QVTWebViewErrorView>(true, false);
    without->showErrorViewTo(page);
    EXPECT_TRUE(without->closeButton()->isHidden());
}

TEST_F(WebErrorViewTest, LoadingAndErrorFacesShareOneOverlay) {
    auto cover = std::make_shared<QVTWebViewErrorView>(true, false);
    cover->hideErrorViewAndShowLoadViewTo(page);
    auto hud = cover->hud();
    ASSERT_TRUE(hud);
    EXPECT_TRUE(hudShown(*cover));
    EXPECT_TRUE(cover->contentView()->isHidden());
    // The last subview is the frontmost, so the cover lies over the page's content.
    EXPECT_EQ(page->subviews().back(), cover);

    cover->showErrorViewTo(page);
    // The HUD gets a turn of the main queue and a second of clock time to disappear before it is
    // checked.
    MainQueue::shared()->poll();
    advance(1);
    EXPECT_FALSE(hudShown(*cover));
    EXPECT_FALSE(cover->contentView()->isHidden());
    EXPECT_FALSE(cover->retryButton()->isHidden());

    // Another page view on top; the cover comes back to the front on the loading face.
    page->addSubview(std::make_shared<UIView>(CGRectMake(0, 0, 10, 10)));
    cover->hideErrorViewAndShowLoadViewTo(page);
    // Going back to loading reuses the first HUD object. A new one each time would pile up in the
    // cover, which the count below also guards against.
    EXPECT_EQ(cover->hud(), hud);
    EXPECT_TRUE(hudShown(*cover));
    EXPECT_EQ(page->subviews().back(), cover);
    int huds = 0;
    for (auto& v : cover->subviews()) huds += std::dynamic_pointer_cast<MBProgressHUD>(v) ? 1 : 0;
    EXPECT_EQ(huds, 1);
}

}  // namespace
}  // namespace qvt
