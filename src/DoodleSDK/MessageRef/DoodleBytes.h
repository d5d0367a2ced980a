#pragma once

// Byte helpers of the whiteboard protocol: big-endian integers, UTF-16BE texts, bounds-checked reads
// and checked conversions from board coordinates to the wire's narrow integers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

using DoodleBytes = std::vector<std::uint8_t>;
using DoodleByteView = std::span<const std::uint8_t>;

// Appends big-endian fields.
class DoodleByteWriter {
public:
    explicit DoodleByteWriter(DoodleBytes& out) : out_(out) {}
    void i32(std::int32_t v);
    void u16(std::uint16_t v);
    void u8(std::uint8_t v) { out_.push_back(v); }
    void bytes(DoodleByteView b) { out_.insert(out_.end(), b.begin(), b.end()); }
    // An i32 byte length, then the bytes.
    void text(DoodleByteView encoded);
    std::size_t size() const { return out_.size(); }
    // Overwrites an i32 already written at `offset`.
    void patchI32(std::size_t offset, std::int32_t v);

private:
    DoodleBytes& out_;
};

// Reads big-endian fields from a cursor. A read past the end fails, leaves the cursor where it was
// and marks the reader failed; the caller stops decoding at the first failure.
class DoodleByteReader {
public:
    explicit DoodleByteReader(DoodleByteView data) : data_(data) {}
    bool i32(std::int32_t& v);
    bool i16(std::int16_t& v);
    bool u16(std::uint16_t& v);
    bool u8(std::uint8_t& v);
    // An i32 byte length (0 or below counts as empty) and that many bytes, as UTF-16BE decoded to UTF-8.
    bool text(std::string& out);
    // An i32 byte length that must not be negative, then UTF-16BE.
    bool strictText(std::string& out);
    bool raw(std::size_t n, DoodleByteView& out);
    bool skip(std::size_t n);

    std::size_t remaining() const { return data_.size() - pos_; }
    std::size_t position() const { return pos_; }
    DoodleByteView rest() const { return data_.subspan(pos_); }
    bool failed() const { return failed_; }
    // The number of the first failed read (1 upward), 0 when none failed.
    int failedRead() const { return failedRead_; }

private:
    bool fail();
    DoodleByteView data_;
    std::size_t pos_ = 0;
    int reads_ = 0;
    int failedRead_ = 0;
    bool failed_ = false;
};

// UTF-8 to UTF-16BE without a byte-order mark; invalid UTF-8 becomes U+FFFD.
DoodleBytes doodleEncodeUTF16BE(std::string_view utf8);
// UTF-16BE (a leading byte-order mark chooses the order and is dropped) to UTF-8; unpaired
// surrogates and an odd last byte become U+FFFD.
std::string doodleDecodeUTF16(DoodleByteView bytes);

// Checked conversions to the wire's integers: truncation toward zero, NaN as 0, and values outside
// the field's range saturated to its ends instead of wrapping.
std::int16_t doodleSaturateI16(double v);
std::int32_t doodleSaturateI32(double v);
std::int16_t doodleSaturateI16(std::int64_t v);
std::uint16_t doodleSaturateU16(std::int64_t v);
std::uint8_t doodleSaturateU8(std::int64_t v);
// A 16-bit field that is signed for some uses and unsigned for others (a point's time, a picture's
// rotation in tenths of a degree): values of either range pass, others saturate.
std::uint16_t doodleSaturate16Bits(std::int64_t v);

std::int32_t doodleReadI32(const std::uint8_t* p);

}  // namespace qvt
