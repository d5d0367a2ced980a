// The seat model's starting state and observation, and the seat views' layout on a phone and a pad.

#include "LiveUI/Shell/Video/QVTCollectionViewCell.h"
#include "LiveUI/Shell/Video/QVTPlayerAwardView.h"
#include "LiveUI/Shell/Video/QVTPlayerStatusModel.h"
#include "LiveUI/Shell/Video/QVTPlayerUserNameView.h"
#include "LiveUI/Shell/Video/QVTPlayerVideoView.h"
#include "LiveUI/Shell/Video/QVTSeatPlaceHolderView.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "Platform/Graphics/NSAttributedString.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvt {
namespace {

// Checks the base seat model through its observable fields, and the seat's views through the
// frames their layout produces. The view cases that check positions put a view into one shared
// window, force a layout pass and compare frames with numbers worked out from the view's size. For
// the badge and the name bar, text and pictures go in before placement, because the frames are
// read right after that single pass. Views placed inside a loop are taken out of the window at the
// end of their turn.
class SeatViewsTest : public testing::ClockTest {
protected:
    std::shared_ptr<UIWindow> window_ = std::make_shared<UIWindow>(CGRectMake(0, 0, 1024, 768));
    QVTLiveUISkinManager skin_;

    // Returns the view under its own type, so a case can create, place and keep it in one
    // expression.
    template <class V>
    std::shared_ptr<V> place(std::shared_ptr<V> view, CGRect frame) {
        view->setFrame(frame);
        window_->addSubview(view);
        // Setting a frame only marks the view for a later layout pass. Without this call the
        // subviews would not yet have the frames that the cases read next.
        view->layoutIfNeeded();
        return view;
    }
};

TEST_F(SeatViewsTest, AFreshSeatModelIsOnlineNowhereAndTellsEveryWriteToItsTiles) {
    QVTPlayerStatusModel model;
    EXPECT_EQ(model.audioStatus.get(), 1u);
    EXPECT_EQ(model.cameraStatus.get(), 1u);
    EXPECT_FALSE(model.isOnline.get());
    EXPECT_FALSE(model.left.get());
    EXPECT_EQ(model.awardCount.get(), 0);
    EXPECT_EQ(model.volume.get(), 0);
    EXPECT_FALSE(model.isScreenSharing.get());
    EXPECT_FALSE(model.docPermissionEnable.get());
    EXPECT_FALSE(model.doodlePermissionEnable.get());
    EXPECT_FALSE(model.userInfo.get());
    EXPECT_FALSE(model.uid());

    // A tile sees the current value first, then every write, even of the same value.
    std::vector<std::uint64_t> seen;
    // Destroyed before the vector it feeds, so no callback can reach a vector that is gone.
    DisposeBag bag;
    model.cameraStatus.values().subscribeNext([&](const std::uint64_t& v) { seen.push_back(v); }).disposedBy(bag);
    model.cameraStatus = 2;
    model.cameraStatus = 2;
    model.cameraStatus = 5;
    // The leading 1 is the start value, delivered on subscribing. The second 2 shows that equal
    // writes are not filtered out, so a tile must cope with repeats.
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2, 2, 5}));

    // Awards belong to the seat: another participant's seat keeps its own count.
    QVTPlayerStatusModel other;
    model.awardCount = 3;
    other.awardCount = 7;
    EXPECT_EQ(model.awardCount.get(), 3);
    EXPECT_EQ(other.awardCount.get(), 7);

    auto info = std::make_shared<QVTUserInfo>();
    info->uid = "S1";
    model.userInfo = info;
    // The uid is read through the user info: empty while there is none, as checked above, and S1
    // once it is set.
    EXPECT_EQ(model.uid(), "S1");
}

TEST_F(SeatViewsTest, AwardBadgeWidthFollowsItsText) {
    for (bool isPad : {true, false}) {
        SCOPED_TRACE(isPad ? "pad" : "phone");
        auto badge = QVTPlayerAwardView::initWithType(QVTPlayerAwardView::Inline, isPad, skin_);
        EXPECT_EQ(badge->awardLabel()->font().pointSize(), isPad ? 14 : 12);
        EXPECT_EQ(badge->caculateAwardViewWidth(), 28);  // no text at all
        // No text and an empty string are different states: the width goes from 28 to 18. That 18
        // is the fixed part which the last check adds to the measured text.
        badge->awardLabel()->setText(std::string());
        EXPECT_EQ(badge->caculateAwardViewWidth(), 18);  // an empty text measures nothing
        badge->awardLabel()->setText(std::string("128"));
        NSTextAttributes attributes;
        attributes.font = badge->awardLabel()->font();
        // Measured with the badge's own font, since the pad's 14 points and the phone's 12 give
        // different widths for the same digits.
        const CGFloat measured = NSStringDrawing::sizeWithAttributes("128", attributes).width;
        // A zero measurement would let the next check pass with the width of an empty text.
        EXPECT_GT(measured, 0);
        EXPECT_NEAR(badge->caculateAwardViewWidth(), measured + 18, 0.5);
    }
}

TEST_F(SeatViewsTest, AwardBadgePlacesIconAndCountByType) {
    struct Case {
        std::uint64_t type;
        bool isPad;
        CGFloat iconX, iconY;
        bool labelToRightEdge;
    };
    const CGFloat height = 30;
    // An inline icon is centred in the height, here (30 - 14) / 2 = 8. A corner icon has fixed
    // offsets that differ between pad and phone.
    const Case cases[] = {
        {QVTPlayerAwardView::Inline, true, 0, (height - 14) / 2, true},
        {QVTPlayerAwardView::Inline, false, 0, (height - 14) / 2, true},
        {QVTPlayerAwardView::Corner, true, 10, 9, false},
        {QVTPlayerAwardView::Corner, false, 7, 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.isPad ? " pad" : " phone"));
        auto badge = QVTPlayerAwardView::initWithType(c.type, c.isPad, skin_);
        badge->awardLabel()->setText(std::string("5"));
        place(badge, CGRectMake(0, 0, 80, height));
        EXPECT_EQ(badge->awardViewType(), c.type);
        const CGRect icon = badge->awardIcon()->frame();
        EXPECT_EQ(icon, CGRectMake(c.iconX, c.iconY, 14, 14));
        const CGRect label = badge->awardLabel()->frame();
        // The count starts 2 after the icon: at 16 for inline, 26 for a corner badge on a pad and
        // 23 on a phone.
        EXPECT_EQ(label.origin.x, icon.maxX() + 2);
        EXPECT_EQ(label.size.height, height);
        // The label spans the full height and stays centred, even where the corner icon sits
        // higher.
        EXPECT_EQ(label.midY(), height / 2);
        if (c.labelToRightEdge) {
            // The inline label ends 2 before the badge's edge, 80 - 2, which leaves it 62 wide.
            EXPECT_EQ(label.maxX(), 78);
        }
        // The bundled picture stands in when the skin has none.
        ASSERT_TRUE(badge->awardIcon()->image());
        badge->removeFromSuperview();
    }
}

TEST_F(SeatViewsTest, NameBarMovesTheNameWithTheFlag) {
    struct Case {
        bool isPad;
        CGFloat flagWidth;  // < 0: no flag picture
        CGFloat flagX, nameX;
    };
    // A flag 20 wide starts at 6 and pushes the name to 34. With no flag width the name starts at
    // 8.
    const Case cases[] = {
        {true, -1, 0, 8},
        {false, -1, 0, 8},
        {true, 20, 6, 6 + 20 + 8},
        {false, 20, 6, 6 + 20 + 8},
        {false, 0, 0, 8},  // a picture without width sits on the edge
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.flagWidth) + (c.isPad ? " pad" : " phone"));
        auto bar = std::make_shared<QVTPlayerUserNameView>(c.isPad);
        bar->nameLabel()->setText(std::string("Ann"));
        // A placeholder picture is at least one pixel wide; the empty picture is the one of no width.
        UIImagePtr picture;
        if (c.flagWidth > 0) picture = UIImage::placeholderNamed("flag", {c.flagWidth, 12});
        // A width of -1 matches neither condition, so the pointer stays null and the bar is never
        // given a picture.
        if (c.flagWidth == 0) picture = std::make_shared<UIImage>();
        if (picture) {
            // The expected positions are computed from the requested width, so they hold only if
            // the picture really has it.
            ASSERT_EQ(picture->size().width, c.flagWidth);
            bar->setFlagImage(picture);
        }
        place(bar, CGRectMake(0, 0, 160, 40));
        EXPECT_EQ(bar->nameLabel()->font().pointSize(), c.isPad ? 16 : 14);
        const CGRect flag = bar->flagView()->frame();
        EXPECT_EQ(flag.origin.x, c.flagX);
        // The -1 that stands for no picture has to be clamped, since the flag view is then 0 wide.
        EXPECT_EQ(flag.size.width, std::max<CGFloat>(c.flagWidth, 0));
        // The flag's bottom edge is at 32, so a picture 12 high has its top at 20.
        EXPECT_EQ(flag.maxY(), 40 - 8);
        if (c.flagWidth > 0) {
            EXPECT_EQ(flag.size.height, 12);  // the picture's own height
        }
        const CGRect name = bar->nameLabel()->frame();
        EXPECT_EQ(name.origin.x, c.nameX);
        // Only the left edge moves with the flag; the right edge stays at 156. The name is thus
        // 148 wide without a flag and 122 beside one 20 wide.
        EXPECT_EQ(name.maxX(), 160 - 4);
        EXPECT_EQ(name.maxY(), 40 - 4);
        bar->removeFromSuperview();
    }
}

TEST_F(SeatViewsTest, PlaceholderVideoSurfaceAndCellFillTheirViews) {
    for (bool isPad : {true, false}) {
        auto holder = place(std::make_shared<QVTSeatPlaceHolderView>(isPad), CGRectMake(0, 0, 120, 90));
        // Setting the name after the layout pass is fine here, because the label fills the holder
        // whatever its text is.
        holder->setName(std::string("Seat for Ben"));
        EXPECT_EQ(holder->namelLabel()->text(), "Seat for Ben");
        EXPECT_EQ(holder->namelLabel()->frame(), CGRectMake(0, 0, 120, 90));
        EXPECT_EQ(holder->namelLabel()->font().pointSize(), isPad ? 16 : 14);
        EXPECT_EQ(holder->namelLabel()->textAlignment(), NSTextAlignment::Center);
        holder->removeFromSuperview();
    }

    // The origin is not zero on purpose of the next check: the inner view must take the surface's
    // bounds, starting at 0, and not its frame, starting at 10.
    auto surface = place(std::make_shared<QVTPlayerVideoView>(), CGRectMake(10, 10, 160, 90));
    EXPECT_EQ(surface->videoView()->frame(), CGRectMake(0, 0, 160, 90));
    EXPECT_TRUE(surface->clipsToBounds());
    EXPECT_EQ(surface->videoView()->contentMode(), UIViewContentMode::ScaleAspectFit);
    EXPECT_EQ(surface->backgroundColor(), UIColor::colorWithRed(15 / 255.0, 15 / 255.0, 20 / 255.0, 1));

    auto cell = place(std::make_shared<QVTCollectionViewCell>(), CGRectMake(0, 0, 100, 80));
    auto tile = std::make_shared<UIView>();
    cell->setPlayerView(tile);
    // The cell was laid out while it was still empty, so the tile needs this second pass to get
    // its size.
    cell->layoutIfNeeded();
    EXPECT_EQ(tile->superview(), cell->contentView());
    EXPECT_EQ(tile->frame(), cell->contentView()->bounds());
    // A reused cell lets go of the tile it carried.
    auto next = std::make_shared<UIView>();
    // Only the parents are checked after this swap, so no further layout pass is needed.
    cell->setPlayerView(next);
    EXPECT_FALSE(tile->superview());
    EXPECT_EQ(next->superview(), cell->contentView());
}

}  // namespace
}  // namespace qvt
