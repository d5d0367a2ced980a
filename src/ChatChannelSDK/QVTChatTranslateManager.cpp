/*
 * Turns raw chat socket events into typed delegate calls, and typed requests into socket emits
 * whose answers come back through callbacks. Incoming events pass through handlers registered on
 * the current socket, which read the first item into a small record and report the result.
 * Requests go out through emitMessage, which yields one code for an acknowledgement and another
 * for none; the notice, ban list and history requests then read the answer itself to tell success
 * from refusal. Both directions share the current socket, so a socket has to be set before
 * registerSocketEvents is called, and each new socket needs its own registration.
 */
#include "ChatChannelSDK/QVTChatTranslateManager.h"

#include "Base/Core/QVTUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/JSON/RecordDefine.h"
#include "ChatChannelSDK/ChatChannelLog.h"
#include "ChatChannelSDK/QVTCHCRecords.h"
#include "Platform/Runtime/MainQueue.h"
#include "SocketIO/SocketLogger.h"

#include <algorithm>
#include <vector>

namespace qvt {

namespace {

// What the readers take from the chat server's events and answers.
struct QVTCHCUserEvent {
    std::optional<std::string> userid;
    std::optional<std::string> username;
    // Kept as raw JSON and passed unchanged to translateUserRoleWithRoleString, which does the
    // mapping.
    boost::json::value role;
};
// QVT_FIELD ties a member to the JSON key of the same name, so renaming a member here changes what
// is read from the server.
QVT_RECORD(QVTCHCUserEvent, QVT_FIELD(userid), QVT_FIELD(username), QVT_FIELD(role))

struct QVTCHCTextEvent {
    std::optional<std::string> message;
};
QVT_RECORD(QVTCHCTextEvent, QVT_FIELD(message))

struct QVTCHCUnspeakEvent {
    std::optional<std::string> targetid;
    std::optional<std::string> message;
};
QVT_RECORD(QVTCHCUnspeakEvent, QVT_FIELD(targetid), QVT_FIELD(message))

struct QVTCHCNoticeAnswer {
    std::int64_t code = 0;
    std::optional<std::string> message;
};
// The text sits one level down, inside "data", so it is bound by a path instead of by the member's
// own name.
QVT_RECORD(QVTCHCNoticeAnswer, QVT_FIELD(code), field(&Self::message, "data.message"))

struct QVTCHCUnspeakListAnswer {
    std::int64_t code = 0;
    // User ids under a ban; the entry "0" stands for everyone.
    std::vector<std::string> banned;
};
QVT_RECORD(QVTCHCUnspeakListAnswer, QVT_FIELD(code), field(&Self::banned, "data.message"))

struct QVTCHCHistoryAnswer {
    std::int64_t code = 0;
    bool nextPage = false;
    std::optional<boost::json::array> historyList;
    std::optional<std::string> lastId;
};
QVT_RECORD(QVTCHCHistoryAnswer, QVT_FIELD(code), field(&Self::nextPage, "data.next_page"),
           field(&Self::historyList, "data.history_list"), field(&Self::lastId, "data.last_id"))

constexpr std::uint64_t kCodeOK = 0;
constexpr std::uint64_t kCodeNoAck = 1;
// Produced locally by sendMessageWithInfo before anything is emitted; it is not a server answer.
constexpr std::uint64_t kCodeTooSoon = 2;
constexpr std::uint64_t kCodeRefused = 3;

// A missing acknowledgement arrives as a one-item list holding the kNoAck string. The size check
// comes first so that an empty list is not indexed and a longer answer is not taken for a
// time-out.
bool isNoAck(const SocketItems& items) {
    return items.size() == 1 && items[0].isJSON() && items[0].json() == boost::json::string_view(kNoAck);
}

// The pointer refers into the given items and must not outlive them. It is null for an empty list,
// for a first item that is not JSON and for JSON that is not an object.
const boost::json::object* firstObject(const SocketItems& items) {
    if (items.empty() || !items[0].isJSON()) return nullptr;
    return items[0].json().if_object();
}

// Log text for socket items goes through here so that secrets are redacted; new log lines should
// use it as well.
std::string describe(const SocketItems& items) { return redactSecrets(describeItems(items)); }

// Reads the record from the first item; none when there is no object to read.
template <class T>
std::optional<T> readFirst(const SocketItems& items) {
    const auto* object = firstObject(items);
    if (!object) return std::nullopt;
    auto record = readRecord<T>(*object);
    if (!record) return std::nullopt;
    return std::move(*record);
}

// The result code of an answer: 1 without an acknowledgement, 3 for a refusal or an answer with no
// object to read, else 0.
template <class Answer>
std::uint64_t answerCode(const SocketItems& items, std::optional<Answer>& answer) {
    // This test has to precede the read: kNoAck is a string, not an object, so a time-out would
    // otherwise count as a refusal. Callers may dereference the answer once the code is 0, because
    // that result is reached only with a record present.
    if (isNoAck(items)) return kCodeNoAck;
    answer = readFirst<Answer>(items);
    if (!answer) {
        CHC_LOG_ERROR("QVTChatTranslateManager answer without a readable item, callbackData={}", describe(items));
        return kCodeRefused;
    }
    // The server's own number is not passed on: an answer with code 0 gives 0, while one with code
    // 403 gives 3.
    return answer->code == 0 ? kCodeOK : kCodeRefused;
}

boost::json::array itemsArray(const SocketItems& items) {
    boost::json::array out;
    if (itemsToJSON(items, out)) return out;
    // A failed conversion may leave some items behind, so the array is emptied before it is
    // rebuilt item by item. An item that cannot be converted becomes null, which keeps positions
    // intact: three items with a bad second one give [first, null, third].
    out.clear();
    for (const auto& item : items) {
        boost::json::value v;
        if (!item.toJSON(v)) v = nullptr;
        out.push_back(std::move(v));
    }
    return out;
}

std::optional<std::string> percentDecoded(const std::optional<std::string>& text) {
    // Absent text stays absent, so a caller can tell it from an empty string.
    if (!text) return std::nullopt;
    return qvt_deCodeURL(*text);
}

QVTUser userFromEvent(const SocketItems& items) {
    QVTUser user;
    // With no readable object the default user is returned, and the join, leave and offline
    // handlers still report it. Name and id are set only when the event carries them, but the role
    // is translated either way.
    if (auto event = readFirst<QVTCHCUserEvent>(items)) {
        if (event->username) user.setName(event->username);
        if (event->userid) user.setUid(event->userid);
        user.setRole(QVTCHCUtils::translateUserRoleWithRoleString(event->role));
    }
    return user;
}

}  // namespace

std::shared_ptr<QVTChatTranslateManager> QVTChatTranslateManager::init() {
    // The object must be owned by a shared_ptr from the start, since registerSocketEvents uses
    // weak_from_this; without an owner that pointer would be empty and the handlers would drop
    // their events.
    return std::shared_ptr<QVTChatTranslateManager>(new QVTChatTranslateManager());
}

QVTChatTranslateManager::~QVTChatTranslateManager() { CHC_LOG_INFO("QVTChatTranslateManager dealloc"); }

// ---- server events ----

void QVTChatTranslateManager::registerSocketEvents() {
    if (!socketClient_) return;
    std::weak_ptr<QVTChatTranslateManager> weak = weak_from_this();
    // Held weakly because the socket stores these handlers; a strong reference would make the
    // socket keep itself alive.
    std::weak_ptr<QVTSocketIOClient> source = socketClient_;
    auto handler = [weak, source](void (QVTChatTranslateManager::*handle)(const SocketItems&)) {
        return [weak, source, handle](const SocketItems& items, const QVTSocketAckEmitter&) {
            // The strong reference lasts for the whole call, so a delegate may let go of the
            // manager while it is being notified.
            auto self = weak.lock();
            // Ignores late events of a replaced socket: once socket B has taken the place of A, an
            // event from A no longer matches socketClient_ and is dropped.
            if (!self || self->socketClient_ != source.lock()) return;
            ((*self).*handle)(items);
        };
    };
    socketClient_->on("join_room", handler(&QVTChatTranslateManager::handleJoinRoomMessage));
    socketClient_->on("leave_room", handler(&QVTChatTranslateManager::handleLeaveRoomMessage));
    socketClient_->on("offline", handler(&QVTChatTranslateManager::handleOfflineMessage));
    socketClient_->on("message", handler(&QVTChatTranslateManager::handleCommonMessage));
    socketClient_->on("notice", handler(&QVTChatTranslateManager::handleNoticeMessage));
    socketClient_->on("unspeak", handler(&QVTChatTranslateManager::handleUnspeakMessage));
}

void QVTChatTranslateManager::handleJoinRoomMessage(const SocketItems& items) {
    CHC_LOG_INFO("QVTChatTranslateManager handleJoinRoomMessage,callbackData={}", describe(items));
    const QVTUser user = userFromEvent(items);
    if (auto delegate = delegate_.lock()) delegate->chatTranslateManagerUserJoinRoom(*this, user);
}

void QVTChatTranslateManager::handleLeaveRoomMessage(const SocketItems& items) {
    CHC_LOG_INFO("QVTChatTranslateManager handleLeaveRoomMessage,callbackData={}", describe(items));
    const QVTUser user = userFromEvent(items);
    if (auto delegate = delegate_.lock()) delegate->chatTranslateManagerUserLeaveRoom(*this, user);
}

void QVTChatTranslateManager::handleOfflineMessage(const SocketItems& items) {
    CHC_LOG_INFO("QVTChatTranslateManager handleOfflineMessage,callbackData={}", describe(items));
    const QVTUser user = userFromEvent(items);
    if (auto delegate = delegate_.lock()) delegate->chatTranslateManagerUserOffline(*this, user);
}

void QVTChatTranslateManager::handleCommonMessage(const SocketItems& items) {
    CHC_LOG_INFO("QVTChatTranslateManager handleCommonMessage,callbackData={}", describe(items));
    // Stays empty when there is no item or it cannot be converted; the delegate is called even
    // then and has to handle an absent message.
    std::optional<boost::json::value> message;
    if (!items.empty()) {
        boost::json::value v;
        if (items[0].toJSON(v)) message = std::move(v);
    }
    if (auto delegate = delegate_.lock()) delegate->chatTranslateManagerReceivedChatMessage(*this, message);
}

void QVTChatTranslateManager::handleNoticeMessage(const SocketItems& items) {
    CHC_LOG_INFO("QVTChatTranslateManager handleNoticeMessage,callbackData={}", describe(items));
    std::optional<std::string> notice;
    if (auto event = readFirst<QVTCHCTextEvent>(items)) notice = percentDecoded(event->message);
    if (auto delegate = delegate_.lock()) delegate->chatTranslateManagerReceiveNoticeMessage(*this, notice);
}

void QVTChatTranslateManager::handleUnspeakMessage(const SocketItems& items) {
    CHC_LOG_INFO("QVTChatTranslateManager handleUnspeakMessage,callbackData={}", describe(items));
    const auto event = readFirst<QVTCHCUnspeakEvent>(items);
    // Unlike the other handlers, this one reports nothing when the event is unreadable, because
    // without a target it cannot tell whether the current user is affected.
    if (!event || !event->targetid) return;
    const bool everyone = *event->targetid == "0";
    // A ban or lift aimed at another user is not ours to report.
    if (!everyone && *event->targetid != user_.uid()) return;
    // Only "enable" means a ban; another word or a missing message is reported as a lift. For user
    // "17", target "0" with "enable" gives banned and everyone both true, while target "17" with
    // "disable" gives both false.
    const bool banned = event->message && *event->message == "enable";
    if (auto delegate = delegate_.lock())
        delegate->chatTranslateManagerCurrentUserBeUnspeakedBanEveryone(*this, banned, everyone);
}

// ---- requests ----

void QVTChatTranslateManager::requestNoticeWithCallback(QVTChatNoticeCallback callback) {
    CHC_LOG_INFO("QVTChatTranslateManager requestNotice");
    boost::json::object request{{"trace_id", QVTUtils::traceId()}};
    emitMessage("get_notice", {SocketValue(boost::json::value(std::move(request)))},
                [callback](std::uint64_t, const SocketItems& items) {
                    std::optional<QVTCHCNoticeAnswer> answer;
                    // The code passed in by emitMessage is left unnamed, as it only tells whether
                    // an acknowledgement came. answerCode works it out again from the items and
                    // adds the refusal case.
                    const std::uint64_t code = answerCode(items, answer);
                    if (code == kCodeNoAck) {
                        CHC_LOG_ERROR("QVTChatTranslateManager requestNotice timeout");
                    } else {
                        CHC_LOG_INFO("QVTChatTranslateManager handleHistoryNoticeMessage,callbackData={}",
                                     describe(items));
                    }
                    if (!callback) return;
                    if (code != kCodeOK) callback(code, std::nullopt);
                    else callback(code, percentDecoded(answer->message));
                });
}

void QVTChatTranslateManager::requestCurrentUserUnSpeakStatusWithCallback(QVTChatUnSpeakStatusCallback callback) {
    CHC_LOG_INFO("QVTChatTranslateManager requestCurrentUserUnSpeakStatus");
    boost::json::object request{{"trace_id", QVTUtils::traceId()}};
    // The answer is read with the user of the moment of asking, even if the manager is gone by then.
    emitMessage("unspeak_list", {SocketValue(boost::json::value(std::move(request)))},
                [callback, uid = user_.uid()](std::uint64_t, const SocketItems& items) {
                    std::optional<QVTCHCUnspeakListAnswer> answer;
                    const std::uint64_t code = answerCode(items, answer);
                    if (code == kCodeNoAck) CHC_LOG_ERROR("QVTChatTranslateManager requestCurrentUserUnSpeakStatus timeout");
                    if (!callback) return;
                    if (code != kCodeOK) {
                        // The false here only fills the argument; the ban status is unknown unless
                        // the code is 0.
                        callback(code, false);
                        return;
                    }
                    const auto& ids = answer->banned;
                    // Either entry is enough: for uid "17", both ["0"] and ["12", "17"] give true,
                    // while ["12"] gives false.
                    const bool banned = std::find(ids.begin(), ids.end(), "0") != ids.end() ||
                                        std::find(ids.begin(), ids.end(), uid) != ids.end();
                    callback(code, banned);
                });
}

void QVTChatTranslateManager::requestHistoryMessageWithMessageId(const std::string& messageId,
                                                                 QVTChatHistoryCallback callback) {
    CHC_LOG_INFO("QVTChatTranslateManager requestHistoryMessageWithMessageId:{}", messageId);
    boost::json::object request{{"msgid", messageId}, {"trace_id", QVTUtils::traceId()}};
    emitMessage("history_message", {SocketValue(boost::json::value(std::move(request)))},
                [callback, messageId](std::uint64_t, const SocketItems& items) {
                    std::optional<QVTCHCHistoryAnswer> answer;
                    const std::uint64_t code = answerCode(items, answer);
                    if (code == kCodeNoAck)
                        CHC_LOG_ERROR("QVTChatTranslateManager requestHistoryMessageTimeoutWithMessageId:{}", messageId);
                    if (!callback) return;
                    if (code != kCodeOK) {
                        callback(code, false, std::nullopt, std::nullopt);
                        return;
                    }
                    // Even with code 0 the list and the last id may be absent, so the receiver has
                    // to check both.
                    callback(code, answer->nextPage, answer->historyList, answer->lastId);
                });
}

void QVTChatTranslateManager::sendMessageWithInfo(const boost::json::object& info, QVTChatSendCallback callback) {
    const TimeInterval now = monotonicNow();
    // The first send passes because no time is stored yet. A gap exactly equal to the interval is
    // still refused: if the interval were 1 s, after a send at 10.0 one at 11.0 would be refused
    // and one at 11.1 would pass.
    if (lastSendMessageTime_ && now - *lastSendMessageTime_ <= kMinSendInterval) {
        // Runs before this method returns, unlike the callback of an emitted message that finds no
        // socket, which comes on a later turn.
        if (callback) callback(kCodeTooSoon, std::nullopt);
        return;
    }
    // Stored only for sends that get through the check, so refused tries do not prolong the wait.
    // It is set before the emit, so a message that is never acknowledged counts too.
    lastSendMessageTime_ = now;
    // Always a chat message: the text a user typed never becomes a ban command.
    emitMessage("message", {SocketValue(boost::json::value(info))},
                [callback](std::uint64_t code, const SocketItems& items) {
                    // The code is only 0 or 1 here; a refusal by the server is not turned into 3,
                    // so the caller has to look for it in the array.
                    if (callback) callback(code, itemsArray(items));
                });
}

void QVTChatTranslateManager::sendUnSpeakMessageWithInfo(const boost::json::object& info,
                                                         QVTChatUnSpeakCallback callback) {
    CHC_LOG_INFO("QVTChatTranslateManager sendUnSpeakMessageWithInfo");
    // Success means that the server acknowledged the command; the content of its answer is not
    // examined.
    emitMessage("unspeak", {SocketValue(boost::json::value(info))}, [callback](std::uint64_t code, const SocketItems&) {
        if (code != kCodeOK) CHC_LOG_ERROR("QVTChatTranslateManager sendUnSpeakMessageWithInfo error");
        if (callback) callback(code, code == kCodeOK);
    });
}

void QVTChatTranslateManager::emitMessage(const std::string& event, const SocketItems& items, EmitCallback callback) {
    CHC_LOG_DEBUG("QVTChatTranslateManager emit {} {}", event, describe(items));
    // Shared by both paths below, so a time-out and a missing socket look the same to the
    // requester: code 1 with the single kNoAck item.
    QVTAckCallback done = [callback](const SocketItems& answer) {
        if (callback) callback(isNoAck(answer) ? kCodeNoAck : kCodeOK, answer);
    };
    // A true result leaves the answer to the socket client. Otherwise the failure is posted to the
    // main queue, not delivered directly, so the callback does not run inside the caller's own
    // request.
    if (socketClient_ && socketClient_->emitWithAck(event, items).timingOutAfter(kAckTimeout, done)) return;
    // No socket (none could be made, or the lost one was let go): no acknowledgement, on the next turn.
    dispatchMain([done] { done({SocketValue(kNoAck)}); });
}

}  // namespace qvt
