/*
 * Ties layout items by linear relations and keeps the links between them consistent. A constraint
 * holds plain pointers to its items, each item lists the constraints that name it, and the view of
 * the first item owns the active ones. Activation and value changes go through touched(), which
 * renumbers the constraint and, while it is active, marks the layout of both items' views dirty;
 * nothing is solved here. When an item goes, its list leads to each constraint that must be
 * deactivated and cleared.
 */
#include "Platform/UIKit/NSLayoutConstraint.h"

#include "Platform/UIKit/UIView.h"
#include "Platform/Runtime/Problems.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace qvt {

namespace {

std::uint64_t nextItemId = 1;
std::uint64_t nextConstraintId = 1;
// Shared by all constraints, so a higher number means a later activation or change. Starting at 1
// leaves 0 for a constraint that has had neither.
std::uint64_t nextSequence = 1;

NSLayoutConstraint::ConflictLogger& conflictLogger() {
    static NSLayoutConstraint::ConflictLogger logger;
    return logger;
}

const char* attributeName(NSLayoutAttribute a) {
    switch (a) {
        case NSLayoutAttribute::Left: return "left";
        case NSLayoutAttribute::Right: return "right";
        case NSLayoutAttribute::Top: return "top";
        case NSLayoutAttribute::Bottom: return "bottom";
        case NSLayoutAttribute::Leading: return "leading";
        case NSLayoutAttribute::Trailing: return "trailing";
        case NSLayoutAttribute::Width: return "width";
        case NSLayoutAttribute::Height: return "height";
        case NSLayoutAttribute::CenterX: return "centerX";
        case NSLayoutAttribute::CenterY: return "centerY";
        case NSLayoutAttribute::NotAnAttribute: break;
    }
    return "none";
}

std::string itemName(NSLayoutItem* item) {
    if (!item) return "nil";
    std::string n = item->isLayoutGuide() ? "safeArea(view#" + std::to_string(item->layoutOwnerView()->layoutItemId()) + ")"
                                          : "view#" + std::to_string(item->layoutItemId());
    if (UIView* v = item->isLayoutGuide() ? nullptr : item->layoutOwnerView(); v && v->tag() != 0)
        n += "[tag " + std::to_string(v->tag()) + "]";
    return n;
}

}  // namespace

// ---- NSLayoutItem ----

NSLayoutItem::NSLayoutItem() : itemId_(nextItemId++) {}

// A derived destructor must already have called detachConstraints(): deactivating asks for
// layoutOwnerView(), which is pure virtual once only this base part is left.
NSLayoutItem::~NSLayoutItem() { detachConstraints(); }

// The loop ends because itemGone() takes the constraint out of this very list. Working from the
// back avoids iterators that the removal would invalidate.
void NSLayoutItem::detachConstraints() {
    while (!referencing_.empty()) referencing_.back()->itemGone(this);
}

CGRect UILayoutGuide::layoutFrame() const {
    if (!owningView_) return CGRectZero;
    return UIEdgeInsetsInsetRect(owningView_->bounds(), owningView_->safeAreaInsets());
}

// ---- NSLayoutConstraint ----

void NSLayoutConstraint::unregisterFrom(NSLayoutItem* item) {
    if (!item) return;
    auto& v = item->referencing_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

std::shared_ptr<NSLayoutConstraint> NSLayoutConstraint::constraintWithItem(NSLayoutItem* item1,
                                                                           NSLayoutAttribute attribute1,
                                                                           NSLayoutRelation relation,
                                                                           NSLayoutItem* item2,
                                                                           NSLayoutAttribute attribute2,
                                                                           CGFloat multiplier, CGFloat constant) {
    std::shared_ptr<NSLayoutConstraint> c(new NSLayoutConstraint());
    c->id_ = nextConstraintId++;
    c->first_ = item1;
    // A second item without an attribute is dropped, and an attribute without an item is dropped
    // below, so second_ alone tells whether the relation has a right-hand item.
    c->second_ = attribute2 == NSLayoutAttribute::NotAnAttribute ? nullptr : item2;
    c->firstAttribute_ = attribute1;
    c->secondAttribute_ = c->second_ ? attribute2 : NSLayoutAttribute::NotAnAttribute;
    c->relation_ = relation;
    // A NaN or infinite factor becomes 1 and such a constant becomes 0, so neither reaches the
    // layout arithmetic.
    c->multiplier_ = std::isfinite(multiplier) ? multiplier : 1;
    c->constant_ = std::isfinite(constant) ? constant : 0;
    if (c->first_) c->first_->referencing_.push_back(c.get());
    // A constraint between two attributes of one item, such as width to height, is listed once,
    // matching the single unregistering in the destructor.
    if (c->second_ && c->second_ != c->first_) c->second_->referencing_.push_back(c.get());
    return c;
}

NSLayoutConstraint::~NSLayoutConstraint() {
    unregisterFrom(first_);
    if (second_ != first_) unregisterFrom(second_);
}

void NSLayoutConstraint::itemGone(NSLayoutItem*) {
    // The owner's active list may hold the last reference: deactivating drops it, so keep this
    // constraint alive until the item has been let go of.
    const auto self = weak_from_this().lock();
    // Must come before the pointers are cleared: deactivating finds the owning list and the views
    // to mark dirty through them.
    setActive(false);
    unregisterFrom(first_);
    // The other item is still alive and lists this constraint, so it has to forget it too.
    if (second_ != first_) unregisterFrom(second_);
    first_ = second_ = nullptr;
}

void NSLayoutConstraint::touched() {
    // Renumbered even while inactive; only the marking of views below depends on being active.
    sequence_ = nextSequence++;
    if (!active_) return;
    if (first_) first_->layoutOwnerView()->markLayoutEngineDirty();
    if (second_) second_->layoutOwnerView()->markLayoutEngineDirty();
}

void NSLayoutConstraint::setActive(bool active) {
    if (active == active_) return;
    if (active && !first_) return;  // its item is gone
    UIView* owner = first_ ? first_->layoutOwnerView() : nullptr;
    if (active) {
        active_ = true;
        // The view now shares ownership, so the caller may drop its own pointer. The constraint
        // must already be held by a shared_ptr, as those from constraintWithItem() are.
        owner->ownedConstraints_.push_back(shared_from_this());
        touched();
    } else {
        // Erasing from the owner's list may release the last other reference while this method is
        // still running.
        auto keep = weak_from_this().lock();
        touched();  // while still active, so both trees hear of it
        active_ = false;
        broken_ = false;
        if (owner) {
            auto& list = owner->ownedConstraints_;
            list.erase(std::remove_if(list.begin(), list.end(), [&](auto& p) { return p.get() == this; }), list.end());
        }
    }
}

void NSLayoutConstraint::activateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (auto& c : constraints)
        if (c) c->setActive(true);
}

void NSLayoutConstraint::deactivateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (auto& c : constraints)
        if (c) c->setActive(false);
}

void NSLayoutConstraint::setMultiplier(CGFloat multiplier) {
    if (!std::isfinite(multiplier) || multiplier == multiplier_) return;
    multiplier_ = multiplier;
    touched();
}

void NSLayoutConstraint::setConstant(CGFloat constant) {
    if (!std::isfinite(constant) || constant == constant_) return;
    constant_ = constant;
    touched();
}

void NSLayoutConstraint::setPriority(UILayoutPriority priority) {
    // NaN would pass through clamp unchanged and never equal the stored value. Infinities need no
    // such check, as they clamp to 1 or 1000.
    if (std::isnan(priority)) return;
    priority = std::clamp(priority, 1.0f, 1000.0f);
    // Compared after clamping, so setting 1200 on a constraint already at 1000 changes nothing and
    // causes no layout.
    if (priority == priority_) return;
    priority_ = priority;
    touched();
}

std::string NSLayoutConstraint::description() const {
    std::ostringstream s;
    s << "<" << itemName(first_) << "." << attributeName(firstAttribute_) << " "
      << (relation_ == NSLayoutRelation::Equal ? "==" : relation_ == NSLayoutRelation::LessThanOrEqual ? "<=" : ">=")
      << " ";
    // With a second item, a multiplier of 1 and a constant of 0 are left out, and a constant of -8
    // prints as " - 8". Without one the constant is the whole right side, so it is printed even
    // when 0.
    if (second_) {
        if (multiplier_ != 1) s << multiplier_ << " × ";
        s << itemName(second_) << "." << attributeName(secondAttribute_);
        if (constant_ > 0) s << " + " << constant_;
        if (constant_ < 0) s << " - " << -constant_;
    } else {
        s << constant_;
    }
    if (priority_ < 1000) s << " @" << priority_;
    if (!identifier.empty()) s << " '" << identifier << "'";
    s << ">";
    return s.str();
}

void NSLayoutConstraint::setConflictLogger(ConflictLogger logger) { conflictLogger() = std::move(logger); }

void NSLayoutConstraint::reportConflict(const std::string& message) {
    // An empty logger, the initial state and also the result of passing nullptr, falls back to
    // reportProblem().
    if (conflictLogger()) {
        conflictLogger()(message);
    } else {
        reportProblem(message);
    }
}

}  // namespace qvt
