#include "LiveCore/QVTLiveServices.h"

#include "Base/HTTP/QVTNetService.h"
#include "Base/Logging/QVTBaseLog.h"
#include "ChatChannelSDK/QVTChatChannel.h"
#include "LiveCore/Component/Room/QVTChannelAddressBook.h"
#include "LiveCore/Component/Room/QVTLiveStreamBackEnds.h"
#include "LiveCore/Component/MessageCenter/QVTFilterMsgModel.h"
#include "MessageChannelSDK/QVTMessageChannel.h"
#include "Platform/Runtime/MainQueue.h"

namespace qvt {

QVTLiveEndpoints QVTLiveEndpoints::fromSettings() {
    QVTLiveEndpoints endpoints;
    endpoints.host = [](const QVTSettingTable& table, std::uint64_t env) { return table[env]; };
    endpoints.setting = [](const QVTSettingText& text) { return text.value(); };
    return endpoints;
}

QVTLiveServices QVTLiveServices::defaults() {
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
    static const auto addresses = std::make_shared<QVTChannelAddressBook>();
    services.channelAddresses = addresses;
    return services;
}

}  // namespace qvt
