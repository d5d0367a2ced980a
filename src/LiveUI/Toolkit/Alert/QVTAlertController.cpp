/*
 * Builds alerts through the inherited constructors and runs the stored hook once the base class
 * has finished its own handling of a disappearance; with no hook set that step is skipped, so the
 * alert then behaves like a plain one.
 */
#include "LiveUI/Toolkit/Alert/QVTAlertController.h"

namespace qvt {

std::shared_ptr<QVTAlertController> QVTAlertController::alertControllerWithTitle(std::optional<std::string> title,
                                                                                std::optional<std::string> message,
                                                                                UIAlertControllerStyle preferredStyle) {
    return std::make_shared<QVTAlertController>(std::move(title), std::move(message), preferredStyle);
}

void QVTAlertController::viewDidLoad() { UIAlertController::viewDidLoad(); }

void QVTAlertController::viewDidDisappear(bool animated) {
    UIAlertController::viewDidDisappear(animated);
    // A copy: the hook may replace itself while it runs.
    if (auto hook = disappearCompletion_) hook();
}

}  // namespace qvt
