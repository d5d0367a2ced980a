// The player's log upload against the local classroom service and its object storage: archives that
// reach the bucket intact (checked with `unzip -t`), keys that stay in their folder, one outcome per
// upload and no archive left behind.

#include "LivePlayerSDK/Component/LogUpload/QVTLiveLogFileUploader.h"
#include "LiveCore/Component/Room/ClassroomService.h"

#include "Base/Core/Settings.h"
#include "Base/HTTP/QVTNetService.h"
#include "ObjectStorage/QVTObjectStorage.h"
#include "Platform/Foundation/AppFolders.h"
#include "support/LoopbackStoragePolicy.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>

namespace qvt {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using Outcome = QVTLiveLogFileUploader::Outcome;

// The members are destroyed in reverse order of declaration, so the uploader goes first, while the
// storage policy and the service are still there. A member added for the uploader's use belongs
// above uploader_.
class LiveLogFileUploaderTest : public testing::ClockTest {
protected:
    void SetUp() override {
        // The engine folders are emptied so that logs from an earlier test cannot slip into an
        // archive. The player folder is not cleared; its single file is simply overwritten below.
        fs::remove_all(AppFolders::caches() / "ZegoLogs");
        fs::remove_all(AppFolders::caches() / "RTClogs");
        fs::remove_all(AppFolders::caches() / "TRTClogs");
        writeLog(AppFolders::caches() / "ZegoLogs" / "zegoavlog1.txt", "zego line\n");
        // Lies in the same folder as a wanted log but must stay out of the archive, which shows
        // that files are picked by name and not by folder.
        writeLog(AppFolders::caches() / "ZegoLogs" / "other.txt", "not an engine log\n");
        writeLog(AppFolders::caches() / "RTClogs" / "XolMedia_1.log", "xol line\n");
        writeLog(AppFolders::caches() / "TRTClogs" / "trtc_1.xlog", "trtc line\n");
        writeLog(AppFolders::caches() / "player" / "player.log", "player line\n");
        uploader_ = QVTLiveLogFileUploader::make(QVTNetService::sharedInstance());
        uploader_->setAPIHost(service_.url());
    }
    // The key is a process-wide setting, and TearDown also runs after a failed ASSERT, so a wrong
    // key cannot reach the next test.
    void TearDown() override { Settings::reset("OssAppKey"); }
    static void writeLog(const fs::path& file, const std::string& text) {
        // An ofstream creates no folders, so the parent has to exist first. The temporary stream
        // closes at the end of its statement, so the text has been written out when this returns.
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    static std::string playerLog() { return (AppFolders::caches() / "player" / "player.log").string(); }

    // Runs one upload and checks it completes once: its outcome, after the queue has settled.
    Outcome report(const std::optional<std::string>& uid, std::vector<std::string> paths = {playerLog()}) {
        // The callbacks write to these locals by reference, so the function has to stay here until
        // they have run.
        int calls = 0;
        Outcome got;
        uploader_->fetchOssSTSWithEnv(0, [&](Result<json::object> sts) {
            // Read before sts is moved from in the next statement. The inner callback takes it by
            // copy, because this local is gone if the upload completes after the outer callback
            // has returned.
            const auto code = QVTLiveLogFileUploader::stsResultCode(sts);
            uploader_->reportLogWithFileName("liveplayerlog", paths, uid, std::move(sts).toOptional(), [&, code](const Outcome& o) {
                ++calls;
                got = o;
                // The upload itself is handed just the credentials or nothing, so the result code
                // of the credentials request is put into the outcome here for the cases to
                // compare.
                got.code = code;
            });
        });
        EXPECT_TRUE(runUntil([&] { return calls > 0; }));
        // A second completion could arrive after the first, so the count is checked after the
        // queue has gone quiet. Checked right after the first call, it would be 1 in either case.
        EXPECT_TRUE(waitForIdle());
        EXPECT_EQ(calls, 1);
        return got;
    }
    bool waitForIdle() {
        // A later round trip to the same service: whatever the upload sent has been answered by then, and
        // once the service's line for it has come through its pipe, so have the lines printed before it.
        const auto before = service_.httpRequests("/tool/sts/gettoken").size();
        bool done = false;
        uploader_->fetchOssSTSWithEnv(0, [&](auto) { done = true; });
        // Needs all three: this request's callback has run, no client is still at work, and the
        // service has reported more token requests than before. On a timeout it returns false,
        // which the callers check.
        return runUntil([&] {
            return done && uploader_->runningClients() == 0 &&
                   service_.httpRequests("/tool/sts/gettoken").size() > before;
        });
    }
    // Maps each stored key to its file on disk, rebuilt from the service's events. The objectstore
    // event names the root folder and has to come before the objects, since their paths are built
    // from it. Refused objects are left out, and a key stored twice gives one entry.
    std::map<std::string, fs::path> stored() const {
        std::string dir;
        std::map<std::string, fs::path> out;
        for (const auto& e : service_.events()) {
            if (e.at("type") == "objectstore") dir = std::string(e.at("dir").as_string());
            if (e.at("type") == "object" && e.at("ok").as_bool())
                out[std::string(e.at("key").as_string())] =
                    fs::path(dir) / "qvt-local-bucket" / std::string(e.at("key").as_string());
        }
        return out;
    }
    static std::vector<fs::path> archivesLeft() {
        std::vector<fs::path> out;
        // Looks at the top level of the caches folder and does not go down into subfolders.
        for (const auto& entry : fs::directory_iterator(AppFolders::caches()))
            if (entry.path().extension() == ".zip") out.push_back(entry.path());
        return out;
    }
    static bool archiveHolds(const fs::path& zip, const std::string& name) {
        // The exit status is that of grep, the last command of the pipe: 0 when a line of the
        // listing matches. The name is used as a pattern, so part of an entry's name is enough.
        return std::system(("unzip -l '" + zip.string() + "' | grep -q '" + name + "'").c_str()) == 0;
    }

    testing::ClassroomService service_;
    testing::LoopbackStoragePolicy storagePolicy_;
    std::shared_ptr<QVTLiveLogFileUploader> uploader_;
};

TEST_F(LiveLogFileUploaderTest, BothSetsOfOneDestroyReachTheBucketWithTheSameStampsAndNothingStays) {
    std::optional<Outcome> engine, player;
    uploader_->uploadTMLogFileWithUid("u7", 0, [&](const Outcome& o) { engine = o; });
    // Has neither credentials nor a completion to call. The count of exactly two objects below
    // shows that it stored nothing.
    uploader_->reportLogWithFileName("liveplayerlog", {playerLog()}, "u7", std::nullopt, nullptr);  // no credentials
    ASSERT_TRUE(runUntil([&] { return engine.has_value(); }));
    uploader_->fetchOssSTSWithEnv(0, [&](Result<json::object> sts) {
        uploader_->reportLogWithFileName("liveplayerlog", {playerLog()}, "u7", std::move(sts).toOptional(), [&](const Outcome& o) { player = o; });
    });
    ASSERT_TRUE(runUntil([&] { return player.has_value(); }));
    ASSERT_TRUE(waitForIdle());

    EXPECT_TRUE(engine->uploaded());
    EXPECT_EQ(engine->code, 1000);
    EXPECT_TRUE(player->uploaded());
    const std::regex shape("client_log/u7_([0-9]{8})_(tmlog|liveplayerlog)_([0-9]{6})_iOS");
    std::smatch a, b;
    ASSERT_TRUE(std::regex_match(engine->objectKey, a, shape)) << engine->objectKey;
    ASSERT_TRUE(std::regex_match(player->objectKey, b, shape)) << player->objectKey;
    // Group 1 is the date and group 3 the time, while group 2 tells the two sets apart. Equal
    // stamps let the two archives of one player be matched in the bucket.
    EXPECT_EQ(a[1], b[1]);
    EXPECT_EQ(a[3], b[3]);

    const auto objects = stored();
    ASSERT_EQ(objects.size(), 2u);
    const auto& engineZip = objects.at(engine->objectKey);
    EXPECT_EQ(std::system(("unzip -tqq '" + engineZip.string() + "' >/dev/null 2>&1").c_str()), 0);
    EXPECT_TRUE(archiveHolds(engineZip, "zegoavlog1.txt"));
    EXPECT_TRUE(archiveHolds(engineZip, "XolMedia_1.log"));
    EXPECT_TRUE(archiveHolds(engineZip, "trtc_1.xlog"));
    EXPECT_FALSE(archiveHolds(engineZip, "other.txt"));
    const auto& playerZip = objects.at(player->objectKey);
    EXPECT_EQ(std::system(("unzip -tqq '" + playerZip.string() + "' >/dev/null 2>&1").c_str()), 0);
    EXPECT_TRUE(archiveHolds(playerZip, "player.log"));
    EXPECT_TRUE(archivesLeft().empty());
}

TEST_F(LiveLogFileUploaderTest, AUidCannotMoveTheObjectOutOfItsFolder) {
    const auto outcome = report("../x/y");
    ASSERT_TRUE(outcome.uploaded());
    // Each dot becomes %2E and each slash %2F, so "../x/y" turns into "%2E%2E%2Fx%2Fy". The slash
    // after client_log stays the only one in the key.
    EXPECT_TRUE(outcome.objectKey.starts_with("client_log/%2E%2E%2Fx%2Fy_")) << outcome.objectKey;
    // The service reports the same encoded key, so the escapes were not undone on the way to the
    // bucket.
    EXPECT_EQ(stored().count(outcome.objectKey), 1u);
    EXPECT_TRUE(archivesLeft().empty());
}

TEST_F(LiveLogFileUploaderTest, EveryFailureEndsOnceWithoutAnObjectOrAnArchive) {
    struct Case {
        const char* name;
        std::function<void(testing::ClassroomService&)> arrange;
        std::optional<std::string> uid;
        std::vector<std::string> paths;
        // The code of the credentials request, not of the upload: 1000 when credentials came, as
        // in the rows that fail later on, otherwise the HTTP status.
        std::int64_t code;
        std::int64_t error;  // the upload error's code; 0: stored
    };
    const std::vector<Case> cases = {
        {"refused app key: the status, not success", [](auto&) { Settings::set("OssAppKey", "WrongKeyWrongKeyWrong00"); },
         "u1", {playerLog()}, 200, QVTLogUploadNoCredentials},
        {"server error with a credential-like body",
         [](testing::ClassroomService& s) {
             // The body has every credential field and a true status, so the refusal has to come
             // from the HTTP status 500. The answer is given once, and later rows get real
             // credentials again.
             s.command({{"cmd", "serviceAnswer"}, {"path", "/tool/sts/gettoken"}, {"status", 500},
                        {"body", {{"status", true}, {"OssServer", "http://127.0.0.1:1"}, {"AccessKeyId", "a"},
                                  {"AccessKeySecret", "b"}, {"SecurityToken", "c"}, {"OssBucket", "d"}}},
                        {"times", 1}});
         },
         "u1", {playerLog()}, 500, QVTLogUploadNoCredentials},
        {"endpoint refused by the policy",
         [this](auto&) { storagePolicy_.allowPlainHttp(false); },
         "u1", {playerLog()}, 1000, QVTLogUploadRefused},
        {"no uid", [](auto&) {}, std::nullopt, {playerLog()}, 1000, QVTLogUploadBadParameters},
        {"no files", [](auto&) {}, "u1", {}, 1000, QVTLogUploadBadParameters},
        {"unreadable files still give an empty archive", [](auto&) {}, "u1", {"/nonexistent/x.log"}, 1000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(service_);
        const auto outcome = report(c.uid, c.paths);
        EXPECT_EQ(outcome.code, c.code);
        // The error is read only when there is one; a stored upload counts as 0.
        EXPECT_EQ(outcome.result ? 0 : outcome.result.error()->code(), c.error);
        if (!outcome.result) {
            EXPECT_EQ(outcome.result.error()->domain(), kQVTLogUploadErrorDomain);
        }
        if (std::string(c.name).starts_with("unreadable")) {
            EXPECT_TRUE(outcome.uploaded());
        } else {
            EXPECT_FALSE(outcome.uploaded());
            EXPECT_EQ(stored().count(outcome.objectKey), 0u);
        }
        EXPECT_TRUE(archivesLeft().empty());
        // The rows share one fixture, so both switches go back after each. Otherwise the last row,
        // which must store its archive, would still run with plain HTTP refused.
        storagePolicy_.allowPlainHttp(true);
        Settings::reset("OssAppKey");
    }
}

class LiveLogFileUploaderNamesTest : public testing::ClockTest {};

TEST_F(LiveLogFileUploaderNamesTest, KeyPartsAreEncodedAndStampsTakenOnce) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"u-1_A9", "u-1_A9"}, {"a/b", "a%2Fb"}, {"..", "%2E%2E"}, {"a b%", "a%20b%25"}, {"\xE5\x90\x8D", "%E5%90%8D"},
    };
    // Letters, digits, "-" and "_" pass unchanged. A percent sign is itself encoded, so "a b%"
    // gives "a%20b%25", and a character outside ASCII is encoded byte by byte from its UTF-8 form.
    for (const auto& [in, out] : cases) EXPECT_EQ(QVTLiveLogFileUploader::encodeKeyPart(in), out) << in;

    // The expected names hold a time of day, so the zone is fixed before the uploader is made;
    // tzset makes the C library take up the new value.
    setenv("TZ", "UTC", 1);
    tzset();
    clock_->setWallTime(1709647629.0);  // 5 March 2024 14:07:09 UTC
    auto uploader = QVTLiveLogFileUploader::make(QVTNetService::sharedInstance());
    EXPECT_EQ(uploader->getLivePlayerLogFileNameWithUid("u1", "liveplayerlog"), "u1_20240305_liveplayerlog_140709_iOS");
    // Thirty hours on, the time is 6 March 20:07:09, yet the second name must still carry 20240305
    // and 140709 from the first.
    advance(30 * 3600);
    EXPECT_EQ(uploader->getLivePlayerLogFileNameWithUid("u1", "tmlog"), "u1_20240305_tmlog_140709_iOS");
}

}  // namespace
}  // namespace qvt
