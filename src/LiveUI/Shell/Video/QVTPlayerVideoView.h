#pragma once

#include "Platform/UIKit/NSLayoutConstraint.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UIView.h"

#include <memory>
#include <vector>

namespace qvt {

class QVTPlayerStatusModel;

// The bare video surface of a seat: a dark, clipping background with an aspect-fit picture over it.
class QVTPlayerVideoView : public UIView {
public:
    QVTPlayerVideoView();
    ~QVTPlayerVideoView() override;

    const std::shared_ptr<UIImageView>& videoView() const { return videoView_; }
    // Kept for the owner; the surface does not observe it.
    const std::shared_ptr<QVTPlayerStatusModel>& playerStatusModel() const { return playerStatusModel_; }
    void setPlayerStatusModel(std::shared_ptr<QVTPlayerStatusModel> model) { playerStatusModel_ = std::move(model); }

    static UIColor backgroundColour() { return UIColor::colorWithRed(15 / 255.0, 15 / 255.0, 20 / 255.0, 1); }

private:
    std::shared_ptr<UIImageView> videoView_;
    std::shared_ptr<QVTPlayerStatusModel> playerStatusModel_;
    std::vector<NSLayoutConstraintPtr> constraints_;
};

}  // namespace qvt
