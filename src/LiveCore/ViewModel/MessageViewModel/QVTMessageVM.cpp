/*
 * Passes application-defined messages between a delegate and the message channel. Incoming delay
 * samples and unhandled messages arrive through reactive subscriptions and go to whichever
 * delegate is set at that moment. Outgoing text is parsed first, then checked for receivers where
 * the call names them, and only then handed to the channel, which is looked up through the stored
 * center for each send. State is touched on the main queue.
 */
#include "LiveCore/ViewModel/MessageViewModel/QVTMessageVM.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include "Base/Core/QVTUtils.h"
#include "Base/Logging/Log.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace qvt {

namespace {


// Ids are joined without spaces or escaping: {"12", "34"} becomes "12,34". An empty list gives an
// empty string.
std::string joined(const std::vector<std::string>& uids) { return fmt::format("{}", fmt::join(uids, ",")); }

}  // namespace

std::shared_ptr<QVTMessageVM> QVTMessageVM::make(const QVTLiveServices& services) {
    return std::make_shared<QVTMessageVM>(Token{}, services.logger);
}

void QVTMessageVM::setUpMessageChannelDelegate(const std::shared_ptr<QVTMessageChannelDelegateProxyBase>& proxy) {
    QVT_ASSERT_MAIN_QUEUE();
    channelDelegate_ = proxy;
    if (!proxy) return;
    // The delegate is looked up for each sample, so one set after this call still receives later
    // samples.
    proxy->signalFor<&QVTMessageChannelDelegate::updateNetDelay>().subscribeNext(
        [self = shared_from_this()](const std::tuple<std::uint64_t>& call) {
            if (auto d = self->delegate()) d->updateNetDelay(std::get<0>(call));
        });
}

void QVTMessageVM::setUpMessageCenter(const std::shared_ptr<QVTMessageCenter>& center) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!center) {
        QVT_LOG_ERROR(logger(), "messageCenter为空");
        return;
    }
    // A center of another type turns into null here and also replaces a center kept earlier;
    // channel() then answers null.
    messageCenter_ = std::dynamic_pointer_cast<QVTLiveMessageCenter>(center);
    if (!messageCenter_) return;
    // The callback holds this object weakly because bag_ and messageCenter_ belong to it; a strong
    // capture could keep the two sides alive through each other.
    const std::weak_ptr<QVTMessageVM> weak = weak_from_this();
    messageCenter_->unhandledMessageFromSenderSubject()
        .subscribeNext([weak](const QVTUnhandledMessage& unhandled) {
            if (auto self = weak.lock())
                if (auto d = self->delegate()) d->onReceivedMessage(unhandled.message, unhandled.teacherSide);
        })
        .disposedBy(bag_);
}

// Writes `error` only on failure, so callers can return it as it is when the result is empty.
std::optional<boost::json::value> QVTMessageVM::parse(std::string_view jsonString,
                                                      std::optional<QVTError>& error) const {
    auto parsed = QVTUtils::dictionaryWithJson(std::string(jsonString));
    if (!parsed) {
        QVT_LOG_ERROR(logger(), "jsonString解析失败！jsonString={}", jsonString);
        error = QVTError(std::string(kMessageFormatErrorDomain), 0);
    }
    return parsed;
}

std::shared_ptr<QVTMessageChannel> QVTMessageVM::channel() const {
    QVT_ASSERT_MAIN_QUEUE();
    return messageCenter_ ? messageCenter_->channel() : nullptr;
}

// The text is checked before the receivers, so bad text with an empty list reports the format
// error. An empty return means the checks passed; it does not confirm delivery.
std::optional<QVTError> QVTMessageVM::sendMessage(std::string_view jsonString, const std::vector<std::string>& uids,
                                                  QVTMessageChannelCallback callback) {
    std::optional<QVTError> error;
    auto message = parse(jsonString, error);
    if (!message) return error;
    if (uids.empty()) {
        QVT_LOG_ERROR(logger(), "接收消息对象为空！uidsArray={}", joined(uids));
        return QVTError(std::string(kNoReceiverErrorDomain), 0);
    }
    if (auto ch = channel()) ch->sendStreamMessage(QVTMessageObject(std::move(*message)), joined(uids), std::move(callback));
    return std::nullopt;
}

std::optional<QVTError> QVTMessageVM::sendMessage(std::string_view jsonString, const std::vector<std::string>& uids) {
    QVT_ASSERT_MAIN_QUEUE();
    return sendMessage(jsonString, uids, nullptr);
}

// Takes no callback, so the caller learns only the outcome of the local checks.
std::optional<QVTError> QVTMessageVM::sendStreamTalkerAckMessage(std::string_view jsonString,
                                                                 const std::vector<std::string>& uids) {
    std::optional<QVTError> error;
    auto message = parse(jsonString, error);
    if (!message) return error;
    if (uids.empty()) {
        QVT_LOG_ERROR(logger(), "接收消息对象为空！uidsArray={}", joined(uids));
        return QVTError(std::string(kNoReceiverErrorDomain), 0);
    }
    if (auto ch = channel()) ch->sendStreamTalkerMessage(QVTMessageObject(std::move(*message)), joined(uids));
    return std::nullopt;
}

// Has no receiver list, so a parse failure is the one error it can return.
std::optional<QVTError> QVTMessageVM::broadcastMessage(std::string_view jsonString,
                                                       QVTMessageChannelCallback callback) {
    std::optional<QVTError> error;
    auto message = parse(jsonString, error);
    if (!message) return error;
    if (auto ch = channel()) ch->broadcastStreamMessage(QVTMessageObject(std::move(*message)), std::move(callback));
    return std::nullopt;
}

std::optional<QVTError> QVTMessageVM::broadcastMessage(std::string_view jsonString) {
    QVT_ASSERT_MAIN_QUEUE();
    return broadcastMessage(jsonString, nullptr);
}

}  // namespace qvt
