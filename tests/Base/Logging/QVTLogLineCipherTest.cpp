/*
 * Checks the record format of enciphered logs and how it behaves inside the file logger. A record
 * is a four-byte length followed by the zero-padded line in AES-128 blocks. The first tests call
 * the cipher directly, for sizes, key handling and exact bytes; the later ones register it as a
 * file set's encrypt block, write lines, flush, and compare or decipher the files. The key may
 * come from a process setting, so the fixtures that touch it reset it afterwards.
 */
#include "Base/Core/Settings.h"
#include "Base/Logging/QVTFileLogger.h"
#include "Base/Logging/QVTLogLineCipher.h"
#include "Base/Logging/QVTLogger.h"
#include "LogTestSupport.h"
#include "Platform/Runtime/Problems.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

using namespace qvt::testing;

// A record is 4 bytes plus the line rounded up to a multiple of 16: 17 bytes give 4 + 32 = 36, and
// 300 give 4 + 304 = 308. A line of exactly 16 gets no extra block, and an empty line gives no
// record.
struct SizeCase {
    std::size_t lineBytes;
    std::size_t recordBytes;
};

class CipherRecordSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CipherRecordSize, LengthPrefixThenPaddedBlocks) {
    QVTLogLineCipher cipher("0123456789abcdef");
    const std::string record = cipher.encrypt(std::string(GetParam().lineBytes, 'a'));
    ASSERT_EQ(record.size(), GetParam().recordBytes);
    // An empty record has no length prefix to read.
    if (record.empty()) return;
    const auto* p = reinterpret_cast<const unsigned char*>(record.data());
    // The prefix is big-endian and does not count itself: a 36-byte record starts with 00 00 00
    // 20, which is 32.
    const std::size_t len = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | p[3];
    EXPECT_EQ(len, record.size() - 4);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CipherRecordSize,
                         ::testing::Values(SizeCase{0, 0}, SizeCase{4, 20}, SizeCase{15, 20}, SizeCase{16, 20},
                                           SizeCase{17, 36}, SizeCase{300, 308}));

TEST(QVTLogLineCipher, KeyTextIsCutOrZeroFilledToSixteenBytes) {
    QVTLogLineCipher shortKey("abc");
    // The remaining thirteen bytes are zero by aggregate initialisation, matching the fill of a
    // short key.
    std::array<unsigned char, 16> expected{'a', 'b', 'c'};
    EXPECT_EQ(shortKey.key(), expected);
    QVTLogLineCipher longKey("0123456789abcdefTAIL");
    EXPECT_EQ(std::string(longKey.key().begin(), longKey.key().end()), "0123456789abcdef");
}

std::string hexOf(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // Taking each byte as unsigned keeps values above 127 from becoming negative indexes: 0xd0
    // gives 'd' and then '0'.
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// Records made by the openssl command line (enc -aes-128-ecb -nopad) from the zero-padded lines.
TEST(QVTLogLineCipher, RecordsMatchTheServiceFormatByteForByte) {
    QVTLogLineCipher cipher("0123456789abcdef");
    // Four bytes pad to one block, so the prefix is 0x10; the eighteen bytes of the next line need
    // two, so it is 0x20.
    EXPECT_EQ(hexOf(cipher.encrypt("abc\n")), "00000010d0a3271b2ae58df12cf3dcf5ddb04180");
    EXPECT_EQ(hexOf(cipher.encrypt("seventeen bytes!!\n")),
              "00000020be80c9c4dd3b632b61c6a5ec0e62b8a374654cf28a3919b06519a4b1856116da");
    // One context serves call after call: the same line gives the same record every time.
    EXPECT_EQ(cipher.encrypt("abc\n"), cipher.encrypt("abc\n"));
}

// Resets the key setting after every test, so a key set by one does not serve the next.
class EncipheredFileTest : public ClockTest {
protected:
    FreshLogger fresh;
    TempDir scratch;
    void TearDown() override { Settings::reset(QVTLogLineCipher::kKeySetting); }
};

TEST_F(EncipheredFileTest, OpensslDeciphersEveryRecordBackToTheLines) {
    Settings::set(QVTLogLineCipher::kKeySetting, "k3y-from-setting");
    auto cipher = QVTLogLineCipher::fromSettings();
    const std::string path = "Library/Caches/Enc";
    fresh.logger->AddLogInfoWithPath(path, 86400, 1 << 20, 5, QVTLogLineCipher::blockFor(cipher));
    // The second entry brings its own newline and fills one block exactly; the others get theirs
    // from the logger. The set also has a line of several blocks and one with multi-byte
    // characters.
    const std::vector<std::string> lines = {"abc", "exactly sixteen\n", "seventeen bytes!!", "中文 line",
                                            std::string(100, 'z')};
    for (const auto& l : lines) {
        fresh.logger->log(true, kLogLevelAll, kLogFlagInfo, 1, __FILE__, __func__, __LINE__, {}, l);
    }
    fresh.logger->flush();
    const auto files = fresh.logger->getLogFilesWithPath(path);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(readFile(files[0]).find("abc"), std::string::npos);

    // The key is built from the text rather than taken from the cipher, so deciphering succeeds
    // only if the setting really supplied it.
    std::array<unsigned char, 16> key{};
    const std::string keyText = "k3y-from-setting";
    std::copy(keyText.begin(), keyText.end(), key.begin());
    EXPECT_EQ(decipherLogFile(files[0], key, scratch),
              (std::vector<std::string>{"abc\n", "exactly sixteen\n", "seventeen bytes!!\n", "中文 line\n",
                                        std::string(100, 'z') + "\n"}));
}

TEST_F(EncipheredFileTest, DefaultKeyWhenNoSetting) {
    Settings::reset(QVTLogLineCipher::kKeySetting);
    auto cipher = QVTLogLineCipher::fromSettings();
    QVTLogLineCipher expected(QVTLogLineCipher::defaultKeyText());
    EXPECT_EQ(cipher->key(), expected.key());
}

// PrintTo makes gtest describe a case by its name alone, without the key text.
struct KeySettingCase {
    const char* name;
    std::string value;
    bool accepted;
    friend void PrintTo(const KeySettingCase& c, std::ostream* os) { *os << c.name; }
};

class KeySettingLength : public ::testing::TestWithParam<KeySettingCase> {
protected:
    std::vector<std::string> problems;
    void SetUp() override {
        // The handler captures this, so TearDown() must remove it before the fixture is destroyed.
        setProblemHandler([this](const std::string& text) { problems.push_back(text); });
    }
    void TearDown() override {
        setProblemHandler({});
        Settings::reset(QVTLogLineCipher::kKeySetting);
    }
};

// A key of the wrong length is refused as a whole: the default serves, and the report names the
// setting and the length, never the value.
TEST_P(KeySettingLength, OnlySixteenBytesAreTaken) {
    const auto& c = GetParam();
    Settings::set(QVTLogLineCipher::kKeySetting, c.value);
    const auto cipher = QVTLogLineCipher::fromSettings();
    // A refused value is not cut or filled, unlike the text given to the constructor directly.
    const std::string expectedText = c.accepted ? c.value : QVTLogLineCipher::defaultKeyText();
    EXPECT_EQ(std::string(cipher->key().begin(), cipher->key().end()), expectedText);
    // The records are the ones the expected key gives, byte for byte.
    EXPECT_EQ(cipher->encrypt("abc\n"), QVTLogLineCipher(expectedText).encrypt("abc\n"));
    if (c.accepted) {
        EXPECT_TRUE(problems.empty());
        return;
    }
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(QVTLogLineCipher::kKeySetting), std::string::npos) << problems[0];
    // The leading space ties the match to the whole number, so a report of 14 bytes would not pass
    // for 4.
    EXPECT_NE(problems[0].find(" " + std::to_string(c.value.size()) + " bytes"), std::string::npos) << problems[0];
    // The empty value is left out because an empty string is found in every text.
    if (!c.value.empty()) EXPECT_EQ(problems[0].find(c.value), std::string::npos) << problems[0];
}

INSTANTIATE_TEST_SUITE_P(Lengths, KeySettingLength,
                         ::testing::Values(KeySettingCase{"Short", "s3cr", false},
                                           KeySettingCase{"Sixteen", "k3y-from-setting", true},
                                           KeySettingCase{"Long", "k3y-from-setting-and-more", false},
                                           KeySettingCase{"Empty", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EncipheredFileTest, SizeRollCountsRecordBytes) {
    auto cipher = std::make_shared<QVTLogLineCipher>("0123456789abcdef");
    const std::string path = "Library/Caches/Enc";
    // The limit applies to what is written to disk. The three plain lines are 12 bytes together
    // and would never reach 40, while each record takes 20.
    fresh.logger->AddLogInfoWithPath(path, 86400, 40, 5, QVTLogLineCipher::blockFor(cipher));
    for (int i = 0; i < 3; ++i) {
        fresh.logger->log(true, kLogLevelAll, kLogFlagInfo, 1, __FILE__, __func__, __LINE__, {}, "abc");
    }
    fresh.logger->flush();
    const auto files = fresh.logger->getLogFilesWithPath(path);
    ASSERT_EQ(files.size(), 2u);  // 20 + 20 bytes reach 40
    EXPECT_EQ(readFile(files[1]).size(), 40u);
    EXPECT_EQ(readFile(files[0]).size(), 20u);
    // Every file splits into whole records on its own.
    EXPECT_EQ(decipherLogFile(files[1], cipher->key(), scratch), (std::vector<std::string>{"abc\n", "abc\n"}));
}

// Lines are enciphered in batches in the writer; the file must hold exactly the records the
// per-line form gives, across batch boundaries, size rolls and a flush in the middle.
TEST_F(EncipheredFileTest, BatchedFileHoldsExactlyThePerLineRecords) {
    auto cipher = std::make_shared<QVTLogLineCipher>("0123456789abcdef");
    const std::string path = "Library/Caches/Enc";
    // The limit is far above what is written, so everything stays in one file and can be compared
    // with one string.
    fresh.logger->AddLogInfoWithPath(path, 86400, 1 << 30, 5, QVTLogLineCipher::blockFor(cipher));
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        // Lengths 1..63 cover every padding; 3000 lines pass the batch size several times.
        const std::string text = std::to_string(i) + std::string(static_cast<std::size_t>(i % 61), 'q');
        fresh.logger->log(true, kLogLevelAll, kLogFlagInfo, 1, __FILE__, __func__, __LINE__, {}, text);
        // The logger adds the missing newline before enciphering, so the expected record must
        // include it.
        expected += cipher->encrypt(text + "\n");
        // Forces out a batch that may be partly filled; the records on both sides must still join
        // without gap or repeat.
        if (i == 1500) fresh.logger->flush();
    }
    fresh.logger->flush();
    const auto files = fresh.logger->getLogFilesWithPath(path);
    ASSERT_EQ(files.size(), 1u);
    // Compared as a bool, so a mismatch does not print the whole binary content.
    EXPECT_TRUE(readFile(files[0]) == expected);
}

// The file must have mode 0600, and the directories made on the way 0700, the intermediate one as
// well as the last.
TEST_F(EncipheredFileTest, FilesAreTheOwnersOnly) {
    const std::string path = "Library/Caches/Private/Enc";
    fresh.logger->AddLogInfoWithPath(path, 86400, 1 << 20, 5,
                                     QVTLogLineCipher::blockFor(std::make_shared<QVTLogLineCipher>("k")));
    fresh.logger->log(true, kLogLevelAll, kLogFlagInfo, 1, __FILE__, __func__, __LINE__, {}, "line");
    fresh.logger->flush();
    const auto files = fresh.logger->getLogFilesWithPath(path);
    ASSERT_EQ(files.size(), 1u);
    namespace fs = std::filesystem;
    // Masking with perms::all leaves just the read, write and execute bits to compare.
    EXPECT_EQ(fs::status(files[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(fs::path(files[0]).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(fs::path(files[0]).parent_path().parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
}

}  // namespace
}  // namespace qvt
