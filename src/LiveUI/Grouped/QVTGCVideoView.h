#pragma once

// The grouped class's strip: a pool of seat tiles of which the first shows the group's name and
// award total (and is the teacher's hidden render target) and the second the student, then the
// avatars of classmates on the stage and a horizontally paged row of the other classmates. Tiles
// follow their users: a classmate keeps his tile (and the view his stream renders into) while others
// come and go. Main thread only.

#include "LiveUI/Shell/Seat/QVTSCAvatarInfoView.h"
#include "LiveUI/Shell/Seat/QVTSCPlayerView.h"
#include "LiveUI/Shell/Seat/QVTSCVideoViewLayoutModel.h"
#include "LiveUI/Shell/Seat/QVTSeatServices.h"
#include "Platform/UIKit/UIScrollView.h"
#include "Platform/UIKit/UIView.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

class QVTGCGroupNameView;

class QVTGCVideoViewDelegate {
public:
    virtual ~QVTGCVideoViewDelegate() = default;
    virtual void onRightVideoViewPageChanged() {}
};

class QVTGCVideoView : public UIView, public UIScrollViewDelegate {
public:
    static constexpr std::size_t kSlots = 7;
    static constexpr std::size_t kAvatars = 7;
    static constexpr std::size_t kPageSlots = 5;

    static std::shared_ptr<QVTGCVideoView> initWithMaxUserCount(std::int64_t count, QVTSeatServices services);

    std::shared_ptr<QVTSCVideoViewLayoutModel> videoViewLayoutModel;
    std::weak_ptr<QVTGCVideoViewDelegate> delegate;

    std::int64_t maxCount() const { return maxCount_; }
    // Grows the pool; a smaller count changes nothing.
    void setMaxCount(std::int64_t count);
    void reloadData();
    void setGroupName(const std::string& name);
    void setTotalAwards(std::int64_t total);
    const std::shared_ptr<QVTGCGroupNameView>& groupNameView() const { return groupNameView_; }

    std::shared_ptr<QVTSCPlayerView> getSelfPlayerView() const;
    std::shared_ptr<QVTSCPlayerView> getTeacherPlayerView() const;
    std::shared_ptr<QVTSCPlayerView> getRightPlayerViewWithUid(const std::string& uid) const;
    void otherUsersVideoArrayBringUserToLast(const std::string& uid);
    bool isUserShowing(const std::shared_ptr<QVTUserInfo>& user);
    CGFloat playerViewWidth() const { return (bounds().width() - 2) / 7; }

    std::int64_t scrollStartIndex = 0;
    std::int64_t scrollEndIndex = 0;
    const std::shared_ptr<UIScrollView>& rightVideoScrollView() const { return rightVideoScrollView_; }
    const std::shared_ptr<UIView>& containerView() const { return containerView_; }
    const std::shared_ptr<UIView>& rightVideoContainerView() const { return rightVideoContainerView_; }
    const std::vector<std::shared_ptr<QVTSCPlayerView>>& otherUsersVideoArray() const { return otherUsersVideoArray_; }
    const std::vector<QVTSCAvatarInfoViewPtr>& avatarViewArray() const { return avatarViewArray_; }

    // Snaps the page to whole tiles and reports a new first tile.
    void updateScrollViewOffsetAnimated(bool animated);
    void scrollViewDidEndDragging(UIScrollView& scrollView, bool willDecelerate) override;
    void scrollViewWillBeginDecelerating(UIScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(UIScrollView& scrollView) override;
    void layoutSubviews() override;

private:
    explicit QVTGCVideoView(QVTSeatServices services);
    void build();
    std::shared_ptr<QVTSCPlayerView> makeTile(std::int64_t index);
    void notifyPageChanged();

    QVTSeatServices services_;
    std::int64_t maxCount_ = 0;
    std::shared_ptr<UIView> containerView_, avatarContainerView_, leftVideoContainerView_, rightVideoContainerView_;
    std::shared_ptr<UIScrollView> rightVideoScrollView_;
    std::vector<std::shared_ptr<QVTSCPlayerView>> leftVideoViewArray_, otherUsersVideoArray_;
    std::vector<QVTSCAvatarInfoViewPtr> avatarViewArray_;
    std::shared_ptr<QVTGCGroupNameView> groupNameView_;
    CGSize laidOutFor_{-1, -1};
};

}  // namespace qvt
