/*
 * Lays out and pages a horizontal strip of video tiles, with the layout model's user lists as its
 * input. A reload runs in a fixed order: avatars, left tiles and the row's tiles are placed, the
 * row's container is sized, the page buttons are set from that size, and last the delegate hears
 * of the page. Tiles and avatar views are made ahead and bound to a seat when placed, so a change
 * of the lists needs no new views. The scroll start and end indexes name the first shown slot of
 * the row; the layout, the paging methods, the scroll callbacks and the showing test all work on
 * them. The views exist only after setupViews, which the class makers call.
 */
#include "LiveUI/SmallClass/QVTSCVideoView.h"

#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "Base/Logging/QVTBaseLog.h"
#include "LiveCore/QVTLiveServices.h"

#include <algorithm>
#include <cmath>

namespace qvt {

namespace {

constexpr std::uint64_t kStripPowerAssistantRole = 5;
// Slots left after the teacher and the own user, shared by the stage classmates' avatars and the
// row: 2 + 4 = 6 on a phone and 2 + 3 = 5 on a pad, the same totals as avatarSlots().
constexpr std::int64_t kStripPhoneFreeSlots = 4, kStripPadFreeSlots = 3;
const UIColor kStripHighlight = UIColor::colorWithRed(253 / 255.0, 159 / 255.0, 34 / 255.0, 1);

}  // namespace

std::shared_ptr<QVTSCVideoView> QVTSCVideoView::initWithMaxUserCount(std::int64_t count, QVTSeatServices services,
                                                                     std::shared_ptr<QVTLiveCoreLogger> logger) {
    // Construction and setup are two steps because setupViews calls shared_from_this(), which
    // needs a shared_ptr that already owns the strip; the constructor could not do it.
    auto strip = std::make_shared<QVTSCVideoView>(count, std::move(services), std::move(logger));
    strip->setupViews();
    return strip;
}

std::shared_ptr<QVTSCVideoView_PadLayout> QVTSCVideoView_PadLayout::initWithMaxUserCount(
    std::int64_t count, QVTSeatServices services, std::shared_ptr<QVTLiveCoreLogger> logger) {
    auto strip = std::make_shared<QVTSCVideoView_PadLayout>(count, std::move(services), std::move(logger));
    strip->setupViews();
    return strip;
}

QVTSCVideoView::QVTSCVideoView(std::int64_t count, QVTSeatServices services, std::shared_ptr<QVTLiveCoreLogger> logger,
                               bool padLayout)
    : padLayout_(padLayout), services_(std::move(services)), logger_(std::move(logger)) {
    // A negative count becomes 0, which makes no tiles; the teacher and self lookups then return
    // null.
    maxCount_ = std::max<std::int64_t>(0, count);
}

QVTSCVideoView::~QVTSCVideoView() = default;

// MARK: - Building

void QVTSCVideoView::setupViews() {
    // A second run would add another set of containers and tiles. The flag is set before the
    // building starts because reloadData, called at the end of this method, returns early while it
    // is false.
    if (wired_) return;
    wired_ = true;
    containerView_ = std::make_shared<UIView>(bounds());
    avatarContainerView_ = std::make_shared<UIView>();
    leftVideoContainerView_ = std::make_shared<UIView>();
    rightVideoContainerView_ = std::make_shared<UIView>();
    rightVideoScrollView_ = std::make_shared<UIScrollView>();
    addSubview(containerView_);
    // Sibling order is drawing order: the left tiles lie over the first two avatar slots, so an
    // avatar there comes into sight when its tile is away on the stage.
    containerView_->addSubview(avatarContainerView_);
    containerView_->addSubview(leftVideoContainerView_);
    containerView_->addSubview(rightVideoContainerView_);
    rightVideoContainerView_->setUserInteractionEnabled(true);
    rightVideoScrollView_->setDelegate(std::dynamic_pointer_cast<QVTSCVideoView>(shared_from_this()));
    rightVideoScrollView_->setBounces(false);
    rightVideoScrollView_->setUserInteractionEnabled(true);
    rightVideoScrollView_->setShowsHorizontalScrollIndicator(false);
    rightVideoContainerView_->addSubview(rightVideoScrollView_);

    auto self = std::dynamic_pointer_cast<QVTSCVideoView>(shared_from_this());
    // The buttons join the container after the scroll view, so they lie over the ends of the row
    // instead of under its tiles.
    const auto pageButton = [&](const char* image) {
        auto button = std::make_shared<UIButton>();
        button->setClipsToBounds(true);
        button->setUserInteractionEnabled(true);
        auto picture = services_.frameworkImage(image);
        button->setImage(picture, UIControlStateNormal);
        button->setImage(picture, UIControlStateHighlighted);
        rightVideoContainerView_->addSubview(button);
        return button;
    };
    leftPageButton_ = pageButton("video_last_page");
    rightPageButton_ = pageButton("video_next_page");
    leftPageButton_->addTarget(self, [](QVTSCVideoView& s, UIControl&) { s.rightViewToLastPage(); }, UIControlEventTouchUpInside);
    rightPageButton_->addTarget(self, [](QVTSCVideoView& s, UIControl&) { s.rightViewToNextPage(); }, UIControlEventTouchUpInside);

    makeTiles(0, maxCount_);
    // The views must exist before reloadData: layoutAvatars indexes this array up to avatarSlots()
    // without looking at its size.
    for (std::size_t i = 0; i < avatarSlots(); ++i) avatarViewArray_.push_back(std::make_shared<QVTSCAvatarInfoView>(services_));
    reloadData();
}

// Makes the tiles with indexes from..to-1. Index 0 is the teacher's, 1 the own user's and the rest
// form the pool, so a count of 6 gives 2 left tiles and 4 pool tiles. Pool position k starts out
// with index k + 2, but the index is not rewritten when otherUsersVideoArrayBringUserToLast
// reorders the pool.
void QVTSCVideoView::makeTiles(std::int64_t from, std::int64_t to) {
    for (std::int64_t i = from; i < to; ++i) {
        auto tile = std::make_shared<QVTSCPlayerView>(services_);
        tile->setIndex(static_cast<std::uint64_t>(i));
        tile->setTag(static_cast<long>(i));
        tile->videoView()->setTag(static_cast<long>(i));
        tile->setIsCurrentUser(i == 1);
        if (i < 2)
            leftVideoViewArray_.push_back(tile);
        else
            otherUsersVideoArray_.push_back(tile);
    }
}

// Going from 6 to 8 makes just tiles 6 and 7. It has to run after setupViews, which makes tiles
// from 0 up to maxCount_ and would otherwise make the added ones twice.
void QVTSCVideoView::setMaxCount(std::int64_t count) {
    if (count <= maxCount_) return;
    makeTiles(maxCount_, count);
    maxCount_ = count;
}

// The flag does not choose the geometry: padLayout_ does, and that is fixed at construction.
// Another geometry takes a new strip.
void QVTSCVideoView::setIpadLayout(bool on) {
    ipadLayout_ = on;
    reloadData();
}

// MARK: - Geometry

CGFloat QVTSCVideoView::tileWidth() const {
    // On a phone 2 points come off the width and the rest is split in six: a strip 602 wide has
    // tiles of 100.
    const CGFloat ws = bounds().size.width;
    return padLayout_ ? getProperVideoHeightBy_PadLayout(ws) : (ws - 2) / 6;
}

// On a pad a student tile of 90 goes with a teacher tile of 90 * 16 / 9 = 160.
CGFloat QVTSCVideoView::teacherTileWidth() const { return padLayout_ ? tileWidth() * 16 / 9 : tileWidth(); }

// Distance between the left edges of neighbouring slots, so slot i of the row starts at step() *
// i; tiles of 90 with a padding of 5 give 95.
CGFloat QVTSCVideoView::step() const { return tileWidth() + contentPadding(); }

// A page of n tiles has n - 1 gaps, so adding one padding to the width makes it divisible by tile
// plus padding: three pad tiles of 90 take 280, and (280 + 5) / 95 = 3. A tile that fits only in
// part is not counted, and a strip without a width has 0 per page.
std::int64_t QVTSCVideoView::tilesPerPage() const {
    const CGFloat w = tileWidth();
    if (w <= 0) return 0;
    const CGFloat p = contentPadding();
    return static_cast<std::int64_t>(std::trunc((rightVideoScrollView_->bounds().size.width + p) / (w + p)));
}

// Null for a missing model, user or uid. The layout methods pass the result on as it is, so an
// unknown seat binds its view to null.
QVTSCPlayerStatusModelPtr QVTSCVideoView::seatOf(const std::shared_ptr<QVTUserInfo>& user) const {
    if (!layoutModel_ || !user || !user->uid) return nullptr;
    return layoutModel_->statusModelForUid(*user->uid);
}

// MARK: - Reload

void QVTSCVideoView::reloadData() {
    if (!wired_) return;
    // Noting the size here keeps the next layoutSubviews from repeating the same work.
    laidOutSize_ = bounds().size;
    layoutAvatars();
    layoutLeftTiles();
    layoutRightTiles();
    // Has to come before showOrHidePageButton, which reads the scroll view's bounds, its content
    // size and the start index, all of which may change here.
    layoutRightContainer();
    showOrHidePageButton();
    centreContainer();
    // Sent last, so that a delegate asking isUserShowing gets the answer for the new lists and
    // page. It goes out even when the page stays the same, because the users on it may have
    // changed.
    tellPageChanged();
    if (layoutModel_) {
        const auto rightCount = layoutModel_->rightVideoUserList().size();
        QVT_LOG_INFO(logger_,
                     "QVTSCVideoView EndreloadData avatarUserCount: {} leftUserCount :{} otherStudentFloatCount:{} "
                     "rightUserCount:{} realRightUserCount:{}",
                     layoutModel_->avatarUserList().size(), layoutModel_->leftVideoUserList().size(),
                     layoutModel_->onPlatformUserList().size(), layoutModel_->otherUserList().size(), rightCount);
    }
}

// The steps of reloadData without the page report: a new size changes the frames but not the
// number of slots, so the same users stay on the page.
void QVTSCVideoView::layoutAll() {
    layoutAvatars();
    layoutLeftTiles();
    layoutRightTiles();
    layoutRightContainer();
    showOrHidePageButton();
    centreContainer();
}

void QVTSCVideoView::layoutSubviews() {
    UIView::layoutSubviews();
    // Layout passes at an unchanged size stop here. Without this, a pass in the middle of a drag
    // would set the row back to the offset of scrollStartIndex_.
    if (!wired_ || bounds().size == laidOutSize_) return;
    // Frames follow a new size of the strip (the lists only change through reloadData).
    laidOutSize_ = bounds().size;
    layoutAll();
}

void QVTSCVideoView::tellPageChanged() {
    if (auto delegate = delegate_.lock()) delegate->onRightVideoViewPageChanged();
}

void QVTSCVideoView::layoutAvatars() {
    // This is a copy, because removeFromSuperview changes the container's own list during the
    // loop.
    const auto views = avatarContainerView_->subviews();
    for (auto it = views.rbegin(); it != views.rend(); ++it) (*it)->removeFromSuperview();
    const CGFloat w = tileWidth(), wt = teacherTileWidth(), p = contentPadding(), h = bounds().size.height;
    std::size_t n = 0;
    if (layoutModel_) {
        const auto& users = layoutModel_->avatarUserList();
        // There are only avatarSlots() views, so users beyond that number get no avatar.
        n = std::min(users.size(), avatarSlots());
        for (std::size_t i = 0; i < n; ++i) {
            const auto& avatar = avatarViewArray_[i];
            avatar->setPlayerStatusModel(seatOf(users[i]));
            avatarContainerView_->addSubview(avatar);
            // With pad tiles of 90 and 160 and a padding of 5, avatar 2 starts at 160 + 90 * 1 + 5
            // * 2 = 260, right after the teacher (0 to 160), a gap, the own user (165 to 255) and
            // another gap.
            if (!padLayout_)
                avatar->setFrame(CGRectMake(w * i, 0, w, h));
            else if (i == 0)
                avatar->setFrame(CGRectMake(0, 0, wt, h));
            else
                avatar->setFrame(CGRectMake(wt + w * (i - 1) + p * i, 0, w, h));
        }
    }
    // Three pad avatars take 160 + 2 * 95 = 350. The test for zero comes first because n is
    // unsigned and n - 1 would wrap.
    const CGFloat width = !padLayout_ ? w * n : (n ? wt + (n - 1) * (w + p) : 0);
    avatarContainerView_->setFrame(CGRectMake(1, 0, width, h));
}

void QVTSCVideoView::layoutLeftTiles() {
    const CGFloat w = tileWidth(), wt = teacherTileWidth(), p = contentPadding(), h = bounds().size.height;
    // A pad empties the container, so the loop below binds its tiles anew. A phone leaves them in
    // place, and a tile that is already there gets only a new frame.
    if (padLayout_) {
        const auto views = leftVideoContainerView_->subviews();
        for (auto it = views.rbegin(); it != views.rend(); ++it) (*it)->removeFromSuperview();
    }
    const auto frameOf = [&](std::size_t i) {
        if (!padLayout_) return CGRectMake(w * i, 0, w, h);
        return i == 0 ? CGRectMake(0, 0, wt, h) : CGRectMake(wt + p, 0, w, h);
    };
    // Without a model the list is empty. The conditional yields a temporary, and binding it to the
    // reference keeps it alive to the end of the method.
    const auto& users = layoutModel_ ? layoutModel_->leftVideoUserList() : QVTSCVideoViewLayoutModel::UserList{};
    for (std::size_t i = 0; i < leftVideoViewArray_.size(); ++i) {
        const auto& tile = leftVideoViewArray_[i];
        if (tile->superview() == leftVideoContainerView_) {
            tile->setFrame(frameOf(i));  // follows a resized strip
            continue;
        }
        const auto model = tile->playerStatusModel();
        // A tile is left alone when the container already holds two, when its seat is on the stage
        // or when no user has that position. With the teacher on the stage, tile 0 is passed over
        // and tile 1 still gets slot 1, because the frame depends on i and not on how many tiles
        // were placed.
        if (leftVideoContainerView_->subviews().size() >= 2 || (model && model->isOnPlatform.get()) || i >= users.size())
            continue;
        tile->setGatherMode(false);
        tile->setPlayerStatusModel(seatOf(users[i]));
        tile->setFrame(frameOf(i));
        leftVideoContainerView_->addSubview(tile);
    }
    // The width covers both slots even when a tile is away: 90 + 160 + 5 = 255 on a pad.
    leftVideoContainerView_->setFrame(CGRectMake(1, 0, padLayout_ ? w + wt + p : 2 * w, h));
}

void QVTSCVideoView::layoutRightTiles() {
    // The row is emptied before the model is checked, so a strip without a model shows no old
    // tiles.
    const auto views = rightVideoScrollView_->subviews();
    for (auto it = views.rbegin(); it != views.rend(); ++it) (*it)->removeFromSuperview();
    if (!layoutModel_) return;
    const CGFloat w = tileWidth(), h = bounds().size.height, s = step();
    const auto& right = layoutModel_->rightVideoUserList();
    // The tile of each position (none: an empty slot).
    std::vector<QVTSCPlayerViewPtr> tiles(right.size());
    std::int64_t powerAssistant = -1;
    for (std::size_t i = 0; i < right.size(); ++i) {
        const auto& user = right[i];
        // The pool is indexed by the user's place k in the other-user list, not by the row
        // position i. getRightPlayerViewWithUid uses the same rule, so both find the same tile for
        // a user.
        const std::int64_t k = layoutModel_->getOtherUserIndexWithUserInfo(user);
        // Noted before the checks below, so an assistant who has no tile still takes slot 0 and
        // leaves it empty. With several assistants in the list the last one counts.
        if (user && user->role == kStripPowerAssistantRole) powerAssistant = static_cast<std::int64_t>(i);
        // More users than pool tiles, or a blank uid, leaves an empty slot instead of failing.
        if (k < 0 || k >= static_cast<std::int64_t>(otherUsersVideoArray_.size()) || qvt_isBlankString(user->uid)) continue;
        tiles[i] = otherUsersVideoArray_[static_cast<std::size_t>(k)];
    }
    // On a phone the power assistant shows first; the others before it move one slot right. Slots
    // are positions in the row, so empty slots keep their places.
    std::vector<std::size_t> slot(right.size());
    // Starts as the identity. With four users and the assistant at position 2 the slots become 1,
    // 2, 0, 3; users behind the assistant keep their places.
    for (std::size_t i = 0; i < right.size(); ++i) slot[i] = i;
    if (!padLayout_ && powerAssistant > 0) {
        for (std::int64_t i = 0; i < powerAssistant; ++i) slot[static_cast<std::size_t>(i)] = static_cast<std::size_t>(i + 1);
        slot[static_cast<std::size_t>(powerAssistant)] = 0;
    }
    for (std::size_t i = 0; i < right.size(); ++i) {
        const auto& tile = tiles[i];
        if (!tile) continue;
        tile->setGatherMode(false);
        tile->setPlayerStatusModel(seatOf(right[i]));
        tile->setFrame(CGRectMake(s * slot[i], 0, w, h));
        rightVideoScrollView_->addSubview(tile);
    }
}

void QVTSCVideoView::layoutRightContainer() {
    const CGFloat w = tileWidth(), wt = teacherTileWidth(), p = contentPadding(), h = bounds().size.height;
    const std::int64_t r = layoutModel_ ? static_cast<std::int64_t>(layoutModel_->rightVideoUserList().size()) : 0;
    const std::int64_t stage = layoutModel_ ? static_cast<std::int64_t>(layoutModel_->onPlatformUserList().size()) : 0;
    const std::int64_t slots = padLayout_ ? kStripPadFreeSlots : kStripPhoneFreeSlots;
    // Stage avatars take free slots first, and the row gets the rest: with one classmate on a
    // phone's stage, m = 1 and f = 3. The cap keeps f from going below 0.
    const std::int64_t m = std::min(stage, slots);
    const std::int64_t f = slots - m;
    // The row starts after the teacher, the own user and m avatars. With m = 1 that is 100 * 3 =
    // 300 for phone tiles of 100, and 2 * 95 + 160 + 5 = 355 on a pad, one gap after the avatar
    // that ends at 350.
    const CGFloat x = padLayout_ ? (m + 1) * (w + p) + wt + p : w * (m + 2);
    const auto rowWidth = [&](std::int64_t count) {
        // No slot left is no width (never a negative one).
        return count <= 0 ? 0 : (padLayout_ ? count * w + (count - 1) * p : w * count);
    };
    // More users than free slots: the container shows f of them and the row scrolls. Six users
    // with f = 3 and tiles of 100 give a view 300 wide over a content of 600.
    if (r > f) {
        rightVideoContainerView_->setFrame(CGRectMake(x, 0, rowWidth(f), h));
        rightVideoScrollView_->setFrame(rightVideoContainerView_->bounds());
        rightVideoScrollView_->setContentSize(padLayout_ ? CGSizeMake((w + p) * r, 0) : CGSizeMake(w * r, h));
        rightVideoScrollView_->setScrollEnabled(true);
        // When users have left, the start moves back so that the page stays full: with r = 5, f =
        // 3 and a start of 4 only one tile would show, so the start becomes 2.
        if (r - scrollStartIndex_ < f) {
            scrollStartIndex_ = std::max<std::int64_t>(0, r - f);
            scrollEndIndex_ = scrollStartIndex_;
        }
        // Set again even if the index is unchanged, because the step may have a new width after a
        // resize.
        rightVideoScrollView_->setContentOffset(CGPointMake(step() * scrollStartIndex_, 0), false);
    } else {
        rightVideoContainerView_->setFrame(CGRectMake(x, 0, rowWidth(r), h));
        rightVideoScrollView_->setFrame(rightVideoContainerView_->bounds());
        const CGSize own = rightVideoScrollView_->bounds().size;
        rightVideoScrollView_->setContentSize(padLayout_ ? CGSizeMake(own.width, 0) : own);
        rightVideoScrollView_->setContentOffset(CGPointMake(0, 0), false);
        rightVideoScrollView_->setScrollEnabled(false);
        // Everyone fits, so the page returns to the start; a row that grows again later begins
        // with its first user.
        scrollStartIndex_ = scrollEndIndex_ = 0;
    }
    const CGFloat bh = kPageButtonHeight, bw = kPageButtonWidth;
    const CGRect c = rightVideoContainerView_->bounds();
    // Placed from the container's bounds, hence after its frame is set. In a height of 100 a
    // button starts at (100 - 38) / 2 = 31.
    leftPageButton_->setFrame(CGRectMake(0, (c.size.height - bh) / 2, bw, bh));
    rightPageButton_->setFrame(CGRectMake(c.size.width - bw, (c.size.height - bh) / 2, bw, bh));
}

void QVTSCVideoView::showOrHidePageButton() {
    const CGFloat width = rightVideoScrollView_->bounds().size.width;
    const CGFloat w = tileWidth(), p = contentPadding();
    const std::int64_t r = layoutModel_ ? static_cast<std::int64_t>(layoutModel_->rightVideoUserList().size()) : 0;
    bool previousHidden = true, nextHidden = true;
    // Both buttons stay hidden while the whole row fits or the strip has no width yet.
    if (width > 0 && w > 0 && rightVideoScrollView_->contentSize().width > width) {
        // Tiles in view, kept as a fraction. With six users and 3 in view, start 0 shows only the
        // next button, start 3 gives 3 + 3 - 6 = 0 and shows only the previous one, and a start
        // between them shows both. The comparison has a tolerance because the division may not
        // come out exact.
        const double visible = (width + p) / (w + p);
        if (scrollStartIndex_ == 0) {
            nextHidden = false;
        } else if (std::fabs(scrollStartIndex_ + visible - r) < 1e-6) {
            previousHidden = false;
        } else {
            previousHidden = nextHidden = false;
        }
    }
    leftPageButton_->setHidden(previousHidden);
    rightPageButton_->setHidden(nextHidden);
}

void QVTSCVideoView::centreContainer() {
    const CGFloat ws = bounds().size.width, h = bounds().size.height;
    const CGFloat w = tileWidth(), wt = teacherTileWidth(), p = contentPadding();
    const std::size_t n = layoutModel_ ? layoutModel_->avatarUserList().size() + layoutModel_->rightVideoUserList().size() : 0;
    CGFloat width = 0, left = 1;
    if (!padLayout_) {
        // From six users on, the phone strip is full and uses the whole width. Four tiles of 100
        // in a strip of 602 take 400 and start at (602 - 400) / 2 + 1 = 102.
        if (n > 5) {
            width = ws - 2;
        } else {
            width = w * n;
            left = (ws - width) / 2 + 1;
        }
    } else if (n < 5) {
        // Below five users the pad strip is centred in the same way; n = 0 is tested first because
        // n - 1 would wrap.
        width = n ? wt + (n - 1) * (w + p) : 0;
        left = (ws - width) / 2 + 1;
    } else {
        width = ws - 2;
    }
    containerView_->setFrame(CGRectMake(left, 0, width, h));
}

// MARK: - Paging

void QVTSCVideoView::rightViewToLastPage() {
    // Goes to the previous page. The end index gets the target before the delegate is told,
    // because isUserShowing reads it; the start index still names the old page during that call.
    // From 2 with 3 per page the result is 0, not -1.
    scrollEndIndex_ = std::max<std::int64_t>(0, scrollStartIndex_ - tilesPerPage());
    rightVideoScrollView_->setContentOffset(CGPointMake(step() * scrollEndIndex_, 0), true);
    tellPageChanged();
    scrollStartIndex_ = scrollEndIndex_;
    showOrHidePageButton();
}

void QVTSCVideoView::rightViewToNextPage() {
    const std::int64_t r = layoutModel_ ? static_cast<std::int64_t>(layoutModel_->rightVideoUserList().size()) : 0;
    const std::int64_t k = tilesPerPage();
    // The last page is kept full, so it may overlap the one before: with 8 users, 3 per page and a
    // start of 3, the target is min(6, 5) = 5. The lower bound covers a row shorter than a page.
    scrollEndIndex_ = std::max<std::int64_t>(0, std::min(scrollStartIndex_ + k, r - k));
    rightVideoScrollView_->setContentOffset(CGPointMake(step() * scrollEndIndex_, 0), true);
    tellPageChanged();
    scrollStartIndex_ = scrollEndIndex_;
    showOrHidePageButton();
}

void QVTSCVideoView::updateScrollViewOffsetAnimated(bool animated) {
    const CGFloat w = tileWidth(), p = contentPadding();
    // The divisor is cut to whole points, and a strip without a width stops here before dividing
    // by zero.
    const CGFloat divisor = std::trunc(w + p);
    if (divisor <= 0) return;
    const CGFloat offset = rightVideoScrollView_->contentOffset().x;
    // Picks the nearest slot: with slots of 100 an offset of 140 gives 1.4, so slot 1, and the row
    // moves to 100.
    const auto i = static_cast<std::int64_t>(std::round(static_cast<float>((offset + p) / divisor)));
    const CGFloat target = step() * i;
    if (target != offset) rightVideoScrollView_->setContentOffset(CGPointMake(target, 0), animated);
    // After a page button the end index already equals i, so the callback at the end of that
    // animation does not report the page a second time.
    if (scrollEndIndex_ != i) {
        scrollEndIndex_ = scrollStartIndex_ = i;
        tellPageChanged();
        showOrHidePageButton();
    }
}

void QVTSCVideoView::scrollViewDidEndDragging(UIScrollView&, bool) { updateScrollViewOffsetAnimated(true); }
void QVTSCVideoView::scrollViewWillBeginDecelerating(UIScrollView&) { updateScrollViewOffsetAnimated(true); }
// Aligns without animation, so that the end of one animation does not start the next.
void QVTSCVideoView::scrollViewDidEndScrollingAnimation(UIScrollView&) { updateScrollViewOffsetAnimated(false); }

bool QVTSCVideoView::isUserShowing(const std::shared_ptr<QVTUserInfo>& user) {
    if (!layoutModel_) return false;
    const std::int64_t j = layoutModel_->getRightUserIndexWithUserInfo(user);
    if (j < 0) return false;  // not in the row at all
    // The end index is the target page while a page turn is being reported. With e = 3 and three
    // tiles per page, positions 3 to 5 show on a pad and 2 to 6 on a phone.
    const std::int64_t e = scrollEndIndex_;
    const std::int64_t k = tilesPerPage();
    // A phone counts one slot either side of the page as showing.
    return padLayout_ ? (e <= j && j < e + k) : (e - 1 <= j && j <= e + k);
}

// MARK: - Lookups

std::shared_ptr<QVTSCPlayerView> QVTSCVideoView::getTeacherPlayerView() const {
    return leftVideoViewArray_.size() > 0 ? leftVideoViewArray_[0] : nullptr;
}

std::shared_ptr<QVTSCPlayerView> QVTSCVideoView::getSelfPlayerView() const {
    return leftVideoViewArray_.size() > 1 ? leftVideoViewArray_[1] : nullptr;
}

std::shared_ptr<QVTSCPlayerView> QVTSCVideoView::getRightPlayerViewWithUid(const std::string& uid) const {
    if (!layoutModel_) return nullptr;
    // Goes from uid to seat, from seat to the place in the other-user list, and from there to the
    // pool tile. It does not ask where the tile is, so one that sits on the stage is found too.
    auto model = layoutModel_->statusModelForUid(uid);
    if (!model) return nullptr;
    const std::int64_t k = layoutModel_->getOtherUserIndexWithUserInfo(model->userInfo.get());
    if (k < 0 || k >= static_cast<std::int64_t>(otherUsersVideoArray_.size())) return nullptr;
    return otherUsersVideoArray_[static_cast<std::size_t>(k)];
}

// Call this while the user is still in the other-user list, since the lookup needs that place, and
// then remove the user from the list. With users A, B, C on tiles 0, 1, 2, B's leaving turns the
// pool into 0, 2, 1; once B is off the list, C has place 1 and keeps tile 2.
void QVTSCVideoView::otherUsersVideoArrayBringUserToLast(const std::string& uid) {
    auto tile = getRightPlayerViewWithUid(uid);
    if (!tile) return;
    otherUsersVideoArray_.erase(std::find(otherUsersVideoArray_.begin(), otherUsersVideoArray_.end(), tile));
    otherUsersVideoArray_.push_back(tile);
}

std::vector<std::shared_ptr<QVTSCPlayerView>> QVTSCVideoView::allPlayerViews() {
    for (const auto& sub : subviews())
        if (std::dynamic_pointer_cast<QVTSCPlayerView>(sub)) sub->removeFromSuperview();
    std::vector<std::shared_ptr<QVTSCPlayerView>> all(leftVideoViewArray_);
    all.insert(all.end(), otherUsersVideoArray_.begin(), otherUsersVideoArray_.end());
    return all;
}

// MARK: - Highlight

void QVTSCVideoView::highlight(const QVTSCPlayerViewPtr& tile) {
    // The border goes on the tile and on the first view inside its video view. Without such a view
    // no border is drawn, but the tile is still remembered.
    const auto& surfaces = tile->videoView()->subviews();
    if (!surfaces.empty()) {
        for (CALayer* layer : {surfaces.front()->layer().get(), tile->layer().get()}) {
            layer->setBorderWidth(2);
            layer->setBorderColor(kStripHighlight);
        }
    }
    playerViewHighLight_ = tile;
}

void QVTSCVideoView::highlight(const QVTSCAvatarInfoViewPtr& avatar) {
    avatar->avatarView()->layer()->setBorderWidth(2);
    avatar->avatarView()->layer()->setBorderColor(kStripHighlight);
    infoViewHighLight_ = avatar;
}

void QVTSCVideoView::closeHighLight() {
    // Only the borders are cleared; the pointers keep naming the last highlighted views.
    if (playerViewHighLight_) {
        playerViewHighLight_->layer()->setBorderWidth(0);
        const auto& surfaces = playerViewHighLight_->videoView()->subviews();
        if (!surfaces.empty()) surfaces.front()->layer()->setBorderWidth(0);
    }
    if (infoViewHighLight_) infoViewHighLight_->avatarView()->layer()->setBorderWidth(0);
}

void QVTSCVideoView::scrollToUser(const std::string& uid) {
    closeHighLight();
    auto self = getSelfPlayerView();
    const auto selfModel = self ? self->playerStatusModel() : nullptr;
    const auto selfInfo = selfModel ? selfModel->userInfo.get() : nullptr;
    if (selfInfo && selfInfo->uid == uid) {
        // The own user has a left tile instead of a pool tile, so this case comes before the pool
        // lookup. While that tile is on the stage, avatar slot 1 is marked in its place.
        if (!selfModel->isOnPlatform.get())
            highlight(self);
        else if (avatarViewArray_.size() > 1)
            highlight(avatarViewArray_[1]);
        return;
    }
    auto tile = getRightPlayerViewWithUid(uid);
    if (!tile || !tile->playerStatusModel()) return;
    // A classmate on the stage is marked by avatar and the row does not scroll. The index is
    // checked because the list may be longer than the avatar views.
    if (tile->playerStatusModel()->isOnPlatform.get()) {
        const std::int64_t index = layoutModel_->getAvatarUserIndexWithUserId(uid);
        if (index >= 0 && index < static_cast<std::int64_t>(avatarViewArray_.size()))
            highlight(avatarViewArray_[static_cast<std::size_t>(index)]);
        return;
    }
    highlight(tile);
    // layoutRightContainer may have left the content height at 0 on a pad; with the strip's height
    // the tile's frame lies within the content that is scrolled to.
    rightVideoScrollView_->setContentSize(CGSizeMake(rightVideoScrollView_->contentSize().width, bounds().size.height));
    rightVideoScrollView_->scrollRectToVisible(tile->frame(), true);
}

}  // namespace qvt
