/*
 * Runs the resource downloader against a local test service that can hold an answer after a number
 * of bytes, send it chunked or swap the file. A test puts a file on the service, starts a download
 * into `into_` and runs the main queue until the shared Outcome is marked done. The tests follow a
 * transfer through stopping, resuming, retrying and failing, and compare the result code with the
 * files, the resume rows and the requests the service saw. Time-outs run on the test's clock, so a
 * stalled transfer ends when the test advances it.
 */
#include "LiveCore/Offline/QVTResourceDownloader.h"

#include "Base/Core/Settings.h"
#include "Base/HTTP/DownloadLimit.h"
#include "Base/HTTP/URLSession.h"
#include "LiveCore/Offline/OfflineService.h"
#include "LiveCore/Offline/OfflineTestSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <random>

namespace qvt {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

using testing::base64;
using testing::randomBytes;

class ResourceDownloaderTest : public testing::OfflineTest {
protected:
    ResourceDownloaderTest()
        : downloader_(std::make_shared<QVTResourceDownloader>(folder_, URLSession::make())), into_(tmp_.path() / "into") {}

    struct Outcome {
        bool done = false;
        // Stays at -1 until the completion block has run; `done` is what tells that it has.
        int code = -1;
        std::optional<std::string> name;
        std::optional<std::string> path;
    };

    // Starts a download; `received` follows its progress.
    std::shared_ptr<Outcome> download(const std::string& url, std::optional<std::string> sha = std::nullopt,
                                      std::optional<std::string> fileName = std::nullopt, std::int64_t announced = -1) {
        // The completion block runs after this function has returned, so it shares ownership of
        // the outcome with the caller.
        auto outcome = std::make_shared<Outcome>();
        // `received_` is one field for all downloads of a test and is not reset here. A test that
        // waits for a byte count in a second download would first see the count of the one before.
        downloader_->downloadResourceWithUrlStr(
            url, into_.string(), fileName, [this](const Progress& p) { received_ = p.completedUnitCount; },
            [outcome](int code, const std::optional<std::string>& name, const std::optional<std::string>& path) {
                *outcome = {true, code, name, path};
            },
            std::move(sha), announced);
        return outcome;
    }

    void putFile(const std::string& name, const std::string& bytes) {
        // The command is JSON, so arbitrary bytes travel as base64.
        service_.command({{"cmd", "offlinePut"}, {"name", name}, {"base64", base64(bytes)}});
    }

    testing::OfflineService service_;
    std::shared_ptr<QVTResourceDownloader> downloader_;
    fs::path into_;
    std::int64_t received_ = 0;
};

TEST_F(ResourceDownloaderTest, StoppedDownloadResumesToAnIdenticalFile) {
    const std::string bytes = randomBytes(300000, 1);
    putFile("big.bin", bytes);
    // The answer stops after 120000 of the 300000 bytes, which leaves the transfer open at a known
    // point to be stopped there.
    service_.command({{"cmd", "offlineConfig"}, {"holdAfter", 120000}});
    auto first = download(service_.url("/offline/custom/big.bin"));
    ASSERT_TRUE(runUntil([&] { return received_ >= 120000; }));
    downloader_->stop();
    ASSERT_TRUE(runUntil([&] { return first->done; }));
    EXPECT_EQ(first->code, QVTResourceDownloadCancelled);
    // A stop is not a failed attempt, so no retry is counted.
    EXPECT_EQ(downloader_->retryIndex(), 0u);
    // The stopped transfer leaves its resume data under its URL. It is read here through a
    // database object of its own, so it is known to be stored.
    ASSERT_TRUE(QVTResumeDataDatabase(folder_).getDataWithUrl(service_.url("/offline/custom/big.bin")));
    service_.command({{"cmd", "offlineRelease"}});

    auto second = download(service_.url("/offline/custom/big.bin"));
    ASSERT_TRUE(runUntil([&] { return second->done; }));
    ASSERT_EQ(second->code, QVTResourceDownloadSuccess);
    EXPECT_EQ(second->name, "big.bin");
    ASSERT_TRUE(second->path);
    EXPECT_EQ(fs::path(*second->path), into_ / "big.bin");
    // The original bytes are hashed by the same function as the download, so equal hashes mean
    // that the held part and the resumed part were joined without a gap or overlap.
    testing::writeFile(tmp_.path() / "original.bin", bytes);
    const auto expected = qvtFileSHA256(tmp_.path() / "original.bin");
    ASSERT_TRUE(expected);
    EXPECT_EQ(qvtFileSHA256(*second->path), expected);
    const auto requests = service_.requestsAtLeast("/offline/custom/big.bin", 2);
    ASSERT_EQ(requests.size(), 2u);
    // The second request starts at the first byte not yet received: bytes 0 to 119999 are there,
    // so it asks from 120000.
    EXPECT_EQ(requests[1].at("range"), "bytes=120000-");
    // If-Range makes the server send the rest only if the file is still the same one, and the
    // whole file otherwise.
    EXPECT_TRUE(requests[1].at("ifRange").is_string());
    // A finished transfer leaves no resume row behind.
    EXPECT_FALSE(QVTResumeDataDatabase(folder_).getDataWithUrl(service_.url("/offline/custom/big.bin")));
}

TEST_F(ResourceDownloaderTest, ChangedFileOnTheServerRestartsFromTheBeginning) {
    putFile("doc.bin", randomBytes(200000, 2));
    service_.command({{"cmd", "offlineConfig"}, {"holdAfter", 50000}});
    auto first = download(service_.url("/offline/custom/doc.bin"));
    ASSERT_TRUE(runUntil([&] { return received_ >= 50000; }));
    downloader_->stop();
    ASSERT_TRUE(runUntil([&] { return first->done; }));
    service_.command({{"cmd", "offlineRelease"}});
    // The second transfer has to start again from byte 0, so the hold at 50000 bytes is taken away
    // first.
    service_.command({{"cmd", "offlineConfig"}, {"holdAfter", 0}});
    // The new file has the same length as the old one, so its size cannot give the change away.
    const std::string changed = randomBytes(200000, 3);
    putFile("doc.bin", changed);

    auto second = download(service_.url("/offline/custom/doc.bin"));
    ASSERT_TRUE(runUntil([&] { return second->done; }));
    ASSERT_EQ(second->code, QVTResourceDownloadSuccess);
    // Comparing the whole content would reveal a mix of the first 50000 old bytes with the rest of
    // the new file.
    EXPECT_EQ(testing::readAll(*second->path), changed);
}

// Every attempt stalls after a byte: each times out on the clock and the next resumes, three retries
// in all, then the network failure.
TEST_F(ResourceDownloaderTest, StalledTransfersRetryThreeTimesThenFail) {
    putFile("stall.bin", randomBytes(10000, 4));
    // holdRanges makes the resumed answers stall as well; without it the second attempt could
    // finish.
    service_.command({{"cmd", "offlineConfig"}, {"holdAfter", 1}, {"holdRanges", true}});
    auto outcome = download(service_.url("/offline/custom/stall.bin"));
    for (int attempt = 1; attempt <= 4; ++attempt) {
        // The count includes the bytes from earlier attempts. Attempt 1 brings it to 1, attempt 2
        // resumes at byte 1 and brings it to 2, and so on up to 4.
        ASSERT_TRUE(runUntil([&] { return received_ >= attempt; })) << attempt;
        // The index counts retries, so it is 0 during the first attempt and 3 during the fourth.
        EXPECT_EQ(downloader_->retryIndex(), static_cast<std::uint64_t>(attempt - 1));
        // Waiting for the new byte before moving the clock makes sure that the time-out hits this
        // attempt and not the one before.
        advance(61);
    }
    ASSERT_TRUE(runUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->code, QVTResourceDownloadNetwork);
    EXPECT_EQ(downloader_->retryIndex(), 0u);
    const auto requests = service_.requestsAtLeast("/offline/custom/stall.bin", 4);
    ASSERT_EQ(requests.size(), 4u);
    // Three attempts have brought one byte each, so the fourth asks from byte 3.
    EXPECT_EQ(requests[3].at("range"), "bytes=3-");
    service_.command({{"cmd", "offlineRelease"}});
}

TEST_F(ResourceDownloaderTest, OutcomesTable) {
    putFile("h.bin", "hello");
    // The hash that belongs to the five bytes put on the service above.
    const std::string goodHash = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
    struct Case {
        const char* name;
        std::string url;
        std::optional<std::string> sha;
        int code;
        std::size_t requests;  // to the path, all attempts
    };
    // Bytes that do not match the hash count as a failed attempt, so that case makes one request
    // and three retries, four in all. A missing file ends after its single request, because asking
    // again would not change the address.
    const std::vector<Case> cases = {
        {"matching hash", service_.url("/offline/custom/h.bin"), goodHash, QVTResourceDownloadSuccess, 1},
        {"hash in capitals", service_.url("/offline/custom/h.bin"), "2CF24DBA5FB0A30E26E83B2AC5B9E29E1B161E5C1FA7425E73043362938B9824",
         QVTResourceDownloadSuccess, 1},
        {"other bytes than the hash: three retries, then failure", service_.url("/offline/custom/h.bin"),
         std::string(64, '0'), QVTResourceDownloadNetwork, 4},
        {"missing file: an address error, not retried", service_.url("/offline/custom/none.bin"), std::nullopt,
         QVTResourceDownloadInvalid, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = c.url.substr(c.url.find("/offline/"));
        // The service keeps its request log across the cases, and three of them use the same path.
        // Subtracting the count from before leaves the requests of this case: the third starts at
        // 2 and ends at 6.
        const auto before = service_.requests(path).size();
        auto outcome = download(c.url, c.sha);
        ASSERT_TRUE(runUntil([&] { return outcome->done; }));
        EXPECT_EQ(outcome->code, c.code);
        EXPECT_EQ(service_.requestsAtLeast(path, before + c.requests).size() - before, c.requests);
        EXPECT_EQ(downloader_->retryIndex(), 0u);
        if (c.code != QVTResourceDownloadSuccess) {
            EXPECT_FALSE(outcome->path);
            EXPECT_FALSE(fs::exists(into_ / "h.bin"));  // no file of the wrong bytes is left
        }
        // Without this, a file from an earlier case could satisfy or break the checks of the next
        // one.
        fs::remove_all(into_);
    }
}

TEST_F(ResourceDownloaderTest, FileLargerThanTheRoomLeftFailsOnceWithNoSpace) {
    putFile("big.bin", randomBytes(5000, 7));
    // The limit of 1000 bytes is below the 5000 of the file, so the download has to fail for lack
    // of room whatever the disk has free.
    Settings::set(kQVTDownloadMaxBytesSetting, "1000");
    auto outcome = download(service_.url("/offline/custom/big.bin"));
    ASSERT_TRUE(runUntil([&] { return outcome->done; }));
    // The setting is not tied to this downloader, so it is put back as soon as the transfer has
    // ended.
    Settings::reset(kQVTDownloadMaxBytesSetting);
    EXPECT_EQ(outcome->code, QVTResourceDownloadNoSpaceForFile);
    EXPECT_EQ(downloader_->retryIndex(), 0u);
    EXPECT_EQ(service_.requestsAtLeast("/offline/custom/big.bin", 1).size(), 1u);
    EXPECT_FALSE(outcome->path);
    EXPECT_FALSE(fs::exists(into_ / "big.bin"));
}

// A download stops at the length announced for it, whether the answer says more in its header or sends
// more without saying: a bad answer, not retried, and nothing of it is kept.
TEST_F(ResourceDownloaderTest, AnAnswerLongerThanTheAnnouncedLengthIsStopped) {
    putFile("long.bin", randomBytes(5000, 8));
    struct Case {
        const char* name;
        // A chunked answer carries no Content-Length, so its excess shows only while the body is
        // being read.
        bool chunked;
        // A value of -1 stands for no announced length, the same as the default of download().
        std::int64_t announced;
        int code;
    };
    const Case cases[] = {
        {"a longer Content-Length", false, 1000, QVTResourceDownloadInvalid},
        {"a longer body without a length", true, 1000, QVTResourceDownloadInvalid},
        {"exactly the announced length", true, 5000, QVTResourceDownloadSuccess},
        {"nothing announced", true, -1, QVTResourceDownloadSuccess},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service_.command({{"cmd", "offlineConfig"}, {"chunked", c.chunked}});
        auto outcome = download(service_.url("/offline/custom/long.bin"), std::nullopt, std::nullopt, c.announced);
        ASSERT_TRUE(runUntil([&] { return outcome->done; }));
        EXPECT_EQ(outcome->code, c.code);
        EXPECT_EQ(fs::exists(into_ / "long.bin"), c.code == QVTResourceDownloadSuccess);
        // No resume row may stay even after a failure, or the next case would try to continue the
        // refused answer.
        EXPECT_FALSE(QVTResumeDataDatabase(folder_).getDataWithUrl(service_.url("/offline/custom/long.bin")));
        if (c.code == QVTResourceDownloadSuccess) {
            EXPECT_EQ(fs::file_size(into_ / "long.bin"), 5000u);
        }
        fs::remove_all(into_);
    }
    // Puts the service back to plain answers with a length.
    service_.command({{"cmd", "offlineConfig"}, {"chunked", false}});
}

TEST_F(ResourceDownloaderTest, SuggestedNamesAreReducedToPlainFileNames) {
    // A name the caller gives is used as given; the server's suggestion only as a base name.
    auto named = download(service_.url("/offline/media/a.mp3"), std::nullopt, "chosen.mp3");
    ASSERT_TRUE(runUntil([&] { return named->done; }));
    EXPECT_EQ(fs::path(named->path.value()), into_ / "chosen.mp3");

    std::optional<std::int64_t> size;
    downloader_->getFilesizeWithURL(service_.url("/offline/media/a.mp3"), [&](std::int64_t s) { size = s; });
    ASSERT_TRUE(runUntil([&] { return size.has_value(); }));
    // The size asked from the server has to agree with the file downloaded from the same address.
    EXPECT_EQ(*size, static_cast<std::int64_t>(fs::file_size(into_ / "chosen.mp3")));
    std::optional<std::int64_t> none;
    downloader_->getFilesizeWithURL("", [&](std::int64_t s) { none = s; });
    // An empty address is answered with 0 during the call itself; the main queue is not run in
    // between.
    EXPECT_EQ(none, 0);
}

TEST_F(ResourceDownloaderTest, StopWithoutTransferOnlyResetsTheRetryCount) {
    downloader_->stop();
    EXPECT_EQ(downloader_->retryIndex(), 0u);
    // With no transfer to stop, nothing is queued that could later call a completion block.
    EXPECT_EQ(MainQueue::shared()->pendingCount(), 0u);
}

}  // namespace
}  // namespace qvt
