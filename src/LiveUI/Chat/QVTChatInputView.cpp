#include "LiveUI/Chat/QVTChatInputView.h"

#include "Platform/UIKit/UIColor.h"

namespace qvt {

QVTChatInputView::QVTChatInputView(const CGRect& frame) : UIView(frame), textView_(std::make_shared<UITextView>()) {
    setBackgroundColor(UIColor::colorWithHex(0xF2F2F2));
    textView_->setBackgroundColor(UIColor::whiteColor());
    addSubview(textView_);
}

QVTChatInputView::~QVTChatInputView() = default;

void QVTChatInputView::layoutSubviews() {
    const CGRect b = bounds();
    textView_->setFrame({{8, 6}, {std::max<CGFloat>(0, b.size.width - 16), std::max<CGFloat>(0, b.size.height - 12)}});
}

}  // namespace qvt
