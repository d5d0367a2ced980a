// The three information requests of the room's first step, and its report set-up.

#include "Base/Core/JSONUtils.h"
#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/Settings.h"
#include "Base/Core/StringUtils.h"
#include "Base/HTTP/QVTNetService.h"
#include "Base/HTTP/ResponseSerialization.h"
#include "Base/HTTP/ServiceAddress.h"
#include "Base/HTTP/URLSession.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/Component/Room/QVTLiveRoomError.h"
#include "LiveCore/Component/Room/QVTParametersWithSign.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"

#include <boost/json.hpp>

namespace qvt {

namespace {

// The fixed "sign" of the chat-information request, a setting shared with the service.
constexpr QVTSettingText kQVTIMSign{"IMSign", "1000"};

SignalError signalError(const QVTError& e) { return e.signalError(); }

// The parameters the user and class requests share.
boost::json::object informationParams(const QVTLiveRoom& room) {
    const bool code = room.config() && room.config()->isCodeClass();
    return boost::json::object{
        {"client_type", "ipad"},
        {"app_id", room.info().appID()},
        {"user_type", "student"},
        {"room_type", QVTLiveCoreUtils::classModeTransformFromRoomType(room.info().roomType(), code)},
        {"user_id", room.user().uid()},
        {"lang", "ch"},
    };
}

}  // namespace

Signal<Unit> QVTLiveRoom::informationRequest(const char* what, std::uint64_t failureCode, InformationSender send,
                                             InformationApplier apply) {
    std::weak_ptr<QVTLiveRoom> weak = shared_from_this();
    return Signal<Unit>::create([weak, what, failureCode, send, apply](const Subscriber<Unit>& subscriber) -> Disposable {
               auto room = weak.lock();
               if (!room) {
                   subscriber.sendCompleted();
                   return Disposable();
               }
               const std::uint64_t attempt = room->attempt_;
               // An answer of an earlier attempt, or one after the room went, changes nothing: its
               // subscription just ends.
               auto current = [weak, attempt]() -> std::shared_ptr<QVTLiveRoom> {
                   auto r = weak.lock();
                   return r && r->isCurrent(attempt) ? r : nullptr;
               };
               // The room's error keeps its code and text and carries what went wrong underneath.
               auto fail = [current, subscriber, failureCode](const QVTError& cause) {
                   auto r = current();
                   if (!r) return subscriber.sendCompleted();
                   r->error_ = liveRoomErrorWithCode(failureCode).withUnderlyingError(cause);
                   subscriber.sendError(signalError(*r->error_));
               };
               auto task = send(
                   *room,
                   [current, subscriber, fail, apply](const boost::json::value& answer) {
                       auto r = current();
                       if (!r) return subscriber.sendCompleted();
                       const auto* obj = answer.if_object();
                       if (!obj || !apply(*r, *obj)) return fail(serviceAnswerError(answer));
                       subscriber.sendCompleted();
                   },
                   [fail, what](const QVTError& error) {
                       QVT_LOG_ERROR(QVTLiveCoreLogger::sharedLogger(), "{} request error {} {} {}", what,
                                     error.domain(), error.code(), error.localizedDescription());
                       fail(error);
                   });
               if (task) room->attemptTasks_.push_back(task);
               return Disposable();
           })
        .retry(1);
}

Signal<Unit> QVTLiveRoom::fetchUserInfo() {
    auto send = [](QVTLiveRoom& room, InformationSuccess success, InformationFailure failure) {
        const std::string url = ServiceAddress::join(kQVTAPIHost[room.envType_], kQVTAPIUserInfoPath);
        return QVTNetService::sharedInstance()->postWithUrl(url, QVTParametersWithSign(informationParams(room)),
                                                            nullptr, std::move(success), std::move(failure));
    };
    auto apply = [](QVTLiveRoom& room, const boost::json::object& answer) {
        if (!qvt_readsAsOne(&answer, "status") || !answer.contains("data")) return false;
        auto config = readRecord<QVTUserCloudConfig>(answer.at("data"));
        if (!config) return false;
        room.userConfig_ = std::move(*config);
        if (room.documentVM_) room.documentVM_->setUpUserCloudConfig(*room.userConfig_);
        room.applyReportAddress();
        room.roomVM_->didLoadUserCloudInfo(room.userConfig_->exposedDataDict);
        return true;
    };
    return informationRequest("fetchUserInfo", QVTLiveRoomErrorLoadUserInfo, send, apply);
}

Signal<Unit> QVTLiveRoom::fetchClassInfo() {
    auto send = [](QVTLiveRoom& room, InformationSuccess success, InformationFailure failure) {
        boost::json::object params = informationParams(room);
        params["room_id"] = room.info_.roomID();
        if (room.info_.teacher()) params["teacher_id"] = room.info_.teacher()->uid();
        // The unsigned parameters carry no credential.
        QVT_LOG_INFO(QVTLiveCoreLogger::sharedLogger(), "fetchClassInfo params {}", boost::json::serialize(params));
        boost::json::object sent = QVTParametersWithSign(params);
        // Added after signing: the service does not cover these two.
        if (room.config_ && !qvt_isBlankString(room.config_->mapAppID)) sent["map_appid"] = *room.config_->mapAppID;
        sent["agora_upgrade"] = "1";
        const std::string url = ServiceAddress::join(kQVTAPIHost[room.envType_], kQVTAPIClassInfoPath);
        return QVTNetService::sharedInstance()->postWithUrl(url, sent, nullptr, std::move(success), std::move(failure));
    };
    auto apply = [](QVTLiveRoom& room, const boost::json::object& answer) {
        // The answer holds the media service's keys: only its outcome is logged.
        const bool statusOk = qvt_readsAsOne(&answer, "status");
        QVT_LOG_INFO(QVTLiveCoreLogger::sharedLogger(), "fetchClassInfo answer status ok: {}", statusOk);
        if (!statusOk || !answer.contains("data")) return false;
        auto config = readRecord<QVTClassCloudConfig>(answer.at("data"));
        if (!config) return false;
        // Refreshed in place: the stream manager and the recording view model read this one instance.
        if (room.classConfig_)
            *room.classConfig_ = std::move(*config);
        else
            room.classConfig_ = std::make_shared<QVTClassCloudConfig>(std::move(*config));
        const QVTClassCloudConfig& c = *room.classConfig_;
        if (room.config_) room.config_->copyFromClassConfig(c);
        room.info_.setLightWeight(c.lightLevel);
        room.info_.setInnerInstId(c.lightLevel ? c.innerInstId : std::string("0"));
        if (room.recordingVM_) {
            room.recordingVM_->roomInfo().setLightWeight(c.lightLevel);
            room.recordingVM_->setClassConfig(room.classConfig_);
        }
        room.roomVM_->didLoadClassCloudInfo(c.exposedDataDict);
        room.setupDataReport();
        if (room.documentVM_) room.documentVM_->setUpCloudConfig(c);
        return true;
    };
    return informationRequest("fetchClassInfo", QVTLiveRoomErrorLoadClassInfo, send, apply);
}

Signal<Unit> QVTLiveRoom::fetchIMInfo() {
    auto send = [](QVTLiveRoom& room, InformationSuccess success, InformationFailure failure) {
        const bool code = room.config_ && room.config_->isCodeClass();
        boost::json::object params{
            {"i", room.info_.appID()},
            {"t", QVTLiveCoreUtils::classModeTransformFromRoomType(room.info_.roomType(), code)},
            {"l", room.info_.roomID()},
            {"sign", kQVTIMSign.value()},
        };
        const std::string url = ServiceAddress::join(kQVTAPIHost[room.envType_], kQVTAPIIMInfoPath);
        return QVTNetService::sharedInstance()->getWithUrl(url, params, std::nullopt, nullptr, std::move(success),
                                                           std::move(failure));
    };
    auto apply = [](QVTLiveRoom& room, const boost::json::object& answer) {
        if (!qvt_readsAsOne(&answer, "status")) return false;
        const auto* data = answer.if_contains("data");
        if (!data || !data->is_string() || qvt_isBlankString(*data)) return false;
        room.messageChannelURL_ = std::string(data->as_string());
        return true;
    };
    return informationRequest("fetchIMInfo", QVTLiveRoomErrorLoadIMInfo, send, apply);
}

}  // namespace qvt
