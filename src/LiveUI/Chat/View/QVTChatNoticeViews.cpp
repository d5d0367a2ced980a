/*
 * Builds and lays out four small chat views with frames computed by hand in layoutSubviews. Each
 * constructor sets texts, fonts and colours once, and three of the views take sizes from the
 * context's pad flag at that moment. The views with a button pass its tap through a click method
 * to a weakly held delegate, leaving the reaction to the owner. Notice text isn't fetched here:
 * owners write it into the text views they reach through the accessors.
 */
#include "LiveUI/Chat/View/QVTChatNoticeViews.h"

#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "Platform/Foundation/ResourceBundle.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIColor.h"

#include <algorithm>
#include <cmath>

namespace qvt {
namespace {

// Without a context the key itself becomes the visible text, so the views can still be built.
std::string language(const QVTClassRoomContextPtr& context, std::string_view key) {
    return context ? context->services.text(key) : std::string(key);
}

// No context counts as a phone, which selects the smaller fonts and margins.
bool isPad(const QVTClassRoomContextPtr& context) { return context && context->services.isPad(); }

}  // namespace

QVTChatNoticeView::QVTChatNoticeView(const QVTClassRoomContextPtr& context)
    : noticeButton_(UIButton::buttonWithType(UIButtonType::Custom)), noticeTipView_(std::make_shared<UIView>()) {
    const bool pad = isPad(context);
    // Kept because layoutSubviews has no context to ask; a later change of the context doesn't
    // reach this view.
    pad_ = pad;
    setBackgroundColor(UIColor::clearColor());
    noticeButton_->setTitle(language(context, "liveui_notice_text_title"), UIControlStateNormal);
    noticeButton_->setTitleColor(UIColor::colorWithWhite(1, 0.6), UIControlStateNormal);
    noticeButton_->titleLabel()->setFont(UIFont::systemFontOfSize(pad ? 14 : 12));
    noticeButton_->addTarget([this](UIControl& b) { buttonClicked(static_cast<UIButton&>(b)); }, UIControlEventTouchUpInside);
    addSubview(noticeButton_);
    noticeTipView_->layer()->setBackgroundColor(UIColor::colorWithHex(0xFF6279));
    noticeTipView_->setClipsToBounds(true);
    // Half the side that layoutSubviews gives the tip (4 on pad, 3 on phone), which makes the
    // square a dot; change both together.
    noticeTipView_->layer()->setCornerRadius(pad ? 2 : 1.5);
    // The tip sits above the button; it must not take the button's touches.
    noticeTipView_->setUserInteractionEnabled(false);
    addSubview(noticeTipView_);
}

void QVTChatNoticeView::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect b = bounds();
    noticeButton_->setFrame(b);
    const CGFloat side = pad_ ? 4 : 3;
    // The dot is placed from the right edge: at width 100, x is 100 - 10 - 4 = 86 on pad and 100 -
    // 7 - 3 = 90 on phone.
    noticeTipView_->setFrame({{b.size.width - (pad_ ? 10 : 7) - side, pad_ ? 5.0 : 2.0}, {side, side}});
}

void QVTChatNoticeView::buttonClicked(UIButton& button) {
    // The delegate is held weakly, so a tap after it has gone, or before one is set, does nothing.
    if (auto d = delegate_.lock()) d->chatNoticeViewButtonClicked(*this, button);
}

QVTChatNoticeExpandedView::QVTChatNoticeExpandedView(const QVTClassRoomContextPtr& context)
    : titleLabel_(std::make_shared<UILabel>()),
      nonceBtn_(std::make_shared<UILabel>()),
      noticeTextView_(std::make_shared<UITextView>()),
      nonceTextView_(std::make_shared<UITextView>()),
      closeButton_(UIButton::buttonWithType(UIButtonType::Custom)) {
    const bool pad = isPad(context);
    setBackgroundColor(UIColor::colorWithHex(0x4F546E));
    setClipsToBounds(true);
    titleLabel_->setText(language(context, "liveui_notice_text_title"));
    titleLabel_->setTextColor(UIColor::whiteColor());
    titleLabel_->setFont(UIFont::systemFontOfSize(pad ? 18 : 14));
    nonceBtn_->setText(language(context, "liveui_notice_text_title"));
    // This label and the hint below start hidden, and no method of this class shows them; the
    // owner switches them through the accessors.
    nonceBtn_->setHidden(true);
    // The notice and the hint share one style because they take the same place in the panel.
    for (const auto& tv : {noticeTextView_, nonceTextView_}) {
        tv->setEditable(false);
        tv->setSelectable(false);
        tv->setBackgroundColor(UIColor::clearColor());
        tv->setTextColor(UIColor::colorWithWhite(1, 0.8));
        tv->setFont(UIFont::systemFontOfSize(pad ? 14 : 12));
    }
    nonceTextView_->setText(language(context, "liveui_notice_text_null_hint"));
    nonceTextView_->setHidden(true);
    closeButton_->setImage(UIImage::imageNamed("image_close", ImageBundle::framework()), UIControlStateNormal);
    closeButton_->addTarget([this](UIControl& b) { closeButtonClicked(static_cast<UIButton&>(b)); }, UIControlEventTouchUpInside);
    // The element type is spelled out because the list mixes labels, text views and a button. The
    // close button goes in last, so it lies above the others.
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{titleLabel_, noticeTextView_, nonceBtn_, nonceTextView_, closeButton_})
        addSubview(v);
}

void QVTChatNoticeExpandedView::closeButtonClicked(UIButton& sender) {
    if (auto d = delegate_.lock()) d->chatNoticeExpandedViewCloseButtonClicked(*this, sender);
}

// Adds the 36 points above the text and the 8 below it to the measured text height, rounded up so
// that the last line isn't cut. The 24 is the 12 point margin on both sides. At width 300 the text
// is measured at 276; a height of 50.2 becomes 51 and the panel 95, of which layoutSubviews gives
// 95 - 44 = 51 back to the text. Keep the numbers in both methods in step.
CGFloat QVTChatNoticeExpandedView::contentHeightForWidth(CGFloat width) {
    const CGFloat textW = std::max<CGFloat>(0, width - 24);
    return 36 + std::ceil(noticeTextView_->sizeThatFits({textW, 100000}).height) + 8;
}

CGSize QVTChatNoticeExpandedView::intrinsicContentSize() {
    // Before the first layout the width is still 0, so 300 stands in; measuring at 0 would leave
    // the text no width.
    const CGFloat w = bounds().size.width > 0 ? bounds().size.width : 300;
    return {UIViewNoIntrinsicMetric, contentHeightForWidth(w)};
}

void QVTChatNoticeExpandedView::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect b = bounds();
    titleLabel_->setFrame({{12, 6}, {std::max<CGFloat>(0, b.size.width - 60), 24}});
    // At width 300 the button covers x 260 to 292, and the title ends at 252, so the two don't
    // meet.
    closeButton_->setFrame({{b.size.width - 40, 2}, {32, 32}});
    noticeTextView_->setFrame({{12, 36}, {std::max<CGFloat>(0, b.size.width - 24), std::max<CGFloat>(0, b.size.height - 44)}});
    // The hint lies exactly over the notice text, so only one of them should be visible at a time.
    nonceTextView_->setFrame(noticeTextView_->frame());
}

QVTNoticeView::QVTNoticeView(const CGRect& frame) : UIView(frame), textView_(std::make_shared<UITextView>()) {
    textView_->setTextAlignment(NSTextAlignment::Left);
    // Zero insets leave the margins to layoutSubviews alone.
    textView_->setTextContainerInset(UIEdgeInsetsMake(0, 0, 0, 0));
    textView_->setSelectable(false);
    textView_->setEditable(false);
    textView_->setFont(UIFont::systemFontOfSize(12));
    textView_->setText("公告：");
    textView_->setBackgroundColor(UIColor::clearColor());
    textView_->setTextColor(UIColor::colorWithHex(0x8C8C8C));
    addSubview(textView_);
}

void QVTNoticeView::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect b = bounds();
    // Leaves 6 points at the left and top and 10 at the right and bottom; the clamp keeps a view
    // smaller than 16 from getting a negative size.
    textView_->setFrame({{6, 6}, {std::max<CGFloat>(0, b.size.width - 16), std::max<CGFloat>(0, b.size.height - 16)}});
    // Reads the member rather than the accessor, which would create the image view during layout
    // even where no background was asked for.
    if (backgroundImageView_) backgroundImageView_->setFrame(b);
}

// Creates the background on first access, so merely calling this adds a subview. It goes in at
// index 0 to stay behind the text, and layoutSubviews gives it its frame.
const std::shared_ptr<UIImageView>& QVTNoticeView::backgroundImageView() {
    if (!backgroundImageView_) {
        backgroundImageView_ = std::make_shared<UIImageView>();
        backgroundImageView_->setContentMode(UIViewContentMode::ScaleAspectFill);
        backgroundImageView_->setClipsToBounds(true);
        insertSubview(backgroundImageView_, 0);
    }
    return backgroundImageView_;
}

QVTChatTopTitleView::QVTChatTopTitleView(const QVTClassRoomContextPtr& context)
    : titleLabel_(std::make_shared<UILabel>()),
      bottomLine_(std::make_shared<UIView>()),
      closeButton_(UIButton::buttonWithType(UIButtonType::Custom)) {
    const bool pad = isPad(context);
    pad_ = pad;
    setBackgroundColor(UIColor::colorWithHex(0x454961));
    titleLabel_->setText(language(context, "liveui_chat_dialog_textview_title"));
    titleLabel_->setFont(UIFont::systemFontOfSize(pad ? 18 : 15));
    titleLabel_->setTextColor(UIColor::whiteColor());
    bottomLine_->setBackgroundColor(UIColor::colorWithHex(0x454961));
    closeButton_->setImage(UIImage::imageNamed("image_close", ImageBundle::framework()), UIControlStateNormal);
    closeButton_->addTarget([this](UIControl& b) { closeButtonClicked(static_cast<UIButton&>(b)); }, UIControlEventTouchUpInside);
    addSubview(titleLabel_);
    addSubview(bottomLine_);
    addSubview(closeButton_);
}

void QVTChatTopTitleView::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect b = bounds();
    const CGFloat left = pad_ ? 20 : 18;
    // One point of height is left for the bottom line. The title's frame runs on to the right edge
    // beneath the close button, which was added later and so stays on top.
    titleLabel_->setFrame({{left, 0}, {std::max<CGFloat>(0, b.size.width - left), std::max<CGFloat>(0, b.size.height - 1)}});
    bottomLine_->setFrame({{0, b.size.height - 1}, {b.size.width, 1}});
    const CGSize size = closeButton_->sizeThatFits({100, 100});
    // The button is at least 24 by 24, even when its image is smaller. On a phone, with a bar of
    // 320 by 44 and a fitting size of 16 by 16, it lands at x 320 - 12 - 24 = 284 and y (44 - 24)
    // / 2 = 10.
    const CGSize s{std::max<CGFloat>(size.width, 24), std::max<CGFloat>(size.height, 24)};
    closeButton_->setFrame({{b.size.width - (pad_ ? 20 : 12) - s.width, (b.size.height - s.height) / 2}, s});
}

void QVTChatTopTitleView::closeButtonClicked(UIButton& button) {
    if (auto d = delegate_.lock()) d->chatTopTitleViewCloseButtonClicked(*this, button);
}

}  // namespace qvt
