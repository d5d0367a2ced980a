#pragma once

// What a room and everything it builds use from outside: handed in at creation, never reached for.

#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"
#include "LiveStreamSDK/Core/QVTLiveStreamFactory.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Executor.h"
#include "Platform/Runtime/MainQueue.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qvt {

class QVTChannelAddressBook;
class QVTChatChannel;
class QVTFilterMsgModel;
class QVTHTTPService;
class QVTLiveCoreLogger;
class QVTMessageChannel;
class QVTModuleLoggers;
class QVTResourceCacheFolder;
class NotificationCenter;
class URLSession;
class UserDefaults;
class XOLLogs;

// Makes the media back-end of one line type (1 Zego, 2 TRTC, 3 Zundra) from its configuration.
using QVTLiveStreamMaker = QVTLiveStreamFactory::Maker;

// How the room makes its control channel.
using QVTMessageChannelFactory = std::function<std::shared_ptr<QVTMessageChannel>(
    const std::string& server, const QVTRoomInfo& info, const QVTUser& user)>;
// How the room makes its chat channel.
using QVTChatChannelFactory = std::function<std::shared_ptr<QVTChatChannel>(
    const std::string& server, const QVTRoomInfo& info, const QVTUser& user)>;

// The deployment addresses. Each per-environment table and each single setting is read through
// these, so a test or host may answer every one of them from its own table.
struct QVTLiveEndpoints {
    std::function<std::string(const QVTSettingTable& table, std::uint64_t env)> host;
    std::function<std::string(const QVTSettingText& text)> setting;

    std::string apiHost(std::uint64_t env) const { return host(kQVTAPIHost, env); }
    std::string reportHost(std::uint64_t env) const { return host(kQVTDataReportServerHost, env); }
    // The deployment settings as they stand when asked.
    static QVTLiveEndpoints fromSettings();
};

// What the core reads of the device, the host program and the machine; each answers as things stand
// when asked, so a host or test that states new facts is heard.
struct QVTLiveDevice {
    std::function<DeviceFacts()> facts;
    // The host program's bundle (the reports' bundle id and app version).
    std::function<BundleInfo()> mainBundle;
    // The camera's or microphone's capture permission, and the request for it (answered on the main queue).
    std::function<AVAuthorizationStatus(AVMediaType)> authorizationStatus;
    std::function<void(AVMediaType, std::function<void(bool granted)>)> requestAccess;
    // The machine's processor use in percent and its used memory in MiB (-1 when unknown).
    std::function<double()> systemCpuUsage;
    std::function<double()> usedMemory;

    // The facts as the reports write them: the device type (3 pad, 4 phone) and the host program's
    // version.
    std::uint64_t deviceType() const { return QVTLiveCoreUtils::deviceTypeFromIdiom(facts().idiom); }
    std::string appVersion() const { return mainBundle().shortVersion; }
    bool authorized(AVMediaType type) const { return authorizationStatus(type) == AVAuthorizationStatus::Authorized; }

    // The process's device facts, main bundle, capture permissions and measurements.
    static QVTLiveDevice fromProcess();
};

struct QVTLiveServices {
    std::shared_ptr<QVTHTTPService> http;
    QVTLiveEndpoints endpoints;
    QVTMessageChannelFactory messageChannelFactory;
    QVTChatChannelFactory chatChannelFactory;
    // The stale-message filter the room's message center uses.
    std::shared_ptr<QVTFilterMsgModel> messageFilter;
    std::shared_ptr<QVTLiveCoreLogger> logger;
    ClockPtr clock;
    ExecutorPtr mainExecutor;
    // Makes the media back-end of each line type the room may use; a line type without a maker gets
    // no back-end. The room's own: nothing another room installs reaches it.
    std::shared_ptr<QVTLiveStreamFactory> liveStreamFactory;
    // The offline cache the pre-class download filled: documents open their cached copy from it.
    // None: documents always open their remote address.
    std::shared_ptr<QVTResourceCacheFolder> offlineCache;
    // The control-channel addresses earlier joins were given, so a join of the same class connects
    // while it loads its information. None: the connection waits for the chat answer.
    std::shared_ptr<QVTChannelAddressBook> channelAddresses;
    // Work kept off the main queue: packing and unpacking archives, file copies.
    ExecutorPtr backgroundExecutor;
    // Application notices: entering the background, audio-session changes.
    std::shared_ptr<NotificationCenter> notificationCenter;
    // The session of storage and plain download requests.
    std::shared_ptr<URLSession> urlSession;
    // The host's stored values (the report's device identifiers).
    std::shared_ptr<UserDefaults> userDefaults;
    // The module loggers and the room UI's log, whose files the log upload packs.
    std::shared_ptr<QVTModuleLoggers> moduleLoggers;
    std::shared_ptr<XOLLogs> uiLogs;
    // Where the device's orientation comes from, which the camera's capture follows: as held (0 to 6)
    // and the status bar's interface orientation. None: the platform's application.
    std::function<std::int64_t()> deviceOrientation;
    std::function<std::int64_t()> statusBarOrientation;
    // The app's caches folder (downloads, archives) and temporary folder.
    std::filesystem::path cachesFolder;
    std::filesystem::path temporaryFolder;
    // The device, the host program and the machine as the core reads them.
    QVTLiveDevice device;
    // Installs (none: removes) the one watcher of the main queue's turns, which the stall monitor times.
    std::function<void(MainQueueActivityObserver observer)> mainQueueWatch;

    // The process's shared instances (QVTNetService, the socket.io channels, the shared filter and
    // logger, the current clock, the main queue, the address book, the background executor, the default notification
    // centre, the shared session, the standard defaults, the module loggers, the app folders, the
    // process's device facts, bundle, capture permissions and measures, the main queue's watcher): what
    // the host-facing façade passes in.
    static QVTLiveServices defaults();
    // The two shared instances alone, for parts made outside a room (a center or view model a host
    // builds by itself) until the room hands its own down.
    static std::shared_ptr<QVTFilterMsgModel> defaultMessageFilter();
    static std::shared_ptr<QVTLiveCoreLogger> defaultLogger();
};

}  // namespace qvt
