#pragma once

#include "Platform/Graphics/NSAttributedString.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/Runtime/MainQueueCheck.h"
#include "Platform/UIKit/UIControl.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

enum class UIButtonType { Custom, System, DetailDisclosure, InfoLight, InfoDark, ContactAdd, Close };

enum class UIControlContentHorizontalAlignment { Center, Left, Right, Fill, Leading, Trailing };
enum class UIControlContentVerticalAlignment { Center, Top, Bottom, Fill };

// A control with a title, a picture and a background picture for each control state. A state without its
// own value shows the normal state's (so selected and highlighted together, unless set, shows the normal
// content). The picture and the title sit side by side, centred in the content rectangle (the bounds less
// contentEdgeInsets); imageEdgeInsets and titleEdgeInsets move each within it. The background picture
// fills the bounds. Titles are one line, in the system font of 15 points; a custom button's title is
// white by default, a system button's follows its tint.
class UIButton : public UIControl {
public:
    explicit UIButton(const CGRect& frame = CGRectZero, UIButtonType type = UIButtonType::Custom);
    static std::shared_ptr<UIButton> buttonWithType(UIButtonType type);

    UIButtonType buttonType() const { return type_; }

    void setTitle(std::optional<std::string> title, UIControlState state);
    std::optional<std::string> titleForState(UIControlState state) const;
    void setTitleColor(std::optional<UIColor> color, UIControlState state);
    std::optional<UIColor> titleColorForState(UIControlState state) const;
    void setAttributedTitle(std::optional<NSAttributedString> title, UIControlState state);
    std::optional<NSAttributedString> attributedTitleForState(UIControlState state) const;
    void setImage(std::shared_ptr<UIImage> image, UIControlState state);
    std::shared_ptr<UIImage> imageForState(UIControlState state) const;
    void setBackgroundImage(std::shared_ptr<UIImage> image, UIControlState state);
    std::shared_ptr<UIImage> backgroundImageForState(UIControlState state) const;

    // For the current state.
    std::optional<std::string> currentTitle() const { return titleForState(state()); }
    UIColor currentTitleColor() const;
    std::optional<NSAttributedString> currentAttributedTitle() const { return attributedTitleForState(state()); }
    std::shared_ptr<UIImage> currentImage() const { return imageForState(state()); }
    std::shared_ptr<UIImage> currentBackgroundImage() const { return backgroundImageForState(state()); }

    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }

    UIEdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(UIEdgeInsets insets);
    UIEdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(UIEdgeInsets insets);
    UIEdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(UIEdgeInsets insets);
    UIControlContentHorizontalAlignment contentHorizontalAlignment() const { return horizontal_; }
    void setContentHorizontalAlignment(UIControlContentHorizontalAlignment alignment);
    UIControlContentVerticalAlignment contentVerticalAlignment() const { return vertical_; }
    void setContentVerticalAlignment(UIControlContentVerticalAlignment alignment);
    // A custom button's picture darkens while highlighted (drawn at 0.6 alpha here).
    bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
    void setAdjustsImageWhenHighlighted(bool adjusts) { QVT_ASSERT_MAIN_QUEUE(); adjustsImageWhenHighlighted_ = adjusts; updateContent(); }

    CGRect backgroundRectForBounds(const CGRect& bounds) const { return bounds; }
    CGRect contentRectForBounds(const CGRect& bounds) const;
    CGRect titleRectForContentRect(const CGRect& contentRect) const;
    CGRect imageRectForContentRect(const CGRect& contentRect) const;

    CGSize intrinsicContentSize() override;
    CGSize sizeThatFits(CGSize size) override;
    void layoutSubviews() override;

protected:
    void stateDidChange() override;

private:
    template <class T>
    using PerState = std::map<UIControlState, T>;
    template <class T>
    static std::optional<T> lookup(const PerState<T>& values, UIControlState state);

    void updateContent();
    CGSize titleSize() const;
    CGSize imageSize() const;
    void place(const CGRect& content, CGRect* imageRect, CGRect* titleRect) const;

    UIButtonType type_;
    PerState<std::string> titles_;
    PerState<UIColor> titleColors_;
    PerState<NSAttributedString> attributedTitles_;
    PerState<std::shared_ptr<UIImage>> images_;
    PerState<std::shared_ptr<UIImage>> backgroundImages_;
    std::shared_ptr<UIImageView> backgroundView_;
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UILabel> titleLabel_;
    UIEdgeInsets contentInsets_, titleInsets_, imageInsets_;
    UIControlContentHorizontalAlignment horizontal_ = UIControlContentHorizontalAlignment::Center;
    UIControlContentVerticalAlignment vertical_ = UIControlContentVerticalAlignment::Center;
    bool adjustsImageWhenHighlighted_ = true;
};

using UIButtonPtr = std::shared_ptr<UIButton>;

}  // namespace qvt
