// Reading an enciphered log back: what the cipher wrote comes back line for line; damage stops the
// read at the last whole record and says where.

#include "Base/Logging/QVTLogLineCipher.h"
#include "Base/Logging/QVTLogReader.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Builds the content of an enciphered file in memory, one record after another. The default key is
// shorter than sixteen bytes, so these tests also pass through the zero filling on both sides.
std::string enciphered(const std::vector<std::string>& lines, std::string_view key = "reader-key") {
    QVTLogLineCipher cipher(key);
    std::string file;
    for (const auto& line : lines) file += cipher.encrypt(line + "\n");
    return file;
}

TEST(QVTLogReader, ReadsBackEveryLineTheCipherWrote) {
    // Lines of 15, 16 and 17 bytes with their newline sit on both sides of a block's edge.
    const std::vector<std::string> lines = {"short", "fourteen chars", "fifteen chars!!", "sixteen chars!!!",
                                            std::string(300, 'x'), "中文日志 line"};
    const std::string file = enciphered(lines);
    const auto result = readEncipheredLog(file, "reader-key");
    EXPECT_TRUE(result.complete());
    // The reader returns the lines without the newline that was enciphered with them, and without
    // the zero padding.
    EXPECT_EQ(result.value.lines, lines);
    EXPECT_EQ(result.value.bytesRead, file.size());
    // An empty file is valid input and yields no lines.
    EXPECT_TRUE(readEncipheredLog("", "reader-key").value.lines.empty());
}

TEST(QVTLogReader, DamageStopsAtTheLastWholeRecordAndSaysWhere) {
    const std::string good = enciphered({"first", "second"});
    // "first" and its newline fit into one block, so the second record starts at byte 20. Each
    // case below damages something from there on, and the first line must survive.
    const std::size_t firstRecord = 4 + 16;
    struct Case {
        const char* name;
        std::string file;
        std::size_t lines;
        QVTLogReadErrorCode code;
        const char* error;
    };
    std::string badLength = good;
    // Changes the lowest byte of the second record's length from 16 to 17, which is no multiple of
    // the block size.
    badLength[firstRecord + 3] = 17;
    std::string zeroLength = good;
    // Built by count, because a literal of zero bytes would convert to an empty string.
    zeroLength.replace(firstRecord, 4, std::string(4, '\0'));
    std::string hugeLength = good;
    // This length is a multiple of 16, so it passes the block check; it is refused because the
    // file ends long before it.
    hugeLength.replace(firstRecord, 4, "\x7f\xff\xff\xf0");
    for (const Case& c : {Case{"cut inside a record", good.substr(0, good.size() - 1), 1, QVTLogReadCutRecord, "ends inside the record at byte 20"},
                          Case{"cut inside a length", good.substr(0, firstRecord + 2), 1, QVTLogReadCutLength, "inside a record's length at byte 20"},
                          Case{"length not whole blocks", badLength, 1, QVTLogReadBadLength, "length of 17"},
                          Case{"zero length", zeroLength, 1, QVTLogReadBadLength, "length of 0"},
                          Case{"length past the end", hugeLength, 1, QVTLogReadCutRecord, "ends inside the record at byte 20"}}) {
        SCOPED_TRACE(c.name);
        const auto result = readEncipheredLog(c.file, "reader-key");
        EXPECT_EQ(result.value.lines.size(), c.lines);
        // The count stops at the end of the last whole record, so it also marks where the damaged
        // one begins.
        EXPECT_EQ(result.value.bytesRead, firstRecord);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->domain(), kQVTLogReadErrorDomain);
        EXPECT_EQ(result.error->code(), c.code);
        const std::string why = result.error->localizedDescription();
        EXPECT_NE(why.find(c.error), std::string::npos) << why;
    }
}

TEST(QVTLogReader, TheKeyIsCutOrFilledToSixteenBytesAsTheWriterDoes) {
    const std::string key = "a key longer than sixteen bytes";
    // The writer gets the long key and the reader its first sixteen bytes; both must arrive at the
    // same cipher key.
    const auto result = readEncipheredLog(enciphered({"line"}, key), key.substr(0, 16));
    ASSERT_EQ(result.value.lines.size(), 1u);
    EXPECT_EQ(result.value.lines[0], "line");
    // Another key reads whole records of other bytes: the text does not come back.
    EXPECT_NE(readEncipheredLog(enciphered({"line"}, key), "other").value.lines.at(0), "line");
}

}  // namespace
}  // namespace qvt
