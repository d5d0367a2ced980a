#pragma once

// The grouped class's video pane: publishes the student's camera and microphone, keeps a seat per
// user, shows the group's strip (the group's name and award total, the student, the classmates whose
// streams arrive), mutes classmates while the student has switched off hearing them, stops the
// teacher's video while the teacher preview is closed and tells the room screen of screen sharing
// and of the teacher's video. Main thread only.

#include "LiveUI/Grouped/QVTGCVideoView.h"
#include "LiveUI/Shell/Seat/QVTSCPlayerStatusModel.h"
#include "LiveUI/Shell/Seat/QVTSCVideoViewLayoutModel.h"
#include "LiveUI/Shell/Video/QVTVideoViewController.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/Reactive/Property.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

class QVTGCGroupNameView;
class QVTGCSettingsPresenter;

class QVTGCVideoViewController : public QVTVideoViewController, public QVTGCVideoViewDelegate {
public:
    static constexpr std::int64_t kMaxUserCount = 17;
    // The adaptive stage's slide into place, and its tiles' border.
    static constexpr TimeInterval kAdaptiveSlide = 0.5;
    static constexpr CGFloat kStageBorderWidth = 2;
    static constexpr std::uint32_t kStageBorderColor = 0x5FA2EE;

    explicit QVTGCVideoViewController(QVTClassRoomContextPtr context);
    ~QVTGCVideoViewController() override;

    std::weak_ptr<QVTGCSettingsPresenter> settingsPresenter;
    // The student closed the teacher preview: the teacher's video stops until it opens again.
    Property<bool> teacherPreviewHidden{false};

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    // Once the room is handed over: the student's preview in his tile, microphone on, publishing
    // (not in an ended class).
    void startOwnStreams();
    void setTotalAwards(std::int64_t total);
    const std::shared_ptr<QVTGCGroupNameView>& groupNameView();
    const std::shared_ptr<QVTGCVideoView>& videoView();
    const std::shared_ptr<QVTSCVideoViewLayoutModel>& videoViewLayoutModel();
    // The seat of `uid` as the strip's tiles know it.
    QVTSCPlayerStatusModelPtr seat(const std::string& uid) const;
    // How often a classmate's picture was switched on or off in the engine (a page change asks only
    // for the changes).
    std::size_t videoMuteCalls() const { return videoMuteCalls_; }

    std::shared_ptr<UIView> getPlayerContainerViewWithUid(const std::string& uid) override;
    std::shared_ptr<UIView> getPlayerViewWithUid(const std::string& uid) override;
    std::shared_ptr<QVTPlayerStatusModel> getPlayerStatusModelWithUid(const std::string& uid) override;
    void setPlayerStatusModel(std::shared_ptr<QVTPlayerStatusModel> model, const std::string& uid);

    void documentFullScreen(bool fullscreen) override;
    void onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK) override;
    void onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) override;

    void onAddPlayingUser(const User& user, std::uint64_t streamType) override;
    void onRemovePlayingUser(const User& user, std::uint64_t streamType) override;
    void onUpdatePlayingUserAudioStatus(const User& user, std::uint64_t status) override;
    void onUpdatePlayingUserVideoStatus(const User& user, std::uint64_t status) override;
    void onUpdateAudioStatus(std::uint64_t status, std::uint64_t reason) override;
    void onPlayingStop(const User& user, const std::optional<QVTError>& error) override;

    // ---- The stage and full screen ----
    // Moves `uid`'s tile out of the strip into `target` at `frame` (full: the full-screen video, one at
    // a time). None when the user has no tile, or in the adaptive layout unless full.
    std::shared_ptr<UIView> onVideoFloatOutWithUid(const std::string& uid, const std::shared_ptr<UIView>& target,
                                                   const CGRect& frame, bool isFullScreen);
    std::shared_ptr<UIView> onPlatformVideoMovedToSuperView(const std::shared_ptr<UIView>& target, const CGRect& rect,
                                                            const std::string& uid, bool isFullScreen);
    // Puts `uid`'s tile back into its strip slot.
    std::shared_ptr<UIView> onPlatformVideoBackWithUid(const std::string& uid);
    void resetFloatViewsToPreview();
    void onPreviewStyleChanged(std::uint64_t style, const QVTUser& user);
    void onPreviewFloatLocationChanged(const QVTUser& user, const QVTLocationModel& location);
    // The teacher's adaptive stage: `users` go on the stage, placed by the layout model's table.
    void onAdaptivePlatformWithUsers(const std::vector<QVTUser>& users, bool isAdaptiveMode);
    void handleAdaptiveModelLayoutMessage();
    // Holds the invisible spacers that put each adaptive tile at its place; it fills the stage.
    const std::shared_ptr<UIView>& playerViewAdaptiveLayoutHelperView();
    void fullScreenActionWithUser(const QVTUser& user, std::uint64_t playMode);
    void onUpdatePlayMode(std::uint64_t playMode) override;
    void onUpdatePlayingUserPlayMode(const User& user, std::uint64_t playMode) override;
    const std::vector<std::string>& floatOutUids() const { return floatOutUids_; }
    const std::optional<std::string>& currentFullScreenUid() const { return currentFullScreenUid_; }

    // Plays the classmates on the visible page and on the stage, and mutes the video of the others.
    void onRightVideoViewPageChanged() override;
    // The classmates whose picture must go on (false) or off (true) for the page now showing, each
    // only when that differs from what the engine was last told; recorded as told.
    std::vector<std::pair<std::string, bool>> pagePictureChanges();

protected:
    bool hearClassmates() const;
    bool isClassmate(const std::string& uid) const;

private:
    void onExistFullScreenChanged();
    void makeSeats();
    QVTSCPlayerStatusModelPtr makeSeat(const QVTUserInfo& user);
    void applyTeacherPreviewHidden(bool hidden);
    void setVideoMute(const User& user, bool mute);

    std::shared_ptr<QVTGCVideoView> videoView_;
    // Where the teacher's camera plays: shown only in the floating preview.
    std::shared_ptr<UIView> teacherRenderView_ = std::make_shared<UIView>();
    std::shared_ptr<QVTSCVideoViewLayoutModel> layoutModel_;
    std::shared_ptr<QVTSCStatusModelMap> seats_ = std::make_shared<QVTSCStatusModelMap>();
    // The picture state last given to the engine per classmate.
    std::map<std::string, bool> videoMuted_;
    std::size_t videoMuteCalls_ = 0;
    std::vector<std::string> floatOutUids_;
    std::optional<std::string> currentFullScreenUid_;
    std::shared_ptr<UIView> adaptiveHelper_;
    DisposeBag bag_;
};

}  // namespace qvt
