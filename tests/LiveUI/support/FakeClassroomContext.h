#pragma once

// A classroom context over in-process services, as the screen tests and the screen benchmarks make
// it: the room core's fakes (HTTP answers, control channels, media back-ends), the manual clock, the
// main queue, a private notification centre and defaults, the device of the run. Header only: the
// benchmarks cannot link GoogleTest, and they share this with the tests.

#include "Base/HTTP/NetworkReachability.h"
#include "LiveCore/Component/Report/QVTDataReporter.h"
#include "LiveUI/Context/Network/QVTMultipartUploader.h"
#include "LiveUI/Context/Network/QVTNetworkMonitor.h"
#include "LiveUI/Context/Network/QVTNetworkService.h"
#include "LiveUI/Context/QVTClassRoomContext.h"
#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "LiveUI/Toolkit/Sound/QVTAudioPlayerManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/LiveCoreSupport.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace qvt::testing {

// The platform's app, main screen and capture devices, which the tests drive (rotations, the keyboard,
// scripted permissions).
inline void usePlatform(QVTUIServices& s) {
    s.application = std::shared_ptr<UIApplication>(&UIApplication::sharedApplication(), [](auto*) {});
    s.screen = UIScreen::mainScreen();
    s.capturePermission = QVTCapturePermission::platform();
    s.documentsFolder = AppFolders::documents();
}

// The UI services over `room`'s fakes (its HTTP service answers every address), on `clock` and the
// main queue, for `device`. Defaults and downloads live in `folder`; the reporter's lines go to
// `reporterLog` (dropped without one).
inline QVTUIServices fakeUIServices(TestRoomServices& room, const ClockPtr& clock, const DeviceFacts& device,
                                    const std::filesystem::path& folder,
                                    std::function<void(const std::string&)> reporterLog = nullptr) {
    QVTUIServices s;
    s.core = room.services(true);
    s.core.clock = clock;
    s.core.mainExecutor = MainQueue::shared();
    s.clock = clock;
    s.mainExecutor = MainQueue::shared();
    s.device = device;
    s.notificationCenter = std::make_shared<NotificationCenter>();
    s.userDefaults = std::make_shared<UserDefaults>(folder / "defaults.json");
    s.skinManager = std::make_shared<QVTLiveUISkinManager>(ImageBundle::framework(), s.core.uiLogs);
    s.roomManager = std::make_shared<QVTLiveRoomManager>(clock, s.userDefaults, ResourceBundle::framework(), s.core.uiLogs);
    s.roomManager->loadCurrentLanguage();
    s.alertQueue = std::make_shared<QVTAlertQueue>(s.mainExecutor, s.core.uiLogs);
    s.audioPlayer = QVTAudioPlayerManager::create();
    QVTLiveUIUtilServices util;
    util.clock = clock;
    util.mainExecutor = s.mainExecutor;
    util.roomManager = s.roomManager;
    util.audioPlayer = s.audioPlayer;
    util.device = device;
    util.mainBundle = Bundle::main();
    util.logs = s.core.uiLogs;
    s.util = std::make_shared<QVTLiveUIUtil>(std::move(util));
    s.networkMonitor = std::make_shared<QVTNetworkMonitor>(NetworkReachabilityManager::manager());
    s.networkService = std::make_shared<QVTNetworkService>(s.core.http, s.core.endpoints, folder / "downloads");
    s.uploader = std::make_shared<QVTMultipartUploader>(s.core.http, s.core.logger);
    if (!reporterLog) reporterLog = [](const std::string&) {};
    s.reporter = std::make_shared<QVTDataReporter>(s.core.http, std::move(reporterLog), s.core.userDefaults,
                                                   s.core.device, s.core.clock);
    usePlatform(s);
    return s;
}

// A small class in progress: room "R1" of app "A1", "Maths", teacher "T1" (Ms Wu), six seats, and the
// student "U1" (Ann, token "tok") at the door.
inline QVTClassRoomContextPtr smallClassInProgress(const QVTUIServices& services) {
    auto context = std::make_shared<QVTClassRoomContext>(services);
    auto& info = *context->classInfo;
    info.roomID = "R1";
    info.appID = "A1";
    info.classTitle = "Maths";
    info.setTeacher(QVTUserInfo::initWithUID("T1", std::nullopt, "Ms Wu", std::nullopt, std::nullopt,
                                             QVTHostUserRoleTeacher, std::nullopt));
    info.roomType = QVTHostRoomTypeSmallClass;
    info.classStatus = QVTHostClassStatusInClass;
    info.maxStudent = 6;
    *context->currentUserInfo =
        QVTUserInfo::initWithUID("U1", "tok", "Ann", std::nullopt, std::nullopt, QVTHostUserRoleStudent, std::nullopt);
    return context;
}

}  // namespace qvt::testing
