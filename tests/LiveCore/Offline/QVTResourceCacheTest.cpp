/*
 * Exercises the resource cache on a real folder with its SQLite file: which entries eviction
 * takes, which paths recording accepts, what a second instance on the same folder sees, and what
 * becomes of an older table. Entries are recorded with mediaFile models and read back by look-up,
 * and a look-up is itself a use that changes the eviction order. Eviction goes by wall time, so a
 * test that depends on the order has to move the clock between its steps.
 */
#include "LiveCore/Offline/QVTResourceCache.h"
#include "LiveCore/Offline/OfflineTestSupport.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace qvt {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;
constexpr std::int64_t MiB = 1048576;

class ResourceCacheTest : public testing::OfflineTest {};

TEST_F(ResourceCacheTest, EvictsLeastRecentlyUsedTable) {
    struct Entry {
        std::string key;
        std::int64_t size;
    };
    struct Case {
        const char* name;
        // Zero switches the limit off. Entry sizes are in bytes, so they are written as multiples
        // of MiB.
        std::int64_t limitMiB;
        std::vector<Entry> recorded;  // oldest first, one second apart
        std::vector<std::string> usedAfterwards;
        std::vector<std::string> kept;
    };
    // With a limit of 500, 250 MiB + 250 MiB fits exactly and both stay, while one more byte puts
    // the total over and the oldest, a, goes. With a limit of 1 and three entries of 1 MiB, a and
    // b go and c stays. With a limit of 2 and a looked up afterwards, the order of use becomes b,
    // c, a, so b goes.
    const std::vector<Case> cases = {
        {"no limit", 0, {{"a", 900 * MiB}, {"b", 900 * MiB}}, {}, {"a", "b"}},
        {"exactly at the limit", 500, {{"a", 250 * MiB}, {"b", 250 * MiB}}, {}, {"a", "b"}},
        {"one byte over", 500, {{"a", 250 * MiB}, {"b", 250 * MiB + 1}}, {}, {"b"}},
        {"stops once within the limit, newest last", 1, {{"a", MiB}, {"b", MiB}, {"c", MiB}}, {}, {"c"}},
        {"a look-up makes an entry the newest", 2, {{"a", MiB}, {"b", MiB}, {"c", MiB}}, {"a"}, {"c", "a"}},
        {"two look-ups", 2, {{"a", MiB}, {"b", MiB}, {"c", MiB}}, {"b", "a"}, {"b", "a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVTResourceCache cache(folder_);
        cache.maxResourceSpace = c.limitMiB;
        for (const auto& e : c.recorded) {
            ASSERT_TRUE(cache.cacheFileWithCacheModel(mediaFile(e.key, e.size)));
            advance(1);
            // Distinct wall times give the entries a definite order of age, which the expected
            // results rely on.
            clock_->setWallTime(clock_->wallNow() + 1);
        }
        for (const auto& key : c.usedAfterwards) {
            ASSERT_TRUE(cache.getCacheDataWithUrl(key));
            clock_->setWallTime(clock_->wallNow() + 1);
        }
        cache.deleteOverSpaceResourceFile();
        std::vector<std::string> kept;
        // Fresh instances are asked, so the answer comes from the stored table and not from the
        // state of `cache`. The keys are recorded in alphabetical order, which is why the expected
        // keys are sorted before the comparison.
        for (const auto& e : c.recorded)
            if (QVTResourceCache(folder_).getCacheDataWithUrl(e.key)) kept.push_back(e.key);
        std::vector<std::string> expected = c.kept;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(kept, expected);
        // Evicted entries lose their files too.
        for (const auto& e : c.recorded) {
            const bool inKept = std::find(expected.begin(), expected.end(), e.key) != expected.end();
            EXPECT_EQ(fs::exists(folder_->getCacheDirectoryWithFileType(2) / (e.key + ".mp3")), inKept) << e.key;
        }
        // The next case uses the same keys in the same folder. A row left behind would make its
        // recording fail as a duplicate.
        cache.removeAllCache();
    }
}

TEST_F(ResourceCacheTest, RecordingAndLookUpRules) {
    QVTResourceCache cache(folder_);
    // Outside the folder, or climbing out of it: refused.
    writeFile(tmp_.path() / "elsewhere.mp3", "x");
    // The file exists, so the refusal is due to where it lies.
    EXPECT_FALSE(cache.cacheFileWithCacheModel({"out", (tmp_.path() / "elsewhere.mp3").string(), 1, false}));
    // As text this path starts with the folder's root, so comparing prefixes would let it through;
    // the two parent steps lead out of the root.
    EXPECT_FALSE(cache.cacheFileWithCacheModel({"climb", (folder_->root() / "media" / ".." / ".." / "elsewhere.mp3").string(), 1, false}));
    EXPECT_FALSE(cache.cacheFileWithCacheModel({"none", "", 1, false}));
    EXPECT_FALSE(cache.getCacheDataWithUrl("out"));

    auto first = mediaFile("k", 10);
    ASSERT_TRUE(cache.cacheFileWithCacheModel(first));
    auto second = mediaFile("other", 20);
    // Another file under a key already recorded: the call is refused, and the first path and size
    // stay in place.
    second.url = "k";
    EXPECT_FALSE(cache.cacheFileWithCacheModel(second));
    auto found = cache.getCacheDataWithUrl("k");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, first.path);
    EXPECT_EQ(found->fileSize, 10);
    EXPECT_EQ(cache.allCacheFileSize(), 0);  // 10 bytes: 0 KiB

    // A file deleted behind the store's back: a miss, and the row is gone for a fresh instance too.
    fs::remove(first.path);
    EXPECT_FALSE(cache.getCacheDataWithUrl("k"));
    EXPECT_FALSE(QVTResourceCache(folder_).getCacheDataWithUrl("k"));
    // The missed look-up has already dropped the row, so there is nothing left to delete and the
    // answer is false.
    EXPECT_FALSE(cache.deleteLocalFilePathForUrl("k"));
}

// The manager's and the fetcher's caches work on one folder: clearing it through one leaves the other
// working on the new database, not on the deleted file.
TEST_F(ResourceCacheTest, ClearingThroughOneInstanceKeepsTheOtherConsistent) {
    QVTResourceCache manager(folder_);
    QVTResourceCache fetcher(folder_);
    ASSERT_TRUE(manager.cacheFileWithCacheModel(mediaFile("before", 1)));
    // This look-up makes the second instance use the first database before it is removed, the
    // state in which it could go on with the deleted file.
    ASSERT_TRUE(fetcher.getCacheDataWithUrl("before"));
    manager.removeAllCache();
    EXPECT_FALSE(fs::exists(folder_->root()));
    EXPECT_FALSE(fetcher.getCacheDataWithUrl("before"));
    ASSERT_TRUE(manager.cacheFileWithCacheModel(mediaFile("after", 1)));
    EXPECT_TRUE(fetcher.getCacheDataWithUrl("after"));
    EXPECT_TRUE(fetcher.deleteLocalFilePathForUrl("after"));
    EXPECT_FALSE(manager.getCacheDataWithUrl("after"));
}

TEST_F(ResourceCacheTest, OlderTableIsClearedOnceAndOldFolderRemoved) {
    fs::create_directories(folder_->root());
    writeFile(folder_->root() / "media" / "stale.mp3", "x");
    writeFile(folder_->root().parent_path() / "vurn" / "old.zip", "x");
    {
        // The inner block closes this connection before the cache opens the same file.
        SQLite::Database db((folder_->root() / "QVTResourceCache.sqlite").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE t_resourcePath (url text PRIMARY KEY NOT NULL, path text NOT NULL , timestamp double, fileSize long);");
        db.exec("INSERT INTO t_resourcePath VALUES ('stale', '/media/stale.mp3', 1, 1)");
    }
    // Constructing the cache is enough to clear the old row, the file it names and the old sibling
    // folder; the next two checks run before any other call.
    QVTResourceCache cache(folder_);
    EXPECT_FALSE(fs::exists(folder_->root().parent_path() / "vurn"));
    EXPECT_FALSE(fs::exists(folder_->root() / "media" / "stale.mp3"));
    EXPECT_FALSE(cache.getCacheDataWithUrl("stale"));
    EXPECT_TRUE(cache.cacheFileWithCacheModel(mediaFile("fresh", 1)));
    EXPECT_TRUE(cache.getCacheDataWithUrl("fresh"));
}

}  // namespace
}  // namespace qvt
