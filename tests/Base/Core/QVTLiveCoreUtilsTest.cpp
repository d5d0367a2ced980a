/*
 * Holds the conversion helpers, setting tables and log-folder lookups to exact values, largely by
 * tables of input and expected output. Codes outside a table are included, since the conversions
 * differ in their fallback: zero, an empty text, no value or a default environment. Some tests
 * change state that outlives them, such as settings, the main bundle and files in the caches
 * folder, and put it back or delete it before they end.
 */
#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/Core/QVTJoinDeviceType.h"
#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/Settings.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Device.h"
#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace qvt {
namespace {

TEST(ServiceType, ExactWordsOnly) {
    EXPECT_EQ(QVTLiveCoreUtils::serviceTypeFromStringType("zego"), 1u);
    EXPECT_EQ(QVTLiveCoreUtils::serviceTypeFromStringType("trtc"), 2u);
    EXPECT_EQ(QVTLiveCoreUtils::serviceTypeFromStringType(std::string("zundra")), 3u);
    // Case and surrounding spaces count, so near misses give 0 just as an unknown name does.
    for (const char* other : {"TRTC", "agora", "", " trtc", "zego "})
        EXPECT_EQ(QVTLiveCoreUtils::serviceTypeFromStringType(other), 0u) << other;
    EXPECT_EQ(QVTLiveCoreUtils::serviceTypeFromStringType(boost::json::value("trtc")), 2u);
    // The number 2 is what trtc maps to, yet as input it is not a text and gives 0.
    EXPECT_EQ(QVTLiveCoreUtils::serviceTypeFromStringType(boost::json::value(2)), 0u);
    EXPECT_EQ(QVTLiveCoreUtils::serviceTypeFromStringType(boost::json::value(nullptr)), 0u);
    EXPECT_EQ(QVTLiveCoreUtils::serviceTypeFromStringType(std::optional<std::string>()), 0u);
}

struct NumberToText {
    std::uint64_t in;
    const char* serviceType;
    const char* classStatus;
    const char* classType;
    std::optional<std::string> env;
};

TEST(Conversions, NumbersToTheWordsTheServiceExpects) {
    const NumberToText cases[] = {
        {0, "", "", "", "online"},
        {1, "zego", "1", "3", "preonline"},
        {2, "trtc", "2", "4", "test"},
        {3, "zundra", "3", "", "develop"},
        {4, "", "", "", std::nullopt},
        {5, "", "", "2", std::nullopt},
        {6, "", "", "1000", std::nullopt},
        {7, "", "", "", std::nullopt},
    };
    // One input runs through four separate conversions. Outside its range the environment gives no
    // value, while the other three give an empty text.
    for (const auto& c : cases) {
        EXPECT_EQ(QVTLiveCoreUtils::stringServiceTypeFormServiceType(c.in), c.serviceType) << c.in;
        EXPECT_EQ(QVTLiveCoreUtils::stringFromClassStatus(c.in), c.classStatus) << c.in;
        EXPECT_EQ(QVTLiveCoreUtils::stringClassTypeWithQVTClassType(c.in), c.classType) << c.in;
        EXPECT_EQ(QVTLiveCoreUtils::stringEnvTypeWithQVTEnvType(c.in), c.env) << c.in;
    }
}

TEST(Conversions, ClassModeAndLessonType) {
    const std::pair<std::uint64_t, std::uint64_t> modes[] = {{0, 0}, {1, 0}, {2, 7}, {3, 9}, {4, 9},
                                                             {5, 2}, {6, 1000}, {7, 0}, {99, 0}};
    for (const auto& [room, mode] : modes) {
        EXPECT_EQ(QVTLiveCoreUtils::classModeTransformFromRoomType(room, false), mode) << room;
        // With the flag set the room type no longer matters and the mode is 1.
        EXPECT_EQ(QVTLiveCoreUtils::classModeTransformFromRoomType(room, true), 1u) << room;
    }
    // A room type without a lesson type of its own gives 0, at 3 and 6 as well as at 8.
    const std::pair<std::uint64_t, std::uint64_t> lessons[] = {{0, 0}, {1, 3}, {2, 4}, {3, 0}, {6, 0}, {7, 9}, {8, 0}};
    for (const auto& [room, lesson] : lessons) EXPECT_EQ(QVTLiveCoreUtils::doodleLessonTypeFromRoomType(room), lesson);
}

TEST(Conversions, ReachabilityToReportStatus) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {{-1, 1}, {0, 2}, {1, 4}, {2, 3}, {3, 0}, {-2, 0}};
    // Both functions answer to one table, so they have to change together. The codes do not run in
    // step: 1 becomes 4 while 2 becomes 3, and the unknown 3 and -2 give 0.
    for (const auto& [net, report] : cases) {
        EXPECT_EQ(QVTLiveCoreUtils::reachabilityStatusFromNetStatus(net), report);
        EXPECT_EQ(QVTLiveCoreUtils::reachabilityStatusFromAFNStatus(net), report);
    }
}

TEST(Conversions, DeviceTypeFollowsTheIdiom) {
    const std::pair<DeviceIdiom, std::uint64_t> cases[] = {
        {DeviceIdiom::Pad, 3}, {DeviceIdiom::Phone, 4}, {DeviceIdiom::Unspecified, 4}, {DeviceIdiom::Other, 0}};
    for (const auto& [idiom, type] : cases) {
        DeviceFacts facts;
        facts.idiom = idiom;
        DeviceScope scope(facts);
        EXPECT_EQ(QVTLiveCoreUtils::getCurrentDeviceType(), type);
        EXPECT_EQ(QVTLiveCoreUtils::getCurrentDeviceTypeNumber(), static_cast<std::int64_t>(type));
        EXPECT_EQ(QVTLiveCoreUtils::isPad(), idiom == DeviceIdiom::Pad);
    }
}

TEST(Conversions, EnvironmentNumbering) {
    EXPECT_EQ(QVTCoreEnvFromHostEnv(0), QVTCoreEnvDevelopment);
    EXPECT_EQ(QVTCoreEnvFromHostEnv(3), QVTCoreEnvProduction);
    // 9 is no environment number; the answer falls back to production.
    EXPECT_EQ(QVTCoreEnvFromHostEnv(9), QVTCoreEnvProduction);
}

// Exactly two parts around one * are needed, otherwise the size is zero. Each part gives its
// leading number, raised to the next even one when odd: 15fps*9 reads as 15 and 9 and becomes 16
// by 10, while abc reads as 0. Digits beyond the 64-bit range stop at LLONG_MAX.
TEST(VideoResolution, EvenSidesFromTwoParts) {
    const std::pair<std::optional<std::string>, CGSize> cases[] = {
        {"640*480", {640, 480}}, {"641*361", {642, 362}}, {"640x480", {0, 0}}, {"640*480*2", {0, 0}},
        {" ", {0, 0}},           {std::nullopt, {0, 0}},   {"*", {0, 0}},      {" 320 *abc", {320, 0}},
        {"15fps*9", {16, 10}},   {"99999999999999999999*2", {static_cast<CGFloat>(LLONG_MAX), 2}},
    };
    for (const auto& [text, size] : cases)
        EXPECT_EQ(QVTLiveCoreUtils::sizeVideoResolutionWithStringVideoResolution(text), size) << text.value_or("(none)");
}

TEST(Versions, SdkAndHostApp) {
    EXPECT_EQ(QVTLiveCoreUtils::getSDKVersion(), Bundle::framework().shortVersion);
    // The main bundle is replaced only for the check below and reset straight after it, so later
    // tests do not see this host.
    Bundle::setMain(BundleInfo{"com.example.host", "Host", "3.2.1", "77"});
    EXPECT_EQ(QVTLiveCoreUtils::getAppVersion(), "3.2.1");
    Bundle::resetMain();
    EXPECT_TRUE(std::regex_match(QVTLiveCoreUtils::traceId(), std::regex(R"(ios_[0-9.]+_[0-9]{1,10})")));
}

TEST(Dates, NoneForAMissingMoment) {
    EXPECT_EQ(QVTLiveCoreUtils::stringDate(std::nullopt, "yyyy"), std::nullopt);
    // This moment falls in mid-November 2023, so the year is the same in every time zone.
    EXPECT_EQ(QVTLiveCoreUtils::stringDate(1700000000.0, "yyyy"), "2023");
}

TEST(SettingTables, BuiltInDefaultsGiveWayToSettings) {
    EXPECT_EQ(kQVTAPIHost[QVTCoreEnvTest], std::string(kQVTAPIHost.defaultValue(QVTCoreEnvTest)));
    // Index 4 lies past the last environment and gives an empty text.
    EXPECT_EQ(kQVTAPIHost[4], "");
    // The plain key reaches index 0, while index 3 takes the key with its own suffix over the
    // plain one.
    Settings::set("APIHost", "http://127.0.0.1:9000");
    Settings::set("APIHost_3", "http://127.0.0.1:9003");
    EXPECT_EQ(kQVTAPIHost[0], "http://127.0.0.1:9000");
    EXPECT_EQ(kQVTAPIHost[3], "http://127.0.0.1:9003");
    Settings::reset("APIHost");
    Settings::reset("APIHost_3");

    // Copied before the override, so the value after the reset can be compared with it.
    const std::string builtIn = kQVTAPISecretKey;
    EXPECT_EQ(builtIn.size(), 32u);
    Settings::set("APISecretKey", "from-deployment");
    EXPECT_EQ(kQVTAPISecretKey.value(), "from-deployment");
    Settings::reset("APISecretKey");
    EXPECT_EQ(kQVTAPISecretKey.value(), builtIn);
    EXPECT_EQ(kQVTOssAppKey[1].size(), 23u);
}

TEST(SettingTables, SharedHostsAndAppIds) {
    EXPECT_EQ(kQVTDataReportServerHost[0], kQVTDataReportServerHost[1]);
    EXPECT_EQ(kQVTDataReportServerHost[2], kQVTDataReportServerHost[3]);
    EXPECT_NE(kQVTDataReportServerHost[0], kQVTDataReportServerHost[2]);
    EXPECT_EQ(kQVTXOLReportServerHost[0].find("://"), std::string::npos);
    EXPECT_EQ(kQVTOssPlaybackAppId[0], "2003");
    EXPECT_EQ(kQVTOssPlaybackAppId[3], "2002");
    EXPECT_EQ(kQVTOssLogAppId[2], "2001");
    EXPECT_EQ(kQVTAPIPointPath, "interaction/point");
}

TEST(LogFolders, SnapshotsOfMatchingEntries) {
    const auto caches = AppFolders::caches();
    // Leftovers from an earlier run would show up in the lists, so the folder is cleared first;
    // with nothing there, the lookups give empty lists.
    std::filesystem::remove_all(caches);
    EXPECT_TRUE(QVTLiveCoreUtils::getAllTRTCLogPath().empty());
    EXPECT_TRUE(QVTLiveCoreUtils::getZegoPath().empty());

    const auto trtc = QVTLiveCoreUtils::getTRTCLogpath();
    ASSERT_TRUE(trtc);
    // Asking for the path also creates the folder, which was removed above.
    EXPECT_TRUE(std::filesystem::is_directory(*trtc));
    // Written in reverse order, while the expected list is sorted by name.
    std::ofstream(*trtc / "b.log") << "x";
    std::ofstream(*trtc / "a.log") << "x";
    EXPECT_EQ(QVTLiveCoreUtils::getAllTRTCLogPath(),
              (std::vector<std::string>{(*trtc / "a.log").string(), (*trtc / "b.log").string()}));

    const auto zego = caches / "ZegoLogs";
    std::filesystem::create_directories(zego);
    // Just one of the three fits: the second has the right start but the wrong extension, the
    // third the reverse.
    for (const char* name : {"zegoavlog1.txt", "zegoavlog2.log", "other.txt"}) std::ofstream(zego / name) << "x";
    EXPECT_EQ(QVTLiveCoreUtils::getZegoPath(), std::vector<std::string>{(zego / "zegoavlog1.txt").string()});

    const auto rtc = QVTLiveCoreUtils::getXOLRtcLogpath();
    ASSERT_TRUE(rtc);
    std::ofstream(*rtc / "XolMedia_1.log") << "x";
    std::ofstream(*rtc / "other.log") << "x";
    EXPECT_EQ(QVTLiveCoreUtils::getAllXOLRtcLogPath(), std::vector<std::string>{(*rtc / "XolMedia_1.log").string()});
    std::ofstream(caches / "agorasdk.log") << "x";
    EXPECT_EQ(QVTLiveCoreUtils::getAgoraPath(), std::vector<std::string>{(caches / "agorasdk.log").string()});
    std::filesystem::remove_all(caches);
}

// Both channels announce the device by this one rule: the model first, the idiom only when the
// model names neither kind (the Linux machine's architecture).
TEST(JoinDeviceTypeTest, ModelFirstThenIdiom) {
    // iPad7,5 gives 7 even with the phone idiom, and iPod counts with iPhone as 6. x86_64 and an
    // empty model name neither kind, so there the idiom decides.
    const struct {
        const char* model;
        DeviceIdiom idiom;
        std::uint64_t device;
    } cases[] = {
        {"iPad7,5", DeviceIdiom::Phone, 7}, {"iPhone10,3", DeviceIdiom::Pad, 6}, {"iPod9,1", DeviceIdiom::Pad, 6},
        {"x86_64", DeviceIdiom::Pad, 7},    {"x86_64", DeviceIdiom::Phone, 6},   {"", DeviceIdiom::Phone, 6},
    };
    for (const auto& c : cases) {
        DeviceFacts facts = Device::defaults();
        facts.modelIdentifier = c.model;
        facts.idiom = c.idiom;
        DeviceScope scope(facts);
        EXPECT_EQ(QVTJoinDeviceType(), c.device) << c.model;
    }
}

}  // namespace
}  // namespace qvt
