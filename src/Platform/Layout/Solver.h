#pragma once

#include "Platform/Layout/Constraint.h"
#include "Platform/Layout/Expression.h"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

namespace qvt::layout {

// Base of every error the solver reports; the solver is unchanged when it throws one.
class SolverError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ConstraintError : public SolverError {
public:
    ConstraintError(const std::string& what, Constraint c)
        : SolverError(what + ": " + c.toString()), c_(std::move(c)) {}
    const Constraint& constraint() const { return c_; }

private:
    Constraint c_;
};

struct DuplicateConstraint : ConstraintError {
    explicit DuplicateConstraint(Constraint c) : ConstraintError("duplicate constraint", std::move(c)) {}
};
struct UnknownConstraint : ConstraintError {
    explicit UnknownConstraint(Constraint c) : ConstraintError("unknown constraint", std::move(c)) {}
};
// A required constraint that contradicts the required constraints already in the solver.
struct UnsatisfiableConstraint : ConstraintError {
    explicit UnsatisfiableConstraint(Constraint c) : ConstraintError("unsatisfiable constraint", std::move(c)) {}
};

class VariableError : public SolverError {
public:
    VariableError(const std::string& what, Variable v) : SolverError(what + ": " + v.name()), v_(std::move(v)) {}
    const Variable& variable() const { return v_; }

private:
    Variable v_;
};

struct DuplicateEditVariable : VariableError {
    explicit DuplicateEditVariable(Variable v) : VariableError("duplicate edit variable", std::move(v)) {}
};
struct UnknownEditVariable : VariableError {
    explicit UnknownEditVariable(Variable v) : VariableError("unknown edit variable", std::move(v)) {}
};
// Edit variables are preferences: a required one could never follow suggestValue().
struct RequiredEditVariable : VariableError {
    explicit RequiredEditVariable(Variable v) : VariableError("edit variable cannot be required", std::move(v)) {}
};

// An incremental Cassowary solver: the dual simplex method over required and weighted constraints.
// Adding and removing constraints re-optimises from the current solution; edit variables change a
// preferred value cheaply (suggestValue) and re-solve with a few dual pivots.
//
// Values reach the Variable objects only in updateVariables(). Not thread-safe: one owner thread.
class Solver {
public:
    Solver();
    ~Solver();
    Solver(Solver&&) noexcept;
    Solver& operator=(Solver&&) noexcept;
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    // Throws DuplicateConstraint, or UnsatisfiableConstraint for a required constraint that
    // contradicts the required ones already added (then it is not added).
    void addConstraint(const Constraint& constraint);

    // The Auto Layout conflict rule: the constraint added last gives way. A required constraint that
    // contradicts the required ones already added is added at priority 999 (Strength::demoted)
    // instead, so layout goes on with it satisfied as nearly as the others allow; the result says
    // so, for the caller to log. It stays demoted until removed (removeConstraint works as usual).
    // Throws DuplicateConstraint.
    enum class AddResult { added, demoted };
    AddResult addConstraintOrDemote(const Constraint& constraint);

    // Throws UnknownConstraint.
    void removeConstraint(const Constraint& constraint);
    bool hasConstraint(const Constraint& constraint) const;
    // Whether it was added at Strength::demoted by addConstraintOrDemote().
    bool isDemoted(const Constraint& constraint) const;
    std::size_t constraintCount() const;

    // A variable whose preferred value changes often. Throws DuplicateEditVariable, or
    // RequiredEditVariable for a required strength. The initial preferred value is 0.
    void addEditVariable(const Variable& variable, Strength strength);
    // Throws UnknownEditVariable.
    void removeEditVariable(const Variable& variable);
    bool hasEditVariable(const Variable& variable) const;
    // Sets the preferred value and re-solves. Throws UnknownEditVariable, or std::invalid_argument for a
    // NaN or infinite value.
    void suggestValue(const Variable& variable, double value);

    // Writes the current solution into every variable the solver knows.
    void updateVariables();

    // Forgets every constraint and edit variable.
    void reset();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvt::layout
