#pragma once

#include "Platform/Reactive/Property.h"
#include "Platform/UIKit/NSLayoutConstraint.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIView.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qvt {

class QVTLiveRoomManager;

class QVTToolBarViewDelegate {
public:
    virtual ~QVTToolBarViewDelegate() = default;
    // The refresh button was pressed.
    virtual void toolBarRefreshDelegate() = 0;
};

// The bar across the top of every room and of the record player: back button, class state and title,
// the scheduled time, the class clock, the network-quality icon, the refresh, help and details buttons
// and, in large classes, the award score. A passive view: the owner wires the back, details and help
// buttons, fills the texts and the icon, runs the clock and hides the bar.
//
// Left to right: back button, state, title, the time box (clock picture and duration), the scheduled
// time; from the trailing edge: details, help, refresh, network icon, score. Every view is centred
// vertically in the bar.
class QVTToolBarView : public UIView {
public:
    // Builds the bar with its layout for the device (`isPad`: the pad interface idiom). `roomManager`
    // gives the award text.
    static std::shared_ptr<QVTToolBarView> toolBarView(bool isPad, std::shared_ptr<QVTLiveRoomManager> roomManager);
    ~QVTToolBarView() override;

    // Outlets.
    const std::shared_ptr<UIButton>& backButton() const { return backButton_; }
    const std::shared_ptr<UILabel>& classStateLabel() const { return classStateLabel_; }
    const std::shared_ptr<UILabel>& classTitleLabel() const { return classTitleLabel_; }
    const std::shared_ptr<UILabel>& classStartTimeLabel() const { return classStartTimeLabel_; }
    const std::shared_ptr<UIView>& timeView() const { return timeView_; }
    const std::shared_ptr<UIImageView>& timeImageView() const { return timeImageView_; }
    const std::shared_ptr<UILabel>& durationTimeLabel() const { return durationTimeLabel_; }
    const std::shared_ptr<UIImageView>& netQualityImgView() const { return netQualityImgView_; }
    const std::shared_ptr<UIButton>& detailsButton() const { return detailsButton_; }
    const std::shared_ptr<UIButton>& helpButton() const { return helpButton_; }
    const std::shared_ptr<UIButton>& refreshBtn() const { return refreshBtn_; }
    const std::shared_ptr<UILabel>& scoreLabel() const { return scoreLabel_; }

    // Layout constraints.
    const NSLayoutConstraintPtr& backButtonLeadingSpaceToSuperView() const { return backButtonLeadingSpaceToSuperView_; }
    const NSLayoutConstraintPtr& backButtonWidth() const { return backButtonWidth_; }
    const NSLayoutConstraintPtr& classStateLabelLeadingToBackButton() const { return classStateLabelLeadingToBackButton_; }
    const NSLayoutConstraintPtr& timeViewLeadingToTitleLabel() const { return timeViewLeadingToTitleLabel_; }
    const NSLayoutConstraintPtr& timeViewWidthConstraint() const { return timeViewWidthConstraint_; }
    const NSLayoutConstraintPtr& timeViewHeightConstraint() const { return timeViewHeightConstraint_; }
    // Box leading = clock picture leading + constant: a negative constant puts the picture inside the box.
    const NSLayoutConstraintPtr& timeImageViewLeadingConstraint() const { return timeImageViewLeadingConstraint_; }
    const NSLayoutConstraintPtr& durationTimeLabelLeadingConstraint() const { return durationTimeLabelLeadingConstraint_; }
    const NSLayoutConstraintPtr& detailsButtonWidth() const { return detailsButtonWidth_; }
    // Bar trailing = details trailing + constant.
    const NSLayoutConstraintPtr& detailTrailing() const { return detailTrailing_; }
    const NSLayoutConstraintPtr& helpBtnWidth() const { return helpBtnWidth_; }
    // Details leading = help trailing + constant.
    const NSLayoutConstraintPtr& helpTrailing() const { return helpTrailing_; }

    std::weak_ptr<QVTToolBarViewDelegate> toolBarDelegate() const { return toolBarDelegate_; }
    void setToolBarDelegate(std::weak_ptr<QVTToolBarViewDelegate> delegate) { toolBarDelegate_ = std::move(delegate); }

    std::int64_t score() const { return score_; }

    bool isHideDurationTimeLabel() const { return hideDurationTimeLabel_; }
    bool isHideDetailsButton() const { return hideDetailsButton_; }
    bool isHideNetQualityImgView() const { return hideNetQualityImgView_; }
    bool isHideHelpButton() const { return hideHelpButton_; }
    bool isHideRefreshButton() const { return hideRefreshButton_; }

    void setHideRefreshButton(bool hide);
    void setHideDurationTimeLabel(bool hide);
    // Collapse (width and trailing space 0) or restore (width 40, trailing space 10) the button's room.
    void setHideDetailsButton(bool hide);
    void setHideHelpButton(bool hide);
    // Only stores the flag: callers pass it where no network quality is shown and leave the icon alone.
    void setHideNetQualityImgView(bool hide) { hideNetQualityImgView_ = hide; }

    // "<award text><score>", shown only for a score above 0.
    void addLargeClassScore(std::int64_t score);

    // The refresh button's action.
    void refreshBtnClick(UIControl& sender);

    void setHidden(bool hidden) override;
    // Whether the bar is hidden: the current value first, then every change.
    const Property<bool>& observedHidden() const { return observedHidden_; }

    // Sizes of the trailing buttons, shown.
    static constexpr CGFloat kTrailingButtonWidth = 40;
    static constexpr CGFloat kTrailingButtonSpace = 10;

private:
    QVTToolBarView(bool isPad, std::shared_ptr<QVTLiveRoomManager> roomManager);
    void buildViews();
    void layoutForDevice();
    void wireActions();

    const bool isPad_;
    const std::shared_ptr<QVTLiveRoomManager> roomManager_;

    std::shared_ptr<UIButton> backButton_;
    std::shared_ptr<UILabel> classStateLabel_;
    std::shared_ptr<UILabel> classTitleLabel_;
    std::shared_ptr<UILabel> classStartTimeLabel_;
    std::shared_ptr<UIView> timeView_;
    std::shared_ptr<UIImageView> timeImageView_;
    std::shared_ptr<UILabel> durationTimeLabel_;
    std::shared_ptr<UIImageView> netQualityImgView_;
    std::shared_ptr<UIButton> detailsButton_;
    std::shared_ptr<UIButton> helpButton_;
    std::shared_ptr<UIButton> refreshBtn_;
    std::shared_ptr<UILabel> scoreLabel_;

    // Every constraint made here; held so that none is freed while the views are being torn down.
    std::vector<NSLayoutConstraintPtr> constraints_;
    NSLayoutConstraintPtr backButtonLeadingSpaceToSuperView_;
    NSLayoutConstraintPtr backButtonWidth_;
    NSLayoutConstraintPtr classStateLabelLeadingToBackButton_;
    NSLayoutConstraintPtr timeViewLeadingToTitleLabel_;
    NSLayoutConstraintPtr timeViewWidthConstraint_;
    NSLayoutConstraintPtr timeViewHeightConstraint_;
    NSLayoutConstraintPtr timeImageViewLeadingConstraint_;
    NSLayoutConstraintPtr durationTimeLabelLeadingConstraint_;
    NSLayoutConstraintPtr detailsButtonWidth_;
    NSLayoutConstraintPtr detailTrailing_;
    NSLayoutConstraintPtr helpBtnWidth_;
    NSLayoutConstraintPtr helpTrailing_;

    std::weak_ptr<QVTToolBarViewDelegate> toolBarDelegate_;
    std::int64_t score_ = 0;
    bool hideDurationTimeLabel_ = false;
    bool hideDetailsButton_ = false;
    bool hideNetQualityImgView_ = false;
    bool hideHelpButton_ = false;
    bool hideRefreshButton_ = false;
    Property<bool> observedHidden_{false};
};

}  // namespace qvt
