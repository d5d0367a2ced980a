/*
 * Checks the CPU, memory and disk figures by feeding known numbers through a fake source in place
 * of the machine's own. CPU samplers remember the counters of their previous call, so the order of
 * setCpu and sample() decides what each figure covers. Samplers get the fake directly, while the
 * static helpers read whichever source a SystemStatsScope has installed. Two tests use the real
 * machine and check only loose bounds.
 */
#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/QVTUtils.h"
#include "Base/Core/SystemStats.h"
#include "FakeSystemStats.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

using testing::FakeSystemStats;

class CpuFigure : public ::testing::Test {
protected:
    // Shared with the samplers, so counters changed after a sampler is made still reach its next
    // sample().
    std::shared_ptr<FakeSystemStats> fake = std::make_shared<FakeSystemStats>();
};

TEST_F(CpuFigure, FirstSampleMeasuresFromBootThenSinceThePreviousSample) {
    CpuUsageSampler sampler(fake);
    fake->setCpu(30, 10, 10, 50);
    // Nothing came before, so the counters themselves are the window: 30+10+10 busy out of 100
    // ticks.
    EXPECT_DOUBLE_EQ(sampler.sample(), 50.0);
    fake->setCpu(60, 10, 20, 60);  // busy +40, idle +10
    // 40 busy ticks out of 50 new ones give 80.
    EXPECT_DOUBLE_EQ(sampler.sample(), 80.0);
}

TEST_F(CpuFigure, NoTickBetweenTwoSamplesAnswersZeroNotNaN) {
    CpuUsageSampler sampler(fake);
    fake->setCpu(30, 10, 10, 50);
    sampler.sample();
    // No counter moved, so the share would be 0/0; the answer must be a plain 0. Counters that are
    // all zero lead a fresh sampler to the same division.
    const double again = sampler.sample();
    EXPECT_EQ(again, 0.0);
    fake->setCpu(0, 0, 0, 0);
    CpuUsageSampler fresh(fake);
    EXPECT_EQ(fresh.sample(), 0.0);
}

TEST_F(CpuFigure, TwoCallersKeepTheirOwnWindows) {
    CpuUsageSampler everyThirtySeconds(fake);
    CpuUsageSampler everyThreeMinutes(fake);
    fake->setCpu(0, 0, 0, 100);
    // Gives both samplers the same starting point; from here on each moves its own.
    everyThirtySeconds.sample();
    everyThreeMinutes.sample();

    fake->setCpu(100, 0, 0, 100);  // a fully busy stretch
    EXPECT_DOUBLE_EQ(everyThirtySeconds.sample(), 100.0);
    fake->setCpu(100, 0, 0, 400);  // then an idle one
    EXPECT_DOUBLE_EQ(everyThirtySeconds.sample(), 0.0);
    // The slow caller still sees both stretches, not just the last one.
    EXPECT_DOUBLE_EQ(everyThreeMinutes.sample(), 25.0);
}

TEST_F(CpuFigure, CountersGoingBackwardsRestartTheWindow) {
    CpuUsageSampler sampler(fake);
    fake->setCpu(500, 0, 500, 1000);
    sampler.sample();
    fake->setCpu(100, 0, 100, 200);
    // The counters fell from 2000 ticks to 400, so there is no valid window. The answer is 0, and
    // the lower counters become the new starting point.
    EXPECT_EQ(sampler.sample(), 0.0);
    fake->setCpu(150, 0, 150, 300);
    // Measured from the restart: 100 busy ticks out of 200.
    EXPECT_DOUBLE_EQ(sampler.sample(), 50.0);
}

TEST_F(CpuFigure, UnreadableOrMalformedCountersGiveZero) {
    CpuUsageSampler sampler(fake);
    EXPECT_EQ(sampler.sample(), 0.0);
    // In turn: no text, too few numbers, letters, a line for one core instead of the total, and a
    // number too large for 64 bits.
    for (const char* text : {"", "cpu 1 2 3\n", "cpu a b c d\n", "cpu0 1 2 3 4\n", "cpu 99999999999999999999999 1 1 1\n"}) {
        fake->files["/proc/stat"] = text;
        EXPECT_EQ(sampler.sample(), 0.0) << text;
    }
}

TEST_F(CpuFigure, ProcessWideFiguresReadTheInstalledSource) {
    SystemStatsScope scope(fake);
    fake->setCpu(1, 0, 1, 2);
    // These helpers keep their windows for the whole process, and earlier calls may have moved
    // them. The first two calls only set a known starting point, so their results are dropped.
    QVTUtils::getSystemCpuUsage();
    QVTLiveCoreUtils::getCurrentSystemCPUUsage();
    fake->setCpu(11, 0, 1, 2);
    // 10 busy ticks and no idle ones since then.
    EXPECT_DOUBLE_EQ(QVTUtils::getSystemCpuUsage(), 100.0);
    EXPECT_DOUBLE_EQ(QVTLiveCoreUtils::getCurrentSystemCPUUsage(), 100.0);
}

TEST_F(CpuFigure, TheRealMachineGivesAPercentage) {
    CpuUsageSampler sampler;
    const double figure = sampler.sample();
    EXPECT_GE(figure, 0.0);
    EXPECT_LE(figure, 100.0);
}

// Builds a /proc/self/stat line with the three figures that matter in fields 14, 15 and 22.
// Because the name holds blanks and parentheses, fields can be counted only from the last closing
// parenthesis.
std::string selfStat(std::uint64_t utime, std::uint64_t stime, std::uint64_t start) {
    // The name may hold blanks and parentheses.
    std::string s = "4242 (my (odd) prog) S 1 1 1 0 -1 4194560 100 0 0 0 " + std::to_string(utime) + " " +
                    std::to_string(stime) + " 0 0 20 0 1 0 " + std::to_string(start) + " 1000 100";
    return s;
}

TEST_F(CpuFigure, ProcessShareFromItsStartThenBetweenSamples) {
    ProcessCpuSampler sampler(fake);
    fake->files["/proc/self/stat"] = selfStat(30, 20, 1000);
    fake->files["/proc/uptime"] = "20.00 80.00\n";  // 2000 ticks, the process ran for 1000
    // 50 ticks of CPU over the 1000 the process has run give 5. The start time must be subtracted:
    // over the full 2000 the figure would be 2.5.
    EXPECT_DOUBLE_EQ(sampler.sample(), 5.0);
    fake->files["/proc/self/stat"] = selfStat(230, 20, 1000);
    fake->files["/proc/uptime"] = "21.00 80.00\n";
    // 200 ticks of CPU in one second of 100 ticks, so the share is per CPU and is not capped at
    // 100.
    EXPECT_DOUBLE_EQ(sampler.sample(), 200.0);  // two CPUs busy
    EXPECT_EQ(sampler.sample(), 0.0);           // no time passed
    fake->files["/proc/self/stat"] = "garbage";
    EXPECT_EQ(sampler.sample(), 0.0);
}

TEST(Meminfo, ParsesNamedNumbersAndSkipsOddLines) {
    // A number without a unit counts, while a line with no colon or no number is skipped without
    // spoiling the rest.
    const auto info = parseMeminfo("MemTotal:  2048000 kB\nbroken line\nHugePages_Total:       0\nX: y kB\n");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->at("MemTotal"), 2048000u);
    EXPECT_EQ(info->at("HugePages_Total"), 0u);
    EXPECT_FALSE(info->contains("X"));
    // Text without a single usable line gives no table at all, not an empty one.
    EXPECT_FALSE(parseMeminfo("nothing here"));
}

struct MemoryCase {
    std::uint64_t totalMiB;
    std::int64_t rounded;
};

TEST(DeviceMemory, RoundsToTheNearestQuarterGiB) {
    auto fake = std::make_shared<FakeSystemStats>();
    SystemStatsScope scope(fake);
    // In steps of 256 MiB, 2000 is 7.8 steps and becomes 8, while 1900 is 7.4 and becomes 7.
    // Exactly half a step, 128, rounds up; 127 rounds to zero, which is reported as -1, meaning
    // unknown.
    const MemoryCase cases[] = {{2000, 2048}, {1900, 1792}, {2048, 2048}, {128, 256}, {127, -1}, {0, -1}};
    for (const auto& c : cases) {
        fake->files["/proc/meminfo"] = "MemTotal: " + std::to_string(c.totalMiB * 1024) + " kB\n";
        EXPECT_EQ(QVTUtils::getDevicedMemory(), c.rounded) << c.totalMiB;
    }
    fake->files.erase("/proc/meminfo");
    EXPECT_EQ(QVTUtils::getDevicedMemory(), -1);
}

TEST(DeviceMemory, FreeAndUsedFigures) {
    auto fake = std::make_shared<FakeSystemStats>();
    SystemStatsScope scope(fake);
    fake->files["/proc/meminfo"] =
        "MemTotal: 4194304 kB\nMemFree: 524288 kB\nActive: 1048576 kB\nInactive: 524288 kB\nUnevictable: 1024 kB\n";
    // MemFree and Inactive count as free: 512 + 512 MiB, a quarter of the 4096 in total. The flag
    // switches from MiB to percent.
    EXPECT_DOUBLE_EQ(QVTUtils::freeMemory(false), 1024.0);
    EXPECT_DOUBLE_EQ(QVTUtils::freeMemory(true), 25.0);
    // Active, Inactive and Unevictable count as used: 1024 + 512 + 1 MiB. Inactive is in both
    // figures, so free and used need not add up to the total.
    EXPECT_DOUBLE_EQ(QVTUtils::usedMemory(false), 1537.0);
    EXPECT_DOUBLE_EQ(QVTUtils::usedMemory(true), 1537.0 * 100 / 4096);
    EXPECT_EQ(QVTLiveCoreUtils::getCurrentSystemMemoryUsage(), 512u);

    fake->files["/proc/meminfo"] = "MemTotal: 4194304 kB\n";
    // With fields missing, these two answer -1, while the unsigned figure below can only fall back
    // to 0.
    EXPECT_EQ(QVTUtils::freeMemory(false), -1);
    EXPECT_EQ(QVTUtils::usedMemory(true), -1);
    EXPECT_EQ(QVTLiveCoreUtils::getCurrentSystemMemoryUsage(), 0u);
}

TEST(DiskSize, GiBOfTheHomeFileSystem) {
    auto fake = std::make_shared<FakeSystemStats>();
    SystemStatsScope scope(fake);
    // Checked before the fake has a disk, when the answer must be 0.
    EXPECT_EQ(QVTUtils::getDevicedDiskSize(), 0);
    fake->disk = SystemStatsSource::DiskSpace{64ull << 30, 16ull << 30};
    EXPECT_DOUBLE_EQ(QVTUtils::getDevicedDiskSize(), 64.0);
    EXPECT_DOUBLE_EQ(QVTUtils::getAvailableDiskSize(), 16.0);
    // Derived as total minus available, 64 - 16.
    EXPECT_DOUBLE_EQ(QVTUtils::getUsedDiskSize(), 48.0);
}

TEST(DiskSize, TheRealHomeFolderHasAFileSystem) {
    // The folder does not exist, yet a figure is still expected for it.
    const auto space = LinuxSystemStats().diskSpace("/no/such/folder/below/root");
    ASSERT_TRUE(space);
    EXPECT_GT(space->totalBytes, 0u);
}

}  // namespace
}  // namespace qvt
