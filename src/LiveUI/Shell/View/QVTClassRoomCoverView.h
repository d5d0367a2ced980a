#pragma once

#include "Platform/UIKit/NSLayoutConstraint.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIView.h"

#include <memory>
#include <vector>

namespace qvt {

class QVTLiveRoomManager;

// The cover over the classroom stage before the class, while the teacher is away and after the class:
// background, logo, title and content texts, and the watermark. A passive view the live room fills by
// class status.
//
// Background fills the cover; the logo is centred across, its top from the cover's top (below the
// room's bar); the title below the logo and the content below the title, both centred; the watermark
// row (icon, title, right title) and below it the two watermark labels sit centred at the bottom.
class QVTClassRoomCoverView : public UIView {
public:
    // `isPad`: the pad interface idiom (a bigger logo, higher up). `roomManager` gives the watermark texts.
    QVTClassRoomCoverView(bool isPad, const QVTLiveRoomManager& roomManager);
    ~QVTClassRoomCoverView() override;

    const std::shared_ptr<UIImageView>& logoImageView() const { return logoImageView_; }
    const std::shared_ptr<UIImageView>& backgroundImageView() const { return backgroundImageView_; }
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UILabel>& contentLabel() const { return contentLabel_; }
    const std::shared_ptr<UIImageView>& watermarkIconImageView() const { return watermarkIconImageView_; }
    const std::shared_ptr<UILabel>& watermarkTitle() const { return watermarkTitle_; }
    const std::shared_ptr<UILabel>& rightWatermarkTitle() const { return rightWatermarkTitle_; }
    const std::shared_ptr<UILabel>& leftWaterLabel() const { return leftWaterLabel_; }
    const std::shared_ptr<UILabel>& rightWaterLabel() const { return rightWaterLabel_; }

    const NSLayoutConstraintPtr& logoViewWidthConstraint() const { return logoViewWidthConstraint_; }
    const NSLayoutConstraintPtr& logoViewHeightConstraint() const { return logoViewHeightConstraint_; }
    // Logo top = cover top + top inset + constant.
    const NSLayoutConstraintPtr& logoViewTopConstraint() const { return logoViewTopConstraint_; }
    // The room's bar across the top of the cover (0 while it is hidden): the logo starts below it.
    void setTopInset(CGFloat inset);
    CGFloat topInset() const;
    // Title top = logo bottom + constant.
    const NSLayoutConstraintPtr& logoViewToTitleLabelSpaceConstraint() const { return logoViewToTitleLabelSpaceConstraint_; }
    // Content top = title bottom + constant.
    const NSLayoutConstraintPtr& titleLabelBottomConstraint() const { return titleLabelBottomConstraint_; }

private:
    std::shared_ptr<UIImageView> backgroundImageView_;
    std::shared_ptr<UIImageView> logoImageView_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UILabel> contentLabel_;
    std::shared_ptr<UIImageView> watermarkIconImageView_;
    std::shared_ptr<UILabel> watermarkTitle_;
    std::shared_ptr<UILabel> rightWatermarkTitle_;
    std::shared_ptr<UILabel> leftWaterLabel_;
    std::shared_ptr<UILabel> rightWaterLabel_;
    std::shared_ptr<UIView> topBand_;

    // Every constraint made here; held so that none is freed while the views are being torn down.
    std::vector<NSLayoutConstraintPtr> constraints_;
    NSLayoutConstraintPtr logoViewWidthConstraint_;
    NSLayoutConstraintPtr logoViewHeightConstraint_;
    NSLayoutConstraintPtr logoViewTopConstraint_;
    NSLayoutConstraintPtr topBandHeight_;
    NSLayoutConstraintPtr logoViewToTitleLabelSpaceConstraint_;
    NSLayoutConstraintPtr titleLabelBottomConstraint_;
};

}  // namespace qvt
