/*
 * Draws the laser pointer and the drawers' pen marks over the whiteboard, turning content points
 * into view points by subtracting the stored scroll offset. QVTDoodleView keeps one
 * QVTNameLabelView per user id. Each tag removes itself from the screen when its pen rests, but it
 * stays in the map and is attached again at the next point. Scrolling affects only points shown
 * afterwards, so report the offset before the points that depend on it.
 */
#include "LiveUI/Courseware/View/QVTDoodleView.h"

#include "LiveUI/Toolkit/View/QVTTextMeasure.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/Reactive/Signal.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace qvt {

namespace {
// Rejects NaN only; infinite coordinates pass.
bool isNumber(CGPoint p) { return !std::isnan(p.x) && !std::isnan(p.y); }
}  // namespace

// ---- QVTNameLabelView ----

std::shared_ptr<QVTNameLabelView> QVTNameLabelView::labelView(ClockPtr clock, ExecutorPtr mainExecutor) {
    // The tag must be owned by a shared_ptr, because setFrame and removalDue call shared_from_this
    // to arm the delayed removal.
    return std::make_shared<QVTNameLabelView>(std::move(clock), std::move(mainExecutor));
}

QVTNameLabelView::QVTNameLabelView(ClockPtr clock, ExecutorPtr mainExecutor)
    : clock_(std::move(clock)), mainExecutor_(std::move(mainExecutor)) {
    penImv_ = std::make_shared<UIImageView>();
    penImv_->setFrame({{0, 10}, {10, 10}});
    penImv_->setBackgroundColor(UIColor::clearColor());
    penImv_->setImage(UIImage::imageNamed("mouse_arrow", ImageBundle::framework()));
    backgroundView_ = std::make_shared<UIView>();
    backgroundView_->setFrame({{15, 0}, {0, 30}});
    backgroundView_->setBackgroundColor(UIColor::colorWithRed(60.0 / 255, 69.0 / 255, 81.0 / 255, 1));
    backgroundView_->setAlpha(0.5);
    backgroundView_->layer()->setCornerRadius(15);
    nameLabel_ = std::make_shared<UILabel>();
    nameLabel_->setFrame({{27, 0}, {kMaxNameWidth, 30}});
    nameLabel_->setFont(UIFont::fontWithName("Helvetica Neue", 16));
    nameLabel_->setTextColor(UIColor::whiteColor());
    nameLabel_->setTextAlignment(NSTextAlignment::Center);
    nameLabel_->setLineBreakMode(NSLineBreakMode::ByTruncatingTail);
    addSubview(penImv_);
    addSubview(backgroundView_);
    addSubview(nameLabel_);
}

QVTNameLabelView::~QVTNameLabelView() { task_.cancel(); }

// Hides the whole view and not just the arrow, so hiding the pen takes the name tag with it.
void QVTNameLabelView::showPen(bool show) {
    penImv_->setHidden(!show);
    setHidden(!show);
}

void QVTNameLabelView::showName(bool show) {
    backgroundView_->setHidden(!show);
    nameLabel_->setHidden(!show);
}

void QVTNameLabelView::setFrame(const CGRect& frame, const QVTUser& user, bool pen, bool name) {
    const CGFloat x = frame.origin.x, y = frame.origin.y;
    if (std::isnan(x) || std::isnan(y)) return;
    // The arrow's centre lies at (5, 15) inside this view, so shifting by that much puts it on the
    // given point: (100, 100) places the view at (95, 85).
    UIView::setFrame({{x - 5, y - 15}, {backgroundView_->frame().size.width + 15, 30}});
    const auto& userName = user.nameIfSet();
    if (!userName) {
        setHidden(true);
        return;
    }
    setHidden(false);
    showPen(pen);
    showName(name);
    // A mark without its name returns here, before the timer, so this call arms no removal.
    if (!name) return;
    // Measuring text for every pen point would be wasteful, so the width is kept until the name
    // changes. It is measured at size 17 while the label draws at 16, which leaves a little slack,
    // and it is capped at kMaxNameWidth.
    if (measuredName_ != *userName || measuredWidth_ == 0) {
        const CGSize size = QVTMeasureText(*userName, UIFont::fontWithName("Helvetica Neue", 17),
                                           std::numeric_limits<CGFloat>::infinity());
        measuredName_ = *userName;
        measuredWidth_ = std::min(size.width, kMaxNameWidth);
    }
    userName_ = *userName;
    CGRect labelFrame = nameLabel_->frame();
    labelFrame.size.width = measuredWidth_;
    nameLabel_->setFrame(labelFrame);
    nameLabel_->setText(*userName);
    CGRect tagFrame = backgroundView_->frame();
    // The label starts at 27 and the tag at 15, so 24 more gives 12 of padding on each side. A
    // name 100 wide gets a tag from 15 to 139 around text from 27 to 127.
    tagFrame.size.width = measuredWidth_ + 24;
    backgroundView_->setFrame(tagFrame);
    // The mark with its tag goes a second after its pen last moved. Points arrive many times a second:
    // each only notes the time, and the one pending removal waits out the rest of the second.
    lastMove_ = clock_->now();
    if (!task_.isPending()) {
        const auto self = std::static_pointer_cast<QVTNameLabelView>(std::static_pointer_cast<UIView>(shared_from_this()));
        // The weak binding keeps a waiting removal from prolonging the view's life.
        task_ = dispatchAfterOn(clock_, kRemovalDelay, weakly(self, &QVTNameLabelView::removalDue),
            mainExecutor_);
    }
}

void QVTNameLabelView::removalDue() {
    // Example: the pen moves at 0 and 0.6, and the call armed at 0 fires at 1.0. Then left is 0.6
    // + 1.0 - 1.0 = 0.6, so it is armed again and removes the tag at 1.6.
    const TimeInterval left = lastMove_ + kRemovalDelay - clock_->now();
    // The small tolerance absorbs floating-point rounding, which could otherwise arm another wait
    // for a sliver of time.
    if (left <= 1e-9) {
        removeFromSuperview();
        return;
    }
    const auto self = std::static_pointer_cast<QVTNameLabelView>(std::static_pointer_cast<UIView>(shared_from_this()));
    task_ = dispatchAfterOn(clock_, left, weakly(self, &QVTNameLabelView::removalDue),
        mainExecutor_);
}

// ---- QVTDoodleView ----

QVTDoodleView::QVTDoodleView(std::string teacherId, ClockPtr clock, ExecutorPtr mainExecutor)
    : teacherId_(std::move(teacherId)), clock_(std::move(clock)), mainExecutor_(std::move(mainExecutor)) {
    // Marks near the edge, or scrolled out of the area, must not be drawn outside it.
    setClipsToBounds(true);
}

void QVTDoodleView::doodleDidScrollOffset(CGPoint offset) {
    if (!isNumber(offset)) return;
    doodleOffset_ = offset;
}

void QVTDoodleView::showLaserWithPoint(CGPoint point) {
    if (!isNumber(point)) return;
    // The layer is made at the first laser point and then reused; hiddenLaser only hides it.
    if (!laserLayer_) {
        laserLayer_ = std::make_shared<CALayer>();
        laserLayer_->setContents(UIImage::imageNamed("laser", ImageBundle::framework()));
        layer()->addSublayer(laserLayer_);
    }
    laserLayer_->setHidden(false);
    // The point is the image's lower left corner. With offset (0, 40), point (100, 100) gives a
    // frame at (100, 29) that ends at y = 60.
    laserLayer_->setFrame({{point.x - doodleOffset_.x, point.y - doodleOffset_.y - kLaserSize}, {kLaserSize, kLaserSize}});
    setNeedsDisplay();
}

void QVTDoodleView::hiddenLaser() {
    if (laserLayer_) laserLayer_->setHidden(true);
}

bool QVTDoodleView::isTeacherWithUserId(const std::string& uid) const {
    // An empty or blank id never counts as the teacher, even when teacherId_ is blank too.
    const bool blank = std::all_of(uid.begin(), uid.end(), [](unsigned char c) { return std::isspace(c); });
    return !blank && uid == teacherId_;
}

void QVTDoodleView::showNameLabelWithPoint(CGPoint point, const QVTUser& user) {
    auto& label = nameLabelDict_[user.uid()];
    if (!label) {
        label = QVTNameLabelView::labelView(clock_, mainExecutor_);
        addSubview(label);
    } else if (label->superview().get() != this) {
        addSubview(label);
    }
    label->setHidden(false);
    CATransaction::begin();
    // The teacher's name is left out while the teacher's is the only tag in the map. Tags that
    // timed out still count here, since only showNameLabelWithPointHiddenName erases entries.
    const bool showName = nameLabelDict_.size() >= 2 || !isTeacherWithUserId(user.uid());
    label->setFrame({{point.x - doodleOffset_.x, point.y - doodleOffset_.y}, {0, 0}}, user, true, showName);
    CATransaction::commit();
}

// Drops the user's tag from the screen and the map, so a later point builds a new one. The point
// itself is not used.
void QVTDoodleView::showNameLabelWithPointHiddenName(CGPoint, const QVTUser& user) {
    const auto it = nameLabelDict_.find(user.uid());
    if (it == nameLabelDict_.end()) return;
    it->second->removeFromSuperview();
    nameLabelDict_.erase(it);
}

}  // namespace qvt
