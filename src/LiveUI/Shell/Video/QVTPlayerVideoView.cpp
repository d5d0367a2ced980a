/*
 * Builds a clipped, opaque tile whose image view fills it; the constraints are kept so that the
 * destructor can switch them off.
 */
#include "LiveUI/Shell/Video/QVTPlayerVideoView.h"

#include "LiveUI/Shell/Video/QVTPlayerStatusModel.h"
#include "LiveUI/Toolkit/Category/QVTKeptConstraints.h"

namespace qvt {

namespace {
using A = NSLayoutAttribute;
}  // namespace

QVTPlayerVideoView::QVTPlayerVideoView() {
    setBackgroundColor(backgroundColour());
    setOpaque(true);
    setClipsToBounds(true);
    videoView_ = std::make_shared<UIImageView>();
    // Keeps the picture's proportions, so the tile's background shows wherever the shapes differ.
    videoView_->setContentMode(UIViewContentMode::ScaleAspectFit);
    videoView_->setClipsToBounds(true);
    addSubview(videoView_);
    videoView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    UIView* video = videoView_.get();
    // Equal width and height with a shared top right corner fix all four edges.
    for (A a : {A::Width, A::Height, A::Top, A::Right}) kept::pin(constraints_, video, a, this, a, 0);
}

QVTPlayerVideoView::~QVTPlayerVideoView() {
    NSLayoutConstraint::deactivateConstraints(constraints_);
}

}  // namespace qvt
