/*
 * Pins down the Zego back-end's stateless mappings and its retry delay with tables of inputs and
 * expected results, with no service or clock involved. Error codes are checked for their text and
 * for the error object built from them, then the kit's own codes for how they translate into those
 * error codes. The remaining tests cover the numeric rules and the unpacking of side information,
 * whose packets are built byte by byte by a small helper. Most tables sit on the edges of a rule,
 * so moving a boundary by one fails a row.
 */
#include "LiveStreamSDK/Zego/QVTZegoLiveStreamError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

TEST(ZegoErrorTest, TextsAndDomain) {
    struct Case { std::uint64_t code; std::string_view text; };
    const Case cases[] = {
        {0, ""},
        {1, "达到最大同时播放数"},
        {4, "直播遇到严重的问题"},
        {12, "没有配置为测试环境，请调用 [setUseTestEnv:YES]"},
        {17, "房间不存在，请检查房间是否存在"},
        {18, "初始化sdk错误"},
        {21, "未知错误"},
        {22, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(QVTZegoLiveStreamError::zegoErrorDescriptionWithCode(c.code), c.text);
        const QVTError e = QVTZegoLiveStreamError::zegoLiveStreamErrorWithCode(c.code);
        EXPECT_EQ(e.domain(), "com.nimbo.QVTLiveCore.ZegoLiveStream");
        EXPECT_EQ(e.code(), static_cast<std::int64_t>(c.code));
        // The entry must hold a string even for codes 0 and 22, whose text is empty.
        EXPECT_EQ(e.userInfo().at(NSLocalizedDescriptionKey).as_string(), c.text);
    }
}

TEST(ZegoErrorTest, KitStopAndLoginCodesMap) {
    struct Case { std::int64_t kit; std::uint64_t stop; std::uint64_t login; };
    // Each row gives one kit code and its result under both mappings, with 21 as the fallback. The
    // same number can mean different things: 1042 is 14 as a login code but 21 as a stop code.
    const Case cases[] = {
        {-2, 21, 13}, {-1, 21, 12}, {0, 21, 21}, {1, 2, 21}, {2, 3, 21}, {3, 4, 21}, {10, 11, 21}, {11, 21, 21},
        {1042, 21, 14}, {4131, 21, 15}, {1048677, 21, 16}, {1048680, 21, 17}, {5, 6, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kit);
        EXPECT_EQ(QVTZegoLiveStreamError::codeForZegoStopCode(c.kit), c.stop);
        // The error built straight from a kit code follows the stop mapping, so login failures
        // must go through codeForZegoLoginCode to keep their meaning.
        EXPECT_EQ(QVTZegoLiveStreamError::zegoLiveStreamErrorWithZegoErrorCode(c.kit).code(),
                  static_cast<std::int64_t>(c.stop));
        EXPECT_EQ(QVTZegoLiveStreamError::codeForZegoLoginCode(c.kit), c.login);
    }
    // The kit passes login codes unsigned: 4294967295 is -1 read as signed 32-bit.
    EXPECT_EQ(QVTZegoLiveStreamError::codeForZegoLoginCode(static_cast<std::int32_t>(4294967295u)), 12u);
}

TEST(ZegoRulesTest, QualityGradesRetryDelaysAndChannelCounts) {
    const std::pair<std::int64_t, std::uint64_t> grades[] = {{-1, 0}, {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}};
    for (auto [kit, ours] : grades) EXPECT_EQ(qvtNetQualityWithZegoQuality(kit), ours) << kit;

    // The delay keeps its position between calls, so one object serves the whole loop; it climbs
    // to 8 and stays there.
    QVTZegoRetryDelay delay;
    std::vector<std::uint64_t> seen;
    for (int i = 0; i < 8; ++i) seen.push_back(delay.next());
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2, 4, 6, 8, 8, 8, 8}));

    // The rows bracket each change of rule: 13 streams still give 20 channels, 14 give 14 + 20 =
    // 34, 53 give 73, 54 give 54, and 101 falls back to the 60 used for none.
    const std::pair<std::uint64_t, std::int64_t> counts[] = {{0, 60},  {1, 20},  {13, 20}, {14, 34},
                                                             {53, 73}, {54, 54}, {100, 100}, {101, 60}};
    for (auto [streams, channels] : counts) EXPECT_EQ(qvtZegoPlayChannelCount(streams), channels) << streams;
}

// Writes the type as four bytes, highest first, then the body unchanged: 1001 becomes 00 00 03 E9.
std::string packet(std::uint32_t type, std::string_view body) {
    std::string p;
    p.push_back(static_cast<char>(type >> 24));
    p.push_back(static_cast<char>(type >> 16));
    p.push_back(static_cast<char>(type >> 8));
    p.push_back(static_cast<char>(type));
    p.append(body);
    return p;
}

TEST(ZegoRulesTest, SideInfoPacketsAreUnpackedBoundsCheckedAndFiltered) {
    const std::string message = R"({"api":"addStream","streamUrl":"a_1"})";
    struct Case { std::string name; std::string packet; std::optional<std::string> payload; std::int64_t code = 0; };
    // With type 7 the payload starts at byte 5, so the "x" is dropped and an empty body is too
    // short; with type 1001 an empty body reaches the JSON check instead. The two-byte row passes
    // its length because a zero byte would otherwise end the string.
    const std::vector<Case> cases = {
        {"type 1001 from byte 4", packet(1001, message), message},
        {"type 1002 carries nothing", packet(1002, message), std::nullopt, QVTZegoSideInfoErrorNothing},
        {"other types skip byte 4", packet(7, "x" + message), message},
        {"other types without the skipped byte", packet(7, ""), std::nullopt, QVTZegoSideInfoErrorShort},
        {"shorter than the type", std::string("\x00\x00", 2), std::nullopt, QVTZegoSideInfoErrorShort},
        {"empty", std::string(), std::nullopt, QVTZegoSideInfoErrorShort},
        {"not JSON", packet(1001, "hello"), std::nullopt, QVTZegoSideInfoErrorNotJSON},
        {"nothing after the type", packet(1001, ""), std::nullopt, QVTZegoSideInfoErrorNotJSON},
        {"JSON without api", packet(1001, R"({"cmd":"x"})"), std::nullopt, QVTZegoSideInfoErrorNoApi},
        {"unknown api", packet(1001, R"({"api":"formatDisk"})"), std::nullopt, QVTZegoSideInfoErrorUnknownApi},
        {"api not text", packet(1001, R"({"api":7})"), std::nullopt, QVTZegoSideInfoErrorNoApi},
        {"array", packet(1001, R"(["addStream"])"), std::nullopt, QVTZegoSideInfoErrorNotAnObject},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto payload = qvtZegoSideInfoPayload(c.packet);
        // Stops the test on a mismatch, since the lines below read either the payload or the error
        // depending on this outcome.
        ASSERT_EQ(static_cast<bool>(payload), c.payload.has_value());
        if (c.payload) {
            EXPECT_EQ(*payload, *c.payload);
            continue;
        }
        EXPECT_EQ(payload.error()->domain(), kQVTZegoSideInfoErrorDomain);
        EXPECT_EQ(payload.error()->code(), c.code);
    }
}

}  // namespace
}  // namespace qvt
