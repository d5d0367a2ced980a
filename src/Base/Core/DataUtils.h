#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

// A range of bytes; a location of kByteRangeNotFound marks "no range".
struct ByteRange {
    std::uint64_t location = 0;
    std::uint64_t length = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

inline constexpr std::uint64_t kByteRangeNotFound = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Whether `range` lies inside `size` bytes (checked without overflow).
bool qvt_rangeFits(std::uint64_t size, ByteRange range);

// The bytes of the range when it lies inside the data, else empty data; never a failure.
std::vector<std::uint8_t> qvt_subdataWithRange(std::span<const std::uint8_t> data, ByteRange range);
std::string qvt_subdataWithRange(std::string_view data, ByteRange range);

// Copies the bytes of the range into `destination` when the range lies inside the data; otherwise
// copies nothing and leaves the destination as it was. Answers whether it copied.
bool qvt_getBytes(std::span<const std::uint8_t> data, void* destination, ByteRange range);

}  // namespace qvt
