#pragma once

// Runs every video of the small class: the seats, the strip and its layout model, the student's own
// preview and publishing, each remote stream bound to its seat, which remote videos are received, and
// the tiles moved between the strip and the stage (floated, full screen, or the teacher's adaptive
// layout of up to 16 videos), plus the teacher's second camera over the stage and group numbers.
// Main thread only.

#include "LiveCore/Model/RoomDataRecords.h"
#include "LiveUI/Shell/Seat/QVTSCPlayerStatusModel.h"
#include "LiveUI/Shell/Seat/QVTSCVideoViewLayoutModel.h"
#include "LiveUI/Shell/Video/QVTPlayerVideoView.h"
#include "LiveUI/Shell/Video/QVTVideoViewController.h"
#include "LiveUI/SmallClass/QVTSCVideoView.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTSCVideoViewController;

// What the small-class pane tells its room screen beyond the shared video delegate.
class QVTSCVideoViewControllerDelegate {
public:
    virtual ~QVTSCVideoViewControllerDelegate() = default;
    // A stage change the host may print ("float u1", "back u1", "full u1", "adaptive 3").
    virtual void videoViewControllerStageChanged(const std::string& line) { (void)line; }
};

class QVTSCVideoViewController : public QVTVideoViewController, public QVTSCVideoViewDelegate {
public:
    static constexpr std::int64_t kTilePool = 55;
    static constexpr std::uint64_t kFill = 1;
    static constexpr std::uint32_t kStageBorder = 0x5FA2EE;
    static constexpr TimeInterval kAdaptiveSlide = 0.5;
    static constexpr TimeInterval kSubCameraMove = 0.25;

    explicit QVTSCVideoViewController(QVTClassRoomContextPtr context);
    ~QVTSCVideoViewController() override;

    // ---- Set by the room screen ----
    // Runs after the base received the room: the own preview, publishing and microphone.
    void didSetLiveRoom();
    bool isSmallClassModeSuper() const { return smallClassModeSuper_; }
    void setSmallClassModeSuper(bool on) { smallClassModeSuper_ = on; }
    std::int64_t maxStudent() const { return maxStudent_; }
    void setMaxStudent(std::int64_t count);
    bool ipadLayout() const { return ipadLayout_; }
    void setIpadLayout(bool on) { ipadLayout_ = on; }
    bool isGather() const { return gather_; }
    void setGather(bool on) { gather_ = on; }
    void setStageDelegate(std::weak_ptr<QVTSCVideoViewControllerDelegate> d) { stageDelegate_ = std::move(d); }

    // ---- Parts ----
    const std::shared_ptr<QVTSCVideoView>& videoView();
    const std::shared_ptr<QVTSCVideoViewLayoutModel>& videoViewLayoutModel() const { return layoutModel_; }
    const std::shared_ptr<QVTSCStatusModelMap>& statusModels() const { return statusModels_; }
    const std::shared_ptr<UIView>& playerViewAdaptiveLayoutHelperView() const { return helperView_; }
    const std::shared_ptr<QVTPlayerVideoView>& subCameraView();
    const std::vector<std::string>& floatOutUids() const { return floatOutUids_; }
    const std::optional<std::string>& currentFullScreenUid() const { return currentFullScreenUid_; }
    QVTSCPlayerStatusModelPtr statusModel(const std::string& uid) const;

    // ---- Operations ----
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void loadIpadLayout();
    void documentFullScreen(bool fullscreen) override;
    void onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK) override;
    void onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) override;
    void onAdaptivePlatformWithUsers(const std::vector<QVTUser>& users, bool isAdaptiveMode);
    void onPreviewStyleChanged(std::uint64_t style, const QVTUser& user);
    void onPreviewFloatLocationChanged(const QVTUser& user, const QVTLocationModel& location);
    void onGroupUpdated(const std::vector<QVTSmallClassGroupInfo>& groups);
    void removeTeacherSubCameraView();
    void resetFloatViewsToPreview();
    void setPlayerStatusModel(const QVTSCPlayerStatusModelPtr& model, const std::string& uid);
    void reloadVideoView();
    void recalculateVideoPlaying();
    // The one road of every video mute of a seat's stream (the strip's pages, the stage, the gather
    // page): only a change reaches the playing view model.
    void setVideoMute(const User& stream, const std::string& uid, bool mute);
    // The last video mute asked for a user's stream since it started; none when nothing was asked.
    std::optional<bool> videoMuted(const std::string& uid) const {
        auto it = videoMuteSent_.find(uid);
        return it == videoMuteSent_.end() ? std::nullopt : std::optional<bool>(it->second);
    }
    // Video mute requests that reached the playing view model (only changes go there).
    std::uint64_t videoMuteCalls() const { return videoMuteCalls_; }

    // The rectangle on a stage of `stage` for a rectangle on the teacher's canvas; none for a canvas
    // with a side that is not a positive finite number, or a result that is not finite.
    static std::optional<CGRect> caculateFloatVideoRect(const QVTLocationModel& location, CGSize stage);
    // The sub camera's frame on a stage of `stage` for a rectangle on the teacher's canvas, kept on the
    // stage and no larger than it; none for a canvas side that is not a positive finite number.
    static std::optional<CGRect> subCameraFrame(CGRect rect, CGSize pcSize, CGSize stage);

    // ---- Hooks ----
    std::shared_ptr<UIView> getPlayerContainerViewWithUid(const std::string& uid) override;
    std::shared_ptr<UIView> getPlayerViewWithUid(const std::string& uid) override;
    std::shared_ptr<QVTPlayerStatusModel> getPlayerStatusModelWithUid(const std::string& uid) override;
    std::shared_ptr<QVTSCPlayerView> playerView(const std::string& uid);

    // ---- Stream view models ----
    void onUpdatePlayMode(std::uint64_t playMode) override;
    void onAddPlayingUser(const User& user, std::uint64_t streamType) override;
    void onRemovePlayingUser(const User& user, std::uint64_t streamType) override;
    void onUpdatePlayingUserPlayMode(const User& user, std::uint64_t playMode) override;
    void onSubCameraAddStream(const User& user, std::uint64_t streamType) override;
    void onSubCameraRemoveStream(const User& user) override;
    void onSubCameraChangeMode(bool fill) override;
    void onSubCameraGeoMetry(CGRect rect, CGSize pcSize) override;

    // ---- The strip ----
    void onRightVideoViewPageChanged() override;

    // Stage moves (answer the tile, or none).
    std::shared_ptr<QVTSCPlayerView> onVideoFloatOutWithUid(const std::string& uid, const std::shared_ptr<UIView>& target,
                                                            bool isFullScreen);
    std::shared_ptr<QVTSCPlayerView> onPlatformVideoBackWithUid(const std::string& uid);
    void fullScreenActionWithUser(const QVTUser& user, std::uint64_t playMode);

private:
    std::shared_ptr<UIView> stage() const;
    QVTSCPlayerStatusModelPtr makeSeat(const std::shared_ptr<QVTUserInfo>& info);
    void setupPlayerStatusModel();
    void placeStrip();
    std::shared_ptr<QVTSCVideoView> makeStrip();
    void startOwnPreview();
    bool isUserPlaying(const std::string& uid) const;
    void onExistFullScreenChanged();
    void handleAdaptiveModelLayoutMessage();
    void stageLine(const std::string& line);
    void startSeatStream(const User& stream, const std::shared_ptr<QVTSCPlayerView>& tile);
    bool isOwn(const std::string& uid) const { return !uid.empty() && uid == ownUid(); }
    bool isTeacher(const std::string& uid) const { return !uid.empty() && uid == teacherUid(); }

    std::shared_ptr<QVTSCStatusModelMap> statusModels_ = std::make_shared<QVTSCStatusModelMap>();
    std::shared_ptr<QVTSCVideoViewLayoutModel> layoutModel_ = std::make_shared<QVTSCVideoViewLayoutModel>();
    std::shared_ptr<QVTSCVideoView> videoView_;
    std::shared_ptr<UIView> helperView_;
    std::shared_ptr<QVTPlayerVideoView> subCameraView_;
    std::vector<std::string> floatOutUids_;
    std::optional<std::string> currentFullScreenUid_;
    bool smallClassModeSuper_ = false;
    std::int64_t maxStudent_ = 0;
    bool gather_ = false;
    bool ipadLayout_ = false;
    std::weak_ptr<QVTSCVideoViewControllerDelegate> stageDelegate_;
    std::map<std::string, bool> videoMuteSent_;  // the last video mute the view model took, by uid
    std::uint64_t videoMuteCalls_ = 0;
    DisposeBag bag_;  // last
};

}  // namespace qvt
