/*
 * Replays a recorded class by sending its logged actions to a message centre in step with a
 * timeline's clock. A fetch fills the model with log files and videos, prepare() then fixes the
 * start and length and builds the timeline, and the timeline's callbacks drive the rest. The start
 * search, the ticks and seeking share one read position in the log, which runs forward, so going
 * back means resetting and replaying from the first item. Dispatched messages also pass through a
 * filter, which later supplies those needed to bring documents to the current time.
 */
#include "LiveCore/ViewModel/Playback/QVTPlaybackManager.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include "Base/JSON/JSONText.h"
#include "Base/Logging/Log.h"
#include "LiveCore/QVTLiveServices.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackTimelineChoice.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qvt {

namespace {

constexpr std::uint64_t kLastFileEnd = std::numeric_limits<std::uint64_t>::max();

// Absent text, malformed JSON and JSON that is not an object all give nullopt, so the callers
// below treat a damaged item as one that does not match.
std::optional<boost::json::object> parseObject(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto value = parseJSONText(*text);
    if (!value || !value->is_object()) return std::nullopt;
    return std::move(value->as_object());
}

bool isInClassJoin(const QVTJoinActionItem& join) {
    auto info = parseObject(join.classInfo);
    if (!info) return false;
    const auto* status = info->if_contains("status");
    // Comparing as double accepts 2 and 2.0 alike, while a status written as a string does not
    // count.
    return status && status->is_number() && status->to_number<double>() == 2;
}

bool isAddStream(const QVTMessageActionItem& item) {
    auto json = parseObject(item.message);
    if (!json) return false;
    const auto* api = json->if_contains("api");
    return api && api->is_string() && api->as_string() == "addStream";
}

}  // namespace

// ---- Model ----

void QVTPlaybackModel::setupActionLogModels(std::vector<QVTPlaybackActionLogItem> items) {
    // Each file's end is taken from its successor's begin, so the order must be settled first.
    // Files beginning at 1000 and 5000 end at 5000 and at kLastFileEnd.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.beginTime < b.beginTime; });
    actionLogModels.clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::uint64_t end = i + 1 < items.size() ? items[i + 1].beginTime : kLastFileEnd;
        actionLogModels.push_back(std::make_unique<QVTPlaybackActionLogModel>(items[i], end));
        // The first two files are loaded ahead; later ones are loaded when the reading loops reach
        // them.
        if (i < 2) actionLogModels.back()->cacheData();
    }
    currentLogModelIndex = 0;
}

void QVTPlaybackModel::setupReplayVideoModels(std::vector<QVTPlaybackVideoItem> items) {
    // Sorting before the split leaves each user's list in begin order, which lets findStartpoint()
    // take the front of the baseline list as the earliest file.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.beginTime < b.beginTime; });
    userVideoModels.clear();
    for (auto& item : items) userVideoModels[item.userID].push_back(std::move(item));
}

// The reference points into the map, or to a shared empty list for a user without files. It must
// not be kept across setupReplayVideoModels(), which clears the map.
const std::vector<QVTPlaybackVideoItem>& QVTPlaybackModel::baselineUserVideoModel() const {
    static const std::vector<QVTPlaybackVideoItem> none;
    auto it = userVideoModels.find(baselineUid);
    return it == userVideoModels.end() ? none : it->second;
}

QVTPlaybackActionLogModel* QVTPlaybackModel::currentLogModel() const {
    return currentLogModelIndex < actionLogModels.size() ? actionLogModels[currentLogModelIndex].get() : nullptr;
}

QVTPlaybackActionLogModel* QVTPlaybackModel::nextLogModel() const {
    return currentLogModelIndex + 1 < actionLogModels.size() ? actionLogModels[currentLogModelIndex + 1].get()
                                                             : nullptr;
}

QVTPlaybackActionLogModel* QVTPlaybackModel::gotoNextLogModel() {
    // The index stops one past the last file, where currentLogModel() gives null. Further calls
    // stay there until a reset, which is how the reading loops end.
    if (currentLogModelIndex < actionLogModels.size()) ++currentLogModelIndex;
    return currentLogModel();
}

QVTPlaybackActionLogModel* QVTPlaybackModel::gotoFirstLogModel() {
    currentLogModelIndex = 0;
    return currentLogModel();
}

void QVTPlaybackModel::resetActionLogModels() {
    for (auto& m : actionLogModels) m->cleanData();
    currentLogModelIndex = 0;
}

// ---- Manager ----

std::shared_ptr<QVTPlaybackManager> QVTPlaybackManager::initWithRoomUUID(std::string roomUUID, QVTUser user,
                                                                        std::string baselineUid,
                                                                        std::shared_ptr<QVTLiveCoreLogger> logger,
                                                                        DownloaderFactory downloaderFactory,
                                                                        TimelineFactory timelineFactory) {
    // The manager has to be owned by a shared_ptr, because its callbacks and delegate
    // registrations come from weak_from_this().
    return std::make_shared<QVTPlaybackManager>(Token{}, std::move(roomUUID), std::move(user), std::move(baselineUid),
                                                std::move(logger), std::move(downloaderFactory),
                                                std::move(timelineFactory));
}

QVTPlaybackManager::QVTPlaybackManager(Token, std::string roomUUID, QVTUser user, std::string baselineUid,
                                       std::shared_ptr<QVTLiveCoreLogger> logger, DownloaderFactory downloaderFactory,
                                       TimelineFactory timelineFactory)
    : roomUUID_(std::move(roomUUID)),
      user_(std::move(user)),
      logger_(std::move(logger)),
      model_(std::move(baselineUid)),
      downloaderFactory_(std::move(downloaderFactory)),
      timelineFactory_(std::move(timelineFactory)) {}

void QVTPlaybackManager::setUpMessageCenter(std::shared_ptr<QVTActionPlaybackMessageCenter> center) {
    QVT_ASSERT_MAIN_QUEUE();
    messageCenter_ = std::move(center);
    if (messageCenter_) messageCenter_->setDelegate(weak_from_this());
}

void QVTPlaybackManager::fetchResource() {
    QVT_ASSERT_MAIN_QUEUE();
    downloader_ = downloaderFactory_ ? downloaderFactory_() : nullptr;
    // Raised before the downloader is checked, so even a fetch that cannot begin makes the answers
    // of an earlier one stale.
    const std::uint64_t generation = ++fetchGeneration_;
    if (!downloader_) {
        if (auto d = delegate_.lock()) d->playbackManagerOnFetchResourceCompleted(*this, false);
        return;
    }
    struct Pending {
        int left = 2;
        std::optional<QVTError> error;  // the first failure
    };
    // Both downloads share this counter and the first error. Whichever answers last finds the
    // count at zero and finishes the fetch, so their order does not matter.
    auto pending = std::make_shared<Pending>();
    auto finish = [weak = weak_from_this(), pending, generation](const QVTError* error) {
        if (error && !pending->error) pending->error = *error;
        if (--pending->left > 0) return;
        auto self = weak.lock();
        if (!self || self->fetchGeneration_ != generation) return;
        // A failed download is a failed replay, never an empty one reported as ready.
        const bool ok = !pending->error;
        if (ok) {
            self->fetchResourceSucess_ = true;
            self->prepare();
        } else {
            QVT_LOG_ERROR(self->logger_, "QVTPlaybackManager fetchResource failed: {} {} {}", pending->error->domain(),
                          pending->error->code(), pending->error->descriptionWithCauses());
        }
        if (auto d = self->delegate_.lock()) d->playbackManagerOnFetchResourceCompleted(*self, ok);
    };
    // A superseded fetch's answers leave the model to the newer fetch (and to a replay made from it).
    downloader_->fetchActionLog(
        [weak = weak_from_this(), finish, generation](Result<std::vector<QVTPlaybackActionLogItem>> items) {
            // The model is filled before finish() runs, because the second answer's finish() goes
            // straight into prepare(), which reads both the logs and the videos.
            if (auto self = weak.lock(); self && items && self->fetchGeneration_ == generation)
                self->model_.setupActionLogModels(std::move(*items));
            finish(items.error());
        });
    downloader_->fetchPlaybackVideo(
        [weak = weak_from_this(), finish, generation](Result<std::vector<QVTPlaybackVideoItem>> items) {
            if (auto self = weak.lock(); self && items && self->fetchGeneration_ == generation)
                self->model_.setupReplayVideoModels(std::move(*items));
            finish(items.error());
        });
}

// The class's end as recorded: the end-class item of the last log, else its latest item (0 without
// either). A damaged item stamped far ahead must not stretch the replay when the class's end is known.
static std::uint64_t playbackLastActionTime(QVTPlaybackModel& model) {
    if (model.actionLogModels.empty()) return 0;
    auto& last = *model.actionLogModels.back();
    // The last file is loaded only for this scan and returned to its former state, so a long log
    // does not stay in memory because of it.
    const bool wasCached = last.cached;
    if (!wasCached) last.cacheData();
    std::uint64_t latest = 0, ended = 0;
    for (const auto& item : last.actionItems) {
        if (item->timestamp <= 0) continue;
        const auto time = static_cast<std::uint64_t>(item->timestamp);
        latest = std::max(latest, time);
        if (dynamic_cast<const QVTEndClassActionItem*>(item.get())) ended = std::max(ended, time);
    }
    if (!wasCached) last.cleanData();
    return ended ? ended : latest;
}

// No class runs a day: a longer replay comes from a damaged log.
static constexpr std::uint64_t kPlaybackLongestClassMs = 24ull * 3600 * 1000;

// The start comes first because the cap on the class's end and the replay length are both measured
// from it. A start of 1,000,000 caps the end at 87,400,000.
void QVTPlaybackManager::prepare() {
    model_.startActionTimestamp = findStartpoint();
    // The replay runs to the class's end, past the end of the teacher's recording if the class went on.
    const auto classEnd = std::min(playbackLastActionTime(model_), model_.startActionTimestamp + kPlaybackLongestClassMs);
    model_.playbackTime = qvtPlaybackLength(model_.baselineUserVideoModel(), model_.startActionTimestamp, classEnd);
    if (timelineFactory_) {
        videoManager_ = timelineFactory_(model_.startActionTimestamp, model_.playbackTime, model_.userVideoModels,
                                         model_.baselineUserVideoModel(), model_.baselineUid);
    }
    if (videoManager_) videoManager_->setDelegate(weak_from_this());
    // Only a timeline that can also show users' videos is handed to the playing view model;
    // another kind still drives the clock and the actions.
    if (auto shows = std::dynamic_pointer_cast<QVTPlaybackVideoManaging>(videoManager_))
        if (auto playing = playingVM_.lock()) playing->setUpVideoManager(shows);
    // Everything logged up to the start is sent at once, so the replay opens with the state the
    // class had by then. Later dispatching goes on from the item after these.
    disapatchActionBeforeTime(model_.startActionTimestamp);
}

// The three rules are tried in order and a result of 0 means none applied. The search moves the
// shared read position and unloads files, hence the reset between the first two rules and again
// before returning.
std::uint64_t QVTPlaybackManager::findStartpoint() {
    std::uint64_t start = 0;
    // 1. The first "start" item.
    for (auto* file = model_.currentLogModel(); file && !start; file = model_.gotoNextLogModel()) {
        if (!file->cached) file->cacheData();
        for (auto item = file->currentActionItem(); item; item = file->gotoNextItem()) {
            if (dynamic_cast<const QVTStartClassActionItem*>(item.get())) {
                start = static_cast<std::uint64_t>(item->timestamp);
                break;
            }
        }
        if (start) break;
        file->cleanData();
    }
    // 2. After a join while the class ran, the last "addStream" of the file holding the first one.
    if (!start) {
        model_.resetActionLogModels();
        std::uint64_t joinTime = 0;
        for (auto* file = model_.currentLogModel(); file; file = model_.gotoNextLogModel()) {
            if (!file->cached) file->cacheData();
            for (auto item = file->currentActionItem(); item; item = file->gotoNextItem()) {
                // joinTime carries over from file to file, so the join may lie in an earlier file
                // than the stream. With a join at 1000 and "addStream" items at 1500 and 4000 in
                // one file, the start is 4000, and later files are not read.
                if (!joinTime) {
                    if (const auto* join = dynamic_cast<const QVTJoinActionItem*>(item.get());
                        join && isInClassJoin(*join))
                        joinTime = static_cast<std::uint64_t>(join->timestamp);
                } else if (const auto* m = dynamic_cast<const QVTMessageActionItem*>(item.get());
                           m && isAddStream(*m)) {
                    start = static_cast<std::uint64_t>(m->timestamp);
                }
            }
            file->cleanData();
            if (start) break;
        }
    }
    // 3. The baseline user's first file.
    if (!start) {
        const auto& baseline = model_.baselineUserVideoModel();
        if (!baseline.empty()) start = baseline.front().beginTime;
    }
    QVT_LOG_INFO(logger_, "QVTPlaybackManager findStartpoint, startTimestamp:{}", start);
    model_.resetActionLogModels();
    return start;
}

// Sends the items from the read position up to and including `time`, then stays on the first later
// one. With items at 1000, 2000 and 3000, a call for 2000 sends two, and the next call resumes at
// 3000. An earlier `time` sends nothing again; repeating items takes a reset first.
void QVTPlaybackManager::disapatchActionBeforeTime(std::uint64_t time) {
    QVT_ASSERT_MAIN_QUEUE();
    for (auto* file = model_.currentLogModel(); file; file = model_.gotoNextLogModel()) {
        if (!file->cached) file->cacheData();
        for (auto item = file->currentActionItem(); item; item = file->gotoNextItem()) {
            if (static_cast<std::uint64_t>(item->timestamp) > time) return;
            dispatchAction(*item);
        }
        // A file is unloaded once all its items are sent, so the replay holds on to little of a
        // long log.
        file->cleanData();
    }
}

void QVTPlaybackManager::dispatchAction(const QVTPlaybackActionItem& item) {
    // Without a message centre the item is dropped, yet the caller's read position still moves on.
    // The centre must therefore be set before the fetch completes, or the items up to the start
    // are lost to it.
    if (!messageCenter_) return;
    messageCenter_->dispatchAction(item);
    if (const auto* m = dynamic_cast<const QVTMessageActionItem*>(&item)) avdocumentMessageFilter_.filter(*m);
}

// Tells the message centre about playing or pausing with a made-up message from the local user. It
// bypasses dispatchAction(), so the notice never enters the document filter.
void QVTPlaybackManager::sendPlayStateChanged(bool playing) {
    if (!messageCenter_) return;
    QVTMessageActionItem notice{std::string_view{}};
    notice.message = boost::json::serialize(boost::json::object{{"api", "replayControl"}, {"state", playing}});
    notice.userID = user_.uid();
    messageCenter_->dispatchAction(notice);
}

void QVTPlaybackManager::play() {
    QVT_ASSERT_MAIN_QUEUE();
    if (videoManager_) videoManager_->start();
    sendPlayStateChanged(true);
}

void QVTPlaybackManager::pause() {
    QVT_ASSERT_MAIN_QUEUE();
    if (videoManager_) videoManager_->stop();
    sendPlayStateChanged(false);
}

// The log position, the document filter and the message centre's state go back together. Rewinding
// the log alone would replay the early items on top of what they had already produced.
void QVTPlaybackManager::resetReplayedState() {
    model_.resetActionLogModels();
    avdocumentMessageFilter_.reset();
    if (messageCenter_) messageCenter_->resetPlaybackStatus();
}

void QVTPlaybackManager::seekBegin(bool backward) {
    QVT_ASSERT_MAIN_QUEUE();
    QVT_LOG_INFO(logger_, "QVTPlaybackManager seekBegin:{}", backward);
    // True here means the replayed state is already reset for this drag, so seek() does not reset
    // it a second time.
    seekingForward_ = backward;
    if (backward) resetReplayedState();
    pause();
}

void QVTPlaybackManager::seek(double fraction) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!(fraction >= 0)) fraction = 0;  // NaN too
    if (fraction > 1) fraction = 1;
    // A replay of 3,600,000 ms and a fraction of 0.25 give a target of 900,000 ms.
    const auto target = static_cast<std::uint64_t>(static_cast<double>(model_.playbackTime) * fraction);
    if (!videoManager_) return;
    // A drag begun as forward may still end up behind the current progress. The first such move
    // resets the state, once per drag; the actions themselves wait for seekEnd(), which sends them
    // up to the final position.
    if (!seekingForward_ && videoManager_->progress() > target) {
        resetReplayedState();
        seekingForward_ = true;
    }
    videoManager_->seek(target);
}

void QVTPlaybackManager::seekEnd() {
    QVT_ASSERT_MAIN_QUEUE();
    if (videoManager_) {
        // Catching up on the log comes first because it feeds the filter that seekAVDocument()
        // then queries. Playing starts last, and does so even if the replay was paused before the
        // drag.
        disapatchActionBeforeTime(videoManager_->currentTime());
        seekAVDocument();
    }
    play();
}

void QVTPlaybackManager::seekAVDocument() {
    if (!videoManager_ || !messageCenter_) return;
    // These go directly to the message centre, since sending them through dispatchAction() would
    // feed the filter its own messages.
    for (const auto& item :
         avdocumentMessageFilter_.seekMessagesForTime(static_cast<std::int64_t>(videoManager_->currentTime())))
        messageCenter_->dispatchAction(item);
}

void QVTPlaybackManager::actionPlaybackMessageCenterRequestAVDocSyncWithDocID(QVTActionPlaybackMessageCenter&,
                                                                             const std::string& docID) {
    if (!isPlaying() || !messageCenter_) return;
    // Answers a request for one document, so only messages for `docID` at the current time are
    // sent.
    for (const auto& item : avdocumentMessageFilter_.seekMessagesForTime(
             static_cast<std::int64_t>(videoManager_->currentTime()), docID))
        messageCenter_->dispatchAction(item);
}

void QVTPlaybackManager::playbackVideoManagerOnTimeEvent(QVTPlaybackTimeline& manager, std::uint64_t time) {
    const std::uint64_t progress = manager.progress();
    // Logs about once per 10 s of progress when ticks come every 100 ms: 20,050 leaves 50 and is
    // logged, 20,150 leaves 150 and is not.
    if (progress % 10000 <= 99) {
        QVT_LOG_INFO(logger_, "playbackVideoManager currentTime={} progress={}:{:2}:{:2}",
                     time, progress / 3600000, progress / 1000 % 3600 / 60, progress / 1000 % 60);
    }
    disapatchActionBeforeTime(time);
    if (auto d = delegate_.lock()) d->playbackManagerOnTimeEvent(*this, manager.progress());
}

void QVTPlaybackManager::playbackVideoManagerOnEndEvent(QVTPlaybackTimeline&, std::uint64_t time) {
    QVT_LOG_INFO(logger_, "QVTPlaybackManager onEndEvent, endTime:{}", time);
    // What was recorded between the last tick and the end still plays.
    disapatchActionBeforeTime(time);
    pause();
    // Rewinds the log so that another run starts from the first item. It follows the last
    // dispatch, which needs the old position, and precedes the delegate's call, which may start
    // playing again.
    model_.resetActionLogModels();
    if (auto d = delegate_.lock()) d->playbackManagerOnPlaybackEnded(*this);
}

void QVTPlaybackManager::playbackVideoManagerOnLoadingEvent(QVTPlaybackTimeline&, std::uint64_t) {
    if (auto d = delegate_.lock()) d->playbackManagerOnPlaybackLoading(*this);
}

void QVTPlaybackManager::playbackVideoManagerOnLoadedEvent(QVTPlaybackTimeline&, std::uint64_t) {
    if (auto d = delegate_.lock()) d->playbackManagerOnPlaybackLoaded(*this);
    // Once loading is over, the documents are brought to the clock again; a paused replay leaves
    // this to seekEnd().
    if (isPlaying()) seekAVDocument();
}

// The error is only logged and passed on: the timeline is not paused here, so stopping or retrying
// is up to the delegate.
void QVTPlaybackManager::playbackVideoManagerOnError(QVTPlaybackTimeline&, std::int64_t code) {
    QVT_LOG_ERROR(logger_, "QVTPlaybackManager onError, code:{}", code);
    if (auto d = delegate_.lock()) d->playbackManagerOnPlaybackError(*this, code);
}

}  // namespace qvt
