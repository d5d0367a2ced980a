/*
 * Checks the process-wide device facts: their defaults on this machine, nested overrides through
 * DeviceScope, language tags made from locale text, and reads during writes from another thread.
 * Since the facts are shared by all tests in the process, tests that depend on the starting state
 * reset it first.
 */
#include "Platform/Foundation/Device.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <thread>

namespace qvt {
namespace {

TEST(Device, DefaultsDescribeTheMachine) {
    Device::reset();
    const auto facts = Device::current();
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(facts.modelIdentifier, names.machine);
    EXPECT_EQ(facts.idiom, DeviceIdiom::Pad);
    EXPECT_EQ(facts.systemName, "Linux");
    EXPECT_FALSE(facts.systemVersion.empty());
    // Only digits and dots may remain, so a kernel release such as "6.1.0-13-amd64" cannot be
    // passed on unshortened.
    EXPECT_EQ(facts.systemVersion.find_first_not_of("0123456789."), std::string::npos) << facts.systemVersion;
    EXPECT_EQ(facts.screenSize, (DeviceScreenSize{1024, 768}));
    EXPECT_EQ(facts.safeAreaInsets, DeviceInsets{});
}

TEST(Device, ScopesSetAndRestoreNested) {
    Device::reset();
    const auto original = Device::current();
    DeviceFacts phone;
    phone.idiom = DeviceIdiom::Phone;
    phone.modelIdentifier = "iPhone10,3";
    phone.systemVersion = "13.1";
    phone.screenSize = {812, 375};
    phone.safeAreaInsets = {0, 44, 21, 44};
    {
        DeviceScope outer(phone);
        EXPECT_FALSE(Device::isPad());
        EXPECT_EQ(Device::modelIdentifier(), "iPhone10,3");
        EXPECT_EQ(Device::safeAreaInsets().left, 44);
        {
            DeviceFacts none = phone;
            none.idiom = DeviceIdiom::Unspecified;
            DeviceScope inner(none);
            EXPECT_EQ(Device::idiom(), DeviceIdiom::Unspecified);
        }
        // Leaving the inner scope must bring back the outer scope's facts, not the defaults.
        EXPECT_EQ(Device::current(), phone);
    }
    EXPECT_EQ(Device::current(), original);
}

// Only the first entry of a colon-separated list counts, and encoding and modifier are cut off:
// "en_US.UTF-8@euro" gives "en-US". "C" and "POSIX" mean English, while an empty first entry gives
// no tag.
TEST(Device, PreferredLanguageFromTheLocaleSettings) {
    const std::pair<const char*, const char*> cases[] = {
        {"zh_CN.UTF-8", "zh-CN"}, {"zh_TW:en", "zh-TW"}, {"en_US.UTF-8@euro", "en-US"}, {"de", "de"},
        {"C", "en"},              {"POSIX", "en"},       {"", ""},                      {":en", ""},
    };
    for (const auto& [locale, tag] : cases) EXPECT_EQ(Device::languageTagFromLocale(locale), tag) << locale;
    EXPECT_FALSE(Device::defaults().preferredLanguage.empty());
}

TEST(Device, ReadableWhileAnotherThreadSets) {
    DeviceFacts a, b;
    a.modelIdentifier = "iPad7,5";
    b.modelIdentifier = "iPhone11,8";
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) Device::set(i % 2 ? a : b);
    });
    for (int i = 0; i < 2000; ++i) {
        const auto id = Device::modelIdentifier();
        // The defaults are allowed because the reader may look before the writer's first set().
        // Any other text would be a torn read.
        EXPECT_TRUE(id == "iPad7,5" || id == "iPhone11,8" || id == Device::defaults().modelIdentifier) << id;
    }
    // Joined before the reset, or a late set() could leave its facts behind for later tests.
    writer.join();
    Device::reset();
}

}  // namespace
}  // namespace qvt
