/*
 * Draws a small card that shows minutes and seconds as four digit tiles around a colon, with a
 * title above and a close button in the corner. It keeps no time itself: setMinutes turns the
 * numbers it is given into digits, and shownTime reads them back from the labels. The constructor
 * only settles the context and the scale, and build creates the subviews. Build must therefore run
 * before the digits, their colour or the close button are touched, and the view must already be
 * owned by a shared_ptr.
 */
#include "LiveUI/Tools/Timer/QVTTimerView.h"

#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Tools/QVTToolDrag.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIColor.h"

namespace qvt {

namespace {

// The digit tile (without its picture) and the close button at the card's scale (twice on a pad).
constexpr CGSize kTile{20, 28}, kClose{12, 12};
CGSize scaled(CGSize s, bool pad) { return pad ? CGSize{s.width * 2, s.height * 2} : s; }

}  // namespace

QVTTimerNumberView::QVTTimerNumberView(bool pad) {
    // If the picture can't be loaded, the tile takes its size from kTile: 20 by 28 on a phone, 40
    // by 56 on a pad. The card's layout reads this frame size, so it has to be set here.
    auto image = UIImage::imageNamed("counter_number_background", ImageBundle::framework());
    setImage(image);
    setContentMode(UIViewContentMode::ScaleToFill);
    // The picture's size, twice it on a pad.
    setFrame({{0, 0}, scaled(image ? image->size() : kTile, pad)});
    numberLabel_ = std::make_shared<UILabel>();
    // Until setMinutes is called the tiles show zeros, and shownTime returns "00:00".
    numberLabel_->setText("0");
    numberLabel_->setFont(UIFont::systemFontOfSize(pad ? 40 : 20));
    numberLabel_->setTextAlignment(NSTextAlignment::Center);
    numberLabel_->setTextColor(UIColor::blackColor());
    addSubview(numberLabel_);
}

void QVTTimerNumberView::layoutSubviews() { numberLabel_->setFrame(bounds()); }

// A null context is replaced by a default one, so later code can use context_ unchecked. The
// parameter may have been moved from by the time pad_ is set, so pad_ reads the member, and
// context_ must stay declared before it.
QVTTimerView::QVTTimerView(QVTClassRoomContextPtr context)
    : context_(context ? std::move(context) : std::make_shared<QVTClassRoomContext>()), pad_(context_->services.isPad()) {}

void QVTTimerView::build() {
    const auto s = [this](CGFloat phone) { return pad_ ? phone * 2 : phone; };
    setFrame({{0, 0}, {s(120), s(67)}});
    setBackgroundColor(UIColor::whiteColor());
    setUserInteractionEnabled(true);
    layer()->setCornerRadius(s(5));
    layer()->setShadowColor(UIColor::grayColor());
    layer()->setShadowOffset({0, 0});
    layer()->setShadowOpacity(0.8);
    layer()->setShadowRadius(s(5));

    const auto& manager = context_->services.roomManager;
    titleLabel_ = std::make_shared<UILabel>();
    // Without a room manager the title stays empty, but its label is still created because
    // layoutSubviews relies on it.
    titleLabel_->setText(manager ? manager->getLanguageForKey("liveui_item_timer_textview_95") : std::string());
    titleLabel_->setFont(UIFont::systemFontOfSize(s(10)));
    titleLabel_->setTextColor(UIColor::colorWithHex(0x262626));
    titleLabel_->setTextAlignment(NSTextAlignment::Center);
    addSubview(titleLabel_);

    timerLabel_ = std::make_shared<UILabel>();
    timerLabel_->setText(":");
    timerLabel_->setFont(UIFont::systemFontOfSize(s(20)));
    timerLabel_->setTextColor(UIColor::blackColor());
    timerLabel_->setTextAlignment(NSTextAlignment::Center);
    addSubview(timerLabel_);

    for (auto& tile : numberViews_) {
        tile = std::make_shared<QVTTimerNumberView>(pad_);
        addSubview(tile);
    }

    closeButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    auto close = UIImage::imageNamed("timer_close", ImageBundle::framework());
    closeButton_->setImage(close, UIControlStateNormal);
    closeButton_->setFrame({{0, 0}, scaled(kClose, pad_)});
    // Hidden until closeButtonHidden(false) is called.
    closeButton_->setHidden(true);
    // The view owns the button and the button keeps this action, so a strong capture would form a
    // cycle and the view would never be freed.
    std::weak_ptr<QVTTimerView> weak = std::static_pointer_cast<QVTTimerView>(shared_from_this());
    closeButton_->addTarget(
        [weak](UIControl&) {
            auto self = weak.lock();
            if (!self) return;
            if (auto d = self->delegate.lock()) d->closeButtonTouched(*self);
        },
        UIControlEventTouchUpInside);
    addSubview(closeButton_);
    setNeedsLayout();
}

void QVTTimerView::layoutSubviews() {
    // A layout pass may come before build, when there are no subviews to place yet.
    if (!titleLabel_) return;
    const auto s = [this](CGFloat phone) { return pad_ ? phone * 2 : phone; };
    const CGRect b = bounds();
    titleLabel_->setFrame({{0, s(12)}, {b.size.width, s(12)}});
    // The colon takes the width its text needs; the tiles keep their gaps to it.
    const CGFloat colonHeight = s(24), colonWidth = timerLabel_->sizeThatFits({b.size.width, colonHeight}).width;
    const CGFloat colonTop = s(12) + s(12) + s(9);
    timerLabel_->setFrame({{(b.size.width - colonWidth) / 2, colonTop}, {colonWidth, colonHeight}});
    // On a phone the colon starts at 12 + 12 + 9 = 33 and its middle is at 45, so a tile 28 high
    // runs from 31 to 59.
    const CGFloat midY = colonTop + colonHeight / 2;
    const CGFloat inner = s(3), outer = s(4);
    // The four tiles are built alike, so the first one's size serves for all.
    const CGSize tile = numberViews_[0]->frame().size;
    const CGFloat leftOfColon = b.size.width / 2 - colonWidth / 2 - outer;
    const CGFloat rightOfColon = b.size.width / 2 + colonWidth / 2 + outer;
    // Phone example with tiles 20 wide and a colon 6 wide on a card of 120: leftOfColon is 53 and
    // rightOfColon 67, so the tiles start at 10, 33, 67 and 90, leaving 10 free on both sides.
    const CGFloat xs[4] = {leftOfColon - 2 * tile.width - inner, leftOfColon - tile.width, rightOfColon,
                           rightOfColon + tile.width + inner};
    for (std::size_t i = 0; i < 4; ++i) numberViews_[i]->setFrame({{xs[i], midY - tile.height / 2}, tile});
    const CGSize close = closeButton_->frame().size;
    closeButton_->setFrame({{b.size.width - s(7) - close.width, s(7)}, close});
}

void QVTTimerView::setMinutes(std::int64_t minutes, std::int64_t seconds) {
    // Only the last two digits of each value are shown: 7 and 5 give 07:05, and 125 minutes show
    // as 25. Seconds are not carried into minutes, so 75 shows as 75. Both values must be
    // non-negative, since a negative remainder would put a minus sign in a tile.
    const std::int64_t digits[4] = {(minutes % 100) / 10, minutes % 10, (seconds % 100) / 10, seconds % 10};
    for (std::size_t i = 0; i < 4; ++i) numberViews_[i]->numberLabel()->setText(std::to_string(digits[i]));
}

void QVTTimerView::setNumberLabelsColor(std::optional<UIColor> color) {
    // No colour means the digits keep the one they have; the colon is not recoloured in either
    // case.
    if (!color) return;
    for (auto& tile : numberViews_) tile->numberLabel()->setTextColor(color);
}

void QVTTimerView::closeButtonHidden(bool hidden) { closeButton_->setHidden(hidden); }

std::string QVTTimerView::shownTime() const {
    std::string out;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i == 2) out += ':';
        // A label without text adds nothing, so the result is then shorter than five characters.
        out += numberViews_[i]->numberLabel()->text().value_or("");
    }
    return out;
}

void QVTTimerView::touchesMoved(const UITouchSet& touches, UIEvent*) { QVTToolDrag::follow(*this, touches, movingRange_); }

}  // namespace qvt
