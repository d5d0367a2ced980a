#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qvt::layout {

// A real-valued unknown of a layout system. Copies share one identity and one value: the solver
// writes the value in Solver::updateVariables(), everyone holding a copy reads it.
class Variable {
public:
    Variable();
    explicit Variable(std::string name, double value = 0);

    const std::string& name() const { return data_->name; }
    void setName(std::string name) { data_->name = std::move(name); }
    double value() const { return data_->value; }
    void setValue(double value) { data_->value = value; }

    // Identity (== is taken by the constraint operators below).
    bool sameAs(const Variable& other) const { return data_ == other.data_; }
    const void* id() const { return data_.get(); }

private:
    struct Data {
        std::string name;
        double value = 0;
    };
    std::shared_ptr<Data> data_;
};

// coefficient * variable
struct Term {
    Term(Variable v, double c = 1) : variable(std::move(v)), coefficient(c) {}
    Variable variable;
    double coefficient;
    double value() const { return coefficient * variable.value(); }
};

// Σ terms + constant. Built with the usual operators: `left + width * 0.5 - 10`, `a - b`.
struct Expression {
    Expression(double c = 0) : constant(c) {}
    Expression(Term t) : terms{std::move(t)} {}
    Expression(Variable v) : terms{Term(std::move(v))} {}
    Expression(std::vector<Term> t, double c) : terms(std::move(t)), constant(c) {}

    std::vector<Term> terms;
    double constant = 0;

    // Evaluated with the variables' current values.
    double value() const;
    // Same value, each variable once, zero coefficients dropped.
    Expression reduced() const;
    // For messages and logs: "2*a + -1*b + 10".
    std::string toString() const;
};

Expression operator+(Expression a, const Expression& b);
Expression operator-(Expression a, const Expression& b);
Expression operator-(Expression a);
Expression operator*(Expression a, double k);
Expression operator*(double k, Expression a);
Expression operator/(Expression a, double k);

}  // namespace qvt::layout
