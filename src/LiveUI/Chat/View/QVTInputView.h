#pragma once

// The chat input bar: a text view with a placeholder, a send button, an optional picture button, a
// hairline along the top and a mask the pane shows while the student is muted. It checks what is
// typed (the 200-unit limit, the return key, texts of spaces only) and hands a text to send, or a
// request for a picture, to the pane through two blocks. Main queue only.

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UITextField.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

// A text view whose placeholder is cut to one line of the device.
class QVTChatTextView : public UITextView {
public:
    explicit QVTChatTextView(bool phone);
    // 33 on a phone, 109 elsewhere.
    static std::size_t maxCharactersPerLine(bool phone) { return phone ? 33 : 109; }
    static std::size_t numberOfLinesForMessage(std::string_view text, bool phone);
    // A placeholder longer than a line keeps its first (line - 8) units, trimmed, followed by "...".
    static std::string fittedPlaceholder(std::string_view text, bool phone);
    void setChatPlaceholder(const std::string& placeholder);
    const std::string& chatPlaceholder() const { return placeholderText_; }
    UIColor placeholderTextColor() const { return placeholderTextColor_; }
    void setPlaceholderTextColor(UIColor color) { placeholderTextColor_ = color; }

private:
    bool phone_;
    std::string placeholderText_;
    UIColor placeholderTextColor_ = UIColor::colorWithHex(0xBDBDBD);
};

class QVTInputView : public UIView, public UITextViewDelegate {
public:
    static constexpr std::size_t kMaxUnits = 200;
    static constexpr CGFloat kMargin = 7;
    // The cursor of the bar that has a picture button.
    static constexpr std::uint32_t kPictureBarCursorColor = 0x5FA2EE;

    explicit QVTInputView(QVTClassRoomContextPtr context = nullptr);
    ~QVTInputView() override;

    // Builds the bar (once): with or without the picture button.
    void setShowPictureButton(bool show);
    bool showPictureButton() const { return showPictureButton_; }
    bool isBuilt() const { return static_cast<bool>(textView_); }

    std::function<void(const std::string&)> messageSendBlock;
    std::function<void()> imageSendBlock;

    bool isBanned() const { return isBanned_; }
    void setIsBanned(bool banned);
    bool isEditing() const { return isEditing_; }
    void setIsEditing(bool editing);

    // Made by setShowPictureButton; a plain text view stands in before (the shell may read it early).
    const std::shared_ptr<QVTChatTextView>& textView();
    const std::shared_ptr<UIButton>& sendButton() const { return sendButton_; }
    const std::shared_ptr<UIButton>& cameraButton() const { return cameraButton_; }
    const std::shared_ptr<UIView>& line() const { return line_; }
    const std::shared_ptr<UIView>& banndedMaskView();
    const std::shared_ptr<UIImageView>& backgroundImageView();
    CGFloat minInputHeight() const { return minInputHeight_; }
    CGFloat maxInputHeight() const { return maxInputHeight_; }

    void sendText(const std::string& text);
    void sendButtonTap();
    void cameraButtonClicked();
    // The first `kMaxUnits` UTF-16 units of `text`, never ending inside a surrogate pair.
    static std::string cutToLimit(const std::string& text, std::size_t units = kMaxUnits);
    // The height the text needs at the text view's width, clamped to the bar's bounds.
    CGFloat getTextViewContentH();
    // A text shorter than the field is scrolled to its vertical middle (animated).
    void contentToCenter();

    // UITextViewDelegate
    bool shouldChangeTextInRange(UITextView& textView, NSRange range, const std::string& replacement) override;
    void textViewDidChange(UITextView& textView) override;

private:
    void initView();
    void layoutView();
    void toast(const std::string& text);
    std::string language(std::string_view key) const;

    QVTClassRoomContextPtr context_;
    bool phone_ = false;
    bool showPictureButton_ = false;
    bool isBanned_ = false;
    bool isEditing_ = false;
    CGFloat minInputHeight_ = 0, maxInputHeight_ = 0;
    std::shared_ptr<QVTChatTextView> textView_;
    std::shared_ptr<UIButton> sendButton_, cameraButton_;
    std::shared_ptr<UIView> line_, banndedMaskView_;
    std::shared_ptr<UILabel> maskLabel_;
    std::shared_ptr<UIImageView> backgroundImageView_;
};

using QVTInputViewPtr = std::shared_ptr<QVTInputView>;

}  // namespace qvt
