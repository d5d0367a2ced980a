/*
 * Runs one live channel over the Zego kit: joining, publishing, playing streams into views and
 * recording on the server. initWithConfig() takes the API object from a shared holder and
 * subscribes to the holder's signals; the kit's reports then update the stream records and go on
 * to the delegate. Each played stream has a record in streamModelDict_ with the view index that
 * names it to the kit. A join comes first: startPublish() and startPlayStream() refuse until the
 * login report has come in. Failed streams are retried after a delay, and two repeating timers
 * report quality and sound levels.
 */
#include "LiveStreamSDK/Zego/QVTZegoLiveStream.h"

#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/UIView.h"

#include <cmath>

namespace qvt {

namespace {

// Both intervals are in seconds: quality figures go out twice a minute, sound levels twice a
// second.
constexpr TimeInterval kStatisticsInterval = 30;
constexpr TimeInterval kVolumeInterval = 0.5;

// A config that is already of the Zego kind is returned as the same object, not a copy, so
// setPreviewResolution() and setEncodeResolution() later write into the caller's config. Any other
// config is converted, and null becomes one made from the defaults.
std::shared_ptr<QVTZegoLiveStreamConfig> zegoConfigOf(const std::shared_ptr<QVTLiveStreamConfig>& config) {
    if (auto zego = std::dynamic_pointer_cast<QVTZegoLiveStreamConfig>(config)) return zego;
    return QVTZegoLiveStreamConfig::configWithLiveStreamConfig(config ? *config : QVTLiveStreamConfig());
}

// Rounds down to a whole number: 3.9 gives 3. The test is written as !(level > 0) so that NaN is
// caught along with zero and negatives; converting NaN or -1.0 to an unsigned type is undefined.
std::uint64_t truncatedLevel(float level) {
    if (!(level > 0)) return 0;
    return static_cast<std::uint64_t>(std::trunc(level));
}

}  // namespace

// The factory ignores its first argument and sends the config through zegoConfigOf(), so a plain
// or null config works too.
void QVTZegoLiveStream::registerBackEnd() {
    QVTLiveStream::registerBackEnd(QVTLiveStreamTypeZego, [](std::uint64_t, std::shared_ptr<QVTLiveStreamConfig> config) {
        return std::static_pointer_cast<QVTLiveStream>(initWithConfig(zegoConfigOf(config)));
    });
}

// The base is built before the members, so it still gets the config that config_ then takes by
// move. Kit setup is left to initWithConfig(), because it needs shared_from_this(), which cannot
// be used inside a constructor.
QVTZegoLiveStream::QVTZegoLiveStream(std::shared_ptr<QVTZegoLiveStreamConfig> config,
                                     std::shared_ptr<QVTZegoPlayer> holder)
    : QVTLiveStream(config), config_(std::move(config)), zegoPlayer_(std::move(holder)) {}

// An empty holder means the process-wide one, which createZegoLiveApiWithConfig() fetches. The
// static ZegoLiveApi calls act on the whole process, not on this stream, so the config of the
// stream made last decides; they run before the kit object is asked for.
std::shared_ptr<QVTZegoLiveStream> QVTZegoLiveStream::initWithConfig(std::shared_ptr<QVTZegoLiveStreamConfig> config,
                                                                     std::shared_ptr<QVTZegoPlayer> holder) {
    if (!config) config = std::make_shared<QVTZegoLiveStreamConfig>();
    std::shared_ptr<QVTZegoLiveStream> stream(new QVTZegoLiveStream(config, std::move(holder)));
    stream->setLiveStreamType(QVTLiveStreamTypeZego);
    ZegoLiveApi::setLogLevel(0);
    ZegoLiveApi::setBusinessType(static_cast<int>(config->businessType));
    ZegoLiveApi::requireHardwareDecoder(config->hardwareDecoder);
    ZegoLiveApi::requireHardwareEncoder(config->hardwareEncoder);
    QVT_LOG_INFO(stream->logger(), "QVTZegoLiveStream version: {}", ZegoLiveApi::version());
    stream->createZegoLiveApiWithConfig(config, false);
    return stream;
}

QVTZegoLiveStream::~QVTZegoLiveStream() {
    // Pending retries and the repeating timers are stopped so that nothing stays scheduled for a
    // stream that is gone.
    for (auto& r : retries_) r.cancel();
    if (statisticsTimer_) statisticsTimer_->invalidate();
    if (volumeTimer_) volumeTimer_->invalidate();
    streamModelDict_.clear();
    unusedViewIndexs_.reset();
    // Our own API object (made after the engine stopped) goes with us; the shared one goes with its last user.
    if (liveApi_ && zegoPlayer_ && liveApi_ != zegoPlayer_->liveApi()) liveApi_->setDelegate({});
    // Gives back the one share counted by addUser(). A stream whose setup ended at the missing app
    // id or sign key holds none, and must not give back a share it never took.
    if (zegoPlayer_ && holdsShare_) zegoPlayer_->destory();
}

// Fetches or makes the kit object, applies the audio and video settings and connects the reports.
// With reCreat false the object is the holder's shared one; with true a new one is made for this
// stream alone. If no object can be had, the setup ends early and liveApi_ stays empty, which is
// why so many methods test it.
void QVTZegoLiveStream::createZegoLiveApiWithConfig(const std::shared_ptr<QVTZegoLiveStreamConfig>& config,
                                                    bool reCreat) {
    if (qvt_isBlankString(config->appId) || qvt_isBlankString(config->appSignKey)) {
        QVT_LOG_ERROR(logger(), "QVTZegoLiveStream app id or sign key missing: no kit");
        return;
    }
    ZegoLiveApi::setConfig(std::string(kZegoConfigKeepAudioSesionActive) + "=true");
    ZegoLiveApi::setConfig("play_active_chn_cnt=" + std::to_string(qvtZegoPlayChannelCount(config->streamCount)));
    if (!zegoPlayer_) zegoPlayer_ = QVTZegoPlayer::sharedInstaceWithAppId(config->appId, config->appSignKey);
    else zegoPlayer_->ensureApi(config->appId, config->appSignKey);
    // Counts this stream with the holder once, however often this method runs, to match the single
    // destory() in the destructor.
    if (!holdsShare_) {
        zegoPlayer_->addUser();
        holdsShare_ = true;
    }
    if (!reCreat) {
        liveApi_ = zegoPlayer_->liveApi();
    } else {
        // Both results are optional: if the id or the key does not parse, no object is made and
        // the check below ends the setup. A new object gets the holder's delegates, so its reports
        // come through the same signals that setDelegateResponds() subscribes to.
        const auto id = qvtZegoAppIdNumber(config->appId);
        const auto signature = qvtZegoSignatureBytes(config->appSignKey);
        if (id && signature) {
            liveApi_ = ZegoLiveApi::initWithAppID(*id, *signature);
            liveApi_->setDelegate(zegoPlayer_->zegoLiveDelegate());
            liveApi_->setLiveEventDelegate(zegoPlayer_->zegoLiveEventDelegate());
            liveApi_->setDeviceEventDelegate(zegoPlayer_->zegoDeviceEventDelegate());
        }
    }
    if (!liveApi_) {
        QVT_LOG_ERROR(logger(), "QVTZegoLiveStream no kit API object");
        return;
    }
    liveApi_->setVideoCodecId(1, 0);
    liveApi_->enableAGC(true);
    liveApi_->setPlayVolume(200);
    liveApi_->setAVConfig(getAVConfigWithStreamConfig(*config));
    // Music gets an audio bitrate of 128000 against 25000 otherwise, and has echo cancelling and
    // noise suppression switched on in any case. enableSoftAEC is read only in the other branch.
    if (config->musicmodel) {
        liveApi_->enableSoftwareAEC(true);
        liveApi_->enableNoiseSuppress(true);
        liveApi_->setAECMode(2);
        liveApi_->setAudioBitrate(128000);
        ZegoLiveApi::setAudioDeviceMode(2);
        ZegoLiveApi::setConfig("prep_high_pass_filter=false");
    } else {
        liveApi_->setAudioBitrate(25000);
        if (config->enableSoftAEC) {
            ZegoLiveApi::setAudioDeviceMode(2);
            liveApi_->enableSoftwareAEC(true);
            liveApi_->enableNoiseSuppress(true);
        }
    }
    liveApi_->setLatencyMode(4);
    ZegoLiveApi::setPlayQualityMoniterCycle(6000);
    // The kit's size reports are handled for played streams only, so the resolution of the own
    // stream is taken from the config.
    publishModel_.netWotkInfo->resolution = config->encodeResolution;
    // These are fetched before setDelegateResponds() runs, since it subscribes to whichever of
    // them are not null.
    zegoLiveDelegate_ = zegoPlayer_->zegoLiveDelegate();
    zegoLiveEventDelegate_ = zegoPlayer_->zegoLiveEventDelegate();
    zegoDeviceEventDelegate_ = zegoPlayer_->zegoDeviceEventDelegate();
    zegoMixerDelegate_ = zegoPlayer_->zegoMixerDelegate();
    zegoMediaSideDelegate_ = zegoPlayer_->zegoMediaSideDelegate();
    sideInfo_ = zegoPlayer_->sideInfo();
    // The kit may have started up before we came (the live player made the object): that counts.
    if (!reCreat && zegoPlayer_->initResult() == 0) isInited_ = true;
    setDelegateResponds();
}

// Starts from the kit's preset 2 and replaces four fields; the others keep the preset's values.
ZegoAVConfig QVTZegoLiveStream::getAVConfigWithStreamConfig(const QVTLiveStreamConfig& config) const {
    ZegoAVConfig av = ZegoAVConfig::presetConfigOf(2);
    av.videoEncodeResolution = config.encodeResolution;
    av.videoCaptureResolution = config.captureResolution;
    av.fps = static_cast<std::int64_t>(config.fps);
    av.bitrate = static_cast<std::int64_t>(config.bitRate);
    return av;
}

// ---- subscriptions ----

void QVTZegoLiveStream::setDelegateResponds() {
    // Dropping the old subscriptions first lets this run again when the kit object is remade;
    // otherwise each report would be handled twice.
    bag_.clear();
    std::weak_ptr<QVTZegoLiveStream> weak = std::static_pointer_cast<QVTZegoLiveStream>(shared_from_this());
    // Wraps a step for a signal that delivers its arguments as a tuple: std::apply spreads them
    // into separate parameters after the stream itself. The weak pointer keeps a subscription from
    // holding the stream alive, and a report that arrives after its end is dropped.
    auto on = [weak](auto step) {
        return [weak, step](const auto& args) {
            if (auto self = weak.lock()) std::apply([&](const auto&... a) { step(*self, a...); }, args);
        };
    };
    using L = ZegoLiveApiDelegate;
    if (auto& p = zegoLiveDelegate_) {
        bag_ += p->signalFor<&L::onInitSDK>().subscribeNext(on([](auto& s, int e) { s.onInitSDK(e); }));
        bag_ += p->signalFor<&L::onLoginChannel>().subscribeNext(
            on([](auto& s, const std::string& c, std::uint32_t e) { s.onLoginChannel(c, e); }));
        bag_ += p->signalFor<&L::onPlaySucc>().subscribeNext(on([](auto& s, const std::string& id) { s.onPlaySucc(id); }));
        bag_ += p->signalFor<&L::onPlayStop>().subscribeNext(
            on([](auto& s, std::uint32_t code, const std::string& id) { s.onPlayStop(code, id); }));
        bag_ += p->signalFor<&L::onPublishSucc>().subscribeNext(
            on([](auto& s, const std::string& id, const auto&) { s.onPublishSucc(id); }));
        bag_ += p->signalFor<&L::onPublishStop>().subscribeNext(
            on([](auto& s, std::uint32_t code, const std::string& id) { s.onPublishStop(code, id); }));
        // There is a single publish record, so the stream id is not looked at here, unlike in the
        // play report below.
        bag_ += p->signalFor<&L::onPublishQualityUpdate>().subscribeNext(
            on([](auto& s, const ZegoApiPublishQuality& q, const std::string&) {
                s.onQuality(q, *s.publishModel_.netWotkInfo);
            }));
        bag_ += p->signalFor<&L::onPlayQualityUpdate>().subscribeNext(
            on([](auto& s, const ZegoApiPlayQuality& q, const std::string& id) {
                if (auto* m = s.modelFor(id)) s.onQuality(q, *m->netWotkInfo);
            }));
        bag_ += p->signalFor<&L::onAVEngineStop>().subscribeNext(on([](auto& s) { s.onAVEngineStop(); }));
        // Status 0 means that the camera is on. The break start is cleared on either change, so a
        // picture that froze and was then switched off is not reported later as one long break.
        // The microphone report below follows the same rule.
        bag_ += p->signalFor<&L::onRemoteCameraStatusUpdate>().subscribeNext(
            on([](auto& s, int status, const std::string& id, int) {
                if (auto* m = s.modelFor(id)) {
                    m->remoteEnableVideo = status == 0;
                    m->netWotkInfo->videoBreakStartTime.reset();
                    m->netWotkInfo->videoState = status == 0;
                }
            }));
        bag_ += p->signalFor<&L::onRemoteMicStatusUpdate>().subscribeNext(
            on([](auto& s, int status, const std::string& id, int) {
                if (auto* m = s.modelFor(id)) {
                    m->remoteEnableAudio = status == 0;
                    m->netWotkInfo->audioBreakStartTime.reset();
                    m->netWotkInfo->audioState = status == 0;
                }
            }));
        bag_ += p->signalFor<&L::onVideoSizeChanged>().subscribeNext(
            on([](auto& s, const std::string& id, int w, int h) {
                if (auto* m = s.modelFor(id)) m->netWotkInfo->resolution = {static_cast<double>(w), static_cast<double>(h)};
            }));
    }
    if (auto& p = zegoMixerDelegate_) {
        bag_ += p->signalFor<&ZegoMixStreamDelegate::onMixStreamConfigUpdate>().subscribeNext(
            on([](auto& s, int code, const std::string&, const auto&) {
                if (code != 0) QVT_LOG_ERROR(s.logger(), "QVTZegoLiveStream mix stream error: {}", code);
            }));
    }
    if (auto& p = zegoDeviceEventDelegate_) {
        bag_ += p->signalFor<&ZegoDeviceEventDelegate::zego_onDevice>().subscribeNext(
            on([](auto& s, const std::string& name, int error) { s.onDevice(name, error); }));
    }
    if (auto& p = zegoMediaSideDelegate_) {
        bag_ += p->signalFor<&ZegoMediaSideDelegate::onRecvMediaSideInfo>().subscribeNext(
            on([](auto& s, const std::string& data, const std::string& id) { s.onSideInfo(data, id); }));
    }
    if (auto& p = zegoLiveEventDelegate_) {
        bag_ += p->signalFor<&ZegoLiveEventDelegate::zego_onLiveEvent>().subscribeNext(
            on([](auto& s, std::int32_t event, const auto& info) { s.onLiveEvent(event, info); }));
    }
}

// Null means that this stream does not play the id, which is how the report handlers tell their
// own streams from those of other users of the kit. The pointer leads into the table and must not
// be used once the record may have been erased, for instance after a delegate call.
QVTZegoLiveStreamModel* QVTZegoLiveStream::modelFor(const std::string& streamId) {
    auto it = streamModelDict_.find(streamId);
    return it == streamModelDict_.end() ? nullptr : &it->second;
}

// Filled on first use with 0 to 99, so at most 100 streams play at once. leaveChannel() resets it
// together with the table, and the next use starts from a full set.
const std::set<std::uint64_t>& QVTZegoLiveStream::unusedViewIndexs() {
    if (!unusedViewIndexs_) {
        unusedViewIndexs_.emplace();
        for (std::uint64_t i = 0; i < 100; ++i) unusedViewIndexs_->insert(i);
    }
    return *unusedViewIndexs_;
}

// Runs a step after a delay if the stream still exists by then. The handles are kept in retries_
// for the destructor to cancel; finished ones are swept out on each call, so the list does not
// grow with every retry.
void QVTZegoLiveStream::after(std::uint64_t seconds, std::function<void(QVTZegoLiveStream&)> step) {
    std::weak_ptr<QVTZegoLiveStream> weak = std::static_pointer_cast<QVTZegoLiveStream>(shared_from_this());
    std::erase_if(retries_, [](const DelayedCall& c) { return !c.isPending(); });
    retries_.push_back(dispatchAfter(static_cast<TimeInterval>(seconds), [weak, step = std::move(step)] {
        if (auto self = weak.lock()) step(*self);
    }));
}

// ---- kit reports ----

void QVTZegoLiveStream::onInitSDK(int error) {
    isInited_ = true;
    if (error != 0) {
        QVT_LOG_ERROR(logger(), "QVTZegoLiveStream init sdk error: {}", error);
        notifyJoinChannel(currentChannel_, QVTZegoLiveStreamError::zegoLiveStreamErrorWithCode(18));
        return;
    }
    // A joinChannel() call that came before the kit was ready left its channel and user behind,
    // and is repeated now. As isInited_ is already set, the second call goes on to the login
    // instead of waiting again.
    if (joinChannelAfterInit_) {
        joinChannelAfterInit_ = false;
        joinChannel(currentChannel_, currentUser_.userID, currentUser_.userName, true);
    }
}

void QVTZegoLiveStream::onLoginChannel(const std::string& channel, std::uint32_t error) {
    // The kit sends the code unsigned; the cast brings negative codes back, so 4294967295 becomes
    // -1.
    const auto code = static_cast<std::int32_t>(error);
    if (code == 0) {
        // Set before the delegate hears of the join, so that it can publish or play from within
        // that callback.
        setInChannel(true);
        notifyJoinChannel(channel, std::nullopt);
        return;
    }
    QVT_LOG_ERROR(logger(), "QVTZegoLiveStream login channel {} error: {}", channel, code);
    notifyJoinChannel(channel, QVTZegoLiveStreamError::zegoLiveStreamErrorWithZegoJoinChannelErrorCode(code));
}

void QVTZegoLiveStream::onPlaySucc(const std::string& streamId) {
    // The kit object is shared with the live player: its streams are not ours to report.
    if (!modelFor(streamId)) {
        QVT_LOG_INFO(logger(), "QVTZegoLiveStream play success of a stream we do not play: {}", streamId);
        return;
    }
    if (auto d = delegate()) d->onPlayStreamSuccess(streamId, currentChannel_);
}

// Code 1 is passed on without an error, code 3 with an error but no retry, and other codes with an
// error and a retry. A stream ended by stopPlayStream() is already out of the table and goes no
// further than the first check.
void QVTZegoLiveStream::onPlayStop(std::uint32_t stopCode, const std::string& streamId) {
    auto* model = modelFor(streamId);
    if (!model) {
        QVT_LOG_INFO(logger(), "QVTZegoLiveStream play stop of a stream we do not play: {} code {}", streamId, stopCode);
        return;
    }
    if (stopCode == 1) {
        if (auto d = delegate()) d->onPlayStreamStop(streamId, currentChannel_, std::nullopt);
        return;
    }
    // Copied because the delegate may stop the stream in its callback, which would erase the
    // record that model points to.
    const QVTZegoLiveStreamModel snapshot = *model;
    if (auto d = delegate())
        d->onPlayStreamStop(streamId, currentChannel_, QVTZegoLiveStreamError::zegoLiveStreamErrorWithZegoErrorCode(stopCode));
    if (stopCode == 3) return;
    const std::uint64_t delay = playRetryTime_.next();
    QVT_LOG_WARN(logger(), "QVTZegoLiveStream play {} stopped with {}, retry in {} s", streamId, stopCode, delay);
    // The stream may have been stopped or the channel left during the delay, so both are checked
    // again. startPlayStream() then finds the old record, removes it and plays afresh. If the view
    // is gone by then, lock() gives null and the stream plays without its video.
    after(delay, [snapshot](QVTZegoLiveStream& s) {
        if (!s.isInChannel() || !s.modelFor(snapshot.streamId)) return;
        s.startPlayStream(snapshot.streamId, snapshot.remoteView.lock(), snapshot.renderMode);
    });
}

void QVTZegoLiveStream::onPublishSucc(const std::string& streamId) {
    setPublishing(true);
    // The success of a republish for a rotation is held back once, since the delegate was not told
    // of the stop before it.
    if (rotateToRepublish_) {
        rotateToRepublish_ = false;
        return;
    }
    if (auto d = delegate()) d->onPublishStreamSuccess(streamId, currentChannel_);
}

void QVTZegoLiveStream::onPublishStop(std::uint32_t stopCode, const std::string& streamId) {
    setPublishing(false);
    if (stopCode == 1 && rotateStopPending_) {
        // The stop of a republish for a rotation: as invisible to the delegate as its success.
        rotateStopPending_ = false;
        return;
    }
    // Any other stop ends a pending rotation too. If the flag stayed set after a failed republish,
    // the success of the later retry would be kept from the delegate.
    rotateToRepublish_ = false;
    if (stopCode == 1) {
        if (auto d = delegate()) d->onPublishStreamStop(streamId, currentChannel_, std::nullopt);
        return;
    }
    if (auto d = delegate())
        d->onPublishStreamStop(streamId, currentChannel_, QVTZegoLiveStreamError::zegoLiveStreamErrorWithZegoErrorCode(stopCode));
    // Code 3 is not retried, as in onPlayStop(). For other codes the retry takes the id kept in
    // publishModel_ and gives way if the channel was left or a publish has succeeded in the
    // meantime.
    if (stopCode == 3) return;
    const std::uint64_t delay = publishRetryTime_.next();
    after(delay, [](QVTZegoLiveStream& s) {
        if (!s.isInChannel() || s.isPublishing()) return;
        s.startPublish(s.publishModel_.streamId);
    });
}

// Stores the figures of one report until statisticsTick() sends them out. A grade below zero
// leaves the previous figures standing. The bitrate is the sum of both media: 500 kbps of video
// and 32 of audio give 532.
void QVTZegoLiveStream::onQuality(const ZegoApiPublishQuality& q, QVTZegoLiveStreamNetworkInfo& info) {
    if (q.quality < 0) {
        QVT_LOG_ERROR(logger(), "QVTZegoLiveStream quality grade below zero: {}", q.quality);
        return;
    }
    info.netQuality = qvtNetQualityWithZegoQuality(q.quality);
    info.bitrate = q.kbps + q.akbps;
    info.akbps = q.akbps;
    info.vkbps = q.kbps;
    info.fps = q.fps;
    info.vfps = q.fps;
    info.afps = q.afps;
    info.lostRate = q.pktLostRate;
    info.delay = q.rtt;
}

void QVTZegoLiveStream::onAVEngineStop() {
    // leaveChannel() makes no notifyLeaveChannel() call itself; the delegate is told here, when
    // the engine reports that it has stopped.
    notifyLeaveChannel(currentChannel_);
    liveApi_.reset();
    isInited_ = false;
}

void QVTZegoLiveStream::onDevice(const std::string& deviceName, int error) {
    // Both permissions are needed for either error to be passed on: with the microphone refused,
    // even a camera error is logged and goes no further.
    const bool authorised =
        AVCaptureDevice::authorizationStatusForMediaType(AVMediaType::Video) == AVAuthorizationStatus::Authorized &&
        AVCaptureDevice::authorizationStatusForMediaType(AVMediaType::Audio) == AVAuthorizationStatus::Authorized;
    QVT_LOG_ERROR(logger(), "QVTZegoLiveStream device {} error {}", deviceName, error);
    if (!authorised) return;
    auto d = delegate();
    if (!d) return;
    if (deviceName == kZegoDeviceCameraName) {
        d->onDeviceError(QVTLiveStreamDeviceKindCamera, QVTZegoLiveStreamError::zegoLiveStreamErrorWithCode(19));
    } else if (deviceName == kZegoDeviceMicrophoneName) {
        d->onDeviceError(QVTLiveStreamDeviceKindMicrophone, QVTZegoLiveStreamError::zegoLiveStreamErrorWithCode(20));
    }
}

// Side information that cannot be unpacked is logged with its size and the reason, then dropped,
// so listeners get only decoded payloads.
void QVTZegoLiveStream::onSideInfo(const std::string& data, const std::string& streamId) {
    auto payload = qvtZegoSideInfoPayload(data);
    if (!payload) {
        QVT_LOG_WARN(logger(), "QVTZegoLiveStream side information of {} dropped ({} bytes): {} {} {}", streamId, data.size(),
                     payload.error()->domain(), payload.error()->code(), payload.error()->localizedDescription());
        return;
    }
    notifyMediaSideInfo(*payload, streamId);
}

// Turns pairs of break events into one delegate call with a start and an end. Events 1 and 2 open
// and close a break for both video and audio, 7 and 8 for video alone, 9 and 10 for audio alone.
// With event 7 at 100.0 and event 8 at 103.5, onVideoStopBuffer() gets those two times. A medium
// that is muted here or off at the sender is not measured.
void QVTZegoLiveStream::onLiveEvent(std::int32_t event, const std::map<std::string, std::string>& info) {
    auto it = info.find("StreamID");
    if (it == info.end() || qvt_isBlankString(it->second)) return;
    const std::string& id = it->second;
    QVTZegoLiveStreamModel* model = publishModel_.streamId == id ? &publishModel_ : modelFor(id);
    if (!model) return;
    const TimeInterval now = clock().wallNow();
    auto& net = *model->netWotkInfo;
    if (model->enableVideo && model->remoteEnableVideo) {
        if (event == 1 || event == 7) {
            net.videoBreakStartTime = now;
        } else if (event == 2 || event == 8) {
            // Taking the start out also clears it, so a second end event without a new start
            // reports nothing.
            auto start = std::exchange(net.videoBreakStartTime, std::nullopt);
            if (start)
                if (auto d = delegate()) d->onVideoStopBuffer(id, *start, now);
        }
    }
    // The delegate may have changed the table: look the record up again.
    model = publishModel_.streamId == id ? &publishModel_ : modelFor(id);
    if (!model) return;
    auto& net2 = *model->netWotkInfo;
    if (model->enableAudio && model->remoteEnableAudio) {
        if (event == 1 || event == 9) {
            net2.audioBreakStartTime = now;
        } else if (event == 2 || event == 10) {
            auto start = std::exchange(net2.audioBreakStartTime, std::nullopt);
            if (start)
                if (auto d = delegate()) d->onAudioStopBuffer(id, *start, now);
        }
    }
}

// ---- timers (main queue) ----

void QVTZegoLiveStream::setupStatisticsTimer() {
    // leaveChannel() leaves the timer running, so a later join finds it here; a second timer would
    // send each report twice.
    if (statisticsTimer_) return;
    std::weak_ptr<QVTZegoLiveStream> weak = std::static_pointer_cast<QVTZegoLiveStream>(shared_from_this());
    statisticsTimer_ = Timer::scheduled(kStatisticsInterval, true, [weak](Timer& t) {
        if (auto self = weak.lock()) self->statisticsTick();
        else t.invalidate();
    });
}

// Built like the statistics timer: one per stream, with a weak pointer so that the timer does not
// keep the stream alive.
void QVTZegoLiveStream::setupVolumeTimer() {
    if (volumeTimer_) return;
    std::weak_ptr<QVTZegoLiveStream> weak = std::static_pointer_cast<QVTZegoLiveStream>(shared_from_this());
    volumeTimer_ = Timer::scheduled(kVolumeInterval, true, [weak](Timer& t) {
        if (auto self = weak.lock()) self->volumeTick();
        else t.invalidate();
    });
}

// Blanks the figures of a medium that is off, but on a copy, so the record keeps its last
// measurements. With the microphone off, an akbps of 32 goes out as 0 while the record still holds
// 32.
std::shared_ptr<QVTLiveStreamNetworkInfo> QVTZegoLiveStream::reportCopy(const QVTZegoLiveStreamNetworkInfo& info) const {
    auto copy = info.copy();
    if (!copy->videoState) copy->resolution = {};
    if (!copy->audioState) {
        copy->akbps = 0;
        copy->afps = 0;
    }
    return copy;
}

void QVTZegoLiveStream::statisticsTick() {
    auto d = delegate();
    if (!d) return;
    if (isPublishing()) d->onUpdatePublishNetWorkInfo(*reportCopy(*publishModel_.netWotkInfo));
    // A snapshot: the delegate may change the table.
    std::vector<std::pair<std::string, std::shared_ptr<QVTLiveStreamNetworkInfo>>> plays;
    for (const auto& [id, model] : streamModelDict_) plays.emplace_back(id, reportCopy(*model.netWotkInfo));
    for (const auto& [id, info] : plays) d->onUpdatePlayStream(id, *info);
}

void QVTZegoLiveStream::volumeTick() {
    auto d = delegate();
    if (!d || !liveApi_) return;
    if (isPublishing()) d->onUpdatePublishAudioVolume(truncatedLevel(liveApi_->getCaptureSoundLevel()));
    std::vector<std::pair<std::string, std::uint64_t>> levels;
    // All levels are collected before the first is reported, because a delegate that stops a
    // stream in its callback would change the table under the loop. The kit is asked by view
    // index, not by stream id.
    for (const auto& [id, model] : streamModelDict_)
        levels.emplace_back(id, truncatedLevel(liveApi_->getRemoteSoundLevel(static_cast<int>(model.viewIndex))));
    for (const auto& [id, level] : levels) d->onUpdatePlayStreamAudioVolume(id, level);
}

// ---- operations ----

void QVTZegoLiveStream::joinChannel(const std::string& channelId, const std::string& userId,
                                    const std::string& userName, bool) {
    QVT_LOG_INFO(logger(), "QVTZegoLiveStream joinChannel:{} userId:{}", channelId, userId);
    // Channel and user are kept for onInitSDK(), which repeats the join with them if the kit is
    // not ready yet. A blank name falls back to the user id.
    currentChannel_ = channelId;
    currentUser_ = ZegoUser{userId, qvt_isBlankString(userName) ? userId : userName};
    // There are three cases: the kit is up and the login goes out now; its start has already
    // failed and the failure is reported at once; or the start is still open and the join waits
    // for onInitSDK().
    if (isInited_) {
        if (!liveApi_) createZegoLiveApiWithConfig(config_, true);
        if (liveApi_) liveApi_->loginChannel(channelId, currentUser_);
    } else if (const auto earlier = zegoPlayer_ && liveApi_ == zegoPlayer_->liveApi() ? zegoPlayer_->initResult()
                                                                                      : std::nullopt;
               earlier && *earlier != 0) {
        // The shared kit failed to start before we came: no report will follow, so say it now.
        notifyJoinChannel(channelId, QVTZegoLiveStreamError::zegoLiveStreamErrorWithCode(18));
    } else {
        joinChannelAfterInit_ = true;
    }
    setupStatisticsTimer();
    setupVolumeTimer();
}

void QVTZegoLiveStream::leaveChannel() {
    QVT_LOG_INFO(logger(), "QVTZegoLiveStream leaveChannel");
    // With the table emptied first, later stop reports for these streams find no record in
    // onPlayStop() and cause neither a delegate call nor a retry.
    streamModelDict_.clear();
    unusedViewIndexs_.reset();
    if (liveApi_) {
        liveApi_->stopPreview();
        liveApi_->stopPublishing();
        liveApi_->logoutChannel();
    }
    // Retries that are still waiting see this flag and give up. The line after it calls off a join
    // that was waiting for the kit to start.
    setInChannel(false);
    joinChannelAfterInit_ = false;
}

// True means only that the kit was asked; the outcome arrives in onPublishSucc() or
// onPublishStop(). The id is kept because the retry after a failure and the republish after a
// rotation both need it.
bool QVTZegoLiveStream::startPublish(const std::string& streamId) {
    if (!isInChannel() || !liveApi_) {
        QVT_LOG_ERROR(logger(), "QVTZegoLiveStream startPublish {} not in channel", streamId);
        return false;
    }
    publishModel_.streamId = streamId;
    liveApi_->startPublishingWithTitle({}, streamId);
    return true;
}

void QVTZegoLiveStream::stopPublish() {
    if (liveApi_) liveApi_->stopPublishing();
}

void QVTZegoLiveStream::startPreview(std::shared_ptr<UIView> view, std::int64_t contentMode) {
    if (!view) {
        QVT_LOG_ERROR(logger(), "QVTZegoLiveStream startPreview without a view");
        return;
    }
    publishModel_.remoteView = view;
    publishModel_.renderMode = contentMode;
    // Without a kit object the view and mode are only noted, and no preview starts.
    if (!liveApi_) return;
    liveApi_->setLocalView(view);
    liveApi_->setLocalViewMode(zegoVideoModeFromQvtViewContentMode(contentMode));
    liveApi_->setCapturePipelineScaleMode(1);
    liveApi_->startPreview();
}

void QVTZegoLiveStream::stopPreview() {
    if (!liveApi_) return;
    liveApi_->stopPreview();
    liveApi_->setLocalView(nullptr);
}

// True means only that the play was asked for; onPlaySucc() or onPlayStop() brings the outcome.
// Outside a channel the call just returns false, while running out of view indexes also sends the
// delegate a stop with error 1.
bool QVTZegoLiveStream::startPlayStream(const std::string& streamId, std::shared_ptr<UIView> inView,
                                        std::int64_t contentMode) {
    if (!isInChannel() || !liveApi_) {
        QVT_LOG_WARN(logger(), "QVTZegoLiveStream startPlayStream {} not in channel", streamId);
        return false;
    }
    if (modelFor(streamId)) {
        QVT_LOG_WARN(logger(), "QVTZegoLiveStream startPlayStream {} already playing: restart", streamId);
        // Retries come this way as well. The old index is given back before a new one is taken, so
        // a restart cannot fail for want of an index.
        stopPlayStream(streamId);
    }
    // Called for its side effect: it fills the set on first use, and reading the empty optional
    // below would be undefined.
    unusedViewIndexs();
    if (unusedViewIndexs_->empty()) {
        QVT_LOG_ERROR(logger(), "QVTZegoLiveStream startPlayStream {}: no free view index", streamId);
        if (auto d = delegate())
            d->onPlayStreamStop(streamId, currentChannel_, QVTZegoLiveStreamError::zegoLiveStreamErrorWithCode(1));
        return false;
    }
    // The set is ordered, so the lowest free index is taken: with 0 and 2 in use, the next stream
    // gets 1.
    const std::uint64_t index = *unusedViewIndexs_->begin();
    unusedViewIndexs_->erase(unusedViewIndexs_->begin());
    QVTZegoLiveStreamModel model;
    model.viewIndex = index;
    model.streamId = streamId;
    model.remoteView = inView;
    model.renderMode = contentMode;
    // Filed before the kit is asked to play, because reports for an id without a record are
    // ignored.
    streamModelDict_[streamId] = model;
    const int i = static_cast<int>(index);
    if (sideInfo_) sideInfo_->setMediaSideFlags(true, false, 1, 1, i);
    liveApi_->setRemoteView(i, inView);
    liveApi_->setRemoteViewMode(i, zegoVideoModeFromQvtViewContentMode(contentMode));
    // Extra play information is looked up by stream id; a missing or empty entry leads to the
    // plain call.
    auto extra = extraInfo().find(streamId);
    if (extra != extraInfo().end() && !extra->second.empty()) {
        liveApi_->startPlayStream(streamId, i, ZegoAPIStreamExtraPlayInfo{extra->second});
    } else {
        liveApi_->startPlayStream(streamId, i);
    }
    // A stream played without a view has its video switched off.
    liveApi_->activateVideoPlayStream(i, inView != nullptr);
    return true;
}

void QVTZegoLiveStream::stopPlayStream(const std::string& streamId) {
    auto it = streamModelDict_.find(streamId);
    if (it != streamModelDict_.end()) {
        const int index = static_cast<int>(it->second.viewIndex);
        // Out of the table first: the kit's stop report for a stream we asked to stop is not a failure.
        streamModelDict_.erase(it);
        // Makes sure that the set exists before the index goes back into it.
        unusedViewIndexs();
        unusedViewIndexs_->insert(static_cast<std::uint64_t>(index));
        if (liveApi_) {
            liveApi_->stopPlayStream(streamId);
            liveApi_->setRemoteView(index, nullptr);
        }
    } else {
        // The kit is asked to stop even an id without a record; there is no index to give back and
        // no view to detach.
        if (liveApi_) liveApi_->stopPlayStream(streamId);
        QVT_LOG_INFO(logger(), "QVTZegoLiveStream stopPlayStream {}: not playing", streamId);
    }
}

void QVTZegoLiveStream::setAudioVolume(const std::string& streamId, std::int32_t voluem) {
    auto* model = modelFor(streamId);
    if (!model) {
        QVT_LOG_ERROR(logger(), "QVTZegoLiveStream setAudioVolume {}: not playing", streamId);
        return;
    }
    // The record's volume is unsigned, so negatives are stored as 0; without the floor, -1 would
    // become a huge number.
    model->volume = static_cast<std::uint64_t>(std::max(voluem, 0));
    if (liveApi_) liveApi_->setPlayVolume(voluem, static_cast<int>(model->viewIndex));
}

void QVTZegoLiveStream::setStreamAudioMute(const std::string& streamId, bool audioMute) {
    auto* model = modelFor(streamId);
    if (!model) {
        QVT_LOG_ERROR(logger(), "QVTZegoLiveStream audioMute {}: not playing", streamId);
        return;
    }
    model->enableAudio = !audioMute;
    // onLiveEvent() ignores audio events while the stream is muted, so the end of a running break
    // could be missed. An old start left here would then be paired with a much later end.
    // setStreamVideoMute() clears the video start for the same reason.
    model->netWotkInfo->audioBreakStartTime.reset();
    if (liveApi_) liveApi_->activateAudioPlayStream(static_cast<int>(model->viewIndex), !audioMute);
}

void QVTZegoLiveStream::setStreamVideoMute(const std::string& streamId, bool videoMute) {
    auto* model = modelFor(streamId);
    if (!model) {
        QVT_LOG_ERROR(logger(), "QVTZegoLiveStream videoMute {}: not playing", streamId);
        return;
    }
    model->enableVideo = !videoMute;
    model->netWotkInfo->videoBreakStartTime.reset();
    if (liveApi_) liveApi_->activateVideoPlayStream(static_cast<int>(model->viewIndex), !videoMute);
}

void QVTZegoLiveStream::enableMicrophone(bool enable) {
    // The flags below change only after the kit has accepted the switch, so reports and break
    // measurement do not follow a request that was refused.
    if (!liveApi_ || !liveApi_->enableMic(enable)) {
        QVT_LOG_ERROR(logger(), "QVTZegoLiveStream enableMicrophone {} refused", enable);
        return;
    }
    publishModel_.netWotkInfo->audioState = enable;
    publishModel_.enableAudio = enable;
}

void QVTZegoLiveStream::enableCamera(bool enable) {
    if (!liveApi_ || !liveApi_->enableCamera(enable)) {
        QVT_LOG_ERROR(logger(), "QVTZegoLiveStream enableCamera {} refused", enable);
        return;
    }
    // videoState decides whether reportCopy() keeps the resolution, and enableVideo tells
    // rotateCaptureWithOrientation() whether the camera has to be cycled.
    publishModel_.netWotkInfo->videoState = enable;
    publishModel_.enableVideo = enable;
}

// Position 0 asks for the front camera, any other value for the other one. Without a kit object
// the result is false.
bool QVTZegoLiveStream::setCameraPosition(std::int64_t position) {
    return liveApi_ && liveApi_->setFrontCam(position == 0);
}

void QVTZegoLiveStream::setPreviewResolution(CGSize size) {
    // Stored even without a kit object, so that a later setup starts with this size.
    config_->captureResolution = size;
    if (!liveApi_) return;
    // The camera is cycled to take the new size, and left as it was.
    const bool wasOn = liveApi_->isCameraOn();
    liveApi_->enableCamera(false);
    liveApi_->setAVConfig(getAVConfigWithStreamConfig(*config_));
    liveApi_->enableCamera(wasOn);
}

void QVTZegoLiveStream::setEncodeResolution(CGSize size) {
    // Kept in the config as well, where a later kit setup and startServerRecordWithStreamId() read
    // it.
    config_->encodeResolution = size;
    if (liveApi_) liveApi_->setAVConfig(getAVConfigWithStreamConfig(*config_));
}

void QVTZegoLiveStream::switchPublishConfig(std::shared_ptr<QVTLiveStreamConfig> config) {
    if (!config) return;
    // Built from a fresh ZegoAVConfig and not from preset 2 as in getAVConfigWithStreamConfig(),
    // so the fields not set here have that type's defaults.
    ZegoAVConfig av;
    av.videoEncodeResolution = config->encodeResolution;
    av.videoCaptureResolution = config->captureResolution;
    av.fps = static_cast<std::int64_t>(config->fps);
    av.bitrate = static_cast<std::int64_t>(config->bitRate);
    if (liveApi_) liveApi_->setAVConfig(av);
    publishModel_.netWotkInfo->resolution = config->encodeResolution;
}

void QVTZegoLiveStream::changeMirrorMode() {
    if (!liveApi_) return;
    liveApi_->enableCaptureMirror(isCaptureMirrorMode());
    // The preview flag is on only when the two modes differ: with both modes on, capture gets true
    // and preview false; with preview mode alone, capture gets false and preview true.
    liveApi_->enablePreviewMirror(isPreviewMirrorMode() != isCaptureMirrorMode());
}

bool QVTZegoLiveStream::rotateCaptureWithOrientation(std::int64_t orientation) {
    // An unchanged orientation is the only case that returns false; it leaves the camera and the
    // publish alone.
    if (orientation == lastDeviceOrientation_) return false;
    lastDeviceOrientation_ = orientation;
    if (!liveApi_) return true;
    const bool cameraOn = publishModel_.enableVideo;
    // Values 1 to 4 are passed to the kit. Another value, such as 5, is remembered and still
    // cycles a running camera, but the kit keeps its orientation.
    const bool known = orientation >= 1 && orientation <= 4;
    if (cameraOn) liveApi_->enableCamera(false);
    if (isPublishing()) {
        // Each flag is set before the kit call whose report it catches. Going from 1 to 3 while
        // publishing, onPublishStop() holds back the stop with code 1 and onPublishSucc() the
        // success after it, so the delegate sees one unbroken publish.
        rotateStopPending_ = true;
        liveApi_->stopPublishing();
        if (known) liveApi_->setAppOrientation(static_cast<int>(orientation));
        if (cameraOn) liveApi_->enableCamera(true);
        rotateToRepublish_ = true;
        liveApi_->startPublishingWithTitle({}, publishModel_.streamId);
    } else {
        if (known) liveApi_->setAppOrientation(static_cast<int>(orientation));
        if (cameraOn) liveApi_->enableCamera(true);
    }
    return true;
}

void QVTZegoLiveStream::startAudioRecordWithSampleRate(std::int64_t sampleRate, std::int64_t channel) {
    if (!liveApi_) return;
    // The first field is 1 here and 0 in stopAudioRecord(). This object is itself the record
    // delegate, and onAudioRecord() hands the sound on to audioDataDelegate().
    liveApi_->enableSelectedAudioRecord(
        ZegoAudioRecordConfig{1, static_cast<std::uint32_t>(sampleRate), static_cast<std::uint32_t>(channel)});
    liveApi_->setAudioRecordDelegate(std::static_pointer_cast<QVTZegoLiveStream>(shared_from_this()));
}

void QVTZegoLiveStream::stopAudioRecord() {
    if (liveApi_) liveApi_->enableSelectedAudioRecord(ZegoAudioRecordConfig{0, 16000, 1});
}

void QVTZegoLiveStream::onAudioRecord(const std::string& audioData, int sampleRate, int numOfChannels, int bitDepth,
                                      unsigned) {
    // The depth arrives in bytes per sample and is passed on in bits: 2 becomes 16.
    if (auto d = audioDataDelegate()) d->onAudioRecord(audioData, sampleRate, numOfChannels, bitDepth * 8);
}

// Has the kit's mixer send the published stream to the record address. This needs a joined
// channel, a running publish, a record address and a stream id. streamId names only the output;
// the input is the stream being published. True means that the mix was asked for, and an error
// reported later is only logged.
bool QVTZegoLiveStream::startServerRecordWithStreamId(const std::string& streamId) {
    if (!isInChannel()) {
        QVT_LOG_ERROR(logger(), "QVTZegoLiveStream startServerRecord: not in channel");
        return false;
    }
    if (!isPublishing()) {
        QVT_LOG_ERROR(logger(), "QVTZegoLiveStream startServerRecord: not publishing");
        return false;
    }
    if (qvt_isBlankString(config_->rtmpRecordUrl) || qvt_isBlankString(streamId)) {
        QVT_LOG_ERROR(logger(), "QVTZegoLiveStream startServerRecord: no record address or stream id");
        return false;
    }
    // Frame rate, bitrate and audio setting are filled in once, for the first recording; address,
    // resolution and input below are renewed on each start.
    if (!mixStreamConfigMade_) {
        mixStreamConfig_.outputIsUrl = true;
        mixStreamConfig_.outputFps = static_cast<std::int64_t>(config_->fps);
        mixStreamConfig_.outputBitrate = static_cast<std::int64_t>(config_->bitRate);
        mixStreamConfig_.outputAudioConfig = 1;
        mixStreamConfigMade_ = true;
    }
    mixStreamConfig_.outputStream = config_->rtmpRecordUrl + "/" + streamId;
    mixStreamConfig_.outputResolution = config_->encodeResolution;
    ZegoMixStreamInfo input;
    input.streamID = publishModel_.streamId;
    // The single input reaches to the full encode size: at 640 by 480, right is 640 and bottom is
    // 480.
    input.right = static_cast<int>(config_->encodeResolution.width);
    input.bottom = static_cast<int>(config_->encodeResolution.height);
    mixStreamConfig_.inputStreamList = std::vector<ZegoMixStreamInfo>{input};
    if (!streamMixer_) streamMixer_ = std::make_shared<ZegoStreamMixer>(liveApi_);
    streamMixer_->mixStream(mixStreamConfig_, 1);
    return true;
}

void QVTZegoLiveStream::stopServerRecord() {
    // The mix is ended by sending the same output again without an input list; the other fields
    // stay in place for the next start.
    mixStreamConfig_.inputStreamList.reset();
    if (!streamMixer_) streamMixer_ = std::make_shared<ZegoStreamMixer>(liveApi_);
    streamMixer_->mixStream(mixStreamConfig_, 1);
}

}  // namespace qvt
