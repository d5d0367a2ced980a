/*
 * Takes a replay from the room's configuration to a playable state. setupPlayback() picks a path
 * by playback type: one polls for a video address and gives it to the delegate, the other polls
 * until the action logs are ready and has the engine fetch them. Both share one timer, the status
 * and pollStarted_, which is set once, so later starts on the same view model do nothing. Engine
 * events return through ManagerEvents, which turns them into status, buffering and delegate calls.
 * Polling, seeking and setup belong on the main queue.
 */
#include "LiveCore/ViewModel/Playback/QVTPlaybackVM.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include "Base/Core/JSONUtils.h"
#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackAPIService.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackResourceDownloader.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackTimelineChoice.h"
#include "LiveCore/ViewModel/QVTRoomSources.h"
#include "Base/HTTP/QVTNetService.h"
#include "Platform/Runtime/MainQueue.h"

#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>

#include <cmath>

namespace qvt {

// The engine's events, heard without the engine owning the view model.
class QVTPlaybackVM::ManagerEvents final : public QVTPlaybackEventDelegate {
public:
    explicit ManagerEvents(std::weak_ptr<QVTPlaybackVM> vm) : vm_(std::move(vm)) {}
    void playbackManagerOnFetchResourceCompleted(QVTPlaybackManager&, bool success) override {
        // A failed download is a failed replay, not an empty one reported ready.
        if (auto vm = vm_.lock()) vm->setPlaybackStatus(success ? QVTPlaybackStatusReady : QVTPlaybackStatusFailed);
    }
    void playbackManagerOnPlaybackEnded(QVTPlaybackManager&) override {
        if (auto vm = vm_.lock(); vm) with(*vm, [&](auto& d) { d.playbackVMPlayEnded(*vm); });
    }
    void playbackManagerOnPlaybackLoading(QVTPlaybackManager&) override {
        if (auto vm = vm_.lock()) vm->setBufferState(1);
    }
    void playbackManagerOnPlaybackLoaded(QVTPlaybackManager&) override {
        if (auto vm = vm_.lock()) vm->setBufferState(2);
    }
    void playbackManagerOnPlaybackError(QVTPlaybackManager&, std::int64_t code) override {
        if (auto vm = vm_.lock(); vm) with(*vm, [&](auto& d) { d.playbackVMError(*vm, code); });
    }
    // Progress arrives in thousandths and leaves in seconds: 1500 becomes 1.5.
    void playbackManagerOnTimeEvent(QVTPlaybackManager&, std::uint64_t progress) override {
        if (auto vm = vm_.lock(); vm)
            with(*vm, [&](auto& d) { d.playbackVMOnTimeEvent(*vm, static_cast<double>(progress) / 1000.0); });
    }

private:
    template <class F>
    static void with(QVTPlaybackVM& vm, F&& f) {
        // The locked pointer keeps the delegate alive for the whole call; with no delegate the
        // event is dropped.
        if (auto d = vm.delegate_.lock()) f(*d);
    }
    // Weak because the view model holds this object in managerEvents_; a strong pointer back would
    // keep both alive forever.
    std::weak_ptr<QVTPlaybackVM> vm_;
};

// The API host, the playback server host and the timeline factory are not set here. While they are
// empty, the view model falls back to the endpoints and to qvtPlaybackTimelineFactory.
QVTPlaybackServices QVTPlaybackServices::withServices(const QVTLiveServices& services) {
    QVTPlaybackServices out;
    out.http = services.http;
    out.endpoints = services.endpoints;
    out.cachesFolder = services.cachesFolder;
    out.session = services.urlSession;
    out.logger = services.logger;
    out.clock = services.clock;
    out.mainExecutor = services.mainExecutor;
    out.notificationCenter = services.notificationCenter;
    return out;
}

std::shared_ptr<QVTPlaybackVM> QVTPlaybackVM::initWithRoom(const std::shared_ptr<QVTRoomInformationSource>& room,
                                                           QVTPlaybackServices services) {
    QVT_ASSERT_MAIN_QUEUE();
    // Shared ownership is required: timers, requests and engine events reach the view model
    // through weak_from_this(), which is empty for an object no shared_ptr holds.
    return std::make_shared<QVTPlaybackVM>(Token{}, room, std::move(services));
}

// logger_ copies from the parameter that services_ then moves from, so logger_ has to be declared
// before services_; members initialize in declaration order, not in the order written here.
QVTPlaybackVM::QVTPlaybackVM(Token, const std::shared_ptr<QVTRoomInformationSource>& room,
                             QVTPlaybackServices services)
    : logger_(services.logger), services_(std::move(services)), room_(room) {}

// An explicit host wins, and without a host lookup the result is that same, possibly empty, text.
// An environment number at or above kQVTEnvironmentCount is looked up as 0.
std::string QVTPlaybackVM::apiHostFor(std::uint64_t env) const {
    if (!services_.apiHost.empty() || !services_.endpoints.host) return services_.apiHost;
    return services_.endpoints.apiHost(env < kQVTEnvironmentCount ? env : 0);
}

QVTPlaybackVM::~QVTPlaybackVM() {
    if (pollTimer_) services_.clock->cancel(pollTimer_);
    QVT_LOG_INFO(logger(), "QVTPlaybackVM dealloc");
}

// The center may come before or after the engine. It is stored either way, and ensureManager() or
// startActionPoll() passes it on when the engine comes later.
void QVTPlaybackVM::setUpMessageCenter(std::shared_ptr<QVTMessageCenter> center) {
    messageCenter_ = std::move(center);
    if (!manager_) return;
    if (auto playback = std::dynamic_pointer_cast<QVTActionPlaybackMessageCenter>(messageCenter_))
        manager_->setUpMessageCenter(playback);
}

// A null manager keeps the one already held. Delegate and message center are attached before the
// first request, so the engine has its listener by the time an answer makes it fetch.
void QVTPlaybackVM::startActionPoll(std::shared_ptr<QVTPlaybackAPIServicing> service,
                                    std::shared_ptr<QVTPlaybackManager> manager, std::string roomUUID) {
    QVT_ASSERT_MAIN_QUEUE();
    if (pollStarted_) return;
    pollStarted_ = true;
    service_ = std::move(service);
    if (manager) manager_ = std::move(manager);
    roomUUID_ = std::move(roomUUID);
    if (manager_) {
        // ensureManager() may have created the listener already; it is then reused.
        if (!managerEvents_) managerEvents_ = std::make_shared<ManagerEvents>(weak_from_this());
        manager_->setDelegate(managerEvents_);
        if (auto center = std::dynamic_pointer_cast<QVTActionPlaybackMessageCenter>(messageCenter_))
            manager_->setUpMessageCenter(center);
    }
    setPlaybackStatus(QVTPlaybackStatusFetching);
    pollOnce();
}

void QVTPlaybackVM::startVideoPoll(std::shared_ptr<QVTPlaybackVideoInfoServicing> service, QVTClassCloudConfig config,
                                   std::string defaultServerHost) {
    QVT_ASSERT_MAIN_QUEUE();
    if (pollStarted_) return;
    pollStarted_ = true;
    videoService_ = std::move(service);
    videoConfig_ = std::move(config);
    videoDefaultHost_ = std::move(defaultServerHost);
    setPlaybackStatus(QVTPlaybackStatusFetching);
    pollOnce();
}

// The timer is set before the request so that even an answer delivered inside the fetch call can
// cancel it through stopPoll(); the other way round, a finished poll would be armed again. An
// answer slower than kPollInterval overlaps the next request, which is why the handlers check the
// state first.
void QVTPlaybackVM::pollOnce() {
    // The next request is timed from this one; each answer decides whether it still comes.
    schedulePoll();
    if (videoService_) {
        // Held weakly: an answer that never comes must not keep the view model (and through it the
        // HTTP service that holds the request) alive.
        videoService_->fetchVideoPlaybackInfo([weak = weak_from_this()](Result<boost::json::value> answer) {
            if (auto self = weak.lock()) self->handleVideoAnswer(answer);
        });
        return;
    }
    if (!service_) return;
    service_->fetchPlaybackStatus([weak = weak_from_this()](Result<boost::json::value> answer) {
        if (auto self = weak.lock()) self->handleStatusAnswer(answer);
    });
}

void QVTPlaybackVM::logFailure(const std::string& text) {
    // Once per view model: a poll that keeps failing does not fill the log.
    if (fetchPlaybackFailLogged_ || qvt_isBlankString(text)) return;
    fetchPlaybackFailLogged_ = true;
    QVT_LOG_ERROR(logger(), "{}", text);
}

namespace {

// "status" read as an integer: a number, or text holding one.
std::optional<std::int64_t> integerOf(const boost::json::value* v) {
    if (!v) return std::nullopt;
    if (v->is_int64()) return v->as_int64();
    // Values above the signed range turn negative, so they cannot pass for status 0 or 1.
    if (v->is_uint64()) return static_cast<std::int64_t>(v->as_uint64());
    if (v->is_double() && std::isfinite(v->as_double())) return qvt_integerFromDouble(v->as_double());
    if (v->is_bool()) return v->as_bool() ? 1 : 0;
    if (v->is_string()) {
        const std::string text(v->as_string());
        char* end = nullptr;
        // Leading digits are enough: "1abc" gives 1. For "abc" nothing is consumed, end stays at
        // the start and the result is none. Numbers too large are clamped to the limits of long
        // long.
        const long long n = std::strtoll(text.c_str(), &end, 10);
        if (end != text.c_str()) return n;
    }
    return std::nullopt;
}

// Numbers and numeric text count as true when not zero, so "2" is true and "0" false. "true" holds
// no digits, falls through integerOf() and is matched by the last line; other text, null, arrays
// and objects are false.
bool truthOf(const boost::json::value* v) {
    if (!v) return false;
    if (v->is_bool()) return v->as_bool();
    if (auto n = integerOf(v)) return *n != 0;
    return v->is_string() && v->as_string() == "true";
}

}  // namespace

// A failed request or a status other than 0 and 1 ends the poll as failed. An answer that is
// merely incomplete returns without touching the timer pollOnce() has set, so the question is
// asked again.
void QVTPlaybackVM::handleVideoAnswer(const Result<boost::json::value>& answer) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!pollStarted_ || playbackStatus_ == QVTPlaybackStatusReady) return;
    if (!answer) {
        const QVTError& error = *answer.error();
        logFailure("QVTLiveRoom fetchPlayBackInfo 获取回放失败 error: " + error.domain() + " " +
                   std::to_string(error.code()) + " " + error.localizedDescription());
        setPlaybackStatus(QVTPlaybackStatusFailed);
        stopPoll();
        return;
    }
    const auto* object = answer->if_object();
    if (!object) {
        logFailure("获取回放失败 responseObject class is not dictionary");
        return;
    }
    // A missing or unreadable status counts as 0, which means keep waiting.
    const auto status = integerOf(object->if_contains("status")).value_or(0);
    if (status == 0) return;
    if (status != 1) {
        logFailure("获取回放失败 responseObject status is not 1 or 0 : " + boost::json::serialize(*answer));
        setPlaybackStatus(QVTPlaybackStatusFailed);
        stopPoll();
        return;
    }
    const auto* data = object->if_contains("data");
    const auto* model = data ? data->if_object() : nullptr;
    if (!model || !truthOf(model->if_contains("status"))) {
        logFailure("获取回放失败 data status is NO : " + boost::json::serialize(*answer));
        return;
    }
    const auto* relative = model->if_contains("play_url");
    // A missing or non-text play_url becomes empty text, for which no address is built, and
    // polling goes on.
    auto url = getPlaybackUrlWithRelativeUrl(relative && relative->is_string() ? std::string(relative->as_string()) : "",
                                             videoConfig_, videoDefaultHost_);
    if (!url || qvt_isBlankString(*url)) {
        logFailure("获取回放失败 playbackUrl is nil playbackUrl: " + url.value_or(""));
        return;
    }
    // Ready is set before the address is handed over: the delegate hears the status first, and
    // overlapping answers are turned away at the top of this method.
    setPlaybackStatus(QVTPlaybackStatusReady);
    stopPoll();
    std::string path;
    // An address that does not parse leaves the path empty, and the backup list is then none. The
    // path keeps its percent escapes so it can be appended to another host unchanged; a query is
    // left out.
    if (auto parsed = boost::urls::parse_uri(*url)) path = std::string(parsed->encoded_path());
    videoPlaybackUrl_ = url;
    videoBackupUrls_ = getPlaybackBackupUrlsWithUrlPath(path, videoConfig_);
    if (auto d = delegate_.lock()) d->playbackVMOnPlayback(*this, *url, videoBackupUrls_);
    QVT_LOG_INFO(logger(), "QVTLiveRoom fetchPlayBackInfo 回放获取成功 response:{}", boost::json::serialize(*answer));
}

// The configured server is preferred and the default used when it is blank. With base H, "rec/7"
// becomes "H/rec/7.mp4"; the slash is added here, so the base should not end in one.
std::optional<std::string> QVTPlaybackVM::getPlaybackUrlWithRelativeUrl(const std::string& relativeUrl,
                                                                        const QVTClassCloudConfig& config,
                                                                        const std::string& defaultServerHost) {
    if (qvt_isBlankString(relativeUrl)) return std::nullopt;
    const std::string& base = qvt_isBlankString(config.replayServerUrl) ? defaultServerHost : config.replayServerUrl;
    return base + "/" + relativeUrl + ".mp4";
}

// None means there was no path; an empty list means there was a path but no usable backup host.
// Hosts are joined without a separator because the path brings its leading slash: B and
// "/rec/7.mp4" give "B/rec/7.mp4".
std::optional<std::vector<std::string>> QVTPlaybackVM::getPlaybackBackupUrlsWithUrlPath(
    const std::string& path, const QVTClassCloudConfig& config) {
    if (qvt_isBlankString(path)) return std::nullopt;
    std::vector<std::string> out;
    if (config.replayBackUpUrls)
        for (const auto& host : *config.replayBackUpUrls)
            if (!qvt_isBlankString(host)) out.push_back(host + path);
    return out;
}

// Any earlier timer is cancelled first, so at most one is pending.
void QVTPlaybackVM::schedulePoll() {
    if (pollTimer_) services_.clock->cancel(pollTimer_);
    // On the main queue: the answer touches the view model's state.
    const auto& clock = services_.clock;
    pollTimer_ = clock->schedule(clock->now() + kPollInterval, services_.mainExecutor, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            // Cleared before polling, because schedulePoll() would otherwise cancel a timer that
            // has already fired.
            self->pollTimer_ = 0;
            self->pollOnce();
        }
    });
}

void QVTPlaybackVM::stopPoll() {
    if (pollTimer_) services_.clock->cancel(pollTimer_);
    pollTimer_ = 0;
}

void QVTPlaybackVM::handleStatusAnswer(const Result<boost::json::value>& answer) {
    QVT_ASSERT_MAIN_QUEUE();
    // A request still in flight when an earlier answer ended the poll is not heard: a second "ready"
    // would fetch the resources again and replay the class's opening twice.
    if (!pollStarted_ || actionPollEnded_ || playbackStatus_ == QVTPlaybackStatusReady) return;
    if (!answer) {
        // The service may come back: keep asking.
        setPlaybackStatus(QVTPlaybackStatusFailed);
        return;
    }
    QVT_LOG_INFO(logger(), "QVTAPIService fetchPlaybackStatus complete, response={}", boost::json::serialize(*answer));
    const auto* object = answer->if_object();
    const auto* status = object ? object->if_contains("status") : nullptr;
    const auto* data = object ? object->if_contains("data") : nullptr;
    // The status comes as text or as a number; both mean the same.
    std::optional<std::int64_t> code;
    // Text has to match exactly here, unlike in integerOf(): "01" leaves the code empty and ends
    // the poll as failed.
    if (status && status->is_string()) {
        if (status->as_string() == "1") code = 1;
        if (status->as_string() == "0") code = 0;
    } else if (status && status->is_int64()) {
        code = status->as_int64();
    } else if (status && status->is_uint64()) {
        code = static_cast<std::int64_t>(status->as_uint64());
    }
    // An empty code does not equal 0, so an unreadable status goes on to the failure below instead
    // of waiting.
    if (code == 0) return;
    stopPoll();
    // Cancelling the timer prevents new requests; this flag rejects answers still on their way.
    // The status cannot do that yet, since it becomes ready only once the engine's fetch has
    // completed.
    actionPollEnded_ = true;
    if (code == 1 && data && data->is_string() && data->as_string() == roomUUID_) {
        if (manager_) manager_->fetchResource();
        return;
    }
    // Ready for another room, or an answer we cannot read: this replay will not come.
    QVT_LOG_ERROR(logger(), "QVTPlaybackVM fetchPlaybackStatus unexpected answer: {}", boost::json::serialize(*answer));
    setPlaybackStatus(QVTPlaybackStatusFailed);
}

// Repeats are passed on too: while the action poll keeps failing, the delegate hears the failed
// status after each failed request.
void QVTPlaybackVM::setPlaybackStatus(std::uint64_t status) {
    playbackStatus_ = status;
    if (auto d = delegate_.lock()) d->playbackVMOnUpdatePlaybackStatus(*this, status);
}

// Repeated notices of the same state are dropped, so the delegate hears one start for a run of
// loading events (1) and one stop for a run of loaded events (2).
void QVTPlaybackVM::setBufferState(std::uint64_t state) {
    if (playbackBufferState_ == state) return;
    playbackBufferState_ = state;
    if (auto d = delegate_.lock()) {
        if (state == 1) d->playbackVMStartBuffering(*this);
        if (state == 2) d->playbackVMStopBuffering(*this);
    }
}

void QVTPlaybackVM::play() {
    QVT_ASSERT_MAIN_QUEUE();
    QVT_LOG_INFO(logger(), "QVTPlaybackVM play");
    if (manager_) manager_->play();
}

void QVTPlaybackVM::pauseReplay() {
    QVT_ASSERT_MAIN_QUEUE();
    QVT_LOG_INFO(logger(), "QVTPlaybackVM pause");
    if (manager_) manager_->pause();
}

// Remembers where a drag starts, as a fraction: time 30 of 120 gives 0.25. Further calls are
// ignored until seek() has used the value, and a total of zero gives 0 instead of dividing by it.
void QVTPlaybackVM::seekBegin() {
    QVT_ASSERT_MAIN_QUEUE();
    if (seekBegan_) return;
    const double total = totalTime();
    seekBeginValue_ = total > 0 ? currentTime() / total : 0;
    seekBegan_ = true;
}

void QVTPlaybackVM::seek(double fraction) {
    QVT_ASSERT_MAIN_QUEUE();
    QVT_LOG_INFO(logger(), "QVTPlaybackVM seek rate={}", fraction);
    if (!manager_) return;
    if (seekBegan_) {
        // The engine is told once per drag whether it goes backwards, judged by the first seek:
        // from 0.25, a seek to 0.1 passes true and one to 0.6 false. Later seeks of the drag skip
        // this step.
        manager_->seekBegin(fraction < seekBeginValue_);
        seekBegan_ = false;
    }
    manager_->seek(fraction);
}

void QVTPlaybackVM::seekEnd(double fraction) {
    QVT_ASSERT_MAIN_QUEUE();
    QVT_LOG_INFO(logger(), "QVTPlaybackVM seekEnd rate={}", fraction);
    if (!manager_) return;
    // The final position has to reach the engine before the drag is closed.
    manager_->seek(fraction);
    manager_->seekEnd();
}

// seekBegin() comes first so that the jump to 0 is announced to the engine with its direction. The
// replay is left paused at the start and needs play() to go on.
void QVTPlaybackVM::restart() {
    seekBegin();
    seek(0);
    pauseReplay();
}

void QVTPlaybackVM::setupPlayback() {
    QVT_ASSERT_MAIN_QUEUE();
    auto room = room_.lock();
    if (!room || !room->classConfig()) {
        QVT_LOG_ERROR(logger(), "QVTPlaybackVM setupPlayback: no class configuration");
        return;
    }
    setupPlayback(*room->classConfig());
}

void QVTPlaybackVM::setupPlayback(const QVTClassCloudConfig& config) {
    QVT_ASSERT_MAIN_QUEUE();
    // Cleared so that a second setup replaces the hosts. The main server goes first and the
    // backups follow in their configured order, which recordedFileUrls() keeps.
    replayServerUrls_.clear();
    if (!qvt_isBlankString(config.replayServerUrl)) replayServerUrls_.push_back(config.replayServerUrl);
    if (config.replayBackUpUrls)
        for (const auto& url : *config.replayBackUpUrls)
            if (!qvt_isBlankString(url)) replayServerUrls_.push_back(url);
    QVT_LOG_INFO(logger(), "QVTPlaybackVM setupPlayback with {} hosts", replayServerUrls_.size());
    setState(QVTPlaybackStatePlaying);
    auto room = room_.lock();
    if (!room) return;
    // Type 0 waits for a video, type 1 for action logs; other types start no poll, though the
    // state above is already playing.
    const auto type = room->info().playbackType();
    if (type == 0)
        startRoomVideoPoll(config);
    else if (type == 1)
        startRoomActionPoll();
}

// Creates the engine on first use and returns the same one afterwards. The result is null when the
// room is gone before an engine was made, so callers have to allow for that.
const std::shared_ptr<QVTPlaybackManager>& QVTPlaybackVM::ensureManager() {
    if (manager_) return manager_;
    auto room = room_.lock();
    if (!room) return manager_;
    const auto& info = room->info();
    const auto& user = room->user();
    const std::uint64_t env = room->envType();
    const std::string roomUUID = info.roomUUID().empty() ? info.roomID() : info.roomUUID();
    QVTPlaybackDownloadSettings download;
    download.http = services_.http;
    // Passed on as it is, even when empty: the downloader settings carry the endpoints and resolve
    // the host from them.
    download.apiHost = services_.apiHost;
    download.endpoints = services_.endpoints;
    download.cachesFolder = services_.cachesFolder;
    download.session = services_.session;
    download.logger = logger_;
    download.clock = services_.clock;
    download.mainExecutor = services_.mainExecutor;
    // The downloader factory captures copies of the id, environment and settings, so it does not
    // depend on the view model being alive when the engine calls it. A room without a teacher
    // gives an empty uid.
    manager_ = QVTPlaybackManager::initWithRoomUUID(
        roomUUID, user, info.teacher() ? info.teacher()->uid() : std::string(), logger_,
        [roomUUID, env, download] { return QVTPlaybackResourceDownloader::initWithRoomUUID(roomUUID, env, download); },
        services_.timelineFactory ? services_.timelineFactory
                                  : qvtPlaybackTimelineFactory(services_.timelineServices()));
    managerEvents_ = std::make_shared<ManagerEvents>(weak_from_this());
    manager_->setDelegate(managerEvents_);
    if (auto center = std::dynamic_pointer_cast<QVTActionPlaybackMessageCenter>(messageCenter_))
        manager_->setUpMessageCenter(center);
    return manager_;
}

void QVTPlaybackVM::startRoomActionPoll() {
    auto room = room_.lock();
    // Checked here as well as in startActionPoll(), so that a repeated setup builds no service or
    // engine just to drop it.
    if (!room || pollStarted_) return;
    const auto& info = room->info();
    const auto& user = room->user();
    const std::uint64_t env = room->envType();
    // The same fallback to the room id as in ensureManager(). The two must agree, because the
    // ready answer is compared with this id while the engine fetches by the other.
    const std::string roomUUID = info.roomUUID().empty() ? info.roomID() : info.roomUUID();
    auto service = std::make_shared<QVTPlaybackAPIService>(
        services_.http, QVTPlaybackAPIRequest{env, info.appID(), info.roomID(), user.token(), user.uid()},
        apiHostFor(env), logger());
    startActionPoll(std::move(service), ensureManager(), roomUUID);
}

void QVTPlaybackVM::startRoomVideoPoll(const QVTClassCloudConfig& config) {
    auto room = room_.lock();
    if (!room || pollStarted_) return;
    const auto& info = room->info();
    const auto& user = room->user();
    const std::uint64_t env = room->envType();
    // The video poll itself does not use the engine; it is created so that play(), pause and the
    // seek calls have something to act on.
    ensureManager();
    auto service = std::make_shared<QVTPlaybackAPIService>(
        services_.http, QVTPlaybackAPIRequest{env, info.appID(), info.roomID(), user.token(), user.uid()},
        apiHostFor(env), logger());
    // An explicit host wins over the endpoints' lookup. The result matters only when the
    // configuration names no replay server.
    std::string base = !services_.playbackServerHost.empty() ? services_.playbackServerHost
                       : services_.endpoints.host  ? services_.endpoints.host(kQVTPlaybackServerHost, env)
                                                   : std::string();
    startVideoPoll(std::move(service), config, std::move(base));
}

// Unlike pauseReplay(), this also changes the state, and only from playing, so repeated calls
// notify the delegate once.
void QVTPlaybackVM::pause() {
    QVT_ASSERT_MAIN_QUEUE();
    if (manager_) manager_->pause();
    if (state_ == QVTPlaybackStatePlaying) setState(QVTPlaybackStatePaused);
}

void QVTPlaybackVM::setState(std::uint64_t state) {
    QVT_ASSERT_MAIN_QUEUE();
    // Stored before the delegate is called, so a delegate that reads the state back sees the new
    // one.
    state_ = state;
    if (auto d = delegate_.lock()) d->playbackStateChanged(state);
}

// One address per host, main server first, and an empty list before setupPlayback() has run.
std::vector<std::string> QVTPlaybackVM::recordedFileUrls(const std::string& fileName) const {
    QVT_ASSERT_MAIN_QUEUE();
    std::vector<std::string> out;
    // The host is copied because its trailing slash is cut: "H/" and "H" both give "H/a.mp4", and
    // the stored list stays unchanged.
    for (std::string host : replayServerUrls_) {
        if (!host.empty() && host.back() == '/') host.pop_back();
        out.push_back(host + "/" + fileName);
    }
    return out;
}

}  // namespace qvt
