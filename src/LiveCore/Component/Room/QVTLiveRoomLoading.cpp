// The three information requests of the room's first step, and its report set-up.

#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/Settings.h"
#include "Base/Core/StringUtils.h"
#include "Base/HTTP/QVTNetService.h"
#include "Base/HTTP/URLSession.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/Component/Room/QVTLiveRoomError.h"
#include "LiveCore/Component/Room/QVTParametersWithSign.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"

#include <boost/json.hpp>

namespace qvt {

namespace {

// The fixed "sign" of the chat-information request, a setting shared with the service.
constexpr QVTSettingText kQVTIMSign{"IMSign", "1000"};

// "status" must read as the integer 1 (a number, or its text).
bool statusIsOne(const boost::json::object& answer, std::string_view key = "status") {
    const auto* status = answer.if_contains(key);
    if (!status) return false;
    if (status->is_int64()) return status->as_int64() == 1;
    if (status->is_uint64()) return status->as_uint64() == 1;
    if (status->is_double()) return status->as_double() == 1.0;
    if (status->is_string()) return status->as_string() == "1";
    return false;
}

SignalError signalError(const QVTError& e) {
    return SignalError(e.domain(), static_cast<long>(e.code()), e.localizedDescription(), e);
}

}  // namespace

// One information request as a signal: sent on each subscription, its answer applied only while the
// attempt that sent it is still the room's current one.
template <class Send>
static Signal<Unit> roomRequest(const std::weak_ptr<QVTLiveRoom>& weak, Send send) {
    return Signal<Unit>::create([weak, send](const Subscriber<Unit>& subscriber) -> Disposable {
        auto room = weak.lock();
        if (!room) {
            subscriber.sendCompleted();
            return Disposable();
        }
        send(room, subscriber);
        return Disposable();
    }).retry(1);
}

Signal<Unit> QVTLiveRoom::fetchUserInfo() {
    std::weak_ptr<QVTLiveRoom> weak = shared_from_this();
    return roomRequest(weak, [weak](const std::shared_ptr<QVTLiveRoom>& room, const Subscriber<Unit>& subscriber) {
        const std::uint64_t attempt = room->attempt_;
        const bool code = room->config_ && room->config_->isCodeClass();
        boost::json::object params{
            {"client_type", "ipad"},
            {"app_id", room->info_.appID()},
            {"user_type", "student"},
            {"room_type", QVTLiveCoreUtils::classModeTransformFromRoomType(room->info_.roomType(), code)},
            {"user_id", room->user_.uid()},
            {"lang", "ch"},
        };
        const std::string url = kQVTAPIHost[room->envType_] + std::string(kQVTAPIUserInfoPath);
        auto fail = [weak, attempt, subscriber] {
            auto r = weak.lock();
            if (!r || !r->isCurrent(attempt)) return subscriber.sendCompleted();
            r->error_ = liveRoomErrorWithCode(QVTLiveRoomErrorLoadUserInfo);
            subscriber.sendError(signalError(*r->error_));
        };
        auto task = QVTNetService::sharedInstance()->postWithUrl(
            url, QVTParametersWithSign(params), nullptr,
            [weak, attempt, subscriber, fail](const boost::json::value& answer) {
                auto r = weak.lock();
                // A stale answer changes nothing; its subscription just ends.
                if (!r || !r->isCurrent(attempt)) return subscriber.sendCompleted();
                const auto* obj = answer.if_object();
                if (!obj || !statusIsOne(*obj) || !obj->contains("data")) return fail();
                auto config = readRecord<QVTUserCloudConfig>(obj->at("data"));
                if (!config) return fail();
                r->userConfig_ = std::move(*config);
                r->applyReportAddress();
                r->roomVM_->didLoadUserCloudInfo(r->userConfig_->exposedDataDict);
                subscriber.sendCompleted();
            },
            [fail](const QVTError& error) {
                QVT_LOG_ERROR(QVTLiveCoreLogger::sharedLogger(), "fetchUserInfo request error {}", error.code());
                fail();
            });
        if (task) room->attemptTasks_.push_back(task);
    });
}

Signal<Unit> QVTLiveRoom::fetchClassInfo() {
    std::weak_ptr<QVTLiveRoom> weak = shared_from_this();
    return roomRequest(weak, [weak](const std::shared_ptr<QVTLiveRoom>& room, const Subscriber<Unit>& subscriber) {
        const std::uint64_t attempt = room->attempt_;
        const bool code = room->config_ && room->config_->isCodeClass();
        boost::json::object params{
            {"client_type", "ipad"},
            {"app_id", room->info_.appID()},
            {"user_type", "student"},
            {"room_type", QVTLiveCoreUtils::classModeTransformFromRoomType(room->info_.roomType(), code)},
            {"user_id", room->user_.uid()},
            {"lang", "ch"},
            {"room_id", room->info_.roomID()},
        };
        if (room->info_.teacher()) params["teacher_id"] = room->info_.teacher()->uid();
        // The unsigned parameters carry no credential.
        QVT_LOG_INFO(QVTLiveCoreLogger::sharedLogger(), "fetchClassInfo params {}", boost::json::serialize(params));
        boost::json::object sent = QVTParametersWithSign(params);
        // Added after signing: the service does not cover these two.
        if (room->config_ && !qvt_isBlankString(room->config_->mapAppID)) sent["map_appid"] = *room->config_->mapAppID;
        sent["agora_upgrade"] = "1";
        const std::string url = kQVTAPIHost[room->envType_] + std::string(kQVTAPIClassInfoPath);
        auto fail = [weak, attempt, subscriber] {
            auto r = weak.lock();
            if (!r || !r->isCurrent(attempt)) return subscriber.sendCompleted();
            r->error_ = liveRoomErrorWithCode(QVTLiveRoomErrorLoadClassInfo);
            subscriber.sendError(signalError(*r->error_));
        };
        auto task = QVTNetService::sharedInstance()->postWithUrl(
            url, sent, nullptr,
            [weak, attempt, subscriber, fail](const boost::json::value& answer) {
                auto r = weak.lock();
                // A stale answer changes nothing; its subscription just ends.
                if (!r || !r->isCurrent(attempt)) return subscriber.sendCompleted();
                const auto* obj = answer.if_object();
                // The answer holds the media service's keys: only its outcome is logged.
                const bool statusOk = obj && statusIsOne(*obj);
                QVT_LOG_INFO(QVTLiveCoreLogger::sharedLogger(), "fetchClassInfo answer status ok: {}", statusOk);
                if (!statusOk || !obj->contains("data")) return fail();
                auto config = readRecord<QVTClassCloudConfig>(obj->at("data"));
                if (!config) return fail();
                r->classConfig_ = std::make_shared<QVTClassCloudConfig>(std::move(*config));
                const QVTClassCloudConfig& c = *r->classConfig_;
                if (r->config_) r->config_->copyFromClassConfig(c);
                r->info_.setLightWeight(c.lightLevel);
                r->info_.setInnerInstId(c.lightLevel ? c.innerInstId : std::string("0"));
                r->roomVM_->didLoadClassCloudInfo(c.exposedDataDict);
                r->setupDataReport();
                subscriber.sendCompleted();
            },
            [fail](const QVTError& error) {
                QVT_LOG_ERROR(QVTLiveCoreLogger::sharedLogger(), "fetchClassInfo request error {}", error.code());
                fail();
            });
        if (task) room->attemptTasks_.push_back(task);
    });
}

Signal<Unit> QVTLiveRoom::fetchIMInfo() {
    std::weak_ptr<QVTLiveRoom> weak = shared_from_this();
    return roomRequest(weak, [weak](const std::shared_ptr<QVTLiveRoom>& room, const Subscriber<Unit>& subscriber) {
        const std::uint64_t attempt = room->attempt_;
        const bool code = room->config_ && room->config_->isCodeClass();
        boost::json::object params{
            {"i", room->info_.appID()},
            {"t", QVTLiveCoreUtils::classModeTransformFromRoomType(room->info_.roomType(), code)},
            {"l", room->info_.roomID()},
            {"sign", kQVTIMSign.value()},
        };
        const std::string url = kQVTAPIHost[room->envType_] + std::string(kQVTAPIIMInfoPath);
        auto fail = [weak, attempt, subscriber] {
            auto r = weak.lock();
            if (!r || !r->isCurrent(attempt)) return subscriber.sendCompleted();
            r->error_ = liveRoomErrorWithCode(QVTLiveRoomErrorLoadIMInfo);
            subscriber.sendError(signalError(*r->error_));
        };
        auto task = QVTNetService::sharedInstance()->getWithUrl(
            url, params, std::nullopt, nullptr,
            [weak, attempt, subscriber, fail](const boost::json::value& answer) {
                auto r = weak.lock();
                // A stale answer changes nothing; its subscription just ends.
                if (!r || !r->isCurrent(attempt)) return subscriber.sendCompleted();
                const auto* obj = answer.if_object();
                if (!obj || !statusIsOne(*obj)) return fail();
                const auto* data = obj->if_contains("data");
                if (!data || !data->is_string() || qvt_isBlankString(*data)) return fail();
                r->messageChannelURL_ = std::string(data->as_string());
                subscriber.sendCompleted();
            },
            [fail](const QVTError& error) {
                QVT_LOG_ERROR(QVTLiveCoreLogger::sharedLogger(), "fetchIMInfo request error {}", error.code());
                fail();
            });
        if (task) room->attemptTasks_.push_back(task);
    });
}

}  // namespace qvt
