/*
 * Does the arithmetic that builds linear expressions, and evaluates, merges and prints them. The
 * operators work on a by-value operand and return it; sums and differences just append terms, so a
 * variable may occur repeatedly until reduced merges it. Values are read through the shared
 * variables, so the same expression can evaluate differently after a variable changes.
 */
#include "Platform/Layout/Expression.h"

#include <cmath>
#include <sstream>
#include <unordered_map>

namespace qvt::layout {

Variable::Variable() : data_(std::make_shared<Data>()) {}

Variable::Variable(std::string name, double value) : data_(std::make_shared<Data>(Data{std::move(name), value})) {}

double Expression::value() const {
    double v = constant;
    for (const Term& t : terms) v += t.value();
    return v;
}

Expression Expression::reduced() const {
    Expression out(constant);
    out.terms.reserve(terms.size());
    std::unordered_map<const void*, std::size_t> index;
    for (const Term& t : terms) {
        // Keyed by identity, so two variables with equal names stay separate. The mapped number is
        // the variable's position in out.terms.
        auto [it, fresh] = index.try_emplace(t.variable.id(), out.terms.size());
        if (fresh)
            out.terms.push_back(t);
        else
            out.terms[it->second].coefficient += t.coefficient;
    }
    // Erasing waits until the loop is done, as earlier removal would shift the positions held in
    // index. For 2*a + b - 2*a, the entry for a sums to 0 and only b remains.
    std::erase_if(out.terms, [](const Term& t) { return t.coefficient == 0; });
    return out;
}

std::string Expression::toString() const {
    std::ostringstream s;
    s.precision(10);
    bool first = true;
    for (const Term& t : terms) {
        if (!first) s << " + ";
        first = false;
        if (t.coefficient != 1) s << t.coefficient << '*';
        s << (t.variable.name().empty() ? "?" : t.variable.name());
    }
    // With no terms the constant is printed even when zero, so an empty expression reads "0".
    if (constant != 0 || first) {
        if (!first) s << " + ";
        s << constant;
    }
    return s.str();
}

Expression operator+(Expression a, const Expression& b) {
    a.terms.insert(a.terms.end(), b.terms.begin(), b.terms.end());
    a.constant += b.constant;
    return a;
}

Expression operator-(Expression a) {
    for (Term& t : a.terms) t.coefficient = -t.coefficient;
    a.constant = -a.constant;
    return a;
}

Expression operator-(Expression a, const Expression& b) {
    a.terms.reserve(a.terms.size() + b.terms.size());
    for (const Term& t : b.terms) a.terms.emplace_back(t.variable, -t.coefficient);
    a.constant -= b.constant;
    return a;
}

Expression operator*(Expression a, double k) {
    for (Term& t : a.terms) t.coefficient *= k;
    a.constant *= k;
    return a;
}

Expression operator*(double k, Expression a) { return std::move(a) * k; }

// A zero k makes the factor infinite; the Constraint constructor rejects the non-finite numbers
// that result.
Expression operator/(Expression a, double k) { return std::move(a) * (1.0 / k); }

}  // namespace qvt::layout
