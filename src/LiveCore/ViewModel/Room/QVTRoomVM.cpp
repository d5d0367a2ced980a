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
