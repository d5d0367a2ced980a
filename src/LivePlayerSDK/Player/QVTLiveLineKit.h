#pragma once

// The media kit under the live player: one pull player that plays a line URL into a view and reports
// when the picture plays and when a play stopped. Reports arrive on the main queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

class UIView;
class QVTZegoPlayer;
struct QVTLiveClassInfoModel;

class QVTLiveLineKit {
public:
    struct Reports {
        std::function<void()> playing;                         // first frame / play success
        std::function<void(std::uint32_t code)> stopped;       // 1 stopped on request, 3 ignored, else an error
        std::function<void(std::int32_t event)> liveEvent;     // retry, break … (logged)
    };
    virtual ~QVTLiveLineKit() = default;

    virtual void setReports(Reports reports) = 0;
    // Seconds between a start being asked for and the kit being called.
    virtual double startDelay() const = 0;
    virtual void bindView(const std::shared_ptr<UIView>& view) = 0;
    // 0 fit, 1 fill.
    virtual void setViewMode(std::int64_t mode) = 0;
    virtual bool startPlay(const std::string& streamId, const std::vector<std::string>& urls) = 0;
    // Ends the play; the kit reports the stop with code 1 (a kit without a stop report makes one).
    virtual void stopPlay(const std::string& streamId) = 0;
    virtual void setVolume(std::int64_t volume) = 0;
    // Silences what is played; the microphone is not touched.
    virtual void mutePlayback(bool mute) = 0;

    // Companion channel, publish and preview operations. Only the Zego kit carries them out (a join
    // asked for before the kit reported its start-up waits for it); other kits do nothing.
    virtual void joinChannel(const std::string& channel, const std::string& userId, const std::string& userName) {
        (void)channel, (void)userId, (void)userName;
    }
    virtual void leaveChannel() {}
    virtual bool startPublish(const std::string& streamId) {
        (void)streamId;
        return true;
    }
    virtual void stopPublish() {}
    virtual void startPreview(const std::shared_ptr<UIView>& view) { (void)view; }
    virtual void stopPreview() {}
    virtual void enableMicrophone(bool on) { (void)on; }
    virtual void enableCamera(bool on) { (void)on; }
    // In a channel through joinChannel (the kit confirmed the login).
    virtual bool inChannel() const { return false; }
};

// The kit the class's play service names: "zego" or "trtc"; none for anything else.
std::shared_ptr<QVTLiveLineKit> makeLiveLineKit(const QVTLiveClassInfoModel& info);
// The Tencent live pull player (it never touches the shared real-time object).
std::shared_ptr<QVTLiveLineKit> makeV2TXLiveLineKit();

// The Zego kit through the process's shared Zego holder; takes one share of it and gives it back
// when dropped.
std::shared_ptr<QVTLiveLineKit> makeZegoLiveLineKit(const std::string& appId, const std::string& appSign);
// The same over a given holder (a test's own, or a host's).
std::shared_ptr<QVTLiveLineKit> makeZegoLiveLineKit(const std::shared_ptr<QVTZegoPlayer>& holder,
                                                    const std::string& appId, const std::string& appSign);

}  // namespace qvt
