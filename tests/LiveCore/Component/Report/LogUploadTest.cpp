// The log upload against the local classroom service and its object storage: credentials, archives
// that reach the bucket intact (checked with `unzip -t`), and no archive left behind.

#include "LiveCore/Component/Report/QVTDataReportFileVM.h"
#include "LiveCore/Component/Report/QVTRoomDataReporter.h"
#include "LiveCore/Component/Room/ClassroomService.h"

#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/Settings.h"
#include "Base/Logging/Log.h"
#include "Base/Logging/QVTBaseLog.h"
#include "Base/HTTP/QVTNetService.h"
#include "ObjectStorage/QVTObjectStorage.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Runtime/MainQueue.h"
#include "support/LiveCoreSupport.h"
#include "support/LoopbackStoragePolicy.h"
#include "support/TestSupport.h"
#include "LiveCore/QVTLiveServices.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <cstdlib>
#include <fstream>
#include <regex>

namespace qvt {
namespace {

namespace fs = std::filesystem;

// Gives each test known log files under the caches folder and a local service to send them to. An
// upload takes one of two roads: `run` goes to object storage, `runAuthorised` asks the service
// for leave and an address for each set. Checks compare the outcomes the client reports with the
// events the service recorded.
class LogUploadTest : public testing::ClockTest {
protected:
    void SetUp() override {
        writeLog(AppFolders::caches() / "ZegoLogs" / "zegoavlog1.txt", "zego line\n");
        // Lies in the same folder as the log above but does not match that set's file name
        // pattern, so it must stay out of the archive.
        writeLog(AppFolders::caches() / "ZegoLogs" / "other.txt", "not zego\n");
        writeLog(AppFolders::caches() / "QVTLiveUILogs" / "ui.log", "ui line\n");
        // Leaves the "trtclog" set with nothing to send, whatever an earlier test left there.
        // Tests rely on this when they expect that set not to be uploaded.
        fs::remove_all(AppFolders::caches() / "TRTClogs");
        // The core's set exists only once its writer has made a file: make one, whatever ran before.
        QVT_LOG_INFO(QVTLiveCoreLogger::sharedLogger(), "log upload test");
        // Pushes the line out to its file, so that the path list checked next has something to
        // show.
        QVTModuleLoggers::shared().frontEnd()->flush();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // the core's log.
        ASSERT_FALSE(QVTLiveCoreLogger::getLogFilePaths().empty());
    }
    // One test puts a wrong key into the settings, which outlive the test. TearDown also runs
    // after a fatal check has left the body early, so the key never reaches the next test.
    void TearDown() override { Settings::reset("OssAppKey"); }
    static void writeLog(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // The defaults belong to no class the service knows, which is enough for the object-storage
    // road. The authorised road needs the local class's own ids to be accepted.
    std::shared_ptr<QVTDataReportFileVM> fileVM(const std::string& room = "r9", const std::string& app = "a3",
                                                const std::string& uid = "u1") {
        auto teacher = QVTUser::initWithUIDToken("t1", "tok", "T", "", 2);
        auto info = QVTRoomInfo::initWithRoomID(room, app, "Maths", teacher, 2, 2, 15);
        // On the authorised road this value opens the upload's description: room "20001" and the
        // set "zegolog" give "uuid-20001_zegolog".
        info.setRoomUUID("uuid-" + room);
        auto vm = QVTDataReportFileVM::dataReportFileVMWithRoomInfo(info, QVTUser::initWithUID(uid, 1), 3,
                                                                QVTLiveServices::defaults());
        vm->setAPIHost(service_.url());
        return vm;
    }
    // The authorisation road: file reports leave one per tick of the queue, so the clock moves on
    // whenever one waits.
    std::vector<QVTDataReportFileVM::SetOutcome> runAuthorised(const std::shared_ptr<QVTDataReportFileVM>& vm) {
        // The reporter runs on the test's clock, so its interval passes only when the test
        // advances it.
        auto reporter = QVTRoomDataReporter::make(QVTNetService::sharedInstance(), QVTLiveServices::defaultLogger(),
                                                  clock_, MainQueue::shared());
        vm->setReporter(reporter);
        std::optional<std::vector<QVTDataReportFileVM::SetOutcome>> got;
        vm->reportAllLogs([&](const auto& outcomes) { got = outcomes; });
        // Stops as soon as the outcomes are in. The limit of 20 turns an upload that never ends
        // into a failed check instead of an endless loop.
        for (int tick = 0; tick < 20 && !got; ++tick) {
            // Either the upload has ended, or a report is queued that cannot leave until the clock
            // moves. Without the second condition this would wait for something that only the next
            // line can bring about.
            EXPECT_TRUE(runUntil([&] { return got || reporter->waitingCount() > 0; }));
            if (!got) advance(QVTRoomDataReporter::kReportInterval);
        }
        EXPECT_TRUE(got.has_value());
        // After a timeout the check above has already failed. The empty list lets the caller carry
        // on without dereferencing nothing.
        return got.value_or(std::vector<QVTDataReportFileVM::SetOutcome>{});
    }
    // The object-storage road needs no reporter and so no clock steps: running the loop is enough.
    std::vector<QVTDataReportFileVM::SetOutcome> run(const std::shared_ptr<QVTDataReportFileVM>& vm) {
        std::optional<std::vector<QVTDataReportFileVM::SetOutcome>> got;
        vm->reportAllLogsToOss([&](const auto& outcomes) { got = outcomes; });
        EXPECT_TRUE(runUntil([&] { return got.has_value(); }));
        return got.value_or(std::vector<QVTDataReportFileVM::SetOutcome>{});
    }
    // The stored file of each object the service took, by key.
    std::map<std::string, fs::path> stored() const {
        // Filled by the "objectstore" event, which names the storage folder. The events are read
        // in order, so this one has to come before the objects it applies to.
        std::string dir;
        std::map<std::string, fs::path> out;
        for (const auto& e : service_.events()) {
            if (e.at("type") == "objectstore") dir = std::string(e.at("dir").as_string());
            // Refused puts are recorded as well, with "ok" false, and are left out. A key stored
            // twice gives one entry here, which is why puts are counted separately.
            if (e.at("type") == "object" && e.at("ok").as_bool())
                out[std::string(e.at("key").as_string())] = fs::path(dir) / "qvt-local-bucket" / std::string(e.at("key").as_string());
        }
        return out;
    }
    // How many puts the service has reported storing (one key stored twice counts twice).
    std::size_t storedPuts() const {
        std::size_t n = 0;
        for (const auto& e : service_.events()) n += e.at("type") == "object" && e.at("ok").as_bool();
        return n;
    }
    // Looks only at the caches folder itself, not at the folders inside it.
    static std::vector<fs::path> archivesLeft() {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(AppFolders::caches()))
            if (entry.path().extension() == ".zip") out.push_back(entry.path());
        return out;
    }

    testing::ClassroomService service_;
    // Lets the client use the service's plain HTTP storage endpoint. A test can withdraw this to
    // make puts fail.
    testing::LoopbackStoragePolicy storagePolicy_;
};

TEST_F(LogUploadTest, EachSetReachesTheBucketAsAnIntactArchiveAndNothingStays) {
    // Leave and background may run at once: each run writes archives of its own.
    auto first = fileVM();
    auto second = fileVM();
    std::optional<std::vector<QVTDataReportFileVM::SetOutcome>> a, b;
    // Both runs are started before the loop turns, so they overlap instead of following each
    // other.
    first->reportAllLogsToOss([&](const auto& o) { a = o; });
    second->reportAllLogsToOss([&](const auto& o) { b = o; });
    ASSERT_TRUE(runUntil([&] { return a && b; }));
    for (const auto* outcomes : {&*a, &*b}) {
        std::map<std::string, bool> uploaded;
        // Collected by name because the order of the sets is not fixed by the test. The at() calls
        // below throw for a set that is missing, where operator[] would quietly read as false.
        for (const auto& o : *outcomes) uploaded[o.setName] = o.uploaded;
        EXPECT_TRUE(uploaded.at("zegolog"));
        EXPECT_FALSE(uploaded.at("trtclog"));  // an empty folder sends no archive
        EXPECT_TRUE(uploaded.at("liveuilog"));
    }
    // The manual clock holds both runs in one second, yet every put has an object of its own.
    std::size_t puts = 0;
    for (const auto* outcomes : {&*a, &*b})
        for (const auto& o : *outcomes) puts += o.uploaded ? 1 : 0;
    // The service reports each stored object on its own output, which may trail the upload's answer.
    EXPECT_TRUE(runUntil([&] { return storedPuts() >= puts; }));
    const auto objects = stored();
    // `objects` is keyed by object name, so equal numbers prove that no put overwrote another. Two
    // runs in one second share everything in a key but its last eight hex digits.
    EXPECT_EQ(objects.size(), puts);
    bool sawZego = false;
    for (const auto& [key, file] : objects) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(key.starts_with("client_log/u1_")) << key;
        EXPECT_TRUE(std::regex_match(key, std::regex(".*_[0-9]{6}_iOS_[0-9a-f]{8}\\.zip"))) << key;
        EXPECT_NE(key.find("_r9_a3_"), std::string::npos);
        EXPECT_EQ(key.find("_trtclog_"), std::string::npos) << "no empty archive is put";
        // `unzip -t` unpacks each entry and checks its checksum, and exits with 0 only if all is
        // well. The quotes keep a path with spaces in one piece.
        EXPECT_EQ(std::system(("unzip -tqq '" + file.string() + "' >/dev/null 2>&1").c_str()), 0);
        if (key.find("_zegolog_") != std::string::npos) {
            sawZego = true;
            // Only "zegoavlog*.txt" files are taken.
            EXPECT_EQ(std::system(("unzip -l '" + file.string() + "' | grep -q zegoavlog1.txt").c_str()), 0);
            // The pipeline's status is that of grep, which is not 0 when the name is absent. The
            // match just above shows that the listing itself worked, so this is not a failure of
            // unzip.
            EXPECT_NE(std::system(("unzip -l '" + file.string() + "' | grep -q other.txt").c_str()), 0);
        }
    }
    // Without this, the checks on the archive's contents could be passed over unnoticed if no such
    // key appeared.
    EXPECT_TRUE(sawZego);
    EXPECT_TRUE(archivesLeft().empty());
}

// A host that hands the room its own caches folder uploads the kits' logs found there, not the process's.
TEST_F(LogUploadTest, TheKitsLogsComeFromTheCachesFolderHandedIn) {
    testing::TempDir own;
    writeLog(own.path() / "ZegoLogs" / "zegoavlog-own.txt", "own zego line\n");
    // The set-up removed this folder from the process's own caches, so an uploaded "trtclog" can
    // only have come from the folder handed in.
    writeLog(own.path() / "TRTClogs" / "trtc-own.log", "own trtc line\n");
    auto services = QVTLiveServices::defaults();
    services.cachesFolder = own.path();
    auto teacher = QVTUser::initWithUIDToken("t1", "tok", "T", "", 2);
    auto info = QVTRoomInfo::initWithRoomID("r9", "a3", "Maths", teacher, 2, 2, 15);
    info.setRoomUUID("uuid-r9");
    auto vm = QVTDataReportFileVM::dataReportFileVMWithRoomInfo(info, QVTUser::initWithUID("u1", 1), 3, services);
    vm->setAPIHost(service_.url());
    std::map<std::string, bool> uploaded;
    // The view model is kept in `vm` rather than built in the call, because its services differ
    // from those that `fileVM` uses.
    for (const auto& o : run(vm)) uploaded[o.setName] = o.uploaded;
    EXPECT_TRUE(uploaded.at("zegolog"));
    EXPECT_TRUE(uploaded.at("trtclog"));
    // The service reports each stored object on its own output, which may trail the upload's answer.
    std::size_t puts = 0;
    for (const auto& [set, ok] : uploaded) puts += ok ? 1 : 0;
    EXPECT_TRUE(runUntil([&] { return storedPuts() >= puts; }));
    bool sawZego = false, sawTRTC = false;
    for (const auto& [key, file] : stored()) {
        // Copies the path into the lambda by name, since a structured binding could not be
        // captured directly before C++20.
        const auto holds = [&, file = file](const char* name) {
            return std::system(("unzip -l '" + file.string() + "' | grep -q " + name).c_str()) == 0;
        };
        if (key.find("_zegolog_") != std::string::npos) {
            sawZego = true;
            EXPECT_TRUE(holds("zegoavlog-own.txt"));
            // The set-up wrote this file into the process's caches. Finding it here would mean
            // that the wrong folder had been read.
            EXPECT_FALSE(holds("zegoavlog1.txt"));
        }
        // Not checked on the spot: the final check fails both when there is no such archive and
        // when it lacks the file.
        if (key.find("_trtclog_") != std::string::npos) sawTRTC = holds("trtc-own.log");
    }
    EXPECT_TRUE(sawZego);
    EXPECT_TRUE(sawTRTC);
}

TEST_F(LogUploadTest, RefusedCredentialsWriteNoArchive) {
    // The service turns the wrong key down, so the run ends before any set is tried. The callback
    // still comes, with an empty list.
    Settings::set("OssAppKey", "WrongKeyWrongKeyWrong00");
    const auto outcomes = run(fileVM());
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(archivesLeft().empty());
    EXPECT_TRUE(stored().empty());
}

TEST_F(LogUploadTest, AnArchiveWhosePutFailsIsRemovedToo) {
    // The credentials are still granted, so the run gets as far as the put before it fails. That
    // is why the outcomes are not empty here, unlike with refused credentials.
    storagePolicy_.allowPlainHttp(false);  // the local endpoint is now refused
    const auto outcomes = run(fileVM());
    ASSERT_FALSE(outcomes.empty());
    for (const auto& o : outcomes) {
        EXPECT_FALSE(o.uploaded) << o.setName;
        // Conditional because a set with nothing to send, such as "trtclog" here, makes no put
        // that could be refused.
        if (o.error) {
            EXPECT_EQ(o.error->code(), QVTObjectStorageErrorEndpointRefused);
        }
    }
    EXPECT_TRUE(archivesLeft().empty());
    EXPECT_TRUE(stored().empty());
}

TEST_F(LogUploadTest, TheAuthorisedRoadUploadsEachSetToTheAddressTheServiceNames) {
    // The local class: room 20001 of institution 1001, student s-1001.
    const auto outcomes = runAuthorised(fileVM("20001", "1001", "s-1001"));
    std::map<std::string, bool> uploaded;
    for (const auto& o : outcomes) uploaded[o.setName] = o.uploaded;
    EXPECT_TRUE(uploaded.at("zegolog"));
    EXPECT_FALSE(uploaded.at("trtclog"));  // an empty folder sends no archive on this road either
    EXPECT_TRUE(uploaded.at("liveuilog"));

    // What the service received: the authorisation of each set, then each archive, intact (its reports
    // on its own output may trail the answers).
    std::size_t uploads = 0;
    for (const auto& o : outcomes) uploads += o.uploaded ? 1 : 0;
    // Counts the uploads whether they went well or not. Whether each was accepted is checked one
    // by one below.
    EXPECT_TRUE(runUntil([&] {
        std::size_t n = 0;
        for (const auto& e : service_.events()) n += e.at("type") == "logUpload";
        return n >= uploads;
    }));
    std::size_t granted = 0;
    for (const auto& e : service_.events())
        if (e.at("type") == "logUploadAuth" && e.at("ok").as_bool()) ++granted;
    // Permission is granted for each set, the empty one included, so grants match the outcomes and
    // not the uploads.
    EXPECT_EQ(granted, outcomes.size());
    std::size_t sawZego = 0;
    // Hides the fixture's stored() within this test. That function reads the bucket's events,
    // while this road is recorded as "logUpload".
    std::size_t stored = 0;
    for (const auto& e : service_.events()) {
        if (e.at("type") != "logUpload") continue;
        ASSERT_TRUE(e.at("ok").as_bool()) << boost::json::serialize(e);
        const std::string name(e.at("fileName").as_string());
        SCOPED_TRACE(name);
        EXPECT_EQ(e.at("description").as_string(), "uuid-20001_" + name);
        EXPECT_EQ(e.at("userid"), "s-1001");
        ++stored;
        EXPECT_NE(name, "trtclog");
        const std::string file(e.at("file").as_string());
        EXPECT_EQ(std::system(("unzip -tqq '" + file + "' >/dev/null 2>&1").c_str()), 0);
        if (name == "zegolog") {
            ++sawZego;
            EXPECT_EQ(std::system(("unzip -l '" + file + "' | grep -q zegoavlog1.txt").c_str()), 0);
            EXPECT_NE(std::system(("unzip -l '" + file + "' | grep -q other.txt").c_str()), 0);
        }
    }
    // Only "trtclog" is missing: with four sets there would be four grants and three uploads.
    EXPECT_EQ(stored, outcomes.size() - 1);
    EXPECT_EQ(sawZego, 1u);
    EXPECT_TRUE(archivesLeft().empty());
}

TEST_F(LogUploadTest, ARefusedAuthorisationUploadsNothingAndLeavesNoArchive) {
    // Another class than the service's: every set is refused (code 2), nothing is packed or sent.
    const auto outcomes = runAuthorised(fileVM("r9", "a3", "u1"));
    // A refusal is reported for each set on this road. On the object-storage road, refused
    // credentials give an empty list instead.
    ASSERT_FALSE(outcomes.empty());
    for (const auto& o : outcomes) {
        SCOPED_TRACE(o.setName);
        EXPECT_FALSE(o.uploaded);
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->code(), 2);
        // The domain shows that 2 is a code of the report service and not a transport error.
        EXPECT_EQ(o.error->domain(), kQVTDataReportErrorDomain);
    }
    EXPECT_TRUE(archivesLeft().empty());
    // Not even an attempt reached the upload address, which is stronger than finding no successful
    // upload.
    EXPECT_TRUE(service_.httpRequests("/tool/logupload").empty());
}

// An upload counts as running until it ends; one whose requests are dropped unanswered (the service
// that held them went away) no longer counts, so nothing waits for it.
TEST(LogUploadRunsTest, AnUploadWhoseRequestsAreDroppedUnansweredNoLongerRuns) {
    // The count belongs to the whole process, so the test compares with its starting value and not
    // with 0.
    const std::size_t before = QVTDataReportFileVM::runsInProgress();
    auto http = std::make_shared<testing::FakeHTTPService>();
    auto services = QVTLiveServices::defaults();
    // A second reference to the fake service. It matters below, when the service has to go away.
    services.http = http;
    for (const bool authorised : {false, true}) {
        SCOPED_TRACE(authorised ? "the authorised road" : "the object-storage road");
        auto teacher = QVTUser::initWithUIDToken("t1", "tok", "T", "", 2);
        auto vm = QVTDataReportFileVM::dataReportFileVMWithRoomInfo(QVTRoomInfo::initWithRoomID("r9", "a3", "Maths", teacher, 2, 2, 15),
                                                                    QVTUser::initWithUID("u1", 1), 3, services);
        vm->setAPIHost(testing::FakeHTTPService::base());
        bool ended = false;
        if (authorised) {
            vm->setReporter(QVTRoomDataReporter::make(http, QVTLiveServices::defaultLogger(), services.clock, MainQueue::shared()));
            vm->reportAllLogs([&](const auto&) { ended = true; });
        } else {
            vm->reportAllLogsToOss([&](const auto&) { ended = true; });
        }
        // Runs the work already queued, so that the upload has sent its request and is waiting for
        // an answer.
        MainQueue::shared()->poll();
        EXPECT_EQ(QVTDataReportFileVM::runsInProgress(), before + 1);
        // Gives up the test's own reference. The run must stop counting although nobody is left to
        // call it off.
        vm.reset();
        // On this road work may still be queued through the reporter, so it gets a turn before the
        // service is replaced.
        if (authorised) MainQueue::shared()->poll();
        http = std::make_shared<testing::FakeHTTPService>();  // the old one drops what it held
        // The old service is still held here after the line above, so both assignments are needed
        // to let it go. The new one also serves the next pass of the loop.
        services.http = http;
        EXPECT_EQ(QVTDataReportFileVM::runsInProgress(), before);
        // The completion block is never called for a dropped upload. Code that waits for uploads
        // to end must therefore watch the count and not rely on the block alone.
        EXPECT_FALSE(ended);
    }
}

TEST(LogUploadNamesTest, AnUploadAddressMustBeHttpsOrTheAuthorisingService) {
    struct Case {
        const char* upload;
        bool ok;
    };
    // A plain HTTP upload address must match this one in host and port, while its path is free:
    // port 4000 with "/x" passes, port 4001 fails. HTTPS may name another host, but must name one.
    // Upper case in the scheme makes no difference.
    const char* auth = "http://127.0.0.1:4000/tool/clientcontroldebug";
    for (const auto& c : std::vector<Case>{{"https://logs.example.com/up?t=1", true},
                                           {"HTTPS://logs.example.com", true},
                                           {"http://127.0.0.1:4000/tool/logupload", true},
                                           {"HTTP://127.0.0.1:4000/x", true},
                                           {"http://127.0.0.1:4001/tool/logupload", false},
                                           {"http://logs.example.com/up", false},
                                           {"ftp://127.0.0.1:4000/x", false},
                                           {"//127.0.0.1:4000/x", false},
                                           {"https://", false},
                                           {"", false}}) {
        EXPECT_EQ(QVTDataReportFileVM::isAcceptableUploadUrl(c.upload, auth), c.ok) << c.upload;
    }
}

TEST(LogUploadNamesTest, KeysAndErrorsReadAsTheServiceFilesThem) {
    auto teacher = QVTUser::initWithUIDToken("t1", "tok", "T", "", 2);
    const auto info = QVTRoomInfo::initWithRoomID("r9", "a3", "Maths", teacher, 2, 2, 15);
    // The key is built from local time, so the zone is fixed for the check. Two hours east of UTC,
    // the same moment would give 160709 instead of 140709. The setting applies to the whole
    // process, and tzset makes the C library take it up.
    setenv("TZ", "UTC", 1);
    tzset();
    // 5 March 2024 14:07:09 UTC
    EXPECT_EQ(QVTDataReportFileVM::objectKey(QVTUser::initWithUID("u1", 1), info, "zegolog", 1709647629.0, "0a1b2c3d"),
              "client_log/u1_20240305_r9_a3_zegolog_140709_iOS_0a1b2c3d.zip");
    // The same folder, set and time still give two paths, which lets two runs in one second write
    // their archives side by side.
    EXPECT_NE(QVTDataReportFileVM::archivePath(AppFolders::caches(), "zegolog", 1.0),
              QVTDataReportFileVM::archivePath(AppFolders::caches(), "zegolog", 1.0));
    EXPECT_EQ(dp_errorDescriptionWithCode(0), "");
    // The text means "unknown error". Codes on which nothing is known to have failed, such as 0,
    // and codes past this one, such as 5, give an empty text.
    EXPECT_EQ(dp_errorDescriptionWithCode(4), "未知错误");
    EXPECT_EQ(dp_errorDescriptionWithCode(5), "");
    EXPECT_EQ(dataReportErrorWithCode(3).domain(), "com.nimbo.QVTLiveCore.DataReport");
}

}  // namespace
}  // namespace qvt
