#pragma once

#include "Platform/Graphics/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

class UIView;
class UILayoutGuide;
class NSLayoutConstraint;

enum class NSLayoutAttribute {
    NotAnAttribute,
    Left,
    Right,
    Top,
    Bottom,
    Leading,   // left, as every screen here is laid out left to right
    Trailing,  // right
    Width,
    Height,
    CenterX,
    CenterY,
};

enum class NSLayoutRelation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

enum class UILayoutConstraintAxis { Horizontal = 0, Vertical = 1 };

using UILayoutPriority = float;
inline constexpr UILayoutPriority UILayoutPriorityRequired = 1000;
inline constexpr UILayoutPriority UILayoutPriorityDefaultHigh = 750;
inline constexpr UILayoutPriority UILayoutPriorityDefaultLow = 250;
inline constexpr UILayoutPriority UILayoutPriorityFittingSizeLevel = 50;

// Something constraints can tie: a view or a layout guide.
class NSLayoutItem {
public:
    virtual ~NSLayoutItem();
    // The view itself, or the view that owns the guide.
    virtual UIView* layoutOwnerView() = 0;
    virtual bool isLayoutGuide() const { return false; }
    std::uint64_t layoutItemId() const { return itemId_; }

protected:
    NSLayoutItem();
    // Ends every constraint that ties this item; called by the item's owner before it goes.
    void detachConstraints();

private:
    friend class NSLayoutConstraint;
    friend class UIView;
    std::uint64_t itemId_;
    std::vector<NSLayoutConstraint*> referencing_;
};

// A rectangle of a view that constraints can tie without a view of its own. The safe-area guide of
// every view is one.
class UILayoutGuide : public NSLayoutItem {
public:
    ~UILayoutGuide() override { detachConstraints(); }
    UIView* layoutOwnerView() override { return owningView_; }
    bool isLayoutGuide() const override { return true; }
    UIView* owningView() const { return owningView_; }
    // In the owning view's coordinates.
    CGRect layoutFrame() const;
    std::string identifier;
    bool isSafeAreaGuide() const { return safeArea_; }

private:
    friend class UIView;
    friend class LayoutEngine;
    UILayoutGuide(UIView* owner, bool safeArea) : owningView_(owner), safeArea_(safeArea) {}
    UIView* owningView_;
    bool safeArea_;
    CGRect solvedFrame_;
};

// One linear relation between two item attributes:
//   first.attribute  relation  multiplier × second.attribute + constant
// (second item missing: first.attribute relation constant). Active constraints are kept by the view of
// their first item; an inactive one lives as long as someone holds it. A constraint does not keep its
// items alive: when one goes, the constraint is deactivated and loses its items.
class NSLayoutConstraint : public std::enable_shared_from_this<NSLayoutConstraint> {
public:
    static std::shared_ptr<NSLayoutConstraint> constraintWithItem(NSLayoutItem* item1, NSLayoutAttribute attribute1,
                                                                  NSLayoutRelation relation, NSLayoutItem* item2,
                                                                  NSLayoutAttribute attribute2, CGFloat multiplier,
                                                                  CGFloat constant);
    ~NSLayoutConstraint();
    NSLayoutConstraint(const NSLayoutConstraint&) = delete;
    NSLayoutConstraint& operator=(const NSLayoutConstraint&) = delete;

    static void activateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    static void deactivateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);

    NSLayoutItem* firstItem() const { return first_; }
    NSLayoutItem* secondItem() const { return second_; }
    NSLayoutAttribute firstAttribute() const { return firstAttribute_; }
    NSLayoutAttribute secondAttribute() const { return secondAttribute_; }
    NSLayoutRelation relation() const { return relation_; }

    CGFloat multiplier() const { return multiplier_; }
    // Unlike the platform, the multiplier may change after creation; the layout follows at the next pass.
    void setMultiplier(CGFloat multiplier);
    CGFloat constant() const { return constant_; }
    void setConstant(CGFloat constant);
    UILayoutPriority priority() const { return priority_; }
    // Clamped to [1, 1000].
    void setPriority(UILayoutPriority priority);

    bool isActive() const { return active_; }
    // Activation needs both items in one view tree; until they are, the constraint waits (active, but
    // not in any layout).
    void setActive(bool active);

    std::string identifier;

    // Whether the last layout had to relax this required constraint because it contradicted the
    // required constraints added before it.
    bool wasBrokenInLastLayout() const { return broken_; }

    // "<view#12.width == 0.5 × view#3.height + 10 @750>"
    std::string description() const;

    // Where layout conflicts are reported; the platform problems (Problems.h) unless replaced. Pass nullptr to restore.
    using ConflictLogger = std::function<void(const std::string& message)>;
    static void setConflictLogger(ConflictLogger logger);

    // Order of the last activation or change, for the layout engine.
    std::uint64_t sequence() const { return sequence_; }
    std::uint64_t constraintId() const { return id_; }

private:
    friend class NSLayoutItem;
    friend class LayoutEngine;
    friend class UIView;
    NSLayoutConstraint() = default;
    void touched();
    void itemGone(NSLayoutItem* item);
    void unregisterFrom(NSLayoutItem* item);
    static void reportConflict(const std::string& message);

    NSLayoutItem* first_ = nullptr;
    NSLayoutItem* second_ = nullptr;
    NSLayoutAttribute firstAttribute_ = NSLayoutAttribute::NotAnAttribute;
    NSLayoutAttribute secondAttribute_ = NSLayoutAttribute::NotAnAttribute;
    NSLayoutRelation relation_ = NSLayoutRelation::Equal;
    CGFloat multiplier_ = 1;
    CGFloat constant_ = 0;
    UILayoutPriority priority_ = UILayoutPriorityRequired;
    bool active_ = false;
    bool broken_ = false;
    std::uint64_t sequence_ = 0;
    std::uint64_t id_ = 0;
};

using NSLayoutConstraintPtr = std::shared_ptr<NSLayoutConstraint>;

}  // namespace qvt
