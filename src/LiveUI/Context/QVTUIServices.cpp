/*
 * Gathers the services a room screen uses into one object and creates the shared managers among
 * them on first use. defaults() starts from the core's services and reuses its clock, executor,
 * logs and HTTP client for the UI's parts. It mixes process-wide instances with ones made new on
 * each call. The order matters, because later parts are built from fields stored earlier.
 */
#include "LiveUI/Context/QVTUIServices.h"

#include "Base/Logging/QVTBaseLog.h"
#include "LiveCore/Component/Report/QVTDataReporter.h"
#include "LiveUI/Context/Network/QVTMultipartUploader.h"
#include "LiveUI/Context/Network/QVTNetworkMonitor.h"
#include "LiveUI/Context/Network/QVTNetworkService.h"
#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "LiveUI/Toolkit/Sound/QVTAudioPlayerManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/SmartPen/RobotPenKit.h"
#include "Platform/UIKit/UIWindow.h"

namespace qvt {

// The process's shared managers live here, beside the defaults that hand them out, so this file
// alone names what is process-wide in the screens. They outlive a class: the one-class-at-a-time flag,
// the language, the kept skin slots.

namespace {

// The process's room UI log, held, not owned.
std::shared_ptr<XOLLogs> processLogs() { return std::shared_ptr<XOLLogs>(&XOLLogs::shared(), [](XOLLogs*) {}); }

}  // namespace

// Slots a room's teardown keeps show in the next room.
const std::shared_ptr<QVTLiveUISkinManager>& QVTLiveUISkinManager::shareInstance() {
    // A local static is built once, on the first call, even when several threads arrive together;
    // later calls return the same pointer.
    static const auto instance =
        std::make_shared<QVTLiveUISkinManager>(ImageBundle::framework(), processLogs());
    return instance;
}

const std::shared_ptr<QVTLiveRoomManager>& QVTLiveRoomManager::sharedInstance() {
    // The arguments are evaluated only on the first call, so a clock that becomes current later is
    // not picked up here.
    static const auto instance =
        std::make_shared<QVTLiveRoomManager>(currentClock(), UserDefaults::suite(UserDefaults::kStandardSuite),
                                             ResourceBundle::framework(), processLogs());
    return instance;
}

const std::shared_ptr<QVTAudioPlayerManager>& QVTAudioPlayerManager::sharedInstance() {
    static const auto instance = create();
    return instance;
}

QVTCapturePermission QVTCapturePermission::platform() {
    QVTCapturePermission p;
    // The status is asked for at each call rather than stored, and the lambdas capture nothing, so
    // copies of the struct stay usable after this function returns.
    p.status = [](AVMediaType type) { return AVCaptureDevice::authorizationStatusForMediaType(type); };
    p.request = [](AVMediaType type, std::function<void(bool)> handler) {
        AVCaptureDevice::requestAccessForMediaType(type, std::move(handler));
    };
    return p;
}

std::string QVTUIServices::text(std::string_view key) const {
    return roomManager ? roomManager->getLanguageForKey(key) : std::string(key);
}

QVTUIServices QVTUIServices::defaults() {
    QVTUIServices s;
    s.core = QVTLiveServices::defaults();
    // Taken from the core rather than made anew, so after() and timer() run on the same clock and
    // executor as the room.
    s.clock = s.core.clock;
    s.mainExecutor = s.core.mainExecutor;
    // The process's centre and store live for the whole process: held, not owned.
    s.notificationCenter = std::shared_ptr<NotificationCenter>(&NotificationCenter::defaultCenter(), [](auto*) {});
    s.userDefaults = UserDefaults::suite(UserDefaults::kStandardSuite);
    s.device = Device::current();
    s.skinManager = QVTLiveUISkinManager::shareInstance();
    s.roomManager = QVTLiveRoomManager::sharedInstance();
    s.audioPlayer = QVTAudioPlayerManager::sharedInstance();
    // Reads s.mainExecutor, so that field has to be assigned first.
    s.alertQueue = std::make_shared<QVTAlertQueue>(s.mainExecutor, s.core.uiLogs);
    // The toolbox gets its own record, filled from the fields above. Moved ahead of the manager
    // assignments, this block would hand it null room manager and audio player pointers.
    QVTLiveUIUtilServices util;
    util.clock = s.clock;
    util.mainExecutor = s.mainExecutor;
    util.roomManager = s.roomManager;
    util.audioPlayer = s.audioPlayer;
    util.device = s.device;
    util.mainBundle = Bundle::main();
    util.logs = s.core.uiLogs;
    s.util = std::make_shared<QVTLiveUIUtil>(std::move(util));
    s.networkMonitor = std::make_shared<QVTNetworkMonitor>();
    // Downloads get a subfolder of the core's caches folder, not the folder itself.
    s.networkService = std::make_shared<QVTNetworkService>(s.core.http, s.core.endpoints,
                                                           s.core.cachesFolder / "QVTLiveUIDownloads");
    // Uses the core's user defaults and device rather than the UI's fields set above; its log
    // lines go to the UI log.
    s.reporter = std::make_shared<QVTDataReporter>(s.core.http, QVTDataReporter::uiLogSink(s.core.uiLogs),
                                                   s.core.userDefaults, s.core.device, s.core.clock);
    s.uploader = std::make_shared<QVTMultipartUploader>(s.core.http, s.core.logger);
    s.quizAndInteractionPages = true;
    // The empty deleter matters: the default one would delete the shared manager when the last
    // copy of these services goes.
    s.penKit = std::shared_ptr<RobotPenManager>(&RobotPenManager::sharePenManager(), [](auto*) {});
    // The app lives for the whole process: held, not owned.
    s.application = std::shared_ptr<UIApplication>(&UIApplication::sharedApplication(), [](auto*) {});
    s.screen = UIScreen::mainScreen();
    s.capturePermission = QVTCapturePermission::platform();
    s.documentsFolder = AppFolders::documents();
    return s;
}

}  // namespace qvt
