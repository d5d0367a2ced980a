// The readiness poll of an action-recorded class, on the manual clock, with a scripted service.

#include "LiveCore/ViewModel/Playback/QVTPlaybackTimelineChoice.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackVM.h"
#include "Base/HTTP/HTTPTypes.h"
#include "support/TestSupport.h"
#include "PlaybackServices.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <deque>

namespace qvt {
namespace {

// The error NoResources hands to both of its fetches when ok is false, so a ready recording can
// still fail at the download.
QVTError downloadFailure() {
    return errorWithReason(kQVTPlaybackDownloadErrorDomain, QVTPlaybackDownloadListingFailed, "get bucket failed");
}

// Answers inside fetchPlaybackStatus, before it returns, and uses up one scripted entry per
// request. With the script {none, ready} the first request fails and the second one is ready.
struct ScriptedService : QVTPlaybackAPIServicing {
    std::deque<std::optional<std::string>> answers;  // none: a transport failure; past the end: "0"
    int requests = 0;
    void fetchPlaybackStatus(QVTPlaybackAnswerCompletion completion) override {
        ++requests;
        // Starts as the not-ready answer and is replaced only while entries remain, so an empty
        // script keeps a poll waiting. An entry of none replaces it too, and that is what leads to
        // the failure at the end.
        std::optional<std::string> a = std::string(R"({"status":"0","data":""})");
        if (!answers.empty()) {
            // Copied out first, because the pop destroys the front entry.
            a = answers.front();
            answers.pop_front();
        }
        if (a) return completion(boost::json::parse(*a));
        completion(errorWithReason(kQVTURLErrorDomain, URLErrorCannotConnectToHost, "Could not connect to the server."));
    }
};

// Delivers empty lists, which are enough for the status to reach 2, or fails both downloads.
struct NoResources : QVTPlaybackResourceFetching {
    bool ok = true;
    // Counts action log fetches only, and does so before ok is looked at, so a failed download
    // still shows as 1.
    int fetches = 0;
    void fetchActionLog(LogCompletion done) override {
        ++fetches;
        if (!ok) return done(downloadFailure());
        done(std::vector<QVTPlaybackActionLogItem>{});
    }
    void fetchPlaybackVideo(VideoCompletion done) override {
        if (!ok) return done(downloadFailure());
        done(std::vector<QVTPlaybackVideoItem>{});
    }
};

struct StatusLog : QVTPlaybackVMDelegate {
    // Kept in order of arrival: the tests compare the whole sequence, so a repeated, missing or
    // extra status fails.
    std::vector<std::uint64_t> statuses;
    // One entry per delivery, the main address with its backups. The optional is kept as it came,
    // so no list and an empty list stay apart.
    std::vector<std::pair<std::string, std::optional<std::vector<std::string>>>> videos;
    void playbackVMOnUpdatePlaybackStatus(QVTPlaybackVM&, std::uint64_t s) override { statuses.push_back(s); }
    void playbackVMOnPlayback(QVTPlaybackVM&, const std::string& url,
                              const std::optional<std::vector<std::string>>& backups) override {
        videos.emplace_back(url, backups);
    }
};

// The scripted service of the recorded-video poll. It also answers before it returns, and its
// not-ready answer carries no data at all.
struct ScriptedVideoService : QVTPlaybackVideoInfoServicing {
    std::deque<std::optional<std::string>> answers;  // none: a transport failure; past the end: not ready
    int requests = 0;
    void fetchVideoPlaybackInfo(QVTPlaybackAnswerCompletion completion) override {
        ++requests;
        std::optional<std::string> a = std::string(R"({"status":0})");
        if (!answers.empty()) {
            a = answers.front();
            answers.pop_front();
        }
        if (a) return completion(boost::json::parse(*a));
        completion(errorWithReason(kQVTURLErrorDomain, URLErrorCannotConnectToHost, "Could not connect to the server."));
    }
};

class PlaybackPollTest : public testing::ClockTest {};

// Status 1 comes first whatever the answer, 2 follows once the resources have arrived, and 3
// reports a failure. The request count tells whether the poll went on after that.
TEST_F(PlaybackPollTest, AnswersDecideTheStatusAndWhetherThePollGoesOn) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> answers;
        bool resourcesOk;
        // A poll that is never satisfied makes 5: one at the start, then one at 15, 30, 45 and 60
        // seconds.
        int requestsAfterAMinute;
        std::vector<std::uint64_t> statuses;
        int fetches;
    };
    // A transport failure reports 3 and the poll goes on: none, then ready gives {1, 3, 2} over
    // two requests. Another room's answer, an unreadable status and a failed download report 3 as
    // well, but end the poll after one request. Ready is understood both as the text "1" and as
    // the number 1.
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
        // No room is needed: the poll gets its service, manager and room id from the start call.
        auto vm = QVTPlaybackVM::initWithRoom(nullptr, testing::playbackServices());
        auto log = std::make_shared<StatusLog>();
        vm->setDelegate(log);
        auto service = std::make_shared<ScriptedService>();
        service->answers.assign(c.answers.begin(), c.answers.end());
        auto resources = std::make_shared<NoResources>();
        resources->ok = c.resourcesOk;
        // Made for R1, the room the ready rows name in data. The lambda hands out the same
        // resources object whose fetches are counted below.
        auto manager = QVTPlaybackManager::initWithRoomUUID(
            "R1", QVTUser::initWithUID("S1", 1), "T1", QVTLiveServices::defaultLogger(), [resources] { return resources; },
            qvtPlaybackTimelineFactory(testing::playbackServices().timelineServices()));
        vm->startActionPoll(service, manager, "R1");
        vm->startActionPoll(service, manager, "R1");  // a second start does nothing
        advance(60.0);
        // These counts also cover the second start. A second poll would add its own requests, and
        // its own 1 to the statuses.
        EXPECT_EQ(service->requests, c.requestsAfterAMinute) << c.name;
        EXPECT_EQ(log->statuses, c.statuses) << c.name;
        EXPECT_EQ(resources->fetches, c.fetches) << c.name;
    }
}

// Answers only when the test says: requests can overlap, as with a service slower than the poll.
struct HeldService : QVTPlaybackAPIServicing {
    // In the order of the requests, oldest first. A completion stays here after it is called, so
    // the indexes keep their meaning.
    std::vector<QVTPlaybackAnswerCompletion> pending;
    void fetchPlaybackStatus(QVTPlaybackAnswerCompletion completion) override {
        pending.push_back(std::move(completion));
    }
};

// Never completes a download. A fetch that was started is counted, but cannot move the status to 2
// or 3.
struct HeldResources : QVTPlaybackResourceFetching {
    int fetches = 0;
    void fetchActionLog(LogCompletion) override { ++fetches; }
    void fetchPlaybackVideo(VideoCompletion) override {}
};

// Two requests are open when the later one is answered and ends the poll. The older answer must
// then change nothing, even though it is ready and names the right room.
TEST_F(PlaybackPollTest, AnAnswerArrivingAfterThePollEndedIsNotHeard) {
    struct Case {
        const char* name;
        const char* first;  // the answer to the later request, which arrives first
        int fetches;
        std::vector<std::uint64_t> statuses;
    };
    // The first row stays at status 1 because its download is never completed. In the second, the
    // other room's answer reports 3 and no fetch may follow it.
    const Case cases[] = {
        {"ready twice fetches once", R"({"status":"1","data":"R1"})", 1, {1}},
        {"a late ready after another room's", R"({"status":"1","data":"R2"})", 0, {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto vm = QVTPlaybackVM::initWithRoom(nullptr, testing::playbackServices());
        auto log = std::make_shared<StatusLog>();
        vm->setDelegate(log);
        auto service = std::make_shared<HeldService>();
        auto resources = std::make_shared<HeldResources>();
        auto manager = QVTPlaybackManager::initWithRoomUUID(
            "R1", QVTUser::initWithUID("S1", 1), "T1", QVTLiveServices::defaultLogger(), [resources] { return resources; },
            qvtPlaybackTimelineFactory(testing::playbackServices().timelineServices()));
        vm->startActionPoll(service, manager, "R1");
        advance(15.0);
        // Guards the indexing below: one request from the start and one after 15 seconds, both
        // still open.
        ASSERT_EQ(service->pending.size(), 2u);
        service->pending[1](boost::json::parse(c.first));
        // If this answer were heard, the first row would fetch twice, and the second would fetch
        // once after the failure was reported.
        service->pending[0](boost::json::parse(R"({"status":"1","data":"R1"})"));
        EXPECT_EQ(resources->fetches, c.fetches);
        EXPECT_EQ(log->statuses, c.statuses);
        EXPECT_FALSE(vm->polling());
    }
}

// Unlike the action poll, this one ends at a transport failure. It delivers addresses instead of
// fetching resources, so the rows also say whether a delivery is expected.
TEST_F(PlaybackPollTest, VideoAnswersDecideTheStatusTheAddressesAndWhetherThePollGoesOn) {
    const std::string ready = R"({"status":1,"data":{"status":true,"play_url":"rec/r1"}})";
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> answers;
        int requestsAfterAMinute;
        std::vector<std::uint64_t> statuses;
        bool delivered;
    };
    // Status 0, an answer that is not an object, a false data status and a blank address all mean
    // not ready yet: nothing is reported and the next request follows. A failed request, the
    // status 7 and 1e300, which fits no integer type, report 3 and end the poll, so the ready
    // answer queued behind them is never asked for.
    const std::vector<Case> cases = {
        {"ready at once", {ready}, 1, {1, 2}, true},
        {"ready with the status as text", {R"({"status":"1","data":{"status":1,"play_url":"rec/r1"}})"}, 1, {1, 2}, true},
        {"not ready, then ready", {R"({"status":0})", ready}, 2, {1, 2}, true},
        {"not ready keeps asking", {}, 5, {1}, false},
        {"not an object goes on", {R"([1])", ready}, 2, {1, 2}, true},
        {"data status false goes on", {R"({"status":1,"data":{"status":false,"play_url":"rec/r1"}})", ready}, 2, {1, 2}, true},
        {"blank address goes on", {R"({"status":1,"data":{"status":true,"play_url":" "}})", ready}, 2, {1, 2}, true},
        {"transport failure ends it", {std::nullopt, ready}, 1, {1, 3}, false},
        {"unknown status ends it", {R"({"status":7})", ready}, 1, {1, 3}, false},
        {"a status beyond any integer ends it", {R"({"status":1e300})", ready}, 1, {1, 3}, false},
    };
    QVTClassCloudConfig config;
    // The base has a path of its own, to show that it survives in the main address and is carried
    // over to the backups.
    config.replayServerUrl = "https://vod.example/sub";
    // The empty entry has to be dropped without disturbing its neighbours, and the port of the
    // last one has to be kept. Three entries therefore give two backup addresses.
    config.replayBackUpUrls = std::vector<std::string>{"https://b1.example", "", "https://b2.example:8443"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto vm = QVTPlaybackVM::initWithRoom(nullptr, testing::playbackServices());
        auto log = std::make_shared<StatusLog>();
        vm->setDelegate(log);
        auto service = std::make_shared<ScriptedVideoService>();
        service->answers.assign(c.answers.begin(), c.answers.end());
        vm->startVideoPoll(service, config, "https://default.example");
        vm->startVideoPoll(service, config, "https://default.example");  // one poll in a life
        advance(60.0);
        EXPECT_EQ(service->requests, c.requestsAfterAMinute);
        EXPECT_EQ(log->statuses, c.statuses);
        EXPECT_EQ(vm->polling(), log->statuses == std::vector<std::uint64_t>{1}) << "only a recording not ready yet keeps the poll";
        if (!c.delivered) {
            EXPECT_TRUE(log->videos.empty());
            continue;
        }
        ASSERT_EQ(log->videos.size(), 1u);
        // Base, slash, relative address and the added ".mp4": "rec/r1" becomes "/sub/rec/r1.mp4"
        // on the replay host.
        EXPECT_EQ(log->videos[0].first, "https://vod.example/sub/rec/r1.mp4");
        // The backups carry the address's path (the base's own path included), not its host.
        EXPECT_EQ(log->videos[0].second, (std::vector<std::string>{"https://b1.example/sub/rec/r1.mp4",
                                                                   "https://b2.example:8443/sub/rec/r1.mp4"}));
        EXPECT_EQ(vm->videoPlaybackUrl(), log->videos[0].first);
    }
}

// The config is left as constructed, with no replay server and no backups, so the host passed as
// the last argument is used.
TEST_F(PlaybackPollTest, VideoAddressesFallBackToTheDefaultHost) {
    QVTClassCloudConfig config;
    EXPECT_EQ(QVTPlaybackVM::getPlaybackUrlWithRelativeUrl("a/b", config, "https://d.example"),
              "https://d.example/a/b.mp4");
    EXPECT_EQ(QVTPlaybackVM::getPlaybackUrlWithRelativeUrl("", config, "https://d.example"), std::nullopt);
    // Without a path there is no list at all, while a path without configured backups gives an
    // empty list. Callers can tell the two apart.
    EXPECT_EQ(QVTPlaybackVM::getPlaybackBackupUrlsWithUrlPath("", config), std::nullopt);
    EXPECT_EQ(QVTPlaybackVM::getPlaybackBackupUrlsWithUrlPath("/a/b.mp4", config), std::vector<std::string>{});
}

// The service outlives the view model here, so a poll that went on would still have something to
// call.
TEST_F(PlaybackPollTest, ADestroyedViewModelAsksNoMore) {
    auto service = std::make_shared<ScriptedService>();
    {
        auto vm = QVTPlaybackVM::initWithRoom(nullptr, testing::playbackServices());
        // The null manager is not needed: the script is empty, each answer is not ready, and no
        // download is reached.
        vm->startActionPoll(service, nullptr, "R1");
        advance(15.0);
        EXPECT_EQ(service->requests, 2);
    }
    // A timer left behind would fire later for a view model that is gone.
    EXPECT_EQ(clock_->pendingTimers(), 0u);
}

}  // namespace
}  // namespace qvt
