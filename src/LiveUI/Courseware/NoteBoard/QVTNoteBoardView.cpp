/*
 * Builds the note board's view tree and its layout in the constructor: a container holding title,
 * divider line and whiteboard overlay from top to bottom, and a separate line down the left edge.
 * Afterwards the board itself only passes on the request to close its tools, through a callback
 * its owner sets.
 */
#include "LiveUI/Courseware/NoteBoard/QVTNoteBoardView.h"

#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UILabel.h"

namespace qvt {

QVTNoteBoardView::QVTNoteBoardView(std::string title, bool pad, std::string teacherId, ClockPtr clock,
                                   ExecutorPtr mainExecutor) {
    setBackgroundColor(UIColor::colorWithHex(0x3B3F52));
    containerView_ = std::make_shared<UIView>();
    containerView_->setBackgroundColor(UIColor::clearColor());
    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setFont(UIFont::fontWithName("PingFangSC-Semibold", pad ? 16 : 10));
    titleLabel_->setTextColor(UIColor::whiteColor());
    titleLabel_->setText(std::move(title));
    splitView_ = std::make_shared<UIView>();
    splitView_->setBackgroundColor(UIColor::colorWithWhite(1, 0.06));
    doodleView_ = std::make_shared<QVTDoodleView>(std::move(teacherId), std::move(clock), std::move(mainExecutor));
    splitViewLeft_ = std::make_shared<UIView>();
    splitViewLeft_->setBackgroundColor(UIColor::colorWithHex(0x2A2D3B));

    addSubview(containerView_);
    containerView_->addSubview(splitView_);
    containerView_->addSubview(titleLabel_);
    containerView_->addSubview(doodleView_);
    // Added to the board and not to the container, whose inset of 1 leaves the strip free that
    // this line fills.
    addSubview(splitViewLeft_);

    const CGFloat gap = pad ? 10 : 6;
    containerView_->mas_makeConstraints([this](MASConstraintMaker& make) { make.edges().equalTo(this).inset(1); });
    // The divider has no vertical constraint of its own; the title's bottom places it. On a pad a
    // title 22 high puts the divider at 10 + 22 + 10 = 42, and the whiteboard takes what is left
    // below it.
    titleLabel_->mas_makeConstraints([this, gap](MASConstraintMaker& make) {
        make.top().equalTo(containerView_).offset(gap);
        make.centerX().equalTo(this);
        make.bottom().equalTo(splitView_->mas_top()).offset(-gap);
    });
    splitView_->mas_makeConstraints([this](MASConstraintMaker& make) {
        make.left().right().equalTo(containerView_);
        make.height().mas_equalTo(1);
    });
    doodleView_->mas_makeConstraints([this](MASConstraintMaker& make) {
        make.top().equalTo(splitView_->mas_bottom());
        make.left().right().bottom().equalTo(containerView_);
    });
    splitViewLeft_->mas_makeConstraints([this](MASConstraintMaker& make) {
        make.left().top().bottom().equalTo(this);
        make.width().mas_equalTo(1);
    });
}

void QVTNoteBoardView::removeOtherView() {
    // Calling an empty std::function throws, so nothing happens until the callback is set.
    if (closeAreaTools) closeAreaTools();
}

}  // namespace qvt
