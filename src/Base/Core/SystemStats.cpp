/*
 * Turns the kernel's counters into usage figures. The text comes from a replaceable source held in
 * one mutex-guarded slot, is cut into lines and blank-separated fields, and is parsed strictly
 * into numbers. The two samplers remember the counters of their last reading and answer the share
 * used since then, so a result depends on when the same sampler was last asked. A sampler without
 * a source of its own looks up the installed one at the time of the reading.
 */
#include "Base/Core/SystemStats.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

namespace qvt {

namespace {

std::mutex& sourceMutex() {
    static std::mutex m;
    return m;
}

// The slot is allocated once and not deleted, so code that runs during static destruction can
// still reach it.
std::shared_ptr<SystemStatsSource>& sourceSlot() {
    static auto* slot = new std::shared_ptr<SystemStatsSource>();
    return *slot;
}

std::string_view skipBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// Splits at blanks.
std::vector<std::string_view> fields(std::string_view s) {
    // The pieces are views into `s`, so the text they were cut from must outlive them.
    std::vector<std::string_view> out;
    while (true) {
        s = skipBlanks(s);
        if (s.empty()) break;
        std::size_t end = 0;
        while (end < s.size() && s[end] != ' ' && s[end] != '\t') ++end;
        out.push_back(s.substr(0, end));
        s.remove_prefix(end);
    }
    return out;
}

// The whole field must be a decimal number that fits 64 bits: "12kB", "-1", an empty field and an
// overflowing one all give none.
std::optional<std::uint64_t> number(std::string_view s) {
    std::uint64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// A final line break does not add an empty line: "a\nb\n" gives "a" and "b". The answers are views
// into `text`.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        out.push_back(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

std::shared_ptr<SystemStatsSource> resolve(const std::shared_ptr<SystemStatsSource>& own) {
    return own ? own : systemStatsSource();
}

}  // namespace

std::optional<std::string> LinuxSystemStats::procText(std::string_view path) const {
    std::ifstream in{std::string(path)};
    if (!in) return std::nullopt;
    std::ostringstream text;
    // Copies until end of file instead of asking for the size first, since files under /proc
    // report a size of 0.
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

std::optional<SystemStatsSource::DiskSpace> LinuxSystemStats::diskSpace(const std::filesystem::path& path) const {
    // The folder may not exist yet: its nearest existing parent lies on the same file system.
    std::filesystem::path probe = path.empty() ? std::filesystem::path("/") : path;
    struct statvfs info {};
    while (::statvfs(probe.c_str(), &info) != 0) {
        // The walk up ends at the root, which is its own parent, or at a relative path of one
        // name, which has none. With only "/a" present, "/a/b/c" is tried, then "/a/b", then "/a".
        if (!probe.has_parent_path() || probe.parent_path() == probe) return std::nullopt;
        probe = probe.parent_path();
    }
    // statvfs counts blocks in f_frsize units; f_bsize stands in when that is 0. f_bavail below is
    // the space open to unprivileged processes, without the blocks reserved for root.
    const std::uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    return DiskSpace{static_cast<std::uint64_t>(info.f_blocks) * unit, static_cast<std::uint64_t>(info.f_bavail) * unit};
}

long LinuxSystemStats::ticksPerSecond() const {
    const long hz = ::sysconf(_SC_CLK_TCK);
    // sysconf answers -1 on failure; the fallback keeps the factor positive for ProcessCpuSampler.
    return hz > 0 ? hz : 100;
}

std::shared_ptr<SystemStatsSource> systemStatsSource() {
    std::lock_guard lock(sourceMutex());
    // Created under the lock, so concurrent first callers share one default. Installing a null
    // source empties the slot, and the next call here makes a new Linux source.
    if (!sourceSlot()) sourceSlot() = std::make_shared<LinuxSystemStats>();
    return sourceSlot();
}

void setSystemStatsSource(std::shared_ptr<SystemStatsSource> source) {
    std::lock_guard lock(sourceMutex());
    sourceSlot() = std::move(source);
}

// The installed source is remembered before it is replaced. Nested scopes must end in the reverse
// order of their creation, or a restored source would be the wrong one. The slot is shared by the
// process, so other threads see the change too.
SystemStatsScope::SystemStatsScope(std::shared_ptr<SystemStatsSource> source) : previous_(systemStatsSource()) {
    setSystemStatsSource(std::move(source));
}

SystemStatsScope::~SystemStatsScope() { setSystemStatsSource(std::move(previous_)); }

std::optional<CpuTicks> parseCpuTicks(std::string_view procStat) {
    for (const auto line : lines(procStat)) {
        const auto f = fields(line);
        // The exact match passes over the lines of single CPUs, such as "cpu0".
        if (f.empty() || f[0] != "cpu") continue;
        // cpu user nice system idle [iowait irq softirq ...]
        if (f.size() < 5) return std::nullopt;
        const auto user = number(f[1]), nice = number(f[2]), system = number(f[3]), idle = number(f[4]);
        if (!user || !nice || !system || !idle) return std::nullopt;
        return CpuTicks{*user, *nice, *system, *idle};
    }
    return std::nullopt;
}

std::optional<std::map<std::string, std::uint64_t>> parseMeminfo(std::string_view meminfo) {
    std::map<std::string, std::uint64_t> out;
    for (const auto line : lines(meminfo)) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        const auto f = fields(line.substr(colon + 1));
        // A readable line holds a number and at most a unit after the colon: "MemTotal: 16384 kB"
        // gives "MemTotal" with 16384. Other lines are skipped without failing the whole text, and
        // of two lines with one name the first stays.
        if (f.empty() || f.size() > 2) continue;
        const auto value = number(f[0]);
        if (!value) continue;
        out.emplace(std::string(line.substr(0, colon)), *value);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

CpuUsageSampler::CpuUsageSampler(std::shared_ptr<SystemStatsSource> source) : source_(std::move(source)) {}

double CpuUsageSampler::sample() {
    const auto text = resolve(source_)->procText("/proc/stat");
    if (!text) return 0;
    const auto now = parseCpuTicks(*text);
    if (!now) return 0;

    std::lock_guard lock(mutex_);
    const CpuTicks before = previous_;
    // Stored before the checks below, so a reading that answers 0 because a counter fell still
    // becomes the start of the next window.
    previous_ = *now;
    const std::uint64_t busyNow = now->user + now->nice + now->system;
    const std::uint64_t busyBefore = before.user + before.nice + before.system;
    // The counters are unsigned: without this test a fallen one would wrap to a huge difference.
    if (busyNow < busyBefore || now->idle < before.idle) return 0;
    const std::uint64_t busy = busyNow - busyBefore;
    const std::uint64_t total = busy + (now->idle - before.idle);
    // Two samples inside one tick see the same counters.
    if (total == 0) return 0;
    // From user 100, system 50, idle 850 to user 130, system 70, idle 900, with nice at 0: busy
    // grows by 50 and idle by 50, so the answer is 50.
    return static_cast<double>(busy) * 100.0 / static_cast<double>(total);
}

ProcessCpuSampler::ProcessCpuSampler(std::shared_ptr<SystemStatsSource> source) : source_(std::move(source)) {}

double ProcessCpuSampler::sample() {
    const auto source = resolve(source_);
    const auto stat = source->procText("/proc/self/stat");
    const auto uptime = source->procText("/proc/uptime");
    if (!stat || !uptime) return 0;

    // The command name is in parentheses and may itself hold blanks or parentheses.
    const auto close = stat->rfind(')');
    if (close == std::string::npos) return 0;
    const auto f = fields(std::string_view(*stat).substr(close + 1));
    // After the name: state is field 3, utime 14, stime 15, starttime 22.
    if (f.size() < 20) return 0;
    // f[0] is field 3, so an index is the field number less 3: 14, 15 and 22 become 11, 12 and 19.
    // Hence the 20 fields asked for above.
    const auto utime = number(f[11]), stime = number(f[12]), start = number(f[19]);
    const auto up = fields(*uptime);
    if (!utime || !stime || !start || up.empty()) return 0;
    double upSeconds = 0;
    const auto r = std::from_chars(up[0].data(), up[0].data() + up[0].size(), upSeconds);
    if (r.ec != std::errc()) return 0;

    const std::uint64_t processTicks = *utime + *stime;
    // Uptime in ticks since boot, the same unit and origin as the start time, so the two can be
    // subtracted.
    const double elapsedTicks = upSeconds * static_cast<double>(source->ticksPerSecond());

    std::lock_guard lock(mutex_);
    // The first window opens at the process's start with no CPU time used. With uptime 50 s at 100
    // ticks a second, start 3000 and 500 ticks used, 500 of 2000 ticks gives 25.
    if (!started_) {
        started_ = true;
        previousProcessTicks_ = 0;
        previousElapsedTicks_ = static_cast<double>(*start);
    }
    const std::uint64_t processBefore = previousProcessTicks_;
    const double elapsedBefore = previousElapsedTicks_;
    previousProcessTicks_ = processTicks;
    previousElapsedTicks_ = elapsedTicks;
    const double elapsed = elapsedTicks - elapsedBefore;
    // Written as a negation so that a NaN is caught along with zero and negative times.
    if (processTicks < processBefore || !(elapsed > 0)) return 0;
    return static_cast<double>(processTicks - processBefore) * 100.0 / elapsed;
}

}  // namespace qvt
