#pragma once

// Constraints a view makes and keeps, so it can let go of its layout before its subviews are torn
// down.

#include "Platform/UIKit/NSLayoutConstraint.h"
#include "Platform/UIKit/UIView.h"

#include <vector>

namespace qvt::kept {

// first.a = second.b + constant (second none: a constant size), active, kept in `all`.
inline NSLayoutConstraintPtr pin(std::vector<NSLayoutConstraintPtr>& all, UIView* first, NSLayoutAttribute a,
                                 UIView* second, NSLayoutAttribute b, CGFloat constant) {
    auto c = NSLayoutConstraint::constraintWithItem(first, a, NSLayoutRelation::Equal, second, b, 1, constant);
    c->setActive(true);
    all.push_back(c);
    return c;
}

inline NSLayoutConstraintPtr pinSize(std::vector<NSLayoutConstraintPtr>& all, UIView* view, NSLayoutAttribute a,
                                     CGFloat constant) {
    return pin(all, view, a, nullptr, NSLayoutAttribute::NotAnAttribute, constant);
}

// The four edges of `view` on those of `in`.
inline void pinEdges(std::vector<NSLayoutConstraintPtr>& all, UIView* view, UIView* in) {
    using A = NSLayoutAttribute;
    for (A a : {A::Top, A::Left, A::Bottom, A::Right}) pin(all, view, a, in, a, 0);
}

}  // namespace qvt::kept
