#pragma once

// The grouped class's video pane: publishes the student's camera and microphone, keeps a seat per
// user, shows the group's strip (the group's name and award total, the student, the classmates whose
// streams arrive), mutes classmates while the student has switched off hearing them, stops the
// teacher's video while the teacher preview is closed and tells the room screen of screen sharing
// and of the teacher's video. Main thread only.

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

class QVTGCVideoViewController : public QVTVideoViewController {
public:
    static constexpr std::size_t kVisibleClassmates = 5;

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
    const std::shared_ptr<QVTGCGroupNameView>& groupNameView() const { return groupNameView_; }
    // Classmates in the order their streams arrived.
    const std::vector<std::string>& classmateUids() const { return classmates_; }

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

protected:
    bool hearClassmates() const;
    bool isClassmate(const std::string& uid) const;
    // Plays the classmates on the visible page and mutes the video of the others.
    void onRightVideoViewPageChanged();

private:
    void makeSeats();
    std::shared_ptr<UIView> tileFor(const std::string& uid);
    void relayout();
    void applyTeacherPreviewHidden(bool hidden);

    std::shared_ptr<QVTGCGroupNameView> groupNameView_;
    std::shared_ptr<UIView> ownTile_, teacherTile_;
    std::map<std::string, std::shared_ptr<UIView>> classmateTiles_;
    std::vector<std::string> classmates_;
    DisposeBag bag_;
};

}  // namespace qvt
