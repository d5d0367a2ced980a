#pragma once

// A seat tile of the small class (also used by the grouped class): one participant's video surface
// with the name, microphone and speaking level, camera state, drawing and courseware permissions,
// award count, raised hand, offline and left marks and the power-assistant tag. It is bound to one
// seat model at a time and follows it; binding another model ends the observation of the previous
// one. Holders move the same tile between strip, stage and gather page. Main thread only.

#include "LiveUI/Shell/Seat/QVTSCPlayerStatusModel.h"
#include "LiveUI/Shell/Seat/QVTSeatServices.h"
#include "LiveUI/Shell/Video/QVTPlayerAwardView.h"
#include "LiveUI/Shell/Video/QVTPlayerUserNameView.h"
#include "LiveUI/Shell/Video/QVTSeatPlaceHolderView.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIView.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qvt {

class QVTSCPlayerView : public UIView {
public:
    static constexpr TimeInterval kAwardDelay = 2;
    static constexpr std::int64_t kAwardCap = 1000;

    explicit QVTSCPlayerView(QVTSeatServices services);
    ~QVTSCPlayerView() override;

    // ---- Holder's bookkeeping ----
    std::uint64_t index() const { return index_; }
    void setIndex(std::uint64_t index) { index_ = index; }
    bool isCurrentUser() const { return isCurrentUser_; }
    void setIsCurrentUser(bool mine) { isCurrentUser_ = mine; }

    // The surface the stream is rendered into.
    const std::shared_ptr<UIImageView>& videoView() const { return videoView_; }
    const QVTSCPlayerStatusModelPtr& playerStatusModel() const { return model_; }
    // Binds the tile to a seat; the same model again changes nothing but the name and tag.
    void setPlayerStatusModel(QVTSCPlayerStatusModelPtr model);
    bool gatherMode() const { return gatherMode_; }
    void setGatherMode(bool gather);
    bool docPermissionEnable() const { return docPermissionEnable_; }
    bool doodlePermissionEnable() const { return doodlePermissionEnable_; }
    void hiddenOtherView();

    void setFrame(const CGRect& frame) override;
    void safeAreaInsetsDidChange() override;

    // ---- Reactions to the bound model ----
    void onAudioEnable(bool enabled);
    void onCameraStatusChange(std::uint64_t status);
    void onVolumeChanged(std::int64_t volume);
    void onDoodlePermissionEnable(bool enabled);
    void onDocPermissionEnable(bool enabled);
    void onAwardCountChanged(std::int64_t count);
    void onIsOnlineChanged(bool online);
    void onPlatformStateChanged(bool onPlatform);
    void onHandupChanged(bool up);
    void onGroupIndexChanged(std::uint64_t group);
    void onIsLeft(bool left);
    void showBottomName(bool show);
    void updateAwardLayout();
    void updateBackgroundImage();
    // The icon of entry `index` of the volume table.
    UIImagePtr getSoundVolumeImage(std::size_t index);
    // The volume table entry a positive level falls in (0 to 5).
    static std::size_t volumeLevel(std::int64_t volume);
    // The badge's text for an award count ("999+" from 1000 on).
    static std::string awardText(std::int64_t count);

    // ---- Parts ----
    const std::shared_ptr<QVTPlayerUserNameView>& userNameView() const { return userNameView_; }
    const std::shared_ptr<UIImageView>& videoMuteView() const { return videoMuteView_; }
    const std::shared_ptr<UIImageView>& soundView() const { return soundView_; }
    const std::shared_ptr<UIImageView>& audioMuteView() const { return audioMuteView_; }
    const std::shared_ptr<UIImageView>& videoMuteImgView() const { return videoMuteImgView_; }
    const std::shared_ptr<UIImageView>& authorizeView() const { return authorizeView_; }
    const std::shared_ptr<UIImageView>& docAuthorizeView() const { return docAuthorizeView_; }
    const std::shared_ptr<QVTPlayerAwardView>& awardView() const { return awardView_; }
    const std::shared_ptr<UIView>& handUpView() const { return handUpView_; }
    const std::shared_ptr<UIImageView>& handUpImgView() const { return handUpImgView_; }
    const std::shared_ptr<UIImageView>& offlineImgView() const { return offlineImgView_; }
    const std::shared_ptr<UIImageView>& powerAssistantImgView() const { return powerAssistantImgView_; }
    const std::shared_ptr<QVTSeatPlaceHolderView>& seatPlaceHolderView() const { return seatPlaceHolderView_; }
    const std::shared_ptr<UIImageView>& stateImgView() const { return stateImgView_; }
    const std::shared_ptr<UILabel>& stateLabel() const { return stateLabel_; }
    const QVTSeatServices& services() const { return services_; }

private:
    struct VolumeEntry {
        std::int64_t volume;
        UIImagePtr icon;
    };
    void setupUI();
    void layoutUI();
    void observe(const QVTSCPlayerStatusModelPtr& model);
    bool inTile(const std::shared_ptr<UIView>& view) const { return view->superview().get() == this; }
    std::uint64_t boundRole() const;
    void layoutSeatImage(CGFloat height);
    void layoutNameBar();
    void showAward(bool shown);
    void layoutAuthorizeView(bool enabled);
    void layoutDocAuthorizeView(bool enabled);
    void showState(const char* image, const std::string& text);
    void buildVolumeTable();

    QVTSeatServices services_;
    std::uint64_t index_ = 0;
    bool isCurrentUser_ = false;
    bool gatherMode_ = false;
    bool doodlePermissionEnable_ = false;
    bool docPermissionEnable_ = false;
    bool nameBarFollowsSafeArea_ = false;  // from the first safe-area change on
    QVTSCPlayerStatusModelPtr model_;
    std::vector<VolumeEntry> soundVolumeArray_;
    int shownVolumeLevel_ = -2;  // the level the sound icon shows (-1 the audio logo, -2 none yet)
    std::vector<Clock::TimerId> awardTimers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    std::shared_ptr<UIImageView> videoView_;
    std::shared_ptr<UIImageView> audioMuteView_;
    std::shared_ptr<QVTPlayerUserNameView> userNameView_;
    std::shared_ptr<UIImageView> soundView_;
    std::shared_ptr<UIImageView> authorizeView_;
    std::shared_ptr<UIImageView> docAuthorizeView_;
    std::shared_ptr<UIView> handUpView_;
    std::shared_ptr<UIImageView> handUpImgView_;
    std::shared_ptr<UIImageView> videoMuteImgView_;
    std::shared_ptr<UIImageView> offlineImgView_;
    std::shared_ptr<UIImageView> powerAssistantImgView_;
    std::shared_ptr<UIImageView> videoMuteView_;
    std::shared_ptr<QVTSeatPlaceHolderView> seatPlaceHolderView_;
    std::shared_ptr<QVTPlayerAwardView> awardView_;
    std::shared_ptr<UIImageView> stateImgView_;
    std::shared_ptr<UILabel> stateLabel_;

    DisposeBag modelBag_;  // the bound model's observations
    DisposeBag bag_;       // last
};

using QVTSCPlayerViewPtr = std::shared_ptr<QVTSCPlayerView>;

}  // namespace qvt
