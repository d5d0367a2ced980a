/*
 * Builds an alert, a bottom sheet or a popover from plain views and places them with frames
 * computed by hand. The setters store their value first and touch views once these exist, so calls
 * made before loading take effect when loadView reads the stored state. Adding an action or
 * choosing the preferred one discards all buttons and makes them anew from the action list, ending
 * in a layout pass that works down from the top of the box. A button tap, or a tap beside a
 * popover that has a cancel action, leads to performAction, which dismisses before it runs the
 * handler.
 */
#include "Platform/UIKit/UIAlertController.h"

#include "Platform/Foundation/Device.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UIWindow.h"
#include "Platform/Runtime/Problems.h"

#include <algorithm>
#include <cstdio>

namespace qvt {

namespace {

const UIColor kActionBlue = UIColor::colorWithRed(0, 122 / 255.0, 1, 1);
constexpr CGFloat kPadding = 16;
constexpr CGFloat kFieldHeight = 28;
// Kept free at the sides and bottom of a phone's sheet, and also used as the gap between the main
// box and the separate cancel box.
constexpr CGFloat kSheetMargin = 8;

}  // namespace

std::shared_ptr<UIAlertAction> UIAlertAction::actionWithTitle(std::optional<std::string> title, UIAlertActionStyle style, Handler handler) {
    auto action = std::make_shared<UIAlertAction>();
    action->title_ = std::move(title);
    action->style_ = style;
    action->handler_ = std::move(handler);
    return action;
}

// changed_ is empty until rebuildButtons has made a button for this action. A change before that
// needs no callback, because the new button reads isEnabled() when it is made.
void UIAlertAction::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (changed_) changed_();
}

std::shared_ptr<UIAlertController> UIAlertController::alertControllerWithTitle(std::optional<std::string> title,
                                                                               std::optional<std::string> message,
                                                                               UIAlertControllerStyle preferredStyle) {
    return std::make_shared<UIAlertController>(std::move(title), std::move(message), preferredStyle);
}

UIAlertController::UIAlertController(std::optional<std::string> title, std::optional<std::string> message, UIAlertControllerStyle style)
    : style_(style), title_(std::move(title)), message_(std::move(message)) {
    // The root view is clear and the dimming translucent, so the presenter's views have to stay in
    // place behind them, which this style means in UIKit.
    setModalPresentationStyle(UIModalPresentationStyle::OverFullScreen);
}

bool UIAlertController::isPopover() const { return style_ == UIAlertControllerStyle::ActionSheet && Device::isPad(); }

// Before loadView there is no label and storing the text is enough. Afterwards a new title can
// change the label's height, which moves everything below it, so the whole box is laid out again.
void UIAlertController::setTitle(std::optional<std::string> title) {
    if (title == title_) return;
    title_ = std::move(title);
    if (titleLabel_) titleLabel_->setText(title_);
    if (isViewLoaded()) layoutContent();
}

void UIAlertController::setMessage(std::optional<std::string> message) {
    // Equal text is no reason to stop while an attributed message is set: after an attributed
    // "Hi", setting a plain "Hi" still has to drop the styling.
    if (message == message_ && !attributedMessage_) return;
    message_ = std::move(message);
    attributedMessage_.reset();
    if (messageLabel_) messageLabel_->setText(message_);
    if (isViewLoaded()) layoutContent();
}

void UIAlertController::setAttributedMessage(std::optional<NSAttributedString> message) {
    attributedMessage_ = std::move(message);
    // The plain string is kept in step with the attributed one, because message() returns it and
    // layoutContent decides by it whether the message label is shown.
    message_ = attributedMessage_ ? std::optional<std::string>(attributedMessage_->string()) : std::nullopt;
    if (messageLabel_) messageLabel_->setAttributedText(attributedMessage_);
    if (isViewLoaded()) layoutContent();
}

void UIAlertController::addAction(const UIAlertActionPtr& action) {
    if (!action) return;
    // layoutContent relies on there being at most one cancel action: it keeps a single cancel
    // button, and in a two-button row it takes main[0] as the other one, which two cancel actions
    // would leave empty.
    if (action->style() == UIAlertActionStyle::Cancel &&
        std::any_of(actions_.begin(), actions_.end(), [](auto& a) { return a->style() == UIAlertActionStyle::Cancel; })) {
        reportProblemf("UIAlertController: only one cancel action is allowed; \"%s\" is left out\n",
                     action->title().value_or("").c_str());
        return;
    }
    actions_.push_back(action);
    if (isViewLoaded()) {
        rebuildButtons();
        layoutContent();
    }
}

void UIAlertController::setPreferredAction(UIAlertActionPtr action) {
    // The action must have been added before it can be preferred; an unknown one leaves the old
    // choice in place. Null passes and clears the choice. No layout call is needed below, since
    // rebuildButtons ends with one.
    if (action && std::find(actions_.begin(), actions_.end(), action) == actions_.end()) return;
    preferred_ = std::move(action);
    if (isViewLoaded()) rebuildButtons();
}

void UIAlertController::addTextFieldWithConfigurationHandler(std::function<void(UITextField&)> configure) {
    if (style_ != UIAlertControllerStyle::Alert) {
        reportProblemf("UIAlertController: text fields belong to alerts, not action sheets; none added\n");
        return;
    }
    auto field = std::make_shared<UITextField>(CGRectMake(0, 0, kAlertWidth - 2 * kPadding, kFieldHeight));
    field->setBorderStyle(UITextBorderStyle::Line);
    field->setFont(UIFont::systemFontOfSize(13));
    // Runs after the defaults, so the caller can override border and font. A frame set here does
    // not last, as layoutContent assigns its own.
    if (configure) configure(*field);
    textFields_.push_back(field);
    // With no view yet, the field just waits in textFields_, and loadView adds it to the box.
    if (isViewLoaded()) {
        box_->addSubview(field);
        layoutContent();
    }
}

const std::shared_ptr<UIView>& UIAlertController::contentView() {
    // Asking for the view loads it if needed; until loadView has run, box_ is null. The two label
    // getters below depend on the same step.
    view();
    return box_;
}

const std::shared_ptr<UILabel>& UIAlertController::titleLabel() {
    view();
    return titleLabel_;
}

const std::shared_ptr<UILabel>& UIAlertController::messageLabel() {
    view();
    return messageLabel_;
}

// Matches by the action's address, not its title. The result is null for an action that was not
// added here, as well as for one that got no button.
std::shared_ptr<UIButton> UIAlertController::buttonForAction(const UIAlertAction& action) {
    view();
    for (auto& [a, b] : buttons_)
        if (a == &action) return b;
    return nullptr;
}

// Creates the views from whatever the setters have stored so far. The order of addSubview calls is
// the stacking order: dimming at the back, then the boxes, and inside the main box the line view
// before the buttons.
void UIAlertController::loadView() {
    auto root = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    root->setBackgroundColor(UIColor::clearColor());
    dimming_ = std::make_shared<UIView>(root->bounds());
    dimming_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    dimming_->setBackgroundColor(UIColor::colorWithWhite(0, isPopover() ? 0.1 : 0.4));
    auto tap = std::make_shared<UITapGestureRecognizer>();
    // The controller holds the dimming view, which holds the recogniser and its closure. A strong
    // pointer in there would close a cycle and keep the controller alive for good.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    tap->addTarget([weak](UIGestureRecognizer& g) {
        if (g.state() != UIGestureRecognizerStateRecognized) return;
        if (auto self = std::static_pointer_cast<UIAlertController>(weak.lock())) self->tappedOutside();
    });
    dimming_->addGestureRecognizer(tap);
    root->addSubview(dimming_);

    auto makeBox = [] {
        auto box = std::make_shared<UIView>();
        box->setBackgroundColor(UIColor::colorWithWhite(0.97, 1));
        box->layer()->setCornerRadius(13);
        // The buttons are square-cornered and fill the box's full width, so without clipping they
        // would paint over its rounded corners.
        box->setClipsToBounds(true);
        return box;
    };
    box_ = makeBox();
    root->addSubview(box_);
    // Behind the buttons, showing through the half-point gaps between them as separator lines.
    buttonLines_ = std::make_shared<UIView>();
    buttonLines_->setBackgroundColor(UIColor::colorWithWhite(0.8, 1));
    box_->addSubview(buttonLines_);
    cancelBox_ = makeBox();
    root->addSubview(cancelBox_);

    const bool alert = style_ == UIAlertControllerStyle::Alert;
    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setTextAlignment(NSTextAlignment::Center);
    titleLabel_->setFont(alert ? UIFont::boldSystemFontOfSize(17) : UIFont::boldSystemFontOfSize(13));
    titleLabel_->setTextColor(alert ? UIColor::blackColor() : UIColor::grayColor());
    titleLabel_->setText(title_);
    messageLabel_ = std::make_shared<UILabel>();
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setTextAlignment(NSTextAlignment::Center);
    messageLabel_->setFont(UIFont::systemFontOfSize(13));
    messageLabel_->setTextColor(alert ? UIColor::blackColor() : UIColor::grayColor());
    if (attributedMessage_) messageLabel_->setAttributedText(attributedMessage_);
    else messageLabel_->setText(message_);
    box_->addSubview(titleLabel_);
    box_->addSubview(messageLabel_);
    for (auto& f : textFields_) box_->addSubview(f);
    // Must come before rebuildButtons, whose final layout pass returns at once while no view is
    // loaded.
    setView(root);
    rebuildButtons();
}

// Replaces every button rather than updating some, so order, fonts and colours follow the current
// state. buttons_ keeps raw action pointers; they stay valid because actions_ owns the same
// actions and nothing here removes one.
void UIAlertController::rebuildButtons() {
    for (auto& [a, b] : buttons_) b->removeFromSuperview();
    buttons_.clear();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    for (const auto& action : actions_) {
        const bool cancel = action->style() == UIAlertActionStyle::Cancel;
        if (cancel && isPopover()) continue;  // a tap outside the popover is its cancel
        auto button = std::make_shared<UIButton>();
        button->setTitle(action->title(), UIControlStateNormal);
        const UIColor colour = action->style() == UIAlertActionStyle::Destructive ? UIColor::colorWithRed(1, 59 / 255.0, 48 / 255.0, 1) : kActionBlue;
        button->setTitleColor(colour, UIControlStateNormal);
        button->setTitleColor(UIColor::lightGrayColor(), UIControlStateDisabled);
        // A preferred action takes the bold font away from cancel: with Cancel and OK, Cancel is
        // bold until OK is made the preferred one.
        const bool bold = preferred_ ? action == preferred_ : cancel;
        button->titleLabel()->setFont(bold ? UIFont::boldSystemFontOfSize(17) : UIFont::systemFontOfSize(17));
        button->setEnabled(action->isEnabled());
        // Opaque, so that the grey line view behind is seen in the gaps and not through the
        // buttons.
        button->setBackgroundColor(UIColor::colorWithWhite(0.97, 1));
        std::weak_ptr<UIAlertAction> weakAction = action;
        button->addTarget([weak, weakAction](UIControl&) {
            auto self = std::static_pointer_cast<UIAlertController>(weak.lock());
            auto a = weakAction.lock();
            if (self && a) self->performAction(a);
        }, UIControlEventTouchUpInside);
        std::weak_ptr<UIButton> weakButton = button;
        // This closure is stored in the action itself, so holding the action strongly would make
        // it own itself. Each rebuild overwrites it, which points the action at its newest button.
        action->changed_ = [weakButton, weakAction] {
            auto b = weakButton.lock();
            auto a = weakAction.lock();
            if (b && a) b->setEnabled(a->isEnabled());
        };
        (cancel && style_ == UIAlertControllerStyle::ActionSheet ? cancelBox_ : box_)->addSubview(button);
        buttons_.emplace_back(action.get(), button);
    }
    layoutContent();
}

void UIAlertController::viewDidLayoutSubviews() { layoutContent(); }

// The popover settings are handed out by reference and changing them triggers no layout, so the
// frames are computed afresh before the controller appears.
void UIAlertController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    layoutContent();
}

// Runs a cursor y down the box: labels, fields, then buttons; its last value is the box height,
// and only then is the box placed by style. A title 21 high and a message 16 high take y from 20
// to 45 to 65, padding makes 81, and one button row ends at 125.5. Every frame is set from
// scratch, so it can be called repeatedly.
void UIAlertController::layoutContent() {
    if (!isViewLoaded() || !box_) return;
    const CGRect b = view()->bounds();
    const UIEdgeInsets safe = view()->window() ? view()->window()->safeAreaInsets() : UIEdgeInsets{};
    const bool alert = style_ == UIAlertControllerStyle::Alert;
    const bool popover = isPopover();
    // A sheet on a screen 375 wide gets 359, leaving 327 for text; wide screens stop at 600.
    const CGFloat width = alert ? kAlertWidth : popover ? kPopoverWidth : std::min(b.size.width - 2 * kSheetMargin, 600.0);
    const CGFloat inner = width - 2 * kPadding;

    CGFloat y = (title_ || message_) ? kPadding + 4 : 0;
    // Captures y by reference, so each label shown pushes down what follows. A hidden label takes
    // no space.
    auto place = [&](const std::shared_ptr<UILabel>& label, bool show) {
        label->setHidden(!show);
        if (!show) return;
        const CGSize s = label->sizeThatFits({inner, 0});
        label->setFrame({{kPadding, y}, {inner, s.height}});
        y += s.height + 4;
    };
    place(titleLabel_, title_.has_value() && !title_->empty());
    place(messageLabel_, message_.has_value() && !message_->empty());
    for (auto& f : textFields_) {
        y += 4;
        f->setFrame({{kPadding, y}, {inner, kFieldHeight}});
        y += kFieldHeight;
    }
    // Bottom padding belongs to the text and fields. A sheet with buttons alone starts them at the
    // top of the box.
    if (y > 0) y += kPadding;
    const CGFloat buttonsTop = y;

    std::vector<std::shared_ptr<UIButton>> main;
    std::shared_ptr<UIButton> cancel;
    for (auto& [a, button] : buttons_) {
        if (a->style() == UIAlertActionStyle::Cancel) cancel = button;
        else main.push_back(button);
    }
    const bool sideBySide = alert && buttons_.size() == 2;
    if (sideBySide) {
        // Two buttons share a row, the cancel one on the left.
        auto left = cancel ? cancel : buttons_[0].second;
        auto right = cancel ? main[0] : buttons_[1].second;
        // At a width of 270 each button is 134.75 wide and the right one starts at 135.25, leaving
        // half a point for the vertical line.
        left->setFrame({{0, y + 0.5}, {width / 2 - 0.25, kButtonHeight}});
        right->setFrame({{width / 2 + 0.25, y + 0.5}, {width / 2 - 0.25, kButtonHeight}});
        y += kButtonHeight + 0.5;
    } else {
        // In a stacked alert the cancel button goes last, wherever it was added. On a phone's
        // sheet it stays out of this list, as it has its own box.
        if (alert && cancel) main.push_back(cancel);
        for (auto& button : main) {
            button->setFrame({{0, y + 0.5}, {width, kButtonHeight}});
            y += kButtonHeight + 0.5;
        }
    }
    const CGFloat height = y;
    buttonLines_->setFrame({{0, buttonsTop}, {width, std::max(0.0, height - buttonsTop)}});
    const bool separateCancel = !alert && !popover && cancel;
    cancelBox_->setHidden(!separateCancel);

    if (alert) {
        box_->setFrame({{(b.size.width - width) / 2, (b.size.height - height) / 2}, {width, height}});
    } else if (popover) {
        // An empty rectangle at the bottom centre stands in when there is no source view in a
        // window. The conversion below uses a null view, meaning window coordinates.
        CGRect source{{b.size.width / 2, b.size.height}, {0, 0}};
        auto sourceView = popover_.sourceView.lock();
        if (sourceView && sourceView->window()) {
            source = sourceView->convertRectToView(popover_.sourceRect.value_or(sourceView->bounds()), nullptr);
        } else {
            reportProblemf("UIAlertController: an action sheet on a pad needs a source view; shown at the bottom centre\n");
        }
        const unsigned dirs = popover_.permittedArrowDirections ? popover_.permittedArrowDirections : UIPopoverArrowDirectionAny;
        constexpr CGFloat gap = 10;
        // Centred on the source but kept 10 from the edges: on a screen 1024 wide, a source
        // centred at 1000 gives 848, cut to 710. The inner max keeps the upper limit from falling
        // below the lower one, which std::clamp does not allow.
        CGFloat x = std::clamp(source.midX() - width / 2, gap, std::max(gap, b.size.width - width - gap));
        CGFloat top;
        // The arrow direction is the reverse of the side: an arrow pointing up means the popover
        // lies below its source. Below is tried first, then above, and each must be both permitted
        // and fit within the safe area.
        if ((dirs & UIPopoverArrowDirectionUp) && source.maxY() + gap + height <= b.size.height - safe.bottom) {
            top = source.maxY() + gap;
        } else if ((dirs & UIPopoverArrowDirectionDown) && source.minY() - gap - height >= safe.top) {
            top = source.minY() - gap - height;
        } else {
            // Neither below nor above worked, so it is centred on the source's height and moved
            // right of it, or else left. If neither side is permitted and has room, x stays
            // centred over the source.
            top = std::clamp(source.midY() - height / 2, gap, std::max(gap, b.size.height - height - gap));
            if ((dirs & UIPopoverArrowDirectionLeft) && source.maxX() + gap + width <= b.size.width) x = source.maxX() + gap;
            else if ((dirs & UIPopoverArrowDirectionRight) && source.minX() - gap - width >= 0) x = source.minX() - gap - width;
        }
        box_->setFrame({{x, top}, {width, height}});
    } else {
        // Built upwards from the bottom edge. At height 812 with a safe inset of 34, bottom is
        // 770, the cancel box spans 726 to 770, and the main box ends at 718.
        CGFloat bottom = b.size.height - kSheetMargin - safe.bottom;
        if (separateCancel) {
            cancel->setFrame({{0, 0}, {width, kButtonHeight}});
            // A cancel button in its own box is bold even when rebuildButtons gave the bold font
            // to a preferred action.
            cancel->titleLabel()->setFont(UIFont::boldSystemFontOfSize(17));
            cancelBox_->setFrame({{(b.size.width - width) / 2, bottom - kButtonHeight}, {width, kButtonHeight}});
            bottom -= kButtonHeight + kSheetMargin;
        }
        box_->setFrame({{(b.size.width - width) / 2, bottom - height}, {width, height}});
    }
}

void UIAlertController::performAction(const UIAlertActionPtr& action) {
    // acting_ stays set while the dismissal runs, so a second tap during the animation cannot run
    // another handler.
    if (!action || !action->isEnabled() || acting_) return;
    acting_ = true;
    // Held by the completion closure, so the controller outlives its dismissal even if nobody else
    // keeps it. shared_from_this needs a controller that is owned by a shared_ptr.
    auto keep = std::static_pointer_cast<UIAlertController>(shared_from_this());
    auto run = [action] {
        if (action->handler_) action->handler_(*action);
    };
    if (presentingViewController()) {
        dismissViewControllerAnimated(true, [keep, run] {
            keep->acting_ = false;
            run();
        });
    } else {
        // Not presented, so there is nothing to wait for and the handler runs within this call. As
        // in the completion above, acting_ is cleared first, so the handler may itself call
        // performAction.
        acting_ = false;
        run();
    }
}

// Alerts and phone sheets ignore such taps. A popover's cancel action runs although it has no
// button; if it is disabled, performAction returns and the popover stays. Without a cancel action
// the popover just closes and no handler runs.
void UIAlertController::tappedOutside() {
    if (!isPopover()) return;
    auto it = std::find_if(actions_.begin(), actions_.end(), [](auto& a) { return a->style() == UIAlertActionStyle::Cancel; });
    if (it != actions_.end()) {
        performAction(*it);
    } else if (presentingViewController()) {
        dismissViewControllerAnimated(true);
    }
}

}  // namespace qvt
