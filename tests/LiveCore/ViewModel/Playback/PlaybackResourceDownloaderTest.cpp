// The playback download against the local classroom service's object storage: objects are put there
// with the client's own signed puts, then listed page by page, downloaded, unpacked and put in place,
// or listed as media with signed addresses that the storage honours.

#include "LiveCore/QVTLiveServices.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackResourceDownloader.h"

#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/Core/Settings.h"
#include "Base/HTTP/QVTNetService.h"
#include "Base/HTTP/URLSession.h"
#include "LiveCore/Component/Room/ClassroomService.h"
#include "LiveCore/Offline/OfflineTestSupport.h"
#include "LiveCore/ViewModel/Playback/ActionLogWriter.h"
#include "ObjectStorage/QVTObjectStorage.h"
#include "Platform/Foundation/AppFolders.h"
#include "support/LoopbackStoragePolicy.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ctime>

namespace qvt {
namespace {

namespace fs = std::filesystem;
using testing::ActionLogWriter;

constexpr std::uint64_t kEnv = 2;  // test: playback app id "2002"

class PlaybackResourceDownloaderTest : public testing::ClockTest {
public:
    void SetUp() override {
        // Signed addresses expire on the wall clock the storage keeps.
        clock_->setWallTime(static_cast<double>(std::time(nullptr)));
    }

    std::shared_ptr<QVTPlaybackResourceDownloader> downloader(const std::string& room, int pageSize = 1000) {
        auto s = QVTPlaybackDownloadSettings::withServices(QVTLiveServices::defaults());
        s.apiHost = service_.url();
        s.cachesFolder = caches_.path();
        s.listPageSize = pageSize;
        return QVTPlaybackResourceDownloader::initWithRoomUUID(room, kEnv, s);
    }

    boost::json::object credentials() {
        if (sts_) return *sts_;
        std::optional<std::optional<boost::json::object>> got;
        QVTFetchOssSTS(std::static_pointer_cast<QVTHTTPService>(QVTNetService::sharedInstance()),
                       service_.url() + "/tool/sts/gettoken", "2002", QVTOSSAppKey(kEnv),
                       [&](Result<boost::json::object> sts) { got = std::move(sts).toOptional(); });
        EXPECT_TRUE(runUntil([&] { return got.has_value(); }));
        sts_ = got.value_or(std::nullopt);
        if (!sts_) throw std::runtime_error("no credentials from the local service");
        return *sts_;
    }

    void put(const std::string& key, const std::string& bytes) {
        const fs::path file = scratch_.path() / std::to_string(++puts_);
        testing::writeFile(file, bytes);
        std::optional<std::optional<QVTError>> done;
        ASSERT_TRUE(QVTOSSPutFile(credentials(), key, file, [&](const std::optional<QVTError>& e) { done = e; }));
        ASSERT_TRUE(runUntil([&] { return done.has_value(); }));
        ASSERT_FALSE(*done) << key;
    }

    void putZip(const std::string& key, const std::vector<testing::ZipEntry>& entries) {
        const fs::path zip = scratch_.path() / ("z" + std::to_string(++puts_) + ".zip");
        testing::makeZip(zip, entries);
        put(key, testing::readAll(zip));
    }

    static std::string log(std::uint64_t t) { return ActionLogWriter().start(t).end(t + 10).bytes(); }

    // Whether the fetch succeeded, its logs, and the code of its error (0 on success).
    std::tuple<bool, std::vector<QVTPlaybackActionLogItem>, std::int64_t> fetchLogs(
        const std::shared_ptr<QVTPlaybackResourceDownloader>& d) {
        int calls = 0;
        std::tuple<bool, std::vector<QVTPlaybackActionLogItem>, std::int64_t> out;
        d->fetchActionLog([&](Result<std::vector<QVTPlaybackActionLogItem>> items) {
            ++calls;
            if (items) return void(out = {true, std::move(*items), 0});
            EXPECT_EQ(items.error()->domain(), kQVTPlaybackDownloadErrorDomain);
            out = {false, {}, items.error()->code()};
        });
        EXPECT_TRUE(runUntil([&] { return calls > 0; }));
        // A later fact: a second fetch's completion arrives after any stray second call of the first.
        EXPECT_EQ(calls, 1);
        return out;
    }

    static std::vector<std::uint64_t> beginTimes(const std::vector<QVTPlaybackActionLogItem>& items) {
        std::vector<std::uint64_t> out;
        for (const auto& i : items) out.push_back(i.beginTime);
        return out;
    }
    std::vector<std::string> roomFolder(const std::string& room) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(caches_.path() / "playbacks/script" / room))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Leftovers of download folders beside the room folders.
    std::size_t incomingFolders() const {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(caches_.path() / "playbacks"))
            n += e.path().filename().string().starts_with(".incoming-") ? 1 : 0;
        return n;
    }

    testing::ClassroomService service_;
    testing::TempDir caches_;
    testing::TempDir scratch_;
    testing::LoopbackStoragePolicy storagePolicy_;
    std::optional<boost::json::object> sts_;
    int puts_ = 0;
};

TEST_F(PlaybackResourceDownloaderTest, LogsFromArchivesAndPlainObjectsReplaceAnEarlierFetch) {
    const std::string room = "R1";
    putZip("script/R1/a.zip", {{"R1_t_2000.log", log(2000)}, {"R1_t_1000.log", log(1000)}, {"notes.txt", "x"}});
    put("script/R1/R1_t_3000.log", log(3000));
    // Names that are not this room's logs are not listed.
    put("script/R1/R1_t_12a.log", log(5));
    put("script/R1/X_t_1000.log", log(6));
    // An earlier fetch left a file that the service no longer has.
    testing::writeFile(caches_.path() / "playbacks/script/R1/R1_t_500.log", log(500));

    const auto [ok, items, error] = fetchLogs(downloader(room));
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(beginTimes(items), (std::vector<std::uint64_t>{1000, 2000, 3000}));
    for (const auto& item : items) {
        EXPECT_EQ(fs::path(item.filePath).parent_path(), caches_.path() / "playbacks/script/R1");
        EXPECT_EQ(testing::readAll(item.filePath), log(item.beginTime));
    }
    // Only the logs stand in the room's folder: no archive, no stale file, no download folder.
    EXPECT_EQ(roomFolder(room), (std::vector<std::string>{"R1_t_1000.log", "R1_t_2000.log", "R1_t_3000.log"}));
    EXPECT_EQ(incomingFolders(), 0u);
}

TEST_F(PlaybackResourceDownloaderTest, ListingFollowsTheMarkerPastTheFirstPage) {
    for (std::uint64_t t = 1000; t <= 7000; t += 1000) put("script/R2/R2_t_" + std::to_string(t) + ".log", log(t));
    const auto [ok, items, error] = fetchLogs(downloader("R2", 3));
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(beginTimes(items), (std::vector<std::uint64_t>{1000, 2000, 3000, 4000, 5000, 6000, 7000}));
    std::size_t pages = 0;
    for (const auto& e : service_.events())
        if (e.at("type") == "list" && e.at("prefix") == "script/R2/") ++pages;
    EXPECT_EQ(pages, 3u);
}

TEST_F(PlaybackResourceDownloaderTest, BadObjectsFailTheFetchAndKeepTheEarlierLogs) {
    struct Case {
        const char* name;
        std::function<void(PlaybackResourceDownloaderTest&, const std::string& room)> objects;
        std::int64_t error = QVTPlaybackDownloadUnpackFailed;
    };
    const Case cases[] = {
        {"archive entry climbing out",
         [](auto& t, const std::string& r) {
             t.putZip("script/" + r + "/a.zip", {{r + "_t_1000.log", log(1000)}, {"../" + r + "_t_9.log", log(9)}});
         }},
        {"absolute archive entry",
         [](auto& t, const std::string& r) { t.putZip("script/" + r + "/a.zip", {{"/tmp/" + r + "_t_1.log", log(1)}}); }},
        {"symlink entry",
         [](auto& t, const std::string& r) {
             t.putZip("script/" + r + "/a.zip", {{r + "_t_1.log", "/etc/passwd", true}});
         }},
        {"nested key", [](auto& t, const std::string& r) { t.put("script/" + r + "/sub/" + r + "_t_1.log", log(1)); },
         QVTPlaybackDownloadRefusedKey},
        {"log without the magic", [](auto& t, const std::string& r) { t.put("script/" + r + "/" + r + "_t_1.log", "KWZ1"); }},
        {"corrupt archive", [](auto& t, const std::string& r) { t.put("script/" + r + "/a.zip", "PK\x03\x04garbage"); }},
        {"no logs at all", [](auto&, const std::string&) {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string room = "B" + std::to_string(++n);
        c.objects(*this, room);
        testing::writeFile(caches_.path() / "playbacks/script" / room / (room + "_t_42.log"), log(42));
        const auto [ok, items, error] = fetchLogs(downloader(room));
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(items.empty());
        EXPECT_EQ(roomFolder(room), (std::vector<std::string>{room + "_t_42.log"}));
        EXPECT_EQ(incomingFolders(), 0u);
    }
}

TEST_F(PlaybackResourceDownloaderTest, RefusedCredentialsEndEachFetchOnceWithFalse) {
    Settings::set("OssAppKey", "WrongKeyWrongKeyWrong00");
    auto d = downloader("R3");
    int logCalls = 0, videoCalls = 0;
    d->fetchActionLog([&](auto items) {
        ++logCalls;
        ASSERT_FALSE(items);
        EXPECT_EQ(items.error()->code(), QVTPlaybackDownloadNoStorage);
        // The refused credential answer rides along.
        ASSERT_NE(items.error()->underlyingError(), nullptr);
        EXPECT_EQ(items.error()->underlyingError()->domain(), kQVTObjectStorageErrorDomain);
    });
    d->fetchPlaybackVideo([&](auto items) {
        ++videoCalls;
        ASSERT_FALSE(items);
        EXPECT_EQ(items.error()->code(), QVTPlaybackDownloadNoStorage);
    });
    ASSERT_TRUE(runUntil([&] { return logCalls && videoCalls; }));
    Settings::reset("OssAppKey");
    // A later fetch that completes shows no stray call came in between.
    EXPECT_FALSE(std::get<0>(fetchLogs(downloader("R3"))));
    EXPECT_EQ(logCalls, 1);
    EXPECT_EQ(videoCalls, 1);
}

TEST_F(PlaybackResourceDownloaderTest, MediaListIsParsedAndPlayedFromSignedAddresses) {
    put("media/R4/1_R4_42_0_1700000000_5000.mp4", "teacher video");
    put("media/R4/_R4_7_1_1700000001500_2500.m4a", "student audio");
    put("media/R4/1_R4_42_0_1700000000.mp4", "one short");
    put("media/R4/1_R4_ab_0_1_2.mp4", "user not digits");
    put("media/R4/1_R4_42_0_1_2.flv", "other kind");
    put("media/R4/1_R5_42_0_1_2.mp4", "other room");
    auto d = downloader("R4");
    std::optional<Result<std::vector<QVTPlaybackVideoItem>>> got;
    d->fetchPlaybackVideo([&](Result<std::vector<QVTPlaybackVideoItem>> items) { got.emplace(std::move(items)); });
    ASSERT_TRUE(runUntil([&] { return got.has_value(); }));
    ASSERT_TRUE(*got);
    const auto& items = **got;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].userID, "42");
    EXPECT_EQ(items[0].beginTime, 1700000000000u);
    EXPECT_EQ(items[0].duration, 5000u);
    EXPECT_EQ(items[1].userID, "7");
    EXPECT_EQ(items[1].beginTime, 1700000001500u);
    EXPECT_EQ(items[1].duration, 2500u);

    auto fetch = [&](const std::string& url) {
        std::optional<std::pair<long, std::string>> answer;
        URLSession::shared()
            ->dataTask(URLRequest(url), nullptr, nullptr,
                       [&](const HTTPURLResponse& r, const std::string& body, const std::optional<QVTError>& e) {
                           answer.emplace(e ? -1 : r.statusCode, body);
                       })
            ->resume();
        EXPECT_TRUE(runUntil([&] { return answer.has_value(); }));
        return answer.value_or(std::pair<long, std::string>{-1, ""});
    };
    const auto signedAnswer = fetch(items[0].videoUrl);
    EXPECT_EQ(signedAnswer.first, 200);
    EXPECT_EQ(signedAnswer.second, "teacher video");
    // Without the signature, with another one, or expired, the storage refuses.
    const std::string bare = items[0].videoUrl.substr(0, items[0].videoUrl.find('?'));
    EXPECT_EQ(fetch(bare).first, 403);
    std::string tampered = items[0].videoUrl;
    tampered.replace(tampered.find("Signature=") + 10, 4, "AAAA");
    EXPECT_EQ(fetch(tampered).first, 403);
    auto made = QVTOSSClient::make(*QVTOSSCredentials::fromDictionary(credentials()));
    ASSERT_TRUE(made);
    auto client = *made;
    EXPECT_EQ(fetch(client->signedURL("media/R4/1_R4_42_0_1700000000_5000.mp4", std::time(nullptr) - 10)).first, 403);
    EXPECT_EQ(fetch(client->signedURL("media/R4/1_R4_42_0_1700000000_5000.mp4", std::time(nullptr) + 60)).first, 200);
}

}  // namespace
}  // namespace qvt
