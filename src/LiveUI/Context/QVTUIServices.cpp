#include "LiveUI/Context/QVTUIServices.h"

#include "LiveCore/Component/Report/QVTDataReporter.h"
#include "LiveUI/Context/Network/QVTMultipartUploader.h"
#include "LiveUI/Context/Network/QVTNetworkMonitor.h"
#include "LiveUI/Context/Network/QVTNetworkService.h"
#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "LiveUI/Toolkit/Sound/QVTAudioPlayerManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/SmartPen/RobotPenKit.h"

namespace qvt {

namespace {

// The skin manager the host façade shares between classes: slots a room's teardown keeps show in
// the next room.
const std::shared_ptr<QVTLiveUISkinManager>& defaultSkinManager() {
    static const auto instance = std::make_shared<QVTLiveUISkinManager>();
    return instance;
}

}  // namespace

QVTUIServices QVTUIServices::defaults() {
    QVTUIServices s;
    s.core = QVTLiveServices::defaults();
    s.clock = s.core.clock;
    s.mainExecutor = s.core.mainExecutor;
    // The process's centre and store live for the whole process: held, not owned.
    s.notificationCenter = std::shared_ptr<NotificationCenter>(&NotificationCenter::defaultCenter(), [](auto*) {});
    s.userDefaults = UserDefaults::suite(UserDefaults::kStandardSuite);
    s.device = Device::current();
    s.skinManager = defaultSkinManager();
    s.roomManager = QVTLiveRoomManager::sharedInstance();
    s.audioPlayer = QVTAudioPlayerManager::sharedInstance();
    s.alertQueue = std::make_shared<QVTAlertQueue>(s.mainExecutor);
    QVTLiveUIUtilServices util;
    util.clock = s.clock;
    util.mainExecutor = s.mainExecutor;
    util.roomManager = s.roomManager;
    util.audioPlayer = s.audioPlayer;
    util.device = s.device;
    s.util = std::make_shared<QVTLiveUIUtil>(std::move(util));
    s.networkMonitor = std::make_shared<QVTNetworkMonitor>();
    s.networkService = std::make_shared<QVTNetworkService>(s.core.http, s.core.endpoints);
    s.reporter = std::make_shared<QVTDataReporter>(s.core.http, QVTDataReporter::uiLogSink(s.core.uiLogs),
                                                   s.core.userDefaults, s.core.device, s.core.clock);
    s.uploader = std::make_shared<QVTMultipartUploader>(s.core.http, s.core.logger);
    s.quizAndInteractionPages = true;
    s.penKit = std::shared_ptr<RobotPenManager>(&RobotPenManager::sharePenManager(), [](auto*) {});
    return s;
}

}  // namespace qvt
