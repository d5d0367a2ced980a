#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <random>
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
    static std::atomic<int> counter{0};
    std::random_device rd;
    path_ = fs::temp_directory_path() /
            ("qvt-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd()));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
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

}  // namespace qvt::testing
