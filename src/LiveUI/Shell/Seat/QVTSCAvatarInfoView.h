#pragma once

// Stands in the video strip for a user whose tile is elsewhere (on the stage or full screen): where
// the user is, the name, and, while the user shares the screen, that the video is paused for it.
// Bound to one seat model at a time; binding another ends the previous observation. Main thread only.

#include "LiveUI/Shell/Seat/QVTSCPlayerStatusModel.h"
#include "LiveUI/Shell/Seat/QVTSeatServices.h"
#include "LiveUI/Shell/Video/QVTPlayerUserNameView.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIView.h"

#include <memory>
#include <string>

namespace qvt {

class QVTSCAvatarInfoView : public UIView {
public:
    static constexpr const char* kScreenSharingText = "屏幕共享中\n视频暂停观看";

    explicit QVTSCAvatarInfoView(QVTSeatServices services);
    ~QVTSCAvatarInfoView() override;

    const QVTSCPlayerStatusModelPtr& playerStatusModel() const { return model_; }
    // Binds the view to a user; the same model again only refreshes the texts.
    void setPlayerStatusModel(QVTSCPlayerStatusModelPtr model);
    void onScreenSharing(bool sharing);
    void userNameHidden(bool hidden) { userNameView_->setHidden(hidden); }

    const std::shared_ptr<UIImageView>& avatarView() const { return avatarView_; }
    const std::shared_ptr<QVTPlayerUserNameView>& userNameView() const { return userNameView_; }
    const std::shared_ptr<UIImageView>& seatImgView() const { return seatImgView_; }
    const std::shared_ptr<UILabel>& onPlatLabel() const { return onPlatLabel_; }
    // The on-stage text of the bound user's role.
    std::string onStageText() const;

    void layoutSubviews() override;

private:
    void setupUI();
    void layoutUI();

    QVTSeatServices services_;
    QVTSCPlayerStatusModelPtr model_;
    CGFloat seatSide_ = -1;
    CGFloat lift_ = 0;
    std::shared_ptr<UIImageView> avatarView_;
    std::shared_ptr<QVTPlayerUserNameView> userNameView_;
    std::shared_ptr<UIImageView> seatImgView_;
    std::shared_ptr<UILabel> onPlatLabel_;
    DisposeBag modelBag_;
    DisposeBag bag_;  // last
};

using QVTSCAvatarInfoViewPtr = std::shared_ptr<QVTSCAvatarInfoView>;

}  // namespace qvt
