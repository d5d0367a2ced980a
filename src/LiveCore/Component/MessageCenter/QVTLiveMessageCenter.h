#pragma once

// The message center of a live class: fed by the control channel through the room's delegate proxy,
// and sending over that channel. In large classes broadcasting is switched off and a broadcast goes
// to the teacher alone, except a document or courseware-script message with no receiver, which
// still reaches everyone.

#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/Component/MessageCenter/QVTMessageChannelDelegateProxy.h"
#include "LiveCore/Model/FeatureConfig.h"
#include "MessageChannelSDK/QVTMessageChannel.h"
#include "Platform/Reactive/Signal.h"
#include "Platform/Runtime/Clock.h"

#include <memory>
#include <optional>
#include <string>
#include <tuple>

namespace qvt {

class QVTLiveMessageCenter : public QVTMessageCenter, public std::enable_shared_from_this<QVTLiveMessageCenter> {
    struct Token {};

public:
    // Keeps the channel and the proxy weakly and listens to the proxy (subscribeMessages). The
    // subscription to received messages holds the center, so the center lives as long as the proxy
    // does; the others hold it weakly.
    static std::shared_ptr<QVTLiveMessageCenter> initWithMessageChannel(
        const std::shared_ptr<QVTMessageChannel>& channel,
        const std::shared_ptr<QVTMessageChannelDelegateProxyBase>& delegateProxy, QVTRoomInfo roomInfo, QVTUser user,
        bool disableBroadcast, const QVTLiveServices& services);
    // The same with the broadcast switch read from the room's feature configuration.
    static std::shared_ptr<QVTLiveMessageCenter> initWithMessageChannel(
        const std::shared_ptr<QVTMessageChannel>& channel,
        const std::shared_ptr<QVTMessageChannelDelegateProxyBase>& delegateProxy, QVTRoomInfo roomInfo, QVTUser user,
        const QVTFeatureConfig& config, const QVTLiveServices& services);

    QVTLiveMessageCenter(Token, const std::shared_ptr<QVTMessageChannel>& channel,
                         const std::shared_ptr<QVTMessageChannelDelegateProxyBase>& delegateProxy, QVTRoomInfo roomInfo,
                         QVTUser user, bool disableBroadcast, const QVTLiveServices& services);
    ~QVTLiveMessageCenter() override;

    std::shared_ptr<QVTMessageChannel> channel() const { return channel_.lock(); }
    std::shared_ptr<QVTMessageChannelDelegateProxyBase> channelDelegate() const { return channelDelegate_.lock(); }

    using D = QVTMessageChannelDelegate;
    const Signal<std::tuple<std::uint64_t, QVTMessageChannelPayload>>& recivedMessageSignal() const {
        return recivedMessageSignal_;
    }
    const Signal<std::tuple<QVTMessageUser>>& joinRoomSignal() const { return joinRoomSignal_; }
    const Signal<std::tuple<QVTMessageUser>>& leaveRoomSignal() const { return leaveRoomSignal_; }
    const Signal<std::tuple<QVTMessageUser>>& offLineSignal() const { return offLineSignal_; }
    const Signal<std::tuple<>>& reconnectedSignal() const { return reconnectedSignal_; }

    bool isBisableBroadcast() const { return disableBroadcast_; }
    void setDisableBroadcast(bool disable) { disableBroadcast_ = disable; }

    // Routes each kind of channel message to the dispatcher or to its subject. Called once, by the
    // initialiser.
    void subscribeMessages();

    void sendJoinMessage(const QVTLRJoinMessage& message, const std::string& to,
                         QVTMessageChannelCallback callback) override;
    void sendJoinACKMessage(const QVTLRJoinACKMessage& message, const std::string& to,
                            QVTMessageChannelCallback callback) override;
    void sendLeaveMessage(const QVTLRLeaveMessage& message, const std::string& to,
                          QVTMessageChannelCallback callback) override;
    void sendAddStreamMessage(const QVTLRAddStreamMessage& message, const std::string& to,
                              QVTMessageChannelCallback callback) override;
    void sendRemoveStreamMessage(const QVTLRRemoveStreamMessage& message, const std::string& to,
                                 QVTMessageChannelCallback callback) override;
    void sendChangeStreamMessage(const QVTLRChangeStreamMessage& message, const std::string& to,
                                 QVTMessageChannelCallback callback) override;
    void sendUpdateStreamStatusMessage(const QVTLRUpdateStreamStatusMessage& message, const std::string& to,
                                       QVTMessageChannelCallback callback) override;
    void sendRequestDocSyncMessage(const QVTLRRequestDocumentSyncMessage& message, const std::string& to,
                                   QVTMessageChannelCallback callback) override;
    void sendRequestStreamGeometryMessage(const QVTLRRequestStreamGeometry& message, const std::string& to,
                                          QVTMessageChannelCallback callback) override;
    void sendDocumentDocSendMessage(const UntypedValue& command, const std::optional<std::string>& to,
                                    QVTMessageChannelCallback callback) override;
    void sendFastApiDocumentDocSendMessage(const UntypedValue& command, const std::optional<std::string>& to,
                                           QVTMessageChannelCallback callback) override;
    void sendReportSubmitMessage(const QVTLRReportSubmitCommand& command, const std::string& to,
                                 QVTMessageChannelCallback callback) override;
    void sendsyncDocumentAuthorizeMessage(const QVTMessageObject& message, const std::string& to,
                                          QVTMessageChannelCallback callback) override;
    void sendCommonRedEnvelopeMessage(const QVTCommonRedEnvelopeSendMessage& message, const std::string& to,
                                      QVTMessageChannelCallback callback) override;
    void sendStreamMessage(const QVTMessageObject& message, const std::string& to,
                           QVTMessageChannelCallback callback) override;
    // A courseware-script command from the own user; with no receiver, to everyone.
    void sendJSPenetrateSendMessage(const QVTJSPenetrateCommand& command, const std::optional<std::string>& to,
                                    QVTMessageChannelCallback callback);

    void broadcastJoinMessage(const QVTLRJoinMessage& message, QVTMessageChannelCallback callback) override;
    void broadcastJoinACKMessage(const QVTLRJoinACKMessage& message, QVTMessageChannelCallback callback) override;
    void broadcastLeaveMessage(const QVTLRLeaveMessage& message, QVTMessageChannelCallback callback) override;
    void broadcastAddStreamMessage(const QVTLRAddStreamMessage& message, QVTMessageChannelCallback callback) override;
    void broadcastRemoveStreamMessage(const QVTLRRemoveStreamMessage& message,
                                      QVTMessageChannelCallback callback) override;
    void broadcastChangeStreamMessage(const QVTLRChangeStreamMessage& message,
                                      QVTMessageChannelCallback callback) override;
    void broadcastUpdateStreamStatusMessage(const QVTLRUpdateStreamStatusMessage& message,
                                            QVTMessageChannelCallback callback) override;
    void broadcastAuthorizeAckMessage(const QVTLRAuthorizeAckMessage& message,
                                      QVTMessageChannelCallback callback) override;
    void broadcastNetQualityMessage(const QVTMCNetQualityMessage& message, QVTMessageChannelCallback callback) override;
    // To everyone, or to the teacher alone while broadcasting is switched off.
    void broadcastStreamMessage(const QVTMessageObject& message, QVTMessageChannelCallback callback) override;

private:
    void onReceived(std::uint64_t type, const QVTMessageChannelPayload& payload);
    void onReconnected();
    // A stream or class message with its receiver, or to everyone when there is none.
    void sendOrBroadcast(std::uint64_t kind, const QVTMessageObject& message, const std::optional<std::string>& to,
                         QVTMessageChannelCallback callback);
    std::string teacherId() const;

    std::weak_ptr<QVTMessageChannel> channel_;
    std::weak_ptr<QVTMessageChannelDelegateProxyBase> channelDelegate_;
    // Dates the class end the server's room expiry stands for.
    ClockPtr clock_;
    bool disableBroadcast_ = false;
    Signal<std::tuple<std::uint64_t, QVTMessageChannelPayload>> recivedMessageSignal_;
    Signal<std::tuple<QVTMessageUser>> joinRoomSignal_;
    Signal<std::tuple<QVTMessageUser>> leaveRoomSignal_;
    Signal<std::tuple<QVTMessageUser>> offLineSignal_;
    Signal<std::tuple<>> reconnectedSignal_;
    bool subscribed_ = false;
};

}  // namespace qvt
