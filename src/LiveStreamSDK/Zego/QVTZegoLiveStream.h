/*
 * Turns live-stream commands (join, publish, preview, play, mute, record) into calls on the kit,
 * and takes their outcomes back later through the private on… handlers. Init and login results
 * arrive the same way, so a command that returns has only been handed over, not finished. The own
 * stream's state sits in one model and each played stream's in a map keyed by stream id. Failed
 * plays and publishes have growing state of their own, a delay source for each kind, while two
 * timers serve the periodic reports.
 */
#pragma once

// The back-end of line type 1 over ZegoAVKit, sharing the kit's one API object with the live-line
// player through QVTZegoPlayer. Played streams take kit view indexes 0 … 99 from a pool; the server
// recording relays the own stream through the kit's mixer.
//
// Every kit report reaches this object on the main queue (the holder's proxies re-post them), so its
// state is the main queue's alone; the 30 s statistics and 0.5 s sound-level ticks run there too.
// Only captured microphone samples come on the kit's capture queue and are passed on there.

#include "LiveStreamSDK/Core/QVTLiveStream.h"
#include "LiveStreamSDK/Zego/QVTZegoLiveStreamError.h"
#include "LiveStreamSDK/Zego/QVTZegoPlayer.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/Runtime/Dispatch.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qvt {

// Copying a model copies the pointer in netWotkInfo, not the figures, so both copies go on sharing
// one info object. Give a copy its own object if it must hold a snapshot.
struct QVTZegoLiveStreamModel {
    // The default 0 is also a valid index of the pool, so it can't be read as "no index taken".
    std::uint64_t viewIndex = 0;
    std::string streamId;
    // Weak, so a model never keeps a view alive: lock it before each use and expect null once the
    // view's owner has let go.
    std::weak_ptr<UIView> remoteView;
    std::int64_t renderMode = 0;
    // In publishModel_ this flag and the next are the very values isEnableMicrophone and
    // isEnableCamera return, so both answer true from the start, before anything is published.
    bool enableAudio = true;
    bool enableVideo = true;
    bool remoteEnableAudio = true;
    bool remoteEnableVideo = true;
    std::shared_ptr<QVTZegoLiveStreamNetworkInfo> netWotkInfo = std::make_shared<QVTZegoLiveStreamNetworkInfo>();
    // Unsigned 64-bit: a negative number assigned here wraps, -1 becoming 18446744073709551615.
    std::uint64_t volume = 0;
};

class QVTZegoLiveStream final : public QVTLiveStream, public ZegoLiveApiAudioRecordDelegate {
public:
    // `holder`: the kit holder to share (the process's one when none is given).
    static std::shared_ptr<QVTZegoLiveStream> initWithConfig(std::shared_ptr<QVTZegoLiveStreamConfig> config,
                                                             std::shared_ptr<QVTZegoPlayer> holder = nullptr);
    ~QVTZegoLiveStream() override;

    // The maker the factory of line type 1 uses.
    static void registerBackEnd();

    // 0 → 0 (fit), anything else → 1 (fill).
    static int zegoVideoModeFromQvtViewContentMode(std::int64_t mode) { return mode == 0 ? 0 : 1; }

    // Takes the base config type while config_ holds the Zego one, so the argument can't be
    // assigned to config_ without a cast.
    void switchPublishConfig(std::shared_ptr<QVTLiveStreamConfig> config) override;
    using QVTLiveStream::joinChannel;
    // Declaring this override alone would hide the base class's other joinChannel overloads; the
    // using line above keeps them callable on this type.
    void joinChannel(const std::string& channelId, const std::string& userId, const std::string& userName,
                     bool enterRoom) override;
    void leaveChannel() override;
    void startAudioRecordWithSampleRate(std::int64_t sampleRate, std::int64_t channel) override;
    void stopAudioRecord() override;
    // The result can't carry the kit's verdict, which is re-posted to the main queue and reaches
    // onPublishSucc or onPublishStop later.
    bool startPublish(const std::string& streamId) override;
    void stopPublish() override;
    void startPreview(std::shared_ptr<UIView> view, std::int64_t contentMode) override;
    void stopPreview() override;
    // The caller must keep inView alive, since the stream's model refers to it only weakly. As
    // with publishing, success or failure comes later, in onPlaySucc or onPlayStop.
    bool startPlayStream(const std::string& streamId, std::shared_ptr<UIView> inView, std::int64_t contentMode) override;
    void stopPlayStream(const std::string& streamId) override;
    void setAudioVolume(const std::string& streamId, std::int32_t voluem) override;
    void setStreamAudioMute(const std::string& streamId, bool audioMute) override;
    void setStreamVideoMute(const std::string& streamId, bool videoMute) override;
    bool isEnableMicrophone() const override { return publishModel_.enableAudio; }
    bool isEnableCamera() const override { return publishModel_.enableVideo; }
    void enableMicrophone(bool enable) override;
    void enableCamera(bool enable) override;
    bool startServerRecordWithStreamId(const std::string& streamId) override;
    void stopServerRecord() override;
    bool rotateCaptureWithOrientation(std::int64_t orientation) override;
    bool setCameraPosition(std::int64_t position) override;
    void setPreviewResolution(CGSize size) override;
    void setEncodeResolution(CGSize size) override;
    void changeMirrorMode() override;

    // ZegoLiveApiAudioRecordDelegate (capture queue).
    void onAudioRecord(const std::string& audioData, int sampleRate, int numOfChannels, int bitDepth,
                       unsigned type) override;

    // ---- state, for the owner's checks and tests ----
    const std::shared_ptr<ZegoLiveApi>& liveApi() const { return liveApi_; }
    const std::shared_ptr<QVTZegoPlayer>& zegoPlayer() const { return zegoPlayer_; }
    bool isInited() const { return isInited_; }
    bool joinChannelAfterInit() const { return joinChannelAfterInit_; }
    const std::string& currentChannel() const { return currentChannel_; }
    const ZegoUser& currentUser() const { return currentUser_; }
    const QVTZegoLiveStreamModel& publishModel() const { return publishModel_; }
    // A reference to the live map, not a snapshot: read it on the main queue, and don't hold an
    // iterator to an entry that may be erased.
    const std::map<std::string, QVTZegoLiveStreamModel>& streamModelDict() const { return streamModelDict_; }
    // Not const, unlike its neighbours, because the set behind it is an optional that may have no
    // value yet.
    const std::set<std::uint64_t>& unusedViewIndexs();
    const std::shared_ptr<QVTZegoLiveStreamConfig>& zegoConfig() const { return config_; }
    const ZegoCompleteMixStreamConfig& mixStreamConfig() const { return mixStreamConfig_; }
    std::int64_t lastDeviceOrientation() const { return lastDeviceOrientation_; }
    bool isRotateToRepublish() const { return rotateToRepublish_; }
    // The next retry delays (without advancing them).
    std::uint64_t peekPlayRetryTime() const { return playRetryTime_.peek(); }
    std::uint64_t peekPublishRetryTime() const { return publishRetryTime_.peek(); }

private:
    // Private, so objects come from initWithConfig. No shared_ptr owns the object while this runs,
    // so work that needs a weak pointer to it has to be set up afterwards.
    QVTZegoLiveStream(std::shared_ptr<QVTZegoLiveStreamConfig> config, std::shared_ptr<QVTZegoPlayer> holder);

    void createZegoLiveApiWithConfig(const std::shared_ptr<QVTZegoLiveStreamConfig>& config, bool reCreat);
    void setDelegateResponds();
    // Const and returned by value: it only builds the kit's config, and the caller still has to
    // apply it.
    ZegoAVConfig getAVConfigWithStreamConfig(const QVTLiveStreamConfig& config) const;
    void setupStatisticsTimer();
    void setupVolumeTimer();
    void statisticsTick();
    // Runs 60 times for each statisticsTick (30 s / 0.5 s), so work added here costs far more than
    // work added there.
    void volumeTick();
    std::shared_ptr<QVTLiveStreamNetworkInfo> reportCopy(const QVTZegoLiveStreamNetworkInfo& info) const;
    // A pointer into streamModelDict_ survives inserts of other streams but dangles once its own
    // entry is erased, so look it up again in delayed steps.
    QVTZegoLiveStreamModel* modelFor(const std::string& streamId);
    // The step receives the object as an argument, so it needn't capture this or a shared_ptr,
    // which could outlive the object or keep it alive.
    void after(std::uint64_t seconds, std::function<void(QVTZegoLiveStream&)> step);

    // Kit reports (main queue).
    void onInitSDK(int error);
    void onLoginChannel(const std::string& channel, std::uint32_t error);
    void onPlaySucc(const std::string& streamId);
    void onPlayStop(std::uint32_t stopCode, const std::string& streamId);
    void onPublishSucc(const std::string& streamId);
    void onPublishStop(std::uint32_t stopCode, const std::string& streamId);
    // Writes into the info the caller picks, so whoever shares that model's netWotkInfo sees the
    // new figures.
    void onQuality(const ZegoApiPublishQuality& quality, QVTZegoLiveStreamNetworkInfo& info);
    void onAVEngineStop();
    void onDevice(const std::string& deviceName, int error);
    void onSideInfo(const std::string& data, const std::string& streamId);
    void onLiveEvent(std::int32_t event, const std::map<std::string, std::string>& info);

    std::shared_ptr<QVTZegoLiveStreamConfig> config_;
    std::shared_ptr<QVTZegoPlayer> zegoPlayer_;
    bool holdsShare_ = false;
    std::shared_ptr<ZegoLiveApi> liveApi_;
    std::shared_ptr<ZegoMediaSideInfo> sideInfo_;
    std::shared_ptr<QVTZegoLiveDelegateProxy> zegoLiveDelegate_;
    std::shared_ptr<QVTZegoLiveEventDelegateProxy> zegoLiveEventDelegate_;
    std::shared_ptr<QVTZegoDeviceEventDelegateProxy> zegoDeviceEventDelegate_;
    std::shared_ptr<QVTZegoMixStreamDelegateProxy> zegoMixerDelegate_;
    std::shared_ptr<QVTZegoMediaSideDelegateProxy> zegoMediaSideDelegate_;
    std::string currentChannel_;
    ZegoUser currentUser_;
    // Read together with isInited_: the init result comes only with onInitSDK, so a join can be
    // asked for earlier, and currentChannel_ and currentUser_ keep what the login needs.
    bool joinChannelAfterInit_ = false;
    bool isInited_ = false;
    std::shared_ptr<ZegoStreamMixer> streamMixer_;
    ZegoCompleteMixStreamConfig mixStreamConfig_;
    // The config is a plain value and can't show whether it has been filled in, hence a separate
    // flag.
    bool mixStreamConfigMade_ = false;
    std::int64_t lastDeviceOrientation_ = 0;
    // No value means the pool hasn't been made yet; an empty set means all 100 indexes are in use.
    std::optional<std::set<std::uint64_t>> unusedViewIndexs_;
    QVTZegoLiveStreamModel publishModel_;
    std::map<std::string, QVTZegoLiveStreamModel> streamModelDict_;
    // Separate delays, so failing plays don't lengthen the wait for publishing. The play delay is
    // one for all played streams, not one per stream.
    QVTZegoRetryDelay playRetryTime_, publishRetryTime_;
    bool rotateToRepublish_ = false;
    bool rotateStopPending_ = false;
    std::shared_ptr<Timer> statisticsTimer_, volumeTimer_;
    // Members are destroyed in reverse order, so these go right after bag_ and before the timers,
    // models and kit objects above.
    std::vector<DelayedCall> retries_;
    DisposeBag bag_;  // last: subscriptions end first
};

}  // namespace qvt
