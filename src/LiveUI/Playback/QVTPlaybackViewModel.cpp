#include "LiveUI/Playback/QVTPlaybackViewModel.h"

#include "Platform/UIKit/UIView.h"

namespace qvt {

struct QVTPlaybackViewModel::Impl {
    std::shared_ptr<UIView> video = std::make_shared<UIView>(), control = std::make_shared<UIView>(),
                            cover = std::make_shared<UIView>();
};

QVTPlaybackViewModel::QVTPlaybackViewModel(CGRect, std::string, std::vector<std::string>, QVTClassRoomContextPtr,
                                           std::weak_ptr<QVTPlaybackViewModelDelegate>)
    : impl_(std::make_shared<Impl>()) {}
QVTPlaybackViewModel::~QVTPlaybackViewModel() = default;
const std::shared_ptr<UIView>& QVTPlaybackViewModel::playbackVideoView() { return impl_->video; }
const std::shared_ptr<UIView>& QVTPlaybackViewModel::playbackControlView() { return impl_->control; }
const std::shared_ptr<UIView>& QVTPlaybackViewModel::playbackCoverView() { return impl_->cover; }
void QVTPlaybackViewModel::pause() {}
void QVTPlaybackViewModel::destroyPlayer() {}
void QVTPlaybackViewModel::saveProgress() {}

}  // namespace qvt
