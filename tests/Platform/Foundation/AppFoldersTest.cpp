/*
 * Checks how the per-user data root is chosen from three candidates passed as plain arguments, so
 * the process environment is never touched. An absolute XDG folder wins, then the home folder,
 * then the account's folder, the last two with ".local/share" added. If none is usable, an
 * exception is expected.
 */
#include "Platform/Foundation/AppFolders.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qvt {
namespace {

// A null pointer stands for an unset variable. Null, empty and, for xdg, relative values are
// passed over.
struct RootCase {
    const char* xdg;
    const char* home;
    const char* account;
    const char* expected;
};

class DefaultRoot : public ::testing::TestWithParam<RootCase> {};

TEST_P(DefaultRoot, FollowsTheXdgRules) {
    const auto& c = GetParam();
    EXPECT_EQ(AppFolders::defaultRootFrom(c.xdg, c.home, c.account), std::filesystem::path(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultRoot,
    ::testing::Values(RootCase{"/x/data", "/home/a", "/home/p", "/x/data/QVTLiveUI"},
                      RootCase{"relative/data", "/home/a", nullptr, "/home/a/.local/share/QVTLiveUI"},
                      RootCase{"", "/home/a", nullptr, "/home/a/.local/share/QVTLiveUI"},
                      RootCase{nullptr, nullptr, "/home/p", "/home/p/.local/share/QVTLiveUI"},
                      RootCase{nullptr, "", "/home/p", "/home/p/.local/share/QVTLiveUI"}));

TEST(DefaultRoot, NoPerUserFolderIsAClearFailureNotASharedFolder) {
    // "/" is absolute but belongs to no single user, so it is refused like the others.
    for (const char* account : {static_cast<const char*>(nullptr), "", "/", "relative"}) {
        try {
            AppFolders::defaultRootFrom(nullptr, nullptr, account);
            ADD_FAILURE() << "a root without any per-user folder";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("HOME"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace qvt
