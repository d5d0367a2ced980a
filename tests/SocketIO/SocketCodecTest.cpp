/*
 * Checks the socket text formats without a network: packets to wire text and back, attachments
 * swapped for placeholders and restored, polling payloads, base64, percent encoding and log
 * masking. Encoding runs through packetFromEmitItems and packetString. Decoding runs through
 * parseSocketMessage, which returns a packet or an error, or parseString, which the tests use
 * where a plain packet is enough; a packet with placeholders then waits in a QVTSocketParser for
 * its bytes. Many tests are tables run in one loop, with the row's text or name printed on
 * failure. LogCapture shows what a refusal logged.
 */
#include "LogCapture.h"
#include "Base/JSON/JSONPages.h"
#include "SocketIO/EnginePacket.h"
#include "SocketIO/SocketLogger.h"
#include "SocketIO/SocketPacket.h"
#include "SocketIO/SocketStringReader.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace qvt {
namespace {

namespace json = boost::json;
using testing::LogCapture;

// Takes ints so that rows can use plain literals; values must lie in 0 to 255, since the cast
// keeps only the low eight bits.
SocketBytes bytes(std::initializer_list<int> values) {
    SocketBytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// The text must be a JSON list, because as_array throws for anything else.
SocketItems itemsFromJSON(const char* text) {
    SocketItems items;
    const json::value parsed = json::parse(text);
    for (const auto& v : parsed.as_array()) items.emplace_back(v);
    return items;
}

// ---- encoding ----

struct EncodeCase {
    const char* name;
    SocketItems items;
    // Any negative number leaves the id out of the text, while 0 is a real id and is written.
    std::int64_t id;
    const char* nsp;
    // Selects the leading digit: an event's 2 becomes 3 for an ack, and with attachments 5 becomes
    // 6.
    bool ack;
    const char* expected;
};

TEST(SocketPacketEncode, WireForms) {
    // A header reads from the left: in 61-4[...] the type is 6, one attachment follows, the root
    // namespace is left out and the id is 4. In 3/chat,12[...] the comma ends the namespace and 12
    // is the id.
    const std::vector<EncodeCase> cases = {
        {"event on / without ack", {"stream", 1}, -1, "/", false, R"(2["stream",1])"},
        {"event on a namespace with ack", {"join_room", SocketItems{}}, 0, "/control", false, R"(2/control,0["join_room",[]])"},
        {"ack on a namespace", {"ok"}, 12, "/chat", true, R"(3/chat,12["ok"])"},
        {"empty data", {}, -1, "/", false, "2[]"},
        {"negative id means none", {"e"}, -7, "/x", false, R"(2/x,["e"])"},
        {"binary event", {"img", bytes({1, 2})}, -1, "/control", false, R"(51-/control,["img",{"_placeholder":true,"num":0}])"},
        {"binary ack", {bytes({9})}, 4, "/", true, R"(61-4[{"_placeholder":true,"num":0}])"},
    };
    for (const auto& c : cases) {
        const auto packet = QVTSocketPacket::packetFromEmitItems(c.items, c.id, c.nsp, c.ack, true);
        // Compare as JSON after the header so whitespace choices do not matter.
        const std::string text = packet.packetString();
        const std::string expected = c.expected;
        // The header ends at the first '[', which works because no namespace in the table contains
        // one.
        const auto split = [](const std::string& s) { return s.find('['); };
        EXPECT_EQ(text.substr(0, split(text)), expected.substr(0, split(expected))) << c.name;
        EXPECT_EQ(json::parse(text.substr(split(text))), json::parse(expected.substr(split(expected)))) << c.name;
    }
}

TEST(SocketPacketEncode, NestedBinaryBecomesPlaceholdersInWalkOrder) {
    const SocketItems items = {
        "upload",
        SocketMap{{"first", bytes({1})}, {"list", SocketItems{1, bytes({2, 2}), SocketMap{{"deep", bytes({3})}}}}},
        bytes({4}),
    };
    const auto packet = QVTSocketPacket::packetFromEmitItems(items, -1, "/", false, true);
    EXPECT_EQ(packet.type(), QVTSocketPacketType::binaryEvent);
    // Numbers follow a depth-first walk: "first" is 0, the bytes inside "list" are 1, "deep"
    // further down is 2, and the last top-level item is 3. The order of binary() must match, since
    // the attachments travel without names.
    ASSERT_EQ(packet.binary().size(), 4u);
    EXPECT_EQ(packet.binary()[0], bytes({1}));
    EXPECT_EQ(packet.binary()[1], bytes({2, 2}));
    EXPECT_EQ(packet.binary()[2], bytes({3}));
    EXPECT_EQ(packet.binary()[3], bytes({4}));
    const auto text = packet.packetString();
    // Type 5 and four attachments; the root namespace and the absent id add nothing to the header.
    EXPECT_EQ(text.substr(0, 3), "54-");
    EXPECT_EQ(json::parse(text.substr(3)),
              json::parse(R"(["upload",{"first":{"_placeholder":true,"num":0},
                 "list":[1,{"_placeholder":true,"num":1},{"deep":{"_placeholder":true,"num":2}}]},
                 {"_placeholder":true,"num":3}])"));

    // And back: the receiving side puts every attachment where it was.
    QVTSocketParser parser;
    auto parsed = QVTSocketParser::parseString(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->placeholders(), 4);
    parser.addWaitingPacket(std::move(*parsed));
    // Stops one short of the end: three attachments must each give nothing, so that the fourth can
    // be seen to complete the packet.
    for (std::size_t i = 0; i + 1 < packet.binary().size(); ++i) EXPECT_FALSE(parser.parseBinaryData(packet.binary()[i]));
    auto done = parser.parseBinaryData(packet.binary().back());
    ASSERT_TRUE(done);
    // A completed packet leaves the waiting list, or the next attachment would be matched to it.
    EXPECT_TRUE(parser.waitingPackets().empty());
    EXPECT_EQ(done->data(), items);
}

// A list of small numbers looks much like bytes, but only the real buffer may turn into an
// attachment.
TEST(SocketPacketEncode, MapWithBufferAndListYieldsOneAttachment) {
    const SocketItems items = {SocketMap{{"buf", bytes({7, 7})}, {"list", SocketItems{1, 2, 3}}}};
    const auto packet = QVTSocketPacket::packetFromEmitItems(items, -1, "/", false, true);
    ASSERT_EQ(packet.binary().size(), 1u);
    boost::json::array data;
    // The conversion succeeds because the walk has already replaced the buffer; with raw bytes
    // left in the data there is no JSON form, as the next test shows.
    ASSERT_TRUE(itemsToJSON(packet.data(), data));
    EXPECT_EQ(data, json::parse(R"([{"buf":{"_placeholder":true,"num":0},"list":[1,2,3]}])").as_array());
}

TEST(SocketPacketEncode, DataThatIsNotJSONIsSentAsEmptyList) {
    LogCapture logs;
    // Without the binary walk a buffer has no JSON form.
    const auto packet = QVTSocketPacket::packetFromEmitItems({"e", bytes({1})}, -1, "/", false, false);
    // The whole list is given up, event name included, but the header stays, so the text is still
    // a well-formed packet.
    EXPECT_EQ(packet.packetString(), "2[]");
    ASSERT_EQ(logs.errors().size(), 1u);
    EXPECT_EQ(logs.errors()[0], "[QVTSocketPacket] Error creating JSON object in SocketPacket.completeMessage");
}

// ---- decoding ----

struct DecodeCase {
    const char* text;
    QVTSocketPacketType type;
    const char* nsp;
    // Expected to be -1 where the text carries no id.
    std::int64_t id;
    // How many attachments the header announces: 1 for "51-...". Ordinary texts give -1, and the
    // bare "0" gives 0.
    std::int64_t placeholders;
    const char* data;
};

TEST(SocketPacketDecode, WireForms) {
    using T = QVTSocketPacketType;
    // Error packets may carry a bare string or object, which is wrapped so that data is a list:
    // "Invalid namespace" becomes a list of one. A value that is already a list is not wrapped
    // again.
    const std::vector<DecodeCase> cases = {
        {"0", T::connect, "/", -1, 0, "[]"},
        {"0/control", T::connect, "/control", -1, -1, "[]"},
        {"0/control,", T::connect, "/control", -1, -1, "[]"},
        {"1/chat,", T::disconnect, "/chat", -1, -1, "[]"},
        {R"(2["stream",{"api":"x"}])", T::event, "/", -1, -1, R"(["stream",{"api":"x"}])"},
        {R"(2/control,12["class",1,"two"])", T::event, "/control", 12, -1, R"(["class",1,"two"])"},
        {R"(3/chat,5[{"code":0}])", T::ack, "/chat", 5, -1, R"([{"code":0}])"},
        {R"(4/chat,"Invalid namespace")", T::error, "/chat", -1, -1, R"(["Invalid namespace"])"},
        {R"(4/x,{"message":"Not authorized"})", T::error, "/x", -1, -1, R"([{"message":"Not authorized"}])"},
        {R"(4["already","a list"])", T::error, "/", -1, -1, R"(["already","a list"])"},
        {R"(51-["b",{"_placeholder":true,"num":0}])", T::binaryEvent, "/", -1, 1, R"(["b",{"_placeholder":true,"num":0}])"},
        {R"(62-/c,9[{"_placeholder":true,"num":1},{"_placeholder":true,"num":0}])", T::binaryAck, "/c", 9, 2,
         R"([{"_placeholder":true,"num":1},{"_placeholder":true,"num":0}])"},
        {R"(2/名前,["日本語"])", T::event, "/名前", -1, -1, R"(["日本語"])"},
    };
    for (const auto& c : cases) {
        auto packet = QVTSocketParser::parseSocketMessage(c.text);
        ASSERT_TRUE(packet) << c.text;
        EXPECT_EQ(packet->type(), c.type) << c.text;
        EXPECT_EQ(packet->nsp(), c.nsp) << c.text;
        EXPECT_EQ(packet->ID(), c.id) << c.text;
        EXPECT_EQ(packet->placeholders(), c.placeholders) << c.text;
        // For the binary rows the placeholders are still plain maps here; they are replaced only
        // when the attachments arrive.
        EXPECT_EQ(packet->data(), itemsFromJSON(c.data)) << c.text;
    }
}

TEST(SocketPacketDecode, EventNameAndArguments) {
    auto packet = QVTSocketParser::parseString(R"(2/control,["message",{"a":1},2])").value();
    // The name is the first item of the data and args() is the rest, so ["message",{"a":1},2] has
    // two arguments.
    EXPECT_EQ(packet.event(), "message");
    EXPECT_EQ(packet.args(), itemsFromJSON(R"([{"a":1},2])"));
    // A connect packet has no items, not even a name, and must give an empty list of arguments.
    EXPECT_TRUE(QVTSocketParser::parseString("0").value().args().empty());
}

TEST(SocketPacketDecode, MalformedTextIsDroppedWithOneErrorLine) {
    // The first digit is the type, so the long rows starting with 5 and 2 hold a count and an id
    // too large for 64 signed bits. With a count of 1 the only valid placeholder number is 0, so
    // both 1 and -1 are refused.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"7[]", "invalidPacketType"},
        {"x2[]", "invalidPacketType"},
        {"21", "invalidPacket"},                             // ends right after the ack id
        {R"(2/control,{"a":1})", "invalidPacket"},         // data is not a list
        {R"(2["open)", "invalidPacket"},                   // bad JSON
        {"5-[]", "invalidPacket"},                         // empty attachment count
        {"5x-[]", "invalidPacket"},                        // count is not a number
        {"599999999999999999999-[]", "invalidPacket"},     // count overflows
        {R"(51-[{"_placeholder":true,"num":1}])", "invalidPacket"},   // names an attachment past the count
        {R"(51-[{"_placeholder":true,"num":-1}])", "invalidPacket"},
        {R"(51-[{"_placeholder":true,"num":"x"}])", "invalidPacket"},
        {R"(51-[{"_placeholder":true}])", "invalidPacket"},          // placeholder without a number
        {R"(2999999999999999999999["a"])", "invalidPacket"},       // ack id overflows
    };
    for (const auto& [text, reason] : cases) {
        // A fresh capture for each row, so the count below covers this text alone.
        LogCapture logs;
        const auto decoded = QVTSocketParser::parseSocketMessage(text);
        ASSERT_FALSE(decoded) << text;
        // The error says what failed by its code and why by its text; nothing is thrown.
        EXPECT_EQ(decoded.error()->domain(), kQVTSocketIOErrorDomain) << text;
        EXPECT_EQ(decoded.error()->code(), std::string_view(reason) == "invalidPacketType"
                                               ? QVTSocketIOErrorInvalidPacketType
                                               : QVTSocketIOErrorInvalidPacket)
            << text;
        EXPECT_EQ(decoded.error()->localizedDescription(), reason) << text;
        EXPECT_FALSE(QVTSocketParser::parseString(text)) << text;
        const auto errors = logs.errors();
        // Both entry points have refused the text by now, yet a single line was logged:
        // parseSocketMessage writes it and parseString adds none.
        ASSERT_EQ(errors.size(), 1u) << text;
        EXPECT_EQ(errors[0], std::string("[QVTSocketParser] ") + reason + ": " + text);
    }
    // Created after the loop because each row's capture resets the sink when it ends.
    LogCapture logs;
    EXPECT_FALSE(QVTSocketParser::parseSocketMessage(""));
    // Empty text is refused like the rest, but without a log line.
    EXPECT_TRUE(logs.errors().empty());
}

TEST(SocketPacketDecode, AttachmentsCompleteOnlyWithTheLastOne) {
    QVTSocketParser parser;
    parser.addWaitingPacket(QVTSocketParser::parseString(
        R"(52-["pic",{"meta":{"img":{"_placeholder":true,"num":1}},"list":[{"_placeholder":true,"num":0}]}])").value());
    EXPECT_FALSE(parser.parseBinaryData(bytes({0xA})));
    // After the first of two attachments the packet must still be waiting, and nothing is handed
    // out half filled.
    EXPECT_EQ(parser.waitingPackets().size(), 1u);
    auto done = parser.parseBinaryData(bytes({0xB, 0xB}));
    ASSERT_TRUE(done);
    // The number decides the place, not the position in the text: the first bytes to arrive are
    // number 0 and go into "list", although "img" with number 1 is written before it.
    const SocketItems expected = {"pic", SocketMap{{"meta", SocketMap{{"img", bytes({0xB, 0xB})}}},
                                                   {"list", SocketItems{bytes({0xA})}}}};
    EXPECT_EQ(done->data(), expected);
}

// A decoded packet's values are let go at once with their pages; whatever happened to the packet
// first, its pages come back and no block is handed back twice (which the sanitized build catches).
TEST(SocketPacketDecode, DecodedPacketsGiveBackTheirPagesHoweverTheyAreLetGo) {
    const std::string text =
        R"(2/chat,7["an event name long enough to own a block",{"msg":"a message text that owns a block","n":[1,2,3]}])";
    // Built before the page count is taken, so whatever memory it holds does not enter the
    // comparison.
    const SocketItems args = itemsFromJSON(R"([{"msg":"a message text that owns a block","n":[1,2,3]}])");
    using Packets = std::vector<QVTSocketPacket>;
    // One way for a packet to end. The handler may change the packets in place, and what it
    // returns is checked and released later, after the decoded ones are gone.
    struct Case {
        const char* name;
        // On another thread than the decoding one, as the handle queue is; answers what is kept.
        Packets (*handle)(Packets& packets, const SocketItems& args);
    };
    const Case cases[] = {
        {"as decoded", [](Packets&, const SocketItems&) { return Packets(); }},
        {"after its event name is dropped",
         [](Packets& packets, const SocketItems& expected) {
             for (auto& p : packets) {
                 p.dropEventName();
                 EXPECT_EQ(p.data(), expected);
             }
             return Packets();
         }},
        {"copied, the copies outliving it", [](Packets& packets, const SocketItems&) { return Packets(packets); }},
        {"moved over another decoded packet",
         [](Packets& packets, const SocketItems&) {
             // Works on neighbours: 0 takes over 1, 2 takes over 3, up to 58 and 59. The target's
             // old values must be released on the way, and the moved-from source is destroyed
             // later.
             for (std::size_t i = 0; i + 1 < packets.size(); i += 2) packets[i] = std::move(packets[i + 1]);
             return Packets();
         }},
        {"its data handed out and changed",
         [](Packets& packets, const SocketItems&) {
             for (auto& p : packets) {
                 // Afterwards the list mixes decoded values with one added on this thread, and the
                 // name is missing, so releasing it cannot rely on the list being as it was
                 // decoded.
                 p.mutableData().erase(p.mutableData().begin());
                 p.mutableData().emplace_back("added");
             }
             return Packets();
         }},
    };
    auto& pages = JSONPageResource::shared();
    for (const auto& c : cases) {
        std::size_t inUse = 0;
        Packets packets;
        Packets kept;
        // Joins before returning, so the steps run strictly one after another and share packets
        // and kept without a lock, while each still has a thread of its own.
        const auto onThread = [](auto f) { std::thread(f).join(); };
        onThread([&] {
            // Lets go of any page this thread holds, so the baseline counts only pages in use
            // elsewhere.
            JSONPageResource::releaseThreadPage();
            inUse = pages.pagesInUse();
            for (int i = 0; i < 60; ++i) packets.push_back(QVTSocketParser::parseString(text).value());
            // Without this the decoding thread's current page could stay in use and be mistaken
            // for one held by the packets.
            JSONPageResource::releaseThreadPage();
        });
        // Keeps the test meaningful: if the packets occupied no pages, the final equality would
        // hold without proving anything.
        EXPECT_GT(pages.pagesInUse(), inUse) << c.name;
        onThread([&] {
            kept = c.handle(packets, args);
            JSONPageResource::releaseThreadPage();
        });
        onThread([&] {
            // The decoded packets go before the kept copies are read, so a copy that still leaned
            // on its source's pages would show up below.
            packets.clear();
            JSONPageResource::releaseThreadPage();
        });
        // Has work only in the copying case, as the other handlers return an empty list.
        for (const auto& p : kept) {
            EXPECT_EQ(p.event(), "an event name long enough to own a block") << c.name;
            EXPECT_EQ(p.args(), args) << c.name;
        }
        onThread([&] {
            kept.clear();
            JSONPageResource::releaseThreadPage();
        });
        // The count must return exactly to the baseline; a higher one means a page is still held.
        EXPECT_EQ(pages.pagesInUse(), inUse) << c.name;
    }
}

TEST(SocketPacketDecode, AttachmentWithoutWaitingPacketIsDropped) {
    LogCapture logs;
    QVTSocketParser parser;
    // Bytes with no packet to belong to are reported once in the log and dropped, not stored for a
    // later packet.
    EXPECT_FALSE(parser.parseBinaryData(bytes({1})));
    ASSERT_EQ(logs.errors().size(), 1u);
    EXPECT_EQ(logs.errors()[0], "[QVTSocketParser] Got data when not remaking packet");
}

// ---- the string reader and engine framing ----

TEST(SocketStringReader, CountsUTF16CodeUnits) {
    const std::string text = "a😀b:é";  // the emoji is two UTF-16 code units
    QVTSocketStringReader reader(text);
    EXPECT_EQ(reader.currentCharacter(), "a");
    // Three units cover "a" (1) and the emoji (2), so the read does not split the pair.
    EXPECT_EQ(reader.readWithCount(3).value(), "a😀");
    EXPECT_EQ(reader.currentIndex(), 3u);
    // The separator is consumed but not returned: "b" ends at 4 and the index moves on to 5, past
    // the colon. Going back 2 from there lands on "b" at 3.
    EXPECT_EQ(reader.readUntilOccurenceOfString(":"), "b");
    EXPECT_EQ(reader.currentIndex(), 5u);
    EXPECT_EQ(reader.advanceBy(-2), 3u);
    EXPECT_EQ(reader.currentCharacter(), "b");
    EXPECT_EQ(reader.readUntilEnd(), "b:é");
    EXPECT_FALSE(reader.hasNext());
    // At the end a counted read fails, whereas a search for a separator gives an empty string.
    EXPECT_FALSE(reader.readWithCount(1));
    EXPECT_EQ(reader.readUntilOccurenceOfString(","), "");
    EXPECT_EQ(utf16Length(text), 6u);
}

TEST(EnginePollingPayload, SplitsRecords) {
    struct Case {
        std::string payload;
        std::vector<std::string> packets;
        bool malformed;
    };
    // Records are written as length, colon, text, with nothing between them: 2:40 is followed
    // directly by the 9 units of 42["e",1]. A length of 0 is valid and gives an empty packet.
    const std::vector<Case> cases = {
        {"6:4hello", {"4hello"}, false},
        {"2:40" "9:42[\"e\",1]", {"40", "42[\"e\",1]"}, false},
        {"3:4😀", {"4😀"}, false},                  // lengths count UTF-16 code units
        {"1:2" "0:", {"2", ""}, false},
        {"9:4short", {}, true},                    // runs past the end
        {"2:40" "x:41", {"40"}, true},            // not a number: what came before is kept
        {"2:40" "12", {"40"}, true},               // no colon
        {":4", {}, true},
        // Lengths beyond any payload: refused, never a negative count walking backwards.
        {"9223372036854775807:4", {}, true},
        {"9223372036854775808:42[\"a\"]" "2:40", {}, true},
        {"18446744073709551615:4", {}, true},
        {"18446744073709551616:4", {}, true},
        {"2:40" "9223372036854775809:4abc", {"40"}, true},
    };
    for (const auto& c : cases) {
        // A bad record does not discard the good ones before it, so the value and the error are
        // both checked: "2:40" followed by "x:41" gives "40" and an error.
        const auto decoded = decodePollingPayload(c.payload);
        std::vector<std::string> got(decoded.value.begin(), decoded.value.end());
        EXPECT_EQ(got, c.packets) << c.payload;
        EXPECT_EQ(!decoded.complete(), c.malformed) << c.payload;
        if (decoded.error) {
            EXPECT_EQ(decoded.error->code(), QVTSocketIOErrorBadPollingRecord) << c.payload;
        }
    }
    std::string body;
    appendPollingRecord(body, "42[\"é😀\"]");
    // The length counts é as 1 and the emoji as 2, so 42["é😀"] is 9 units although it has more
    // bytes in UTF-8.
    EXPECT_EQ(body, "9:42[\"é😀\"]");
}

TEST(SocketStringReader, CountsBeyondTheTextStopAtItsEnds) {
    QVTSocketStringReader reader("ab😀");
    EXPECT_EQ(reader.readWithCount(std::numeric_limits<std::size_t>::max()).value(), "ab😀");
    EXPECT_EQ(reader.currentIndex(), 4u);
    // The smallest 64-bit number has no positive counterpart, so the step cannot simply be
    // negated; the reader must stop at 0.
    EXPECT_EQ(reader.advanceBy(std::numeric_limits<std::int64_t>::min()), 0u);
    EXPECT_EQ(reader.currentCharacter(), "a");
    // 2 to the 63rd would be negative as a signed number, and must still mean "read to the end".
    EXPECT_EQ(reader.readWithCount(std::size_t{1} << 63).value(), "ab😀");
}

// ---- JSON that real peers send ----

std::string nested(int depth, const std::string& inner = "1") {
    // Wraps inner in depth pairs of brackets; nested(2) gives [[1]].
    return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
}

TEST(SocketPacketDecode, DeepNestingUpToTheLimitAndAClearErrorBeyond) {
    // The event's list is one level; its argument adds the rest.
    for (const int depth : {32, 100, 999}) {
        const std::string text = "2[\"deep\"," + nested(depth - 1) + "]";
        auto packet = QVTSocketParser::parseSocketMessage(text);
        ASSERT_TRUE(packet) << depth;
        EXPECT_EQ(packet->event(), "deep");
    }
    LogCapture logs;
    // The outer list plus 1000 makes 1001 levels, while the loop above accepts up to 999. Exactly
    // one error line is expected for the refusal.
    EXPECT_FALSE(QVTSocketParser::parseSocketMessage("2[\"deep\"," + nested(1000) + "]"));
    EXPECT_EQ(logs.errors().size(), 1u);
    // At 200000 levels a parser that recursed without a limit would risk running out of stack;
    // here it must come back with an ordinary error.
    EXPECT_FALSE(QVTSocketParser::parseSocketMessage("2" + nested(200000)));
}

TEST(SocketPacketDecode, LoneSurrogatesBecomeReplacementCharacters) {
    struct Case {
        const char* text;
        const char* expected;  // the string argument, UTF-8
    };
    // Raw strings keep the backslashes, so the parser sees the escapes themselves. EF BF BD is
    // U+FFFD in UTF-8; the pair d83c df89 is U+1F389, whose bytes are F0 9F 8E 89. In the third
    // row only the first lead is replaced, and the pair after it must survive.
    const std::vector<Case> cases = {
        {R"(2["e","ab\ud83c"])", "ab\xEF\xBF\xBD"},                       // cut after the lead
        {R"(2["e","\udc00x"])", "\xEF\xBF\xBDx"},                          // a trail alone
        {R"(2["e","\ud83c\ud83c\udf89"])", "\xEF\xBF\xBD\xF0\x9F\x8E\x89"},  // lead, then a pair
        {R"(2["e","\ud83c\udf89"])", "\xF0\x9F\x8E\x89"},                    // a pair stays
        {R"(2["e","\\ud83c"])", "\\ud83c"},                                // an escaped backslash, no escape
    };
    for (const auto& c : cases) {
        auto packet = QVTSocketParser::parseSocketMessage(c.text);
        ASSERT_TRUE(packet) << c.text;
        ASSERT_EQ(packet->args().size(), 1u) << c.text;
        EXPECT_EQ(packet->args()[0], SocketValue(c.expected)) << c.text;
    }
}

TEST(SocketPacketEncode, NonFiniteNumbersGoOutAsNull) {
    // Received (1e400 parses as infinity) and sent on, or made by the app: the text stays JSON.
    const auto received = QVTSocketParser::parseSocketMessage(R"(2["e",1e400,{"a":[-1e400]}])");
    ASSERT_TRUE(received);
    // The data includes the event name, so the list can be sent on as it is, with two more values
    // added.
    SocketItems items = received->data();
    items.emplace_back(std::numeric_limits<double>::quiet_NaN());
    items.emplace_back(SocketMap{{"inf", SocketValue(std::numeric_limits<double>::infinity())}});
    const std::string text = QVTSocketPacket::packetFromEmitItems(items, -1, "/", false, true).packetString();
    EXPECT_EQ(text, R"(2["e",null,{"a":[null]},null,{"inf":null}])");
    auto again = QVTSocketParser::parseSocketMessage(text);
    ASSERT_TRUE(again);
    // Five items less the name leave four arguments: a null keeps its place and does not shift
    // those after it.
    EXPECT_EQ(again->args().size(), 4u);
}

TEST(EnginePollingPayload, Base64RoundTripAndRejects) {
    const SocketBytes data = bytes({0, 1, 2, 250, 251, 252, 253});
    EXPECT_EQ(base64Decode(base64Encode(data)).value(), data);
    // One byte fills two characters: 0xFF splits into 111111, which is "/", and 110000, which is
    // "w", and two "=" pad the group to four.
    EXPECT_EQ(base64Encode(bytes({0xFF})), "/w==");
    EXPECT_FALSE(base64Decode("not base64!"));
    // Three characters are not a full group of four, so missing padding is an error and is not
    // filled in; padding in the middle is refused as well.
    EXPECT_EQ(base64Decode("abc").error()->code(), QVTSocketIOErrorNotBase64);
    EXPECT_FALSE(base64Decode("abc"));
    EXPECT_FALSE(base64Decode("a=bc"));
}

TEST(EngineURLs, ConnectParamsKeepReservedCharacters) {
    // A space becomes %20 and not "+", a literal "+" is escaped, and é is escaped as its two UTF-8
    // bytes.
    EXPECT_EQ(percentEncode("a+b&c=d e/é"), "a%2Bb%26c%3Dd%20e%2F%C3%A9");
    EXPECT_EQ(percentEncode("A-z_0.9~"), "A-z_0.9~");
}

// ---- log redaction ----

TEST(SocketLogRedaction, MasksTokensAndCodes) {
    // The value after a matching key is replaced whole, whatever its type. In the third row the
    // "}" inside a string must not end the object early, or part of the value would stay. Spaces
    // around the colon are not kept, and an escaped quote does not end a key.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(42/control,0["authenticate",{"room":"r1","token":"s3cr3t"}])",
         R"(42/control,0["authenticate",{"room":"r1","token":"<redacted>"}])"},
        {R"({"code" : "12345", "x":1})", R"({"code":"<redacted>", "x":1})"},
        {R"({"token":{"a":["x","}"]},"b":2})", R"({"token":"<redacted>","b":2})"},
        {R"({"code":0})", R"({"code":"<redacted>"})"},
        {R"(["token","code"])", R"(["token","code"])"},  // values named "token" are not keys
        {R"({"t\"oken":"keep"})", R"({"t\"oken":"keep"})"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(redactSecrets(in), out) << in;
    // In an address just the values are masked; the names, their order and the other parameters
    // stay readable.
    EXPECT_EQ(redactQuery("ws://h/socket.io/?transport=websocket&token=abc&code=9&room=r"),
              "ws://h/socket.io/?transport=websocket&token=<redacted>&code=<redacted>&room=r");
}

}  // namespace
}  // namespace qvt
