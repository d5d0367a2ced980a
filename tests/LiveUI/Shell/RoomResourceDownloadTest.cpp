// The room screen's pre-class download: the configuration it builds from the host's class, what it
// offers after a failure, and whole runs against the local classroom service's packages.

#include "LiveUI/Shell/QVTRoomResourceDownload.h"

#include "Base/HTTP/URLSession.h"
#include "LiveCore/Component/Room/QVTOfflineDocumentFetcher.h"
#include "LiveCore/Offline/OfflineService.h"
#include "LiveCore/Offline/OfflineTestSupport.h"
#include "LiveCore/Offline/QVTResourceDownloader.h"
#include "LiveCore/Offline/QVTResourceFetcher.h"
#include "Platform/Runtime/MainQueue.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <functional>

namespace qvt {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Checks the download that precedes joining a class at three levels: the configuration built from
// the class, the alert chosen for an error, and whole runs against a local service. In the runs a
// recording delegate turns each callback into a short string, so the order of starts, joins and
// failures is compared as one list. The shell, the document fetcher and the resume database all
// work over the same cache folder, which is how one run's results reach the next run or the
// document side. Tests hold a transfer or cancel from a callback to stop a run at a known point,
// then run again to see what was kept.
QVTUserInfo shellStudent() {
    QVTUserInfo u;
    u.uid = "s-7";
    u.name = "Lin";
    return u;
}

// Passing nullopt makes a class without resources, which needs no download. The default status 1
// is one that does download.
QVTClassInfo shellClass(std::optional<QVTClassResourceModel> resources, std::int64_t status = 1) {
    QVTClassInfo c;
    c.roomID = "30001";
    c.appID = "12";
    c.classStatus = status;
    c.resourceModel = std::move(resources);
    return c;
}

// Gives "type download <- remote", or "none" for a missing entry, so one string comparison covers
// presence and all three values.
std::string describe(const std::optional<QVTDownloadResourceModel>& m) {
    return m ? std::to_string(m->fileType) + " " + m->downloadUrl + " <- " + m->remoteUrl : std::string("none");
}

TEST(RoomResourceDownloadConfig, TheClassDecidesWhatIsFetchedAndUnderWhichAddress) {
    QVTClassResourceModel full;
    full.docRemoteUrl = "https://docs.test/fr/index.html?cocos=2.1";
    full.docDownloadUrl = "https://cdn.test/fr.zip";
    full.cocosDownloadUrl = "https://cdn.test/runtime.zip";
    full.mediaUrls = {"https://cdn.test/a.mp3", "https://cdn.test/b.mp4"};
    full.maxResourceSpace = 200;
    // Differs from the full class in its blank runtime address, empty media list and zero space.
    // Two spaces must count as no address, just as an empty string would.
    QVTClassResourceModel plain = full;
    plain.cocosDownloadUrl = "  ";
    plain.mediaUrls.clear();
    plain.maxResourceSpace = 0;
    QVTClassResourceModel mediaOnly;
    mediaOnly.mediaUrls = {"https://cdn.test/a.mp3"};
    // A negative limit falls back like zero does: both 0 and -3 end up as 500, while 200 is kept.
    mediaOnly.maxResourceSpace = -3;
    struct Case {
        const char* name;
        QVTClassResourceModel model;
        std::string course, cocos;
        std::size_t media;
        std::uint64_t space;
    };
    // The runtime entry carries the course's remote address, not one of its own; that address
    // names the runtime in its query.
    const Case cases[] = {
        {"full", full, "1 https://cdn.test/fr.zip <- https://docs.test/fr/index.html?cocos=2.1",
         "0 https://cdn.test/runtime.zip <- https://docs.test/fr/index.html?cocos=2.1", 2, 200},
        // No runtime address: no runtime entry (it would mark the courseware as needing it and fail the run).
        {"plain", plain, "1 https://cdn.test/fr.zip <- https://docs.test/fr/index.html?cocos=2.1", "none", 0, 500},
        {"media only", mediaOnly, "none", "none", 1, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto config = QVTRoomResourceDownload::configModelWithClassInfo(shellClass(c.model), shellStudent(), 2);
        EXPECT_EQ(config.userId, "s-7");
        EXPECT_EQ(config.userName, "Lin");
        EXPECT_EQ(config.classId, "30001");
        EXPECT_EQ(config.institutionId, "12");
        EXPECT_EQ(config.env, 2u);
        EXPECT_EQ(describe(config.courseModel), c.course);
        EXPECT_EQ(describe(config.cocosModel), c.cocos);
        // A missing list and an empty one both count as 0, so the table does not fix which of the
        // two a class without media gets.
        EXPECT_EQ(config.mediaResourceModels ? config.mediaResourceModels->size() : 0u, c.media);
        if (config.mediaResourceModels) {
            for (const auto& m : *config.mediaResourceModels) {
                // Media files are type 2 and have a single address, which serves both for the
                // download and as the key they are looked up under.
                EXPECT_EQ(describe(m), "2 " + m.downloadUrl + " <- " + m.downloadUrl);
            }
        }
        EXPECT_EQ(config.maxResourceSpace, c.space);
    }
    // Only a class that has resources and has not ended downloads first.
    EXPECT_FALSE(QVTRoomResourceDownload::needsDownloadForClass(shellClass(std::nullopt)));
    // Status 3 is the ended class: the same resources that download under 1 and 2 are skipped
    // here.
    EXPECT_FALSE(QVTRoomResourceDownload::needsDownloadForClass(shellClass(full, 3)));
    EXPECT_TRUE(QVTRoomResourceDownload::needsDownloadForClass(shellClass(full, 1)));
    EXPECT_TRUE(QVTRoomResourceDownload::needsDownloadForClass(shellClass(full, 2)));
}

TEST(RoomResourceDownloadAlert, AFailedMediaFileMayBeLeftOutAnythingElseLeavesTheClass) {
    const QVTDownloadResourceModel media("https://cdn.test/a.mp3", "https://cdn.test/a.mp3", 2);
    const QVTDownloadResourceModel course("https://cdn.test/fr.zip", "https://docs.test/fr", 1);
    struct Case {
        int code;
        std::optional<QVTDownloadResourceModel> resource;
        // Can override the code: the first two rows share code 2, but with reachability 0 the
        // message speaks of the network instead of the address.
        std::int64_t reachability;
        const char* message;
        const char* second;
        bool joins;
    };
    // The second button follows the resource, not the code. Both media rows offer to go on with
    // the class and join; a course, or no resource at all, offers only to leave the room.
    const Case cases[] = {
        {2, media, 2, "资源地址出错，请联系老师重新匹配课件资源哦", "继续上课", true},
        {2, course, 0, "网络不给力，请更换网络、重启Wi-Fi后重新打开APP吧", "退出教室", false},
        {7, course, 2, "课件地址出错，请联系老师重新匹配课件地址哦", "退出教室", false},
        {5, std::nullopt, 2, "磁盘内存低于100M，请保证设备资源", "退出教室", false},
        {8, std::nullopt, 2, "文件下载中，请稍后", "退出教室", false},
        {4, media, 2, "存储空间已满，清理不用的APP或缓存的影视剧后，再来下载课件吧", "继续上课", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const auto alert = QVTRoomResourceDownload::alertForError(c.code, c.resource, c.reachability);
        EXPECT_EQ(alert.title, "资源下载失败");
        EXPECT_EQ(alert.message, c.message);
        EXPECT_EQ(alert.retryTitle, "重新下载");
        EXPECT_EQ(alert.secondTitle, c.second);
        EXPECT_EQ(alert.secondJoins, c.joins);
    }
}

// Records what the shell tells the screen. A start reads "start index/total type", so "start 3/3 2
// cancellable" is the third of three items, a media file the student may skip. A list reused for a
// second run must be cleared by the test, because nothing here empties it.
struct ShellScreen final : QVTRoomResourceDownloadDelegate {
    std::vector<std::string> calls;
    std::optional<QVTResourceDownloadAlert> alert;
    // Starts below zero so that waiting for a value above 0 means a transfer has really reported
    // some progress.
    float lastProgress = -1;
    bool ended = false;
    // The student's tap as an item starts.
    std::function<void(const QVTDownloadResourceModel&)> onStart;
    void roomResourceDownloadStarted(std::int64_t index, std::int64_t total, const QVTDownloadResourceModel& r, bool cancellable) override {
        calls.push_back("start " + std::to_string(index) + "/" + std::to_string(total) + " " + std::to_string(r.fileType) +
                        (cancellable ? " cancellable" : ""));
        // Runs after the start has been recorded, so a cancel made from inside it still finds
        // "start" ahead of "join without" in the list.
        if (onStart) onStart(r);
    }
    void roomResourceDownloadProgress(float progress, const QVTDownloadResourceModel&) override { lastProgress = progress; }
    void roomResourceDownloadJoin(bool complete) override {
        calls.push_back(complete ? "join" : "join without");
        // A join and a failure both end a run, so a wait on this flag also returns when the run
        // failed; the recorded calls tell which it was.
        ended = true;
    }
    void roomResourceDownloadFailed(const QVTResourceDownloadAlert& a) override {
        calls.push_back("failed " + std::to_string(a.code) + " " + a.secondTitle);
        alert = a;
        ended = true;
    }
};

struct SilentReporter final : QVTResourceDownloadReporting {
    std::vector<std::string> identities;
    void setUserID(const std::string& userId, const std::string&, const std::string& classId, const std::string& instid,
                   std::uint64_t env) override {
        // Joined in the order user, class, institution, environment: the first run below gives
        // "s-7/30001/12/2".
        identities.push_back(userId + "/" + classId + "/" + instid + "/" + std::to_string(env));
    }
    void reportKeyEventWithReportInfo(const json::object&) override {}
};

class RoomResourceDownloadRun : public testing::OfflineTest {
protected:
    // The body may use the reporter and screen because their member initialisers have already run
    // by then.
    RoomResourceDownloadRun() { makeShell(); }

    // The screen's download over this test's cache folder, as a fresh visit of the screen makes it.
    void makeShell() {
        QVTRoomResourceDownloadServices services;
        // Every shell made here gets the same cache and package folders, so a new one can find the
        // files and partial transfers an earlier one left.
        services.cacheFolder = folder_;
        services.reporter = reporter_;
        services.managerSettings.allowPlainHTTP = true;
        services.managerSettings.packageFolder = tmp_.path() / "packages";
        // Reports 2^40 bytes free, so the result does not depend on the disk of the machine
        // running the test. The 64-bit type is needed because shifting a 32-bit int by 40 is
        // undefined.
        services.managerSettings.freeSpace = [] { return std::int64_t{1} << 40; };
        shell_ = QVTRoomResourceDownload::make(std::move(services));
        shell_->delegate = screen_;
    }

    // Builds addresses on the local service. An empty course name leaves the package address
    // empty, so the run has no course item; "broken" points at the archive a test uploads itself;
    // asking for the runtime adds both its package and the query in the course address.
    QVTClassResourceModel resources(const std::string& course, bool runtime, std::vector<std::string> media = {}) {
        QVTClassResourceModel r;
        r.docRemoteUrl = service_.url("/offline/remote/" + course + "/index.html") + (runtime ? "?cocos=1.0.0" : "");
        r.docDownloadUrl = course.empty() ? "" : service_.url("/offline/" + std::string(course == "broken" ? "custom/broken.zip" : "courseware/" + course + ".zip"));
        if (runtime) r.cocosDownloadUrl = service_.url("/offline/runtime/runtime.zip");
        for (const auto& m : media) r.mediaUrls.push_back(service_.url("/offline/media/" + m));
        return r;
    }
    // The flag is cleared before the start so that an earlier run's end cannot satisfy the wait. A
    // failed ASSERT returns from this helper only, and the calling test carries on.
    void runToEnd(const QVTClassInfo& c) {
        screen_->ended = false;
        ASSERT_TRUE(shell_->downloadResource(c, shellStudent(), 2));
        ASSERT_TRUE(runUntil([&] { return screen_->ended; }));
    }

    testing::OfflineService service_;
    std::shared_ptr<SilentReporter> reporter_ = std::make_shared<SilentReporter>();
    std::shared_ptr<ShellScreen> screen_ = std::make_shared<ShellScreen>();
    // Declared last, so it is released first, while the screen, the reporter and the service it
    // was working with still exist.
    std::shared_ptr<QVTRoomResourceDownload> shell_;
};

TEST_F(RoomResourceDownloadRun, CancelledMidTransferJoinsAtOnceAndTheNextRunResumesAndServesTheCourse) {
    // Nothing to fetch: the class is joined without a run.
    EXPECT_FALSE(shell_->downloadResource(shellClass(std::nullopt), shellStudent(), 2));
    EXPECT_TRUE(screen_->calls.empty());

    const auto klass = shellClass(resources("fractions", true, {"intro.mp3"}));
    // The service stops sending after 500 bytes, which keeps the transfer open for as long as the
    // test needs to cancel it.
    service_.command({{"cmd", "offlineConfig"}, {"holdAfter", 500}});
    ASSERT_TRUE(shell_->downloadResource(klass, shellStudent(), 2));
    ASSERT_TRUE(runUntil([&] { return screen_->lastProgress > 0; }));
    shell_->cancelDownload();
    ASSERT_TRUE(runUntil([&] { return screen_->ended; }));
    // Three items were planned: course, runtime and media. The cancel works on the course although
    // its start was not marked cancellable, and the class is joined with the download incomplete.
    EXPECT_EQ(screen_->calls, (std::vector<std::string>{"start 1/3 1", "join without"}));
    EXPECT_EQ(reporter_->identities, std::vector<std::string>{"s-7/30001/12/2"});
    // Lets the held response go first, then switches holding off, so the next transfers run to
    // their end.
    service_.command({{"cmd", "offlineRelease"}});
    service_.command({{"cmd", "offlineConfig"}, {"holdAfter", 0}});

    screen_->calls.clear();
    screen_->ended = false;
    // Repeats the last class without being given it again.
    ASSERT_TRUE(shell_->redownload());
    ASSERT_TRUE(runUntil([&] { return screen_->ended; }));
    // The half-fetched course still counts as missing, so the total is 3 again and the numbering
    // begins at the course.
    EXPECT_EQ(screen_->calls, (std::vector<std::string>{"start 1/3 1", "start 2/3 0", "start 3/3 2 cancellable", "join"}));
    // The courseware's transfer went on from where it was cut off.
    const auto gets = service_.requestsAtLeast("/offline/courseware/fractions.zip", 4);
    // The first 500 bytes, 0 to 499, are already there, so the request asks for byte 500 onward.
    EXPECT_EQ(gets.back().at("range"), "bytes=500-");
    // In HTTP, If-Range makes the server send the rest only if the file is unchanged and the whole
    // file otherwise, so two versions are not joined together.
    EXPECT_NE(gets.back().at("ifRange"), nullptr);

    // The document side finds the course on the store's local server, not under its remote address.
    QVTOfflineDocumentFetcher documents(folder_);
    const auto local = documents.getLocalFilePathWithURLStr(klass.resourceModel->docRemoteUrl);
    ASSERT_TRUE(local);
    const std::string base = documents.fetcher().webServer()->baseURL();
    // The lookup uses the full remote address with its runtime query, but the local address has
    // none.
    EXPECT_EQ(*local, base + "/coursewares/fractions/index.html");
    // A run with everything cached fetches nothing.
    screen_->calls.clear();
    // No start is recorded, only the join, so cached items are left out of the plan and not
    // started and skipped.
    runToEnd(klass);
    EXPECT_EQ(screen_->calls, std::vector<std::string>{"join"});
}

// The student leaves the room screen while a package comes down: the screen and its manager go, the
// transfer is cut off, and what it had fetched is kept so the next visit continues from there.
TEST_F(RoomResourceDownloadRun, LeavingTheScreenMidTransferKeepsWhatCameDownForTheNextVisit) {
    const auto klass = shellClass(resources("fractions", false));
    const std::string package = klass.resourceModel->docDownloadUrl;
    service_.command({{"cmd", "offlineConfig"}, {"holdAfter", 500}});
    ASSERT_TRUE(shell_->downloadResource(klass, shellStudent(), 2));
    ASSERT_TRUE(runUntil([&] { return screen_->lastProgress > 0; }));
    // Drops the fixture's reference in the middle of the transfer, with no cancel call before it.
    shell_.reset();
    // The resume data may be stored some time after the shell is released, so the test polls the
    // database for it. The service must keep holding until then, or the transfer could finish
    // instead.
    ASSERT_TRUE(runUntil([&] { return QVTResumeDataDatabase(folder_).getDataWithUrl(package).has_value(); }));
    // Neither a join nor a failure reaches the screen once the shell is gone.
    EXPECT_EQ(screen_->calls, std::vector<std::string>{"start 1/1 1"});
    service_.command({{"cmd", "offlineRelease"}});
    service_.command({{"cmd", "offlineConfig"}, {"holdAfter", 0}});

    // The new shell shares no memory with the old one, so the resumed range below can only come
    // from what was stored in the folder.
    makeShell();
    screen_->calls.clear();
    runToEnd(klass);
    EXPECT_EQ(screen_->calls, (std::vector<std::string>{"start 1/1 1", "join"}));
    // Cuts the full address down to its path, here "/offline/courseware/fractions.zip", which is
    // the form the service lists requests under.
    const auto gets = service_.requestsAtLeast(package.substr(package.find("/offline/")), 4);
    ASSERT_FALSE(gets.empty());
    EXPECT_EQ(gets.back().at("range"), "bytes=500-");
}

// "取消下载" shows as a media file starts, before its transfer runs (its size is asked first): a tap
// then must still end the run cancelled and join, not be lost while the whole file comes down.
TEST_F(RoomResourceDownloadRun, CancelBeforeTheTransferRunsStillJoinsAtOnce) {
    struct Case {
        const char* name;
        const char* file;
        bool posted;  // tapped on a later turn of the main queue, while the size request is out
    };
    // Each case needs a file of its own: the first ends by fetching early.mp3 completely, and a
    // second run for a cached file would join without any start to tap on.
    const Case cases[] = {{"as the file starts", "early.mp3", false}, {"while its size is asked", "sized.mp3", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto klass = shellClass(resources("", false, {c.file}));
        screen_->calls.clear();
        // The flag is copied into the callback. The unposted case cancels from inside the start
        // callback itself, the earliest moment a tap can come.
        screen_->onStart = [this, posted = c.posted](const QVTDownloadResourceModel&) {
            if (!posted) return shell_->cancelDownload();
            // The posted block holds the shell weakly, so it neither keeps the shell alive nor
            // calls it after it has gone.
            std::weak_ptr<QVTRoomResourceDownload> weak = shell_;
            dispatchMain([weak] {
                if (auto s = weak.lock()) s->cancelDownload();
            });
        };
        runToEnd(klass);
        EXPECT_EQ(screen_->calls, (std::vector<std::string>{"start 1/1 2 cancellable", "join without"}));
        // Joining is not enough: the manager must be idle and the file absent from the cache,
        // which shows the transfer did not carry on behind the joined class.
        EXPECT_FALSE(shell_->resourceManager().downloading());
        EXPECT_FALSE(shell_->resourceManager().fileCache().existCacahPathOfUrl(klass.resourceModel->mediaUrls.front()));
        // The next run is not cancelled by the earlier tap.
        screen_->onStart = nullptr;
        // With the tap callback gone, the same shell must now bring the file down and end in a
        // full join.
        screen_->calls.clear();
        screen_->ended = false;
        ASSERT_TRUE(shell_->redownload());
        ASSERT_TRUE(runUntil([&] { return screen_->ended; }));
        EXPECT_EQ(screen_->calls, (std::vector<std::string>{"start 1/1 2 cancellable", "join"}));
    }
}

TEST_F(RoomResourceDownloadRun, FailuresOfferTheRightWayOn) {
    // An archive without the page the class opens, and a media address that is no media file.
    const auto zipPath = tmp_.path() / "broken.zip";
    // The archive itself is valid but holds only a text file, so the failure comes from the
    // missing page and not from unpacking.
    testing::makeZip(zipPath, {{"notes.txt", "no page"}});
    service_.command({{"cmd", "offlinePut"}, {"name", "broken.zip"}, {"base64", testing::base64(testing::readAll(zipPath))}});
    struct Case {
        const char* name;
        QVTClassResourceModel model;
        std::vector<std::string> calls;
        bool secondJoins;
    };
    auto badMedia = resources("", false);
    badMedia.mediaUrls = {service_.url("/offline/media/clip.zip")};
    // The broken course stops the run at item 1 of 2, and the runtime is not started. The media
    // case fails with another code and may be left out, so its second button joins.
    const Case cases[] = {
        {"courseware without its page", resources("broken", true), {"start 1/2 1", "failed 7 退出教室"}, false},
        {"media address without a media extension", badMedia, {"start 1/1 2 cancellable", "failed 1 继续上课"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen_->calls.clear();
        // Both cases use one shell, so a failed run must leave it able to start the next.
        runToEnd(shellClass(c.model));
        EXPECT_EQ(screen_->calls, c.calls);
        ASSERT_TRUE(screen_->alert);
        EXPECT_EQ(screen_->alert->secondJoins, c.secondJoins);
    }
}

// A run stopped after the course but before its runtime leaves a course the local server cannot run:
// the class opens the online copy until a later run has brought the runtime.
TEST_F(RoomResourceDownloadRun, ACourseOnTheRuntimeOpensLocallyOnlyOnceItsRuntimeIsThere) {
    const auto klass = shellClass(resources("fractions", true));
    const std::string remote = klass.resourceModel->docRemoteUrl;
    screen_->onStart = [this](const QVTDownloadResourceModel& r) {
        // Type 0 is the runtime. It starts after the course is done, so cancelling here leaves the
        // course cached and the runtime missing.
        if (r.fileType == 0) shell_->cancelDownload();
    };
    runToEnd(klass);
    EXPECT_EQ(screen_->calls, (std::vector<std::string>{"start 1/2 1", "start 2/2 0", "join without"}));
    {
        QVTOfflineDocumentFetcher documents(folder_);
        // The two lookups differ on purpose: the inner fetcher reports any cached file, while the
        // document side also wants the runtime that the address names.
        EXPECT_TRUE(documents.fetcher().getLocalFilePathWithURLStr(remote)) << "the course itself is cached";
        EXPECT_FALSE(documents.getLocalFilePathWithURLStr(remote));
    }
    screen_->onStart = nullptr;
    screen_->calls.clear();
    runToEnd(klass);
    // The cached course is no longer counted, so the runtime is now item 1 of 1 where it was 2 of
    // 2 before.
    EXPECT_EQ(screen_->calls, (std::vector<std::string>{"start 1/1 0", "join"}));
    QVTOfflineDocumentFetcher documents(folder_);
    const auto local = documents.getLocalFilePathWithURLStr(remote);
    ASSERT_TRUE(local);
    EXPECT_EQ(*local, documents.fetcher().webServer()->baseURL() + "/coursewares/fractions/index.html");
}

TEST_F(RoomResourceDownloadRun, TheDocumentSideTakesOnlyWhatTheStoreServes) {
    QVTOfflineDocumentFetcher documents(folder_);
    QVTResourceCache cache(folder_);
    // The page lies in the folder for type 1, the courseware type, inside the cache root.
    const auto inside = folder_->getCacheDirectoryWithFileType(1) / "plain" / "page.html";
    testing::writeFile(inside, "<p>cached</p>");
    // The entry maps the remote address to the file; 13 is the length of the text just written. No
    // download is involved, so the lookup is tested on its own.
    ASSERT_TRUE(cache.cacheFileWithCacheModel({"https://docs.test/plain/page.html", inside.string(), 13, false}));
    const auto answer = documents.getLocalFilePathWithURLStr("https://docs.test/plain/page.html");
    ASSERT_TRUE(answer);
    // An address without a runtime query is answered with the file's own path, not with an address
    // on the local server.
    EXPECT_EQ(fs::path(*answer), inside);
    // A cached entry whose file became a link (to anything) is no copy.
    fs::remove(inside);
    testing::writeFile(tmp_.path() / "outside.html", "<p>elsewhere</p>");
    // The cache entry is untouched and its path still opens a readable file, now one outside the
    // cache folder, so the refusal must come from looking at the file itself. The old page had to
    // be removed first because a link cannot be created over an existing file.
    fs::create_symlink(tmp_.path() / "outside.html", inside);
    EXPECT_FALSE(documents.getLocalFilePathWithURLStr("https://docs.test/plain/page.html"));
    // An unknown address gives an empty answer, not the remote address back.
    EXPECT_FALSE(documents.getLocalFilePathWithURLStr("https://docs.test/never-cached"));
}

}  // namespace
}  // namespace qvt
