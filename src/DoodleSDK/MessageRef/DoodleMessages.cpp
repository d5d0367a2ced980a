/*
 * Encodes outgoing whiteboard packets and decodes incoming ones. A sender gets a 12-byte header
 * from begin(), appends its body through a byte writer in wire order, and hands the buffer to
 * finish(), which fills in the lengths that were written as zero. A receiver runs the header
 * checks, reads its fields in the same wire order, and returns either the message or an error
 * built by failed(). Stroke commands and page answers share one stroke record codec, so a change
 * to the record's layout must be made in its write and read together and affects both kinds of
 * message. Nothing is kept between calls.
 */
#include "DoodleSDK/MessageRef/DoodleMessages.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <numbers>
#include <string_view>

namespace qvt {

namespace {

// Starts a sent packet: header with a length patched by finish().
DoodleMessage begin(std::int32_t cmdId) {
    DoodleMessage m;
    m.cmdId = cmdId;
    DoodleByteWriter w(m.sendData);
    // This zero reserves bytes 0 to 3. The real length is unknown until the body has been
    // appended.
    w.i32(0);
    w.i32(cmdId);
    // The request id is sent as 0.
    w.i32(0);
    return m;
}

// Patches the packet length and, when the body has one, the body length at byte 12.
template <class T>
T finish(DoodleMessage m, bool bodyLength = true) {
    // A new writer over the same buffer can still reach byte 0, because patching addresses
    // absolute positions in the packet.
    DoodleByteWriter w(m.sendData);
    m.packageLength = static_cast<std::int32_t>(m.sendData.size());
    w.patchI32(0, m.packageLength);
    // The body length counts its own four bytes. An entry packet with a 4-byte room id is 12 + 4 +
    // 4 + 4 + 12 = 36 bytes, so 24 is stored at byte 12. Senders must therefore write a
    // placeholder as their first body field, or this patch would overwrite real data.
    if (bodyLength && m.sendData.size() >= 16) w.patchI32(12, m.packageLength - 12);
    T out;
    // Only the base part is moved in. That is enough because the message types built here add no
    // fields of their own to DoodleMessage.
    static_cast<DoodleMessage&>(out) = std::move(m);
    return out;
}

// Reads the header of a received packet; the reader is left at byte 12. The length field must
// equal the packet's size, and a packet with a body has at least 16 bytes.
bool readHeader(DoodleByteView packet, DoodleMessage& m, DoodleByteReader& in, std::size_t minimum = 16) {
    // The fields are read before the size is judged, so a packet shorter than 12 bytes is reported
    // as a read past the end, while a wrong length field is reported as a bad length.
    if (!in.i32(m.packageLength) || !in.i32(m.cmdId) || !in.i32(m.reqId)) return false;
    // The sign is tested before the cast, since a negative length would turn into a huge unsigned
    // number.
    if (packet.size() < minimum || m.packageLength < 0 || static_cast<std::size_t>(m.packageLength) != packet.size())
        return false;
    return true;
}

// A read past the packet, or a length or count that does not fit it; the text keeps the read's number.
template <class T>
Result<T> failed(const DoodleByteReader& in, const char* what) {
    // A nonzero failedRead() means that a read ran out of bytes. Zero means that the reads
    // succeeded but a check on their values did not, and the text then shows 1.
    return errorWithReason(kQVTWhiteboardErrorDomain, in.failedRead() ? QVTWhiteboardReadPastEnd : QVTWhiteboardBadLength,
                           fmt::format("{} data解析越界 {}", what, in.failedRead() ? in.failedRead() : 1));
}

// The leading decimal number of a text, 0 without one (as a text's numeric value is read).
double leadingNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n')) text.remove_prefix(1);
    // from_chars accepts neither leading blanks nor a plus sign, so both are removed first.
    // "+12.5px" gives 12.5, as parsing stops at the first character that does not belong to the
    // number.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    // from_chars also accepts "inf" and "nan", so the finite check is needed to keep them out of
    // lengths and angles. A number too large for a double gives 0 as well.
    if (ec != std::errc() || !std::isfinite(v)) return 0;
    return v;
}

// Returns at least one part, and empty parts are kept: "a__b" gives "a", "" and "b". The parts are
// views into the text, so the text must outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// Angles travel as tenths of a degree, 3600 to the full turn. A wire value of 900 becomes pi / 2,
// about 1.571.
constexpr double kTenthsToRadians = 2 * std::numbers::pi / 3600;
// Fixed part of a stroke record: 56 bytes around the variable texts and points.
constexpr std::size_t kRecordMinimum = 56;

}  // namespace

bool DoodleMessageReader::readStreamData(DoodleByteView packet,
                                         const std::function<void(std::int32_t, std::int32_t)>& callback) {
    if (packet.size() < 8) return false;
    // The length is handed on as it stands, even when it disagrees with the packet's size.
    // doodleFrameLengthMatches() makes that comparison. The callback runs before this method
    // returns and must not be empty, since calling an empty std::function throws.
    callback(doodleReadI32(packet.data()), doodleReadI32(packet.data() + 4));
    return true;
}

bool doodleFrameLengthMatches(DoodleByteView packet) {
    // The size test comes first so that a packet of fewer than four bytes is not read. The sign
    // test keeps a negative length from being cast to a large size.
    return packet.size() >= 4 && doodleReadI32(packet.data()) >= 0 &&
           static_cast<std::size_t>(doodleReadI32(packet.data())) == packet.size();
}

// ---- session -----------------------------------------------------------------------------------

DoodleEntryMessage DoodleEntryMessage::initWithRoomId(const std::string& roomId, std::int32_t role,
                                                      std::int32_t roomType, std::int32_t userId) {
    DoodleMessage m = begin(kDoodleCmdEntry);
    DoodleByteWriter w(m.sendData);
    // Placeholder for the body length at byte 12, which finish() patches. The other senders with a
    // body start it the same way.
    w.i32(0);
    // The length counts bytes, not characters, so a room id with non-ASCII letters has a larger
    // number here than its visible length.
    w.i32(static_cast<std::int32_t>(roomId.size()));
    w.bytes(DoodleByteView(reinterpret_cast<const std::uint8_t*>(roomId.data()), roomId.size()));
    w.i32(role);
    w.i32(roomType);
    w.i32(userId);
    return finish<DoodleEntryMessage>(std::move(m));
}

DoodleHeartbeatMessage DoodleHeartbeatMessage::init() {
    // A heartbeat is the bare header, 12 bytes long, so there is no body length to patch.
    return finish<DoodleHeartbeatMessage>(begin(kDoodleCmdHeartbeat), false);
}

Result<DoodleEntryMessageAck> DoodleEntryMessageAck::initWithReceivedStream(DoodleByteView packet) {
    DoodleEntryMessageAck m;
    DoodleByteReader in(packet);
    // The minimum of 20 covers the header, the body length and the result, which is all that a
    // refused entry needs.
    if (!readHeader(packet, m, in, 20) || !in.i32(m.cmdBufferLength) || !in.i32(m.enterResultId))
        return failed<DoodleEntryMessageAck>(in, "1021");
    // A nonzero result still counts as a decoded message. The fields after it stay at 0 and the
    // person list stays empty, so callers must look at enterResultId before using them.
    if (m.enterResultId != 0) return m;
    if (!in.i32(m.extBufferLength) || !in.i32(m.seatId) || !in.i32(m.permisson) || !in.i32(m.personCount))
        return failed<DoodleEntryMessageAck>(in, "1021");
    // Taking the smallest of the two announced numbers and the bytes left keeps the loop inside
    // the packet. With 5 persons announced, an ext length of 100 and 24 bytes left, 3 are read. A
    // negative number gives an empty list.
    std::int64_t n = std::min(m.personCount, m.extBufferLength);
    // Only the persons the packet really holds.
    n = std::min<std::int64_t>(n, static_cast<std::int64_t>(in.remaining() / 8));
    for (std::int64_t i = 0; i < n; ++i) {
        DoodleUserModel user;
        // The results of these reads can be ignored because n was limited to the whole 8-byte
        // entries that remain.
        in.i32(user.userId);
        in.i32(user.permission);
        m.personsList.push_back(user);
    }
    return m;
}

Result<DoodleOtherEntryMessageNoti> DoodleOtherEntryMessageNoti::initWithReceivedStream(DoodleByteView packet) {
    DoodleOtherEntryMessageNoti m;
    DoodleByteReader in(packet);
    if (!readHeader(packet, m, in) || !in.i32(m.cmdBufferLength) || !in.i32(m.seatId) || !in.i32(m.userId) ||
        !in.i32(m.role))
        return failed<DoodleOtherEntryMessageNoti>(in, "10021");
    return m;
}

Result<DoodleLeaveRoomMessageNoti> DoodleLeaveRoomMessageNoti::initWithReceivedStream(DoodleByteView packet) {
    DoodleLeaveRoomMessageNoti m;
    DoodleByteReader in(packet);
    if (!readHeader(packet, m, in) || !in.i32(m.cmdBufferLength) || !in.i32(m.seatId) || !in.i32(m.role) ||
        !in.i32(m.userId))
        return failed<DoodleLeaveRoomMessageNoti>(in, "10022");
    return m;
}

Result<DoodleLoginOtherDeviceMessageNoti> DoodleLoginOtherDeviceMessageNoti::initWithReceivedStream(
    DoodleByteView packet) {
    DoodleLoginOtherDeviceMessageNoti m;
    DoodleByteReader in(packet);
    // readHeader() cannot be used here: it would take bytes 8 to 11 as a request id, but this
    // packet has its body length there. reqId therefore stays 0. A negative length is refused too,
    // as its cast to size_t cannot equal the size of a packet.
    if (!in.i32(m.packageLength) || !in.i32(m.cmdId) || packet.size() < 16 ||
        static_cast<std::size_t>(m.packageLength) != packet.size() || !in.i32(m.cmdBufferLength) || !in.i32(m.userId))
        return failed<DoodleLoginOtherDeviceMessageNoti>(in, "10011");
    return m;
}

// Decodes the acknowledgements that share this layout through the aliases. The error text says
// "result" instead of a number because the type does not know which of them it is reading. A
// nonzero resultId is not a decoding failure.
Result<DoodleResultMessage> DoodleResultMessage::initWithReceivedStream(DoodleByteView packet) {
    DoodleResultMessage m;
    DoodleByteReader in(packet);
    if (!readHeader(packet, m, in, 20) || !in.i32(m.cmdBufferLength) || !in.i32(m.resultId))
        return failed<DoodleResultMessage>(in, "result");
    return m;
}

Result<DoodlePermissionMessageNoti> DoodlePermissionMessageNoti::initWithReceivedStream(DoodleByteView packet) {
    DoodlePermissionMessageNoti m;
    DoodleByteReader in(packet);
    if (!readHeader(packet, m, in, 20) || !in.i32(m.cmdBufferLength) || !in.i32(m.permission))
        return failed<DoodlePermissionMessageNoti>(in, "10003");
    return m;
}

// ---- stroke record -----------------------------------------------------------------------------

void DoodleDynamicMessage::write(DoodleByteWriter& w, const QVTLineObject& line, const std::string& pageTypeId) {
    // The field order here is the record's layout and must match read() exactly. The record
    // carries no length or field tags, so one extra or missing byte shifts everything after it,
    // including the records that follow.
    const auto n = static_cast<std::int32_t>(line.pointList.size());
    w.i32(line.userId);
    w.i32(line.strokeId);
    w.text(doodleEncodeUTF16BE(pageTypeId));
    w.i32(n);
    w.i32(line.status);
    w.i32(line.pageId);
    w.i32(line.strokeColor);
    w.i32(line.lineWidth);
    w.i32(line.drawType);
    w.u16(doodleSaturateU16(line.originSuperWidth));
    w.u16(doodleSaturateU16(line.originSuperHeight));
    w.u16(doodleSaturateU16(line.grapWidth));
    w.u16(doodleSaturateU16(line.grapHeight));
    // The point count goes out a second time, directly before the points. read() uses the first
    // one and only steps over this one.
    w.i32(n);
    for (const auto& p : line.pointList) {
        // A null point is written as zeros instead of being skipped, since n has already been
        // written and the reader expects 6 bytes for each counted point.
        const CGPoint pt = p ? p->doodlePoint : CGPoint{};
        // The cast keeps the bit pattern of a negative coordinate: -5 goes out as 0xFFFB and is
        // read back as -5 through i16().
        w.u16(static_cast<std::uint16_t>(doodleSaturateI16(pt.x)));
        w.u16(static_cast<std::uint16_t>(doodleSaturateI16(pt.y)));
        w.u16(doodleSaturate16Bits(p ? p->timeInterval : 0));
    }
    w.u8(line.drawFlag);
    w.text(doodleEncodeUTF16BE(line.imageUrl));
    w.u8(line.remote ? 1 : 0);
    w.u8(line.upload_texture ? 1 : 0);
    w.u8(line.textFlag ? 1 : 0);
    // These three fields exist on the wire only when the flag byte before them is 1. read() makes
    // the same choice from that byte.
    if (line.textFlag) {
        w.text(doodleEncodeUTF16BE(line.text));
        w.text(doodleEncodeUTF16BE(line.fontName));
        w.u8(doodleSaturateU8(line.fontSize));
    }
}

DoodleBytes DoodleDynamicMessage::encode(const QVTLineObject& line, const std::string& pageTypeId) {
    DoodleBytes out;
    DoodleByteWriter w(out);
    write(w, line, pageTypeId);
    return out;
}

// doodleCmd must be set before this call, because it decides what the image text means. On false
// the record may be partly filled, and the callers drop it.
bool DoodleDynamicMessage::read(DoodleByteReader& in) {
    if (!in.i32(userId) || !in.i32(strokeId) || !in.text(pageTypeId)) return false;
    if (!in.i32(pointCount) || !in.i32(status) || !in.i32(pageId) || !in.i32(strokeColor) || !in.i32(lineWidth) ||
        !in.i32(drawType) || !in.u16(doodleBoardWidth) || !in.u16(doodleBoardHeight) || !in.u16(graphWidth) ||
        !in.u16(grapHeight))
        return false;
    std::int32_t again = 0;
    if (!in.i32(again)) return false;
    // The count must fit in the bytes that are there.
    if (pointCount < 0 || static_cast<std::size_t>(pointCount) > in.remaining() / 6) return false;
    pointAry.clear();
    pointAry.reserve(static_cast<std::size_t>(pointCount));
    for (std::int32_t i = 0; i < pointCount; ++i) {
        std::int16_t x = 0, y = 0, t = 0;
        // The point reads need no checks, since the count was already measured against the
        // remaining bytes.
        in.i16(x);
        in.i16(y);
        in.i16(t);
        pointAry.push_back(QVTPointModel::initWithDoodlePoint({double(x), double(y)}, t));
    }
    // For an image, the time field of the first point carries the rotation in tenths of a degree.
    // The unsigned cast undoes the signed 16-bit read.
    if (drawType == kQVTDrawTypeImage && !pointAry.empty())
        angle = static_cast<std::uint16_t>(pointAry.front()->timeInterval) * kTenthsToRadians;
    std::string imageText;
    std::uint8_t remoteByte = 0, uploadByte = 0, textByte = 0;
    if (!in.u8(drawFlag) || !in.text(imageText) || !in.u8(remoteByte) || !in.u8(uploadByte) || !in.u8(textByte))
        return false;
    remote = remoteByte != 0;
    upload_texture = uploadByte != 0;
    textFlag = textByte != 0;
    // One text field has several meanings, and the order of the tests matters. An image keeps the
    // text as its URL unless the command is square. Square and compass otherwise take the text as
    // the angle, unscaled, replacing one found in the points. An arc keeps the text, and other
    // types look for dash lengths and an angle in it.
    if (drawType == kQVTDrawTypeImage && doodleCmd != kDoodleCommandSquare) {
        imageUrl = imageText;
    } else if (doodleCmd == kDoodleCommandSquare || doodleCmd == kDoodleCommandCompass) {
        angle = leadingNumber(imageText);
    } else if (drawType == kQVTDrawTypeArc) {
        imageUrl = imageText;
    } else {
        // "10_5_900" gives dash lengths 10 and 5 and an angle of about 1.571. With fewer than
        // three parts the three values stay 0, and parts beyond the third are ignored.
        auto parts = split(imageText, '_');
        if (parts.size() >= 3) {
            dottedLineLength = leadingNumber(parts[0]);
            dottedLineLength2 = leadingNumber(parts[1]);
            angle = leadingNumber(parts[2]) * kTenthsToRadians;
        }
    }
    if (textFlag && (!in.text(textStr) || !in.text(fontName) || !in.u8(fontSize))) return false;
    return true;
}

// Builds a new line from the record, so read() must have succeeded first. The remote and
// upload_texture flags stay on the record and are not passed on.
QVTLinePtr DoodleDynamicMessage::lineObject() const {
    QVTLineObject::Fields f;
    f.userId = userId;
    f.strokeId = strokeId;
    f.pageTypeId = pageTypeId;
    f.status = status;
    f.pageId = pageId;
    f.strokeColor = strokeColor;
    f.lineWidth = lineWidth;
    f.drawType = drawType;
    f.originSuperWidth = doodleBoardWidth;
    f.originSuperHeight = doodleBoardHeight;
    f.drawFlag = drawFlag;
    f.graphWidth = graphWidth;
    f.grapHeight = grapHeight;
    f.dottedLineLength = dottedLineLength;
    f.dottedLineLength2 = dottedLineLength2;
    f.angle = angle;
    auto line = QVTLineObject::initWith(f);
    line->textFlag = textFlag;
    line->text = textStr;
    line->fontName = fontName;
    line->fontSize = fontSize;
    // The list is copied, but its elements are pointers, so the line and the record refer to the
    // same points.
    line->pointList = pointAry;
    // Only these two types can hold a URL or arc text. For others the image text was used up as
    // numbers in read().
    if (drawType == kQVTDrawTypeImage || drawType == kQVTDrawTypeArc) line->imageUrl = imageUrl;
    return line;
}

// ---- number 5 / 10005 --------------------------------------------------------------------------

DoodleDynamicMessageSend DoodleDynamicMessageSend::initWithDestinationUserId(std::int32_t destinationUserId,
                                                                             std::int32_t doodleCmd,
                                                                             const std::string& pageTypeId,
                                                                             const QVTLineObject& line) {
    DoodleMessage m = begin(kDoodleCmdDynamic);
    DoodleByteWriter w(m.sendData);
    w.i32(0);
    w.i32(destinationUserId);
    w.i32(doodleCmd);
    w.text(doodleEncodeUTF16BE(pageTypeId));
    // Square and compass use the command form: page id, zero stroke ids, the display flag and a
    // count of one record. The receiver expects a bare record only after command 0, so these
    // fields must be present for 15 and 17 and absent for 0.
    if (doodleCmd == kDoodleCommandSquare || doodleCmd == kDoodleCommandCompass) {
        w.i32(line.pageId);
        w.i32(0);
        w.u8(line.drawFlag);
        w.i32(1);
    }
    // The document id appears twice in the packet, once for the message and once inside the
    // record.
    DoodleDynamicMessage::write(w, line, pageTypeId);
    return finish<DoodleDynamicMessageSend>(std::move(m));
}

DoodleDynamicMessageSend DoodleDynamicMessageSend::initWithVokeDestinationUserId(std::int32_t destinationUserId,
                                                                                 std::int32_t doodleCmd,
                                                                                 const std::string& pageTypeId,
                                                                                 const QVTLineObject& line,
                                                                                 std::uint8_t flag) {
    DoodleMessage m = begin(kDoodleCmdDynamic);
    DoodleByteWriter w(m.sendData);
    w.i32(0);
    w.i32(destinationUserId);
    w.i32(doodleCmd);
    w.text(doodleEncodeUTF16BE(pageTypeId));
    w.i32(line.pageId);
    // One stroke id follows, then the flag, then a record count of 0. The receiver finds the line
    // by its id and gets no stroke data.
    w.i32(1);
    w.i32(line.strokeId);
    w.u8(flag);
    w.i32(0);
    return finish<DoodleDynamicMessageSend>(std::move(m));
}

Result<DoodleDynamicMessageNoti> DoodleDynamicMessageNoti::initWithReceivedStream(DoodleByteView packet) {
    DoodleDynamicMessageNoti m;
    DoodleByteReader in(packet);
    if (!readHeader(packet, m, in) || !in.i32(m.cmdBufferLength) || !in.i32(m.destinationUserId) ||
        !in.i32(m.doodleCmd) || !in.i32(m.pageTypeIdLength))
        return failed<DoodleDynamicMessageNoti>(in, "10005");
    {
        DoodleByteView id;
        // The length is read separately from the text so that it stays available in the message. A
        // zero or negative length reads no bytes, as a negative one would become a huge size when
        // cast.
        if (!in.raw(m.pageTypeIdLength > 0 ? static_cast<std::size_t>(m.pageTypeIdLength) : 0, id))
            return failed<DoodleDynamicMessageNoti>(in, "10005");
        m.pageTypeId = doodleDecodeUTF16(id);
    }
    // Command 0 has a single record right after the document id and fills only lineObject. Its
    // page id is on the line, while the message's own pageId stays 0. A broken record fails the
    // whole packet here, unlike in the list below.
    if (m.doodleCmd == kDoodleCommandStroke) {
        DoodleDynamicMessage record;
        record.doodleCmd = 0;
        if (!record.read(in)) return failed<DoodleDynamicMessageNoti>(in, "10005 record");
        m.lineObject = record.lineObject();
        return m;
    }
    if (!in.i32(m.pageId) || !in.i32(m.strokeCount)) return failed<DoodleDynamicMessageNoti>(in, "10005");
    // Each id takes 4 bytes, so a count that passes this check lets the loop below read without
    // testing each result.
    if (m.strokeCount < 0 || static_cast<std::size_t>(m.strokeCount) > in.remaining() / 4)
        return failed<DoodleDynamicMessageNoti>(in, "10005 stroke count");
    for (std::int32_t i = 0; i < m.strokeCount; ++i) {
        std::int32_t id = 0;
        in.i32(id);
        m.strokeIdList.push_back(std::to_string(id));
    }
    std::int32_t records = 0;
    if (!in.u8(m.drawFlag) || !in.i32(records)) return failed<DoodleDynamicMessageNoti>(in, "10005");
    // Records follow back to back; the list stops at the first one that does not decode.
    for (std::int32_t i = 0; i < records && in.remaining() >= kRecordMinimum; ++i) {
        DoodleDynamicMessage record;
        // Set before reading, so that square and compass records have their image text taken as an
        // angle.
        record.doodleCmd = m.doodleCmd;
        // A record has no length, so its size is known only after decoding. A second reader
        // measures it, and the main reader moves on by that amount only when the record was
        // complete.
        DoodleByteReader sub(in.rest());
        if (!record.read(sub)) break;
        in.skip(sub.position());
        m.doodleDynamicMessageList.push_back(record.lineObject());
    }
    return m;
}

// ---- pointer -----------------------------------------------------------------------------------

QVTMouseMoveData QVTMouseMoveData::initWithPointMode(CGPoint point, std::int32_t doodleBoardWidth,
                                                     std::int32_t doodleBoardHeight, const std::string& userId,
                                                     const std::string& userName, bool isTeacher,
                                                     std::int32_t strokeType, bool show) {
    // Keeps the values as given and also encodes them into data. Later changes to the fields do
    // not alter data, which is what the laser message sends.
    QVTMouseMoveData d;
    d.pointModel = point;
    d.doodleBoardWidth = doodleBoardWidth;
    d.doodleBoardHeight = doodleBoardHeight;
    d.userId = userId;
    d.userName = userName;
    d.isTeacher = isTeacher;
    d.strokeType = strokeType;
    d.show = show;
    DoodleByteWriter w(d.data);
    // The wire holds whole numbers, so fractions of the position are lost there, while pointModel
    // keeps them.
    w.i32(doodleSaturateI32(point.x));
    w.i32(doodleSaturateI32(point.y));
    w.i32(doodleBoardWidth);
    w.i32(doodleBoardHeight);
    w.text(doodleEncodeUTF16BE(userId));
    w.text(doodleEncodeUTF16BE(userName));
    w.u8(isTeacher ? 1 : 0);
    w.i32(strokeType);
    w.u8(show ? 1 : 0);
    return d;
}

// Fills the fields but leaves data alone. A false result can leave some fields already
// overwritten.
bool QVTMouseMoveData::readMouseMoveData(DoodleByteReader& in) {
    std::int32_t x = 0, y = 0;
    std::uint8_t teacher = 0, shown = 0;
    if (!in.i32(x) || !in.i32(y) || !in.i32(doodleBoardWidth) || !in.i32(doodleBoardHeight) ||
        !in.strictText(userId) || !in.text(userName) || !in.u8(teacher) || !in.i32(strokeType) || !in.u8(shown))
        return false;
    pointModel = {double(x), double(y)};
    isTeacher = teacher != 0;
    show = shown != 0;
    return true;
}

DoodleLaserMessageSend DoodleLaserMessageSend::initWithUserId(std::int32_t userId, const std::string& pageTypeId,
                                                              const QVTMouseMoveData& mouseMoveData) {
    DoodleMessage m = begin(kDoodleCmdLaser);
    DoodleByteWriter w(m.sendData);
    w.i32(0);
    w.i32(userId);
    w.text(doodleEncodeUTF16BE(pageTypeId));
    // The encoded bytes are appended unchanged, so the pointer data must come from
    // initWithPointMode() or from a received message. A default-built one would add nothing.
    w.bytes(mouseMoveData.data);
    return finish<DoodleLaserMessageSend>(std::move(m));
}

Result<DoodleLaserMessageNoti> DoodleLaserMessageNoti::initWithReceivedStream(DoodleByteView packet) {
    DoodleLaserMessageNoti m;
    DoodleByteReader in(packet);
    if (!readHeader(packet, m, in) || !in.i32(m.cmdBufferLength) || !in.i32(m.userId) || !in.i32(m.pageTypeLength))
        return failed<DoodleLaserMessageNoti>(in, "10012");
    DoodleByteView id;
    if (!in.raw(m.pageTypeLength > 0 ? static_cast<std::size_t>(m.pageTypeLength) : 0, id))
        return failed<DoodleLaserMessageNoti>(in, "10012");
    m.pageTypeId = doodleDecodeUTF16(id);
    // Taken before the record is decoded, because decoding moves the reader. The bytes are then
    // copied into data, which lets the pointer be sent on without encoding it again and outlive
    // the packet. Bytes after the last known field are included.
    const auto recordBytes = in.rest();
    if (!m.mouseMoveData.readMouseMoveData(in)) return failed<DoodleLaserMessageNoti>(in, "10012 record");
    m.mouseMoveData.data.assign(recordBytes.begin(), recordBytes.end());
    return m;
}

// ---- page lines --------------------------------------------------------------------------------

DoodleStaticMessageCmdSend DoodleStaticMessageCmdSend::initWithUserId(std::int32_t userId,
                                                                      const std::string& pageTypeId,
                                                                      std::int32_t pageID) {
    DoodleMessage m = begin(kDoodleCmdStaticRequest);
    DoodleByteWriter w(m.sendData);
    w.i32(0);
    w.i32(userId);
    w.text(doodleEncodeUTF16BE(pageTypeId));
    w.i32(pageID);
    return finish<DoodleStaticMessageCmdSend>(std::move(m));
}

Result<DoodleStaticMessageSeverCmdSend> DoodleStaticMessageSeverCmdSend::initWithReceivedStream(
    DoodleByteView packet) {
    DoodleStaticMessageSeverCmdSend m;
    DoodleByteReader in(packet);
    if (!readHeader(packet, m, in) || !in.i32(m.cmdBufferLength) || !in.i32(m.userId) || !in.i32(m.pageTypeLength))
        return failed<DoodleStaticMessageSeverCmdSend>(in, "2006");
    DoodleByteView id;
    if (!in.raw(m.pageTypeLength > 0 ? static_cast<std::size_t>(m.pageTypeLength) : 0, id) || !in.i32(m.pageId))
        return failed<DoodleStaticMessageSeverCmdSend>(in, "2006");
    m.pageTypeId = doodleDecodeUTF16(id);
    return m;
}

DoodleStaticMessageSend DoodleStaticMessageSend::initWithResultId(std::int32_t resultId, std::int32_t userId,
                                                                  std::int32_t msgCount, const std::string& pageTypeId,
                                                                  std::int32_t pageId,
                                                                  const std::vector<QVTLinePtr>& lineList) {
    DoodleMessage m = begin(kDoodleCmdStaticSend);
    DoodleByteWriter w(m.sendData);
    w.i32(0);
    w.i32(userId);
    w.i32(resultId);
    // Without a page the packet ends after the result, at 24 bytes, which is the minimum that the
    // receiving side demands. finish() still patches the body length, here 12.
    if (resultId == kDoodleResultNoPage) return finish<DoodleStaticMessageSend>(std::move(m));
    w.i32(msgCount);
    // The two positions are kept because both lengths depend on records that are not written yet.
    const std::size_t dataBufferAt = w.size();
    w.i32(0);
    w.text(doodleEncodeUTF16BE(pageTypeId));
    w.i32(pageId);
    const std::size_t lastDataAt = w.size();
    w.i32(0);
    w.i32(static_cast<std::int32_t>(lineList.size()));
    // Each record carries its own line's document id, not the one given for the page.
    for (const auto& line : lineList)
        if (line) DoodleDynamicMessage::write(w, *line, line->pageTypeId);
    const auto end = static_cast<std::int32_t>(w.size());
    // This length counts its own field and the next one does not. With an 8-byte encoded document
    // id and one 100-byte record, the fields sit at 28 and 48 and the packet ends at 156, so they
    // store 128 and 104. The 104 is the 4-byte line count plus the record.
    w.patchI32(dataBufferAt, end - static_cast<std::int32_t>(dataBufferAt));
    w.patchI32(lastDataAt, end - static_cast<std::int32_t>(lastDataAt) - 4);
    return finish<DoodleStaticMessageSend>(std::move(m));
}

Result<DoodleStaticMessageReceive> DoodleStaticMessageReceive::initWithReceivedStream(DoodleByteView packet) {
    DoodleStaticMessageReceive m;
    DoodleByteReader in(packet);
    if (!readHeader(packet, m, in, 24) || !in.i32(m.cmdBufferLength) || !in.i32(m.userId) || !in.i32(m.resultId))
        return failed<DoodleStaticMessageReceive>(in, "1006");
    // These results end the message here, successfully and with an empty line list. Bytes that
    // follow are not read.
    if (m.resultId == kDoodleResultNoPage || m.resultId == kDoodleResultNoLines || m.resultId == kDoodleResultNone)
        return m;
    if (!in.i32(m.msgCount) || !in.i32(m.dataBufferLength) || !in.i32(m.pageTypeLength))
        return failed<DoodleStaticMessageReceive>(in, "1006");
    DoodleByteView id;
    if (!in.raw(m.pageTypeLength > 0 ? static_cast<std::size_t>(m.pageTypeLength) : 0, id) || !in.i32(m.pageId) ||
        !in.i32(m.lastDataLength) || !in.i32(m.dynamicDoddleCount))
        return failed<DoodleStaticMessageReceive>(in, "1006");
    m.pageTypeId = doodleDecodeUTF16(id);
    // The reservation is capped by what could fit: with 560 bytes left, a count of a million
    // reserves room for 10 lines. A negative count is kept away from the cast and gives no lines.
    if (m.dynamicDoddleCount > 0)
        m.dynamicMessageAry.reserve(std::min<std::size_t>(static_cast<std::size_t>(m.dynamicDoddleCount),
                                                          in.remaining() / kRecordMinimum));
    for (std::int32_t i = 0; i < m.dynamicDoddleCount && in.remaining() >= kRecordMinimum; ++i) {
        // The command stays 0 here, so the square and compass reading of the image text does not
        // apply to page answers.
        DoodleDynamicMessage record;
        DoodleByteReader sub(in.rest());
        if (!record.read(sub)) break;  // the lines before it stay
        in.skip(sub.position());
        auto line = record.lineObject();
        line->status = kQVTLineStatusWhole;
        m.dynamicMessageAry.push_back(std::move(line));
    }
    return m;
}

Result<DoodleStaticSyscMessageReceive> DoodleStaticSyscMessageReceive::initWithReceivedStream(
    DoodleByteView packet) {
    DoodleStaticSyscMessageReceive m;
    DoodleByteReader in(packet);
    // There is no user id in this packet: the document id's length comes directly after the body
    // length.
    if (!readHeader(packet, m, in) || !in.i32(m.cmdBufferLength) || !in.i32(m.pageTypeLength))
        return failed<DoodleStaticSyscMessageReceive>(in, "10013");
    DoodleByteView id;
    if (!in.raw(m.pageTypeLength > 0 ? static_cast<std::size_t>(m.pageTypeLength) : 0, id) || !in.i32(m.pageId))
        return failed<DoodleStaticSyscMessageReceive>(in, "10013");
    m.pageTypeId = doodleDecodeUTF16(id);
    return m;
}

}  // namespace qvt
