/*
 * Checks the layout constraint solver against answers worked out by hand or found by a newly built
 * solver. In the solver tests, operators on Variable objects build constraints, a Solver takes
 * them in, and updateVariables() writes the solution back into those same variables, so it has to
 * run before value() is read. Two parameterised suites take their cases from tables of lambdas;
 * the remaining tests follow one solver through edits, removals, conflicts, misuse and reset.
 * Several compare two solvers that share the same variables, so the first result is copied out
 * before the second solver runs.
 */
#include "Platform/Layout/Solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace qvt::layout {
namespace {

// ---- hand-solved systems ----

struct Vars {
    Variable x{"x"}, y{"y"}, z{"z"}, w{"w"};
};

// One row of the HandSolved table. The lambda in build receives a new Solver and new Vars for its
// run, so nothing carries over from one case to the next.
struct HandCase {
    // Also becomes the suffix of the generated test name, so it must be unique in the table and
    // made of characters GoogleTest accepts there.
    std::string name;
    std::function<void(Solver&, Vars&)> build;
    // Matched by position with the array of pointers in MatchesTheHandSolution, so it may hold at
    // most four entries.
    std::vector<double> expected;  // x, y, z, w (NaN: not checked)
};
// GoogleTest finds this by argument-dependent lookup and prints the case name on failure instead
// of the raw bytes of the struct.
void PrintTo(const HandCase& c, std::ostream* os) { *os << c.name; }

// Marks variables that a case leaves undetermined. NaN compares unequal to itself, so the check
// has to use std::isnan rather than ==.
constexpr double kAny = std::numeric_limits<double>::quiet_NaN();

// The table is a function-local static, built on the first call, so it is ready whenever test
// registration asks for it.
const std::vector<HandCase>& handCases() {
    static const std::vector<HandCase> cases = {
        {"EqualityChain",
         [](Solver& s, Vars& v) {
             s.addConstraint(v.x == 10);
             s.addConstraint(v.y == v.x + 5);
             s.addConstraint(v.z == 2 * v.y);
             // The unknown sits on the left with a factor: 4w = 30 - 10, so w = 5.
             s.addConstraint(v.w * 4 == v.z - v.x);
         },
         {10, 15, 30, 5}},
        {"RequiredLowerBoundBeatsPreference",
         [](Solver& s, Vars& v) {
             s.addConstraint(v.x >= 10);
             s.addConstraint((v.x == 0).withStrength(Strength::low));
         },
         {10, kAny, kAny, kAny}},
        {"RequiredUpperBoundBeatsPreference",
         [](Solver& s, Vars& v) {
             s.addConstraint((v.x == 150).withStrength(Strength::high));
             // Added after the preference on purpose: a required bound must pull x back from 150
             // to 100 even when the solver has already settled on the preferred value.
             s.addConstraint(v.x <= 100);
         },
         {100, kAny, kAny, kAny}},
        {"InactiveBoundLeavesPreference",
         [](Solver& s, Vars& v) {
             s.addConstraint(v.x <= 100);
             s.addConstraint(v.x >= -100);
             s.addConstraint((v.x == 42).withStrength(Strength::low));
         },
         {42, kAny, kAny, kAny}},
        {"HigherPriorityWins",
         [](Solver& s, Vars& v) {
             s.addConstraint((v.x == 200).withStrength(Strength::low));
             s.addConstraint((v.x == 100).withStrength(Strength::high));
             s.addConstraint((v.y == 5).withStrength(Strength(500)));
             // One point of priority is enough to decide. The result is 7 itself, not a blend of 5
             // and 7, because the heavier pull wins outright.
             s.addConstraint((v.y == 7).withStrength(Strength(501)));
         },
         {100, 7, kAny, kAny}},
        {"SumSplitByPriorities",
         [](Solver& s, Vars& v) {
             s.addConstraint(v.x + v.y == 100);
             s.addConstraint((v.x == 30).withStrength(Strength::medium));
             // The sum leaves one degree of freedom. The medium wish takes x = 30, which forces y
             // = 70, and the low wish for 90 is missed by 20.
             s.addConstraint((v.y == 90).withStrength(Strength::low));
         },
         {30, 70, kAny, kAny}},
        {"MultiplierOfParent",
         [](Solver& s, Vars& v) {
             s.addConstraint(v.x == 300);                 // parent width
             s.addConstraint(v.y == v.x * 0.5 - 10);      // child width
             s.addConstraint(v.z == (v.x - v.y) / 2);     // centred child's left
         },
         {300, 140, 80, kAny}},
        {"ClampedWidthInsideContainer",
         // left, width, right = left + width inside [0, 100]; width wants 120 (high), left wants 50 (low).
         [](Solver& s, Vars& v) {
             s.addConstraint(v.z == v.x + v.y);
             s.addConstraint(v.x >= 0);
             s.addConstraint(v.z <= 100);
             s.addConstraint((v.y == 120).withStrength(Strength::high));
             // Width wants 120 but can reach 100 at most, and then only with left at 0. The high
             // wish gets as near as it can, so the low wish for left = 50 gives up everything.
             s.addConstraint((v.x == 50).withStrength(Strength::low));
         },
         {0, 100, 100, kAny}},
        {"OptionalInequalityGivesWayToStrongerPreference",
         [](Solver& s, Vars& v) {
             s.addConstraint((v.x >= 50).withStrength(Strength::low));
             s.addConstraint((v.x == 10).withStrength(Strength::medium));
             // Mirror image of the x pair: here the inequality is the stronger side, so y stops at
             // 50, the nearest point to 10 that still meets it.
             s.addConstraint((v.y >= 50).withStrength(Strength::high));
             s.addConstraint((v.y == 10).withStrength(Strength::medium));
         },
         {10, 50, kAny, kAny}},
        {"WeightsAddUp",
         // 40 pulls at 250 (40 * 32) outweigh one at 500 (1024): priorities are weights, not ranks.
         [](Solver& s, Vars& v) {
             s.addConstraint((v.x == 0).withStrength(Strength(500)));
             for (int i = 0; i < 40; ++i) s.addConstraint((v.x == 10).withStrength(Strength(250)));
             s.addConstraint((v.y == 0).withStrength(Strength(500)));
             // Ten pulls fewer than for x tips the balance: 30 * 32 = 960 is less than 1024, so y
             // stays at 0.
             for (int i = 0; i < 30; ++i) s.addConstraint((v.y == 10).withStrength(Strength(250)));
         },
         {10, 0, kAny, kAny}},
        {"RedundantRequiredEqualities",
         [](Solver& s, Vars& v) {
             s.addConstraint(v.x == 10);
             s.addConstraint(v.y == v.x);
             // From here on, the equalities follow from the first two. They must be accepted as
             // consistent rather than reported as conflicts, and must not move the solution.
             s.addConstraint(v.y == 10);
             s.addConstraint(v.x - v.y == 0);
             s.addConstraint(v.x + v.y == 20);
         },
         {10, 10, kAny, kAny}},
        {"TighterRequiredBoundsOnAnAlreadyBoundedVariable",
         // Each later bound has no fresh subject: it goes through the phase-one path.
         [](Solver& s, Vars& v) {
             s.addConstraint((v.x == 0).withStrength(Strength::low));
             s.addConstraint(v.x >= 10);
             s.addConstraint(v.x >= 20);
             s.addConstraint(v.x <= 25);
             s.addConstraint(v.x <= 22);
             s.addConstraint(v.y == v.x + 1);
             // With y = x + 1 this means x >= 22, which meets x <= 22 in a single point. The low
             // pull towards 0 has no room left, so x = 22 and y = 23.
             s.addConstraint(v.y >= 23);
         },
         {22, 23, kAny, kAny}},
        {"RequiredEqualityThroughInequalities",
         [](Solver& s, Vars& v) {
             s.addConstraint(v.x >= 10);
             s.addConstraint(v.x <= 20);
             s.addConstraint(v.x == 15);
             s.addConstraint(v.y >= v.x);
             // No equality names y: it is squeezed between y >= x = 15 and y <= 15.
             s.addConstraint(v.y <= 15);
         },
         {15, 15, kAny, kAny}},
        {"RowOfThreeEqualWidths",
         // |a|b|c| in 300 points with 10-point gaps: width (z) is shared.
         [](Solver& s, Vars& v) {
             s.addConstraint(v.x == 0);                    // a.left
             s.addConstraint(v.y == v.x + v.z + 10);       // b.left
             s.addConstraint(v.w == v.y + v.z + 10);       // c.left
             // Substituting back gives 3z + 20 = 300, so z = 93.33, b starts at 103.33 and c at
             // 206.67.
             s.addConstraint(v.w + v.z == 300);            // c.right
         },
         {0, 103.333333333, 93.333333333, 206.666666667}},
    };
    return cases;
}

class HandSolved : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandSolved, MatchesTheHandSolution) {
    Solver solver;
    Vars v;
    GetParam().build(solver, v);
    solver.updateVariables();
    const Variable* all[] = {&v.x, &v.y, &v.z, &v.w};
    for (std::size_t i = 0; i < GetParam().expected.size(); ++i) {
        if (std::isnan(GetParam().expected[i])) continue;
        // The expected thirds in the table are rounded to nine decimals, an error well inside this
        // tolerance.
        EXPECT_NEAR(all[i]->value(), GetParam().expected[i], 1e-6) << all[i]->name();
    }
}

INSTANTIATE_TEST_SUITE_P(Solver, HandSolved, ::testing::ValuesIn(handCases()),
                         [](const auto& info) { return info.param.name; });

// ---- edit variables ----

TEST(SolverEdit, SuggestedValuesReSolveIncrementallyWithinTheRequiredBounds) {
    Solver s;
    Variable x("x"), y("y");
    s.addConstraint(y == x + 10);
    s.addConstraint(y <= 100);
    s.addConstraint(x >= -20);
    s.addEditVariable(x, Strength::high);
    struct Step {
        double suggest, x, y;
    };
    // The sequence crosses both bounds and comes back. Suggesting 200 stops at x = 90 because y
    // may not pass 100; suggesting -500 stops at x = -20. The repeated 89.5 checks that an
    // unchanged suggestion leaves the solution alone.
    for (const Step& step : {Step{50, 50, 60}, Step{200, 90, 100}, Step{-5, -5, 5}, Step{-500, -20, -10},
                             Step{89.5, 89.5, 99.5}, Step{89.5, 89.5, 99.5}, Step{0, 0, 10}}) {
        s.suggestValue(x, step.suggest);
        s.updateVariables();
        EXPECT_NEAR(x.value(), step.x, 1e-9) << "suggest " << step.suggest;
        EXPECT_NEAR(y.value(), step.y, 1e-9) << "suggest " << step.suggest;
    }
}

TEST(SolverEdit, TwoEditVariablesCompeteByStrength) {
    // A 100-wide box: its left and right are both dragged; the stronger edit wins the conflict.
    Solver s;
    Variable left("left"), right("right");
    s.addConstraint(right == left + 100);
    s.addEditVariable(left, Strength::medium);
    s.addEditVariable(right, Strength::high);
    s.suggestValue(left, 10);
    s.suggestValue(right, 500);
    s.updateVariables();
    // Left asked for 10, but the stronger edit puts right at 500 and the required width of 100
    // then fixes left at 400.
    EXPECT_NEAR(left.value(), 400, 1e-9);
    EXPECT_NEAR(right.value(), 500, 1e-9);
    s.suggestValue(right, 110);  // consistent again
    s.updateVariables();
    // Left was not suggested again: its earlier 10 is still remembered and is met as soon as right
    // stops contradicting it.
    EXPECT_NEAR(left.value(), 10, 1e-9);
    s.removeEditVariable(right);
    s.suggestValue(left, -30);
    s.updateVariables();
    // With the stronger edit gone, left alone decides: -30 + 100 = 70.
    EXPECT_NEAR(right.value(), 70, 1e-9);
    EXPECT_FALSE(s.hasEditVariable(right));
    EXPECT_TRUE(s.hasEditVariable(left));
}

TEST(SolverEdit, RemovingTheEditVariableHandsBackToTheOtherPreferences) {
    Solver s;
    Variable x("x");
    s.addConstraint((x == 7).withStrength(Strength::low));
    s.addEditVariable(x, Strength::high);
    s.suggestValue(x, 70);
    s.updateVariables();
    EXPECT_NEAR(x.value(), 70, 1e-9);
    s.removeEditVariable(x);
    s.updateVariables();
    EXPECT_NEAR(x.value(), 7, 1e-9);
    // Editable again, from a fresh preferred value of 0.
    s.addEditVariable(x, Strength::high);
    s.updateVariables();
    EXPECT_NEAR(x.value(), 0, 1e-9);
    // The count covers the low preference for 7; the live edit on x is not included.
    EXPECT_EQ(s.constraintCount(), 1u);
}

TEST(SolverEdit, ConstraintsAddedAndRemovedBetweenSuggestionsKeepTheEditLive) {
    Solver s;
    Variable x("x"), y("y");
    s.addEditVariable(x, Strength::high);
    s.suggestValue(x, 40);
    // Kept in a named object because removeConstraint() needs this very constraint; writing x <=
    // 30 again would make a different one.
    const Constraint cap = x <= 30;
    s.addConstraint(cap);
    s.addConstraint(y == 2 * x);
    s.updateVariables();
    EXPECT_NEAR(x.value(), 30, 1e-9);
    EXPECT_NEAR(y.value(), 60, 1e-9);
    s.suggestValue(x, 12);
    s.updateVariables();
    EXPECT_NEAR(y.value(), 24, 1e-9);
    // Suggested while the cap still holds x at 30. Removing the cap afterwards must let the
    // remembered 45 through, without a new suggestion.
    s.suggestValue(x, 45);
    s.removeConstraint(cap);
    s.updateVariables();
    EXPECT_NEAR(x.value(), 45, 1e-9);
    EXPECT_NEAR(y.value(), 90, 1e-9);
}

// ---- removal ----

TEST(SolverRemoval, RemovingConstraintsInAnyOrderLeavesWhatAFreshSolverFinds) {
    Variable x("x"), y("y"), z("z");
    // Faint pins that stay keep the optimum unique whatever else is left.
    const std::vector<Constraint> pins = {(x == 0).withStrength(Strength(1.5)), (y == 0).withStrength(Strength(1.2)),
                                          (z == 0).withStrength(Strength(1.1))};
    const std::vector<Constraint> all = {
        x >= 10,
        y == x + 20,
        (z == 5).withStrength(Strength::high),
        z >= y,
        (x == 100).withStrength(Strength::low),
        x <= 50,
        (y <= 40).withStrength(Strength::medium),
    };
    // Solves into the same x, y and z as the solver under test, so the caller must copy that
    // solver's values before calling this.
    auto solveFresh = [&](const std::vector<Constraint>& rest) {
        Solver fresh;
        for (const Constraint& c : pins) fresh.addConstraint(c);
        for (const Constraint& c : rest) fresh.addConstraint(c);
        fresh.updateVariables();
        return std::vector<double>{x.value(), y.value(), z.value()};
    };
    // Each starting index gives another removal order, with a new solver for each.
    for (std::size_t first = 0; first < all.size(); ++first) {
        Solver s;
        for (const Constraint& c : pins) s.addConstraint(c);
        for (const Constraint& c : all) s.addConstraint(c);
        // Copies of the constraints still count as the same constraints, so the solver recognises
        // the entries of rest although it was given those of all.
        std::vector<Constraint> rest = all;
        for (std::size_t removed = 0; !rest.empty(); ++removed) {
            // Strides by three through a shrinking list. With first = 0 the indices are 0, 3, 1,
            // 1, 0, 1, 0, so removals jump around instead of following insertion order.
            const std::size_t i = (first + 3 * removed) % rest.size();
            s.removeConstraint(rest[i]);
            EXPECT_FALSE(s.hasConstraint(rest[i]));
            rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
            s.updateVariables();
            const std::vector<double> got = {x.value(), y.value(), z.value()};
            const std::vector<double> want = solveFresh(rest);
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(got[j], want[j], 1e-9) << "first " << first << ", " << rest.size() << " left";
        }
        EXPECT_EQ(s.constraintCount(), pins.size());
    }
}

TEST(SolverRemoval, ARemovedConstraintCanBeAddedAgain) {
    Solver s;
    Variable x("x");
    const Constraint c = x == 3;
    s.addConstraint(c);
    s.removeConstraint(c);
    s.addConstraint(x == 4);
    s.addConstraint((x == 9).withStrength(Strength::low));
    // The expected error is a conflict with x == 4, not a duplicate, which shows that the earlier
    // removal really forgot c. The failed attempt must also leave x at 4.
    EXPECT_THROW(s.addConstraint(c), UnsatisfiableConstraint);
    s.updateVariables();
    EXPECT_NEAR(x.value(), 4, 1e-9);
}

// ---- conflicts ----

struct ConflictCase {
    std::string name;
    std::function<std::vector<Constraint>(Variable&, Variable&)> existing;
    std::function<Constraint(Variable&, Variable&)> conflicting;
    double x, y;                // solution without the conflicting constraint
    double demotedX, demotedY;  // with it at priority 999
};
void PrintTo(const ConflictCase& c, std::ostream* os) { *os << c.name; }

const std::vector<ConflictCase>& conflictCases() {
    static const std::vector<ConflictCase> cases = {
        {"EqualityAgainstEquality",
         [](Variable& x, Variable& y) { return std::vector<Constraint>{x == 10, y == x + 1}; },
         [](Variable&, Variable& y) { return y == 12; }, 10, 11, 10, 11},
        {"InequalityAgainstEquality",
         [](Variable& x, Variable& y) { return std::vector<Constraint>{x == 10, y == 2 * x}; },
         [](Variable&, Variable& y) { return y >= 21; }, 10, 20, 10, 20},
        {"InequalityAgainstInequalities",
         [](Variable& x, Variable& y) {
             return std::vector<Constraint>{x >= 0, y >= x + 10, y <= 50, (x == 30).withStrength(Strength::low)};
         },
         [](Variable& x, Variable&) { return x >= 41; }, 30, 40, 40, 50},
        {"EqualityAgainstABox",
         [](Variable& x, Variable& y) {
             return std::vector<Constraint>{x >= 0, x <= 100, y == x + 100, (y == 150).withStrength(Strength::low)};
         },
         [](Variable&, Variable& y) { return y == 250; }, 50, 150, 100, 200},
        {"ContradictionOfConstants",
         [](Variable& x, Variable&) { return std::vector<Constraint>{x == 1}; },
         [](Variable& x, Variable&) { return x - x == 1; }, 1, 0, 1, 0},
    };
    return cases;
}

class Conflicts : public ::testing::TestWithParam<ConflictCase> {
protected:
    // Must run before the conflicting constraint goes in, because the newcomer is the one that
    // gets refused or demoted.
    void build(Solver& s) {
        for (const Constraint& c : GetParam().existing(x, y)) s.addConstraint(c);
        s.addConstraint((y == 0).withStrength(Strength(1)));  // keeps y defined in every case
    }
    void expectSolution(Solver& s, double wantX, double wantY) {
        s.updateVariables();
        EXPECT_NEAR(x.value(), wantX, 1e-9);
        EXPECT_NEAR(y.value(), wantY, 1e-9);
    }
    void expectUndisturbedSolution(Solver& s) { expectSolution(s, GetParam().x, GetParam().y); }
    Variable x{"x"}, y{"y"};
};

TEST_P(Conflicts, AddConstraintThrowsAndLeavesTheSolverAsItWas) {
    Solver s;
    build(s);
    const std::size_t count = s.constraintCount();
    const Constraint bad = GetParam().conflicting(x, y);
    // Written as try and catch instead of EXPECT_THROW because the exception itself is inspected:
    // it has to name the refused constraint.
    try {
        s.addConstraint(bad);
        FAIL() << "no error";
    } catch (const UnsatisfiableConstraint& e) {
        EXPECT_TRUE(e.constraint().sameAs(bad));
    }
    EXPECT_FALSE(s.hasConstraint(bad));
    EXPECT_EQ(s.constraintCount(), count);
    expectUndisturbedSolution(s);
    // Still fully working: later constraints and edits behave as in a solver that never saw it.
    Variable z("z");
    // Run on the solver that refused the constraint and then on one that was not offered it. Both
    // write to the same variables, hence the returned copy.
    auto more = [&](Solver& solver) {
        solver.addConstraint(z == x + y);
        solver.addEditVariable(z, Strength::medium);
        solver.suggestValue(z, 1000);
        solver.updateVariables();
        return std::vector<double>{x.value(), y.value(), z.value()};
    };
    const std::vector<double> got = more(s);
    Solver fresh;
    build(fresh);
    // Exact equality, not a tolerance: the refused constraint must leave no trace, not even a
    // rounding difference.
    EXPECT_EQ(more(fresh), got);
}

TEST_P(Conflicts, TheConstraintAddedLastGivesWayAtPriority999) {
    Solver s;
    build(s);
    const Constraint bad = GetParam().conflicting(x, y);
    EXPECT_EQ(s.addConstraintOrDemote(bad), Solver::AddResult::demoted);
    EXPECT_TRUE(s.hasConstraint(bad));
    EXPECT_TRUE(s.isDemoted(bad));
    // Every earlier required constraint still holds; the demoted one pulls as far as they allow.
    expectSolution(s, GetParam().demotedX, GetParam().demotedY);
    // Removal takes the original object although the solver holds it at a lower priority; the
    // solution then returns to the undisturbed one.
    s.removeConstraint(bad);
    EXPECT_FALSE(s.hasConstraint(bad));
    expectUndisturbedSolution(s);
}

INSTANTIATE_TEST_SUITE_P(Solver, Conflicts, ::testing::ValuesIn(conflictCases()),
                         [](const auto& info) { return info.param.name; });

TEST(SolverConflict, ADemotedConstraintStillPullsAgainstLowerPriorities) {
    Solver s;
    Variable width("width");
    const Constraint cap = width <= 100;
    s.addConstraint(cap);
    s.addConstraint((width == 50).withStrength(Strength::high));
    const Constraint wide = width == 120;
    EXPECT_EQ(s.addConstraintOrDemote(wide), Solver::AddResult::demoted);
    s.updateVariables();
    EXPECT_NEAR(width.value(), 100, 1e-9);  // as close to 120 as the cap allows, beating the 750 pull
    // Once the cap goes, the demoted constraint is met (it is not promoted back, but 999 suffices).
    s.removeConstraint(cap);
    s.updateVariables();
    EXPECT_NEAR(width.value(), 120, 1e-9);
    EXPECT_TRUE(s.isDemoted(wide));
    EXPECT_EQ(s.addConstraintOrDemote(width >= 0), Solver::AddResult::added);
}

TEST(SolverConflict, SatisfiableAndOptionalConstraintsAreAddedAsGiven) {
    Solver s;
    Variable x("x");
    // The two disagree, but b is optional, so that is no conflict: it is added as given and simply
    // goes unmet.
    const Constraint a = x == 5, b = (x == 6).withStrength(Strength::high);
    EXPECT_EQ(s.addConstraintOrDemote(a), Solver::AddResult::added);
    EXPECT_EQ(s.addConstraintOrDemote(b), Solver::AddResult::added);
    EXPECT_FALSE(s.isDemoted(a));
    EXPECT_FALSE(s.isDemoted(b));
    // Demotion covers contradictions, not misuse: adding the same constraint twice still throws.
    EXPECT_THROW(s.addConstraintOrDemote(a), DuplicateConstraint);
}

// ---- errors ----

TEST(SolverErrors, MisuseIsReportedWithTheCulprit) {
    Solver s;
    Variable x("x"), other("other");
    const Constraint c = x >= 1;
    s.addConstraint(c);
    EXPECT_THROW(s.addConstraint(c), DuplicateConstraint);
    // Builds a new constraint that was not added to the solver, so there is nothing to remove.
    EXPECT_THROW(s.removeConstraint(x <= 1), UnknownConstraint);
    EXPECT_THROW(s.suggestValue(x, 1), UnknownEditVariable);
    EXPECT_THROW(s.removeEditVariable(x), UnknownEditVariable);
    EXPECT_THROW(s.addEditVariable(x, Strength::required), RequiredEditVariable);
    // Succeeds right after the refused required edit, so that attempt must not have registered x.
    s.addEditVariable(x, Strength::high);
    try {
        s.addEditVariable(x, Strength::low);
        FAIL() << "no error";
    } catch (const DuplicateEditVariable& e) {
        EXPECT_TRUE(e.variable().sameAs(x));
        EXPECT_NE(std::string(e.what()).find("x"), std::string::npos);
    }
    EXPECT_THROW(s.suggestValue(other, 1), UnknownEditVariable);
    // An equal constraint is not the same constraint.
    const Constraint twin = x >= 1;
    // Accepted beside c although both say x >= 1, because duplicates are judged by identity.
    // Removing c must then leave twin in place.
    s.addConstraint(twin);
    s.removeConstraint(c);
    EXPECT_TRUE(s.hasConstraint(twin));
    EXPECT_EQ(s.constraintCount(), 1u);
}

TEST(SolverErrors, PrioritiesOutsideTheRangeAreRejected) {
    // Zero is outside the range while 1000 is inside it. NaN needs its own case, since it fails
    // every ordered comparison and could slip past a plain range check.
    for (double p : {0.0, -1.0, 1000.5, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_THROW(Strength{p}, std::invalid_argument) << p;
    EXPECT_TRUE(Strength(1000).isRequired());
    EXPECT_FALSE(Strength(999.9).isRequired());
    EXPECT_DOUBLE_EQ(Strength(500).weight(), 1024);
    EXPECT_DOUBLE_EQ(Strength(250).weight(), 32);
    // Weights must keep growing up to the top of the optional range, or a constraint demoted to
    // 999 could tie with one at 998.
    EXPECT_LT(Strength(998).weight(), Strength(999).weight());
}

TEST(SolverErrors, NonFiniteNumbersAreRefusedBeforeTheyReachTheSolver) {
    Solver s;
    Variable x("x"), y("y");
    s.addConstraint(y == 2 * x);
    s.addEditVariable(x, Strength::high);
    s.suggestValue(x, 4);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    EXPECT_THROW((void)(x * nan == 1), std::invalid_argument);
    EXPECT_THROW((void)(x == inf), std::invalid_argument);
    // The division gives an infinite coefficient. The whole expression is inside the macro, so the
    // test passes whether the operator or the constructor refuses it.
    EXPECT_THROW(Constraint(x - y / 0.0, Relation::equal), std::invalid_argument);
    EXPECT_THROW(s.suggestValue(x, nan), std::invalid_argument);
    EXPECT_THROW(s.suggestValue(x, -inf), std::invalid_argument);
    s.updateVariables();
    EXPECT_NEAR(y.value(), 8, 1e-9);  // the last good suggestion still stands
    s.suggestValue(x, 5);
    s.updateVariables();
    EXPECT_NEAR(y.value(), 10, 1e-9);
}

TEST(SolverErrors, ResetForgetsEverything) {
    Solver s;
    Variable x("x");
    const Constraint c = x == 5;
    s.addConstraint(c);
    s.addEditVariable(x, Strength::low);
    s.reset();
    EXPECT_FALSE(s.hasConstraint(c));
    EXPECT_FALSE(s.hasEditVariable(x));
    // Adding the same object again would throw DuplicateConstraint if reset() had kept any record
    // of it.
    s.addConstraint(c);
    s.updateVariables();
    EXPECT_NEAR(x.value(), 5, 1e-9);
}

// ---- expressions ----

TEST(LayoutExpression, OperatorsBuildTheExpectedSums) {
    // The second argument is the starting value, which lets the expressions be evaluated here
    // without a solver.
    Variable a("a", 2), b("b", 3);
    const Expression e = (a * 3 - b / 2 + 10 - a) * 2;
    EXPECT_DOUBLE_EQ(e.value(), (2 * 3 - 1.5 + 10 - 2) * 2);
    const Expression r = e.reduced();
    ASSERT_EQ(r.terms.size(), 2u);
    // Collecting the two a terms gives (3 - 1) * 2 = 4. With -1 for b and the constant 20 the sum
    // is 8 - 3 + 20 = 25, the same as before reduction.
    EXPECT_DOUBLE_EQ(r.terms[0].coefficient, 4);
    const Constraint c(a + 1, Relation::lessOrEqual, b, Strength(300));
    // The right-hand side is moved to the left, so a + 1 <= b is stored as a - b + 1 <= 0. With a
    // = 2 and b = 3 that is exactly 0, so the next check sits on the boundary.
    EXPECT_EQ(c.toString(), "a + -1*b + 1 <= 0 @300");
    EXPECT_TRUE(c.isSatisfied());
    EXPECT_FALSE((a >= b).isSatisfied());
    // Terms that cancel are dropped rather than kept with a zero coefficient.
    EXPECT_TRUE((a - a == 0).expression().terms.empty());
}

}  // namespace
}  // namespace qvt::layout
