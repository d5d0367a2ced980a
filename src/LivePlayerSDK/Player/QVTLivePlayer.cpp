/*
 * Runs live playback over an exchangeable kit: it starts lines, stops them, and moves to another
 * line or replays when one fails. A start resolves the line's URL, arms a connection timer and
 * calls the kit after its delay; the kit's reports then drive the status and the next step. To
 * change lines under a running play, the new line is parked in replace_ and the stop is requested,
 * and the stop report starts it. startGeneration_ lets a stop cancel a start still waiting, and
 * isManulStopPlay_ separates a requested stop from a break. destroy() ends all of this for good.
 */
#include "LivePlayerSDK/Player/QVTLivePlayer.h"

#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/QVTUtils.h"
#include "Base/Logging/Log.h"
#include "Platform/Runtime/MainQueue.h"

#include <algorithm>
#include <cctype>

namespace qvt {

namespace {

std::shared_ptr<QVTLivePlayerLogger> logger() { return QVTLivePlayerLogger::sharedLogger(); }

// Missing, empty and all-whitespace text count as blank alike. The unsigned char matters, since
// isspace is undefined for negative values.
bool blank(const std::optional<std::string>& s) {
    return !s || std::all_of(s->begin(), s->end(), [](unsigned char c) { return std::isspace(c); });
}

// The process's current player, when several players are not allowed.
std::shared_ptr<QVTLivePlayer>& currentPlayer() {
    // A strong reference: in single-player mode the player stays alive until destroy() clears
    // this, even if the caller drops its own.
    static std::shared_ptr<QVTLivePlayer> player;
    return player;
}
bool gAllowsMultiInit = false;

}  // namespace

bool QVTLivePlayer::allowsMultiInit() { return gAllowsMultiInit; }
void QVTLivePlayer::setAllowsMultiInit(bool allows) { gAllowsMultiInit = allows; }

std::shared_ptr<QVTLivePlayer> QVTLivePlayer::initWithContainerView(const std::shared_ptr<UIView>& view,
                                                                    std::shared_ptr<QVTLiveClassInfoModel> classInfo,
                                                                    QVTLivePlayerServices services) {
    QVT_LOG_INFO(logger(), "播放器初始化");
    // The existing player comes back unchanged: the view, class info and services passed now are
    // ignored, and the class info is not even checked.
    if (!gAllowsMultiInit && currentPlayer()) return currentPlayer();
    if (!classInfo || blank(classInfo->appId) || blank(classInfo->appSignKey)) return nullptr;

    // The shared_ptr must exist before the callbacks below are wired, because they take weak
    // references to it.
    auto player = std::shared_ptr<QVTLivePlayer>(new QVTLivePlayer());
    player->classInfo_ = std::move(classInfo);
    player->config_ = QVTLivePlayerConfigModel::defaultPlayerConfig();
    player->services_ = std::move(services);
    // The default ping is made only when the services ask for it and bring none of their own.
    if (!player->services_.ping && player->services_.defaultPing)
        player->services_.ping =
            QVTLivePlayerPing::makeDefault(static_cast<std::int64_t>(player->config_->reportLossDelayTimeInterval));
    // The kit may be null, for instance when the class names an unknown play service. The player
    // is still returned, and its start methods then do nothing or return false.
    player->kit_ = player->services_.kitFactory ? player->services_.kitFactory(*player->classInfo_)
                                                : makeLiveLineKit(*player->classInfo_);
    if (player->kit_) {
        // The player owns the kit and the kit holds these callbacks, so strong references would
        // keep both alive forever.
        std::weak_ptr<QVTLivePlayer> weak = player;
        player->kit_->setReports({
            [weak] { if (auto p = weak.lock()) p->onKitPlaying(); },
            [weak](std::uint32_t code) { if (auto p = weak.lock()) p->onKitStopped(code); },
            [weak](std::int32_t event) { if (auto p = weak.lock()) p->onKitLiveEvent(event); },
        });
    }
    player->createPlayerWithContainerView(view);
    if (player->services_.network) {
        // The watch stays on after the player: the last status carries over to the next player.
        player->services_.network->startListenNetStatus();
        std::weak_ptr<QVTLivePlayer> weak = player;
        player->networkToken_ = player->services_.network->addListener([weak](std::int64_t status) {
            if (auto p = weak.lock()) p->netWorkStatusChanged(status);
        });
    }
    player->log_.firstPlay = true;
    player->statics_.maxBufferingTime = player->config_->maxBufferTime;
    if (auto& ping = player->services_.ping) ping->startPingSocialNetworkWithHost(ping->getRandomSocialNetworkHost());
    // Recorded only at this point, so a refused class info leaves no current player behind.
    if (!gAllowsMultiInit) currentPlayer() = player;
    // A proxy the player opened is closed (and its load given back) before the application ends.
    auto& center = player->services_.notificationCenter ? *player->services_.notificationCenter
                                                        : NotificationCenter::defaultCenter();
    player->terminateObservation_ =
        center.addObserver(player, std::string(UIApplicationWillTerminateNotification),
                           [](QVTLivePlayer& p, const Notification&) { p.closeProxy(); });
    return player;
}

// Releases timers and subscriptions only. Stopping the kit, closing the proxy and uploading the
// logs are done by destroy(), which has to be called for them.
QVTLivePlayer::~QVTLivePlayer() {
    connectTimeout_.cancel();
    brokenLineMove_.cancel();
    terminateObservation_.dispose();
    if (services_.network && networkToken_) services_.network->removeListener(networkToken_);
}

void QVTLivePlayer::setConfigModel(std::shared_ptr<QVTLivePlayerConfigModel> config) {
    if (!config) return;
    config_ = std::move(config);
    // The running stall counter holds the config it was built with, so it must be handed the new
    // one.
    if (bufferCounter_) bufferCounter_->setPlayerConfigModel(config_);
    statics_.maxBufferingTime = config_->maxBufferTime;
}

void QVTLivePlayer::setEnv(std::int64_t env) {
    // The value is read when the proxy control is first made and when logs are uploaded; set it
    // before opening a proxy.
    env_ = env;
    QVT_LOG_INFO(logger(), "设置数据上报环境: {}", env);
}

void QVTLivePlayer::setStreamLines(std::vector<QVTLiveStreamInfoPtr> lines) {
    // With nulls gone here, the loops over all_ can dereference every entry.
    std::erase(lines, nullptr);
    all_ = std::move(lines);
    currentLineIndex_ = 0;
    QVT_LOG_INFO(logger(), "setStreamLines {}", all_.size());
}

void QVTLivePlayer::updateStreamLines(const std::vector<QVTLiveStreamInfoPtr>& lines) {
    QVT_LOG_INFO(logger(), "更新线路状态");
    // The copy shares its line objects with updated_, so a changed flag takes effect at once.
    // Updates accumulate: a line not named in this call keeps its earlier state, and an unknown id
    // is added.
    auto merged = updated_;
    for (const auto& line : lines) {
        if (!line) continue;
        auto it = std::find_if(merged.begin(), merged.end(), [&](const auto& e) { return e->lineId == line->lineId; });
        if (it != merged.end()) (*it)->disabled = line->disabled;
        else merged.push_back(line);
    }
    updated_ = std::move(merged);
}

// Returns the lines not disabled, in their original order, and writes the latest flags back into
// them. The list is rebuilt on each call, so positions shift: with A, B, C and B disabled, C is at
// index 1.
std::vector<QVTLiveStreamInfoPtr> QVTLivePlayer::streamLines() {
    std::vector<QVTLiveStreamInfoPtr> out;
    for (const auto& line : all_) {
        for (const auto& u : updated_)
            if (u->lineId == line->lineId) line->disabled = u->disabled;
        bool dropped = std::any_of(updated_.begin(), updated_.end(),
                                   [&](const auto& u) { return u->lineId == line->lineId && u->disabled; });
        if (!dropped) out.push_back(line);
    }
    return out;
}

// The index refers to the filtered list from streamLines(), not to all_; a disabled or unknown
// line gives -1.
std::int64_t QVTLivePlayer::findStreamIndexByLineId(const QVTLiveStreamInfo& line) {
    auto lines = streamLines();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i]->lineId == line.lineId) return static_cast<std::int64_t>(i);
    return -1;
}

void QVTLivePlayer::createPlayerWithContainerView(const std::shared_ptr<UIView>& view) {
    view_ = view;
    if (kit_) kit_->bindView(view_);
}

void QVTLivePlayer::setPlayerViewContentMode(std::int64_t mode) {
    if (!kit_) return;
    kit_->bindView(view_);
    // Other modes leave the kit's mode alone, though the view has been bound again.
    if (mode == 0 || mode == 1) kit_->setViewMode(mode);
}

// --- starting and stopping ---

void QVTLivePlayer::playWithStreamInfo(const QVTLiveStreamInfoPtr& line) {
    if (!line || destroyed_) return;
    QVT_LOG_INFO(logger(), "playWithStreamInfo url = {} , streamId = {}", line->url, kStreamId);
    // Must be cleared, since the stop report starts a parked line only when the stop was not
    // manual.
    isManulStopPlay_ = false;
    changeLineOverTimesReported_ = false;
    changeLineNum_ = 0;
    if (isPlaying()) {
        // The stop report starts the line: one start, after the old play ended.
        replace_ = line;
        internalStop();
        return;
    }
    // Drops a line parked earlier, so a late stop report cannot start it over this one.
    replace_ = nullptr;
    setPlayerStreamInfo(line);
}

void QVTLivePlayer::setPlayerStreamInfo(const QVTLiveStreamInfoPtr& line) {
    QVT_LOG_INFO(logger(), "setPlayerStreamInfo url = {} , streamId = {}", line->url, kStreamId);
    // The fallback URL is written into the shared line object, so the caller's copy of the pointer
    // sees it too.
    if (line->url.empty()) line->url = config_->streamPullUrl + kStreamId;
    // A move scheduled for the previous line's break must not pull the player off this one.
    brokenLineMove_.cancel();
    last_ = current_;
    current_ = line;
    prepareToPlay();  // every line start counts its own stalls
    auto start = [this, line] {
        playerStartConnect();
        startPlayWithUrls({line->dispatchedUrl});
    };
    // A line played before keeps its resolved URL and skips the dispatch.
    if (!line->dispatchedUrl.empty()) {
        start();
        return;
    }
    std::weak_ptr<QVTLivePlayer> weak = weak_from_this();
    QVTLiveNetDispatcher::dispatchRequestWithStreamInfo(*line, [weak, line](std::optional<std::string> url) {
        if (!url) return;
        dispatchMain([weak, line, url = *url] {
            auto self = weak.lock();
            // The line is compared by pointer: if another was started while this block was queued,
            // the answer is dropped.
            if (!self || self->destroyed_ || self->current_ != line) return;
            line->dispatchedUrl = url;
            self->playerStartConnect();
            self->startPlayWithUrls({url});
        });
    });
}

// True means only that a start was scheduled; whether it plays is known from the kit's reports.
// Just the first URL is checked for being empty, but the whole list goes to the kit.
bool QVTLivePlayer::startPlayWithUrls(const std::vector<std::string>& urls) {
    if (urls.empty() || urls.front().empty()) {
        QVT_LOG_INFO(logger(), "urlArrs is nil");
        return false;
    }
    if (!kit_) return false;
    kit_->bindView(view_);
    std::weak_ptr<QVTLivePlayer> weak = weak_from_this();
    // A start scheduled at generation 4 is dropped if internalStop() has raised the count to 5 by
    // the time the delay ends.
    const auto generation = startGeneration_;
    dispatchAfter(kit_->startDelay(), [weak, urls, generation] {
        auto self = weak.lock();
        // A stop made meanwhile wins over a start still waiting.
        if (!self || self->destroyed_ || generation != self->startGeneration_ || !self->kit_) return;
        self->kit_->startPlay(kStreamId, urls);
    });
    return true;
}

void QVTLivePlayer::prepareToPlay() {
    QVT_LOG_INFO(logger(), "prepareToPlay");
    std::weak_ptr<QVTLivePlayer> weak = weak_from_this();
    // A fresh counter per start keeps stalls of the old play out of the new one. It is owned by
    // the player, hence the weak reference. When it fires, the delegate hears of it and the proxy
    // advice counter gets a record.
    bufferCounter_ = std::make_shared<QVTLivePlayerSeriousBufferCounter>(config_, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->playerEvent(QVTLivePlayerEventSeriousBuffer);
        self->openProxyCounter()->addRecordWithType(QVTLivePlayerOpenProxyCounter::RecordSeriousBuffer);
    });
}

bool QVTLivePlayer::playWithoutNewPing() {
    prepareToPlay();
    // Needs a line whose URL was already resolved; before that it returns false and starts
    // nothing. current_ and last_ stay as they are.
    if (!current_ || current_->dispatchedUrl.empty()) return false;
    return startPlayWithUrls({current_->dispatchedUrl});
}

bool QVTLivePlayer::play() {
    // The ping gets the resolved URL, or none when no line has been resolved yet.
    if (services_.ping)
        services_.ping->startPingServiceWithURL(current_ && !current_->dispatchedUrl.empty()
                                                    ? std::optional<std::string>(current_->dispatchedUrl)
                                                    : std::nullopt);
    return playWithoutNewPing();
}

bool QVTLivePlayer::resume() {
    // Lets a later break be followed by a reconnect again, which stop() had switched off.
    isManulStopPlay_ = false;
    return playWithoutNewPing();
}

void QVTLivePlayer::stop() {
    QVT_LOG_INFO(logger(), "stop");
    // onKitStopped() reads this when the report arrives and then leaves any parked line unstarted.
    isManulStopPlay_ = true;
    internalStop();
}

// Touches neither isManulStopPlay_ nor replace_, so the caller decides what the stop report leads
// to: nothing, or the parked line.
void QVTLivePlayer::internalStop() {
    if (bufferCounter_) bufferCounter_->reset();
    QVT_LOG_INFO(logger(), "internalStop");
    brokenLineMove_.cancel();
    ++startGeneration_;
    // The weak reference keeps a queued stop from prolonging the kit's life; destroy() holds the
    // kit by itself until the stop has run.
    std::weak_ptr<QVTLiveLineKit> kit = kit_;
    dispatchMain([kit] {
        if (auto k = kit.lock()) k->stopPlay(kStreamId);
    });
}

void QVTLivePlayer::setAudioVolume(std::int64_t volume) {
    if (kit_) kit_->setVolume(volume);
}

void QVTLivePlayer::muteAudio(bool mute) {
    QVT_LOG_INFO(logger(), "muteAudio mute = {}", mute ? 1 : 0);
    if (kit_) kit_->mutePlayback(mute);
}

// --- companion operations ---

void QVTLivePlayer::joinChannel(const std::string& channel, const std::string& userId,
                                const std::optional<std::string>& userName) {
    QVT_LOG_INFO(logger(), "QVTZegoLiveStream joinChannel:{} userId:{} userName:{}", channel, userId,
                 userName.value_or("(null)"));
    channel_ = channel;
    std::string name = userName.value_or("");
    // A name of blanks only counts as missing and the user id takes its place. Other names pass
    // unchanged, outer spaces included.
    if (name.find_first_not_of(" \t\r\n") == std::string::npos) {
        QVT_LOG_INFO(logger(), "QVTZegoLiveStream joinChannel nil username");
        name = userId;
    }
    if (kit_) kit_->joinChannel(channel, userId, name);
}

void QVTLivePlayer::leaveChannel() {
    QVT_LOG_INFO(logger(), "QVTZegoLiveStream leaveChannel:{}", channel_);
    if (kit_) kit_->leaveChannel();
}

bool QVTLivePlayer::startPublish(const std::string& streamId) {
    QVT_LOG_INFO(logger(), "QVTZegoLiveStream startPush:{}", streamId);
    // Without a kit the answer is true, the same as from a kit that does not publish.
    return kit_ ? kit_->startPublish(streamId) : true;
}

void QVTLivePlayer::stopPublish() {
    if (kit_) kit_->stopPublish();
    QVT_LOG_INFO(logger(), "QVTZegoLiveStream stopPush");
}

void QVTLivePlayer::startPreview(const std::shared_ptr<UIView>& view, std::int64_t) {
    // A null view never reaches the kit. The unnamed second argument is ignored.
    if (!view) {
        QVT_LOG_INFO(logger(), "QVTXolLiveStream startPreview view is nil");
        return;
    }
    if (kit_) kit_->startPreview(view);
}

void QVTLivePlayer::stopPreview() {
    QVT_LOG_INFO(logger(), "QVTZegoLiveStream stopPreview");
    if (kit_) kit_->stopPreview();
}

void QVTLivePlayer::enableMicrophone(bool on) {
    QVT_LOG_INFO(logger(), "QVTZegoLiveStream enableMicrophone:{}", on ? 1 : 0);
    if (kit_) kit_->enableMicrophone(on);
}

void QVTLivePlayer::enableCamera(bool on) {
    QVT_LOG_INFO(logger(), "QVTZegoLiveStream enableCamera:{}", on ? 1 : 0);
    if (kit_) kit_->enableCamera(on);
}

std::string QVTLivePlayer::getPlayerSDKVersion() { return QVTUtils::getSDKVersion(); }

std::string QVTLivePlayer::getDocument() {
    const auto folder = QVTLiveCoreUtils::getXOLRtcLogpath();
    // An empty string means there is no log folder.
    return folder ? folder->string() : std::string();
}

// --- kit reports ---

void QVTLivePlayer::onKitPlaying() {
    if (destroyed_) return;
    // The line came up, so the connection timer must not fire and move off it.
    connectTimeout_.cancel();
    livePlayStatus_ = kStatusPlaying;
    QVT_LOG_INFO(logger(), "player started");
    tellDelegate([&](QVTLivePlayerDelegate& d) { d.onLivePlayerStatusChanged(*this, kStatusPlaying); });
    QVT_LOG_INFO(logger(), "成功拉直播流");
}

void QVTLivePlayer::onKitStopped(std::uint32_t code) {
    if (destroyed_) return;
    QVT_LOG_INFO(logger(), "------Player, err = {}", code);
    if (code == 1) {
        livePlayStatus_ = kStatusStopped;
        QVT_LOG_INFO(logger(), "player stopped");
        if (bufferCounter_) bufferCounter_->reset();
        brokenLineMove_.cancel();
        // The second half of a line change: the parked line is taken out before it is started, so
        // a second stop report cannot start it again. After a manual stop it stays parked.
        if (!isManulStopPlay_ && replace_) {
            auto line = std::move(replace_);
            replace_ = nullptr;
            setPlayerStreamInfo(line);
        }
        // The delegate is told after the replacement has been set going, so current_ may already
        // be the new line when it hears "stopped".
        tellDelegate([&](QVTLivePlayerDelegate& d) { d.onLivePlayerStatusChanged(*this, kStatusStopped); });
        QVT_LOG_INFO(logger(), "结束拉直播流");
        return;
    }
    if (code == 3) {
        QVT_LOG_INFO(logger(), "err: {}", code);
        return;
    }
    cancelReconnect();
    // The delegate gets 0, not the kit's code, which appears only in the log.
    tellDelegate([&](QVTLivePlayerDelegate& d) { d.onLivePlayerError(*this, 0); });
    // Both conditions are needed: a break under a running play still leads to a reconnect.
    if (livePlayStatus_ == kStatusStopped && isManulStopPlay_) {
        QVT_LOG_INFO(logger(), "播放器在stop状态下不再重连或切换线路");
        return;
    }
    // The line broke under a play: it no longer plays, and the error hook moves on as the player
    // does when a line does not come up. A stop or a line start made meanwhile (the delegate may make
    // one from the error report) wins.
    livePlayStatus_ = kStatusStopped;
    std::weak_ptr<QVTLivePlayer> weak = weak_from_this();
    brokenLineMove_.cancel();  // one move per break, however many reports it gave
    // internalStop() and setPlayerStreamInfo() cancel this handle, which is how a stop or new line
    // made during the delay prevails. The manual flag is checked again when it fires.
    brokenLineMove_ = dispatchAfter(kErrorHookDelay, [weak] {
        auto self = weak.lock();
        if (!self || self->destroyed_ || self->isManulStopPlay_) return;
        self->reconnectForReason(1);
    });
}

void QVTLivePlayer::onKitLiveEvent(std::int32_t event) {
    switch (event) {
        case 1: QVT_LOG_INFO(logger(), "重试拉流 {}", kStreamId); break;
        case 2: QVT_LOG_INFO(logger(), "重试拉流成功 {}", kStreamId); break;
        case 5: QVT_LOG_INFO(logger(), "拉流临时中断. {}", kStreamId); break;
        case 7:
            QVT_LOG_INFO(logger(), "拉流视频卡顿. {}", kStreamId);
            // Event 7 opens a stall and event 8 closes it.
            if (bufferCounter_) bufferCounter_->startBuffer();
            break;
        case 8:
            QVT_LOG_INFO(logger(), "拉流视频卡顿结束 {}", kStreamId);
            // The counter may have been reset or replaced since the stall began, so an end without
            // an open stall is skipped.
            if (bufferCounter_ && bufferCounter_->isBuffering()) bufferCounter_->endBuffer();
            break;
        default: break;
    }
}

void QVTLivePlayer::netWorkStatusChanged(std::int64_t status) {
    if (destroyed_) return;
    if (status == 1) {
        QVT_LOG_INFO(logger(), "网络恢复");
        playWithoutNewPing();
    } else if (status == 0) {
        QVT_LOG_INFO(logger(), "网络断开");
        // internalStop() rather than stop(), so losing the network is not recorded as a manual
        // stop.
        internalStop();
    }
}

// --- line change, replay and proxy advice ---

void QVTLivePlayer::playerStartConnect() {
    // Only one timer runs at a time: a new start replaces the old wait. It is cancelled when the
    // picture plays or by cancelReconnect().
    connectTimeout_.cancel();
    std::weak_ptr<QVTLivePlayer> weak = weak_from_this();
    connectTimeout_ = dispatchAfter(config_->connectTimeout, [weak] {
        if (auto self = weak.lock(); self && !self->destroyed_) self->playerConnectTimeout();
    });
}

void QVTLivePlayer::cancelReconnect() {
    connectTimeout_.cancel();
    playerWithoutDataUpdateTimes_ = 0;
    QVT_LOG_INFO(logger(), "cancelReconnect");
}

void QVTLivePlayer::reconnectForReason(std::int64_t reason) {
    // Type 1 marks a manual line change. Clearing it makes the failure of that change reported
    // once, not on each later reconnect.
    if (currentConnectType_ == 1) {
        currentConnectType_ = 0;
        playerEvent(QVTLivePlayerEventManualChangeTimeout);
    }
    cancelReconnect();
    playerWithoutDataUpdateTimes_ = 0;
    QVT_LOG_INFO(logger(), "AutoChangeLine 重连/切换线路 reason={}  autoChangeLineEnable={}\n", reason,
                 config_->autoChangeLineEnable ? 1 : 0);
    // A sole enabled line also takes the first branch, where the index wraps back to that same
    // line. Replay is for automatic change being off or no line being enabled.
    if (config_->autoChangeLineEnable && !streamLines().empty()) {
        connectNextLineForReason(reason);
    } else {
        rePlay();
        QVT_LOG_INFO(logger(), "AutoChangeLine 重连 reason={}", reason);
    }
    // Replays and line changes both count. After a report the count goes to 0 and then 1, so with
    // a limit of 3 the next report comes three reconnects later.
    if (playerReplayNumTimes_ == config_->replayFailCallbackTimes) {
        playerEvent(QVTLivePlayerEventReplayLimit);
        playerReplayNumTimes_ = 0;
    }
    ++playerReplayNumTimes_;
}

void QVTLivePlayer::connectNextLineForReason(std::int64_t reason) {
    if (reason != 4) log_.beginDelayTime = 0;
    auto lines = streamLines();
    if (lines.empty()) {
        QVT_LOG_INFO(logger(), "AutoChangeLine no streamLines");
        return;
    }
    const std::int64_t old = currentLineIndex_;
    std::int64_t index = old + 1;
    // Wraps after the last line: index 2 of 3 goes to 0. It also catches an old index beyond a
    // list that has shrunk because lines were disabled.
    if (index < 0 || index >= static_cast<std::int64_t>(lines.size())) index = 0;
    currentLineIndex_ = index;
    // Compared before the increment: counting from 0 with a limit of 3, three changes pass and the
    // fourth raises the event. The flag holds it to once until a manual change or a new play
    // resets both.
    if (static_cast<std::uint64_t>(changeLineNum_) == config_->replayFailCallbackTimes && !changeLineOverTimesReported_) {
        changeLineOverTimesReported_ = true;
        playerEvent(QVTLivePlayerEventChangeLineLimit);
        QVT_LOG_INFO(logger(), "切换线路三次失败");
    }
    ++changeLineNum_;
    // Refers into the local list, so it stays valid even if the delegate sets other lines during
    // the calls below.
    const auto& line = lines[static_cast<std::size_t>(index)];
    autoChangeLineWithStreamInfo(line, reason);
    tellDelegate([&](QVTLivePlayerDelegate& d) {
        d.onLivePlayerAutoChangeLine(*this, reason, current_, index, last_, old);
    });
    QVT_LOG_INFO(logger(), "AutoChangeLine 切换线路 reason={} lineIndex={} lineUrl={} lineId={}", reason, index,
                 line->url, line->lineId);
}

void QVTLivePlayer::autoChangeLineWithStreamInfo(const QVTLiveStreamInfoPtr& line, std::int64_t reason) {
    openProxyCounterAddRecordForReason(reason);
    currentConnectType_ = 2;
    // Must be set before the stop is requested, because the stop report looks for it.
    replace_ = line;
    playerStopToChangeLine(line);
    playerEvent(QVTLivePlayerEventAutoChangeLine);
    QVT_LOG_INFO(logger(), "autoChangeLineWithStreamInfo url = {} , streamId = {}", line->url, kStreamId);
}

void QVTLivePlayer::changeLineWithStreamInfo(const QVTLiveStreamInfoPtr& line) {
    if (!line || destroyed_) return;
    isManulStopPlay_ = false;
    // A line outside the enabled list is still played, but the index stays put and the next
    // automatic change counts on from there.
    if (auto index = findStreamIndexByLineId(*line); index != -1) currentLineIndex_ = index;
    manualChangeLineWithStreamInfo(line);
    QVT_LOG_INFO(logger(), "changeLineWithStreamInfo url = {} , streamId = {}", line->url, kStreamId);
}

void QVTLivePlayer::manualChangeLineWithStreamInfo(const QVTLiveStreamInfoPtr& line) {
    // A manual choice starts the count of automatic changes afresh.
    changeLineOverTimesReported_ = false;
    changeLineNum_ = 0;
    currentConnectType_ = 1;
    replace_ = line;
    playerStopToChangeLine(line);
    QVT_LOG_INFO(logger(), "manualChangeLineWithStreamInfo url = {} , streamId = {}", line->url, kStreamId);
}

void QVTLivePlayer::playerStopToChangeLine(const QVTLiveStreamInfoPtr& line) {
    // Read before the stop, since the stop report sets the status to stopped.
    const bool wasPlaying = isPlaying();
    internalStop();
    if (wasPlaying) return;  // the stop report starts the replacement
    // Nothing plays, so no stop report will start it: start it now, once.
    replace_ = nullptr;
    setPlayerStreamInfo(line);
}

void QVTLivePlayer::rePlay() {
    if (!current_) return;
    // Replays by parking the current line as its own replacement. Once restarted, last_ and
    // current_ are the same line.
    replace_ = current_;
    const bool wasPlaying = isPlaying();
    internalStop();
    QVT_LOG_INFO(logger(), "playerWithURL={}", current_->url);
    if (!wasPlaying) {
        replace_ = nullptr;
        setPlayerStreamInfo(current_);
    }
}

void QVTLivePlayer::openProxyCounterAddRecordForReason(std::int64_t reason) {
    // Reason 1 is what the error hook passes after a break, so a break weighs as a timeout in the
    // proxy advice.
    if (reason == 1 || reason == 2) openProxyCounter()->addRecordWithType(QVTLivePlayerOpenProxyCounter::RecordTimeout);
}

const std::shared_ptr<QVTLivePlayerOpenProxyCounter>& QVTLivePlayer::openProxyCounter() {
    if (!openProxyCounter_) {
        std::weak_ptr<QVTLivePlayer> weak = weak_from_this();
        // Made on first use. The handler holds the player weakly because the player owns the
        // counter.
        openProxyCounter_ = QVTLivePlayerOpenProxyCounter::counterWithHandler([weak](std::int64_t) {
            if (auto self = weak.lock()) self->playerEvent(QVTLivePlayerEventOpenProxy);
        });
    }
    return openProxyCounter_;
}

void QVTLivePlayer::onPlayerDataChanged(const QVTLivePlayerStaticsModel& s) {
    if (s.videoBitRate + s.audioBitRate != 0.0f) {
        // Any data clears the count, so only consecutive empty updates add up to the limit.
        playerWithoutDataUpdateTimes_ = 0;
        return;
    }
    ++playerWithoutDataUpdateTimes_;
    QVT_LOG_INFO(logger(), "AutoChangeLine 数据更新无数据");
    if (playerWithoutDataUpdateTimes_ == config_->dataUpdateTimeout) {
        playerWithoutDataUpdateTimes_ = 0;
        QVT_LOG_INFO(logger(), "AutoChangeLine 数据更新超时");
    }
}

void QVTLivePlayer::playerEvent(std::int64_t event) {
    tellDelegate([&](QVTLivePlayerDelegate& d) { d.onLivePlayerEvent(*this, event, current_, currentLineIndex_); });
}

// --- proxy ---

QVTLivePlayerProxyControl& QVTLivePlayer::proxyControl() {
    if (!proxyControl_) {
        // Takes env_ as it is at this moment; a later setEnv() does not pass through here.
        proxyControl_ = std::make_shared<QVTLivePlayerProxyControl>(services_.proxySettings, env_);
        proxyControl_->setDelegate(std::static_pointer_cast<QVTLivePlayerProxyControlDelegate>(shared_from_this()));
    }
    return *proxyControl_;
}

// Asks only an existing control, so the question itself does not create one.
bool QVTLivePlayer::isProxyOpening() const { return proxyControl_ && proxyControl_->isProxyOpening(); }

void QVTLivePlayer::getProxyConfigurationListWithCompletion(QVTLivePlayerProxyControl::ListCompletion completion) {
    proxyControl().getProxyConfigurationListWithCompletion(std::move(completion));
}

void QVTLivePlayer::openProxyWithConfiguration(const std::optional<QVTLivePlayerProxyConfiguration>& configuration) {
    // Nothing closes a proxy after destroy (the termination watch is gone too): a late open, say from
    // a server list that came back after the class was left, would keep the process's connections
    // hooked through the proxy and the server's load counted.
    if (destroyed_) return;
    proxyControl().openProxyWithConfiguration(configuration);
}

void QVTLivePlayer::closeProxy() {
    if (proxyControl_) proxyControl_->closeProxy();
}

void QVTLivePlayer::openProxyFinishedWithStatus(std::int64_t status) {
    tellDelegate([&](QVTLivePlayerDelegate& d) { d.onLivePlayerOpenProxyFinished(*this, status); });
}

std::string QVTLivePlayer::getPlayerDownloadSpeed() const {
    return QVTLivePlayerPing::getPlayerDownloadSpeed(statics_.videoBitRate, statics_.audioBitRate);
}
std::string QVTLivePlayer::getPlayerFPS() const { return QVTLivePlayerPing::getPlayerFPS(statics_.videoFps); }
std::string QVTLivePlayer::getPlayerPacketLostRate() const {
    return QVTLivePlayerPing::getPlayerPacketLostRate(statics_.videoPacketLostRate);
}

// --- the end ---

void QVTLivePlayer::destroy() {
    if (destroyed_) return;
    QVT_LOG_INFO(logger(), "destory");
    if (services_.network && networkToken_) services_.network->removeListener(networkToken_);
    // Zeroed so that the destructor does not remove the listener a second time.
    networkToken_ = 0;
    internalStop();
    // From here on kit reports and network changes return early, so nothing restarts the play.
    destroyed_ = true;
    connectTimeout_.cancel();
    brokenLineMove_.cancel();
    bufferCounter_.reset();
    if (openProxyCounter_) openProxyCounter_->cancelSeriousBufferCountDelayPerforming();
    // Makes room for the next player in single-player mode. This may drop a shared reference, so
    // the caller must hold its own while destroy() runs.
    if (currentPlayer().get() == this) currentPlayer().reset();
    // Has to come before proxyControl_ is reset below, as closeProxy() does nothing without a
    // control.
    closeProxy();
    if (services_.ping) services_.ping->ping_stopAll();
    proxyControl_.reset();
    terminateObservation_.dispose();
    // The kit (and with it the player's share of a shared kit) goes once the queued stop has run.
    dispatchMain([kit = std::move(kit_)] { (void)kit; });
    // Last, so the log files hold the whole play, the stop included.
    if (services_.makeLogFileUploader) logFileUploader_ = services_.makeLogFileUploader();
    // The uploader is kept in a member so that it outlives this call. Having no factory, or one
    // that returns null, means no upload.
    if (logFileUploader_) {
        const std::optional<std::string> uid = classInfo_->uid;
        logFileUploader_->uploadLivePlayerLogFileWithUid(uid, env_, services_.logUploadCompletion);
        if (config_->autoUploadTMLog) logFileUploader_->uploadTMLogFileWithUid(uid, env_, services_.logUploadCompletion);
    }
}

}  // namespace qvt
