/*
 * Runs the clock of a class replay from one baseline user's recorded files and keeps the other
 * users' players in step with it. setUp builds a model per recorded file and the baseline player.
 * A repeating tick then reads the clock from that player, or advances it by elapsed time, tells
 * the delegate and lets checkVideoSync seek, swap, start or pause players. seek moves the same
 * clock, currentTime_, and leaves the other users to the next pass. stopped_ gates all running and
 * is read again after delegate calls, since a delegate may pause from inside them. Calls belong on
 * the main queue.
 */
#include "LiveCore/ViewModel/Playback/QVTPlaybackBaselineVideoManager.h"

#include "Base/Logging/Log.h"
#include "LiveCore/QVTLiveServices.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/MainQueueCheck.h"
#include "Platform/UIKit/MASConstraint.h"

#include <algorithm>
#include <cmath>

namespace qvt {

namespace {

constexpr std::string_view kPBVMErrorTexts[] = {"播放基准视频出现错误", "未知错误"};
constexpr QVTErrorCategory kPBVMErrors{QVTErrorDomain::PlaybackVideoManager, kPBVMErrorTexts};
constexpr std::string_view kTag = "QVTPlaybackBaselineVideoManager";
// The interruption's options: 1 = the session should resume.
constexpr std::string_view kInterruptionOptionKey = "AVAudioSessionInterruptionOptionKey";

// Seconds from `from` to `to` (both in ms), never negative: a file that begins after the clock starts at 0.
double secondsFrom(std::uint64_t from, std::uint64_t to) {
    // Compared before subtracting, because an unsigned difference would wrap. From 5000 to 7250
    // gives 2.25.
    return to > from ? static_cast<double>(to - from) / 1000.0 : 0.0;
}

std::int64_t signedDiff(std::uint64_t a, std::uint64_t b) {
    // The smaller value is taken from the larger and the sign is set afterwards, since an unsigned
    // a - b would wrap: 1000 and 1300 give -300.
    return a >= b ? static_cast<std::int64_t>(a - b) : -static_cast<std::int64_t>(b - a);
}

void sortByBegin(std::vector<std::shared_ptr<QVTPlaybackVideoModel>>& v) {
    // Stable, so files with the same begin time keep the order they came in. The searches for a
    // covering file take the first match, and this order settles such ties.
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a->item.beginTime < b->item.beginTime; });
}

bool atItemEnd(const AVPlayerItem& item) {
    // An item whose duration is not a finite number is treated as not ended. The last millisecond
    // already counts as the end, so 9.9995 s of a 10 s file is finished despite rounding in the
    // position.
    const double d = item.duration();
    return std::isfinite(d) && item.currentTime() >= d - 1e-3;
}

}  // namespace

// ---- File model ----

std::shared_ptr<QVTPlaybackVideoModel> QVTPlaybackVideoModel::initWithVideoItem(QVTPlaybackVideoItem item,
                                                                                NotificationCenter* center) {
    auto m = std::make_shared<QVTPlaybackVideoModel>();
    m->item = std::move(item);
    // Without an address playerItem stays null, yet the model still covers its span of the
    // timeline. Code that reaches a model by time must therefore test playerItem before using it.
    if (!m->item.videoUrl.empty()) {
        m->playerItem = AVPlayerItem::playerItemWithURL(m->item.videoUrl, center);
        m->playerItem->setMaximumBufferBytes(kItemBufferBytes);
    }
    return m;
}

bool QVTPlaybackVideoModel::containsTime(std::uint64_t time) const {
    // The range is half open, so two files that meet do not both claim the border: a begin of 1000
    // with a duration of 500 covers 1000 to 1499, and a duration of 0 covers nothing. Subtracting
    // after the first test avoids both a wrap and an overflow of begin plus duration.
    return item.beginTime <= time && time - item.beginTime < item.duration;
}

std::uint64_t QVTPlaybackVideoModel::currentTime() const {
    const double seconds = playerItem ? playerItem->currentTime() : 0.0;
    // To the nearest millisecond: a position a hair below a whole millisecond is that millisecond.
    const double ms = std::isfinite(seconds) && seconds > 0 ? std::round(seconds * 1000.0) : 0.0;
    // A file that begins at 60000 and stands at 2.4996 s gives 62500. Without a player item, or
    // with a position that is not finite, the result is the begin time.
    return item.beginTime + static_cast<std::uint64_t>(ms);
}

// ---- Video view ----

std::shared_ptr<QVTRoomPlaybackVideoView> QVTRoomPlaybackVideoView::initWithFrame(const CGRect& frame,
                                                                                std::shared_ptr<AVPlayer> player) {
    auto view = std::make_shared<QVTRoomPlaybackVideoView>(frame, std::move(player));
    view->addSubview(view->layer_->view());
    return view;
}

QVTRoomPlaybackVideoView::QVTRoomPlaybackVideoView(const CGRect& frame, std::shared_ptr<AVPlayer> player)
    : UIView(frame) {
    layer_ = AVPlayerLayer::playerLayerWithPlayer(std::move(player));
    // The picture fills the view and is cropped where the proportions differ, rather than shown
    // with bars.
    layer_->setVideoGravity(AVLayerVideoGravity::ResizeAspectFill);
    // The layer is placed in the view's own coordinates, so its origin is 0, 0 wherever the frame
    // puts the view.
    layer_->setFrame(CGRectMake(0, 0, frame.size.width, frame.size.height));
}

void QVTRoomPlaybackVideoView::layoutSubviews() {
    // A view may be built with a zero frame, as the baseline user's is, and sized by constraints
    // later, so the layer takes the view's size again at each layout.
    layer_->setFrame(CGRectMake(0, 0, bounds().size.width, bounds().size.height));
}

// ---- Timeline ----

std::string QVTPlaybackBaselineVideoManager::pvm_errorDescriptionWithCode(std::int64_t code) {
    return std::string(kPBVMErrors.errorDescription(code));
}

QVTError QVTPlaybackBaselineVideoManager::playbackVideoManagerErrorWithCode(std::int64_t code) {
    return kPBVMErrors.errorWithCode(code);
}

std::shared_ptr<QVTPlaybackBaselineVideoManager> QVTPlaybackBaselineVideoManager::initWithBeginTime(
    QVTPlaybackTimelineServices services, std::uint64_t beginTime, std::uint64_t totalTime,
    const std::map<std::string, std::vector<QVTPlaybackVideoItem>>& userVideoModels,
    const std::vector<QVTPlaybackVideoItem>& baselineVideos, std::string baselineUid) {
    QVT_ASSERT_MAIN_QUEUE();
    auto self = std::make_shared<QVTPlaybackBaselineVideoManager>(Token{}, std::move(services), beginTime, totalTime,
                                                                  std::move(baselineUid));
    // setUp hands weak_from_this() to its observers, which works only once a shared_ptr owns the
    // object, so this cannot move into the constructor.
    self->setUp(userVideoModels, baselineVideos);
    return self;
}

QVTPlaybackBaselineVideoManager::QVTPlaybackBaselineVideoManager(Token, QVTPlaybackTimelineServices services,
                                                                 std::uint64_t beginTime, std::uint64_t totalTime,
                                                                 std::string baselineUid)
    : beginTime_(beginTime),
      totalTime_(totalTime),
      currentTime_(beginTime),
      baselineUid_(std::move(baselineUid)),
      services_(std::move(services)),
      center_(services_.notificationCenter) {}

QVTPlaybackBaselineVideoManager::~QVTPlaybackBaselineVideoManager() {
    cancelTicks();
    for (auto& d : observations_) d.dispose();
    for (auto& [uid, entry] : uidPlayers_) {
        // The observation goes before the pause, so the drop of the rate to 0 is no longer
        // reported.
        entry->rateObservation.dispose();
        if (entry->player) entry->player->pause();
    }
    QVT_LOG_INFO(services_.logger, "{} dealloc", kTag);
}

void QVTPlaybackBaselineVideoManager::setUp(
    const std::map<std::string, std::vector<QVTPlaybackVideoItem>>& userVideoModels,
    const std::vector<QVTPlaybackVideoItem>& baselineVideos) {
    for (const auto& item : baselineVideos)
        baselineVideos_.push_back(QVTPlaybackVideoModel::initWithVideoItem(item, center_));
    sortByBegin(baselineVideos_);
    for (const auto& [uid, items] : userVideoModels) {
        // The baseline user's files come from baselineVideos; an entry for the same user in the
        // map is ignored.
        if (uid == baselineUid_) continue;
        auto& models = userVideoModels_[uid];
        for (const auto& item : items) models.push_back(QVTPlaybackVideoModel::initWithVideoItem(item, center_));
        sortByBegin(models);
    }
    // Both lists share the same models, so a lastSeekTime set through one is seen through the
    // other, and checkVideoSync can treat the baseline user like the rest.
    userVideoModels_[baselineUid_] = baselineVideos_;
    // The index holds raw pointers on both sides. They stay valid because userVideoModels_ owns
    // the models, and nothing is taken out of it after this.
    for (const auto& [uid, models] : userVideoModels_)
        for (const auto& m : models)
            if (m->playerItem) playerItemModel_[m->playerItem.get()] = m.get();

    std::weak_ptr<QVTPlaybackBaselineVideoManager> weak = weak_from_this();
    for (const auto& m : baselineVideos_) {
        if (!m->playerItem) continue;
        // The raw pointer is used after the weak lock has succeeded, and the models live as long
        // as the manager does.
        QVTPlaybackVideoModel* raw = m.get();
        observations_.push_back(m->playerItem->addObserver(
            "status",
            [weak, raw] {
                if (auto self = weak.lock()) self->onBaselineItemStatus(*raw);
            },
            false));
        // The keys are string literals, so the captured pointer stays good after the loop.
        for (const char* key : {"playbackBufferEmpty", "playbackLikelyToKeepUp"}) {
            observations_.push_back(m->playerItem->addObserver(
                key,
                [weak, raw, key] {
                    if (auto self = weak.lock()) self->onBaselineItemBuffer(*raw, key);
                },
                false));
        }
        std::weak_ptr<AVPlayerItem> weakItem = m->playerItem;
        observations_.push_back(center_->addObserverForName(std::string(AVPlayerItemDidPlayToEndTimeNotification),
                                                            m->playerItem, [weak, weakItem](const Notification&) {
                                                                auto self = weak.lock();
                                                                auto item = weakItem.lock();
                                                                if (self && item) self->onBaselineItemEnd(item);
                                                            }));
    }
    observations_.push_back(center_->addObserverForName(std::string(AVAudioSessionInterruptionNotification), nullptr,
                                                        [weak](const Notification& n) {
                                                            if (auto self = weak.lock()) self->onInterruption(n);
                                                        }));

    // The clock's player exists from the start, so a replay advances whether or not the baseline
    // user's stream is ever shown. The replay begins at the begin time, in a file or not.
    currentTime_ = beginTime_;
    // makeUserPlayer picks the file by userVideoModels_ and currentTime_, so both must be set
    // before this call.
    auto entry = makeUserPlayer(baselineUid_, CGRectZero);
    baselinePlayer_ = entry->player;
    uidPlayers_[baselineUid_] = entry;
}

std::shared_ptr<QVTPlaybackUserPlayerModel> QVTPlaybackBaselineVideoManager::makeUserPlayer(const std::string& uid,
                                                                                         const CGRect& frame) {
    std::shared_ptr<AVPlayerItem> item;
    if (auto it = userVideoModels_.find(uid); it != userVideoModels_.end() && !it->second.empty()) {
        const auto& models = it->second;
        // The first file that covers the clock is chosen, otherwise the user's first file. With
        // files covering 1000 to 1499 and 3000 to 3499, a clock of 3200 picks the second and 2000
        // falls back to the first; checkVideoSync swaps it once another file covers the clock. A
        // user without files gets a player with no item.
        auto covering = std::find_if(models.begin(), models.end(), [&](const auto& m) { return m->containsTime(currentTime_); });
        item = covering != models.end() ? (*covering)->playerItem : models.front()->playerItem;
    }
    auto entry = std::make_shared<QVTPlaybackUserPlayerModel>();
    entry->player = AVPlayer::playerWithPlayerItem(item);
    // This is a mark, not a start: it lets checkVideoSync set the player running when a file
    // covers the clock.
    entry->playing = true;
    entry->playerView = QVTRoomPlaybackVideoView::initWithFrame(frame, entry->player);
    // The observer captures the uid rather than the entry. The entry owns both the player and the
    // observation, so capturing it would make a cycle that keeps all three alive.
    std::weak_ptr<QVTPlaybackBaselineVideoManager> weak = weak_from_this();
    entry->rateObservation = entry->player->addObserver(
        "rate",
        [weak, uid] {
            if (auto self = weak.lock()) self->onPlayerRate(uid);
        },
        false);
    return entry;
}

std::shared_ptr<QVTPlaybackUserPlayerModel> QVTPlaybackBaselineVideoManager::userPlayer(const std::string& uid) const {
    auto it = uidPlayers_.find(uid);
    return it == uidPlayers_.end() ? nullptr : it->second;
}

// Null stands both for a player without an item and for an item that setUp did not index. A model
// returned from here therefore has a playerItem, and callers use it without a further test.
QVTPlaybackVideoModel* QVTPlaybackBaselineVideoManager::modelFor(const std::shared_ptr<AVPlayerItem>& item) const {
    if (!item) return nullptr;
    auto it = playerItemModel_.find(item.get());
    return it == playerItemModel_.end() ? nullptr : it->second;
}

QVTPlaybackVideoModel* QVTPlaybackBaselineVideoManager::baselineModel() const {
    return baselinePlayer_ ? modelFor(baselinePlayer_->currentItem()) : nullptr;
}

void QVTPlaybackBaselineVideoManager::seekPlayer(AVPlayer& player, QVTPlaybackVideoModel& model) {
    // A clock before the file's begin time puts the player at 0. The stamp set afterwards is what
    // checkVideoSync and onBaselineItemStatus measure their spacing from, so a correcting seek
    // that bypassed this method could be repeated too soon.
    player.seekToTime(secondsFrom(model.item.beginTime, currentTime_));
    model.lastSeekTime = services_.clock->now();
}

// ---- Showing users ----

void QVTPlaybackBaselineVideoManager::startPlayWithRemoteView(const std::shared_ptr<UIView>& view,
                                                              const std::string& uid) {
    QVT_ASSERT_MAIN_QUEUE();
    QVT_LOG_INFO(services_.logger, "{} startPlayWithStream, uid={}", kTag, uid);
    // A new uid gets an empty slot here, which is filled right below. checkVideoSync and pause use
    // the entries without a null test, so a slot must not be left empty.
    auto& entry = uidPlayers_[uid];
    if (!entry)
        entry = makeUserPlayer(uid, view ? view->bounds() : CGRectZero);
    else if (!entry->playing) {
        // Shown again after a stop: brought back to the clock at the next pass.
        entry->playing = true;
        // Clearing the stamps lets the next checkVideoSync correct the position without waiting
        // out kSyncSeekSpacing.
        if (auto it = userVideoModels_.find(uid); it != userVideoModels_.end())
            for (auto& m : it->second) m->lastSeekTime.reset();
    }
    // Showing a user again in the same view changes nothing in the layout, and a null view leaves
    // the player's view where it is.
    if (view && entry->playerView->superview() != view) {
        view->addSubview(entry->playerView);
        // The view is added first because constraints between two views need a common hierarchy.
        // Remaking drops the ones that tied it to a former parent.
        entry->playerView->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.left().equalTo(view->mas_left());
            make.top().equalTo(view->mas_top());
            make.width().equalTo(view->mas_width());
            make.height().equalTo(view->mas_height());
        });
    }
}

void QVTPlaybackBaselineVideoManager::stopPlayWithUid(const std::string& uid) {
    QVT_ASSERT_MAIN_QUEUE();
    QVT_LOG_INFO(services_.logger, "{} stopPlayWithStream, uid={}", kTag, uid);
    auto entry = userPlayer(uid);
    // The clock's player runs whatever a caller asks.
    if (!entry || entry->player == baselinePlayer_) return;
    // Cleared before the pause: onPlayerRate hears the rate fall to 0 and would set a player still
    // marked as playing running again.
    entry->playing = false;
    entry->player->pause();
}

// ---- Running ----

void QVTPlaybackBaselineVideoManager::start() {
    QVT_ASSERT_MAIN_QUEUE();
    QVT_LOG_INFO(services_.logger, "{} start", kTag);
    // A delegate called below may release the last outside reference; this one holds the object
    // until the method returns. The other local keeps serve the same end.
    auto keep = shared_from_this();
    stopped_ = false;
    // Only the first start places the baseline file or reports that it is not ready; later ones go
    // on from where pause left the players.
    if (!firstStarted_) {
        firstStarted_ = true;
        if (auto* m = baselineModel()) {
            QVT_LOG_INFO(services_.logger, "{} start, self beginTime:{}, currentModel beginTime:{}", kTag, beginTime_,
                         m->item.beginTime);
            const auto status = m->playerItem->status();
            if (status == AVPlayerItemStatus::ReadyToPlay) {
                if (m->containsTime(currentTime_)) seekPlayer(*baselinePlayer_, *m);
            } else {
                // Not ready means still loading, told with the begin time, or failed, told as an
                // error. A file still loading is placed later by onBaselineItemStatus.
                reportItemState(*m, beginTime_);
            }
        }
    }
    if (stopped_) return;  // the delegate paused
    // The rate is set even when no baseline file covers the clock; the sync pass that follows then
    // pauses this player again.
    baselinePlayer_->setRate(rate_);
    // Run at once, so the other users' players start together with the clock and not one tick
    // later.
    checkVideoSync();
    armTicks();
}

void QVTPlaybackBaselineVideoManager::pause() {
    QVT_ASSERT_MAIN_QUEUE();
    QVT_LOG_INFO(services_.logger, "{} pause", kTag);
    // Set before the players are paused, because onPlayerRate would otherwise take each drop to 0
    // for a stall and restart the player.
    stopped_ = true;
    cancelTicks();
    baselinePlayer_->pause();
    // The users' marks stay: a user shown before the pause plays again after the next start.
    for (auto& [uid, entry] : uidPlayers_) entry->player->pause();
}

void QVTPlaybackBaselineVideoManager::stop() {
    QVT_LOG_INFO(services_.logger, "{} stop", kTag);
    // Nothing is released: the state afterwards is that of pause, and start can go on from the
    // same clock.
    stopped_ = true;
    pause();
}

void QVTPlaybackBaselineVideoManager::setRate(double rate) {
    QVT_ASSERT_MAIN_QUEUE();
    // Zero, negative, infinite and NaN rates fall back to 1, so the division by rate_ in
    // scheduleTick stays sound.
    rate_ = std::isfinite(rate) && rate > 0 ? static_cast<float>(rate) : 1.0f;
    // While stopped the rate is just remembered; start applies it.
    if (stopped_) return;
    // Players at rest stay at rest, since setting a rate would start them.
    for (auto& [uid, entry] : uidPlayers_)
        if (entry->player->rate() != 0) entry->player->setRate(rate_);
    // The spacing of the ticks depends on rate_, so the pending timer is dropped and a new grid
    // begins from now.
    cancelTicks();
    armTicks();
}

void QVTPlaybackBaselineVideoManager::armTicks() {
    // A pending timer is kept, so calling start twice leaves a single chain of ticks.
    if (tickTimer_) return;
    tickAnchor_ = services_.clock->now();
    // Starting from now keeps the time spent paused out of the first tick's elapsed time.
    lastTickTime_ = tickAnchor_;
    tickCount_ = 0;
    scheduleTick();
}

void QVTPlaybackBaselineVideoManager::cancelTicks() {
    if (tickTimer_) services_.clock->cancel(tickTimer_);
    tickTimer_ = 0;
}

// Deadlines are counted from the anchor and not from the last tick, so late ticks do not add up to
// a drift. At rate 2 the third tick is due 3 * 0.1 / 2 = 0.15 s after the anchor, less the
// microsecond.
void QVTPlaybackBaselineVideoManager::scheduleTick() {
    // On a grid from the start, a microsecond early so a step of exactly the interval reaches it.
    ++tickCount_;
    // Every 100 ms of replay: faster replays tick as often per replayed second.
    const TimeInterval deadline = tickAnchor_ + static_cast<double>(tickCount_) * kTickInterval / rate_ - 1e-6;
    std::weak_ptr<QVTPlaybackBaselineVideoManager> weak = weak_from_this();
    tickTimer_ = services_.clock->schedule(deadline, services_.mainExecutor, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // The spent timer is forgotten and the next one scheduled before tick runs. A delegate
        // that calls pause from within the tick then finds the new timer and cancels it; scheduled
        // afterwards, it would outlive the pause.
        self->tickTimer_ = 0;
        self->scheduleTick();
        self->tick();
    });
}

void QVTPlaybackBaselineVideoManager::tick() {
    QVT_ASSERT_MAIN_QUEUE();
    if (stopped_) return;
    auto keep = shared_from_this();
    const TimeInterval now = services_.clock->now();
    // Elapsed time in replayed milliseconds: 0.1 s at rate 1.5 gives 150. A clock reading earlier
    // than the last one counts as 0.
    const double elapsed = std::max(0.0, now - lastTickTime_) * 1000.0 * rate_;
    lastTickTime_ = now;
    // While the baseline player holds a file that covers the clock and has not run out, its position is
    // the clock (a loading file holds the clock back). Everywhere else (before, between and after the
    // baseline files, or past a file whose media is shorter than its recorded length) the clock runs on
    // by itself, so the replay goes through the whole class. Neither moves the clock back.
    if (baselineDrivesClock()) {
        const double seconds = baselinePlayer_->currentTime();
        // A position that is not finite or not above 0 counts as the start of the file.
        const auto t = static_cast<std::uint64_t>(std::isfinite(seconds) && seconds > 0 ? std::llround(seconds * 1000.0) : 0);
        // A file that begins at 60000 with its player at 2.5 s gives 62500. If the clock already
        // stands at 62700 it waits there until the player has caught up.
        currentTime_ = std::max(currentTime_, baselineModel()->item.beginTime + t);
    } else {
        currentTime_ += static_cast<std::uint64_t>(std::llround(elapsed));
    }
    // Kept between 0 and totalTime_; the comparison comes before the subtraction because both
    // times are unsigned.
    progress_ = std::min(totalTime_, currentTime_ > beginTime_ ? currentTime_ - beginTime_ : 0);
    auto delegate = delegate_.lock();
    if (progress_ < totalTime_) {
        if (delegate) delegate->playbackVideoManagerOnTimeEvent(*this, currentTime_);
        // Read again because the delegate may have paused in the event just sent, and a sync pass
        // must not set players going after that.
        if (!stopped_) checkVideoSync();
    } else if (delegate) {
        // Reaching the end does not stop the ticks by itself: the end event comes with each
        // further tick until pause or stop is called.
        QVT_LOG_INFO(services_.logger, "{} onPlaytimeUpdated, progress>totalTime, currentTime:{}", kTag, currentTime_);
        delegate->playbackVideoManagerOnEndEvent(*this, currentTime_);
    }
}

bool QVTPlaybackBaselineVideoManager::baselineDrivesClock() const {
    auto* m = baselineModel();
    if (!m || !m->playerItem || !m->containsTime(currentTime_)) return false;
    const auto& item = *m->playerItem;
    // A failed file gives up the clock, so the replay goes on by elapsed time instead of standing
    // still at a video that cannot play.
    return item.status() != AVPlayerItemStatus::Failed && !atItemEnd(item);
}

void QVTPlaybackBaselineVideoManager::checkVideoSync() {
    QVT_ASSERT_MAIN_QUEUE();
    const std::uint64_t c = currentTime_;
    const TimeInterval now = services_.clock->now();
    for (auto& [uid, entry] : uidPlayers_) {
        // A stopped user is left as it is until shown again.
        if (!entry->playing) continue;
        auto& p = *entry->player;
        auto* f = modelFor(p.currentItem());
        const bool mayPlay = !stopped_;
        if (f && f->containsTime(c)) {
            const auto& i = *f->playerItem;
            // Positive when the player is ahead of the clock, negative when it lags; a large
            // enough drift either way leads to a seek.
            const std::int64_t drift = signedDiff(f->currentTime(), c);
            // A seek needs an item that is ready, no other seek within kSyncSeekSpacing and a
            // drift beyond kDriftThreshold. The spacing gives one seek time to take effect before
            // its result is judged.
            if (i.status() == AVPlayerItemStatus::ReadyToPlay &&
                (!f->lastSeekTime || now - *f->lastSeekTime > kSyncSeekSpacing) &&
                std::llabs(drift) > kDriftThreshold) {
                seekPlayer(p, *f);
                QVT_LOG_INFO(services_.logger,
                             "{} checkVideoSync seek, curruentUid:{}, currentTimeline:{}, currentModelTime:{}, "
                             "timeToSeek:{}",
                             kTag, uid, c, f->currentTime(), c - f->item.beginTime);
            }
            // A player at the end of its media is left at rest, even though the recorded duration
            // may still cover the clock.
            if (mayPlay && p.rate() == 0 && !atItemEnd(i)) p.setRate(rate_);
            continue;
        }
        auto it = userVideoModels_.find(uid);
        std::shared_ptr<QVTPlaybackVideoModel> g;
        if (it != userVideoModels_.end())
            for (const auto& m : it->second)
                if (m->containsTime(c)) {
                    g = m;
                    break;
                }
        if (g) {
            // The new file starts from wherever its item stands. It is the current one at the next
            // pass, which measures its drift and seeks if needed.
            p.replaceCurrentItemWithPlayerItem(g->playerItem);
            if (mayPlay) p.setRate(rate_);
        } else if (p.rate() != 0) {
            // No file of this user covers the clock (a gap, after a seek back before it): show no
            // moving picture from another time.
            p.pause();
        }
    }
}

// The target counts milliseconds from the start of the class, while currentTime_ includes the
// begin time: with a begin time of 1000000, a target of 5000 puts the clock at 1005000. Only the
// baseline player is placed here. The other users follow at the next sync pass, which while
// stopped means at the next start.
void QVTPlaybackBaselineVideoManager::seek(std::uint64_t target) {
    QVT_ASSERT_MAIN_QUEUE();
    // Beyond the end is the end.
    target = std::min(target, totalTime_);
    progress_ = target;
    currentTime_ = beginTime_ + target;
    // Otherwise the next tick would add the time that passed before the jump to the new clock.
    lastTickTime_ = services_.clock->now();
    // A user's correcting seek waits no longer after a jump of the whole timeline.
    for (auto& [uid, models] : userVideoModels_)
        for (auto& m : models) m->lastSeekTime.reset();
    QVTPlaybackVideoModel* file = nullptr;
    for (const auto& m : baselineVideos_)
        if (m->containsTime(currentTime_)) {
            file = m.get();
            break;
        }
    if (!file) {
        // Between recordings: the clock runs by itself and the sync pass lets the player rest.
        QVT_LOG_INFO(services_.logger, "{} seek, seekTime:{}, no baseline file, currentTime:{}", kTag, target, currentTime_);
        return;
    }
    if (baselinePlayer_->currentItem() != file->playerItem) {
        // The file being left is rewound because checkVideoSync swaps files in without seeking
        // first; it then begins at its start when the clock reaches it again.
        if (auto old = baselinePlayer_->currentItem(); old && old->status() == AVPlayerItemStatus::ReadyToPlay)
            old->seekToTime(0);
        baselinePlayer_->replaceCurrentItemWithPlayerItem(file->playerItem);
    }
    // A file not loaded yet is placed by its readiness.
    if (file->playerItem && file->playerItem->status() == AVPlayerItemStatus::ReadyToPlay)
        seekPlayer(*baselinePlayer_, *file);
    QVT_LOG_INFO(services_.logger, "{} seek, seekTime:{}, currentModel beginTime:{}, currentTime:{}", kTag, target,
                 file->item.beginTime, currentTime_);
}

// ---- Observations ----

void QVTPlaybackBaselineVideoManager::reportItemState(QVTPlaybackVideoModel& model, std::uint64_t loadingTime) {
    // loadingTime is used for an item still loading, where start passes the begin time and the
    // status observer the clock. A ready item is reported with the clock itself.
    auto delegate = delegate_.lock();
    if (!delegate) return;
    switch (model.playerItem->status()) {
        case AVPlayerItemStatus::Unknown:
            delegate->playbackVideoManagerOnLoadingEvent(*this, loadingTime);
            break;
        case AVPlayerItemStatus::Failed:
            delegate->playbackVideoManagerOnError(*this, 1);
            break;
        case AVPlayerItemStatus::ReadyToPlay:
            delegate->playbackVideoManagerOnLoadedEvent(*this, currentTime_);
            break;
    }
}

void QVTPlaybackBaselineVideoManager::onBaselineItemStatus(QVTPlaybackVideoModel& model) {
    auto keep = shared_from_this();
    const auto& item = *model.playerItem;
    // The baseline files are observed from setUp on, so one may change state while another plays.
    // Such a change is logged but neither moves the player nor reaches the delegate.
    const bool current = baselinePlayer_->currentItem() == model.playerItem;
    // The player is moved only when it is really off the clock and was not sought within
    // kReadySeekSpacing, so a seek made just before is not repeated on readiness.
    if (item.status() == AVPlayerItemStatus::ReadyToPlay && current && model.containsTime(currentTime_) &&
        (!model.lastSeekTime || services_.clock->now() - *model.lastSeekTime > kReadySeekSpacing) &&
        std::llabs(signedDiff(model.currentTime(), currentTime_)) > kDriftThreshold)
        seekPlayer(*baselinePlayer_, model);
    QVT_LOG_INFO(services_.logger, "{} playItem status Changed, currentModel beginTime:{}, status:{}", kTag,
                 model.item.beginTime, static_cast<int>(item.status()));
    if (current && item.status() != AVPlayerItemStatus::Unknown) reportItemState(model, currentTime_);
}

void QVTPlaybackBaselineVideoManager::onBaselineItemBuffer(QVTPlaybackVideoModel& model, const char* key) {
    auto keep = shared_from_this();
    const auto& item = *model.playerItem;
    const bool current = baselinePlayer_->currentItem() == model.playerItem;
    auto delegate = delegate_.lock();
    // Compared by content, since two equal literals need not share an address.
    if (std::string_view(key) == "playbackBufferEmpty") {
        QVT_LOG_INFO(services_.logger, "{} playItem playbackBufferEmpty changed, currentModel beginTime:{}, playbackBufferEmpty:{}",
                     kTag, model.item.beginTime, item.isPlaybackBufferEmpty() ? 1 : 0);
        // Just the turn to empty is passed on as loading. The turn back is logged, and the end of
        // the wait is told by the other key.
        if (current && delegate && item.isPlaybackBufferEmpty())
            delegate->playbackVideoManagerOnLoadingEvent(*this, currentTime_);
    } else {
        QVT_LOG_INFO(services_.logger,
                     "{} playItem playbackLikelyToKeepUp changed, currentModel beginTime:{}, playbackLikelyToKeepUp:{}",
                     kTag, model.item.beginTime, item.isPlaybackLikelyToKeepUp() ? 1 : 0);
        if (current && delegate && item.isPlaybackLikelyToKeepUp())
            delegate->playbackVideoManagerOnLoadedEvent(*this, currentTime_);
    }
}

void QVTPlaybackBaselineVideoManager::onBaselineItemEnd(const std::shared_ptr<AVPlayerItem>& item) {
    QVT_ASSERT_MAIN_QUEUE();
    // A file that is no longer the current one has no bearing on the replay when it ends.
    if (baselinePlayer_->currentItem() != item) return;
    auto* m = modelFor(item);
    if (!m) return;
    // The clock runs on by itself from here (see tick); the next file plays when the clock reaches it,
    // and the replay ends at the class's end, not at the end of a recording.
    QVT_LOG_INFO(services_.logger, "{} itemDidFinishPlaying, currentTime:{}, currentModel.beginTime:{}", kTag, currentTime_,
                 m->item.beginTime);
}

void QVTPlaybackBaselineVideoManager::onPlayerRate(const std::string& uid) {
    auto entry = userPlayer(uid);
    // In these cases the player is meant to rest: it has no entry, the whole replay is stopped, or
    // its user is.
    if (!entry || stopped_ || !entry->playing) return;
    auto& p = *entry->player;
    auto item = p.currentItem();
    // A player that stopped by itself while it should run plays on; one at its file's end has nothing left.
    auto* f = modelFor(item);
    // modelFor gives null for a missing item, so testing f first also guards the use of item at
    // the end of the line. The restart below changes the rate again, and a call caused by that
    // returns here because the rate is no longer 0.
    if (p.rate() != 0 || !f || !f->containsTime(currentTime_) || atItemEnd(*item)) return;
    QVT_LOG_INFO(services_.logger, "{} player rate=0 while playing", kTag);
    p.setRate(rate_);
}

void QVTPlaybackBaselineVideoManager::onInterruption(const Notification& n) {
    QVT_ASSERT_MAIN_QUEUE();
    const auto* type = n.userInfo.if_contains(AVAudioSessionInterruptionTypeKey);
    const auto* options = n.userInfo.if_contains(kInterruptionOptionKey);
    // A JSON integer may be held as signed or unsigned, so both are read. A missing value or one
    // of another kind gives -1, which is neither of the types tested below.
    const auto number = [](const boost::json::value* v) -> std::int64_t {
        if (v && v->is_int64()) return v->as_int64();
        if (v && v->is_uint64()) return static_cast<std::int64_t>(v->as_uint64());
        return -1;
    };
    const std::int64_t t = number(type);
    QVT_LOG_INFO(services_.logger, "{} handleAudioSessionInterruption type:{}", kTag, t);
    if (stopped_) return;
    if (t == 1) {
        pause();
    } else if (t == 0 && number(options) > 0 && (number(options) & 1)) {
        start();
    }
}

}  // namespace qvt
