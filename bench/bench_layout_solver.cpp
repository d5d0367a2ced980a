// The layout solver on a view tree of 1,000 views (left/top/width/height each, about 4,000
// constraints: edges pinned to the parent or the previous sibling, multipliers, inequalities and
// priorities; the root's size is edited). Times the first solve (making and dropping the solver
// included, as kiwi's side makes a new one each time) and one constant change (a new root width
// through suggestValue). Then both sides take turns on the same system, ours here and kiwi under
// Node (tools/kiwi/bench.js --serve), five rounds each, and the best round of each side gives the
// ratios.
#include "Platform/Layout/Solver.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Builds one constraint system and keeps it in two forms: Constraint objects for this solver, and
// plain coefficients that are written out as JSON for the Node side. firstSolve and the steps list
// in toJson go through the same calls in the same order, so a change to one needs the same change
// in the other. The registered benchmarks time this solver alone. After them compareWithKiwi
// writes the system to a temporary folder, starts the child process and alternates timings with it
// over pipes, and a missing answer there drops the ratios.
extern char** environ;

namespace {

using namespace qvt::layout;
namespace fs = std::filesystem;
namespace json = boost::json;

// One constraint in the form "sum of coefficient * variable, plus constant, related to 0". The
// ints index TreeSystem::vars. No priority means required.
struct ConstraintDef {
    std::vector<std::pair<double, int>> terms;  // coefficient, variable
    double constant;
    Relation relation;
    std::optional<double> priority;
};

struct TreeSystem {
    std::vector<Variable> vars;
    std::vector<Constraint> constraints;
    std::vector<ConstraintDef> defs;
    // Indices into vars: view 0 holds slots 0 to 3, with its width at 2 and its height at 3.
    int rootWidth = 2, rootHeight = 3;
    double editPriority = 750;
};

const TreeSystem& treeSystem() {
    // Built on the first call and shared from then on, so the build falls outside the timed loops.
    static const TreeSystem sys = [] {
        TreeSystem s;
        constexpr int views = 1000, fanOut = 8;
        // The order of the four parts is what the index helpers below rely on: view 3's width is
        // variable 4 * 3 + 2 = 14.
        for (int v = 0; v < views; ++v)
            for (const char* part : {"left", "top", "width", "height"})
                s.vars.emplace_back("view" + std::to_string(v) + "." + part);
        auto L = [](int v) { return 4 * v; };
        auto T = [](int v) { return 4 * v + 1; };
        auto W = [](int v) { return 4 * v + 2; };
        auto H = [](int v) { return 4 * v + 3; };
        auto add = [&](std::vector<std::pair<double, int>> terms, double constant, Relation r,
                       std::optional<double> priority = std::nullopt) {
            s.defs.push_back({std::move(terms), constant, r, priority});
        };
        const auto eq = Relation::equal, le = Relation::lessOrEqual, ge = Relation::greaterOrEqual;
        add({{1, L(0)}}, 0, eq);
        add({{1, T(0)}}, 0, eq);
        // Parents come before their children: views 1 to 8 hang under view 0, views 9 to 16 under
        // view 1. View 9 is a first child ((9 - 1) % 8 == 0) and is pinned to its parent; view 10
        // follows view 9. With the two root edges the loop ends at 4,447 constraints.
        for (int i = 1; i < views; ++i) {
            const int p = (i - 1) / fanOut;
            const bool first = (i - 1) % fanOut == 0;
            const int prev = i - 1;
            if (first)
                add({{1, L(i)}, {-1, L(p)}}, -8, eq);  // left = parent.left + 8
            else
                add({{1, L(i)}, {-1, L(prev)}, {-1, W(prev)}}, -8, eq);  // left = prev.right + 8
            // The gap to the parent's top is 8, 12 or 16 by i % 3; view 4 gets 8 + 4 * 1 = 12.
            add({{1, T(i)}, {-1, T(p)}}, -(8 + 4 * (i % 3)), eq);
            switch (i % 4) {
            case 0: add({{1, W(i)}, {-0.5, W(p)}}, 0, eq); break;  // half the parent
            case 1:
                // The 120 is a wish and the limit below is required, so in a parent narrower than
                // 120 the wish gives way.
                add({{1, W(i)}}, -120, eq, 750);
                add({{1, W(i)}, {-1, W(p)}}, 0, le);
                break;
            case 2:
                if (first)
                    add({{1, W(i)}, {-0.25, W(p)}}, 0, eq);
                else
                    add({{1, W(i)}, {-1, W(prev)}}, 0, eq);  // equal widths
                break;
            default: add({{1, W(i)}, {-1, W(p)}}, 16, eq, 500); break;
            }
            if (i % 2 == 0)
                add({{1, H(i)}}, -44, eq);
            else
                add({{1, H(i)}, {-0.3, H(p)}}, 0, eq);
            // This has to be breakable, because a row of siblings can outgrow its parent. Under a
            // root 1024 wide, views 1 to 3 ask for 120, 120 and 1008, which already puts view 4's
            // left at 1280.
            if (i % 10 == 0)  // stay inside the parent's right edge, if it can
                add({{1, L(i)}, {1, W(i)}, {-1, L(p)}, {-1, W(p)}}, 8, le, 490);
            // Some of these can't hold. With the root 768 high, the required 0.3 factor gives
            // views 1, 9, 73 and 585 heights of 230.4, 69.12, 20.7 and 6.2, so view 585 stays
            // below its 10.
            if (i % 10 == 5) add({{1, H(i)}}, -10, ge, 600);  // a minimum height, if it can
        }
        // Keeps the order of defs, so both sides add the same constraints in the same sequence.
        for (const ConstraintDef& d : s.defs) {
            Expression e(d.constant);
            for (auto [k, v] : d.terms) e = e + s.vars[std::size_t(v)] * k;
            s.constraints.emplace_back(e, d.relation, d.priority ? Strength(*d.priority) : Strength::required);
        }
        return s;
    }();
    return sys;
}

// As a layout pass does it: the root's size first, then the tree's constraints.
void firstSolve(Solver& solver, const TreeSystem& s) {
    // A variable has to be registered for editing before a value can be suggested for it.
    solver.addEditVariable(s.vars[std::size_t(s.rootWidth)], Strength(s.editPriority));
    solver.addEditVariable(s.vars[std::size_t(s.rootHeight)], Strength(s.editPriority));
    solver.suggestValue(s.vars[std::size_t(s.rootWidth)], 1024);
    solver.suggestValue(s.vars[std::size_t(s.rootHeight)], 768);
    for (const Constraint& c : s.constraints) solver.addConstraint(c);
    solver.updateVariables();
}

json::value toJson(const TreeSystem& s) {
    json::array constraints, steps;
    // Priorities go out as the weights this solver computes from them, so the other side needs no
    // mapping of its own. A required constraint has a null weight instead.
    const double w = Strength(s.editPriority).weight();
    steps.push_back(json::array{"edit", s.rootWidth, w});
    steps.push_back(json::array{"edit", s.rootHeight, w});
    steps.push_back(json::array{"suggest", s.rootWidth, 1024});
    steps.push_back(json::array{"suggest", s.rootHeight, 768});
    for (std::size_t i = 0; i < s.defs.size(); ++i) {
        const ConstraintDef& d = s.defs[i];
        json::array terms;
        for (auto [k, v] : d.terms) terms.push_back(json::array{k, v});
        const char* op = d.relation == Relation::lessOrEqual ? "le" : d.relation == Relation::equal ? "eq" : "ge";
        constraints.push_back(json::object{{"terms", terms},
                                           {"constant", d.constant},
                                           {"op", op},
                                           {"weight", d.priority ? json::value(Strength(*d.priority).weight())
                                                                  : json::value(nullptr)}});
        // i is the position in the constraints array, which is filled in the same loop.
        steps.push_back(json::array{"add", i});
    }
    steps.push_back(json::array{"read"});
    return json::object{{"variables", s.vars.size()},
                        {"constraints", constraints},
                        {"steps", steps},
                        {"change", json::object{{"variable", s.rootWidth}, {"values", json::array{1000, 1024}}}}};
}

void BM_FirstSolve(benchmark::State& state) {
    const TreeSystem& s = treeSystem();
    for (auto _ : state) {
        Solver solver;
        firstSolve(solver, s);
    }
    state.counters["constraints"] = double(s.constraints.size());
}
BENCHMARK(BM_FirstSolve)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_ConstantChange(benchmark::State& state) {
    const TreeSystem& s = treeSystem();
    Solver solver;
    // Outside the timed loop: only the change and the update after it are measured.
    firstSolve(solver, s);
    const Variable& width = s.vars[std::size_t(s.rootWidth)];
    int i = 0;
    for (auto _ : state) {
        // firstSolve leaves the width at 1024, so starting with 1000 makes every pass a real
        // change.
        solver.suggestValue(width, (i++ & 1) ? 1024 : 1000);
        solver.updateVariables();
    }
}
BENCHMARK(BM_ConstantChange)->Unit(benchmark::kMicrosecond)->MinTime(1);

// posix_spawn takes a path and doesn't search PATH, so the full path is worked out here. Empty
// entries are skipped, and an unset PATH finds nothing.
std::optional<fs::path> findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0) return fs::path(dir) / name;
    return std::nullopt;
}

// Node with kiwi, asked for one timing at a time over a pipe.
class Kiwi {
public:
    Kiwi(const std::string& node, const std::string& script, const std::string& system) {
        int toChild[2], fromChild[2];
        // On this return pid_ stays -1, and line() then answers nothing.
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        // The child must not keep the parent's ends. With its own copy of the write end open it
        // would never see its input close, and the destructor's waitpid could hang.
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        std::vector<std::string> argv = {node, script, system, "--serve"};
        std::vector<char*> args;
        // By reference, since the pointers must lead into argv's own strings; argv can't change
        // until the spawn is done.
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        // Next the parent drops its copies of the child's ends. If it kept fromChild[1], reading
        // would block instead of ending when the child exits.
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in_ = toChild[1];
        out_ = ::fdopen(fromChild[0], "r");
        // posix_spawn returns an error number and leaves the pid unspecified on failure, so it is
        // set back to the value the other methods test for.
        if (rc != 0) pid_ = -1;
    }
    ~Kiwi() {
        // Closing the child's input comes before waiting, as the end of input is the only signal
        // it gets to finish.
        if (in_ >= 0) ::close(in_);
        if (out_) std::fclose(out_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    // Blocks until the child writes a line. An answer has to fit in 4,095 characters with its
    // newline; a longer one is cut and fails to parse.
    std::optional<json::object> line() {
        char buf[4096];
        if (pid_ <= 0 || !out_ || !std::fgets(buf, sizeof buf, out_)) return std::nullopt;
        boost::system::error_code ec;
        auto v = json::parse(buf, ec);
        if (ec || !v.is_object()) return std::nullopt;
        return v.as_object();
    }
    // Sends one command and waits for its answer, so commands and answers stay paired. Empty if
    // the write falls short, no object comes back or the key is missing.
    std::optional<double> ask(const std::string& command, const char* key) {
        const std::string text = command + "\n";
        if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return std::nullopt;
        const auto answer = line();
        if (!answer || !answer->contains(key)) return std::nullopt;
        return answer->at(key).to_number<double>();
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    FILE* out_ = nullptr;
};

// Repeats `body` for about `seconds` (at least `minRuns` times); the time of one run, in ms.
template <class Body>
double timeRuns(Body body, double seconds, int minRuns) {
    const auto start = std::chrono::steady_clock::now();
    int runs = 0;
    double elapsed = 0;
    // Both limits must be reached: a slow body runs past the time to get its minimum runs, a fast
    // one past the minimum to fill the time.
    while (runs < minRuns || elapsed < seconds * 1e3) {
        body(runs);
        ++runs;
        elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    // The mean over the runs, with the clock reading after each one included; the caller picks the
    // best of these means.
    return elapsed / runs;
}

void compareWithKiwi() {
    const fs::path tool = fs::path(QVT_SOURCE_DIR) / "tools" / "kiwi";
    const auto node = findOnPath("node");
    if (!node || !fs::exists(tool / "node_modules" / "@lume" / "kiwi")) {
        std::printf("kiwi comparison skipped: needs node and tools/kiwi/node_modules (scripts/install-deps.sh)\n");
        return;
    }
    const fs::path dir = fs::temp_directory_path() / ("qvt-bench-layout-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path input = dir / "system.json";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the child starts.
    std::ofstream(input) << json::serialize(toJson(treeSystem()));
    const TreeSystem& s = treeSystem();
    double ourFirst = 1e300, ourChange = 1e300, kiwiFirst = 1e300, kiwiChange = 1e300;
    bool answered = true;
    {
        // The block ends the child before its input folder is removed.
        Kiwi kiwi(node->string(), (tool / "bench.js").string(), input.string());
        // Waits for the child's first line, so its start-up doesn't overlap our first timing.
        answered = kiwi.line().has_value();
        Solver changing;
        firstSolve(changing, s);
        const Variable& width = s.vars[std::size_t(s.rootWidth)];
        for (int round = 0; round < 5 && answered; ++round) {
            ourFirst = std::min(ourFirst, timeRuns([&](int) {
                                    Solver solver;
                                    firstSolve(solver, s);
                                }, 0.5, 3));
            const auto k = kiwi.ask("first 0.5", "firstSolveMs");
            ourChange = std::min(ourChange, timeRuns([&](int i) {
                                     // The run index starts at 0 in each round, so even runs set
                                     // 1000 and odd runs 1024.
                                     changing.suggestValue(width, (i & 1) ? 1024 : 1000);
                                     changing.updateVariables();
                                 }, 0.25, 100));
            const auto c = kiwi.ask("change 0.25", "constantChangeUs");
            // One missing answer ends the rounds and leads to the failure message below, even if
            // earlier rounds succeeded.
            answered = k && c;
            if (answered) {
                kiwiFirst = std::min(kiwiFirst, *k);
                // This answer is in microseconds while the other three bests are in milliseconds;
                // it is converted here so that the ratio has no unit.
                kiwiChange = std::min(kiwiChange, *c / 1e3);
            }
        }
    }
    // With an error code, a failed clean-up doesn't throw and lose the results.
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!answered) {
        std::printf("kiwi bench failed\n");
        return;
    }
    std::printf("\n%zu constraints, %zu variables; best of 5 rounds each, taking turns\n", s.constraints.size(),
                s.vars.size());
    std::printf("first solve (with the solver's set-up): ours %9.3f ms   kiwi %9.3f ms   kiwi/ours %.2fx\n", ourFirst,
                kiwiFirst, kiwiFirst / ourFirst);
    std::printf("constant change:                        ours %9.3f us   kiwi %9.3f us   kiwi/ours %.2fx\n",
                ourChange * 1e3, kiwiChange * 1e3, kiwiChange / ourChange);
    // Kiwi's time over ours, so higher is better for us: 40 ms against 2 ms would just reach 20.
    bench::recordGoalAtLeast("bench_layout_solver/first_solve_kiwi_to_ours_ratio", kiwiFirst / ourFirst, "x", 20);
    bench::recordFigure("bench_layout_solver/constant_change_kiwi_to_ours_ratio", kiwiChange / ourChange, "x",
                        kiwiChange / ourChange);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Not a registered benchmark, so it runs whatever filter was given on the command line.
    compareWithKiwi();
    return 0;
}
