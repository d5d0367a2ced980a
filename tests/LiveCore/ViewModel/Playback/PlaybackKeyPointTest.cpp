// Key points on the replay's progress scale, and the plain download of one JSON document.

#include "LiveCore/QVTLiveServices.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackKeyPoint.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackResourceDownloader.h"

#include "support/TestSupport.h"
#include "support/WebTestServer.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace qvt {
namespace {

namespace json = boost::json;

std::vector<QVTReplayStreamTimeInterval> twoStretches() {
    // [100, 160) and [300, 330): 60 s, a gap, then 30 s.
    return {QVTReplayStreamTimeInterval::initWithStartTime(100, 160),
            QVTReplayStreamTimeInterval::initWithStartTime(300, 330)};
}

// A clock time maps to seconds of recording: the full length of the stretches before it plus the
// part inside its own. At 310 that is 60 + 10 = 70; at 200, in the gap, it stays 60.
TEST(PlaybackKeyPoints, ProgressCountsOnlyRecordedTime) {
    const auto intervals = twoStretches();
    EXPECT_EQ(intervals[1].interval, 30);
    const std::pair<double, double> cases[] = {
        {50, 0},     // before the recording
        {100, 0},    // its first instant
        {130, 30},   // inside the first stretch
        {160, 60},   // the first stretch's end
        {200, 60},   // in the gap
        {310, 70},   // inside the second
        {400, 90},   // after everything
    };
    for (auto [time, progress] : cases) EXPECT_EQ(QVTPlaybackKeyPointModel::getRealProgressTime(time, intervals), progress) << time;
    // With no stretches there is nothing to measure against, and -1 keeps that apart from the 0 of
    // a time before the recording.
    EXPECT_EQ(QVTPlaybackKeyPointModel::getRealProgressTime(130, {}), -1);
    // A stretch that ends before it starts cannot make progress negative.
    EXPECT_EQ(QVTPlaybackKeyPointModel::getRealProgressTime(
                  500, {QVTReplayStreamTimeInterval::initWithStartTime(100, 40)}),
              -1);
}

TEST(PlaybackKeyPoints, PointsKeepTheirOrderAndOnlyTheLastPointAtTheStartComesLast) {
    const auto datas = json::parse(R"([
        {"point_title": "opening", "point_time": 100},
        {"point_title": "quiz", "point_time": 220},
        {"point_title": "warm-up", "point_time": 40},
        {"point_title": "summary", "point_time": 320.5},
        "not a point", {"point_title": "no time"}, {"point_time": "130"}
    ])").as_array();
    // 220 lies in the gap and gives 60; 320.5 gives 60 + 20.5 = 80.5. The times 100 and 40 both
    // map to 0, so the later entry, warm-up, wins over opening and is put after the other points.
    // Entries that are not objects, lack a time or give it as text are skipped, which leaves three
    // of seven.
    const auto points = QVTPlaybackKeyPointModel::arrayWithPlaybackKeyPointDatas(datas, twoStretches());
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].pointTitle, "quiz");
    EXPECT_EQ(points[0].progressSecond, 60);
    EXPECT_EQ(points[1].pointTitle, "summary");
    EXPECT_EQ(points[1].progressSecond, 80.5);
    EXPECT_EQ(points[2].pointTitle, "warm-up");  // the last of the two at the start
    EXPECT_EQ(points[2].progressSecond, 0);
    EXPECT_TRUE(QVTPlaybackKeyPointModel::arrayWithPlaybackKeyPointDatas(datas, {}).empty());
}

class PlaybackDocumentTest : public testing::ClockTest {
protected:
    // Turns the callback into a return value: runs until the answer is there, then gives back the
    // success flag with the document.
    std::pair<bool, std::optional<json::value>> fetch(const std::string& url) {
        std::optional<std::pair<bool, std::optional<json::value>>> got;
        // The callback writes to a local captured by reference, so it must not run after this
        // function has returned.
        downloader_->fetchOQMPlaybackActionLogWithURLString(url, [&](Result<json::value> v) {
            EXPECT_FALSE(got.has_value()) << "one answer";
            if (!v) {
                EXPECT_EQ(v.error()->domain(), kQVTPlaybackDownloadErrorDomain);
            }
            // Read before v is moved from in the next line.
            const bool ok = v.ok();
            got.emplace(ok, std::move(v).toOptional());
        });
        EXPECT_TRUE(runUntil([&] { return got.has_value(); }));
        // If the wait runs out, this yields false and no document instead of reading an empty
        // optional.
        return got.value_or(std::pair<bool, std::optional<json::value>>{});
    }
    // Must stay declared before downloader_, whose initialiser reads its path.
    testing::TempDir caches_;
    testing::WebTestServer server_;
    static QVTPlaybackDownloadSettings inFolder(const std::filesystem::path& caches) {
        auto settings = QVTPlaybackDownloadSettings::withServices(QVTLiveServices::defaults());
        settings.cachesFolder = caches;
        return settings;
    }
    std::shared_ptr<QVTPlaybackResourceDownloader> downloader_ =
        QVTPlaybackResourceDownloader::initWithRoomUUID("R", 2, inFolder(caches_.path()));
};

TEST_F(PlaybackDocumentTest, AnyJSONValueComesBackOthersFail) {
    struct Case {
        const char* path;
        testing::WebTestServer::Page page;
        bool ok;
    };
    // A bare 42 is a complete JSON document and must succeed. "[1," arrives with status 200 but
    // does not parse, and the last page fails with its 404.
    const Case cases[] = {
        {"/log.json", {200, "application/json", R"([{"t":1},{"t":2}])"}, true},
        {"/fragment.json", {200, "application/json", "42"}, true},
        {"/broken.json", {200, "application/json", "[1,"}, false},
        {"/missing.json", {404, "text/plain", "gone"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        server_.setPage(c.path, c.page);
        const auto [ok, value] = fetch(server_.url(c.path));
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(value.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*value, json::parse(c.page.body));
            EXPECT_TRUE(std::filesystem::exists(caches_.path() / "qvtOQMPlayback"));
        }
    }
    // Only the web is read.
    EXPECT_FALSE(fetch("file:///etc/hostname").first);
}

}  // namespace
}  // namespace qvt
