/*
 * Tests the whiteboard wire format in both directions. Encoders are compared byte for byte with
 * stored golden packets, and those packets, some deliberately damaged, are then fed to the
 * decoders to check values, errors and partial results. Integers are big-endian, and a packet
 * opens with a 12-byte header whose first word is the total length and second word the command.
 * The last tests cover the stage before decoding, where a stream decoder keeps leftover bytes
 * between calls and hands complete packets to a delegate.
 */
#include "DoodleSDK/MessageRef/DoodleMessages.h"
#include "DoodleSDK/MessageRef/QVTDoodlePacketDecoder.h"
#include "DoodleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace qvt {
namespace {

using testing::fromHex;
using testing::goldenBytes;
using testing::makeLine;
using testing::toHex;

// Shared input for the golden tests and the decode tests. The fractional point {300.9, 400.2} is
// deliberate: it decodes as {300, 400}, so coordinates are cut, not rounded. Changing any value
// here invalidates the golden bytes built from this line.
QVTLinePtr goldenLine() {
    auto line = makeLine(12, 7);
    line->addWePointModel(QVTPointModel::initWithDoodlePoint({100, 200}, 0));
    line->addWePointModel(QVTPointModel::initWithDoodlePoint({300.9, 400.2}, 5));
    return line;
}

TEST(WireGoldenTest, EncodedMessagesMatchTheGoldenBytes) {
    EXPECT_EQ(toHex(DoodleHeartbeatMessage::init().sendData), "0000000c000dee1600000000");
    EXPECT_EQ(DoodleEntryMessage::initWithRoomId("123", 2, 1, 100).sendData, goldenBytes("entry"));
    auto line = goldenLine();
    // The bare record is 72 bytes. The stroke packet below carries the same record after 32 bytes
    // of header and address fields, which gives 104.
    EXPECT_EQ(DoodleDynamicMessage::encode(*line, "d1"), goldenBytes("record72"));
    auto stroke = DoodleDynamicMessageSend::initWithDestinationUserId(-1, 0, "d1", *line);
    EXPECT_EQ(stroke.sendData, goldenBytes("stroke104"));
    EXPECT_EQ(stroke.packageLength, 104);
    EXPECT_EQ(DoodleDynamicMessageSend::initWithDestinationUserId(-1, 17, "d1", *line).sendData, goldenBytes("compass117"));
    EXPECT_EQ(DoodleDynamicMessageSend::initWithVokeDestinationUserId(-1, 1, "d1", *line, 0).sendData, goldenBytes("flag49"));
    EXPECT_EQ(DoodleStaticMessageCmdSend::initWithUserId(100, "d1", 3).sendData, goldenBytes("request32"));
    auto second = makeLine(12, 8);
    second->status = 7;
    second->strokeColor = 0x00FF00;
    second->lineWidth = 2;
    second->imageUrl = "abcd";
    second->addWePointModel(QVTPointModel::initWithDoodlePoint({10, 20}, 0));
    second->addWePointModel(QVTPointModel::initWithDoodlePoint({30, 40}, 0));
    // The size adds up as 48 bytes of fixed fields, 4 for the id "d1" in UTF-16, 72 for the first
    // record and 80 for the second, whose "abcd" adds 8 bytes: 204 in total.
    EXPECT_EQ(DoodleStaticMessageSend::initWithResultId(0, 55, 2, "d1", 3, {line, second}).sendData, goldenBytes("answer204"));
    // With the no-page result the packet shrinks to 24 bytes, unlike a successful answer that
    // happens to hold no lines, which is checked at the end of this test.
    EXPECT_EQ(DoodleStaticMessageSend::initWithResultId(kDoodleResultNoPage, 55, 0, "d1", 0, {}).sendData,
              goldenBytes("short24"));
    auto pointer = QVTMouseMoveData::initWithPointMode({12.9, -3.7}, 1024, 768, "42", "Li", false, 1, true);
    EXPECT_EQ(pointer.data, goldenBytes("pointer38"));
    // The laser packet places the 38-byte pointer record after 28 bytes of its own, hence 66.
    EXPECT_EQ(DoodleLaserMessageSend::initWithUserId(42, "d1", pointer).sendData, goldenBytes("laser66"));
    // An answer with no lines still has its fixed fields.
    auto empty = DoodleStaticMessageSend::initWithResultId(0, 55, 0, "d1", 3, {});
    // The 48 fixed bytes include the record count, which is written even when it is zero; the
    // other 4 are "d1" as two UTF-16 units.
    EXPECT_EQ(empty.packageLength, 48 + 4);
}

// Out-of-range values are clamped to the field's range while encoding. Plain narrowing would wrap,
// so 40000 in a signed 16-bit field would come back as -25536 and the point would jump across the
// board.
TEST(WireGoldenTest, CoordinatesSaturateInsteadOfWrapping) {
    auto line = makeLine(12, 7);
    line->addWePointModel(QVTPointModel::initWithDoodlePoint({40000.0, -40000.0}, 0));
    // NaN has no nearest limit and is sent as 0, while infinity clamps to 32767.
    line->addWePointModel(QVTPointModel::initWithDoodlePoint({std::nan(""), std::numeric_limits<double>::infinity()}, 0));
    // The width field is unsigned 16-bit, so 70000 becomes 65535 and not 32767 as for a
    // coordinate.
    line->originSuperWidth = 70000;
    auto bytes = DoodleDynamicMessageSend::initWithDestinationUserId(-1, 0, "d1", *line).sendData;
    auto noti = DoodleDynamicMessageNoti::initWithReceivedStream(bytes);
    ASSERT_TRUE(noti && noti->lineObject);
    const auto& pts = noti->lineObject->pointList;
    EXPECT_EQ(pts[0]->doodlePoint, (CGPoint{32767, -32768}));
    EXPECT_EQ(pts[1]->doodlePoint, (CGPoint{0, 32767}));
    EXPECT_EQ(noti->lineObject->originSuperWidth, 65535);
}

TEST(WireDecodeTest, StrokeRoundTripsThroughTheReceivedForm) {
    auto line = goldenLine();
    line->drawType = kQVTDrawTypeText;
    line->textFlag = true;
    line->text = "你好 A";
    line->fontName = "PingFang";
    // The font size travels in one unsigned byte, so 300 is expected back as 255.
    line->fontSize = 300;
    auto bytes = DoodleDynamicMessageSend::initWithDestinationUserId(-1, 0, "文档", *line).sendData;
    auto noti = DoodleDynamicMessageNoti::initWithReceivedStream(bytes);
    ASSERT_TRUE(noti && noti->lineObject);
    const auto& got = *noti->lineObject;
    EXPECT_EQ(noti->pageTypeId, "文档");
    // The key joins the user id, the document id from the packet, the page and the stroke id, so
    // it shows in one check that these four survived the trip.
    EXPECT_EQ(got.keyName(), "12_文档_3_7");
    EXPECT_EQ(got.text, "你好 A");
    EXPECT_EQ(got.fontName, "PingFang");
    EXPECT_EQ(got.fontSize, 255);
    EXPECT_EQ(got.pointList[1]->doodlePoint, (CGPoint{300, 400}));
    EXPECT_EQ(got.pointList[1]->timeInterval, 5);
}

// The image text field has several meanings, chosen by draw type and command. When it is read as
// numbers, the decoded line's imageUrl is expected to be empty. For type 11, "4_2_900" gives dash
// lengths 4 and 2 and an angle of 900 tenths of a degree, which is π/2; with two parts instead of
// three, none of the values is taken. Type 12 keeps the text as it is. Command 17 reads 45.5 from
// "45.5_x" without converting to radians, and "nan" under command 15 yields 0.
TEST(WireDecodeTest, ImageTextRules) {
    struct Case {
        int drawType;
        int cmd;
        std::string text;
        double dotted1, dotted2, angle;
        std::string imageUrl;
    };
    const std::vector<Case> cases = {
        {11, 0, "4_2_900", 4, 2, std::numbers::pi / 2, ""},
        {11, 0, "4_2", 0, 0, 0, ""},
        {12, 0, "30.000000_90.000000", 0, 0, 0, "30.000000_90.000000"},
        {1, 17, "45.5_x", 0, 0, 45.5, ""},
        {1, 15, "nan", 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        auto line = goldenLine();
        line->drawType = c.drawType;
        line->imageUrl = c.text;
        DoodleBytes bytes = DoodleDynamicMessage::encode(*line, "d1");
        DoodleDynamicMessage record;
        // The encoded record does not carry the command, so it is set by hand before the record is
        // interpreted.
        record.doodleCmd = c.cmd;
        DoodleByteReader in(bytes);
        ASSERT_TRUE(record.read(in)) << c.text;
        auto got = record.lineObject();
        EXPECT_DOUBLE_EQ(got->dottedLineLength, c.dotted1) << c.text;
        EXPECT_DOUBLE_EQ(got->dottedLineLength2, c.dotted2) << c.text;
        EXPECT_NEAR(got->angle, c.angle, 1e-12) << c.text;
        EXPECT_EQ(got->imageUrl, c.imageUrl) << c.text;
    }
    auto picture = goldenLine();
    picture->drawType = kQVTDrawTypeImage;
    picture->imageUrl = "http://x/a.png";
    // A picture's rotation travels in the first point's time interval, in tenths of a degree: 1800
    // is 180 degrees, or π. Its image text therefore stays free for the address.
    picture->pointList[0]->timeInterval = 1800;
    auto bytes = DoodleDynamicMessage::encode(*picture, "d1");
    DoodleDynamicMessage record;
    DoodleByteReader in(bytes);
    ASSERT_TRUE(record.read(in));
    EXPECT_NEAR(record.lineObject()->angle, std::numbers::pi, 1e-12);
    EXPECT_EQ(record.lineObject()->imageUrl, "http://x/a.png");
}

TEST(WireDecodeTest, SessionMessages) {
    // Builds a packet from 32-bit words: a 12-byte header with the total length, the command and a
    // zero word, then the body. The length is computed, so a test can vary the body without
    // breaking the frame.
    auto pack = [](std::int32_t cmd, std::vector<std::int32_t> body) {
        DoodleBytes out;
        DoodleByteWriter w(out);
        w.i32(static_cast<std::int32_t>(12 + 4 * body.size()));
        w.i32(cmd);
        w.i32(0);
        for (auto v : body) w.i32(v);
        return out;
    };
    // One person is present in the body, yet the list must stay empty because the result 5 is not
    // a success.
    auto refused = DoodleEntryMessageAck::initWithReceivedStream(pack(1021, {28, 5, 2, 0, 0, 1, 7, 1}));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->enterResultId, 5);
    EXPECT_TRUE(refused->personsList.empty());
    // Three pairs starting with a user id follow the fixed words, but two persons are expected:
    // the body's third word, 2, limits the list, and the sixth word, 3, does not extend it.
    auto two = DoodleEntryMessageAck::initWithReceivedStream(pack(1021, {44, 0, 2, 1, 0, 3, 7, 1, 8, 0, 9, 0}));
    ASSERT_TRUE(two);
    ASSERT_EQ(two->personsList.size(), 2u);
    EXPECT_EQ(two->personsList[1].userId, 8);
    // Persons beyond the end of the packet are not invented.
    auto cut = DoodleEntryMessageAck::initWithReceivedStream(pack(1021, {28, 0, 100, 1, 0, 100, 7, 1}));
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->personsList.size(), 1u);

    auto bytes = pack(10022, {16, 0, 1, 7});
    EXPECT_EQ(DoodleLeaveRoomMessageNoti::initWithReceivedStream(bytes)->userId, 7);
    // Byte 7 is the low byte of the command, so 0x2726 becomes 0x2725. The same body now reads
    // differently: 10022 takes the user id from the last word, while 10021 takes it from the word
    // before and uses the last one as the role.
    bytes[7] = 0x25;  // 10021
    auto entered = DoodleOtherEntryMessageNoti::initWithReceivedStream(bytes);
    EXPECT_EQ(entered->userId, 1);
    EXPECT_EQ(entered->role, 7);

    // Written by hand because the helper above puts zero in the third header word, and this packet
    // needs 8 there.
    DoodleBytes login;
    DoodleByteWriter w(login);
    w.i32(16);
    w.i32(10011);
    w.i32(8);
    w.i32(77);
    EXPECT_EQ(DoodleLoginOtherDeviceMessageNoti::initWithReceivedStream(login)->userId, 77);
}

// Reduces results of different message types to one optional error, so that they fit in a single
// case table. The error is copied out because the decoded result is a temporary that is gone once
// the table row is built.
template <class T>
std::optional<QVTError> errorOf(const Result<T>& decoded) {
    if (decoded) return std::nullopt;
    return *decoded.error();
}

TEST(WireDecodeTest, MalformedPacketsAreRefusedNotHalfRead) {
    auto stroke = goldenBytes("stroke104");
    // Low byte of the document id length. It becomes 127, but just 76 bytes follow it in the
    // 104-byte packet.
    stroke[27] = 0x7F;
    auto points = goldenBytes("stroke104");
    // Offset 16 inside the record that starts at byte 32. The count must be checked against the
    // remaining bytes before points are read or space is reserved.
    points[48] = 0x7F;
    auto laser = goldenBytes("laser66");
    // The pointer record starts at byte 28. Setting the top byte of the length to 0xFF makes it
    // negative, which a check against the upper bound alone would let through.
    laser[28 + 16] = 0xFF;
    auto flag = goldenBytes("flag49");
    flag[36] = 0x7F;
    struct Case {
        const char* name;
        std::optional<QVTError> error;
        std::int64_t code;
        const char* text;
    };
    const Case cases[] = {
        // Short 1021 and 1022 must not read as "entered" or "left".
        {"short entry answer", errorOf(DoodleEntryMessageAck::initWithReceivedStream(fromHex("0000000b000003fd000000"))),
         QVTWhiteboardReadPastEnd, "1021 data解析越界 3"},
        {"short result", errorOf(DoodleResultMessage::initWithReceivedStream(fromHex("0000000c000003fe00000000"))),
         QVTWhiteboardBadLength, "result data解析越界 1"},
        {"length field disagrees",
         errorOf(DoodleResultMessage::initWithReceivedStream(fromHex("00000020000003fe000000000000000800000000"))),
         QVTWhiteboardBadLength, "result data解析越界 1"},
        {"document id length past the end", errorOf(DoodleDynamicMessageNoti::initWithReceivedStream(stroke)),
         QVTWhiteboardReadPastEnd, "10005"},
        {"point count beyond the bytes", errorOf(DoodleDynamicMessageNoti::initWithReceivedStream(points)),
         QVTWhiteboardBadLength, "10005 record"},
        {"negative user-id length in a pointer record", errorOf(DoodleLaserMessageNoti::initWithReceivedStream(laser)),
         QVTWhiteboardReadPastEnd, "10012 record"},
        {"stroke-id count beyond the bytes", errorOf(DoodleDynamicMessageNoti::initWithReceivedStream(flag)),
         QVTWhiteboardBadLength, "10005 stroke count"},
    };
    // Domain, code and text are all checked, since several cases share a code and differ just in
    // the text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.error);
        EXPECT_EQ(c.error->domain(), kQVTWhiteboardErrorDomain);
        EXPECT_EQ(c.error->code(), c.code);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the description may go on after the expected text.
        EXPECT_EQ(c.error->localizedDescription().rfind(c.text, 0), 0u) << c.error->localizedDescription();
    }
}

// A broken record inside a list is not an error for the whole packet: the records decoded before
// it are kept. This differs from a stroke packet, where a bad record makes the decode fail.
TEST(WireDecodeTest, ListsStopAtTheFirstBrokenRecord) {
    auto answer = goldenBytes("answer204");
    auto decoded = DoodleStaticMessageReceive::initWithReceivedStream(answer);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->dynamicMessageAry.size(), 2u);
    for (const auto& line : decoded->dynamicMessageAry) EXPECT_EQ(line->status, 7);
    // 176 is the packet without its first 28 bytes. The 156 below covers the 4-byte record count
    // and the records of 72 and 80 bytes.
    EXPECT_EQ(decoded->dataBufferLength, 176);
    EXPECT_EQ(decoded->lastDataLength, 156);

    // Cut the second record short: only the first line arrives, and no empty line is invented.
    auto cut = goldenBytes("answer204");
    cut.resize(cut.size() - 10);
    // The length word must follow the new size, so that the frame is consistent and the decoder
    // meets the cut inside the second record.
    DoodleByteWriter(cut).patchI32(0, static_cast<std::int32_t>(cut.size()));
    decoded = DoodleStaticMessageReceive::initWithReceivedStream(cut);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->dynamicMessageAry.size(), 1u);

    // A huge record count on a small packet.
    auto huge = goldenBytes("answer204");
    // The count sits after 44 fixed bytes and the 4 bytes of "d1". Reading has to end with the
    // data and not trust the count, so the two real records still arrive.
    DoodleByteWriter(huge).patchI32(44 + 4, 0x7FFFFFFF);
    decoded = DoodleStaticMessageReceive::initWithReceivedStream(huge);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->dynamicMessageAry.size(), 2u);

    auto noLines = goldenBytes("short24");
    noLines[7] = 0xEE;  // as a received 1006
    noLines[6] = 0x03;
    decoded = DoodleStaticMessageReceive::initWithReceivedStream(noLines);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->resultId, kDoodleResultNoPage);
    EXPECT_TRUE(decoded->dynamicMessageAry.empty());

    // For command 17 the stroke is delivered in the list and lineObject stays null, so callers
    // cannot rely on lineObject for each successful decode.
    auto compass = DoodleDynamicMessageNoti::initWithReceivedStream(goldenBytes("compass117"));
    ASSERT_TRUE(compass);
    EXPECT_EQ(compass->doodleCmd, 17);
    EXPECT_EQ(compass->doodleDynamicMessageList.size(), 1u);
    EXPECT_EQ(compass->lineObject, nullptr);
    auto revoke = DoodleDynamicMessageNoti::initWithReceivedStream(goldenBytes("flag49"));
    ASSERT_TRUE(revoke);
    EXPECT_EQ(revoke->strokeIdList, (std::vector<std::string>{"7"}));
}

// A leading mark selects the byte order and is dropped from the text; without one the data is read
// as big-endian. The encoder writes big-endian with no mark.
TEST(WireDecodeTest, TextsDecodeUTF16WithByteOrderMarks) {
    EXPECT_EQ(doodleDecodeUTF16(fromHex("feff00410042")), "AB");
    EXPECT_EQ(doodleDecodeUTF16(fromHex("fffe41004200")), "AB");
    EXPECT_EQ(doodleDecodeUTF16(fromHex("d83dde00")), "\xF0\x9F\x98\x80");
    // An unpaired high surrogate becomes U+FFFD, and the unit after it is still decoded. The
    // literal is split because "A" is a hex digit and would otherwise be taken into the \xBD
    // escape.
    EXPECT_EQ(doodleDecodeUTF16(fromHex("d83d0041")), "\xEF\xBF\xBD" "A");
    // A single byte left over at the end also becomes U+FFFD instead of being dropped silently.
    EXPECT_EQ(doodleDecodeUTF16(fromHex("004100")), "A\xEF\xBF\xBD");
    EXPECT_EQ(doodleEncodeUTF16BE("\xF0\x9F\x98\x80"), fromHex("d83dde00"));
}

// ---- framer -----------------------------------------------------------------------------------

struct Collect : PacketDecoderDelegate {
    std::vector<DoodleBytes> packets;
    int errors = 0;
    // Copies the bytes, since the argument is a view and the tests compare packets after the call
    // has returned.
    void packetDecoderDidDecode(DoodleByteView p) override { packets.emplace_back(p.begin(), p.end()); }
    void packetDecoderDecodeError() override { ++errors; }
};

// Makes a frame whose first four bytes hold its own length and whose other bytes are filler. The
// length must be at least 4 to leave room for that word.
DoodleBytes packet(std::int32_t length, std::uint8_t fill = 0xAB) {
    DoodleBytes out(static_cast<std::size_t>(length), fill);
    DoodleByteWriter(out).patchI32(0, length);
    return out;
}

// Each row lists the chunks passed to one decoder and the packets, errors and leftover bytes
// expected afterwards. A length below the 12-byte header or above 0x00400000 is refused as soon as
// its four bytes are in, and the buffer is emptied. A length exactly at the cap is accepted, so
// its 4 bytes wait for more. Packets ahead of a bad length are still delivered.
TEST(PacketDecoderTest, Table) {
    const auto a = packet(16, 1), b = packet(20, 2);
    DoodleBytes pair = a;
    pair.insert(pair.end(), b.begin(), b.end());
    struct Case {
        const char* name;
        std::vector<DoodleBytes> calls;
        std::size_t packets;
        int errors;
        std::size_t buffered;
    };
    const std::vector<Case> cases = {
        {"split in three", {DoodleBytes(b.begin(), b.begin() + 3), DoodleBytes(b.begin() + 3, b.begin() + 10),
                            DoodleBytes(b.begin() + 10, b.end())}, 1, 0, 0},
        {"merged pair", {pair}, 2, 0, 0},
        {"three bytes buffered", {DoodleBytes(a.begin(), a.begin() + 3)}, 0, 0, 3},
        {"pair and a half", {pair, DoodleBytes(a.begin(), a.begin() + 9)}, 2, 0, 9},
        {"length 8", {fromHex("00000008")}, 0, 1, 0},
        {"length 11", {fromHex("0000000b0000")}, 0, 1, 0},
        {"top bit set", {fromHex("80000000")}, 0, 1, 0},
        {"at the cap waits", {fromHex("00400000")}, 0, 0, 4},
        {"past the cap", {fromHex("00400001")}, 0, 1, 0},
        {"good then bad", {a, fromHex("00000001")}, 1, 1, 0},
        {"empty call", {DoodleBytes{}}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // A new decoder for each row, because leftover bytes from one row would otherwise be
        // joined to the next.
        QVTDoodlePacketDecoder decoder;
        Collect out;
        for (const auto& bytes : c.calls) decoder.decodeData(bytes, &out);
        EXPECT_EQ(out.packets.size(), c.packets) << c.name;
        EXPECT_EQ(out.errors, c.errors) << c.name;
        EXPECT_EQ(decoder.bufferedBytes(), c.buffered) << c.name;
    }
}

TEST(PacketDecoderTest, PacketsKeepTheirBytesAndResetDropsAPartialPacket) {
    QVTDoodlePacketDecoder decoder;
    Collect out;
    const auto a = packet(16, 1), b = packet(20, 2);
    decoder.decodeData(DoodleBytes(a.begin(), a.begin() + 7), &out);
    // Without the reset, the 7 old bytes would announce a length of 16 and swallow the first 9
    // bytes of the next packet.
    decoder.resetBuffer();
    decoder.decodeData(b, &out);
    ASSERT_EQ(out.packets.size(), 1u);
    EXPECT_EQ(out.packets[0], b);
}

// The delegate may reset the decoder while it is still looping over its buffer. The loop must
// notice this after the callback: the second 16-byte packet, although already received, is neither
// delivered nor kept.
TEST(PacketDecoderTest, ResetFromInsideTheCallbackDropsWhatFollows) {
    struct Resetter : PacketDecoderDelegate {
        QVTDoodlePacketDecoder* decoder = nullptr;
        int seen = 0;
        void packetDecoderDidDecode(DoodleByteView) override {
            ++seen;
            decoder->resetBuffer();
        }
    } out;
    QVTDoodlePacketDecoder decoder;
    out.decoder = &decoder;
    DoodleBytes two = packet(16);
    auto more = packet(16);
    two.insert(two.end(), more.begin(), more.end());
    decoder.decodeData(two, &out);
    EXPECT_EQ(out.seen, 1);
    EXPECT_EQ(decoder.bufferedBytes(), 0u);
}

TEST(MessageReaderTest, ShortBufferIsNotRead) {
    bool called = false;
    // Seven bytes cannot hold both the length and the command word, so the reader returns false
    // without calling the handler.
    EXPECT_FALSE(DoodleMessageReader::readStreamData(fromHex("00000000000000"), [&](auto, auto) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_TRUE(doodleFrameLengthMatches(DoodleHeartbeatMessage::init().sendData));
    // The length word says 13 but the buffer has 12 bytes; the match has to be exact.
    EXPECT_FALSE(doodleFrameLengthMatches(fromHex("0000000d000dee1600000000")));
}

}  // namespace
}  // namespace qvt
