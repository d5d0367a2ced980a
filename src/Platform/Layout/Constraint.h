#pragma once

#include "Platform/Layout/Expression.h"

#include <memory>
#include <string>

namespace qvt::layout {

enum class Relation { lessOrEqual, equal, greaterOrEqual };

// How strongly a constraint holds, as an Auto Layout priority in (0, 1000].
//
// 1000 is required: the solver satisfies it exactly or refuses it. Below 1000 a constraint is
// optional and the solver minimises the sum of weight * violation over all optional constraints,
// with weight = 2^(priority / 50): every 50 points of priority double the weight, so 250 (low)
// weighs 32, 500 weighs 1024, 750 (high) weighs 32768 and 999 about 1.03e6. A higher priority thus
// wins against a lower one unless many lower ones pull together; the range stays narrow enough that
// the weighted sums keep their precision in doubles.
class Strength {
public:
    // Throws std::invalid_argument outside (0, 1000] or for NaN. Explicit, so a bare number in a
    // constraint's argument list is always a value, never a priority.
    explicit Strength(double priority);

    double priority() const { return priority_; }
    bool isRequired() const { return priority_ >= 1000; }
    // The objective weight of an optional constraint (0 for required ones, which are not weighed).
    double weight() const;

    static const Strength required;  // 1000
    static const Strength high;      // 750
    static const Strength medium;    // 500
    static const Strength low;       // 250
    // The priority a required constraint drops to when it conflicts (see Solver::addConstraintOrDemote).
    static const Strength demoted;   // 999

private:
    double priority_;
};

inline const Strength Strength::required{1000};
inline const Strength Strength::high{750};
inline const Strength Strength::medium{500};
inline const Strength Strength::low{250};
inline const Strength Strength::demoted{999};

// `expression relation 0` with a strength. Copies share one identity: the solver knows a constraint
// by that identity, so keep the object you added to remove it later.
class Constraint {
public:
    // Throws std::invalid_argument for a NaN or infinite coefficient or constant.
    Constraint(const Expression& expression, Relation relation, Strength strength = Strength::required);
    Constraint(const Expression& lhs, Relation relation, const Expression& rhs,
               Strength strength = Strength::required);

    // Left side minus right side, each variable once.
    const Expression& expression() const { return data_->expression; }
    Relation relation() const { return data_->relation; }
    Strength strength() const { return data_->strength; }
    bool isRequired() const { return data_->strength.isRequired(); }

    // A new constraint (new identity) with the same expression and relation.
    Constraint withStrength(Strength strength) const;
    // Whether it holds within `tolerance` for the variables' current values.
    bool isSatisfied(double tolerance = 1e-6) const;

    bool sameAs(const Constraint& other) const { return data_ == other.data_; }
    const void* id() const { return data_.get(); }

    // "a + -1*b + 10 >= 0 @750"
    std::string toString() const;

private:
    struct Data {
        Expression expression;
        Relation relation;
        Strength strength;
    };
    std::shared_ptr<const Data> data_;
};

// `a == b`, `a <= b`, `a >= b` build required constraints; give them another strength with
// withStrength() or build them with the Constraint constructor.
Constraint operator==(const Expression& a, const Expression& b);
Constraint operator<=(const Expression& a, const Expression& b);
Constraint operator>=(const Expression& a, const Expression& b);

}  // namespace qvt::layout
