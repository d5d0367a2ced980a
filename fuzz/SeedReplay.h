#pragma once

// The test build's stand-in for libFuzzer's driver: every target's entry point, by name.

#include <cstddef>
#include <cstdint>

namespace qvt::fuzz {

struct SeedTarget {
    const char* name;
    int (*run)(const std::uint8_t* data, std::size_t size);
};

// Ends with {nullptr, nullptr}.
extern const SeedTarget seedTargets[];

}  // namespace qvt::fuzz
