/*
 * Translates chained calls on a view into NSLayoutConstraint objects and switches them on and off.
 * Running a block collects builder constraints in a maker, and installing the maker turns each one
 * into one layout constraint per attribute, built from the relation, target, multiplier, priority
 * and constants gathered so far. Attributes, constants and created constraints are parallel lists
 * matched by index, which is how later offset changes reach the right live constraint. The view
 * keeps two lists: plain pointers to its existing handles and shared pointers to the installed
 * ones. Set attributes, relation and target before installing, because creation reads them once.
 */
#include "Platform/UIKit/MASConstraint.h"

#include <algorithm>
#include <cmath>

namespace qvt {

namespace {

// Width and height can stand on a constant alone; createLayoutConstraints() gives other attributes
// the superview as second item when the target is not an item.
bool isSize(NSLayoutAttribute a) { return a == NSLayoutAttribute::Width || a == NSLayoutAttribute::Height; }

}  // namespace

// Starts with one zero constant per attribute, so the two lists have equal length from the outset.
// The initialiser reads attributes_.size() after the move into attributes_, which works because
// attributes_ is declared before constants_.
MASConstraint::MASConstraint(UIView* view, std::vector<NSLayoutAttribute> attributes, Mode mode)
    : view_(view), attributes_(std::move(attributes)), constants_(attributes_.size(), 0), mode_(mode) {
    // The view's list holds a plain pointer to this object, so the destructor has to take it out
    // again.
    if (view_) view_->masHandles_.push_back(this);
}

MASConstraint::~MASConstraint() {
    // view_ is null once viewGone() has run, and then there is no list left to clean.
    if (view_) {
        auto& h = view_->masHandles_;
        h.erase(std::remove(h.begin(), h.end(), this), h.end());
    }
}

// Appends to both lists together to keep the indexes matched. A repeated attribute is ignored, so
// top().top() yields one constraint. An added attribute starts at constant 0 and does not inherit
// an offset given earlier in the chain, so name the attributes before the values.
MASConstraint& MASConstraint::addAttribute(NSLayoutAttribute attribute) {
    // Attributes join only while the constraint is being built.
    if (constraints_.empty() && std::find(attributes_.begin(), attributes_.end(), attribute) == attributes_.end()) {
        attributes_.push_back(attribute);
        constants_.push_back(0);
    }
    return *this;
}

MASConstraint& MASConstraint::left() { return addAttribute(NSLayoutAttribute::Left); }
MASConstraint& MASConstraint::right() { return addAttribute(NSLayoutAttribute::Right); }
MASConstraint& MASConstraint::top() { return addAttribute(NSLayoutAttribute::Top); }
MASConstraint& MASConstraint::bottom() { return addAttribute(NSLayoutAttribute::Bottom); }
MASConstraint& MASConstraint::leading() { return addAttribute(NSLayoutAttribute::Leading); }
MASConstraint& MASConstraint::trailing() { return addAttribute(NSLayoutAttribute::Trailing); }
MASConstraint& MASConstraint::width() { return addAttribute(NSLayoutAttribute::Width); }
MASConstraint& MASConstraint::height() { return addAttribute(NSLayoutAttribute::Height); }
MASConstraint& MASConstraint::centerX() { return addAttribute(NSLayoutAttribute::CenterX); }
MASConstraint& MASConstraint::centerY() { return addAttribute(NSLayoutAttribute::CenterY); }
MASConstraint& MASConstraint::edges() { return top().left().bottom().right(); }
MASConstraint& MASConstraint::size() { return width().height(); }
MASConstraint& MASConstraint::center() { return centerX().centerY(); }

// Stores the target by value, but an item target holds only a plain pointer, so the view or guide
// has to stay alive until install() has read it. An item target leaves the constants as they are;
// value targets overwrite those they concern, so width().equalTo(50) stores 50.
MASConstraint& MASConstraint::relate(const MASTarget& target, NSLayoutRelation relation) {
    target_ = target;
    relation_ = relation;
    // A value target also gives the constants.
    switch (target.kind()) {
        case MASTarget::Kind::Number:
            for (std::size_t i = 0; i < attributes_.size(); ++i) constants_[i] = target.number();
            break;
        case MASTarget::Kind::Size: sizeOffset(target.size()); break;
        case MASTarget::Kind::Point: centerOffset(target.point()); break;
        case MASTarget::Kind::Insets: insets(target.insets()); break;
        case MASTarget::Kind::Item: break;
    }
    return *this;
}

MASConstraint& MASConstraint::equalTo(const MASTarget& t) { return relate(t, NSLayoutRelation::Equal); }
MASConstraint& MASConstraint::greaterThanOrEqualTo(const MASTarget& t) {
    return relate(t, NSLayoutRelation::GreaterThanOrEqual);
}
MASConstraint& MASConstraint::lessThanOrEqualTo(const MASTarget& t) { return relate(t, NSLayoutRelation::LessThanOrEqual); }

// Records the constant and, once constraints exist, passes it to the live one at the same index.
// Before creation constraints_ is empty, so only the stored value changes and
// createLayoutConstraints() picks it up.
void MASConstraint::setConstant(std::size_t part, CGFloat constant) {
    constants_[part] = constant;
    if (part < constraints_.size()) constraints_[part]->setConstant(constant);
}

// Replaces the constants and does not add to them: equalTo(50).offset(10) ends with 10, not 60.
MASConstraint& MASConstraint::offset(CGFloat value) {
    for (std::size_t i = 0; i < attributes_.size(); ++i) setConstant(i, value);
    return *this;
}

// Right and bottom are negated because their constants are measured in the direction of growing x
// and y. Insets of 10 on four edges give left and top +10, right and bottom -10, which shrinks the
// view inside its target. Sizes and centres are skipped.
MASConstraint& MASConstraint::insets(UIEdgeInsets in) {
    for (std::size_t i = 0; i < attributes_.size(); ++i) {
        switch (attributes_[i]) {
            case NSLayoutAttribute::Left:
            case NSLayoutAttribute::Leading: setConstant(i, in.left); break;
            case NSLayoutAttribute::Top: setConstant(i, in.top); break;
            case NSLayoutAttribute::Right:
            case NSLayoutAttribute::Trailing: setConstant(i, -in.right); break;
            case NSLayoutAttribute::Bottom: setConstant(i, -in.bottom); break;
            default: break;
        }
    }
    return *this;
}

MASConstraint& MASConstraint::inset(CGFloat value) { return insets({value, value, value, value}); }

MASConstraint& MASConstraint::sizeOffset(CGSize s) {
    for (std::size_t i = 0; i < attributes_.size(); ++i) {
        if (attributes_[i] == NSLayoutAttribute::Width) setConstant(i, s.width);
        if (attributes_[i] == NSLayoutAttribute::Height) setConstant(i, s.height);
    }
    return *this;
}

MASConstraint& MASConstraint::centerOffset(CGPoint p) {
    for (std::size_t i = 0; i < attributes_.size(); ++i) {
        if (attributes_[i] == NSLayoutAttribute::CenterX) setConstant(i, p.x);
        if (attributes_[i] == NSLayoutAttribute::CenterY) setConstant(i, p.y);
    }
    return *this;
}

// A multiplier that is not finite leaves the old one in place. Constraints that already exist are
// changed too, so this works after install().
MASConstraint& MASConstraint::multipliedBy(CGFloat multiplier) {
    if (!std::isfinite(multiplier)) return *this;
    multiplier_ = multiplier;
    for (auto& c : constraints_) c->setMultiplier(multiplier);
    return *this;
}

// Dividing by 4 becomes a multiplier of 0.25; a divider of 0 is ignored.
MASConstraint& MASConstraint::dividedBy(CGFloat divider) {
    if (divider == 0) return *this;
    return multipliedBy(1.0 / divider);
}

// Limits the value to 1 through 1000, so priority(0) is stored as 1.
MASConstraint& MASConstraint::priority(UILayoutPriority p) {
    priority_ = std::clamp(p, 1.0f, 1000.0f);
    for (auto& c : constraints_) c->setPriority(priority_);
    return *this;
}

MASConstraint& MASConstraint::key(std::string k) {
    key_ = std::move(k);
    for (auto& c : constraints_) c->identifier = key_;
    return *this;
}

std::vector<NSLayoutConstraintPtr> MASConstraint::layoutConstraints() const { return constraints_; }

// Builds one constraint per attribute, in attribute order, from the settings gathered so far. It
// runs only while constraints_ is empty, so uninstalling and installing again reuses the same
// objects.
void MASConstraint::createLayoutConstraints() {
    UIView* superview = view_->superviewPtr();
    for (std::size_t i = 0; i < attributes_.size(); ++i) {
        const NSLayoutAttribute a = attributes_[i];
        NSLayoutItem* second = nullptr;
        NSLayoutAttribute secondAttribute = NSLayoutAttribute::NotAnAttribute;
        if (target_ && target_->kind() == MASTarget::Kind::Item) {
            second = target_->attribute().item;
            // A bare view or guide pairs the attribute with itself, so edges().equalTo(v) ties top
            // to top, left to left and so on.
            secondAttribute = target_->attribute().attribute == NSLayoutAttribute::NotAnAttribute
                                  ? a
                                  : target_->attribute().attribute;
        } else if (!isSize(a)) {
            // A bare value for a position is measured from the same edge of the superview.
            second = superview;
            // left().equalTo(10) thus means superview left plus 10, while width().equalTo(10)
            // keeps a null second item and is simply 10. A builder with no target takes this path
            // too, so edges() alone pins to the superview with its stored constants.
            secondAttribute = a;
        }
        auto c = NSLayoutConstraint::constraintWithItem(view_, a, relation_, second, secondAttribute, multiplier_,
                                                        constants_[i]);
        c->setPriority(priority_);
        c->identifier = key_;
        if (mode_ == Mode::Update) {
            // An installed builder constraint of the same shape only takes the new constant.
            for (auto& other : view_->masInstalled_) {
                for (auto& existing : other->constraints_) {
                    // Everything except the constant must agree for a match. A different priority
                    // or multiplier counts as another constraint, and a new one is then added
                    // beside the old.
                    if (existing->isActive() && existing->firstAttribute() == a && existing->secondItem() == second &&
                        existing->secondAttribute() == c->secondAttribute() && existing->relation() == relation_ &&
                        existing->multiplier() == multiplier_ && existing->priority() == priority_) {
                        existing->setConstant(constants_[i]);
                        // Adopting the existing object lets this handle steer the live constraint;
                        // the newly built one is dropped.
                        c = existing;
                        break;
                    }
                }
                // A fresh constraint is not active yet, so being active here means a match was
                // found and the outer search can end.
                if (c->isActive()) break;
            }
        }
        constraints_.push_back(c);
    }
}

// Does nothing when the view is gone or the constraint is already installed. The object must be
// owned by a shared_ptr, as the maker arranges, since shared_from_this() needs one.
void MASConstraint::install() {
    if (!view_ || installed_) return;
    if (constraints_.empty()) createLayoutConstraints();
    installed_ = true;
    for (auto& c : constraints_) c->setActive(true);
    auto self = shared_from_this();
    auto& list = view_->masInstalled_;
    // The view's list keeps the handle alive while it is installed, even if the caller discards
    // the returned one. It is also where Update mode looks for matches.
    if (std::find(list.begin(), list.end(), self) == list.end()) list.push_back(self);
}

// Deactivates but keeps constraints_, so install() can switch the same objects on again with the
// constants set meanwhile.
void MASConstraint::uninstall() {
    if (!installed_) return;
    installed_ = false;
    for (auto& c : constraints_) c->setActive(false);
    if (view_) {
        auto& list = view_->masInstalled_;
        // This may release the last shared pointer to this object, so no member may be touched
        // after it.
        list.erase(std::remove_if(list.begin(), list.end(), [&](auto& p) { return p.get() == this; }), list.end());
    }
}

// ---- Maker ----

MASConstraint& MASConstraintMaker::start(std::vector<NSLayoutAttribute> attributes) {
    // The vector holds shared pointers, so the returned reference stays valid when later calls in
    // the block make the vector grow.
    made_.push_back(std::make_shared<MASConstraint>(view_, std::move(attributes), mode_));
    return *made_.back();
}

std::vector<MASConstraintPtr> MASConstraintMaker::install() {
    for (auto& m : made_) m->install();
    return made_;
}

// ---- View side ----

namespace {

// Shared path of the three view calls: the block only describes constraints, and they take effect
// when it has returned. An empty block function gives an empty result.
std::vector<MASConstraintPtr> runMaker(UIView* view, MASConstraint::Mode mode,
                                       const std::function<void(MASConstraintMaker&)>& block) {
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    MASConstraintMaker make(view, mode);
    if (block) block(make);
    return make.install();
}

}  // namespace

std::vector<MASConstraintPtr> UIView::mas_makeConstraints(const std::function<void(MASConstraintMaker&)>& block) {
    return runMaker(this, MASConstraint::Mode::Make, block);
}

std::vector<MASConstraintPtr> UIView::mas_remakeConstraints(const std::function<void(MASConstraintMaker&)>& block) {
    // Iterates over a copy, because uninstall() erases from masInstalled_. The copy also keeps the
    // handles alive during the loop.
    auto installed = masInstalled_;
    for (auto& m : installed) m->uninstall();
    return runMaker(this, MASConstraint::Mode::Remake, block);
}

// Installed constraints the block does not mention stay active; only matching ones get new
// constants, and the rest of the block's constraints are added.
std::vector<MASConstraintPtr> UIView::mas_updateConstraints(const std::function<void(MASConstraintMaker&)>& block) {
    return runMaker(this, MASConstraint::Mode::Update, block);
}

// These return a plain item pointer and an attribute; nothing here keeps the view or guide alive.
MASViewAttribute UIView::mas_left() { return {this, NSLayoutAttribute::Left}; }
MASViewAttribute UIView::mas_right() { return {this, NSLayoutAttribute::Right}; }
MASViewAttribute UIView::mas_top() { return {this, NSLayoutAttribute::Top}; }
MASViewAttribute UIView::mas_bottom() { return {this, NSLayoutAttribute::Bottom}; }
MASViewAttribute UIView::mas_leading() { return {this, NSLayoutAttribute::Leading}; }
MASViewAttribute UIView::mas_trailing() { return {this, NSLayoutAttribute::Trailing}; }
MASViewAttribute UIView::mas_width() { return {this, NSLayoutAttribute::Width}; }
MASViewAttribute UIView::mas_height() { return {this, NSLayoutAttribute::Height}; }
MASViewAttribute UIView::mas_centerX() { return {this, NSLayoutAttribute::CenterX}; }
MASViewAttribute UIView::mas_centerY() { return {this, NSLayoutAttribute::CenterY}; }
MASViewAttribute UIView::mas_safeAreaLayoutGuide() { return {safeAreaLayoutGuide(), NSLayoutAttribute::NotAnAttribute}; }
MASViewAttribute UIView::mas_safeAreaLayoutGuideLeft() { return {safeAreaLayoutGuide(), NSLayoutAttribute::Left}; }
MASViewAttribute UIView::mas_safeAreaLayoutGuideRight() { return {safeAreaLayoutGuide(), NSLayoutAttribute::Right}; }
MASViewAttribute UIView::mas_safeAreaLayoutGuideTop() { return {safeAreaLayoutGuide(), NSLayoutAttribute::Top}; }
MASViewAttribute UIView::mas_safeAreaLayoutGuideBottom() { return {safeAreaLayoutGuide(), NSLayoutAttribute::Bottom}; }
MASViewAttribute UIView::mas_safeAreaLayoutGuideLeading() { return {safeAreaLayoutGuide(), NSLayoutAttribute::Leading}; }
MASViewAttribute UIView::mas_safeAreaLayoutGuideTrailing() {
    return {safeAreaLayoutGuide(), NSLayoutAttribute::Trailing};
}
MASViewAttribute UIView::mas_safeAreaLayoutGuideWidth() { return {safeAreaLayoutGuide(), NSLayoutAttribute::Width}; }
MASViewAttribute UIView::mas_safeAreaLayoutGuideHeight() { return {safeAreaLayoutGuide(), NSLayoutAttribute::Height}; }
MASViewAttribute UIView::mas_safeAreaLayoutGuideCenterX() {
    return {safeAreaLayoutGuide(), NSLayoutAttribute::CenterX};
}
MASViewAttribute UIView::mas_safeAreaLayoutGuideCenterY() {
    return {safeAreaLayoutGuide(), NSLayoutAttribute::CenterY};
}

}  // namespace qvt
