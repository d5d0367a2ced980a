/*
 * Cuts byte ranges out of buffers; each reader asks qvt_rangeFits before doing any offset
 * arithmetic.
 */
#include "Base/Core/DataUtils.h"

#include <cstring>

namespace qvt {

bool qvt_rangeFits(std::uint64_t size, ByteRange range) {
    // Comparing against size - length avoids the wrap that location + length could have: with size
    // 10, location 8 and length 3 fail as 8 > 7, while location 10 and length 0 fit.
    return range.location != kByteRangeNotFound && range.length <= size && range.location <= size - range.length;
}

std::vector<std::uint8_t> qvt_subdataWithRange(std::span<const std::uint8_t> data, ByteRange range) {
    if (!qvt_rangeFits(data.size(), range)) return {};
    const auto first = data.begin() + static_cast<std::ptrdiff_t>(range.location);
    return {first, first + static_cast<std::ptrdiff_t>(range.length)};
}

std::string qvt_subdataWithRange(std::string_view data, ByteRange range) {
    if (!qvt_rangeFits(data.size(), range)) return {};
    return std::string(data.substr(range.location, range.length));
}

bool qvt_getBytes(std::span<const std::uint8_t> data, void* destination, ByteRange range) {
    if (!qvt_rangeFits(data.size(), range)) return false;
    // An empty span may hold a null pointer, which memcpy must not get even for zero bytes.
    if (range.length > 0) std::memcpy(destination, data.data() + range.location, range.length);
    return true;
}

}  // namespace qvt
