/*
 * Backs the tests with a manually clocked fixture, scratch folders and a shell runner. The fixture
 * polls the main queue both when it is built and when it goes, and its wait loop pumps that same
 * queue in real time. Folder names join the process id with a random number, so parallel test
 * processes do not share one.
 */
#include "support/TestSupport.h"

#include <atomic>
#include <cstdio>
#include <chrono>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace qvt::testing {

namespace fs = std::filesystem;

ClockTest::ClockTest() : clock_(std::make_shared<ManualClock>()), scope_(clock_) {
    MainQueue::shared()->adoptCurrentThread();
    MainQueue::shared()->poll();
}

ClockTest::~ClockTest() { MainQueue::shared()->poll(); }

bool ClockTest::runUntil(const std::function<bool()>& done, double realSeconds) {
    return MainQueue::shared()->runUntil(
        done, std::chrono::milliseconds(static_cast<long long>(realSeconds * 1000)));
}

TempDir::TempDir() {
    // Tells apart several folders made by one process.
    static std::atomic<int> counter{0};
    std::random_device rd;
    path_ = fs::temp_directory_path() /
            ("qvt-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd()));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

const fs::path& testAppRoot() {
    static const fs::path root = [] {
        std::random_device rd;
        auto p = fs::temp_directory_path() / ("qvt-app-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(p);
        return p;
    }();
    return root;
}

CommandRun runCommand(const std::string& command) {
    CommandRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int raw = ::pclose(pipe);
    // Exit code 3 gives 3; a shell killed by signal 9 gives 128 + 9 = 137.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return run;
}

}  // namespace qvt::testing
