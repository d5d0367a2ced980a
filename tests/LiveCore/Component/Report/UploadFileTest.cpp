// The UI's single-file upload against the local object storage: a key per upload, the public
// address handed back, exactly one outcome per upload, no archive left behind.

#include "ObjectStorage/QVTUploadFile.h"
#include "LiveCore/Component/Room/ClassroomService.h"
#include "LiveCore/Component/Room/RoomTestServer.h"

#include "Base/Core/Settings.h"
#include "Base/HTTP/QVTNetService.h"
#include "ObjectStorage/QVTObjectStorage.h"
#include "Platform/Foundation/AppFolders.h"
#include "support/LoopbackStoragePolicy.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qvt {
namespace {

namespace fs = std::filesystem;

// Uploads run against a real child process, so their results arrive later and the tests must wait
// for them. The uploader is declared last, so the fixture lets go of it before the storage policy,
// the folder and the service it works with.
class UploadFileTest : public testing::ClockTest {
protected:
    void SetUp() override {
        uploader_ = QVTUploadFile::make(QVTNetService::sharedInstance());
        // The service picks a free port at each start, so the address can only be read once it is
        // running.
        uploader_->setAPIHost(service_.url());
        file_ = dir_.path() / "screen.log";
        // The temporary stream closes at the end of the statement, so the line is in the file
        // before an upload opens it.
        std::ofstream(file_) << "a line the user sends\n";
    }

    // Counters rather than flags, so a callback that runs twice shows as 2. The index starts at
    // -1, which no test passes in.
    struct Outcome {
        int successes = 0, failures = 0;
        std::string url;
        std::int64_t index = -1;
        std::optional<QVTError> error;
        bool ended() const { return successes + failures > 0; }
    };
    // Both callbacks share ownership of the outcome, so one that comes late still writes to live
    // memory.
    std::shared_ptr<Outcome> upload(const std::string& path, std::int64_t index) {
        auto outcome = std::make_shared<Outcome>();
        uploader_->uploadWithFilePath(
            path, "u1", index, 3,
            [outcome](const std::string& url, std::int64_t i) {
                ++outcome->successes;
                outcome->url = url;
                outcome->index = i;
            },
            [outcome](std::uint64_t, const QVTError& e) {
                ++outcome->failures;
                outcome->error = e;
            });
        return outcome;
    }
    std::vector<std::string> storedKeys() const {
        std::vector<std::string> keys;
        // Only lines with ok set to true count, so a refused store is no key. The "ok" field is
        // read only once the type has matched.
        for (const auto& e : service_.events())
            if (e.at("type") == "object" && e.at("ok").as_bool()) keys.push_back(std::string(e.at("key").as_string()));
        return keys;
    }
    static std::size_t archivesLeft() {
        std::size_t n = 0;
        // Looks at the direct entries of the caches folder and adds one for each name with the
        // upload prefix; other files there do not matter.
        for (const auto& entry : fs::directory_iterator(AppFolders::caches()))
            n += entry.path().filename().string().starts_with("liveUIUpload-");
        return n;
    }

    testing::ClassroomService service_;
    testing::TempDir dir_;
    fs::path file_;
    testing::LoopbackStoragePolicy storagePolicy_;
    std::shared_ptr<QVTUploadFile> uploader_;
};

// Both uploads start with the same user, file and index before either has ended, so something else
// in the key has to tell them apart.
TEST_F(UploadFileTest, TwoUploadsWithOneIndexEachGetTheirOwnObject) {
    auto first = upload(file_.string(), 3);
    auto second = upload(file_.string(), 3);
    ASSERT_TRUE(runUntil([&] { return first->ended() && second->ended(); }));
    for (const auto& o : {first, second}) {
        EXPECT_EQ(o->successes, 1);
        EXPECT_EQ(o->failures, 0);
        EXPECT_EQ(o->index, 3);
        EXPECT_TRUE(o->url.starts_with("https://qvt-local-bucket.127.0.0.1:")) << o->url;
    }
    EXPECT_NE(first->url, second->url);
    // The service's printed line is read on a separate path from the upload's callback and may
    // come after it, hence a second wait.
    ASSERT_TRUE(testing::eventually([&] { return storedKeys().size() == 2; }));
    const auto keys = storedKeys();
    EXPECT_NE(keys[0], keys[1]);
    for (const auto& key : keys) {
        EXPECT_TRUE(key.starts_with("client_log/u1_")) << key;
        EXPECT_NE(key.find("_liveUIUpload_"), std::string::npos);
        EXPECT_NE(key.find("_iOS_3_"), std::string::npos);
        // The address handed back names the stored object.
        EXPECT_TRUE(first->url.ends_with("/" + key) || second->url.ends_with("/" + key)) << key;
    }
    EXPECT_EQ(archivesLeft(), 0u);
}

TEST_F(UploadFileTest, EveryFailureEndsTheUploadOnce) {
    auto blank = upload("  ", 1);
    auto missing = upload((dir_.path() / "gone.log").string(), 2);
    // This setting is shared by the process, so it goes in just before the third upload and stays
    // until all three have ended, as an upload may still need it after the call returns.
    Settings::set("OssAppKey", "WrongKeyWrongKeyWrong00");
    auto refused = upload(file_.string(), 4);
    ASSERT_TRUE(runUntil([&] { return blank->ended() && missing->ended() && refused->ended(); }));
    Settings::reset("OssAppKey");
    for (const auto& o : {blank, missing, refused}) {
        EXPECT_EQ(o->successes, 0);
        EXPECT_EQ(o->failures, 1);
        ASSERT_TRUE(o->error);
        // A blank path, a missing file and a rejected key all report under the same error domain.
        EXPECT_EQ(o->error->domain(), kQVTObjectStorageErrorDomain);
    }
    EXPECT_EQ(archivesLeft(), 0u);
    EXPECT_TRUE(storedKeys().empty());
}

}  // namespace
}  // namespace qvt
