// Strings tables of the resource bundle: any bytes either parse whole or are refused with a line.

#include "Platform/Foundation/StringsFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result = qvt::parseStringsFile(std::string_view(reinterpret_cast<const char*>(data), size));
    // A refused file keeps nothing; an accepted one has no reason.
    if (result.table.has_value() == !result.error.empty()) std::abort();
    return 0;
}
