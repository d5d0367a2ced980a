// The room core's parts log, post and keep files where the services they were made with say, not
// through the process's shared instances.

#include "Base/Logging/Log.h"
#include "Base/Logging/QVTBaseLog.h"
#include "Base/Logging/QVTLogger.h"
#include "LiveCore/Component/MessageCenter/QVTLiveMessageCenter.h"
#include "LiveCore/Component/MessageCenter/QVTMessageChannelDelegateProxy.h"
#include "LiveCore/Component/Report/QVTDataReportFileVM.h"
#include "LiveCore/Component/Report/QVTRoomDataReporter.h"
#include "LiveCore/QVTLiveServices.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackResourceDownloader.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackTimelineChoice.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackVM.h"
#include "LiveCore/ViewModel/Stream/FakeMessageCenter.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamEventHub.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "LiveCore/ViewModel/Stream/StreamFakes.h"
#include "Platform/Runtime/MainQueue.h"
#include "support/LiveCoreSupport.h"
#include "support/TestSupport.h"

#include "support/HeldExecutor.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <atomic>
#include <map>
#include <sstream>

namespace qvt {
namespace {

// Passes every task on to the main queue and counts them.
class CountingExecutor final : public Executor {
public:
    void post(Task task) override {
        ++posted;
        MainQueue::shared()->post(std::move(task));
    }
    bool isCurrent() const override { return MainQueue::shared()->isCurrent(); }
    const std::string& name() const override { return name_; }

    std::atomic<int> posted{0};

private:
    std::string name_ = "counting";
};

using testing::HeldExecutor;

class ServicesHandedInTest : public testing::ClockTest {
protected:
    ServicesHandedInTest() {
        // A core logger of the test's own, whose console writes into a string.
        QVTLogger::Options options;
        options.home = home_.path();
        options.console = std::make_shared<spdlog::sinks::ostream_sink_mt>(*console_);
        front_ = std::make_shared<QVTLogger>(options);
        front_->openXcodeConsole(true);
        modules_ = std::make_shared<QVTModuleLoggers>(front_);
        services_ = room_.services(true);
        services_.logger = modules_->liveCore();
        services_.moduleLoggers = modules_;
        services_.mainExecutor = main_;
        services_.backgroundExecutor = background_;
        services_.cachesFolder = home_.path() / "Caches";
    }
    ~ServicesHandedInTest() override { front_->flush(); }

    std::string logged() {
        front_->flush();
        return console_->str();
    }

    testing::TempDir home_;
    std::shared_ptr<std::ostringstream> console_ = std::make_shared<std::ostringstream>();
    std::shared_ptr<QVTLogger> front_;
    std::shared_ptr<QVTModuleLoggers> modules_;
    std::shared_ptr<CountingExecutor> main_ = std::make_shared<CountingExecutor>();
    std::shared_ptr<HeldExecutor> background_ = std::make_shared<HeldExecutor>();
    testing::TestRoomServices room_;
    QVTLiveServices services_;
};

TEST_F(ServicesHandedInTest, ThePlaybackDownloaderFailsThroughItsOwnExecutorAndLogger) {
    auto downloader = QVTPlaybackResourceDownloader::initWithRoomUUID(
        "R1", 2, QVTPlaybackDownloadSettings::withServices(services_));
    EXPECT_EQ(downloader->actionLogFolder(), home_.path() / "Caches" / "playbacks" / "script" / "R1");

    std::optional<bool> document;
    downloader->fetchOQMPlaybackActionLogWithURLString("file:///etc/passwd",
                                                       [&](const auto& answer) { document = answer.ok(); });
    EXPECT_FALSE(document) << "the failure is posted, not answered inside the call";
    EXPECT_EQ(main_->posted, 1);
    ASSERT_TRUE(runUntil([&] { return document.has_value(); }));
    EXPECT_FALSE(*document);
    EXPECT_NE(logged().find("fetchOQMPlaybackActionLogWithURLString completion, error = not an http(s) address"),
              std::string::npos);

    // A room id that is no plain name fails before any request, again on the handed executor.
    auto stray = QVTPlaybackResourceDownloader::initWithRoomUUID(
        "../R1", 2, QVTPlaybackDownloadSettings::withServices(services_));
    std::optional<bool> logs;
    stray->fetchActionLog([&](const auto& answer) { logs = answer.ok(); });
    EXPECT_EQ(main_->posted, 2);
    ASSERT_TRUE(runUntil([&] { return logs.has_value(); }));
    EXPECT_FALSE(*logs);
    EXPECT_TRUE(room_.http->requests().empty());
}

TEST_F(ServicesHandedInTest, TheLogUploadAsksPacksAndLogsThroughTheServicesItWasMadeWith) {
    auto info = QVTRoomInfo::initWithRoomID("R1", "A1", "Maths", QVTUser::initWithUIDToken("T1", "", "T", "", 2), 2, 2, 15);
    auto user = QVTUser::initWithUID("S1", 1);

    // A refused authorisation: the handed HTTP service was asked, and the refusal is in the handed log.
    room_.http->onJSON("/tool/clientcontroldebug", R"({"status":"0","sign":"1","upload":""})");
    auto refused = QVTDataReportFileVM::dataReportFileVMWithRoomInfo(info, user, 2, services_);
    refused->setAPIHost(testing::FakeHTTPService::base());
    std::optional<std::vector<QVTDataReportFileVM::SetOutcome>> first;
    refused->reportAllLogs([&](const auto& outcomes) { first = outcomes; });
    ASSERT_TRUE(runUntil([&] { return first.has_value(); }));
    EXPECT_GE(room_.http->count("/tool/clientcontroldebug"), 1u);
    EXPECT_NE(logged().find("QVTDataReportFileVM reportLogWithFileName:trtclog Autherror:2"), std::string::npos);
    EXPECT_TRUE(background_->tasks.empty());

    // An authorised one packs on the handed background executor, into the handed caches folder, and
    // comes back on the handed main executor.
    room_.http->onJSON("/tool/clientcontroldebug",
                       R"({"status":"1","sign":"1","upload":"http://fake.test/upload"})");
    auto vm = QVTDataReportFileVM::dataReportFileVMWithRoomInfo(info, user, 2, services_);
    vm->setAPIHost(testing::FakeHTTPService::base());
    auto reporter = QVTRoomDataReporter::make(services_.http, services_.logger, services_.clock, services_.mainExecutor);
    std::vector<std::filesystem::path> sent;
    reporter->setFileSender([&](const QVTDataReportModel& m, std::function<void()> success,
                                std::function<void(const QVTError&)>) {
        sent.push_back(m.filePath);
        success();
    });
    vm->setReporter(reporter);
    const int mainBefore = main_->posted;
    std::optional<std::vector<QVTDataReportFileVM::SetOutcome>> second;
    vm->reportAllLogs([&](const auto& outcomes) { second = outcomes; });
    EXPECT_FALSE(background_->tasks.empty());
    // File reports leave one per tick of the report queue.
    for (int tick = 0; tick < 20 && !second; ++tick) {
        background_->runAll();
        ASSERT_TRUE(runUntil([&] { return second || reporter->waitingCount() > 0 || !background_->tasks.empty(); }));
        if (!second && reporter->waitingCount() > 0) advance(QVTRoomDataReporter::kReportInterval);
    }
    ASSERT_TRUE(second.has_value());
    EXPECT_GT(main_->posted, mainBefore);
    ASSERT_FALSE(sent.empty());
    for (const auto& archive : sent) EXPECT_EQ(archive.parent_path(), home_.path() / "Caches") << archive;
}

// A host with loggers of its own uploads their files: the core and UI sets list what the handed loggers
// wrote, not the process's folders.
TEST_F(ServicesHandedInTest, TheLogSetsListTheFilesOfTheHandedLoggers) {
    XOLLogger::Options options;
    options.home = home_.path();
    auto ui = std::make_shared<XOLLogger>(options);
    services_.uiLogs = std::make_shared<XOLLogs>(ui);
    QVT_LOG_INFO(*services_.uiLogs, "ui line");
    QVT_LOG_INFO(modules_->liveCore(), "core line");
    auto info = QVTRoomInfo::initWithRoomID("R1", "A1", "Maths", QVTUser::initWithUIDToken("T1", "", "T", "", 2), 2, 2, 15);
    auto vm = QVTDataReportFileVM::dataReportFileVMWithRoomInfo(info, QVTUser::initWithUID("S1", 1), 2, services_);
    std::map<std::string, std::vector<std::string>> sets;
    for (const auto& [name, files] : vm->logSets()) sets[name] = files.value_or(std::vector<std::string>{});
    const std::string home = home_.path().string();
    for (const char* name : {"livecorelog", "liveuilog"}) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(sets[name].empty());
        for (const auto& file : sets[name]) EXPECT_EQ(file.rfind(home + "/", 0), 0u) << file;
    }
}

// The services' clock is not the process's: the parts run their timers and read the time on the one
// they were handed.
TEST_F(ServicesHandedInTest, PartsTellTimeByTheHandedClockNotTheProcesss) {
    auto handed = std::make_shared<ManualClock>(50.0, 1600000000.5);
    services_.clock = handed;

    // The library's replay timeline, made through the room's playback services.
    auto timeline = qvtPlaybackTimelineFactory(QVTPlaybackServices::withServices(services_).timelineServices())(
        1000, 10000, {}, {}, "T1");
    timeline->start();
    EXPECT_EQ(handed->pendingTimers(), 1u);
    advance(1.0);
    EXPECT_EQ(timeline->progress(), 0u) << "the process's clock moved, the handed one did not";
    handed->advance(1.0);
    EXPECT_EQ(timeline->progress(), 1000u);
    timeline->stop();

    // The class end the room's expiry stands for is dated on the handed clock.
    auto proxy = std::make_shared<QVTMessageChannelDelegateProxy>();
    auto teacher = QVTUser::initWithUIDToken("T1", "", "T", "", 2);
    auto center = QVTLiveMessageCenter::initWithMessageChannel(
        nullptr, proxy, QVTRoomInfo::initWithRoomID("R1", "A1", "Maths", teacher, 2, 2, 15),
        QVTUser::initWithUID("S1", 1), false, services_);
    std::vector<QVTLRClassMessage> states;
    center->classStateSubject().subscribeNext([&](const QVTLRClassMessage& m) { states.push_back(m); });
    proxy->received(QVTMessageChannelMessageRoomExpired, QVTMessageChannelPayload());
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].cmdType, "end");
    EXPECT_EQ(states[0].time, handed->wallNow());
    EXPECT_NE(states[0].time, clock_->wallNow());
}

// The core's own timers and delayed calls wait on the clock their object was handed, so a host's or
// a test's clock drives them whatever the process's clock does.
TEST_F(ServicesHandedInTest, CoreTimersAndDelayedCallsRunOnTheHandedClockNotTheProcesss) {
    auto handed = std::make_shared<ManualClock>(50.0, 1600000000.5);
    services_.clock = handed;
    auto teacher = QVTUser::initWithUIDToken("T1", "", "T", "", 2);
    auto info = QVTRoomInfo::initWithRoomID("R1", "A1", "Maths", teacher, 2, 2, 15);
    auto me = [] { return QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken("S1", "tok", "Lin", "", 1)); };

    // The recording view model's publish-quality report, a repeating timer.
    auto recording = QVTRecordingVM::initWithRoomInfo(info, me(), services_);
    auto reports = std::make_shared<testing::StreamReportRecorder>();
    recording->setReporting(reports);
    recording->setUpMessageCenter(nullptr);
    recording->recordUser()->streamInfos.push_back(QVTLiveStreamNetworkInfo{});
    advance(QVTRecordingVM::kReportInterval);
    EXPECT_TRUE(reports->qualities.empty()) << "the process's clock moved, the handed one did not";
    handed->advance(QVTRecordingVM::kReportInterval);
    EXPECT_EQ(reports->qualities.size(), 1u);

    // The playing view model's time-out for an announcement on another line, a delayed call.
    auto playing = QVTPlayingVM::initWithRoomInfo(info, me(), services_);
    auto center = std::make_shared<testing::FakeMessageCenter>(info, playing->currentUser(), services_);
    playing->setUpMessageCenter(center);
    auto stream = std::make_shared<testing::FakeLiveStream>(2, nullptr);
    auto hub = std::make_shared<QVTLiveStreamEventHub>();
    stream->setDelegate(hub);
    playing->setUpLiveStream(stream, hub);
    center->handleStreamTypeMessage(
        std::string_view(R"({"api":"addStream","actorId":"S3","actorName":"N","actorType":"student",)"
                         R"("streamUrl":"S3_1","streamType":"1","playMode":"2","streamService":"zego"})"),
        "S3");
    ASSERT_EQ(playing->parkedMessageCount(), 1u);
    advance(QVTPlayingVM::kOtherLineAnnouncementTimeout);
    EXPECT_EQ(playing->parkedMessageCount(), 1u) << "the process's clock moved, the handed one did not";
    handed->advance(QVTPlayingVM::kOtherLineAnnouncementTimeout);
    EXPECT_EQ(playing->parkedMessageCount(), 0u);
}

}  // namespace
}  // namespace qvt
