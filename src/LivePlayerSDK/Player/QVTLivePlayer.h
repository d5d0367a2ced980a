#pragma once

// The large-class live-line player: plays one of the class stream's lines into a view, moves to the
// next line (or replays) when a line does not come up in time, and advises a proxy when time-outs or
// serious buffering pile up. Main thread.

#include "LivePlayerSDK/Component/LogUpload/QVTLiveLogFileUploader.h"
#include "LivePlayerSDK/Component/Ping/QVTLivePlayerPing.h"
#include "LivePlayerSDK/Component/Proxy/QVTLivePlayerProxyControl.h"
#include "LivePlayerSDK/Player/QVTLiveLineKit.h"
#include "LivePlayerSDK/Player/QVTLiveNetDispatcher.h"
#include "LivePlayerSDK/Player/QVTLivePlayerCounters.h"
#include "LivePlayerSDK/Player/QVTLivePlayerModels.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Runtime/Dispatch.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTLivePlayer;

// Events of onLivePlayerEvent.
enum QVTLivePlayerEvent : std::int64_t {
    QVTLivePlayerEventSeriousBuffer = 0,
    QVTLivePlayerEventManualChangeTimeout = 2,
    QVTLivePlayerEventReplayLimit = 3,
    QVTLivePlayerEventAutoChangeLine = 4,
    QVTLivePlayerEventChangeLineLimit = 6,
    QVTLivePlayerEventOpenProxy = 7,
};

class QVTLivePlayerDelegate {
public:
    virtual ~QVTLivePlayerDelegate() = default;
    virtual void onLivePlayerStatusChanged(QVTLivePlayer&, std::int64_t status) { (void)status; }
    virtual void onLivePlayerError(QVTLivePlayer&, std::int64_t error) { (void)error; }
    virtual void onLivePlayerEvent(QVTLivePlayer&, std::int64_t event, const QVTLiveStreamInfoPtr& current,
                                   std::int64_t currentIndex) {
        (void)event, (void)current, (void)currentIndex;
    }
    virtual void onLivePlayerAutoChangeLine(QVTLivePlayer&, std::int64_t reason, const QVTLiveStreamInfoPtr& current,
                                            std::int64_t currentIndex, const QVTLiveStreamInfoPtr& last,
                                            std::int64_t lastIndex) {
        (void)reason, (void)current, (void)currentIndex, (void)last, (void)lastIndex;
    }
    virtual void onLivePlayerVideoFps(QVTLivePlayer&, std::int64_t fps, std::int64_t lostRate, double speed) {
        (void)fps, (void)lostRate, (void)speed;
    }
    virtual void onLivePlayerOpenProxyFinished(QVTLivePlayer&, std::int64_t status) { (void)status; }
};

// What the player is given by whoever makes it.
struct QVTLivePlayerServices {
    // Makes the kit for the class's play service (none: makeLiveLineKit); a kit of none gives a
    // player whose kit operations do nothing.
    std::function<std::shared_ptr<QVTLiveLineKit>(const QVTLiveClassInfoModel&)> kitFactory;
    std::shared_ptr<QVTLiveNetWorkingManager> network;
    // Pings; none: the default pings (QVTLivePlayerPing::makeDefault) unless defaultPing is off.
    std::shared_ptr<QVTLivePlayerPing> ping;
    bool defaultPing = true;
    QVTLivePlayerProxySettings proxySettings;
    // Makes the uploader that destroy hands the player's (and, with autoUploadTMLog, the media
    // engine's) logs to; none: destroy uploads nothing. The completion hears each upload's end.
    std::function<std::shared_ptr<QVTLiveLogFileUploader>()> makeLogFileUploader;
    QVTLiveLogFileUploader::Completion logUploadCompletion;
    // Where the application's will-terminate notice arrives (none: the default centre).
    NotificationCenter* notificationCenter = nullptr;
};

class QVTLivePlayer : public std::enable_shared_from_this<QVTLivePlayer>, public QVTLivePlayerProxyControlDelegate {
public:
    static constexpr const char* kStreamId = "zego_rtmp_streamId";
    static constexpr std::int64_t kStatusPlaying = 0;
    static constexpr std::int64_t kStatusStopped = 3;
    // After a stop report with an error code, the error hook (which moves on to the next line) runs
    // this many seconds later.
    static constexpr double kErrorHookDelay = 1.0;

    // None when the app id or signature is blank; the current player when one is current and several
    // players are not allowed.
    static std::shared_ptr<QVTLivePlayer> initWithContainerView(const std::shared_ptr<UIView>& view,
                                                                std::shared_ptr<QVTLiveClassInfoModel> classInfo,
                                                                QVTLivePlayerServices services);
    static bool allowsMultiInit();
    static void setAllowsMultiInit(bool allows);
    ~QVTLivePlayer() override;

    void setDelegate(const std::shared_ptr<QVTLivePlayerDelegate>& d) { delegate_ = d; }
    void setConfigModel(std::shared_ptr<QVTLivePlayerConfigModel> config);
    const std::shared_ptr<QVTLivePlayerConfigModel>& configModel() const { return config_; }
    void setEnv(std::int64_t env);
    std::int64_t env() const { return env_; }
    void setStreamLines(std::vector<QVTLiveStreamInfoPtr> lines);
    void updateStreamLines(const std::vector<QVTLiveStreamInfoPtr>& lines);
    // The playable lines, in the caller's order.
    std::vector<QVTLiveStreamInfoPtr> streamLines();
    const std::vector<QVTLiveStreamInfoPtr>& updatedStreamLines() const { return updated_; }
    void createPlayerWithContainerView(const std::shared_ptr<UIView>& view);
    void setPlayerViewContentMode(std::int64_t mode);

    void playWithStreamInfo(const QVTLiveStreamInfoPtr& line);
    bool play();
    bool resume();
    void stop();
    bool isPlaying() const { return livePlayStatus_ == kStatusPlaying; }
    std::int64_t livePlayStatus() const { return livePlayStatus_; }
    // How long the kit waits before each line start (0 without a kit).
    double kitStartDelay() const { return kit_ ? kit_->startDelay() : 0; }
    void rePlay();
    void changeLineWithStreamInfo(const QVTLiveStreamInfoPtr& line);
    void setAudioVolume(std::int64_t volume);
    void muteAudio(bool mute);

    // Companion channel, publish and preview operations: carried out on the Zego kit only (the join
    // waits for the kit's start-up); logged whatever the kit.
    void joinChannel(const std::string& channel, const std::string& userId, const std::optional<std::string>& userName);
    void leaveChannel();
    bool startPublish(const std::string& streamId);
    void stopPublish();
    void startPreview(const std::shared_ptr<UIView>& view, std::int64_t contentMode);
    void stopPreview();
    void enableMicrophone(bool on);
    void enableCamera(bool on);
    bool inChannel() const { return kit_ && kit_->inChannel(); }
    static std::string getPlayerSDKVersion();
    // The media engine's log folder ("RTClogs" in the caches folder), made when missing.
    static std::string getDocument();
    void destroy();

    const QVTLiveStreamInfoPtr& currentStreamInfo() const { return current_; }
    const QVTLiveStreamInfoPtr& lastStreamInfo() const { return last_; }
    std::int64_t currentLineIndex() const { return currentLineIndex_; }
    const QVTLivePlayerStaticsModel& staticsModel() const { return statics_; }
    const QVTLivePlayerLogModel& logModel() const { return log_; }
    // The uploader destroy used (none before destroy, or without an uploader factory).
    const std::shared_ptr<QVTLiveLogFileUploader>& logFileUploader() const { return logFileUploader_; }
    // The portal and live-host pings the player runs (none when it was told to run none).
    const std::shared_ptr<QVTLivePlayerPing>& ping() const { return services_.ping; }
    std::int64_t findStreamIndexByLineId(const QVTLiveStreamInfo& line);

    // Serious-buffer counter of the current play (fed with the kit's stalls).
    const std::shared_ptr<QVTLivePlayerSeriousBufferCounter>& seriousBufferCounter() const { return bufferCounter_; }
    const std::shared_ptr<QVTLivePlayerOpenProxyCounter>& openProxyCounter();
    void onPlayerDataChanged(const QVTLivePlayerStaticsModel& statics);

    // The time-out handlers.
    void playerConnectTimeout() { reconnectForReason(1); }
    void playerFirstVideoSizeTimeout() { reconnectForReason(2); }
    void playerUpdateTimeout() { reconnectForReason(3); }
    void playerSeriousBufferTimeout() { reconnectForReason(4); }
    void reconnectForReason(std::int64_t reason);
    void connectNextLineForReason(std::int64_t reason);
    void cancelReconnect();

    // Proxy control.
    bool isProxyOpening() const;
    void getProxyConfigurationListWithCompletion(QVTLivePlayerProxyControl::ListCompletion completion);
    void openProxyWithConfiguration(const std::optional<QVTLivePlayerProxyConfiguration>& configuration);
    void closeProxy();
    void openProxyFinishedWithStatus(std::int64_t status) override;

    // Statistics as display strings.
    std::string getPlayerDownloadSpeed() const;
    std::string getPlayerFPS() const;
    std::string getPlayerPacketLostRate() const;

private:
    QVTLivePlayer() = default;
    void setPlayerStreamInfo(const QVTLiveStreamInfoPtr& line);
    bool startPlayWithUrls(const std::vector<std::string>& urls);
    bool playWithoutNewPing();
    void prepareToPlay();
    void internalStop();
    void playerStartConnect();
    void playerEvent(std::int64_t event);
    void autoChangeLineWithStreamInfo(const QVTLiveStreamInfoPtr& line, std::int64_t reason);
    void manualChangeLineWithStreamInfo(const QVTLiveStreamInfoPtr& line);
    void playerStopToChangeLine(const QVTLiveStreamInfoPtr& line);
    void openProxyCounterAddRecordForReason(std::int64_t reason);
    void onKitPlaying();
    void onKitStopped(std::uint32_t code);
    void onKitLiveEvent(std::int32_t event);
    void netWorkStatusChanged(std::int64_t status);
    QVTLivePlayerProxyControl& proxyControl();
    template <class F>
    void tellDelegate(F&& f) {
        if (auto d = delegate_.lock()) f(*d);
    }

    std::weak_ptr<QVTLivePlayerDelegate> delegate_;
    std::shared_ptr<QVTLiveClassInfoModel> classInfo_;
    std::shared_ptr<QVTLivePlayerConfigModel> config_;
    QVTLivePlayerServices services_;
    std::shared_ptr<QVTLiveLineKit> kit_;
    std::string channel_;
    std::shared_ptr<UIView> view_;
    std::int64_t env_ = 1;
    bool isManulStopPlay_ = false;
    bool destroyed_ = false;
    std::int64_t livePlayStatus_ = kStatusStopped;
    QVTLiveStreamInfoPtr current_, last_, replace_;
    std::vector<QVTLiveStreamInfoPtr> all_, updated_;
    std::int64_t currentConnectType_ = 0;
    bool changeLineOverTimesReported_ = false;
    std::int64_t currentLineIndex_ = 0;
    std::int64_t changeLineNum_ = 0;
    std::uint64_t playerWithoutDataUpdateTimes_ = 0;
    std::uint64_t playerReplayNumTimes_ = 0;
    QVTLivePlayerLogModel log_;
    QVTLivePlayerStaticsModel statics_;
    std::shared_ptr<QVTLivePlayerSeriousBufferCounter> bufferCounter_;
    std::shared_ptr<QVTLivePlayerOpenProxyCounter> openProxyCounter_;
    std::shared_ptr<QVTLivePlayerProxyControl> proxyControl_;
    std::shared_ptr<QVTLiveLogFileUploader> logFileUploader_;
    Disposable terminateObservation_;
    DelayedCall connectTimeout_;
    DelayedCall brokenLineMove_;  // the move to the next line after a line broke under a play
    std::uint64_t networkToken_ = 0;
    std::uint64_t startGeneration_ = 0;
};

}  // namespace qvt
