// An ended class of the local classroom service replayed: the service stores the recording in its
// object storage when the class ends and says so on "/replay/status" and "/stream/info"; the view
// model's poll then fetches the logs and the media list through the real download.

#include "LiveCore/ViewModel/Playback/QVTPlaybackAPIService.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackResourceDownloader.h"

#include "Base/HTTP/QVTNetService.h"
#include "Base/HTTP/URLSession.h"
#include "LiveCore/Component/Room/ClassroomService.h"
#include "LiveCore/ViewModel/QVTRoomSources.h"
#include "ObjectStorage/QVTObjectStorage.h"
#include "support/LoopbackStoragePolicy.h"
#include "support/TestSupport.h"
#include "PlaybackServices.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <ctime>

namespace qvt {
namespace {

namespace json = boost::json;

struct ServicePollStatuses : QVTPlaybackVMDelegate {
    std::vector<std::uint64_t> statuses;
    void playbackVMOnUpdatePlaybackStatus(QVTPlaybackVM&, std::uint64_t s) override { statuses.push_back(s); }
};

// The room as the playback view model sees it: its information and user, nothing else.
struct ReplayRoom final : QVTRoomInformationSource {
    QVTRoomInfo roomInfo;
    QVTUser student = QVTUser::initWithUIDToken("s1", "student-secret-token", "S", "", 1);
    std::optional<QVTUserCloudConfig> noUserConfig;
    std::shared_ptr<QVTClassCloudConfig> noClassConfig;
    Property<bool> inRoom{true};
    std::shared_ptr<QVTRecordingVM> noRecording;
    std::shared_ptr<QVTDocumentVM> noDocuments;
    std::shared_ptr<QVTDataReportInfoVM> noReports;
    const QVTRoomInfo& info() const override { return roomInfo; }
    void updateRoomInfo(const QVTRoomInfo& i) override { roomInfo = i; }
    const QVTUser& user() const override { return student; }
    std::uint64_t envType() const override { return 2; }
    const std::optional<QVTUserCloudConfig>& userConfig() const override { return noUserConfig; }
    const std::shared_ptr<QVTClassCloudConfig>& classConfig() const override { return noClassConfig; }
    const Property<bool>& inRoomProperty() const override { return inRoom; }
    const std::shared_ptr<QVTRecordingVM>& recordingVM() const override { return noRecording; }
    const std::shared_ptr<QVTDocumentVM>& documentVM() const override { return noDocuments; }
    const std::shared_ptr<QVTDataReportInfoVM>& reportInfoVM() const override { return noReports; }
    void changeRecordStreamPlayMode(std::uint64_t) override {}
    bool reconnectMessageChannel() override { return false; }
    void listSmallClassGroups(GroupListCompletion) override {}
};

class PlaybackServiceTest : public testing::ClockTest {
protected:
    void SetUp() override {
        clock_->setWallTime(static_cast<double>(std::time(nullptr)));
        const auto reply = service_.command({{"cmd", "serviceClass"}, {"class", {{"teacher", {{"id", "9001"}, {"name", "T"}}}}}});
        roomUUID_ = std::string(reply.at("roomUUID").as_string());
        roomId_ = std::string(reply.at("class").at("roomId").as_string());
    }

    std::shared_ptr<QVTPlaybackAPIService> api() {
        return std::make_shared<QVTPlaybackAPIService>(
            QVTNetService::sharedInstance(), QVTPlaybackAPIRequest{2, "1001", roomId_, "student-secret-token", "s1"},
            service_.url(), QVTLiveServices::defaultLogger());
    }
    json::value ask(bool status) {
        std::optional<std::optional<json::value>> got;
        auto done = [&](Result<json::value> v) { got = std::move(v).toOptional(); };
        status ? api()->fetchPlaybackStatus(done) : api()->fetchVideoPlaybackInfo(done);
        EXPECT_TRUE(runUntil([&] { return got.has_value(); }));
        return got && *got ? **got : json::value();
    }
    void runClass() {
        for (int i = 1; i <= 4; ++i)
            service_.command({{"cmd", "controlPush"}, {"event", "stream"}, {"room", roomUUID_},
                              {"messages", json::array{json::object{{"api", "gotoPage"}, {"page", i}}}}});
        service_.command({{"cmd", "recordingEnd"}});
        ASSERT_TRUE(runUntil([&] {
            for (const auto& e : service_.events())
                if (e.at("type") == "replay") {
                    replayLines_.push_back(json::serialize(e));
                    if (e.contains("state") && e.at("state") == "stored") return true;
                }
            return false;
        }));
    }
    std::vector<std::string> replayLines_;

    testing::TempDir recordings_;
    testing::TempDir caches_;
    // Three items a file: the class spreads over several files, some zipped and one plain.
    testing::ClassroomService service_{{{"QVT_CLASSROOM_RECORDINGS", recordings_.path().string()},
                                        {"QVT_CLASSROOM_RECORDING_ITEMS", "3"}}};
    testing::LoopbackStoragePolicy storagePolicy_;
    std::string roomUUID_;
    std::string roomId_;
};

TEST_F(PlaybackServiceTest, AnEndedClassIsReportedOnceStoredAndReplaysThroughThePoll) {
    EXPECT_EQ(ask(true).at("status"), "0");
    EXPECT_EQ(ask(false).at("status"), 0);
    runClass();
    const auto status = ask(true);
    EXPECT_EQ(status.at("status"), "1");
    EXPECT_EQ(status.at("data"), roomUUID_.c_str());
    const auto info = ask(false);
    ASSERT_EQ(info.at("status"), 1) << ::testing::PrintToString(replayLines_);
    EXPECT_EQ(info.at("status"), 1);
    EXPECT_EQ(info.at("data").at("play_url"), roomUUID_.c_str());

    // The token went in the headers only.
    const auto records = service_.command({{"cmd", "serviceRequests"}, {"path", "/replay/status"}}).at("requests").as_array();
    ASSERT_FALSE(records.empty());
    for (const auto& r : records) {
        EXPECT_EQ(r.at("headers").at("third_token"), "student-secret-token");
        EXPECT_EQ(r.at("headers").at("authorization"), "Bearer student-secret-token");
        EXPECT_EQ(std::string(r.at("query").as_string()).find("student-secret-token"), std::string::npos);
        EXPECT_EQ(r.at("params").as_object().if_contains("third_token"), nullptr);
        EXPECT_EQ(r.at("params").at("lesson_id"), roomId_.c_str());
    }

    // The room of the ended class starts the poll once its information is there; the poll finds the
    // class ready and the engine fetches the stored logs and media.
    auto room = std::make_shared<ReplayRoom>();
    room->roomInfo = QVTRoomInfo::initWithRoomID(roomId_, "1001", "", QVTUser::initWithUID("9001", 2), 2,
                                                 QVTClassStatusEnded, 0);
    room->roomInfo.setPlaybackType(1);
    auto vm = QVTPlaybackVM::initWithRoom(room, testing::playbackServices());
    auto log = std::make_shared<ServicePollStatuses>();
    vm->setDelegate(log);
    auto services = testing::playbackServices();
    services.apiHost = service_.url();
    services.cachesFolder = caches_.path();
    std::uint64_t timelineBegin = 0, timelineLength = 0;
    services.timelineFactory = [&](std::uint64_t begin, std::uint64_t total, const auto&, const auto& baseline,
                                   const std::string&) {
        timelineBegin = begin;
        timelineLength = total;
        return std::make_shared<QVTPlaybackClockTimeline>(clock_, MainQueue::shared(), begin, total, baseline);
    };
    vm->setPlaybackServices(services);
    vm->setupPlayback(QVTClassCloudConfig{});
    ASSERT_TRUE(vm->manager());
    const auto& manager = vm->manager();
    ASSERT_TRUE(runUntil([&] { return vm->playbackStatus() != QVTPlaybackStatusFetching; }));
    EXPECT_EQ(log->statuses, (std::vector<std::uint64_t>{1, 2}));
    // version, join, start | 4 messages | end: three items a file.
    EXPECT_EQ(manager->model().actionLogModels.size(), 3u);
    ASSERT_EQ(manager->model().baselineUserVideoModel().size(), 1u);
    const auto& video = manager->model().baselineUserVideoModel().front();
    EXPECT_EQ(video.userID, "9001");
    EXPECT_EQ(video.beginTime, manager->model().actionLogModels.front()->logItem.beginTime);
    EXPECT_GE(timelineBegin, video.beginTime);
    EXPECT_GT(timelineLength, 0u);
    EXPECT_LE(timelineLength, video.duration);
}

TEST_F(PlaybackServiceTest, ATokenInTheAddressOrNoneAtAllIsRefused) {
    runClass();
    auto get = [&](const std::string& query, std::optional<std::string> authorization) {
        URLRequest request(service_.url() + "/replay/status?lesson_id=" + roomId_ + query);
        if (authorization) request.setValue(*authorization, "Authorization");
        std::optional<json::value> got;
        URLSession::shared()
            ->dataTask(std::move(request), nullptr, nullptr,
                       [&](const HTTPURLResponse&, const std::string& body, const std::optional<QVTError>&) {
                           boost::system::error_code ec;
                           got = json::parse(body, ec);
                       })
            ->resume();
        EXPECT_TRUE(runUntil([&] { return got.has_value(); }));
        return got.value_or(json::value());
    };
    EXPECT_EQ(get("", std::string("Bearer t")).at("status"), "1");
    EXPECT_EQ(get("&third_token=t", std::string("Bearer t")).at("code"), 40003);
    EXPECT_EQ(get("", std::nullopt).at("code"), 40002);
    EXPECT_EQ(get("", std::string("Bearer  ")).at("code"), 40002);
}

// The video form: the poll names the recorded video, whose address and backups go to the delegate.
struct VideoPlaybackLog : ServicePollStatuses {
    std::optional<std::string> url;
    std::optional<std::vector<std::string>> backups;
    void playbackVMOnPlayback(QVTPlaybackVM&, const std::string& u, const std::optional<std::vector<std::string>>& b) override {
        url = u;
        backups = b;
    }
};

TEST_F(PlaybackServiceTest, AVideoReplayPollsTheServiceAndHandsOnTheRecordedVideo) {
    runClass();
    auto room = std::make_shared<ReplayRoom>();
    room->roomInfo = QVTRoomInfo::initWithRoomID(roomId_, "1001", "", QVTUser::initWithUID("9001", 2), 2,
                                                 QVTClassStatusEnded, 0);
    room->roomInfo.setPlaybackType(0);
    auto vm = QVTPlaybackVM::initWithRoom(room, testing::playbackServices());
    auto log = std::make_shared<VideoPlaybackLog>();
    vm->setDelegate(log);
    auto services = testing::playbackServices();
    services.apiHost = service_.url();
    services.playbackServerHost = "https://videos.example";
    vm->setPlaybackServices(services);
    QVTClassCloudConfig config;
    config.replayBackUpUrls = std::vector<std::string>{"https://backup.example"};
    vm->setupPlayback(config);
    // The engine exists in this form too.
    EXPECT_TRUE(vm->manager());
    ASSERT_TRUE(runUntil([&] { return log->url.has_value() || vm->playbackStatus() == QVTPlaybackStatusFailed; }));
    EXPECT_EQ(log->statuses, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(log->url, "https://videos.example/" + roomUUID_ + ".mp4");
    EXPECT_EQ(log->backups, (std::vector<std::string>{"https://backup.example/" + roomUUID_ + ".mp4"}));
    EXPECT_FALSE(vm->polling());
    // The form POST carried the token in its headers only.
    const auto records = service_.command({{"cmd", "serviceRequests"}, {"path", "/stream/info"}}).at("requests").as_array();
    ASSERT_FALSE(records.empty());
    for (const auto& r : records) {
        EXPECT_EQ(r.at("headers").at("authorization"), "Bearer student-secret-token");
        EXPECT_EQ(std::string(r.at("query").as_string()).find("student-secret-token"), std::string::npos);
    }
}

class PlaybackTypeTest : public testing::ClockTest {};

TEST_F(PlaybackTypeTest, TheVideoAndTheActionFormsPollOtherTypesStartNothing) {
    for (std::uint64_t type : {0u, 2u, 1u}) {
        SCOPED_TRACE(type);
        const bool polls = type == 0 || type == 1;
        auto room = std::make_shared<ReplayRoom>();
        room->roomInfo = QVTRoomInfo::initWithRoomID("r", "a", "", QVTUser::initWithUID("9001", 2), 2, QVTClassStatusEnded, 0);
        room->roomInfo.setPlaybackType(type);
        auto vm = QVTPlaybackVM::initWithRoom(room, testing::playbackServices());
        auto services = testing::playbackServices();
        services.apiHost = "http://127.0.0.1:1";  // nothing listens: the poll's answer does not matter here
        vm->setPlaybackServices(services);
        vm->setupPlayback(QVTClassCloudConfig{});
        EXPECT_EQ(vm->polling(), polls);
        EXPECT_EQ(vm->manager() != nullptr, polls);
        EXPECT_EQ(vm->playbackStatus(), polls ? QVTPlaybackStatusFetching : QVTPlaybackStatusIdle);
        // A second set-up starts no second poll and makes no second engine.
        const auto* engine = vm->manager().get();
        vm->setupPlayback(QVTClassCloudConfig{});
        EXPECT_EQ(vm->manager().get(), engine);
    }
}

}  // namespace
}  // namespace qvt
