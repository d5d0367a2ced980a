/*
 * Turns the bytes of an action log into typed items and moves a cursor over them. The model reads
 * the file and hands its bytes to the decoder, which checks the header and cuts the rest into
 * length-prefixed records. Each record goes to itemWithData, which picks a class by the record's
 * type name, builds it over the remaining bytes and has it decode its own fields. Record lengths
 * are little-endian, while the integers inside a record are big-endian. The cursor calls answer
 * null until cacheData has filled the item list, and again after cleanData.
 */
#include "LiveCore/Playback/QVTPlaybackActionLog.h"

#include <array>
#include <fstream>

namespace qvt {

namespace {

// Comparing the offset first keeps the subtraction from wrapping below zero. A range that does not
// fit gives 0, which callers cannot tell from a stored 0.
std::uint64_t readBigEndian(std::string_view bytes, std::size_t offset, std::size_t size) {
    if (offset > bytes.size() || bytes.size() - offset < size) return 0;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

// Writes one code point in one to four bytes, six bits in each trailing byte: 0x20AC becomes E2 82
// AC. It does not reject surrogates, so the caller has to filter them out.
void appendUTF8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Gives every item class a creator of the same signature, so kKinds can hold plain function
// pointers. A class added there needs a constructor taking the payload.
template <class T>
std::shared_ptr<QVTPlaybackActionItem> make(std::string_view payload) {
    return std::make_shared<T>(payload);
}

using Maker = std::shared_ptr<QVTPlaybackActionItem> (*)(std::string_view);
struct Kind {
    std::string_view name;
    Maker make;
};
// Compared exactly, in this order.
constexpr std::array<Kind, 8> kKinds{{
    {"version", &make<QVTVersionActionItem>},
    {"join", &make<QVTJoinActionItem>},
    {"exit", &make<QVTExitActionItem>},
    {"start", &make<QVTStartClassActionItem>},
    {"end", &make<QVTEndClassActionItem>},
    {"message", &make<QVTMessageActionItem>},
    {"control", &make<QVTControlActionItem>},
    {"scribble", &make<QVTScribbleActionItem>},
}};

}  // namespace

// Empty input gives an empty text, not none, so a field that is absent or cut short decodes to ""
// while malformed bytes decode to none.
std::optional<std::string> qvtDecodeUTF16(std::string_view bytes) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    bool little = false;
    std::size_t i = 0;
    if (bytes.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(bytes[0]);
        const auto b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0xFE && b1 == 0xFF) i = 2;
        else if (b0 == 0xFF && b1 == 0xFE) {
            little = true;
            i = 2;
        }
    }
    // Reads two bytes without a bounds check; the even size tested above and the loop's steps of
    // two keep at + 1 in range.
    auto unit = [&](std::size_t at) -> std::uint32_t {
        const auto a = static_cast<unsigned char>(bytes[at]);
        const auto b = static_cast<unsigned char>(bytes[at + 1]);
        return little ? (static_cast<std::uint32_t>(b) << 8 | a) : (static_cast<std::uint32_t>(a) << 8 | b);
    };
    std::string out;
    out.reserve(bytes.size() / 2);
    while (i < bytes.size()) {
        const std::uint32_t u = unit(i);
        i += 2;
        // A high surrogate needs a low one right after it. D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i >= bytes.size()) return std::nullopt;
            const std::uint32_t low = unit(i);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            i += 2;
            appendUTF8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            appendUTF8(out, u);
        }
    }
    return out;
}

// Copies the payload, so an item stays usable after the decoder and its file bytes are gone.
QVTPlaybackActionItem::QVTPlaybackActionItem(std::string_view payload) : data(payload) {}

std::uint32_t QVTPlaybackActionItem::readU32(std::size_t offset) const {
    return static_cast<std::uint32_t>(readBigEndian(data, offset, 4));
}

// Returns a view into the item's own data, valid only while that string is unchanged. When the
// length runs past the payload the result is empty and next stands just after the length, not
// after the missing bytes.
std::string_view QVTPlaybackActionItem::readField(std::size_t offset, std::size_t& next) const {
    const std::uint64_t length = readU32(offset);
    const std::size_t start = offset + kActionItemKeyLengthSize;
    next = start;
    if (start > data.size() || data.size() - start < length) return {};
    next = start + static_cast<std::size_t>(length);
    return std::string_view(data).substr(start, static_cast<std::size_t>(length));
}

// Layout: 8 bytes of time, 4 of name length, the name, then the payload. For "exit" in unmarked
// UTF-16 the name takes 8 bytes, so the payload starts at byte 20.
std::shared_ptr<QVTPlaybackActionItem> QVTPlaybackActionItem::itemWithData(std::string_view bytes) {
    constexpr std::size_t head = kActiomItemTimeStampSize + kActionItemTypeLengthSize;
    if (bytes.size() < head) return nullptr;
    const std::uint64_t time = readBigEndian(bytes, 0, kActiomItemTimeStampSize);
    const std::uint64_t nameLength = readBigEndian(bytes, kActiomItemTimeStampSize, kActionItemTypeLengthSize);
    // A name running past the item is empty: no kind matches it.
    std::string_view nameBytes;
    if (nameLength <= bytes.size() - head) nameBytes = bytes.substr(head, static_cast<std::size_t>(nameLength));
    // Names are nearly always big-endian without a mark: compare those bytes as they are.
    auto sameName = [&](std::string_view kind) {
        if (nameBytes.size() != kind.size() * 2) return false;
        for (std::size_t i = 0; i < kind.size(); ++i)
            if (nameBytes[2 * i] != '\0' || nameBytes[2 * i + 1] != kind[i]) return false;
        return true;
    };
    std::optional<std::string> name;
    // No kind's name starts with a byte of 0xFE or above in plain big-endian form, so only such
    // names pay for a full decode.
    const bool marked = nameBytes.size() >= 2 && (static_cast<unsigned char>(nameBytes[0]) >= 0xFE);
    if (marked) {
        name = qvtDecodeUTF16(nameBytes);
        if (!name) return nullptr;
    }
    for (const auto& kind : kKinds) {
        if (marked ? *name != kind.name : !sameName(kind.name)) continue;
        auto item = kind.make(bytes.substr(head + nameBytes.size()));
        // Called here because a virtual call from the base constructor would not reach the derived
        // override. The timestamp is set afterwards, so decode() still sees it as 0.
        item->decode();
        item->timestamp = static_cast<std::int64_t>(time);
        return item;
    }
    return nullptr;
}

void QVTVersionActionItem::decode() {
    std::size_t next = 0;
    clientVersion = qvtDecodeUTF16(readField(0, next));
}

// Two fields back to back: the first read moves next to where the second begins. The offset is
// passed by value, so using next for both arguments is fine.
void QVTJoinActionItem::decode() {
    std::size_t next = 0;
    classInfo = qvtDecodeUTF16(readField(0, next));
    streamServiceName = qvtDecodeUTF16(readField(next, next));
}

void QVTExitActionItem::decode() { reason = static_cast<std::int32_t>(readU32(0)); }

void QVTMessageActionItem::decode() {
    std::size_t next = 0;
    userID = qvtDecodeUTF16(readField(0, next));
    message = qvtDecodeUTF16(readField(next, next));
}

// A four-byte integer comes first, so the text's length sits at offset 4.
void QVTControlActionItem::decode() {
    type = static_cast<std::int32_t>(readU32(0));
    std::size_t next = 0;
    message = qvtDecodeUTF16(readField(4, next));
}

// The length is read at offset 4, and the first four payload bytes are left unread here, though
// they remain in data. The bytes are kept raw, not converted as text.
void QVTScribbleActionItem::decode() {
    std::size_t next = 0;
    scribbleData = std::string(readField(4, next));
}

bool QVTPlaybackActionLogDecoder::checkLogFileValid() const {
    return logData.size() >= kActionLogFileHeaderSize && logData.compare(0, kActionLogFileHeaderSize, "KWZ0") == 0;
}

PartialResult<std::vector<QVTPlaybackActionItemPtr>> QVTPlaybackActionLogDecoder::decode() const {
    PartialResult<std::vector<QVTPlaybackActionItemPtr>> result;
    auto& items = result.value;
    // Moves the result out with the items gathered so far, so neither result nor items may be used
    // after calling it; each use returns at once.
    auto stop = [&result](QVTActionLogErrorCode code, std::string why) {
        result.error = errorWithReason(kQVTActionLogErrorDomain, code, std::move(why));
        return std::move(result);
    };
    if (!checkLogFileValid()) return stop(QVTActionLogNotALog, "no KWZ0 header");
    items.reserve(100);
    const std::string_view bytes(logData);
    std::size_t position = kActionLogFileHeaderSize;
    while (position < bytes.size()) {
        // One to three bytes after the last record are not a record.
        if (bytes.size() - position < kActionItemLength)
            return stop(QVTActionLogCutRecord, "the file ends inside a record's length at byte " + std::to_string(position));
        // Assembled low byte first: 14 00 00 00 is 20.
        std::uint32_t length = 0;
        for (std::size_t i = 0; i < kActionItemLength; ++i)
            length |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[position + i])) << (8 * i);
        if (length & 0x80000000u)
            return stop(QVTActionLogBadLength, "the record at byte " + std::to_string(position) + " has a length of " +
                                                   std::to_string(length));
        const std::size_t start = position + kActionItemLength;
        if (bytes.size() - start < length)
            return stop(QVTActionLogCutRecord, "the file ends inside the record at byte " + std::to_string(position));
        // A null item, such as one from a record of zero length, is dropped without ending the
        // loop. The position still advances by at least the four length bytes, so the loop
        // terminates.
        if (auto item = QVTPlaybackActionItem::itemWithData(bytes.substr(start, length))) items.push_back(std::move(item));
        position = start + length;
    }
    return result;
}

// Opening at the end makes tellg give the file size. A missing or empty file leaves no bytes, so
// decoding stops at the header check and the list is empty, yet cached still becomes true. Calling
// it again rereads the file and rewinds the cursor.
void QVTPlaybackActionLogModel::cacheData() {
    std::string bytes;
    if (std::ifstream in(logItem.filePath, std::ios::binary | std::ios::ate); in) {
        const auto size = in.tellg();
        if (size > 0) {
            bytes.resize(static_cast<std::size_t>(size));
            in.seekg(0);
            if (!in.read(bytes.data(), size)) bytes.clear();  // unreadable: no items, as for a missing file
        }
    }
    logDecoder = std::make_unique<QVTPlaybackActionLogDecoder>(std::move(bytes));
    // A damaged tail still replays what came before it.
    actionItems = logDecoder->decode().value;
    currentItemIndex = 0;
    cached = true;
}

// Clearing alone would keep the vector's capacity, hence the shrink request. Items a caller still
// holds survive through their shared pointers.
void QVTPlaybackActionLogModel::cleanData() {
    logDecoder.reset();
    actionItems.clear();
    actionItems.shrink_to_fit();
    currentItemIndex = 0;
    cached = false;
}

QVTPlaybackActionItemPtr QVTPlaybackActionLogModel::currentActionItem() const {
    return currentItemIndex < actionItems.size() ? actionItems[currentItemIndex] : nullptr;
}

// Peeks without moving the cursor; null when the current item is the last or the list is empty.
QVTPlaybackActionItemPtr QVTPlaybackActionLogModel::nextActionItem() const {
    return currentItemIndex + 1 < actionItems.size() ? actionItems[currentItemIndex + 1] : nullptr;
}

QVTPlaybackActionItemPtr QVTPlaybackActionLogModel::gotoNextItem() {
    // Stops one past the end, so the cursor never wraps however often this is called.
    if (currentItemIndex < actionItems.size()) ++currentItemIndex;
    return currentActionItem();
}

QVTPlaybackActionItemPtr QVTPlaybackActionLogModel::gotoFirstItem() {
    currentItemIndex = 0;
    return currentActionItem();
}

}  // namespace qvt
