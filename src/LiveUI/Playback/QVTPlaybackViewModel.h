#pragma once

// Plays a recorded class: the player, its video, control bar and cover views, the resume position and
// the class's interaction markers.

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "Platform/Graphics/Geometry.h"

#include <boost/json/object.hpp>

#include <memory>
#include <string>
#include <vector>

namespace qvt {

class QVTPlaybackViewModel;
class UIView;

class QVTPlaybackViewModelDelegate {
public:
    virtual ~QVTPlaybackViewModelDelegate() = default;
    virtual void playbackViewModelVideoInexistence(QVTPlaybackViewModel& vm) { (void)vm; }
    virtual void playbackViewModelVideoURLFetched(QVTPlaybackViewModel& vm) { (void)vm; }
    virtual void playbackViewModelReadyToPlay(QVTPlaybackViewModel& vm) { (void)vm; }
    virtual void playbackViewModelStartPlay(QVTPlaybackViewModel& vm) { (void)vm; }
    virtual void playbackViewModelPause(QVTPlaybackViewModel& vm) { (void)vm; }
    virtual void playbackViewModelFinished(QVTPlaybackViewModel& vm) { (void)vm; }
    virtual void playbackViewModelPlayFailed(QVTPlaybackViewModel& vm) { (void)vm; }
    virtual void playbackViewModelSaveProgress(QVTPlaybackViewModel& vm) { (void)vm; }
    virtual void openProtectionEyeBtn(bool open) { (void)open; }
    virtual void startPlaybackViewInteraction(const boost::json::object& marker) { (void)marker; }
    virtual void stopPlaybackViewInteraction(const boost::json::object& marker) { (void)marker; }
};

class QVTPlaybackViewModel : public std::enable_shared_from_this<QVTPlaybackViewModel> {
public:
    QVTPlaybackViewModel(CGRect frame, std::string playUrlStr, std::vector<std::string> vodUrls,
                         QVTClassRoomContextPtr context, std::weak_ptr<QVTPlaybackViewModelDelegate> delegate);
    ~QVTPlaybackViewModel();
    QVTPlaybackViewModel(const QVTPlaybackViewModel&) = delete;
    QVTPlaybackViewModel& operator=(const QVTPlaybackViewModel&) = delete;

    const std::shared_ptr<UIView>& playbackVideoView();
    const std::shared_ptr<UIView>& playbackControlView();
    const std::shared_ptr<UIView>& playbackCoverView();

    void pause();
    void destroyPlayer();
    void saveProgress();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvt
