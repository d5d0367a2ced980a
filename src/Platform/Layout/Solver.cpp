#include "Platform/Layout/Solver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

namespace qvt::layout {
namespace {

// Symbols are small integers indexing flat tables; 0 is "no symbol".
using Sym = std::uint32_t;
using RowId = std::uint32_t;
constexpr RowId kNoRow = std::numeric_limits<RowId>::max();
constexpr double kEpsilon = 1e-8;

bool nearZero(double v) { return std::abs(v) < kEpsilon; }

// external: a user variable (unrestricted). slack, error: restricted to >= 0. dummy: marks a required
// equality; never pivoted in by the simplex.
enum class Kind : std::uint8_t { unused, external, slack, error, dummy };

struct Cell {
    Sym sym;
    std::uint32_t at;  // where this row stands in the symbol's column (rows only)
    double coef;
};

// basic = constant + Σ coef * sym, cells sorted by symbol. A row under construction has basic 0 and
// reads 0 = constant + Σ coef * sym.
struct Row {
    std::vector<Cell> cells;
    double constant = 0;
    Sym basic = 0;
};

struct SymbolInfo {
    Kind kind = Kind::unused;
    RowId row = kNoRow;               // where it is basic
    std::vector<RowId> column;        // rows where it is parametric (the objectives are not listed)
};

std::vector<Cell>::iterator lowerBound(std::vector<Cell>& cells, Sym s) {
    return std::lower_bound(cells.begin(), cells.end(), s, [](const Cell& c, Sym v) { return c.sym < v; });
}

std::vector<Cell>::const_iterator lowerBound(const std::vector<Cell>& cells, Sym s) {
    return std::lower_bound(cells.begin(), cells.end(), s, [](const Cell& c, Sym v) { return c.sym < v; });
}

const Cell* findCell(const Row& row, Sym s) {
    auto it = lowerBound(row.cells, s);
    return it != row.cells.end() && it->sym == s ? &*it : nullptr;
}

double coefficientOf(const Row& row, Sym s) {
    const Cell* c = findCell(row, s);
    return c ? c->coef : 0;
}

}  // namespace

class Solver::Impl {
public:
    struct Tag {
        Constraint constraint;
        Sym marker = 0;
        Sym other = 0;
        double weight = 0;
        bool demoted = false;
    };
    struct Edit {
        Variable variable;
        Constraint constraint;
        Sym plus = 0;
        Sym minus = 0;
        double constant = 0;
    };
    struct VariableEntry {
        Variable variable;
        Sym sym;
        std::uint32_t uses;
    };

    std::vector<SymbolInfo> syms_{1};
    std::vector<Sym> freeSyms_;
    std::vector<Row> rows_;
    std::vector<RowId> freeRows_;
    Row objective_;
    Row artificial_;
    bool artificialActive_ = false;

    std::vector<VariableEntry> vars_;
    std::unordered_map<const void*, std::uint32_t> varIndex_;
    std::unordered_map<const void*, Tag> constraints_;
    std::unordered_map<const void*, Edit> edits_;

    std::vector<Sym> infeasible_;
    std::vector<Cell> mergeBuffer_;
    std::vector<RowId> columnBuffer_;

    // ---- symbols and rows ----

    Sym newSymbol(Kind kind) {
        Sym s;
        if (!freeSyms_.empty()) {
            s = freeSyms_.back();
            freeSyms_.pop_back();
        } else {
            s = Sym(syms_.size());
            syms_.emplace_back();
        }
        syms_[s].kind = kind;
        syms_[s].row = kNoRow;
        return s;
    }

    // Takes a symbol out of every row and objective (it is worth 0 from now on) and frees its id.
    void retireSymbol(Sym s) {
        if (s == 0) return;
        SymbolInfo& info = syms_[s];
        if (info.row != kNoRow) dropRow(info.row);
        for (RowId r : info.column) eraseCell(rows_[r], s);
        info.column.clear();
        eraseCell(objective_, s);
        info.kind = Kind::unused;
        freeSyms_.push_back(s);
    }

    Kind kindOf(Sym s) const { return syms_[s].kind; }
    bool restricted(Sym s) const { return syms_[s].kind != Kind::external; }

    // Returns where the row went in the column (0 for an objective, which has none).
    std::uint32_t columnAdd(Sym s, RowId r) {
        if (r == kNoRow) return 0;
        auto& col = syms_[s].column;
        col.push_back(r);
        return std::uint32_t(col.size() - 1);
    }
    // Takes row r, standing at `at`, out of the column: the last row takes its place, and that
    // row's cell learns its new place, so a long column costs no search.
    void columnRemove(Sym s, RowId r, std::uint32_t at) {
        if (r == kNoRow) return;
        auto& col = syms_[s].column;
        const RowId moved = col.back();
        col[at] = moved;
        col.pop_back();
        if (at == col.size()) return;
        auto it = lowerBound(rows_[moved].cells, s);
        it->at = at;
    }

    RowId newRow() {
        if (!freeRows_.empty()) {
            RowId r = freeRows_.back();
            freeRows_.pop_back();
            return r;
        }
        rows_.emplace_back();
        return RowId(rows_.size() - 1);
    }

    void dropRow(RowId r) {
        Row& row = rows_[r];
        for (const Cell& c : row.cells) columnRemove(c.sym, r, c.at);
        if (row.basic != 0) syms_[row.basic].row = kNoRow;
        row.cells.clear();
        row.constant = 0;
        row.basic = 0;
        freeRows_.push_back(r);
    }

    // Removes a cell without touching columns; returns it (coefficient 0 if absent).
    static Cell takeCell(Row& row, Sym s) {
        auto it = lowerBound(row.cells, s);
        if (it == row.cells.end() || it->sym != s) return Cell{s, 0, 0};
        const Cell c = *it;
        row.cells.erase(it);
        return c;
    }
    static double eraseCell(Row& row, Sym s) { return takeCell(row, s).coef; }

    // row += coef * s
    void addCell(Row& row, RowId id, Sym s, double coef) {
        auto it = lowerBound(row.cells, s);
        if (it != row.cells.end() && it->sym == s) {
            it->coef += coef;
            if (nearZero(it->coef)) {
                const std::uint32_t at = it->at;
                row.cells.erase(it);
                columnRemove(s, id, at);
            }
        } else if (!nearZero(coef)) {
            const std::uint32_t at = columnAdd(s, id);
            row.cells.insert(it, Cell{s, at, coef});
        }
    }

    // dst += m * src (src's basic is not part of the sum), merging the sorted cells.
    void addScaled(Row& dst, RowId id, const Row& src, double m) {
        dst.constant += m * src.constant;
        std::vector<Cell>& out = mergeBuffer_;
        out.clear();
        out.reserve(dst.cells.size() + src.cells.size());
        auto a = dst.cells.begin(), ae = dst.cells.end();
        auto b = src.cells.begin(), be = src.cells.end();
        while (a != ae || b != be) {
            if (b == be || (a != ae && a->sym < b->sym)) {
                out.push_back(*a++);
            } else if (a == ae || b->sym < a->sym) {
                const double c = m * b->coef;
                if (!nearZero(c)) out.push_back(Cell{b->sym, columnAdd(b->sym, id), c});
                ++b;
            } else {
                const double c = a->coef + m * b->coef;
                if (nearZero(c))
                    columnRemove(a->sym, id, a->at);
                else
                    out.push_back(Cell{a->sym, a->at, c});
                ++a;
                ++b;
            }
        }
        dst.cells.swap(out);
    }

    static void scale(Row& row, double k) {
        row.constant *= k;
        for (Cell& c : row.cells) c.coef *= k;
    }

    // For a row reading 0 = constant + Σ: makes `subject` its basic symbol.
    void solveFor(RowId id, Sym subject) {
        Row& row = rows_[id];
        const Cell cell = takeCell(row, subject);
        if (cell.coef != 0) columnRemove(subject, id, cell.at);
        scale(row, -1.0 / cell.coef);
        row.basic = subject;
        syms_[subject].row = id;
    }

    // Replaces `s` by the row where it just became basic, in every other row and the objectives.
    void substitute(Sym s, RowId id) {
        const Row& src = rows_[id];
        columnBuffer_.clear();
        columnBuffer_.swap(syms_[s].column);
        for (RowId r : columnBuffer_) {
            Row& dst = rows_[r];
            const double c = eraseCell(dst, s);
            addScaled(dst, r, src, c);
            if (restricted(dst.basic) && dst.constant < 0) infeasible_.push_back(dst.basic);
        }
        if (const double c = eraseCell(objective_, s); c != 0) addScaled(objective_, kNoRow, src, c);
        if (artificialActive_) {
            if (const double c = eraseCell(artificial_, s); c != 0) addScaled(artificial_, kNoRow, src, c);
        }
    }

    // Exchanges the row's basic symbol for `entering`.
    void pivot(RowId id, Sym entering) {
        Row& row = rows_[id];
        const Sym leaving = row.basic;
        syms_[leaving].row = kNoRow;
        row.basic = 0;
        addCell(row, id, leaving, -1.0);  // 0 = constant + Σ - leaving
        solveFor(id, entering);
        substitute(entering, id);
    }

    // ---- simplex ----

    void optimize(Row& objective) {
        for (;;) {
            Sym entering = 0;
            for (const Cell& c : objective.cells) {
                if (c.coef < 0 && kindOf(c.sym) != Kind::dummy) {
                    entering = c.sym;
                    break;
                }
            }
            if (entering == 0) return;
            RowId best = kNoRow;
            double bestRatio = std::numeric_limits<double>::infinity();
            Sym bestBasic = 0;
            for (RowId r : syms_[entering].column) {
                const Row& row = rows_[r];
                if (!restricted(row.basic)) continue;
                const double c = coefficientOf(row, entering);
                if (c >= 0) continue;
                const double ratio = -row.constant / c;
                if (ratio < bestRatio || (ratio == bestRatio && row.basic < bestBasic)) {
                    best = r;
                    bestRatio = ratio;
                    bestBasic = row.basic;
                }
            }
            if (best == kNoRow) throw SolverError("layout solver: objective is unbounded");
            pivot(best, entering);
        }
    }

    void dualOptimize() {
        while (!infeasible_.empty()) {
            const Sym leaving = infeasible_.back();
            infeasible_.pop_back();
            const RowId r = syms_[leaving].row;
            if (r == kNoRow || rows_[r].constant >= 0) continue;
            Sym entering = 0;
            double bestRatio = std::numeric_limits<double>::infinity();
            for (const Cell& c : rows_[r].cells) {
                if (c.coef <= 0 || kindOf(c.sym) == Kind::dummy) continue;
                const double ratio = coefficientOf(objective_, c.sym) / c.coef;
                if (ratio < bestRatio) {
                    bestRatio = ratio;
                    entering = c.sym;
                }
            }
            if (entering == 0) throw SolverError("layout solver: dual optimisation failed");
            pivot(r, entering);
        }
    }

    // Makes the marker of a leaving constraint basic, keeping every restricted row feasible.
    // Returns false when the marker appears in no row.
    bool pivotMarkerIn(Sym marker) {
        if (syms_[marker].row != kNoRow) return true;
        RowId first = kNoRow, second = kNoRow, third = kNoRow;
        double r1 = std::numeric_limits<double>::infinity(), r2 = r1;
        for (RowId r : syms_[marker].column) {
            const Row& row = rows_[r];
            const double c = coefficientOf(row, marker);
            if (!restricted(row.basic)) {
                if (third == kNoRow || row.basic < rows_[third].basic) third = r;
            } else if (c < 0) {
                const double ratio = -row.constant / c;
                if (ratio < r1 || (ratio == r1 && row.basic < rows_[first].basic)) r1 = ratio, first = r;
            } else {
                const double ratio = row.constant / c;
                if (ratio < r2 || (ratio == r2 && row.basic < rows_[second].basic)) r2 = ratio, second = r;
            }
        }
        const RowId r = first != kNoRow ? first : second != kNoRow ? second : third;
        if (r == kNoRow) return false;
        pivot(r, marker);
        return true;
    }

    // ---- variables ----

    Sym acquire(const Variable& v) {
        auto [it, fresh] = varIndex_.try_emplace(v.id(), std::uint32_t(vars_.size()));
        if (fresh) vars_.push_back(VariableEntry{v, newSymbol(Kind::external), 0});
        VariableEntry& e = vars_[it->second];
        ++e.uses;
        return e.sym;
    }

    void release(const Variable& v) {
        auto it = varIndex_.find(v.id());
        const std::uint32_t index = it->second;
        if (--vars_[index].uses != 0) return;
        retireSymbol(vars_[index].sym);
        varIndex_.erase(it);
        if (index + 1 != vars_.size()) {
            vars_[index] = std::move(vars_.back());
            varIndex_[vars_[index].variable.id()] = index;
        }
        vars_.pop_back();
    }

    void releaseAll(const Expression& e) {
        for (const Term& t : e.terms) release(t.variable);
    }

    // ---- constraints ----

    // Adds the constraint with `strength` (which may differ from its own when demoted). Returns false,
    // with the solver as before, when it is required and contradicts the required ones present.
    bool add(const Constraint& constraint, Strength strength, bool demoted) {
        const Expression& e = constraint.expression();
        Tag tag{constraint, 0, 0, strength.weight(), demoted};
        const double sign = constraint.relation() == Relation::lessOrEqual ? -1.0 : 1.0;

        const RowId id = newRow();
        {
            Row& row = rows_[id];
            row.constant = sign * e.constant;
            for (const Term& t : e.terms) {
                const Sym s = acquire(t.variable);
                const double c = sign * t.coefficient;
                if (nearZero(c)) continue;
                if (syms_[s].row != kNoRow)
                    addScaled(row, id, rows_[syms_[s].row], c);
                else
                    addCell(row, id, s, c);
            }
            const bool required = strength.isRequired();
            if (constraint.relation() != Relation::equal) {
                tag.marker = newSymbol(Kind::slack);
                addCell(row, id, tag.marker, -1.0);  // expression = slack >= 0
                if (!required) {
                    tag.other = newSymbol(Kind::error);
                    addCell(row, id, tag.other, 1.0);
                    addCell(objective_, kNoRow, tag.other, tag.weight);
                }
            } else if (required) {
                tag.marker = newSymbol(Kind::dummy);
                addCell(row, id, tag.marker, 1.0);
            } else {
                tag.marker = newSymbol(Kind::error);  // expression = plus - minus
                tag.other = newSymbol(Kind::error);
                addCell(row, id, tag.marker, -1.0);
                addCell(row, id, tag.other, 1.0);
                addCell(objective_, kNoRow, tag.marker, tag.weight);
                addCell(objective_, kNoRow, tag.other, tag.weight);
            }
            if (row.constant < 0) scale(row, -1.0);
        }

        const Sym subject = chooseSubject(rows_[id], tag);
        bool ok = true;
        if (subject != 0) {
            solveFor(id, subject);
            substitute(subject, id);
        } else if (allDummies(rows_[id])) {
            if (nearZero(rows_[id].constant)) {
                solveFor(id, tag.marker);  // redundant with the required equalities present
            } else {
                dropRow(id);
                ok = false;
            }
        } else {
            ok = addWithArtificialVariable(id, tag.marker);
        }
        if (!ok) {
            retireSymbol(tag.marker);
            releaseAll(e);
            optimize(objective_);
            return false;
        }
        optimize(objective_);
        constraints_.emplace(constraint.id(), std::move(tag));
        return true;
    }

    Sym chooseSubject(const Row& row, const Tag& tag) const {
        // Of the user variables, the one in the fewest rows: substituting it touches the least.
        Sym best = 0;
        std::size_t fewest = 0;
        for (const Cell& c : row.cells) {
            if (kindOf(c.sym) != Kind::external) continue;
            const std::size_t uses = syms_[c.sym].column.size();
            if (best == 0 || uses < fewest) best = c.sym, fewest = uses;
        }
        if (best != 0) return best;
        // The constant is >= 0, so a fresh restricted symbol with a negative coefficient may be basic.
        for (Sym s : {tag.marker, tag.other}) {
            if (s == 0) continue;
            const Kind k = kindOf(s);
            if ((k == Kind::slack || k == Kind::error) && coefficientOf(row, s) < 0) return s;
        }
        return 0;
    }

    bool allDummies(const Row& row) const {
        for (const Cell& c : row.cells)
            if (kindOf(c.sym) != Kind::dummy) return false;
        return true;
    }

    // Phase one for a required row with no usable subject: an artificial symbol takes the row's value
    // and is minimised; the constraint is satisfiable iff it reaches 0.
    bool addWithArtificialVariable(RowId id, Sym marker) {
        const Sym art = newSymbol(Kind::slack);
        rows_[id].basic = art;
        syms_[art].row = id;
        artificial_.cells = rows_[id].cells;
        artificial_.constant = rows_[id].constant;
        artificialActive_ = true;
        optimize(artificial_);
        artificialActive_ = false;
        const bool ok = nearZero(artificial_.constant);
        artificial_.cells.clear();
        artificial_.constant = 0;

        const RowId r = syms_[art].row;
        if (!ok) {
            // The artificial symbol is basic (it is positive). Its row alone carries the new equation;
            // without it the marker is a free leftover that goes the way of a removed constraint's.
            if (r != kNoRow) dropRow(r);
            if (pivotMarkerIn(marker)) dropRow(syms_[marker].row);
            retireSymbol(art);
            return false;
        }
        if (r != kNoRow) {
            if (rows_[r].cells.empty()) {
                // Redundant: 0 == 0. Keep the marker basic so removal finds it.
                dropRow(r);
                retireSymbol(art);
                return true;
            }
            Sym entering = 0;
            for (const Cell& c : rows_[r].cells) {
                const Kind k = kindOf(c.sym);
                if (k == Kind::slack || k == Kind::error) {
                    entering = c.sym;
                    break;
                }
            }
            if (entering == 0) entering = rows_[r].cells.front().sym;
            pivot(r, entering);
        }
        retireSymbol(art);  // now parametric: fixing it at 0 imposes the constraint
        return true;
    }

    void removeErrorFromObjective(Sym s, double weight) {
        if (s == 0 || kindOf(s) != Kind::error) return;
        if (syms_[s].row != kNoRow)
            addScaled(objective_, kNoRow, rows_[syms_[s].row], -weight);
        else
            addCell(objective_, kNoRow, s, -weight);
    }

    void remove(const Constraint& constraint) {
        auto it = constraints_.find(constraint.id());
        if (it == constraints_.end()) throw UnknownConstraint(constraint);
        Tag tag = std::move(it->second);
        constraints_.erase(it);
        removeErrorFromObjective(tag.marker, tag.weight);
        removeErrorFromObjective(tag.other, tag.weight);
        if (pivotMarkerIn(tag.marker)) dropRow(syms_[tag.marker].row);
        // Both symbols occur only in this constraint's equation, which is gone now: what remains of
        // them is rounding noise.
        retireSymbol(tag.marker);
        retireSymbol(tag.other);
        releaseAll(tag.constraint.expression());
        optimize(objective_);
    }

    void reset() {
        syms_.assign(1, SymbolInfo{});
        freeSyms_.clear();
        rows_.clear();
        freeRows_.clear();
        objective_ = Row{};
        artificial_ = Row{};
        vars_.clear();
        varIndex_.clear();
        constraints_.clear();
        edits_.clear();
        infeasible_.clear();
    }
};

Solver::Solver() : impl_(std::make_unique<Impl>()) {}
Solver::~Solver() = default;
Solver::Solver(Solver&&) noexcept = default;
Solver& Solver::operator=(Solver&&) noexcept = default;

void Solver::addConstraint(const Constraint& constraint) {
    if (impl_->constraints_.count(constraint.id())) throw DuplicateConstraint(constraint);
    if (!impl_->add(constraint, constraint.strength(), false)) throw UnsatisfiableConstraint(constraint);
}

Solver::AddResult Solver::addConstraintOrDemote(const Constraint& constraint) {
    if (impl_->constraints_.count(constraint.id())) throw DuplicateConstraint(constraint);
    if (impl_->add(constraint, constraint.strength(), false)) return AddResult::added;
    impl_->add(constraint, Strength::demoted, true);  // optional constraints always fit
    return AddResult::demoted;
}

void Solver::removeConstraint(const Constraint& constraint) { impl_->remove(constraint); }

bool Solver::hasConstraint(const Constraint& constraint) const {
    return impl_->constraints_.count(constraint.id()) != 0;
}

bool Solver::isDemoted(const Constraint& constraint) const {
    auto it = impl_->constraints_.find(constraint.id());
    return it != impl_->constraints_.end() && it->second.demoted;
}

std::size_t Solver::constraintCount() const { return impl_->constraints_.size() - impl_->edits_.size(); }

void Solver::addEditVariable(const Variable& variable, Strength strength) {
    if (impl_->edits_.count(variable.id())) throw DuplicateEditVariable(variable);
    if (strength.isRequired()) throw RequiredEditVariable(variable);
    Constraint c(Expression(variable), Relation::equal, strength);
    impl_->add(c, strength, false);
    const Impl::Tag& tag = impl_->constraints_.at(c.id());
    impl_->edits_.emplace(variable.id(), Impl::Edit{variable, c, tag.marker, tag.other, 0});
}

void Solver::removeEditVariable(const Variable& variable) {
    auto it = impl_->edits_.find(variable.id());
    if (it == impl_->edits_.end()) throw UnknownEditVariable(variable);
    const Constraint c = it->second.constraint;
    impl_->edits_.erase(it);
    impl_->remove(c);
}

bool Solver::hasEditVariable(const Variable& variable) const { return impl_->edits_.count(variable.id()) != 0; }

void Solver::suggestValue(const Variable& variable, double value) {
    auto it = impl_->edits_.find(variable.id());
    if (it == impl_->edits_.end()) throw UnknownEditVariable(variable);
    if (!std::isfinite(value))
        throw std::invalid_argument("non-finite value suggested for " + variable.name() + ": " + std::to_string(value));
    Impl& s = *impl_;
    Impl::Edit& edit = it->second;
    const double delta = value - edit.constant;
    edit.constant = value;
    // The edit equation reads v - value = plus - minus: a new value shifts plus by -delta (or minus by
    // +delta) wherever it occurs.
    auto check = [&s](const Row& row) {
        if (s.restricted(row.basic) && row.constant < 0) s.infeasible_.push_back(row.basic);
    };
    if (RowId r = s.syms_[edit.plus].row; r != kNoRow) {
        s.rows_[r].constant -= delta;
        check(s.rows_[r]);
    } else if (RowId m = s.syms_[edit.minus].row; m != kNoRow) {
        s.rows_[m].constant += delta;
        check(s.rows_[m]);
    } else {
        for (RowId id : s.syms_[edit.plus].column) {
            Row& row = s.rows_[id];
            row.constant += coefficientOf(row, edit.plus) * delta;
            check(row);
        }
    }
    s.dualOptimize();
}

void Solver::updateVariables() {
    for (Impl::VariableEntry& e : impl_->vars_) {
        const RowId r = impl_->syms_[e.sym].row;
        e.variable.setValue(r == kNoRow ? 0.0 : impl_->rows_[r].constant + 0.0);
    }
}

void Solver::reset() { impl_->reset(); }

}  // namespace qvt::layout
