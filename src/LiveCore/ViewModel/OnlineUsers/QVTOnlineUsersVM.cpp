#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"

#include "Base/Logging/Log.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"

namespace qvt {

namespace {

QVTUser userFrom(const std::string& id, const std::string& name, std::uint64_t role) {
    return QVTUser::initWithUIDToken(id, std::nullopt, name, std::nullopt, role);
}

}  // namespace

std::shared_ptr<QVTOnlineUsersVM> QVTOnlineUsersVM::initWithLiveRoom(const std::shared_ptr<QVTLiveRoom>& room) {
    std::shared_ptr<QVTOnlineUsersVM> vm(new QVTOnlineUsersVM());
    vm->liveRoom_ = room;
    return vm;
}

QVTOnlineUsersVM::~QVTOnlineUsersVM() { QVT_LOG_INFO(QVTLiveCoreLogger::sharedLogger(), "QVTOnlineUsersVM dealloc"); }

std::vector<std::shared_ptr<QVTOnlineUserModel>> QVTOnlineUsersVM::onlineUsers() const {
    std::vector<std::shared_ptr<QVTOnlineUserModel>> out;
    for (const auto& [id, model] : userDic_) out.push_back(model);
    return out;
}

void QVTOnlineUsersVM::handleJoinRoom(const QVTUser& user) {
    auto it = userDic_.find(user.uid());
    if (it != userDic_.end()) {
        it->second->user = user;
        if (it->second->status == QVTOnlineUserStatusOffline) {
            it->second->status = QVTOnlineUserStatusOnline;
            if (auto d = lockDelegate()) d->onUser(it->second, QVTOnlineUserStatusOnline);
        }
        return;
    }
    auto model = std::make_shared<QVTOnlineUserModel>(QVTOnlineUserModel{user, QVTOnlineUserStatusOnline});
    userDic_[user.uid()] = model;
    if (auto d = lockDelegate()) d->onUserJoined(model, false);
}

void QVTOnlineUsersVM::handleJoin(const QVTLRJoinMessage& message) {
    const QVTUser user = userFrom(message.actorId, message.actorName, message.actorType);
    auto it = userDic_.find(message.actorId);
    if (it != userDic_.end()) {
        it->second->user = user;
        if (it->second->status == QVTOnlineUserStatusOffline) {
            it->second->status = QVTOnlineUserStatusOnline;
            if (auto d = lockDelegate()) d->onUser(it->second, QVTOnlineUserStatusOnline);
        } else if (auto d = lockDelegate()) {
            // A participant who joins again (a new device, a re-entry) is announced again.
            d->onUserJoined(it->second, false);
        }
    } else {
        auto model = std::make_shared<QVTOnlineUserModel>(QVTOnlineUserModel{user, QVTOnlineUserStatusOnline});
        userDic_[message.actorId] = model;
        if (auto d = lockDelegate()) d->onUserJoined(model, false);
    }
    teacherCheck(user, true);
}

void QVTOnlineUsersVM::handleJoinACK(const QVTLRJoinACKMessage& message) {
    const QVTUser user = userFrom(message.actorId, message.actorName, message.actorType);
    auto it = userDic_.find(message.actorId);
    if (it != userDic_.end()) {
        it->second->user = user;
        if (it->second->status == QVTOnlineUserStatusOffline) {
            it->second->status = QVTOnlineUserStatusOnline;
            if (auto d = lockDelegate()) d->onUser(it->second, QVTOnlineUserStatusOnline);
        }
    } else if (!message.actorId.empty()) {
        auto model = std::make_shared<QVTOnlineUserModel>(QVTOnlineUserModel{user, QVTOnlineUserStatusOnline});
        userDic_[message.actorId] = model;
        if (auto d = lockDelegate()) d->onUserJoined(model, true);
    }
    teacherCheck(user, true);
}

void QVTOnlineUsersVM::remove(const std::string& uid) {
    auto it = userDic_.find(uid);
    if (it == userDic_.end()) return;
    auto model = it->second;
    userDic_.erase(it);
    if (auto d = lockDelegate()) d->onUserLeft(model);
    teacherCheck(model->user, false);
}

void QVTOnlineUsersVM::handleLeaveRoom(const QVTUser& user) { remove(user.uid()); }

void QVTOnlineUsersVM::handleLeave(const QVTLRLeaveMessage& message) { remove(message.actorId); }

void QVTOnlineUsersVM::handleOffline(const QVTUser& user) {
    auto it = userDic_.find(user.uid());
    if (it == userDic_.end()) return;
    it->second->status = QVTOnlineUserStatusOffline;
    if (auto d = lockDelegate()) d->onUser(it->second, QVTOnlineUserStatusOffline);
}

void QVTOnlineUsersVM::handleOnlineCount(std::int64_t count) {
    onlineCount_ = count;
    if (auto d = lockDelegate()) d->onlineCountChanged(count);
}

void QVTOnlineUsersVM::teacherCheck(const QVTUser& user, bool joined) {
    auto room = liveRoom_.lock();
    if (!room || user.role() != QVTUserRoleTeacher) return;
    const auto& teacher = room->info().teacher();
    if (!teacher || teacher->uid() != user.uid()) return;
    teacherIsInRoom_ = joined;
}

}  // namespace qvt
