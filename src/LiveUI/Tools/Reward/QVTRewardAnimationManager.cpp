/*
 * Plays the award celebration as a chain of steps on the context's clock. The centre animation
 * goes up together with a dimming overlay, and one scheduled step takes both down and then runs
 * the follow-up, which puts a count animation over the seats that still exist. Both stages look
 * their frames up through one cache and derive their duration from the number of frames found. The
 * running counter and the cache are held by shared pointers, so a step that outlives the manager
 * can still clean up its views and keep the count right.
 */
#include "LiveUI/Tools/Reward/QVTRewardAnimationManager.h"

#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/UIColor.h"

#include <cstdio>
#include <map>

namespace qvt {

namespace {

// The pattern may use up to two long long values. Callers with one placeholder pass 0 for `b`,
// which snprintf evaluates and ignores. A result over 63 characters would be cut, so keep the
// names short.
std::string format(const char* pattern, long long a, long long b) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

// The frames of `names` the bundle has, in order; missing ones are skipped.
std::vector<std::shared_ptr<UIImage>> framesNamed(const std::vector<std::string>& names) {
    std::vector<std::shared_ptr<UIImage>> frames;
    const auto bundle = ImageBundle::framework();
    // A skipped frame also shortens the animation, because durations are computed from the frames
    // found and not from the names asked for.
    for (const auto& name : names)
        if (auto image = UIImage::imageNamed(name, bundle)) frames.push_back(std::move(image));
    return frames;
}

}  // namespace

// Each animation's frames are looked up and decoded once; later awards of that kind share them.
struct QVTRewardAnimationManager::FrameCache {
    // The key prefixes "center-" and "count-" keep the two kinds apart, so centre type 3 and a
    // count of 3 do not share an entry.
    std::map<std::string, std::shared_ptr<const Frames>> byKey;
    // Goes up on a cache miss only, before the bundle is asked.
    std::size_t lookups = 0;
    std::shared_ptr<const Frames> get(const std::string& key, const std::vector<std::string>& names) {
        auto it = byKey.find(key);
        if (it != byKey.end()) return it->second;
        ++lookups;
        // An empty result is stored too, so a kind without frames is not searched for again.
        auto frames = std::make_shared<const Frames>(framesNamed(names));
        byKey.emplace(key, frames);
        return frames;
    }
};

namespace {

// Half of the spare room goes on each side: a 50x40 image in 200x100 bounds at the origin lands at
// (75, 30). An image larger than the bounds gets a negative offset and overhangs evenly, e.g. 300
// wide in 200 starts at -50.
CGRect centredIn(const CGRect& bounds, CGSize size) {
    return {{bounds.origin.x + (bounds.size.width - size.width) / 2, bounds.origin.y + (bounds.size.height - size.height) / 2},
            size};
}

}  // namespace

QVTRewardAnimationManager::QVTRewardAnimationManager(QVTClassRoomContextPtr context, std::shared_ptr<UIView> containerView)
    : context_(std::move(context)), containerView_(std::move(containerView)), running_(std::make_shared<int>(0)),
      frames_(std::make_shared<FrameCache>()) {}

// Cancels nothing: steps already scheduled hold what they need and still take their views down.
QVTRewardAnimationManager::~QVTRewardAnimationManager() = default;

// Type 4 has 37 names and type 3 has 46. Other types take even numbers only, 23 names for type 0
// (0 to 44) and 22 for the rest (0 to 42); type 1 at i = 2 gives "QVTCenterReward_010002". With
// all 23 frames present, type 0 runs 23 * 0.04 = 0.92 s.
std::vector<std::string> QVTRewardAnimationManager::centerFrameNames(std::int64_t type) {
    std::vector<std::string> names;
    if (type == 4) {
        for (int i = 0; i <= 36; ++i) names.push_back(format("QVTCenterReward4_04000%02lld", i, 0));
    } else if (type == 3) {
        for (int i = 0; i <= 45; ++i) names.push_back(format("QVTCenterReward3_0300%02lld", i, 0));
    } else {
        const int last = type == 0 ? 44 : 42;
        for (int i = 0; i <= last; i += 2) names.push_back(format("QVTCenterReward_%02lld00%02lld", type, i));
    }
    return names;
}

// The first ten frames are the same for any count and the last ten belong to the count: for 5,
// frame 3 is "QVTAddReward_000003" and frame 12 is "QVTAddReward_5_000012". All 20 frames last 20
// * 0.033 = 0.66 s.
std::vector<std::string> QVTRewardAnimationManager::countFrameNames(std::int64_t rewardCount) {
    std::vector<std::string> names;
    for (int i = 0; i <= 9; ++i) names.push_back(format("QVTAddReward_00000%lld", i, 0));
    for (int i = 10; i <= 19; ++i) names.push_back(format("QVTAddReward_%lld_0000%02lld", rewardCount, i));
    return names;
}

namespace {

// Runs `task` on the main queue `delay` seconds from now on the context's clock.
void after(const QVTClassRoomContextPtr& context, TimeInterval delay, Task task) {
    const auto& clock = context->services.clock;
    // The clock takes a point in time, not a delay. The context must not be null here.
    clock->schedule(clock->now() + delay, context->services.mainExecutor, std::move(task));
}

// One count animation over each tile still there; `complete` after each.
void playCountAnimations(const QVTClassRoomContextPtr& context, const std::shared_ptr<int>& running,
                         const std::shared_ptr<QVTRewardAnimationManager::FrameCache>& cache,
                         const std::vector<std::weak_ptr<UIView>>& playerViews, std::int64_t rewardCount,
                         const std::function<void()>& complete) {
    const auto shared = cache->get("count-" + std::to_string(rewardCount),
                                   QVTRewardAnimationManager::countFrameNames(rewardCount));
    for (const auto& weakTile : playerViews) {
        const auto tile = weakTile.lock();
        if (!tile) continue;
        // Copies the list of pointers, not the images, because the view is handed its own list
        // while the cached one stays constant.
        auto frames = *shared;
        // The frames are the same for all tiles, so without any the loop stops at the first live
        // tile and `complete` runs once for the whole call.
        if (frames.empty()) {
            if (complete) complete();
            return;
        }
        auto view = std::make_shared<UIImageView>();
        // The first frame decides the size for the whole animation.
        const CGSize size = frames.front()->size();
        const double duration = static_cast<double>(frames.size()) * QVTRewardAnimationManager::kCountFrameDuration;
        view->setAnimationImages(std::move(frames));
        view->setAnimationDuration(duration);
        view->setAnimationRepeatCount(1);
        view->setFrame(centredIn(tile->bounds(), size));
        tile->addSubview(view);
        view->startAnimating();
        // Paired with the decrement in the step below; isAnimating() relies on the two staying
        // balanced.
        ++*running;
        // The view is held weakly, as the tile owns it; if the tile has gone, there is nothing to
        // remove, but the count still drops and `complete` still runs.
        after(context, duration, [weakView = std::weak_ptr<UIImageView>(view), complete, running] {
            if (auto view = weakView.lock()) view->removeFromSuperview();
            --*running;
            if (complete) complete();
        });
    }
}

std::vector<std::weak_ptr<UIView>> weakSeats(const std::vector<std::shared_ptr<UIView>>& playerViews) {
    return {playerViews.begin(), playerViews.end()};
}

}  // namespace

std::shared_ptr<UIImageView> QVTRewardAnimationManager::buildCenterRewardImageView() {
    // Reads centerRewardType_, so the starting method must set that first.
    auto frames = *frames_->get("center-" + std::to_string(centerRewardType_), centerFrameNames(centerRewardType_));
    if (frames.empty() || !containerView_) return nullptr;
    auto view = std::make_shared<UIImageView>();
    const CGSize size = frames.front()->size();
    const double duration = static_cast<double>(frames.size()) * kCenterFrameDuration;
    view->setAnimationImages(std::move(frames));
    view->setAnimationDuration(duration);
    view->setAnimationRepeatCount(1);
    view->setFrame(centredIn(containerView_->bounds(), size));
    containerView_->addSubview(view);
    return view;
}

// Leaves `then` uncalled when it answers false. Otherwise `then` runs after the overlay and the
// image are gone.
bool QVTRewardAnimationManager::playCenter(std::function<void()> then) {
    // The previous centre animation stays where it is; it shows nothing once it has run.
    centerRewardImageView_ = buildCenterRewardImageView();
    if (!centerRewardImageView_) return false;

    // Added after the image view and therefore above it, until bringSubviewToFront below lifts the
    // image over the dimming.
    auto overlay = std::make_shared<UIView>(containerView_->bounds());
    overlay->setBackgroundColor(UIColor::blackColor().colorWithAlphaComponent(0.8));
    containerView_->addSubview(overlay);

    ++*running_;
    // A finished animation leaves nothing behind: its view goes with the overlay.
    after(context_, centerRewardImageView_->animationDuration(),
          [overlay, center = std::weak_ptr<UIImageView>(centerRewardImageView_), then = std::move(then), running = running_] {
        overlay->removeFromSuperview();
        if (auto view = center.lock()) {
            view->stopAnimating();
            view->removeFromSuperview();
        }
        // Dropped before `then`, which runs in the same step, so count animations started there
        // raise the counter again before other main-queue work can read it.
        --*running;
        if (then) then();
    });

    containerView_->bringSubviewToFront(centerRewardImageView_.get());
    centerRewardImageView_->startAnimating();
    if (context_ && context_->services.util) context_->services.util->playSound("Sound_reward", "mp3");
    return true;
}

// The count animations hang on the centre one: when this answers false, the follow-up is dropped
// and neither they nor `complete` run.
bool QVTRewardAnimationManager::startRewardAnimationWithPlayerViews(const std::vector<std::shared_ptr<UIView>>& playerViews,
                                                                    std::int64_t rewardCount, std::int64_t centerRewardType,
                                                                    std::function<void()> complete) {
    centerRewardType_ = centerRewardType;
    // The count animations follow the centre one; the manager may be gone by then, the tiles are not.
    // The step holds the classroom and the seats weakly: its clock holds the step, and a seat holds the
    // clock, so a room that went away must not be kept alive by an animation it no longer shows.
    auto followUp = [weakContext = std::weak_ptr(context_), hadContext = context_ != nullptr, running = running_,
                     cache = frames_, seats = weakSeats(playerViews), rewardCount, complete = std::move(complete)] {
        // Locked only for the length of the step. If the classroom has gone, the count animations
        // are left out and `complete` runs once.
        auto context = weakContext.lock();
        if (hadContext && !context) {
            if (complete) complete();
            return;
        }
        playCountAnimations(context, running, cache, seats, rewardCount, complete);
    };
    return playCenter(std::move(followUp));
}

// Passes no follow-up, so the chain ends when the overlay comes down.
bool QVTRewardAnimationManager::startRewardAnimationRewardCount(std::int64_t, std::int64_t centerRewardType,
                                                                std::function<void()>) {
    centerRewardType_ = centerRewardType;
    return playCenter(nullptr);
}

void QVTRewardAnimationManager::addRewardCountAnimationWithPlayerViews(const std::vector<std::shared_ptr<UIView>>& playerViews,
                                                                       std::int64_t rewardCount, std::function<void()> complete) {
    playCountAnimations(context_, running_, frames_, weakSeats(playerViews), rewardCount, std::move(complete));
}

// The counter holds one for a centre animation and one per tile: an award to three live seats
// reads 1, then 3, then falls to 0.
bool QVTRewardAnimationManager::isAnimating() const { return *running_ > 0; }

std::size_t QVTRewardAnimationManager::frameLookups() const { return frames_->lookups; }

}  // namespace qvt
