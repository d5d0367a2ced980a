// The two-teacher and grouped-class requests the room carries. None of them changes the room.

#include "Base/Core/QVTLiveCoreConstants.h"
#include "Platform/Runtime/MainQueueCheck.h"
#include "Base/HTTP/QVTHTTPService.h"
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

// The reason given when there is no HTTP service or an answer has the wrong shape; errors from the
// HTTP service itself reach the caller unchanged.
constexpr const char* kBusy = "服务器忙";

// Answers go through the main executor; closures hold only it, never the HTTP service that holds them.
template <class F>
void later(const ExecutorPtr& executor, F f) {
    executor->post(std::move(f));
}

}  // namespace

// The code is -1 whatever went wrong, so only the text under "reason" tells these errors apart.
// The answer handlers below build errors here too, so the main-queue check also covers the thread
// their answers arrive on.
QVTError QVTLiveRoom::errorWithMessage(const std::string& message) {
    QVT_ASSERT_MAIN_QUEUE();
    return QVTError("QVTLiveRoom", -1, {{"reason", message}});
}

// The completion gets either the stream record or an error. Both routes post it to the main
// executor, so even the early return for a missing HTTP service reports through the executor
// instead of calling back directly from here.
void QVTLiveRoom::requestLiveStreamInfoWithLessionId(const std::string& lessonId, StreamInfoCompletion completion) {
    QVT_ASSERT_MAIN_QUEUE();
    const QVTLiveServices& services = services_;
    // Copied out of the services so that the closures own the executor themselves and need neither
    // the room nor its services when the answer comes.
    auto executor = services.mainExecutor;
    auto fail = [completion, executor](QVTError e) { later(executor, [completion, e] { completion(e); }); };
    if (!services.http) return fail(errorWithMessage(kBusy));
    URLRequest request(services.endpoints.host(kQVTLecturerStreamHost, envType_) + "/kestrel/live_stream");
    request.HTTPMethod = "POST";
    request.setValue(std::string("application/json"), "Content-Type");
    request.setValue(user_.token(), "Authorization");
    request.HTTPBody = boost::json::serialize(boost::json::object{{"we_lesson_id", lessonId}});
    services.http->dataTaskWithRequest(
        std::move(request), nullptr, nullptr,
        [completion, fail, executor](const HTTPURLResponse&, const boost::json::value& answer) {
            // Each lookup depends on the one before: an answer that is no object leaves code null,
            // and a bad code leaves data null, so the one test after them catches every case.
            const auto* obj = answer.if_object();
            const auto* code = obj ? obj->if_contains("status_code") : nullptr;
            // Boost.JSON holds signed and unsigned integers as different kinds, so both are
            // accepted. 200 and 299 pass; 300, a missing code or the string "200" fails.
            const bool codeOk = code && ((code->is_int64() && code->as_int64() >= 200 && code->as_int64() <= 299) ||
                                         (code->is_uint64() && code->as_uint64() >= 200 && code->as_uint64() <= 299));
            const auto* data = codeOk ? obj->if_contains("data") : nullptr;
            if (!data || !data->is_object()) return fail(errorWithMessage(kBusy));
            auto info = readRecord<QVTLivePullStreamInfo>(*data);
            // The first record of the teacher's stream must carry an RTMP address.
            if (!info || !info->teacherLive || info->teacherLive->liveRecords.empty() ||
                info->teacherLive->liveRecords.front().RTMP.empty())
                return fail(errorWithMessage(kBusy));
            later(executor, [completion, value = std::move(*info)] { completion(value); });
        },
        [fail](const QVTError& error) { fail(error); });
}


// Works from its arguments alone, so no joined room is needed. An explicit refusal is looked for
// first, then data.group is read; the completion gets a group or an error, posted to the main
// executor either way.
void QVTLiveRoom::joinGroupWithRoomId(const std::string& roomId, const QVTUser& user, std::uint64_t envType,
                                      const QVTLiveServices& services, GroupCompletion completion) {
    auto executor = services.mainExecutor;
    auto fail = [completion, executor](QVTError e) {
        later(executor, [completion, e] { completion(e); });
    };
    if (!services.http) return fail(errorWithMessage(kBusy));
    const std::string url = services.endpoints.apiHost(envType) + "/lesson/group/join/" + roomId;
    QVTHTTPService::HeaderFields header{{"Authorization", "Bearer " + user.token()}};
    services.http->postWithUrl(
        url, boost::json::value(), header, nullptr,
        [completion, fail, roomId, executor](const boost::json::value& answer) {
            const auto* obj = answer.if_object();
            if (obj) {
                const auto* status = obj->if_contains("status");
                // Only the string "error" counts as a refusal with a text of its own; a missing or
                // different status goes on to the data check below.
                if (status && status->is_string() && status->as_string() == "error") {
                    const auto* message = obj->if_contains("message");
                    // A refusal without a string message still fails, with an empty reason.
                    return fail(errorWithMessage(message && message->is_string() ? std::string(message->as_string()) : ""));
                }
            }
            const auto* data = obj ? obj->if_contains("data") : nullptr;
            const auto* group = data && data->is_object() ? data->as_object().if_contains("group") : nullptr;
            if (!group || !group->is_object()) return fail(errorWithMessage(kBusy));
            auto info = readRecord<QVTGroupInfo>(*group);
            if (!info || info->groupName.empty()) return fail(errorWithMessage(kBusy));
            // The id handed out carries the room's id in front: room "42" and group "7" give
            // "42_7".
            info->groupId = roomId + "_" + info->groupId;
            later(executor, [completion, value = std::move(*info)] { completion(value); });
        },
        [fail](const QVTError& error) { fail(error); });
}


// Same authorization header and failure route as the group join, but a GET whose data must be an
// array. An empty array is a success with an empty list.
void QVTLiveRoom::listSmallClassGroupWithRoomId(const std::string& roomId, const QVTUser& user, std::uint64_t envType,
                                                const QVTLiveServices& services, GroupListCompletion completion) {
    auto executor = services.mainExecutor;
    auto fail = [completion, executor](QVTError e) {
        later(executor, [completion, e] { completion(e); });
    };
    if (!services.http) return fail(errorWithMessage(kBusy));
    const std::string url = services.endpoints.apiHost(envType) + "/lesson/smallgroup/list/" + roomId;
    QVTHTTPService::HeaderFields header{{"Authorization", "Bearer " + user.token()}};
    services.http->getWithUrl(
        url, boost::json::value(), header, nullptr,
        [completion, fail](const boost::json::value& answer) {
            const auto* obj = answer.if_object();
            const auto* data = obj ? obj->if_contains("data") : nullptr;
            if (!data || !data->is_array()) return fail(errorWithMessage(kBusy));
            std::vector<QVTSmallClassGroupInfo> groups;
            for (const auto& item : data->as_array()) {
                auto group = readRecord<QVTSmallClassGroupInfo>(item);
                // One unreadable item fails the whole request, so the caller never receives a
                // partial list.
                if (!group) return fail(errorWithMessage(kBusy));
                groups.push_back(std::move(*group));
            }
            completion(std::move(groups));
        },
        [fail](const QVTError& error) { fail(error); });
}

}  // namespace qvt
