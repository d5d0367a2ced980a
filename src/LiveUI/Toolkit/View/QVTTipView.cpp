/*
 * Shows a text in a white bubble with an arrow that grows out of the arrow's tip over a target
 * view. The constructor sizes the content first and then chooses the side and the full frame,
 * since placement depends on the content's size. show() animates to that stored frame, and drawing
 * uses the arrow side and position found at the same time, so a later change of the target's size
 * does not move the bubble.
 */
#include "LiveUI/Toolkit/View/QVTTipView.h"

#include "LiveUI/Toolkit/View/QVTArrowBubble.h"
#include "LiveUI/Toolkit/View/QVTTextMeasure.h"
#include "Platform/Graphics/CGContext.h"

#include <algorithm>
#include <limits>

namespace qvt {

QVTTipView::QVTTipView(std::string tip, const std::shared_ptr<UIView>& targetView, CGRect fromRect,
                       unsigned arrowDirection)
    : tip_(std::move(tip)), targetView_(targetView), fromRect_(fromRect), arrowDirection_(arrowDirection) {
    setAlpha(0);
    setBackgroundColor(UIColor::clearColor());
    setOpaque(true);
    layer()->setShadowOpacity(0.3);
    layer()->setShadowOffset({0, 0});
    layer()->setShadowRadius(5);
    makeContentView();
    addSubview(contentView_);
    // Without a target no frame is computed, and show() does nothing because its weak pointer is
    // empty.
    if (targetView) setupFrameInView(*targetView, fromRect_);
}

CGFloat QVTTipView::getStringWidthWithFont(CGFloat fontSize, const std::string& text) {
    // An infinite width keeps the text on one line, so this is its unwrapped width.
    return QVTMeasureText(text, UIFont::systemFontOfSize(fontSize), std::numeric_limits<CGFloat>::infinity()).width;
}

CGFloat QVTTipView::getStringHeightWithFont(CGFloat fontSize, CGFloat width, const std::string& text) {
    // Written as a negation so that NaN gives zero as well as zero and negative widths.
    if (!(width > 0)) return 0;
    return QVTMeasureText(text, UIFont::systemFontOfSize(fontSize), width).height;
}

void QVTTipView::makeContentView() {
    CGFloat width = getStringWidthWithFont(kFontSize, tip_);
    CGFloat height = 30;
    // Text that fits on one line keeps its measured width and the fixed height of 30. Longer text
    // is held to the maximum width, and its height comes from wrapping it there.
    if (width > kMaxLabelWidth) {
        width = kMaxLabelWidth;
        height = getStringHeightWithFont(kFontSize, kMaxLabelWidth, tip_);
    }
    tipLabel_ = std::make_shared<UILabel>(CGRectMake(5, 5, width, height));
    tipLabel_->setBackgroundColor(UIColor::clearColor());
    tipLabel_->setTextColor(UIColor::blackColor());
    tipLabel_->setFont(UIFont::systemFontOfSize(kFontSize));
    tipLabel_->setNumberOfLines(0);
    tipLabel_->setLineBreakMode(NSLineBreakMode::ByWordWrapping);
    tipLabel_->setText(tip_);
    // The extra 10 leaves 5 points on each side of the label: a label of 100 by 30 makes a box of
    // 110 by 40.
    contentView_ = std::make_shared<UIView>(CGRectMake(0, 0, width + 10, height + 10));
    contentView_->setBackgroundColor(UIColor::whiteColor());
    contentView_->layer()->setCornerRadius(6);
    contentView_->setClipsToBounds(true);
    contentView_->addSubview(tipLabel_);
}

void QVTTipView::setupFrameInView(const UIView& view, const CGRect& rect) {
    const CGSize content = contentView_->frame().size;
    const CGFloat cw = content.width, ch = content.height;
    const CGFloat W = view.bounds().size.width, H = view.bounds().size.height;
    const CGFloat x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    const CGFloat cx = x + w / 2, cy = y + h / 2;

    unsigned direction = arrowDirection_;
    // The direction is where the arrow points, so Up puts the bubble below the rectangle. Sides
    // are tried in the order below, above, right, left. If the bubble needs 60 and the rectangle
    // ends 50 above the view's bottom but starts at y = 300, below fails and above is taken.
    if (direction == QVTTipArrowDirectionAuto) {
        if (ch + kArrowStrip < H - (y + h)) direction = QVTTipArrowDirectionUp;
        else if (ch + kArrowStrip < y) direction = QVTTipArrowDirectionDown;
        else if (cw + kArrowStrip < W - (x + w)) direction = QVTTipArrowDirectionLeft;
        else if (cw + kArrowStrip < x) direction = QVTTipArrowDirectionRight;
        arrowDirection_ = direction;  // stays automatic when nothing fits
    }

    CGRect frame;
    if (direction == QVTTipArrowDirectionUp || direction == QVTTipArrowDirectionDown) {
        // Keeps 5 points to the view's edges while the arrow still points at the rectangle's
        // centre. With cw = 100 and W = 320, cx = 20 gives left = 5 and an arrow at 15; cx = 310
        // gives left = 215 and an arrow at 95.
        CGFloat left = std::max<CGFloat>(cx - cw / 2, 5);
        if (left + cw + 5 > W) left = W - cw - 5;
        arrowPosition_ = cx - left;
        if (direction == QVTTipArrowDirectionUp) {
            // The content moves down by the strip, which leaves room for the arrow at the top of
            // the frame.
            contentView_->setFrame(CGRectMake(0, kArrowStrip, cw, ch));
            frame = CGRectMake(left, y + h, cw, ch + kArrowStrip);
        } else {
            contentView_->setFrame(CGRectMake(0, 0, cw, ch));
            frame = CGRectMake(left, y - ch - kArrowStrip, cw, ch + kArrowStrip);
        }
    } else if (direction == QVTTipArrowDirectionLeft || direction == QVTTipArrowDirectionRight) {
        // The same limits applied vertically; arrowPosition_ is now measured from the top edge.
        CGFloat top = std::max<CGFloat>(cy - ch / 2, 5);
        if (top + ch + 5 > H) top = H - ch - 5;
        arrowPosition_ = cy - top;
        if (direction == QVTTipArrowDirectionLeft) {
            contentView_->setFrame(CGRectMake(kArrowStrip, 0, cw, ch));
            frame = CGRectMake(x + w, top, cw + kArrowStrip, ch);
        } else {
            contentView_->setFrame(CGRectMake(0, 0, cw, ch));
            frame = CGRectMake(x - cw - kArrowStrip, top, cw + kArrowStrip, ch);
        }
    } else {
        // No side has room, so the bubble sits in the middle of the view without a strip for an
        // arrow.
        frame = CGRectMake((W - cw) / 2, (H - ch) / 2, cw, ch);
    }
    fullFrame_ = frame;
    setFrame(frame);
}

// Works from the current frame, so the result is the real tip only while the full frame is set. It
// is in the superview's coordinates.
CGPoint QVTTipView::arrowPoint() const {
    const CGRect f = frame();
    switch (arrowDirection_) {
        case QVTTipArrowDirectionUp: return {f.minX() + arrowPosition_, f.minY()};
        case QVTTipArrowDirectionDown: return {f.minX() + arrowPosition_, f.maxY()};
        case QVTTipArrowDirectionLeft: return {f.minX(), f.minY() + arrowPosition_};
        case QVTTipArrowDirectionRight: return {f.maxX(), f.minY() + arrowPosition_};
        default: return {f.midX(), f.midY()};
    }
}

void QVTTipView::show() {
    if (superviewPtr()) return;
    auto target = targetView_.lock();
    if (!target) return;
    target->addSubview(shared_from_this());
    // The content keeps its full size while the frame grows from 1 by 1, so it stays hidden until
    // the animation ends.
    contentView_->setHidden(true);
    // arrowPoint() reads the frame, so the full one must be in place before the tip is taken as
    // the starting point.
    setFrame(fullFrame_);
    const CGPoint tipPoint = arrowPoint();
    setFrame(CGRectMake(tipPoint.x, tipPoint.y, 1, 1));
    std::weak_ptr<UIView> weak = shared_from_this();
    const CGRect full = fullFrame_;
    UIView::animateWithDuration(
        0.2,
        [this, full] {
            setAlpha(1);
            setFrame(full);
        },
        [weak](bool) {
            // The weak pointer covers a bubble that was dismissed and released before the
            // animation finished.
            if (auto self = weak.lock()) static_cast<QVTTipView&>(*self).contentView_->setHidden(false);
        });
}

void QVTTipView::dismiss() {
    if (superviewPtr()) removeFromSuperview();
}

void QVTTipView::drawRect(CGContext& context, CGRect rect) {
    (void)rect;
    drawBackground(bounds(), context);
}

void QVTTipView::drawBackground(const CGRect& frame, CGContext& context) {
    QVTArrowSide side = QVTArrowSide::None;
    switch (arrowDirection_) {
        case QVTTipArrowDirectionUp: side = QVTArrowSide::Up; break;
        case QVTTipArrowDirectionDown: side = QVTArrowSide::Down; break;
        case QVTTipArrowDirectionLeft: side = QVTArrowSide::Left; break;
        case QVTTipArrowDirectionRight: side = QVTArrowSide::Right; break;
        // An automatic direction that found no side is drawn without an arrow.
        default: break;
    }
    QVTFillArrowBubble(context, frame, side, arrowPosition_, {kArrowHalfWidth, kArrowDepth, kArrowStrip});
}

}  // namespace qvt
