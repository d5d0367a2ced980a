/*
 * Runs a live stream back-end on the TRTC kit. Calls from the host go to the kit, and its answers
 * come back through KitEvents, which brings them to the main queue before they change state or
 * reach the delegate. publishModel_ describes the own stream; streamModelDict_ holds the played
 * ones by stream id. A channel must be joined before publishing or playing, and a publish counts
 * as successful only when the kit reports a first local frame in time. Statistics gather in the
 * models until two timers, started by joinChannel, pass them on.
 */
#include "LiveStreamSDK/TRTC/QVTTRTCLiveStream.h"

#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "LiveStreamSDK/TRTC/QVTError+TRTCLiveStream.h"
#include "Platform/Runtime/MainQueue.h"

#include <boost/json/serialize.hpp>

#include <cmath>
#include <cstdio>

namespace qvt {

namespace {

constexpr double kStatisticsInterval = 30.0;
// In seconds, the same pace as the 500 milliseconds setUp asks of the kit's volume evaluation.
constexpr double kVolumeInterval = 0.5;

bool endsWith(const std::string& s, std::string_view suffix) {
    // The size is checked first because the subtraction is unsigned and would wrap for a shorter
    // string. "u1_4" ends with "_4"; "4" alone does not.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// View content mode 0 (fit) is the kit's fit (1); any other is its fill (0).
int fillModeFor(std::int64_t contentMode) { return contentMode == 0 ? TRTCVideoFillMode_Fit : TRTCVideoFillMode_Fill; }


// The codes are negative, so the range runs downwards from -1314 to -1319, both included: -1316
// counts, -1308 does not. onError uses this to decide whether a waiting publish has failed.
bool isDeviceError(int code) {
    return code == -1301 || code == -1302 || (code <= -1314 && code >= -1319);
}

// A period's report from a live record: a copy whose frame-rate sums become averages (-1 when nothing
// was sampled), the live record starting the next period at zero.
std::shared_ptr<QVTLiveStreamNetworkInfo> takeReport(QVTTRTCLiveStreamNetworkInfo& live) {
    // The cast holds because the TRTC record's copy() creates a TRTC record. The copy is taken
    // before the resets below, so it still has the sums and the count.
    auto copy = std::static_pointer_cast<QVTTRTCLiveStreamNetworkInfo>(live.copy());
    // Only the sums and their count restart. Bit rates, loss and delay keep their latest value,
    // and the block totals must stay, since onStatistics measures stalls against them.
    live.vfps = 0;
    live.fps = 0;
    live.onStatisticCount = 0;
    if (copy->onStatisticCount > 0) {
        // Samples of 15, 14 and 16 leave a sum of 45 and a count of 3, so the report says 15.
        copy->vfps /= static_cast<double>(copy->onStatisticCount);
        copy->fps /= static_cast<double>(copy->onStatisticCount);
    } else {
        copy->vfps = -1;
        copy->fps = -1;
    }
    // A switched-off track reports zero size or rates, whatever the last sample said. Only the
    // copy is changed.
    if (!copy->videoState) copy->resolution = CGSizeZero;
    if (!copy->audioState) {
        copy->akbps = 0;
        copy->afps = 0;
    }
    return copy;
}

// Adds a sample to a frame-rate sum that may still be "not reported" (-1).
void addRate(double& sum, double sample) { sum = (sum < 0 ? 0 : sum) + sample; }

}  // namespace

// Stands as the kit's delegate; holds the back-end weakly, so the kit keeps nothing alive.
class QVTTRTCLiveStream::KitEvents final : public TRTCCloudDelegate, public TRTCAudioFrameDelegate {
public:
    explicit KitEvents(std::weak_ptr<QVTTRTCLiveStream> owner) : owner_(std::move(owner)) {}

    void onEnterRoom(std::int64_t result) override {
        call([result](QVTTRTCLiveStream& s) { s.onEnterRoom(result); });
    }
    void onExitRoom(int reason) override {
        call([reason](QVTTRTCLiveStream& s) { s.onExitRoom(reason); });
    }
    void onFirstVideoFrame(const std::string& userId, TRTCVideoStreamType type, int, int) override {
        // The id is captured by value: the step may be posted and run after the kit's reference
        // has ended. The other reports copy their arguments for the same reason.
        call([userId, type](QVTTRTCLiveStream& s) { s.onFirstVideoFrame(userId, type); });
    }
    void onRemoteUserLeaveRoom(const std::string& userId, int) override {
        call([userId](QVTTRTCLiveStream& s) { s.onRemoteUserLeaveRoom(userId); });
    }
    void onSendFirstLocalVideoFrame(TRTCVideoStreamType type) override {
        call([type](QVTTRTCLiveStream& s) { s.onSendFirstLocalFrame(true, type); });
    }
    void onSendFirstLocalAudioFrame() override {
        // An audio frame has no stream type. The one given here only fills the parameter and is
        // not read when the first argument is false.
        call([](QVTTRTCLiveStream& s) { s.onSendFirstLocalFrame(false, TRTCVideoStreamTypeBig); });
    }
    void onError(int code, const std::string& message, const std::map<std::string, std::string>&) override {
        call([code, message](QVTTRTCLiveStream& s) { s.onError(code, message); });
    }
    void onStatistics(const TRTCStatistics& statistics) override {
        call([statistics](QVTTRTCLiveStream& s) { s.onStatistics(statistics); });
    }
    void onNetworkQuality(const TRTCQualityInfo& local, const std::vector<TRTCQualityInfo>& remote) override {
        call([local, remote](QVTTRTCLiveStream& s) { s.onNetworkQuality(local, remote); });
    }
    void onUserVoiceVolume(const std::vector<TRTCVolumeInfo>& volumes, std::uint32_t) override {
        call([volumes](QVTTRTCLiveStream& s) { s.onUserVoiceVolume(volumes); });
    }
    void onUserAudioAvailable(const std::string& userId, bool available) override {
        call([userId, available](QVTTRTCLiveStream& s) { s.onUserAudioAvailable(userId, available); });
    }
    void onUserVideoAvailable(const std::string& userId, bool available) override {
        call([userId, available](QVTTRTCLiveStream& s) { s.onUserVideoAvailable(userId, available); });
    }
    void onUserSubStreamAvailable(const std::string& userId, bool available) override {
        call([userId, available](QVTTRTCLiveStream& s) { s.onUserSubStreamAvailable(userId, available); });
    }
    // The kit's audio thread: always moved to the main queue.
    void onCapturedAudioFrame(const TRTCAudioFrame& frame) override {
        // Uses post() directly and not call(), so a frame is queued even if it arrives on the main
        // queue. It is copied into the step.
        if (auto s = owner_.lock()) s->post([frame](QVTTRTCLiveStream& self) { self.onCapturedAudioFrame(frame); });
    }

private:
    // On the main queue the report is handled at once (keeping the kit's order); from anywhere else it
    // is moved there first.
    void call(std::function<void(QVTTRTCLiveStream&)> step) {
        // The strong pointer holds the back-end until the step returns, even if a delegate called
        // inside it lets go of the last other reference.
        auto s = owner_.lock();
        if (!s) return;
        if (s->onMain()) step(*s);
        else s->post(std::move(step));
    }

    std::weak_ptr<QVTTRTCLiveStream> owner_;
};

// ---- creation and release

std::shared_ptr<QVTTRTCLiveStream> QVTTRTCLiveStream::initWithConfig(std::shared_ptr<QVTLiveStreamConfig> config) {
    // Empty services make the constructor fall back to the shared kit, the current clock and the
    // shared main queue.
    return initWithConfig(std::move(config), Services{});
}

std::shared_ptr<QVTTRTCLiveStream> QVTTRTCLiveStream::initWithConfig(std::shared_ptr<QVTLiveStreamConfig> config,
                                                                     Services services) {
    // A TRTC configuration is used as the same shared object. Any other kind is converted into
    // one, and a null pointer is treated as a default configuration.
    auto trtc = std::dynamic_pointer_cast<QVTTRTCLiveStreamConfig>(config);
    if (!trtc) trtc = QVTTRTCLiveStreamConfig::configWithLiveStreamConfig(config ? *config : QVTLiveStreamConfig{});
    std::shared_ptr<QVTTRTCLiveStream> stream(new QVTTRTCLiveStream(std::move(trtc), std::move(services)));
    stream->setLiveStreamType(QVTLiveStreamTypeTRTC);
    // Kept out of the constructor because setUp calls shared_from_this(), which works only once a
    // shared_ptr owns the object.
    stream->setUp();
    return stream;
}

// The base is initialised before the members, so it copies the pointer before trtcConfig_ moves it
// away. Moving it in the base call would leave trtcConfig_ null.
QVTTRTCLiveStream::QVTTRTCLiveStream(std::shared_ptr<QVTTRTCLiveStreamConfig> config, Services services)
    : QVTLiveStream(config),
      trtcConfig_(std::move(config)),
      kit_(std::move(services.kit)),
      clock_(services.clock ? std::move(services.clock) : currentClock()),
      main_(services.main ? std::move(services.main) : MainQueue::shared()) {
    if (!kit_) {
        kit_ = TRTCCloud::sharedInstance();
        // Remembers that the process-wide kit is in use, so the destructor destroys it. A kit
        // handed in through the services is left to its owner.
        sharedKit_ = true;
    }
}

void QVTTRTCLiveStream::setUp() {
    QVT_LOG_INFO(logger(), "QVTTRTCLiveStream init, TRTC Version: {}", TRTCCloud::getSDKVersion());
    TRTCCloud::setConsoleEnabled(false);
    TRTCCloud::setLogDirPath(trtcConfig_->logPath);
    // Reads the leading decimal digits: "1400x" gives 1400, and text without any gives 0.
    params_.sdkAppId = static_cast<std::uint32_t>(std::strtoul(trtcConfig_->appId.c_str(), nullptr, 10));
    params_.userSig = trtcConfig_->appSignKey;
    // Must exist before switchPublishConfig below, which writes the resolution into its statistics
    // record.
    publishModel_ = std::make_shared<QVTTRTCLiveStreamModel>();
    publishModel_->enableAudio = true;
    publishModel_->enableVideo = true;
    switchPublishConfig(trtcConfig_);
    // Turns off automatic receiving of audio and video, so a remote stream plays only after
    // startPlayStream asks for it.
    kit_->setDefaultStreamRecvMode(false, false);
    kit_->setSystemVolumeType(1);
    kit_->enableAudioVolumeEvaluation(500);
    kit_->setAudioQuality(trtcConfig_->musicmodel ? 3 : 1);
    // The event object gets a weak pointer to this back-end, and events_ keeps the object itself
    // alive until the destructor.
    events_ = std::make_shared<KitEvents>(std::static_pointer_cast<QVTTRTCLiveStream>(shared_from_this()));
    kit_->setDelegate(events_);
}

QVTTRTCLiveStream::~QVTTRTCLiveStream() {
    QVT_LOG_INFO(logger(), "QVTTRTCLiveStream dealloc");
    // An id of 0 means that no timer is set, so only running ones are cancelled.
    for (auto* timer : {&statisticsTimer_, &volumeTimer_, &publishTimer_})
        if (*timer) clock_->cancel(*timer);
    {
        std::lock_guard lock(streamModelDictLock_);
        streamModelDict_.clear();
    }
    // The event object is released after the shared kit is destroyed. Reports arriving meanwhile
    // are dropped, since weak pointers to this object have already expired.
    if (sharedKit_) TRTCCloud::destroySharedIntance();
    events_.reset();
}

bool QVTTRTCLiveStream::onMain() const { return main_->isCurrent(); }

void QVTTRTCLiveStream::post(std::function<void(QVTTRTCLiveStream&)> step) {
    // The weak pointer is to the base class, hence the cast in the step. A step still queued when
    // the back-end goes away does nothing.
    std::weak_ptr<QVTLiveStream> weak = weak_from_this();
    main_->post([weak, step = std::move(step)] {
        if (auto s = weak.lock()) step(static_cast<QVTTRTCLiveStream&>(*s));
    });
}

// ---- encoder, join, leave

void QVTTRTCLiveStream::switchPublishConfig(std::shared_ptr<QVTLiveStreamConfig> config) {
    // Without a configuration the encoder and the base class keep what they had.
    if (!config) return;
    // Width and height are cut to whole numbers for the kit's JSON call, so 719.5 would be sent as
    // 719.
    boost::json::object params{{"videoWidth", static_cast<std::int64_t>(config->encodeResolution.width)},
                               {"videoHeight", static_cast<std::int64_t>(config->encodeResolution.height)},
                               {"videoFps", config->fps},
                               {"videoBitrate", config->bitRate},
                               {"streamType", 0}};
    const std::string json = boost::json::serialize(boost::json::object{{"api", "setVideoEncodeParamEx"}, {"params", params}});
    QVT_LOG_INFO(logger(), "QVTTRTCLiveStream callExperimentalAPI jsonStr: {}", json);
    kit_->callExperimentalAPI(json);
    // Stands as the own stream's size until the first local statistics replace it with the size
    // the kit measured.
    publishModel_->netWotkInfo->resolution = config->encodeResolution;
    // Comes last because it moves config away, which the lines above still read.
    QVTLiveStream::switchPublishConfig(std::move(config));
}

void QVTTRTCLiveStream::joinChannel(const std::string& channelId, const std::string& userId,
                                    const std::string& userName) {
    joinChannel(channelId, userId, userName, true);
}

void QVTTRTCLiveStream::joinChannel(const std::string& channelId, const std::string& userId,
                                    const std::string& userName, bool enterRoom) {
    QVT_LOG_INFO(logger(), "QVTTRTCLiveStream joinChannel:{} userId:{} userName:{}", channelId, userId, userName);
    // Kept because the kit's reports name no channel; the notifications and delegate calls take it
    // from here.
    currentChannel_ = channelId;
    if (qvt_isBlankString(userId)) QVT_LOG_WARN(logger(), "QVTTRTCLiveStream joinChannel nil userId");
    publishModel_->userId = userId;
    params_.userId = userId;
    // This is the largest 32-bit unsigned number, the same for every channel. The channel's own
    // name travels as strGroupId in bussInfo, so that text is what tells channels apart.
    params_.roomId = 4294967295u;
    params_.bussInfo = qvt_jsonWithDictionary(boost::json::object{{"strGroupId", channelId}}).value_or("");
    // Without entering, the channel only counts as joined, and no join notification is sent from
    // here. params_ is filled by now, so joinRoomForLargeClass can enter the room later.
    if (enterRoom) kit_->enterRoom(params_, 0);
    else setInChannel(true);
    // Nothing is sent after a join until startPublish lifts both mutes.
    kit_->muteLocalVideo(true);
    kit_->muteLocalAudio(true);
    startTimers();
}

void QVTTRTCLiveStream::joinRoomForLargeClass() {
    QVT_LOG_INFO(logger(), "largeclass joinRoomForLargeClass");
    // Enters with the parameters the last joinChannel stored, so that call has to come first.
    kit_->enterRoom(params_, 0);
}

void QVTTRTCLiveStream::leaveRoomForLargeClass() {
    QVT_LOG_INFO(logger(), "largeclass leaveRoomForLargeClass");
    // Unlike leaveChannel, this keeps the records of the played streams. The flags change when the
    // kit answers with onExitRoom.
    kit_->exitRoom();
}

void QVTTRTCLiveStream::leaveChannel() {
    QVT_LOG_INFO(logger(), "QVTTRTCLiveStream leaveChannel:{}", currentChannel_);
    // Outside a channel there is nothing to undo, and no leave notification follows.
    if (!isInChannel()) return;
    {
        // The streams are forgotten together, without a stopPlayStream for each; leaving the room
        // below ends them in the kit.
        std::lock_guard lock(streamModelDictLock_);
        streamModelDict_.clear();
    }
    // A publish still waiting for its first frame ends with the channel.
    cancelPendingPublish();
    // isInChannel() and isPublishing() are not touched here. onExitRoom clears them and notifies
    // once the kit has really left.
    kit_->exitRoom();
    QVT_LOG_INFO(logger(), "largeclass leavechannel success");
}

void QVTTRTCLiveStream::startTimers() {
    std::weak_ptr<QVTLiveStream> weak = weak_from_this();
    // A second join finds the timer set and starts no other, so the reports do not double. Each
    // call is a single shot that reportStatistics renews, and it goes on across channels until the
    // destructor.
    if (!statisticsTimer_) {
        statisticsTimer_ = clock_->schedule(clock_->now() + kStatisticsInterval, main_, [weak] {
            if (auto s = weak.lock()) static_cast<QVTTRTCLiveStream&>(*s).reportStatistics();
        });
    }
    if (!volumeTimer_) {
        volumeTimer_ = clock_->schedule(clock_->now() + kVolumeInterval, main_, [weak] {
            if (auto s = weak.lock()) static_cast<QVTTRTCLiveStream&>(*s).reportVolumes();
        });
    }
}

// ---- audio samples

void QVTTRTCLiveStream::startAudioRecordWithSampleRate(std::int64_t, std::int64_t) { kit_->setAudioFrameDelegate(events_); }

void QVTTRTCLiveStream::stopAudioRecord() { kit_->setAudioFrameDelegate({}); }

void QVTTRTCLiveStream::onCapturedAudioFrame(const TRTCAudioFrame& frame) {
    if (auto d = audioDataDelegate())
        d->onAudioRecord(frame.data, static_cast<std::int32_t>(frame.sampleRate), static_cast<std::int32_t>(frame.channels), 0);
}

// ---- publish

bool QVTTRTCLiveStream::startPublish(const std::string& streamId) {
    QVT_LOG_INFO(logger(), "QVTTRTCLiveStream startPush:{}", streamId);
    // Returning true means only that the attempt has begun. Its result reaches the delegate later,
    // through publishSucceeded or publishFailed.
    if (!isInChannel()) {
        QVT_LOG_ERROR(logger(), "QVTTRTCLiveStream startPush not in channel");
        return false;
    }
    // Stored first, because the success, failure and stop callbacks all name the stream from this
    // field.
    publishModel_->streamId = streamId;
    // Success comes with the first local frame the kit sends; without one in time, the publish failed.
    if (publishTimer_) clock_->cancel(publishTimer_);
    std::weak_ptr<QVTLiveStream> weak = weak_from_this();
    // Set before the kit starts below, since publishSucceeded ignores a first frame when no timer
    // is waiting. A repeated call has cancelled the earlier deadline above and gets a full new
    // one.
    publishTimer_ = clock_->schedule(clock_->now() + kPublishTimeout, main_, [weak] {
        auto s = weak.lock();
        if (!s) return;
        auto& self = static_cast<QVTTRTCLiveStream&>(*s);
        // This timer has fired, so its id is cleared before publishFailed, which would otherwise
        // cancel it.
        self.publishTimer_ = 0;
        self.publishFailed(QVTTRTCLiveStreamErrors::tRTCLiveStreamErrorWithCode(kPublishTimeoutCode));
    });
    kit_->startLocalAudio();
    kit_->muteLocalVideo(false);
    kit_->muteLocalAudio(false);
    return true;
}

void QVTTRTCLiveStream::cancelPendingPublish() {
    if (publishTimer_) clock_->cancel(publishTimer_);
    // Zero is also the sign that no publish is waiting, which publishSucceeded and onError test.
    publishTimer_ = 0;
}

void QVTTRTCLiveStream::publishSucceeded() {
    // The first audio and the first video frame both lead here. Whichever comes first settles the
    // publish; the other finds no timer and is ignored, as is a frame after the timeout.
    if (!publishTimer_) return;
    cancelPendingPublish();
    // Publishing again while already live must still stop the deadline above, or its expiry would
    // end the running stream. The delegate gets no second success.
    if (isPublishing()) return;
    setPublishing(true);
    if (auto d = delegate()) d->onPublishStreamSuccess(publishModel_->streamId, currentChannel_);
}

void QVTTRTCLiveStream::publishFailed(const QVTError& error) {
    cancelPendingPublish();
    QVT_LOG_ERROR(logger(), "QVTTRTCLiveStream publish failed:{} code:{}", publishModel_->streamId, error.code());
    // The kit is silenced and the flag cleared before the delegate is told, so a new startPublish
    // made from that callback is not undone by this method.
    kit_->muteLocalVideo(true);
    kit_->muteLocalAudio(true);
    kit_->stopLocalAudio();
    setPublishing(false);
    if (auto d = delegate()) d->onPublishStreamStop(publishModel_->streamId, currentChannel_, error);
}

void QVTTRTCLiveStream::stopPublish() {
    QVT_LOG_INFO(logger(), "QVTTRTCLiveStream stopPush");
    cancelPendingPublish();
    kit_->muteLocalVideo(true);
    kit_->muteLocalAudio(true);
    kit_->stopLocalAudio();
    // No error marks a stop that was asked for; publishFailed passes one.
    if (auto d = delegate()) d->onPublishStreamStop(publishModel_->streamId, currentChannel_, std::nullopt);
    setPublishing(false);
}

// ---- preview

void QVTTRTCLiveStream::startPreview(std::shared_ptr<UIView> view, std::int64_t contentMode) {
    QVT_LOG_INFO(logger(), "QVTTRTCLiveStream startPreviewContentMode:{}", contentMode);
    // Returns before any field changes, so an earlier preview and its view stay as they were.
    if (!view) {
        QVT_LOG_ERROR(logger(), "QVTTRTCLiveStream startPreview view is nil");
        return;
    }
    // The model holds the view weakly, as the lock() calls elsewhere show, so it does not keep a
    // closed view alive.
    publishModel_->remoteView = view;
    publishModel_->renderMode = contentMode;
    // Matches the front camera requested from startLocalPreview below. setCameraPosition relies on
    // this flag being true to the kit's state.
    isFrontCamera_ = true;
    kit_->setLocalViewFillMode(fillModeFor(contentMode));
    QVT_LOG_INFO(logger(), "[TRTCCloud.sharedInstance startLocalPreview:view:{}", static_cast<const void*>(view.get()));
    kit_->startLocalPreview(true, view);
}

void QVTTRTCLiveStream::stopPreview() {
    QVT_LOG_INFO(logger(), "QVTTRTCLiveStream stopPreview");
    kit_->stopLocalPreview();
}

// ---- play

std::string QVTTRTCLiveStream::convertStreamIdtoUid(const std::string& streamId) {
    auto parts = qvt_splitString(streamId, '_');
    if (parts.empty()) return {};
    // The user id is the part before the first underscore: "u1_room_1" gives "u1".
    if (!qvt_isBlankString(parts.front())) return parts.front();
    if (parts.size() < 2) return {};
    // With a blank first part, the last but one is taken: the parts "", "u1" and "4" give "u1".
    // The result can still be blank, which stopPlayStream checks for.
    return parts[parts.size() - 2];
}

bool QVTTRTCLiveStream::streamIdBelongsToUser(const std::string& streamId, const std::string& userId) {
    // An empty user id would be a prefix of every stream id, so it is refused.
    if (userId.empty() || streamId.size() < userId.size() || streamId.compare(0, userId.size(), userId) != 0) return false;
    // The match must end at the end of the id or at an underscore: user "u1" owns "u1" and "u1_4"
    // but not "u12_4".
    return streamId.size() == userId.size() || streamId[userId.size()] == '_';
}

std::shared_ptr<QVTTRTCLiveStreamModel> QVTTRTCLiveStream::getStreamModelDictWithUserId(const std::string& userId,
                                                                                         const std::string& suffix) const {
    if (qvt_isBlankString(userId)) return nullptr;
    // The first match in the order of stream ids wins. With "u1_1" and "u1_4" filed, the suffix
    // "_4" finds the second, while a blank suffix accepts either and returns "u1_1".
    for (const auto& [id, model] : streamModelDict_) {
        if (model->userId != userId) continue;
        if (!qvt_isBlankString(suffix) && !endsWith(model->streamId, suffix)) continue;
        return model;
    }
    return nullptr;
}

std::shared_ptr<QVTTRTCLiveStreamModel> QVTTRTCLiveStream::played(const std::string& streamId) const {
    auto it = streamModelDict_.find(streamId);
    return it == streamModelDict_.end() ? nullptr : it->second;
}

void QVTTRTCLiveStream::fileStream(const std::string& streamId, std::shared_ptr<QVTTRTCLiveStreamModel> model) {
    // Changes to the map take the same lock as the copy made in streamModels().
    std::lock_guard lock(streamModelDictLock_);
    streamModelDict_[streamId] = std::move(model);
}

void QVTTRTCLiveStream::removeStream(const std::string& streamId) {
    std::lock_guard lock(streamModelDictLock_);
    streamModelDict_.erase(streamId);
}

// Returns a copy so that the periodic reports can walk it while the delegate starts or stops
// streams. The models themselves are shared, not copied.
std::map<std::string, std::shared_ptr<QVTTRTCLiveStreamModel>> QVTTRTCLiveStream::streamModels() const {
    std::lock_guard lock(streamModelDictLock_);
    return streamModelDict_;
}

bool QVTTRTCLiveStream::startPlayStream(const std::string& streamId, std::shared_ptr<UIView> inView,
                                        std::int64_t contentMode) {
    QVT_LOG_INFO(logger(), "QVTTRTCLiveStream startPlayStream:{} contentMode:{} view: {}", streamId, contentMode,
                 static_cast<const void*>(inView.get()));
    if (!isInChannel()) {
        QVT_LOG_WARN(logger(), "QVTTRTCLiveStream startPlayStream inView contentMode not in channel");
        return false;
    }
    if (played(streamId)) {
        QVT_LOG_WARN(logger(), "QVTTRTCLiveStream startPlayStream 当前已经拉取该用户流 streamId：{}", streamId);
        // A stream already playing is stopped first, so playing it again attaches the new view and
        // starts a new record.
        stopPlayStream(streamId);
    }
    // Looked up once more because stopPlayStream leaves a record with a blank user id in place;
    // that model is then reused.
    auto model = played(streamId);
    if (!model) {
        model = std::make_shared<QVTTRTCLiveStreamModel>();
        fileStream(streamId, model);
    }
    model->streamId = streamId;
    model->remoteView = inView;
    model->renderMode = contentMode;
    // A new record, so the rates and block totals of an earlier play do not reach this one's
    // reports.
    model->netWotkInfo = std::make_shared<QVTTRTCLiveStreamNetworkInfo>();
    // The kit addresses remote streams by user and not by stream id, so this has to be set before
    // the calls below.
    model->userId = convertStreamIdtoUid(streamId);
    // The ending "_4" selects the user's sub stream, the screen; any other id plays as the main
    // one.
    if (endsWith(streamId, "_4")) {
        kit_->startRemoteSubStreamView(model->userId, inView);
        kit_->setRemoteSubStreamViewFillMode(model->userId, fillModeFor(contentMode));
    } else {
        kit_->startRemoteView(model->userId, inView);
        kit_->setRemoteViewFillMode(model->userId, fillModeFor(contentMode));
    }
    // Without a view the stream plays as sound only: video is muted and audio is not.
    kit_->muteRemoteVideoStream(model->userId, inView == nullptr);
    kit_->muteRemoteAudio(model->userId, false);
    return true;
}

void QVTTRTCLiveStream::stopPlayStream(const std::string& streamId) {
    QVT_LOG_INFO(logger(), "QVTTRTCLiveStream stopPlayStream:{}", streamId);
    auto model = played(streamId);
    if (!model || qvt_isBlankString(model->userId)) {
        QVT_LOG_INFO(logger(), "QVTTRTCLiveStream streamId is nil");
        return;
    }
    // Audio is addressed by user, with no stream named. Stopping the screen stream therefore
    // leaves it on, as the same user's camera stream may still be playing.
    if (endsWith(streamId, "_4")) {
        kit_->stopRemoteSubStreamView(model->userId);
    } else {
        kit_->stopRemoteView(model->userId);
        kit_->muteRemoteAudio(model->userId, true);
    }
    removeStream(streamId);
}

void QVTTRTCLiveStream::setAudioVolume(const std::string& streamId, std::int32_t voluem) {
    auto model = played(streamId);
    if (!model) {
        QVT_LOG_ERROR(logger(), "QVTTRTCLiveStream setAudioVolume:{} voluem:{} noPlaying", streamId, voluem);
        return;
    }
    QVT_LOG_INFO(logger(), "QVTTRTCLiveStream setAudioVolume:{} voluem:{}", streamId, voluem);
    // The field is unsigned, so a negative volume is stored as 0; a plain cast of -1 would give a
    // huge number. The kit gets the value as passed.
    model->volume = static_cast<std::uint64_t>(std::max(0, voluem));
    kit_->setRemoteAudioVolume(model->userId, voluem);
}

void QVTTRTCLiveStream::setStreamAudioMute(const std::string& streamId, bool audioMute) {
    auto model = played(streamId);
    if (!model) {
        QVT_LOG_ERROR(logger(), "QVTTRTCLiveStream setStream:{} audioMute:{} noPlaying", streamId, audioMute ? 1 : 0);
        return;
    }
    // Remembered so that onUserAudioAvailable does not lift the host's mute when the user's sound
    // comes back. It also holds back audio stall reports.
    model->enableAudio = !audioMute;
    kit_->muteRemoteAudio(model->userId, audioMute);
}

void QVTTRTCLiveStream::setStreamVideoMute(const std::string& streamId, bool videoMute) {
    auto model = played(streamId);
    if (!model) {
        QVT_LOG_ERROR(logger(), "QVTTRTCLiveStream setStream:{} videoMute:{} noPlaying", streamId, videoMute ? 1 : 0);
        return;
    }
    // While false, onStatistics reports no video stalls for this stream.
    model->enableVideo = !videoMute;
    kit_->muteRemoteVideoStream(model->userId, videoMute);
}

// ---- own devices

bool QVTTRTCLiveStream::isEnableMicrophone() const { return publishModel_->enableAudio; }
bool QVTTRTCLiveStream::isEnableCamera() const { return publishModel_->enableVideo; }

void QVTTRTCLiveStream::enableMicrophone(bool enable) {
    QVT_LOG_INFO(logger(), "QVTTRTCLiveStream enableMicrophone:{}", enable ? 1 : 0);
    // Only sending is muted; the capture itself goes on. isEnableMicrophone answers from
    // enableAudio, and audioState makes takeReport set the audio rates to 0.
    kit_->muteLocalAudio(!enable);
    publishModel_->enableAudio = enable;
    publishModel_->netWotkInfo->audioState = enable;
}

void QVTTRTCLiveStream::enableCamera(bool enable) {
    QVT_LOG_INFO(logger(), "QVTTRTCLiveStream enableCamera:{}", enable ? 1 : 0);
    kit_->muteLocalVideo(!enable);
    publishModel_->enableVideo = enable;
    // With this false, takeReport gives the own stream a zero resolution.
    publishModel_->netWotkInfo->videoState = enable;
}

bool QVTTRTCLiveStream::rotateCaptureWithOrientation(std::int64_t orientation) {
    QVT_LOG_INFO(logger(), "orientation: {}, deviceOrientation:{}", orientation, orientation);
    // Only 1 to 4 are passed on, and anything else becomes 0: 3 stays 3, 7 is sent as 0.
    const std::int64_t o = orientation >= 1 && orientation <= 4 ? orientation : 0;
    const std::string json =
        boost::json::serialize(boost::json::object{{"api", "cameraPreviewOrientation"}, {"params", {{"orientation", o}}}});
    QVT_LOG_INFO(logger(), "orientation : {}", json);
    kit_->callExperimentalAPI(json);
    return true;
}

bool QVTTRTCLiveStream::setCameraPosition(std::int64_t position) {
    const bool wantFront = position == 0;
    // The kit is asked to toggle, not to choose a side, so the flag decides whether a switch is
    // needed. From the front, position 1 switches once; a second call with 1 does nothing.
    if (wantFront != isFrontCamera_) {
        isFrontCamera_ = !isFrontCamera_;
        kit_->switchCamera();
    }
    QVT_LOG_INFO(logger(), "QVTTRTCLiveStream setCameraPosition = {}", position);
    return true;
}

void QVTTRTCLiveStream::changeMirrorMode() {
    // What the user sees and what is sent are mirrored separately, each by its own base-class
    // setting.
    kit_->setLocalViewMirror(isPreviewMirrorMode() ? TRTCVideoMirrorType_Enable : TRTCVideoMirrorType_Disable);
    kit_->setVideoEncoderMirror(isCaptureMirrorMode());
}

// ---- the kit's reports

void QVTTRTCLiveStream::onEnterRoom(std::int64_t result) {
    setInChannel(true);
    // Zero and above is success; a negative result is the error code itself. For example, -3308
    // becomes an error with the text for a join that timed out.
    if (result >= 0) {
        notifyJoinChannel(currentChannel_, std::nullopt);
        return;
    }
    QVT_LOG_ERROR(logger(), "QVTTRTCLiveStream onLoginChannel:{} error:{}", currentChannel_, result);
    // Capture and preview are stopped and the room is left before the host hears of the failure.
    kit_->stopLocalAudio();
    kit_->stopLocalPreview();
    kit_->exitRoom();
    notifyJoinChannel(currentChannel_, QVTTRTCLiveStreamErrors::tRTCLiveStreamErrorWithCode(result));
}

void QVTTRTCLiveStream::onExitRoom(int reason) {
    (void)reason;
    setInChannel(false);
    // Out of the room nothing is published, whatever was asked.
    cancelPendingPublish();
    setPublishing(false);
    // Comes last, so whoever is notified already finds the back-end out of the channel and not
    // publishing.
    notifyLeaveChannel(currentChannel_);
}

void QVTTRTCLiveStream::onFirstVideoFrame(const std::string& userId, TRTCVideoStreamType streamType) {
    // The own user's frames are no played stream, so there is no play success to report.
    if (userId == publishModel_->userId) return;
    // The frame's kind picks the user's camera or screen stream when both are played.
    auto model = getStreamModelDictWithUserId(userId, streamType == TRTCVideoStreamTypeSub ? "_4" : "_1");
    // A stream filed under another ending is still found by its user alone.
    if (!model) model = getStreamModelDictWithUserId(userId, "");
    if (model && !qvt_isBlankString(model->streamId))
        if (auto d = delegate()) d->onPlayStreamSuccess(model->streamId, currentChannel_);
}

void QVTTRTCLiveStream::onRemoteUserLeaveRoom(const std::string& userId) {
    // Only tells the delegate. The record stays filed until stopPlayStream or leaveChannel removes
    // it.
    auto model = getStreamModelDictWithUserId(userId, "_1");
    if (model && !qvt_isBlankString(model->streamId))
        if (auto d = delegate()) d->onPlayStreamStop(model->streamId, currentChannel_, std::nullopt);
}

void QVTTRTCLiveStream::onSendFirstLocalFrame(bool video, TRTCVideoStreamType streamType) {
    if (video)
        QVT_LOG_INFO(logger(), "QVTTRTCLiveStream onPublishSucc:{} channel:{} TRTCVideoStreamType:{}",
                     publishModel_->streamId, currentChannel_, static_cast<int>(streamType));
    else
        QVT_LOG_INFO(logger(), "QVTTRTCLiveStream onPublishSucc:{} channel:{}", publishModel_->streamId, currentChannel_);
    // Both kinds of frame settle the publish, so a stream with only sound or only picture succeeds
    // too.
    publishSucceeded();
}

// An error with no publish waiting, or one that is not about a capture device, is logged and goes
// no further.
void QVTTRTCLiveStream::onError(int code, const std::string& message) {
    QVT_LOG_INFO(logger(), "QVTTRTCLiveStream onError: {}, errMsg: {}, extInfo:{}", code, message, "{}");
    // A capture device that fails before the first frame fails the publish waiting for it.
    if (publishTimer_ && isDeviceError(code)) publishFailed(QVTTRTCLiveStreamErrors::tRTCLiveStreamErrorWithCode(code));
}

namespace {

// The kit's local and remote statistics share these fields.
template <class Info, class KitStatistics>
void copyStatistics(Info& info, const KitStatistics& kit, std::uint32_t loss, std::uint32_t rtt) {
    // The total of both tracks: 800 for video and 48 for audio give 848.
    info.bitrate = kit.videoBitrate + kit.audioBitrate;
    // fps and vfps are running sums until takeReport divides them, unlike the other fields here,
    // which keep the latest sample.
    addRate(info.fps, kit.frameRate);
    info.lostRate = loss;
    info.delay = rtt;
    info.vkbps = kit.videoBitrate;
    info.akbps = kit.audioBitrate;
    addRate(info.vfps, kit.frameRate);
    info.afps = kit.audioSampleRate;
    // Has to rise once for each sample added to the sums, or the averages in takeReport come out
    // wrong.
    ++info.onStatisticCount;
    info.resolution = CGSize{static_cast<CGFloat>(kit.width), static_cast<CGFloat>(kit.height)};
}

}  // namespace

void QVTTRTCLiveStream::onStatistics(const TRTCStatistics& statistics) {
    // front() on an empty list would be undefined, so a report without local figures leaves the
    // own record as it is.
    if (!statistics.localStatistics.empty()) {
        copyStatistics(*publishModel_->netWotkInfo, statistics.localStatistics.front(), statistics.upLoss, statistics.rtt);
    }
    // Read once, so all stalls found in this report end at the same moment. Wall-clock time is
    // used because the delegate gets start and end times, not durations.
    const double now = clock_->wallNow();
    for (const auto& remote : statistics.remoteStatistics) {
        // The camera and the screen of one user arrive as separate entries, and the ending sends
        // each to its own record.
        auto model = getStreamModelDictWithUserId(remote.userId, remote.streamType == TRTCVideoStreamTypeSub ? "_4" : "_1");
        if (!model) continue;
        auto& info = *model->netWotkInfo;
        copyStatistics(info, remote, statistics.downLoss, statistics.rtt);
        // Stalls: the growth of the kit's block totals since the last report. A total that went down
        // (the kit counts anew) is stored without a report.
        const std::uint64_t audioBefore = info.audioTotalBlockTime, videoBefore = info.videoTotalBlockTime;
        // Stored before the checks below, with or without a delegate or a mute. A stall that
        // passes unreported is thus not added to a later one.
        info.audioTotalBlockTime = remote.audioTotalBlockTime;
        info.videoTotalBlockTime = remote.videoTotalBlockTime;
        auto d = delegate();
        // Example: a total going from 1200 to 1700 ms is a stall of 500 ms, reported from now -
        // 0.5 to now. The comparison also keeps the unsigned subtraction from wrapping.
        if (d && model->enableAudio && remote.audioTotalBlockTime > audioBefore)
            d->onAudioStopBuffer(model->streamId, now - (remote.audioTotalBlockTime - audioBefore) / 1000.0, now);
        if (d && model->enableVideo && remote.videoTotalBlockTime > videoBefore)
            d->onVideoStopBuffer(model->streamId, now - (remote.videoTotalBlockTime - videoBefore) / 1000.0, now);
    }
}

void QVTTRTCLiveStream::onNetworkQuality(const TRTCQualityInfo& local, const std::vector<TRTCQualityInfo>& remote) {
    // A negative quality becomes 0 before the cast, which would otherwise make it a huge unsigned
    // number.
    publishModel_->netWotkInfo->netQuality = static_cast<std::uint64_t>(std::max(0, local.quality));
    for (const auto& entry : remote)
        if (auto model = getStreamModelDictWithUserId(entry.userId, "_1"))
            model->netWotkInfo->netQuality = static_cast<std::uint64_t>(std::max(0, entry.quality));
}

void QVTTRTCLiveStream::onUserVoiceVolume(const std::vector<TRTCVolumeInfo>& volumes) {
    for (const auto& entry : volumes) {
        // An entry without a user id is the own microphone. The others go to the user's "_1"
        // stream, and users not being played are skipped.
        if (!entry.userId) publishModel_->volume = entry.volume;
        else if (auto model = getStreamModelDictWithUserId(*entry.userId, "_1")) model->volume = entry.volume;
    }
}

void QVTTRTCLiveStream::onUserAudioAvailable(const std::string& userId, bool available) {
    auto model = getStreamModelDictWithUserId(userId, "_1");
    if (!model) return;
    // Sound is turned on only if the host has not muted this stream. Otherwise the record is
    // marked silent, and takeReport then gives zero audio rates.
    if (model->enableAudio && available && endsWith(model->streamId, "_1")) {
        kit_->muteRemoteAudio(userId, false);
        model->netWotkInfo->audioState = true;
    } else if (endsWith(model->streamId, "_1")) {
        model->netWotkInfo->audioState = false;
    }
}

void QVTTRTCLiveStream::onUserVideoAvailable(const std::string& userId, bool available) {
    auto model = getStreamModelDictWithUserId(userId, "_1");
    // The view may be gone while its stream is still filed; lock() then gives null and no
    // rendering is started with it.
    auto view = model ? model->remoteView.lock() : nullptr;
    if (model && view && available && endsWith(model->streamId, "_1")) {
        kit_->startRemoteView(userId, view);
        model->netWotkInfo->videoState = true;
        return;
    }
    if (userId.find("sub") != std::string::npos) {
        // A user of its own for a screen: its record is the stream whose id is that user's, exactly.
        std::shared_ptr<QVTTRTCLiveStreamModel> sub;
        for (const auto& [id, m] : streamModelDict_) {
            // Matches the whole user id, so "sub7" finds "sub7_1" and not "sub71_1".
            if (streamIdBelongsToUser(id, userId)) {
                sub = m;
                break;
            }
        }
        // Without a record, or with its view gone, the kit is still asked for the stream, with a
        // null view.
        kit_->startRemoteView(userId, sub ? sub->remoteView.lock() : nullptr);
        if (sub) sub->netWotkInfo->videoState = true;
        return;
    }
    if (model && endsWith(model->streamId, "_1")) model->netWotkInfo->videoState = false;
}

void QVTTRTCLiveStream::onUserSubStreamAvailable(const std::string& userId, bool available) {
    auto model = getStreamModelDictWithUserId(userId, "_4");
    auto view = model ? model->remoteView.lock() : nullptr;
    // Without a live view there is nothing to draw the screen stream into, so the report is
    // dropped.
    if (!model || !view || !endsWith(model->streamId, "_4")) return;
    if (available) {
        kit_->startRemoteSubStreamView(userId, view);
        // Uses the content mode startPlayStream stored, so a screen share that comes back looks as
        // it did before.
        kit_->setRemoteSubStreamViewFillMode(userId, fillModeFor(model->renderMode));
    } else {
        // Stops only the rendering. The record and its view stay, so the next report of an
        // available screen can start it again.
        kit_->stopRemoteView(userId, TRTCVideoStreamTypeSub);
    }
}

// ---- periodic reports, on the main queue

void QVTTRTCLiveStream::reportStatistics() {
    std::weak_ptr<QVTLiveStream> weak = weak_from_this();
    // The next round is planned before the delegate is called, so the pace does not depend on how
    // long the callbacks take.
    statisticsTimer_ = clock_->schedule(clock_->now() + kStatisticsInterval, main_, [weak] {
        if (auto s = weak.lock()) static_cast<QVTTRTCLiveStream&>(*s).reportStatistics();
    });
    auto d = delegate();
    // takeReport restarts the period, so it runs only when someone receives the result. While not
    // publishing or without a delegate, samples go on gathering for the next report.
    if (isPublishing() && d) d->onUpdatePublishNetWorkInfo(*takeReport(*publishModel_->netWotkInfo));
    // Walks a copy, because the delegate may start or stop streams here. A model removed meanwhile
    // stays alive through the copy.
    for (const auto& [id, model] : streamModels()) {
        if (!d) break;
        d->onUpdatePlayStream(id, *takeReport(*model->netWotkInfo));
    }
}

void QVTTRTCLiveStream::reportVolumes() {
    std::weak_ptr<QVTLiveStream> weak = weak_from_this();
    volumeTimer_ = clock_->schedule(clock_->now() + kVolumeInterval, main_, [weak] {
        if (auto s = weak.lock()) static_cast<QVTTRTCLiveStream&>(*s).reportVolumes();
    });
    auto d = delegate();
    if (!d) return;
    // Gives the latest level the kit reported, not an average over the interval.
    if (isPublishing()) d->onUpdatePublishAudioVolume(publishModel_->volume);
    for (const auto& [id, model] : streamModels()) d->onUpdatePlayStreamAudioVolume(id, model->volume);
}

}  // namespace qvt
