#pragma once

// Internal: turns the active constraints of one view tree into a solver system and writes the solution
// back into frames.

#include "Platform/Layout/Solver.h"
#include "Platform/UIKit/NSLayoutConstraint.h"

#include <cstdint>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qvt {

class UIView;

class LayoutEngine {
public:
    LayoutEngine();
    ~LayoutEngine();

    // Brings the solver in line with the tree's active constraints (only what changed is removed and
    // added), solves, and sets the bounds and centre of every constraint-placed view.
    void solve(UIView& root);
    // The size `view`'s own constraints and content give it when it is pulled towards `target` only
    // weakly; nothing is written into frames.
    CGSize fittingSize(UIView& view, CGSize target);

private:
    struct Vars {
        layout::Variable left, top, width, height;
    };
    enum class Kind { User, HugWidth, HugHeight, CompressWidth, CompressHeight, FitWidth, FitHeight };
    using Key = std::tuple<int, std::uint64_t>;
    struct Desired {
        Key key;
        layout::Expression expression;
        layout::Relation relation;
        double priority;
        std::uint64_t order;
        NSLayoutConstraint* source;
    };
    struct Installed {
        layout::Constraint constraint;
        NSLayoutConstraint* source;
        std::uint64_t order;
    };

    void collect(UIView& root, bool rootIsVariable, bool markParticipants);
    std::vector<Desired> desiredConstraints(UIView& root);
    bool isVariable(const UIView* v) const;
    layout::Expression left(UIView* v);
    layout::Expression top(UIView* v);
    layout::Expression width(UIView* v);
    layout::Expression height(UIView* v);
    // Attribute of `item` in the bounds coordinates of `space`, an ancestor-or-self of the item's view.
    layout::Expression attribute(NSLayoutItem* item, NSLayoutAttribute attribute, UIView* space);
    void apply(const std::vector<Desired>& desired, bool report);
    void writeFrames();

    layout::Solver solver_;
    std::unordered_map<std::uint64_t, Vars> vars_;
    std::map<Key, Installed> installed_;
    std::vector<UIView*> tree_;
    std::unordered_set<const UIView*> inTree_;
    UIView* root_ = nullptr;
    bool rootIsVariable_ = false;
    bool markParticipants_ = true;
};

}  // namespace qvt
