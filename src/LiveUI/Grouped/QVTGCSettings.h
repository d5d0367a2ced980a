#pragma once

// The grouped class's settings: a narrow dark column on the right with "hear my classmates" and
// "my camera" and a help button, the rules behind it (the presenter) and the settings it keeps.
// Main thread only.

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "LiveUI/Context/QVTUserInfo.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/Reactive/Property.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UIView.h"

#include <functional>
#include <memory>

namespace qvt {

class QVTLiveRoom;
class QVTVideoViewController;
class UIButton;
class UILabel;
class UIScrollView;
class UISwitch;
class QVTGCSettingsView;

// Only the presenter writes these; everyone may watch them.
class QVTGCSettingsInfo {
public:
    Property<bool> hearClassmateVoiceOn{true};
    Property<bool> cameraOn{false};
    Property<bool> microphoneOn{false};
    Property<bool> microphoneMutedByTeacher{false};
};

class QVTGCSettingsViewDelegate {
public:
    virtual ~QVTGCSettingsViewDelegate() = default;
    virtual void settingsViewDidHearClassmateVoice(QVTGCSettingsView& view, bool on) = 0;
    virtual void settingsViewDidChangeCamera(QVTGCSettingsView& view, bool on) = 0;
    virtual void settingsViewDidChangeMicrophone(QVTGCSettingsView& view, bool on) = 0;
    virtual void didNeedHelpWithSettingsView(QVTGCSettingsView& view) = 0;
};

class QVTGCSettingsView : public UIView, public UIGestureRecognizerDelegate {
public:
    static constexpr CGFloat kColumnWidth = 200;

    static std::shared_ptr<QVTGCSettingsView> initWithSettingsInfo(std::shared_ptr<QVTGCSettingsInfo> info,
                                                                   QVTClassRoomContextPtr context);
    ~QVTGCSettingsView() override;

    const std::shared_ptr<QVTGCSettingsInfo>& settingsInfo() const { return settingsInfo_; }
    std::weak_ptr<QVTGCSettingsViewDelegate> delegate;
    bool isCameraCellHidden() const { return cameraCellHidden_; }
    void setCameraCellHidden(bool hidden);

    const std::shared_ptr<UIScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UISwitch>& hearClassmateVoiceSwitch() const { return hearClassmateVoiceSwitch_; }
    const std::shared_ptr<UISwitch>& cameraSwitch() const { return cameraSwitch_; }
    const std::shared_ptr<UIButton>& helpButton() const { return helpButton_; }

    void layoutSubviews() override;
    // The closing tap counts only on the clear area beside the column.
    bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer& recognizer, UITouch& touch) override;

private:
    QVTGCSettingsView(std::shared_ptr<QVTGCSettingsInfo> info, QVTClassRoomContextPtr context);
    void build();

    std::shared_ptr<QVTGCSettingsInfo> settingsInfo_;
    QVTClassRoomContextPtr context_;
    bool cameraCellHidden_ = false;
    std::shared_ptr<UIScrollView> scrollView_;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UILabel> titleLabel_, hearClassmateVoiceLabel_, cameraLabel_;
    std::shared_ptr<UISwitch> hearClassmateVoiceSwitch_, cameraSwitch_;
    std::shared_ptr<UIButton> helpButton_;
    std::shared_ptr<UITapGestureRecognizer> tap_;
    DisposeBag bag_;
};

class QVTGCSettingsPresenter : public QVTGCSettingsViewDelegate {
public:
    // `cameraAuthorized` / `microphoneAuthorized` answer whether the system lets the app use them.
    explicit QVTGCSettingsPresenter(QVTClassRoomContextPtr context);

    const std::shared_ptr<QVTGCSettingsInfo>& settingsInfo();
    std::shared_ptr<QVTLiveRoom> liveRoom;
    std::shared_ptr<QVTUserInfo> currentUserInfo;
    std::shared_ptr<QVTUserInfo> teacherInfo;
    std::weak_ptr<QVTVideoViewController> videoViewController;
    // Opens the help page (the room screen's help).
    std::function<void()> openHelp;
    std::function<bool()> cameraAuthorized;
    std::function<bool()> microphoneAuthorized;

    // Follows the student's seat: camera and microphone states.
    void setCurrentUserInfo(std::shared_ptr<QVTUserInfo> user, const std::shared_ptr<QVTVideoViewController>& video);
    // The teacher switched the student's microphone on (true) or off (false).
    void teacherUpdateAudioSwitch(bool on);

    void settingsViewDidHearClassmateVoice(QVTGCSettingsView& view, bool on) override;
    void settingsViewDidChangeCamera(QVTGCSettingsView& view, bool on) override;
    void settingsViewDidChangeMicrophone(QVTGCSettingsView& view, bool on) override;
    void didNeedHelpWithSettingsView(QVTGCSettingsView& view) override;

    // Mutes (or unmutes) every classmate now playing; never the student or the teacher.
    void applyHearClassmates(bool on);

private:
    QVTClassRoomContextPtr context_;
    std::shared_ptr<QVTGCSettingsInfo> settingsInfo_;
    DisposeBag seatBag_;
};

}  // namespace qvt
