#include "LiveUI/Playback/QVTPlaybackViewModel.h"

#include "Base/HTTP/QVTHTTPService.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/Report/QVTDataReporter.h"
#include "LiveUI/Playback/QVTPlaybackInteractionMarkers.h"
#include "LiveUI/Playback/QVTPlaybackViews.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "PlayerSDK/AVPlayer/QVTAVPlayer.h"
#include "PlayerSDK/Player/QVTPlayer.h"
#include "PlayerSDK/QVTTXVodPlayer/QVTTXVodPlayer.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/UIButton.h"

#include <boost/json/serialize.hpp>

#include <cctype>
#include <charconv>
#include <cmath>

namespace qvt {
namespace {

constexpr const char* kTipBuffering = "视频正在缓冲中...";
constexpr const char* kTipWatch = "点击观看回放";

// The player's milliseconds as whole seconds; none for a time it does not know.
std::optional<std::uint64_t> wholeSeconds(double milliseconds) {
    if (!std::isfinite(milliseconds) || milliseconds < 0) return std::nullopt;
    return static_cast<std::uint64_t>(milliseconds / 1000);
}

// The address without its query and fragment, for the log: a signed address carries its signature there.
std::string forLog(const std::string& url) {
    const auto cut = url.find_first_of("?#");
    return cut == std::string::npos ? url : url.substr(0, cut) + "?…";
}

float rateForSpeed(int index) {
    switch (index) {
        case 2: return 1.25f;
        case 3: return 1.5f;
        case 4: return 2.0f;
        default: return 1.0f;
    }
}

}  // namespace

struct QVTPlaybackViewModel::Impl : QVTPlayerDelegate, std::enable_shared_from_this<Impl> {
    QVTPlaybackViewModel* owner = nullptr;
    QVTClassRoomContextPtr context;
    std::weak_ptr<QVTPlaybackViewModelDelegate> delegate;
    std::vector<std::string> vodUrls;
    std::optional<std::string> currentUrl;
    unsigned playerType = 0;
    int speedIndex = 1;
    bool playing = false;
    bool playingWhenBackgrounded = false;
    std::uint64_t currentSeconds = 0, totalSeconds = 0, bufferSeconds = 0;
    std::uint64_t changeSeconds = 0;
    TimeInterval beginPrepareTime = 0;
    std::shared_ptr<QVTPlayer> player;
    std::shared_ptr<QVTPlaybackVideoView> video;
    std::shared_ptr<QVTPlaybackCoverView> cover;
    std::shared_ptr<QVTPlaybackControlView> control;
    std::shared_ptr<UIView> videoAsView, coverAsView, controlAsView;
    QVTPlaybackInteractionMarkers markers;
    std::optional<Clock::TimerId> pollTimer;
    std::vector<Disposable> observations;
    std::vector<URLSessionTaskPtr> tasks;

    // ---- Services ----
    ClockPtr clock() const { return context->services.clock ? context->services.clock : currentClock(); }
    std::int64_t reportPlayerType() const { return playerType == 3 ? 3 : 1; }
    template <class Event>
    void report(const Event& event) {
        if (context->services.reporter) context->services.reporter->reportKeyEvent(event);
    }
    template <class F>
    void tell(F f) {
        auto d = delegate.lock();
        if (d && owner) f(*d, *owner);
    }
    void log(const std::string& line) {
        if (context->services.core.logger) QVT_LOG_WARN(context->services.core.logger, "{}", line);
    }

    // ---- Player ----
    void makePlayer() {
        player = QVTPlayer::initWithPlayerSdk(playerType == 0 ? QVTPlayerSdkSystem : QVTPlayerSdkTencentVod, 0);
        if (auto av = std::dynamic_pointer_cast<QVTAVPlayer>(player); av && context->services.notificationCenter)
            av->setNotificationCenter(context->services.notificationCenter.get());
        player->create(video->playerContainerView());
        player->loadURL(currentUrl);
        player->setDelegate(shared_from_this());
    }
    bool isSystemPlayer() const { return static_cast<bool>(std::dynamic_pointer_cast<QVTAVPlayer>(player)); }

    void play() {
        if (!player) return;
        player->play();
        player->setRate(rateForSpeed(speedIndex));
        playing = true;
        control->setPlaying(true);
        report(QVTDataReportPlayBackPlay::initWithPlayerType(reportPlayerType()));
        tell([](auto& d, auto& vm) { d.playbackViewModelStartPlay(vm); });
    }
    void pause() {
        report(QVTDataReportPlayBackPause::initWithPlayerType(reportPlayerType()));
        if (player) player->pause();
        playing = false;
        control->setPlaying(false);
        tell([](auto& d, auto& vm) { d.playbackViewModelPause(vm); });
    }
    void backToFirstFrame() {
        if (!player) return;
        player->seekToTime(0);
        player->pause();
        playing = false;
        control->setPlaying(false);
    }
    void coverPlay() {
        cover->setHidden(true);
        if (player && (player->status() == QVTPlayerStatusEnded || player->status() == QVTPlayerStatusReady))
            backToFirstFrame();
        if (!playing) {
            report(QVTDataReportPlayBackReplay::initWithPlayerType(reportPlayerType()));
            play();
        }
    }
    void seekTo(std::uint64_t s) {
        if (!player) return;
        if (player->isPlaying()) player->pause();
        player->seekToTime(static_cast<double>(s) * 1000);
        currentSeconds = s;
        if (std::dynamic_pointer_cast<QVTTXVodPlayer>(player))
            player->setStartTime(static_cast<double>(s) * 1000);
        else
            player->play();
        control->setTimes(currentSeconds, totalSeconds);
        markers.update(static_cast<double>(currentSeconds));
    }

    void readyStep(double totalMilliseconds) {
        cover->setTipText(kTipWatch);
        const auto waited = static_cast<std::int64_t>((clock()->now() - beginPrepareTime) * 1000);
        report(QVTDataReportPlayBackWaitReplayTime::initWithDuration(waited, reportPlayerType()));
        if (auto t = wholeSeconds(totalMilliseconds); t && *t > 0) {
            totalSeconds = *t;
            control->setTimes(currentSeconds, totalSeconds);
        }
        cover->hideTipLabel(true);
        cover->hidePlayButton(false);
    }
    void endStep() {
        report(QVTDataReportPlayBackPlayend::initWithPlayerType(reportPlayerType()));
        cover->hidePlayButton(false);
        cover->hideTipLabel(true);
        cover->setHidden(false);
        if (auto parent = cover->superview()) parent->bringSubviewToFront(cover.get());
        // The bar shows play again: the video is no longer playing.
        playing = false;
        control->setPlaying(false);
        markers.reset();
        tell([](auto& d, auto& vm) { d.playbackViewModelFinished(vm); });
    }

    void playerStatusChange(QVTPlayer& from, unsigned status) override {
        if (&from != player.get()) return;
        switch (status) {
            case QVTPlayerStatusPrepared:
            case QVTPlayerStatusReady:
                if (changeSeconds != 0) {
                    player->seekToTime(static_cast<double>(changeSeconds) * 1000);
                    changeSeconds = 0;
                }
                readyStep(player->totalTime());
                break;
            case QVTPlayerStatusSeekFinished:
                if (isSystemPlayer()) play();
                break;
            case QVTPlayerStatusEnded: endStep(); break;
            case QVTPlayerStatusFailed: tell([](auto& d, auto& vm) { d.playbackViewModelPlayFailed(vm); }); break;
            default: break;
        }
    }
    void playerToast(QVTPlayer&, const std::string& text) override {
        if (context->services.util) context->services.util->showToastWithText(text, video);
    }

    // ---- Poll ----
    void schedulePoll() {
        std::weak_ptr<Impl> weak = weak_from_this();
        auto executor = context->services.mainExecutor ? context->services.mainExecutor : MainQueue::shared();
        pollTimer = clock()->schedule(clock()->now() + 1, executor, [weak] {
            if (auto self = weak.lock()) self->tick();
        });
    }
    void tick() {
        pollTimer.reset();
        if (player && player->isPlaying()) {
            if (auto b = wholeSeconds(player->bufferDuration())) bufferSeconds = *b;
            if (auto c = wholeSeconds(player->currentTime())) currentSeconds = *c;
            if (auto t = wholeSeconds(player->totalTime()); t && *t != totalSeconds) totalSeconds = *t;
            control->setTimes(currentSeconds, totalSeconds);
            markers.update(static_cast<double>(currentSeconds));
        }
        schedulePoll();
    }

    // ---- Interaction list ----
    void requestInteractionList() {
        auto http = context->services.core.http;
        auto manager = context->services.roomManager;
        if (!http || !manager || !context->classInfo) return;
        // The lesson is the room id read as a number; a room id that is not one names no lesson.
        const std::string roomId = context->classInfo->roomID.value_or("");
        std::int64_t lesson = 0;
        auto [end, ec] = std::from_chars(roomId.data(), roomId.data() + roomId.size(), lesson);
        if (roomId.empty() || ec != std::errc() || end != roomId.data() + roomId.size()) return;
        std::string url = manager->urls().kAPIServiceAddressOFAfterInteraction();
        if (url.empty()) return;
        if (context->services.util) url += "?trace_id=" + escapedForQuery(context->services.util->traceId());
        URLRequest request(url);
        request.HTTPMethod = "POST";
        request.setValue("application/json", "Content-Type");
        const auto& token = context->currentUserInfo ? context->currentUserInfo->token : std::optional<std::string>();
        // No token, no header: "Bearer " with nothing after it would only be refused.
        if (token && !token->empty()) request.setValue("Bearer " + *token, "Authorization");
        request.HTTPBody = boost::json::serialize(boost::json::object{{"lessonId", lesson}});
        std::weak_ptr<Impl> weak = weak_from_this();
        tasks.push_back(http->dataTaskWithRequest(
            std::move(request), nullptr, nullptr,
            [weak](const HTTPURLResponse&, const boost::json::value& reply) {
                auto self = weak.lock();
                const auto* o = reply.if_object();
                if (!self || !o) return;
                auto data = o->find("data");
                if (data == o->end()) return;
                auto spans = QVTPlaybackInteractionMarkers::spansFromList(data->value());
                self->control->setInteractionSpans(spans);
                self->markers.setSpans(std::move(spans));
                self->markers.update(static_cast<double>(self->currentSeconds));
            },
            nullptr));
    }

    // ---- Address check ----
    void checkAddress(const std::string& url) {
        auto http = context->services.core.http;
        if (!http) return;
        URLRequest request(url);
        request.HTTPMethod = "HEAD";
        request.timeoutInterval = 15;
        std::weak_ptr<Impl> weak = weak_from_this();
        tasks.push_back(http->dataTaskWithRequest(std::move(request), nullptr, nullptr, nullptr,
                                                  [weak, url](const QVTError&) {
                                                      auto self = weak.lock();
                                                      if (!self) return;
                                                      self->log("video inexist url=" + forLog(url));
                                                      self->tell([](auto& d, auto& vm) {
                                                          d.playbackViewModelVideoInexistence(vm);
                                                      });
                                                  }));
    }

    // ---- Background ----
    void observeApplication() {
        auto center = context->services.notificationCenter;
        if (!center) return;
        auto self = shared_from_this();
        observations.push_back(center->addObserver(self, std::string(UIApplicationDidEnterBackgroundNotification),
                                                   [](Impl& me, const Notification&) { me.didEnterBackground(); }));
        observations.push_back(center->addObserver(self, std::string(UIApplicationDidBecomeActiveNotification),
                                                   [](Impl& me, const Notification&) { me.didBecomeActive(); }));
    }
    bool finishedOrFailed() const {
        return player && (player->status() == QVTPlayerStatusEnded || player->status() == QVTPlayerStatusFailed);
    }
    void didEnterBackground() {
        saveProgress();
        playingWhenBackgrounded = playing;
        if (!finishedOrFailed() && playing) pause();
    }
    void didBecomeActive() {
        // Only what was playing plays again: a video the student had paused stays paused.
        if (!finishedOrFailed() && playingWhenBackgrounded) play();
        playingWhenBackgrounded = false;
    }

    void saveProgress() {
        if (currentSeconds == 0 || totalSeconds == 0) return;
        if (auto defaults = context->services.userDefaults)
            defaults->setInteger(static_cast<std::int64_t>(currentSeconds), owner ? owner->resumeKey() : "");
    }

    void end() {
        if (pollTimer) clock()->cancel(*pollTimer);
        pollTimer.reset();
        for (auto& o : observations) o.dispose();
        observations.clear();
        for (auto& t : tasks)
            if (t) t->cancel();
        tasks.clear();
    }
};

QVTPlaybackViewModel::QVTPlaybackViewModel(CGRect frame, std::string playUrlStr, std::vector<std::string> vodUrls,
                                           QVTClassRoomContextPtr context,
                                           std::weak_ptr<QVTPlaybackViewModelDelegate> delegate)
    : impl_(std::make_shared<Impl>()) {
    auto& m = *impl_;
    m.owner = this;
    m.context = context ? std::move(context) : std::make_shared<QVTClassRoomContext>();
    m.delegate = std::move(delegate);
    if (auto defaults = m.context->services.userDefaults) m.playerType = defaults->boolForKey(kPlayerTypeKey) ? 3 : 0;
    for (auto& url : vodUrls)
        if (isPlayableAddress(url)) m.vodUrls.push_back(escapedForQuery(url));
    m.video = std::make_shared<QVTPlaybackVideoView>(frame, m.context);
    m.cover = std::make_shared<QVTPlaybackCoverView>(frame, m.context);
    m.control = std::make_shared<QVTPlaybackControlView>(frame, m.context);
    m.videoAsView = m.video;
    m.coverAsView = m.cover;
    m.controlAsView = m.control;
    m.cover->hideTipLabel(false);
    m.cover->hidePlayButton(true);
    m.cover->setTipText(kTipBuffering);

    std::weak_ptr<Impl> weak = impl_;
    m.cover->onPlay = [weak] {
        if (auto self = weak.lock()) self->coverPlay();
    };
    m.control->onPlayOrPause = [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->playing) self->pause();
        else self->play();
    };
    m.control->onSeek = [weak](std::uint64_t s) {
        if (auto self = weak.lock()) self->seekTo(s);
    };
    m.control->onProtectionEye = [weak](bool open) {
        if (auto self = weak.lock()) self->tell([open](auto& d, auto&) { d.openProtectionEyeBtn(open); });
    };
    m.markers.onStart = [weak](const boost::json::object& marker) {
        if (auto self = weak.lock()) self->tell([&marker](auto& d, auto&) { d.startPlaybackViewInteraction(marker); });
    };
    m.markers.onStop = [weak](const boost::json::object& marker) {
        if (auto self = weak.lock()) self->tell([&marker](auto& d, auto&) { d.stopPlaybackViewInteraction(marker); });
    };

    // An address the player may not open (a file, another scheme, no host) is never handed to it.
    if (!isPlayableAddress(playUrlStr)) {
        m.log("video inexist url=" + forLog(playUrlStr));
        m.cover->setTipText("非常遗憾，该视频无法播放!");
        m.tell([](auto& d, auto& vm) { d.playbackViewModelVideoInexistence(vm); });
        return;
    }
    const std::string url = escapedForQuery(playUrlStr);
    m.checkAddress(url);
    m.currentUrl = url;
    m.makePlayer();
    m.beginPrepareTime = m.clock()->now();
    m.tell([](auto& d, auto& vm) { d.playbackViewModelVideoURLFetched(vm); });
    m.schedulePoll();
    m.requestInteractionList();
    m.coverPlay();
    if (auto defaults = m.context->services.userDefaults) {
        const std::int64_t resume = defaults->integerForKey(resumeKey());
        if (resume > 1) seekToTime(static_cast<std::uint64_t>(resume));
    }
    m.observeApplication();
}

QVTPlaybackViewModel::~QVTPlaybackViewModel() {
    auto& m = *impl_;
    m.end();
    if (m.player) {
        // The delegate is not told: this object is going away.
        m.report(QVTDataReportPlayBackPause::initWithPlayerType(m.reportPlayerType()));
        m.player->pause();
        m.player->setDelegate(nullptr);
        m.player->destory();
    }
    m.markers.onStart = nullptr;
    m.markers.onStop = nullptr;
    m.owner = nullptr;
}

const std::shared_ptr<UIView>& QVTPlaybackViewModel::playbackVideoView() { return impl_->videoAsView; }
const std::shared_ptr<UIView>& QVTPlaybackViewModel::playbackControlView() { return impl_->controlAsView; }
const std::shared_ptr<UIView>& QVTPlaybackViewModel::playbackCoverView() { return impl_->coverAsView; }

void QVTPlaybackViewModel::play() { impl_->play(); }
void QVTPlaybackViewModel::pause() { impl_->pause(); }
bool QVTPlaybackViewModel::isPlaying() const { return impl_->playing; }
void QVTPlaybackViewModel::destroyPlayer() {
    if (impl_->player) impl_->player->destory();
}
void QVTPlaybackViewModel::saveProgress() { impl_->saveProgress(); }
void QVTPlaybackViewModel::seekToTime(std::uint64_t seconds) { impl_->seekTo(seconds); }

std::string QVTPlaybackViewModel::resumeKey() const {
    const auto& c = *impl_->context;
    const std::string room = c.classInfo ? c.classInfo->roomID.value_or("") : std::string();
    const std::string user = c.currentUserInfo ? c.currentUserInfo->uid.value_or("") : std::string();
    return room + "-" + user;
}
const std::optional<std::string>& QVTPlaybackViewModel::currentUrl() const { return impl_->currentUrl; }
const std::vector<std::string>& QVTPlaybackViewModel::vodUrlList() const { return impl_->vodUrls; }
std::uint64_t QVTPlaybackViewModel::currentSeconds() const { return impl_->currentSeconds; }
std::uint64_t QVTPlaybackViewModel::totalSeconds() const { return impl_->totalSeconds; }
unsigned QVTPlaybackViewModel::playerType() const { return impl_->playerType; }
const std::shared_ptr<QVTPlayer>& QVTPlaybackViewModel::player() const { return impl_->player; }
QVTPlaybackVideoView& QVTPlaybackViewModel::videoView() { return *impl_->video; }
QVTPlaybackCoverView& QVTPlaybackViewModel::coverView() { return *impl_->cover; }
QVTPlaybackControlView& QVTPlaybackViewModel::controlView() { return *impl_->control; }

bool QVTPlaybackViewModel::isPlayableAddress(const std::string& url) {
    std::string scheme;
    const auto colon = url.find("://");
    if (colon == std::string::npos) return false;
    for (char c : url.substr(0, colon)) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https") return false;
    // A host must follow, and nothing in the address may be a control character or a blank.
    const std::size_t host = colon + 3;
    if (host >= url.size() || url[host] == '/' || url[host] == '?' || url[host] == '#' || url[host] == ':')
        return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

std::string QVTPlaybackViewModel::escapedForQuery(const std::string& url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    auto allowed = [](unsigned char c) {
        return std::isalnum(c) || std::string_view("-._~!$&'()*+,;=:@/?").find(static_cast<char>(c)) != std::string_view::npos;
    };
    std::string out;
    for (std::size_t i = 0; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (allowed(c)) {
            out += static_cast<char>(c);
        } else if (c == '%' && i + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
            out += '%';  // an escape already made stays as it is
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

}  // namespace qvt
