#pragma once

#include "Platform/UIKit/MBProgressHUD.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"

#include <memory>

namespace qvt {

// The cover shown over a web view whose page failed: an illustration, "啊哦，网络开了个小差" and a retry
// button, optionally a close button in the top right corner. The same cover doubles as a loading face:
// content hidden, a progress overlay shown while the owner reloads. The owner removes it once the page
// has loaded.
class QVTWebViewErrorView : public UIView {
public:
    // `isPad`: the device reports the pad idiom (bigger text, gaps and button).
    QVTWebViewErrorView(bool closeButtonHidden, bool isPad);

    template <class Owner, class Action>
    void addRetryButtonTarget(const std::shared_ptr<Owner>& owner, Action action, UIControlEvents events) {
        retryButton_->addTarget(owner, std::move(action), events);
    }
    template <class Owner, class Action>
    void addCloseButtonTarget(const std::shared_ptr<Owner>& owner, Action action, UIControlEvents events) {
        closeButton_->addTarget(owner, std::move(action), events);
    }

    // Error face over `view`, filling it.
    void showErrorViewTo(const std::shared_ptr<UIView>& view);
    // Loading face over `view`, filling it.
    void hideErrorViewAndShowLoadViewTo(const std::shared_ptr<UIView>& view);

    bool closeButtonHidden() const { return closeButtonHidden_; }
    const std::shared_ptr<UIView>& contentView() const { return contentView_; }
    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<UILabel>& label() const { return label_; }
    const std::shared_ptr<UIButton>& retryButton() const { return retryButton_; }
    const std::shared_ptr<UIButton>& closeButton() const { return closeButton_; }
    // None until the loading face was first shown.
    const std::shared_ptr<MBProgressHUD>& hud() const { return hud_; }

private:
    void buildContent();
    void coverView(const std::shared_ptr<UIView>& view);

    bool closeButtonHidden_;
    bool isPad_;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UILabel> label_;
    std::shared_ptr<UIButton> retryButton_;
    std::shared_ptr<UIButton> closeButton_;
    std::shared_ptr<MBProgressHUD> hud_;
};

}  // namespace qvt
