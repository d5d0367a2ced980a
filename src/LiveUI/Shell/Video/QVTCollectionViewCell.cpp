/*
 * Hosts one tile at a time in a reusable grid cell, swapping the tile together with the
 * constraints that pin it.
 */
#include "LiveUI/Shell/Video/QVTCollectionViewCell.h"

#include "LiveUI/Toolkit/Category/QVTKeptConstraints.h"

namespace qvt {

QVTCollectionViewCell::QVTCollectionViewCell(const CGRect& frame) : UICollectionViewCell(frame) {
    contentView()->setBackgroundColor(UIColor::clearColor());
}

QVTCollectionViewCell::~QVTCollectionViewCell() {
    NSLayoutConstraint::deactivateConstraints(constraints_);
}

// Passing null just empties the cell. The old tile is detached only while it still sits in this
// content view, so one that has since moved to another parent stays there.
void QVTCollectionViewCell::setPlayerView(std::shared_ptr<UIView> playerView) {
    if (playerView_ == playerView) return;
    NSLayoutConstraint::deactivateConstraints(constraints_);
    constraints_.clear();
    // A reused cell must not keep showing the tile it carried before.
    if (playerView_ && playerView_->superview() == contentView()) playerView_->removeFromSuperview();
    playerView_ = std::move(playerView);
    if (!playerView_) return;
    contentView()->addSubview(playerView_);
    playerView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    kept::pinEdges(constraints_, playerView_.get(), contentView().get());
}

}  // namespace qvt
