#pragma once

// The room's thin bridge for messages the core does not model: upwards it hands the room view
// controller every dictionary the live message center could not type and every delay sample of the
// control channel; downwards it sends application-defined JSON to chosen users or to the whole
// room, and answers the teacher's stream-talker keep-alive.

#include "LiveCore/QVTLiveServices.h"
#include "Base/Core/QVTError.h"
#include "LiveCore/Component/MessageCenter/QVTLiveMessageCenter.h"
#include "LiveCore/Component/MessageCenter/QVTMessageChannelDelegateProxy.h"
#include "MessageChannelSDK/QVTMessageChannel.h"
#include "Platform/Reactive/DisposeBag.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

// Both operations are optional: one left as it is does nothing.
class QVTMessageVMDelegate {
public:
    virtual ~QVTMessageVMDelegate() = default;
    // One message the core did not model, as it came.
    virtual void onReceivedMessage(const boost::json::object& message) { (void)message; }
    // The same, with whether the core knows the sender to be the teacher or an assistant; what the
    // view model calls. Left as it is, it passes the message to the operation above.
    virtual void onReceivedMessage(const boost::json::object& message, bool teacherSide) {
        (void)teacherSide;
        onReceivedMessage(message);
    }
    // The control channel's latest ping-to-pong delay, in milliseconds.
    virtual void updateNetDelay(std::uint64_t delay) { (void)delay; }
};

class QVTMessageVM : public std::enable_shared_from_this<QVTMessageVM> {
    struct Token {};

public:
    // Another logger than the one made with.
    void setLogger(std::shared_ptr<QVTLiveCoreLogger> logger) {
        if (logger) logger_ = std::move(logger);
    }
    const std::shared_ptr<QVTLiveCoreLogger>& logger() const { return logger_; }

    static constexpr std::string_view kMessageFormatErrorDomain = "消息格式错误";
    static constexpr std::string_view kNoReceiverErrorDomain = "接收消息对象为空";

    // Logs through the logger of `services`.
    static std::shared_ptr<QVTMessageVM> make(const QVTLiveServices& services);
    QVTMessageVM(Token, std::shared_ptr<QVTLiveCoreLogger> logger) : logger_(std::move(logger)) {}

    std::shared_ptr<QVTMessageVMDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<QVTMessageVMDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<QVTLiveMessageCenter>& messageCenter() const { return messageCenter_; }
    std::shared_ptr<QVTMessageChannelDelegateProxyBase> channelDelegate() const { return channelDelegate_.lock(); }

    // Listens to the proxy's delay samples; the subscription keeps this view model alive as long as
    // the proxy lives.
    void setUpMessageChannelDelegate(const std::shared_ptr<QVTMessageChannelDelegateProxyBase>& proxy);
    // Keeps the center when it is a live one and passes its unhandled dictionaries on. No center:
    // logged, nothing changes.
    void setUpMessageCenter(const std::shared_ptr<QVTMessageCenter>& center);

    // Sends the JSON object `jsonString` to the users (their ids joined by ","). An error, and no
    // callback, when the text is not JSON or there is no receiver.
    std::optional<QVTError> sendMessage(std::string_view jsonString, const std::vector<std::string>& uids,
                                        QVTMessageChannelCallback callback);
    std::optional<QVTError> sendMessage(std::string_view jsonString, const std::vector<std::string>& uids);
    // Answers the teacher's stream-talker keep-alive, with the same checks.
    std::optional<QVTError> sendStreamTalkerAckMessage(std::string_view jsonString,
                                                       const std::vector<std::string>& uids);
    // To everyone in the room, straight through the channel: a large class's switch to send
    // broadcasts to the teacher alone does not apply here.
    std::optional<QVTError> broadcastMessage(std::string_view jsonString, QVTMessageChannelCallback callback);
    std::optional<QVTError> broadcastMessage(std::string_view jsonString);

private:
    std::shared_ptr<QVTLiveCoreLogger> logger_;
    std::optional<boost::json::value> parse(std::string_view jsonString, std::optional<QVTError>& error) const;
    std::shared_ptr<QVTMessageChannel> channel() const;

    std::weak_ptr<QVTMessageVMDelegate> delegate_;
    std::shared_ptr<QVTLiveMessageCenter> messageCenter_;
    std::weak_ptr<QVTMessageChannelDelegateProxyBase> channelDelegate_;
    DisposeBag bag_;  // last: ends the subscriptions while the rest is whole
};

}  // namespace qvt
