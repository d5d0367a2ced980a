/*
 * Runs real shell and sleep processes through ChildProcess and checks starting, readiness, line
 * traffic, pausing and stopping. Lines supplies the callbacks that collect output, and the test
 * thread waits on it instead of sleeping. The callbacks keep a pointer to their Lines object, so
 * it must outlive the child; each test therefore declares it first. Exit statuses and waitpid then
 * show how a child ended and that it was reaped.
 */
#include "Platform/Foundation/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace qvt {
namespace {

using namespace std::chrono_literals;

// The lines a child printed, for a test thread to wait on (real time: these are real processes).
struct Lines {
    // Guards both lines and ended, which the callbacks write while the test thread reads them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    bool ended = false;

    // Only the arguments and the two callbacks are filled in; a test adds ready, env or limits
    // before it starts the child.
    ChildProcess::Options options(std::vector<std::string> args) {
        ChildProcess::Options o;
        o.args = std::move(args);
        o.onLine = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
            changed.notify_all();
        };
        o.onEnd = [this] {
            std::lock_guard lock(mutex);
            ended = true;
            changed.notify_all();
        };
        return o;
    }
    // The whole list is searched on each wake-up, so a line that arrived before the call counts
    // too. The 60 seconds only bound a failing run; a passing one returns as soon as the line is
    // there.
    bool waitFor(const std::string& line) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 60s, [&] {
            for (const auto& l : lines)
                if (l == line) return true;
            return false;
        });
    }
    bool waitForEnd() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 60s, [&] { return ended; });
    }
    // Returns a copy made under the lock, so the caller can compare it while more lines arrive.
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

// With "sh -c script", the next argument becomes $0. The trailing "sh" fills that place, so an
// argument appended later arrives as $1.
std::vector<std::string> shell(const std::string& script) { return {"sh", "-c", script, "sh"}; }

// Reads the one-letter process state from /proc, or gives '?' when the file is gone or too short.
char stateOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself contain ")" or spaces, so the search
    // runs from the end. In "12 (sh) T 1" the state is two characters after the last ")".
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

TEST(ChildProcess, ArgumentsEnvironmentAndLinesBothWays) {
    Lines out;
    // The printf text holds an empty line between "a" and "b", which must be delivered as an empty
    // string and not be dropped. The separate echo ends the "b" line.
    auto options = out.options(shell("echo \"$1 $QVT_CHILD_TEST\"; printf 'a\\n\\nb'; echo; "
                                     "while read -r line; do echo \"got:$line\"; done; printf tail"));
    options.args.push_back("first arg");
    options.env = {{"QVT_CHILD_TEST", "from env"}};
    options.ready = [](const std::string& line) { return line == "b"; };
    ChildProcess child;
    ASSERT_EQ(child.start(std::move(options)), ChildProcess::StartResult::started) << child.error();
    EXPECT_TRUE(child.running());
    // Ready only once the line it waited for was seen, with every line before it.
    EXPECT_EQ(out.all(), (std::vector<std::string>{"first arg from env", "a", "", "b"}));

    ASSERT_TRUE(child.writeLine("hello there"));
    ASSERT_TRUE(out.waitFor("got:hello there"));
    // Closing its input ends the loop; the last text, without a newline, still arrives.
    child.closeInput();
    ASSERT_TRUE(out.waitForEnd());
    EXPECT_EQ(out.all().back(), "tail");
    const int status = child.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(child.running());
    EXPECT_FALSE(child.writeLine("after stop"));
}

// The three rows fail at different stages: the program cannot be run, it exits before printing
// "ready", or it lives on without printing it. In the last two, "not yet" is printed first, so a
// line that does not satisfy ready must not count.
TEST(ChildProcess, StartsThatFailSayWhyAndLeaveNothingRunning) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::chrono::milliseconds limit;
        ChildProcess::StartResult result;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"no such program", {"qvt-no-such-program-here"}, 10s, ChildProcess::StartResult::spawnFailed,
         "cannot run qvt-no-such-program-here"},
        {"ends first", shell("echo not yet; exit 3"), 60s, ChildProcess::StartResult::endedBeforeReady,
         "ended before it was ready"},
        {"never ready", shell("echo not yet; exec sleep 30"), 200ms, ChildProcess::StartResult::notReadyInTime,
         "was not ready within 200 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lines out;
        auto options = out.options(c.args);
        options.ready = [](const std::string& line) { return line == "ready"; };
        // The row that ends early gets a long limit so that its exit, not the clock, decides the
        // result. The row that never gets ready has a short one, since it has to run out.
        options.readyLimit = c.limit;
        ChildProcess child;
        EXPECT_EQ(child.start(std::move(options)), c.result);
        EXPECT_NE(child.error().find(c.error), std::string::npos) << child.error();
        EXPECT_FALSE(child.running());
    }
}

// Both scripts use exec, so sleep takes over the shell's process and the signal reaches it
// directly. An ignored signal stays ignored across exec, which is how the second child withstands
// SIGTERM and has to be killed after its grace.
TEST(ChildProcess, StopEndsTheChildAndKillsOneThatIgnoresSIGTERM) {
    struct Case {
        const char* name;
        std::string script;
        std::chrono::milliseconds grace;
        int signal;
    };
    // The plain child gets all the grace a busy machine may need to die of SIGTERM; the other must be
    // killed whatever the grace, so a short one keeps the test quick.
    for (const auto& c : std::vector<Case>{
             {"plain", "echo ready; exec sleep 300", 60s, SIGTERM},
             {"ignores SIGTERM", "trap '' TERM; echo ready; exec sleep 300", 300ms, SIGKILL},
         }) {
        SCOPED_TRACE(c.name);
        Lines out;
        auto options = out.options(shell(c.script));
        options.ready = [](const std::string& line) { return line == "ready"; };
        ChildProcess child;
        ASSERT_EQ(child.start(std::move(options)), ChildProcess::StartResult::started) << child.error();
        // Taken before stop(), because the waitpid check below needs it afterwards.
        const pid_t pid = child.pid();
        // Ended by the signal, not by the sleep running out.
        const int status = child.stop(c.grace);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        EXPECT_TRUE(out.waitForEnd());
        // Reaped: no zombie is left behind.
        int ignored = 0;
        // With WNOHANG, 0 would mean a child still running and the pid a zombie just collected.
        // The -1 says that this process has no such child any more.
        EXPECT_EQ(::waitpid(pid, &ignored, WNOHANG), -1);
    }
}

TEST(ChildProcess, PausedChildHasStoppedAndCatchesUpWhenResumed) {
    Lines out;
    auto options = out.options(shell("echo ready; while read -r line; do echo \"got:$line\"; done"));
    options.ready = [](const std::string& line) { return line == "ready"; };
    ChildProcess child;
    ASSERT_EQ(child.start(std::move(options)), ChildProcess::StartResult::started) << child.error();
    child.pause();
    // The state is read right after pause() with no wait, so pause() may return only once the
    // child has really stopped.
    EXPECT_EQ(stateOf(child.pid()), 'T');
    // Writing works while the child is stopped because the pipe holds the line until the child
    // reads again.
    ASSERT_TRUE(child.writeLine("while stopped"));
    child.resume();
    EXPECT_TRUE(out.waitFor("got:while stopped"));
    // A stopped child is stopped all the same.
    child.pause();
    const int status = child.stop(60s);
    // A stopped process does not act on SIGTERM until it is continued. Ending by SIGTERM rather
    // than SIGKILL shows that stop() also lets a paused child run again.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

TEST(ChildProcess, WritingToAChildThatWentAwayFailsWithoutSIGPIPE) {
    Lines out;
    // The child closes its input at once, so our end of the pipe has no reader left.
    auto options = out.options(shell("exec 0<&-; echo ready; exec sleep 30"));
    options.ready = [](const std::string& line) { return line == "ready"; };
    ChildProcess child;
    ASSERT_EQ(child.start(std::move(options)), ChildProcess::StartResult::started) << child.error();
    // Writing to a pipe without a reader raises SIGPIPE, which by default would end the whole test
    // program, so reaching the next line is part of the check.
    EXPECT_FALSE(child.writeLine("nobody reads this"));
    EXPECT_FALSE(child.writeLine("nor this"));
    child.stop();
}

TEST(ChildProcess, AStoppedChildStartsAgainAndTheDestructorStopsIt) {
    // Declared outside the block so that they outlive the child, whose destructor still has to
    // deliver the end to second.
    Lines first, second;
    pid_t pid = -1;
    {
        ChildProcess child;
        auto options = first.options(shell("echo ready; exec sleep 30"));
        options.ready = [](const std::string& line) { return line == "ready"; };
        ASSERT_EQ(child.start(options), ChildProcess::StartResult::started) << child.error();
        // The refused second start must leave the running child alone; the stop() after it still
        // has that child to end.
        EXPECT_EQ(child.start(options), ChildProcess::StartResult::spawnFailed) << "already running";
        child.stop();
        auto again = second.options(shell("echo ready; exec sleep 30"));
        again.ready = options.ready;
        ASSERT_EQ(child.start(std::move(again)), ChildProcess::StartResult::started) << child.error();
        pid = child.pid();
    }
    EXPECT_TRUE(second.waitForEnd());
    int ignored = 0;
    EXPECT_EQ(::waitpid(pid, &ignored, WNOHANG), -1);
}

}  // namespace
}  // namespace qvt
