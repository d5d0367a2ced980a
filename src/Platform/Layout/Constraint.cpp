/*
 * Brings relations between two expressions into the single form `expression relation 0`. The
 * operators and the two-sided constructor subtract right from left and end in one constructor,
 * which reduces the expression and checks its numbers. The resulting record is const and shared by
 * copies, its address being their identity, so a different strength needs a new record.
 */
#include "Platform/Layout/Constraint.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace qvt::layout {

Strength::Strength(double priority) : priority_(priority) {
    // Written as a negated range test because NaN fails both comparisons and so ends up in the
    // throw.
    if (!(priority > 0 && priority <= 1000))
        throw std::invalid_argument("layout priority must be in (0, 1000]: " + std::to_string(priority));
}

double Strength::weight() const { return isRequired() ? 0 : std::exp2(priority_ / 50); }

Constraint::Constraint(const Expression& expression, Relation relation, Strength strength)
    : data_(std::make_shared<const Data>(Data{expression.reduced(), relation, strength})) {
    // One NaN in the tableau would spread to every value the solver computes from then on.
    bool finite = std::isfinite(data_->expression.constant);
    // Checking the reduced terms also catches finite coefficients of one variable whose sum
    // overflows to infinity.
    for (const Term& t : data_->expression.terms) finite = finite && std::isfinite(t.coefficient);
    if (!finite) throw std::invalid_argument("layout constraint with a non-finite number: " + toString());
}

// For example, a <= b + 10 is stored as a - b - 10 <= 0.
Constraint::Constraint(const Expression& lhs, Relation relation, const Expression& rhs, Strength strength)
    : Constraint(lhs - rhs, relation, strength) {}

Constraint Constraint::withStrength(Strength strength) const {
    return Constraint(data_->expression, data_->relation, strength);
}

// Tolerance widens the accepted side: with 1e-6, a value of 5e-7 still passes `<= 0`. A NaN value
// satisfies no relation.
bool Constraint::isSatisfied(double tolerance) const {
    const double v = data_->expression.value();
    switch (data_->relation) {
    case Relation::lessOrEqual: return v <= tolerance;
    case Relation::greaterOrEqual: return v >= -tolerance;
    case Relation::equal: break;
    }
    return std::abs(v) <= tolerance;
}

std::string Constraint::toString() const {
    std::ostringstream s;
    s << data_->expression.toString();
    switch (data_->relation) {
    case Relation::lessOrEqual: s << " <= 0"; break;
    case Relation::equal: s << " == 0"; break;
    case Relation::greaterOrEqual: s << " >= 0"; break;
    }
    if (!isRequired()) s << " @" << data_->strength.priority();
    return s.str();
}

// These yield a Constraint, not a bool, so `a == b` compares nothing; use sameAs for identity.
Constraint operator==(const Expression& a, const Expression& b) { return Constraint(a, Relation::equal, b); }
Constraint operator<=(const Expression& a, const Expression& b) { return Constraint(a, Relation::lessOrEqual, b); }
Constraint operator>=(const Expression& a, const Expression& b) { return Constraint(a, Relation::greaterOrEqual, b); }

}  // namespace qvt::layout
