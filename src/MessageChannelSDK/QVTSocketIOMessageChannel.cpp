/*
 * Carries a room's control channel over Socket.IO as a numbered step machine: set up, connect,
 * authenticate, join, leave. doLoop() runs steps until one has to wait; socket events,
 * acknowledgements and timers then call it again with an outcome. nextState_ holds the step being
 * waited for, or 10 once joined, while currentState_ normally holds the step the latest run
 * entered at. Late callbacks are rejected by two counters: epoch_ changes when a connection is
 * lost or released, session_ when the room is left. In state 10 incoming events become records for
 * the delegate, and outgoing messages are wrapped, routed and reported through their callback.
 */
#include "MessageChannelSDK/QVTSocketIOMessageChannel.h"

#include "Base/Logging/LogRedactor.h"

#include "Base/Core/JSONUtils.h"
#include "Base/Core/StringUtils.h"
#include "MessageChannelSDK/MessageChannelLog.h"
#include "Base/Core/QVTJoinDeviceType.h"
#include "SocketIO/SocketIOClient.h"
#include "SocketIO/SocketLogger.h"
#include "SocketIO/SocketManager.h"

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <utility>

namespace qvt {

namespace json = boost::json;

namespace {

constexpr const char* kNamespace = "/control";

// An empty result means the item has no JSON form. That differs from an item that is JSON null,
// which comes back as a value holding null.
std::optional<json::value> itemJSON(const SocketValue& item) {
    json::value out;
    if (!item.toJSON(out)) return std::nullopt;
    return out;
}

// An event without arguments and a first item with no JSON form both give nullopt, so handlers
// need a single test for "nothing usable".
std::optional<json::value> firstItem(const SocketItems& items) {
    if (items.empty()) return std::nullopt;
    return itemJSON(items.front());
}

// The first item as a dictionary (an object, or JSON text holding one).
std::optional<json::object> firstDictionary(const SocketItems& items) {
    auto first = firstItem(items);
    if (!first) return std::nullopt;
    return qvt_dictionaryWithJSON(*first);
}

// The "message" member of the first item as a dictionary (an object, or JSON text holding one).
std::optional<json::object> firstItemMessage(const SocketItems& items) {
    // Both levels may be text or object: {"message":{"a":1}} and {"message":"{\"a\":1}"} lead to
    // the same dictionary {"a":1}.
    auto first = firstDictionary(items);
    if (!first) return std::nullopt;
    return qvt_dictionaryWithJSON(first->if_contains("message"));
}

// Items with no JSON form become null instead of being dropped, so positions survive: three items
// with an unconvertible second one give [a, null, c].
json::array toArray(const SocketItems& items) {
    json::array out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(itemJSON(item).value_or(json::value(nullptr)));
    return out;
}

// Starts from the standard error of the code and copies its user info, so domain, code and
// existing details stay as they are and just the failure reason is set on top.
QVTError errorWithReason(std::int64_t code, const std::string& reason) {
    QVTError base = messageChannelErrorWithCode(code);
    json::object info = base.userInfo();
    info["NSLocalizedFailureReason"] = reason;
    return QVTError(base.domain(), base.code(), std::move(info));
}

// Reports a send that was refused before it reached the socket. The callback may be empty, and it
// runs synchronously, so a caller can hear this outcome before its own send call has returned.
void notEmitted(const QVTMessageChannelCallback& callback) {
    if (callback) callback(QVTMessageChannelSendNotEmitted, {});
}

// Socket event and "mtype" of each send kind.
struct SendRoute {
    const char* type;
    const char* toOne;
    const char* toEveryone;
};

// Picks the route by send kind; nullptr for an unknown kind makes sendBuilt() refuse the message.
// A class message shows why type and event are separate: to one user it travels on the event
// "class", to everyone on the event "stream", yet its "mtype" is "class" both times. That is why
// doRecivedMessage() sorts by type and not by event. The routes are static, so the returned
// pointer stays valid.
const SendRoute* routeOf(std::uint64_t kind) {
    static const SendRoute stream{"stream", "stream", "stream"};
    static const SendRoute klass{"class", "class", "stream"};
    static const SendRoute callback{"callback", "fast_api", "fast_api"};
    static const SendRoute netQuality{"netquality", "netstate", "netstate"};
    switch (kind) {
    case QVTMessageChannelSendStream:
        return &stream;
    case QVTMessageChannelSendClass:
        return &klass;
    case QVTMessageChannelSendCallback:
        return &callback;
    case QVTMessageChannelSendNetQuality:
        return &netQuality;
    default:
        return nullptr;
    }
}

}  // namespace

// ---- making and ending ----

QVTSocketIOMessageChannel::QVTSocketIOMessageChannel(std::string server, QVTMessageRoomInfo roomInfo,
                                                     QVTMessageUser user)
    : QVTMessageChannel(std::move(server), std::move(roomInfo), std::move(user)),
      currentError_(messageChannelErrorWithCode(QVTMessageChannelErrorUnknown)) {
    // These reservations just avoid early reallocation; both containers may grow past them.
    pendingMessagesDuringRequestCache_.reserve(50);
    netDelayMessages_.reserve(20);
}

// The channel has to be owned by a shared_ptr from the start: its operations call
// shared_from_this(), which throws std::bad_weak_ptr without an owner, and its callbacks hold weak
// pointers that could not be locked.
std::shared_ptr<QVTSocketIOMessageChannel> QVTSocketIOMessageChannel::make(const std::string& server,
                                                                           const QVTMessageRoomInfo& roomInfo,
                                                                           const QVTMessageUser& user) {
    return std::shared_ptr<QVTSocketIOMessageChannel>(new QVTSocketIOMessageChannel(server, roomInfo, user));
}

// Releases timers and socket directly instead of going through leaveRoom(), because
// shared_from_this() throws once the last owner is gone. The delegate therefore gets no
// didLeaveRoom() when a channel is simply destroyed.
QVTSocketIOMessageChannel::~QVTSocketIOMessageChannel() {
    MC_LOG_INFO("QVTSocketIOMessageChannel dealloc");
    retryCall_.cancel();
    authorizeTimeout_.cancel();
    // Releasing the manager closes the connection; acknowledgements still pending end with "NO ACK".
    releaseSocket();
}

// ---- public operations ----

void QVTSocketIOMessageChannel::joinRoom() {
    auto self = shared_from_this();
    // joinAsked_ is false just while a connection opened ahead has no join behind it yet. Setting
    // it here makes the later steps run on and report failures, instead of stopping after the
    // connect or failing silently.
    if (!joinAsked_) {
        joinAsked_ = true;
        MC_LOG_INFO("QVTSocketIOMessageChannel joinRoom on the connection opened ahead, nextState:{}", nextState_);
        // Connected: the join goes on with the credentials. Still connecting: the connect's outcome
        // goes on like the join's own. Only the transport: the namespace connect goes first.
        if (nextState_ == 6 || std::exchange(transportOnly_, false)) doLoop(kSuccess, {});
        return;
    }
    // The plain path starts at set-up. doLoop() then runs steps 1 and 2 in this call and returns
    // while step 3 waits for the connect event.
    nextState_ = 1;
    doLoop(kSuccess, {});
}

void QVTSocketIOMessageChannel::connectAhead() {
    auto self = shared_from_this();
    // Upgrades a transport opened earlier: nextState_ is still 2, because doConnect() returned
    // before moving on. With the flag cleared, the same step now runs again and connects the
    // namespace.
    if (transportOnly_ && !joinAsked_) {
        MC_LOG_INFO("QVTSocketIOMessageChannel connectAhead on the transport opened ahead");
        transportOnly_ = false;
        doLoop(kSuccess, {});
        return;
    }
    // Opening ahead is allowed on a channel that is new or has been left: no step waiting, no
    // state reached, no manager, and no first join reported. Otherwise the call does nothing, so
    // it cannot disturb a join in progress or a reconnect.
    if (nextState_ != 0 || currentState_ != 0 || socketManager_ || !firstJoinRoom_) return;
    MC_LOG_INFO("QVTSocketIOMessageChannel connectAhead, roomInfo:{}", roomInfo().description());
    joinAsked_ = false;
    nextState_ = 1;
    doLoop(kSuccess, {});
}

void QVTSocketIOMessageChannel::openTransportAhead() {
    if (nextState_ != 0 || currentState_ != 0 || socketManager_ || !firstJoinRoom_) return;
    auto self = shared_from_this();
    MC_LOG_INFO("QVTSocketIOMessageChannel openTransportAhead");
    joinAsked_ = false;
    // With this flag doConnect() opens the engine and stops without leaving step 2. A later
    // connectAhead() or joinRoom() clears it and runs step 2 again for the namespace.
    transportOnly_ = true;
    nextState_ = 1;
    doLoop(kSuccess, {});
}

// Lets a connection opened ahead fail silently, since nobody has asked to join yet. True means the
// failure was absorbed and the caller must stop; false means a join is waiting and the failure has
// to be handled and reported. The states return to 0 and joinAsked_ to true, so the next
// joinRoom() takes the plain path from step 1 with a new socket.
bool QVTSocketIOMessageChannel::dropConnectionOpenedAhead() {
    if (joinAsked_) return false;
    MC_LOG_WARN("QVTSocketIOMessageChannel the connection opened ahead failed, nextState:{}", nextState_);
    joinAsked_ = true;
    transportOnly_ = false;
    retryCall_.cancel();
    authorizeTimeout_.cancel();
    releaseSocket();
    nextState_ = 0;
    currentState_ = 0;
    retryConnectCount_ = 0;
    return true;
}

void QVTSocketIOMessageChannel::leaveRoom() {
    auto self = shared_from_this();
    MC_LOG_INFO("QVTSocketIOMessageChannel leaveRoom, roomInfo:{}, user:{}", roomInfo().description(),
                user().description());
    // Works from whatever state the channel is in, because step 11 asks for no earlier step. While
    // nextState_ is 11 or 12, the disconnect and reconnect handlers ignore their events, so
    // leaving is not mistaken for a lost connection.
    nextState_ = 11;
    doLoop(kSuccess, {});
}

bool QVTSocketIOMessageChannel::reconnect() {
    MC_LOG_INFO("QVTSocketIOMessageChannel reconnect, roomInfo:{}, user:{}", roomInfo().description(),
                user().description());
    // One retry at a time: a second call while one is pending changes nothing.
    if (currentState_ == 3 && nextState_ == 0 && !retryCall_.isPending()) {
        doRetryConnectAfter(kRetryDelay);
        return true;
    }
    MC_LOG_WARN("QVTSocketIOMessageChannel reconnect currentState:{} nextState:{}{}", currentState_, nextState_,
                retryCall_.isPending() ? " retry already pending" : "");
    return false;
}

// ---- the step machine ----

void QVTSocketIOMessageChannel::doLoop(int returnCode, const SocketItems& data) {
    // Keeps the channel alive through the run, because steps call the delegate, which may drop the
    // last outside reference.
    auto self = shared_from_this();
    // Taken once per run, not per step. When the connect event arrives, currentState_ becomes 3
    // and stays 3 while the run continues through step 6 and ends waiting with nextState_ 7. The
    // retry and reconnect checks rely on this entry value.
    currentState_ = nextState_;
    bool firstPass = true;
    // The usual runs are 1, 2 and wait for 3; 3, 6 and wait for 7; 7, 8 and wait for 9; 9 and then
    // joined. A reconnect runs 5 and waits for 3 again; leaving runs 11 and 12. Each of these
    // passes through at most one step that reads returnCode and data, so one outcome is not judged
    // twice. A new step must keep that true.
    for (;;) {
        const std::uint64_t state = nextState_;
        int result;
        switch (state) {
        case 1:
            result = doInitSocket();
            break;
        case 2:
            result = doConnect();
            break;
        case 3:
            result = doConnectComplete(returnCode, data);
            break;
        case 5:
            result = doRecivedReconnect();
            break;
        case 6:
            result = doAuthorize();
            break;
        case 7:
            result = doAuthorizeComplete(returnCode, data);
            break;
        case 8:
            result = doJoinRoom();
            break;
        case 9:
            result = doJoinRoomComplete(returnCode, data);
            break;
        case 11:
            result = doLeaveRoom();
            break;
        case 12:
            result = doLeaveRoomComtelte();
            break;
        default:
            MC_LOG_ERROR("QVTSocketIOMessageChannel do loop in error state:{} returnCode:{}", state,
                         firstPass ? kFailure : kSuccess);
            return;
        }
        // A step may call the delegate or start a nested run, so nextState_ is read again here. A
        // value of 0 means the machine was stopped, and there is no step 0 to run.
        if (result != goOn || nextState_ == 0) return;
        firstPass = false;
    }
}

void QVTSocketIOMessageChannel::failJoinAtSetUp(const std::string& reason) {
    // Opened ahead: the join, when asked for, meets the same fault and reports it.
    if (dropConnectionOpenedAhead()) return;
    // Without a reason the standard set-up error is used; with one, the same code carries the text
    // as its failure reason. It must be stored before the report, which hands currentError_ to the
    // delegate.
    currentError_ = reason.empty() ? messageChannelErrorWithCode(QVTMessageChannelErrorInit)
                                   : errorWithReason(QVTMessageChannelErrorInit, reason);
    handleJoinRoomComplete(false, {});
}

int QVTSocketIOMessageChannel::doInitSocket() {
    // Set-up requires that releaseSocket() has run since the last connection. Creating a second
    // manager over a live one would replace the client while its callbacks still belong to the
    // current epoch.
    if (socketManager_ || socketClient_) {
        MC_LOG_ERROR("QVTSocketIOMessageChannel initSocketIO socketClient:{} socketManager:{} already existed",
                     static_cast<const void*>(socketClient_.get()), static_cast<const void*>(socketManager_.get()));
        failJoinAtSetUp("");
        return waitOrStop;
    }
    if (qvt_isBlankString(serverUrl())) {
        MC_LOG_ERROR("QVTSocketIOMessageChannel initSocketIO socketIOAddress isBlankString");
        failJoinAtSetUp("");
        return waitOrStop;
    }
    // A user or room the join request cannot describe would only get an empty "join_room" through.
    if (auto request = writeRecord(makeJoinRoomInfo()); !request) {
        const std::string reason = qvt_isBlankString(roomInfo().roomUUID())
                                       ? "the room has no id to join"
                                       : "user role " + std::to_string(user().role()) + " is not one of 1 to 6";
        MC_LOG_ERROR("QVTSocketIOMessageChannel initSocketIO cannot join: {}", reason);
        failJoinAtSetUp(reason);
        return waitOrStop;
    }
    QVTSocketOptions options;
    options.log = false;
    options.forceWebsockets = true;
    socketManager_ = QVTSocketManager::make(serverUrl(), options);
    socketClient_ = socketManager_->socketForNamespace(kNamespace);
    // Handlers are registered before step 2 connects, so no event of the new connection can arrive
    // without a listener.
    registerSocketIOEvents();
    nextState_ = 2;
    return goOn;
}

int QVTSocketIOMessageChannel::doConnect() {
    // The engine alone (its TCP and WebSocket handshakes); the namespace waits in this step.
    if (transportOnly_) {
        // nextState_ deliberately stays 2 here, so the next run enters this step again and goes on
        // to the namespace connect.
        if (socketManager_) socketManager_->connect();
        return waitOrStop;
    }
    // Set before the connect call, because the handlers for "connect" and "error" act just while
    // nextState_ is 3. An outcome delivered during the call itself would otherwise be ignored.
    nextState_ = 3;
    connectTimedOut_ = false;
    connectAttemptPending_ = true;
    // Numbers the attempt so its time-out can be told from that of an earlier one. If attempt 1
    // fails by an error and attempt 2 is running when the first timer fires, the captured 1 does
    // not match 2 and the timer is ignored.
    const std::uint64_t attempt = ++connectAttempt_;
    if (!socketClient_) {
        connectAttemptPending_ = false;
        return doConnectComplete(kFailure, {});
    }
    // Joined already (the namespace came up while a retry was pending): nothing will announce it again.
    if (socketClient_->status() == QVTSocketIOStatus::connected) return doConnectComplete(kSuccess, {});
    std::weak_ptr<QVTSocketIOMessageChannel> weak = weak_from_this();
    socketClient_->connectWithTimeoutAfter(kConnectTimeout, [weak, attempt] {
        if (auto self = weak.lock()) self->onConnectTimeout(attempt);
    });
    return waitOrStop;
}

void QVTSocketIOMessageChannel::onConnectTimeout(std::uint64_t attempt) {
    MC_LOG_WARN("QVTSocketIOMessageChannel connect timeout");
    // Each attempt has its own time-out; one of an earlier attempt says nothing about this one.
    if (nextState_ != 3 || attempt != connectAttempt_ || !connectAttemptPending_) {
        MC_LOG_ERROR("QVTSocketIOMessageChannel nextState not match on connect timeout=={}", nextState_);
        return;
    }
    // A time-out is one failed attempt like any other: retried while retries remain.
    connectTimedOut_ = true;
    currentError_ = messageChannelErrorWithCode(QVTMessageChannelErrorConnectTimeout);
    doLoop(kFailure, {});
}

int QVTSocketIOMessageChannel::doConnectComplete(int returnCode, const SocketItems& data) {
    // The first outcome of an attempt closes it. An error and a time-out of the same attempt
    // therefore count as one failure, not two.
    connectAttemptPending_ = false;
    if (returnCode == kSuccess) {
        retryConnectCount_ = 0;
        nextState_ = 6;
        // Opened ahead: it waits there for the join.
        return joinAsked_ ? goOn : waitOrStop;
    }
    if (dropConnectionOpenedAhead()) return waitOrStop;
    // Counts retries, not attempts: if kMaxConnectRetries were 3, the failures of the first
    // attempt and of retries 1 and 2 would each schedule another, and the fourth failure would
    // give up. The count is cleared by a successful connect, by leaving, and when a connection
    // opened ahead is dropped.
    if (retryConnectCount_ < kMaxConnectRetries) {
        ++retryConnectCount_;
        // While the retry timer runs, nextState_ is 0 and currentState_ is still the entry step.
        // The timer checks for exactly 0 and 3 before it acts, so anything that moves the machine
        // in the meantime cancels the retry in effect.
        nextState_ = 0;
        currentError_ = messageChannelErrorWithCode(connectTimedOut_ ? QVTMessageChannelErrorConnectTimeout
                                                                     : QVTMessageChannelErrorConnectFailed);
        doRetryConnectAfter(kRetryDelay);
        return waitOrStop;
    }
    nextState_ = 0;
    if (!connectTimedOut_) currentError_ = messageChannelErrorWithCode(QVTMessageChannelErrorConnectRetryFailed);
    // Given up: nothing may go on reconnecting in the background, and a later reconnect starts afresh.
    releaseSocket();
    handleJoinRoomComplete(false, data);
    return waitOrStop;
}

void QVTSocketIOMessageChannel::doRetryConnectAfter(TimeInterval seconds) {
    // Replacing the pending call keeps a single retry timer alive at a time.
    retryCall_.cancel();
    std::weak_ptr<QVTSocketIOMessageChannel> weak = weak_from_this();
    // The session is captured because leaving and joining again could bring the same object back
    // to matching state numbers. A timer from the earlier stay must not start a connect in the new
    // one.
    retryCall_ = dispatchAfter(seconds, [weak, session = session_] {
        auto self = weak.lock();
        if (!self || self->session_ != session) return;
        if (self->nextState_ == 11 || self->nextState_ == 12) return;
        if (self->nextState_ != 0 || self->currentState_ != 3) return;
        // After the channel gave up, its client is gone: start from the first step.
        self->nextState_ = self->socketClient_ ? 2 : 1;
        MC_LOG_INFO("QVTSocketIOMessageChannel doRetryConnect");
        self->doLoop(kSuccess, {});
    });
}

// Runs when the client announces that it is reconnecting by itself. The socket is kept, and the
// new epoch makes answers still due from the lost connection count as stale. Step 3 then waits for
// the "connect" event, after which authentication and join are repeated.
int QVTSocketIOMessageChannel::doRecivedReconnect() {
    ++epoch_;
    authorizeTimeout_.cancel();
    // No attempt of this class is running now, so errors the client reports during its own
    // reconnecting are just logged by onConnectError() and use up no retries.
    connectAttemptPending_ = false;
    currentError_ = messageChannelErrorWithCode(QVTMessageChannelErrorDisconnected);
    // Set before the delegate is told, so a delegate that calls leaveRoom() from disconnected()
    // has the last word on the state.
    nextState_ = 3;
    if (auto delegate = lockDelegate()) delegate->disconnected(currentError_);
    return waitOrStop;
}

int QVTSocketIOMessageChannel::doAuthorize() {
    json::object request;
    request["room"] = roomInfo().roomUUID();
    request["instid"] = roomInfo().appID();
    // One credential is sent: a token that is not blank wins, then the code. With neither, an
    // empty token goes out and the verdict is left to the server.
    if (!qvt_isBlankString(user().token())) request["token"] = user().token();
    else if (!qvt_isBlankString(user().code())) request["code"] = user().code();
    else request["token"] = "";
    // Set before anything is emitted, because emitMessage() can report "not emitted"
    // synchronously, and that callback acts just in state 7.
    nextState_ = 7;

    std::weak_ptr<QVTSocketIOMessageChannel> weak = weak_from_this();
    const std::uint64_t epoch = epoch_;
    // A server that never answers must not hold the join for ever.
    authorizeTimeout_.cancel();
    authorizeTimeout_ = dispatchAfter(kAuthorizeTimeout, [weak, epoch] {
        auto self = weak.lock();
        if (!self || self->epoch_ != epoch || self->nextState_ != 7) return;
        MC_LOG_WARN("QVTSocketIOMessageChannel authenticate got no verdict in {} s", kAuthorizeTimeout);
        self->doLoop(kFailure, {});
    });
    earlyJoin_.reset();
    emitMessage("authenticate", {SocketValue(json::value(std::move(request)))}, kAckTimeout,
                [weak, epoch](std::uint64_t result, const SocketItems&) {
                    auto self = weak.lock();
                    // Other results are ignored here: the verdict arrives as the "authenticated"
                    // or "unauthenticated" event, not as this acknowledgement. If neither comes,
                    // the timer above ends the wait.
                    if (!self || result != QVTMessageChannelSendNotEmitted) return;
                    if (self->epoch_ != epoch || self->nextState_ != 7) return;
                    self->doLoop(kFailure, {});
                });
    // The server handles a connection's events in order, so "join_room" may go right behind the
    // credentials instead of a round trip later; it is taken only once the verdict is good.
    if (nextState_ == 7 && epoch_ == epoch && socketClient_) {
        // Stored before emitting, so an answer that comes back during the call finds a place to be
        // kept. A request that cannot be written clears it again, and step 8 then tries once more
        // and reports the error.
        earlyJoin_ = EarlyJoin{epoch, false, 0, {}};
        if (emitJoinRoom()) earlyJoin_.reset();
    }
    return waitOrStop;
}

int QVTSocketIOMessageChannel::doAuthorizeComplete(int returnCode, const SocketItems& data) {
    authorizeTimeout_.cancel();
    MC_LOG_INFO("QVTSocketIOMessageChannel doAuthorizeComplete errorCode:{}, callbackData={}", returnCode,
                describe(data));
    if (returnCode == kSuccess) {
        nextState_ = 8;
        return goOn;
    }
    nextState_ = 0;
    // Forgets the join sent along with the credentials, so its answer, if it still comes, matches
    // neither state 7 nor state 9 and is dropped.
    earlyJoin_.reset();
    currentError_ = messageChannelErrorWithCode(QVTMessageChannelErrorAuthorize);
    handleJoinRoomComplete(false, data);
    return waitOrStop;
}

QVTMCJoinRoomInfo QVTSocketIOMessageChannel::makeJoinRoomInfo() const {
    QVTMCJoinRoomInfo info;
    info.roomID = roomInfo().roomUUID();
    info.roomType = roomInfo().roomType();
    info.userID = user().uid();
    info.userName = user().name();
    info.avatar = user().avatar();
    info.userRole = user().role();
    info.deviceType = QVTJoinDeviceType();
    // The play mode depends on the room status alone: an ended class gives 2, every other status
    // gives 1.
    info.playMode = roomInfo().roomStatus() == QVTClassStatusEnded ? 2 : 1;
    info.history = true;
    info.extraInfo = extraJoinRoomInfo();
    // Group id and name stay unset when empty, which keeps "no group" distinct from a group whose
    // id is an empty string.
    if (!roomInfo().groupId().empty()) info.groupId = roomInfo().groupId();
    if (!roomInfo().grougName().empty()) info.groupName = roomInfo().grougName();
    return info;
}

int QVTSocketIOMessageChannel::doJoinRoom() {
    // The epoch must match, because a join sent over an earlier connection says nothing about this
    // one. The record is moved into a local and cleared first, since finishing the join starts a
    // nested run that may call the delegate and change the members.
    if (earlyJoin_ && earlyJoin_->epoch == epoch_) {
        auto early = std::move(*earlyJoin_);
        earlyJoin_.reset();
        // Step 9 has to be set before finishJoinAnswer(), which calls doLoop() and depends on
        // nextState_ naming the completion step. That nested run does the rest, so this step then
        // returns waitOrStop.
        nextState_ = 9;
        // Still out: its answer comes to step 9 like that of a join sent now.
        if (!early.answered) return waitOrStop;
        if (early.result == QVTMessageChannelSendAcknowledged && !ackRefusalCode(early.items)) {
            finishJoinAnswer(early.result, early.items);
            return waitOrStop;
        }
        // Answered before the verdict and not taken (a service that looked at it before the
        // credentials): asked again now that they are good.
        MC_LOG_WARN("QVTSocketIOMessageChannel join_room sent with the credentials was not taken, sending it again");
    }
    nextState_ = 9;
    // An error here means the request could not be written and nothing was sent, so no answer will
    // ever arrive to move step 9. The failure is therefore reported at once.
    if (auto error = emitJoinRoom()) {
        MC_LOG_ERROR("QVTSocketIOMessageChannel doJoinRoom cannot write the request: {}", *error);
        nextState_ = 0;
        currentError_ = errorWithReason(QVTMessageChannelErrorInit, *error);
        handleJoinRoomComplete(false, {});
    }
    return waitOrStop;
}

// Returns the writing error, or nullopt once the request was passed to emitMessage(). Nullopt does
// not prove that it was sent: "not emitted" comes through onJoinAnswer() like any other result,
// possibly before this method returns.
std::optional<std::string> QVTSocketIOMessageChannel::emitJoinRoom() {
    auto request = writeRecord(makeJoinRoomInfo());
    if (!request) return request.error();
    std::weak_ptr<QVTSocketIOMessageChannel> weak = weak_from_this();
    const std::uint64_t epoch = epoch_;
    emitMessage("join_room", {SocketValue(json::value(std::move(*request)))}, kAckTimeout,
                [weak, epoch](std::uint64_t result, const SocketItems& items) {
                    if (auto self = weak.lock()) self->onJoinAnswer(epoch, result, items);
                });
    return std::nullopt;
}

void QVTSocketIOMessageChannel::onJoinAnswer(std::uint64_t epoch, std::uint64_t result, const SocketItems& items) {
    // The same callback serves both kinds of join. In state 7 the answer belongs to the join sent
    // with the credentials and is parked; in state 9 it completes the join, whether that was sent
    // early or in step 8. Any other state or epoch makes it stale.
    if (epoch_ == epoch && nextState_ == 7 && earlyJoin_ && earlyJoin_->epoch == epoch) {
        // Before the verdict: kept until the credentials are judged.
        earlyJoin_->answered = true;
        earlyJoin_->result = result;
        earlyJoin_->items = items;
        return;
    }
    if (epoch_ != epoch || nextState_ != 9) {
        // An answer for a join that is over (left, refused, or the connection it went out on is gone).
        MC_LOG_ERROR("QVTSocketIOMessageChannel do loop in error state:{} returnCode:{}", nextState_,
                     result == 0 ? kSuccess : kFailure);
        return;
    }
    finishJoinAnswer(result, items);
}

void QVTSocketIOMessageChannel::finishJoinAnswer(std::uint64_t result, const SocketItems& items) {
    if (result == QVTMessageChannelSendAcknowledged) {
        // An answer that carries a code other than 0 is the service refusing the join.
        if (const auto refused = ackRefusalCode(items)) {
            MC_LOG_ERROR("QVTSocketIOMessageChannel join refused, code:{}", *refused);
            currentError_ = errorWithReason(QVTMessageChannelErrorAuthorize, "join refused: code " + std::to_string(*refused));
            doLoop(kFailure, items);
            return;
        }
        doLoop(kSuccess, items);
    } else {
        // Everything short of an acknowledgement ends as a join time-out, including a request that
        // was not emitted.
        currentError_ = messageChannelErrorWithCode(QVTMessageChannelErrorJoinTimeout);
        doLoop(kFailure, items);
    }
}

int QVTSocketIOMessageChannel::doJoinRoomComplete(int returnCode, const SocketItems& data) {
    if (returnCode != kSuccess) {
        nextState_ = 0;
        handleJoinRoomComplete(false, data);
        return waitOrStop;
    }
    // Both states are set by hand: events are accepted when nextState_ is 10, sends when
    // currentState_ is 10, and doLoop() had left currentState_ at 9.
    nextState_ = 10;
    currentState_ = 10;
    // A first join has missed nothing, so live messages pass at once. A later join asks for what
    // was sent while it was away and holds live ones until then. This must run before
    // handleJoinRoomComplete(), which clears firstJoinRoom_.
    if (firstJoinRoom_) setRequestedCachedMessage(true);
    else requestCachedMessage();
    requestHistoryMessage();
    handleJoinRoomComplete(true, data);
    return waitOrStop;
}

// No leave request is emitted; the next step closes the connection.
int QVTSocketIOMessageChannel::doLeaveRoom() {
    MC_LOG_INFO("QVTSocketIOMessageChannel doLeaveRoom");
    nextState_ = 12;
    return goOn;
}

int QVTSocketIOMessageChannel::doLeaveRoomComtelte() {
    MC_LOG_INFO("QVTSocketIOMessageChannel doLeaveRoomComplete");
    // Raised first, so callbacks released by closing the socket, and any delivery loop still on
    // the stack, see that their session is over.
    ++session_;
    retryCall_.cancel();
    authorizeTimeout_.cancel();
    releaseSocket();
    firstJoinRoom_ = true;
    joinAsked_ = true;
    nextState_ = 0;
    currentState_ = 0;
    retryConnectCount_ = 0;
    connectAttemptPending_ = false;
    anchorMessageUUID_.clear();
    streamMessageIndex_ = 0;
    // False empties the held messages without delivering them, so nothing from the room just left
    // reaches the delegate.
    setRequestedCachedMessage(false);
    pingBeginDate_.reset();
    pendingMessagesDuringRequestCache_.clear();
    recivedMessagesOrder_.clear();
    recivedMessagesUUID_.clear();
    netDelayMessages_.clear();
    // Reported once the channel is as new, so the delegate may join again from here.
    if (auto delegate = lockDelegate()) delegate->didLeaveRoom();
    return waitOrStop;
}

void QVTSocketIOMessageChannel::releaseSocket() {
    ++epoch_;
    connectAttemptPending_ = false;
    // The members are emptied before the old client is touched, so code reached during the
    // shutdown finds no client and cannot use a half-closed one. Handlers are removed before
    // disconnecting, otherwise this deliberate close could come back as a "disconnect" event and
    // be handled as a lost connection.
    auto client = std::move(socketClient_);
    auto manager = std::move(socketManager_);
    socketClient_.reset();
    socketManager_.reset();
    if (client) {
        client->removeAllHandlers();
        if (client->status() != QVTSocketIOStatus::disconnected) client->disconnect();
    }
}

// ---- reports ----

void QVTSocketIOMessageChannel::handleJoinRoomComplete(bool success, const SocketItems& data) {
    // The delegate is called several times below and may release the channel in any of those
    // calls.
    auto self = shared_from_this();
    auto first = firstDictionary(data);
    const auto* inner = first ? first->if_contains("data") : nullptr;
    // The acknowledgement's user list names who is already in; handed up before the join completes
    // so that the first commands after it are judged with it.
    if (success && inner && inner->is_object()) {
        if (auto delegate = lockDelegate()) delegate->received(QVTMessageChannelMessageJoinAck, *inner);
    }
    auto delegate = lockDelegate();
    // The first outcome, good or bad, goes to didJoinRoom(). Later outcomes go to reconnected() or
    // reconnectFailed() until leaving sets the flag again, so a success after a failed first join
    // is reported as a reconnect. The flag is cleared before the call, in case the delegate acts
    // from inside it.
    if (firstJoinRoom_) {
        firstJoinRoom_ = false;
        if (delegate) delegate->didJoinRoom(success ? std::nullopt : std::optional<QVTError>(currentError_));
    } else if (delegate) {
        if (success) delegate->reconnected();
        else delegate->reconnectFailed(currentError_);
    }
    // The count is taken from "data" when present, whether or not the join succeeded, and is
    // reported after the outcome. The delegate is fetched again because the calls above may have
    // changed it.
    if (!inner || !inner->is_object() || !inner->get_object().contains("onlinecounts")) return;
    auto count = readRecord<QVTMCOnlineCountMessage>(*inner);
    if (count && (delegate = lockDelegate())) delegate->received(QVTMessageChannelMessageOnlineCount, *count);
}

// ---- events ----

void QVTSocketIOMessageChannel::registerSocketIOEvents() {
    // The channel owns the client and the client stores these handlers, so a strong reference here
    // would form a cycle and the channel would never be destroyed. The captured this is used
    // during registration alone.
    std::weak_ptr<QVTSocketIOMessageChannel> weak = weak_from_this();
    // A handler that runs only while the machine waits in `state`; otherwise the event is logged.
    auto inState = [this, weak](const char* event, std::uint64_t state, const char* logName, std::uint32_t level,
                                std::function<void(QVTSocketIOMessageChannel&, const SocketItems&)> action) {
        socketClient_->on(event, [weak, state, logName, level, action](const SocketItems& items,
                                                                       const QVTSocketAckEmitter&) {
            auto self = weak.lock();
            if (!self) return;
            // This check makes late or repeated events harmless to the machine: a second
            // "authenticated" finds nextState_ already past 7 and does not run a step twice.
            if (self->nextState_ != state) {
                if (logName) {
                    QVT_LOG_STATEMENT(QVTMessageChannelLogger::sharedLogger(), true, level,
                                      "QVTSocketIOMessageChannel nextState not match on {}=={}", logName,
                                      self->nextState_);
                }
                return;
            }
            action(*self, items);
        });
    };
    auto always = [this, weak](const char* event, std::function<void(QVTSocketIOMessageChannel&, const SocketItems&)> action) {
        socketClient_->on(event, [weak, action](const SocketItems& items, const QVTSocketAckEmitter&) {
            if (auto self = weak.lock()) action(*self, items);
        });
    };

    inState("connect", 3, "kQVTSocketIOEventTypeConnectSuccessed", kLogFlagInfo,
            [](QVTSocketIOMessageChannel& c, const SocketItems& items) { c.doLoop(kSuccess, items); });
    inState("connect_failed", 3, "kQVTSocketIOEventTypeConnectFailed", kLogFlagError,
            [](QVTSocketIOMessageChannel& c, const SocketItems& items) { c.doLoop(kFailure, items); });
    // The client reports a refused namespace or a connection that could not be opened as "error".
    always("error", [](QVTSocketIOMessageChannel& c, const SocketItems& items) { c.onConnectError(items); });
    always("disconnect", [](QVTSocketIOMessageChannel& c, const SocketItems& items) { c.onDisconnect(items); });
    always("reconnect", [](QVTSocketIOMessageChannel& c, const SocketItems& items) {
        if (c.nextState_ == 11 || c.nextState_ == 12) {
            MC_LOG_WARN("QVTSocketIOMessageChannel nextState not match on kQVTSocketIOEventTypeReconnect=={}",
                        c.nextState_);
            return;
        }
        if (c.dropConnectionOpenedAhead()) return;
        // Step 5 can be entered from any state but leaving, because the loss of a connection can
        // interrupt every other step. The failure code passed along is not read by that step.
        c.nextState_ = 5;
        c.doLoop(kFailure, items);
    });
    inState("authenticated", 7, "kQVTSocketIOEventTypeAuthorizeSuccessed", kLogFlagInfo,
            [](QVTSocketIOMessageChannel& c, const SocketItems& items) { c.doLoop(kSuccess, items); });
    inState("unauthenticated", 7, "kQVTSocketIOEventTypeAuthorizeFailed", kLogFlagError,
            [](QVTSocketIOMessageChannel& c, const SocketItems& items) { c.doLoop(kFailure, items); });
    inState("stream", 10, "kQVTSocketIOEventTypeStreamMessages", kLogFlagError,
            [](QVTSocketIOMessageChannel& c, const SocketItems& items) { c.handleStreamMessage(items); });
    inState("join_room", 10, "kQVTSocketIOEventTypeJoinRoom", kLogFlagError,
            [](QVTSocketIOMessageChannel& c, const SocketItems& items) {
                c.handleUserNotice<QVTMCJoinRoomMessage>(items, &QVTMessageChannelDelegate::userJoinRoom);
            });
    inState("leave_room", 10, "kQVTSocketIOEventTypeLeaveRoom", kLogFlagError,
            [](QVTSocketIOMessageChannel& c, const SocketItems& items) {
                c.handleUserNotice<QVTMCLeaveRoomMessage>(items, &QVTMessageChannelDelegate::userLeaveRoom);
            });
    inState("offline", 10, "kQVTSocketIOEventTypeOffline", kLogFlagInfo,
            [](QVTSocketIOMessageChannel& c, const SocketItems& items) {
                c.handleUserNotice<QVTMCUserOfflineMessage>(items, &QVTMessageChannelDelegate::userOffline);
            });
    inState("force_exit", 10, "kQVTSocketIOEventTypeConnectExisted", kLogFlagError,
            [](QVTSocketIOMessageChannel& c, const SocketItems&) {
                if (auto delegate = c.lockDelegate()) delegate->received(QVTMessageChannelMessageForceExit, std::monostate{});
            });
    inState("award", 10, "kQVTSocketIOEventTypeAwardMsg", kLogFlagInfo,
            [](QVTSocketIOMessageChannel& c, const SocketItems& items) {
                auto message = firstItemMessage(items);
                if (!message) return;
                auto award = readRecord<QVTMCAwardMessage>(*message);
                if (!award) return;
                if (auto delegate = c.lockDelegate()) delegate->received(QVTMessageChannelMessageAward, *award);
            });
    inState("redEnvelope", 10, "kQVTSocketIOEventTypeRedPacketMsg", kLogFlagInfo,
            [](QVTSocketIOMessageChannel& c, const SocketItems& items) {
                // Red packets may come again and again: neither held nor checked against delivered uuids.
                auto message = firstItemMessage(items);
                if (!message) return;
                auto packet = readRecord<QVTMCMessage>(*message);
                if (!packet) return;
                if (auto delegate = c.lockDelegate()) delegate->received(QVTMessageChannelMessageRedPacket, *packet);
            });
    inState("netstate", 10, "kQVTSocketIOEventTypeNetstate", kLogFlagInfo,
            [](QVTSocketIOMessageChannel& c, const SocketItems& items) { c.handleNetstate(items); });
    inState("online_counts", 10, "kQVTSocketIOEventTypeOnlineCounts", kLogFlagInfo,
            [](QVTSocketIOMessageChannel& c, const SocketItems& items) {
                auto first = firstItem(items);
                if (!first) return;
                auto count = readRecord<QVTMCOnlineCountMessage>(*first);
                if (!count) return;
                if (auto delegate = c.lockDelegate()) delegate->received(QVTMessageChannelMessageOnlineCount, *count);
            });
    always("ping", [](QVTSocketIOMessageChannel& c, const SocketItems&) { c.pingBeginDate_ = monotonicNow(); });
    always("pong", [](QVTSocketIOMessageChannel& c, const SocketItems&) {
        // A pong without a noted ping is ignored, and the ping time is cleared after use, so each
        // ping yields at most one sample.
        if (!c.pingBeginDate_) return;
        const TimeInterval elapsed = std::max<TimeInterval>(0, monotonicNow() - *c.pingBeginDate_);
        // Seconds become whole milliseconds by truncation: 0.0427 s gives 42. The lower bound of 0
        // matters because converting a negative value to an unsigned integer is undefined.
        const auto delay = static_cast<std::uint64_t>(elapsed * 1000);
        c.netDelayMessages_.push_back(delay);
        c.pingBeginDate_.reset();
        if (auto delegate = c.lockDelegate()) delegate->updateNetDelay(delay);
    });
    inState("streamservicetype", 10, nullptr, kLogFlagInfo,
            [](QVTSocketIOMessageChannel& c, const SocketItems& items) { c.handleStreamServiceType(items); });
    always("room_expired", [](QVTSocketIOMessageChannel& c, const SocketItems& items) {
        QVTMessageChannelPayload payload;
        // Without a usable first item the payload keeps its default, so the delegate still learns
        // that the room has expired.
        if (auto first = firstItem(items)) payload = std::move(*first);
        if (auto delegate = c.lockDelegate()) delegate->received(QVTMessageChannelMessageRoomExpired, payload);
    });
}

void QVTSocketIOMessageChannel::onConnectError(const SocketItems& items) {
    // An "error" event counts as a failed connect just while an attempt is open. Errors at other
    // times, such as during the client's own reconnecting, are logged and leave the machine alone.
    if (nextState_ != 3 || !connectAttemptPending_) {
        MC_LOG_INFO("QVTSocketIOMessageChannel socket error:{}", describe(items));
        return;
    }
    MC_LOG_WARN("QVTSocketIOMessageChannel connect failed:{}", describe(items));
    doLoop(kFailure, items);
}

void QVTSocketIOMessageChannel::onDisconnect(const SocketItems& items) {
    if (nextState_ == 11 || nextState_ == 12) return;
    if (dropConnectionOpenedAhead()) return;
    // The namespace is closed for good (by the server, or the manager gave up): this client will
    // never come back, so drop it and let reconnect start again from the first step.
    const bool active = nextState_ != 0 || currentState_ == 10 || retryCall_.isPending();
    MC_LOG_WARN("QVTSocketIOMessageChannel disconnected for good in state:{} nextState:{} data:{}", currentState_,
                nextState_, describe(items));
    retryCall_.cancel();
    authorizeTimeout_.cancel();
    releaseSocket();
    nextState_ = 0;
    // Together with nextState_ 0 this forms the pair that reconnect() accepts. The client is gone
    // by then, so the retry begins at step 1.
    currentState_ = 3;
    if (!active) return;
    currentError_ = messageChannelErrorWithCode(QVTMessageChannelErrorDisconnected);
    handleJoinRoomComplete(false, items);
}

template <class Notice>
void QVTSocketIOMessageChannel::handleUserNotice(const SocketItems& items,
                                                 void (QVTMessageChannelDelegate::*report)(const QVTMessageUser&)) {
    // Shared by the join, leave and offline notices, which differ in record type and in the
    // delegate method passed as report. A notice whose record cannot be read, for example with a
    // blank user id or an unknown role, is dropped without a call.
    auto first = firstItem(items);
    if (!first) return;
    auto notice = readRecord<Notice>(*first);
    if (!notice) return;
    std::string avatar;
    // Of the three records just the join notice has an avatar member, so the access must be
    // compiled for that type alone; a plain if would not compile for the others.
    if constexpr (std::is_same_v<Notice, QVTMCJoinRoomMessage>) avatar = notice->avatar;
    const QVTMessageUser who = QVTMessageUser::messageUserWithUser(
        QVTUser::initWithUIDToken(notice->userID, std::string(), notice->userName, avatar, notice->userRole));
    if (auto delegate = lockDelegate()) ((*delegate).*report)(who);
}

void QVTSocketIOMessageChannel::handleNetstate(const SocketItems& items) {
    // One event carries two kinds of content, told apart by "mtype". For "netquality" the inner
    // message is read into a record, for "streamtalker" the whole item is passed on as it came,
    // and other types are ignored.
    auto first = firstItem(items);
    if (!first || !first->is_object()) return;
    const auto* mtype = first->get_object().if_contains("mtype");
    if (!mtype || !mtype->is_string()) return;
    if (mtype->get_string() == "netquality") {
        auto message = qvt_dictionaryWithJSON(first->get_object().if_contains("message"));
        if (!message) return;
        auto quality = readRecord<QVTMCNetQualityMessage>(*message);
        if (!quality) return;
        if (auto delegate = lockDelegate()) delegate->received(QVTMessageChannelMessageNetQuality, *quality);
    } else if (mtype->get_string() == "streamtalker") {
        if (auto delegate = lockDelegate()) delegate->received(QVTMessageChannelMessageStreamTalker, *first);
    }
}

void QVTSocketIOMessageChannel::handleStreamServiceType(const SocketItems& items) {
    auto first = firstItem(items);
    if (!first || !first->is_object()) return;
    const auto* message = first->get_object().if_contains("message");
    if (!message || !message->is_object()) return;
    const auto* lesson = message->get_object().if_contains("lessonid");
    const auto* data = message->get_object().if_contains("data");
    // The notice must name this room; one for another lesson is ignored. Both "lessonid" and
    // "data" have to be strings, and unlike the stream messages "message" must be an object, not
    // JSON text.
    if (!lesson || !lesson->is_string() || lesson->get_string() != roomInfo().roomUUID()) return;
    if (!data || !data->is_string()) return;
    if (auto delegate = lockDelegate())
        delegate->received(QVTMessageChannelMessageStreamService, std::string(data->get_string()));
}

// ---- stream messages, missed messages and history ----

void QVTSocketIOMessageChannel::handleStreamMessage(const SocketItems& items) {
    auto dictionary = firstDictionary(items);
    auto message = dictionary ? readRecord<QVTMCMessage>(*dictionary) : RecordResult<QVTMCMessage>::failure("none");
    if (!message) {
        MC_LOG_ERROR("QVTSocketIOMessageChannel handleStreamMessage failed to modeling message");
        return;
    }
    // Copies of missed messages pass even while live ones are held, so they reach the delegate
    // first. A live message arriving before the request for missed ones is finished waits, which
    // keeps older messages ahead of newer ones.
    if (requestedCachedMessage_ || message->cache) {
        doRecivedMessage(std::move(*message));
        return;
    }
    // The same uuid is held once. Delivered uuids are checked later in doRecivedMessage(), so both
    // checks are needed to cover both places a repeat can turn up.
    const bool held = std::any_of(pendingMessagesDuringRequestCache_.begin(), pendingMessagesDuringRequestCache_.end(),
                                  [&](const QVTMCMessage& m) { return m.uuid == message->uuid; });
    if (!held) pendingMessagesDuringRequestCache_.push_back(std::move(*message));
}

void QVTSocketIOMessageChannel::doRecivedMessage(const std::optional<QVTMCMessage>& message) {
    // The single gate for live, missed, held and history messages. A uuid delivered by one route
    // is refused on the others, so overlapping answers do not reach the delegate twice.
    if (!message || recivedMessagesUUID_.contains(message->uuid)) {
        MC_LOG_WARN("QVTSocketIOMessageChannel doRecivedMessage message invalid:{}",
                    message ? message->description() : std::string("(null)"));
        return;
    }
    // Remembered before the delegate hears it, so a delegate that re-enters sees it as delivered.
    rememberDelivered(message->uuid);
    const std::string& type = message->type.value_or("");
    std::uint64_t messageType = 0;
    if (type == "class") {
        messageType = QVTMessageChannelMessageClass;
    } else if (type == "stream") {
        messageType = QVTMessageChannelMessageStream;
        // The anchor is the point from which missed messages are requested after a reconnect.
        // Copies flagged as cached do not move it.
        if (!message->cache) anchorMessageUUID_ = message->uuid;
    }
    // A message of another type is still remembered as seen, but goes no further.
    if (messageType == 0) return;
    if (auto delegate = lockDelegate()) delegate->received(messageType, *message);
}

void QVTSocketIOMessageChannel::rememberDelivered(const std::string& uuid) {
    // The set answers lookups and the queue keeps arrival order; both must hold the same uuids.
    // With a window of 3, adding d after a, b and c removes a from both, so a repeat of a would
    // then be delivered again.
    if (!recivedMessagesUUID_.insert(uuid).second) return;
    recivedMessagesOrder_.push_back(uuid);
    if (recivedMessagesOrder_.size() > kDeliveredWindow) {
        recivedMessagesUUID_.erase(recivedMessagesOrder_.front());
        recivedMessagesOrder_.pop_front();
    }
}

void QVTSocketIOMessageChannel::setRequestedCachedMessage(bool requested) {
    requestedCachedMessage_ = requested;
    // The held list is taken out before delivery, since a delegate may cause the member to change
    // while the loop runs. The flag is already set, so messages arriving meanwhile go straight
    // through.
    auto held = std::move(pendingMessagesDuringRequestCache_);
    pendingMessagesDuringRequestCache_.clear();
    if (!requested) return;
    auto self = shared_from_this();
    const std::uint64_t session = session_;
    for (auto& message : held) {
        // A delegate that leaves while hearing one of them ends the delivery.
        if (session_ != session) return;
        doRecivedMessage(std::move(message));
    }
}

void QVTSocketIOMessageChannel::requestCachedMessage() {
    setRequestedCachedMessage(false);
    // Without an anchor there is no message to ask from, so holding ends at once.
    if (qvt_isBlankString(anchorMessageUUID_)) {
        setRequestedCachedMessage(true);
        return;
    }
    json::object request;
    request["uuid"] = anchorMessageUUID_;
    std::weak_ptr<QVTSocketIOMessageChannel> weak = weak_from_this();
    const std::uint64_t epoch = epoch_;
    emitMessage("cache_message", {SocketValue(json::value(std::move(request)))}, kAckTimeout,
                [weak, epoch](std::uint64_t, const SocketItems&) {
                    // The result is not looked at: even a time-out or a failed emit ends the
                    // holding, as live messages would otherwise stay stuck. An answer from an
                    // earlier connection is ignored, because the later join made its own request.
                    auto self = weak.lock();
                    if (!self || self->epoch_ != epoch) return;
                    self->setRequestedCachedMessage(true);
                });
}

void QVTSocketIOMessageChannel::requestHistoryMessage() {
    std::weak_ptr<QVTSocketIOMessageChannel> weak = weak_from_this();
    const std::uint64_t session = session_;
    emitMessage("history_message", {SocketValue(json::value(json::object()))}, kAckTimeout,
                [weak, session](std::uint64_t result, const SocketItems& items) {
                    auto self = weak.lock();
                    // Guarded by session and not by epoch: history belongs to the room, so an
                    // answer stays useful after a change of connection but not after leaving. The
                    // list is expected under "data" and "history_list".
                    if (!self || self->session_ != session || result != QVTMessageChannelSendAcknowledged) return;
                    auto first = firstDictionary(items);
                    const auto* data = first ? first->if_contains("data") : nullptr;
                    const auto* list = data && data->is_object() ? data->get_object().if_contains("history_list") : nullptr;
                    if (!list || !list->is_array()) {
                        MC_LOG_ERROR("QVTSocketIOMessageChannel handleHistoryMessages parse callbackData failed!");
                        return;
                    }
                    const json::array history = list->get_array();
                    for (const auto& element : history) {
                        // Checked for every element, because the delegate may leave the room while
                        // hearing the one before.
                        if (self->session_ != session) return;
                        auto dictionary = qvt_dictionaryWithJSON(element);
                        std::optional<QVTMCMessage> message;
                        if (dictionary) message = readRecord<QVTMCMessage>(*dictionary).toOptional();
                        self->doRecivedMessage(message);
                    }
                });
}

// ---- sending ----

void QVTSocketIOMessageChannel::send(std::uint64_t kind, const std::string& toUser, const QVTMessageObject& message,
                                     QVTMessageChannelCallback callback) {
    // A blank target must be refused, since an empty "targetid" on the wire means a broadcast and
    // a private message would go to everyone.
    if (qvt_isBlankString(toUser)) {
        MC_LOG_ERROR("QVTSocketIOMessageChannel send to a blank user, kind:{}", kind);
        notEmitted(callback);
        return;
    }
    sendBuilt(kind, toUser, false, message, false, std::move(callback));
}

void QVTSocketIOMessageChannel::broadcast(std::uint64_t kind, const QVTMessageObject& message, bool serverStorage,
                                          QVTMessageChannelCallback callback) {
    sendBuilt(kind, std::string(), true, message, serverStorage, std::move(callback));
}

void QVTSocketIOMessageChannel::sendBuilt(std::uint64_t kind, const std::string& target, bool toEveryone,
                                          const QVTMessageObject& message, bool save,
                                          QVTMessageChannelCallback callback) {
    // Raised before the checks below, so a refused message uses up its number and the indexes on
    // the wire may have gaps.
    ++streamMessageIndex_;
    QVTMCMessage built;
    built.userID = user().uid();
    built.userRole = user().role();
    built.targetUserID = toEveryone ? std::string() : target;
    if (message.json()) built.subMessage = json::serialize(*message.json());
    built.index = streamMessageIndex_;
    // User, role, index and time form the id: user "42" with role 2, sending message 3 at
    // 1700000000.6, gives "42_2_3_1700000000". The index keeps messages sent at the same time
    // apart.
    built.uuid = fmt::format("{}_{}_{}_{}", user().uid(), user().role(), streamMessageIndex_,
                             static_cast<std::uint64_t>(unixTime()));
    // Just broadcasts can ask the server to store them.
    built.save = toEveryone ? save : false;
    const SendRoute* route = routeOf(kind);
    if (!route) {
        MC_LOG_ERROR("stringType is nil");
        notEmitted(callback);
        return;
    }
    if (!message.json()) {
        MC_LOG_ERROR("QVTSocketIOMessageChannel send kind:{} has no JSON to send", kind);
        notEmitted(callback);
        return;
    }
    built.type = route->type;
    sendMessage(built, toEveryone ? route->toEveryone : route->toOne, std::move(callback));
}

void QVTSocketIOMessageChannel::sendMessage(const QVTMCMessage& message, const std::string& messageType,
                                            QVTMessageChannelCallback callback) {
    // Messages sent before the join or during a reconnect are refused, not queued: currentState_
    // leaves 10 as soon as step 5 is entered. The caller decides whether to send again.
    if (currentState_ != 10 || !socketClient_) {
        MC_LOG_WARN("QVTSocketIOMessageChannel sendMessage not joined, currentState:{} dropped:{}", currentState_,
                    message.uuid);
        notEmitted(callback);
        return;
    }
    auto object = writeRecord(message);
    if (!object) {
        MC_LOG_ERROR("QVTSocketIOMessageChannel sendMessage {}", object.error());
        notEmitted(callback);
        return;
    }
    std::weak_ptr<QVTSocketIOMessageChannel> weak = weak_from_this();
    // Shared, so the message and the caller's callback live until the acknowledgement or its
    // time-out, independent of the channel.
    auto waiting = std::make_shared<QVTSocketIOWatingMessage>(QVTSocketIOWatingMessage{message, std::move(callback), messageType});
    emitMessage(messageType, {SocketValue(json::value(std::move(*object)))}, kSendAckTimeout,
                [weak, waiting, session = session_](std::uint64_t result, const SocketItems& items) {
                    // An acknowledged message on the "stream" event also becomes the anchor, so
                    // after a reconnect missed messages are requested from there. The session
                    // check keeps a late answer from setting an anchor in a channel that has since
                    // been left.
                    if (result == QVTMessageChannelSendAcknowledged && waiting->messageType == "stream") {
                        auto self = weak.lock();
                        if (self && self->session_ == session) self->anchorMessageUUID_ = waiting->message.uuid;
                    }
                    // The caller hears the outcome even when the channel is gone by then.
                    if (waiting->callback) waiting->callback(result, toArray(items));
                });
}

// Reduces every outcome to one of three results: not emitted, no acknowledgement, acknowledged.
// The callback may be null, and it may run before this method returns when there is no client or
// the emit is not registered.
void QVTSocketIOMessageChannel::emitMessage(const std::string& event, SocketItems items, TimeInterval timeout,
                                            AckResultCallback callback) {
    auto finish = [callback](std::uint64_t result, const SocketItems& items) {
        if (callback) callback(result, items);
    };
    if (!socketClient_) {
        finish(QVTMessageChannelSendNotEmitted, {});
        return;
    }
    const bool registered = socketClient_->emitWithAck(event, items).timingOutAfter(
        timeout, QVTAckOutcomeCallback([finish](QVTAckOutcome outcome, const SocketItems& answer) {
            switch (outcome) {
            case QVTAckOutcome::notEmitted:
                finish(QVTMessageChannelSendNotEmitted, {});
                return;
            case QVTAckOutcome::timedOut:
                finish(QVTMessageChannelSendNoAck, answer);
                return;
            case QVTAckOutcome::acknowledged:
                break;
            }
            // An empty answer still counts as acknowledged; callers then get no items.
            if (answer.empty()) {
                MC_LOG_ERROR("QVTSocketIOMessageChannel emitAck callbackData is nil");
                finish(QVTMessageChannelSendAcknowledged, {});
                return;
            }
            // The client can report a missing acknowledgement as an ordinary answer whose first
            // item is the text kNoAck. It has to be recognised here, or a lost message would pass
            // for a delivered one.
            const bool noAck = answer.front().isJSON() && answer.front().json().is_string() &&
                               answer.front().json().get_string() == kNoAck;
            finish(noAck ? QVTMessageChannelSendNoAck : QVTMessageChannelSendAcknowledged, answer);
        }));
    if (!registered) finish(QVTMessageChannelSendNotEmitted, {});
}

void QVTSocketIOMessageChannel::sendStreamTalkerMessage(const QVTMessageObject& payload, const std::string& toUser) {
    if (qvt_isBlankString(toUser)) return;
    if (!payload.json()) {
        MC_LOG_ERROR("QVTSocketIOMessageChannel sendStreamTalkerMessage has no JSON to send");
        return;
    }
    // The client would drop it anyway; not emitting keeps its "not connected" error away from the
    // connect machinery.
    if (!socketClient_ || socketClient_->status() != QVTSocketIOStatus::connected) {
        MC_LOG_INFO("QVTSocketIOMessageChannel sendStreamTalkerMessage not connected, dropped");
        return;
    }
    json::object message;
    message["message"] = json::serialize(*payload.json());
    // These messages stay outside the numbered series: index and the third part of the uuid are 0
    // and streamMessageIndex_ is untouched. No callback is passed, so the result is not reported.
    message["uuid"] = fmt::format("{}_{}_0_{}", user().uid(), user().role(), static_cast<std::uint64_t>(unixTime()));
    message["index"] = 0;
    message["mtype"] = "streamtalker";
    message["save"] = "0";
    message["targetid"] = toUser;
    emitMessage("netstate", {SocketValue(json::value(std::move(message)))}, kAckTimeout, nullptr);
}

// ---- delay ----

QVTMCNetNetDelayMessage QVTSocketIOMessageChannel::getLastDurationNetDelayMessage() {
    QVTMCNetNetDelayMessage summary;
    // Samples of 40, 60 and 110 ms give a maximum of 110 and an average of 70. With no samples
    // both stay 0, which also avoids a division by zero.
    if (!netDelayMessages_.empty()) {
        double sum = 0;
        for (auto sample : netDelayMessages_) {
            summary.maxNetDelay = std::max(summary.maxNetDelay, sample);
            sum += static_cast<double>(sample);
        }
        summary.avgNetDelay = static_cast<float>(sum / static_cast<double>(netDelayMessages_.size()));
    }
    // Reading empties the samples, so each call covers the time since the last one and two readers
    // would take samples from each other.
    netDelayMessages_.clear();
    return summary;
}

// ---- log text ----

std::string QVTSocketIOMessageChannel::scrub(std::string text) const {
    // Works on the credential values themselves, so the user's token and code are masked wherever
    // they occur in the text, whatever key they stand under.
    for (const std::string* secret : {&user().token(), &user().code()}) LogRedactor::maskSecretValue(text, *secret);
    return text;
}

std::string QVTSocketIOMessageChannel::describe(const SocketItems& items) const {
    // Text made from socket items should be logged through here, since an answer from the server
    // may repeat what was sent to it, credentials included.
    return scrub(redactSecrets(describeItems(items)));
}

}  // namespace qvt
