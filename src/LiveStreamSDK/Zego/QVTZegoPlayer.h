#pragma once

// The holder of the process's one ZegoAVKit API object, shared by the Zego back-end and the live-line
// player. It makes the API object with the kit settings both need and the delegate proxies through
// which both hear the kit. The kit reports on its own thread; the proxies hand every report on from the
// main queue, in the order the kit made them.
//
// Each user takes a share with addUser() and gives it back with destory(); the API object goes when
// the last share is given back, so one user's end no longer pulls the kit from under the other.

#include "Platform/Reactive/DelegateProxy.h"
#include "Platform/Zego/ZegoLiveApi.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qvt {

// Each proxy is the kit's delegate for one protocol: a report from the kit thread is re-posted to the
// main queue and fanned out there to every listener.
class QVTZegoLiveDelegateProxy final : public DelegateProxy<ZegoLiveApiDelegate>,
                                       public std::enable_shared_from_this<QVTZegoLiveDelegateProxy> {
public:
    void onInitSDK(int error) override;
    void onLoginChannel(const std::string& channel, std::uint32_t error) override;
    void onPlaySucc(const std::string& streamID) override;
    void onPlayStop(std::uint32_t stopCode, const std::string& streamID) override;
    void onPublishSucc(const std::string& streamID, const std::map<std::string, std::string>& info) override;
    void onPublishStop(std::uint32_t stopCode, const std::string& streamID) override;
    void onPublishQualityUpdate(const ZegoApiPublishQuality& quality, const std::string& streamID) override;
    void onPlayQualityUpdate(const ZegoApiPlayQuality& quality, const std::string& streamID) override;
    void onAVEngineStop() override;
    void onRemoteCameraStatusUpdate(int status, const std::string& streamID, int reason) override;
    void onRemoteMicStatusUpdate(int status, const std::string& streamID, int reason) override;
    void onVideoSizeChanged(const std::string& streamID, int width, int height) override;
};

class QVTZegoLiveEventDelegateProxy final : public DelegateProxy<ZegoLiveEventDelegate>,
                                            public std::enable_shared_from_this<QVTZegoLiveEventDelegateProxy> {
public:
    void zego_onLiveEvent(std::int32_t event, const std::map<std::string, std::string>& info) override;
};

class QVTZegoDeviceEventDelegateProxy final : public DelegateProxy<ZegoDeviceEventDelegate>,
                                              public std::enable_shared_from_this<QVTZegoDeviceEventDelegateProxy> {
public:
    void zego_onDevice(const std::string& deviceName, int error) override;
};

class QVTZegoMixStreamDelegateProxy final : public DelegateProxy<ZegoMixStreamDelegate>,
                                            public std::enable_shared_from_this<QVTZegoMixStreamDelegateProxy> {
public:
    void onMixStreamConfigUpdate(int errorCode, const std::string& mixStream,
                                 const std::map<std::string, std::string>& info) override;
};

class QVTZegoMediaSideDelegateProxy final : public DelegateProxy<ZegoMediaSideDelegate>,
                                            public std::enable_shared_from_this<QVTZegoMediaSideDelegateProxy> {
public:
    void onRecvMediaSideInfo(const std::string& data, const std::string& streamID) override;
};

class QVTZegoPlayer {
public:
    // The process's holder (made on first use); makes the API object unless one exists. Main thread.
    static std::shared_ptr<QVTZegoPlayer> sharedInstaceWithAppId(const std::string& appId, const std::string& appSign);
    // A holder of one's own (a test, or a host that keeps kit objects apart).
    static std::shared_ptr<QVTZegoPlayer> make();
    ~QVTZegoPlayer();

    // The API object from the app id (decimal) and the Base64 signature; none when either is blank
    // or does not decode.
    std::shared_ptr<ZegoLiveApi> createZegoPlayerWithAppId(const std::string& appId, const std::string& appSign);
    // Makes the API object unless one exists (what sharedInstaceWithAppId does on the shared holder).
    void ensureApi(const std::string& appId, const std::string& appSign);

    // A user takes a share of the API object …
    void addUser();
    // … and gives it back; the last one out drops the API object and the proxies.
    void destory();
    int users() const { return users_; }

    // The kit has reported its start-up for the current API object (the error it reported), also when
    // that happened before this user came.
    std::optional<int> initResult() const;

    const std::shared_ptr<ZegoLiveApi>& liveApi() const { return liveApi_; }
    const std::shared_ptr<ZegoMediaSideInfo>& sideInfo() const { return sideInfo_; }
    const std::shared_ptr<ZegoStreamMixer>& streamMixer() const { return streamMixer_; }
    const std::shared_ptr<QVTZegoLiveDelegateProxy>& zegoLiveDelegate() const { return zegoLiveDelegate_; }
    const std::shared_ptr<QVTZegoLiveEventDelegateProxy>& zegoLiveEventDelegate() const {
        return zegoLiveEventDelegate_;
    }
    const std::shared_ptr<QVTZegoDeviceEventDelegateProxy>& zegoDeviceEventDelegate() const {
        return zegoDeviceEventDelegate_;
    }
    const std::shared_ptr<QVTZegoMixStreamDelegateProxy>& zegoMixerDelegate() const { return zegoMixerDelegate_; }
    const std::shared_ptr<QVTZegoMediaSideDelegateProxy>& zegoMediaSideDelegate() const {
        return zegoMediaSideDelegate_;
    }

private:
    QVTZegoPlayer() = default;
    // Drops the API object and the proxies whatever the count.
    void tearDown();

    std::mutex lock_;
    int users_ = 0;
    std::shared_ptr<ZegoLiveApi> liveApi_;
    std::shared_ptr<ZegoStreamMixer> streamMixer_;
    std::shared_ptr<ZegoMediaSideInfo> sideInfo_;
    std::shared_ptr<QVTZegoLiveDelegateProxy> zegoLiveDelegate_;
    std::shared_ptr<QVTZegoLiveEventDelegateProxy> zegoLiveEventDelegate_;
    std::shared_ptr<QVTZegoDeviceEventDelegateProxy> zegoDeviceEventDelegate_;
    std::shared_ptr<QVTZegoMixStreamDelegateProxy> zegoMixerDelegate_;
    std::shared_ptr<QVTZegoMediaSideDelegateProxy> zegoMediaSideDelegate_;
};

// The second, independent holder: one bare API object per process, whatever the arguments.
struct QVTZegoStandaloneHolder {
    static std::shared_ptr<ZegoLiveApi> sharedInstaceWithAppId(const std::string& appId, const std::string& appSign);
};

// The decimal app id, or nothing.
std::optional<std::int64_t> qvtZegoAppIdNumber(const std::string& appId);
// The decoded Base64 signature, or nothing.
std::optional<std::string> qvtZegoDecodeSignature(const std::string& appSign);
// The signature the kit is given: the decoded Base64 text, or the text itself when it is not Base64
// (the local media service's tokens); nothing when blank.
std::optional<std::string> qvtZegoSignatureBytes(const std::string& appSign);

}  // namespace qvt
