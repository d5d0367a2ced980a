/*
 * Stands in for the system's statistics so that a test can fix the figures. A path missing from
 * files reads as no text, and disk is answered whatever path is asked for.
 */
#pragma once

#include "Base/Core/SystemStats.h"

#include <map>
#include <string>

namespace qvt::testing {

// /proc text and disk figures a test chooses.
class FakeSystemStats final : public SystemStatsSource {
public:
    std::optional<std::string> procText(std::string_view path) const override {
        const auto it = files.find(std::string(path));
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    std::optional<DiskSpace> diskSpace(const std::filesystem::path&) const override { return disk; }
    long ticksPerSecond() const override { return 100; }

    // The 7 and 3 after idle are fixed, so the cpu line adds up to the four arguments plus 10.
    void setCpu(std::uint64_t user, std::uint64_t nice, std::uint64_t system, std::uint64_t idle) {
        files["/proc/stat"] = "cpu  " + std::to_string(user) + " " + std::to_string(nice) + " " + std::to_string(system) +
                              " " + std::to_string(idle) + " 7 0 3 0 0 0\ncpu0 1 2 3 4 5 6 7 8 9 10\nintr 1\n";
    }

    std::map<std::string, std::string> files;
    std::optional<DiskSpace> disk;
};

}  // namespace qvt::testing
