// The pre-class download run against the local classroom service's packages.

#include "LiveCore/Offline/QVTResourceManager.h"
#include "LiveCore/Offline/QVTResourceFetcher.h"

#include "Base/HTTP/URLSession.h"
#include "LiveCore/Offline/OfflineService.h"
#include "LiveCore/Offline/OfflineTestSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace qvt {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Turns the manager's callbacks into short strings, so that a whole run, with its order and its
// end, can be compared with one list. Progress is kept apart as its last value, so the lists do
// not depend on how many progress callbacks came.
struct Recorder final : QVTResourceManagerDelegate {
    std::vector<std::string> calls;
    // Set by success and failure alike, so a test can wait on it without knowing the outcome. It
    // stays true until a test resets it, and a stale true would end the next wait at once.
    bool ended = false;
    // The total comes before the index in the parameters but after it in the text: total 3, index
    // 1 and type 1 give "start 1/3 1".
    void downloadStartWithTotalResourceCount(std::int64_t total, std::int64_t index, const QVTDownloadResourceModel& r) override {
        calls.push_back("start " + std::to_string(index) + "/" + std::to_string(total) + " " + std::to_string(r.fileType));
    }
    void downloadWithProgress(float progress, const QVTDownloadResourceModel&) override {
        lastProgress = progress;
    }
    void downloadFinished() override {
        calls.push_back("finished");
        ended = true;
    }
    // A failure that belongs to the run as a whole carries no resource: code 5 gives "failed 5
    // none", while code 7 on a file of type 1 gives "failed 7 1".
    void downloadFailedWithError(int error, const std::optional<QVTDownloadResourceModel>& r) override {
        calls.push_back("failed " + std::to_string(error) + (r ? " " + std::to_string(r->fileType) : std::string(" none")));
        ended = true;
    }
    float lastProgress = -1;
};

struct FakeReporter final : QVTResourceDownloadReporting {
    std::vector<std::string> identities;
    std::vector<std::string> events;
    void setUserID(const std::string& userId, const std::string&, const std::string& classId, const std::string&,
                   std::uint64_t env) override {
        identities.push_back(userId + "/" + classId + "/" + std::to_string(env));
    }
    void reportKeyEventWithReportInfo(const json::object& info) override {
        std::string line = std::string(info.at("opt").as_string());
        // The status is written as JSON, so the number 0 appends " 0", while a string would keep
        // its quotes and not match the expected lists.
        if (const auto* s = info.if_contains("status")) line += " " + json::serialize(*s);
        events.push_back(line);
    }
};

class ResourceManagerTest : public testing::OfflineTest {
protected:
    ResourceManagerTest() {
        QVTResourceManagerSettings settings;
        settings.allowPlainHTTP = true;
        settings.packageFolder = tmp_.path() / "packages";
        // Readings in turn, the last one repeating.
        settings.freeSpace = [this] {
            // The list is read at call time, so a test may replace freeSpace_ after the manager is
            // built. With {104857600, 8192} the first call answers 104857600 and each later one
            // 8192. The list must not be empty, since front() needs an element.
            const auto v = freeSpace_.front();
            if (freeSpace_.size() > 1) freeSpace_.erase(freeSpace_.begin());
            return v;
        };
        manager_ = std::make_shared<QVTResourceManager>(folder_, URLSession::make(), reporter_, settings);
        manager_->delegate = delegate_;
    }

    // Holds an identity and a limit but no resources. Passed on unchanged it fails with code 1, so
    // a test adds a course, a runtime or media first.
    QVTDownloadConfigModel config() {
        QVTDownloadConfigModel c;
        c.classId = "c1";
        c.userId = "u1";
        c.userName = "Ann";
        c.institutionId = "8";
        c.maxResourceSpace = 500;
        c.env = 2;
        return c;
    }
    // The zip is fetched from the local service, while the page address is the key for finding the
    // course in the cache. The page's file name matters too: the run fails with code 7 when the
    // unpacked package lacks it.
    QVTDownloadResourceModel course(const std::string& name = "lesson1", const std::string& page = "lesson1.html") {
        return {service_.url("/offline/courseware/" + name + ".zip"), "https://cdn.example/" + name + "/" + page, 1};
    }
    // The runtime's folder comes from the cocos value in the second address, not from the zip's
    // name: this one ends up in 00_cocos/2.1.0.
    QVTDownloadResourceModel runtime() {
        return {service_.url("/offline/runtime/runtime.zip"), "https://cdn.example/lesson1/index.html?cocos=2.1.0", 0};
    }
    QVTDownloadResourceModel media(const std::string& name) {
        return {service_.url("/offline/media/" + name), service_.url("/offline/media/" + name), 2};
    }

    // The flag is cleared before the call, so an end reported during the call is not lost. A
    // failed ASSERT here leaves only this helper, and the calling test goes on.
    void runToEnd(const QVTDownloadConfigModel& c) {
        delegate_->ended = false;
        manager_->downloadWithConfigModel(c);
        ASSERT_TRUE(runUntil([&] { return delegate_->ended; }));
        EXPECT_FALSE(manager_->downloading());
    }

    testing::OfflineService service_;
    std::shared_ptr<Recorder> delegate_ = std::make_shared<Recorder>();
    std::shared_ptr<FakeReporter> reporter_ = std::make_shared<FakeReporter>();
    std::shared_ptr<QVTResourceManager> manager_;
    // 8 GiB, well above the 104857600 bytes with which a run still starts. The cast comes before
    // the shift because 8 << 30 does not fit a 32-bit int.
    std::vector<std::int64_t> freeSpace_{std::int64_t(8) << 30};
};

TEST_F(ResourceManagerTest, DownloadsUnpacksAndRecordsThenFindsEverythingCached) {
    auto c = config();
    c.courseModel = course();
    c.mediaResourceModels = std::vector{media("a.mp3"), media("b.mp3")};
    runToEnd(c);
    // The course goes first and the media follow in list order under one total: 1 course and 2
    // media make 3.
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"start 1/3 1", "start 2/3 2", "start 3/3 2", "finished"}));
    EXPECT_FLOAT_EQ(delegate_->lastProgress, 1.0f);
    EXPECT_EQ(reporter_->identities, std::vector<std::string>{"u1/c1/2"});
    EXPECT_EQ(reporter_->events,
              (std::vector<std::string>{"vurn_classsware_download", "vurn_classsware_download", "vurn_classsware_download",
                                        "vurn_classsware_download_ret 0"}));

    const auto page = manager_->fileCache().getCacheDataWithUrl(c.courseModel->remoteUrl);
    ASSERT_TRUE(page);
    // Without a runtime the entry points at the page itself. The folder takes its name from
    // lesson1.zip.
    EXPECT_EQ(fs::path(page->path), folder_->root() / "coursewares" / "lesson1" / "lesson1.html");
    EXPECT_FALSE(page->isVurnCourse);
    const auto a = manager_->fileCache().getCacheDataWithUrl(media("a.mp3").downloadUrl);
    ASSERT_TRUE(a);
    EXPECT_EQ(fs::path(a->path).parent_path(), folder_->root() / "media");
    EXPECT_EQ(fs::path(a->path).extension(), ".mp3");
    EXPECT_GT(a->fileSize, 0);
    // The downloaded zip does not stay around.
    EXPECT_TRUE(fs::is_empty(tmp_.path() / "packages"));

    delegate_->calls.clear();
    reporter_->events.clear();
    // The same config again: cached resources bring no start call and no download event, yet the
    // run still finishes and reports status 0.
    runToEnd(c);
    EXPECT_EQ(delegate_->calls, std::vector<std::string>{"finished"});
    EXPECT_EQ(reporter_->events, std::vector<std::string>{"vurn_classsware_download_ret 0"});
}

TEST_F(ResourceManagerTest, RuntimeMakesTheCourseAVurnCourseRecordedAsItsFolder) {
    auto c = config();
    c.courseModel = course("lesson2", "index.html");
    c.cocosModel = runtime();
    runToEnd(c);
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"start 1/2 1", "start 2/2 0", "finished"}));
    const auto entry = manager_->fileCache().getCacheDataWithUrl(c.courseModel->remoteUrl);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isVurnCourse);
    // With a runtime the entry holds the course folder instead of the page, so a reader of the
    // path needs isVurnCourse to know which of the two it has.
    EXPECT_EQ(fs::path(entry->path), folder_->root() / "coursewares" / "lesson2");
    const auto rt = manager_->fileCache().getCacheDataWithUrl(c.cocosModel->downloadUrl);
    ASSERT_TRUE(rt);
    EXPECT_EQ(fs::path(rt->path), folder_->root() / "00_cocos" / "2.1.0");
    EXPECT_TRUE(fs::exists(fs::path(rt->path) / "runtime.js"));
}

// Package folders are named by the server's file name: two courses whose packages share that name
// unpack into one folder. The later one replaces the earlier's files, so the earlier course's entry
// must go (and the course be fetched again) rather than open the other course's page.
TEST_F(ResourceManagerTest, ACourseUnpackedOverAnotherCoursesFolderTakesItsEntryAway) {
    // Puts a new package on the service under the same name, so the same download address gives
    // other content from then on.
    auto publish = [this](const std::string& text) {
        const auto zipPath = tmp_.path() / "shared.zip";
        testing::makeZip(zipPath, {{"index.html", text}});
        service_.command({{"cmd", "offlinePut"}, {"name", "shared.zip"}, {"base64", testing::base64(testing::readAll(zipPath))}});
    };
    // Same download address, different page addresses: two courses to the cache, but one folder on
    // disk.
    const QVTDownloadResourceModel first(service_.url("/offline/custom/shared.zip"), "https://cdn.example/first/index.html", 1);
    const QVTDownloadResourceModel second(service_.url("/offline/custom/shared.zip"), "https://cdn.example/second/index.html", 1);
    auto c = config();
    publish("first course");
    c.courseModel = first;
    runToEnd(c);
    publish("second course");
    c.courseModel = second;
    runToEnd(c);
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"start 1/1 1", "finished", "start 1/1 1", "finished"}));

    const auto shown = manager_->fileCache().getCacheDataWithUrl(second.remoteUrl);
    ASSERT_TRUE(shown);
    EXPECT_EQ(testing::readAll(shown->path), "second course");
    // The document side (a cache of its own on the same folder) finds no copy of the first course.
    QVTResourceFetcher documents(folder_);
    EXPECT_FALSE(documents.getLocalFilePathWithURLStr(first.remoteUrl));
    // The manager's own cache was in use during both runs, so it has to drop the entry as well.
    EXPECT_FALSE(manager_->fileCache().getCacheDataWithUrl(first.remoteUrl));
    // Its next run fetches it again.
    publish("first course");
    delegate_->calls.clear();
    c.courseModel = first;
    runToEnd(c);
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"start 1/1 1", "finished"}));
    const auto again = manager_->fileCache().getCacheDataWithUrl(first.remoteUrl);
    ASSERT_TRUE(again);
    EXPECT_EQ(testing::readAll(again->path), "first course");
}

// Downloaded before class, then opened by the class through the local web server.
TEST_F(ResourceManagerTest, DownloadedCourseIsServedToTheClass) {
    auto c = config();
    c.courseModel = course("lesson4", "index.html");
    c.cocosModel = runtime();
    runToEnd(c);
    ASSERT_EQ(delegate_->calls.back(), "finished");

    QVTResourceFetcher fetcher(folder_);
    const auto page = fetcher.getLocalFilePathWithURLStr(c.courseModel->remoteUrl);
    ASSERT_TRUE(page);
    struct Got {
        bool done = false;
        long status = 0;
        std::string body;
    } got, runtimeGot;
    // Starts the request and returns at once. The answer is written through the reference later,
    // so the target must outlive the request.
    auto fetch = [](const std::string& url, Got& into) {
        URLSession::make()
            ->dataTask(URLRequest(url), nullptr, nullptr,
                       [&into](const HTTPURLResponse& r, const std::string& body, const std::optional<QVTError>&) {
                           into = {true, r.statusCode, body};
                       })
            ->resume();
    };
    fetch(*page, got);
    // Cutting the page address before "/coursewares/" leaves the local server's base. The runtime
    // lies in a folder beside coursewares, so its address is built from the same base.
    const auto base = page->substr(0, page->find("/coursewares/"));
    fetch(base + "/00_cocos/2.1.0/runtime.js", runtimeGot);
    ASSERT_TRUE(runUntil([&] { return got.done && runtimeGot.done; }));
    EXPECT_EQ(got.status, 200);
    EXPECT_NE(got.body.find("lesson4 offline"), std::string::npos) << got.body;
    EXPECT_EQ(runtimeGot.status, 200);
    EXPECT_NE(runtimeGot.body.find("runtimeVersion"), std::string::npos);
}

// The rows run in order against one manager, cache and service, so downloads use different file
// names: a file cached by an earlier row would finish without a start call. A new row needs its
// own name and a place before the last, which changes the service's answers.
TEST_F(ResourceManagerTest, RunFailuresTable) {
    struct Case {
        const char* name;
        // Runs when the row's turn comes, not when the table is built, so the packages and service
        // settings it makes do not touch earlier rows.
        std::function<void(QVTDownloadConfigModel&)> setUp;
        std::vector<std::int64_t> freeSpace;
        // The start call comes before the file's own checks and the download event after them.
        // Hence the row with f.zip has two starts but one download event, and the 8192-byte row
        // has one start and none.
        std::vector<std::string> calls;
        // A run turned down before its first file reports no event, not even a result. Once files
        // have started, a failure is closed by a result event with the same code.
        std::vector<std::string> events;
    };
    const std::vector<std::int64_t> plenty{std::int64_t(8) << 30};
    const std::vector<Case> cases = {
        {"no limit", [](auto& c) { c.maxResourceSpace = 0; c.mediaResourceModels.emplace(); }, plenty, {"failed 1 none"}, {}},
        {"no class", [](auto& c) { c.classId.clear(); c.mediaResourceModels.emplace(); }, plenty, {"failed 1 none"}, {}},
        {"no user", [](auto& c) { c.userId.clear(); c.mediaResourceModels.emplace(); }, plenty, {"failed 1 none"}, {}},
        {"nothing to download", [](auto&) {}, plenty, {"failed 1 none"}, {}},
        {"only an empty media list", [](auto& c) { c.mediaResourceModels.emplace(); }, plenty, {"finished"},
         {"vurn_classsware_download_ret 0"}},
        {"100 MiB free starts", [this](auto& c) { c.mediaResourceModels = std::vector{media("c.mp3")}; }, {104857600},
         {"start 1/1 2", "finished"}, {"vurn_classsware_download", "vurn_classsware_download_ret 0"}},
        {"one byte less is low storage", [this](auto& c) { c.mediaResourceModels = std::vector{media("d.mp3")}; }, {104857599},
         {"failed 5 none"}, {}},
        {"a media address ending in zip stops the run",
         [this](auto& c) { c.mediaResourceModels = std::vector{media("e.mp3"), media("f.zip"), media("g.mp3")}; }, plenty,
         {"start 1/3 2", "start 2/3 2", "failed 1 2"},
         {"vurn_classsware_download", "vurn_classsware_download_ret 1"}},
        // Free space shrinks between the run's check and the file's (8192 bytes): exactly its size is not enough.
        {"a file larger than the free space", [this](auto& c) { c.mediaResourceModels = std::vector{media("h.mp3")}; },
         {104857600, 8192}, {"start 1/1 2", "failed 4 2"}, {"vurn_classsware_download_ret 4"}},
        {"a courseware without its page", [this](auto& c) { c.courseModel = course("lesson3", "missing.html"); }, plenty,
         {"start 1/1 1", "failed 7 1"}, {"vurn_classsware_download", "vurn_classsware_download_ret 7"}},
        {"a package with an entry climbing out",
         [this](auto& c) {
             // The first entry is harmless by itself. The second climbs three folders, which from
             // coursewares/evil leads out of the root folder, and that one entry has to refuse the
             // whole package.
             testing::makeZip(tmp_.path() / "evil.zip", {{"evil/index.html", "x"}, {"../../../escaped.html", "x"}});
             service_.command({{"cmd", "offlinePut"}, {"name", "evil.zip"},
                               {"base64", testing::base64(testing::readAll(tmp_.path() / "evil.zip"))}});
             c.courseModel = QVTDownloadResourceModel(service_.url("/offline/custom/evil.zip"), "https://cdn.example/evil/index.html", 1);
         },
         plenty, {"start 1/1 1", "failed 6 1"}, {"vurn_classsware_download", "vurn_classsware_download_ret 6"}},
        {"a course for the local server without its index page",
         [this](auto& c) {
             // The package has an index.html, but one folder down. A course with a runtime is
             // recorded as its folder, which must hold the page directly, so it counts as missing
             // and the runtime is not started.
             testing::makeZip(tmp_.path() / "noindex.zip", {{"noindex/", ""}, {"noindex/index.html", "x"}});
             service_.command({{"cmd", "offlinePut"}, {"name", "noindex.zip"},
                               {"base64", testing::base64(testing::readAll(tmp_.path() / "noindex.zip"))}});
             c.courseModel = QVTDownloadResourceModel(service_.url("/offline/custom/noindex.zip"), "https://cdn.example/n/index.html", 1);
             c.cocosModel = runtime();
         },
         plenty, {"start 1/2 1", "failed 7 1"}, {"vurn_classsware_download", "vurn_classsware_download_ret 7"}},
        {"an address that is not there", [this](auto& c) { c.mediaResourceModels = std::vector{media("nope.wav")}; }, plenty,
         {"start 1/1 2", "failed 1 2"}, {"vurn_classsware_download", "vurn_classsware_download_ret 1"}},
        // Last: the service keeps announcing less than it sends.
        {"a file longer than its HEAD answer announced",
         [this](auto& c) {
             // HEAD announces 100 bytes and the body comes chunked, without a length of its own,
             // so the excess shows only while the bytes arrive.
             service_.command({{"cmd", "offlineConfig"}, {"headLength", 100}, {"chunked", true}});
             c.mediaResourceModels = std::vector{media("long.mp3")};
         },
         plenty, {"start 1/1 2", "failed 1 2"}, {"vurn_classsware_download", "vurn_classsware_download_ret 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cfg = config();
        c.setUp(cfg);
        // Set afresh for each row because readings are used up: after the 8192-byte row only 8192
        // is left, and the next run would fail with code 5.
        freeSpace_ = c.freeSpace;
        delegate_->calls.clear();
        reporter_->events.clear();
        runToEnd(cfg);
        EXPECT_EQ(delegate_->calls, c.calls);
        EXPECT_EQ(reporter_->events, c.events);
    }
    service_.command({{"cmd", "offlineConfig"}, {"headLength", -1}, {"chunked", false}});
    EXPECT_FALSE(manager_->fileCache().getCacheDataWithUrl(media("long.mp3").remoteUrl));
    std::size_t escaped = 0;
    for (auto it = fs::recursive_directory_iterator(tmp_.path()); it != fs::recursive_directory_iterator(); ++it)
        escaped += it->path().filename() == "escaped.html";
    EXPECT_EQ(escaped, 0u);
    // The harmless first entry must not stay behind either.
    EXPECT_FALSE(fs::exists(folder_->root() / "coursewares" / "evil"));
    // The courseware without its page left nothing behind and is downloaded again next time.
    EXPECT_FALSE(fs::exists(folder_->root() / "coursewares" / "lesson3"));
    EXPECT_FALSE(manager_->fileCache().getCacheDataWithUrl(course("lesson3", "missing.html").remoteUrl));
}

// A call during a run is answered with code 8 on the same delegate. Config, reporter identity and
// transfer stay those of the first call.
TEST_F(ResourceManagerTest, SecondCallWhileBusyLeavesTheRunAndItsIdentityAlone) {
    // The service sends 1000 bytes and then waits for offlineRelease, which keeps the run in
    // mid-transfer for as long as the test needs.
    service_.command({{"cmd", "offlineConfig"}, {"holdAfter", 1000}});
    auto first = config();
    first.mediaResourceModels = std::vector{media("slow.mp3")};
    manager_->downloadWithConfigModel(first);
    ASSERT_TRUE(runUntil([&] { return !service_.requests("/offline/media/slow.mp3").empty() && delegate_->lastProgress > 0; }));
    auto second = config();
    second.classId = "other";
    second.mediaResourceModels = std::vector{media("x.mp3")};
    manager_->downloadWithConfigModel(second);
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"start 1/1 2", "failed 8 none"}));
    EXPECT_EQ(manager_->configModel()->classId, "c1");
    EXPECT_EQ(reporter_->identities, std::vector<std::string>{"u1/c1/2"});
    EXPECT_TRUE(manager_->downloading());
    service_.command({{"cmd", "offlineRelease"}});
    // Waits on the manager and not on delegate_->ended, which the code 8 failure has already set.
    ASSERT_TRUE(runUntil([&] { return !manager_->downloading(); }));
    EXPECT_EQ(delegate_->calls.back(), "finished");
}

TEST_F(ResourceManagerTest, StopDuringTransferFailsWithCancelledAndTheNextRunResumes) {
    service_.command({{"cmd", "offlineConfig"}, {"holdAfter", 1000}});
    auto c = config();
    c.mediaResourceModels = std::vector{media("stop.mp3")};
    manager_->downloadWithConfigModel(c);
    ASSERT_TRUE(runUntil([&] { return delegate_->lastProgress > 0; }));
    // Stopping is reported as a failure with code 3 and the file in transfer, so the delegate
    // still hears that the run ended.
    manager_->stopDownload();
    ASSERT_TRUE(runUntil([&] { return delegate_->ended; }));
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"start 1/1 2", "failed 3 2"}));
    EXPECT_EQ(reporter_->events.back(), "vurn_classsware_download_ret 3");
    service_.command({{"cmd", "offlineRelease"}});
    service_.command({{"cmd", "offlineConfig"}, {"holdAfter", 0}});
    delegate_->calls.clear();
    runToEnd(c);
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"start 1/1 2", "finished"}));
    // Size and transfer for each run.
    const auto gets = service_.requestsAtLeast("/offline/media/stop.mp3", 4);
    ASSERT_FALSE(gets.empty());
    // The 1000 bytes received before the stop were kept. Offsets count from 0, so the second run's
    // transfer, the last request, asks for the rest from 1000 on.
    EXPECT_EQ(gets.back().at("range"), "bytes=1000-");
}

TEST_F(ResourceManagerTest, ClearingTheCacheDuringATransferKeepsNothingToResume) {
    auto c = config();
    c.mediaResourceModels = std::vector{media("a.mp3")};
    // Leaves a finished file in the cache, so that clearing has both an entry and a partial file
    // to remove.
    runToEnd(c);
    service_.command({{"cmd", "offlineConfig"}, {"holdAfter", 1000}});
    c.mediaResourceModels = std::vector{media("clear.mp3")};
    delegate_->calls.clear();
    // The first run left the progress above zero. Without this reset the wait below could pass
    // before the new transfer began, and the clear would come too early.
    delegate_->lastProgress = -1;
    delegate_->ended = false;
    manager_->downloadWithConfigModel(c);
    ASSERT_TRUE(runUntil([&] { return delegate_->lastProgress > 0; }));
    manager_->clearAllCache();
    ASSERT_TRUE(runUntil([&] { return delegate_->ended; }));
    EXPECT_EQ(delegate_->calls.back(), "failed 3 2");
    EXPECT_EQ(manager_->allCacheFileSize(), 0);
    EXPECT_FALSE(manager_->fileCache().getCacheDataWithUrl(media("a.mp3").downloadUrl));
    service_.command({{"cmd", "offlineRelease"}});
    service_.command({{"cmd", "offlineConfig"}, {"holdAfter", 0}});
    runToEnd(c);
    EXPECT_EQ(delegate_->calls.back(), "finished");
    // Without a range the transfer starts from the first byte: unlike after a stop, no partial
    // file was left to continue.
    EXPECT_TRUE(service_.requestsAtLeast("/offline/media/clear.mp3", 4).back().at("range").is_null());
}

TEST_F(ResourceManagerTest, PlainHTTPIsRefusedUnlessAllowed) {
    // A manager of its own with plain HTTP off. It is told that 1 TiB is free, so the failure
    // cannot come from the storage check.
    auto strict = std::make_shared<QVTResourceManager>(folder_, URLSession::make(), reporter_,
                                                       QVTResourceManagerSettings{false, tmp_.path() / "p", [] { return std::int64_t(1) << 40; }, {}});
    strict->delegate = delegate_;
    auto c = config();
    c.mediaResourceModels = std::vector{media("plain.mp3")};
    strict->downloadWithConfigModel(c);
    ASSERT_TRUE(runUntil([&] { return delegate_->ended; }));
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"start 1/1 2", "failed 1 2"}));
    // Not even a size request goes out: the address is refused after the start call but before any
    // traffic.
    EXPECT_TRUE(service_.requests("/offline/media/plain.mp3").empty());
}

TEST(ResourceManagerHelpers, QueryValuesAndFileSearch) {
    struct Case {
        std::string url;
        std::optional<std::string> value;
    };
    // The name must match as a whole but in any letter case, so COCOS counts and xcocos does not.
    // An empty value differs from an absent one, text after # is not searched, and (.*) comes back
    // as plain text.
    const std::vector<Case> cases = {
        {"https://h/p?cocos=1.2.3", "1.2.3"},
        {"https://h/p?a=1&COCOS=2.0&b", "2.0"},
        {"https://h/p?xcocos=1", std::nullopt},
        {"https://h/p?cocos=", ""},
        {"https://h/p?cocos=(.*)&x=1", "(.*)"},
        {"https://h/p", std::nullopt},
        {"https://h/p?a=1#cocos=3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(QVTResourceManager::paramValueOfUrl(c.url, "cocos"), c.value) << c.url;

    testing::TempDir tmp;
    testing::writeFile(tmp.path() / "a" / "b" / "page.html", "12345");
    testing::writeFile(tmp.path() / "c.js", "123");
    // A folder whose name merely begins like the wanted file must not be taken for it.
    fs::create_directories(tmp.path() / "page.html.d");
    EXPECT_EQ(QVTResourceManager::filePathOfName("page.html", tmp.path()), (tmp.path() / "a" / "b" / "page.html").string());
    EXPECT_EQ(QVTResourceManager::filePathOfName("nope", tmp.path()), std::nullopt);
    // 5 bytes in page.html and 3 in c.js make 8; folders add nothing.
    EXPECT_EQ(QVTResourceManager::fileSizeOfPath(tmp.path()), 8);
    EXPECT_EQ(QVTResourceManager::fileSizeOfPath(tmp.path() / "c.js"), 3);
    EXPECT_EQ(QVTResourceManager::fileSizeOfPath(tmp.path() / "missing"), 0);
}

}  // namespace
}  // namespace qvt
