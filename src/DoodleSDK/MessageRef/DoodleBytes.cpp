/*
 * Turns numbers and text into big-endian bytes and back again. The writer appends to a buffer
 * owned by its caller, while the reader's typed reads all go through raw(), so the bounds check,
 * cursor and failure state are kept in one place. Text travels as a byte count followed by UTF-16,
 * with the two free conversion functions translating to and from UTF-8. The saturating functions
 * prepare values for narrow fields before they are written.
 */
#include "DoodleSDK/MessageRef/DoodleBytes.h"

#include "Platform/Graphics/Utf8.h"

#include <cmath>
#include <limits>

namespace qvt {

// Shifts work on the unsigned copy, so negative values go out as two's complement: -2 becomes FF
// FF FF FE.
void DoodleByteWriter::i32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    out_.push_back(static_cast<std::uint8_t>(u >> 24));
    out_.push_back(static_cast<std::uint8_t>(u >> 16));
    out_.push_back(static_cast<std::uint8_t>(u >> 8));
    out_.push_back(static_cast<std::uint8_t>(u));
}

void DoodleByteWriter::u16(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
    out_.push_back(static_cast<std::uint8_t>(v));
}

// The prefix counts bytes, not characters, and the text must already be encoded: "A" in UTF-16BE
// is written as 00 00 00 02 00 41.
void DoodleByteWriter::text(DoodleByteView encoded) {
    i32(static_cast<std::int32_t>(encoded.size()));
    bytes(encoded);
}

// All four bytes must already exist; at() throws std::out_of_range instead of growing the buffer.
void DoodleByteWriter::patchI32(std::size_t offset, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    out_.at(offset) = static_cast<std::uint8_t>(u >> 24);
    out_.at(offset + 1) = static_cast<std::uint8_t>(u >> 16);
    out_.at(offset + 2) = static_cast<std::uint8_t>(u >> 8);
    out_.at(offset + 3) = static_cast<std::uint8_t>(u);
}

// The caller must guarantee four readable bytes. Widening to unsigned first keeps a top byte of
// 0x80 or more from being shifted into the sign bit of an int.
std::int32_t doodleReadI32(const std::uint8_t* p) {
    return static_cast<std::int32_t>((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                     (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]});
}

// Only the first failure is recorded. Returning false lets callers write "return fail()".
bool DoodleByteReader::fail() {
    if (!failed_) {
        failed_ = true;
        failedRead_ = reads_;
    }
    return false;
}

bool DoodleByteReader::raw(std::size_t n, DoodleByteView& out) {
    // Counted even when the read fails, so numbering starts at 1. A text makes two reads, length
    // and body: if the first text has a cut body, failedRead() gives 2.
    ++reads_;
    // Failure is sticky: later reads fail too, even if their bytes would fit.
    if (failed_ || n > remaining()) return fail();
    out = data_.subspan(pos_, n);
    pos_ += n;
    return true;
}

bool DoodleByteReader::skip(std::size_t n) {
    DoodleByteView ignored;
    return raw(n, ignored);
}

bool DoodleByteReader::i32(std::int32_t& v) {
    DoodleByteView b;
    if (!raw(4, b)) return false;
    v = doodleReadI32(b.data());
    return true;
}

bool DoodleByteReader::i16(std::int16_t& v) {
    std::uint16_t u = 0;
    if (!u16(u)) return false;
    v = static_cast<std::int16_t>(u);
    return true;
}

bool DoodleByteReader::u16(std::uint16_t& v) {
    DoodleByteView b;
    if (!raw(2, b)) return false;
    v = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    return true;
}

bool DoodleByteReader::u8(std::uint8_t& v) {
    DoodleByteView b;
    if (!raw(1, b)) return false;
    v = b[0];
    return true;
}

bool DoodleByteReader::text(std::string& out) {
    std::int32_t length = 0;
    if (!i32(length)) return false;
    DoodleByteView b;
    // A negative length must become 0 before the cast, since -1 as size_t would be huge and fail
    // the read.
    if (!raw(length > 0 ? static_cast<std::size_t>(length) : 0, b)) return false;
    out = doodleDecodeUTF16(b);
    return true;
}

bool DoodleByteReader::strictText(std::string& out) {
    std::int32_t length = 0;
    if (!i32(length)) return false;
    // No read happens here, so the failure carries the number of the length read.
    if (length < 0) return fail();
    DoodleByteView b;
    if (!raw(static_cast<std::size_t>(length), b)) return false;
    out = doodleDecodeUTF16(b);
    return true;
}

DoodleBytes doodleEncodeUTF16BE(std::string_view utf8) {
    const std::string valid = utf8::sanitize(utf8);
    DoodleBytes out;
    // Enough for any input: one UTF-8 byte yields at most two bytes here, and a four-byte sequence
    // yields four.
    out.reserve(valid.size() * 2);
    auto unit = [&](std::uint32_t u) {
        out.push_back(static_cast<std::uint8_t>(u >> 8));
        out.push_back(static_cast<std::uint8_t>(u));
    };
    std::size_t i = 0;
    while (i < valid.size()) {
        const char32_t c = utf8::next(valid, i);
        if (c >= 0x10000) {
            // Above U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600, giving D83D and
            // DE00.
            const std::uint32_t v = c - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

std::string doodleDecodeUTF16(DoodleByteView bytes) {
    bool little = false;
    std::size_t i = 0;
    if (bytes.size() >= 2) {
        if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
            i = 2;
        } else if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
            little = true;
            i = 2;
        }
    }
    std::string out;
    out.reserve(bytes.size());
    auto unitAt = [&](std::size_t k) -> std::uint32_t {
        return little ? (bytes[k] | (bytes[k + 1] << 8)) : ((bytes[k] << 8) | bytes[k + 1]);
    };
    while (i + 1 < bytes.size()) {
        const std::uint32_t u = unitAt(i);
        i += 2;
        // A high surrogate consumes the next unit only if that is a low one. Otherwise the next
        // unit is decoded by itself, so D800 0041 gives U+FFFD and then "A".
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size()) {
            const std::uint32_t low = unitAt(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 2;
                utf8::append(out, static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                continue;
            }
        }
        utf8::append(out, (u >= 0xD800 && u <= 0xDFFF) ? U'\uFFFD' : static_cast<char32_t>(u));
    }
    if (i < bytes.size()) utf8::append(out, U'\uFFFD');
    return out;
}

namespace {
template <class T>
T saturateDouble(double v) {
    // NaN needs its own test because it fails both range comparisons below and would reach the
    // cast.
    if (std::isnan(v)) return 0;
    const double t = std::trunc(v);
    // Limits are checked before the cast, as converting an out-of-range double to an integer is
    // undefined. For 16 bits, 40000.7 gives 32767 and -0.9 gives 0.
    if (t <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (t >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(t);
}
std::int64_t clamp64(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
}  // namespace

std::int16_t doodleSaturateI16(double v) { return saturateDouble<std::int16_t>(v); }
std::int32_t doodleSaturateI32(double v) { return saturateDouble<std::int32_t>(v); }
std::int16_t doodleSaturateI16(std::int64_t v) { return static_cast<std::int16_t>(clamp64(v, -32768, 32767)); }
std::uint16_t doodleSaturateU16(std::int64_t v) { return static_cast<std::uint16_t>(clamp64(v, 0, 65535)); }
std::uint8_t doodleSaturateU8(std::int64_t v) { return static_cast<std::uint8_t>(clamp64(v, 0, 255)); }
// Both readings share one bit pattern, so -1 and 65535 each give 0xFFFF and whoever reads the
// field must know its sign. Beyond the range, 70000 gives 0xFFFF and -40000 gives 0x8000.
std::uint16_t doodleSaturate16Bits(std::int64_t v) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(clamp64(v, -32768, 65535)) & 0xFFFF);
}

}  // namespace qvt
