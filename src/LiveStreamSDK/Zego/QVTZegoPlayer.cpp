/*
 * Builds and shares a kit API object and passes its callbacks to listeners on the main queue. A
 * kit callback reaches a proxy method, which copies the arguments into a task through onMain; on
 * the main queue the task calls the proxy's forward with the matching delegate method. The holder
 * creates the proxies together with the API object, wires them in, and drops them together when
 * the user count reaches zero. Callers get the holder, take a share with addUser and end with
 * destory; a later request for the shared holder builds a fresh API object.
 */
#include "LiveStreamSDK/Zego/QVTZegoPlayer.h"

#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "Platform/Runtime/MainQueue.h"

#include <charconv>

namespace qvt {

namespace {

// Re-posts a kit report to the main queue, where the proxy fans it out (if the proxy is still there).
template <class Proxy, class F>
void onMain(Proxy* proxy, F call) {
    // The proxy must already be owned by a shared_ptr, otherwise this weak pointer is empty and
    // the report is dropped. A report still queued when the last owner lets go is dropped the same
    // way; once locked, the proxy lives until the call returns.
    std::weak_ptr<Proxy> weak = proxy->weak_from_this();
    dispatchMain([weak, call = std::move(call)]() mutable {
        if (auto p = weak.lock()) call(*p);
    });
}

}  // namespace

using L = ZegoLiveApiDelegate;

// Here and in the methods below the capture is by value, because the task runs after the kit's
// callback has returned and its string, map and quality references may be gone by then.
void QVTZegoLiveDelegateProxy::onInitSDK(int error) {
    onMain(this, [=](auto& p) { p.template forward<&L::onInitSDK>(error); });
}
void QVTZegoLiveDelegateProxy::onLoginChannel(const std::string& channel, std::uint32_t error) {
    onMain(this, [=](auto& p) { p.template forward<&L::onLoginChannel>(channel, error); });
}
void QVTZegoLiveDelegateProxy::onPlaySucc(const std::string& streamID) {
    onMain(this, [=](auto& p) { p.template forward<&L::onPlaySucc>(streamID); });
}
void QVTZegoLiveDelegateProxy::onPlayStop(std::uint32_t stopCode, const std::string& streamID) {
    onMain(this, [=](auto& p) { p.template forward<&L::onPlayStop>(stopCode, streamID); });
}
void QVTZegoLiveDelegateProxy::onPublishSucc(const std::string& streamID,
                                             const std::map<std::string, std::string>& info) {
    onMain(this, [=](auto& p) { p.template forward<&L::onPublishSucc>(streamID, info); });
}
void QVTZegoLiveDelegateProxy::onPublishStop(std::uint32_t stopCode, const std::string& streamID) {
    onMain(this, [=](auto& p) { p.template forward<&L::onPublishStop>(stopCode, streamID); });
}
void QVTZegoLiveDelegateProxy::onPublishQualityUpdate(const ZegoApiPublishQuality& quality,
                                                      const std::string& streamID) {
    onMain(this, [=](auto& p) { p.template forward<&L::onPublishQualityUpdate>(quality, streamID); });
}
void QVTZegoLiveDelegateProxy::onPlayQualityUpdate(const ZegoApiPlayQuality& quality, const std::string& streamID) {
    onMain(this, [=](auto& p) { p.template forward<&L::onPlayQualityUpdate>(quality, streamID); });
}
void QVTZegoLiveDelegateProxy::onAVEngineStop() {
    onMain(this, [](auto& p) { p.template forward<&L::onAVEngineStop>(); });
}
void QVTZegoLiveDelegateProxy::onRemoteCameraStatusUpdate(int status, const std::string& streamID, int reason) {
    onMain(this, [=](auto& p) { p.template forward<&L::onRemoteCameraStatusUpdate>(status, streamID, reason); });
}
void QVTZegoLiveDelegateProxy::onRemoteMicStatusUpdate(int status, const std::string& streamID, int reason) {
    onMain(this, [=](auto& p) { p.template forward<&L::onRemoteMicStatusUpdate>(status, streamID, reason); });
}
void QVTZegoLiveDelegateProxy::onVideoSizeChanged(const std::string& streamID, int width, int height) {
    onMain(this, [=](auto& p) { p.template forward<&L::onVideoSizeChanged>(streamID, width, height); });
}
void QVTZegoLiveEventDelegateProxy::zego_onLiveEvent(std::int32_t event, const std::map<std::string, std::string>& info) {
    onMain(this, [=](auto& p) { p.template forward<&ZegoLiveEventDelegate::zego_onLiveEvent>(event, info); });
}
void QVTZegoDeviceEventDelegateProxy::zego_onDevice(const std::string& deviceName, int error) {
    onMain(this, [=](auto& p) { p.template forward<&ZegoDeviceEventDelegate::zego_onDevice>(deviceName, error); });
}
void QVTZegoMixStreamDelegateProxy::onMixStreamConfigUpdate(int errorCode, const std::string& mixStream,
                                                           const std::map<std::string, std::string>& info) {
    onMain(this, [=](auto& p) {
        p.template forward<&ZegoMixStreamDelegate::onMixStreamConfigUpdate>(errorCode, mixStream, info);
    });
}
void QVTZegoMediaSideDelegateProxy::onRecvMediaSideInfo(const std::string& data, const std::string& streamID) {
    onMain(this, [=](auto& p) { p.template forward<&ZegoMediaSideDelegate::onRecvMediaSideInfo>(data, streamID); });
}

// ---- helpers ----

std::optional<std::int64_t> qvtZegoAppIdNumber(const std::string& appId) {
    std::int64_t value = 0;
    // The whole text must be consumed: "12a" stops at the "a" and is refused, as are an empty
    // text, leading blanks and a number too large for 64 bits. A leading minus sign is accepted.
    auto [end, ec] = std::from_chars(appId.data(), appId.data() + appId.size(), value);
    if (ec != std::errc() || end != appId.data() + appId.size()) return std::nullopt;
    return value;
}

std::optional<std::string> qvtZegoDecodeSignature(const std::string& appSign) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    // Unpadded Base64 is refused here, since its length need not be a multiple of four.
    if (appSign.empty() || appSign.size() % 4 != 0) return std::nullopt;
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < appSign.size(); ++i) {
        const char c = appSign[i];
        if (c == '=') {
            // Padding only at the very end, at most two.
            if (i + 2 < appSign.size()) return std::nullopt;
            ++padding;
            continue;
        }
        if (padding) return std::nullopt;
        const int v = value(c);
        if (v < 0) return std::nullopt;
        // Six bits come in per character and a byte goes out once eight are waiting. "TWFu" leaves
        // 6, then 12 (one byte out, 4 left), 10 (2 left) and 8 (0 left), giving "Man". Older bits
        // fall off the top of acc unread.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // Bits left over before padding are dropped unchecked. Padding can take just the last two
    // places, so at least two characters were decoded and the result holds at least one byte.
    return out;
}

std::optional<std::string> qvtZegoSignatureBytes(const std::string& appSign) {
    // Decoding is tried before the plain-text fallback, so a plain token that is also well-formed
    // Base64, such as a four-letter word, goes to the kit decoded.
    if (qvt_isBlankString(appSign)) return std::nullopt;
    // The local media service's tokens are plain text, not Base64: they are the signature as they are.
    if (auto decoded = qvtZegoDecodeSignature(appSign)) return decoded;
    return appSign;
}

// ---- the holder ----

std::shared_ptr<QVTZegoPlayer> QVTZegoPlayer::make() { return std::shared_ptr<QVTZegoPlayer>(new QVTZegoPlayer()); }

std::shared_ptr<QVTZegoPlayer> QVTZegoPlayer::sharedInstaceWithAppId(const std::string& appId,
                                                                     const std::string& appSign) {
    static const std::shared_ptr<QVTZegoPlayer> shared = make();
    // Run on each call, not just the first, so the API object comes back after the last user has
    // dropped it. While one exists, the arguments passed here have no effect.
    shared->ensureApi(appId, appSign);
    return shared;
}

QVTZegoPlayer::~QVTZegoPlayer() { tearDown(); }

void QVTZegoPlayer::ensureApi(const std::string& appId, const std::string& appSign) {
    std::lock_guard lock(lock_);
    // createZegoPlayerWithAppId runs with lock_ held and so must not take this non-recursive mutex
    // itself. After a failed attempt liveApi_ is still null and the next call tries again.
    if (!liveApi_) createZegoPlayerWithAppId(appId, appSign);
}

std::shared_ptr<ZegoLiveApi> QVTZegoPlayer::createZegoPlayerWithAppId(const std::string& appId,
                                                                      const std::string& appSign) {
    // Blank credentials return quietly, while unreadable ones are logged below. A successful
    // direct call replaces the current API object and proxies, so listeners attached to the former
    // proxies are not carried over.
    if (qvt_isBlankString(appId) || qvt_isBlankString(appSign)) return nullptr;
    const auto id = qvtZegoAppIdNumber(appId);
    const auto signature = qvtZegoSignatureBytes(appSign);
    if (!id || !signature) {
        QVT_LOG_ERROR(QVTLiveStreamLogger::sharedLogger(), "QVTZegoPlayer app id or signature unreadable");
        return nullptr;
    }
    auto api = ZegoLiveApi::initWithAppID(*id, *signature);
    api->enableAGC(true);
    api->setPlayVolume(100);
    ZegoLiveApi::setAudioDeviceMode(2);
    api->enableSoftwareAEC(true);
    api->enableNoiseSuppress(true);
    ZegoAVConfig config = ZegoAVConfig::presetConfigOf(2);
    api->setAudioBitrate(25000);
    api->setAVConfig(config);
    api->setLatencyMode(4);

    zegoLiveDelegate_ = std::make_shared<QVTZegoLiveDelegateProxy>();
    zegoDeviceEventDelegate_ = std::make_shared<QVTZegoDeviceEventDelegateProxy>();
    zegoMixerDelegate_ = std::make_shared<QVTZegoMixStreamDelegateProxy>();
    zegoLiveEventDelegate_ = std::make_shared<QVTZegoLiveEventDelegateProxy>();
    // The side-information object outlives tearDown, so a rebuilt API object reuses it and just
    // its delegate is renewed.
    if (!sideInfo_) sideInfo_ = std::make_shared<ZegoMediaSideInfo>();
    zegoMediaSideDelegate_ = std::make_shared<QVTZegoMediaSideDelegateProxy>();

    api->setDelegate(zegoLiveDelegate_);
    api->setDeviceEventDelegate(zegoDeviceEventDelegate_);
    if (streamMixer_) streamMixer_->setDelegate(zegoMixerDelegate_);
    api->setLiveEventDelegate(zegoLiveEventDelegate_);
    sideInfo_->setMediaSideDelegate(zegoMediaSideDelegate_);
    // Stored last, so liveApi_ stays null until the settings and delegates are in place.
    liveApi_ = api;
    return api;
}

void QVTZegoPlayer::addUser() { ++users_; }

void QVTZegoPlayer::destory() {
    // The count does not go below zero: a call without a matching addUser still tears down, which
    // is harmless when nothing is left to drop.
    if (users_ > 0) --users_;
    if (users_ > 0) return;
    tearDown();
}

void QVTZegoPlayer::tearDown() {
    // The kit is detached from its proxy before the proxies are released. sideInfo_ and
    // streamMixer_ are kept on purpose of reuse, and users_ is not touched.
    if (liveApi_) liveApi_->setDelegate({});
    zegoLiveDelegate_.reset();
    zegoLiveEventDelegate_.reset();
    zegoDeviceEventDelegate_.reset();
    zegoMixerDelegate_.reset();
    zegoMediaSideDelegate_.reset();
    liveApi_.reset();
}

std::optional<int> QVTZegoPlayer::initResult() const { return liveApi_ ? liveApi_->initResult() : std::nullopt; }

std::shared_ptr<ZegoLiveApi> QVTZegoStandaloneHolder::sharedInstaceWithAppId(const std::string& appId,
                                                                              const std::string& appSign) {
    // The initialiser runs once, so the first caller's arguments decide. Unlike the shared holder
    // it has no plain-text fallback for the signature.
    static const std::shared_ptr<ZegoLiveApi> api = [&] {
        return ZegoLiveApi::initWithAppID(qvtZegoAppIdNumber(appId).value_or(0),
                                          qvtZegoDecodeSignature(appSign).value_or(std::string()));
    }();
    return api;
}

}  // namespace qvt
