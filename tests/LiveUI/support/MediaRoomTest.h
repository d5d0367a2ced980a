#pragma once

// Screens over the real local media service: kits that stand for other people (the teacher, a
// classmate) enter its media room, and the student's room gets a real back-end in the same media
// room behind its stream view models.

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamEventHub.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "LiveStreamSDK/TRTC/QVTTRTCLiveStream.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/UIView.h"
#include "support/MediaServiceProcess.h"
#include "support/TRTCTestKit.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt::testing {

// What a person's kit reports of its entry; tests derive to hear more.
struct KitEntry : TRTCCloudDelegate {
    void onEnterRoom(std::int64_t result) override { entered = result; }
    std::optional<std::int64_t> entered;
};

// `Base` is the test's own fixture on the manual clock (ClockTest, ScreenTest).
template <class Base>
class MediaRoomTest : public Base {
protected:
    MediaRoomTest() {
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Audio, AVAuthorizationStatus::Authorized);
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, AVAuthorizationStatus::Authorized);
    }
    ~MediaRoomTest() override {
        leaveMediaRoom();
        AVCaptureDevice::reset();
    }

    // Everyone leaves the media room and the student's room goes. A test whose panes or services must
    // outlive that calls it from its own destructor first.
    void leaveMediaRoom() {
        for (const auto& kit : kits_) kit->exitRoom();
        if (backEnd_) backEnd_->leaveChannel();
        MainQueue::shared()->poll();
        room_.reset();
        backEnd_.reset();
        kits_.clear();
        MainQueue::shared()->poll();
    }

    TRTCCloud::Options kitOptions() {
        TRTCCloud::Options o;
        o.clock = this->clock_;
        o.main = MainQueue::shared();
        o.endpoint = media_.endpoint().text();
        return o;
    }

    // `uid` enters the media room of `channel` with a kit of its own; a publishing person's camera
    // sends 64x48 test cards at 15 fps on the test's clock. None (and a failure) when it could not.
    std::shared_ptr<TRTCCloud> personEnters(const std::string& uid, const std::string& channel,
                                            const std::shared_ptr<KitEntry>& events, bool publishing) {
        auto kit = TRTCCloud::make(kitOptions());
        kits_.push_back(kit);
        kit->setDelegate(events);
        const auto p = mediaRoomParams(uid, media_.token(uid), channel);
        if (publishing)
            kit->callExperimentalAPI(R"({"api":"setVideoEncodeParamEx","params":{"videoWidth":64,"videoHeight":48,"videoFps":15}})");
        kit->enterRoom(p, 0);
        if (!this->runUntil([&] { return events->entered.has_value(); }) || *events->entered < 0) {
            ADD_FAILURE() << uid << " did not enter the media room: " << events->entered.value_or(0);
            return nullptr;
        }
        if (publishing) kit->startLocalPreview(true, std::make_shared<UIView>(CGRectMake(0, 0, 64, 48)));
        return kit;
    }

    // The student `uid`'s room of `type`, with a real back-end joined to `channel` behind its playing
    // view model (and with `recording`, its recording view model too). False (and a failure) when the
    // room or the join did not come.
    bool studentJoins(const std::string& uid, std::uint64_t type, std::uint64_t modules, const std::string& channel,
                      const QVTLiveServices& services, bool recording) {
        auto info = QVTRoomInfo::initWithRoomID("R1", "A1", "Maths", QVTUser::initWithUID("T1", 2), type, QVTClassStatusInClass,
                                                modules);
        QVTLiveRoom::createRoomWithInfo(info, QVTUser::initWithUIDToken(uid, "tok", "Ann", "", 1), services,
                                        [&](std::shared_ptr<QVTLiveRoom> r, std::optional<QVTError>) { room_ = r; });
        if (!room_) {
            ADD_FAILURE() << "no room";
            return false;
        }
        auto config = smallTRTCConfig(media_.token(uid));
        backEnd_ = QVTTRTCLiveStream::initWithConfig(config, {TRTCCloud::make(kitOptions()), this->clock_, MainQueue::shared()});
        backEnd_->setDelegate(hub_);
        std::optional<bool> joined;
        DisposeBag bag;
        hub_->signalFor<&QVTLiveStreamDelegate::onJoinChannel>()
            .subscribeNext([&](const std::tuple<std::string, std::optional<QVTError>>& call) { joined = !std::get<1>(call); })
            .disposedBy(bag);
        if (recording) room_->recordingVM()->setUpLiveStream(backEnd_, hub_);
        room_->playingVM()->setUpLiveStream(backEnd_, hub_);
        backEnd_->joinChannel(channel, uid, "Ann", true);
        if (!this->runUntil([&] { return joined.has_value(); }) || !*joined) {
            ADD_FAILURE() << uid << "'s back-end did not join " << channel;
            return false;
        }
        return true;
    }

    // The service's view of its rooms, for failure messages.
    std::string mediaState() { return boost::json::serialize(media_.command({{"cmd", "mediaState"}})); }

    MediaServiceProcess media_;
    std::shared_ptr<QVTLiveStreamEventHub> hub_ = std::make_shared<QVTLiveStreamEventHub>();
    std::vector<std::shared_ptr<TRTCCloud>> kits_;
    std::shared_ptr<QVTTRTCLiveStream> backEnd_;
    std::shared_ptr<QVTLiveRoom> room_;
};

}  // namespace qvt::testing
