/*
 * Turns the constraints of a view tree into linear expressions, keeps a solver filled with them
 * and writes its answer back as bounds and centres. solve() runs collect(), desiredConstraints(),
 * apply(), the solver's update and writeFrames() in that order; fittingSize() takes the same path
 * but lets the root's size vary and returns it instead of writing frames. collect() must come
 * first, because it sets the tree, the root and the variables that the other steps read. apply()
 * compares the wanted constraints with those installed by an earlier pass, so unchanged ones stay
 * in the solver. Both entry points share that solver, and each pass removes what the other left
 * behind and it does not want.
 */
#include "Platform/UIKit/LayoutEngine.h"

#include "Platform/UIKit/UIView.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace qvt {

namespace {

using layout::Expression;
using layout::Relation;

// Solver output carries rounding noise in the last bits; frames are compared by value.
CGFloat clean(double v) {
    // NaN and infinity become 0, so no view gets a size or position that cannot be drawn.
    if (!std::isfinite(v)) return 0;
    // Nine decimals are kept: 99.99999999999997 becomes 100 and compares equal to the frame
    // already set.
    const double r = std::round(v * 1e9) / 1e9;
    return r == 0 ? 0 : r;  // no negative zero
}

Relation toRelation(NSLayoutRelation r) {
    switch (r) {
        case NSLayoutRelation::LessThanOrEqual: return Relation::lessOrEqual;
        case NSLayoutRelation::GreaterThanOrEqual: return Relation::greaterOrEqual;
        case NSLayoutRelation::Equal: break;
    }
    return Relation::equal;
}

// Terms sorted by variable, so two spellings of one expression compare equal.
std::vector<std::pair<const void*, double>> signature(const Expression& e) {
    std::vector<std::pair<const void*, double>> s;
    for (const auto& t : e.reduced().terms) s.emplace_back(t.variable.id(), t.coefficient);
    // The order by id means nothing in itself; it only has to be the same for both sides of a
    // comparison.
    std::sort(s.begin(), s.end());
    return s;
}

bool sameExpression(const layout::Constraint& c, const Expression& e, Relation r) {
    // Compared exactly, without a tolerance: a constant that goes from 8 to 12 makes apply()
    // replace the constraint. The cheap tests come first, as each signature builds and sorts a
    // list.
    return c.relation() == r && c.expression().constant == e.constant && signature(c.expression()) == signature(e);
}

UIView* anchorView(NSLayoutItem* item) { return item ? item->layoutOwnerView() : nullptr; }

UIView* commonAncestor(UIView* a, UIView* b) {
    // Starts at `a` itself, so a view constrained to its own subview is measured in its own inner
    // coordinates. Views in separate trees give null. `b` must not be null.
    for (UIView* x = a; x; x = x->superviewPtr())
        if (b->isDescendantOfView(x)) return x;
    return nullptr;
}

}  // namespace

LayoutEngine::LayoutEngine() = default;
LayoutEngine::~LayoutEngine() = default;

bool LayoutEngine::isVariable(const UIView* v) const {
    // The root does not follow its own flag: solve() takes its size as given, fittingSize() asks
    // for it. Any other view that still translates its autoresizing mask enters the expressions as
    // plain numbers.
    if (v == root_) return rootIsVariable_;
    return !v->translatesAutoresizingMaskIntoConstraints();
}

void LayoutEngine::collect(UIView& root, bool rootIsVariable, bool markParticipants) {
    root_ = &root;
    rootIsVariable_ = rootIsVariable;
    markParticipants_ = markParticipants;
    tree_.clear();
    inTree_.clear();
    root.forEachInTree([&](UIView& v) {
        tree_.push_back(&v);
        inTree_.insert(&v);
        // Cleared only in a marking pass, so a size probe leaves the marks of the last solve() as
        // they were.
        if (markParticipants) v.layoutParticipant_ = false;
    });
    // Variables of views that left the tree or went back to frames are dropped; the rest keep identity.
    std::unordered_set<std::uint64_t> keep;
    for (UIView* v : tree_) {
        if (!isVariable(v)) continue;
        keep.insert(v->layoutItemId());
        // A variable already there is kept, because installed constraints refer to it. A fresh one
        // has another id, so sameExpression() would fail and every constraint on that view would
        // be put in again.
        if (!vars_.count(v->layoutItemId())) {
            const std::string n = "view#" + std::to_string(v->layoutItemId());
            vars_.emplace(v->layoutItemId(), Vars{layout::Variable(n + ".left"), layout::Variable(n + ".top"),
                                                  layout::Variable(n + ".width"), layout::Variable(n + ".height")});
        }
    }
    for (auto it = vars_.begin(); it != vars_.end();) it = keep.count(it->first) ? std::next(it) : vars_.erase(it);
}

Expression LayoutEngine::left(UIView* v) {
    // at() relies on collect() having made the variables of every variable view in the tree.
    if (isVariable(v)) return vars_.at(v->layoutItemId()).left;
    // Marks that this pass read the view's geometry as a number, so the result depends on it.
    if (markParticipants_) v->layoutParticipant_ = true;
    // Worked out from centre and bounds rather than the frame, so a transform does not count:
    // centre 60, anchor 0.5 and width 100 give a left edge of 10. writeFrames() does the reverse.
    return v->center().x - v->layer()->anchorPoint().x * v->bounds().size.width;
}

Expression LayoutEngine::top(UIView* v) {
    if (isVariable(v)) return vars_.at(v->layoutItemId()).top;
    if (markParticipants_) v->layoutParticipant_ = true;
    return v->center().y - v->layer()->anchorPoint().y * v->bounds().size.height;
}

Expression LayoutEngine::width(UIView* v) {
    if (isVariable(v)) return vars_.at(v->layoutItemId()).width;
    if (markParticipants_) v->layoutParticipant_ = true;
    // The untransformed size, in keeping with left() and top().
    return v->bounds().size.width;
}

Expression LayoutEngine::height(UIView* v) {
    if (isVariable(v)) return vars_.at(v->layoutItemId()).height;
    if (markParticipants_) v->layoutParticipant_ = true;
    return v->bounds().size.height;
}

Expression LayoutEngine::attribute(NSLayoutItem* item, NSLayoutAttribute attr, UIView* space) {
    UIView* view = anchorView(item);
    Expression x, y, w, h;
    // Edges of `view` in the coordinates of `space`.
    auto offsetsUpTo = [&](UIView* from, Expression& ox, Expression& oy) {
        // Climbs from the container to `space`, which is left out, adding each container's
        // position and taking off its scroll offset. A view at 5 inside a scroll view at 20 that
        // is scrolled by 30 ends up at 5 + 20 - 30 = -5.
        for (UIView* p = from; p && p != space; p = p->superviewPtr()) {
            if (markParticipants_) p->layoutParticipant_ = true;  // its scroll offset counts too
            ox = ox + left(p) - p->bounds().origin.x;
            oy = oy + top(p) - p->bounds().origin.y;
        }
    };
    // A layout guide is treated as the safe area of its view: the view's box less the insets. With
    // a height of 800 and insets of 50 and 30, the guide is 720 high.
    if (item->isLayoutGuide()) {
        const UIEdgeInsets in = view->safeAreaInsets();
        if (view == space) {
            x = view->bounds().origin.x + in.left;
            y = view->bounds().origin.y + in.top;
        } else {
            x = left(view) + in.left;
            y = top(view) + in.top;
            offsetsUpTo(view->superviewPtr(), x, y);
        }
        w = width(view) - (in.left + in.right);
        h = height(view) - (in.top + in.bottom);
    } else if (view == space) {
        // Marked even if the view is variable, because its bounds origin is read here as a number.
        if (markParticipants_) view->layoutParticipant_ = true;
        // Inside its own coordinates a view begins at its bounds origin, not at its position in
        // the superview.
        x = view->bounds().origin.x;
        y = view->bounds().origin.y;
        w = width(view);
        h = height(view);
    } else {
        x = left(view);
        y = top(view);
        offsetsUpTo(view->superviewPtr(), x, y);
        w = width(view);
        h = height(view);
    }
    switch (attr) {
        case NSLayoutAttribute::Left:
        // Leading and trailing count as left and right; no writing direction is looked at.
        case NSLayoutAttribute::Leading: return x;
        case NSLayoutAttribute::Right:
        case NSLayoutAttribute::Trailing: return x + w;
        case NSLayoutAttribute::Top: return y;
        case NSLayoutAttribute::Bottom: return y + h;
        case NSLayoutAttribute::Width: return w;
        case NSLayoutAttribute::Height: return h;
        case NSLayoutAttribute::CenterX: return x + w * 0.5;
        case NSLayoutAttribute::CenterY: return y + h * 0.5;
        case NSLayoutAttribute::NotAnAttribute: break;
    }
    // desiredConstraints() tests both attributes before it calls, so its constraints do not get
    // here.
    return Expression(0);
}

std::vector<LayoutEngine::Desired> LayoutEngine::desiredConstraints(UIView& root) {
    (void)root;
    std::vector<Desired> out;
    for (UIView* v : tree_) {
        for (const auto& c : v->ownedConstraints_) {
            NSLayoutItem* first = c->firstItem();
            NSLayoutItem* second = c->secondItem();
            UIView* a = anchorView(first);
            UIView* b = second ? anchorView(second) : nullptr;
            // Both ends must lie in the collected tree. In fittingSize() that is the measured view
            // and what it holds, so a constraint tying it to its superview drops out and does not
            // affect the result.
            if (!a || !inTree_.count(a) || (second && (!b || !inTree_.count(b)))) continue;
            if (c->firstAttribute() == NSLayoutAttribute::NotAnAttribute) continue;
            const bool sizeOnly = c->firstAttribute() == NSLayoutAttribute::Width ||
                                  c->firstAttribute() == NSLayoutAttribute::Height;
            // Without a second item, a position is measured in the first item's container.
            UIView* space = b ? commonAncestor(a, b) : (first->isLayoutGuide() ? a : a->superviewPtr());
            // No common container, or no superview at all: the first view's own coordinates have
            // to do.
            if (!space) space = a;
            // A view without a superview has no container to be placed in, so its position
            // constraints are skipped, while its width and height still count.
            if (!b && !sizeOnly && !first->isLayoutGuide() && !a->superviewPtr()) continue;
            Expression lhs = attribute(first, c->firstAttribute(), space);
            // The whole right side when there is no second attribute, as in "width equals 100";
            // the multiplier then plays no part.
            Expression rhs = c->constant();
            if (second && c->secondAttribute() != NSLayoutAttribute::NotAnAttribute)
                rhs = attribute(second, c->secondAttribute(), space) * c->multiplier() + c->constant();
            // Everything moves to one side and is compared with zero: "a.left = b.right * 1 + 8"
            // becomes a.left - b.right - 8 = 0. The key is the constraint's id, by which apply()
            // knows it again in the next pass.
            out.push_back(Desired{{static_cast<int>(Kind::User), c->constraintId()},
                                  (lhs - rhs).reduced(),
                                  toRelation(c->relation()),
                                  static_cast<double>(c->priority()),
                                  c->sequence(),
                                  c.get()});
        }
    }
    // Content size: hug (not larger) and resist compression (not smaller), per axis.
    for (UIView* v : tree_) {
        // A view with a fixed frame has no size to solve for, so its content size is not asked.
        if (!isVariable(v)) continue;
        const CGSize s = v->intrinsicContentSize();
        const Vars& vars = vars_.at(v->layoutItemId());
        auto add = [&](Kind kind, const layout::Variable& var, CGFloat value, Relation rel, UILayoutPriority p) {
            out.push_back(Desired{{static_cast<int>(kind), v->layoutItemId()},
                                  (Expression(var) - value).reduced(), rel, static_cast<double>(p), 0, nullptr});
        };
        // A negative or infinite value means no content size on this axis, while 0 is a real one.
        // A width of 120 gives two rules, at most 120 and at least 120, each with its own
        // priority, so a view may be free to grow but hard to squeeze.
        if (s.width >= 0 && std::isfinite(s.width)) {
            add(Kind::HugWidth, vars.width, s.width, Relation::lessOrEqual,
                v->contentHuggingPriorityForAxis(UILayoutConstraintAxis::Horizontal));
            add(Kind::CompressWidth, vars.width, s.width, Relation::greaterOrEqual,
                v->contentCompressionResistancePriorityForAxis(UILayoutConstraintAxis::Horizontal));
        }
        if (s.height >= 0 && std::isfinite(s.height)) {
            add(Kind::HugHeight, vars.height, s.height, Relation::lessOrEqual,
                v->contentHuggingPriorityForAxis(UILayoutConstraintAxis::Vertical));
            add(Kind::CompressHeight, vars.height, s.height, Relation::greaterOrEqual,
                v->contentCompressionResistancePriorityForAxis(UILayoutConstraintAxis::Vertical));
        }
    }
    return out;
}

void LayoutEngine::apply(const std::vector<Desired>& desired, bool report) {
    std::map<Key, const Desired*> wanted;
    // Holds pointers into `desired`, which must therefore stay unchanged while this runs.
    for (const auto& d : desired) wanted[d.key] = &d;

    bool removedAny = false;
    for (auto it = installed_.begin(); it != installed_.end();) {
        auto w = wanted.find(it->first);
        bool keep = false;
        if (w != wanted.end()) {
            const layout::Constraint& c = it->second.constraint;
            // A demoted constraint was asked for as required, so it is compared as 1000. Otherwise
            // it would look changed on each pass and be taken out and put back.
            const double priority = solver_.isDemoted(c) ? 1000.0 : c.strength().priority();
            // The same clamp as on installing: a priority of 0 went in as 1, and comparing it with
            // a bare 0 would never match.
            keep = priority == std::clamp(w->second->priority, 1.0, 1000.0) &&
                   sameExpression(c, w->second->expression, w->second->relation);
        }
        if (keep) {
            // The solver is left alone; only the plain pointer back to the constraint is renewed.
            it->second.source = w->second->source;
            ++it;
            continue;
        }
        if (solver_.hasConstraint(it->second.constraint)) solver_.removeConstraint(it->second.constraint);
        removedAny = true;
        it = installed_.erase(it);
    }

    // New constraints join in activation order: the one activated last gives way in a conflict.
    std::vector<const Desired*> fresh;
    for (const auto& d : desired)
        if (!installed_.count(d.key)) fresh.push_back(&d);
    // A stable sort, so constraints with the same order, such as the content-size ones at 0, keep
    // the order in which they were listed.
    std::stable_sort(fresh.begin(), fresh.end(), [](auto* a, auto* b) { return a->order < b->order; });

    // A constraint relaxed earlier may fit again once others changed.
    if (removedAny) {
        // Only a removal can make room, so without one nothing is tried again. This runs before
        // the new constraints join, which gives older ones the first claim to that room.
        std::vector<Key> retry;
        for (auto& [key, inst] : installed_)
            if (solver_.isDemoted(inst.constraint)) retry.push_back(key);
        for (const Key& key : retry) {
            auto& inst = installed_.at(key);
            solver_.removeConstraint(inst.constraint);
            // Built anew as required, since the installed one had been relaxed. The new object
            // must replace it in installed_, because later passes hand that one to the solver to
            // test or remove it.
            const layout::Constraint again(inst.constraint.expression(), inst.constraint.relation(),
                                           layout::Strength::required);
            const bool demoted = solver_.addConstraintOrDemote(again) == layout::Solver::AddResult::demoted;
            inst.constraint = again;
            if (report && inst.source) inst.source->broken_ = demoted;
        }
    }

    for (const Desired* d : fresh) {
        const layout::Strength strength(std::clamp(d->priority, 1.0, 1000.0));
        layout::Constraint c(d->expression, d->relation, strength);
        bool demoted = false;
        // Only a required constraint can be impossible to add; a weaker one is left unmet where
        // stronger ones oppose it.
        if (strength.isRequired()) {
            demoted = solver_.addConstraintOrDemote(c) == layout::Solver::AddResult::demoted;
        } else {
            solver_.addConstraint(c);
        }
        if (report && d->source) {
            // broken_ still holds the state from before, so it has to be read ahead of the
            // assignment below. A constraint already known as broken is not reported again.
            if (demoted && !d->source->broken_)
                NSLayoutConstraint::reportConflict(
                    "Unable to simultaneously satisfy constraints; breaking the one added last: " +
                    d->source->description());
            d->source->broken_ = demoted;
        } else if (report && demoted) {
            NSLayoutConstraint::reportConflict("Unable to satisfy a required content-size constraint: " +
                                               c.toString());
        }
        installed_.emplace(d->key, Installed{c, d->source, d->order});
    }
}

void LayoutEngine::writeFrames() {
    for (UIView* v : tree_) {
        // The frames of the root and of fixed views went in as given numbers, so they are not
        // written back.
        if (!isVariable(v) || v == root_) continue;
        const Vars& vars = vars_.at(v->layoutItemId());
        const CGFloat l = clean(vars.left.value()), t = clean(vars.top.value());
        const CGFloat w = clean(vars.width.value()), h = clean(vars.height.value());
        // Like the platform, layout sets bounds and centre, so a transform stays in place.
        CGRect b = v->bounds();
        // Compared first, so a view whose size is unchanged gets no setter call. Only the size is
        // replaced: the bounds origin, its scroll offset, stays.
        if (b.size.width != w || b.size.height != h) {
            b.size = {w, h};
            v->setBounds(b);
        }
        const CGPoint anchor = v->layer()->anchorPoint();
        // Reverses left() and top(): a left edge of 10, width 100 and anchor 0.5 put the centre at
        // 60.
        const CGPoint c{l + anchor.x * w, t + anchor.y * h};
        if (!(c == v->center())) v->setCenter(c);
    }
}

void LayoutEngine::solve(UIView& root) {
    // The root keeps its present size as a fixed number, and the views whose geometry is read are
    // marked.
    collect(root, false, true);
    auto desired = desiredConstraints(root);
    apply(desired, true);
    // A variable no constraint mentions any more is not written by the solver: it reads as 0.
    for (auto& [id, v] : vars_) {
        // Must come before updateVariables(), which then overwrites the values of those variables
        // the constraints still mention.
        v.left.setValue(0);
        v.top.setValue(0);
        v.width.setValue(0);
        v.height.setValue(0);
    }
    solver_.updateVariables();
    writeFrames();
}

CGSize LayoutEngine::fittingSize(UIView& view, CGSize target) {
    // The view's own size becomes unknown here even if its frame is fixed in solve(), and no marks
    // are touched.
    collect(view, true, false);
    auto desired = desiredConstraints(view);
    // Exists because collect() was told that the root is variable.
    const Vars& vars = vars_.at(view.layoutItemId());
    // The view's own position does not matter; its size is pulled towards the target only weakly.
    desired.push_back(Desired{{static_cast<int>(Kind::FitWidth), 0},
                              (Expression(vars.width) - target.width).reduced(), Relation::equal,
                              UILayoutPriorityFittingSizeLevel, 0, nullptr});
    desired.push_back(Desired{{static_cast<int>(Kind::FitHeight), 0},
                              (Expression(vars.height) - target.height).reduced(), Relation::equal,
                              UILayoutPriorityFittingSizeLevel, 0, nullptr});
    // Pins the view's corner to 0. The second part of the key, 1, keeps it apart from the size
    // pull of the same kind, which has 0; with equal keys one would displace the other in apply().
    desired.push_back(Desired{{static_cast<int>(Kind::FitWidth), 1}, Expression(vars.left).reduced(), Relation::equal,
                              UILayoutPriorityRequired, 0, nullptr});
    desired.push_back(Desired{{static_cast<int>(Kind::FitHeight), 1}, Expression(vars.top).reduced(), Relation::equal,
                              UILayoutPriorityRequired, 0, nullptr});
    // A probe reports nothing: conflicts show in the real pass.
    apply(desired, false);
    // The views keep their frames; only solver variables change. The four constraints added above
    // stay installed until a solve(), whose list lacks them, takes them out.
    solver_.updateVariables();
    // The pull towards the target mentions both width and height, so the solver writes them and
    // they need no reset to 0 as in solve().
    return {clean(vars.width.value()), clean(vars.height.value())};
}

}  // namespace qvt
