#pragma once

#include "Platform/UIKit/UIAlertController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

// An alert that tells when it has left the screen, whichever way it went (an action tapped or a dismissal
// in code). The alert queue hangs its turn on that report.
class QVTAlertController : public UIAlertController {
public:
    static std::shared_ptr<QVTAlertController> alertControllerWithTitle(std::optional<std::string> title,
                                                                        std::optional<std::string> message,
                                                                        UIAlertControllerStyle preferredStyle);
    using UIAlertController::UIAlertController;

    const std::function<void()>& disappearCompletion() const { return disappearCompletion_; }
    void setDisappearCompletion(std::function<void()> completion) { disappearCompletion_ = std::move(completion); }

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;

private:
    std::function<void()> disappearCompletion_;
};

using QVTAlertControllerPtr = std::shared_ptr<QVTAlertController>;

}  // namespace qvt
