#pragma once

// A one-to-one seat tile (teacher or student): the view the participant's stream renders into, with
// the name bar, microphone and voice level, drawing permission, award badge, camera-off icon, a state
// icon with its text (left, camera not allowed, in the background, no camera), the screen-sharing
// note and a placeholder with the name while the camera is off. It keeps no state of its own: it
// renders its status model key by key. Under the teacher's tile lies the avatar view, which shows
// through while the teacher's video is on the platform. Main thread only.

#include "LiveUI/Context/QVTUIServices.h"
#include "LiveUI/OneToOne/Model/QVTOOPlayerStatusModel.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/UIKit/UIView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTPlayerAwardView;
class QVTPlayerUserNameView;
class QVTSeatPlaceHolderView;
class UIImage;
class UIImageView;
class UILabel;

class QVTOOPlayerView : public UIView {
public:
    static constexpr TimeInterval kAwardDelay = 2;
    struct SoundLevel {
        std::int64_t volume;
        std::shared_ptr<UIImage> icon;
    };

    explicit QVTOOPlayerView(const QVTUIServices& services);
    ~QVTOOPlayerView() override;

    void setPlayerStatusModel(std::shared_ptr<QVTOOPlayerStatusModel> model);
    const std::shared_ptr<QVTOOPlayerStatusModel>& playerStatusModel() const { return model_; }
    // The name on the bar and the placeholder (the seat learns it late when the host gave only an id).
    void showName(const std::optional<std::string>& name);
    std::uint64_t index = 0;
    bool isCurrentUser = false;

    const std::shared_ptr<UIImageView>& videoView() const { return videoView_; }
    const std::shared_ptr<UIImageView>& backgroundImgView() const { return backgroundImgView_; }
    const std::shared_ptr<UIImageView>& videoMuteImgView() const { return videoMuteImgView_; }
    const std::shared_ptr<UIImageView>& soundView() const { return soundView_; }
    const std::shared_ptr<UIImageView>& audioView() const { return audioView_; }
    const std::shared_ptr<UIImageView>& authorizeView() const { return authorizeView_; }
    const std::shared_ptr<QVTPlayerUserNameView>& userNameView() const { return userNameView_; }
    const std::shared_ptr<QVTPlayerAwardView>& awardView() const { return awardView_; }
    const std::shared_ptr<UIImageView>& stateImgView() const { return stateImgView_; }
    const std::shared_ptr<UILabel>& stateLabel() const { return stateLabel_; }
    const std::shared_ptr<QVTSeatPlaceHolderView>& seatPlaceHolderView() const { return seatPlaceHolderView_; }
    const std::shared_ptr<UILabel>& screenSharingTipsLabel();
    const std::vector<SoundLevel>& soundVolumeArray();
    std::shared_ptr<UIImage> getSoundVolumeImage(std::size_t index);
    // The state icon's picture name now ("" while hidden).
    const std::string& stateImageName() const { return stateImageName_; }

    void onAudioEnable(bool enabled);
    void onIsOnlineChanged(bool online);
    void onCameraStatusChange(std::uint64_t state);
    void onVolumeChanged(std::int64_t volume);
    void onDoodlePermissionEnable(bool enabled);
    void onAwardCountChanged(std::int64_t count);
    void onScreenSharingChanged(bool sharing);
    void onIsLeft(bool left);
    void showBottomName(bool show);
    void updateBackgroundImage();
    // Puts the name bar back on top along the seat's bottom edge (whenever the name is set).
    void updateUserNameViewWidthWithContent(const std::string& text);

    static const char* kScreenSharingText;
    static constexpr CGFloat kPadNameInset = 16;

private:
    bool hopToMain(std::function<void(QVTOOPlayerView&)> task);
    void setState(const std::string& image, const std::string& text);
    void applyAward(std::int64_t count);
    std::shared_ptr<UIImage> bundleImage(std::string_view name) const;
    std::string text(std::string_view key) const;

    QVTUIServices services_;
    std::shared_ptr<QVTOOPlayerStatusModel> model_;
    std::shared_ptr<UIImageView> videoView_, backgroundImgView_, videoMuteImgView_, soundView_, audioView_,
        authorizeView_, stateImgView_;
    std::shared_ptr<QVTPlayerUserNameView> userNameView_;
    std::shared_ptr<QVTPlayerAwardView> awardView_;
    std::shared_ptr<UILabel> stateLabel_, screenSharingTipsLabel_;
    std::shared_ptr<QVTSeatPlaceHolderView> seatPlaceHolderView_;
    std::vector<SoundLevel> soundVolumeArray_;
    std::string stateImageName_;
    std::vector<std::shared_ptr<MASConstraint>> cameraIconConstraints_;
    DisposeBag bag_;
};

// Under the teacher's tile: the seat icon and "on the platform" (or the screen-sharing note).
class QVTOOAvatarInfoView : public UIView {
public:
    explicit QVTOOAvatarInfoView(const QVTUIServices& services);
    void setPlayerStatusModel(std::shared_ptr<QVTOOPlayerStatusModel> model);
    void onScreenSharing(bool sharing);
    void userNameHidden(bool hidden);
    void layoutSubviews() override;

    const std::shared_ptr<UIImageView>& avatarView() const { return avatarView_; }
    const std::shared_ptr<UIImageView>& seatImgView() const { return seatImgView_; }
    const std::shared_ptr<UILabel>& onPlatLabel() const { return onPlatLabel_; }
    const std::shared_ptr<QVTPlayerUserNameView>& userNameView() const { return userNameView_; }

private:
    std::string roleText() const;

    QVTUIServices services_;
    std::shared_ptr<QVTOOPlayerStatusModel> model_;
    std::shared_ptr<UIImageView> avatarView_, seatImgView_;
    std::shared_ptr<QVTPlayerUserNameView> userNameView_;
    std::shared_ptr<UILabel> onPlatLabel_;
    std::vector<std::shared_ptr<MASConstraint>> seatSize_;
    CGFloat seatSide_ = 0;
    DisposeBag bag_;
};

}  // namespace qvt
