#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

// Where the system figures come from. The Linux source reads /proc and statvfs; a test installs a
// source with the text it wants the figures to see.
class SystemStatsSource {
public:
    struct DiskSpace {
        std::uint64_t totalBytes = 0;
        std::uint64_t availableBytes = 0;
    };

    virtual ~SystemStatsSource() = default;
    // The text of a /proc file ("/proc/stat", "/proc/meminfo", "/proc/uptime", "/proc/self/stat");
    // none when it cannot be read.
    virtual std::optional<std::string> procText(std::string_view path) const = 0;
    // The file system holding `path`; none when it cannot be read.
    virtual std::optional<DiskSpace> diskSpace(const std::filesystem::path& path) const = 0;
    // Clock ticks a second, the unit of the tick counters.
    virtual long ticksPerSecond() const = 0;
};

class LinuxSystemStats final : public SystemStatsSource {
public:
    std::optional<std::string> procText(std::string_view path) const override;
    std::optional<DiskSpace> diskSpace(const std::filesystem::path& path) const override;
    long ticksPerSecond() const override;
};

// The installed source: the Linux one unless a test installed another.
std::shared_ptr<SystemStatsSource> systemStatsSource();
void setSystemStatsSource(std::shared_ptr<SystemStatsSource> source);

class SystemStatsScope {
public:
    explicit SystemStatsScope(std::shared_ptr<SystemStatsSource> source);
    ~SystemStatsScope();
    SystemStatsScope(const SystemStatsScope&) = delete;
    SystemStatsScope& operator=(const SystemStatsScope&) = delete;

private:
    std::shared_ptr<SystemStatsSource> previous_;
};

// CPU tick counters summed over all CPUs.
struct CpuTicks {
    std::uint64_t user = 0;
    std::uint64_t nice = 0;
    std::uint64_t system = 0;
    std::uint64_t idle = 0;
    friend bool operator==(const CpuTicks&, const CpuTicks&) = default;
};

// The aggregate "cpu" line of /proc/stat; none when it is missing or malformed.
std::optional<CpuTicks> parseCpuTicks(std::string_view procStat);
// /proc/meminfo as name -> number (kB for the lines that carry a unit); none when no line reads.
std::optional<std::map<std::string, std::uint64_t>> parseMeminfo(std::string_view meminfo);

// The busy share of all CPU ticks between two readings. Each caller owns one, so callers at
// different intervals do not shorten each other's window. The first reading measures from boot.
class CpuUsageSampler {
public:
    // With no source the installed one is read at each sample.
    explicit CpuUsageSampler(std::shared_ptr<SystemStatsSource> source = nullptr);

    // Percent busy since the previous sample; 0 when the counters cannot be read, when no tick
    // passed, or when a counter went backwards (the counters are then taken as the new start).
    double sample();

private:
    std::shared_ptr<SystemStatsSource> source_;
    std::mutex mutex_;
    CpuTicks previous_;
};

// The process's CPU use between two readings, in percent of one CPU (a busy process on several
// CPUs passes 100). The first reading measures from the process's start.
class ProcessCpuSampler {
public:
    explicit ProcessCpuSampler(std::shared_ptr<SystemStatsSource> source = nullptr);
    // 0 when the counters cannot be read or no time passed.
    double sample();

private:
    std::shared_ptr<SystemStatsSource> source_;
    std::mutex mutex_;
    bool started_ = false;
    std::uint64_t previousProcessTicks_ = 0;
    double previousElapsedTicks_ = 0;
};

}  // namespace qvt
