#pragma once

// The one-to-one video pane: the teacher's seat above (with the avatar view under it) and the
// student's own seat below. It starts the student's preview and publishing, moves a seat's video onto
// the room's platform container and back by user id when the teacher asks, and lets a supervising
// teacher be heard. Main thread only.

#include "LiveUI/OneToOne/Model/QVTOOPlayerStatusModel.h"
#include "LiveUI/OneToOne/View/QVTOOPlayerView.h"
#include "LiveUI/Shell/Video/QVTVideoViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTOOVideoViewController : public QVTVideoViewController {
public:
    explicit QVTOOVideoViewController(QVTClassRoomContextPtr context);

    void viewDidLoad() override;
    void setupPlayerStatusModel();
    void setUpUI();
    void layoutUI();
    // Starts the student's preview and publishing (not in an ended class).
    void setLiveRoomAndPublish(std::shared_ptr<QVTLiveRoom> room);

    std::shared_ptr<QVTOOPlayerView> getOOPlayerViewWithUid(const std::string& uid) const;
    std::shared_ptr<UIView> getPlayerViewWithUid(const std::string& uid) override { return getOOPlayerViewWithUid(uid); }
    std::shared_ptr<UIView> getPlayerContainerViewWithUid(const std::string& uid) override;
    std::shared_ptr<QVTPlayerStatusModel> getPlayerStatusModelWithUid(const std::string& uid) override;

    void onAddPlayingUser(const User& user, std::uint64_t streamType) override;
    void onUpdatePlayMode(std::uint64_t playMode) override;
    void onUpdatePlayingUser(const User& user, std::uint64_t playMode);
    void fullScreenActionWithUser(const QVTUser& user, std::uint64_t playMode);
    // 1 back to the seat, 2 onto the platform; by user id.
    void onPreviewStyleChanged(std::uint64_t style, const std::string& uid);
    void onPreviewFloatLocationChanged(const std::string& uid);
    void resetFloatViewsToPreview();
    void onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK) override;
    void onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) override;
    void documentFullScreen(bool fullscreen) override;

    const std::shared_ptr<QVTOOPlayerView>& teacherPlayerView() const { return teacherPlayerView_; }
    const std::shared_ptr<QVTOOPlayerView>& studentPlayerView() const { return studentPlayerView_; }
    const std::shared_ptr<QVTOOAvatarInfoView>& teacherAvatarInfoView() const { return teacherAvatarInfoView_; }
    // The users whose video is on the platform now, in the order they went there (one entry each).
    const std::vector<std::string>& floatOutUids() const { return floatOutUids_; }

private:
    std::shared_ptr<QVTOOPlayerStatusModel> model(const std::string& uid) const;

    std::shared_ptr<QVTOOAvatarInfoView> teacherAvatarInfoView_;
    std::shared_ptr<QVTOOPlayerView> teacherPlayerView_, studentPlayerView_;
    std::vector<std::string> floatOutUids_;
    std::vector<std::shared_ptr<MASConstraint>> layout_;
};

}  // namespace qvt
