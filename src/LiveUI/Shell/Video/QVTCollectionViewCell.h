#pragma once

#include "Platform/UIKit/NSLayoutConstraint.h"
#include "Platform/UIKit/UICollectionView.h"

#include <memory>
#include <vector>

namespace qvt {

// A grid cell that carries one seat tile, pinned to the cell's content view.
class QVTCollectionViewCell : public UICollectionViewCell {
public:
    explicit QVTCollectionViewCell(const CGRect& frame = CGRectZero);
    ~QVTCollectionViewCell() override;

    const std::shared_ptr<UIView>& playerView() const { return playerView_; }
    // Takes the tile into the content view (a tile shown before leaves it).
    void setPlayerView(std::shared_ptr<UIView> playerView);

private:
    std::shared_ptr<UIView> playerView_;
    std::vector<NSLayoutConstraintPtr> constraints_;
};

}  // namespace qvt
