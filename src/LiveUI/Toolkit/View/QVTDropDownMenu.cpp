/*
 * Shows a pop-up list of rows beside an anchor rectangle, as a white bubble with an arrow.
 * QVTDropDownMenu holds one QVTDropDownMenuView at a time and closes it when the status bar
 * orientation is about to change. The view builds its rows, picks a side with enough room, puts
 * itself in an overlay covering the host view and grows out of the arrow tip. A tap on an enabled
 * row or on the bare overlay leads to the view's dismissMenu, which runs the dismiss callback,
 * shrinks the view and removes it with its overlay.
 */
#include "LiveUI/Toolkit/View/QVTDropDownMenu.h"

#include "LiveUI/Toolkit/Category/QVTUIKitCategory.h"
#include "LiveUI/Toolkit/View/QVTArrowBubble.h"
#include "LiveUI/Toolkit/View/QVTTextMeasure.h"
#include "Platform/Graphics/CGContext.h"
#include "Platform/Graphics/UIGraphics.h"
#include "Platform/Reactive/Signal.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIResponder.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace qvt {

// ---- Item ----

void QVTDropDownMenuItem::performAction() {
    // Tested again at tap time, because the row's button was made from the state the item had when
    // the menu was built.
    if (!enabled()) return;
    auto keep = shared_from_this();  // the action may drop the last list holding the item
    action_(*this);
}

std::string QVTDropDownMenuItem::description() const {
    return fmt::format("<QVTDropDownMenuItem #{} {}>", static_cast<const void*>(this), title_);
}

// ---- Overlay ----

void QVTDropDownMenuOverlay::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    // Only a touch whose view is the overlay itself closes the menu. A touch on the bubble's own
    // padding has the menu as its view, so it goes to the base class and the menu stays open.
    bool onOverlay = false;
    for (const auto& touch : touches) {
        if (touch && touch->view().get() == this) onOverlay = true;
    }
    if (!onOverlay) {
        UIView::touchesEnded(touches, event);
        return;
    }
    auto subviews = this->subviews();  // closing changes the list
    for (auto& v : subviews) {
        if (auto menu = std::dynamic_pointer_cast<QVTDropDownMenuView>(v)) menu->dismissMenu(true);
    }
}

// ---- Menu view ----

QVTDropDownMenuView::QVTDropDownMenuView(UIFont titleFont) : UIView(CGRectZero), titleFont_(std::move(titleFont)) {
    setBackgroundColor(UIColor::clearColor());
    setOpaque(true);
    // Starts transparent, since the opening animation fades the view in to 1.
    setAlpha(0);
    layer()->setShadowOpacity(0.3);
    layer()->setShadowOffset({0, 0});
    layer()->setShadowRadius(5);
}

void QVTDropDownMenuView::showMenuInView(const std::shared_ptr<UIView>& view, const CGRect& rect,
                                         std::vector<QVTDropDownMenuItemPtr> menuItems, QVTDropDownMenuItemPtr selectedItem,
                                         std::function<void()> dismissBlock) {
    // Without a host view nothing is stored or shown, and the new dismiss callback is not called.
    if (!view) return;
    menuItems_ = std::move(menuItems);
    dismissBlock_ = std::move(dismissBlock);
    selectedItem_ = std::move(selectedItem);
    closing_ = false;
    // The order matters: setupFrameInView reads the size mkContentView gave the rows, and
    // arrowPoint further down reads the frame and side that setupFrameInView chose.
    contentView_ = mkContentView();
    if (contentView_) addSubview(contentView_);
    setupFrameInView(*view, rect);

    auto overlay = std::make_shared<QVTDropDownMenuOverlay>(view->bounds());
    overlay->setBackgroundColor(UIColor::clearColor());
    overlay->setOpaque(false);
    overlay->addSubview(shared_from_this());
    view->addSubview(overlay);

    // The rows are laid out for the final size, so they stay hidden while the view is still
    // growing.
    if (contentView_) contentView_->setHidden(true);
    // The final frame and the tip are both read before the view collapses to 1 by 1, because
    // arrowPoint works from the current frame.
    const CGRect full = frame();
    const CGPoint tip = arrowPoint();
    setFrame(CGRectMake(tip.x, tip.y, 1, 1));
    std::weak_ptr<UIView> weak = shared_from_this();
    UIView::animateWithDuration(
        kAnimationDuration,
        [this, full] {
            setAlpha(1);
            setFrame(full);
        },
        [weak](bool) {
            auto self = std::static_pointer_cast<QVTDropDownMenuView>(weak.lock());
            // A menu that began closing while it was still growing keeps its rows hidden.
            if (self && self->contentView_ && !self->closing_) self->contentView_->setHidden(false);
        });
}

void QVTDropDownMenuView::dismissMenu(bool animated) {
    // A menu that was never shown or is already removed has no superview, so it returns here
    // without running the callback.
    if (!superviewPtr() || closing_) return;
    closing_ = true;  // the callback runs once, however many closings overlap
    // The callback is called through a local copy, which keeps the function alive while it runs,
    // and before the view leaves the screen.
    if (auto block = dismissBlock_) block();
    auto removeAll = [](QVTDropDownMenuView& menu) {
        // The local keeps the overlay alive while the menu is detached from it. A superview of
        // another type is left in place.
        auto overlay = menu.superview();
        if (overlay && std::dynamic_pointer_cast<QVTDropDownMenuOverlay>(overlay)) overlay->removeFromSuperview();
        menu.removeFromSuperview();
    };
    if (!animated) {
        removeAll(*this);
        return;
    }
    if (contentView_) contentView_->setHidden(true);
    const CGPoint tip = arrowPoint();
    std::weak_ptr<UIView> weak = shared_from_this();
    UIView::animateWithDuration(
        kAnimationDuration,
        [this, tip] {
            setAlpha(0);
            setFrame(CGRectMake(tip.x, tip.y, 1, 1));
        },
        [weak, removeAll](bool) {
            if (auto self = std::static_pointer_cast<QVTDropDownMenuView>(weak.lock())) removeAll(*self);
        });
}

void QVTDropDownMenuView::performAction(UIControl& sender) {
    auto keep = shared_from_this();
    // Closing comes first, so the dismiss callback has returned before the item's action starts.
    // The local above keeps the view alive if that callback drops its owner.
    dismissMenu(true);
    const long index = sender.tag();
    // The tag is the row's index in menuItems_, set by mkContentView; a value outside the list
    // closes the menu without an action.
    if (index < 0 || static_cast<std::size_t>(index) >= menuItems_.size()) return;
    auto item = menuItems_[static_cast<std::size_t>(index)];
    item->performAction();
}

// Gives the arrow tip in the superview's coordinates. arrowPosition_ is an offset from the menu's
// own left or top edge, so a frame starting at x 195 with position 105 has its tip at x 300.
// Without an arrow the menu grows from and shrinks to its centre.
CGPoint QVTDropDownMenuView::arrowPoint() const {
    const CGRect f = frame();
    switch (arrowDirection_) {
        case QVTDropDownArrowUp: return {f.minX() + arrowPosition_, f.minY()};
        case QVTDropDownArrowDown: return {f.minX() + arrowPosition_, f.maxY()};
        case QVTDropDownArrowLeft: return {f.minX(), f.minY() + arrowPosition_};
        case QVTDropDownArrowRight: return {f.maxX(), f.minY() + arrowPosition_};
        default: return {f.midX(), f.midY()};
    }
}

std::shared_ptr<UIView> QVTDropDownMenuView::mkContentView() {
    if (menuItems_.empty()) return nullptr;
    const UIFont& font = titleFont_;
    const CGFloat unlimited = std::numeric_limits<CGFloat>::infinity();

    // The widest image sets one column width for the whole menu, so titles line up whether or not
    // their own row has an image.
    CGFloat imageWidth = 0;
    for (auto& item : menuItems_) {
        if (item->image()) imageWidth = std::max(imageWidth, item->image()->size().width);
    }
    // The rows share one size, the largest that any item needs and at least 32 by 32.
    CGFloat rowWidth = 32, rowHeight = 32;
    for (auto& item : menuItems_) {
        const CGSize title = QVTMeasureText(item->title(), font, unlimited);
        const CGFloat imageHeight = item->image() ? item->image()->size().height : 0;
        const CGFloat h = std::max(title.height, imageHeight) + 10;
        CGFloat w = title.width + 28;
        // For a title 60 wide and a widest image of 20, w is 60 + 28 + 27 = 115. The title then
        // starts at 41 and gets 115 - 41 - 7 = 67, enough for its text.
        if (item->image()) w += imageWidth + 7;
        rowWidth = std::max(rowWidth, w);
        rowHeight = std::max(rowHeight, h);
    }
    const CGFloat titleX = imageWidth > 0 ? imageWidth + 21 : 14;
    const CGFloat titleWidth = rowWidth - titleX - 7;

    auto highlight = selectedImage({rowWidth, rowHeight + 2});
    auto separator = gradientLine({rowWidth - 28, 1});

    auto content = std::make_shared<UIView>();
    content->setBackgroundColor(UIColor::clearColor());
    content->setOpaque(false);
    // Ten points of padding go above the first row and below the last, with 2 between rows. Three
    // rows of height 32 start at 10, 44 and 78, and the content is 120 high.
    CGFloat y = 10;
    for (std::size_t i = 0; i < menuItems_.size(); ++i) {
        const auto& item = menuItems_[i];
        auto row = std::make_shared<UIView>(CGRectMake(0, y, rowWidth, rowHeight));
        row->setBackgroundColor(UIColor::clearColor());
        // A disabled item gets no button, so its row has nothing to tap and serves as plain text.
        if (item->enabled()) {
            auto button = UIButton::buttonWithType(UIButtonType::Custom);
            button->setFrame(row->bounds());
            button->setTag(static_cast<long>(i));
            button->setEnabled(true);
            button->setBackgroundColor(UIColor::clearColor());
            button->setBackgroundImage(highlight, UIControlStateHighlighted);
            // The menu owns the button through contentView_, so a strong target here would form a
            // cycle that keeps the menu alive.
            button->addTarget(weakly(std::static_pointer_cast<QVTDropDownMenuView>(shared_from_this()),
                                     &QVTDropDownMenuView::performAction),
                              UIControlEventTouchUpInside);
            row->addSubview(button);
        }
        if (!item->title().empty()) {
            // A disabled item without an image ignores the image column and spans the row, like a
            // heading.
            const CGRect frame = (!item->enabled() && !item->image())
                                     ? CGRectMake(14, 5, rowWidth - 28, rowHeight - 10)
                                     : CGRectMake(titleX, 5, titleWidth, rowHeight - 10);
            auto label = std::make_shared<UILabel>(frame);
            label->setText(item->title());
            label->setFont(font);
            label->setTextAlignment(item->alignment());
            label->setBackgroundColor(UIColor::clearColor());
            // The label lies on top of the button, so it must let touches through for the row to
            // be tappable.
            label->setUserInteractionEnabled(false);
            // The match is by object, not by title: selectedItem_ must be the very item in the
            // list. Its colour takes precedence over the item's own.
            if (selectedItem_ && selectedItem_ == item) {
                label->setTextColor(UIColor::colorWithHex(kSelectedTitleColor));
            } else {
                label->setTextColor(item->foreColor().value_or(UIColor::colorWithHex(0x000000)));
            }
            row->addSubview(label);
        }
        if (item->image()) {
            // The view is as wide as the whole image column, so narrower images are centred in it.
            auto imageView = std::make_shared<UIImageView>(CGRectMake(10.5, 5, imageWidth, rowHeight - 10));
            imageView->setImage(item->image());
            imageView->setContentMode(UIViewContentMode::Center);
            imageView->setClipsToBounds(true);
            imageView->setUserInteractionEnabled(false);
            row->addSubview(imageView);
        }
        if (i + 1 < menuItems_.size()) {
            const CGSize lineSize = separator ? separator->size() : CGSize{0, 0};
            auto line = std::make_shared<UIImageView>(CGRectMake(14, rowHeight + 1, lineSize.width, lineSize.height));
            line->setImage(separator);
            line->setContentMode(UIViewContentMode::Left);
            line->setHidden(true);
            row->addSubview(line);
            y += 2;
        }
        content->addSubview(row);
        y += rowHeight;
    }
    content->setFrame(CGRectMake(0, 0, rowWidth, y + 10));
    return content;
}

// Tries below the anchor, then above, right and left, taking the first side where the content plus
// the arrow fits with room to spare. The rect must be in the host view's coordinates.
void QVTDropDownMenuView::setupFrameInView(const UIView& view, const CGRect& rect) {
    const CGSize content = contentView_ ? contentView_->frame().size : CGSize{0, 0};
    const CGFloat cw = content.width, ch = content.height;
    const CGFloat W = view.bounds().size.width, H = view.bounds().size.height;
    const CGFloat rx = rect.origin.x, ry = rect.origin.y, rw = rect.size.width, rh = rect.size.height;
    const CGFloat A = kArrowLength, M = kMargin;
    // The frame includes the arrow's strip. With the arrow on top or at the left the content is
    // shifted by its length; otherwise the strip lies past the content, which stays at 0.
    auto placeContent = [&](CGFloat x, CGFloat y) {
        if (contentView_) contentView_->setFrame(CGRectMake(x, y, cw, ch));
    };
    auto horizontal = [&] {
        // Centres the menu on the anchor, then pushes it inside the margins while the arrow keeps
        // pointing at the anchor's centre. With a margin of 5, a host 320 wide, a menu 120 wide
        // and an anchor centred at 300, x goes from 240 to 195 and the arrow sits at 105. The far
        // margin is applied last, so x can fall below the near one when the menu is too wide.
        CGFloat x = std::max(rx + rw / 2 - cw / 2, M);
        if (x + cw + M > W) x = W - cw - M;
        arrowPosition_ = rx + rw / 2 - x;
        return x;
    };
    auto vertical = [&] {
        CGFloat y = std::max(ry + rh / 2 - ch / 2, M);
        if (y + ch + M > H) y = H - ch - M;
        arrowPosition_ = ry + rh / 2 - y;
        return y;
    };
    if (ch + A < H - (ry + rh)) {
        arrowDirection_ = QVTDropDownArrowUp;
        const CGFloat x = horizontal();
        placeContent(0, A);
        setFrame(CGRectMake(x, ry + rh + 20, cw, ch + A));
    } else if (ch + A < ry) {
        arrowDirection_ = QVTDropDownArrowDown;
        const CGFloat x = horizontal();
        placeContent(0, 0);
        setFrame(CGRectMake(x, ry - ch - A, cw, ch + A));
    } else if (cw + A < W - (rx + rw)) {
        arrowDirection_ = QVTDropDownArrowLeft;
        const CGFloat y = vertical();
        placeContent(A, 0);
        setFrame(CGRectMake(rx + rw, y, cw + A, ch));
    } else if (cw + A < rx) {
        arrowDirection_ = QVTDropDownArrowRight;
        const CGFloat y = vertical();
        placeContent(0, 0);
        setFrame(CGRectMake(rx - cw - A, y, cw + A, ch));
    } else {
        // No side has room, so the menu is centred over the host view. The content keeps the zero
        // origin from mkContentView, and arrowPosition_ is not read for this direction.
        arrowDirection_ = QVTDropDownArrowNone;
        setFrame(CGRectMake((W - cw) / 2, (H - ch) / 2, cw, ch));
    }
}

void QVTDropDownMenuView::drawRect(CGContext& context, CGRect rect) {
    (void)rect;
    // The full bounds are passed rather than the dirty rect, because the bubble's shape depends on
    // the whole size. Bounds normally start at 0, which makes arrowPosition_ valid as a coordinate
    // here.
    drawBackground(bounds(), context);
}

void QVTDropDownMenuView::drawBackground(const CGRect& frame, CGContext& context) {
    QVTArrowSide side = QVTArrowSide::None;
    switch (arrowDirection_) {
        case QVTDropDownArrowUp: side = QVTArrowSide::Up; break;
        case QVTDropDownArrowDown: side = QVTArrowSide::Down; break;
        case QVTDropDownArrowLeft: side = QVTArrowSide::Left; break;
        case QVTDropDownArrowRight: side = QVTArrowSide::Right; break;
        default: break;
    }
    // The depth exceeds the strip by kArrowOverlap, which tucks the arrow's base under the box.
    QVTFillArrowBubble(context, frame, side, arrowPosition_, {kArrowLength, kArrowLength + kArrowOverlap, kArrowLength});
}

std::shared_ptr<UIImage> QVTDropDownMenuView::gradientImageWithSize(CGSize size, const CGFloat* locations,
                                                                    const CGFloat* components, std::size_t count) {
    // Written as a negated test so that a NaN size is turned away along with zero and negative
    // ones.
    if (!(size.width > 0) || !(size.height > 0)) return nullptr;
    UIGraphicsImageRendererFormat format;
    format.scale = 1;
    const CGGradient gradient = CGGradient::withColorComponents(components, locations, count);
    return UIGraphicsImageRenderer(size, format).imageWithActions([&](UIGraphicsImageRendererContext& c) {
        // Start and end differ only in x, so the colours run from left to right.
        c.CGContext().drawLinearGradient(gradient, {0, 0}, {size.width, 0}, 0);
    });
}

std::shared_ptr<UIImage> QVTDropDownMenuView::selectedImage(CGSize size) {
    const CGFloat locations[] = {0, 1};
    const CGFloat components[] = {0.216, 0.471, 0.871, 0, 0.059, 0.353, 0.839, 0};
    return gradientImageWithSize(size, locations, components, 2);
}

std::shared_ptr<UIImage> QVTDropDownMenuView::gradientLine(CGSize size) {
    return imageByScalingToSize(qvtImageName("line_x2", ImageBundle::framework()), size);
}

// ---- Shared menu ----

QVTDropDownMenu::QVTDropDownMenu(NotificationCenter& notificationCenter) : center_(notificationCenter) {}

// The observer captures a plain this pointer, so it has to be gone before the object is.
QVTDropDownMenu::~QVTDropDownMenu() { observation_.dispose(); }

void QVTDropDownMenu::showMenuInView(const std::shared_ptr<UIView>& view, const CGRect& rect,
                                     std::vector<QVTDropDownMenuItemPtr> menuItems, QVTDropDownMenuItemPtr selectedItem,
                                     std::function<void()> dismissBlock) {
    // The member is emptied before the old menu's callback runs, so code called from there does
    // not find the closing menu. Closing without animation takes it off screen before the new one
    // appears.
    if (auto old = std::exchange(menuView_, nullptr)) old->dismissMenu(false);
    // Registered once and kept across successive menus, so showing again does not add a second
    // observer.
    if (!observing_) {
        observation_ = center_.addObserverForName(std::string(UIApplicationWillChangeStatusBarOrientationNotification), nullptr,
                                                  [this](const Notification& n) { orientationWillChange(n); });
        observing_ = true;
    }
    menuView_ = std::make_shared<QVTDropDownMenuView>(titleFont_);
    menuView_->showMenuInView(view, rect, std::move(menuItems), std::move(selectedItem), std::move(dismissBlock));
}

void QVTDropDownMenu::dismissMenu() {
    // A menu already closed by a tap may still be held here; its own dismissMenu then returns
    // early, so the callback does not run twice.
    if (auto old = std::exchange(menuView_, nullptr)) old->dismissMenu(false);
    observation_.dispose();
    observation_ = Disposable();
    observing_ = false;
}

void QVTDropDownMenu::orientationWillChange(const Notification& notification) {
    (void)notification;
    // The menu's frame was computed for the old layout, so it is closed rather than moved.
    dismissMenu();
}

}  // namespace qvt
