/*
 * Pins down the pure conversions of the Zundra back-end as tables of input and expected result,
 * with no engine, service or clock involved. One half turns engine errors, connection reasons and
 * local device errors into the kit's own codes and texts; the other takes user ids and table keys
 * out of stream ids. The code tables run on to values just outside the known range to fix what
 * unknown input gives: 42 for engine errors and connection reasons, but no code at all for local
 * device errors.
 */
#include "LiveStreamSDK/Zundra/QVTZundraLiveStreamError.h"
#include "LiveStreamSDK/Zundra/QVTZundraStreamIds.h"

#include <gtest/gtest.h>

#include <string>

namespace qvt {
namespace {

TEST(ZundraErrorTest, TextsAndDomain) {
    struct Case { std::uint64_t code; std::string_view text; };
    // Codes 0 and 43 lie outside the described range and get an empty text, which differs from 42,
    // whose text says that no description is defined.
    const Case cases[] = {
        {0, ""}, {1, "无效token"}, {13, "本地开启推流出错"}, {14, "本地停止推流出错"}, {15, "加入channel出错"},
        {41, "音频编码失败"}, {42, "未定义对应的错误描述"}, {43, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(QVTZundraLiveStreamError::zundraErrorDescriptionWithCode(c.code), c.text);
        const QVTError e = QVTZundraLiveStreamError::zundraLiveStreamErrorWithCode(c.code);
        EXPECT_EQ(e.domain(), "com.nimbo.QVTLiveCore.ZundraLiveStream");
        EXPECT_EQ(e.code(), static_cast<std::int64_t>(c.code));
        // The description key must be present even when its text is empty, because at fails on a
        // missing key.
        EXPECT_EQ(e.userInfo().at(NSLocalizedDescriptionKey).as_string(), c.text);
    }
}

TEST(ZundraErrorTest, EngineCodesMapWithTheirDeviceKinds) {
    struct Case { std::int64_t engine; std::uint64_t code; std::int64_t kind; };
    // Engine code 3 has no counterpart, so from 4 on the codes are one lower: 4 gives 3 and 13
    // gives 12. Kind 1 belongs to engine code 6 and kind 2 to 4, 12 and 13; the rest, unknown
    // codes included, have kind 0.
    const Case cases[] = {
        {-1, 42, 0}, {0, 42, 0}, {1, 1, 0},  {2, 2, 0},  {3, 42, 0}, {4, 3, 2},  {5, 4, 0},  {6, 5, 1},
        {7, 6, 0},   {8, 7, 0},  {9, 8, 0},  {10, 9, 0}, {11, 10, 0}, {12, 11, 2}, {13, 12, 2}, {14, 42, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine);
        EXPECT_EQ(QVTZundraLiveStreamError::codeForEngineErrorCode(c.engine), c.code);
        EXPECT_EQ(QVTZundraLiveStreamError::zundraLiveStreamErrorWithErrorCode(c.engine).code(),
                  static_cast<std::int64_t>(c.code));
        EXPECT_EQ(qvtZundraEngineFailure(c.engine), (QVTZundraDeviceFailure{c.kind, c.code}));
    }
}

TEST(ZundraErrorTest, ConnectionReasonsAndLocalDeviceErrorsMap) {
    // Reasons 2 to 7 give 20 to 25 and 10 to 14 give 26 to 30. Between them, 8 and 9 give 1 and 2,
    // the same codes as engine errors 1 and 2, so the owner hears one code on either path.
    const std::pair<std::uint64_t, std::uint64_t> reasons[] = {
        {0, 42}, {1, 42}, {2, 20}, {3, 21}, {4, 22}, {5, 23}, {6, 24}, {7, 25},
        {8, 1},  {9, 2},  {10, 26}, {11, 27}, {12, 28}, {13, 29}, {14, 30}, {15, 42},
    };
    for (auto [reason, code] : reasons) {
        EXPECT_EQ(QVTZundraLiveStreamError::codeForConnectionReason(reason), code) << reason;
        EXPECT_EQ(QVTZundraLiveStreamError::zundraLiveNetworkErrorWithErrorCode(reason).code(),
                  static_cast<std::int64_t>(code));
    }
    struct Local { std::uint64_t error; std::optional<std::uint64_t> video, audio; };
    // An empty result means there is nothing to report. Error 2 has a code for audio only, and 6
    // is ignored where the tables above would answer 42.
    const Local locals[] = {
        {0, {}, {}}, {1, 42, 42}, {2, {}, 38}, {3, 35, 39}, {4, 36, 40}, {5, 37, 41}, {6, {}, {}},
    };
    for (const auto& l : locals) {
        EXPECT_EQ(qvtZundraLocalVideoErrorCode(l.error), l.video) << l.error;
        EXPECT_EQ(qvtZundraLocalAudioErrorCode(l.error), l.audio) << l.error;
    }
}

TEST(ZundraStreamIdTest, UserIdsKeysAndAudioOwners) {
    struct Case { std::string id; std::string uid; };
    // A user in front of a colon is taken first, as in 77:x:y. In app_room_1001_1 it is the part
    // before the last underscore, and in 1001sub_0_2 the text before sub. An id with nothing in
    // that place gives an empty user.
    const Case cases[] = {
        {"app_room_1001_1", "1001"},
        {"1001:app_room_1001_1", "1001"},
        {"77:x:y", "77"},
        {"1001sub_0_2", "1001"},
        {"1001", "1001"},
        {"a_b", "a"},
        {"_1", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(qvtZundraStreamId2Uid(c.id), c.uid) << c.id;

    // The bare id and the id with its user in front name one entry.
    EXPECT_EQ(qvtZundraStreamKey("1001", "app_room_1001_1").key, "1001:app_room_1001_1");
    // A user already in front is not added a second time.
    EXPECT_EQ(qvtZundraStreamKey("1001", "1001:app_room_1001_1").key, "1001:app_room_1001_1");
    EXPECT_EQ(qvtZundraStreamKey("1001", "1001:app_room_1001_1").streamId, "app_room_1001_1");
    EXPECT_EQ(qvtZundraStreamKey("1001", "app_room_1001_1").streamId, "app_room_1001_1");

    EXPECT_EQ(qvtZundraUidNumber("1001"), 1001u);
    EXPECT_EQ(qvtZundraUidNumber("0042"), 42u);
    // One wrong character rejects the whole id instead of giving 12.
    EXPECT_EQ(qvtZundraUidNumber("12a"), std::nullopt);
    EXPECT_EQ(qvtZundraUidNumber(""), std::nullopt);

    EXPECT_TRUE(qvtZundraStreamCarriesNoAudio("app_room_1001_4"));
    EXPECT_TRUE(qvtZundraStreamCarriesNoAudio("1001sub_0_2"));
    EXPECT_FALSE(qvtZundraStreamCarriesNoAudio("app_room_1001_1"));
    // The ending counts only after an underscore, so a bare 4 is not taken for a stream without
    // audio.
    EXPECT_FALSE(qvtZundraStreamCarriesNoAudio("4"));
}

}  // namespace
}  // namespace qvt
