/*
 * Connects a live class's control channel to the message center in both directions. Incoming
 * payloads arrive through the delegate proxy and are switched on their type: stream text goes to
 * the inherited dispatcher, and the other handled kinds go to a subject, to the sender rules or to
 * the unhandled-message path. Outgoing typed messages are wrapped in a QVTMessageObject and funnel
 * into a few channel calls, where the receiver and the broadcast switch decide who gets them. The
 * channel is held weakly, so each send locks it first and does nothing once it is gone.
 * Construction and subscription are separate steps, joined by the initialiser.
 */
#include "LiveCore/Component/MessageCenter/QVTLiveMessageCenter.h"

#include "Base/Core/JSONUtils.h"
#include "Base/Logging/Log.h"
#include "Platform/Runtime/Clock.h"

#include <charconv>

namespace qvt {

namespace {


// An empty string counts as no receiver, the same as an absent one.
bool hasReceiver(const std::optional<std::string>& to) { return to && !to->empty(); }

// Reads the leading number and ignores what follows: " +12.5s" gives 12.5. Absent text, text
// without a number and an out-of-range number all give 0, because from_chars leaves `value`
// untouched on failure.
double secondsFromText(const std::optional<std::string>& text) {
    if (!text) return 0;
    double value = 0;
    const char* begin = text->data();
    const char* end = begin + text->size();
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    // from_chars accepts a leading minus but not a plus, so the plus is stepped over by hand.
    if (begin < end && *begin == '+') ++begin;
    std::from_chars(begin, end, value);
    return value;
}

}  // namespace

std::shared_ptr<QVTLiveMessageCenter> QVTLiveMessageCenter::initWithMessageChannel(
    const std::shared_ptr<QVTMessageChannel>& channel,
    const std::shared_ptr<QVTMessageChannelDelegateProxyBase>& delegateProxy, QVTRoomInfo roomInfo, QVTUser user,
    bool disableBroadcast, const QVTLiveServices& services) {
    // The private Token lets make_shared reach a public constructor while keeping outside code on
    // the initialisers.
    auto center = std::make_shared<QVTLiveMessageCenter>(Token{}, channel, delegateProxy, std::move(roomInfo),
                                                         std::move(user), disableBroadcast, services);
    // Must follow make_shared: subscribing calls shared_from_this, which throws while no
    // shared_ptr owns the object yet, as would be the case inside the constructor.
    center->subscribeMessages();
    return center;
}

std::shared_ptr<QVTLiveMessageCenter> QVTLiveMessageCenter::initWithMessageChannel(
    const std::shared_ptr<QVTMessageChannel>& channel,
    const std::shared_ptr<QVTMessageChannelDelegateProxyBase>& delegateProxy, QVTRoomInfo roomInfo, QVTUser user,
    const QVTFeatureConfig& config, const QVTLiveServices& services) {
    // The switch is read once, here. A later change of the configuration reaches the center only
    // through setDisableBroadcast.
    return initWithMessageChannel(channel, delegateProxy, std::move(roomInfo), std::move(user),
                                  config.isDisableBroadcast(), services);
}

QVTLiveMessageCenter::QVTLiveMessageCenter(Token, const std::shared_ptr<QVTMessageChannel>& channel,
                                           const std::shared_ptr<QVTMessageChannelDelegateProxyBase>& delegateProxy,
                                           QVTRoomInfo roomInfo, QVTUser user, bool disableBroadcast,
                                           const QVTLiveServices& services)
    : QVTMessageCenter(std::move(roomInfo), std::move(user), services),
      channel_(channel),
      channelDelegate_(delegateProxy),
      clock_(services.clock),
      disableBroadcast_(disableBroadcast) {
    // The signals are fetched while the proxy is at hand, since only a weak reference to it is
    // kept. Without a proxy they stay default-constructed.
    if (delegateProxy) {
        recivedMessageSignal_ = delegateProxy->signalFor<&D::received>();
        joinRoomSignal_ = delegateProxy->signalFor<&D::userJoinRoom>();
        leaveRoomSignal_ = delegateProxy->signalFor<&D::userLeaveRoom>();
        offLineSignal_ = delegateProxy->signalFor<&D::userOffline>();
        reconnectedSignal_ = delegateProxy->signalFor<&D::reconnected>();
    }
}

// Nothing is unsubscribed here. The weak handlers simply fail to lock from now on, and the handler
// for received messages must already have let go of its reference for this to run.
QVTLiveMessageCenter::~QVTLiveMessageCenter() { QVT_LOG_INFO(coreLog(), "QVTLiveMessageCenter dealloc"); }

void QVTLiveMessageCenter::subscribeMessages() {
    // A second pass would add every handler again, and each message would then be handled twice.
    // The flag is set before the proxy is locked, so a call made after the proxy is gone is not
    // retried either.
    if (subscribed_) return;
    subscribed_ = true;
    // A handler rather than the signal: every received message passes here, and the signal would
    // copy each payload into its tuple first.
    if (auto proxy = channelDelegate_.lock()) {
        proxy->addHandler<&D::received>(
            [self = shared_from_this()](std::uint64_t type, const QVTMessageChannelPayload& payload) {
                self->onReceived(type, payload);
            });
    }
    // Weak on purpose: a strong capture in these four would add further owners to the center. If
    // it is already gone, the notice is ignored.
    const std::weak_ptr<QVTLiveMessageCenter> weak = weak_from_this();
    joinRoomSignal_.subscribeNext([weak](const std::tuple<QVTMessageUser>& call) {
        if (auto self = weak.lock()) {
            const auto& user = std::get<0>(call);
            // The server's own notice, so its role is the one to trust.
            self->senderRules().noteAnnouncedRole(user.uid(), user.role());
            self->joinRoomSubject().sendNext(user);
        }
    });
    leaveRoomSignal_.subscribeNext([weak](const std::tuple<QVTMessageUser>& call) {
        if (auto self = weak.lock()) {
            const auto& user = std::get<0>(call);
            // A departure carries a role as well, and it is recorded in the same order: rules
            // first, then subscribers.
            self->senderRules().noteAnnouncedRole(user.uid(), user.role());
            self->leaveRoomSubject().sendNext(user);
        }
    });
    offLineSignal_.subscribeNext([weak](const std::tuple<QVTMessageUser>& call) {
        if (auto self = weak.lock()) {
            const auto& user = std::get<0>(call);
            self->senderRules().noteAnnouncedRole(user.uid(), user.role());
            self->offlineSubject().sendNext(user);
        }
    });
    reconnectedSignal_.subscribeNext([weak](const std::tuple<>&) {
        if (auto self = weak.lock()) self->onReconnected();
    });
}

// The type picks the case and get_if then checks that the payload holds the matching alternative;
// on a mismatch the pointer is null and the message is ignored without an error. A new kind needs
// both its case and the right payload type.
void QVTLiveMessageCenter::onReceived(std::uint64_t type, const QVTMessageChannelPayload& payload) {
    switch (type) {
        case QVTMessageChannelMessageStream:
            if (const auto* message = std::get_if<QVTMCMessage>(&payload)) {
                // The envelope names the sender; one that names nobody is nobody, never a trusted
                // local source.
                static const std::optional<std::string> nobody{std::string()};
                // A missing body is passed on as empty text rather than skipped. The view points
                // into the payload, so it is valid only for the duration of this call.
                const std::string_view text = message->subMessage ? *message->subMessage : std::string_view();
                handleStreamTypeMessage(text, message->userID ? message->userID : nobody);
            }
            return;
        case QVTMessageChannelMessageClass: {
            const auto* message = std::get_if<QVTMCMessage>(&payload);
            if (!message) return;
            // Starting and ending the class is the teacher's call.
            if (!senderRules().isTeacherSide(std::string_view(message->userID.value_or(std::string())))) {
                QVT_LOG_WARN(coreLog(), "class message dropped: {} is not the teacher's side",
                             message->userID.value_or(std::string()));
                return;
            }
            auto classMessage = readRecordText<QVTLRClassMessage>(message->subMessage.value_or(std::string()));
            if (!classMessage) {
                QVT_LOG_ERROR(coreLog(), "class message dropped: {}", classMessage.error());
                return;
            }
            // The time comes from the envelope and replaces whatever the body held; with no
            // envelope time it becomes 0.
            classMessage->time = secondsFromText(message->unixTime);
            classStateSubject().sendNext(*classMessage);
            return;
        }
        case QVTMessageChannelMessageAward:
            if (const auto* award = std::get_if<QVTMCAwardMessage>(&payload)) awardSubject().sendNext(*award);
            return;
        // The kind alone is the message; the payload is not looked at.
        case QVTMessageChannelMessageForceExit: forceExitSubject().sendNext(Unit{}); return;
        case QVTMessageChannelMessageStreamService:
            if (const auto* service = std::get_if<std::string>(&payload)) streamServiceTypeSubject().sendNext(*service);
            return;
        case QVTMessageChannelMessageNetQuality:
            if (const auto* quality = std::get_if<QVTMCNetQualityMessage>(&payload))
                updateNetQualitySubject().sendNext(*quality);
            return;
        case QVTMessageChannelMessageStreamTalker:
            if (const auto* event = std::get_if<boost::json::value>(&payload)) {
                // A payload that is not an object, or has no "message" entry, is handed to the
                // parser as null, and something is published only if a dictionary comes back.
                const auto* object = event->if_object();
                // The control channel does not name who sent it.
                if (auto inner = qvt_dictionaryWithJSON(object ? object->if_contains("message") : nullptr))
                    publishUnhandled(*inner, false);
            }
            return;
        case QVTMessageChannelMessageOnlineCount:
            if (const auto* count = std::get_if<QVTMCOnlineCountMessage>(&payload)) onlineCountSubject().sendNext(*count);
            return;
        case QVTMessageChannelMessageJoinAck:
            // Who the server says is in the class, the teacher included when the host named none.
            if (const auto* data = std::get_if<boost::json::value>(&payload)) senderRules().noteJoinAcknowledgement(*data);
            return;
        case QVTMessageChannelMessageRoomExpired: {
            // Room expiry is turned into an ordinary "end" class message on the same subject, so
            // subscribers need one path for both ways a class can finish. It skips the teacher
            // check above, as it names no sender, and takes its time from the local wall clock.
            QVTLRClassMessage end;
            end.cmdType = "end";
            end.time = clock_->wallNow();
            classStateSubject().sendNext(end);
            return;
        }
        default: return;  // red packets come as stream messages; 3 and 4 are never produced
    }
}

// Announces the local user again after the connection returns, then tells subscribers. The join is
// handed to the channel first, so whatever a subscriber sends in response comes after it. It
// follows the broadcast switch like other broadcasts, so in a large class only the teacher
// receives it.
void QVTLiveMessageCenter::onReconnected() {
    QVTLRJoinMessage join;
    join.actorId = user().uid();
    join.actorName = user().name();
    join.actorType = user().role();
    join.roomId = info().roomUUID();
    join.version = kQVTLiveRoomJoinVersion;
    broadcastJoinMessage(join, nullptr);
    reconnectedSubject().sendNext(QVTLRReconnectedMessage{});
}

// Gives an empty string when the room info names no teacher; the callers below pass that on as the
// receiver. It is looked up for each send, so a teacher set later in the room info is picked up.
std::string QVTLiveMessageCenter::teacherId() const {
    return info().teacher() ? info().teacher()->uid() : std::string();
}

// Does not consult disableBroadcast_: a message without a receiver goes to everyone even while
// broadcasting is switched off. Use broadcastStreamMessage for anything that must respect the
// switch.
void QVTLiveMessageCenter::sendOrBroadcast(std::uint64_t kind, const QVTMessageObject& message,
                                           const std::optional<std::string>& to, QVTMessageChannelCallback callback) {
    // The lock keeps the channel alive for the whole call. With no channel the message is dropped
    // and the callback is not invoked here, so callers cannot count on it as a completion signal.
    auto ch = channel();
    if (!ch) return;
    // An absent or empty `to` broadcasts, while "u1" sends to u1 alone. Just one branch runs, so
    // the callback is moved once.
    if (hasReceiver(to))
        ch->send(kind, *to, message, std::move(callback));
    else
        ch->broadcast(kind, message, std::move(callback));
}

// ---- Sending ----

void QVTLiveMessageCenter::sendStreamMessage(const QVTMessageObject& message, const std::string& to,
                                             QVTMessageChannelCallback callback) {
    // The shared exit for the typed sends below. `to` is passed on as it is: unlike in
    // sendOrBroadcast, an empty receiver does not turn into a broadcast here.
    if (auto ch = channel()) ch->sendStreamMessage(message, to, std::move(callback));
}

void QVTLiveMessageCenter::sendJoinMessage(const QVTLRJoinMessage& message, const std::string& to,
                                           QVTMessageChannelCallback callback) {
    // The typed sends differ only in the record they wrap. Going through the virtual
    // sendStreamMessage means an override of that one method affects them all.
    sendStreamMessage(QVTMessageObject(message), to, std::move(callback));
}

void QVTLiveMessageCenter::sendJoinACKMessage(const QVTLRJoinACKMessage& message, const std::string& to,
                                              QVTMessageChannelCallback callback) {
    sendStreamMessage(QVTMessageObject(message), to, std::move(callback));
}

void QVTLiveMessageCenter::sendLeaveMessage(const QVTLRLeaveMessage& message, const std::string& to,
                                            QVTMessageChannelCallback callback) {
    sendStreamMessage(QVTMessageObject(message), to, std::move(callback));
}

void QVTLiveMessageCenter::sendAddStreamMessage(const QVTLRAddStreamMessage& message, const std::string& to,
                                                QVTMessageChannelCallback callback) {
    sendStreamMessage(QVTMessageObject(message), to, std::move(callback));
}

void QVTLiveMessageCenter::sendRemoveStreamMessage(const QVTLRRemoveStreamMessage& message, const std::string& to,
                                                   QVTMessageChannelCallback callback) {
    sendStreamMessage(QVTMessageObject(message), to, std::move(callback));
}

void QVTLiveMessageCenter::sendChangeStreamMessage(const QVTLRChangeStreamMessage& message, const std::string& to,
                                                   QVTMessageChannelCallback callback) {
    sendStreamMessage(QVTMessageObject(message), to, std::move(callback));
}

void QVTLiveMessageCenter::sendUpdateStreamStatusMessage(const QVTLRUpdateStreamStatusMessage& message,
                                                         const std::string& to, QVTMessageChannelCallback callback) {
    sendStreamMessage(QVTMessageObject(message), to, std::move(callback));
}

void QVTLiveMessageCenter::sendRequestStreamGeometryMessage(const QVTLRRequestStreamGeometry& message,
                                                            const std::string& to, QVTMessageChannelCallback callback) {
    sendStreamMessage(QVTMessageObject(message), to, std::move(callback));
}

void QVTLiveMessageCenter::sendsyncDocumentAuthorizeMessage(const QVTMessageObject& message, const std::string& to,
                                                            QVTMessageChannelCallback callback) {
    // Already a QVTMessageObject, so it is forwarded without wrapping.
    sendStreamMessage(message, to, std::move(callback));
}

void QVTLiveMessageCenter::sendCommonRedEnvelopeMessage(const QVTCommonRedEnvelopeSendMessage& message,
                                                        const std::string& to, QVTMessageChannelCallback callback) {
    sendStreamMessage(QVTMessageObject(message), to, std::move(callback));
}

void QVTLiveMessageCenter::sendRequestDocSyncMessage(const QVTLRRequestDocumentSyncMessage& message,
                                                     const std::string& to, QVTMessageChannelCallback callback) {
    // The request does not travel bare: it becomes the command of a document message, the same
    // envelope that sendDocumentDocSendMessage uses.
    QVTLRDocumentMessage document;
    document.command = message;
    sendStreamMessage(QVTMessageObject(document), to, std::move(callback));
}

void QVTLiveMessageCenter::sendDocumentDocSendMessage(const UntypedValue& command,
                                                      const std::optional<std::string>& to,
                                                      QVTMessageChannelCallback callback) {
    QVTLRDocumentMessage document;
    document.command = command;
    // Goes to everyone even in a large class: the courseware must stay in step.
    sendOrBroadcast(QVTMessageChannelSendStream, QVTMessageObject(document), to, std::move(callback));
}

void QVTLiveMessageCenter::sendJSPenetrateSendMessage(const QVTJSPenetrateCommand& command,
                                                      const std::optional<std::string>& to,
                                                      QVTMessageChannelCallback callback) {
    QVTJSPenetrateMessage message;
    // The actor is filled in from the local user, so a caller cannot send a script command under
    // another ID through this method.
    message.actorId = user().uid();
    message.command = command;
    sendOrBroadcast(QVTMessageChannelSendStream, QVTMessageObject(message), to, std::move(callback));
}

void QVTLiveMessageCenter::sendFastApiDocumentDocSendMessage(const UntypedValue& command,
                                                             const std::optional<std::string>& to,
                                                             QVTMessageChannelCallback callback) {
    // Sent under the callback kind, not the stream kind used by the document and script messages,
    // though the choice between one receiver and everyone is the same.
    QVTLRFastApiMessage message;
    message.command = command;
    sendOrBroadcast(QVTMessageChannelSendCallback, QVTMessageObject(message), to, std::move(callback));
}

void QVTLiveMessageCenter::sendReportSubmitMessage(const QVTLRReportSubmitCommand& command, const std::string& to,
                                                   QVTMessageChannelCallback callback) {
    QVTLRReportSubmitMessage message;
    message.command = command;
    // Calls the channel's general send with the stream kind instead of sendStreamMessage. There is
    // no fallback to a broadcast, so a report goes only to the receiver given.
    if (auto ch = channel()) ch->send(QVTMessageChannelSendStream, to, QVTMessageObject(message), std::move(callback));
}

// ---- Broadcasting ----

void QVTLiveMessageCenter::broadcastJoinMessage(const QVTLRJoinMessage& message, QVTMessageChannelCallback callback) {
    // This and the typed broadcasts below only wrap their record; who receives it is decided in
    // broadcastStreamMessage, so the switch is honoured in one place.
    broadcastStreamMessage(QVTMessageObject(message), std::move(callback));
}

void QVTLiveMessageCenter::broadcastJoinACKMessage(const QVTLRJoinACKMessage& message,
                                                   QVTMessageChannelCallback callback) {
    broadcastStreamMessage(QVTMessageObject(message), std::move(callback));
}

void QVTLiveMessageCenter::broadcastLeaveMessage(const QVTLRLeaveMessage& message, QVTMessageChannelCallback callback) {
    broadcastStreamMessage(QVTMessageObject(message), std::move(callback));
}

void QVTLiveMessageCenter::broadcastAddStreamMessage(const QVTLRAddStreamMessage& message,
                                                     QVTMessageChannelCallback callback) {
    broadcastStreamMessage(QVTMessageObject(message), std::move(callback));
}

void QVTLiveMessageCenter::broadcastRemoveStreamMessage(const QVTLRRemoveStreamMessage& message,
                                                        QVTMessageChannelCallback callback) {
    broadcastStreamMessage(QVTMessageObject(message), std::move(callback));
}

void QVTLiveMessageCenter::broadcastChangeStreamMessage(const QVTLRChangeStreamMessage& message,
                                                        QVTMessageChannelCallback callback) {
    broadcastStreamMessage(QVTMessageObject(message), std::move(callback));
}

void QVTLiveMessageCenter::broadcastUpdateStreamStatusMessage(const QVTLRUpdateStreamStatusMessage& message,
                                                              QVTMessageChannelCallback callback) {
    broadcastStreamMessage(QVTMessageObject(message), std::move(callback));
}

void QVTLiveMessageCenter::broadcastAuthorizeAckMessage(const QVTLRAuthorizeAckMessage& message,
                                                        QVTMessageChannelCallback callback) {
    broadcastStreamMessage(QVTMessageObject(message), std::move(callback));
}

// The switch is read on each call, so setDisableBroadcast takes effect with the next message.
// While it is on, the message becomes a direct send to the teacher, with the same content and
// callback.
void QVTLiveMessageCenter::broadcastStreamMessage(const QVTMessageObject& message, QVTMessageChannelCallback callback) {
    auto ch = channel();
    if (!ch) return;
    if (disableBroadcast_)
        ch->sendStreamMessage(message, teacherId(), std::move(callback));
    else
        ch->broadcastStreamMessage(message, std::move(callback));
}

// Repeats the choice made in broadcastStreamMessage because network quality has its own message
// kind and so cannot go through the stream calls. A change to the broadcast rule has to be made in
// both methods.
void QVTLiveMessageCenter::broadcastNetQualityMessage(const QVTMCNetQualityMessage& message,
                                                      QVTMessageChannelCallback callback) {
    auto ch = channel();
    if (!ch) return;
    if (disableBroadcast_)
        ch->send(QVTMessageChannelSendNetQuality, teacherId(), QVTMessageObject(message), std::move(callback));
    else
        ch->broadcast(QVTMessageChannelSendNetQuality, QVTMessageObject(message), std::move(callback));
}

}  // namespace qvt
