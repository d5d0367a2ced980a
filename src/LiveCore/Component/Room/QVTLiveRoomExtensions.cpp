// The two-teacher and grouped-class requests the room carries. None of them changes the room.

#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/HTTP/QVTNetService.h"
#include "Base/HTTP/URLSession.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "Platform/Runtime/MainQueue.h"

#include <boost/json.hpp>

namespace qvt {

namespace {

// The lecturer-stream host, one per environment; a setting.
constexpr QVTSettingTable kQVTLecturerStreamHost{
    "LecturerStreamHost",
    {"https://kestrel.qvtlive.example", "https://pre-kestrel.qvtlive.example", "https://test-kestrel.qvtlive.example",
     "https://dev-kestrel.qvtlive.example"}};

constexpr const char* kBusy = "服务器忙";

template <class F>
void later(F f) {
    dispatchMain(std::move(f));
}

}  // namespace

QVTError QVTLiveRoom::errorWithMessage(const std::string& message) {
    return QVTError("QVTLiveRoom", -1, {{"reason", message}});
}

void QVTLiveRoom::requestLiveStreamInfoWithLessionId(const std::string& lessonId, StreamInfoCompletion completion) {
    auto fail = [completion](QVTError e) { later([completion, e] { completion(std::nullopt, e); }); };
    URLRequest request(kQVTLecturerStreamHost[envType_] + "/kestrel/live_stream");
    request.HTTPMethod = "POST";
    request.setValue(std::string("application/json"), "Content-Type");
    request.setValue(user_.token(), "Authorization");
    request.HTTPBody = boost::json::serialize(boost::json::object{{"we_lesson_id", lessonId}});
    QVTNetService::sharedInstance()->dataTaskWithRequest(
        std::move(request), nullptr, nullptr,
        [completion, fail](const HTTPURLResponse&, const boost::json::value& answer) {
            const auto* obj = answer.if_object();
            const auto* code = obj ? obj->if_contains("status_code") : nullptr;
            const bool codeOk = code && ((code->is_int64() && code->as_int64() >= 200 && code->as_int64() <= 299) ||
                                         (code->is_uint64() && code->as_uint64() >= 200 && code->as_uint64() <= 299));
            const auto* data = codeOk ? obj->if_contains("data") : nullptr;
            if (!data || !data->is_object()) return fail(errorWithMessage(kBusy));
            auto info = readRecord<QVTLivePullStreamInfo>(*data);
            // The first record of the teacher's stream must carry an RTMP address.
            if (!info || !info->teacherLive || info->teacherLive->liveRecords.empty() ||
                info->teacherLive->liveRecords.front().RTMP.empty())
                return fail(errorWithMessage(kBusy));
            later([completion, value = std::move(*info)] { completion(value, std::nullopt); });
        },
        [fail](const QVTError& error) { fail(error); });
}

void QVTLiveRoom::joinGroupWithRoomId(const std::string& roomId, const QVTUser& user, std::uint64_t envType,
                                      GroupCompletion completion) {
    auto fail = [completion](QVTError e) { later([completion, e] { completion(std::nullopt, e); }); };
    const std::string url = kQVTAPIHost[envType] + "/lesson/group/join/" + roomId;
    QVTNetService::HeaderFields header{{"Authorization", "Bearer " + user.token()}};
    QVTNetService::sharedInstance()->postWithUrl(
        url, boost::json::value(), header, nullptr,
        [completion, fail, roomId](const boost::json::value& answer) {
            const auto* obj = answer.if_object();
            if (obj) {
                const auto* status = obj->if_contains("status");
                if (status && status->is_string() && status->as_string() == "error") {
                    const auto* message = obj->if_contains("message");
                    return fail(errorWithMessage(message && message->is_string() ? std::string(message->as_string()) : ""));
                }
            }
            const auto* data = obj ? obj->if_contains("data") : nullptr;
            const auto* group = data && data->is_object() ? data->as_object().if_contains("group") : nullptr;
            if (!group || !group->is_object()) return fail(errorWithMessage(kBusy));
            auto info = readRecord<QVTGroupInfo>(*group);
            if (!info || info->groupName.empty()) return fail(errorWithMessage(kBusy));
            info->groupId = roomId + "_" + info->groupId;
            later([completion, value = std::move(*info)] { completion(value, std::nullopt); });
        },
        [fail](const QVTError& error) { fail(error); });
}

void QVTLiveRoom::listSmallClassGroupWithRoomId(const std::string& roomId, const QVTUser& user, std::uint64_t envType,
                                                GroupListCompletion completion) {
    auto fail = [completion](QVTError e) { later([completion, e] { completion(std::nullopt, e); }); };
    const std::string url = kQVTAPIHost[envType] + "/lesson/smallgroup/list/" + roomId;
    QVTNetService::HeaderFields header{{"Authorization", "Bearer " + user.token()}};
    QVTNetService::sharedInstance()->getWithUrl(
        url, boost::json::value(), header, nullptr,
        [completion, fail](const boost::json::value& answer) {
            const auto* obj = answer.if_object();
            const auto* data = obj ? obj->if_contains("data") : nullptr;
            if (!data || !data->is_array()) return fail(errorWithMessage(kBusy));
            std::vector<QVTSmallClassGroupInfo> groups;
            for (const auto& item : data->as_array()) {
                auto group = readRecord<QVTSmallClassGroupInfo>(item);
                if (!group) return fail(errorWithMessage(kBusy));
                groups.push_back(std::move(*group));
            }
            completion(std::move(groups), std::nullopt);
        },
        [fail](const QVTError& error) { fail(error); });
}

}  // namespace qvt
