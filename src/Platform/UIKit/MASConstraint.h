#pragma once

#include "Platform/UIKit/NSLayoutConstraint.h"
#include "Platform/Runtime/MainQueueCheck.h"
#include "Platform/UIKit/UIView.h"

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace qvt {

// An attribute of a view or guide on the right-hand side. NotAnAttribute means "the same attribute as the
// constrained one" (what a bare view or guide stands for).
struct MASViewAttribute {
    NSLayoutItem* item = nullptr;
    NSLayoutAttribute attribute = NSLayoutAttribute::NotAnAttribute;
};

// What a builder constraint relates to: a view or guide (same attribute), a view attribute, or a value
// (a number, a size, a point or insets, measured against the superview where the attribute is a position).
class MASTarget {
public:
    enum class Kind { Item, Number, Size, Point, Insets };

    MASTarget(const MASViewAttribute& attribute) : kind_(Kind::Item), attribute_(attribute) {}  // NOLINT
    MASTarget(UIView* view) : kind_(Kind::Item), attribute_{view, NSLayoutAttribute::NotAnAttribute} {}  // NOLINT
    MASTarget(UILayoutGuide* guide) : kind_(Kind::Item), attribute_{guide, NSLayoutAttribute::NotAnAttribute} {}  // NOLINT
    template <class V, std::enable_if_t<std::is_base_of_v<UIView, V>, int> = 0>
    MASTarget(const std::shared_ptr<V>& view) : MASTarget(static_cast<UIView*>(view.get())) {}  // NOLINT
    template <class N, std::enable_if_t<std::is_arithmetic_v<N>, int> = 0>
    MASTarget(N number) : kind_(Kind::Number), number_(static_cast<CGFloat>(number)) {}  // NOLINT
    MASTarget(CGSize size) : kind_(Kind::Size), size_(size) {}                              // NOLINT
    MASTarget(CGPoint point) : kind_(Kind::Point), point_(point) {}                         // NOLINT
    MASTarget(UIEdgeInsets insets) : kind_(Kind::Insets), insets_(insets) {}                // NOLINT

    Kind kind() const { return kind_; }
    const MASViewAttribute& attribute() const { return attribute_; }
    CGFloat number() const { return number_; }
    CGSize size() const { return size_; }
    CGPoint point() const { return point_; }
    UIEdgeInsets insets() const { return insets_; }

private:
    Kind kind_;
    MASViewAttribute attribute_;
    CGFloat number_ = 0;
    CGSize size_;
    CGPoint point_;
    UIEdgeInsets insets_;
};

// One builder constraint: one or more attributes of a view tied by one relation to one target. Build it
// in a mas_makeConstraints block, keep the handle, then change its offset, multiplier or priority, or
// uninstall and install it again; changes reach the layout at the next pass.
class MASConstraint : public std::enable_shared_from_this<MASConstraint> {
public:
    enum class Mode { Make, Remake, Update };
    MASConstraint(UIView* view, std::vector<NSLayoutAttribute> attributes, Mode mode);
    ~MASConstraint();

    // ---- More attributes under the same relation ----
    MASConstraint& left();
    MASConstraint& right();
    MASConstraint& top();
    MASConstraint& bottom();
    MASConstraint& leading();
    MASConstraint& trailing();
    MASConstraint& width();
    MASConstraint& height();
    MASConstraint& centerX();
    MASConstraint& centerY();
    MASConstraint& edges();
    MASConstraint& size();
    MASConstraint& center();

    // ---- Relation ----
    MASConstraint& equalTo(const MASTarget& target);
    MASConstraint& greaterThanOrEqualTo(const MASTarget& target);
    MASConstraint& lessThanOrEqualTo(const MASTarget& target);
    MASConstraint& mas_equalTo(const MASTarget& target) { return equalTo(target); }
    MASConstraint& mas_greaterThanOrEqualTo(const MASTarget& target) { return greaterThanOrEqualTo(target); }
    MASConstraint& mas_lessThanOrEqualTo(const MASTarget& target) { return lessThanOrEqualTo(target); }

    // ---- Constant: each sets the constant of the attributes it concerns ----
    // Every attribute: the same constant.
    MASConstraint& offset(CGFloat offset);
    MASConstraint& mas_offset(CGFloat value) { return offset(value); }
    // Edges: left and top inward by +value, right and bottom by −value.
    MASConstraint& insets(UIEdgeInsets insets);
    MASConstraint& inset(CGFloat inset);
    MASConstraint& sizeOffset(CGSize offset);
    MASConstraint& centerOffset(CGPoint offset);
    void setOffset(CGFloat value) { QVT_ASSERT_MAIN_QUEUE(); offset(value); }
    void setInsets(UIEdgeInsets value) { QVT_ASSERT_MAIN_QUEUE(); insets(value); }
    void setInset(CGFloat value) { QVT_ASSERT_MAIN_QUEUE(); inset(value); }
    void setSizeOffset(CGSize value) { QVT_ASSERT_MAIN_QUEUE(); sizeOffset(value); }
    void setCenterOffset(CGPoint value) { QVT_ASSERT_MAIN_QUEUE(); centerOffset(value); }

    // ---- Multiplier and priority (may change after install too) ----
    MASConstraint& multipliedBy(CGFloat multiplier);
    MASConstraint& dividedBy(CGFloat divider);
    void setMultiplier(CGFloat multiplier) { QVT_ASSERT_MAIN_QUEUE(); multipliedBy(multiplier); }
    MASConstraint& priority(UILayoutPriority priority);
    MASConstraint& priorityLow() { return priority(UILayoutPriorityDefaultLow); }
    MASConstraint& priorityMedium() { return priority(500); }
    MASConstraint& priorityHigh() { return priority(UILayoutPriorityDefaultHigh); }
    MASConstraint& priorityRequired() { return priority(UILayoutPriorityRequired); }
    MASConstraint& key(std::string key);

    // ---- Life ----
    void install();
    void uninstall();
    void activate() { install(); }
    void deactivate() { uninstall(); }
    bool isInstalled() const { return installed_; }

    UIView* view() const { return view_; }
    const std::vector<NSLayoutAttribute>& attributes() const { return attributes_; }
    // One per attribute once installed.
    std::vector<NSLayoutConstraintPtr> layoutConstraints() const;
    CGFloat multiplier() const { return multiplier_; }
    UILayoutPriority currentPriority() const { return priority_; }

    // Keeps a handle: `std::shared_ptr<MASConstraint> c = make.bottom().equalTo(v).offset(-10);`
    operator std::shared_ptr<MASConstraint>() { return shared_from_this(); }  // NOLINT

private:
    friend class UIView;
    MASConstraint& addAttribute(NSLayoutAttribute attribute);
    MASConstraint& relate(const MASTarget& target, NSLayoutRelation relation);
    void setConstant(std::size_t part, CGFloat constant);
    void createLayoutConstraints();
    void viewGone() { view_ = nullptr; }

    UIView* view_;
    std::vector<NSLayoutAttribute> attributes_;
    std::vector<CGFloat> constants_;
    std::vector<NSLayoutConstraintPtr> constraints_;
    Mode mode_;
    std::optional<MASTarget> target_;
    NSLayoutRelation relation_ = NSLayoutRelation::Equal;
    CGFloat multiplier_ = 1;
    UILayoutPriority priority_ = UILayoutPriorityRequired;
    std::string key_;
    bool installed_ = false;
};

using MASConstraintPtr = std::shared_ptr<MASConstraint>;

// The `make` of a mas_makeConstraints block: each attribute call starts a new builder constraint.
class MASConstraintMaker {
public:
    MASConstraintMaker(UIView* view, MASConstraint::Mode mode) : view_(view), mode_(mode) {}

    MASConstraint& left() { return start({NSLayoutAttribute::Left}); }
    MASConstraint& right() { return start({NSLayoutAttribute::Right}); }
    MASConstraint& top() { return start({NSLayoutAttribute::Top}); }
    MASConstraint& bottom() { return start({NSLayoutAttribute::Bottom}); }
    MASConstraint& leading() { return start({NSLayoutAttribute::Leading}); }
    MASConstraint& trailing() { return start({NSLayoutAttribute::Trailing}); }
    MASConstraint& width() { return start({NSLayoutAttribute::Width}); }
    MASConstraint& height() { return start({NSLayoutAttribute::Height}); }
    MASConstraint& centerX() { return start({NSLayoutAttribute::CenterX}); }
    MASConstraint& centerY() { return start({NSLayoutAttribute::CenterY}); }
    MASConstraint& edges() {
        return start({NSLayoutAttribute::Top, NSLayoutAttribute::Left, NSLayoutAttribute::Bottom, NSLayoutAttribute::Right});
    }
    MASConstraint& size() { return start({NSLayoutAttribute::Width, NSLayoutAttribute::Height}); }
    MASConstraint& center() { return start({NSLayoutAttribute::CenterX, NSLayoutAttribute::CenterY}); }

    // Installs what was made; the view's mas_ calls do this after the block.
    std::vector<MASConstraintPtr> install();

private:
    MASConstraint& start(std::vector<NSLayoutAttribute> attributes);
    UIView* view_;
    MASConstraint::Mode mode_;
    std::vector<MASConstraintPtr> made_;
};

}  // namespace qvt
