#pragma once

// A large-class seat tile: the teacher's camera, or the student's own camera while on the co-mic
// stage. The tile renders nothing itself (the video pane hands its videoView to the stream view
// models); it shows a placeholder, a cover while the camera is off on stage, the name, the microphone
// and voice level on stage and, on the preview tile, the leave-stage control. It follows its status
// model key by key. Main thread only.

#include "LiveUI/Context/QVTUIServices.h"
#include "LiveUI/LargeClass/Model/QVTLCPlayerStatusModel.h"
#include "LiveUI/LargeClass/View/QVTLCUserNameView.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/UIKit/UIView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qvt {

class UIImage;
class UIImageView;

class QVTLCPlayerViewDelegate {
public:
    virtual ~QVTLCPlayerViewDelegate() = default;
    virtual void playerViewOffLianTapAction() {}
};

class QVTLCPlayerView : public UIView {
public:
    static constexpr TimeInterval kOffLianMaiShowTime = 3;
    static constexpr CGFloat kIconSide = 24;
    static constexpr CGFloat kNameInset = 7;
    struct SoundLevel {
        std::uint64_t volume;
        std::shared_ptr<UIImage> icon;
    };

    explicit QVTLCPlayerView(const QVTUIServices& services);
    ~QVTLCPlayerView() override;

    const std::shared_ptr<UIImageView>& videoView() const { return videoView_; }
    const std::shared_ptr<UIImageView>& videoMuteView() const { return videoMuteView_; }
    const std::shared_ptr<QVTLCUserNameView>& userNameView() const { return userNameView_; }
    const std::shared_ptr<UIImageView>& audioMuteView() const { return audioMuteView_; }
    const std::shared_ptr<UIImageView>& cornerMaskView() const { return cornerMaskView_; }
    const std::shared_ptr<QVTLCOffLianMaiView>& offLianMaiView() const { return offLianMaiView_; }
    const std::vector<SoundLevel>& soundVolumeArray();
    std::shared_ptr<UIImage> getSoundVolumeImage(std::size_t index);

    const std::shared_ptr<QVTLCPlayerStatusModel>& playerStatusModel() const { return model_; }
    void setPlayerStatusModel(std::shared_ptr<QVTLCPlayerStatusModel> model);

    std::weak_ptr<QVTLCPlayerViewDelegate> delegate;
    bool needOffLianMaiView = false;
    bool isNeedOffLianMaiView() const { return needOffLianMaiView; }
    // Where the tile may be dragged; the zero rectangle means the parent's bounds.
    CGRect movingRange = CGRectZero;

    void offLineBtnAction();
    void handleTapActionAboutShowOrHideOffLineView();
    void onAudioEnable(bool on);
    void onIsInLianMai(bool inLianMai);
    void onCameraEnabled(bool on);
    void onVolumeChanged(std::uint64_t volume);
    void onShowLianMaiChanged(bool show);
    void hideOffLianMaiView();

    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void layoutSubviews() override;

private:
    bool hopToMain(std::function<void(QVTLCPlayerView&)> task);
    std::shared_ptr<UIImage> skinImage(const std::shared_ptr<UIImage>& skin, std::string_view name) const;

    QVTUIServices services_;
    std::shared_ptr<UIImageView> videoView_, videoMuteView_, audioMuteView_, cornerMaskView_;
    std::shared_ptr<QVTLCUserNameView> userNameView_;
    std::shared_ptr<QVTLCOffLianMaiView> offLianMaiView_;
    std::vector<SoundLevel> soundVolumeArray_;
    bool soundTableMade_ = false;
    std::shared_ptr<QVTLCPlayerStatusModel> model_;
    Clock::TimerId hideTimer_ = 0;
    DisposeBag bag_;
};

}  // namespace qvt
