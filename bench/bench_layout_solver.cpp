// The layout solver on a view tree of 1,000 views (left/top/width/height each, about 4,000
// constraints: edges pinned to the parent or the previous sibling, multipliers, inequalities and
// priorities; the root's size is edited). Times the first solve and one constant change (a new root
// width through suggestValue), then times kiwi on the same system under Node (tools/kiwi/bench.js)
// and prints both ratios.
#include "Platform/Layout/Solver.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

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

extern char** environ;

namespace {

using namespace qvt::layout;
namespace fs = std::filesystem;
namespace json = boost::json;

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
    int rootWidth = 2, rootHeight = 3;
    double editPriority = 750;
};

const TreeSystem& treeSystem() {
    static const TreeSystem sys = [] {
        TreeSystem s;
        constexpr int views = 1000, fanOut = 8;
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
        for (int i = 1; i < views; ++i) {
            const int p = (i - 1) / fanOut;
            const bool first = (i - 1) % fanOut == 0;
            const int prev = i - 1;
            if (first)
                add({{1, L(i)}, {-1, L(p)}}, -8, eq);  // left = parent.left + 8
            else
                add({{1, L(i)}, {-1, L(prev)}, {-1, W(prev)}}, -8, eq);  // left = prev.right + 8
            add({{1, T(i)}, {-1, T(p)}}, -(8 + 4 * (i % 3)), eq);
            switch (i % 4) {
            case 0: add({{1, W(i)}, {-0.5, W(p)}}, 0, eq); break;  // half the parent
            case 1:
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
            if (i % 10 == 0)  // stay inside the parent's right edge, if it can
                add({{1, L(i)}, {1, W(i)}, {-1, L(p)}, {-1, W(p)}}, 8, le, 490);
            if (i % 10 == 5) add({{1, H(i)}}, -10, ge, 600);  // a minimum height, if it can
        }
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
    solver.addEditVariable(s.vars[std::size_t(s.rootWidth)], Strength(s.editPriority));
    solver.addEditVariable(s.vars[std::size_t(s.rootHeight)], Strength(s.editPriority));
    solver.suggestValue(s.vars[std::size_t(s.rootWidth)], 1024);
    solver.suggestValue(s.vars[std::size_t(s.rootHeight)], 768);
    for (const Constraint& c : s.constraints) solver.addConstraint(c);
    solver.updateVariables();
}

json::value toJson(const TreeSystem& s) {
    json::array constraints, steps;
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
    std::optional<Solver> solver;
    for (auto _ : state) {
        state.PauseTiming();
        solver.reset();
        solver.emplace();
        state.ResumeTiming();
        firstSolve(*solver, s);
    }
    state.counters["constraints"] = double(s.constraints.size());
}
BENCHMARK(BM_FirstSolve)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_ConstantChange(benchmark::State& state) {
    const TreeSystem& s = treeSystem();
    Solver solver;
    firstSolve(solver, s);
    const Variable& width = s.vars[std::size_t(s.rootWidth)];
    int i = 0;
    for (auto _ : state) {
        solver.suggestValue(width, (i++ & 1) ? 1024 : 1000);
        solver.updateVariables();
    }
}
BENCHMARK(BM_ConstantChange)->Unit(benchmark::kMicrosecond)->MinTime(1);

// Keeps each benchmark's time per iteration, in milliseconds, for the comparison at the end.
class Recorder : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            const double seconds = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            ms[r.run_name.function_name] = seconds * 1e3;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

std::optional<fs::path> findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0) return fs::path(dir) / name;
    return std::nullopt;
}

// Runs without a shell, stdout to `out`, stderr left to the terminal. Returns the exit status.
int run(const std::vector<std::string>& argv, const fs::path& out) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void compareWithKiwi(const std::map<std::string, double>& ours) {
    const fs::path tool = fs::path(QVT_SOURCE_DIR) / "tools" / "kiwi";
    const auto node = findOnPath("node");
    if (!node || !fs::exists(tool / "node_modules" / "@lume" / "kiwi")) {
        std::printf("kiwi comparison skipped: needs node and tools/kiwi/node_modules (scripts/install-deps.sh)\n");
        return;
    }
    const fs::path dir = fs::temp_directory_path() / ("qvt-bench-layout-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path input = dir / "system.json", output = dir / "kiwi.json";
    std::ofstream(input) << json::serialize(toJson(treeSystem()));
    const int status = run({node->string(), (tool / "bench.js").string(), input.string()}, output);
    std::ifstream in(output);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (status != 0) {
        std::printf("kiwi bench failed (status %d)\n", status);
        return;
    }
    const json::value k = json::parse(text);
    const double kiwiFirst = k.at("firstSolveMs").to_number<double>();
    const double kiwiChange = k.at("constantChangeUs").to_number<double>() / 1e3;
    const double ourFirst = ours.at("BM_FirstSolve"), ourChange = ours.at("BM_ConstantChange");
    std::printf("\n%zu constraints, %zu variables\n", treeSystem().constraints.size(), treeSystem().vars.size());
    std::printf("first solve:     ours %9.3f ms   kiwi %9.3f ms   kiwi/ours %.2fx\n", ourFirst, kiwiFirst,
                kiwiFirst / ourFirst);
    std::printf("constant change: ours %9.3f us   kiwi %9.3f us   kiwi/ours %.2fx\n", ourChange * 1e3,
                kiwiChange * 1e3, kiwiChange / ourChange);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    if (recorder.ms.count("BM_FirstSolve") && recorder.ms.count("BM_ConstantChange")) compareWithKiwi(recorder.ms);
    return 0;
}
