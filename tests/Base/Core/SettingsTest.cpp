/*
 * Takes one key through the places a setting can come from, adding a stronger source at each step
 * and then removing them.
 */
#include "Base/Core/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qvt {
namespace {

TEST(Settings, StoredValueBeatsEnvironmentWhichBeatsDefault) {
    EXPECT_EQ(Settings::value("TestOnlyKey", "built-in"), "built-in");
    ::setenv("QVT_TestOnlyKey", "from-env", 1);
    EXPECT_EQ(Settings::value("TestOnlyKey", "built-in"), "from-env");
    Settings::set("TestOnlyKey", "from-host");
    EXPECT_EQ(Settings::value("TestOnlyKey", "built-in"), "from-host");
    // Both the stored value and the variable must go before the default can show again.
    Settings::reset("TestOnlyKey");
    ::unsetenv("QVT_TestOnlyKey");
    EXPECT_EQ(Settings::value("TestOnlyKey", "built-in"), "built-in");
}

}  // namespace
}  // namespace qvt
