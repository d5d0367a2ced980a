#pragma once

// The whiteboard of one class: owns its own session (one per manager, so an old class's teardown
// cannot end a new class's connection), decides reconnects, answers the server's page requests,
// feeds the network source and makes the areas.

#include "DoodleSDK/Controller/QVTDoodleDataSource.h"
#include "DoodleSDK/Controller/QVTDoodleNetDataSource.h"
#include "DoodleSDK/Controller/QVTDoodleViewController.h"
#include "DoodleSDK/Utils/QVTDoodleSocketManager.h"
#include "DoodleSDK/Utils/QVTHttpRequestManager.h"

#include <memory>
#include <optional>
#include <vector>

namespace qvt {

class NetworkReachabilityManager;
class NotificationCenter;
class UIView;

class QVTDoodleEventDelegate {
public:
    virtual ~QVTDoodleEventDelegate() = default;
    virtual void doodleDidConnect() {}
    virtual void doodleDidDisconnect() {}
    virtual void doodleDidReconnect() {}
    virtual void doodleDidEnterRoomSuccess(bool /*success*/) {}
    virtual void doodleDidLeaveRoom() {}
    virtual void doodleOnLoginOnOhterDevice() {}
    // A piece of the local user's stroke went to the server (`line` as sent).
    virtual void doodleDidSendLine(const std::string& /*pageTypeId*/, std::int32_t /*pageId*/,
                                   const QVTLineObject& /*line*/) {}
};

class QVTDoodleManager final : public QVTDoodleSocketDelegate,
                               public QVTDoodleDataRequestDelegate,
                               public std::enable_shared_from_this<QVTDoodleManager> {
    struct Token {};

public:
    // The delay before the next reconnect grows by 1 s per failed attempt up to this, then starts at
    // 1 s again: 0, 1, 2, ... 6, 1, 2, ...
    static constexpr std::int32_t kMaxRetryDelay = 6;
    // Refused entries are asked again this often, with the same growing delay; then the manager gives up.
    static constexpr std::int32_t kMaxEntryRefusals = 5;

    struct Services {
        ExecutorPtr mainQueue;                              // the main queue when empty
        std::shared_ptr<const QVTDoodleRoleProvider> roles;  // the teacher only when empty
        std::shared_ptr<QVTDoodleModelManager> modelManager;
        std::shared_ptr<NetworkReachabilityManager> reachability;  // a monitor of its own when empty
        std::shared_ptr<QVTDoodleImageLoader> imageLoader;         // pictures stay placeholders when empty
        // Where the network status notification is posted and observed; one of its own when empty.
        std::shared_ptr<NotificationCenter> notifications;
    };

    static std::shared_ptr<QVTDoodleManager> initWithDoodleConfig(const QVTDoodleConfig& config, Services services = {});
    QVTDoodleManager(Token, const QVTDoodleConfig& config, Services services);
    ~QVTDoodleManager() override;

    std::shared_ptr<QVTDoodleViewController> createDoodleViewController(std::uint32_t option);
    // An area whose renderer fills `container` (pinned to its four edges).
    std::shared_ptr<QVTDoodleViewController> createDoodleViewControllerWithContainer(
        const std::shared_ptr<UIView>& container, std::uint32_t option);
    std::shared_ptr<QVTDoodleNetDataSource> netDataSource();
    void sendeRevokeOrUnRevokeLine(const QVTLineObject& line);

    const QVTDoodleConfig& doodleConfig() const { return config_; }
    std::int32_t retryConnectCount() const { return retryConnectCount_; }
    bool isLeaveRoom() const { return isLeaveRoom_; }
    bool loginOnOtherDevice() const { return loginOnOtherDevice_; }
    std::vector<std::shared_ptr<QVTDoodleViewController>> doodleViewControllers() const;
    const std::shared_ptr<QVTDoodleSocketManager>& socket() const { return socket_; }
    const std::shared_ptr<QVTDoodleModelManager>& modelManager() const { return modelManager_; }
    const std::shared_ptr<QVTHttpRequestManager>& httpRequestManager() const { return httpRequestManager_; }
    std::weak_ptr<QVTDoodleEventDelegate> eventDelegate;

    // A reachability change (1 or 2: reachable).
    void onNetStatusChanged(std::int64_t status);

    // QVTDoodleSocketDelegate
    void doodleSocketDidConnect() override;
    void doodleSocketDidDisConnect(const std::optional<QVTError>& error) override;
    void doodleEntryRoomAck(const DoodleEntryMessageAck& m) override;
    void doodleEntryRoomNoti(const DoodleOtherEntryMessageNoti& m) override;
    void doodleLoginOnOtherDeviceNoti(const DoodleLoginOtherDeviceMessageNoti& m) override;
    void doodleLeaveRoomAck(const DoodleLeaveRoomMessageAck& m) override;
    void doodleLeaveRoomNoti(const DoodleLeaveRoomMessageNoti& m) override;
    void doodleLaserNoti(const DoodleLaserMessageNoti& m) override;
    void doodleDynamicAck(const DoodleDynamicMessageAck& m) override;
    void doodleDynamicNoti(const DoodleDynamicMessageNoti& m) override;
    void doodleStaticSeverCmdSend(const DoodleStaticMessageSeverCmdSend& m) override;
    void doodleStaticDataMessageReceive(const DoodleStaticMessageReceive& m) override;
    void doodleStaticDataSyscMessageReceive(const DoodleStaticSyscMessageReceive& m) override;
    void doodleDecodeDataError() override;

    // QVTDoodleDataRequestDelegate
    void requestStaticDoodleWithPageTypeId(const std::string& pageTypeId, std::int32_t pageId,
                                           std::int32_t maxRdsId) override;
    void requestDynamicDoodleSendWithPageTypeId(const std::string& pageTypeId, std::int32_t pageId,
                                                std::int32_t doodleCmd, const QVTLineObject& line) override;
    void requestLaserMessageWithUserId(std::int32_t userId, const std::string& pageTypeId, std::int32_t pageId,
                                       const QVTMouseMoveData& mouseMoveData) override;
    void sendSquareDataWithPageTypeId(const std::string& pageTypeId, std::int32_t pageId, std::int32_t doodleCmd,
                                      const QVTLineObject& line) override;
    void sendCompassDataWithPageTypeId(const std::string& pageTypeId, std::int32_t pageId, std::int32_t doodleCmd,
                                       const QVTLineObject& line) override;

private:
    void start();
    bool mayReconnect() const { return !isLeaveRoom_ && !loginOnOtherDevice_ && !gaveUp_; }
    void scheduleReconnect();
    std::int32_t nextDelay(std::int32_t current) const { return current < kMaxRetryDelay ? current + 1 : 1; }

    QVTDoodleConfig config_;
    Services services_;
    ExecutorPtr main_;
    std::shared_ptr<QVTDoodleSocketManager> socket_;
    std::shared_ptr<QVTDoodleNetDataSource> netDataSource_;
    std::shared_ptr<QVTDoodleModelManager> modelManager_;
    std::shared_ptr<NetworkReachabilityManager> reachability_;
    std::shared_ptr<NotificationCenter> notifications_;
    std::shared_ptr<QVTHttpRequestManager> httpRequestManager_;
    std::vector<std::weak_ptr<QVTDoodleViewController>> areas_;
    bool isLeaveRoom_ = false;
    bool loginOnOtherDevice_ = false;
    bool gaveUp_ = false;
    std::int32_t retryConnectCount_ = 0;
    std::int32_t entryRefusals_ = 0;
    std::optional<Clock::TimerId> reconnectTimer_;
    std::optional<Clock::TimerId> entryRetryTimer_;
};

}  // namespace qvt
