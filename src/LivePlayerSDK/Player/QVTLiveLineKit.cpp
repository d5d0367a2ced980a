/*
 * Plays a live stream through one of two engines behind a common interface, chosen by the service
 * named in the class information. Each kit keeps the player's report handlers in a listener object
 * that its engine calls, and passes start and stop on from there. The Zego kit shares its engine
 * with other users through a counted holder, taking its share on construction and giving it back
 * on destruction. It also joins a channel, publishes and previews; a join asked for before the
 * engine is ready waits for the init report. The Tencent kit has a player of its own and
 * implements playback only.
 */
#include "LivePlayerSDK/Player/QVTLiveLineKit.h"

#include "Base/Core/QVTRetainCountManager.h"
#include "LiveStreamSDK/Zego/QVTZegoPlayer.h"
#include "LivePlayerSDK/Player/QVTLivePlayerModels.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/TRTC/V2TXLivePlayer.h"
#include "Platform/Reactive/Disposable.h"

namespace qvt {

namespace {

// Binding, view mode and play must all use the same index, or the stream would not appear in the
// view that was bound.
constexpr int kViewIndex = 5;

// The holder may have no engine, so api_ can be null: play is then refused, and the other engine
// calls are skipped.
class ZegoLineKit final : public QVTLiveLineKit {
    // Hears the holder's play reports for the live player's stream only.
    struct Listener final : ZegoLiveApiDelegate, ZegoLiveEventDelegate {
        Reports reports;
        std::string streamId;
        void onPlaySucc(const std::string& id) override {
            if (id == streamId && reports.playing) reports.playing();
        }
        void onPlayStop(std::uint32_t code, const std::string& id) override {
            if (id == streamId && reports.stopped) reports.stopped(code);
        }
        void zego_onLiveEvent(std::int32_t event, const std::map<std::string, std::string>& info) override {
            auto it = info.find("StreamID");
            // An event that names no stream is passed on; one that names a different stream is
            // dropped.
            if ((it == info.end() || it->second == streamId) && reports.liveEvent) reports.liveEvent(event);
        }
        void onInitSDK(int error) override {
            if (inited) inited(error);
        }
        void onLoginChannel(const std::string& channel, std::uint32_t error) override {
            if (loggedIn) loggedIn(channel, error);
        }
        // Set by the kit and capturing its pointer, so the kit's destructor has to clear them: the
        // listener is shared and could outlive it.
        std::function<void(int)> inited;
        std::function<void(const std::string&, std::uint32_t)> loggedIn;
    };

public:
    ZegoLineKit(std::shared_ptr<QVTZegoPlayer> holder) : holder_(std::move(holder)) {
        // Paired with destory() in the destructor, as the retain below is with its release;
        // dropping one half would upset the shared counts.
        holder_->addUser();
        QVTRetainCountManager::shareInstance()->retain("Zego");
        api_ = holder_->liveApi();
        listener_ = std::make_shared<Listener>();
        // Set before subscribing, so the first report can already be matched. Play and stop
        // reports under another id don't reach the player.
        listener_->streamId = "zego_rtmp_streamId";
        if (auto& p = holder_->zegoLiveDelegate())
            liveSub_ = p->addListener(std::static_pointer_cast<ZegoLiveApiDelegate>(listener_));
        if (auto& p = holder_->zegoLiveEventDelegate())
            eventSub_ = p->addListener(std::static_pointer_cast<ZegoLiveEventDelegate>(listener_));
        // The kit is tuned as the holder tunes it: another user may have changed it since.
        if (api_) {
            api_->enableAGC(true);
            // volume_ is already 100 here, because member initialisers run before the
            // constructor's body.
            api_->setPlayVolume(volume_);
            ZegoLiveApi::setAudioDeviceMode(2);
            api_->enableSoftwareAEC(true);
            api_->enableNoiseSuppress(true);
            ZegoAVConfig config = ZegoAVConfig::presetConfigOf(2);
            api_->setAudioBitrate(25000);
            api_->setAVConfig(config);
            api_->setLatencyMode(4);
            // The shared engine may have finished its init before this kit subscribed. The stored
            // result then stands in for the onInitSDK report the kit missed, without which
            // joinChannel would go on waiting.
            const auto init = api_->initResult();
            isInited_ = init.has_value();
        }
        // Handlers run on the main queue while the kit lives: the listener is dropped with the kit.
        listener_->inited = [this](int) {
            isInited_ = true;
            if (joinChannelAfterInit_) login();
        };
        listener_->loggedIn = [this](const std::string& channel, std::uint32_t error) {
            // Takes a reply only for the channel asked for last and only while a login is open.
            // After joining A and then B, a reply for A is ignored and one for B decides; after
            // leaveChannel a late reply changes nothing.
            if (channel == channel_ && pendingLogin_) {
                pendingLogin_ = false;
                inChannel_ = error == 0;
            }
        };
    }
    ~ZegoLineKit() override {
        // Subscriptions end first, so no report arrives while the kit is taken apart. The view is
        // then unbound while api_ is still held, because the engine may live on for other users.
        liveSub_.dispose();
        eventSub_.dispose();
        listener_->inited = nullptr;
        listener_->loggedIn = nullptr;
        if (api_) api_->setRemoteView(kViewIndex, nullptr);
        // Dropped before the holder is told, so this kit's own reference doesn't keep the engine
        // alive past destory().
        api_.reset();
        // The player's share of the shared kit goes back through the holder's count.
        QVTRetainCountManager::shareInstance()->release("Zego");
        holder_->destory();
    }

    void setReports(Reports r) override { listener_->reports = std::move(r); }
    double startDelay() const override { return 2.0; }
    void bindView(const std::shared_ptr<UIView>& view) override {
        if (!api_) return;
        api_->setRemoteView(kViewIndex, nullptr);
        api_->setRemoteView(kViewIndex, view);
    }
    void setViewMode(std::int64_t mode) override {
        if (api_) api_->setRemoteViewMode(kViewIndex, static_cast<int>(mode));
    }
    bool startPlay(const std::string& streamId, const std::vector<std::string>& urls) override {
        if (!api_) return false;
        return api_->startPlayStream(streamId, kViewIndex, ZegoAPIStreamExtraPlayInfo{urls});
    }
    void stopPlay(const std::string& streamId) override {
        if (api_) api_->stopPlayStream(streamId);
    }
    void setVolume(std::int64_t volume) override {
        volume_ = static_cast<int>(volume);
        // While muted, a new volume is only remembered. Setting 60 during mute leaves the engine
        // at 0, and unmuting applies the 60.
        if (api_ && !muted_) api_->setPlayVolume(volume_);
    }
    void mutePlayback(bool mute) override {
        muted_ = mute;
        if (api_) api_->setPlayVolume(mute ? 0 : volume_);
    }

    void joinChannel(const std::string& channel, const std::string& userId, const std::string& userName) override {
        channel_ = channel;
        user_ = ZegoUser{userId, userName.empty() ? userId : userName};
        // Channel and user are stored first because login() reads them, now or when the init
        // report comes. Of several joins asked for before init, only the last is carried out.
        if (isInited_) login();
        else joinChannelAfterInit_ = true;
    }
    void leaveChannel() override {
        if (api_) {
            api_->stopPreview();
            api_->stopPublishing();
            api_->logoutChannel();
        }
        inChannel_ = false;
        // Clearing both flags calls off a join still under way: a login reply is no longer
        // accepted, and a later init report won't log in.
        pendingLogin_ = false;
        joinChannelAfterInit_ = false;
    }
    bool startPublish(const std::string& streamId) override {
        if (api_) api_->startPublishingWithTitle("", streamId);
        return true;
    }
    void stopPublish() override {
        if (api_) api_->stopPublishing();
    }
    void startPreview(const std::shared_ptr<UIView>& view) override {
        // Without a view no preview starts. The view and its modes are set before the start, so
        // the first picture is already laid out.
        if (!api_ || !view) return;
        api_->setLocalView(view);
        api_->setLocalViewMode(0);
        api_->setCapturePipelineScaleMode(1);
        api_->startPreview();
    }
    void stopPreview() override {
        if (!api_) return;
        api_->stopPreview();
        api_->setLocalView(nullptr);
    }
    void enableMicrophone(bool on) override {
        if (api_) api_->enableMic(on);
    }
    void enableCamera(bool on) override {
        if (api_) api_->enableCamera(on);
    }
    bool inChannel() const override { return inChannel_; }

private:
    void login() {
        // Cleared at once, so a second init report does not log in again.
        joinChannelAfterInit_ = false;
        if (!api_) return;
        // A call the engine turns down leaves no login open, so no reply is waited for.
        pendingLogin_ = api_->loginChannel(channel_, user_);
    }

    std::shared_ptr<QVTZegoPlayer> holder_;
    std::shared_ptr<ZegoLiveApi> api_;
    std::shared_ptr<Listener> listener_;
    Disposable liveSub_, eventSub_;
    int volume_ = 100;
    bool muted_ = false;
    bool isInited_ = false;
    bool joinChannelAfterInit_ = false;
    bool pendingLogin_ = false;
    bool inChannel_ = false;
    std::string channel_;
    ZegoUser user_;
};

// The Tencent live pull player. It makes no stop report of its own, so a stop of a started play is
// reported here (code 1), and the player starts a waiting line from it as on the Zego path.
class V2TXLineKit final : public QVTLiveLineKit {
    struct Observer final : V2TXLivePlayerObserver {
        Reports reports;
        void onVideoPlaying(bool firstPlay) override {
            // Only the first start of a play is reported; a repeat with firstPlay false is
            // ignored.
            if (firstPlay && reports.playing) reports.playing();
        }
        void onError(std::int32_t, const std::string&) override {
            // An error is reported as a stop with code 2, while a requested stop gives 1, so the
            // player can tell them apart.
            if (reports.stopped) reports.stopped(2);
        }
    };

public:
    V2TXLineKit() {
        player_->setCacheParams(1.0, 5.0);
        player_->setObserver(observer_);
    }
    void setReports(Reports r) override { observer_->reports = std::move(r); }
    double startDelay() const override { return 1.0; }
    void bindView(const std::shared_ptr<UIView>& view) override { player_->setRenderView(view); }
    void setViewMode(std::int64_t mode) override {
        // Mode 0 fits the picture; every other value fills the view.
        player_->setRenderFillMode(mode == 0 ? V2TXLiveFillModeFit : V2TXLiveFillModeFill);
    }
    bool startPlay(const std::string&, const std::vector<std::string>& urls) override {
        // Only the first address is played, and the stream id is not used. The emptiness test must
        // come first, since front() on an empty list is undefined.
        return !urls.empty() && player_->startLivePlay(urls.front()) == V2TXLIVE_OK;
    }
    void stopPlay(const std::string&) override {
        // Read before stopping, since afterwards the player would no longer count as playing.
        // Stopping an idle player therefore reports nothing.
        const bool wasPlaying = player_->isPlaying();
        player_->stopPlay();
        if (!wasPlaying) return;
        // The handler is copied, so the report still arrives if the kit is gone or its reports are
        // replaced before the main queue gets to it.
        dispatchMain([r = observer_->reports.stopped] {
            if (r) r(1);
        });
    }
    void setVolume(std::int64_t volume) override {
        volume_ = static_cast<std::int32_t>(volume);
        if (!muted_) player_->setPlayoutVolume(volume_);
    }
    void mutePlayback(bool mute) override {
        muted_ = mute;
        player_->setPlayoutVolume(mute ? 0 : volume_);
    }

private:
    std::shared_ptr<V2TXLivePlayer> player_ = V2TXLivePlayer::make();
    std::shared_ptr<Observer> observer_ = std::make_shared<Observer>();
    std::int32_t volume_ = 100;
    bool muted_ = false;
};

}  // namespace

std::shared_ptr<QVTLiveLineKit> makeV2TXLiveLineKit() { return std::make_shared<V2TXLineKit>(); }

std::shared_ptr<QVTLiveLineKit> makeLiveLineKit(const QVTLiveClassInfoModel& info) {
    // An unset service reads as empty text and, like an unknown name, ends in a null kit, which
    // the caller must expect.
    const auto service = info.lianMaiStreamService.value_or("");
    if (service == "zego") return makeZegoLiveLineKit(info.appId.value_or(""), info.appSignKey.value_or(""));
    if (service == "trtc") return makeV2TXLiveLineKit();
    return nullptr;
}

std::shared_ptr<QVTLiveLineKit> makeZegoLiveLineKit(const std::string& appId, const std::string& appSign) {
    auto holder = QVTZegoPlayer::sharedInstaceWithAppId(appId, appSign);
    // The kit's constructor uses the holder unchecked, so both factories turn a null one away
    // first.
    if (!holder) return nullptr;
    return std::make_shared<ZegoLineKit>(std::move(holder));
}

std::shared_ptr<QVTLiveLineKit> makeZegoLiveLineKit(const std::shared_ptr<QVTZegoPlayer>& holder,
                                                    const std::string& appId, const std::string& appSign) {
    if (!holder) return nullptr;
    // Must precede the construction: the kit fetches the engine once, in its constructor, and
    // doesn't ask for it again.
    holder->ensureApi(appId, appSign);
    return std::make_shared<ZegoLineKit>(holder);
}

}  // namespace qvt
