#pragma once

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

// One row of a drop-down menu. It is enabled when it has a live target and an action.
class QVTDropDownMenuItem : public std::enable_shared_from_this<QVTDropDownMenuItem> {
public:
    using Action = std::function<void(QVTDropDownMenuItem&)>;

    // `action` runs with the target and the item while the target lives.
    template <class Target, class F>
        requires std::invocable<F&, Target&, QVTDropDownMenuItem&>
    static std::shared_ptr<QVTDropDownMenuItem> menuItem(std::string title, std::shared_ptr<UIImage> image, std::string source,
                                                         const std::shared_ptr<Target>& target, F action) {
        auto item = std::make_shared<QVTDropDownMenuItem>(std::move(title), std::move(image), std::move(source));
        std::weak_ptr<Target> weak = target;
        item->target_ = target;
        item->action_ = [weak, action = std::move(action)](QVTDropDownMenuItem& i) mutable {
            if (auto t = weak.lock()) action(*t, i);
        };
        return item;
    }
    // An item without target or action: shown, not tappable.
    static std::shared_ptr<QVTDropDownMenuItem> menuItem(std::string title, std::shared_ptr<UIImage> image = nullptr,
                                                         std::string source = {}) {
        return std::make_shared<QVTDropDownMenuItem>(std::move(title), std::move(image), std::move(source));
    }
    QVTDropDownMenuItem(std::string title, std::shared_ptr<UIImage> image, std::string source)
        : title_(std::move(title)), image_(std::move(image)), source_(std::move(source)) {}

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::shared_ptr<UIImage>& image() const { return image_; }
    void setImage(std::shared_ptr<UIImage> image) { image_ = std::move(image); }
    // What the creator attaches; the menu never reads it.
    const std::string& source() const { return source_; }
    void setSource(std::string source) { source_ = std::move(source); }
    std::optional<UIColor> foreColor() const { return foreColor_; }
    void setForeColor(std::optional<UIColor> color) { foreColor_ = color; }
    NSTextAlignment alignment() const { return alignment_; }
    void setAlignment(NSTextAlignment alignment) { alignment_ = alignment; }

    bool enabled() const { return !target_.expired() && static_cast<bool>(action_); }
    // Runs the action on the main queue (callers are there already); nothing for a disabled item.
    void performAction();
    // "<QVTDropDownMenuItem #0x… title>".
    std::string description() const;

private:
    std::string title_;
    std::shared_ptr<UIImage> image_;
    std::string source_;
    std::weak_ptr<void> target_;
    Action action_;
    std::optional<UIColor> foreColor_;
    NSTextAlignment alignment_ = NSTextAlignment::Left;
};

using QVTDropDownMenuItemPtr = std::shared_ptr<QVTDropDownMenuItem>;

// Arrow sides of a menu view.
enum : std::int32_t {
    QVTDropDownArrowNone = 0,
    QVTDropDownArrowUp = 1,     // hangs below the rectangle
    QVTDropDownArrowDown = 2,   // stands above it
    QVTDropDownArrowLeft = 3,   // to the right of it
    QVTDropDownArrowRight = 4,  // to its left
};

// A transparent layer over the host view that holds the menu and closes it on a tap outside it.
class QVTDropDownMenuOverlay : public UIView {
public:
    using UIView::UIView;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
};

// The menu itself: a white box with an arrow, a stack of item rows, opened from a rectangle of a view.
class QVTDropDownMenuView : public UIView {
public:
    static constexpr CGFloat kArrowLength = 8;
    static constexpr CGFloat kMargin = 5;
    static constexpr CGFloat kArrowOverlap = 3;
    static constexpr TimeInterval kAnimationDuration = 0.2;
    static constexpr std::uint32_t kSelectedTitleColor = 0x5FA2EE;

    explicit QVTDropDownMenuView(UIFont titleFont);

    void showMenuInView(const std::shared_ptr<UIView>& view, const CGRect& rect, std::vector<QVTDropDownMenuItemPtr> menuItems,
                        QVTDropDownMenuItemPtr selectedItem, std::function<void()> dismissBlock);
    // Runs the dismiss callback once, then leaves (with the overlay) at once or after shrinking to the
    // arrow. Nothing when the menu is in no view.
    void dismissMenu(bool animated);
    // The tapped row's button: closes the menu, then runs the row's item.
    void performAction(UIControl& sender);
    // In the host view's coordinates.
    CGPoint arrowPoint() const;

    std::shared_ptr<UIView> mkContentView();
    void setupFrameInView(const UIView& view, const CGRect& rect);
    void drawRect(CGContext& context, CGRect rect) override;
    void drawBackground(const CGRect& frame, CGContext& context);

    // The pressed-row picture: a horizontal gradient whose stops are fully transparent.
    static std::shared_ptr<UIImage> selectedImage(CGSize size);
    // The separator picture: "line_x2" scaled to `size`.
    static std::shared_ptr<UIImage> gradientLine(CGSize size);
    // `components` holds `count` RGBA quadruples at `locations`, drawn left to right.
    static std::shared_ptr<UIImage> gradientImageWithSize(CGSize size, const CGFloat* locations, const CGFloat* components,
                                                          std::size_t count);

    const std::shared_ptr<UIView>& contentView() const { return contentView_; }
    std::int32_t arrowDirection() const { return arrowDirection_; }
    CGFloat arrowPosition() const { return arrowPosition_; }
    const std::vector<QVTDropDownMenuItemPtr>& menuItems() const { return menuItems_; }
    const QVTDropDownMenuItemPtr& selectedItem() const { return selectedItem_; }

private:
    UIFont titleFont_;
    std::shared_ptr<UIView> contentView_;
    std::int32_t arrowDirection_ = QVTDropDownArrowNone;
    CGFloat arrowPosition_ = 0;
    std::vector<QVTDropDownMenuItemPtr> menuItems_;
    std::function<void()> dismissBlock_;
    QVTDropDownMenuItemPtr selectedItem_;
    bool closing_ = false;
};

// Keeps at most one menu open: a new one closes the old one, as do an orientation change and a caller's
// dismissMenu. One instance per classroom (the room's tool bar closes any open menu when it hides).
class QVTDropDownMenu {
public:
    // `notificationCenter` carries the status-bar orientation change.
    explicit QVTDropDownMenu(NotificationCenter& notificationCenter);
    ~QVTDropDownMenu();
    QVTDropDownMenu(const QVTDropDownMenu&) = delete;
    QVTDropDownMenu& operator=(const QVTDropDownMenu&) = delete;

    void showMenuInView(const std::shared_ptr<UIView>& view, const CGRect& rect, std::vector<QVTDropDownMenuItemPtr> menuItems,
                        QVTDropDownMenuItemPtr selectedItem = nullptr, std::function<void()> dismissBlock = nullptr);
    void dismissMenu();
    void orientationWillChange(const Notification& notification);

    // The font of every item title; the bold system font of 16 points until set.
    const UIFont& titleFont() const { return titleFont_; }
    void setTitleFont(const UIFont& font) { titleFont_ = font; }

    const std::shared_ptr<QVTDropDownMenuView>& menuView() const { return menuView_; }
    bool observing() const { return observing_; }

private:
    NotificationCenter& center_;
    std::shared_ptr<QVTDropDownMenuView> menuView_;
    Disposable observation_;
    bool observing_ = false;
    UIFont titleFont_ = UIFont::boldSystemFontOfSize(16);
};

using QVTDropDownMenuPtr = std::shared_ptr<QVTDropDownMenu>;

}  // namespace qvt
