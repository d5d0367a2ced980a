#pragma once

// The small-class video strip across the top of the room: the teacher's tile, the student's own
// tile, an avatar view for each classmate whose video is on the stage, and a paged row of the other
// classmates' tiles. It never decides who is where: it reads the layout model's lists, binds its
// pre-made tiles and avatar views to their seats, lays them out and pages the row. The pad variant
// (QVTSCVideoView_PadLayout) has five slots with a 16:9 teacher tile. Main thread only.

#include "LiveUI/Shell/Seat/QVTSCAvatarInfoView.h"
#include "LiveUI/Shell/Seat/QVTSCPlayerView.h"
#include "LiveUI/Shell/Seat/QVTSCStripMetrics.h"
#include "LiveUI/Shell/Seat/QVTSCVideoViewLayoutModel.h"
#include "LiveUI/Shell/Seat/QVTSeatServices.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIScrollView.h"
#include "Platform/UIKit/UIView.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

class QVTLiveCoreLogger;

class QVTSCVideoViewDelegate {
public:
    virtual ~QVTSCVideoViewDelegate() = default;
    // The visible page of the row changed (also after every reload).
    virtual void onRightVideoViewPageChanged() {}
};

class QVTSCVideoView : public UIView, public UIScrollViewDelegate {
public:
    static constexpr CGFloat kPageButtonWidth = 20, kPageButtonHeight = 38;

    static std::shared_ptr<QVTSCVideoView> initWithMaxUserCount(std::int64_t count, QVTSeatServices services,
                                                                std::shared_ptr<QVTLiveCoreLogger> logger);
    QVTSCVideoView(std::int64_t count, QVTSeatServices services, std::shared_ptr<QVTLiveCoreLogger> logger,
                   bool padLayout = false);
    ~QVTSCVideoView() override;

    // ---- Wiring ----
    const std::shared_ptr<QVTSCVideoViewLayoutModel>& videoViewLayoutModel() const { return layoutModel_; }
    void setVideoViewLayoutModel(std::shared_ptr<QVTSCVideoViewLayoutModel> model) { layoutModel_ = std::move(model); }
    void setDelegate(std::weak_ptr<QVTSCVideoViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::int64_t maxCount() const { return maxCount_; }
    // Grows the tile pool to `count`; never shrinks it, does not reload.
    void setMaxCount(std::int64_t count);
    bool ipadLayout() const { return ipadLayout_; }
    void setIpadLayout(bool on);
    bool isPadLayout() const { return padLayout_; }

    // ---- Operations ----
    void reloadData();
    std::shared_ptr<QVTSCPlayerView> getTeacherPlayerView() const;
    std::shared_ptr<QVTSCPlayerView> getSelfPlayerView() const;
    std::shared_ptr<QVTSCPlayerView> getRightPlayerViewWithUid(const std::string& uid) const;
    void otherUsersVideoArrayBringUserToLast(const std::string& uid);
    bool isUserShowing(const std::shared_ptr<QVTUserInfo>& user);
    // Every tile (left ones, then the pool), each taken out of the strip if it sits on the strip itself.
    std::vector<std::shared_ptr<QVTSCPlayerView>> allPlayerViews();
    void scrollToUser(const std::string& uid);
    void closeHighLight();
    void rightViewToLastPage();
    void rightViewToNextPage();
    void updateScrollViewOffsetAnimated(bool animated);

    static CGFloat getProperVideoHeightBy(CGFloat width) { return QVTSCStripMetrics::properVideoHeight(width); }
    static CGFloat getProperVideoHeightBy_PadLayout(CGFloat width) {
        return QVTSCStripMetrics::properVideoHeightPadLayout(width);
    }

    // ---- Parts and state ----
    const std::shared_ptr<UIView>& containerView() const { return containerView_; }
    const std::shared_ptr<UIView>& avatarContainerView() const { return avatarContainerView_; }
    const std::shared_ptr<UIView>& leftVideoContainerView() const { return leftVideoContainerView_; }
    const std::shared_ptr<UIView>& rightVideoContainerView() const { return rightVideoContainerView_; }
    const std::shared_ptr<UIScrollView>& rightVideoScrollView() const { return rightVideoScrollView_; }
    const std::shared_ptr<UIButton>& leftPageButton() const { return leftPageButton_; }
    const std::shared_ptr<UIButton>& rightPageButton() const { return rightPageButton_; }
    const std::vector<QVTSCAvatarInfoViewPtr>& avatarViewArray() const { return avatarViewArray_; }
    const std::vector<QVTSCPlayerViewPtr>& leftVideoViewArray() const { return leftVideoViewArray_; }
    const std::vector<QVTSCPlayerViewPtr>& otherUsersVideoArray() const { return otherUsersVideoArray_; }
    std::int64_t scrollStartIndex() const { return scrollStartIndex_; }
    std::int64_t scrollEndIndex() const { return scrollEndIndex_; }
    const QVTSCPlayerViewPtr& playerViewHighLight() const { return playerViewHighLight_; }
    const QVTSCAvatarInfoViewPtr& infoViewHighLight() const { return infoViewHighLight_; }
    CGFloat contentPadding() const { return padLayout_ ? 5 : 0; }
    // Student tile width W and teacher tile width (equal on a phone).
    CGFloat tileWidth() const;
    CGFloat teacherTileWidth() const;
    std::size_t avatarSlots() const { return padLayout_ ? 5 : 6; }

    void layoutSubviews() override;
    void scrollViewDidEndDragging(UIScrollView& scrollView, bool willDecelerate) override;
    void scrollViewWillBeginDecelerating(UIScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(UIScrollView& scrollView) override;

protected:
    // Builds the view tree, tiles and avatar views (once; the class makers call it).
    void setupViews();

private:
    void makeTiles(std::int64_t from, std::int64_t to);
    void layoutAvatars();
    void layoutLeftTiles();
    void layoutRightTiles();
    void layoutRightContainer();
    void showOrHidePageButton();
    void centreContainer();
    void layoutAll();
    void tellPageChanged();
    CGFloat step() const;
    std::int64_t tilesPerPage() const;
    QVTSCPlayerStatusModelPtr seatOf(const std::shared_ptr<QVTUserInfo>& user) const;
    void highlight(const QVTSCPlayerViewPtr& tile);
    void highlight(const QVTSCAvatarInfoViewPtr& avatar);

    const bool padLayout_;
    QVTSeatServices services_;
    std::shared_ptr<QVTLiveCoreLogger> logger_;
    std::shared_ptr<QVTSCVideoViewLayoutModel> layoutModel_;
    std::weak_ptr<QVTSCVideoViewDelegate> delegate_;
    std::int64_t maxCount_ = 0;
    bool ipadLayout_ = false;
    std::int64_t scrollStartIndex_ = 0;
    std::int64_t scrollEndIndex_ = 0;
    bool wired_ = false;
    CGSize laidOutSize_{-1, -1};

    std::shared_ptr<UIView> containerView_;
    std::shared_ptr<UIView> avatarContainerView_;
    std::shared_ptr<UIView> leftVideoContainerView_;
    std::shared_ptr<UIView> rightVideoContainerView_;
    std::shared_ptr<UIScrollView> rightVideoScrollView_;
    std::shared_ptr<UIButton> leftPageButton_;
    std::shared_ptr<UIButton> rightPageButton_;
    std::vector<QVTSCAvatarInfoViewPtr> avatarViewArray_;
    std::vector<QVTSCPlayerViewPtr> leftVideoViewArray_;
    std::vector<QVTSCPlayerViewPtr> otherUsersVideoArray_;
    QVTSCPlayerViewPtr playerViewHighLight_;
    QVTSCAvatarInfoViewPtr infoViewHighLight_;
};

// Five slots with a 16:9 teacher tile and 5 points between slots.
class QVTSCVideoView_PadLayout : public QVTSCVideoView {
public:
    static std::shared_ptr<QVTSCVideoView_PadLayout> initWithMaxUserCount(std::int64_t count, QVTSeatServices services,
                                                                          std::shared_ptr<QVTLiveCoreLogger> logger);
    QVTSCVideoView_PadLayout(std::int64_t count, QVTSeatServices services, std::shared_ptr<QVTLiveCoreLogger> logger)
        : QVTSCVideoView(count, std::move(services), std::move(logger), true) {}
};

}  // namespace qvt
