/*
 * Runs one live room on the Zundra engine: joining, publishing, playing remote streams, relaying
 * to an RTMP address and reporting statistics. Owner calls go straight to the engine and channel,
 * while most engine callbacks travel through Relay to the main queue and land in the on… handlers,
 * which update the local model or the table of remote streams and then tell the delegate. A
 * repeating timer reads the same models to report volumes and network figures. The engine and
 * channel must be made before joining, and joining must be confirmed before publishing or playing;
 * leaving destroys both and empties the models.
 */
#include "LiveStreamSDK/Zundra/QVTZundraLiveStream.h"

#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "LiveStreamSDK/Zundra/QVTZundraStreamIds.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/UIView.h"

#include <algorithm>
#include <cmath>

namespace qvt {

namespace {

// The timer ticks twice a second for volumes; network figures go out on every twelfth tick, so
// about every 6 seconds.
constexpr TimeInterval kTickInterval = 0.5;
// Counts retries after the first attempt, so the sixth refusal in a row ends the relay attempts.
constexpr int kRelayRetryCap = 5;

// Doubled braces print as single ones, so a size of 320 by 240 reads {320, 240} in the log.
std::string sizeText(CGSize s) { return fmt::format("{{{}, {}}}", s.width, s.height); }

std::shared_ptr<QVTZundraLiveStreamConfig> zundraConfigOf(const std::shared_ptr<QVTLiveStreamConfig>& config) {
    // A config of the right type is passed on as the same object, not a copy, so defaults filled
    // in during set-up become visible to its owner. Any other config is converted, and a null one
    // becomes a default one.
    if (auto z = std::dynamic_pointer_cast<QVTZundraLiveStreamConfig>(config)) return z;
    return QVTZundraLiveStreamConfig::configWithLiveStreamConfig(config ? *config : QVTLiveStreamConfig());
}

}  // namespace

// Quellon's delegate: every callback goes to the main queue, where the back-end handles it. While it
// runs there the back-end knows it is inside an engine callback (a leave asked for then waits a turn).
class QVTZundraLiveStream::Relay final : public ZundraRtcLiveEngineDelegate, public ZundraRtcLiveChannelDelegate {
public:
    // The stream owns its relay, so the target is held weakly; a strong pointer would keep both
    // alive for good.
    explicit Relay(std::weak_ptr<QVTZundraLiveStream> target) : target_(std::move(target)) {}

    template <class F>
    void main(F step) {
        // The step and its captured arguments are stored in the task, as the engine's references
        // may be gone when it runs. The locked pointer keeps the stream alive for the whole step,
        // even if the delegate releases it meanwhile.
        dispatchMain([target = target_, step = std::move(step)] {
            auto self = target.lock();
            if (!self) return;
            // A counter, not a flag, so that an inner step ending does not hide that an outer one
            // is still running. leaveChannel reads it to decide whether to wait.
            ++self->callbackDepth_;
            step(*self);
            --self->callbackDepth_;
        });
    }

    void rtcEngineDidOccurError(std::int64_t code) override { main([=](auto& s) { s.onEngineError(code); }); }
    void rtcEngineLocalVideoStateChange(std::int64_t state, std::int64_t error) override {
        main([=](auto& s) { s.onLocalVideoState(state, error); });
    }
    void rtcEngineLocalAudioStateChange(std::uint64_t state, std::uint64_t error) override {
        main([=](auto& s) { s.onLocalAudioState(state, error); });
    }
    void rtcEngineReportLocalAudioStats(const ZundraRtcLocalAudioStats& st) override {
        main([=](auto& s) { s.onLocalAudioStats(st); });
    }
    void rtcEngineReportLocalVideoStats(const ZundraRtcLocalVideoStats& st) override {
        main([=](auto& s) { s.onLocalVideoStats(st); });
    }
    void rtcEngineReportAudioVolumeOfSpeaker(std::uint64_t uid, std::int64_t volume) override {
        main([=](auto& s) { s.onSpeakerVolume(uid, volume); });
    }
    void rtcChannelDidJoinChannel(std::uint64_t uid, std::int64_t elapsed) override {
        main([=](auto& s) { s.onDidJoinChannel(uid, elapsed); });
    }
    void rtcChannelDidLeaveChannel() override { main([](auto& s) { s.onDidLeaveChannel(); }); }
    void rtcChannelConnectionChangedToState(std::int64_t state, std::uint64_t reason) override {
        main([=](auto& s) { s.onConnectionChanged(state, reason); });
    }
    // A lost connection is just logged: the in-channel flag stays set and the delegate is not told
    // here.
    void rtcChannelDidLost() override {
        main([](auto& s) { QVT_LOG_INFO(s.logger(), "QVTZundraLiveStream 网络连接中断，且SDK无法在10秒内连接服务器"); });
    }
    void rtcChannelDidOccurError(std::int64_t code) override {
        main([=](auto& s) { s.wrapChannelOccurErrorWithErrorCode(code, false); });
    }
    // Audio and video publishing states feed the same handler, so whichever reported last decides
    // whether the stream counts as publishing.
    void rtcChannelDidPublishAudioStateChanged(std::int64_t o, std::int64_t n, std::int64_t e) override {
        main([=](auto& s) {
            s.channelStateChangedWithPublishState(n);
            QVT_LOG_INFO(s.logger(), "QVTZundraLiveStream 音频推流状态发生改变, oldState: {}, newState:{}, elapseSinceLastState:{}", o, n, e);
        });
    }
    void rtcChannelDidPublishVideoStateChanged(std::int64_t o, std::int64_t n, std::int64_t e) override {
        main([=](auto& s) {
            s.channelStateChangedWithPublishState(n);
            QVT_LOG_INFO(s.logger(), "QVTZundraLiveStream 视频推流状态发生改变, oldState: {}, newState:{}, elapseSinceLastState:{}", o, n, e);
        });
    }
    void rtcChannelRtmpStreamingChanged(const std::string& url, std::int64_t state, std::int64_t code) override {
        main([=](auto& s) {
            QVT_LOG_INFO(s.logger(), "QVTZundraLiveStream RTMP推流状态变化。 url:{}, state:{}, errorCode:{}", url, state, code);
        });
    }
    void rtcChannelStreamPublishedWithUrl(const std::string& url, std::uint64_t code) override {
        main([=](auto& s) { s.onStreamPublishedWithUrl(url, code); });
    }
    void rtcChannelStreamUnpublishedWithUrl(const std::string& url) override {
        main([=](auto& s) { s.onStreamUnpublishedWithUrl(url); });
    }
    // The arrival of a remote user creates no entry in the table; entries are made by stream id
    // when a stream is announced or asked for.
    void rtcChannelDidJoinedOfUid(std::uint64_t uid, std::int64_t elapsed) override {
        main([=](auto& s) { QVT_LOG_INFO(s.logger(), "QVTZundraLiveStream 远端用户加入频道。 uid: {}，elapsed:{}", uid, elapsed); });
    }
    void rtcChannelDidOfflineOfUid(std::uint64_t uid, std::uint64_t reason) override {
        main([=](auto& s) { s.onOffline(uid, reason); });
    }
    void rtcChannelDidVideoEnabled(bool enabled, std::uint64_t uid, const std::string& streamId) override {
        main([=](auto& s) { s.onVideoEnabled(enabled, uid, streamId); });
    }
    void rtcChannelDidSubscribeVideoStateChanged(std::uint64_t uid, std::int64_t o, std::int64_t n, std::int64_t e,
                                                 const std::string& streamId) override {
        main([=](auto& s) { s.onSubscribeVideoState(uid, o, n, e, streamId); });
    }
    // Audio subscription is logged and nothing more. Playback success is taken from the video
    // subscription state alone.
    void rtcChannelDidSubscribeAudioStateChanged(std::uint64_t uid, std::int64_t o, std::int64_t n, std::int64_t e) override {
        main([=](auto& s) {
            QVT_LOG_INFO(s.logger(), "QVTZundraLiveStream 音频拉流状态发生改变, uid:{}, oldState: {}, newState:{}, elapseSinceLastState:{}", uid, o, n, e);
        });
    }
    void rtcChannelDidVideoMuted(bool muted, std::uint64_t uid, const std::string& streamId) override {
        main([=](auto& s) { s.onVideoMuted(muted, uid, streamId); });
    }
    void rtcChannelDidAudioMuted(bool muted, std::uint64_t uid) override { main([=](auto& s) { s.onAudioMuted(muted, uid); }); }
    void rtcChannelFirstRemoteVideoFrame(std::uint64_t uid, CGSize, std::int64_t, const std::string& streamId) override {
        main([=](auto& s) { QVT_LOG_INFO(s.logger(), "QVTZundraLiveStream 收到远端视频首帧。 uid: {}, streamId:{}", uid, streamId); });
    }
    void rtcChannelFirstRemoteAudioFrame(std::uint64_t uid, std::int64_t) override {
        main([=](auto& s) { QVT_LOG_INFO(s.logger(), "QVTZundraLiveStream 收到远端音频首帧。 uid: {}", uid); });
    }
    void rtcChannelNetworkQuality(std::uint64_t uid, std::int64_t tx, std::int64_t rx) override {
        main([=](auto& s) { s.onNetworkQuality(uid, tx, rx); });
    }
    void rtcChannelReportRemoteAudioStats(const ZundraRtcRemoteAudioStats& st) override {
        main([=](auto& s) { s.onRemoteAudioStats(st); });
    }
    void rtcChannelReportRemoteVideoStats(const ZundraRtcRemoteVideoStats& st) override {
        main([=](auto& s) { s.onRemoteVideoStats(st); });
    }
    void rtcChannelVideoBufferingStateChanged(std::uint64_t uid, std::uint64_t state, std::int64_t t,
                                              const std::string& streamId) override {
        main([=](auto& s) { s.onVideoBuffering(uid, state, t, streamId); });
    }
    void rtcChannelAudioBufferingStateChanged(std::uint64_t uid, std::uint64_t state, std::int64_t t) override {
        main([=](auto& s) { s.onAudioBuffering(uid, state, t); });
    }

private:
    std::weak_ptr<QVTZundraLiveStream> target_;
};

void QVTZundraLiveStream::registerBackEnd() {
    // The factory ignores the type number it is handed, since it is registered for this one type,
    // and converts whatever config comes in.
    QVTLiveStream::registerBackEnd(QVTLiveStreamTypeZundra, [](std::uint64_t, std::shared_ptr<QVTLiveStreamConfig> config) {
        return std::static_pointer_cast<QVTLiveStream>(initWithConfig(zundraConfigOf(config)));
    });
}

QVTZundraLiveStream::QVTZundraLiveStream(std::shared_ptr<QVTZundraLiveStreamConfig> config)
    : QVTLiveStream(std::move(config)) {}

std::shared_ptr<QVTZundraLiveStream> QVTZundraLiveStream::initWithConfig(std::shared_ptr<QVTZundraLiveStreamConfig> config) {
    if (!config) config = std::make_shared<QVTZundraLiveStreamConfig>();
    // The shared pointer has to exist before the relay, which takes a weak pointer to it, and the
    // relay before the engine, which is given the relay as its delegate. That is why this set-up
    // is not done in the constructor.
    std::shared_ptr<QVTZundraLiveStream> stream(new QVTZundraLiveStream(config));
    stream->setLiveStreamType(QVTLiveStreamTypeZundra);
    stream->relay_ = std::make_shared<Relay>(stream);
    stream->initZundraEngineWithConfig(config);
    return stream;
}

QVTZundraLiveStream::~QVTZundraLiveStream() {
    // leaveNow is not used here: it would call the delegate from a dying object. After a normal
    // leave both pointers are already null and these steps are skipped. The channel goes before
    // the engine it was created with.
    relayRetry_.cancel();
    if (engine_) engine_->stopPreview();
    if (channel_) channel_->leaveChannel();
    if (engine_) engine_->leaveRoom();
    if (channel_) channel_->destroy();
    if (engine_) engine_->destroy();
    disposeTimer();
}

std::uint64_t QVTZundraLiveStream::ownUid() const {
    // Gives 0 before the channel has been set up, after clear(), and when the user id is not a
    // number. Handlers compare reported ids with this value to tell the local user from remote
    // ones.
    return streamConfig_ ? qvtZundraUidNumber(streamConfig_->userId).value_or(0) : 0;
}

// Works in two stages, each done once: the engine is made first, and the channel only if app id,
// room id and user id are all present. With one of them blank the engine remains usable for
// preview, but joinChannel refuses.
void QVTZundraLiveStream::initZundraEngineWithConfig(const std::shared_ptr<QVTZundraLiveStreamConfig>& config) {
    if (!engine_) {
        engine_ = ZundraRtcLiveEngine::initWithDelegate(relay_);
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream initZundraEngine {}", config->description());
    }
    // Placed before the early returns, so a repeated call can hand over a new token even though
    // the channel already exists.
    if (!config->joinToken.empty()) engine_->setJoinToken(config->joinToken);
    if (channel_) return;
    if (qvt_isBlankString(config->appId)) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream initZundraChannel appId is nil");
        return;
    }
    if (qvt_isBlankString(config->roomId)) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream initZundraChannel roomId is nil");
        return;
    }
    if (qvt_isBlankString(config->userId)) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream initZundraChannel userId is nil");
        return;
    }
    channel_ = ZundraRtcLiveChannel::initWithEngine(engine_, config->appId, 1, config->roomId, config->roomId,
                                                    config->userId, relay_);
    // Missing encoder values are replaced by 320 x 240, 15 fps and bit rate 200. They are written
    // into the config itself so that the copy taken below and the later relay layout hold the same
    // values as the encoder.
    if (config->encodeResolution == CGSize{}) {
        config->encodeResolution = {320, 240};
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream initZundraChannel encodeResolution is zero");
    }
    if (config->fps == 0) {
        config->fps = 15;
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream initZundraChannel fps is zero");
    }
    if (config->bitRate == 0) {
        config->bitRate = 200;
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream initZundraChannel bitRate is zero");
    }
    engine_->setVideoEncoderConfiguration(static_cast<std::int32_t>(config->encodeResolution.width),
                                          static_cast<std::int32_t>(config->encodeResolution.height),
                                          static_cast<std::int64_t>(config->fps),
                                          static_cast<std::int64_t>(config->bitRate), 0);
    engine_->setAudioBitrate(25000);
    configCameraWithPreviewMirror(config->enablePreviewMirror, config->enableCaptureMirror);
    engine_->setLocalRenderMode(1);
    // The channel starts with local media muted: startPublish lifts this, so joining the room
    // alone sends nothing.
    channel_->muteLocalAudio(true);
    channel_->muteLocalVideo(true);
    channel_->setRole(1);
    // Remote media is muted by default too. A stream is heard and seen once
    // tryStartPlayStreamWithModel unmutes it.
    channel_->setDefaultMuteAllRemoteAudioStreams(true);
    channel_->setDefaultMuteAllRemoteVideoStreams(true);
    userStreamModel_.userId = config->userId;
    // From here on the back-end works on its own copy, which the setters edit. ownUid() reads this
    // copy as well, so it gives 0 until this line has run.
    streamConfig_ = std::static_pointer_cast<QVTZundraLiveStreamConfig>(config->copy());
    // Starting values for the relay layout; startAudioRecordWithSampleRate replaces them.
    audioChannel_ = 1;
    audioSampleRate_ = 44100;
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream initZundraChannel {}, AudioBitrate:{}, LocalRenderMode:{}",
                 config->description(), 25000, 1);
}

// ---- join and leave ----

void QVTZundraLiveStream::joinChannel(const std::string& channelId, const std::string& userId,
                                      const std::string& userName, bool) {
    // The room and user actually joined are those the channel was created with. The arguments are
    // checked, logged and, for the channel id, remembered, but not passed to the engine.
    if (!channel_) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream joinChannel channel未初始化");
        return;
    }
    if (isInChannel()) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream joinChannel:{} userId:{} userName:{}, already in channel", channelId,
                     userId, userName);
        return;
    }
    if (qvt_isBlankString(channelId)) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream joinChannel channleId is nil");
        return;
    }
    if (qvt_isBlankString(userId)) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream joinChannel userId is nil");
        return;
    }
    std::string name = userName;
    if (qvt_isBlankString(name)) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream joinChannel userName is nil");
        name = userId;
    }
    userStreamModel_.publishChannelId = channelId;
    // A failure here is logged and the join goes on.
    if (const int r = engine_->setPublishStreamId(streamConfig_->streamId); r != 0)
        QVT_LOG_ERROR(logger(), "QVTZundraLiveStream setPublishStreamId:失败. publishResult:{}", r);
    const int join = channel_->joinChannel();
    // Muted once more so that nothing is sent between joining and startPublish.
    const int audio = channel_->muteLocalAudio(true);
    const int video = channel_->muteLocalVideo(true);
    // This covers a join refused at once, which the delegate hears immediately. A result of 0
    // means merely that the attempt has begun; the join is confirmed later in onDidJoinChannel.
    if (join != 0) {
        if (auto d = delegate())
            d->onJoinChannel(channelId, QVTZundraLiveStreamError::zundraLiveStreamErrorWithCode(QVTZundraErrorJoinChannel));
        QVT_LOG_ERROR(logger(), "QVTZundraLiveStream joinChannel失败. join:{}", join);
    }
    if (!timer_) startTimer();
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream joinChannel:{} userId:{} userName:{}, audio:{}, video:{}, join:{}",
                 channelId, userId, name, audio, video, join);
}

void QVTZundraLiveStream::onDidJoinChannel(std::uint64_t uid, std::int64_t elapsed) {
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream 已经加入channel。 uid: {}, elapsed：{}", uid, elapsed);
    // A join of another uid is ignored, so just the local user's own confirmation opens the
    // channel.
    if (uid != ownUid()) return;
    // Set before the delegate is told, so the delegate can start publishing or playing from inside
    // its callback; both refuse while this flag is false.
    setInChannel(true);
    notifyJoinChannel(channelId(), std::nullopt);
}

void QVTZundraLiveStream::onDidLeaveChannel() {
    setInChannel(false);
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream 已经离开channel");
}

void QVTZundraLiveStream::leaveChannel() {
    if (callbackDepth_ > 0) {
        // Asked from inside an engine callback: the engine is torn down on the next turn, not under it.
        // The callback may take the back-end out of the channel meanwhile (an engine error does); the
        // leave asked for while in it still happens.
        const bool wasIn = isInChannel();
        std::weak_ptr<QVTZundraLiveStream> weak = std::static_pointer_cast<QVTZundraLiveStream>(shared_from_this());
        dispatchMain([weak, wasIn] {
            if (auto self = weak.lock()) self->leaveNow(wasIn);
        });
        return;
    }
    // Outside a callback nothing can change between asking and leaving, so the current flag is
    // enough and false is passed.
    leaveNow(false);
}

void QVTZundraLiveStream::leaveNow(bool askedInChannel) {
    // A deferred leave also goes ahead when an error has cleared the flag meanwhile, provided the
    // channel still exists. If two leaves were queued in one callback, the second finds channel_
    // already cleared and just logs.
    if (!isInChannel() && !(askedInChannel && channel_)) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream leaveChannel, not in channel");
        return;
    }
    // Publishing, preview and playback are stopped while the engine objects still exist, because
    // these calls go through them. stopPublish also reports the end of the stream to the delegate.
    stopPublish();
    stopPreview();
    stopAllRemoteVideos();
    if (const int r = channel_->leaveChannel(); r != 0)
        QVT_LOG_ERROR(logger(), "QVTZundraLiveStream leaveChannel失败. result:{}", r);
    engine_->leaveRoom();
    // The channel is destroyed before the engine it was created with.
    if (const int r = channel_->destroy(); r != 0)
        QVT_LOG_ERROR(logger(), "QVTZundraLiveStream channel销毁失败. channelDestory:{}", r);
    engine_->destroy();
    // Cleared before the notification, so the delegate sees the stream as out of the channel when
    // it hears of the leave.
    setInChannel(false);
    const std::string channel = channelId();
    notifyLeaveChannel(channel);
    clear();
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream leaveChannel");
}

// Empties what belongs to one room. Afterwards most calls find no engine or channel and return
// with a log line; joining again needs both to be made anew through initZundraEngineWithConfig.
void QVTZundraLiveStream::clear() {
    engine_.reset();
    channel_.reset();
    streamConfig_.reset();
    userStreamModel_ = QVTZundraStreamLocalModel();
    remoteStreamModels_.clear();
    disposeTimer();
    videoStallStart_.clear();
    audioStallStart_.clear();
    // Without this a pending relay retry would still fire after the leave.
    relayRetry_.cancel();
}

// ---- publishing ----

bool QVTZundraLiveStream::startPublish(const std::string& streamId) {
    if (!channel_) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream startPublish channel未初始化");
        return false;
    }
    if (!isInChannel()) {
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream startPublish:{}, not in channel", streamId);
        return false;
    }
    if (qvt_isBlankString(streamId)) {
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream startPublish streamId不存在");
        return false;
    }
    // An already confirmed stream counts as success, and the new stream id is not taken over.
    if (isPublishing()) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream startPublish:{}, already publishing", streamId);
        return true;
    }
    // This id is what the delegate is told later. The engine got its own publish id from the
    // config in joinChannel.
    userStreamModel_.streamId = streamId;
    const int role = channel_->setRole(1);
    const int audio = channel_->muteLocalAudio(false);
    const int video = channel_->muteLocalVideo(false);
    // Both unmutes must succeed. A return of true means the media was released, not that it
    // arrived; the confirmation comes through onPublishStreamSuccess.
    if (audio == 0 && video == 0) {
        userStreamModel_.isStartPublished = true;
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream startPublish:{}, roleResult:{}", streamId, role);
        return true;
    }
    QVT_LOG_ERROR(logger(), "QVTZundraLiveStream startPublish error:audioResult:{}, videoResult:{}", audio, video);
    return false;
}

void QVTZundraLiveStream::stopPublish() {
    if (!channel_) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream stopPublish channel未初始化");
        return;
    }
    // The start flag, not the confirmed state: a stop before the channel confirmed still stops the media.
    if (!userStreamModel_.isStartPublished && !isPublishing()) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream stopPublish 未开始推流");
        return;
    }
    // Cleared before muting, so a state report still on its way cannot mark the stream as
    // publishing again.
    userStreamModel_.isStartPublished = false;
    const int audio = channel_->muteLocalAudio(true);
    const int video = channel_->muteLocalVideo(true);
    std::optional<QVTError> error;
    if (audio != 0 || video != 0) {
        error = QVTZundraLiveStreamError::zundraLiveStreamErrorWithCode(QVTZundraErrorStopPublish);
        QVT_LOG_ERROR(logger(), "QVTZundraLiveStream stopPublish error: audioResult:{}, videoResult:{}", audio, video);
    } else {
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream stopPublish");
    }
    // The delegate hears of the stop even if muting failed; the error tells the two cases apart
    // and is empty on success.
    if (auto d = delegate()) d->onPublishStreamStop(userStreamModel_.streamId, channelId(), error);
}

void QVTZundraLiveStream::onPublishStreamSuccess() {
    // Reports that arrive before startPublish or after stopPublish are dropped here. Audio state,
    // video state and connection reason 1 all lead here, so one publish may be confirmed to the
    // delegate more than once.
    if (!userStreamModel_.isStartPublished) return;
    setPublishing(true);
    if (auto d = delegate()) d->onPublishStreamSuccess(userStreamModel_.streamId, channelId());
}

void QVTZundraLiveStream::channelStateChangedWithPublishState(std::int64_t state) {
    // State 3 confirms and any other state withdraws the confirmation. The start flag is left
    // alone, so after an interruption the next 3 confirms the stream again.
    if (state == 3) onPublishStreamSuccess();
    else setPublishing(false);
}

void QVTZundraLiveStream::onConnectionChanged(std::int64_t state, std::uint64_t reason) {
    if (reason == 1) onPublishStreamSuccess();
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream 网络连接状态发生改变, state: {}, reason:{}", state, reason);
    // A refusal for the token reaches the owner as a device error of the channel (rtcChannelDidOccurError).
}

// ---- preview and devices ----

void QVTZundraLiveStream::startPreview(std::shared_ptr<UIView> view, std::int64_t contentMode) {
    if (!engine_) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream startPreview engine未初始化");
        return;
    }
    if (!view) {
        QVT_LOG_ERROR(logger(), "QVTZundraLiveStream startPreview view is nil");
        return;
    }
    // The model's remoteView holds the local preview view here, weakly. Asking again with the same
    // view does nothing until stopPreview has cleared it.
    if (userStreamModel_.remoteView.lock() == view) {
        QVT_LOG_ERROR(logger(), "QVTZundraLiveStream startPreview，设置同一个view");
        return;
    }
    // A disabled camera is no reason to stop: the view is attached all the same and the preview is
    // started.
    if (!isEnableCamera()) QVT_LOG_WARN(logger(), "QVTZundraLiveStream startPreview isEnableCamera为NO，预览显示失败");
    userStreamModel_.remoteView = view;
    userStreamModel_.renderMode = contentMode;
    engine_->setupLocalVideo(view);
    engine_->setLocalRenderMode(castRenderModeWithContentMode(contentMode));
    engine_->startPreview();
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream startPreview, mode:{}", contentMode);
}

void QVTZundraLiveStream::stopPreview() {
    if (!engine_) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream stopPreview engine未初始化");
        return;
    }
    engine_->stopPreview();
    // Detaches the view from the engine; forgetting it below is what lets startPreview accept the
    // same view again.
    engine_->setupLocalVideo(nullptr);
    userStreamModel_.remoteView.reset();
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream stopPreview");
}

void QVTZundraLiveStream::enableMicrophone(bool enable) {
    if (!engine_) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream enableMicrophone 引擎未初始化");
        return;
    }
    // The microphone is switched by muting the channel's local audio, whereas enableCamera
    // switches the engine's local video. Without a channel the choice is just noted in the model.
    if (channel_) channel_->muteLocalAudio(!enable);
    userStreamModel_.setEnableAudio(enable);
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream enableMicrophone enable:{}", enable);
}

void QVTZundraLiveStream::enableCamera(bool enable) {
    if (!engine_) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream enableCamera 引擎未初始化");
        return;
    }
    engine_->enableLocalVideo(enable);
    userStreamModel_.setEnableVideo(enable);
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream enableCamera enable:{}", enable);
}

bool QVTZundraLiveStream::setCameraPosition(std::int64_t position) {
    if (!engine_) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream setCameraPosition 引擎未初始化");
        return false;
    }
    // The engine is not asked when the position is unchanged, and the call counts as a success.
    if (position == userStreamModel_.position) {
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream setCameraPosition already is {}", position);
        return true;
    }
    // Position 0 becomes the engine's 2 and any other value its 1.
    const bool ok = engine_->setCameraPosition(position == 0 ? 2 : 1);
    userStreamModel_.position = position;
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream setCameraPosition: {}, success:{}", position, ok);
    return ok;
}

void QVTZundraLiveStream::changeMirrorMode() {
    // The config copy is updated even when there is no engine; the engine call below then just
    // logs.
    if (streamConfig_) {
        streamConfig_->enableCaptureMirror = isCaptureMirrorMode();
        streamConfig_->enablePreviewMirror = isPreviewMirrorMode();
    }
    configCameraWithPreviewMirror(isPreviewMirrorMode(), isCaptureMirrorMode());
}

void QVTZundraLiveStream::configCameraWithPreviewMirror(bool preview, bool capture) {
    if (!engine_) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream changeMirrorMode 引擎未初始化");
        return;
    }
    // The modes add up: preview alone is 1, capture alone is 2, both together are 3 and neither is
    // 0.
    if (preview && capture) {
        engine_->setMirrorMode(3);
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream changeMirrorMode: 本地预览和远端结果均镜像");
    } else if (preview) {
        engine_->setMirrorMode(1);
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream changeMirrorMode: 仅本地预览镜像");
    } else if (capture) {
        engine_->setMirrorMode(2);
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream changeMirrorMode: 仅远端开启镜像");
    } else {
        engine_->setMirrorMode(0);
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream changeMirrorMode: 本地预览和远端都不开启镜像");
    }
}

void QVTZundraLiveStream::setPreviewResolution(CGSize size) {
    if (!engine_) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream setPreviewResolution 引擎未初始化");
        return;
    }
    // Noted in the config copy as the capture size; the encoder size is a separate value and does
    // not change.
    if (streamConfig_) streamConfig_->captureResolution = size;
    engine_->setPreviewResolution(size);
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream setPreviewResolution size:{}", sizeText(size));
}

void QVTZundraLiveStream::setEncodeResolution(CGSize size) {
    if (!engine_) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream setEncodeResolution 引擎未初始化");
        return;
    }
    if (!streamConfig_) return;
    // Frame rate and bit rate are sent along unchanged, since the engine takes the encoder
    // settings as one set. The stored size also shapes the relay layout at the next
    // startServerRecordWithStreamId, not one already set.
    streamConfig_->encodeResolution = size;
    engine_->setVideoEncoderConfiguration(static_cast<std::int32_t>(size.width), static_cast<std::int32_t>(size.height),
                                          static_cast<std::int64_t>(streamConfig_->fps),
                                          static_cast<std::int64_t>(streamConfig_->bitRate), 0);
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream setEncodeResolution size:{}", sizeText(size));
}

void QVTZundraLiveStream::switchPublishConfig(std::shared_ptr<QVTLiveStreamConfig> config) {
    if (!config) return;
    auto converted = QVTZundraLiveStreamConfig::configWithLiveStreamConfig(*config);
    // The switch is all or nothing: a zero size, frame rate or bit rate leaves the encoder and the
    // stored config untouched. The log line at the end is written either way.
    if (converted->encodeResolution != CGSize{} && converted->fps != 0 && converted->bitRate != 0 && engine_ &&
        streamConfig_) {
        engine_->setVideoEncoderConfiguration(static_cast<std::int32_t>(converted->encodeResolution.width),
                                              static_cast<std::int32_t>(converted->encodeResolution.height),
                                              static_cast<std::int64_t>(converted->fps),
                                              static_cast<std::int64_t>(converted->bitRate), 0);
        // Just the picture settings are taken over. Room, user, mirror and relay address stay as
        // they were when the channel was made.
        streamConfig_->encodeResolution = config->encodeResolution;
        streamConfig_->captureResolution = config->captureResolution;
        streamConfig_->fps = config->fps;
        streamConfig_->bitRate = config->bitRate;
    }
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream switchPublishConfig:{}", converted->description());
}

void QVTZundraLiveStream::startAudioRecordWithSampleRate(std::int64_t sampleRate, std::int64_t channel) {
    if (!engine_) return;
    engine_->setRecordingAudioParameters(sampleRate, channel);
    engine_->setAudioProcessDelegate(std::static_pointer_cast<QVTZundraLiveStream>(shared_from_this()));
    // Kept for the relay layout, which reads them when a relay is started; a relay already set up
    // is not changed by this.
    audioChannel_ = channel;
    audioSampleRate_ = sampleRate;
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream startAudioRecordWithSampleRate: {}, channel: {}", sampleRate, channel);
}

void QVTZundraLiveStream::stopAudioRecord() {
    if (engine_) engine_->setAudioProcessDelegate({});
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream stopAudioRecord");
}

// The engine calls this directly, not through Relay, so it runs on the engine's calling thread and
// the delegate is called there too.
void QVTZundraLiveStream::didCapturedAudioData(const ZundraRtcAudioFrame& frame) {
    auto d = audioDataDelegate();
    if (!d) return;
    // The reported length is held between 0 and the bytes really present: 4096 reported with 1920
    // in the buffer gives 1920, and a negative length gives 0.
    const auto length = static_cast<std::size_t>(std::clamp<std::int32_t>(frame.bufferLength, 0,
                                                                           static_cast<std::int32_t>(frame.buffer.size())));
    // The delegate gets bits per sample, so 2 bytes become 16.
    d->onAudioRecord(frame.buffer.substr(0, length), static_cast<std::int32_t>(frame.samplesPerSec),
                     static_cast<std::int32_t>(frame.channels), static_cast<std::int32_t>(frame.bytesPerSample * 8));
}

// ---- RTMP relay ----

std::int32_t QVTZundraLiveStream::tryAddPublishStreamUrl() {
    // Returns 0, like a success, when there is nothing to do yet. If an earlier address is still
    // attached, the add is left to onStreamUnpublishedWithUrl, which calls this again once the
    // removal is confirmed.
    if (!channel_ || !userStreamModel_.isStartRTMPPublished || !userStreamModel_.isRemovedRTMPPublished) return 0;
    return channel_->addPublishStreamUrl(relayUrl_, true);
}

bool QVTZundraLiveStream::startServerRecordWithStreamId(const std::string& streamId) {
    if (!streamConfig_ || qvt_isBlankString(streamConfig_->rtmpRecordUrl)) {
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream startServerRecordWithStreamId rtmpUrl为空");
        return false;
    }
    if (qvt_isBlankString(streamId)) {
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream startServerRecordWithStreamId streamId为空");
        return false;
    }
    if (!channel_) return false;
    // The record address stays as configured; the relay address is made from it each time.
    relayUrl_ = streamConfig_->rtmpRecordUrl + "/" + streamId;
    // Must be set before tryAddPublishStreamUrl below, which does nothing without it.
    userStreamModel_.isStartRTMPPublished = true;
    // A new start gets the full number of retries, whatever an earlier relay used up.
    relayRefused_ = false;
    relayRetries_ = 0;
    RTCRtmpConfig layout;
    layout.fps = static_cast<std::int64_t>(streamConfig_->fps);
    layout.audioChannel = audioChannel_;
    layout.audioSampleRate = audioSampleRate_;
    layout.width = static_cast<std::int64_t>(streamConfig_->encodeResolution.width);
    layout.height = static_cast<std::int64_t>(streamConfig_->encodeResolution.height);
    layout.videoBitrate = static_cast<std::int64_t>(streamConfig_->bitRate);
    // The layout holds a single user, the local one, filling the whole picture.
    layout.users.push_back(RTCRtmpUser{ownUid(), layout.width, layout.height});
    // The layout is handed over before the address is added, so the relay has it when it begins.
    const int config = channel_->setRtmpConfig(layout);
    const int publish = tryAddPublishStreamUrl();
    if (config != 0 || publish != 0) {
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream startServerRecordWithStreamId 转推失败 streamId:{}, setRtmpConfig:{}, url:{}, publish:{}",
                     streamId, config, relayUrl_, publish);
        return false;
    }
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream startServerRecordWithStreamId streamId:{}, config:{}", streamId,
                 streamConfig_->description());
    return true;
}

void QVTZundraLiveStream::stopServerRecord() {
    // Cleared before the removal: its confirmation calls tryAddPublishStreamUrl, which would
    // otherwise add the address straight back. The pending retry is cancelled for the same reason.
    userStreamModel_.isStartRTMPPublished = false;
    relayRetry_.cancel();
    relayRefused_ = false;
    if (relayUrl_.empty() || !channel_) {
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream stopServerRecord rtmpUrl为空");
        return;
    }
    const int r = channel_->removePublishStreamUrl(relayUrl_);
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream stopServerRecord, result:{}", r);
}

void QVTZundraLiveStream::onStreamPublishedWithUrl(const std::string& url, std::uint64_t code) {
    userStreamModel_.isRemovedRTMPPublished = false;
    // Code 151 is handled as a refusal: the address is removed, and the retry is planned when that
    // removal is confirmed. Code 0 clears the retry count, and other codes are just logged.
    if (code == 151 && channel_) {
        relayRefused_ = true;
        channel_->removePublishStreamUrl(url);
    } else if (code == 0) {
        relayRetries_ = 0;
    }
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream RTMP推流回调。 url:{}, errorCode:{}", url, code);
}

void QVTZundraLiveStream::onStreamUnpublishedWithUrl(const std::string& url) {
    userStreamModel_.isRemovedRTMPPublished = true;
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream 删除RTMP回调。 url:{}", url);
    // An ordinary removal. If a relay is still wanted, for example one started while the old
    // address was attached, the current relayUrl_ is added at once, which may differ from the url
    // reported here.
    if (!relayRefused_) {
        tryAddPublishStreamUrl();
        return;
    }
    relayRefused_ = false;
    // The relay may have been stopped between the refusal and this confirmation; then no retry is
    // planned.
    if (!userStreamModel_.isStartRTMPPublished) return;
    // Five delayed retries are made, 23 seconds of waiting in total, before the relay is given up.
    if (relayRetries_ >= kRelayRetryCap) {
        QVT_LOG_ERROR(logger(), "QVTZundraLiveStream RTMP relay refused {} times, given up: {}", relayRetries_, url);
        return;
    }
    // The address is still taken: try again after 1, 2, 4, 8, 8 s.
    const TimeInterval delay = std::min(8.0, std::pow(2.0, relayRetries_));
    ++relayRetries_;
    std::weak_ptr<QVTZundraLiveStream> weak = std::static_pointer_cast<QVTZundraLiveStream>(shared_from_this());
    // At most one retry is pending at a time. When it fires, tryAddPublishStreamUrl checks the
    // flags again, so a relay stopped or already attached by then is left alone.
    relayRetry_.cancel();
    relayRetry_ = dispatchAfter(delay, [weak] {
        if (auto self = weak.lock()) self->tryAddPublishStreamUrl();
    });
}

// ---- errors ----

void QVTZundraLiveStream::wrapChannelOccurErrorWithErrorCode(std::int64_t code, bool isEngine) {
    // Engine and channel errors share this path, and isEngine changes nothing but the log text.
    const auto failure = qvtZundraEngineFailure(code);
    const QVTError error = QVTZundraLiveStreamError::zundraLiveStreamErrorWithCode(failure.code);
    // The delegate is told while the in-channel flag is still set. If it asks to leave from here,
    // leaveChannel notes that and the deferred leave is carried out although the flag is cleared
    // on the next line.
    if (auto d = delegate()) d->onDeviceError(failure.deviceKind, error);
    setInChannel(false);
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream onDeviceError in {}, error:{}", isEngine ? "ZundraRTCEngine" : "ZundraRTCChannel",
                 error.localizedDescription());
}

void QVTZundraLiveStream::onLocalVideoState(std::int64_t state, std::int64_t error) {
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream localVideoStateChange。 state: {}, error：{}", state, error);
    // A negative error would become a huge number in the unsigned cast below. Errors without a
    // mapped code are logged and not passed on, and a device error leaves the in-channel flag as
    // it is.
    if (error < 0) return;
    if (auto code = qvtZundraLocalVideoErrorCode(static_cast<std::uint64_t>(error)))
        if (auto d = delegate()) d->onDeviceError(QVTLiveStreamDeviceKindCamera, QVTZundraLiveStreamError::zundraLiveStreamErrorWithCode(*code));
}

void QVTZundraLiveStream::onLocalAudioState(std::uint64_t state, std::uint64_t error) {
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream localAudioStateChange。 state: {}, error：{}", state, error);
    if (auto code = qvtZundraLocalAudioErrorCode(error))
        if (auto d = delegate())
            d->onDeviceError(QVTLiveStreamDeviceKindMicrophone, QVTZundraLiveStreamError::zundraLiveStreamErrorWithCode(*code));
}

// ---- remote streams ----

QVTZundraRemoteUser* QVTZundraLiveStream::streamsWithUid(std::uint64_t uid) {
    // A plain lookup that adds nothing. Handlers that get just a uid use it, so reports about
    // users without a known stream are dropped.
    auto it = remoteStreamModels_.find(std::to_string(uid));
    return it == remoteStreamModels_.end() ? nullptr : &it->second;
}

// Finds the entry for a stream or creates it, so merely asking about a well-formed id adds to the
// table. Null means a blank id or one without a numeric user part. The pointer leads into the
// table and must not be kept past clear().
QVTZundraStreamRemoteModel* QVTZundraLiveStream::streamModelWithStreamId(const std::string& streamId) {
    if (qvt_isBlankString(streamId)) return nullptr;
    const std::string uidText = qvtZundraStreamId2Uid(streamId);
    const auto uid = qvtZundraUidNumber(uidText);
    if (qvt_isBlankString(uidText) || !uid) return nullptr;
    // The number is turned back into text so that the key has the same form streamsWithUid looks
    // up.
    auto& user = remoteStreamModels_[std::to_string(*uid)];
    const auto key = qvtZundraStreamKey(uidText, streamId);
    // try_emplace leaves an existing entry untouched; the ids are filled in for a new one alone.
    auto [it, fresh] = user.streams.try_emplace(key.key);
    if (fresh) {
        it->second.userId = uidText;
        it->second.streamId = key.streamId;
    }
    return &it->second;
}

bool QVTZundraLiveStream::startPlayStream(const std::string& streamId, std::shared_ptr<UIView> inView,
                                          std::int64_t contentMode) {
    if (!isInChannel()) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream startPlayStream inView contentMode not in channel");
        return false;
    }
    if (!inView) {
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream startPlayStream 播放视图不存在");
        return false;
    }
    const std::string uid = qvtZundraStreamId2Uid(streamId);
    auto* model = qvt_isBlankString(uid) ? nullptr : streamModelWithStreamId(streamId);
    if (!model) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream startPlayStream userid is nil");
        return false;
    }
    // The request is stored in the model first, because the channel may not have announced the
    // stream yet. In that case the call returns false but the request stays open, and
    // onVideoEnabled starts playback later.
    model->userId = uid;
    model->remoteView = inView;
    model->renderMode = contentMode;
    model->streamId = streamId;
    // Both mutes are reset here, so a mute set before this call does not last; one set afterwards
    // does.
    model->isMuteRemoteAudio = false;
    model->isMuteRemoteVideo = false;
    // The pull state is 0 when nothing is wanted, 1 when playback is requested and 2 when it is
    // running.
    model->pullState = 1;
    return tryStartPlayStreamWithModel(*model);
}

bool QVTZundraLiveStream::tryStartPlayStreamWithModel(QVTZundraStreamRemoteModel& model) {
    // The engine's own id for the stream is known once a video callback has named it; without it
    // the channel calls below cannot address the stream.
    if (!model.zundraStreamId) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream tryStartPlayStreamWithModel 暂未开始拉流，zundraStreamId:{}", "(null)");
        return false;
    }
    // Just an open request is carried out, so repeated announcements do not set up a running
    // stream twice or start one nobody asked for.
    if (model.pullState != 1) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream tryStartPlayStreamWithModel 当前拉流状态为:{}，streamId:{}，无需拉流",
                     model.pullState, *model.zundraStreamId);
        return false;
    }
    if (!channel_) return false;
    const auto uid = qvtZundraUidNumber(model.userId).value_or(0);
    const std::string& engineId = *model.zundraStreamId;
    // A stream with its video off, or whose view is already gone, gets a null view, so the engine
    // has nothing to draw into.
    const int view = channel_->setupRemoteVideo(uid, model.enableVideo() ? model.remoteView.lock() : nullptr, engineId);
    // Render mode 0 becomes the engine's 2 and any other its 1. The result is logged but does not
    // decide whether playback counts as started.
    const int mode = channel_->setRemoteRenderMode(uid, model.renderMode == 0 ? 2 : 1, engineId);
    const int video = channel_->muteRemoteVideo(uid, model.isMuteRemoteVideo, engineId);
    const int audio = channel_->muteRemoteAudio(uid, model.isMuteRemoteAudio);
    if (view == 0 && video == 0 && audio == 0) {
        model.pullState = 2;
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream startPlayStream:{} contentMode:{}", model.streamId, model.renderMode);
        return true;
    }
    // The request stays open after a failure, so the next announcement of the stream tries again.
    model.pullState = 1;
    QVT_LOG_ERROR(logger(), "QVTZundraLiveStream startPlayStream 尝试拉流报错。streamId:{}, setUpVideo:{}, setRenderMode:{}, videoMute:{}, audioMute:{}",
                  model.streamId, view, mode, video, audio);
    return false;
}

void QVTZundraLiveStream::stopPlayStream(const std::string& streamId) {
    if (!channel_) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream stopPlayStream channel未初始化");
        return;
    }
    if (qvt_isBlankString(streamId)) {
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream stopPlayStream streamId不存在");
        return;
    }
    auto* model = streamModelWithStreamId(streamId);
    if (!model) return;
    if (!model->zundraStreamId) {
        // A request the channel has not announced yet is withdrawn, so a later announcement starts nothing.
        model->pullState = 0;
        model->isMuteRemoteAudio = true;
        model->isMuteRemoteVideo = true;
        model->remoteView.reset();
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream stopPlayStream 流id:{}未真正开始拉流", streamId);
        return;
    }
    // The enabled flags go back to true, so a later start attaches its view again even if video
    // was off before. The engine's id is kept, which lets that start go ahead without a new
    // announcement.
    model->setEnableAudio(true);
    model->setEnableVideo(true);
    model->isMuteRemoteAudio = true;
    model->isMuteRemoteVideo = true;
    model->pullState = 0;
    const auto uid = qvtZundraUidNumber(model->userId).value_or(0);
    const std::string engineId = *model->zundraStreamId;
    // The engine mutes audio per user, not per stream, so for a stream marked as carrying no audio
    // the call is left out; it would silence the user's other streams.
    if (!qvtZundraStreamCarriesNoAudio(streamId)) channel_->muteRemoteAudio(uid, true);
    channel_->muteRemoteVideo(uid, true, engineId);
    // Detaching takes out the render view the engine put into the view; the view's other content stays.
    channel_->setupRemoteVideo(uid, nullptr, engineId);
    model->remoteView.reset();
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream stopPlayStream 停止拉流:{}", streamId);
}

void QVTZundraLiveStream::stopAllRemoteVideos() {
    // The ids are gathered first because stopPlayStream looks entries up through a function that
    // can insert into the tables being walked here.
    std::vector<std::string> ids;
    for (auto& [uid, user] : remoteStreamModels_)
        for (auto& [key, model] : user.streams) ids.push_back(model.streamId);
    for (auto& id : ids) stopPlayStream(id);
}

void QVTZundraLiveStream::setStreamVideoMute(const std::string& streamId, bool videoMute) {
    if (!channel_) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream videoMute channel未初始化");
        return;
    }
    if (qvt_isBlankString(streamId)) {
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream videoMute streamId不存在");
        return;
    }
    auto* model = streamModelWithStreamId(streamId);
    if (!model) return;
    // Recorded before the engine is asked. If the stream has been requested but not announced,
    // this value is applied when playback starts.
    model->isMuteRemoteVideo = videoMute;
    if (model->zundraStreamId) {
        const int r = channel_->muteRemoteVideo(qvtZundraUidNumber(model->userId).value_or(0), videoMute, *model->zundraStreamId);
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream videoMute: streamId:{}, mute:{}, result:{}", streamId, videoMute, r);
    } else {
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream videoMute， 流id：{}未开始推流", streamId);
    }
}

void QVTZundraLiveStream::setStreamAudioMute(const std::string& streamId, bool audioMute) {
    if (!channel_) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream audioMute channel未初始化");
        return;
    }
    if (qvt_isBlankString(streamId)) {
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream audioMute streamId不存在");
        return;
    }
    auto* model = streamModelWithStreamId(streamId);
    if (!model) return;
    model->isMuteRemoteAudio = audioMute;
    if (model->zundraStreamId) {
        // The engine call mutes the whole user, whereas the flag above belongs to this one stream.
        const int r = channel_->muteRemoteAudio(qvtZundraUidNumber(model->userId).value_or(0), audioMute);
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream audioMute: streamId:{}, mute:{}, result:{}", streamId, audioMute, r);
    } else {
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream audioMute， 流id：{}未开始推流", streamId);
    }
}

void QVTZundraLiveStream::setAudioVolume(const std::string& streamId, std::int32_t voluem) {
    if (!channel_) {
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream setAudioVolume channel未初始化");
        return;
    }
    if (qvt_isBlankString(streamId)) {
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream setAudioVolume streamId不存在");
        return;
    }
    if (voluem < 0 || voluem > 100) {
        // Corrected before logging, so the log shows the value used: 150 is logged as 100.
        voluem = std::clamp(voluem, 0, 100);
        QVT_LOG_WARN(logger(), "QVTZundraLiveStream setAudioVolume，当前音量:{}, 音量需在[0,100]之间", voluem);
    }
    // The volume is set for the user named in the stream id, so streams of the same user share it.
    const int r = channel_->setVolume(qvtZundraStreamId2Uid(streamId), voluem, channelId());
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream setAudioVolume, streamId:{}, volume:{}, channelID:{}, result:{}", streamId,
                 voluem, channelId(), r);
}

void QVTZundraLiveStream::onVideoEnabled(bool enabled, std::uint64_t uid, const std::string& streamId) {
    if (auto* model = streamModelWithStreamId(streamId)) {
        // Stored before the start attempt, which reads both values: the flag decides whether the
        // view is attached, and the id addresses the stream. The same path runs when video is
        // switched off.
        model->setEnableVideo(enabled);
        model->zundraStreamId = streamId;
        tryStartPlayStreamWithModel(*model);
    }
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream didVideoEnabled。uid:{}, streamId:{}, enabled:{}", uid, streamId, enabled);
}

void QVTZundraLiveStream::onSubscribeVideoState(std::uint64_t uid, std::int64_t oldState, std::int64_t newState,
                                                std::int64_t elapsed, const std::string& streamId) {
    // State 3 is the confirmation that the picture arrives, and the point at which the delegate
    // learns of success. The stream is marked as running even if no request was open.
    if (newState == 3) {
        if (auto* model = streamModelWithStreamId(streamId)) {
            model->pullState = 2;
            model->zundraStreamId = streamId;
            // Copied out of the model, so the id stays valid whatever the delegate does to the
            // table during the call.
            const std::string id = model->streamId;
            if (auto d = delegate()) d->onPlayStreamSuccess(id, channelId());
        }
    }
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream 视频拉流状态发生改变, uid:{}, oldState: {}, newState:{}, elapseSinceLastState:{}, streamId:{}",
                 uid, oldState, newState, elapsed, streamId);
}

void QVTZundraLiveStream::onOffline(std::uint64_t uid, std::uint64_t reason) {
    std::optional<QVTError> error;
    // Reason 0 is an ordinary departure and carries no error, 1 is reported as a timeout and
    // anything else as a role change.
    if (reason == 1) error = QVTZundraLiveStreamError::zundraLiveStreamErrorWithCode(QVTZundraErrorRemoteTimeout);
    else if (reason != 0) error = QVTZundraLiveStreamError::zundraLiveStreamErrorWithCode(QVTZundraErrorRemoteRoleChanged);
    // The ids are copied before the delegate is called, since it may start or stop streams while
    // the loop runs. The entries themselves stay in the table.
    std::vector<std::string> ids;
    if (auto* user = streamsWithUid(uid))
        for (auto& [key, model] : user->streams) ids.push_back(model.streamId);
    if (auto d = delegate())
        for (auto& id : ids) d->onPlayStreamStop(id, channelId(), error);
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream 远端用户离开频道。 uid:{}, 原因:{}", uid, reason);
}

void QVTZundraLiveStream::onVideoMuted(bool muted, std::uint64_t uid, const std::string& streamId) {
    // The model stores whether video is on, so the muted flag is inverted.
    if (auto* model = streamModelWithStreamId(streamId)) model->streamStateInfo->videoState = !muted;
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream 视频mute状态。 uid: {}, muted:{}, streamId:{}", uid, muted, streamId);
}

void QVTZundraLiveStream::onAudioMuted(bool muted, std::uint64_t uid) {
    // Audio mute is reported per user, so it is written to each of that user's streams. An unknown
    // user is ignored, not added.
    if (auto* user = streamsWithUid(uid))
        for (auto& [key, model] : user->streams) model.streamStateInfo->audioState = !muted;
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream 音频mute状态。 uid: {}, muted:{}", uid, muted);
}

// ---- statistics ----

void QVTZundraLiveStream::onLocalAudioStats(const ZundraRtcLocalAudioStats& stats) {
    // Figures that arrive before publishing starts or after it stops are ignored, so the last
    // values remain in the model.
    if (!userStreamModel_.isStartPublished) return;
    auto& info = *userStreamModel_.streamStateInfo;
    info.afps = static_cast<double>(stats.sentSampleRate);
    info.akbps = static_cast<double>(stats.sentBitrate);
}

void QVTZundraLiveStream::onLocalVideoStats(const ZundraRtcLocalVideoStats& stats) {
    if (!userStreamModel_.isStartPublished) return;
    auto& info = *userStreamModel_.streamStateInfo;
    info.vkbps = static_cast<double>(stats.sentBitrate);
    info.vfps = static_cast<double>(stats.sentFrameRate);
    info.fps = static_cast<double>(stats.videoTargetFps);
    info.lostRate = stats.packetsLost;
    info.delay = stats.delay;
    // The total uses the audio rate from the latest audio report: 25 audio and 200 video give 225.
    // A new audio rate shows up with the next video report.
    info.bitrate = info.akbps + static_cast<double>(stats.sentBitrate);
    info.resolution = {static_cast<double>(stats.frameWidth), static_cast<double>(stats.frameHeight)};
}

void QVTZundraLiveStream::onSpeakerVolume(std::uint64_t uid, std::int64_t volume) {
    const auto scaled = scaledVolume(volume);
    // In this report uid 0 stands for the local user, unlike the quality and buffering reports,
    // which are compared with ownUid().
    if (uid == 0) {
        userStreamModel_.volume = scaled;
    } else if (auto* user = streamsWithUid(uid)) {
        user->scaleVolume = scaled;
    }
}

void QVTZundraLiveStream::onNetworkQuality(std::uint64_t uid, std::int64_t tx, std::int64_t rx) {
    // The local user is judged by the sending side and remote users by the receiving side,
    // matching the direction in which their media travels here.
    if (uid == ownUid()) {
        userStreamModel_.streamStateInfo->netQuality = castRTCNetQuality2QVTNetQuality(tx);
    } else if (auto* user = streamsWithUid(uid)) {
        user->quality = castRTCNetQuality2QVTNetQuality(rx);
    }
}

void QVTZundraLiveStream::onRemoteAudioStats(const ZundraRtcRemoteAudioStats& stats) {
    if (auto* user = streamsWithUid(stats.uid)) {
        // Audio figures come per user, not per stream, so they are kept at the user and merged
        // into the stream figures by the timer.
        user->afps = stats.sampleRate;
        user->akbps = stats.receivedBitrate;
    }
}

void QVTZundraLiveStream::onRemoteVideoStats(const ZundraRtcRemoteVideoStats& stats) {
    auto* model = streamModelWithStreamId(stats.streamId);
    if (!model) return;
    auto& info = *model->streamStateInfo;
    // The total bit rate is not set here because the audio share is stored with the user;
    // timerReportCallBack adds the two.
    info.vkbps = static_cast<double>(stats.receivedBitrate);
    info.vfps = static_cast<double>(stats.receivedFrameRate);
    info.fps = static_cast<double>(stats.decodedFrameRate);
    info.lostRate = stats.packetsLost;
    info.delay = stats.videoDelay;
    info.resolution = {static_cast<double>(stats.frameWidth), static_cast<double>(stats.frameHeight)};
}

void QVTZundraLiveStream::onVideoBuffering(std::uint64_t uid, std::uint64_t state, std::int64_t timestampInMs,
                                           const std::string& streamId) {
    if (uid == ownUid()) return;
    // State 0 begins a stall and state 1 ends it; a second begin without an end replaces the
    // first. Other states leave the stored start as it is.
    if (state == 0) {
        // Each stream keeps its own start, on the engine's clock like the end it is measured against.
        videoStallStart_[streamId] = timestampInMs;
        return;
    }
    if (state != 1) return;
    auto it = videoStallStart_.find(streamId);
    if (it == videoStallStart_.end()) {
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream videoBufferingStateChangedOfUid:{}", uid);
        return;
    }
    const std::int64_t start = it->second;
    // Removed as soon as it is used, so a repeated end report finds no start and is just logged.
    videoStallStart_.erase(it);
    // Times are in milliseconds: a start of 12000 and an end of 13500 give 1500, and the delegate
    // receives 12.0 and 13.5 seconds. If the end lies before the start, the duration is 0 and the
    // end is reported as equal to the start.
    const std::int64_t duration = std::max<std::int64_t>(0, timestampInMs - start);
    if (auto* model = streamModelWithStreamId(streamId)) {
        // Holds the length of the latest stall; it is overwritten, not added up.
        model->streamStateInfo->videoTotalBlockTime = static_cast<std::uint64_t>(duration);
        const std::string id = model->streamId;
        if (auto d = delegate()) d->onVideoStopBuffer(id, start / 1000.0, std::max(start, timestampInMs) / 1000.0);
    }
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream videoBufferingStateChangedOfUid:{}, duration:{}", uid, duration);
}

void QVTZundraLiveStream::onAudioBuffering(std::uint64_t uid, std::uint64_t state, std::int64_t timestampInMs) {
    if (uid == ownUid()) return;
    if (state == 0) {
        // Audio stalls are kept per user because the report names no stream. The end is then
        // written to and reported for each of that user's streams.
        audioStallStart_[uid] = timestampInMs;
        return;
    }
    if (state != 1) return;
    auto it = audioStallStart_.find(uid);
    if (it == audioStallStart_.end()) {
        QVT_LOG_INFO(logger(), "QVTZundraLiveStream audioBufferingStateChangedOfUid:{}", uid);
        return;
    }
    const std::int64_t start = it->second;
    audioStallStart_.erase(it);
    const std::int64_t duration = std::max<std::int64_t>(0, timestampInMs - start);
    std::vector<std::string> ids;
    if (auto* user = streamsWithUid(uid))
        for (auto& [key, model] : user->streams) {
            model.streamStateInfo->audioTotalBlockTime = static_cast<std::uint64_t>(duration);
            // Gathered here and used after the loop, so the delegate is not called while the table
            // is being walked.
            ids.push_back(model.streamId);
        }
    if (auto d = delegate())
        for (auto& id : ids) d->onAudioStopBuffer(id, start / 1000.0, std::max(start, timestampInMs) / 1000.0);
    QVT_LOG_INFO(logger(), "QVTZundraLiveStream audioBufferingStateChangedOfUid:{}, duration:{}", uid, duration);
}

void QVTZundraLiveStream::startTimer() {
    // Restarting the count puts the first network figures about 6 seconds after the join was
    // started.
    tickCount_ = 0;
    std::weak_ptr<QVTZundraLiveStream> weak = std::static_pointer_cast<QVTZundraLiveStream>(shared_from_this());
    // The timer holds the stream weakly, so it does not keep it alive, and it ends itself when it
    // finds the stream gone.
    timer_ = Timer::scheduled(kTickInterval, true, [weak](Timer& t) {
        if (auto self = weak.lock()) self->timerReportCallBack();
        else t.invalidate();
    });
    // The first tick comes at once.
    dispatchMain([weak] {
        // The timer may have been disposed of before this task runs, for instance by an immediate
        // leave; then no report is made.
        if (auto self = weak.lock())
            if (self->timer_) self->timerReportCallBack();
    });
}

void QVTZundraLiveStream::disposeTimer() {
    if (timer_) timer_->invalidate();
    // Besides releasing the timer, the null pointer is what tells joinChannel to start a new one.
    timer_.reset();
}

void QVTZundraLiveStream::timerReportCallBack() {
    auto d = delegate();
    // A snapshot first: the delegate may change the table.
    const bool started = userStreamModel_.isStartPublished;
    const auto ownVolume = userStreamModel_.volume;
    struct Play {
        std::string id;
        std::uint64_t volume;
        std::shared_ptr<QVTLiveStreamNetworkInfo> info;
    };
    std::vector<Play> plays;
    // Counting starts at 0, so the thirteenth tick is the first to carry statistics. The count
    // then goes to 0 and straight on to 1, which makes the next ones follow every 12 ticks.
    const bool statistics = tickCount_ >= 12;
    for (auto& [uid, user] : remoteStreamModels_) {
        for (auto& [key, model] : user.streams) {
            // Requested or stopped streams are left out of both reports.
            if (model.pullState != 2) continue;
            // The volume belongs to the user, so several streams of one user report the same
            // value, and 0 until one has been heard of.
            Play p{model.streamId, user.scaleVolume.value_or(0), nullptr};
            if (statistics) {
                // The user's audio figures are merged into a copy, so the delegate gets its own
                // object and later engine reports do not change it.
                auto copy = model.streamStateInfo->copy();
                copy->afps = static_cast<double>(user.afps.value_or(0));
                copy->akbps = static_cast<double>(user.akbps.value_or(0));
                copy->netQuality = user.quality.value_or(0);
                // Added up at report time from both sources: video 300 and audio 30 give 330.
                copy->bitrate = copy->vkbps + copy->akbps;
                p.info = std::move(copy);
            }
            plays.push_back(std::move(p));
        }
    }
    // The local figures go out only on a statistics tick and while publishing has been started;
    // otherwise this stays null and the call below is skipped.
    std::shared_ptr<QVTLiveStreamNetworkInfo> own = statistics && started ? userStreamModel_.streamStateInfo->copy() : nullptr;
    if (statistics) tickCount_ = 0;
    ++tickCount_;
    // Tested after the counting, so the rhythm goes on while no delegate is set.
    if (!d) return;
    // From here on just the snapshot is read. Volumes go out on each tick before any network
    // figures.
    if (started) d->onUpdatePublishAudioVolume(ownVolume);
    for (auto& p : plays) d->onUpdatePlayStreamAudioVolume(p.id, p.volume);
    if (own) d->onUpdatePublishNetWorkInfo(*own);
    for (auto& p : plays)
        if (p.info) d->onUpdatePlayStream(p.id, *p.info);
}

}  // namespace qvt
