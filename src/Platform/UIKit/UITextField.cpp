/*
 * Turns key input into edits of the focused text input and draws the results, for a one-line field
 * and a scrolling multi-line view. The UIKeyboard functions look up the first responder and hand
 * it text, deletes and returns; in both classes these edits run through replace, which asks the
 * delegate, changes the text and then announces the change. Text is stored as UTF-8 while ranges
 * and the caret count UTF-16 units, so the helpers at the top convert between the two. An input
 * must become first responder before it can be edited, because replace refuses while editing_ is
 * false. The keyboard height and the handover flag are shared by both classes.
 */
#include "Platform/UIKit/UITextField.h"

#include "Platform/UIKit/UIGestureRecognizer.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Graphics/CGContext.h"
#include "Platform/Graphics/TextLayout.h"
#include "Platform/Graphics/Utf8.h"
#include "Platform/UIKit/UIWindow.h"

#include <cmath>

namespace qvt {

namespace {

// Read only at the moment the keyboard is shown, so a new value leaves a keyboard that is already
// up as it is.
CGFloat keyboardHeight = 300;
// Set while a text input takes over from another, so the keyboard stays up between them.
bool handingOver = false;

std::size_t utf16Length(std::string_view s) { return utf8::utf16Length(s); }

// Byte offset of a UTF-16 position (clamped to the end, snapped back out of a surrogate pair).
std::size_t byteOffset(std::string_view s, std::size_t utf16) {
    // Walks whole code points and stops before one that would pass the wanted position. With a
    // one-byte letter followed by a four-byte emoji, position 3 gives byte 5, while position 2
    // lies inside the emoji's pair and gives byte 1.
    std::size_t i = 0, units = 0;
    while (i < s.size()) {
        std::size_t next = i;
        const char32_t c = utf8::next(s, next);
        const std::size_t u = utf8::units(c);
        if (units + u > utf16) break;
        units += u;
        i = next;
    }
    return i;
}

// The location is limited first, so n - loc cannot wrap below zero, and the length is held against
// what remains. In a text of 5 units, {3, 10} becomes {3, 2} and {9, 1} becomes {5, 0}.
NSRange clampRange(std::string_view s, NSRange r) {
    const std::size_t n = utf16Length(s);
    const std::size_t loc = std::min(r.location, n);
    return {loc, std::min(r.length, n - loc)};
}

// The text with `range` replaced; the range is clamped to the text.
std::string spliced(std::string_view s, NSRange range, std::string_view replacement) {
    // Both offsets are taken in the old text before anything is built. Replacing {1, 3} of "hello"
    // with "u" keeps "h" and "o" and gives "huo".
    const std::size_t a = byteOffset(s, range.location), b = byteOffset(s, range.end());
    std::string out(s.substr(0, a));
    out += replacement;
    out += s.substr(b);
    return out;
}

// The range deleteBackward removes: the selection, else the character before the caret.
std::optional<NSRange> backwardRange(std::string_view s, NSRange selection) {
    if (selection.length > 0) return selection;
    if (selection.location == 0) return std::nullopt;
    const std::size_t end = byteOffset(s, selection.location);
    std::size_t i = 0, prev = 0;
    // UTF-8 is walked from the start, leaving prev at the first byte of the last code point before
    // the caret. For a letter and an emoji with the caret at 3, end is 5 and prev is 1, so the
    // result is {1, 2}: both halves of the pair go together. The unit is a code point, so a
    // combining mark is removed without its base letter.
    while (i < end) {
        prev = i;
        utf8::next(s, i);
    }
    const std::size_t units = utf16Length(s.substr(prev, end - prev));
    return NSRange{selection.location - units, units};
}

// Null when nothing has focus and also when the first responder is not a text input, so callers
// need just one check.
UITextInputCore* currentInput() { return dynamic_cast<UITextInputCore*>(UIResponder::currentFirstResponder()); }

void showKeyboardIfHidden() {
    auto& app = UIApplication::sharedApplication();
    if (!app.isKeyboardVisible()) app.showKeyboard(keyboardHeight);
}

// During a handover the old input resigns while the new one is taking focus; hiding here would
// drop the keyboard only for it to be shown again.
void hideKeyboardUnlessHandingOver() {
    if (handingOver) return;
    auto& app = UIApplication::sharedApplication();
    if (app.isKeyboardVisible()) app.hideKeyboard();
}

// The sender must be owned by a shared_ptr, since the notification carries a shared reference to
// it.
void post(std::string_view name, UIView& sender) {
    NotificationCenter::defaultCenter().postNotificationName(name, std::shared_ptr<void>(sender.shared_from_this()));
}

// The flag covers only the base call, in which the previous input resigns. It is cleared on
// refusal as well as success, so a later ordinary resign can hide the keyboard again.
template <class F>
bool becomeWithHandover(F base) {
    handingOver = true;
    const bool ok = base();
    handingOver = false;
    return ok;
}

NSAttributedString drawnText(const std::string& text, const std::optional<NSAttributedString>& attributed, bool secure) {
    if (attributed) return *attributed;
    if (!secure) return NSAttributedString(text);
    std::string dots;
    // One dot per UTF-16 unit, the same count the selection uses, so an emoji shows as two.
    for (std::size_t i = 0, n = utf16Length(text); i < n; ++i) dots += "\xE2\x80\xA2";
    return NSAttributedString(dots);
}

}  // namespace

namespace UIKeyboard {

// True means that an input had focus, not that it accepted the text: the results of insertText are
// not looked at.
bool typeText(std::string_view text) {
    auto* input = currentInput();
    if (!input) return false;
    // A line break typed is the return key.
    std::size_t start = 0;
    // Runs one step past the end so that the text after the last line break is flushed too. For
    // "ab\ncd" it inserts "ab" at index 2, presses return, then inserts "cd" at index 5.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            if (i > start) input->insertText(text.substr(start, i - start));
            if (i < text.size()) {
                input->returnKeyPressed();
                // Return may move the focus or end it, so the input is looked up again: the
                // remaining text goes to the new one, or is dropped when there is none.
                input = currentInput();
                if (!input) return true;
            }
            start = i + 1;
        }
    }
    return true;
}

// False when no input has focus, when the caret is at the start with nothing selected, or when the
// delegate refuses the change.
bool deleteBackward() {
    auto* input = currentInput();
    return input && input->deleteBackward();
}

bool pressReturn() {
    auto* input = currentInput();
    if (!input) return false;
    input->returnKeyPressed();
    return true;
}

bool pressKey(UIKeyboardKey key) {
    auto* input = currentInput();
    return input && input->pressKey(key);
}

void setDefaultHeight(CGFloat height) {
    // A negative, infinite or NaN height is ignored and the old one stays; zero is accepted.
    if (std::isfinite(height) && height >= 0) keyboardHeight = height;
}

CGFloat defaultHeight() { return keyboardHeight; }

}  // namespace UIKeyboard

// ---- UITextField ----

UITextField::UITextField(const CGRect& frame) : UIControl(frame) { setOpaque(false); }

UITextField::~UITextField() = default;

// A change from code, not from the user: the delegate is not asked, and no action or notification
// is sent. The caret moves to the end.
void UITextField::setText(std::string text) {
    text = utf8::sanitize(text);
    // Compared after cleaning, so both sides are in the stored form. An equal plain text returns
    // here and leaves the caret where it was; attributed text is replaced even if its characters
    // are the same.
    if (!attributed_ && text == text_) return;
    attributed_.reset();
    text_ = std::move(text);
    selection_ = {utf16Length(text_), 0};
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UITextField::setAttributedText(std::optional<NSAttributedString> text) {
    attributed_ = std::move(text);
    // text_ mirrors the characters of the attributed text, so that selection, editing and the test
    // for emptiness work on one string. Passing none empties the field.
    text_ = attributed_ ? attributed_->string() : std::string();
    selection_ = {utf16Length(text_), 0};
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UITextField::setPlaceholder(std::optional<std::string> placeholder) {
    // An attributed placeholder also fills placeholder_, so equal strings alone do not prove that
    // nothing would change.
    if (placeholder == placeholder_ && !attributedPlaceholder_) return;
    placeholder_ = std::move(placeholder);
    attributedPlaceholder_.reset();
    setNeedsDisplay();
}

void UITextField::setAttributedPlaceholder(std::optional<NSAttributedString> placeholder) {
    attributedPlaceholder_ = std::move(placeholder);
    // Keeps placeholder_ set whenever either kind exists; drawing and measuring test only this
    // one.
    placeholder_ = attributedPlaceholder_ ? std::optional<std::string>(attributedPlaceholder_->string()) : std::nullopt;
    setNeedsDisplay();
}

void UITextField::setFont(const UIFont& font) {
    if (font == font_) return;
    font_ = font;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UITextField::setTextColor(std::optional<UIColor> color) {
    textColor_ = color.value_or(UIColor::blackColor());
    setNeedsDisplay();
}

void UITextField::setTextAlignment(NSTextAlignment a) {
    alignment_ = a;
    setNeedsDisplay();
}

void UITextField::setBorderStyle(UITextBorderStyle s) {
    borderStyle_ = s;
    setNeedsDisplay();
}

void UITextField::setSecureTextEntry(bool secure) {
    secure_ = secure;
    setNeedsDisplay();
}

void UITextField::setSelectedRange(NSRange range) { selection_ = clampRange(text_, range); }

void UITextField::setLeftView(std::shared_ptr<UIView> view) {
    // The old view is detached before the pointer is overwritten, or it would stay on screen with
    // nothing here to remove it. Passing the same view again simply detaches and re-adds it.
    if (leftView_) leftView_->removeFromSuperview();
    leftView_ = std::move(view);
    if (leftView_) addSubview(leftView_);
}

bool UITextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder() || !windowPtr()) return false;
    // Holds the field until the end, since a delegate or action called below may release the last
    // other reference.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (!becomeWithHandover([&] { return UIControl::becomeFirstResponder(); })) return false;
    // Set before the callbacks, so a delegate or action that reacts to the start of editing can
    // already insert text.
    editing_ = true;
    showKeyboardIfHidden();
    if (auto d = delegate_.lock()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(UIControlEventEditingDidBegin);
    post(UITextFieldTextDidBeginEditingNotification, *this);
    setNeedsDisplay();
    return true;
}

bool UITextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto keep = shared_from_this();
    // A forced resign skips the question, so the delegate cannot keep the focus then, but it is
    // still told that editing ended.
    if (!isForcedResign()) {
        if (auto d = delegate_.lock(); d && !d->textFieldShouldEndEditing(*this)) return false;
    }
    if (!UIControl::resignFirstResponder()) return false;
    // Cleared before the callbacks: an insert attempted from one of them is refused by replace.
    editing_ = false;
    hideKeyboardUnlessHandingOver();
    if (auto d = delegate_.lock()) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(UIControlEventEditingDidEnd);
    post(UITextFieldTextDidEndEditingNotification, *this);
    setNeedsDisplay();
    return true;
}

// Typing, deleting and pasting over a selection share this path, with an empty replacement meaning
// a delete. False means the edit was not applied.
bool UITextField::replace(NSRange range, std::string_view replacement) {
    if (!editing_) return false;
    auto keep = shared_from_this();
    const std::string clean = utf8::sanitize(replacement);
    // Cleaning and clamping come before the question, so the delegate judges the same range and
    // text that would be applied.
    range = clampRange(text_, range);
    if (auto d = delegate_.lock(); d && !d->shouldChangeCharactersInRange(*this, range, clean)) return false;
    text_ = spliced(text_, range, clean);
    // An edit turns attributed text into plain text; if it were kept, drawing would go on showing
    // the old characters.
    attributed_.reset();
    // The caret lands behind the inserted text: replacing {1, 3} with "u" puts it at 2.
    selection_ = {range.location + utf16Length(clean), 0};
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
    sendActionsForControlEvents(UIControlEventEditingChanged);
    post(UITextFieldTextDidChangeNotification, *this);
    return true;
}

bool UITextField::insertText(std::string_view text) { return replace(selection_, text); }

bool UITextField::deleteBackward() {
    auto range = backwardRange(text_, selection_);
    return range && replace(*range, "");
}

void UITextField::returnKeyPressed() {
    if (!editing_) return;
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->textFieldShouldReturn(*this);
    // A field whose owner listens for "did end on exit" gives up the keyboard there.
    if (allControlEvents() & UIControlEventEditingDidEndOnExit) {
        sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
        // Returns at once if a callback above has already given up focus; otherwise the delegate
        // may still refuse.
        resignFirstResponder();
    }
}

void UITextField::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    UIControl::touchesEnded(touches, event);
    if (isEnabled() && isTouchInside()) becomeFirstResponder();
}

CGRect UITextField::textRectForBounds(const CGRect& bounds) const {
    // With a border there are 7 points on both sides. At a width of 200 and a left view 30 wide,
    // the text starts at 37 and gets 200 - 37 - 7 = 156; the lower limit of zero covers a field
    // too narrow for that.
    CGFloat left = borderStyle_ == UITextBorderStyle::None ? 0 : 7;
    if (leftView_) left += leftView_->frame().size.width;
    return {{bounds.origin.x + left, bounds.origin.y}, {std::max(0.0, bounds.size.width - left - 7 * (borderStyle_ != UITextBorderStyle::None)), bounds.size.height}};
}

// Measures a single unwrapped line, of the placeholder while the field is empty. The 14 is the 7
// points of both sides, and the font's line height keeps an empty field from collapsing.
CGSize UITextField::intrinsicContentSize() {
    const NSAttributedString shown = text_.empty() && placeholder_ ? NSAttributedString(*placeholder_) : drawnText(text_, attributed_, secure_);
    TextLayoutOptions o;
    o.breaking = TextBreaking::Unwrapped;
    o.defaults.font = font_;
    const CGSize s = TextLayout(shown, o).size();
    const CGFloat pad = borderStyle_ == UITextBorderStyle::None ? 0 : 14;
    return {std::ceil(s.width + pad), std::ceil(std::max(s.height, font_.lineHeight()) + (pad > 0 ? 16 : 0))};
}

void UITextField::drawRect(CGContext& context, CGRect rect) {
    (void)rect;
    const CGRect b = bounds();
    if (borderStyle_ == UITextBorderStyle::RoundedRect || borderStyle_ == UITextBorderStyle::Line || borderStyle_ == UITextBorderStyle::Bezel) {
        context.setStrokeColorWithColor(UIColor::colorWithWhite(0.8, 1));
        context.setLineWidth(1);
        // Moved in by half the line width, so the one-point stroke lies wholly inside the bounds
        // instead of losing its outer half.
        context.strokeRect(b.insetBy(0.5, 0.5));
    }
    const bool showPlaceholder = text_.empty() && placeholder_;
    NSAttributedString shown = showPlaceholder ? attributedPlaceholder_.value_or(NSAttributedString(*placeholder_))
                                               : drawnText(text_, attributed_, secure_);
    if (shown.length() == 0) return;
    const CGRect area = textRectForBounds(b);
    TextLayoutOptions o;
    o.width = area.size.width;
    o.maxLines = 1;
    o.breaking = TextBreaking::Label;
    o.lineBreakMode = NSLineBreakMode::ByTruncatingTail;
    o.alignment = alignment_;
    o.defaults.font = font_;
    o.defaults.foregroundColor = showPlaceholder ? UIColor::colorWithWhite(0.7, 1) : textColor_;
    const TextLayout layout(shown, o);
    // Centres the line vertically: a layout 20 high in an area of 40 starts 10 down.
    layout.draw(context, {area.origin.x, area.origin.y + (area.size.height - layout.size().height) / 2}, area.size.width);
}

// ---- UITextView ----

UITextView::UITextView(const CGRect& frame) : UIScrollView(frame) {
    setBackgroundColor(UIColor::whiteColor());
    setAlwaysBounceVertical(false);
}

UITextView::~UITextView() = default;

// The text callbacks use the typed pointer kept here, the scrolling ones the copy in the base
// class; both must be set together. Both are weak, so the caller has to keep the delegate alive.
void UITextView::setDelegate(std::weak_ptr<UITextViewDelegate> delegate) {
    delegate_ = delegate;
    UIScrollView::setDelegate(std::weak_ptr<UIScrollViewDelegate>(delegate.lock()));
}

void UITextView::setText(std::string text) {
    text = utf8::sanitize(text);
    if (!attributed_ && text == text_) return;
    attributed_.reset();
    text_ = std::move(text);
    selection_ = {utf16Length(text_), 0};
    updateContentSize();
}

void UITextView::setAttributedText(std::optional<NSAttributedString> text) {
    attributed_ = std::move(text);
    text_ = attributed_ ? attributed_->string() : std::string();
    selection_ = {utf16Length(text_), 0};
    updateContentSize();
}

void UITextView::setPlaceholder(std::optional<std::string> placeholder) {
    // The placeholder is not part of the measured content, so a change needs a redraw but no new
    // content size.
    if (placeholder == placeholder_) return;
    placeholder_ = std::move(placeholder);
    setNeedsDisplay();
}

void UITextView::setFont(const UIFont& font) {
    if (font == font_) return;
    font_ = font;
    updateContentSize();
}

void UITextView::setTextColor(std::optional<UIColor> color) {
    textColor_ = color.value_or(UIColor::blackColor());
    setNeedsDisplay();
}

void UITextView::setTextAlignment(NSTextAlignment a) {
    alignment_ = a;
    setNeedsDisplay();
}

void UITextView::setEditable(bool editable) {
    editable_ = editable;
    // Gives up focus too, so a view that can no longer be edited does not keep the keyboard up.
    if (!editable && isFirstResponder()) resignFirstResponder();
}

void UITextView::setTextContainerInset(UIEdgeInsets inset) {
    inset_ = inset;
    updateContentSize();
}

void UITextView::setSelectedRange(NSRange range) { selection_ = clampRange(text_, range); }

NSAttributedString UITextView::composed() const { return attributed_ ? *attributed_ : NSAttributedString(text_); }

CGSize UITextView::sizeThatFits(CGSize size) {
    const CGFloat width = std::isfinite(size.width) && size.width > 0 ? size.width : bounds().size.width;
    TextLayoutOptions o;
    // The 10 is 5 points on each side, and drawRect computes the same width; if the two differed,
    // lines would wrap differently from how they were measured. With a width of 320 and no side
    // insets, both use 310.
    o.width = std::max(1.0, width - inset_.left - inset_.right - 10);
    o.breaking = TextBreaking::Label;
    o.defaults.font = font_;
    const NSAttributedString text = composed();
    // Empty text still counts as one line high.
    const CGFloat h = text.length() ? TextLayout(text, o).size().height : font_.lineHeight();
    return {width, std::ceil(h + inset_.top + inset_.bottom)};
}

void UITextView::updateContentSize() {
    // The height passed is not used by sizeThatFits; only the width decides how the text wraps.
    setContentSize({bounds().size.width, sizeThatFits({bounds().size.width, 0}).height});
    setNeedsDisplay();
}

void UITextView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    // A new width wraps the text anew. The check stops repeated measuring, as updateContentSize
    // makes the two widths equal.
    if (contentSize().width != bounds().size.width) updateContentSize();
}

bool UITextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder() || !windowPtr()) return false;
    auto keep = shared_from_this();
    if (auto d = delegate_.lock(); d && !d->textViewShouldBeginEditing(*this)) return false;
    if (!becomeWithHandover([&] { return UIScrollView::becomeFirstResponder(); })) return false;
    // As in the field, set before the delegate hears of it so that it can edit at once. No control
    // events are sent here, since this is a scroll view and not a control.
    editing_ = true;
    showKeyboardIfHidden();
    if (auto d = delegate_.lock()) d->textViewDidBeginEditing(*this);
    return true;
}

bool UITextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto keep = shared_from_this();
    if (!isForcedResign()) {
        if (auto d = delegate_.lock(); d && !d->textViewShouldEndEditing(*this)) return false;
    }
    if (!UIScrollView::resignFirstResponder()) return false;
    editing_ = false;
    hideKeyboardUnlessHandingOver();
    if (auto d = delegate_.lock()) d->textViewDidEndEditing(*this);
    return true;
}

bool UITextView::replace(NSRange range, std::string_view replacement) {
    if (!editing_) return false;
    auto keep = shared_from_this();
    const std::string clean = utf8::sanitize(replacement);
    range = clampRange(text_, range);
    if (auto d = delegate_.lock(); d && !d->shouldChangeTextInRange(*this, range, clean)) return false;
    text_ = spliced(text_, range, clean);
    attributed_.reset();
    selection_ = {range.location + utf16Length(clean), 0};
    // Measured before the delegate and the observers are told, so they read the size of the new
    // text.
    updateContentSize();
    if (auto d = delegate_.lock()) d->textViewDidChange(*this);
    post(UITextViewTextDidChangeNotification, *this);
    return true;
}

bool UITextView::insertText(std::string_view text) { return replace(selection_, text); }

bool UITextView::deleteBackward() {
    auto range = backwardRange(text_, selection_);
    return range && replace(*range, "");
}

// Return is an ordinary edit here: it replaces the selection with a line break, the delegate can
// refuse it, and the focus stays.
void UITextView::returnKeyPressed() { replace(selection_, "\n"); }

void UITextView::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    UIScrollView::touchesEnded(touches, event);
    if (editable_) becomeFirstResponder();
}

bool UITextView::gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
    // While editable, a one-finger single tap belonging to another view is held back, so that the
    // touch can reach touchesEnded and start editing. Recognizers of this view itself, and those
    // needing more taps or fingers, are left to the base class.
    if (editable_ && recognizer.view() != this) {
        if (auto* tap = dynamic_cast<UITapGestureRecognizer*>(&recognizer);
            tap && tap->numberOfTapsRequired == 1 && tap->numberOfTouchesRequired == 1)
            return false;
    }
    return UIScrollView::gestureRecognizerShouldBegin(recognizer);
}

void UITextView::drawRect(CGContext& context, CGRect rect) {
    (void)rect;
    const bool showPlaceholder = text_.empty() && placeholder_;
    const NSAttributedString shown = showPlaceholder ? NSAttributedString(*placeholder_) : composed();
    if (shown.length() == 0) return;
    const CGRect b = bounds();
    TextLayoutOptions o;
    o.width = std::max(1.0, b.size.width - inset_.left - inset_.right - 10);
    o.breaking = TextBreaking::Label;
    o.alignment = alignment_;
    o.defaults.font = font_;
    o.defaults.foregroundColor = showPlaceholder ? UIColor::colorWithWhite(0.7, 1) : textColor_;
    // The 5 is the left half of the 10 taken off the width above.
    TextLayout(shown, o).draw(context, {inset_.left + 5, inset_.top}, o.width);
}

}  // namespace qvt
