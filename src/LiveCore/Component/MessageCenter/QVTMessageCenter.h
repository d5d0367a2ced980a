#pragma once

// The message center: turns incoming classroom signalling into typed records, one hot subject per
// kind of message, and declares the send and broadcast operations that view models use. The base
// sends nothing; QVTLiveMessageCenter feeds it from the control channel and sends over it, and the
// playback center of recorded classes replays recorded messages into the same subjects.
//
// Subjects publish on the main thread, call their subscribers synchronously in subscription order,
// replay nothing, and complete when the center is destroyed. Main thread only.

#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"
#include "Base/JSON/Record.h"
#include "LiveCore/Component/MessageCenter/QVTMessageSenderRules.h"
#include "LiveCore/Model/ActivityMessages.h"
#include "LiveCore/Model/DocumentMessages.h"
#include "LiveCore/Model/MessageCatalogue.h"
#include "LiveCore/Model/PresenceMessages.h"
#include "LiveCore/Model/RoomDataRecords.h"
#include "LiveCore/Model/SmartBlackboardMessages.h"
#include "LiveCore/Model/UserStateMessages.h"
#include "LiveCore/QVTLiveServices.h"
#include "MessageChannelSDK/QVTMessageChannel.h"
#include "Platform/Reactive/Subject.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace qvt {

// What the stream back-ends hand recorded audio samples to.
class QVTLiveStreamAudioDataDelegate;

#define QVT_MESSAGE_CENTER_SUBJECT(Type, name) \
public:                                        \
    Subject<Type>& name() { return name##_; }  \
                                               \
private:                                       \
    Subject<Type> name##_;

// A message the core did not model, with whether the core knows its sender to be on the teacher's
// side (the teacher or an assistant): screens let only that side give classroom commands.
struct QVTUnhandledMessage {
    boost::json::object message;
    bool teacherSide = false;
};

class QVTMessageCenter {
    // Declared before the subjects, so they are still whole while the subjects complete.
    QVTRoomInfo info_;
    QVTUser user_;
    QVTMessageSenderRules senderRules_;
    std::shared_ptr<QVTFilterMsgModel> messageFilter_;
    std::shared_ptr<QVTLiveCoreLogger> logger_;

public:
    // Stores the room information and the own user, and makes every subject.
    // Filters stale messages through the filter of `services` and logs through its logger.
    QVTMessageCenter(QVTRoomInfo info, QVTUser user, const QVTLiveServices& services);
    static std::shared_ptr<QVTMessageCenter> initWithRoomInfo(QVTRoomInfo info, QVTUser user,
                                                              const QVTLiveServices& services);
    virtual ~QVTMessageCenter();
    QVTMessageCenter(const QVTMessageCenter&) = delete;
    QVTMessageCenter& operator=(const QVTMessageCenter&) = delete;

    // The 63 api names the dispatcher knows: those it routes, and the command words that peers
    // also use as apis, which it drops.
    static const std::unordered_set<std::string_view>& apiSet();
    const QVTRoomInfo& info() const { return info_; }
    const QVTUser& user() const { return user_; }

    // The stale-message filter and the logger the room hands down (both default to the process's
    // shared ones); a null one leaves the current one in place.
    void useServices(const QVTLiveServices& services);
    const std::shared_ptr<QVTFilterMsgModel>& messageFilter() const { return messageFilter_; }
    const std::shared_ptr<QVTLiveCoreLogger>& coreLog() const { return logger_; }

    // ---- Feeding ----

    // One stream message (its JSON text), parsed once: the stale-message filter, then the
    // dispatcher, which publishes it on its subject. `userID` is the sender as the control channel's
    // envelope names it; no sender at all means a source the room trusts (a recorded class).
    void handleStreamTypeMessage(std::string_view message, const std::optional<std::string>& userID = std::nullopt);
    // The same for a message already parsed.
    void handleStreamTypeMessage(const boost::json::object& message, const std::optional<std::string>& userID);
    // Publishes an award unchanged on awardSubject.
    void handleAwardTypeMessage(const QVTMCAwardMessage& award);

    // True when the message must be dropped: blank text, no JSON object, a partly indexed message or
    // a stale index (which the shared table then does not record). Indexes are kept per `userID`
    // when one is given, else per the message's own "msg_sender".
    bool filterMessage(std::string_view message, const std::optional<std::string>& userID = std::nullopt);
    bool filterMessage(const boost::json::object& message, const std::optional<std::string>& userID);

    // The message's "command" when the message is an object and its command an object; otherwise
    // none, with a line in `logger`.
    static std::optional<boost::json::object> getCommandAndValidMsg(const boost::json::value& message,
                                                                    QVTLiveCoreLogger& logger);

    // ---- Who may send what ----

    QVTMessageSenderRules& senderRules() { return senderRules_; }
    const QVTMessageSenderRules& senderRules() const { return senderRules_; }

    // ---- Sending. Here every operation does nothing and never calls back, except
    // broadcastHandUpMessage, which goes through broadcastStreamMessage. `to` is one user id or
    // several joined by ",". ----

    virtual void sendJoinMessage(const QVTLRJoinMessage& message, const std::string& to,
                                 QVTMessageChannelCallback callback);
    virtual void sendJoinACKMessage(const QVTLRJoinACKMessage& message, const std::string& to,
                                    QVTMessageChannelCallback callback);
    virtual void sendLeaveMessage(const QVTLRLeaveMessage& message, const std::string& to,
                                  QVTMessageChannelCallback callback);
    virtual void sendAddStreamMessage(const QVTLRAddStreamMessage& message, const std::string& to,
                                      QVTMessageChannelCallback callback);
    virtual void sendRemoveStreamMessage(const QVTLRRemoveStreamMessage& message, const std::string& to,
                                         QVTMessageChannelCallback callback);
    virtual void sendChangeStreamMessage(const QVTLRChangeStreamMessage& message, const std::string& to,
                                         QVTMessageChannelCallback callback);
    virtual void sendUpdateStreamStatusMessage(const QVTLRUpdateStreamStatusMessage& message, const std::string& to,
                                               QVTMessageChannelCallback callback);
    virtual void sendRequestDocSyncMessage(const QVTLRRequestDocumentSyncMessage& message, const std::string& to,
                                           QVTMessageChannelCallback callback);
    virtual void sendRequestStreamGeometryMessage(const QVTLRRequestStreamGeometry& message, const std::string& to,
                                                  QVTMessageChannelCallback callback);
    // `command` goes out inside an "onlineDoc" message; with no receiver, to everyone.
    virtual void sendDocumentDocSendMessage(const UntypedValue& command, const std::optional<std::string>& to,
                                            QVTMessageChannelCallback callback);
    // `command` goes out inside an "onlineDocFastAPI" message; with no receiver, to everyone.
    virtual void sendFastApiDocumentDocSendMessage(const UntypedValue& command, const std::optional<std::string>& to,
                                                   QVTMessageChannelCallback callback);
    virtual void sendReportSubmitMessage(const QVTLRReportSubmitCommand& command, const std::string& to,
                                         QVTMessageChannelCallback callback);
    virtual void sendsyncDocumentAuthorizeMessage(const QVTMessageObject& message, const std::string& to,
                                                  QVTMessageChannelCallback callback);
    virtual void sendCommonRedEnvelopeMessage(const QVTCommonRedEnvelopeSendMessage& message, const std::string& to,
                                              QVTMessageChannelCallback callback);
    virtual void sendStreamMessage(const QVTMessageObject& message, const std::string& to,
                                   QVTMessageChannelCallback callback);

    virtual void broadcastJoinMessage(const QVTLRJoinMessage& message, QVTMessageChannelCallback callback);
    virtual void broadcastJoinACKMessage(const QVTLRJoinACKMessage& message, QVTMessageChannelCallback callback);
    virtual void broadcastLeaveMessage(const QVTLRLeaveMessage& message, QVTMessageChannelCallback callback);
    virtual void broadcastAddStreamMessage(const QVTLRAddStreamMessage& message, QVTMessageChannelCallback callback);
    virtual void broadcastRemoveStreamMessage(const QVTLRRemoveStreamMessage& message,
                                              QVTMessageChannelCallback callback);
    virtual void broadcastChangeStreamMessage(const QVTLRChangeStreamMessage& message,
                                              QVTMessageChannelCallback callback);
    virtual void broadcastUpdateStreamStatusMessage(const QVTLRUpdateStreamStatusMessage& message,
                                                    QVTMessageChannelCallback callback);
    virtual void broadcastHandUpMessage(const QVTLRHandUpMessage& message, QVTMessageChannelCallback callback);
    virtual void broadcastAuthorizeAckMessage(const QVTLRAuthorizeAckMessage& message,
                                              QVTMessageChannelCallback callback);
    virtual void broadcastNetQualityMessage(const QVTMCNetQualityMessage& message, QVTMessageChannelCallback callback);
    virtual void broadcastStreamMessage(const QVTMessageObject& message, QVTMessageChannelCallback callback);

    // ---- Subjects ----

    // One per message kind of the catalogue list, named there.
#define QVT_CATALOGUE_SUBJECT(kind, Record, subject, ...) QVT_MESSAGE_CENTER_SUBJECT(Record, subject)
    QVT_SIGNALLING_CATALOGUE(QVT_CATALOGUE_SKIP, QVT_CATALOGUE_SUBJECT, QVT_CATALOGUE_SKIP, QVT_CATALOGUE_SKIP)
#undef QVT_CATALOGUE_SUBJECT

    // The others: channel notices, the fan-outs and the smart blackboard's split "bdinfo".
    QVT_MESSAGE_CENTER_SUBJECT(Unit, forceExitSubject)
    QVT_MESSAGE_CENTER_SUBJECT(std::string, streamServiceTypeSubject)
    QVT_MESSAGE_CENTER_SUBJECT(QVTMessageUser, joinRoomSubject)
    QVT_MESSAGE_CENTER_SUBJECT(QVTMessageUser, leaveRoomSubject)
    QVT_MESSAGE_CENTER_SUBJECT(QVTMessageUser, offlineSubject)
    QVT_MESSAGE_CENTER_SUBJECT(QVTLRBdInfoDistributeMessage, smartBlackBoardInfoDistributeSubject)
    QVT_MESSAGE_CENTER_SUBJECT(QVTLRBdInfoDistributeMessage, smartBlackBoardInfoRedistributeSubject)
    QVT_MESSAGE_CENTER_SUBJECT(QVTLRBdInfoJoinsyncMessage, smartBlackBoardInfoJoinsyncSubject)
    QVT_MESSAGE_CENTER_SUBJECT(QVTMCAwardMessage, awardSubject)
    QVT_MESSAGE_CENTER_SUBJECT(QVTLRSyncUserStarNumberMessage, syncStarNumberSubject)
    QVT_MESSAGE_CENTER_SUBJECT(QVTLRSyncAuthorizeMessage, syncAuthorizeSubject)
    QVT_MESSAGE_CENTER_SUBJECT(QVTLRSyncAnswerStateMessage, syncAnswerStateSubject)
    QVT_MESSAGE_CENTER_SUBJECT(QVTLRSyncHandupStateMessage, syncHandupStateSubject)
    QVT_MESSAGE_CENTER_SUBJECT(QVTLRClassMessage, classStateSubject)
    QVT_MESSAGE_CENTER_SUBJECT(QVTLRReconnectedMessage, reconnectedSubject)
    // Messages the center does not model, as their raw dictionaries.
    QVT_MESSAGE_CENTER_SUBJECT(boost::json::object, unhandledMessageSubject)
    // The same messages, each with what the core knows of its sender.
    QVT_MESSAGE_CENTER_SUBJECT(QVTUnhandledMessage, unhandledMessageFromSenderSubject)
    QVT_MESSAGE_CENTER_SUBJECT(QVTMCNetQualityMessage, updateNetQualitySubject)
    QVT_MESSAGE_CENTER_SUBJECT(Unit, rollCallHideSubject)
    QVT_MESSAGE_CENTER_SUBJECT(QVTMCOnlineCountMessage, onlineCountSubject)
    // A local bus: the object that wants the microphone's samples, or null when none does.
    QVT_MESSAGE_CENTER_SUBJECT(std::shared_ptr<QVTLiveStreamAudioDataDelegate>, liveStreamAudioDataDelegateSubject)

private:
    struct Incoming;
    using ApiHandler = void (QVTMessageCenter::*)(const Incoming&);
    using RecordPublisher = void (*)(QVTMessageCenter&, const UntypedValue&, const Incoming&);
    struct Tables;
    static const Tables& tables();
    template <class R, Subject<R> QVTMessageCenter::*S>
    static void publishRecord(QVTMessageCenter& center, const UntypedValue& record, const Incoming& in);

    void dispatch(const Incoming& in);
    void unhandled(const Incoming& in);
    // Out of line: the rare path of every record kind's publisher.
    [[gnu::noinline]] void logWrongRecord(const Incoming& in) const;

protected:
    // Passes a message on unmodelled, on both subjects.
    void publishUnhandled(const boost::json::object& message, bool teacherSide);

private:
    // Reads the route's record and hands it to its publisher; an unreadable record is logged and
    // dropped, never published empty.
    void publishRoute(const QVTStreamRoute& route, const Incoming& in);
    bool senderMayGive(const Incoming& in, std::string_view cmd) const;
    bool senderMayGive(const Incoming& in, const QVTStreamRoute& route) const;

    void handleFlat(const Incoming& in);
    void handleOnlineDoc(const Incoming& in);
    void handleDocStream(const Incoming& in);
    void handleFloatStream(const Incoming& in);
    void handleSubCamera(const Incoming& in);
    void handleBdCommand(const Incoming& in);
    void handleUserState(const Incoming& in);
    void handleAllUserStates(const Incoming& in);

    void publishPresence(const QVTStreamRoute& route, const Incoming& in);
    static void publishRemoveStream(QVTMessageCenter& center, const UntypedValue& record, const Incoming& in);
    static void publishPublishStream(QVTMessageCenter& center, const UntypedValue& record, const Incoming& in);
    static void publishBdInfo(QVTMessageCenter& center, const UntypedValue& record, const Incoming& in);
    static void publishRollCallHide(QVTMessageCenter& center, const UntypedValue& record, const Incoming& in);
    void publishSyncStates(const QVTLRSyncStates& states);
    void acknowledgeAuthorize(const boost::json::object& states, const std::string& userId);

};

#undef QVT_MESSAGE_CENTER_SUBJECT

}  // namespace qvt
