#pragma once

#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/MainQueue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <memory>
#include <string_view>

namespace qvt::testing {

// Under CI (CI=true) nothing may be missing: a test that cannot start what it needs fails there.
inline bool underCI() {
    const char* ci = std::getenv("CI");
    if (!ci) return false;
    const std::string_view v(ci);
    return v == "true" || v == "TRUE" || v == "True" || v == "1";
}

}  // namespace qvt::testing

// Where a test cannot start what it needs (a local service, a display, a SOCKS5 server, netlink):
// skipped on a developer's machine, a failure under CI, with the same streamed message:
//     QVT_SKIP_OR_FAIL() << "why";
// Returns from the test function like GTEST_SKIP() and FAIL(); skips about the build configuration
// or a kernel property stay plain GTEST_SKIP().
#define QVT_SKIP_OR_FAIL()                                                                                   \
    return ::testing::internal::AssertHelper(::qvt::testing::underCI() ? ::testing::TestPartResult::kFatalFailure \
                                                                       : ::testing::TestPartResult::kSkip,      \
                                             __FILE__, __LINE__,                                             \
                                             ::qvt::testing::underCI() ? "could not start what the test needs (CI)" \
                                                                       : "") = ::testing::Message()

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
    bool runUntil(const std::function<bool()>& done, double realSeconds = 60);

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

// A shell command run to its end: everything it printed on the streams it sends to the pipe, and its
// exit status (128 + the signal when a signal ended it; -1 when it could not start).
struct CommandRun {
    std::string output;
    int status = -1;
};
CommandRun runCommand(const std::string& command);

}  // namespace qvt::testing
