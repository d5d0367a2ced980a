// Object keys and file names of recorded classes: which ones become log files or media items, and
// which are refused before they could become paths.

#include "LiveCore/Playback/QVTPlaybackResourceNames.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

TEST(QVTPlaybackResourceNamesTest, MediaKeys) {
    struct Case {
        const char* key;
        const char* room;
        std::optional<QVTPlaybackMediaKey> expected;
    };
    const Case cases[] = {
        // Ten digits of begin are seconds, thirteen are milliseconds.
        {"media/R/1_R_42_0_1700000000_5000.mp4", "R", QVTPlaybackMediaKey{"42", 1700000000000, 5000}},
        {"media/R/1_R_42_0_1700000000123_5000.m4a", "R", QVTPlaybackMediaKey{"42", 1700000000123, 5000}},
        {"media/R/_R_42_0_1_2.mp4", "R", QVTPlaybackMediaKey{"42", 1000, 2}},
        // The room may hold "_": the fields count from the end.
        {"media/a_b/9_a_b_42_0_1_2.mp4", "a_b", QVTPlaybackMediaKey{"42", 1000, 2}},
        {"media/R/1_R_42_0_1700000000.mp4", "R", std::nullopt},        // one number short
        {"media/R/1_R_42_0_1_2_3.mp4", "R", std::nullopt},             // one number too many
        {"media/R/1_R_ab_0_1_2.mp4", "R", std::nullopt},               // user not digits
        {"media/R/1_R_42_0_1_2.flv", "R", std::nullopt},               // other kind
        {"media/R/1_R_42_0_1_2.mp4.txt", "R", std::nullopt},
        {"media/R/1_S_42_0_1_2.mp4", "R", std::nullopt},               // other room in the name
        {"media/S/1_R_42_0_1_2.mp4", "R", std::nullopt},               // other room's folder
        {"media/R/x1_R_42_0_1_2.mp4", "R", std::nullopt},
        {"media/R/1_R_42__1_2.mp4", "R", std::nullopt},                // empty field
        {"media/R/1_R_42_0_99999999999_2.mp4", "R", QVTPlaybackMediaKey{"42", 99999999999000, 2}},
        // The count of characters decides the unit, leading zeros included; numbers past 64 bits fail.
        {"media/R/1_R_42_0_0000000001000_2.mp4", "R", QVTPlaybackMediaKey{"42", 1000, 2}},
        {"media/R/1_R_42_0_1_99999999999999999999.mp4", "R", std::nullopt},
        // A regex built from the room would have taken "." for any character.
        {"media/R.1/1_RX1_42_0_1_2.mp4", "R.1", std::nullopt},
        {"media//1__42_0_1_2.mp4", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto got = qvtParsePlaybackMediaKey(c.key, c.room);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        EXPECT_EQ(got->userID, c.expected->userID);
        EXPECT_EQ(got->beginTime, c.expected->beginTime);
        EXPECT_EQ(got->duration, c.expected->duration);
    }
}

TEST(QVTPlaybackResourceNamesTest, LogFileNames) {
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"R_t_1700000000123.log", 1700000000123},
        {"R_t_0.log", 0},
        {"R_t_12a.log", std::nullopt},
        {"X_t_1000.log", std::nullopt},
        {"R_t_.log", std::nullopt},
        {"R_t_1000.log.zip", std::nullopt},
        {"R_t_1000.LOG", std::nullopt},
        {"RR_t_1000.log", std::nullopt},
        {"R_t_99999999999999999999.log", std::nullopt},
    };
    for (auto [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(qvtActionLogBeginTime(name, "R"), expected);
    }
}

TEST(QVTPlaybackResourceNamesTest, ObjectKeysBecomePlainBaseNamesOrNothing) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"script/R/R_t_1.log", "R_t_1.log"},
        {"script/R/a.zip", "a.zip"},
        {"script/R/", std::nullopt},
        {"script/R/sub/a.zip", std::nullopt},
        {"script/R/../a.zip", std::nullopt},
        {"script/R/..", std::nullopt},
        {"script/R/.hidden", std::nullopt},
        {"script/R/a\\b.log", std::nullopt},
        {std::string("script/R/a\0b.log", 17), std::nullopt},
        {"script/R//etc/passwd", std::nullopt},
        {"script/S/a.zip", std::nullopt},
        {"/script/R/a.zip", std::nullopt},
        {"script/R/a b.log", std::nullopt},
    };
    for (const auto& [key, expected] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(qvtObjectBaseName(key, "script/R/"), expected);
    }
}

}  // namespace
}  // namespace qvt
