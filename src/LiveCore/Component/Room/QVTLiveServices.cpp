#include "LiveCore/QVTLiveServices.h"

#include "Base/Core/QVTUtils.h"
#include "Base/HTTP/QVTHttpDNS.h"
#include "Base/HTTP/QVTNetService.h"
#include "Base/Logging/QVTBaseLog.h"
#include "ChatChannelSDK/QVTChatChannel.h"
#include "LiveCore/Component/Report/QVTDataReportBaseInfo.h"
#include "LiveCore/Component/Room/QVTChannelAddressBook.h"
#include "LiveCore/Component/Room/QVTLiveStreamBackEnds.h"
#include "LiveCore/Component/Room/QVTParametersWithSign.h"
#include "LiveCore/Component/MessageCenter/QVTFilterMsgModel.h"
#include "MessageChannelSDK/QVTMessageChannel.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Base/HTTP/URLSession.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialExecutor.h"
#include "Platform/UIKit/UIWindow.h"
#include "SocketIO/SocketManager.h"

namespace qvt {

QVTLiveEndpoints QVTLiveEndpoints::fromSettings() {
    QVTLiveEndpoints endpoints;
    endpoints.host = [](const QVTSettingTable& table, std::uint64_t env) { return table[env]; };
    endpoints.setting = [](const QVTSettingText& text) { return text.value(); };
    return endpoints;
}

// The process's signing secret: the room signs with the endpoints' setting instead.
boost::json::object QVTParametersWithSign(const boost::json::object& parameters) {
    return QVTParametersWithSign(parameters, kQVTAPISecretKey.value());
}

QVTLiveDevice QVTLiveDevice::fromProcess() {
    QVTLiveDevice device;
    device.facts = [] { return Device::current(); };
    device.mainBundle = [] { return Bundle::main(); };
    device.authorizationStatus = [](AVMediaType type) { return AVCaptureDevice::authorizationStatusForMediaType(type); };
    device.requestAccess = [](AVMediaType type, std::function<void(bool)> handler) {
        AVCaptureDevice::requestAccessForMediaType(type, std::move(handler));
    };
    device.systemCpuUsage = [] { return QVTLiveCoreUtils::getCurrentSystemCPUUsage(); };
    device.usedMemory = [] { return QVTUtils::usedMemory(false); };
    return device;
}

std::shared_ptr<QVTFilterMsgModel> QVTLiveServices::defaultMessageFilter() { return QVTFilterMsgModel::shareInstance(); }

std::shared_ptr<QVTLiveCoreLogger> QVTLiveServices::defaultLogger() { return QVTLiveCoreLogger::sharedLogger(); }

QVTLiveServices QVTLiveServices::defaults() {
    // The process's HTTP DNS stays off, set once before the first room.
    static const bool httpDnsSetUp = [] {
        QVTHttpDNS::sharedInstance()->setIsOpenHttpDns(false);
        return true;
    }();
    (void)httpDnsSetUp;
    // A class's first requests and its control connection should not wait for the process's network
    // threads and their libraries to start: they start with the first services. So does the
    // installation's report identifier, made (and stored) once the first time the app runs.
    static const bool networkStarted = [] {
        URLSession::startNetworkThread();
        QVTSocketManager::startNetworkThread();
        (void)QVTIdentifierForVendor(UserDefaults::standardUserDefaults());
        return true;
    }();
    (void)networkStarted;
    // The core's switch on the process's module loggers, once per process.
    QVTLiveCoreLogVM logSwitch;
    QVTLiveServices services;
    services.http = QVTNetService::sharedInstance();
    services.endpoints = QVTLiveEndpoints::fromSettings();
    services.messageChannelFactory = [](const std::string& server, const QVTRoomInfo& info, const QVTUser& user) {
        return QVTMessageChannel::channelWithServer(server, QVTMessageRoomInfo::messageRoomInfoWithRoomInfo(info),
                                                    QVTMessageUser::messageUserWithUser(user));
    };
    services.chatChannelFactory = [](const std::string& server, const QVTRoomInfo& info, const QVTUser& user) {
        return QVTChatChannel::channelWithServer(server, info, user);
    };
    services.messageFilter = defaultMessageFilter();
    services.logger = defaultLogger();
    services.clock = currentClock();
    services.mainExecutor = MainQueue::shared();
    services.liveStreamFactory = std::make_shared<QVTLiveStreamFactory>(QVTLiveStreamBackEnds::defaults());
    // Kept in the caches folder, so the next process of the app opens its control connection early too.
    static const auto addresses = std::make_shared<QVTChannelAddressBook>(
        AppFolders::caches() / QVTChannelAddressBook::kFileName, BackgroundExecutor::shared());
    services.channelAddresses = addresses;
    services.backgroundExecutor = BackgroundExecutor::shared();
    // The process's centre, store and loggers live for the whole process: held, not owned.
    services.notificationCenter =
        std::shared_ptr<NotificationCenter>(&NotificationCenter::defaultCenter(), [](NotificationCenter*) {});
    services.urlSession = URLSession::shared();
    services.userDefaults =
        std::shared_ptr<UserDefaults>(&UserDefaults::standardUserDefaults(), [](UserDefaults*) {});
    services.moduleLoggers = std::shared_ptr<QVTModuleLoggers>(&QVTModuleLoggers::shared(), [](QVTModuleLoggers*) {});
    services.uiLogs = std::shared_ptr<XOLLogs>(&XOLLogs::shared(), [](XOLLogs*) {});
    services.deviceOrientation = [] { return static_cast<std::int64_t>(UIApplication::sharedApplication().deviceOrientation()); };
    services.statusBarOrientation = [] {
        return static_cast<std::int64_t>(UIApplication::sharedApplication().statusBarOrientation());
    };
    services.cachesFolder = AppFolders::caches();
    services.temporaryFolder = AppFolders::temporary();
    services.device = QVTLiveDevice::fromProcess();
    services.mainQueueWatch = [](MainQueueActivityObserver observer) { MainQueue::setActivityObserver(observer); };
    return services;
}

}  // namespace qvt
