/*
 * Takes one user into and out of the chat room with a state machine over a socket: connect,
 * authenticate, join, and later leave. Calls, socket events, acknowledgements and timers set or
 * check nextState_ and then enter doLoop, which runs the step of that state. A step returning 0
 * lets the loop go on to the next state at once; any other value ends the run, and the machine
 * waits for the next trigger. attempt_ tells an awaited answer from a late one, and currentError_
 * carries the reason of a failure to the delegate reports.
 */
#include "ChatChannelSDK/QVTChatConnectManager.h"

#include "Base/Core/QVTJoinDeviceType.h"
#include "Base/Core/QVTUtils.h"
#include "Base/Core/StringUtils.h"
#include "ChatChannelSDK/ChatChannelLog.h"
#include "ChatChannelSDK/QVTCHCRecords.h"
#include "ChatChannelSDK/QVTChatChannelError.h"
#include "SocketIO/SocketLogger.h"

#include <boost/json/serialize.hpp>

namespace qvt {

namespace {

// True only for a single JSON item equal to kNoAck, the mark of an acknowledgement that never
// came. An empty answer, or one with several items, counts as a real reply.
bool isNoAck(const SocketItems& items) {
    return items.size() == 1 && items[0].isJSON() && items[0].json() == boost::json::string_view(kNoAck);
}

// Server answers end up in the log, so their text passes through redactSecrets first. A step
// started by a timer has no data and shows as "(null)".
std::string describe(const std::optional<SocketItems>& data) {
    return data ? redactSecrets(describeItems(*data)) : "(null)";
}

}  // namespace

QVTChatConnectManager::QVTChatConnectManager(QVTRoomInfo roomInfo, QVTUser user)
    : roomInfo_(std::move(roomInfo)), user_(std::move(user)) {}

// The manager has to be owned by a shared_ptr before any operation runs: doLoop calls
// shared_from_this, and the timers and handlers are built on weak_from_this.
std::shared_ptr<QVTChatConnectManager> QVTChatConnectManager::initWithRoomInfo(QVTRoomInfo roomInfo, QVTUser user) {
    return std::shared_ptr<QVTChatConnectManager>(new QVTChatConnectManager(std::move(roomInfo), std::move(user)));
}

QVTChatConnectManager::~QVTChatConnectManager() {
    retryCall_.cancel();
    authorizeTimeout_.cancel();
    CHC_LOG_INFO("QVTChatConnectManager dealloc");
}

// ---- socket events ----

void QVTChatConnectManager::registerSocketEvents() {
    if (!socketClient_) return;
    // The socket stores the handlers and the manager holds the socket, so strong references here
    // would form a cycle that keeps both alive.
    std::weak_ptr<QVTChatConnectManager> weak = weak_from_this();
    std::weak_ptr<QVTSocketIOClient> source = socketClient_;
    // Runs `body` for an event of the socket the manager still uses; a socket it let go of is ignored.
    auto handler = [weak, source](auto body) {
        return [weak, source, body](const SocketItems& items, const QVTSocketAckEmitter&) {
            auto self = weak.lock();
            if (!self || self->socketClient_ != source.lock()) return;
            body(*self, items);
        };
    };

    socketClient_->on("connect", handler([](QVTChatConnectManager& self, const SocketItems& items) {
        // Accepted only while a connection is awaited. A "reconnect" event puts the state back to
        // ConnectComplete, so the "connect" that follows leads through authentication and join
        // once more.
        if (self.nextState_ == QVTChatConnectStateConnectComplete) {
            self.doLoop(0, items);
        } else {
            CHC_LOG_INFO("QVTChatConnectManager nextState not match on kQVTChannelEventTypeConnectSuccessed=={}",
                         self.nextState_);
        }
    }));
    socketClient_->on("connect_failed", handler([](QVTChatConnectManager& self, const SocketItems& items) {
        // Result 2 takes doConnectComplete into its failure branch, which either schedules a retry
        // or gives up.
        if (self.nextState_ == QVTChatConnectStateConnectComplete) {
            self.doLoop(2, items);
        } else {
            CHC_LOG_ERROR("QVTChatConnectManager nextState not match on kQVTChannelEventTypeConnectFailed=={}",
                          self.nextState_);
        }
    }));
    socketClient_->on("authenticated", handler([](QVTChatConnectManager& self, const SocketItems& items) {
        if (self.nextState_ == QVTChatConnectStateAuthorizeComplete) {
            self.doLoop(0, items);
        } else {
            CHC_LOG_INFO("QVTChatConnectManager nextState not match on kQVTChannelEventTypeAuthorizeSuccessed=={}",
                         self.nextState_);
        }
    }));
    socketClient_->on("disconnect", handler([](QVTChatConnectManager& self, const SocketItems& items) {
        CHC_LOG_INFO("QVTChatConnectManager socketDisConnect");
        // The leave disconnects the socket itself.
        if (self.nextState_ == QVTChatConnectStateLeaveRoom || self.nextState_ == QVTChatConnectStateLeaveRoomComplete)
            return;
        // A lost connection overrides whatever was awaited. With the state changed, a join
        // acknowledgement still under way no longer matches and is dropped.
        self.nextState_ = QVTChatConnectStateReceivedDisconnect;
        self.doLoop(2, items);
    }));
    socketClient_->on("reconnect", handler([](QVTChatConnectManager& self, const SocketItems& items) {
        if (self.nextState_ == QVTChatConnectStateLeaveRoom || self.nextState_ == QVTChatConnectStateLeaveRoomComplete) {
            CHC_LOG_WARN("QVTChatConnectManager nextState not match on kQVTChannelEventTypeReconnect=={}",
                         self.nextState_);
            return;
        }
        self.nextState_ = QVTChatConnectStateReceivedReconnect;
        self.doLoop(2, items);
    }));
    socketClient_->on("unauthenticated", handler([](QVTChatConnectManager& self, const SocketItems& items) {
        if (self.nextState_ == QVTChatConnectStateAuthorizeComplete) {
            self.doLoop(2, items);
        } else {
            CHC_LOG_ERROR("QVTChatConnectManager nextState not match on kQVTChannelEventTypeAuthorizeFailed=={}",
                          self.nextState_);
        }
    }));
    socketClient_->on("reconnecting", handler([](QVTChatConnectManager& self, const SocketItems&) {
        CHC_LOG_INFO("QVTChatConnectManager reconnecting");
        self.handleReconnectingMessage();
    }));
}

// ---- operations ----

void QVTChatConnectManager::joinRoom() {
    CHC_LOG_INFO("QVTChatConnectManager joinRoom, roomInfo:{}, user:{}", roomInfo_.description(), user_.description());
    // Timers of an earlier run go first; a pending retry would otherwise start another connect in
    // the middle of this join.
    retryCall_.cancel();
    authorizeTimeout_.cancel();
    nextState_ = QVTChatConnectStateConnect;
    doLoop(0, std::nullopt);
}

void QVTChatConnectManager::leaveRoom() {
    CHC_LOG_INFO("QVTChatConnectManager leaveRoom, roomInfo:{}, user:{}", roomInfo_.description(),
                 user_.description());
    retryCall_.cancel();
    authorizeTimeout_.cancel();
    // Set whatever the state was before. Until the leave ends, a "disconnect", a "reconnect" or a
    // late retry sees a leave state and starts nothing.
    nextState_ = QVTChatConnectStateLeaveRoom;
    doLoop(0, std::nullopt);
}

bool QVTChatConnectManager::reconnect() {
    CHC_LOG_INFO("QVTChatConnectManager reconnect, roomInfo:{}, user:{}", roomInfo_.description(),
                 user_.description());
    // Idle after the connect phase gave up, or after the connection was lost.
    const bool gaveUp = currentState_ == QVTChatConnectStateConnectComplete ||
                        currentState_ == QVTChatConnectStateReceivedDisconnect;
    // currentState_ holds the state the last run began in, so this also matches while an automatic
    // retry is still waiting. Scheduling again then replaces that timer and starts the delay
    // afresh.
    if (nextState_ == QVTChatConnectStateIdle && gaveUp) {
        scheduleRetryConnect();
        return true;
    }
    CHC_LOG_WARN("QVTChatConnectManager reconnect currentState:{} nextState:{}", currentState_, nextState_);
    return false;
}

// ---- the loop ----

void QVTChatConnectManager::doLoop(std::uint64_t result, const std::optional<SocketItems>& data) {
    // A delegate called from a step may drop the last outside reference to the manager, while the
    // loop still reads its members afterwards.
    auto keep = shared_from_this();
    const std::uint64_t run = ++runCount_;
    // Records only where the run starts, not each state it passes through. reconnect() depends on
    // this to tell a failed connect phase from a failed authentication or join.
    currentState_ = nextState_;
    const std::optional<SocketItems> none;
    bool first = true;
    std::uint64_t last = 2;
    for (;;) {
        const std::uint64_t state = nextState_;
        // The caller's result and data belong to the first step only; later steps see 0 and no
        // data. After a "connect" event, for example, doConnectComplete gets 0 and returns 0, then
        // doAuthorize sends the credentials and returns 1, which ends the run.
        const std::uint64_t r = first ? result : 0;
        const std::optional<SocketItems>& d = first ? data : none;
        std::optional<std::uint64_t> answer;
        switch (state) {
        case QVTChatConnectStateConnect: answer = doConnect(); break;
        case QVTChatConnectStateConnectComplete: answer = doConnectComplete(r, d); break;
        case QVTChatConnectStateReceivedDisconnect: answer = doReceivedDisconnect(d); break;
        case QVTChatConnectStateReceivedReconnect: answer = doReceivedReconnect(d); break;
        case QVTChatConnectStateAuthorize: answer = doAuthorize(); break;
        case QVTChatConnectStateAuthorizeComplete: answer = doAuthorizeComplete(r, d); break;
        case QVTChatConnectStateJoinRoom: answer = doJoinRoom(); break;
        case QVTChatConnectStateJoinRoomComplete: answer = doJoinRoomComplete(r, d); break;
        case QVTChatConnectStateLeaveRoom: answer = doLeaveRoom(); break;
        case QVTChatConnectStateLeaveRoomComplete: answer = doLeaveRoomComplete(); break;
        default: break;
        }
        if (!answer) {
            CHC_LOG_ERROR("QVTChatConnectManager do loop in error state:{} returnCode:{}", state, last);
            return;
        }
        first = false;
        last = *answer;
        // A delegate called from the step may have started a run of its own: that one leads now.
        if (last != 0 || nextState_ == QVTChatConnectStateIdle || run != runCount_) return;
    }
}

// ---- connect ----

std::uint64_t QVTChatConnectManager::doConnect() {
    CHC_LOG_INFO("QVTChatConnectManager doConnect");
    // Cleared for each attempt, so a time-out of an earlier attempt is not reported as the reason
    // when a later one fails in another way.
    giveUpError_.reset();
    // One counter numbers connects, authentications, joins and leaves alike. A callback that kept
    // its number can thus see that a later request has taken over, even when the machine is back
    // in the same state.
    const std::uint64_t attempt = ++attempt_;
    if (!socketClient_) {
        if (auto provider = provider_.lock()) provider->makeChatSocket();
    }
    nextState_ = QVTChatConnectStateConnectComplete;
    std::weak_ptr<QVTChatConnectManager> weak = weak_from_this();
    if (!socketClient_) {
        // Nothing to connect (no server address): give up on the next turn, without retries.
        CHC_LOG_ERROR("QVTChatConnectManager doConnect without socket");
        // With the count at its limit, doConnectComplete takes its give-up branch and reports
        // giveUpError_ instead of scheduling a retry.
        retryConnectCount_ = kMaxConnectRetries;
        giveUpError_ = chatChannelErrorWithCode(QVTChatChannelErrorInit);
        currentError_ = giveUpError_;
        dispatchMain([weak, attempt] {
            auto self = weak.lock();
            if (!self || self->nextState_ != QVTChatConnectStateConnectComplete || self->attempt_ != attempt) return;
            self->doLoop(2, std::nullopt);
        });
        return 1;
    }
    if (socketClient_->status() == QVTSocketIOStatus::connected) {
        // The socket ignores a connect request while connected: go straight on to the credentials.
        CHC_LOG_INFO("QVTChatConnectManager doConnect socket already connected");
        // This path skips doConnectComplete, so the retry count is reset here as it would be
        // there. Returning 0 runs doAuthorize within the same loop.
        retryConnectCount_ = 0;
        nextState_ = QVTChatConnectStateAuthorize;
        return 0;
    }
    socketClient_->connectWithTimeoutAfter(kConnectTimeout, [weak] {
        if (auto self = weak.lock()) self->onConnectTimeout();
    });
    return 1;
}

// Only the attempt now under way has its time-out run (the socket drops those of earlier ones), and
// the socket is left disconnected by now. A time-out is one failed attempt like any other: retried
// while retries remain.
void QVTChatConnectManager::onConnectTimeout() {
    CHC_LOG_WARN("QVTChatConnectManager connect timeout");
    if (nextState_ != QVTChatConnectStateConnectComplete) {
        CHC_LOG_ERROR("QVTChatConnectManager nextState not match on connect timeout=={}", nextState_);
        return;
    }
    currentError_ = chatChannelErrorWithCode(QVTChatChannelErrorConnectTimeout);
    // doConnectComplete sets currentError_ anew from giveUpError_; without this copy the time-out
    // would be reported as a plain connect failure.
    giveUpError_ = currentError_;
    doLoop(2, std::nullopt);
}

// Success clears the retry count and goes on to the credentials. A failure uses up one retry until
// kMaxConnectRetries is reached: with a limit of 3, failures one to three would each schedule a
// retry and the fourth would be reported to the delegate.
std::uint64_t QVTChatConnectManager::doConnectComplete(std::uint64_t result, const std::optional<SocketItems>& data) {
    if (result == 0) {
        retryConnectCount_ = 0;
        nextState_ = QVTChatConnectStateAuthorize;
        return 0;
    }
    if (retryConnectCount_ >= kMaxConnectRetries) {
        // Idle before the report, so that a reconnect() or joinRoom() made from inside the
        // delegate call is accepted and its new state is not overwritten afterwards.
        nextState_ = QVTChatConnectStateIdle;
        currentError_ = giveUpError_ ? *giveUpError_ : chatChannelErrorWithCode(QVTChatChannelErrorConnectRetryFailed);
        handleJoinRoomComplete(2, data);
        return result;
    }
    ++retryConnectCount_;
    nextState_ = QVTChatConnectStateIdle;
    currentError_ = giveUpError_ ? *giveUpError_ : chatChannelErrorWithCode(QVTChatChannelErrorConnectFailed);
    scheduleRetryConnect();
    return 1;
}

// Keeps at most one retry pending by cancelling the previous timer. The machine stays idle during
// the delay, and the timer itself moves it to Connect.
void QVTChatConnectManager::scheduleRetryConnect() {
    retryCall_.cancel();
    std::weak_ptr<QVTChatConnectManager> weak = weak_from_this();
    retryCall_ = dispatchAfter(kRetryDelay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->nextState_ == QVTChatConnectStateLeaveRoom || self->nextState_ == QVTChatConnectStateLeaveRoomComplete)
            return;
        self->nextState_ = QVTChatConnectStateConnect;
        CHC_LOG_INFO("QVTChatConnectManager doRetryConnect");
        self->doLoop(0, std::nullopt);
    });
}

// ---- authorise ----

std::uint64_t QVTChatConnectManager::doAuthorize() {
    // The token wins when both are set, and only one credential is sent: a user with token and
    // code sends "token" and no "code".
    const bool hasToken = !qvt_isBlankString(user_.tokenIfSet());
    if (!hasToken && qvt_isBlankString(user_.codeIfSet())) {
        CHC_LOG_ERROR("QVTChatConnectManager doAuthorize token and code ==nil");
        currentError_ = chatChannelErrorWithCode(QVTChatChannelErrorAuthorize);
        handleJoinRoomComplete(2, std::nullopt);
        return 2;
    }
    boost::json::object authInfo;
    if (hasToken) authInfo["token"] = user_.token();
    else authInfo["code"] = user_.code();
    authInfo["room"] = roomInfo_.roomID();
    authInfo["instid"] = roomInfo_.appID();
    authInfo["userid"] = user_.uid();
    authInfo["trace_id"] = QVTUtils::traceId();

    // The log copy never carries the credential.
    boost::json::object logged = authInfo;
    if (hasToken) logged["token"] = "";
    else logged["code"] = "";
    CHC_LOG_INFO("QVTChatConnectManager doAuthorize, authInfo={}", boost::json::serialize(logged));

    // No callback is given because the verdict arrives as an "authenticated" or "unauthenticated"
    // event, not as the acknowledgement of this message.
    emitMessage("authenticate", {SocketValue(boost::json::value(std::move(authInfo)))}, nullptr);
    nextState_ = QVTChatConnectStateAuthorizeComplete;

    // A server that never answers must not hold the join forever.
    const std::uint64_t attempt = ++attempt_;
    std::weak_ptr<QVTChatConnectManager> weak = weak_from_this();
    authorizeTimeout_.cancel();
    authorizeTimeout_ = dispatchAfter(kAuthorizeTimeout, [weak, attempt] {
        if (auto self = weak.lock()) self->onAuthorizeTimeout(attempt);
    });
    return 1;
}

void QVTChatConnectManager::onAuthorizeTimeout(std::uint64_t attempt) {
    // Both checks are needed: the state alone would also match a newer authentication, which has
    // raised attempt_ and has a timer of its own.
    if (nextState_ != QVTChatConnectStateAuthorizeComplete || attempt != attempt_) return;
    CHC_LOG_ERROR("QVTChatConnectManager authorize timeout");
    doLoop(2, std::nullopt);
}

// Reached from either verdict event or from the time-out, so the timer is stopped first. A failure
// is not retried here: the machine goes idle and the delegate gets the authorisation error,
// whatever the server's own answer said.
std::uint64_t QVTChatConnectManager::doAuthorizeComplete(std::uint64_t result,
                                                         const std::optional<SocketItems>& data) {
    authorizeTimeout_.cancel();
    CHC_LOG_INFO("QVTChatConnectManager doAuthorizeComplete errorCode:{}, callbackData={}", result, describe(data));
    if (result == 0) {
        nextState_ = QVTChatConnectStateJoinRoom;
        return 0;
    }
    nextState_ = QVTChatConnectStateIdle;
    currentError_ = chatChannelErrorWithCode(QVTChatChannelErrorAuthorize);
    handleJoinRoomComplete(result, data);
    return result;
}

// ---- join ----

std::uint64_t QVTChatConnectManager::doJoinRoom() {
    QVTCHCJoinRoomInfo info;
    // The chat room's name carries the app id unless that is "0": room "123" stays "123" for app
    // "0" and becomes "123_7" for app "7". The credentials in doAuthorize use the plain room id
    // instead.
    info.roomID = roomInfo_.appID() == "0" ? roomInfo_.roomID() : roomInfo_.roomID() + "_" + roomInfo_.appID();
    info.instid = roomInfo_.appID();
    info.roomType = roomInfo_.roomType();
    info.avatar = user_.avatar();
    info.userID = user_.uid();
    info.userName = user_.name();
    info.playMode = 1;
    info.userRole = user_.role();
    info.deviceType = QVTJoinDeviceType();
    // Empty group values are left unset rather than passed on as empty text.
    if (!roomInfo_.groupId().empty()) info.groupId = roomInfo_.groupId();
    if (!roomInfo_.grougName().empty()) info.groupName = roomInfo_.grougName();

    // Fails when the record's hook refuses the data, for instance for a user role outside 1 to 6.
    auto record = writeRecord(info);
    if (!record) {
        // Nothing sound can be sent: fail the join now rather than after the acknowledgement wait.
        CHC_LOG_ERROR("QVTChatConnectManager doJoinRoom no join record: {}", record.error());
        nextState_ = QVTChatConnectStateIdle;
        currentError_ = chatChannelErrorWithCode(QVTChatChannelErrorJoinTimeout);
        handleJoinRoomComplete(2, std::nullopt);
        return 2;
    }

    nextState_ = QVTChatConnectStateJoinRoomComplete;
    const std::uint64_t attempt = ++attempt_;
    std::weak_ptr<QVTChatConnectManager> weak = weak_from_this();
    emitMessage("join_room", {SocketValue(boost::json::value(std::move(*record)))},
                [weak, attempt](std::uint64_t code, const SocketItems& items) {
                    auto self = weak.lock();
                    if (!self) return;
                    // Only the acknowledgement the machine still waits for moves it.
                    if (self->nextState_ != QVTChatConnectStateJoinRoomComplete || self->attempt_ != attempt) {
                        CHC_LOG_WARN("QVTChatConnectManager join acknowledgement in state {}", self->nextState_);
                        return;
                    }
                    // Code 0 only means that the server answered, not that it agreed, so the
                    // answer itself is searched for a refusal before the join counts as done.
                    if (code == 0) {
                        // An answer that carries a code other than 0 is the service refusing the join.
                        if (const auto refused = ackRefusalCode(items)) {
                            CHC_LOG_ERROR("QVTChatConnectManager join refused, code:{}", *refused);
                            self->currentError_ = chatChannelErrorWithCode(QVTChatChannelErrorAuthorize);
                            self->doLoop(2, items);
                            return;
                        }
                        self->doLoop(0, items);
                    } else {
                        // Code 1 from emitMessage: no acknowledgement came within the limit, or
                        // the message could not be sent.
                        self->currentError_ = chatChannelErrorWithCode(QVTChatChannelErrorJoinTimeout);
                        self->doLoop(2, items);
                    }
                });
    return 1;
}

// The state is settled before the report, since the delegate may call back into the manager.
// currentState_ is set here as well because doLoop stores only the state a run begins in. After a
// failure the socket is left as it is, so a later joinRoom that finds it connected goes straight
// to the credentials.
std::uint64_t QVTChatConnectManager::doJoinRoomComplete(std::uint64_t result, const std::optional<SocketItems>& data) {
    if (result == 0) {
        nextState_ = QVTChatConnectStateJoined;
        currentState_ = QVTChatConnectStateJoined;
    } else {
        nextState_ = QVTChatConnectStateIdle;
    }
    handleJoinRoomComplete(result, data);
    return result;
}

// ---- leave ----

std::uint64_t QVTChatConnectManager::doLeaveRoom() {
    nextState_ = QVTChatConnectStateLeaveRoomComplete;
    // Without a socket there is nobody to tell; returning 0 lets the loop finish the leave in the
    // same run.
    if (!socketClient_) return 0;
    const std::uint64_t attempt = ++attempt_;
    std::weak_ptr<QVTChatConnectManager> weak = weak_from_this();
    emitMessage("leave_room", {SocketValue(boost::json::value(boost::json::object()))},
                [weak, attempt](std::uint64_t code, const SocketItems& items) {
                    auto self = weak.lock();
                    if (!self) return;
                    if (self->nextState_ != QVTChatConnectStateLeaveRoomComplete || self->attempt_ != attempt) {
                        CHC_LOG_WARN("QVTChatConnectManager leave acknowledgement in state {}", self->nextState_);
                        return;
                    }
                    // A missing acknowledgement does not hold up the leave: the error is only
                    // stored, and doLeaveRoomComplete runs the same way for either result.
                    if (code != 0) self->currentError_ = chatChannelErrorWithCode(QVTChatChannelErrorLeaveTimeout);
                    self->doLoop(code == 0 ? 0 : 2, items);
                });
    return 1;
}

std::uint64_t QVTChatConnectManager::doLeaveRoomComplete() {
    auto keep = shared_from_this();
    // A join after the leave, even one made from the report below, is a first join again.
    firstJoinRoom_ = true;
    retryConnectCount_ = 0;
    handleLeaveRoomComplete();
    // The delegate may have joined again from the report: that run owns the socket now.
    if (nextState_ != QVTChatConnectStateLeaveRoomComplete) return 1;
    // Disconnected while the state is still LeaveRoomComplete, so a "disconnect" event raised
    // during the call is ignored by its handler and not reported as a lost connection.
    if (socketClient_ && socketClient_->status() != QVTSocketIOStatus::disconnected) socketClient_->disconnect();
    nextState_ = QVTChatConnectStateIdle;
    currentState_ = QVTChatConnectStateIdle;
    return 0;
}

// ---- connection loss ----

std::uint64_t QVTChatConnectManager::doReceivedDisconnect(const std::optional<SocketItems>& data) {
    (void)data;
    authorizeTimeout_.cancel();
    currentError_ = chatChannelErrorWithCode(QVTChatChannelErrorDisconnected);
    // Idle before the delegate hears of the loss: together with the ReceivedDisconnect that doLoop
    // stored in currentState_, this is what lets reconnect() succeed from inside that report.
    nextState_ = QVTChatConnectStateIdle;
    // The socket is spent (the server left the namespace, or the manager gave up): let it go, so
    // that a reconnect or a join starts over with a fresh one.
    if (auto provider = provider_.lock()) provider->releaseChatSocket();
    handleDisconnected();
    return 1;
}

// The socket is reconnecting by itself, so unlike after a disconnect it is kept and no retry is
// scheduled. Waiting in ConnectComplete lets its next "connect" or "connect_failed" drive the
// machine on; the delegate is told of the loss meanwhile.
std::uint64_t QVTChatConnectManager::doReceivedReconnect(const std::optional<SocketItems>& data) {
    (void)data;
    authorizeTimeout_.cancel();
    currentError_ = chatChannelErrorWithCode(QVTChatChannelErrorDisconnected);
    nextState_ = QVTChatConnectStateConnectComplete;
    handleDisconnected();
    return 1;
}

// ---- reports ----

void QVTChatConnectManager::handleJoinRoomComplete(std::uint64_t result, const std::optional<SocketItems>& data) {
    (void)data;
    auto delegate = delegate_.lock();
    if (firstJoinRoom_) {
        // Cleared before the call, so that a leave made from inside the report can set it again. A
        // failed first join uses it up too: a later success is then reported as a reconnection,
        // until a leave ends.
        firstJoinRoom_ = false;
        if (delegate) {
            std::optional<QVTError> error;
            if (result != 0) error = currentError_;
            delegate->chatConnectManagerDidJoinRoom(*this, error);
        }
        return;
    }
    if (!delegate) return;
    if (result == 0) {
        delegate->chatConnectManagerReconnected(*this);
    } else {
        // A copy, because the delegate may start a new run that changes currentError_ while it
        // still holds the reference.
        const QVTError error = currentError_ ? *currentError_ : chatChannelErrorWithCode(QVTChatChannelErrorUnknown);
        delegate->chatConnectManagerReconnectFailed(*this, error);
    }
}

void QVTChatConnectManager::handleLeaveRoomComplete() {
    if (auto delegate = delegate_.lock()) delegate->chatConnectManagerDidLeaveRoom(*this);
}

void QVTChatConnectManager::handleDisconnected() {
    if (auto delegate = delegate_.lock()) {
        const QVTError error = currentError_ ? *currentError_ : chatChannelErrorWithCode(QVTChatChannelErrorDisconnected);
        delegate->chatConnectManagerDisconnected(*this, error);
    }
}

void QVTChatConnectManager::handleReconnectingMessage() {
    if (auto delegate = delegate_.lock()) delegate->chatConnectManagerReconnecting(*this);
}

// ---- emits ----

void QVTChatConnectManager::emitMessage(const std::string& event, const SocketItems& items, EmitCallback callback) {
    emitMessage(event, items, kAckTimeout, std::move(callback));
}

// The callback gets code 0 with the server's answer, or code 1 when none came. Both the socket and
// the path without one end in the same `done`, so callers handle a single kind of failure. An
// empty callback is allowed, as doAuthorize passes.
void QVTChatConnectManager::emitMessage(const std::string& event, const SocketItems& items, TimeInterval timeout,
                                        EmitCallback callback) {
    QVTAckCallback done = [callback](const SocketItems& answer) {
        if (callback) callback(isNoAck(answer) ? 1 : 0, answer);
    };
    if (socketClient_ && socketClient_->emitWithAck(event, items).timingOutAfter(timeout, done)) return;
    // No socket to carry it: the same answer as a send that could not leave, on the next turn.
    dispatchMain([done] { done({SocketValue(kNoAck)}); });
}

}  // namespace qvt
