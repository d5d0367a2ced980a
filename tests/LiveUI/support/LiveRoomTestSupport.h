#pragma once

// The live room screen as a family would make it: a video pane with the seats of the teacher "T1",
// the student "U1" and a classmate "U2" (status models and seat views), over the screen-test window,
// the manual clock and the in-process room core. The class joins for real through the fake service and
// control channel unless a test holds the join.

#include "LiveUI/Shell/Controller/QVTLiveRoomViewController.h"
#include "LiveUI/support/ScreenTest.h"

#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/UIKit/MBProgressHUD.h"
#include "Platform/UIKit/UILabel.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvt::testing {

class SeatedVideoPane : public QVTVideoViewController {
public:
    explicit SeatedVideoPane(QVTClassRoomContextPtr context) : QVTVideoViewController(std::move(context)) {
        for (const char* uid : {"T1", "U1", "U2"}) {
            auto model = std::make_shared<QVTPlayerStatusModel>();
            model->userInfo.set(std::make_shared<QVTUserInfo>(
                QVTUserInfo::initWithUID(uid, std::nullopt, uid, std::nullopt, std::nullopt, 1, std::nullopt)));
            uidToStatusModelDict[uid] = model;
            seatViews[uid] = std::make_shared<UIView>(CGRectMake(0, 0, 120, 90));
        }
    }
    std::map<std::string, std::shared_ptr<UIView>> seatViews;
    std::vector<std::string> calls;

    std::shared_ptr<QVTPlayerStatusModel> getPlayerStatusModelWithUid(const std::string& uid) override {
        auto it = uidToStatusModelDict.find(uid);
        return it == uidToStatusModelDict.end() ? nullptr : it->second;
    }
    std::shared_ptr<UIView> getPlayerViewWithUid(const std::string& uid) override {
        auto it = seatViews.find(uid);
        return it == seatViews.end() ? nullptr : it->second;
    }
    void roomWillLeave() override {
        calls.push_back("roomWillLeave");
        QVTVideoViewController::roomWillLeave();
    }
    void didLoginOnOtherDevice() override { calls.push_back("didLoginOnOtherDevice"); }
    bool seatOnline(const std::string& uid) { return getPlayerStatusModelWithUid(uid)->isOnline.get(); }
};

class SeatedLiveRoom : public QVTLiveRoomViewController {
public:
    using QVTLiveRoomViewController::QVTLiveRoomViewController;
    std::shared_ptr<QVTVideoViewController> videoViewController() override {
        if (!videoViewController_) {
            auto pane = std::make_shared<SeatedVideoPane>(context());
            pane->setDelegate(std::weak_ptr<QVTVideoViewControllerDelegate>(liveSelf()));
            videoViewController_ = pane;
        }
        return videoViewController_;
    }
    std::shared_ptr<SeatedVideoPane> seats() { return std::static_pointer_cast<SeatedVideoPane>(videoViewController()); }
    void toolBarUpdateTime() override {
        ++clockTicks;
        QVTLiveRoomViewController::toolBarUpdateTime();
    }
    int clockTicks = 0;
    using QVTLiveRoomViewController::observedClassStatus;
};

inline const char* kLiveRoomUserAnswer =
    R"({"status":1,"data":{"businessServerUrl":"http://fake.test","reportServerUrl":"https://report.qvtlive.example/report"}})";
inline const char* kLiveRoomClassAnswer =
    R"({"status":1,"data":{"streamService":"zego","previewResolution":"320*240","encodedResolution":"640*480"}})";
inline const char* kLiveRoomChatAnswer = R"({"status":1,"data":"http://127.0.0.1:9"})";

class LiveRoomTest : public ScreenTest {
protected:
    explicit LiveRoomTest(DeviceFacts facts = padDevice()) : ScreenTest(std::move(facts)) {
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Audio, AVAuthorizationStatus::Authorized);
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, AVAuthorizationStatus::Authorized);
        auto& http = *roomServices.http;
        http.onJSON("/service/ini/user", kLiveRoomUserAnswer);
        http.onJSON("/service/ini/class", kLiveRoomClassAnswer);
        http.onJSON("/service/chat", kLiveRoomChatAnswer);
        // Toasts show only a while after the in-class flag was written (the factory writes it).
        context->services.roomManager->setIsInClass(true);
        advance(6);
        auto& info = *context->classInfo;
        info.schedualStartTime = clock_->wallNow() - 600;
        info.schedualEndTime = clock_->wallNow() + 3600;
    }
    // The screen in the window: its view loads, its chrome is set up and the class starts joining.
    void open() {
        screen = std::make_shared<SeatedLiveRoom>(context->services);
        screen->setupClassRoomWithClassInfo(context->classInfo, context->currentUserInfo, context->classConfig);
        screen->delegate = hostDelegate;
        present(screen);
    }
    // open() and a join the room core completes.
    void openJoined() {
        open();
        ASSERT_TRUE(runUntil([&] { return screen->roomStatus() == QVTRoomScreenStatusJoinFinished; })) << requestLog();
        pump();
    }
    // Moves the manual clock in small steps until `done` holds; false after `limit` simulated seconds.
    bool passUntil(const std::function<bool()>& done, TimeInterval limit = 30) {
        for (TimeInterval t = 0; t < limit; t += 0.1) {
            if (done()) return true;
            passTime(0.1);
        }
        return done();
    }
    std::string requestLog() const {
        std::string out;
        for (const auto& r : roomServices.http->requests()) out += r.method + " " + r.url + "\n";
        return out;
    }
    // The text of the toast on screen ("" for none).
    std::string toast() const {
        const auto hud = context->services.util->currentToast();
        if (!hud || !hud->superview()) return {};
        const std::string title = hud->label()->text().value_or("");
        return title.empty() ? hud->detailsLabel()->text().value_or("") : title;
    }
    std::string text(std::string_view key) const { return context->services.roomManager->getLanguageForKey(key); }
    std::shared_ptr<SeatedVideoPane> pane() { return screen->seats(); }
    std::shared_ptr<QVTOnlineUserModel> online(const std::string& uid) {
        auto m = std::make_shared<QVTOnlineUserModel>();
        m->user = QVTUser::initWithUIDToken(uid, "", uid, "", 1);
        return m;
    }

    std::shared_ptr<SeatedLiveRoom> screen;
    // The host's callbacks of the screens opened from now on.
    std::weak_ptr<QVTRoomDelegate> hostDelegate;
};

}  // namespace qvt::testing
