/*
 * Turns the room's control messages and the service's answers into delegate calls, key-event
 * reports and changes to the user's own stream. Messages arrive through subscriptions made once a
 * message center is set; most handlers resolve the user a message names, update a little state and
 * then tell the delegate. The room, the online-user list and the delegate are reached through weak
 * references, so work for one that is gone is dropped. Requests capture this object weakly too and
 * look it up again when the answer comes. The current roll call's index is the state that ties
 * showing, hiding and answering a roll call together.
 */
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"

#include "Base/Core/JSONUtils.h"
#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/QVTUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/HTTP/QVTHTTPService.h"
#include "Base/HTTP/ResponseSerialization.h"
#include "Base/Logging/Log.h"
#include "Base/JSON/Record.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/Component/Report/QVTDataReportInfoVM.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Playback/QVTActionPlaybackMessageCenter.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include <boost/json.hpp>

namespace qvt {


// The object must be owned by a shared_ptr before a message center is set or a request is sent,
// because those steps call shared_from_this. That is why subscribing is a separate step and not
// part of construction.
std::shared_ptr<QVTRoomVM> QVTRoomVM::initWithRoom(const std::shared_ptr<QVTRoomInformationSource>& room,
                                                   const std::shared_ptr<QVTOnlineUsersSink>& onlineUsers,
                                                   const QVTLiveServices& services) {
    return std::shared_ptr<QVTRoomVM>(new QVTRoomVM(room, onlineUsers, services));
}

// Null both when the room is gone and when it has no such part, so callers need a single check.
// The accessors below follow the same rule.
std::shared_ptr<QVTRecordingVM> QVTRoomVM::recordingVM() const {
    QVT_ASSERT_MAIN_QUEUE();
    auto room = liveRoom_.lock();
    return room ? room->recordingVM() : nullptr;
}

void QVTRoomVM::changeRecordStreamPlayMode(std::uint64_t mode) {
    QVT_ASSERT_MAIN_QUEUE();
    if (auto room = liveRoom_.lock()) room->changeRecordStreamPlayMode(mode);
}

std::shared_ptr<QVTDocumentVM> QVTRoomVM::documentVM() const {
    QVT_ASSERT_MAIN_QUEUE();
    auto room = liveRoom_.lock();
    return room ? room->documentVM() : nullptr;
}

std::shared_ptr<QVTClassCloudConfig> QVTRoomVM::classConfig() const {
    QVT_ASSERT_MAIN_QUEUE();
    auto room = liveRoom_.lock();
    return room ? room->classConfig() : nullptr;
}

std::shared_ptr<QVTDataReportInfoVM> QVTRoomVM::reportInfoVM() const {
    QVT_ASSERT_MAIN_QUEUE();
    auto room = liveRoom_.lock();
    return room ? room->reportInfoVM() : nullptr;
}

// An event is dropped silently when the room has no report view model.
void QVTRoomVM::reportKeyEvent(const QVTDataReportKeyEvent& event) const {
    QVT_ASSERT_MAIN_QUEUE();
    if (auto report = reportInfoVM()) report->reportKeyEvent(event);
}

QVTRoomVM::~QVTRoomVM() { QVT_LOG_INFO(logger_, "QVTRoomVM dealloc"); }

// The delegate is told of every assignment, an unchanged value too. The status is stored first, so
// a delegate that calls reconnect from inside is judged by the new one.
void QVTRoomVM::setStatus(QVTRoomStatus status) {
    QVT_ASSERT_MAIN_QUEUE();
    status_ = status;
    if (auto d = delegate_.lock()) d->onUpdateRoomStatus(static_cast<std::uint64_t>(status));
}

void QVTRoomVM::setLiveStreamStatus(std::uint64_t status) {
    QVT_ASSERT_MAIN_QUEUE();
    liveStreamStatus_ = status;
    if (auto d = delegate_.lock()) d->onUpdateLiveStreamStatus(status);
}

// Looks in three places in order: the room's own user, the online list, then a new placeholder. A
// lookup can therefore add to the list. It gives none only for a blank id, or when the room or a
// list it needs is gone.
std::optional<QVTUser> QVTRoomVM::getUserWithUserId(const std::optional<std::string>& userId) {
    QVT_ASSERT_MAIN_QUEUE();
    if (qvt_isBlankString(userId)) return std::nullopt;
    auto room = liveRoom_.lock();
    if (!room) return std::nullopt;
    // The own id is tested before the list; otherwise an own user missing from the list would be
    // entered there as an offline student.
    if (*userId == room->user().uid()) return room->user();
    auto users = onlineUsers_.lock();
    if (!users) return std::nullopt;
    if (auto known = users->onlineUserWithId(*userId)) return known;
    // Only the id and the student role are real here. The entry is put in the list quietly as
    // offline, so looking up a stranger causes no delegate call.
    QVTUser user = QVTUser::initWithUIDToken(*userId, "", "", "", QVTUserRoleStudent);
    users->putOnlineUser(user, QVTOnlineUserStatusOffline);
    return user;
}

// The count given is a total, not an increase: a call with 5 sends awardCount 0 and totalCount 5,
// so the delegate can set the number without a new award. No user means no call.
void QVTRoomVM::syncUser(const std::optional<QVTUser>& user, std::int64_t awardCount) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!user) return;
    QVTAwardModel model;
    model.user = user;
    model.awardCount = 0;
    model.totalCount = awardCount;
    if (auto d = delegate_.lock()) d->onAward({model});
}

// Decides the doodle permission. Without authorize it is withdrawn. With authorize it is granted
// when the feature configuration does not use document modes, or is absent, whatever docMode says;
// when modes are used, 0 grants and 1 withdraws.
void QVTRoomVM::handleAuthorizeMessageWithUser(const QVTUser& user, bool authorize, std::int64_t docMode,
                                               bool showToolBar) {
    // Kept because handleSubAuthorizeMessageWithUser passes a toolbar flag to the delegate but
    // gets none with its message. It is stored even when the mode below leads to no delegate call.
    showToolBar_ = showToolBar;
    bool permission = false;
    if (authorize) {
        const bool useDocMode = featureConfig_ && featureConfig_->isUseDocMode();
        if (!useDocMode || docMode == 0) {
            permission = true;
        } else if (docMode == 1) {
            permission = false;
        } else {
            // A mode other than 0 or 1 leaves the permission as the delegate last heard it. With
            // modes in use, docMode 2 and authorize true end here.
            return;
        }
    }
    if (auto d = delegate_.lock()) d->onUserDoodlePermissionChanged(user, permission, showToolBar);
}

// The two modes are independent: 1 grants, 0 withdraws and another value leaves that permission
// alone. For example, scribbleMode -1 with docMode 1 sends one call, granting the document
// permission.
void QVTRoomVM::handleSubAuthorizeMessageWithUser(const QVTUser& user, std::int64_t scribbleMode, std::int64_t docMode) {
    QVT_ASSERT_MAIN_QUEUE();
    auto d = delegate_.lock();
    if (!d) return;
    if (docMode == 0 || docMode == 1) d->onUserDocumentPermissionChanged(user, docMode == 1);
    if (scribbleMode == 0 || scribbleMode == 1) d->onUserDoodlePermissionChanged(user, scribbleMode == 1, showToolBar_);
}

// Here authorize stands for the document permission, while handleAuthorizeMessageWithUser uses its
// flag for the doodle permission.
void QVTRoomVM::newHandleAuthorizeMessageWithUser(const QVTUser& user, bool authorize) {
    QVT_ASSERT_MAIN_QUEUE();
    if (auto d = delegate_.lock()) d->onUserDocumentPermissionChanged(user, authorize);
}

// Commands other than "start" and "end" are ignored. For both, the class status is set and the key
// event is reported before the room is checked, so they do not depend on the room being there.
void QVTRoomVM::handleClassState(const std::string& cmdType, double time) {
    QVT_ASSERT_MAIN_QUEUE();
    auto room = liveRoom_.lock();
    if (cmdType == "start") {
        classStatus_ = QVTClassStatusInClass;
        reportKeyEvent(QVTDataReportStartClassKeyEvent());
        if (!room) return;
        // Announced only on the step from not started. The update below then moves the room to in
        // class, so a repeated start reports its key event again but does not reach the delegate.
        if (room->info().roomStatus() == QVTClassStatusNotStarted) {
            if (auto d = delegate_.lock()) d->onUpdateRoomClassStatus(QVTClassStatusInClass, time);
        }
        // info() gives a const reference, so a copy is edited and handed back. updateRoomInfo also
        // passes it to the view models that keep their own copy; changing the status any other way
        // would leave them behind.
        QVTRoomInfo info = room->info();
        info.setRoomStatus(QVTClassStatusInClass);
        room->updateRoomInfo(info);
    } else if (cmdType == "end") {
        classStatus_ = QVTClassStatusEnded;
        reportKeyEvent(QVTDataReportEndClassKeyEvent());
        if (!room) return;
        // The room information keeps its status: a repeated end is announced again.
        if (room->info().roomStatus() != QVTClassStatusEnded) {
            if (auto d = delegate_.lock()) d->onUpdateRoomClassStatus(QVTClassStatusEnded, time);
        }
    }
}

// The second argument becomes true only when the class mirrors and mirror is true. With
// mirroringStatus 1, true gives (true, true) and false gives (false, false); with mirroringStatus
// 0, true gives (true, false). Without a class configuration or a recording view model nothing
// changes.
void QVTRoomVM::applyMirror(bool mirror) {
    QVT_ASSERT_MAIN_QUEUE();
    auto config = classConfig();
    auto recording = recordingVM();
    if (!config || !recording) return;
    const bool classMirroring = config->mirroringStatus != 0;
    if (classMirroring && !mirror) {
        recording->setRecordPreviewMirror(false, false);
    } else {
        recording->setRecordPreviewMirror(mirror, classMirroring);
    }
}

// The message is taken by value because it is rewritten below into its own acknowledgement. Only
// the first id of the list counts. An empty list, a blank first id or a missing command withdraws
// the permission, and the delegate is then called with no user and false.
void QVTRoomVM::handleCourseWareAuthorize(QVTCourseWareAuthorizeMessage message) {
    QVT_ASSERT_MAIN_QUEUE();
    const std::vector<std::string> empty;
    const auto& list = message.command ? message.command->studentIdList : empty;
    const std::string named = list.empty() ? std::string() : list.front();
    const bool grantsSomeone = !qvt_isBlankString(named);
    if (auto d = delegate_.lock()) d->onUserDocumentPermissionChanged(getUserWithUserId(named), grantsSomeone);

    auto room = liveRoom_.lock();
    if (!room) return;
    const std::string& ownId = room->user().uid();
    // Two cases call for an answer. When ids are listed, the first must be this user's. When none
    // is listed, the withdrawal concerns whoever holds the document, so it is answered only if
    // this user's document is authorized at this moment.
    bool acknowledge = !list.empty() && named == ownId;
    if (list.empty()) {
        auto document = documentVM();
        acknowledge = document && document->isDocumentAuthorized();
    }
    if (!acknowledge || !messageCenter_) return;
    // The sender must be saved before actorId is overwritten, as the reply is sent back with that
    // id.
    const std::string sender = message.actorId;
    message.actorId = ownId;
    if (message.command) {
        message.command->cmd = "changeack";
        // The acknowledgement asks for none itself, so the two sides do not go on answering each
        // other.
        message.command->needAck = false;
    }
    messageCenter_->sendStreamMessage(message, sender, nullptr);
}

void QVTRoomVM::startHandUp() { handUp(true); }

void QVTRoomVM::stopHandUp() { handUp(false); }

// In a large class nothing is broadcast, yet the key event is still reported. The same holds when
// the room or the message center is missing. The message carries 1 for a raised hand and 0 for a
// lowered one.
void QVTRoomVM::handUp(bool up) {
    QVT_ASSERT_MAIN_QUEUE();
    auto room = liveRoom_.lock();
    if (room && messageCenter_ && roomType_ != QVTCoreRoomTypeLargeClass) {
        messageCenter_->broadcastHandUpMessage(QVTLRHandUpMessage::initWithUserId(room->user().uid(), up ? 1 : 0),
                                               nullptr);
    }
    if (up) {
        reportKeyEvent(QVTDataReportHandUp());
    } else {
        reportKeyEvent(QVTDataReportCancelHandUp());
    }
}

// ---- Message center ----

void QVTRoomVM::setUpMessageCenter(std::shared_ptr<QVTMessageCenter> center) {
    QVT_ASSERT_MAIN_QUEUE();
    messageCenter_ = std::move(center);
    // A null center only clears the stored one and subscribes to nothing. Sending code must
    // therefore test messageCenter_ first, as handUp does.
    if (!messageCenter_) return;
    QVTMessageCenter& c = *messageCenter_;
    // The subscriptions are kept in bag_, a member of this object. Capturing it strongly in them
    // would tie its life to its own subscriptions.
    std::weak_ptr<QVTRoomVM> weak = shared_from_this();
    // Runs `body` with the view model while it lives.
    auto with = [weak](auto body) {
        // The generic parameter lets one wrapper serve every message type; the body names the type
        // it expects.
        return [weak, body](const auto& value) {
            if (auto vm = weak.lock()) body(*vm, value);
        };
    };
    // Runs `body` with the view model and the message's user, when there is one.
    auto withUser = [weak](auto body) {
        // For messages with a userId field. A blank id drops the message, but an unknown one does
        // not: the lookup makes a placeholder student for it. The user passed to the body lives
        // only for that call, so a body that keeps it must copy it.
        return [weak, body](const auto& value) {
            auto vm = weak.lock();
            if (!vm) return;
            if (auto user = vm->getUserWithUserId(value.userId)) body(*vm, *user, value);
        };
    };

    c.awardSubject().subscribeNext(with([](QVTRoomVM& vm, const QVTMCAwardMessage& m) { vm.handleAward(m); }))
        .disposedBy(bag_);
    // Carries a total, so awardCount stays 0. It uses the plain wrapper and calls the delegate
    // even if the id gives no user; model.user is then empty.
    c.syncStarNumberSubject()
        .subscribeNext(with([](QVTRoomVM& vm, const QVTLRSyncUserStarNumberMessage& m) {
            QVTAwardModel model;
            model.user = vm.getUserWithUserId(m.userId);
            model.awardCount = 0;
            model.totalCount = m.starNumber;
            if (auto d = vm.delegate_.lock()) d->onAward({model});
        }))
        .disposedBy(bag_);
    c.changePreviewToFloatSubject()
        .subscribeNext(with([](QVTRoomVM& vm, const QVTLRChangePreviewToFloatMessage& m) {
            vm.handlePreviewStyle(m.userId, true);
        }))
        .disposedBy(bag_);
    c.floatPreviewGeometryChangedSubject()
        .subscribeNext(withUser([](QVTRoomVM& vm, const QVTUser& user, const QVTLRFloatPreviewGeometryChangedMessage& m) {
            const auto location = QVTLocationModel::initWithFrame(CGRectMake(m.x, m.y, m.w, m.h), CGSizeMake(m.cw, m.ch));
            if (auto d = vm.delegate_.lock()) d->onPreviewFloatLocationChanged(user, location);
        }))
        .disposedBy(bag_);
    c.changeFloatToPreviewSubject()
        .subscribeNext(with([](QVTRoomVM& vm, const QVTLRChangeFloatToPreviewMessage& m) {
            vm.handlePreviewStyle(m.userId, false);
        }))
        .disposedBy(bag_);
    // The seats arrive as one string of ids. Blank pieces resolve to no user and are left out, so
    // "12;;34" gives two users in the order of the string.
    c.floatPreviewLayoutModeSubject()
        .subscribeNext(with([](QVTRoomVM& vm, const QVTLRFloatPreviewLayoutModeMessage& m) {
            std::vector<QVTUser> users;
            for (const auto& id : qvt_splitString(m.seats, ';')) {
                if (auto user = vm.getUserWithUserId(id)) users.push_back(*user);
            }
            if (auto d = vm.delegate_.lock()) d->onPreviewLayoutModeChange(users, m.isAdaptiveMode);
        }))
        .disposedBy(bag_);
    // The message itself serves as the user, so nothing is looked up and no placeholder is added
    // for someone who is leaving. Style 1 is the value handlePreviewStyle sends for a preview that
    // does not float.
    c.leaveRoomSubject()
        .subscribeNext(with([](QVTRoomVM& vm, const QVTMessageUser& user) {
            if (auto d = vm.delegate_.lock()) d->onPreviewStyleChanged(1, user);
        }))
        .disposedBy(bag_);
    // The synchronized state and the live message further down share one handler, so a user who
    // joins late ends with the same permissions as one who saw the message.
    c.syncAuthorizeSubject()
        .subscribeNext(withUser([](QVTRoomVM& vm, const QVTUser& user, const QVTLRSyncAuthorizeMessage& m) {
            vm.handleAuthorizeMessageWithUser(user, m.authorize, m.docMode, m.showBar);
        }))
        .disposedBy(bag_);
    // Uses the plain wrapper because a withdrawal may name nobody and must still reach the
    // handler.
    c.courseWareAuthorizeSubject()
        .subscribeNext(with([](QVTRoomVM& vm, const QVTCourseWareAuthorizeMessage& m) { vm.handleCourseWareAuthorize(m); }))
        .disposedBy(bag_);
    c.syncAnswerStateSubject()
        .subscribeNext(withUser([](QVTRoomVM& vm, const QVTUser& user, const QVTLRSyncAnswerStateMessage& m) {
            if (auto d = vm.delegate_.lock()) d->onUserAnswerStateChanged(user, m.answerState);
        }))
        .disposedBy(bag_);
    c.syncHandupStateSubject()
        .subscribeNext(withUser([](QVTRoomVM& vm, const QVTUser& user, const QVTLRSyncHandupStateMessage& m) {
            if (auto d = vm.delegate_.lock()) d->onUserHandupStateChanged(user, m.handup);
        }))
        .disposedBy(bag_);
    c.authorizeSubject()
        .subscribeNext(withUser([](QVTRoomVM& vm, const QVTUser& user, const QVTLRAuthorizeMessage& m) {
            vm.handleAuthorizeMessageWithUser(user, m.authorize, m.docMode, m.showBar);
        }))
        .disposedBy(bag_);
    c.answerStateSubject()
        .subscribeNext(withUser([](QVTRoomVM& vm, const QVTUser& user, const QVTLRAnswerStateMessage& m) {
            if (auto d = vm.delegate_.lock()) d->onUserAnswerStateChanged(user, m.answerState);
        }))
        .disposedBy(bag_);
    c.handupStateSubject()
        .subscribeNext(withUser([](QVTRoomVM& vm, const QVTUser& user, const QVTLRHandupStateMessage& m) {
            if (auto d = vm.delegate_.lock()) d->onUserHandupStateChanged(user, m.handup);
        }))
        .disposedBy(bag_);
    c.subAuthorizeSubject()
        .subscribeNext(withUser([](QVTRoomVM& vm, const QVTUser& user, const QVTSubAuthorizeMessage& m) {
            vm.handleSubAuthorizeMessageWithUser(user, m.scribbleMode, m.docMode);
        }))
        .disposedBy(bag_);
    c.classStateSubject()
        .subscribeNext(with([](QVTRoomVM& vm, const QVTLRClassMessage& m) { vm.handleClassState(m.cmdType, m.time); }))
        .disposedBy(bag_);
    c.addStreamSubject()
        .subscribeNext(with([](QVTRoomVM& vm, const QVTLRAddStreamMessage& m) { vm.handleAddStream(m); }))
        .disposedBy(bag_);
    // A message without a command still shows a roll call, with duration 0 but no index. Answering
    // it then fails as not open.
    c.rollCallShowSubject()
        .subscribeNext(with([](QVTRoomVM& vm, const QVTLRRollCallMessage& m) {
            if (m.command) {
                vm.handleRollCallShow(m.command->index, m.command->duration);
            } else {
                vm.handleRollCallShow(std::nullopt, 0);
            }
        }))
        .disposedBy(bag_);
    c.rollCallHideSubject()
        .subscribeNext(with([](QVTRoomVM& vm, const Unit&) { vm.handleRollCallHide(); }))
        .disposedBy(bag_);
    // Only a playback center has the reset subject. With another kind of center the cast gives
    // null and the rest of the subscriptions work as usual.
    if (auto* playback = dynamic_cast<QVTActionPlaybackMessageCenter*>(&c)) {
        playback->playbackResetStatusSubject()
            .subscribeNext(with([](QVTRoomVM& vm, const Unit&) { vm.handlePlaybackReset(); }))
            .disposedBy(bag_);
    }
    // In grouped and two-teacher classes a join reloads the awards of the whole group; in other
    // classes only the total of the person who joined is fetched.
    c.joinSubject()
        .subscribeNext(with([](QVTRoomVM& vm, const QVTLRJoinMessage& m) {
            if (vm.roomType_ == QVTCoreRoomTypeGroupedClass || vm.roomType_ == QVTCoreRoomTypeTwoTeacher) {
                vm.fetchGroupAwardInfo();
            } else {
                vm.fetchAwardInfoWithUid(m.actorId);
            }
        }))
        .disposedBy(bag_);
    c.streamCtrlSubject()
        .subscribeNext(with([](QVTRoomVM& vm, const QVTLRStreamCtrl& m) {
            if (auto d = vm.delegate_.lock()) d->onStreamControl(m);
        }))
        .disposedBy(bag_);
    c.streamSyncSubject()
        .subscribeNext(with([](QVTRoomVM& vm, const QVTLRStreamSync& m) {
            if (auto d = vm.delegate_.lock()) d->onStreamSynchronization(m);
        }))
        .disposedBy(bag_);
    c.gatherSubject()
        .subscribeNext(with([](QVTRoomVM& vm, const QVTGatherMessage& m) { vm.handleGather(m); }))
        .disposedBy(bag_);
    // Takes the same path as the mirror setting read by fetchMirrorImg, so both obey the class's
    // mirroring status.
    c.bMirrorSubject()
        .subscribeNext(with([](QVTRoomVM& vm, const QVTBMirrorMessage& m) { vm.applyMirror(m.value); }))
        .disposedBy(bag_);
}

// Gathers the message's awards into one delegate call. It asks the online list directly instead of
// using getUserWithUserId, which would add a placeholder for each stranger and so make the award
// show.
void QVTRoomVM::handleAward(const QVTMCAwardMessage& message) {
    QVT_ASSERT_MAIN_QUEUE();
    auto room = liveRoom_.lock();
    std::vector<QVTAwardModel> awards;
    std::uint64_t lastCount = 0;
    for (const auto& item : message.items) {
        // Taken before the user is looked up, so items that are skipped count too. With counts 2
        // and 5 the report says 5, even if the second person is unknown.
        lastCount = item.currentCount;
        std::optional<QVTUser> user;
        if (room && item.userID == room->user().uid()) {
            user = room->user();
        } else if (auto users = onlineUsers_.lock()) {
            user = users->onlineUserWithId(item.userID);
        }
        // Awards for people the list does not know are not shown.
        if (!user) continue;
        QVTAwardModel model;
        model.user = std::move(user);
        model.awardCount = static_cast<std::int64_t>(item.currentCount);
        model.totalCount = static_cast<std::int64_t>(item.totalCount);
        model.animationId = item.animationId;
        awards.push_back(std::move(model));
    }
    if (!awards.empty()) {
        if (auto d = delegate_.lock()) d->onAward(awards);
    }
    // Reported even when no award could be shown; a message without items reports 0.
    reportKeyEvent(QVTDataReportAward::initWithDiamonds(lastCount));
}

// Tells the delegate about anyone's move, 2 for floating and 1 for back in the seat. The report
// and the change of stream mode below are only for the room's own user.
void QVTRoomVM::handlePreviewStyle(const std::string& userId, bool floating) {
    QVT_ASSERT_MAIN_QUEUE();
    auto user = getUserWithUserId(userId);
    if (!user) return;
    if (auto d = delegate_.lock()) d->onPreviewStyleChanged(floating ? 2 : 1, *user);
    auto room = liveRoom_.lock();
    if (!room || user->uid() != room->user().uid()) return;
    // A room without a teacher reports an empty teacher id.
    const std::string teacherId = room->info().teacher() ? room->info().teacher()->uid() : std::string();
    if (floating) {
        reportKeyEvent(QVTDataReportOnStage::initWithUserId(user->uid(), teacherId));
    } else {
        reportKeyEvent(QVTDataReportOffStage::initWithUserId(user->uid(), teacherId));
    }
    // The own stream follows the picture: the preview mode while it floats, the seat mode once it
    // is back.
    changeRecordStreamPlayMode(floating ? QVTLiveStreamPlayModePreview : QVTLiveStreamPlayModeSeat);
}

void QVTRoomVM::handleAddStream(const QVTLRAddStreamMessage& message) {
    QVT_ASSERT_MAIN_QUEUE();
    // Only large classes learn about students from their streams.
    if (!featureConfig_ || !featureConfig_->isDisableBroadcast()) return;
    // The list is keyed by user id, so a stream without one cannot be entered.
    if (message.actorId.empty()) return;
    auto users = onlineUsers_.lock();
    if (!users) return;
    // Replaces an entry with the same id. A nameless offline placeholder made by an earlier lookup
    // thus gets its name and role and becomes online.
    users->putOnlineUser(QVTUser::initWithUIDToken(message.actorId, std::nullopt, message.actorName, std::nullopt,
                                                   message.actorType),
                         QVTOnlineUserStatusOnline);
}

// Puts the delegate back to a known state when the replay resets: the own user may doodle but not
// use the document, and award totals are 0 for everyone listed except the teacher.
void QVTRoomVM::handlePlaybackReset() {
    QVT_ASSERT_MAIN_QUEUE();
    auto room = liveRoom_.lock();
    if (!room) return;
    // A copy, since the delegate calls below may lead to the room's user being changed.
    const QVTUser own = room->user();
    if (auto d = delegate_.lock()) {
        // Each permission is sent with both values. A delegate that ignores unchanged values
        // therefore still sees a change, whichever value it held. The order matters, as the last
        // two calls are the ones that stay.
        d->onUserDocumentPermissionChanged(own, true);
        d->onUserDoodlePermissionChanged(own, false, false);
        d->onUserDocumentPermissionChanged(own, false);
        d->onUserDoodlePermissionChanged(own, true, false);
    }
    syncUser(own, 0);
    auto users = onlineUsers_.lock();
    if (!users) return;
    const std::string teacherId = room->info().teacher() ? room->info().teacher()->uid() : std::string();
    // A copy: syncUser reaches the delegate, which may change the list.
    for (const auto& entry : users->onlineUserList()) {
        // The teacher gets no total. The own user, if listed, just receives the same zero again.
        if (entry.uid() == teacherId) continue;
        syncUser(entry, 0);
    }
}

// Handles four commands and ignores others. The media flags are numbers, and only 1 counts as
// true.
void QVTRoomVM::handleGather(const QVTGatherMessage& message) {
    QVT_ASSERT_MAIN_QUEUE();
    auto d = delegate_.lock();
    if (!d) return;
    if (message.command == "start" || message.command == "end") {
        // A delegate that does not handle gathering also leaves the courseware page alone;
        // otherwise the page would hide with nothing shown in its place.
        if (!d->implementsOnStreamSyncGather()) return;
        const bool start = message.command == "start";
        d->onStreamSyncGather(start);
        // The web courseware's page hides while the class gathers.
        if (auto document = documentVM()) document->sendMessageExecJSForVantor(!start);
    } else if (message.command == "openmp3") {
        d->onStreamSyncGatherForOpenMedia(message.url, message.ispause == 1);
    } else if (message.command == "mp3control") {
        d->onStreamSyncGatherForControlMedia(message.play == 1);
    }
}

// Fetches one person's award total and passes it on through syncUser. A blank id, a missing room
// or a missing user configuration sends no request.
void QVTRoomVM::fetchAwardInfoWithUid(const std::optional<std::string>& uid) {
    QVT_ASSERT_MAIN_QUEUE();
    if (qvt_isBlankString(uid)) return;
    auto room = liveRoom_.lock();
    if (!room || !room->userConfig()) return;
    const QVTRoomInfo& info = room->info();
    const QVTUser& user = room->user();
    const std::string url = room->userConfig()->businessServerUrl + "/vurn/lesson/" + info.roomUUID() + "/award?";
    // A GET's parameters travel in its address, which access logs keep: the token goes in a header.
    boost::json::object params{
        {"institution_id", info.appID()}, {"lesson_id", info.roomID()}, {"user_id", *uid},
        {"target_id", *uid},              {"version", QVTLiveCoreUtils::getSDKVersion()},
    };
    QVTHTTPService::HeaderFields header{{"Authorization", "Bearer " + user.token()}, {"third_token", user.token()}};
    std::weak_ptr<QVTRoomVM> weak = shared_from_this();
    if (!http_) return;
    http_->getWithUrl(
        url, params, header, nullptr,
        [weak, log = logger_](const boost::json::value& answer) {
            auto vm = weak.lock();
            if (!vm) return;
            const auto* obj = answer.if_object();
            // The status must be checked before obj is used: obj is null when the answer is not an
            // object, and the lines below rely on this test having turned that away.
            if (!qvt_readsAsOne(obj, "status")) {
                QVT_LOG_ERROR(log, "fetchAwardInfo error status is not 1");
                return;
            }
            const auto* data = obj->if_contains("data");
            const auto* count = data && data->is_object() ? data->as_object().if_contains("count") : nullptr;
            // These pointers lead into the answer and are valid only inside this callback.
            std::vector<const boost::json::object*> entries;
            // Takes only objects with a count that is not null, which is why at("count") below
            // cannot fail to find it.
            auto take = [&entries](const boost::json::value& v) {
                if (!v.is_object()) return;
                const auto* c = v.as_object().if_contains("count");
                if (c && !c->is_null()) entries.push_back(&v.as_object());
            };
            // "count" may be one entry or a list of them. Both {"id":"7","count":3} and
            // [{"id":"7","count":3}] end in one call that sets user 7's total to 3.
            if (count && count->is_object()) take(*count);
            if (count && count->is_array())
                for (const auto& v : count->as_array()) take(v);
            for (const auto* entry : entries) {
                const auto* id = entry->if_contains("id");
                // An id sent as a number is skipped, not converted.
                if (!id || !id->is_string()) continue;
                const std::int64_t n = records::readValue<std::int64_t>(entry->at("count"));
                // The lookup may enter an unknown id in the online list as an offline student.
                vm->syncUser(vm->getUserWithUserId(std::string(id->as_string())), n);
            }
        },
        [log = logger_](const QVTError&) { QVT_LOG_ERROR(log, "fetchAwardInfo request error"); });
}

// Fetches the totals of the whole group and sends them in one delegate call. The users are built
// from the answer, so the online list is neither read nor extended.
void QVTRoomVM::fetchGroupAwardInfo() {
    QVT_ASSERT_MAIN_QUEUE();
    auto room = liveRoom_.lock();
    if (!room || !room->userConfig()) return;
    const std::string url = room->userConfig()->businessServerUrl + "/lesson/group/getaward/" + room->info().roomID();
    QVTHTTPService::HeaderFields header{{"Authorization", "Bearer " + room->user().token()}};
    // The group as it was when asked.
    const std::optional<std::string> groupId = room->user().groupIdIfSet();
    std::weak_ptr<QVTRoomVM> weak = shared_from_this();
    if (!http_) return;
    http_->getWithUrl(
        url, boost::json::object{}, header, nullptr,
        [weak, groupId, log = logger_](const boost::json::value& answer) {
            QVT_LOG_INFO(log, "fetchGroupAwardInfoWithUid response:{}",
                         boost::json::serialize(answer));
            auto vm = weak.lock();
            if (!vm) return;
            const auto* obj = answer.if_object();
            if (!qvt_readsAsOne(obj, "status", QVTOneReading::number)) {
                QVT_LOG_ERROR(log, "fetchGroupAwardInfoWithUid error status is not 1");
                return;
            }
            const auto* data = obj->if_contains("data");
            if (!data) return;
            auto model = readRecord<QVTGroupAwardModel>(*data);
            // An unreadable or empty group leaves the totals on screen as they are instead of
            // sending an empty list.
            if (!model || model->studentRewards.empty()) return;
            std::vector<QVTAwardModel> awards;
            for (const auto& reward : model->studentRewards) {
                QVTUser user = QVTUser::initWithUIDToken(reward.studentId, std::nullopt, reward.studentName,
                                                         reward.studentPic, QVTUserRoleStudent);
                // The answer's students are given the group id captured with the request, so a
                // change of group in the meantime does not relabel them.
                user.setGroupId(groupId);
                QVTAwardModel award;
                award.user = std::move(user);
                award.totalCount = reward.studentCount;
                awards.push_back(std::move(award));
            }
            if (auto d = vm->delegate_.lock()) d->onAward(awards);
        },
        [log = logger_](const QVTError&) {
            QVT_LOG_ERROR(log, "fetchGroupAwardInfoWithUid request error");
        });
}

// Asks for the teacher's settings for this class and applies two of them, mirroring and the
// students' microphone. Each is optional, and a missing key leaves the earlier value in place.
void QVTRoomVM::fetchMirrorImg() {
    QVT_ASSERT_MAIN_QUEUE();
    auto room = liveRoom_.lock();
    if (!room) return;
    const QVTRoomInfo& info = room->info();
    const std::string url = endpoints_.apiHost(room->envType()) + std::string("/client/get/teacher/config");
    boost::json::object params{
        {"institution_id", info.appID()},
        {"lesson_id", info.roomID()},
        {"teacher_id", info.teacher() ? info.teacher()->uid() : std::string()},
        {"version", QVTLiveCoreUtils::getSDKVersion()},
    };
    std::weak_ptr<QVTRoomVM> weak = shared_from_this();
    if (!http_) return;
    http_->postWithUrl(
        url, params, nullptr,
        [weak, log = logger_](const boost::json::value& answer) {
            auto vm = weak.lock();
            if (!vm) return;
            const auto* obj = answer.if_object();
            const auto* data = obj ? obj->if_contains("data") : nullptr;
            if (!qvt_readsAsOne(obj, "code") || !data || !data->is_object()) {
                QVT_LOG_ERROR(log, "fetchMirrorImg error {}",
                              boost::json::serialize(answer));
                return;
            }
            const auto& config = data->as_object();
            // Read when the answer arrives, not when the request was sent, so that the current
            // configuration is the one updated. It may be null, in which case applyMirror does
            // nothing either.
            auto classConfig = vm->classConfig();
            if (const auto* mirror = config.if_contains("studentmirror")) {
                const bool on = records::readValue<bool>(*mirror);
                // applyMirror looks at mirroringStatus, not at this field, so storing the value
                // alone would not change the picture.
                if (classConfig) classConfig->videoMirrorMode = on;
                vm->applyMirror(on);
            }
            if (const auto* mic = config.if_contains("studentmicallow")) {
                // Stored before the delegate is called, so a delegate that reads the configuration
                // finds the new value. The call depends on the microphone key: an answer with only
                // the mirror setting does not reach the delegate here. When it is made, it passes
                // the whole data object.
                if (classConfig) classConfig->studentMicAllow = records::readValue<bool>(*mic);
                if (auto d = vm->delegate_.lock()) d->onLoadTeacherConfigInfo(config);
            }
        },
        [log = logger_](const QVTError& error) {
            QVT_LOG_ERROR(log, "fetchMirrorImg request error {}", error.code());
        });
}

// Registers the student with the service, in light-level classes only. The result is only logged;
// the callbacks capture the logger and not this object, so they work after it is gone.
void QVTRoomVM::rollAddStudent() {
    QVT_ASSERT_MAIN_QUEUE();
    auto config = classConfig();
    if (!config || !config->isLightLevel()) return;
    auto room = liveRoom_.lock();
    if (!room) return;
    const QVTUser& user = room->user();
    const QVTRoomInfo& info = room->info();
    const std::string url = endpoints_.apiHost(room->envType()) + std::string(kQVTAPIRegister) + "?trace_id=" +
                            QVTUtils::traceId(*clock_);
    // The lesson is named by the room's UUID here, while the award and teacher-settings requests
    // put its room ID under the same key.
    boost::json::object params{
        {"institution_id", info.appID()}, {"lesson_id", info.roomUUID()}, {"third_token", user.token()},
        {"user_id", user.uid()},          {"user_name", user.name()},     {"version", QVTLiveCoreUtils::getSDKVersion()},
    };
    QVTHTTPService::HeaderFields header{{"Authorization", "Bearer " + user.token()}};
    if (!http_) return;
    http_->postWithUrl(
        url, params, header, nullptr,
        [log = logger_](const boost::json::value& answer) {
            if (qvt_readsAsOne(answer.if_object(), "status")) {
                QVT_LOG_INFO(log, "rollAddStudent success");
            } else {
                QVT_LOG_ERROR(log, "rollAddStudent error status is not 1");
            }
        },
        [log = logger_](const QVTError& error) {
            QVT_LOG_ERROR(log, "rollAddStudent request error {}", error.code());
        });
}

// Acts only after reconnecting has failed, so it cannot disturb an attempt still under way. True
// means the room accepted the request, not that the channel is back; the status is not changed
// here.
bool QVTRoomVM::reconnect() {
    QVT_ASSERT_MAIN_QUEUE();
    if (status_ != QVTRoomStatus::ReconnectFailed) return false;
    auto room = liveRoom_.lock();
    return room && room->reconnectMessageChannel();
}

// Loaded information is passed on as it came. None means there is nothing to tell, and the
// delegate is not called; the next two methods do the same.
void QVTRoomVM::didLoadClassCloudInfo(const std::optional<boost::json::object>& info) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!info) return;
    if (auto d = delegate_.lock()) d->onLoadClassInfo(*info);
}

void QVTRoomVM::didLoadUserCloudInfo(const std::optional<boost::json::object>& info) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!info) return;
    if (auto d = delegate_.lock()) d->onLoadUserInfo(*info);
}

void QVTRoomVM::didLoadTeacherConfigInfo(const std::optional<boost::json::object>& info) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!info) return;
    if (auto d = delegate_.lock()) d->onLoadTeacherConfigInfo(*info);
}

void QVTRoomVM::handleRollCallShow(const std::optional<std::string>& index, std::uint64_t duration) {
    QVT_ASSERT_MAIN_QUEUE();
    // Stored before the delegate is told, so the delegate may answer the roll call from inside the
    // call. It replaces the index of an earlier roll call, whose pending retry is then refused.
    rollCallIndex_ = index;
    if (auto d = delegate_.lock()) d->onRollCallDuration(duration);
}

void QVTRoomVM::handleRollCallHide() {
    QVT_ASSERT_MAIN_QUEUE();
    // A closed roll call takes no answer any more.
    rollCallIndex_.reset();
    if (auto d = delegate_.lock()) d->onRollCallHiden();
}

// The caller's entry point, which allows one retry, so an answer is posted at most twice.
void QVTRoomVM::respondRollCall(RollCallCompletion completion) { respondRollCall(true, std::move(completion)); }

// Checks that a roll call is open, posts its index and reports the result through the completion.
// Early failures reach the completion before this method returns; later ones come with the
// service's answer.
void QVTRoomVM::respondRollCall(bool retryAllowed, RollCallCompletion completion) {
    QVT_ASSERT_MAIN_QUEUE();
    // Makes an empty completion harmless to call, so the paths below need no test of their own.
    auto done = [completion](Result<void> acknowledged) {
        if (completion) completion(std::move(acknowledged));
    };
    auto failure = [](QVTRollCallErrorCode code, std::string why) {
        return errorWithReason(kQVTRollCallErrorDomain, code, std::move(why));
    };
    // Must come first, because the index is dereferenced below.
    if (qvt_isBlankString(rollCallIndex_)) return done(failure(QVTRollCallNotOpen, "no roll call is open"));
    auto room = liveRoom_.lock();
    if (!room || !http_) return done(failure(QVTRollCallNoService, "no room or HTTP service to answer with"));
    QVT_LOG_INFO(logger_, "respondRollCall:{}", *rollCallIndex_);
    const QVTUser& user = room->user();
    const QVTRoomInfo& info = room->info();
    const std::string url = endpoints_.apiHost(room->envType()) + std::string(kQVTRollCallPath) + "?trace_id=" +
                            QVTUtils::traceId(*clock_);
    boost::json::object params{
        {"institution_id", info.appID()},
        {"lesson_id", info.roomUUID()},
        {"third_token", user.token()},
        {"user_id", user.uid()},
        {"teacher_id", info.teacher() ? info.teacher()->uid() : std::string()},
        {"key", rollCallIndex_.value_or("")},
        {"version", QVTLiveCoreUtils::getSDKVersion()},
    };
    QVTHTTPService::HeaderFields header{{"Authorization", "Bearer " + user.token()}};
    std::weak_ptr<QVTRoomVM> weak = shared_from_this();
    // A copy of the index this request is for. The member may be replaced or cleared while the
    // request is under way, and comparing the two shows whether that happened.
    const std::string key = *rollCallIndex_;
    // The retry is for the same roll call: a newer one (or none) answers the caller as not sent.
    auto again = [weak, retryAllowed, key, done, failure](QVTError why) {
        auto vm = weak.lock();
        // The second attempt passes false, so a further failure goes to the caller. It runs the
        // whole method again and so has its own checks and trace id.
        if (vm && retryAllowed && vm->rollCallIndex_ == key) return vm->respondRollCall(false, done);
        // Reached when a retry was still allowed but the index differs or is cleared. The first
        // failure is kept as the underlying error. After the second attempt, or once this object
        // is gone, the failure is passed on as it is.
        if (vm && retryAllowed)
            why = failure(QVTRollCallSuperseded, "the roll call changed before the retry").withUnderlyingError(why);
        done(std::move(why));
    };
    http_->postWithUrl(
        url, params, header, nullptr,
        [weak, key, again, done, failure, log = logger_](const boost::json::value& answer) {
            auto vm = weak.lock();
            // Once the view model is gone the caller gets this error whatever the service
            // answered, since the answer is not read.
            if (!vm) return done(failure(QVTRollCallRoomGone, "the room ended before the answer"));
            if (qvt_readsAsOne(answer.if_object(), "status")) {
                QVT_LOG_INFO(log, "respondRollCall success");
                // Only the roll call this answer was for.
                if (vm->rollCallIndex_ == key) vm->rollCallIndex_.reset();
                return done(Result<void>::success());
            }
            QVT_LOG_ERROR(log, "respondRollCall error status is not 1");
            // A refusal is retried just like a failed request. If the first attempt fails in
            // transport and the second is refused, the caller gets the refusal with the service's
            // own error beneath it.
            again(failure(QVTRollCallRefused, "the service did not take the answer").withUnderlyingError(serviceAnswerError(answer)));
        },
        [again, failure, log = logger_](const QVTError& error) {
            QVT_LOG_ERROR(log, "respondRollCall request error {}", error.code());
            again(failure(QVTRollCallRequestFailed, "the answer could not be sent").withUnderlyingError(error));
        });
}

}  // namespace qvt
