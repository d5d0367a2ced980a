#pragma once

#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/MainQueue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace qvt::testing {

// A test on the manual clock: time moves only through advance(), and the main queue belongs to the
// test thread. Anything left on the main queue is run off before the next test.
class ClockTest : public ::testing::Test {
protected:
    ClockTest();
    ~ClockTest() override;

    void advance(TimeInterval seconds) { clock_->advance(seconds); }
    // Pumps the main queue until `done` holds or `realSeconds` of real time pass (for real I/O). The
    // limit only guards against hangs; it is generous so a loaded machine does not fail a test.
    bool runUntil(const std::function<bool()>& done, double realSeconds = 30);

    std::shared_ptr<ManualClock> clock_;

private:
    ClockScope scope_;
};

// A fresh, empty folder removed at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The app root every test process starts with (a private temporary folder).
const std::filesystem::path& testAppRoot();

}  // namespace qvt::testing
