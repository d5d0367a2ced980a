// The readiness poll of an action-recorded class, on the manual clock, with a scripted service.

#include "LiveCore/ViewModel/Playback/QVTPlaybackVM.h"
#include "support/TestSupport.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <deque>

namespace qvt {
namespace {

struct ScriptedService : QVTPlaybackAPIServicing {
    std::deque<std::optional<std::string>> answers;  // none: a transport failure; past the end: "0"
    int requests = 0;
    void fetchPlaybackStatus(std::function<void(std::optional<boost::json::value>)> completion) override {
        ++requests;
        std::optional<std::string> a = std::string(R"({"status":"0","data":""})");
        if (!answers.empty()) {
            a = answers.front();
            answers.pop_front();
        }
        completion(a ? std::optional<boost::json::value>(boost::json::parse(*a)) : std::nullopt);
    }
};

struct NoResources : QVTPlaybackResourceFetching {
    bool ok = true;
    int fetches = 0;
    void fetchActionLog(std::function<void(bool, std::vector<QVTPlaybackActionLogItem>)> done) override {
        ++fetches;
        done(ok, {});
    }
    void fetchPlaybackVideo(std::function<void(bool, std::vector<QVTPlaybackVideoItem>)> done) override { done(ok, {}); }
};

struct StatusLog : QVTPlaybackVMDelegate {
    std::vector<std::uint64_t> statuses;
    void playbackVMOnUpdatePlaybackStatus(QVTPlaybackVM&, std::uint64_t s) override { statuses.push_back(s); }
};

class PlaybackPollTest : public testing::ClockTest {};

TEST_F(PlaybackPollTest, AnswersDecideTheStatusAndWhetherThePollGoesOn) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> answers;
        bool resourcesOk;
        int requestsAfterAMinute;
        std::vector<std::uint64_t> statuses;
        int fetches;
    };
    const std::vector<Case> cases = {
        {"ready as text", {R"({"status":"0","data":""})", R"({"status":"1","data":"R1"})"}, true, 2, {1, 2}, 1},
        {"ready as a number", {R"({"status":1,"data":"R1"})"}, true, 1, {1, 2}, 1},
        {"not ready keeps asking", {}, true, 5, {1}, 0},
        {"failure then ready", {std::nullopt, R"({"status":"1","data":"R1"})"}, true, 2, {1, 3, 2}, 1},
        {"ready for another room", {R"({"status":"1","data":"R2"})"}, true, 1, {1, 3}, 0},
        {"unreadable status", {R"({"status":"yes"})"}, true, 1, {1, 3}, 0},
        {"download failed", {R"({"status":"1","data":"R1"})"}, false, 1, {1, 3}, 1},
    };
    for (const auto& c : cases) {
        auto vm = QVTPlaybackVM::initWithRoom(nullptr);
        auto log = std::make_shared<StatusLog>();
        vm->setDelegate(log);
        auto service = std::make_shared<ScriptedService>();
        service->answers.assign(c.answers.begin(), c.answers.end());
        auto resources = std::make_shared<NoResources>();
        resources->ok = c.resourcesOk;
        auto manager = QVTPlaybackManager::initWithRoomUUID(
            "R1", QVTUser::initWithUID("S1", 1), "T1", [resources] { return resources; }, nullptr);
        vm->startActionPoll(service, manager, "R1");
        vm->startActionPoll(service, manager, "R1");  // a second start does nothing
        advance(60.0);
        EXPECT_EQ(service->requests, c.requestsAfterAMinute) << c.name;
        EXPECT_EQ(log->statuses, c.statuses) << c.name;
        EXPECT_EQ(resources->fetches, c.fetches) << c.name;
    }
}

TEST_F(PlaybackPollTest, ADestroyedViewModelAsksNoMore) {
    auto service = std::make_shared<ScriptedService>();
    {
        auto vm = QVTPlaybackVM::initWithRoom(nullptr);
        vm->startActionPoll(service, nullptr, "R1");
        advance(15.0);
        EXPECT_EQ(service->requests, 2);
    }
    EXPECT_EQ(clock_->pendingTimers(), 0u);
}

}  // namespace
}  // namespace qvt
