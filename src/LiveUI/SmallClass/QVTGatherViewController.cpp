/*
 * Shows the seat tiles of a class on one full-screen page, the teacher's above two pages of
 * students, and plays background music with them. The pane builds the page and the player at first
 * use and hands the tiles over; the page places them and reports which ones can be seen whenever
 * it is filled or turned. The pane turns each report into muting or unmuting that user's video, so
 * the live room or the mute road must be set before the tiles. Both objects must be owned by a
 * shared_ptr, because they pass themselves on as delegates and targets.
 */
#include "LiveUI/SmallClass/QVTGatherViewController.h"

#include "Base/Core/StringUtils.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "Platform/Foundation/NotificationCenter.h"

#include <algorithm>
#include <cctype>

namespace qvt {

namespace {

// This gap stays 2 when the tiles shrink, because only the tile size is scaled.
constexpr CGFloat kGatherGap = 2;
constexpr CGFloat kGatherTeacherToGrid = 10;
constexpr CGFloat kGatherButton = 32;
constexpr CGFloat kGatherButtonStep = 52;  // a button and the 20 between the two

}  // namespace

// MARK: - The page

QVTGatherPageView::QVTGatherPageView(bool isPad, const QVTSeatServices& services) : isPad_(isPad), services_(services) {}

// Two steps, because build() calls shared_from_this(), which works only once a shared_ptr owns the
// page.
std::shared_ptr<QVTGatherPageView> QVTGatherPageView::make(bool isPad, const QVTSeatServices& services) {
    auto page = std::make_shared<QVTGatherPageView>(isPad, services);
    page->build();
    return page;
}

void QVTGatherPageView::build() {
    backImgView_ = std::make_shared<UIImageView>(services_.frameworkImage("gather_back"));
    backImgView_->setContentMode(UIViewContentMode::ScaleToFill);
    // The page covers the room even where its picture is missing.
    backImgView_->setBackgroundColor(UIColor::colorWithHex(0x171C2E));
    preBtn_ = std::make_shared<UIButton>();
    // Selected means usable here: the normal state carries the dimmed arrow. The page opens on its
    // first half, so back starts dimmed and next starts live.
    preBtn_->setImage(services_.frameworkImage("gather_prePage"), UIControlStateSelected);
    preBtn_->setImage(services_.frameworkImage("gather_prePage_disable"), UIControlStateNormal);
    preBtn_->setSelected(false);
    nextBtn_ = std::make_shared<UIButton>();
    nextBtn_->setImage(services_.frameworkImage("gather_nextPage"), UIControlStateSelected);
    nextBtn_->setImage(services_.frameworkImage("gather_nextPage_disable"), UIControlStateNormal);
    nextBtn_->setSelected(true);
    scrollView_ = std::make_shared<UIScrollView>();
    scrollView_->setPagingEnabled(true);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setBounces(false);
    auto self = std::static_pointer_cast<QVTGatherPageView>(shared_from_this());
    scrollView_->setDelegate(self);
    preBtn_->addTarget(self, [](QVTGatherPageView& p, UIControl& c) { p.prePageBtnClick(static_cast<UIButton&>(c)); },
                       UIControlEventTouchUpInside);
    nextBtn_->addTarget(self, [](QVTGatherPageView& p, UIControl& c) { p.nextPageBtnClick(static_cast<UIButton&>(c)); },
                        UIControlEventTouchUpInside);
    addSubview(backImgView_);
    addSubview(preBtn_);
    addSubview(nextBtn_);
    addSubview(scrollView_);
    layoutUI();
    currentPage_ = 1;
}

// Rows round up in whole numbers: (20 + 5 - 1) / 5 = 4. On the phone at scale 1 the grid is 5 *
// 120 + 4 * 2 = 608 wide and 4 * 67 + 3 * 2 = 274 high.
CGSize QVTGatherPageView::gridSize() const {
    const CGSize t = tileSize();
    const CGFloat columns = kColumns, rows = (kFirstPage + kColumns - 1) / kColumns;
    return CGSizeMake(columns * t.width + (columns - 1) * kGatherGap, rows * t.height + (rows - 1) * kGatherGap);
}

void QVTGatherPageView::setTopInset(CGFloat inset) {
    if (inset == topInset_) return;
    topInset_ = inset;
    setNeedsLayout();
}

// Tile `index` of the strip (1 onwards) on its page of the grid.
CGRect QVTGatherPageView::tileFrame(std::size_t index) const {
    // The index must be at least 1: 0 is the teacher, and index - 1 would wrap around. On the
    // phone at scale 1, tile 23 gives n = 23 - 1 - 20 = 2, so row 0, column 2 and x = 608 + 122 *
    // 2 = 852, on the second page.
    const CGSize tile = tileSize();
    const bool first = index <= kFirstPage;
    const std::size_t n = first ? index - 1 : index - 1 - kFirstPage;
    const std::size_t row = n / kColumns, column = n % kColumns;
    const CGFloat x = (first ? 0 : gridSize().width) + (tile.width + kGatherGap) * column;
    return CGRectMake(x, (tile.height + kGatherGap) * row, tile.width, tile.height);
}

void QVTGatherPageView::layoutUI() {
    if (!scrollView_) return;
    const CGRect b = bounds();
    // The longer side counts as the width, so the tiles are centred for landscape even while the
    // bounds are portrait.
    const CGFloat l = std::max(b.size.width, b.size.height);
    const CGFloat margin = isPad_ ? 100 : 10;
    // Below the covered top part, with the same margins above and below, the tiles shrink to fit.
    scale_ = 1;
    // tileSize() and gridSize() multiply by scale_, so it has to be 1 again before measuring, or
    // each pass would start from the last result. Phone, 375 high, inset 44: room = 375 - 44 - 20
    // - 10 = 301 and the tiles need 67 + 274 = 341, so scale_ becomes about 0.88.
    if (topInset_ > 0) {
        const CGSize tile = tileSize(), grid = gridSize();
        const CGFloat room = b.size.height - topInset_ - 2 * margin - kGatherTeacherToGrid;
        if (room > 0) scale_ = std::min<CGFloat>(1, room / (tile.height + grid.height));
    }
    const CGSize tile = tileSize(), grid = gridSize();
    const CGFloat top = topInset_ > 0 ? std::max(margin, topInset_ + 10) : margin;
    backImgView_->setFrame(b);
    const CGRect teacher = CGRectMake((l - tile.width) / 2, top, tile.width, tile.height);
    // teacherView_ still points to the tile after gather mode has taken it out of the page, so its
    // frame is set only while it is a child here.
    if (teacherView_ && teacherView_->superview().get() == this) teacherView_->setFrame(teacher);
    const CGFloat teacherBottom = teacher.origin.y + teacher.size.height;
    const CGRect gridFrame = CGRectMake((l - grid.width) / 2, teacherBottom + kGatherTeacherToGrid, grid.width, grid.height);
    if (scrollView_->frame() != gridFrame) scrollView_->setFrame(gridFrame);
    const CGFloat gridRight = gridFrame.origin.x + gridFrame.size.width;
    nextBtn_->setFrame(CGRectMake(gridRight - kGatherButton, teacherBottom - kGatherButton, kGatherButton, kGatherButton));
    preBtn_->setFrame(CGRectMake(gridRight - kGatherButton - kGatherButtonStep, teacherBottom - kGatherButton, kGatherButton,
                                 kGatherButton));
    // Two pages side by side; a content height of 0 leaves nothing to scroll vertically.
    scrollView_->setContentSize(CGSizeMake(2 * grid.width, 0));
    for (std::size_t i = 1; i <= kFirstPage + kSecondPage && i < dataArray_.size(); ++i)
        if (dataArray_[i]->superview() == scrollView_) dataArray_[i]->setFrame(tileFrame(i));
    // A changed grid width moves the start of the second page, so the offset is set again to keep
    // that page in view.
    if (currentPage_ == 2 && scrollView_->contentOffset().x != grid.width) scrollView_->setContentOffset(CGPointMake(grid.width, 0));
}

// Entry 0 is the teacher and entries 1 to 30 are students. A list of fewer than 31 is stored but
// not placed, and entries after 30 get no place on the page. Each tile leaves its present parent
// first and is then placed by frame, not by constraints.
void QVTGatherPageView::setDataArray(std::vector<QVTSCPlayerViewPtr> tiles) {
    dataArray_ = std::move(tiles);
    if (dataArray_.size() <= kFirstPage + kSecondPage) return;
    teacherView_ = dataArray_[0];
    teacherView_->removeFromSuperview();
    addSubview(teacherView_);
    for (std::size_t i = 1; i <= kFirstPage + kSecondPage; ++i) {
        const bool first = i <= kFirstPage;
        const auto& t = dataArray_[i];
        t->removeFromSuperview();
        t->setTranslatesAutoresizingMaskIntoConstraints(true);
        t->setFrame(tileFrame(i));
        t->setGatherMode(true);
        playerViewVisableChanged(*t, first);
        scrollView_->addSubview(t);
    }
    layoutUI();
}

void QVTGatherPageView::playerViewVisableChanged(QVTSCPlayerView& tile, bool visible) {
    if (auto d = delegate_.lock()) d->gatherPageViewPlayerViewVisableChanged(*this, tile, visible);
}

void QVTGatherPageView::report(std::size_t from, std::size_t to, const std::function<bool(std::size_t)>& visible) {
    for (std::size_t i = from; i < to && i < dataArray_.size(); ++i) playerViewVisableChanged(*dataArray_[i], visible(i));
}

void QVTGatherPageView::prePageBtnClick(UIButton& sender) {
    // A dimmed button on its own page does nothing, so a swipe that settles back on page 1 does
    // not report the tiles again.
    if (currentPage_ == 1 && &sender == preBtn_.get() && !sender.isSelected()) return;
    currentPage_ = 1;
    sender.setSelected(false);
    nextBtn_->setSelected(true);
    // The end is exclusive: with 31 or more tiles it is 31, so tiles 1 to 30 are reported and the
    // teacher's is left out.
    report(1, std::min<std::size_t>(dataArray_.size(), kFirstPage + kSecondPage + 1), [](std::size_t i) { return i <= kFirstPage; });
    UIView::animateWithDuration(kPageSlide, [&] { scrollView_->setContentOffset(CGPointMake(0, 0)); });
}

void QVTGatherPageView::nextPageBtnClick(UIButton& sender) {
    if (currentPage_ == 2 && &sender == nextBtn_.get() && !sender.isSelected()) return;
    currentPage_ = 2;
    sender.setSelected(false);
    preBtn_->setSelected(true);
    report(1, std::min<std::size_t>(dataArray_.size(), kFirstPage + kSecondPage + 1), [](std::size_t i) { return i > kFirstPage; });
    // The grid may be scaled, so the slide uses the strip's current width.
    const CGFloat width = scrollView_->frame().size.width;
    UIView::animateWithDuration(kPageSlide, [&] { scrollView_->setContentOffset(CGPointMake(width, 0)); });
}

// A swipe ends in the same code as a button press, with the matching button as sender, so page
// number, arrows and visibility change together.
void QVTGatherPageView::scrollViewDidEndDecelerating(UIScrollView& scrollView) {
    if (scrollView.contentOffset().x == 0)
        prePageBtnClick(*preBtn_);
    else
        nextPageBtnClick(*nextBtn_);
}

// MARK: - The pane

QVTGatherViewController::QVTGatherViewController(QVTClassRoomContextPtr context) : context_(std::move(context)) {
    playerMaker_ = [] {
        auto player = QVTPlayer::initWithPlayerSdk(1, 0);
        if (player) player->setRepeat(true);
        return player;
    };
}

QVTGatherViewController::~QVTGatherViewController() {
    if (player_) {
        player_->stop();
        player_->destory();
    }
}

const std::shared_ptr<QVTGatherPageView>& QVTGatherViewController::gatherPageView() {
    if (!gatherPageView_) {
        gatherPageView_ = QVTGatherPageView::make(context_->services.isPad(), QVTSeatServices::from(context_->services));
        gatherPageView_->setDelegate(std::static_pointer_cast<QVTGatherViewController>(shared_from_this()));
    }
    return gatherPageView_;
}

// Built at first need, and again after dropPlayer(). The result is null when there is no maker or
// it returns none, so callers test it. Repeat is set here too, so that a player from a replaced
// maker also loops.
const std::shared_ptr<QVTPlayer>& QVTGatherViewController::player() {
    if (!player_ && playerMaker_) {
        player_ = playerMaker_();
        if (player_) player_->setRepeat(true);
    }
    return player_;
}

void QVTGatherViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(UIColor::clearColor());
    root->addSubview(gatherPageView());
    const CGRect b = root->bounds();
    gatherPageView_->setFrame(CGRectMake(0, 0, std::max(b.size.width, b.size.height), std::min(b.size.width, b.size.height)));
    gatherPageView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    backModel_ = false;
    const auto& center = context_->services.notificationCenter;
    if (!center) return;
    auto self = std::static_pointer_cast<QVTGatherViewController>(shared_from_this());
    center->addObserver(self, std::string(UIApplicationDidEnterBackgroundNotification),
                        [](QVTGatherViewController& me, const Notification&) {
                            // Read before pause(), or the return to the foreground would find
                            // nothing to resume.
                            me.isPlaying_ = me.player_ && me.player_->isPlaying();
                            me.backModel_ = true;
                            if (me.player_) me.player_->pause();
                        });
    center->addObserver(self, std::string(UIApplicationDidBecomeActiveNotification),
                        [](QVTGatherViewController& me, const Notification&) {
                            me.backModel_ = false;
                            if (!me.mp3UrlString_.empty() && me.isPlaying_ && me.player()) me.player_->play();
                        });
}

void QVTGatherViewController::sendGatherMode(bool on) {
    view()->setHidden(!on);
    if (on) return;
    // loadUrl() ignores an address equal to the stored one, so without this the same track could
    // not start again in the next gather.
    mp3UrlString_.clear();
    dropPlayer();
}

void QVTGatherViewController::dropPlayer() {
    if (!player_) return;
    player_->stop();
    player_->destory();
    player_.reset();
}

void QVTGatherViewController::setDataArr(std::vector<QVTSCPlayerViewPtr> tiles) {
    if (tiles.size() >= 2) gatherPageView()->setDataArray(std::move(tiles));
}

bool QVTGatherViewController::isPlayableMusicURL(const std::string& url) {
    if (qvt_isBlankString(url)) return false;
    std::string lower = url.substr(0, 8);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::size_t hostStart = 0;
    if (lower.rfind("http://", 0) == 0)
        hostStart = 7;
    else if (lower.rfind("https://", 0) == 0)
        hostStart = 8;
    else
        return false;  // no file paths or other schemes from signalling
    if (hostStart >= url.size() || url[hostStart] == '/') return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

void QVTGatherViewController::loadUrl(const std::string& url, bool isPause) {
    // An address already loaded is left alone, whatever isPause says; a refused one leaves the
    // current music playing.
    if (qvt_isBlankString(url) || url == mp3UrlString_) return;
    if (!isPlayableMusicURL(url)) return;
    if (!mp3UrlString_.empty() && player_) player_->stop();
    mp3UrlString_ = url;
    if (auto p = player()) p->loadURL(url);
    controlMediaToPlay(!isPause);
}

void QVTGatherViewController::controlMediaToPlay(bool play) {
    auto p = player();
    if (!p) return;
    // In the background a request to play turns into a pause.
    if (!play || backModel_)
        p->pause();
    else
        p->play();
}

void QVTGatherViewController::gatherPageViewPlayerViewVisableChanged(QVTGatherPageView&, QVTSCPlayerView& tile, bool visible) {
    auto model = tile.playerStatusModel();
    if (!model) return;
    const auto info = model->userInfo.get();
    const auto& me = context_ ? context_->currentUserInfo : nullptr;
    // The room's own user id comes first and the context's is used only without a room. If neither
    // gives one, no tile is taken for the student's own.
    const std::string own = liveRoom_ ? liveRoom_->user().uid() : me && me->uid ? *me->uid : std::string();
    if (info && info->uid && !own.empty() && *info->uid == own) return;  // the student's own preview
    auto stream = model->streamUser();
    if (!stream) return;
    // With a road set, the mute goes through it alone; muting the view model here as well would
    // bypass the record the road's owner keeps.
    if (videoMuteRoad_) {
        videoMuteRoad_(stream, info && info->uid ? *info->uid : stream->user.uid(), !visible);
        return;
    }
    if (!liveRoom_) return;
    if (auto playing = liveRoom_->playingVM()) playing->setPlayingUserVideoMute(stream, !visible);
}

}  // namespace qvt
