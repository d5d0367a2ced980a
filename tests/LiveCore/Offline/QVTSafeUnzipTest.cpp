/*
 * Checks that unpacking a package either replaces the destination folder as a whole or fails with
 * a telling code and leaves the disk as it was. The tests build small zips in a temporary folder,
 * pass them to qvtSafeUnzip, and then look at both the result and the files on disk. The rules for
 * entry names are also tried directly through qvtIsSafeEntryName, without an archive. Limits on
 * size and ratio go in as a third argument, and their defaults are checked at the end.
 */
#include "LiveCore/Offline/QVTSafeUnzip.h"

#include "LiveCore/Offline/OfflineTestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

namespace fs = std::filesystem;
using testing::ZipEntry;
using testing::makeZip;

TEST(SafeUnzip, RefusesEntriesThatLeaveTheDestination) {
    testing::TempDir tmp;
    // Three levels deep, so that an entry climbing one or two folders still lands inside the
    // temporary folder, where the checks below can see it.
    const fs::path dest = tmp.path() / "root" / "coursewares" / "lesson";
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
    };
    // The deeper climb goes down two folders and up three, which ends one above the destination. A
    // link is refused even when its target lies inside the package, and harmless entries beside a
    // bad one do not save the archive.
    const std::vector<Case> cases = {
        {"parent folder", {{"ok.txt", "x"}, {"../evil.txt", "x"}}},
        {"deeper climb", {{"a/b/../../../evil.txt", "x"}}},
        {"absolute", {{"/tmp/evil.txt", "x"}}},
        {"backslashes", {{"..\\evil.txt", "x"}}},
        {"symbolic link", {{"link", "/etc", true}, {"link/passwd", "x"}}},
        {"link to a sibling", {{"index.html", "<p>"}, {"alias", "index.html", true}}},
        {"control character", {{"a\x01.txt", "x"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tmp.path() / "root");
        testing::writeFile(dest / "earlier.html", "kept");
        makeZip(tmp.path() / "bad.zip", c.entries);
        const auto result = qvtSafeUnzip(tmp.path() / "bad.zip", dest);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error()->domain(), kQVTUnzipErrorDomain);
        EXPECT_EQ(result.error()->code(), QVTUnzipRefusedEntry) << result.error()->localizedDescription();
        // Nothing outside, and the earlier copy untouched.
        EXPECT_FALSE(fs::exists(tmp.path() / "root" / "coursewares" / "evil.txt"));
        EXPECT_FALSE(fs::exists(tmp.path() / "root" / "evil.txt"));
        EXPECT_EQ(testing::readAll(dest / "earlier.html"), "kept");
        std::size_t entries = 0;
        // Counting everything under root also catches leftovers with unexpected names, such as a
        // half-filled staging folder.
        for (auto it = fs::recursive_directory_iterator(tmp.path() / "root"); it != fs::recursive_directory_iterator(); ++it) ++entries;
        EXPECT_EQ(entries, 3u);  // coursewares, lesson, earlier.html
        fs::remove(tmp.path() / "bad.zip");
    }
}

TEST(SafeUnzip, GoodArchiveReplacesTheEarlierCopy) {
    testing::TempDir tmp;
    const fs::path dest = tmp.path() / "lesson";
    // Present only in the earlier copy: it must vanish, because the folder is replaced and not
    // merged.
    testing::writeFile(dest / "stale.html", "old");
    makeZip(tmp.path() / "good.zip", {{"lesson/", ""}, {"lesson/index.html", "<p>new"}, {"lesson/js/app.js", std::string(100000, 'a')}});
    const auto result = qvtSafeUnzip(tmp.path() / "good.zip", dest);
    ASSERT_TRUE(result) << result.error()->localizedDescription();
    EXPECT_FALSE(fs::exists(dest / "stale.html"));
    EXPECT_EQ(testing::readAll(dest / "lesson" / "index.html"), "<p>new");
    EXPECT_EQ(fs::file_size(dest / "lesson" / "js" / "app.js"), 100000u);
    // No staging folder is left beside it.
    std::size_t siblings = 0;
    for (const auto& e : fs::directory_iterator(tmp.path())) siblings += e.path().filename() != "good.zip";
    EXPECT_EQ(siblings, 1u);

    testing::writeFile(tmp.path() / "junk.zip", "not a zip");
    const auto junk = qvtSafeUnzip(tmp.path() / "junk.zip", tmp.path() / "junk");
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error()->code(), QVTUnzipNotAnArchive);
    EXPECT_FALSE(fs::exists(tmp.path() / "junk"));
}

TEST(SafeUnzip, EntryNameRules) {
    struct Case {
        std::string name;
        bool safe;
    };
    // A part that is exactly ".." is refused even if the path stays inside, as in a/../b, while
    // ..a is an ordinary name. The explicit length 3 keeps the zero byte, at which a plain literal
    // would end.
    const std::vector<Case> cases = {
        {"a/b.html", true},      {"a/", true},          {"..a/b", true},   {"a/..b", true},
        {"", false},             {"/a", false},         {"..", false},     {"a/../b", false},
        {"a\\b", false},         {std::string("a\0b", 3), false},          {"a/\x7f", false},
    };
    for (const auto& c : cases) EXPECT_EQ(qvtIsSafeEntryName(c.name), c.safe) << c.name;
}

TEST(SafeUnzip, PackagesThatUnpackTooFarAreRefused) {
    testing::TempDir tmp;
    // 4 MiB of one letter packs into a few KiB: far past any sane ratio.
    makeZip(tmp.path() / "bomb.zip", {{"a.txt", std::string(4 << 20, 'a')}});
    struct Case {
        const char* name;
        QVTUnzipLimits limits;
        const char* error;  // none: unpacked
    };
    // Each failing row sets one limit tight and the other far out of reach, so the error text
    // shows which one acted. The file has 4194304 bytes: a ratio of 50 would need a zip of about
    // 84 KB, and the total of 1048576 is passed after a quarter.
    const Case cases[] = {
        {"ratio", {1ull << 40, 50}, "compression ratio"},
        {"total", {1 << 20, 1e9}, "unpacked size"},
        {"within", {1ull << 40, 1e9}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dest = tmp.path() / c.name;
        const auto result = qvtSafeUnzip(tmp.path() / "bomb.zip", dest, c.limits);
        EXPECT_EQ(result.ok(), c.error == nullptr);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error()->code(), QVTUnzipOverLimit);
            const std::string why = result.error()->localizedDescription();
            EXPECT_NE(why.find(c.error), std::string::npos) << why;
            EXPECT_FALSE(std::filesystem::exists(dest));
        } else {
            EXPECT_EQ(std::filesystem::file_size(dest / "a.txt"), 4u << 20);
        }
    }
    // The settings give the defaults; free space lowers the total.
    QVTLiveEndpoints endpoints;
    // Answers each setting with its own built-in text, so the values below are the defaults.
    endpoints.setting = [](const QVTSettingText& text) { return text.value(); };
    EXPECT_EQ(QVTUnzipLimits::fromSettings(endpoints).maxTotalBytes, 2147483648ull);
    EXPECT_EQ(QVTUnzipLimits::fromSettings(endpoints).maxRatio, 200);
    // The smaller of the two wins: 1000 bytes free against 2147483648 allowed gives 1000.
    EXPECT_EQ(QVTUnzipLimits::fromSettings(endpoints, 1000).maxTotalBytes, 1000u);
    EXPECT_EQ(QVTUnzipLimits::builtIn().maxTotalBytes, 2147483648ull);
    EXPECT_EQ(QVTUnzipLimits::builtIn(1000).maxTotalBytes, 1000u);
}

}  // namespace
}  // namespace qvt
