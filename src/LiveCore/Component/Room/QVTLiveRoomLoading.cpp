// The three information requests of the room's first step, and its report set-up.

#include "Base/Core/JSONUtils.h"
#include "Base/Core/QVTLiveCoreConstants.h"
#include "Platform/Runtime/MainQueueCheck.h"
#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/Settings.h"
#include "Base/Core/StringUtils.h"
#include "Base/HTTP/QVTHTTPService.h"
#include "Base/HTTP/ResponseSerialization.h"
#include "Base/HTTP/ServiceAddress.h"
#include "Base/HTTP/URLSession.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/Room/QVTChannelAddressBook.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/Component/Room/QVTLiveRoomError.h"
#include "LiveCore/Component/Room/QVTLiveRoomParts.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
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

// The three information requests: each answer is applied to the room only while its attempt runs.
class QVTLiveRoomLoading {
public:
    // `send` sends the request on each subscription (tried twice); `apply` takes a successful answer of
    // the current attempt and says whether it was good; otherwise the room error `failureCode` ends
    // the signal.
    using InformationSuccess = QVTHTTPService::SuccessBlock;
    using InformationFailure = QVTHTTPService::FailureBlock;
    using InformationSender = std::function<std::shared_ptr<URLSessionTask>(QVTLiveRoom&, QVTHTTPService&,
                                                                            InformationSuccess, InformationFailure)>;
    using InformationApplier = std::function<bool(QVTLiveRoom&, const boost::json::object&)>;
    static Signal<Unit> informationRequest(QVTLiveRoom& room, const char* what, std::uint64_t failureCode,
                                           InformationSender send, InformationApplier apply);
    static bool applyUserInfo(QVTLiveRoom& room, const boost::json::object& answer);
    static bool applyClassInfo(QVTLiveRoom& room, const boost::json::object& answer);
    static bool applyIMInfo(QVTLiveRoom& room, const boost::json::object& answer);
};

Signal<Unit> QVTLiveRoomLoading::informationRequest(QVTLiveRoom& self, const char* what, std::uint64_t failureCode,
                                                    InformationSender send, InformationApplier apply) {
    std::weak_ptr<QVTLiveRoom> weak = self.shared_from_this();
    return Signal<Unit>::create([weak, what, failureCode, send, apply](const Subscriber<Unit>& subscriber) -> Disposable {
               auto room = weak.lock();
               if (!room) {
                   subscriber.sendCompleted();
                   return Disposable();
               }
               const std::uint64_t attempt = room->flow_.attempt();
               // An answer of an earlier attempt, or one after the room went, changes nothing: its
               // subscription just ends.
               auto current = [weak, attempt]() -> std::shared_ptr<QVTLiveRoom> {
                   auto r = weak.lock();
                   return r && QVTLiveRoomSteps::isCurrent(*r, attempt) ? r : nullptr;
               };
               // The room's error keeps its code and text and carries what went wrong underneath.
               auto fail = [current, subscriber, failureCode](const QVTError& cause) {
                   auto r = current();
                   if (!r) return subscriber.sendCompleted();
                   r->error_ = liveRoomErrorWithCode(failureCode).withUnderlyingError(cause);
                   subscriber.sendError(signalError(*r->error_));
               };
               if (!room->services_.http) {
                   fail(QVTError("QVTLiveRoom", -1, {{"reason", "no HTTP service"}}));
                   return Disposable();
               }
               auto task = send(
                   *room, *room->services_.http,
                   [current, subscriber, fail, apply](const boost::json::value& answer) {
                       auto r = current();
                       if (!r) return subscriber.sendCompleted();
                       const auto* obj = answer.if_object();
                       if (!obj || !apply(*r, *obj)) return fail(serviceAnswerError(answer));
                       subscriber.sendCompleted();
                   },
                   [fail, what, logger = room->services_.logger](const QVTError& error) {
                       QVT_LOG_ERROR(logger, "{} request error {} {} {}", what, error.domain(), error.code(),
                                     error.localizedDescription());
                       fail(error);
                   });
               if (task) room->attemptTasks_.push_back(task);
               return Disposable();
           })
        .retry(1);
}

Signal<Unit> QVTLiveRoom::fetchUserInfo() {
    QVT_ASSERT_MAIN_QUEUE();
    auto send = [](QVTLiveRoom& room, QVTHTTPService& http, QVTLiveRoomLoading::InformationSuccess success,
                   QVTLiveRoomLoading::InformationFailure failure) {
        const std::string url = ServiceAddress::join(room.services_.endpoints.apiHost(room.envType_), kQVTAPIUserInfoPath);
        return http.postWithUrl(url, QVTParametersWithSign(informationParams(room), room.services_.endpoints.setting(kQVTAPISecretKey)), nullptr, std::move(success),
                                std::move(failure));
    };
    return QVTLiveRoomLoading::informationRequest(*this, "fetchUserInfo", QVTLiveRoomErrorLoadUserInfo, send,
                                                  &QVTLiveRoomLoading::applyUserInfo);
}

bool QVTLiveRoomLoading::applyUserInfo(QVTLiveRoom& room, const boost::json::object& answer) {
    if (!qvt_readsAsOne(&answer, "status") || !answer.contains("data")) return false;
    auto config = readRecord<QVTUserCloudConfig>(answer.at("data"));
    if (!config) return false;
    room.userConfig_ = std::move(*config);
    if (room.documentVM_) room.documentVM_->setUpUserCloudConfig(*room.userConfig_);
    QVTLiveRoomAssembly::applyReportAddress(room);
    room.roomVM_->didLoadUserCloudInfo(room.userConfig_->exposedDataDict);
    return true;
}

Signal<Unit> QVTLiveRoom::fetchClassInfo() {
    QVT_ASSERT_MAIN_QUEUE();
    auto send = [](QVTLiveRoom& room, QVTHTTPService& http, QVTLiveRoomLoading::InformationSuccess success,
                   QVTLiveRoomLoading::InformationFailure failure) {
        boost::json::object params = informationParams(room);
        params["room_id"] = room.info_.roomID();
        if (room.info_.teacher()) params["teacher_id"] = room.info_.teacher()->uid();
        // The unsigned parameters carry no credential.
        QVT_LOG_INFO(room.services_.logger, "fetchClassInfo params {}", boost::json::serialize(params));
        boost::json::object sent = QVTParametersWithSign(params, room.services_.endpoints.setting(kQVTAPISecretKey));
        // Added after signing: the service does not cover these two.
        if (room.config_ && !qvt_isBlankString(room.config_->mapAppID)) sent["map_appid"] = *room.config_->mapAppID;
        sent["agora_upgrade"] = "1";
        const std::string url = ServiceAddress::join(room.services_.endpoints.apiHost(room.envType_), kQVTAPIClassInfoPath);
        return http.postWithUrl(url, sent, nullptr, std::move(success), std::move(failure));
    };
    return QVTLiveRoomLoading::informationRequest(*this, "fetchClassInfo", QVTLiveRoomErrorLoadClassInfo, send,
                                                  &QVTLiveRoomLoading::applyClassInfo);
}

bool QVTLiveRoomLoading::applyClassInfo(QVTLiveRoom& room, const boost::json::object& answer) {
    // The answer holds the media service's keys: only its outcome is logged.
    const bool statusOk = qvt_readsAsOne(&answer, "status");
    QVT_LOG_INFO(room.services_.logger, "fetchClassInfo answer status ok: {}", statusOk);
    if (!statusOk || !answer.contains("data")) return false;
    const auto& data = answer.at("data");
    auto config = readRecord<QVTClassCloudConfig>(data);
    if (!config) return false;
    // Refreshed in place: the stream manager and the recording view model read this one instance.
    if (room.classConfig_)
        *room.classConfig_ = std::move(*config);
    else
        room.classConfig_ = std::make_shared<QVTClassCloudConfig>(std::move(*config));
    room.classInformation_ = data;
    const QVTClassCloudConfig& c = *room.classConfig_;
    if (room.config_) room.config_->copyFromClassConfig(c);
    room.info_.setLightWeight(c.lightLevel);
    room.info_.setInnerInstId(c.lightLevel ? c.innerInstId : std::string("0"));
    if (room.recordingVM_) {
        room.recordingVM_->roomInfo().setLightWeight(c.lightLevel);
        room.recordingVM_->setClassConfig(room.classConfig_);
    }
    room.roomVM_->didLoadClassCloudInfo(c.exposedDataDict);
    QVTLiveRoomAssembly::setupDataReport(room);
    if (room.documentVM_) room.documentVM_->setUpCloudConfig(c);
    if (room.messageCenter_) room.messageCenter_->senderRules().noteClassInformation(data);
    // A light-weight class registers its student for roll call, once per room.
    if (c.lightLevel && !room.rollCallRegistered_) {
        room.rollCallRegistered_ = true;
        room.roomVM_->rollAddStudent();
    }
    return true;
}

namespace {

// The chat-information request: its address and parameters.
std::pair<std::string, boost::json::object> chatInformationRequest(const QVTLiveRoom& room) {
    const bool code = room.config() && room.config()->isCodeClass();
    boost::json::object params{
        {"i", room.info().appID()},
        {"t", QVTLiveCoreUtils::classModeTransformFromRoomType(room.info().roomType(), code)},
        {"l", room.info().roomID()},
        {"sign", room.services().endpoints.setting(kQVTIMSign)},
    };
    return {ServiceAddress::join(room.services().endpoints.apiHost(room.envType()), kQVTAPIIMInfoPath), std::move(params)};
}

// The service host whose chat answers the address book keeps the last of.
std::string serviceHost(const QVTLiveRoom& room) { return room.services().endpoints.apiHost(room.envType()); }

// What the address book files the request's answer under.
std::string chatInformationKey(const QVTLiveRoom& room) {
    auto [url, params] = chatInformationRequest(room);
    return url + " " + boost::json::serialize(params);
}

}  // namespace

void QVTLiveRoomAssembly::openKnownChannelAhead(QVTLiveRoom& room) {
    const auto& book = room.services_.channelAddresses;
    if (!book) return;
    // A class not joined before: the server the last class had, which the chat answer confirms or
    // moves away from (then the early connection is dropped for the right one).
    auto known = book->address(chatInformationKey(room));
    if (!known) known = book->latest(serviceHost(room));
    if (known) openChannelAhead(room, *known, false);
}

Signal<Unit> QVTLiveRoom::fetchIMInfo() {
    QVT_ASSERT_MAIN_QUEUE();
    auto send = [](QVTLiveRoom& room, QVTHTTPService& http, QVTLiveRoomLoading::InformationSuccess success,
                   QVTLiveRoomLoading::InformationFailure failure) {
        auto [url, params] = chatInformationRequest(room);
        return http.getWithUrl(url, params, std::nullopt, nullptr, std::move(success), std::move(failure));
    };
    return QVTLiveRoomLoading::informationRequest(*this, "fetchIMInfo", QVTLiveRoomErrorLoadIMInfo, send,
                                                  &QVTLiveRoomLoading::applyIMInfo);
}

bool QVTLiveRoomLoading::applyIMInfo(QVTLiveRoom& room, const boost::json::object& answer) {
    const auto& book = room.services_.channelAddresses;
    const auto* data = answer.if_contains("data");
    if (!qvt_readsAsOne(&answer, "status") || !data || !data->is_string() || qvt_isBlankString(*data)) {
        if (book) book->forget(serviceHost(room), chatInformationKey(room));
        return false;
    }
    room.messageChannelURL_ = std::string(data->as_string());
    room.chatAnsweredAttempt_ = room.flow_.attempt();
    if (book) book->remember(serviceHost(room), chatInformationKey(room), room.messageChannelURL_);
    // The control connection opens now (or, opened early to this address, goes on past its
    // transport), while the other answers are still out.
    QVTLiveRoomAssembly::openChannelAhead(room, room.messageChannelURL_, true);
    return true;
}

}  // namespace qvt
