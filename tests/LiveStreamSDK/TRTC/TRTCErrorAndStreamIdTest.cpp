/*
 * Checks parts of the TRTC back-end that need no media service: the table from kit error codes to
 * texts, the static functions that read a user out of a stream id, the shared player holder, and
 * the kit's reading of encoder settings from JSON. The table and stream id tests run lists of
 * cases through static functions, while the last two look at state held by the holder or the kit.
 */
#include "LiveStreamSDK/TRTC/QVTError+TRTCLiveStream.h"
#include "LiveStreamSDK/TRTC/QVTTRTCLiveStream.h"
#include "LiveStreamSDK/TRTC/TRTCPlayer.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

TEST(TRTCErrorTableTest, CodesKeepTheKitsNumbersWithTheirTextsOrTheFallback) {
    struct Case {
        std::int64_t code;
        const char* text;
    };
    const Case cases[] = {
        {-3319, "进房参数 userID 不正确"},
        {-3320, "进房参数 userSig 不正确"},
        {-3308, "请求进房超时，请检查网络"},
        {-100013, "服务不可用。请检查：套餐包剩余分钟数是否大于0，腾讯云账号是否欠费"},
        {0, "无错误"},
        {-1, "未定义对应的错误描述"},
        {12345, "未定义对应的错误描述"},
    };
    for (const auto& c : cases) {
        const QVTError e = QVTTRTCLiveStreamErrors::tRTCLiveStreamErrorWithCode(c.code);
        EXPECT_EQ(e.domain(), "com.nimbo.QVTLiveCore.TRTCLiveStream");
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ(e.localizedDescription(), c.text) << c.code;
    }
    const auto& table = QVTTRTCLiveStreamErrors::tRTCErrorDescriptions();
    EXPECT_EQ(table.size(), 66u);
    // Both ends count, so this asks for 21 consecutive codes.
    for (std::int64_t code = -102051; code <= -102031; ++code) EXPECT_TRUE(table.contains(code)) << code;
    for (const auto& [code, text] : table) EXPECT_FALSE(text.empty()) << code;
}

TEST(TRTCStreamIdTest, UserIdsComeFromTheFirstPartOrTheSecondToLastWhenItIsBlank) {
    struct Case {
        const char* streamId;
        const char* userId;
    };
    // "_room_teacher_1" splits at the underscores into "", "room", "teacher" and "1": the first
    // part is blank, so the second to last, "teacher", is taken. In "_1" the second to last part
    // is the blank one itself, hence "".
    const Case cases[] = {
        {"123_4", "123"},         {"123_1", "123"},   {"_5_1", "5"},    {"_room_teacher_1", "teacher"},
        {"live_room_teacher_1", "live"}, {"_1", ""}, {"", ""},          {"solo", "solo"},
    };
    for (const auto& c : cases) EXPECT_EQ(QVTTRTCLiveStream::convertStreamIdtoUid(c.streamId), c.userId) << c.streamId;
}

TEST(TRTCStreamIdTest, AStreamBelongsToAKitUserOnlyWhenTheIdStartsWithThatWholeId) {
    struct Case {
        const char* streamId;
        const char* userId;
        bool belongs;
    };
    // "12_subway" starts with "12_sub" too, but no underscore follows it, so a plain prefix test
    // would be wrong.
    const Case cases[] = {
        {"12_sub", "12_sub", true},  {"12_sub_4", "12_sub", true}, {"123_sub_1", "12_sub", false},
        {"x12_sub", "12_sub", false}, {"12_subway", "12_sub", false}, {"12_sub", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVTTRTCLiveStream::streamIdBelongsToUser(c.streamId, c.userId), c.belongs) << c.streamId << " " << c.userId;
}

TEST(TRTCPlayerTest, OneHolderWhateverTheArgumentsAndItStoresNoKit) {
    auto a = TRTCPlayer::sharedInstaceWithAppId("1", "a");
    auto b = TRTCPlayer::sharedInstaceWithAppId("2", "b");
    EXPECT_EQ(a, b);
    auto kit = a->createZegoPlayerWithAppId("1", "a");
    EXPECT_EQ(kit, TRTCCloud::sharedInstance());
    EXPECT_EQ(a->liveApi, nullptr);
    // The shared kit would otherwise stay for later tests in the process.
    TRTCCloud::destroySharedIntance();
    EXPECT_TRUE(TRTCPlayer::qvt_isBlankString(" \t"));
    EXPECT_FALSE(TRTCPlayer::qvt_isBlankString("x"));
}

TEST(TRTCExperimentalAPITest, EncoderSettingsTakeNumbersThatFitAndKeepTheRest) {
    auto kit = TRTCCloud::make({});
    kit->callExperimentalAPI(R"({"api":"setVideoEncodeParamEx","params":{"videoWidth":64,"videoHeight":48.9,"videoFps":15}})");
    // None of these fits a 32-bit integer, so the values of the first call stay; there 48.9 was
    // cut to 48.
    kit->callExperimentalAPI(
        R"({"api":"setVideoEncodeParamEx","params":{"videoWidth":1e300,"videoHeight":-1e300,"videoFps":-3e9}})");
    EXPECT_EQ(kit->facts().encodeWidth, 64);
    EXPECT_EQ(kit->facts().encodeHeight, 48);
    EXPECT_EQ(kit->facts().encodeFps, 15);
}

}  // namespace
}  // namespace qvt
