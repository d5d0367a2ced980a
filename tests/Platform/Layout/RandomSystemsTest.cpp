// Random layout systems played step by step on our solver, checked against a fresh solve of what is
// left at each step and against kiwi (tools/kiwi/solve.js) under Node.
#include "Platform/Layout/Solver.h"
#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It has to stand outside the namespaces, where it
// names the C library's variable, and `run` passes it on so that the child gets our environment.
extern char** environ;

namespace qvt::layout {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// `variable` is an index from 0, not a solver object, so the same definition can be built for our
// solver or written out as JSON.
struct TermDef {
    double coefficient;
    int variable;
};

// Means: the sum of the terms plus `constant`, compared with zero. "x0 equals 30" is therefore
// stored as the term {1, 0}, the constant -30 and `equal`.
struct ConstraintDef {
    std::vector<TermDef> terms;
    double constant;
    Relation relation;
    std::optional<double> priority;  // none: required
};

// One operation; `a` is a constraint or variable index, `b` a priority or value.
struct Step {
    enum Kind { add, remove, edit, unedit, suggest, read } kind;
    int a = 0;
    double b = 0;
};

// Steps refer to constraints by index, so the list must keep its order once steps exist. The first
// `variables` entries are the pins, one for each variable.
struct System {
    int variables = 0;
    std::vector<ConstraintDef> constraints;
    std::vector<Step> steps;
};

// Deterministic across standard libraries: only the raw engine output is used.
class Random {
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    // Both ends are included: for 2 to 9 the remainder modulo 8 is 0 to 7. `hi` must not be below
    // `lo`, as lo - 1 would mean a remainder by zero.
    int integer(int lo, int hi) { return lo + int(engine_() % std::uint32_t(hi - lo + 1)); }
    // Dividing by 2^32 gives a fraction from 0 up to but not including 1.
    double real(double lo, double hi) { return lo + (hi - lo) * (engine_() / 4294967296.0); }
    // The list must not be empty, since the index is drawn from 0 to size - 1.
    template <class T>
    const T& pick(const std::vector<T>& v) { return v[std::size_t(integer(0, int(v.size()) - 1))]; }

private:
    std::mt19937 engine_;
};

// Every variable is pinned by a faint preference of its own (random target, random fractional
// priority), so the weighted optimum is unique and any two correct solvers agree on it. Required
// constraints all hold at a hidden integer reference point, so they never contradict each other.
// Seeds from kLargeSeeds on make systems of 20 to 60 variables.
constexpr std::uint32_t kLargeSeeds = 100000;

// All choices come from one generator in a fixed order, so a seed always gives the same system;
// adding or moving a draw changes everything after it. Where several draws share a braced list,
// the language evaluates them left to right, which keeps the order equal on every compiler.
System makeSystem(std::uint32_t seed) {
    Random rnd(seed);
    System sys;
    const int n = seed >= kLargeSeeds ? rnd.integer(20, 60) : rnd.integer(2, 9);
    sys.variables = n;
    std::vector<int> ref(static_cast<std::size_t>(n));
    for (int& r : ref) r = rnd.integer(-50, 50);
    // Value of an expression at the reference point. With a constant of 0 it gives the linear part
    // alone, and using its negative as the constant makes the expression zero there.
    auto at = [&](const std::vector<TermDef>& terms, double constant) {
        double v = constant;
        for (const TermDef& t : terms) v += t.coefficient * ref[std::size_t(t.variable)];
        return v;
    };
    auto pair = [&] {
        const int i = rnd.integer(0, n - 1);
        // Draws from one value fewer and then steps over i, so the two always differ: with n = 4
        // and i = 1, the draws 0, 1, 2 become 0, 2, 3. This needs at least two variables, which
        // both size ranges give.
        int j = rnd.integer(0, n - 2);
        if (j >= i) ++j;
        return std::pair{i, j};
    };
    std::vector<int> order;  // constraint indices in the order they are added

    for (int i = 0; i < n; ++i) {
        // The pins come first, so constraint i pins variable i and indices from n on are the
        // others; the removals below depend on that.
        sys.constraints.push_back({{{1, i}}, double(-rnd.integer(-100, 100)), Relation::equal, rnd.real(1, 600)});
    }
    const int required = rnd.integer(0, n + 2);
    for (int k = 0; k < required; ++k) {
        const auto [i, j] = pair();
        ConstraintDef c;
        switch (rnd.integer(0, 3)) {
        case 0: {  // x_i == k * x_j + c
            // If the reference has x_i = 10 and x_j = 4 and the factor is 2, the linear part is 2
            // and the constant -2, so the equation holds there.
            const double m = rnd.pick(std::vector<double>{1, 2, 0.5, -1});
            c.terms = {{1, i}, {-m, j}};
            c.relation = Relation::equal;
            c.constant = -at(c.terms, 0);
            break;
        }
        case 1:
        case 2: {  // a x_i + b x_j + c >= 0 (or <= 0), with room to spare at the reference
            const std::vector<double> ks = {-2, -1, 1, 2, 0.5};
            c.terms = {{rnd.pick(ks), i}, {rnd.pick(ks), j}};
            const bool ge = rnd.integer(0, 1) == 1;
            c.relation = ge ? Relation::greaterOrEqual : Relation::lessOrEqual;
            const double room = rnd.integer(0, 20);
            // At the reference the expression equals `room`, or its negative for "at most". With a
            // linear part of 7 and room 5, "at least" gets the constant -2 and the value 5. A room
            // of 0 puts the reference exactly on the boundary.
            c.constant = -at(c.terms, 0) + (ge ? room : -room);
            break;
        }
        default: {  // a bound
            const bool ge = rnd.integer(0, 1) == 1;
            c.terms = {{1, i}};
            c.relation = ge ? Relation::greaterOrEqual : Relation::lessOrEqual;
            // With a reference of 12 and a draw of 5 this gives x >= 7 or x <= 17.
            c.constant = -ref[std::size_t(i)] + (ge ? rnd.integer(0, 15) : -rnd.integer(0, 15));
            break;
        }
        }
        sys.constraints.push_back(c);
    }
    // These ignore the reference point and may contradict each other or the required ones. That is
    // allowed because each has a priority, so the solver weighs them against one another instead
    // of failing.
    const int optional = rnd.integer(0, n + 2);
    for (int k = 0; k < optional; ++k) {
        const auto [i, j] = pair();
        ConstraintDef c;
        c.terms = {{rnd.pick(std::vector<double>{1, 2, -1}), i}, {rnd.pick(std::vector<double>{1, -1, -0.5}), j}};
        c.relation = rnd.pick(std::vector<Relation>{Relation::lessOrEqual, Relation::equal, Relation::greaterOrEqual});
        c.constant = rnd.integer(-60, 60);
        c.priority = rnd.real(1, 999);
        sys.constraints.push_back(c);
    }

    const int count = int(sys.constraints.size());
    for (int i = 0; i < count; ++i) order.push_back(i);
    // A shuffle written out by hand, because the standard does not fix how `std::shuffle` uses its
    // generator and the order could differ between libraries.
    for (int i = count - 1; i > 0; --i) std::swap(order[std::size_t(i)], order[std::size_t(rnd.integer(0, i))]);
    for (int i : order) sys.steps.push_back({Step::add, i});
    sys.steps.push_back({Step::read});

    // Edits on up to two variables.
    const int edits = rnd.integer(0, 2);
    std::vector<int> edited;
    for (int e = 0; e < edits && e < n; ++e) {
        // The second variable is the first one's neighbour, wrapping at the end, so with two or
        // more variables it is never the same one.
        const int v = e == 0 ? rnd.integer(0, n - 1) : (edited[0] + 1) % n;
        edited.push_back(v);
        sys.steps.push_back({Step::edit, v, rnd.real(100, 900)});
    }
    // Each edited variable gets a suggestion before the first read after its edit starts, so no
    // read depends on an edit without a value.
    for (int round = 0; round < 3 && !edited.empty(); ++round) {
        for (int v : edited) sys.steps.push_back({Step::suggest, v, double(rnd.integer(-120, 120))});
        sys.steps.push_back({Step::read});
    }
    // Remove a few constraints (not the pins), then put one back.
    std::vector<int> removed;
    // At most as many removals as there are constraints besides the pins, so the search below for
    // an index not yet taken always ends. With pins alone nothing is removed.
    const int removals = count > n ? rnd.integer(1, std::min(3, count - n)) : 0;
    for (int k = 0; k < removals; ++k) {
        // If the index is already taken, the next line walks on and wraps within the non-pins:
        // with n = 5 and count = 8, a taken 7 leads to 5.
        int c = rnd.integer(n, count - 1);
        while (std::find(removed.begin(), removed.end(), c) != removed.end()) c = n + (c - n + 1) % (count - n);
        removed.push_back(c);
        sys.steps.push_back({Step::remove, c});
        sys.steps.push_back({Step::read});
    }
    if (!removed.empty()) {
        // Returns after all the others, so the solver has to take it into a state other than the
        // one it was removed from.
        sys.steps.push_back({Step::add, removed.front()});
        sys.steps.push_back({Step::read});
    }
    // Suggests once more after the constraints have changed, then ends that edit. A second edited
    // variable stays in edit up to the last read.
    if (!edited.empty()) {
        sys.steps.push_back({Step::suggest, edited.front(), double(rnd.integer(-120, 120))});
        sys.steps.push_back({Step::read});
        sys.steps.push_back({Step::unedit, edited.front()});
        sys.steps.push_back({Step::read});
    }
    return sys;
}

// Starts from the constant and adds the terms; a missing priority becomes `Strength::required`.
Constraint build(const ConstraintDef& def, const std::vector<Variable>& vars) {
    Expression e(def.constant);
    for (const TermDef& t : def.terms) e = e + vars[std::size_t(t.variable)] * t.coefficient;
    return Constraint(e, def.relation, def.priority ? Strength(*def.priority) : Strength::required);
}

using Reads = std::vector<std::vector<double>>;

// Plays the steps on one incrementally updated solver. `fresh`, when set, also gets at each read the
// values a new solver finds for what is active at that point.
Reads play(const System& sys, Reads* fresh = nullptr) {
    std::vector<Variable> vars;
    for (int i = 0; i < sys.variables; ++i) vars.emplace_back("v" + std::to_string(i));
    // Built once and kept, so that removing and adding again use the very object that was first
    // added.
    std::vector<Constraint> constraints;
    for (const ConstraintDef& c : sys.constraints) constraints.push_back(build(c, vars));
    std::vector<bool> active(constraints.size());
    // Our own record of the running edits with their latest values, from which the fresh solver
    // can rebuild them.
    struct Edit {
        int variable;
        double priority, value;
    };
    std::vector<Edit> edits;

    Solver solver;
    Reads reads;
    for (const Step& step : sys.steps) {
        switch (step.kind) {
        case Step::add:
            solver.addConstraint(constraints[std::size_t(step.a)]);
            active[std::size_t(step.a)] = true;
            break;
        case Step::remove:
            solver.removeConstraint(constraints[std::size_t(step.a)]);
            active[std::size_t(step.a)] = false;
            break;
        case Step::edit:
            solver.addEditVariable(vars[std::size_t(step.a)], Strength(step.b));
            edits.push_back({step.a, step.b, 0});
            break;
        case Step::unedit:
            solver.removeEditVariable(vars[std::size_t(step.a)]);
            std::erase_if(edits, [&](const Edit& e) { return e.variable == step.a; });
            break;
        case Step::suggest:
            solver.suggestValue(vars[std::size_t(step.a)], step.b);
            for (Edit& e : edits)
                if (e.variable == step.a) e.value = step.b;
            break;
        case Step::read: {
            solver.updateVariables();
            std::vector<double> values;
            for (const Variable& v : vars) values.push_back(v.value());
            // Stored before the fresh solve, which writes its results into the same `Variable`
            // objects.
            reads.push_back(values);
            if (fresh) {
                Solver s;
                // Adds what is active in index order, not in the order played, so agreement shows
                // that the result does not depend on history.
                for (std::size_t i = 0; i < constraints.size(); ++i)
                    if (active[i]) s.addConstraint(build(sys.constraints[i], vars));
                for (const Edit& e : edits) {
                    const Variable& v = vars[std::size_t(e.variable)];
                    // A new solver has no edits to resume, so each one becomes the equation v -
                    // value = 0 at the edit's priority.
                    s.addConstraint(Constraint(v - e.value, Relation::equal, Strength(e.priority)));
                }
                s.updateVariables();
                values.clear();
                for (const Variable& v : vars) values.push_back(v.value());
                fresh->push_back(values);
            }
            break;
        }
        }
    }
    return reads;
}

// Turns a system into the input for solve.js, which must agree on these keys, step names and
// argument positions. Priorities are sent as the weights our `Strength` computes, so both solvers
// optimise the same sum; a null weight marks a required constraint.
json::value toJson(const System& sys) {
    json::array constraints;
    for (const ConstraintDef& c : sys.constraints) {
        json::array terms;
        for (const TermDef& t : c.terms) terms.push_back(json::array{t.coefficient, t.variable});
        const char* op = c.relation == Relation::lessOrEqual ? "le" : c.relation == Relation::equal ? "eq" : "ge";
        json::value weight = c.priority ? json::value(Strength(*c.priority).weight()) : json::value(nullptr);
        constraints.push_back(json::object{{"terms", terms}, {"constant", c.constant}, {"op", op}, {"weight", weight}});
    }
    json::array steps;
    for (const Step& s : sys.steps) {
        switch (s.kind) {
        case Step::add: steps.push_back(json::array{"add", s.a}); break;
        case Step::remove: steps.push_back(json::array{"remove", s.a}); break;
        case Step::edit: steps.push_back(json::array{"edit", s.a, Strength(s.b).weight()}); break;
        case Step::unedit: steps.push_back(json::array{"unedit", s.a}); break;
        case Step::suggest: steps.push_back(json::array{"suggest", s.a, s.b}); break;
        case Step::read: steps.push_back(json::array{"read"}); break;
        }
    }
    return json::object{{"variables", sys.variables}, {"constraints", constraints}, {"steps", steps}};
}

// Added to failure messages, so that a failing system can be read in full and replayed.
std::string describe(const System& sys) { return json::serialize(toJson(sys)); }

// A few hundred small systems and a handful of larger ones.
std::vector<std::uint32_t> seeds() {
    // 300 small systems and 20 large ones. `SolutionsMatchKiwi` reports positions in this list:
    // system 0 is seed 1 and system 300 is the first large seed, 100000.
    std::vector<std::uint32_t> out;
    for (std::uint32_t s = 1; s <= 300; ++s) out.push_back(s);
    for (std::uint32_t s = kLargeSeeds; s < kLargeSeeds + 20; ++s) out.push_back(s);
    return out;
}
// An absolute bound. The solvers reach the same optimum by different sequences of arithmetic, so
// their last digits may differ.
constexpr double kTolerance = 1e-6;

TEST(LayoutRandomSystems, IncrementalSolutionsMatchAFreshSolveAtEveryStep) {
    for (std::uint32_t seed : seeds()) {
        const System sys = makeSystem(seed);
        Reads fresh;
        const Reads reads = play(sys, &fresh);
        // `play` adds one entry to both lists at each read; the check protects the indexing below.
        ASSERT_EQ(reads.size(), fresh.size());
        for (std::size_t r = 0; r < reads.size(); ++r)
            for (std::size_t v = 0; v < reads[r].size(); ++v)
                ASSERT_NEAR(reads[r][v], fresh[r][v], kTolerance)
                    << "seed " << seed << " read " << r << " v" << v << "\n" << describe(sys);
    }
}

// Takes the first match in PATH order and gives its full path, which `run` needs because
// `posix_spawn` does not search PATH itself.
std::optional<fs::path> findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        const fs::path candidate = fs::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// Runs a program without a shell; its output goes to `log`. Returns the exit status (-1: not run).
int run(const std::vector<std::string>& argv, const fs::path& log) {
    std::vector<char*> args;
    // `posix_spawn` wants an array of non-const pointers ended by a null one. They point into the
    // strings of `argv`, which live until the call is over; `argv` must hold at least the program.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order matters: descriptor 1 is opened on the log first and then copied to 2. The other
    // way round, error output would still go to the parent's stdout.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Failure is the return value here, not `errno`. The file actions are already released, so
    // leaving early leaks nothing.
    if (rc != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by a signal has no exit status and also counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened gives an empty string, so this can be used in a failure message
// even when no log was written.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sends all systems to one Node process and compares its answers by position. A missing Node or
// kiwi package fails the test instead of skipping it, so the comparison cannot drop out unnoticed.
TEST(LayoutRandomSystems, SolutionsMatchKiwi) {
    const fs::path tool = fs::path(QVT_SOURCE_DIR) / "tools" / "kiwi";
    const auto node = findOnPath("node");
    ASSERT_TRUE(node) << "node is not on PATH; scripts/install-deps.sh installs it";
    ASSERT_TRUE(fs::exists(tool / "node_modules" / "@lume" / "kiwi"))
        << tool / "node_modules" << " is missing: run scripts/install-deps.sh (npm ci in tools/kiwi)";

    testing::TempDir dir;
    std::vector<System> systems;
    json::array all;
    for (std::uint32_t seed : seeds()) {
        systems.push_back(makeSystem(seed));
        all.push_back(toJson(systems.back()));
    }
    const fs::path input = dir.path() / "systems.json", output = dir.path() / "results.json";
    // The temporary stream closes at the end of the statement, so the file is complete before Node
    // starts.
    std::ofstream(input) << json::serialize(json::object{{"systems", all}});
    const fs::path log = dir.path() / "node.log";
    ASSERT_EQ(run({node->string(), (tool / "solve.js").string(), input.string(), output.string()}, log), 0)
        << slurp(log);

    // Throws on malformed output, which GoogleTest reports as a failure. `kiwi` below refers into
    // `results`, which must therefore stay alive through the loop.
    const json::value results = json::parse(slurp(output));
    const json::array& kiwi = results.at("results").as_array();
    ASSERT_EQ(kiwi.size(), systems.size());
    for (std::size_t s = 0; s < systems.size(); ++s) {
        // An entry that is not an array stands for a system kiwi could not solve; it is printed as
        // it came.
        ASSERT_TRUE(kiwi[s].is_array()) << "kiwi failed on system " << s << ": " << json::serialize(kiwi[s]);
        const Reads ours = play(systems[s]);
        const json::array& theirs = kiwi[s].as_array();
        ASSERT_EQ(theirs.size(), ours.size());
        for (std::size_t r = 0; r < ours.size(); ++r) {
            const json::array& values = theirs[r].as_array();
            ASSERT_EQ(values.size(), ours[r].size());
            // `to_number` is used because a whole value such as 30 may be parsed as an integer,
            // which `as_double` would refuse.
            for (std::size_t v = 0; v < values.size(); ++v)
                ASSERT_NEAR(ours[r][v], values[v].to_number<double>(), kTolerance)
                    << "system " << s << " read " << r << " v" << v << "\n" << describe(systems[s]);
        }
    }
}

}  // namespace
}  // namespace qvt::layout
