#include "LiveCore/ViewModel/Room/QVTRoomVM.h"

#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/QVTUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/HTTP/QVTNetService.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"

#include <boost/json.hpp>

#include <cstdlib>

namespace qvt {

std::shared_ptr<QVTRoomVM> QVTRoomVM::initWithRoom(const std::shared_ptr<QVTLiveRoom>& room) {
    std::shared_ptr<QVTRoomVM> vm(new QVTRoomVM());
    vm->liveRoom_ = room;
    return vm;
}

QVTRoomVM::~QVTRoomVM() { QVT_LOG_INFO(QVTLiveCoreLogger::sharedLogger(), "QVTRoomVM dealloc"); }

void QVTRoomVM::setStatus(std::uint64_t status) {
    status_ = status;
    if (auto d = delegate_.lock()) d->onUpdateRoomStatus(status);
}

void QVTRoomVM::setLiveStreamStatus(std::uint64_t status) {
    liveStreamStatus_ = status;
    if (auto d = delegate_.lock()) d->onUpdateLiveStreamStatus(status);
}

std::optional<QVTUser> QVTRoomVM::getUserWithUserId(const std::optional<std::string>& userId) {
    if (qvt_isBlankString(userId)) return std::nullopt;
    auto room = liveRoom_.lock();
    if (!room) return std::nullopt;
    if (*userId == room->user().uid()) return room->user();
    auto& list = room->onlineUserVM()->userDic();
    if (auto it = list.find(*userId); it != list.end()) return it->second->user;
    QVTUser user = QVTUser::initWithUIDToken(*userId, "", "", "", QVTUserRoleStudent);
    list[*userId] = std::make_shared<QVTOnlineUserModel>(QVTOnlineUserModel{user, QVTOnlineUserStatusOffline});
    return user;
}

void QVTRoomVM::syncUser(const std::optional<QVTUser>& user, std::int64_t awardCount) {
    if (!user) return;
    QVTAwardModel model;
    model.user = user;
    model.awardCount = 0;
    model.totalCount = awardCount;
    if (auto d = delegate_.lock()) d->onAward({model});
}

void QVTRoomVM::handleAuthorizeMessageWithUser(const QVTUser& user, bool authorize, std::int64_t docMode,
                                               bool showToolBar) {
    showToolBar_ = showToolBar;
    bool permission = false;
    if (authorize) {
        const bool useDocMode = featureConfig_ && featureConfig_->isUseDocMode();
        if (!useDocMode || docMode == 0) {
            permission = true;
        } else if (docMode == 1) {
            permission = false;
        } else {
            return;
        }
    }
    if (auto d = delegate_.lock()) d->onUserDoodlePermissionChanged(user, permission, showToolBar);
}

void QVTRoomVM::handleSubAuthorizeMessageWithUser(const QVTUser& user, std::int64_t scribbleMode, std::int64_t docMode) {
    auto d = delegate_.lock();
    if (!d) return;
    if (docMode == 0 || docMode == 1) d->onUserDocumentPermissionChanged(user, docMode == 1);
    if (scribbleMode == 0 || scribbleMode == 1) d->onUserDoodlePermissionChanged(user, scribbleMode == 1, showToolBar_);
}

void QVTRoomVM::newHandleAuthorizeMessageWithUser(const QVTUser& user, bool authorize) {
    if (auto d = delegate_.lock()) d->onUserDocumentPermissionChanged(user, authorize);
}

void QVTRoomVM::handleClassState(const std::string& cmdType, double time) {
    auto room = liveRoom_.lock();
    if (!room) return;
    if (cmdType == "start") {
        classStatus_ = QVTClassStatusInClass;
        if (room->info().roomStatus() == QVTClassStatusNotStarted) {
            if (auto d = delegate_.lock()) d->onUpdateRoomClassStatus(QVTClassStatusInClass, time);
        }
        QVTRoomInfo info = room->info();
        info.setRoomStatus(QVTClassStatusInClass);
        room->updateRoomInfo(info);
    } else if (cmdType == "end") {
        classStatus_ = QVTClassStatusEnded;
        if (room->info().roomStatus() != QVTClassStatusEnded) {
            if (auto d = delegate_.lock()) d->onUpdateRoomClassStatus(QVTClassStatusEnded, time);
        }
    }
}

void QVTRoomVM::fetchAwardInfoWithUid(const std::optional<std::string>& uid) {
    if (qvt_isBlankString(uid)) return;
    auto room = liveRoom_.lock();
    if (!room || !room->userConfig()) return;
    const QVTRoomInfo& info = room->info();
    const QVTUser& user = room->user();
    const std::string url = room->userConfig()->businessServerUrl + "/vurn/lesson/" + info.roomUUID() + "/award?";
    boost::json::object params{
        {"institution_id", info.appID()}, {"lesson_id", info.roomID()}, {"third_token", user.token()},
        {"user_id", *uid},                {"target_id", *uid},          {"version", QVTLiveCoreUtils::getSDKVersion()},
    };
    QVTNetService::HeaderFields header{{"Authorization", "Bearer " + user.token()}};
    std::weak_ptr<QVTRoomVM> weak = shared_from_this();
    QVTNetService::sharedInstance()->getWithUrl(
        url, params, header, nullptr,
        [weak](const boost::json::value& answer) {
            auto vm = weak.lock();
            if (!vm) return;
            const auto* obj = answer.if_object();
            const auto* status = obj ? obj->if_contains("status") : nullptr;
            const bool ok = status && ((status->is_int64() && status->as_int64() == 1) ||
                                       (status->is_string() && status->as_string() == "1"));
            if (!ok) {
                QVT_LOG_ERROR(QVTLiveCoreLogger::sharedLogger(), "fetchAwardInfo error status is not 1");
                return;
            }
            const auto* data = obj->if_contains("data");
            const auto* count = data && data->is_object() ? data->as_object().if_contains("count") : nullptr;
            std::vector<const boost::json::object*> entries;
            auto take = [&entries](const boost::json::value& v) {
                if (!v.is_object()) return;
                const auto* c = v.as_object().if_contains("count");
                if (c && !c->is_null()) entries.push_back(&v.as_object());
            };
            if (count && count->is_object()) take(*count);
            if (count && count->is_array())
                for (const auto& v : count->as_array()) take(v);
            for (const auto* entry : entries) {
                const auto* id = entry->if_contains("id");
                if (!id || !id->is_string()) continue;
                const auto& c = entry->at("count");
                std::int64_t n = 0;
                if (c.is_int64()) n = c.as_int64();
                else if (c.is_uint64()) n = static_cast<std::int64_t>(c.as_uint64());
                else if (c.is_double()) n = static_cast<std::int64_t>(c.as_double());
                else if (c.is_string()) n = std::atoll(c.as_string().c_str());
                vm->syncUser(vm->getUserWithUserId(std::string(id->as_string())), n);
            }
        },
        [](const QVTError&) { QVT_LOG_ERROR(QVTLiveCoreLogger::sharedLogger(), "fetchAwardInfo request error"); });
}

bool QVTRoomVM::reconnect() {
    if (status_ != QVTRoomStatusReconnectFailed) return false;
    auto room = liveRoom_.lock();
    return room && room->reconnectMessageChannel();
}

void QVTRoomVM::didLoadClassCloudInfo(const std::optional<boost::json::object>& info) {
    if (!info) return;
    if (auto d = delegate_.lock()) d->onLoadClassInfo(*info);
}

void QVTRoomVM::didLoadUserCloudInfo(const std::optional<boost::json::object>& info) {
    if (!info) return;
    if (auto d = delegate_.lock()) d->onLoadUserInfo(*info);
}

void QVTRoomVM::didLoadTeacherConfigInfo(const std::optional<boost::json::object>& info) {
    if (!info) return;
    if (auto d = delegate_.lock()) d->onLoadTeacherConfigInfo(*info);
}

void QVTRoomVM::handleRollCallShow(const std::optional<std::string>& index, std::uint64_t duration) {
    rollCallIndex_ = index;
    if (auto d = delegate_.lock()) d->onRollCallDuration(duration);
}

void QVTRoomVM::handleRollCallHide() {
    // A closed roll call takes no answer any more.
    rollCallIndex_.reset();
    if (auto d = delegate_.lock()) d->onRollCallHiden();
}

void QVTRoomVM::respondRollCall() { respondRollCall(true); }

void QVTRoomVM::respondRollCall(bool retryAllowed) {
    if (qvt_isBlankString(rollCallIndex_)) return;
    auto room = liveRoom_.lock();
    if (!room) return;
    QVT_LOG_INFO(QVTLiveCoreLogger::sharedLogger(), "respondRollCall:{}", *rollCallIndex_);
    const QVTUser& user = room->user();
    const QVTRoomInfo& info = room->info();
    const std::string url = kQVTAPIHost[room->envType()] + std::string(kQVTRollCallPath) + "?trace_id=" +
                            QVTUtils::traceId();
    boost::json::object params{
        {"institution_id", info.appID()},
        {"lesson_id", info.roomUUID()},
        {"third_token", user.token()},
        {"user_id", user.uid()},
        {"teacher_id", info.teacher() ? info.teacher()->uid() : std::string()},
        {"key", rollCallIndex_.value_or("")},
        {"version", QVTLiveCoreUtils::getSDKVersion()},
    };
    QVTNetService::HeaderFields header{{"Authorization", "Bearer " + user.token()}};
    std::weak_ptr<QVTRoomVM> weak = shared_from_this();
    const std::string key = *rollCallIndex_;
    auto again = [weak, retryAllowed] {
        auto vm = weak.lock();
        if (vm && retryAllowed) vm->respondRollCall(false);
    };
    QVTNetService::sharedInstance()->postWithUrl(
        url, params, header, nullptr,
        [weak, key, again](const boost::json::value& answer) {
            auto vm = weak.lock();
            if (!vm) return;
            const auto* obj = answer.if_object();
            const auto* status = obj ? obj->if_contains("status") : nullptr;
            const bool ok = status && ((status->is_int64() && status->as_int64() == 1) ||
                                       (status->is_string() && status->as_string() == "1"));
            if (ok) {
                QVT_LOG_INFO(QVTLiveCoreLogger::sharedLogger(), "respondRollCall success");
                // Only the roll call this answer was for.
                if (vm->rollCallIndex_ == key) vm->rollCallIndex_.reset();
                return;
            }
            QVT_LOG_ERROR(QVTLiveCoreLogger::sharedLogger(), "respondRollCall error status is not 1");
            again();
        },
        [again](const QVTError& error) {
            QVT_LOG_ERROR(QVTLiveCoreLogger::sharedLogger(), "respondRollCall request error {}", error.code());
            again();
        });
}

}  // namespace qvt
