#pragma once

// The replay of an ended class inside the room: where its recorded files are, whether it plays,
// and the playback message center it drives.

#include "LiveCore/QVTLiveServices.h"
#include "LiveCore/Model/ClassCloudConfig.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackManager.h"
#include "Platform/Runtime/Clock.h"

#include <boost/json/value.hpp>

#include <functional>
#include <optional>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

class QVTRoomInformationSource;
class QVTMessageCenter;
class QVTHTTPService;
class NotificationCenter;
class URLSession;

// What the room's replay is made with, from whoever makes the view model (the room hands down its own
// services through `withServices`).
struct QVTPlaybackServices {
    // The readiness poll and the storage credentials.
    std::shared_ptr<QVTHTTPService> http;
    // The service host; the environment's "APIHost" of `endpoints` when empty.
    std::string apiHost;
    // The deployment's addresses, asked for the hosts left empty here (none: no address).
    QVTLiveEndpoints endpoints;
    // The replay's timeline; the library's choice (qvtPlaybackTimelineFactory over
    // `timelineServices()`) when none.
    std::function<std::shared_ptr<QVTPlaybackTimeline>(std::uint64_t, std::uint64_t,
                                                       const std::map<std::string, std::vector<QVTPlaybackVideoItem>>&,
                                                       const std::vector<QVTPlaybackVideoItem>&, const std::string&)>
        timelineFactory;
    // Where the logs go.
    std::filesystem::path cachesFolder;
    // The base of recorded videos when the class configuration names none; the environment's
    // "PlaybackServerHost" of `endpoints` when empty.
    std::string playbackServerHost;
    // The storage downloads' session.
    std::shared_ptr<URLSession> session;
    std::shared_ptr<QVTLiveCoreLogger> logger;
    // The readiness poll's, the downloads' and the library timeline's clock.
    ClockPtr clock;
    ExecutorPtr mainExecutor;
    // The players' notices and the audio-session interruptions.
    std::shared_ptr<NotificationCenter> notificationCenter;

    // The room's HTTP service, session, caches folder, logger, clock, main executor and notification centre.
    static QVTPlaybackServices withServices(const QVTLiveServices& services);
    // What the library's timeline is made with.
    QVTPlaybackTimelineServices timelineServices() const {
        return {clock, mainExecutor, notificationCenter.get(), logger};
    }
};

enum QVTPlaybackState : std::uint64_t {
    QVTPlaybackStateIdle = 0,
    QVTPlaybackStatePlaying = 1,
    QVTPlaybackStatePaused = 2,
};

// Whether the recording of an ended class is ready: 0 before polling, 1 fetching, 2 ready, 3 failed.
enum QVTPlaybackStatus : std::uint64_t {
    QVTPlaybackStatusIdle = 0,
    QVTPlaybackStatusFetching = 1,
    QVTPlaybackStatusReady = 2,
    QVTPlaybackStatusFailed = 3,
};

class QVTPlaybackVM;

class QVTPlaybackVMDelegate {
public:
    virtual ~QVTPlaybackVMDelegate() = default;
    virtual void playbackStateChanged(std::uint64_t state) { (void)state; }
    // Every assignment of the status, an unchanged value too.
    virtual void playbackVMOnUpdatePlaybackStatus(QVTPlaybackVM& vm, std::uint64_t status) { (void)vm, (void)status; }
    virtual void playbackVMStartBuffering(QVTPlaybackVM& vm) { (void)vm; }
    virtual void playbackVMStopBuffering(QVTPlaybackVM& vm) { (void)vm; }
    virtual void playbackVMOnTimeEvent(QVTPlaybackVM& vm, double seconds) { (void)vm, (void)seconds; }
    virtual void playbackVMPlayEnded(QVTPlaybackVM& vm) { (void)vm; }
    virtual void playbackVMError(QVTPlaybackVM& vm, std::int64_t code) { (void)vm, (void)code; }
    // Video playback is ready: the recorded video's address and its backups (none when the address
    // has no path).
    virtual void playbackVMOnPlayback(QVTPlaybackVM& vm, const std::string& url,
                                      const std::optional<std::vector<std::string>>& backupUrls) {
        (void)vm, (void)url, (void)backupUrls;
    }
};

// A service answer: the parsed JSON, or the transport or HTTP error that stopped it.
using QVTPlaybackAnswerCompletion = std::function<void(Result<boost::json::value>)>;

// The service's answer about a class recorded as one video ("/stream/info"). The completion runs on
// the main queue with the parsed answer, or the error of a transport or HTTP failure.
class QVTPlaybackVideoInfoServicing {
public:
    virtual ~QVTPlaybackVideoInfoServicing() = default;
    virtual void fetchVideoPlaybackInfo(QVTPlaybackAnswerCompletion completion) = 0;
};

// The service's readiness answer for an action-recorded class ("/replay/status"). The completion runs
// on the main queue with the parsed answer, or the error of a transport or HTTP failure. The user's
// token travels in a header, never in the address.
class QVTPlaybackAPIServicing {
public:
    virtual ~QVTPlaybackAPIServicing() = default;
    virtual void fetchPlaybackStatus(QVTPlaybackAnswerCompletion completion) = 0;
};

class QVTPlaybackVM : public std::enable_shared_from_this<QVTPlaybackVM> {
    struct Token {};

public:
    // The logger the room hands down; the playback services' until then.
    void setLogger(std::shared_ptr<QVTLiveCoreLogger> logger) {
        if (logger) logger_ = std::move(logger);
    }
    const std::shared_ptr<QVTLiveCoreLogger>& logger() const { return logger_; }

    static std::shared_ptr<QVTPlaybackVM> initWithRoom(const std::shared_ptr<QVTRoomInformationSource>& room,
                                                       QVTPlaybackServices services);
    QVTPlaybackVM(Token, const std::shared_ptr<QVTRoomInformationSource>& room, QVTPlaybackServices services);
    ~QVTPlaybackVM();

    std::shared_ptr<QVTRoomInformationSource> room() const { return room_.lock(); }
    std::weak_ptr<QVTPlaybackVMDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<QVTPlaybackVMDelegate> delegate) { delegate_ = std::move(delegate); }
    // A playback center also goes to the engine, which replays into it.
    void setUpMessageCenter(std::shared_ptr<QVTMessageCenter> center);
    const std::shared_ptr<QVTMessageCenter>& messageCenter() const { return messageCenter_; }

    // Before the room's information loads: what an action replay (playback type 1) is made with.
    void setPlaybackServices(QVTPlaybackServices services) { services_ = std::move(services); }
    const QVTPlaybackServices& playbackServices() const { return services_; }
    // After the class information has loaded: takes the recorded-file hosts from the room's class
    // configuration and starts the readiness poll of the room's playback type: 0 the recorded video
    // ("/stream/info"), 1 the action replay with the HTTP service, the storage download and the
    // timeline of the playback services; any other type starts nothing.
    void setupPlayback();
    // The same with a configuration given directly.
    void setupPlayback(const QVTClassCloudConfig& config);
    void pause();
    std::uint64_t state() const { return state_; }

    // ---- Video playback ----

    // Polls `service` at once and every 15 s on the main queue until it names the recorded video,
    // then hands its address on the replay server of `config` (else `defaultServerHost`) and the
    // backup addresses to the delegate. Shares the one poll of the view model's life.
    void startVideoPoll(std::shared_ptr<QVTPlaybackVideoInfoServicing> service, QVTClassCloudConfig config,
                        std::string defaultServerHost);
    // "<base>/<relative>.mp4"; none for a blank relative address.
    static std::optional<std::string> getPlaybackUrlWithRelativeUrl(const std::string& relativeUrl,
                                                                    const QVTClassCloudConfig& config,
                                                                    const std::string& defaultServerHost);
    // Each non-blank backup host followed by `path`; none for a blank path.
    static std::optional<std::vector<std::string>> getPlaybackBackupUrlsWithUrlPath(const std::string& path,
                                                                                   const QVTClassCloudConfig& config);
    // What the last ready answer gave (for a screen that comes later than the delegate call).
    const std::optional<std::string>& videoPlaybackUrl() const { return videoPlaybackUrl_; }
    const std::optional<std::vector<std::string>>& videoBackupUrls() const { return videoBackupUrls_; }

    // ---- Action playback ----

    // Polls `service` at once and every 15 s on the main queue until the recording of `roomUUID` is
    // ready, then fetches it through `manager`. Starts at most once in the view model's life.
    void startActionPoll(std::shared_ptr<QVTPlaybackAPIServicing> service, std::shared_ptr<QVTPlaybackManager> manager,
                         std::string roomUUID);
    static constexpr TimeInterval kPollInterval = 15.0;
    std::uint64_t playbackStatus() const { return playbackStatus_; }
    std::uint64_t playbackBufferState() const { return playbackBufferState_; }
    bool polling() const { return pollTimer_ != 0; }
    const std::shared_ptr<QVTPlaybackManager>& manager() const { return manager_; }

    void play();
    void pauseReplay();
    bool isPlaying() const { return manager_ && manager_->isPlaying(); }
    double currentTime() const { return manager_ ? static_cast<double>(manager_->currentTime()) / 1000.0 : 0; }
    double totalTime() const { return manager_ ? static_cast<double>(manager_->totalTime()) / 1000.0 : 0; }
    // The position slider: fractions of the total time.
    void seekBegin();
    void seek(double fraction);
    void seekEnd(double fraction);
    void restart();

    // The hosts the recorded files come from: the replay server first, then the non-blank backups.
    const std::vector<std::string>& replayServerUrls() const { return replayServerUrls_; }
    // The address of one recorded file on each host, in the same order.
    std::vector<std::string> recordedFileUrls(const std::string& fileName) const;

private:
    std::string apiHostFor(std::uint64_t env) const;
    class ManagerEvents;
    std::shared_ptr<QVTLiveCoreLogger> logger_;
    void setState(std::uint64_t state);
    void setPlaybackStatus(std::uint64_t status);
    void setBufferState(std::uint64_t state);
    void pollOnce();
    void schedulePoll();
    void stopPoll();
    void handleStatusAnswer(const Result<boost::json::value>& answer);
    void handleVideoAnswer(const Result<boost::json::value>& answer);
    void logFailure(const std::string& text);

    void startRoomActionPoll();
    void startRoomVideoPoll(const QVTClassCloudConfig& config);
    // The engine exists in both forms, made on first use.
    const std::shared_ptr<QVTPlaybackManager>& ensureManager();

    QVTPlaybackServices services_;
    std::shared_ptr<QVTPlaybackAPIServicing> service_;
    std::shared_ptr<QVTPlaybackVideoInfoServicing> videoService_;
    QVTClassCloudConfig videoConfig_;
    std::string videoDefaultHost_;
    std::optional<std::string> videoPlaybackUrl_;
    std::optional<std::vector<std::string>> videoBackupUrls_;
    bool fetchPlaybackFailLogged_ = false;
    std::shared_ptr<QVTPlaybackManager> manager_;
    std::shared_ptr<ManagerEvents> managerEvents_;
    std::string roomUUID_;
    bool pollStarted_ = false;
    // An action answer ended the poll (ready, or not to come).
    bool actionPollEnded_ = false;
    Clock::TimerId pollTimer_ = 0;
    std::uint64_t playbackStatus_ = QVTPlaybackStatusIdle;
    std::uint64_t playbackBufferState_ = 0;
    bool seekBegan_ = false;
    double seekBeginValue_ = 0;

    std::weak_ptr<QVTRoomInformationSource> room_;
    std::weak_ptr<QVTPlaybackVMDelegate> delegate_;
    std::shared_ptr<QVTMessageCenter> messageCenter_;
    std::uint64_t state_ = QVTPlaybackStateIdle;
    std::vector<std::string> replayServerUrls_;
};

}  // namespace qvt
