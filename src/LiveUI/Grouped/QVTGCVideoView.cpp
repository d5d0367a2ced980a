/*
 * Arranges a strip seven tile widths across from the lists of videoViewLayoutModel. build()
 * creates the tiles once; reloadData() then places them: two fixed tiles at the left, stage
 * avatars, and a scrolling row of the remaining classmates. Scroll callbacks snap the row to whole
 * tiles and store the first visible index, which isUserShowing() reads. Both a completed reload
 * and a changed index reach the delegate through notifyPageChanged(). Without a layout model
 * reloadData() places nothing, so the model has to be attached first.
 */
#include "LiveUI/Grouped/QVTGCVideoView.h"

#include "LiveUI/Grouped/QVTGCGroupViews.h"
#include "Platform/UIKit/UIImageView.h"

#include <algorithm>
#include <cmath>

namespace qvt {

std::shared_ptr<QVTGCVideoView> QVTGCVideoView::initWithMaxUserCount(std::int64_t count, QVTSeatServices services) {
    std::shared_ptr<QVTGCVideoView> view(new QVTGCVideoView(std::move(services)));
    // At least two, so that the group tile and the student's tile exist: build() and reloadData()
    // use the group tile unconditionally. A count of 0 thus gives two tiles and no classmate
    // tiles.
    view->maxCount_ = std::max<std::int64_t>(count, 2);
    view->build();
    return view;
}

QVTGCVideoView::QVTGCVideoView(QVTSeatServices services) : services_(std::move(services)) {}

std::shared_ptr<QVTSCPlayerView> QVTGCVideoView::makeTile(std::int64_t index) {
    // The index and tags record the pool position at creation; moving a tile within
    // otherUsersVideoArray_ later does not renumber it. Index 1 is the student's own tile.
    auto tile = std::make_shared<QVTSCPlayerView>(services_);
    tile->setIndex(static_cast<std::uint64_t>(index));
    tile->setTag(index);
    tile->videoView()->setTag(index);
    tile->setIsCurrentUser(index == 1);
    return tile;
}

void QVTGCVideoView::build() {
    groupNameView_ = std::make_shared<QVTGCGroupNameView>();
    containerView_ = std::make_shared<UIView>(bounds());
    addSubview(containerView_);
    avatarContainerView_ = std::make_shared<UIView>();
    leftVideoContainerView_ = std::make_shared<UIView>();
    rightVideoContainerView_ = std::make_shared<UIView>();
    containerView_->addSubview(avatarContainerView_);
    containerView_->addSubview(leftVideoContainerView_);
    containerView_->addSubview(rightVideoContainerView_);
    rightVideoScrollView_ = std::make_shared<UIScrollView>();
    rightVideoScrollView_->setBounces(false);
    rightVideoScrollView_->setShowsHorizontalScrollIndicator(false);
    rightVideoScrollView_->setDelegate(std::weak_ptr<UIScrollViewDelegate>(std::static_pointer_cast<QVTGCVideoView>(shared_from_this())));
    rightVideoContainerView_->addSubview(rightVideoScrollView_);
    for (std::int64_t i = 0; i < maxCount_; ++i) {
        auto tile = makeTile(i);
        (i <= 1 ? leftVideoViewArray_ : otherUsersVideoArray_).push_back(tile);
    }
    // The first tile shows the group, never the teacher.
    auto first = leftVideoViewArray_.front();
    for (const auto& v : std::vector<std::shared_ptr<UIView>>(first->subviews())) v->removeFromSuperview();
    first->addSubview(groupNameView_);
    for (std::size_t i = 0; i < kAvatars; ++i) avatarViewArray_.push_back(std::make_shared<QVTSCAvatarInfoView>(services_));
}

void QVTGCVideoView::setMaxCount(std::int64_t count) {
    // New tiles go to the end, so existing ones keep their positions and users. Growing from 7 to
    // 9 adds the tiles with index 7 and 8.
    if (count <= maxCount_) return;
    for (std::int64_t i = maxCount_; i < count; ++i) otherUsersVideoArray_.push_back(makeTile(i));
    maxCount_ = count;
}

void QVTGCVideoView::setGroupName(const std::string& name) { groupNameView_->setGroupName(name); }

void QVTGCVideoView::setTotalAwards(std::int64_t total) { groupNameView_->setAwards(total); }

std::shared_ptr<QVTSCPlayerView> QVTGCVideoView::getSelfPlayerView() const {
    return leftVideoViewArray_.size() < 2 ? nullptr : leftVideoViewArray_[1];
}

std::shared_ptr<QVTSCPlayerView> QVTGCVideoView::getTeacherPlayerView() const {
    return leftVideoViewArray_.empty() ? nullptr : leftVideoViewArray_[0];
}

std::shared_ptr<QVTSCPlayerView> QVTGCVideoView::getRightPlayerViewWithUid(const std::string& uid) const {
    // The model's index among the other users is also the index into otherUsersVideoArray_; the
    // two orders have to stay in step. A user beyond the pool has no tile.
    if (!videoViewLayoutModel) return nullptr;
    auto model = videoViewLayoutModel->statusModelForUid(uid);
    if (!model) return nullptr;
    const auto index = videoViewLayoutModel->getOtherUserIndexWithUserInfo(model->userInfo.get());
    if (index < 0 || index >= static_cast<std::int64_t>(otherUsersVideoArray_.size())) return nullptr;
    return otherUsersVideoArray_[static_cast<std::size_t>(index)];
}

void QVTGCVideoView::otherUsersVideoArrayBringUserToLast(const std::string& uid) {
    // Call it while the layout model still lists the user, since the lookup goes through the
    // model. With users A, B, C on tiles a, b, c, moving B's tile gives a, c, b; once B is dropped
    // from the model, A and C still match a and c.
    auto tile = getRightPlayerViewWithUid(uid);
    if (!tile) return;
    otherUsersVideoArray_.erase(std::find(otherUsersVideoArray_.begin(), otherUsersVideoArray_.end(), tile));
    otherUsersVideoArray_.push_back(tile);
}

bool QVTGCVideoView::isUserShowing(const std::shared_ptr<QVTUserInfo>& user) {
    if (!videoViewLayoutModel) return false;
    const auto i = videoViewLayoutModel->getRightUserIndexWithUserInfo(user);
    if (i < 0) return false;
    const CGFloat w = playerViewWidth();
    // The small addend keeps a quotient such as 2.9999999 from being floored to 2. With the first
    // visible index 1 and three tiles in view, indices 1 to 3 count as showing and 4 does not.
    const auto visible = w > 0 ? static_cast<std::int64_t>(std::floor(rightVideoScrollView_->bounds().width() / w + 1e-6)) : 0;
    return scrollEndIndex <= i && i < scrollEndIndex + visible;
}

void QVTGCVideoView::layoutSubviews() {
    // laidOutFor_ starts at -1 by -1, which no real size equals, so the first pass reloads; later
    // passes at an unchanged size leave the tiles and the scroll position alone.
    if (bounds().size.width != laidOutFor_.width || bounds().size.height != laidOutFor_.height) reloadData();
}

void QVTGCVideoView::reloadData() {
    laidOutFor_ = bounds().size;
    const CGFloat W = bounds().width(), H = bounds().height();
    const CGFloat w = playerViewWidth();
    auto& model = videoViewLayoutModel;
    if (!model) return;
    containerView_->setFrame(bounds());

    // Avatars of the stage (behind the two left tiles for the first two entries).
    for (const auto& v : std::vector<std::shared_ptr<UIView>>(avatarContainerView_->subviews())) v->removeFromSuperview();
    const auto& avatars = model->avatarUserList();
    const std::size_t a = std::min(avatars.size(), kAvatars);
    for (std::size_t i = 0; i < a; ++i) {
        auto& view = avatarViewArray_[i];
        const auto& user = avatars[i];
        if (user && user->uid) view->setPlayerStatusModel(model->statusModelForUid(*user->uid));
        view->setFrame(CGRectMake(w * static_cast<CGFloat>(i), 0, w, H));
        avatarContainerView_->addSubview(view);
    }
    avatarContainerView_->setFrame(CGRectMake(1, 0, w * static_cast<CGFloat>(a), H));

    // The group tile and the student's tile.
    const auto& left = model->leftVideoUserList();
    for (std::size_t i = 0; i < leftVideoViewArray_.size() && i < left.size(); ++i) {
        auto& tile = leftVideoViewArray_[i];
        auto seat = left[i] && left[i]->uid ? model->statusModelForUid(*left[i]->uid) : nullptr;
        // A tile whose seat is on the stage or full screen hangs in another container; placing it
        // here would pull it back.
        if (tile->playerStatusModel() && tile->playerStatusModel()->isOnPlatform.get()) continue;
        if (tile->superview() != leftVideoContainerView_) leftVideoContainerView_->addSubview(tile);
        if (seat && tile->playerStatusModel() != seat) tile->setPlayerStatusModel(seat);
        tile->setFrame(CGRectMake(w * static_cast<CGFloat>(i), 0, w, H));
    }
    leftVideoContainerView_->setFrame(CGRectMake(1, 0, 2 * w, H));
    // The group's tile covers whatever the seat tile shows of itself.
    if (groupNameView_->superview() != getTeacherPlayerView()) getTeacherPlayerView()->addSubview(groupNameView_);
    getTeacherPlayerView()->bringSubviewToFront(groupNameView_.get());
    groupNameView_->setFrame(getTeacherPlayerView()->bounds());

    // The classmates' page.
    for (const auto& v : std::vector<std::shared_ptr<UIView>>(rightVideoScrollView_->subviews())) v->removeFromSuperview();
    const auto right = model->rightVideoUserList();
    for (std::size_t i = 0; i < right.size(); ++i) {
        const auto& user = right[i];
        if (!user || !user->uid || user->uid->empty()) continue;
        // i is the place in the row, index the tile in the pool. If the row is A, C while the full
        // list is A, B, C, then C is drawn at x = w with tile 2, the one it had before.
        const auto index = model->getOtherUserIndexWithUserInfo(user);
        if (index < 0 || index >= static_cast<std::int64_t>(otherUsersVideoArray_.size())) continue;
        auto& tile = otherUsersVideoArray_[static_cast<std::size_t>(index)];
        auto seat = model->statusModelForUid(*user->uid);
        if (seat && tile->playerStatusModel() != seat) tile->setPlayerStatusModel(seat);
        tile->setFrame(CGRectMake(w * static_cast<CGFloat>(i), 0, w, H));
        rightVideoScrollView_->addSubview(tile);
    }
    // Stage classmates use up page slots. With w = 100 and two on the stage, v = 3 slots remain
    // and the row starts at x = 100 * (2 + 2) = 400.
    const std::size_t m = std::min(model->onPlatformUserList().size(), kPageSlots);
    const std::int64_t v = static_cast<std::int64_t>(kPageSlots - m);
    const std::int64_t n = static_cast<std::int64_t>(right.size());
    const CGFloat x = w * static_cast<CGFloat>(m + 2);
    if (n > v) {
        rightVideoContainerView_->setFrame(CGRectMake(x, 0, w * static_cast<CGFloat>(v), H));
        rightVideoScrollView_->setFrame(rightVideoContainerView_->bounds());
        rightVideoScrollView_->setScrollEnabled(true);
        rightVideoScrollView_->setContentSize(CGSizeMake(w * static_cast<CGFloat>(n), H));
        // Pulls the page back when fewer than v tiles would follow its start: with n = 4, v = 3
        // and start 2, only 2 remain, so the start becomes 1.
        if (n - scrollStartIndex < v) scrollStartIndex = scrollEndIndex = n - v;
        rightVideoScrollView_->setContentOffset(CGPointMake(w * static_cast<CGFloat>(scrollStartIndex), 0), false);
    } else {
        rightVideoContainerView_->setFrame(CGRectMake(x, 0, w * static_cast<CGFloat>(n), H));
        rightVideoScrollView_->setFrame(rightVideoContainerView_->bounds());
        rightVideoScrollView_->setContentSize(CGSizeMake(rightVideoScrollView_->bounds().width(), H));
        rightVideoScrollView_->setContentOffset(CGPointZero, false);
        rightVideoScrollView_->setScrollEnabled(false);
        scrollStartIndex = scrollEndIndex = 0;
    }

    // The occupied slots, centred while they do not fill the strip.
    const std::size_t filled = avatars.size() + right.size();
    if (filled > 6) {
        containerView_->setFrame(CGRectMake(1, 0, W - 2, H));
    } else {
        const CGFloat width = w * static_cast<CGFloat>(filled);
        containerView_->setFrame(CGRectMake((W - width) * 0.5 + 1, 0, width, H));
    }
    // Last, because the delegate may ask isUserShowing(), which depends on the scroll frame and
    // index set above.
    notifyPageChanged();
}

void QVTGCVideoView::notifyPageChanged() {
    if (auto d = delegate.lock()) d->onRightVideoViewPageChanged();
}

void QVTGCVideoView::updateScrollViewOffsetAnimated(bool animated) {
    // The page index is found with the truncated width, the target with the exact one. In bounds
    // 704 wide a tile is about 100.29: offset 160 gives 160 / 100 = 1.6, so p = 2 and the row goes
    // to about 200.57. A width below one point returns before the division.
    const CGFloat w = std::trunc(playerViewWidth());
    if (w <= 0) return;
    const auto offset = rightVideoScrollView_->contentOffset().x;
    const std::int64_t p = std::lround(static_cast<float>(offset / w));
    const CGFloat snapped = playerViewWidth() * static_cast<CGFloat>(p);
    if (snapped != offset) rightVideoScrollView_->setContentOffset(CGPointMake(snapped, 0), animated);
    if (scrollEndIndex != p) {
        scrollStartIndex = scrollEndIndex = p;
        notifyPageChanged();
    }
}

void QVTGCVideoView::scrollViewDidEndDragging(UIScrollView&, bool) { updateScrollViewOffsetAnimated(true); }

void QVTGCVideoView::scrollViewWillBeginDecelerating(UIScrollView&) { updateScrollViewOffsetAnimated(true); }

// The animated snap ends here; passing false corrects any remainder without starting another
// animation.
void QVTGCVideoView::scrollViewDidEndScrollingAnimation(UIScrollView&) { updateScrollViewOffsetAnimated(false); }

}  // namespace qvt
