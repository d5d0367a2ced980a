// The decoder against logs written by the classroom service's own encoder (tools/actionlog).

#include "LiveCore/Playback/QVTPlaybackActionLog.h"
#include "LiveCore/Offline/OfflineService.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qvt {
namespace {

// Tells an absent text from an empty one: absent prints as bare none, empty as a pair of quotes.
// The short-payloads row relies on this to expect `message@1000 "" none`, where the user is empty
// and the message is absent.
std::string quoted(const std::optional<std::string>& text) { return text ? "\"" + *text + "\"" : "none"; }

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The byte is taken as unsigned so that both halves index the digit table with 0 to 15; a
    // signed 0xff shifted right by 4 would be negative. Byte 0x09 gives "09", so leading zeros
    // stay.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// One line per item: kind, time and the kind's own fields.
std::string describe(const QVTPlaybackActionItem& item) {
    std::ostringstream out;
    out << item.typeName() << "@" << item.timestamp;
    // The casts are independent tests and yield null for other classes, so an item that matches
    // none of them, such as start or end, prints as name and time alone, for example "start@1002".
    if (auto* v = dynamic_cast<const QVTVersionActionItem*>(&item)) out << " " << quoted(v->clientVersion);
    if (auto* j = dynamic_cast<const QVTJoinActionItem*>(&item))
        out << " " << quoted(j->classInfo) << " " << quoted(j->streamServiceName);
    if (auto* e = dynamic_cast<const QVTExitActionItem*>(&item)) out << " " << e->reason;
    if (auto* m = dynamic_cast<const QVTMessageActionItem*>(&item)) out << " " << quoted(m->userID) << " " << quoted(m->message);
    if (auto* c = dynamic_cast<const QVTControlActionItem*>(&item)) out << " " << c->type << " " << quoted(c->message);
    // The space is written even when there are no bytes, which is why the short-payloads row
    // expects "scribble@1000 " with a trailing space.
    if (auto* s = dynamic_cast<const QVTScribbleActionItem*>(&item)) out << " " << hex(s->scribbleData);
    return out.str();
}

std::vector<std::string> describeAll(const std::vector<QVTPlaybackActionItemPtr>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(describe(*item));
    return out;
}

std::string readFile(const std::filesystem::path& path) {
    // Binary mode keeps the log's bytes untranslated. A file that cannot be opened reads as an
    // empty string, not as an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fixture files are generated once for the whole suite by running node, then only read by the
// tests, so no test may change the shared folder.
class ActionLogFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testing::TempDir();
        // QVT_SOURCE_DIR has to be a string literal, since it is joined to its neighbours at
        // compile time. The quotes keep a path with spaces as one shell argument.
        const std::string command = "node '" QVT_SOURCE_DIR "/tools/actionlog/fixtures.js' '" + dir_->path().string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // The items and the code of the error that stopped decoding (0 when the whole file was read).
    static std::pair<std::vector<std::string>, std::int64_t> decodeFixture(const std::string& name) {
        const auto bytes = readFile(dir_->path() / (name + ".log"));
        // A missing fixture also reads as empty, so emptiness is reported for any name but
        // "empty"; otherwise a generator that wrote nothing could pass for a decoder result.
        EXPECT_FALSE(bytes.empty() && name != "empty") << name;
        // Items and error come back together: what was decoded before the fault stays in value.
        // The overrun log yields start@1 along with the cut-record code.
        const auto decoded = QVTPlaybackActionLogDecoder(bytes).decode();
        if (decoded.error) {
            EXPECT_EQ(decoded.error->domain(), kQVTActionLogErrorDomain) << name;
        }
        // Code 0 stands for no error and matches the default of Case::error, so a table row that
        // names no code demands a full read.
        return {describeAll(decoded.value), decoded.error ? decoded.error->code() : 0};
    }
    static testing::TempDir* dir_;
};
testing::TempDir* ActionLogFiles::dir_ = nullptr;

TEST_F(ActionLogFiles, DecodeTable) {
    struct Case {
        const char* file;
        std::vector<std::string> items;
        std::int64_t error = 0;  // the code that stopped decoding
    };
    // Rows with a code still list the items before the fault, while unknown-names and name-overrun
    // are read through to the end with code 0. The same-time row expects times 7, 7, 6 in that
    // order, so items keep file order and are not sorted by time.
    const std::vector<Case> cases = {
        {"header-only", {}},
        {"three-bytes", {}, QVTActionLogNotALog},
        {"bad-magic", {}, QVTActionLogNotALog},
        {"all-kinds",
         {R"(version@1000 "5.2.0")", R"(join@1001 "{"status":2}" "zego")", "start@1002",
          R"(message@1003 "" "{"api":"gotoPage","page":2}")",
          "message@1004 \"s1\" \"{\"api\":\"raiseHand\",\"名\":\"学生\"}\"",
          R"(control@1005 2 "{"lessonid":"L1","data":[{"userid":"s1","count":1}]}")", R"(control@1006 5 "x")",
          "scribble@1007 090807" "00ff", "exit@1008 -3", "end@1009"}},
        {"bom-texts", {"message@2000 \"u2\" \"{\"api\":\"a😀\"}\"", "version@2001 \"v😀\""}},
        {"zero-length", {"start@1", "end@2"}},
        {"overrun", {"start@1"}, QVTActionLogCutRecord},
        {"top-bit", {"start@1"}, QVTActionLogBadLength},
        {"short-item", {"end@3"}},
        {"unknown-names", {"start@2", "end@4"}},
        {"name-overrun", {"end@5"}},
        {"trailing-bytes", {"start@1"}, QVTActionLogCutRecord},
        {"short-payloads",
         {R"(message@1000 "" "hi")", R"(join@1000 "c" "")", "exit@1000 0", R"(control@1000 0 "")", "scribble@1000 ",
          R"(message@1000 "" none)", "version@1000 none"}},
        {"same-time",
         {R"(message@7 "" "{"api":"first"}")", R"(message@7 "" "{"api":"second"}")",
          R"(message@6 "" "{"api":"third"}")"}},
    };
    for (const auto& c : cases) {
        const auto [items, error] = decodeFixture(c.file);
        // These checks are not fatal, so one bad log does not hide the rows after it; the file
        // name in the message tells which row failed.
        EXPECT_EQ(items, c.items) << c.file;
        EXPECT_EQ(error, c.error) << c.file;
    }
}

TEST_F(ActionLogFiles, ServiceRecordingRollsFilesNamedByTheirFirstTime) {
    const auto folder = dir_->path() / "script" / "R1";
    std::vector<std::string> all;
    // The files are read in ascending order of the time in their names, because their items are
    // joined and compared as one sequence.
    for (const char* name : {"R1_t_5000.log", "R1_t_5003.log"}) {
        const auto decoded = QVTPlaybackActionLogDecoder(readFile(folder / name)).decode();
        // Each file has to be complete on its own, not just give the right items once joined.
        EXPECT_TRUE(decoded.complete()) << name;
        const auto items = describeAll(decoded.value);
        ASSERT_FALSE(items.empty()) << name;
        all.insert(all.end(), items.begin(), items.end());
    }
    const std::vector<std::string> expected = {
        R"(version@5000 "svc")", R"(join@5001 "{"roomId":"R1","status":2}" "zego")", "start@5002",
        R"(message@5003 "" "{"api":"gotoPage","page":3}")",
        R"(control@5004 2 "{"lessonid":"R1","data":[{"userid":"s1"}]}")", "end@5005"};
    EXPECT_EQ(all, expected);
}

TEST_F(ActionLogFiles, ModelWalksItemsOnlyWhileCached) {
    QVTPlaybackActionLogModel model({(dir_->path() / "zero-length.log").string(), 1}, 99);
    // Until cacheData() has run there is no current item, even though the file exists.
    EXPECT_EQ(model.currentActionItem(), nullptr);
    model.cacheData();
    ASSERT_TRUE(model.cached);
    EXPECT_EQ(model.currentActionItem()->typeName(), "start");
    // nextActionItem() looks ahead without moving, so the gotoNextItem() after it returns the same
    // "end" item.
    EXPECT_EQ(model.nextActionItem()->typeName(), "end");
    EXPECT_EQ(model.gotoNextItem()->typeName(), "end");
    EXPECT_EQ(model.nextActionItem(), nullptr);
    // Stepping past the last item stays at null however often it is repeated, and gotoFirstItem()
    // still finds the start afterwards.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(model.gotoNextItem(), nullptr);
    EXPECT_EQ(model.gotoFirstItem()->typeName(), "start");
    model.cleanData();
    EXPECT_FALSE(model.cached);
    EXPECT_EQ(model.currentActionItem(), nullptr);
    EXPECT_TRUE(model.actionItems.empty());
    // A file that is not there decodes to nothing.
    QVTPlaybackActionLogModel missing({(dir_->path() / "absent.log").string(), 1}, 99);
    missing.cacheData();
    // The flag says that loading was done, not that there are items, so callers still have to test
    // the current item for null.
    EXPECT_TRUE(missing.cached);
    EXPECT_EQ(missing.currentActionItem(), nullptr);
}

// A class the running service recorded: what it sent to the room comes back item by item.
TEST(ActionLogServiceRecording, PushedMessagesDecodeAsSent) {
    // Declared before the service so that it is destroyed after it; the service records into this
    // folder.
    testing::TempDir dir;
    testing::OfflineService service({{"QVT_CLASSROOM_RECORDINGS", dir.path().string()}});
    const std::vector<std::string> sent = {
        R"({"api":"gotoPage","page":3})",
        R"({"api":"chat","text":"同学们好 😀"})",
    };
    for (const auto& m : sent)
        service.command({{"cmd", "controlPush"}, {"event", "stream"}, {"room", "R5"}, {"messages", boost::json::array{boost::json::parse(m)}}});
    service.command({{"cmd", "controlPush"}, {"event", "award"}, {"room", "R5"},
                     {"messages", boost::json::array{boost::json::object{{"message", boost::json::parse(R"({"lessonid":"R5","data":[1]})")}}}}});
    const auto reply = service.command({{"cmd", "recordingEnd"}});
    // This refers into reply, which therefore has to outlive it.
    const auto& files = reply.at("files").as_array();
    ASSERT_EQ(files.size(), 1u);
    const std::string path(files[0].as_string());
    const auto name = std::filesystem::path(path).filename().string();
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    ASSERT_EQ(name.rfind("R5_t_", 0), 0u);
    const auto decoded = QVTPlaybackActionLogDecoder(readFile(path)).decode();
    EXPECT_TRUE(decoded.complete());
    const auto& items = decoded.value;
    ASSERT_EQ(items.size(), 7u);  // version, join, start, two messages, the award, end
    // The name is a 5-character prefix, the digits and the 4-character ".log", hence size minus 9.
    // "R5_t_1700000000123.log" has 22 characters, which leaves 13 digits, and that number has to
    // equal the first item's time.
    EXPECT_EQ(items.front()->timestamp, std::stoll(name.substr(5, name.size() - 9)));
    std::vector<std::string> messages;
    for (const auto& item : items) {
        if (auto* m = dynamic_cast<QVTMessageActionItem*>(item.get())) {
            EXPECT_EQ(m->userID, "");
            // Parsing and writing the text again gives both sides the same spacing and escapes, so
            // only the JSON content is compared. An absent message throws here and fails the test.
            messages.push_back(boost::json::serialize(boost::json::parse(m->message.value())));
        }
        if (auto* c = dynamic_cast<QVTControlActionItem*>(item.get())) {
            EXPECT_EQ(c->type, 2);
            EXPECT_EQ(boost::json::parse(c->message.value()), boost::json::parse(R"({"lessonid":"R5","data":[1]})"));
        }
    }
    std::vector<std::string> expected;
    for (const auto& m : sent) expected.push_back(boost::json::serialize(boost::json::parse(m)));
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(items.back()->typeName(), "end");
    // Equal neighbouring times are allowed; only a step backwards fails.
    for (std::size_t i = 1; i < items.size(); ++i) EXPECT_GE(items[i]->timestamp, items[i - 1]->timestamp);
}

TEST(ActionLogUTF16, TextsAndFaults) {
    struct Case {
        std::string bytes;
        std::optional<std::string> text;
    };
    // Lengths are given because the texts hold zero bytes, at which a plain C string would end.
    // Without a byte order mark the bytes are big-endian; FF FE switches to little-endian, and
    // neither mark appears in the text. D83D DE00 is a surrogate pair: 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600. An odd length or half a pair gives no text at all, not a partial one.
    const std::vector<Case> cases = {
        {"", ""},
        {std::string("\0A", 2), "A"},
        {std::string("\xFE\xFF\0A", 4), "A"},
        {std::string("\xFF\xFE" "A\0", 4), "A"},
        {std::string("\xFE\xFF", 2), ""},
        {std::string("\xD8\x3D\xDE\x00", 4), "😀"},
        {std::string("\0A\0", 3), std::nullopt},
        {std::string("\xD8\x3D\0A", 4), std::nullopt},
        {std::string("\xD8\x3D", 2), std::nullopt},
        {std::string("\xDE\x00", 2), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(qvtDecodeUTF16(c.bytes), c.text) << hex(c.bytes);
}

}  // namespace
}  // namespace qvt
