/*
 * Keeps a roster of participants keyed by user id and reports its changes to a delegate. Join
 * events from the message center meet in arrive(), leaves in remove(), while an offline event only
 * changes the status of an entry that stays listed. Joins and leaves also pass through
 * teacherCheck(), which tracks the class's teacher and informs the recording view model. Groups
 * fetched for a small class are published on the center's own group subject, so they come back
 * through handleGroup() like groups from signalling. The state has no lock and belongs to the main
 * queue.
 */
#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include "Base/Logging/Log.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/Model/QVTMessageNames.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"

#include <boost/json/serialize.hpp>

#include <cmath>

namespace qvt {

namespace {

QVTUser userFrom(const std::string& id, const std::string& name, std::uint64_t role) {
    return QVTUser::initWithUIDToken(id, std::nullopt, name, std::nullopt, role);
}

// A join names the sender's group in grouped classes; the roster keeps it so the screens can tell
// their group's members from the rest.
template <class Join>
QVTUser joinerFrom(const Join& message) {
    // Group fields are set only when the message carries them, so a join outside a grouped class
    // leaves them unset on the user.
    QVTUser user = userFrom(message.actorId, message.actorName, message.actorType);
    if (!message.groupId.empty()) user.setGroupId(message.groupId);
    if (!message.groupName.empty()) user.setGroupName(message.groupName);
    return user;
}

// A member id of a group as the list keys it: the number's decimal text. Ids the service sends as
// text are taken as they are; anything else names nobody.
std::optional<std::string> groupMemberId(const boost::json::value& id) {
    // Numbers may arrive in three JSON forms, and all must give the same key: 42 and 42.0 both
    // become "42", while 42.5 names nobody. The 9.2e18 bound lies just under the int64 maximum of
    // about 9.22e18, which keeps the cast defined.
    if (id.is_int64()) return std::to_string(id.get_int64());
    if (id.is_uint64()) return std::to_string(id.get_uint64());
    if (id.is_double()) {
        const double d = id.get_double();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
            return std::to_string(static_cast<std::int64_t>(d));
        return std::nullopt;
    }
    if (id.is_string() && !id.get_string().empty()) return std::string(id.get_string());
    return std::nullopt;
}

}  // namespace

std::shared_ptr<QVTOnlineUsersVM> QVTOnlineUsersVM::initWithLiveRoom(
    const std::shared_ptr<QVTRoomInformationSource>& room, const QVTLiveServices& services) {
    // The shared_ptr must own the object before observeInRoom() runs, because weak_from_this()
    // would otherwise be empty and the callback would never reach the view model. Plain `new` is
    // used since the constructor is private and make_shared cannot call it.
    std::shared_ptr<QVTOnlineUsersVM> vm(new QVTOnlineUsersVM());
    vm->logger_ = services.logger;
    vm->liveRoom_ = room;
    // The room type is read once, here; a room given later through setLiveRoom() is not observed
    // for entry.
    if (room && room->info().roomType() == QVTCoreRoomTypeSmallClass) vm->observeInRoom(room->inRoomProperty().values());
    return vm;
}

void QVTOnlineUsersVM::setMessageCenter(const std::shared_ptr<QVTMessageCenter>& center) {
    QVT_ASSERT_MAIN_QUEUE();
    messageCenter_ = center;
    // A null center clears the stored pointer but leaves the subscriptions already in bag_
    // running.
    if (!center) return;
    auto self = shared_from_this();
    bag_ += center->joinRoomSubject().subscribeNext(weakly(self, &QVTOnlineUsersVM::handleJoinRoom));
    bag_ += center->joinSubject().subscribeNext(weakly(self, &QVTOnlineUsersVM::handleJoin));
    bag_ += center->joinACKSubject().subscribeNext(weakly(self, &QVTOnlineUsersVM::handleJoinACK));
    bag_ += center->leaveRoomSubject().subscribeNext(weakly(self, &QVTOnlineUsersVM::handleLeaveRoom));
    bag_ += center->leaveSubject().subscribeNext(weakly(self, &QVTOnlineUsersVM::handleLeave));
    bag_ += center->offlineSubject().subscribeNext(weakly(self, &QVTOnlineUsersVM::handleOffline));
    bag_ += center->onlineCountSubject().subscribeNext(weakly(
        self, [](QVTOnlineUsersVM& vm, const QVTMCOnlineCountMessage& m) { vm.handleOnlineCount(m.onlineCounts); }));
    bag_ += center->groupSubject().subscribeNext(weakly(self, &QVTOnlineUsersVM::handleGroup));
}

void QVTOnlineUsersVM::observeInRoom(const Signal<bool>& inRoom) {
    QVT_ASSERT_MAIN_QUEUE();
    std::weak_ptr<QVTOnlineUsersVM> weak = weak_from_this();
    // Leaving the room sends false and is ignored, so the roster is not cleared by it.
    bag_ += inRoom.subscribeNext([weak](bool entered) {
        auto vm = weak.lock();
        if (vm && entered) vm->fetchSmallClassGroups();
    });
}

void QVTOnlineUsersVM::fetchSmallClassGroups() {
    QVT_ASSERT_MAIN_QUEUE();
    auto room = liveRoom_.lock();
    if (!room) return;
    std::weak_ptr<QVTOnlineUsersVM> weak = weak_from_this();
    room->listSmallClassGroups(
        [weak](Result<std::vector<QVTSmallClassGroupInfo>> groups) {
            auto vm = weak.lock();
            // The answer may come after this object has gone, hence the weak pointer. A failed or
            // empty answer publishes nothing, so the delegate keeps the groups it was last told
            // of.
            if (!vm || !groups || groups->empty()) return;
            auto center = vm->messageCenter_.lock();
            if (!center) return;
            QVTLRGroupMessage message;
            message.api = std::string(kQVTLiveRoomStreamMessageGroup);
            // With `first` false the fetched groups reach the delegate as an update, not as a
            // creation.
            message.first = false;
            message.groupInfos = std::move(*groups);
            center->groupSubject().sendNext(message);
        });
}

QVTOnlineUsersVM::~QVTOnlineUsersVM() { QVT_LOG_INFO(logger(), "QVTOnlineUsersVM dealloc"); }

std::optional<QVTUser> QVTOnlineUsersVM::onlineUserWithId(const std::string& uid) const {
    QVT_ASSERT_MAIN_QUEUE();
    auto it = userDic_.find(uid);
    if (it == userDic_.end() || !it->second) return std::nullopt;
    return it->second->user;
}

// Frees at most one place per call. The scan follows the map's order, so the offline entry with
// the smallest id text goes first, not the one offline longest, and the delegate is not told. With
// 5000 entries and a cap of 5000, one offline entry is enough to admit a newcomer.
bool QVTOnlineUsersVM::makeRoomForOneMore() {
    if (userDic_.size() < maxUsers_) return true;
    for (auto it = userDic_.begin(); it != userDic_.end(); ++it) {
        if (it->second && it->second->status != QVTOnlineUserStatusOffline) continue;
        userDic_.erase(it);
        return true;
    }
    // Logged once in this object's lifetime, so a crowded room does not fill the log with a line
    // per newcomer.
    if (!capLogged_) {
        capLogged_ = true;
        QVT_LOG_ERROR(logger(), "QVTOnlineUsersVM keeps at most {} users: newcomers are not listed", maxUsers_);
    }
    return false;
}

// Adds or replaces an entry without telling the delegate or checking for the teacher. A known id
// skips the cap check, since replacing it does not grow the map. The model is a new object, so a
// pointer obtained earlier keeps the old user and status.
void QVTOnlineUsersVM::putOnlineUser(const QVTUser& user, std::uint64_t status) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!userDic_.count(user.uid()) && !makeRoomForOneMore()) return;
    userDic_[user.uid()] = std::make_shared<QVTOnlineUserModel>(QVTOnlineUserModel{user, status});
}

// Offline participants are included too, and the returned users carry no status; onlineUsers()
// gives the models that do.
std::vector<QVTUser> QVTOnlineUsersVM::onlineUserList() const {
    QVT_ASSERT_MAIN_QUEUE();
    std::vector<QVTUser> out;
    for (const auto& [id, model] : userDic_)
        if (model) out.push_back(model->user);
    return out;
}

std::vector<std::shared_ptr<QVTOnlineUserModel>> QVTOnlineUsersVM::onlineUsers() const {
    QVT_ASSERT_MAIN_QUEUE();
    std::vector<std::shared_ptr<QVTOnlineUserModel>> out;
    for (const auto& [id, model] : userDic_) out.push_back(model);
    return out;
}

// A known entry is updated in place, so holders of its model see the change. Coming back from
// offline wins over `announceAgain`: a participant who was offline and joins again causes one
// onUser call and no onUserJoined.
void QVTOnlineUsersVM::arrive(const std::string& id, const QVTUser& user, bool isACK, bool announceAgain) {
    QVT_ASSERT_MAIN_QUEUE();
    auto it = userDic_.find(id);
    if (it != userDic_.end()) {
        it->second->user = user;
        if (it->second->status == QVTOnlineUserStatusOffline) {
            it->second->status = QVTOnlineUserStatusOnline;
            if (auto d = lockDelegate()) d->onUser(it->second, QVTOnlineUserStatusOnline);
        } else if (announceAgain) {
            if (auto d = lockDelegate()) d->onUserJoined(it->second, isACK);
        }
        return;
    }
    if (!makeRoomForOneMore()) return;
    auto model = std::make_shared<QVTOnlineUserModel>(QVTOnlineUserModel{user, QVTOnlineUserStatusOnline});
    // Stored before the announcement, so a delegate that reads the roster in its callback finds
    // the newcomer.
    userDic_[id] = model;
    if (auto d = lockDelegate()) d->onUserJoined(model, isACK);
}

void QVTOnlineUsersVM::handleJoinRoom(const QVTUser& user) { arrive(user.uid(), user, false, false); }

void QVTOnlineUsersVM::handleJoin(const QVTLRJoinMessage& message) {
    QVT_ASSERT_MAIN_QUEUE();
    const QVTUser user = joinerFrom(message);
    // A participant who joins again (a new device, a re-entry) is announced again.
    arrive(message.actorId, user, false, true);
    // Runs even when the cap kept the joiner off the list, so the teacher's presence does not
    // depend on a free place.
    teacherCheck(user, true);
}

void QVTOnlineUsersVM::handleJoinACK(const QVTLRJoinACKMessage& message) {
    QVT_ASSERT_MAIN_QUEUE();
    const QVTUser user = joinerFrom(message);
    // An acknowledgement without a sender adds nobody.
    if (!message.actorId.empty() || userDic_.count(message.actorId)) arrive(message.actorId, user, true, false);
    teacherCheck(user, true);
}

// The model is held in a local because erasing ends the map's share, yet the delegate and
// teacherCheck() still need it. The role comes from the stored user, so an unknown id returns
// early and leaves the teacher's presence as it was.
void QVTOnlineUsersVM::remove(const std::string& uid) {
    QVT_ASSERT_MAIN_QUEUE();
    auto it = userDic_.find(uid);
    if (it == userDic_.end()) return;
    auto model = it->second;
    userDic_.erase(it);
    if (auto d = lockDelegate()) d->onUserLeft(model);
    teacherCheck(model->user, false);
}

void QVTOnlineUsersVM::handleLeaveRoom(const QVTUser& user) { remove(user.uid()); }

void QVTOnlineUsersVM::handleLeave(const QVTLRLeaveMessage& message) { remove(message.actorId); }

// The entry stays so that a later join is reported as a return, and it becomes a candidate for
// removal at the cap. Teacher presence is not changed here.
void QVTOnlineUsersVM::handleOffline(const QVTUser& user) {
    QVT_ASSERT_MAIN_QUEUE();
    auto it = userDic_.find(user.uid());
    if (it == userDic_.end()) return;
    it->second->status = QVTOnlineUserStatusOffline;
    if (auto d = lockDelegate()) d->onUser(it->second, QVTOnlineUserStatusOffline);
}

// The count is the server's own figure and is not reconciled with the roster's size; the delegate
// is told even when it repeats.
void QVTOnlineUsersVM::handleOnlineCount(std::int64_t count) {
    QVT_ASSERT_MAIN_QUEUE();
    onlineCount_ = count;
    if (auto d = lockDelegate()) d->onlineCountChanged(count);
}

void QVTOnlineUsersVM::handleGroup(const QVTLRGroupMessage& message) {
    QVT_ASSERT_MAIN_QUEUE();
    // Works on a copy, because the message is const and its users are about to be rebuilt.
    std::vector<QVTSmallClassGroupInfo> groups = message.groupInfos;
    for (auto& group : groups) {
        group.users.clear();
        for (const auto& id : group.userIds) {
            // Ids that name nobody are logged and skipped without dropping the group: 7, 7.5 and
            // "9" give the users "7" and "9".
            const auto uid = groupMemberId(id);
            if (!uid) {
                QVT_LOG_WARN(logger(), "QVTOnlineUsersVM group {} names no user: {}",
                             group.groupId, boost::json::serialize(id));
                continue;
            }
            auto it = userDic_.find(*uid);
            group.users.push_back(it != userDic_.end() ? it->second->user : QVTUser::initWithUID(*uid, QVTUserRoleStudent));
        }
    }
    auto d = lockDelegate();
    if (!d) return;
    if (message.first)
        d->onGroupCreated(groups);
    else
        d->onGroupUpdated(groups);
}

// Both the role and the id must match the room's teacher, so another user with the teacher role
// changes nothing. Once the room is gone the last known value stays.
void QVTOnlineUsersVM::teacherCheck(const QVTUser& user, bool joined) {
    QVT_ASSERT_MAIN_QUEUE();
    auto room = liveRoom_.lock();
    if (!room || user.role() != QVTUserRoleTeacher) return;
    const auto& teacher = room->info().teacher();
    if (!teacher || teacher->uid() != user.uid()) return;
    teacherIsInRoom_ = joined;
    if (const auto& recording = room->recordingVM()) recording->setTeacherIsInRoom(joined);
}

}  // namespace qvt
