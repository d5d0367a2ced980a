/*
 * Checks the file-backed secret store: one file per service and account pair in a single folder.
 * The tests write and read through KeychainItem, then look at the folder itself for permissions,
 * leftovers and escapes. The fixture removes the folder after each test, so each starts with
 * nothing stored.
 */
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Foundation/Keychain.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace qvt {
namespace {

namespace fs = std::filesystem;

// lstat looks at the entry itself rather than a link's target, and the mask drops the file type
// but keeps the permission and special bits.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

class KeychainTest : public ::testing::Test {
protected:
    ~KeychainTest() override { fs::remove_all(KeychainItem::folder()); }
};

const char* kDeviceIdItem = "com.QVTLiveNimbo.liveSDK.udid";

TEST_F(KeychainTest, StoresReplacesAndDeletesASecret) {
    KeychainItem item(kDeviceIdItem, kDeviceIdItem);
    std::error_code ec;
    EXPECT_FALSE(item.secret(&ec));
    EXPECT_FALSE(ec);  // none stored is not a failure
    // setSecret and remove return an error code, so false means success here.
    EXPECT_FALSE(item.setSecret("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    EXPECT_EQ(item.secret(), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    // The explicit length keeps the zero byte inside the secret; without it the string would end
    // after "new".
    EXPECT_FALSE(item.setSecret(std::string("new\0id", 6)));
    EXPECT_EQ(item.secret(), std::string("new\0id", 6));
    EXPECT_EQ(KeychainItem(kDeviceIdItem, "other account").secret(), std::nullopt);
    EXPECT_FALSE(item.remove());
    EXPECT_FALSE(item.exists());
    EXPECT_FALSE(item.remove());  // already gone: fine
    // Nothing but the (now empty) folder remains: no temporaries.
    EXPECT_TRUE(fs::is_empty(KeychainItem::folder()));
}

TEST_F(KeychainTest, FolderAndFilesAreOwnerOnlyWhateverTheUmask) {
    // A folder made earlier with open permissions is closed up too.
    fs::create_directories(KeychainItem::folder());
    ::chmod(KeychainItem::folder().c_str(), 0755);
    // With the umask cleared, nothing but the store's own modes can restrict the files. The old
    // value is put back before the ASSERT, which could otherwise leave the test early with the
    // umask still open.
    const mode_t old = ::umask(0);
    KeychainItem item("svc", "acct");
    const auto ec = item.setSecret("secret");
    ::umask(old);
    ASSERT_FALSE(ec);
    EXPECT_EQ(modeOf(KeychainItem::folder()), 0700u);
    EXPECT_EQ(modeOf(item.path()), 0600u);
    EXPECT_EQ(item.path().parent_path(), KeychainItem::folder());
}

// The pairs "a@b", "c" and "a", "b@c" would both become "a@b@c" if simply joined with "@", so they
// have to be kept apart.
TEST_F(KeychainTest, AnyServiceOrAccountTextStaysInsideTheFolderWithoutClashing) {
    const std::pair<const char*, const char*> names[] = {
        {"../../etc", "passwd"}, {"a/b", "c"}, {".", ".."}, {"a@b", "c"}, {"a", "b@c"}, {"", ""}, {"服务", "账号"}};
    for (const auto& [service, account] : names) {
        SCOPED_TRACE(std::string(service) + "|" + account);
        KeychainItem item(service, account);
        ASSERT_FALSE(item.setSecret(std::string(service) + "|" + account));
        EXPECT_EQ(item.path().parent_path(), KeychainItem::folder());
    }
    // A second loop, after all the writes, so that a pair overwritten by a later one shows up.
    for (const auto& [service, account] : names)
        EXPECT_EQ(KeychainItem(service, account).secret(), std::string(service) + "|" + account);
    EXPECT_EQ(std::distance(fs::directory_iterator(KeychainItem::folder()), fs::directory_iterator()),
              static_cast<long>(std::size(names)));
}

TEST_F(KeychainTest, RefusesNamesTooLongAndAFolderThatIsNotOurs) {
    // Common Linux file systems limit a file name to 255 bytes, so 300 characters cannot fit.
    // Reading must report the same error rather than claim that nothing is stored.
    KeychainItem tooLong(std::string(300, 'x'), "a");
    EXPECT_EQ(tooLong.setSecret("s"), std::errc::filename_too_long);
    std::error_code ec;
    EXPECT_FALSE(tooLong.secret(&ec));
    EXPECT_EQ(ec, std::errc::filename_too_long);

    // A link planted in the folder's place is not written through.
    const fs::path elsewhere = AppFolders::home() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(KeychainItem::folder().parent_path());
    fs::create_directory_symlink(elsewhere, KeychainItem::folder());
    EXPECT_EQ(KeychainItem("svc", "acct").setSecret("s"), std::errc::not_a_directory);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // Removes only the link; the folder it points to is deleted separately.
    fs::remove(KeychainItem::folder());
    fs::remove_all(elsewhere);
}

}  // namespace
}  // namespace qvt
