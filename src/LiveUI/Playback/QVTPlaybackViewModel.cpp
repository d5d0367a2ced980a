/*
 * Plays a recorded video for the host: it builds the video view, the cover and the control bar,
 * drives one player at a time and keeps a playback model shared with the bar. Touches from the
 * views and status changes from the player arrive at Impl, which acts on the player, updates the
 * model and tells the host's delegate. start() works in a fixed order: views, address test,
 * player, poll, automatic play, then the saved position. A one-second poll copies the player's
 * times into the model. A change of player or line carries the position over in changeSeconds
 * until the new load is ready.
 */
#include "LiveUI/Playback/QVTPlaybackViewModel.h"

#include "Base/HTTP/QVTHTTPService.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/Report/QVTDataReporter.h"
#include "LiveUI/Playback/QVTPlaybackViews.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Base/Core/StringUtils.h"
#include "PlayerSDK/AVPlayer/QVTAVPlayer.h"
#include "PlayerSDK/Player/QVTPlayer.h"
#include "PlayerSDK/QVTTXVodPlayer/QVTTXVodPlayer.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Reactive/Signal.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/MBProgressHUD.h"
#include "Platform/UIKit/UIButton.h"

#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace qvt {
namespace {

constexpr const char* kTipBuffering = "视频正在缓冲中...";
constexpr const char* kTipWatch = "点击观看回放";

// The player's milliseconds as whole seconds; none for a time it does not know.
std::optional<std::uint64_t> wholeSeconds(double milliseconds) {
    // NaN, infinity and negative times must be refused before the cast, because converting them to
    // an unsigned integer is undefined. A valid time is cut, not rounded: 1999 ms gives 1.
    if (!std::isfinite(milliseconds) || milliseconds < 0) return std::nullopt;
    return static_cast<std::uint64_t>(milliseconds / 1000);
}

// The address without its query and fragment, for the log: a signed address carries its signature there.
std::string forLog(const std::string& url) {
    const auto cut = url.find_first_of("?#");
    // The "?…" shows a reader of the log that something was cut off, and it is the same for a
    // query and a fragment.
    return cut == std::string::npos ? url : url.substr(0, cut) + "?…";
}

constexpr const char* kLineFailed = "非常遗憾，该视频无法播放!";

// The path of an address ("" for none), for whether lines are offered.
std::string pathOf(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return {};
    const auto slash = url.find('/', scheme + 3);
    if (slash == std::string::npos) return {};
    const auto end = url.find_first_of("?#", slash);
    return url.substr(slash, end == std::string::npos ? std::string::npos : end - slash);
}

}  // namespace

// Speed indexes run from 1 to 4, as changeSpeed() cycles them. Index 1 has no case of its own and
// gets normal speed from the default, as does any value outside the range.
float QVTPlaybackViewModel::rateForSpeed(int index) {
    switch (index) {
        case 2: return 1.25f;
        case 3: return 1.5f;
        case 4: return 2.0f;
        default: return 1.0f;
    }
}

// Holds the state and receives the callbacks of the player and the three views. It lives in a
// shared_ptr apart from the view model, so queued work and network replies can hold it weakly and
// notice that it is gone.
struct QVTPlaybackViewModel::Impl : QVTPlayerDelegate,
                                   QVTPlaybackControlViewDelegate,
                                   QVTPlaybackCoverViewDelegate,
                                   QVTPlaybackVideoViewDelegate,
                                   std::enable_shared_from_this<Impl> {
    // ---- What the student does on the cover and the bar ----
    void playbackCoverViewPlayButtonTouched(QVTPlaybackCoverView&) override { coverPlay(); }
    void playbackControlViewPlayOrPauseButtonTouched(QVTPlaybackControlView&) override {
        // The model decides here, not the player, so the button acts on the same state the bar
        // shows.
        if (model.isPlaying()) pause();
        else play();
    }
    void playbackControlViewSeekToTime(QVTPlaybackControlView&, std::uint64_t s) override { seekTo(s); }
    void playbackControlViewChangeSpeedButtonTouched(QVTPlaybackControlView&) override { changeSpeed(); }
    void playbackControlViewChangePlayerAction(QVTPlaybackControlView&) override { changePlayer(); }
    void playbackControlViewChangeRoute(QVTPlaybackControlView&, std::size_t index) override { changeRoute(index); }
    void openProtectionEyeBtn(bool open) override {
        tell([open](auto& d, auto&) { d.openProtectionEyeBtn(open); });
    }
    void startPlaybackViewInteraction(const boost::json::object& marker) override {
        // Capturing the marker by reference is enough because tell() calls the lambda before it
        // returns; a deferred call would need a copy.
        tell([&marker](auto& d, auto&) { d.startPlaybackViewInteraction(marker); });
    }
    void stopPlaybackViewInteraction(const boost::json::object& marker) override {
        tell([&marker](auto& d, auto&) { d.stopPlaybackViewInteraction(marker); });
    }

    // A plain back pointer, set first thing in start() and cleared by the destructor. tell() tests
    // it, so an Impl kept alive a little longer by a running callback no longer reaches the view
    // model.
    QVTPlaybackViewModel* owner = nullptr;
    // Not null once start() has run: a null context from the host is replaced there by an empty
    // one, which is why the methods use it without a test.
    QVTClassRoomContextPtr context;
    std::weak_ptr<QVTPlaybackViewModelDelegate> delegate;
    // The lines on offer, already filtered and escaped. The model gets the same list, so an index
    // from the bar's chooser can be used here directly.
    std::vector<std::string> vodUrls;
    // The escaped address being played; it stays empty when start() refuses the address.
    std::optional<std::string> currentUrl;
    // Index into vodUrls. It moves when a new line has answered, not when the student picks it, so
    // a failed pick can be undone from it.
    std::size_t currentLine = 0;
    // Set by the constructor that takes no line list. It makes saveProgress() give the delegate a
    // percentage besides storing the seconds.
    bool recordCls = false;
    // The ready step runs once per load: a player reporting both "prepared" and "ready" is one load.
    bool readyHandled = false;
    std::string hint;
    // The playback state the views observe: every change goes through it.
    std::shared_ptr<QBUPlaybackModel> modelPtr = std::make_shared<QBUPlaybackModel>();
    // Must stay declared after modelPtr: members are initialised in order of declaration, and this
    // reference binds to what modelPtr points to.
    QBUPlaybackModel& model = *modelPtr;
    // 0 is the system player and 3 the Tencent one. The user defaults keep it as a boolean, true
    // for 3.
    unsigned playerType = 0;
    bool playingWhenBackgrounded = false;
    // Clock time in seconds at which the present load began; readyStep() works out the student's
    // waiting time from it.
    TimeInterval beginPrepareTime = 0;
    std::shared_ptr<QVTPlayer> player;
    std::shared_ptr<QVTPlaybackVideoView> video;
    std::shared_ptr<QVTPlaybackCoverView> cover;
    std::shared_ptr<QVTPlaybackControlView> control;
    // The same views held as UIView pointers, so that the public getters can return references.
    // Converting the derived pointers inside a getter would bind its reference to a temporary.
    std::shared_ptr<UIView> videoAsView, coverAsView, controlAsView;
    // The buffering overlay over the video; dropped when hidden, so the next showing makes a new one.
    std::shared_ptr<MBProgressHUD> loadingHud;
    // Empty while tick() runs, since that timer has already fired; otherwise it names the one poll
    // that end() has to cancel.
    std::optional<Clock::TimerId> pollTimer;
    std::vector<Disposable> observations;
    std::vector<URLSessionTaskPtr> tasks;

    // ---- Services ----
    ClockPtr clock() const { return context->services.clock; }
    // Reports number the players differently from playerType: 3 stays 3, while the system player's
    // 0 is sent as 1.
    std::int64_t reportPlayerType() const { return playerType == 3 ? 3 : 1; }
    template <class Event>
    void report(const Event& event) {
        if (context->services.reporter) context->services.reporter->reportKeyEvent(event);
    }
    // Calls the delegate at once and holds it locked for the length of the call. It does nothing
    // when either the delegate or the view model is gone. start() runs inside the constructors, so
    // the delegate can be told things before the host has received the finished object.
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
        // A new player means a new load, so its first "prepared" or "ready" must run readyStep()
        // again.
        readyHandled = false;
        player->loadURL(currentUrl);
        player->setDelegate(shared_from_this());
        model.playerType = playerType;
    }
    void setHint(const std::string& text) {
        hint = text;
        video->setHintText(text);
    }
    bool isSystemPlayer() const { return static_cast<bool>(std::dynamic_pointer_cast<QVTAVPlayer>(player)); }

    void play() {
        if (!player) return;
        player->play();
        // The rate is set after each start, so the speed the student chose also holds after a
        // pause, a seek or a replay.
        player->setRate(rateForSpeed(model.playbackSpeed));
        model.playing = true;
        report(QVTDataReportPlayBackPlay::initWithPlayerType(reportPlayerType()));
        tell([](auto& d, auto& vm) { d.playbackViewModelStartPlay(vm); });
    }
    void pause() {
        report(QVTDataReportPlayBackPause::initWithPlayerType(reportPlayerType()));
        if (player) player->pause();
        model.playing = false;
        tell([](auto& d, auto& vm) { d.playbackViewModelPause(vm); });
    }
    void backToFirstFrame() {
        if (!player) return;
        player->seekToTime(0);
        player->pause();
        // coverPlay() depends on this: with the model no longer playing, its next test succeeds
        // and the video starts from the beginning.
        model.playing = false;
    }
    // Serves both the tap on the cover and the automatic start at the end of set-up. A video that
    // has ended or stands ready is first taken back to 0. One already marked as playing just loses
    // its cover and is not reported a second time.
    void coverPlay() {
        cover->setHidden(true);
        if (player && (player->status() == QVTPlayerStatusEnded || player->status() == QVTPlayerStatusReady))
            backToFirstFrame();
        if (!model.isPlaying()) {
            report(QVTDataReportPlayBackReplay::initWithPlayerType(reportPlayerType()));
            play();
        }
    }
    // Takes seconds and hands the player milliseconds, so 90 becomes 90000. The model gets the new
    // position at once, without waiting for the next poll.
    void seekTo(std::uint64_t s) {
        if (!player) return;
        if (player->isPlaying()) player->pause();
        player->seekToTime(static_cast<double>(s) * 1000);
        model.currentSeconds = s;
        // The two players go on differently after a seek: the Tencent one is given a start time,
        // the other is told to play.
        if (std::dynamic_pointer_cast<QVTTXVodPlayer>(player))
            player->setStartTime(static_cast<double>(s) * 1000);
        else
            player->play();
    }

    void readyStep(double totalMilliseconds) {
        cover->setTipText(kTipWatch);
        // The clock counts in seconds and the report wants milliseconds: a load begun at 10.0 and
        // ready at 12.5 is reported as 2500.
        const auto waited = static_cast<std::int64_t>((clock()->now() - beginPrepareTime) * 1000);
        report(QVTDataReportPlayBackWaitReplayTime::initWithDuration(waited, reportPlayerType()));
        // A length that is unknown or under one second (800 ms gives 0) is not written, so the
        // model keeps the total it had. tick() can still fill it in later.
        if (auto t = wholeSeconds(totalMilliseconds); t && *t > 0) {
            model.totalSeconds = *t;
            control->setTotalSeconds(static_cast<double>(*t));
        }
        cover->hideTipLabel(true);
        cover->hidePlayButton(false);
    }
    void endStep() {
        report(QVTDataReportPlayBackPlayend::initWithPlayerType(reportPlayerType()));
        cover->hidePlayButton(false);
        cover->hideTipLabel(true);
        cover->setHidden(false);
        // The host decides where the cover is placed, so it may have no superview. Raising it
        // keeps the replay button from being hidden behind a sibling view.
        if (auto parent = cover->superview()) parent->bringSubviewToFront(cover.get());
        // The bar shows play again: the video is no longer playing.
        model.playing = false;
        // Told last, so a delegate that looks at the model sees the playback already stopped.
        tell([](auto& d, auto& vm) { d.playbackViewModelFinished(vm); });
    }

    void playerStatusChange(QVTPlayer& from, unsigned status) override {
        // A player that has been replaced may still report; its status must not touch the state of
        // the present one.
        if (&from != player.get()) return;
        switch (status) {
            case QVTPlayerStatusPrepared:
            case QVTPlayerStatusReady:
                // Zero means there is nothing to go back to. After a switch at 90 seconds this
                // seeks to 90000 ms and clears the value, so the second of "prepared" and "ready"
                // does not seek again.
                if (const std::uint64_t back = model.changeSeconds; back != 0) {
                    player->seekToTime(static_cast<double>(back) * 1000);
                    model.changeSeconds = 0;
                    model.currentSeconds = back;
                }
                if (!readyHandled) {
                    readyHandled = true;
                    // Takes away the loading hint that changeRoute() put up while the new line was
                    // being tried.
                    setHint("");
                    readyStep(player->totalTime());
                }
                // Kept outside the once-per-load guard, because buffering can bring the overlay
                // back between "prepared" and "ready".
                hideLoading();
                break;
            case QVTPlayerStatusBuffering: showLoading(); break;
            case QVTPlayerStatusSeekFinished:
                // Goes through play() and not straight to the player, so that the chosen speed is
                // applied again and the model and the delegate learn that the video runs.
                if (isSystemPlayer()) play();
                break;
            case QVTPlayerStatusEnded: endStep(); break;
            case QVTPlayerStatusFailed:
                // The failure toast replaces the loading overlay: one indicator at a time.
                hideLoading();
                tell([](auto& d, auto& vm) { d.playbackViewModelPlayFailed(vm); });
                break;
            default: break;
        }
    }
    // A horizontal swipe over the video ended at `milliseconds`: the bar and the slider follow, and
    // the slider snaps a landing inside an interaction to its start.
    // The player seeks to the swipe's end itself right after telling: the slider's snap is taken on
    // the next turn of the main queue, so that it comes last.
    void playerPanGesEndUpdateProgress(QVTPlayer& from, double milliseconds) override {
        if (&from != player.get()) return;
        const auto s = wholeSeconds(milliseconds);
        if (!s) return;
        std::weak_ptr<Impl> weak = weak_from_this();
        const auto& executor = context->services.mainExecutor;
        executor->post([weak, seconds = *s] {
            if (auto self = weak.lock()) self->model.panCurSeconds = seconds;
        });
    }
    void showLoading() {
        // Repeated buffering reports reuse the overlay already showing, so overlays do not pile up
        // on the video.
        if (!loadingHud) {
            loadingHud = std::make_shared<MBProgressHUD>(video->bounds());
            loadingHud->setMode(MBProgressHUDMode::Indeterminate);
            // Taps reach the video under it: the student can still bring up the bar while it buffers.
            loadingHud->setUserInteractionEnabled(false);
            loadingHud->label()->setText(manager() ? manager()->getLanguageForKey("liveui_play_loading_layout_textview_75")
                                                   : std::string());
            video->addSubview(loadingHud);
        }
        // Set on every showing, since the video view may have changed size after the overlay was
        // made.
        loadingHud->setFrame(video->bounds());
        video->bringSubviewToFront(loadingHud.get());
        loadingHud->showAnimated(true);
    }
    void hideLoading() {
        // Several paths call this without knowing whether the overlay is up; with nothing showing
        // it simply returns.
        if (!loadingHud || !loadingHud->superview()) return;
        loadingHud->hideAnimated(true);
        loadingHud->removeFromSuperview();
        loadingHud.reset();
    }
    void playerToast(QVTPlayer&, const std::string& text) override {
        if (context->services.util) context->services.util->showToastWithText(text, video);
    }

    // ---- Poll ----
    void schedulePoll() {
        // Each timer fires once and tick() sets the next, so the poll goes on until end() cancels
        // the pending one.
        pollTimer = clock()->schedule(clock()->now() + 1, context->services.mainExecutor, weakly(shared_from_this(), &Impl::tick));
    }
    void tick() {
        pollTimer.reset();
        // While the player is not playing, the model keeps its last values, so a position just
        // written by seekTo() is not overwritten by an older one from the player. A single time
        // the player does not know is skipped and the others are still taken.
        if (player && player->isPlaying()) {
            if (auto b = wholeSeconds(player->bufferDuration())) model.bufferSeconds = *b;
            if (auto c = wholeSeconds(player->currentTime())) model.currentSeconds = *c;
            if (auto t = wholeSeconds(player->totalTime()); t && *t != model.totalSeconds.get()) model.totalSeconds = *t;
        }
        // Scheduled even when nothing plays, otherwise the poll would end at the first pause.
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
        // The whole id has to be a number. "123a" stops the conversion after three characters and
        // is refused, and a number too large for 64 bits comes back as an error in ec.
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
                // A reply that is not an object, or has no "data", leaves the bar as it is.
                if (!self || !o) return;
                auto data = o->find("data");
                if (data == o->end()) return;
                self->control->setInteractionArr(data->value());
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
        // Each observation is kept so that end() can dispose of it.
        observations.push_back(center->addObserver(self, std::string(UIApplicationDidEnterBackgroundNotification),
                                                   [](Impl& me, const Notification&) { me.didEnterBackground(); }));
        observations.push_back(center->addObserver(self, std::string(UIApplicationDidBecomeActiveNotification),
                                                   [](Impl& me, const Notification&) { me.didBecomeActive(); }));
    }
    bool finishedOrFailed() const {
        // False when there is no player; didBecomeActive() may then call play(), which returns by
        // itself.
        return player && (player->status() == QVTPlayerStatusEnded || player->status() == QVTPlayerStatusFailed);
    }
    void didEnterBackground() {
        saveProgress();
        // Must be read before pause(), which sets the model to not playing; read afterwards, the
        // video would never resume.
        playingWhenBackgrounded = model.isPlaying();
        if (!finishedOrFailed() && model.isPlaying()) pause();
    }
    void didBecomeActive() {
        // Only what was playing plays again: a video the student had paused stays paused.
        if (!finishedOrFailed() && playingWhenBackgrounded) play();
        playingWhenBackgrounded = false;
    }

    void saveProgress() {
        const std::uint64_t currentSeconds = model.currentSeconds, totalSeconds = model.totalSeconds;
        // With no position or no known length there is nothing worth keeping, and a position saved
        // earlier is not overwritten with zero.
        if (currentSeconds == 0 || totalSeconds == 0) return;
        if (auto defaults = context->services.userDefaults)
            defaults->setInteger(static_cast<std::int64_t>(currentSeconds), owner ? owner->resumeKey() : "");
        if (recordCls) {
            const double percent = progress();
            tell([percent](auto& d, auto& vm) { d.playbackViewModelSaveProgress(vm, percent); });
        }
    }
    double progress() const {
        const std::uint64_t currentSeconds = model.currentSeconds, totalSeconds = model.totalSeconds;
        if (totalSeconds == 0) return 0;
        // 45 of 180 seconds gives 25. The clamp covers a position past the total, which can happen
        // because the two values are written at different moments.
        return std::clamp(static_cast<double>(currentSeconds) * 100.0 / static_cast<double>(totalSeconds), 0.0, 100.0);
    }

    // ---- Speed, player, line ----
    void changeSpeed() {
        // Steps through 1, 2, 3, 4 and back: 2 % 4 + 1 is 3, and 4 % 4 + 1 is 1.
        const int next = model.playbackSpeed.get() % 4 + 1;
        if (player) player->setRate(rateForSpeed(next));
        model.playbackSpeed = next;
    }
    void changePlayer() {
        hideLoading();
        if (player) {
            if (auto now = wholeSeconds(player->currentTime()); now && *now != 0) {
                model.changeSeconds = *now;
            }
            // The delegate goes first. The old player is still the current one here, so the test
            // in playerStatusChange() would let through whatever it reports while being stopped.
            player->setDelegate(nullptr);
            player->stop();
            player->destory();
        }
        cover->setTipText(kTipBuffering);
        playerType = playerType == 0 ? 3 : 0;
        if (auto defaults = context->services.userDefaults) defaults->setBool(playerType == 3, kPlayerTypeKey);
        // The title names the player the next tap leads to, not the one now in use.
        control->updatePlayerTitle(manager() ? manager()->getLanguageForKey(playerType == 3 ? "切换原生播放器" : "切换腾讯播放器")
                                             : std::string());
        player.reset();
        beginPrepareTime = clock()->now();
        makePlayer();
        // The old player was stopped without pause(), so the model still says whether the student
        // was watching. A paused video therefore stays paused on the new player.
        if (model.isPlaying()) {
            player->setRate(rateForSpeed(model.playbackSpeed));
            if (std::dynamic_pointer_cast<QVTTXVodPlayer>(player))
                player->setStartTime(static_cast<double>(model.currentSeconds.get()) * 1000);
            else player->play();
        }
    }
    void changeRoute(std::size_t index) {
        // Refuses an index outside the list, and does nothing when start() made no player.
        if (index >= vodUrls.size() || !player) return;
        const std::string next = vodUrls[index];
        const std::string from = currentUrl.value_or("");
        // Reported when the student asks for it, before it is known whether the new line answers.
        report(QVTDataReportPlayBackChangeLine::initWithFromLine(static_cast<std::int64_t>(currentLine),
                                                                 static_cast<std::int64_t>(index), from, next,
                                                                 reportPlayerType()));
        setHint(manager() ? manager()->getLanguageForKey("liveui_play_loading_layout_textview_75") : std::string());
        // The line playing now goes on until the new one is known to answer.
        std::weak_ptr<Impl> weak = weak_from_this();
        check(next, [weak, next, index](bool answered) {
            auto self = weak.lock();
            if (!self || !self->player) return;
            if (!answered) {
                self->setHint(kLineFailed);
                // The chooser's pick goes back to the line still playing.
                self->model.lineSelectedIndex = static_cast<std::int64_t>(self->currentLine);
                return;
            }
            // Read now and not at the time of the tap, because the old line has played on during
            // the check, which may take up to 15 seconds. It also has to come before stop().
            if (auto now = wholeSeconds(self->player->currentTime()); now && *now != 0) {
                self->model.changeSeconds = *now;
            }
            self->player->stop();
            self->currentUrl = next;
            self->currentLine = index;
            self->model.currentUrl = next;
            self->model.currentLine = index;
            self->beginPrepareTime = self->clock()->now();
            // The same player object is used again and makePlayer() does not run, so the flag has
            // to be cleared here for the new load.
            self->readyHandled = false;
            self->player->loadURL(next);
            self->player->play();
        });
    }
    QVTLiveRoomManager* manager() const { return context->services.roomManager.get(); }

    // The address answers a HEAD request (any answer counts; only a failure to reach it does not).
    void check(const std::string& url, std::function<void(bool)> done) {
        auto http = context->services.core.http;
        if (!http) {
            // Without an HTTP service the line is taken as good. `done` then runs before this
            // method returns, so callers must not count on it coming later.
            done(true);
            return;
        }
        URLRequest request(url);
        request.HTTPMethod = "HEAD";
        request.timeoutInterval = 15;
        // One of two callbacks will report the result, and both need the same function, so they
        // share it.
        auto shared = std::make_shared<std::function<void(bool)>>(std::move(done));
        tasks.push_back(http->dataTaskWithRequest(
            std::move(request), nullptr, nullptr,
            [shared](const HTTPURLResponse&, const boost::json::value&) { (*shared)(true); },
            [shared](const QVTError&) { (*shared)(false); }));
    }

    // Stops whatever could still call in later: the poll, the notifications and the open requests.
    // The containers are emptied, so a second call finds nothing to do.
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

QVTPlaybackViewModel::QVTPlaybackViewModel(CGRect frame, std::string playUrlStr, QVTClassRoomContextPtr context,
                                           std::weak_ptr<QVTPlaybackViewModelDelegate> delegate)
    : impl_(std::make_shared<Impl>()) {
    // Set before start(), which can already call the delegate, so that isRecordCls() answers
    // correctly from within such a call.
    impl_->recordCls = true;
    start(frame, std::move(playUrlStr), {}, std::move(context), std::move(delegate));
}

QVTPlaybackViewModel::QVTPlaybackViewModel(CGRect frame, std::string playUrlStr, std::vector<std::string> vodUrls,
                                           QVTClassRoomContextPtr context,
                                           std::weak_ptr<QVTPlaybackViewModelDelegate> delegate)
    : impl_(std::make_shared<Impl>()) {
    start(frame, std::move(playUrlStr), std::move(vodUrls), std::move(context), std::move(delegate));
}

// Both constructors end here. The views are built before the address is judged, so the view
// getters work even when the address is refused. In that case there is no player, no poll and no
// observation of the application.
void QVTPlaybackViewModel::start(CGRect frame, std::string playUrlStr, std::vector<std::string> vodUrls,
                                 QVTClassRoomContextPtr context, std::weak_ptr<QVTPlaybackViewModelDelegate> delegate) {
    auto& m = *impl_;
    m.owner = this;
    m.context = context ? std::move(context) : std::make_shared<QVTClassRoomContext>();
    m.delegate = std::move(delegate);
    if (auto defaults = m.context->services.userDefaults) m.playerType = defaults->boolForKey(kPlayerTypeKey) ? 3 : 0;
    for (auto& url : vodUrls)
        if (isPlayableAddress(url)) m.vodUrls.push_back(escapedForQuery(url));
    m.video = std::make_shared<QVTPlaybackVideoView>(frame, m.context);
    m.cover = std::make_shared<QVTPlaybackCoverView>(frame, m.context);
    // The model is filled before the bar is made from it, so the bar starts out with the real
    // values.
    m.model.frame = frame;
    m.model.fontSize = m.context->services.isPad() ? 16 : 12;
    m.model.playerType = m.playerType;
    m.model.vodUrlList = m.vodUrls;
    m.model.suffixUrl = pathOf(playUrlStr);
    m.control = std::make_shared<QVTPlaybackControlView>(m.modelPtr, m.context);
    m.videoAsView = m.video;
    m.coverAsView = m.cover;
    m.controlAsView = m.control;
    m.cover->hideTipLabel(false);
    m.cover->hidePlayButton(true);
    m.cover->setTipText(kTipBuffering);
    // One line alone gives nothing to choose from, so the button needs at least two, and an
    // address with a path.
    const bool offerLines = m.vodUrls.size() >= 2 && !qvt_isBlankString(pathOf(playUrlStr));
    m.control->hideRouteButton(!offerLines);

    // Impl owns the views, so they get weak pointers back to it; shared ones would form a cycle
    // and nothing would be freed.
    m.video->setDelegate(std::weak_ptr<QVTPlaybackVideoViewDelegate>(impl_));
    m.cover->setDelegate(std::weak_ptr<QVTPlaybackCoverViewDelegate>(impl_));
    m.control->setDelegate(std::weak_ptr<QVTPlaybackControlViewDelegate>(impl_));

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
    m.model.currentUrl = url;
    m.makePlayer();
    m.beginPrepareTime = m.clock()->now();
    m.tell([](auto& d, auto& vm) { d.playbackViewModelVideoURLFetched(vm); });
    m.schedulePoll();
    m.requestInteractionList();
    // Starts the video without waiting for a tap. It has to come before the resume below, since it
    // may take the player back to 0.
    m.coverPlay();
    if (auto defaults = m.context->services.userDefaults) {
        const std::int64_t resume = defaults->integerForKey(resumeKey());
        // A saved position of 0 or 1 second starts from the beginning. The test also keeps
        // negative values away from the unsigned cast.
        if (resume > 1) {
            seekToTime(static_cast<std::uint64_t>(resume));
            // The slider snaps it to the start of an interaction it lands in, once it knows them.
            m.control->setSeekSeconds(static_cast<double>(resume));
        }
    }
    m.observeApplication();
}

// The pending work is ended first, then the player is shut down, and the owner is cleared last.
// The position is not stored here; saveProgress() does that when the host calls it or the
// application goes to the background.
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
    // The bar may outlive this object in the host's views; it tells nothing any more.
    m.control->setDelegate({});
    m.owner = nullptr;
}

const std::shared_ptr<UIView>& QVTPlaybackViewModel::playbackVideoView() { return impl_->videoAsView; }
const std::shared_ptr<UIView>& QVTPlaybackViewModel::playbackControlView() { return impl_->controlAsView; }
const std::shared_ptr<UIView>& QVTPlaybackViewModel::playbackCoverView() { return impl_->coverAsView; }

void QVTPlaybackViewModel::play() { impl_->play(); }
void QVTPlaybackViewModel::pause() { impl_->pause(); }
bool QVTPlaybackViewModel::isPlaying() const { return impl_->model.isPlaying(); }
void QVTPlaybackViewModel::destroyPlayer() {
    if (impl_->player) impl_->player->destory();
}
void QVTPlaybackViewModel::saveProgress() { impl_->saveProgress(); }
void QVTPlaybackViewModel::seekToTime(std::uint64_t seconds) { impl_->seekTo(seconds); }
double QVTPlaybackViewModel::getCurrentProgress() const { return impl_->progress(); }
void QVTPlaybackViewModel::backToFirstFrame() { impl_->backToFirstFrame(); }
void QVTPlaybackViewModel::setBottomImageViewImage(std::shared_ptr<UIImage> image) {
    impl_->video->setBottomImageViewImage(std::move(image));
}
void QVTPlaybackViewModel::changeSpeed() { impl_->changeSpeed(); }
void QVTPlaybackViewModel::changePlayer() { impl_->changePlayer(); }
void QVTPlaybackViewModel::changeRoute(std::size_t index) { impl_->changeRoute(index); }
bool QVTPlaybackViewModel::isRecordCls() const { return impl_->recordCls; }
std::string QVTPlaybackViewModel::hintText() const { return impl_->hint; }
const QBUPlaybackModel& QVTPlaybackViewModel::model() const { return impl_->model; }
const std::shared_ptr<MBProgressHUD>& QVTPlaybackViewModel::loadingHud() const { return impl_->loadingHud; }

// Room "12" and user "7" give "12-7", so each user has an own position per room. A missing part is
// left empty and the dash stays. Saving and resuming must use the same key.
std::string QVTPlaybackViewModel::resumeKey() const {
    const auto& c = *impl_->context;
    const std::string room = c.classInfo ? c.classInfo->roomID.value_or("") : std::string();
    const std::string user = c.currentUserInfo ? c.currentUserInfo->uid.value_or("") : std::string();
    return room + "-" + user;
}
const std::optional<std::string>& QVTPlaybackViewModel::currentUrl() const { return impl_->currentUrl; }
const std::vector<std::string>& QVTPlaybackViewModel::vodUrlList() const { return impl_->vodUrls; }
std::uint64_t QVTPlaybackViewModel::currentSeconds() const { return impl_->model.currentSeconds; }
std::uint64_t QVTPlaybackViewModel::totalSeconds() const { return impl_->model.totalSeconds; }
unsigned QVTPlaybackViewModel::playerType() const { return impl_->playerType; }
const std::shared_ptr<QVTPlayer>& QVTPlaybackViewModel::player() const { return impl_->player; }
// start() creates the three views in every case, so these references can be taken without a test.
QVTPlaybackVideoView& QVTPlaybackViewModel::videoView() { return *impl_->video; }
QVTPlaybackCoverView& QVTPlaybackViewModel::coverView() { return *impl_->cover; }
QVTPlaybackControlView& QVTPlaybackViewModel::controlView() { return *impl_->control; }

// Accepts an http or https address with a host, in any letter case for the scheme. The test runs
// on the escaped form, the same one that is later given to the player.
bool QVTPlaybackViewModel::isPlayableAddress(const std::string& url) {
    // Control characters never stand in an address the player is given; blanks are escaped instead.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F) return false;
    const std::string escaped = escapedForQuery(url);
    auto parsed = boost::urls::parse_uri(escaped);
    if (!parsed || !parsed->has_authority()) return false;
    std::string scheme(parsed->scheme());
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto host = parsed->encoded_host();
    return (scheme == "http" || scheme == "https") && !host.empty() && host.find('%') == boost::core::string_view::npos;
}

// Escapes byte by byte and leaves alone what is already escaped, so applying it a second time
// changes nothing. An address the parser cannot read comes back empty, which isPlayableAddress()
// then refuses.
std::string QVTPlaybackViewModel::escapedForQuery(const std::string& url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // What may stand in a URL as it is: the unreserved and reserved characters. The first "#" starts
    // the fragment and stays; any later one is data.
    auto allowed = [](unsigned char c) {
        return std::isalnum(c) || std::string_view("-._~!$&'()*+,;=:@/?[]").find(static_cast<char>(c)) != std::string_view::npos;
    };
    std::string out;
    bool fragment = false;
    for (std::size_t i = 0; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (c == '#' && !fragment) {
            fragment = true;
            out += '#';
        } else if (allowed(c)) {
            // Both hex digits must be there for a percent sign to count as an escape: "%20" passes
            // unchanged, while the sign in "100%" becomes "%25".
            out += static_cast<char>(c);
        } else if (c == '%' && i + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
            out += '%';  // an escape already made stays as it is
        } else {
            out += '%';
            // The high four bits give the first digit and the low four the second: a blank, 0x20,
            // becomes "%20", and the three UTF-8 bytes of "中" become "%E4%B8%AD".
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    // The URL parser has the last word: what it cannot read is not an address.
    if (!boost::urls::parse_uri_reference(out)) return {};
    return out;
}

}  // namespace qvt
