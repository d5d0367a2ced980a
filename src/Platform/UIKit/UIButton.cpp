/*
 * Shows a title, a picture and a background picture chosen by control state, with the title and
 * picture on one line. Setting content for a state, or a change of state, leads to updateContent,
 * which resolves the current values and pushes them into the three child views. Frames are worked
 * out later, in layoutSubviews, from the resolved image and the label's own measurement. Title
 * insets, image insets and alignments affect only positions, so they just request a new layout.
 * The setters assert that they run on the main queue.
 */
#include "Platform/UIKit/UIButton.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include <cmath>

namespace qvt {

UIButton::UIButton(const CGRect& frame, UIButtonType type) : UIControl(frame), type_(type) {
    backgroundView_ = std::make_shared<UIImageView>();
    imageView_ = std::make_shared<UIImageView>();
    imageView_->setContentMode(UIViewContentMode::ScaleAspectFit);
    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setFont(UIFont::systemFontOfSize(15));
    titleLabel_->setLineBreakMode(NSLineBreakByTruncatingMiddle);
    titleLabel_->setTextAlignment(NSTextAlignmentCenter);
    // The order of adding puts the background behind the picture and the title in front.
    // updateContent has to come last because it dereferences all three views.
    addSubview(backgroundView_);
    addSubview(imageView_);
    addSubview(titleLabel_);
    updateContent();
}

// The frame starts empty, so the caller or a layout has to give the button a size; sizeThatFits
// returns the natural one.
std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type) {
    return std::make_shared<UIButton>(CGRectZero, type);
}

// Tries the exact state, then the normal one, and gives nullopt when neither has an entry. Callers
// supply their own default then: null for pictures, a computed colour for titles.
template <class T>
std::optional<T> UIButton::lookup(const PerState<T>& values, UIControlState state) {
    if (auto it = values.find(state); it != values.end()) return it->second;
    if (auto it = values.find(UIControlStateNormal); it != values.end()) return it->second;
    return std::nullopt;
}

// A nullopt title removes the entry, so the state falls back to the normal title. An empty string
// is stored, so it overrides the normal title and leaves the label hidden if no attributed title
// applies.
void UIButton::setTitle(std::optional<std::string> title, UIControlState state) {
    QVT_ASSERT_MAIN_QUEUE();
    if (title) {
        titles_[state] = std::move(*title);
    } else {
        titles_.erase(state);
    }
    updateContent();
}

std::optional<std::string> UIButton::titleForState(UIControlState state) const { return lookup(titles_, state); }

void UIButton::setTitleColor(std::optional<UIColor> color, UIControlState state) {
    QVT_ASSERT_MAIN_QUEUE();
    if (color) {
        titleColors_[state] = *color;
    } else {
        titleColors_.erase(state);
    }
    updateContent();
}

std::optional<UIColor> UIButton::titleColorForState(UIControlState state) const { return lookup(titleColors_, state); }

// An explicit colour wins. The custom type is tested before the enabled flag, so a disabled custom
// button without its own colour stays white while other types turn grey. Highlighting scales the
// tint's alpha: 1 becomes 0.2, and 0.5 becomes 0.1.
UIColor UIButton::currentTitleColor() const {
    if (auto c = titleColorForState(state())) return *c;
    if (type_ == UIButtonType::Custom) return UIColor::whiteColor();
    if (!isEnabled()) return UIColor::colorWithWhite(0.56, 1);
    const UIColor tint = tintColor();
    return isHighlighted() ? tint.colorWithAlphaComponent(tint.alpha() * 0.2) : tint;
}

void UIButton::setAttributedTitle(std::optional<NSAttributedString> title, UIControlState state) {
    QVT_ASSERT_MAIN_QUEUE();
    if (title) {
        attributedTitles_[state] = std::move(*title);
    } else {
        attributedTitles_.erase(state);
    }
    updateContent();
}

std::optional<NSAttributedString> UIButton::attributedTitleForState(UIControlState state) const {
    return lookup(attributedTitles_, state);
}

// Null erases instead of being stored, so entries in the map are never null and a null result from
// imageForState means that no picture applies.
void UIButton::setImage(std::shared_ptr<UIImage> image, UIControlState state) {
    QVT_ASSERT_MAIN_QUEUE();
    if (image) {
        images_[state] = std::move(image);
    } else {
        images_.erase(state);
    }
    updateContent();
}

std::shared_ptr<UIImage> UIButton::imageForState(UIControlState state) const {
    return lookup(images_, state).value_or(nullptr);
}

void UIButton::setBackgroundImage(std::shared_ptr<UIImage> image, UIControlState state) {
    QVT_ASSERT_MAIN_QUEUE();
    if (image) {
        backgroundImages_[state] = std::move(image);
    } else {
        backgroundImages_.erase(state);
    }
    updateContent();
}

std::shared_ptr<UIImage> UIButton::backgroundImageForState(UIControlState state) const {
    return lookup(backgroundImages_, state).value_or(nullptr);
}

void UIButton::setContentEdgeInsets(UIEdgeInsets insets) {
    QVT_ASSERT_MAIN_QUEUE();
    contentInsets_ = insets;
    // These insets are part of the intrinsic size, so a layout request alone would leave the old
    // size in use; updateContent invalidates it too.
    updateContent();
}

void UIButton::setTitleEdgeInsets(UIEdgeInsets insets) {
    QVT_ASSERT_MAIN_QUEUE();
    titleInsets_ = insets;
    setNeedsLayout();
}

void UIButton::setImageEdgeInsets(UIEdgeInsets insets) {
    QVT_ASSERT_MAIN_QUEUE();
    imageInsets_ = insets;
    setNeedsLayout();
}

void UIButton::setContentHorizontalAlignment(UIControlContentHorizontalAlignment alignment) {
    QVT_ASSERT_MAIN_QUEUE();
    horizontal_ = alignment;
    setNeedsLayout();
}

void UIButton::setContentVerticalAlignment(UIControlContentVerticalAlignment alignment) {
    QVT_ASSERT_MAIN_QUEUE();
    vertical_ = alignment;
    setNeedsLayout();
}

void UIButton::stateDidChange() { updateContent(); }

void UIButton::updateContent() {
    // An attributed title beats a plain one even when it is only the normal state's fallback and
    // the plain title was set for the current state.
    if (auto attributed = currentAttributedTitle()) {
        titleLabel_->setAttributedText(std::move(attributed));
    } else {
        titleLabel_->setText(currentTitle());
    }
    titleLabel_->setTextColor(currentTitleColor());
    // The test reads the text back from the label, so it must follow the assignment above.
    // titleSize relies on the hidden flag set here.
    titleLabel_->setHidden(!titleLabel_->text() || titleLabel_->text()->empty());

    auto image = currentImage();
    imageView_->setImage(image);
    imageView_->setHidden(!image);
    const bool dim = isHighlighted() && adjustsImageWhenHighlighted_ && type_ == UIButtonType::Custom;
    // Written on every pass, so the picture returns to full alpha once the highlight ends.
    imageView_->setAlpha(dim ? 0.6 : 1);

    auto background = currentBackgroundImage();
    backgroundView_->setImage(background);
    backgroundView_->setHidden(!background);

    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

CGSize UIButton::titleSize() const {
    if (titleLabel_->isHidden()) return {0, 0};
    return titleLabel_->sizeThatFits({0, 0});
}

CGSize UIButton::imageSize() const {
    const auto image = currentImage();
    return image ? image->size() : CGSize{0, 0};
}

CGRect UIButton::contentRectForBounds(const CGRect& bounds) const { return UIEdgeInsetsInsetRect(bounds, contentInsets_); }

// The picture gets its width first and the title takes what is left. With no insets, a 100 by 40
// content area, a 20 by 20 picture and a 50 by 18 title, the pair is 70 wide and starts at x 15;
// the picture sits at (15, 10) and the title at (35, 11). In a content area 60 wide the title
// shrinks to 40.
void UIButton::place(const CGRect& content, CGRect* imageRect, CGRect* titleRect) const {
    const CGRect imageArea = UIEdgeInsetsInsetRect(content, imageInsets_);
    const CGRect titleArea = UIEdgeInsetsInsetRect(content, titleInsets_);
    CGSize image = imageSize();
    image.width = std::max(0.0, std::min(image.width, imageArea.size.width));
    image.height = std::max(0.0, std::min(image.height, imageArea.size.height));
    CGSize title = titleSize();
    title.width = std::max(0.0, std::min(title.width, titleArea.size.width - image.width));
    title.height = std::max(0.0, std::min(title.height, titleArea.size.height));
    const bool fill = horizontal_ == UIControlContentHorizontalAlignment::Fill;
    // Only the title stretches; a button with just a picture keeps the picture's own width.
    if (fill && title.width > 0) title.width = std::max(0.0, titleArea.size.width - image.width);
    const CGFloat both = image.width + title.width;

    // Image and title share one line; each is placed within its own inset area.
    auto x = [&](const CGRect& area) {
        switch (horizontal_) {
            case UIControlContentHorizontalAlignment::Left:
            case UIControlContentHorizontalAlignment::Leading:
            case UIControlContentHorizontalAlignment::Fill: return area.origin.x;
            case UIControlContentHorizontalAlignment::Right:
            case UIControlContentHorizontalAlignment::Trailing: return area.origin.x + area.size.width - both;
            case UIControlContentHorizontalAlignment::Center: break;
        }
        // Centring halves a one-sided inset: with the pair 70 wide in an area of 100, a left inset
        // of 8 moves x from 15 to 19, not 23.
        return area.origin.x + (area.size.width - both) / 2;
    };
    auto y = [&](const CGRect& area, CGFloat h) {
        switch (vertical_) {
            case UIControlContentVerticalAlignment::Top:
            case UIControlContentVerticalAlignment::Fill: return area.origin.y;
            case UIControlContentVerticalAlignment::Bottom: return area.origin.y + area.size.height - h;
            case UIControlContentVerticalAlignment::Center: break;
        }
        return area.origin.y + (area.size.height - h) / 2;
    };
    if (imageRect != nullptr) *imageRect = {{x(imageArea), y(imageArea, image.height)}, image};
    // The title starts after the picture's width, measured from its own area, so unequal insets
    // can open a gap between the two or make them overlap.
    if (titleRect != nullptr) *titleRect = {{x(titleArea) + image.width, y(titleArea, title.height)}, title};
}

CGRect UIButton::titleRectForContentRect(const CGRect& contentRect) const {
    CGRect r;
    place(contentRect, nullptr, &r);
    return r;
}

CGRect UIButton::imageRectForContentRect(const CGRect& contentRect) const {
    CGRect r;
    place(contentRect, &r, nullptr);
    return r;
}

// Image and title insets are not counted. A 20 by 20 picture and a 50 by 18 title with content
// insets of 10 at the sides and 5 above and below give 90 by 30.
CGSize UIButton::intrinsicContentSize() {
    const CGSize image = imageSize(), title = titleSize();
    return {image.width + title.width + contentInsets_.left + contentInsets_.right,
            std::max(image.height, title.height) + contentInsets_.top + contentInsets_.bottom};
}

CGSize UIButton::sizeThatFits(CGSize size) {
    (void)size;
    // The proposed size is ignored, so a long title is not narrowed here; place cuts it to the
    // room available.
    return intrinsicContentSize();
}

void UIButton::layoutSubviews() {
    UIControl::layoutSubviews();
    // A system button's title follows the tint, which may have changed with the superview.
    if (type_ != UIButtonType::Custom) titleLabel_->setTextColor(currentTitleColor());
    const CGRect b = bounds();
    backgroundView_->setFrame(backgroundRectForBounds(b));
    CGRect imageRect, titleRect;
    place(contentRectForBounds(b), &imageRect, &titleRect);
    imageView_->setFrame(imageRect);
    titleLabel_->setFrame(titleRect);
}

}  // namespace qvt
