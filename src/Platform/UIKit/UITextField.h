#pragma once

#include "Platform/Graphics/NSAttributedString.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/UIKit/UIControl.h"
#include "Platform/UIKit/UIScrollView.h"

#include <memory>
#include <optional>
#include <string>

namespace qvt {

class UITextField;
class UITextView;

enum class UIReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall, Continue };
enum class UIKeyboardType { Default, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, NamePhonePad, EmailAddress, DecimalPad };
enum class UITextBorderStyle { None, Line, Bezel, RoundedRect };

inline constexpr std::string_view UITextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr std::string_view UITextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
inline constexpr std::string_view UITextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

// Keys that are not text.
enum class UIKeyboardKey { LeftArrow, RightArrow, UpArrow, DownArrow };

// Typing as the keyboard does it, for tests and hosts: the text input that is first responder gets
// the keys. Each returns false when no text input is first responder.
namespace UIKeyboard {
bool typeText(std::string_view text);
bool deleteBackward();
bool pressReturn();
// An arrow key; false also when the input does nothing with it.
bool pressKey(UIKeyboardKey key);
// The height the keyboard takes when a text input asks for it (300 points unless set).
void setDefaultHeight(CGFloat height);
CGFloat defaultHeight();
}  // namespace UIKeyboard

class UITextFieldDelegate {
public:
    virtual ~UITextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(UITextField& f) { (void)f; return true; }
    virtual void textFieldDidBeginEditing(UITextField& f) { (void)f; }
    virtual bool textFieldShouldEndEditing(UITextField& f) { (void)f; return true; }
    virtual void textFieldDidEndEditing(UITextField& f) { (void)f; }
    // `range` is in UTF-16 units of the current text; answer false to refuse the change (a length cap).
    virtual bool shouldChangeCharactersInRange(UITextField& f, NSRange range, const std::string& replacement) {
        (void)f, (void)range, (void)replacement;
        return true;
    }
    virtual bool textFieldShouldReturn(UITextField& f) { (void)f; return true; }
    virtual bool textFieldShouldClear(UITextField& f) { (void)f; return true; }
};

// What text fields and text views share: their text, the selection (a caret at the end unless set),
// keyboard settings, and first-responder handling that shows the keyboard when editing begins and hides
// it when editing ends without another text input taking over.
class UITextInputCore {
public:
    virtual ~UITextInputCore() = default;
    // Typing: replaces the selection, after asking the delegate.
    virtual bool insertText(std::string_view text) = 0;
    virtual bool deleteBackward() = 0;
    virtual void returnKeyPressed() = 0;
    // Arrow keys; an input that does nothing with them answers false.
    virtual bool pressKey(UIKeyboardKey key) {
        (void)key;
        return false;
    }
};

class UITextField : public UIControl, public UITextInputCore {
public:
    explicit UITextField(const CGRect& frame = CGRectZero);
    ~UITextField() override;

    void setDelegate(std::weak_ptr<UITextFieldDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::string& text() const { return text_; }
    // Setting the text sends no events and asks nobody (as on the platform).
    void setText(std::string text);
    const std::optional<NSAttributedString>& attributedText() const { return attributed_; }
    void setAttributedText(std::optional<NSAttributedString> text);
    const std::optional<std::string>& placeholder() const { return placeholder_; }
    void setPlaceholder(std::optional<std::string> placeholder);
    const std::optional<NSAttributedString>& attributedPlaceholder() const { return attributedPlaceholder_; }
    void setAttributedPlaceholder(std::optional<NSAttributedString> placeholder);
    const UIFont& font() const { return font_; }
    void setFont(const UIFont& font);
    UIColor textColor() const { return textColor_; }
    void setTextColor(std::optional<UIColor> color);
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment a);
    UITextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(UITextBorderStyle s);
    UIReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(UIReturnKeyType t) { returnKeyType_ = t; }
    UIKeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(UIKeyboardType t) { keyboardType_ = t; }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);
    // In UTF-16 units; clamped to the text.
    NSRange selectedRange() const { return selection_; }
    void setSelectedRange(NSRange range);
    bool isEditing() const { return editing_; }
    std::shared_ptr<UIView> leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<UIView> view);

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    bool insertText(std::string_view text) override;
    bool deleteBackward() override;
    void returnKeyPressed() override;

    // A tap puts the caret in the field.
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void drawRect(CGContext& context, CGRect rect) override;
    CGSize intrinsicContentSize() override;
    CGRect textRectForBounds(const CGRect& bounds) const;

private:
    bool replace(NSRange range, std::string_view replacement);
    std::weak_ptr<UITextFieldDelegate> delegate_;
    std::string text_;
    std::optional<NSAttributedString> attributed_;
    std::optional<std::string> placeholder_;
    std::optional<NSAttributedString> attributedPlaceholder_;
    UIFont font_ = UIFont::systemFontOfSize(17);
    UIColor textColor_ = UIColor::blackColor();
    NSTextAlignment alignment_ = NSTextAlignment::Natural;
    UITextBorderStyle borderStyle_ = UITextBorderStyle::None;
    UIReturnKeyType returnKeyType_ = UIReturnKeyType::Default;
    UIKeyboardType keyboardType_ = UIKeyboardType::Default;
    bool secure_ = false;
    bool editing_ = false;
    NSRange selection_;
    std::shared_ptr<UIView> leftView_;
};

class UITextViewDelegate : public UIScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(UITextView& v) { (void)v; return true; }
    virtual void textViewDidBeginEditing(UITextView& v) { (void)v; }
    virtual bool textViewShouldEndEditing(UITextView& v) { (void)v; return true; }
    virtual void textViewDidEndEditing(UITextView& v) { (void)v; }
    // `range` in UTF-16 units; answer false to refuse (a length cap, or a return key that sends).
    virtual bool shouldChangeTextInRange(UITextView& v, NSRange range, const std::string& replacement) {
        (void)v, (void)range, (void)replacement;
        return true;
    }
    virtual void textViewDidChange(UITextView& v) { (void)v; }
};

// Scrolling, wrapping text that the user edits; the return key types a line break (unless the delegate
// refuses it). The content size follows the text's height.
class UITextView : public UIScrollView, public UITextInputCore {
public:
    explicit UITextView(const CGRect& frame = CGRectZero);
    ~UITextView() override;

    void setDelegate(std::weak_ptr<UITextViewDelegate> delegate);
    const std::string& text() const { return text_; }
    void setText(std::string text);
    const std::optional<NSAttributedString>& attributedText() const { return attributed_; }
    void setAttributedText(std::optional<NSAttributedString> text);
    // Shown in grey while the text is empty.
    const std::optional<std::string>& placeholder() const { return placeholder_; }
    void setPlaceholder(std::optional<std::string> placeholder);
    const UIFont& font() const { return font_; }
    void setFont(const UIFont& font);
    UIColor textColor() const { return textColor_; }
    void setTextColor(std::optional<UIColor> color);
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment a);
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool s) { selectable_ = s; }
    UIEdgeInsets textContainerInset() const { return inset_; }
    void setTextContainerInset(UIEdgeInsets inset);
    UIReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(UIReturnKeyType t) { returnKeyType_ = t; }
    NSRange selectedRange() const { return selection_; }
    void setSelectedRange(NSRange range);

    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    bool insertText(std::string_view text) override;
    bool deleteBackward() override;
    void returnKeyPressed() override;

    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    // An editable text view keeps a single tap for itself (to start editing), as a control does: a tap
    // recogniser of a view around it does not take that tap away.
    bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) override;
    void drawRect(CGContext& context, CGRect rect) override;
    void layoutSubviews() override;
    CGSize sizeThatFits(CGSize size) override;

private:
    bool replace(NSRange range, std::string_view replacement);
    NSAttributedString composed() const;
    void updateContentSize();
    std::weak_ptr<UITextViewDelegate> delegate_;
    std::string text_;
    std::optional<NSAttributedString> attributed_;
    std::optional<std::string> placeholder_;
    UIFont font_ = UIFont::systemFontOfSize(12);
    UIColor textColor_ = UIColor::blackColor();
    NSTextAlignment alignment_ = NSTextAlignment::Natural;
    bool editable_ = true;
    bool selectable_ = true;
    bool editing_ = false;
    UIEdgeInsets inset_ = UIEdgeInsetsMake(8, 0, 8, 0);
    UIReturnKeyType returnKeyType_ = UIReturnKeyType::Default;
    NSRange selection_;
};

using UITextFieldPtr = std::shared_ptr<UITextField>;
using UITextViewPtr = std::shared_ptr<UITextView>;

}  // namespace qvt
