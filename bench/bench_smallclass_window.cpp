// What a student's machine spends on a small class: the demo host (qvt-demo, the library as a host
// links it) joins the local service's sample class (a small class, at its own pace) and stays until
// the class ends, once in a window on a virtual display (Xvfb, started here) and once headless. The
// figure is the share of one core the demo process used (all its threads; /proc's user and system
// time) from "roomDidJoin: ok" to the class's end; the web engine's own processes are counted
// beside it, without a goal. The figure with the goal: the window, at most 0.15 of a core.

#include "BenchSupport.h"

#include "Platform/Foundation/ChildProcess.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifndef QVT_DEMO_PROGRAM
#error "QVT_DEMO_PROGRAM must name the demo host"
#endif

namespace {

using namespace qvt;

// A process's user and system seconds (its own threads, not its children), and its parent.
struct ProcessTimes {
    double seconds = 0;
    pid_t parent = 0;
    std::string name;
};

std::optional<ProcessTimes> timesOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    ProcessTimes t;
    t.name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    long ppid = 0, skip = 0;
    unsigned long long utime = 0, stime = 0;
    rest >> state >> ppid;
    for (int i = 0; i < 9; ++i) rest >> skip;  // pgrp … cmajflt
    rest >> utime >> stime;
    if (!rest) return std::nullopt;
    t.parent = static_cast<pid_t>(ppid);
    t.seconds = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return t;
}

// The web engine's processes under `root` (its children named WebKit…), their seconds summed.
double webProcessSeconds(pid_t root) {
    double total = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto t = timesOf(static_cast<pid_t>(std::stol(name)));
        if (t && t->parent == root && t->name.rfind("WebKit", 0) == 0) total += t->seconds;
    }
    return total;
}

// A virtual display of our own, so the run needs no desktop and shows nothing.
class VirtualDisplay {
public:
    bool start(std::string* error) {
        ChildProcess::Options options;
        // -displayfd 1: the server picks a free display and prints its number once it accepts clients.
        options.args = {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"};
        options.onLine = [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) display_ = ":" + line;
        };
        options.ready = [this](const std::string&) {
            std::lock_guard lock(mutex_);
            return !display_.empty();
        };
        options.ownProcessGroup = true;
        if (server_.start(std::move(options)) != ChildProcess::StartResult::started) {
            *error = "Xvfb did not start (scripts/install-deps.sh installs it): " + server_.error();
            return false;
        }
        return true;
    }
    std::string display() {
        std::lock_guard lock(mutex_);
        return display_;
    }

private:
    std::mutex mutex_;
    std::string display_;
    ChildProcess server_;
};

struct ClassRun {
    double seconds = 0;      // from the join to the class's end, wall time
    double demoCpu = 0;      // the demo process's CPU seconds over that time
    double webCpu = 0;       // its web processes' CPU seconds over that time
};

// One class from the demo, in a window on `display` or headless (empty).
std::optional<ClassRun> runClass(const std::string& display, std::string* error) {
    const auto root = std::filesystem::temp_directory_path() / ("qvt-bench-window-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    struct Marks {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<std::chrono::steady_clock::time_point> joined, ended;
        double demoAtJoin = 0, webAtJoin = 0, demoAtEnd = 0, webAtEnd = 0;
        bool over = false;
        std::string last;
    } marks;
    ChildProcess demo;
    pid_t pid = 0;
    std::atomic<bool> started{false};
    ChildProcess::Options options;
    options.args = {QVT_DEMO_PROGRAM, "--speed", "1", "--timeout", "120", "--root", root.string()};
    if (!display.empty()) options.args.push_back("--window");
    options.env = {{"NO_PROXY", "127.0.0.1,localhost"}};
    if (!display.empty()) options.env.emplace_back("DISPLAY", display);
    // Read on the reader thread the moment a line comes, so the sample stands at the line.
    options.onLine = [&](const std::string& line) {
        const auto sample = [&](double* demoCpu, double* webCpu) {
            if (!started) return;
            if (auto t = timesOf(pid)) *demoCpu = t->seconds;
            *webCpu = webProcessSeconds(pid);
        };
        std::lock_guard lock(marks.mutex);
        marks.last = line;
        if (!marks.joined && line.find("roomDidJoin: ok") != std::string::npos) {
            sample(&marks.demoAtJoin, &marks.webAtJoin);
            marks.joined = std::chrono::steady_clock::now();
        } else if (marks.joined && !marks.ended && line.find("] class: end") != std::string::npos) {
            sample(&marks.demoAtEnd, &marks.webAtEnd);
            marks.ended = std::chrono::steady_clock::now();
        }
        if (line.find("exit: ") != std::string::npos) marks.over = true;
        marks.changed.notify_all();
    };
    options.onEnd = [&] {
        std::lock_guard lock(marks.mutex);
        marks.over = true;
        marks.changed.notify_all();
    };
    options.ready = [](const std::string&) { return true; };  // the first line: the process runs
    options.ownProcessGroup = true;
    if (demo.start(std::move(options)) != ChildProcess::StartResult::started) {
        *error = "the demo did not start: " + demo.error();
        return std::nullopt;
    }
    pid = demo.pid();
    started = true;
    std::unique_lock lock(marks.mutex);
    marks.changed.wait_for(lock, std::chrono::seconds(150), [&] { return marks.ended.has_value() || marks.over; });
    std::optional<ClassRun> run;
    if (marks.joined && marks.ended) {
        run = ClassRun{std::chrono::duration<double>(*marks.ended - *marks.joined).count(),
                       marks.demoAtEnd - marks.demoAtJoin, marks.webAtEnd - marks.webAtJoin};
    } else {
        *error = marks.joined ? "the class did not end (last line: " + marks.last + ")"
                              : "the demo did not join (last line: " + marks.last + ")";
    }
    lock.unlock();
    demo.stop(std::chrono::seconds(15));
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return run;
}

void smallClass(benchmark::State& state, bool window) {
    VirtualDisplay display;
    std::string error;
    if (window && !display.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        const auto run = runClass(window ? display.display() : std::string(), &error);
        if (!run) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(run->seconds);
        state.counters["core_share"] = run->demoCpu / run->seconds;
        state.counters["web_processes_core_share"] = run->webCpu / run->seconds;
        state.counters["class_s"] = run->seconds;
    }
    const std::string base = window ? "bench_smallclass_window/window" : "bench_smallclass_window/headless";
    if (window)
        bench::recordGoal(base + "_core_share", state.counters["core_share"].value, "", 0.15);
    else
        bench::recordFigure(base + "_core_share", state.counters["core_share"].value, "");
    bench::recordFigure(base + "_web_processes_core_share", state.counters["web_processes_core_share"].value, "");
}

void SmallClassInWindow(benchmark::State& state) { smallClass(state, true); }
BENCHMARK(SmallClassInWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void SmallClassHeadless(benchmark::State& state) { smallClass(state, false); }
BENCHMARK(SmallClassHeadless)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
