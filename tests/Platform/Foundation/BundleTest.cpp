/*
 * Checks the two bundle descriptions: the framework's own, compared with the version in the
 * project's CMakeLists.txt, and the host program's, which can be set and reset. The host's
 * description is state shared by the whole process, so its test resets it before and after.
 */
#include "Platform/Foundation/Bundle.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace qvt {
namespace {

TEST(Bundle, FrameworkVersionIsTheProjectVersion) {
    std::ifstream lists(std::string(QVT_SOURCE_DIR) + "/CMakeLists.txt");
    std::stringstream text;
    text << lists.rdbuf();
    std::smatch m;
    const std::string s = text.str();
    // Reading the version from the build file keeps this test valid across releases; a reworded
    // project() line stops it here.
    ASSERT_TRUE(std::regex_search(s, m, std::regex(R"(project\(QVTLiveUI VERSION ([0-9.]+))")));
    const auto framework = Bundle::framework();
    EXPECT_EQ(framework.shortVersion, m[1].str());
    EXPECT_EQ(framework.value("CFBundleShortVersionString"), m[1].str());
    EXPECT_EQ(framework.value("CFBundleIdentifier"), "com.nimbo.QVTLiveUI");
    EXPECT_EQ(framework.value("NoSuchKey"), std::nullopt);
}

TEST(Bundle, HostStatesItsAppOtherwiseTheProgramStandsIn) {
    Bundle::resetMain();
    const auto defaults = Bundle::main();
    EXPECT_EQ(defaults, Bundle::mainDefaults());
    EXPECT_FALSE(defaults.name.empty());
    // Without a host's statement, the identifier is derived from the program's name.
    EXPECT_EQ(defaults.identifier, "local." + defaults.name);

    Bundle::setMain(BundleInfo{"com.example.school", "School", "5.6.0", "560"});
    EXPECT_EQ(Bundle::main().value("CFBundleShortVersionString"), "5.6.0");
    EXPECT_EQ(Bundle::main().value("CFBundleName"), "School");
    Bundle::resetMain();
    EXPECT_EQ(Bundle::main(), defaults);
}

}  // namespace
}  // namespace qvt
