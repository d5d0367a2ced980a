#pragma once

// The line under the chat list where the student types a message.

#include "Platform/UIKit/UITextField.h"
#include "Platform/UIKit/UIView.h"

#include <memory>

namespace qvt {

class QVTChatInputView : public UIView {
public:
    static constexpr CGFloat kHeight = 44;

    explicit QVTChatInputView(const CGRect& frame = CGRectZero);
    ~QVTChatInputView() override;

    const std::shared_ptr<UITextView>& textView() { return textView_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<UITextView> textView_;
};

}  // namespace qvt
