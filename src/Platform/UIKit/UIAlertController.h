#pragma once

#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UITextField.h"
#include "Platform/UIKit/UIViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

enum class UIAlertControllerStyle { ActionSheet, Alert };
enum class UIAlertActionStyle { Default, Cancel, Destructive };

class UIAlertAction {
public:
    using Handler = std::function<void(UIAlertAction&)>;
    static std::shared_ptr<UIAlertAction> actionWithTitle(std::optional<std::string> title, UIAlertActionStyle style,
                                                          Handler handler = nullptr);
    const std::optional<std::string>& title() const { return title_; }
    UIAlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

private:
    friend class UIAlertController;
    std::optional<std::string> title_;
    UIAlertActionStyle style_ = UIAlertActionStyle::Default;
    Handler handler_;
    bool enabled_ = true;
    std::function<void()> changed_;
};
using UIAlertActionPtr = std::shared_ptr<UIAlertAction>;

using UIPopoverArrowDirection = unsigned;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionUp = 1 << 0;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionDown = 1 << 1;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionLeft = 1 << 2;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionRight = 1 << 3;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionAny = 0xF;

// Where an action sheet on a pad points: a rectangle of a view.
struct UIPopoverPresentationController {
    std::weak_ptr<UIView> sourceView;
    std::optional<CGRect> sourceRect;  // the view's bounds when unset
    UIPopoverArrowDirection permittedArrowDirections = UIPopoverArrowDirectionAny;
};

// A message with buttons over the screen. An alert is a box in the middle (with optional text fields);
// an action sheet sits at the bottom on a phone, its cancel action apart, and on a pad is a popover next
// to its source view, where a tap outside cancels it. A tapped action dismisses the controller (animated)
// and its handler runs once the dismissal ended. Title and message may change while it is shown.
class UIAlertController : public UIViewController {
public:
    static constexpr CGFloat kAlertWidth = 270;
    static constexpr CGFloat kPopoverWidth = 304;
    static constexpr CGFloat kButtonHeight = 44;

    static std::shared_ptr<UIAlertController> alertControllerWithTitle(std::optional<std::string> title,
                                                                       std::optional<std::string> message,
                                                                       UIAlertControllerStyle preferredStyle);
    UIAlertController(std::optional<std::string> title, std::optional<std::string> message, UIAlertControllerStyle style);

    UIAlertControllerStyle preferredStyle() const { return style_; }
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message);
    void setAttributedMessage(std::optional<NSAttributedString> message);

    // A second cancel action is refused with a log line (the platform stops the app there).
    void addAction(const UIAlertActionPtr& action);
    const std::vector<UIAlertActionPtr>& actions() const { return actions_; }
    const UIAlertActionPtr& preferredAction() const { return preferred_; }
    void setPreferredAction(UIAlertActionPtr action);
    // Alerts only (refused with a log line for action sheets).
    void addTextFieldWithConfigurationHandler(std::function<void(UITextField&)> configure = nullptr);
    const std::vector<UITextFieldPtr>& textFields() const { return textFields_; }

    UIPopoverPresentationController& popoverPresentationController() { return popover_; }

    // The button shown for an action (none for the cancel action of a pad's action sheet).
    std::shared_ptr<UIButton> buttonForAction(const UIAlertAction& action);
    // The box holding title, message, fields and buttons (window coordinates once shown).
    const std::shared_ptr<UIView>& contentView();
    const std::shared_ptr<UILabel>& titleLabel();
    const std::shared_ptr<UILabel>& messageLabel();
    // Runs an action as a tap on its button would.
    void performAction(const UIAlertActionPtr& action);

    void loadView() override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;

private:
    bool isPopover() const;
    void rebuildButtons();
    void layoutContent();
    void tappedOutside();

    UIAlertControllerStyle style_;
    std::optional<std::string> title_, message_;
    std::optional<NSAttributedString> attributedMessage_;
    std::vector<UIAlertActionPtr> actions_;
    UIAlertActionPtr preferred_;
    std::vector<UITextFieldPtr> textFields_;
    UIPopoverPresentationController popover_;
    std::shared_ptr<UIView> dimming_, box_, cancelBox_, buttonLines_;
    std::shared_ptr<UILabel> titleLabel_, messageLabel_;
    std::vector<std::pair<UIAlertAction*, std::shared_ptr<UIButton>>> buttons_;
    bool acting_ = false;
};

using UIAlertControllerPtr = std::shared_ptr<UIAlertController>;

}  // namespace qvt
