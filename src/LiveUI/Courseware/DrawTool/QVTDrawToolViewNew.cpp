/*
 * Builds a tool bar of image buttons and colour swatches in code, lays it out with constraints in
 * a collapsed and an expanded form, and reports what the user picks to a weakly held delegate. The
 * constructor creates the views, gives the bar its fixed constraints, then applies the collapsed
 * layout; the steps depend on that order. Taps arrive in buttonTapped() and colorTapped(), which
 * update the selected states first and call the delegate afterwards. The colours exist as two sets
 * of swatches made in the same order, one for the row in the bar and one for the palette above it,
 * and the left and right swatches point into the row's set. Whether the palette counts as open is
 * read from its hidden flag alone.
 */
#include "LiveUI/Courseware/DrawTool/QVTDrawToolViewNew.h"

#include "LiveUI/Toolkit/Category/QVTUIKitCategory.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIGestureRecognizer.h"

#include <algorithm>

namespace qvt {

namespace {

constexpr std::uint32_t kPanelBackground = 0x0E0F17;
// Used for the bar and for the colour selector inside it, so the two layers add up: behind the
// selector 1 - 0.3 * 0.3 = 0.91 of the background is covered.
constexpr CGFloat kPanelAlpha = 0.7;
constexpr TimeInterval kPaletteAnimation = 0.5;

// Colours are whole 0xAARRGGBB values; the skin keeps them in signed 32-bit slots, where an opaque colour
// is negative. Compared as their 32 bits, the skin's and the host's forms of one colour match.
std::int64_t colorValue(std::int64_t color) { return static_cast<std::int64_t>(static_cast<std::uint32_t>(color)); }

// A missing context or skin manager is allowed; the picture then comes from the framework's own
// bundle.
UIImagePtr bundleImage(const QVTClassRoomContextPtr& context, std::string_view name) {
    if (context && context->services.skinManager) return context->services.skinManager->loadLocalBundleImage(name);
    return QVTLiveUISkinManager::loadLocalBundleImage(name, ImageBundle::framework());
}

}  // namespace

// ---- Swatch ----

QVTDrawToolColorButton::QVTDrawToolColorButton() {
    setClipsToBounds(true);
    // The border keeps its width of 2 in both states and only its colour changes, so selecting a
    // swatch never alters its geometry.
    layer()->setBorderWidth(2);
    layer()->setBorderColor(UIColor::clearColor());
}

// Keeps the full value for comparison and drops the top byte for the fill: 0xFFFF2D2D is painted
// as 0xFF2D2D. The value is stored as given, so callers pass it in the unsigned form that
// colorValue() yields; a negative form would not compare equal to it.
void QVTDrawToolColorButton::setColorHex(std::int64_t color) {
    colorHex_ = color;
    setBackgroundColor(qvtui_colorWithHex(static_cast<std::uint32_t>(color) & 0xFFFFFFu));
}

void QVTDrawToolColorButton::setSelected(bool selected) {
    UIButton::setSelected(selected);
    layer()->setBorderColor(selected ? UIColor::whiteColor() : UIColor::clearColor());
}

void QVTDrawToolColorButton::layoutSubviews() {
    UIButton::layoutSubviews();
    // Set on layout because the size comes from constraints and differs by mode and device: a 22
    // point swatch gets radius 11, a 14 point one gets 7. It is a circle only while width and
    // height are equal.
    layer()->setCornerRadius(bounds().size.width / 2);
}

// ---- Panel ----

const std::vector<std::int64_t>& QVTDrawToolViewNew::defaultColors() {
    static const std::vector<std::int64_t> colors{0xFFFF2D2D, 0xFF8D6FC6, 0xFFFFDF2D, 0xFF20DA59,
                                                  0xFF2D5BFF, 0xFFEE6C2D, 0xFFF29B9D, 0xFF000000};
    return colors;
}

// self_ has to exist before build(), which hands weak copies of it to every button action.
QVTDrawToolViewNew::QVTDrawToolViewNew(QVTClassRoomContextPtr context)
    : context_(std::move(context)), self_(std::make_shared<QVTDrawToolViewNew*>(this)) {
    build();
    makeFixedConstraints();
    layoutNormalMode();
}

// An action that has already locked the holder can outlast the panel; the null tells it that the
// panel is gone.
QVTDrawToolViewNew::~QVTDrawToolViewNew() { *self_ = nullptr; }

void QVTDrawToolViewNew::build() {
    // Without a context the phone measures apply.
    const bool pad = context_ && context_->services.isPad();
    auto by = [pad](CGFloat phone, CGFloat padValue) { return pad ? padValue : phone; };

    setBackgroundColor(qvtui_colorWithHex(kPanelBackground, kPanelAlpha));
    // Swallows taps on the bar's background, so they do not reach the whiteboard below.
    addGestureRecognizer(std::make_shared<UITapGestureRecognizer>());

    std::weak_ptr<QVTDrawToolViewNew*> weakSelf = self_;
    // The inset narrows the picture from left and right only: in a button 40 wide, an inset of 7
    // leaves 26 for it and an inset of 2 leaves 36. An empty name for the disabled picture leaves
    // that state without one of its own.
    auto makeButton = [&](std::string_view normal, std::string_view pressed, std::string_view selected,
                          std::string_view disabled, CGFloat inset) {
        auto b = std::make_shared<QVTDrawToolButton>();
        b->setImage(bundleImage(context_, normal), UIControlStateNormal);
        b->setImage(bundleImage(context_, pressed), UIControlStateHighlighted);
        b->setImage(bundleImage(context_, selected), UIControlStateSelected);
        if (!disabled.empty()) b->setImage(bundleImage(context_, disabled), UIControlStateDisabled);
        b->setImageEdgeInsets(UIEdgeInsetsMake(0, inset, 0, inset));
        b->imageView()->setContentMode(UIViewContentMode::ScaleAspectFit);
        b->addTarget(
            [weakSelf](UIControl& sender) {
                auto self = weakSelf.lock();
                if (!self || !*self) return;
                // The delegate may let go of the panel during the call; it stays whole until the end.
                auto keep = (*self)->weak_from_this().lock();
                (*self)->buttonTapped(static_cast<UIButton&>(sender));
            },
            UIControlEventTouchUpInside);
        return b;
    };
    documentButton_ = makeButton("common_doc", "common_doc_pressed", "common_doc_pressed", "", by(7, 2));
    lineWidthButtons_[0] = makeButton("large_width", "large_width_press", "large_width_press", "", by(7, 2));
    lineWidthButtons_[1] = makeButton("middle_width", "middle_width_press", "middle_width_press", "", by(7, 2));
    lineWidthButtons_[2] = makeButton("small_width", "small_width_press", "small_width_press", "", by(7, 2));
    colorfulSelectButton_ = makeButton("colors_btn", "colors_btn_press", "colors_btn_press", "", by(9, 5));
    // buttonTapped() selects whichever button was pressed, and nothing deselects undo or redo
    // again. Giving the selected state the normal picture keeps both looking unpressed after a
    // tap.
    revokeButton_ = makeButton("revoke", "revoke_press", "revoke", "revoke_disable", by(6, 1));
    unRevokeButton_ = makeButton("unRevoke", "unRevoke_press", "unRevoke", "unRevoke_disable", by(6, 1));
    // Both stay disabled until the host calls revokeEnable() or unRevokeEnable(), as the panel
    // doesn't know whether there are strokes to undo.
    revokeButton_->setEnabled(false);
    unRevokeButton_->setEnabled(false);

    auto separator = [] {
        auto v = std::make_shared<UIView>();
        v->setBackgroundColor(UIColor::colorWithWhite(1, 0.15));
        return v;
    };
    separateView1_ = separator();
    separateView2_ = separator();
    colorSelectView_ = std::make_shared<UIView>();
    colorSelectView_->setBackgroundColor(qvtui_colorWithHex(kPanelBackground, kPanelAlpha));
    fullColorView_ = std::make_shared<UIView>();
    fullColorView_->setBackgroundColor(qvtui_colorWithHex(kPanelBackground, kPanelAlpha));
    fullColorView_->setHidden(true);
    fullColorView_->setClipsToBounds(true);
    fullColorView_->layer()->setCornerRadius(by(16, 22));

    std::vector<std::int64_t> colors;
    // One branch is a temporary, so the whole expression yields a temporary copy; binding it to a
    // const reference keeps it alive to the end of build().
    const auto& skin = context_ && context_->services.skinManager
                           ? context_->services.skinManager->drawToolContext()->colorArray
                           : std::optional<std::vector<std::int32_t>>{};
    // An absent list and an empty one both fall back to the defaults, so there is at least one
    // colour and front() and back() below are valid.
    if (skin && !skin->empty()) {
        // A slot holding -53971 becomes 4294913325, which is 0xFFFF2D2D.
        for (std::int32_t c : *skin) colors.push_back(colorValue(c));
    } else {
        colors = defaultColors();
    }
    auto makeSwatch = [&](std::int64_t color) {
        auto s = std::make_shared<QVTDrawToolColorButton>();
        s->setColorHex(color);
        s->addTarget(
            [weakSelf](UIControl& sender) {
                auto self = weakSelf.lock();
                auto* swatch = dynamic_cast<QVTDrawToolColorButton*>(&sender);
                if (!self || !*self || !swatch) return;
                // Holds the panel through the delegate call, as for the tool buttons. If no
                // shared_ptr owns the panel this is empty, and the caller must keep the panel
                // alive.
                auto keep = (*self)->weak_from_this().lock();
                (*self)->colorTapped(*swatch);
            },
            UIControlEventTouchUpInside);
        // Swatches start hidden; the layout methods reveal those that their mode shows.
        s->setHidden(true);
        return s;
    };
    // Both loops run over the same list, so index i means the same initial colour in both sets.
    // drawToolSetDefaultColor() uses one index for both.
    for (std::int64_t c : colors) colorButtons_.push_back(makeSwatch(c));
    for (std::int64_t c : colors) fullColorButtons_.push_back(makeSwatch(c));
    if (fullColorButtons_.size() > 4) fullColorButtons_[4]->setSelected(true);
    // With a single colour, left and right are the same swatch; layoutNormalMode() allows for
    // that.
    leftColorButton_ = colorButtons_.front();
    rightColorButton_ = colorButtons_.back();
    leftColorButton_->setSelected(true);

    // Every view must be in the hierarchy before its constraints are made, since a constraint
    // needs a common ancestor for the two views it ties.
    addSubview(documentButton_);
    addSubview(separateView1_);
    for (auto& b : lineWidthButtons_) addSubview(b);
    addSubview(colorSelectView_);
    addSubview(fullColorView_);
    colorSelectView_->addSubview(colorfulSelectButton_);
    colorSelectView_->addSubview(separateView2_);
    for (auto& s : colorButtons_) colorSelectView_->addSubview(s);
    for (auto& s : fullColorButtons_) fullColorView_->addSubview(s);
    addSubview(revokeButton_);
    addSubview(unRevokeButton_);
}

// Holds the constraints that are the same in both modes, made once; the parts that change with the
// mode are remade in the layout methods. On a phone the left group ends at 220 and the colour
// selector then takes 233 to 346, while undo and redo take the last 110 points, so a bar narrower
// than 456 makes them overlap. On a pad the same sum is 497 + 137 = 634.
void QVTDrawToolViewNew::makeFixedConstraints() {
    const bool pad = context_ && context_->services.isPad();
    auto by = [pad](CGFloat phone, CGFloat padValue) { return pad ? padValue : phone; };
    auto self = this;
    const CGSize button{40, 40};
    documentButton_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(self->mas_left()).offset(by(19, 32));
        make.centerY().equalTo(self);
        make.size().equalTo(button);
    });
    separateView1_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(documentButton_->mas_right()).offset(by(13, 25));
        make.centerY().equalTo(self);
        make.size().equalTo(CGSize{1, by(16, 22)});
    });
    const CGFloat gaps[3] = {by(9, 24), by(9, 37), by(9, 37)};
    // Each width button hangs on the one before it, the first on the separator, so changing one
    // gap shifts all that follow, including the colour selector.
    UIView* previous = separateView1_.get();
    for (int i = 0; i < 3; ++i) {
        lineWidthButtons_[i]->mas_makeConstraints([&](MASConstraintMaker& make) {
            make.left().equalTo(previous->mas_right()).offset(gaps[i]);
            make.centerY().equalTo(self);
            make.size().equalTo(button);
        });
        previous = lineWidthButtons_[i].get();
    }
    unRevokeButton_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(self->mas_right()).offset(-by(20, 33));
        make.centerY().equalTo(self);
        make.size().equalTo(button);
    });
    revokeButton_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(unRevokeButton_->mas_left()).offset(-by(10, 24));
        make.centerY().equalTo(self);
        make.size().equalTo(button);
    });
}

// Can be run repeatedly: it remakes each constraint instead of adding to it. It must run again
// whenever leftColorButton_ points to another swatch, because the swatches' places and visibility
// are derived from that pointer here.
void QVTDrawToolViewNew::layoutNormalMode() {
    const bool pad = context_ && context_->services.isPad();
    auto by = [pad](CGFloat phone, CGFloat padValue) { return pad ? padValue : phone; };
    auto self = this;
    fullColorView_->setHidden(true);
    colorSelectView_->layer()->setCornerRadius(by(15, 20.5));
    colorSelectView_->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(lineWidthButtons_[2]->mas_right()).offset(by(13, 27));
        make.centerY().equalTo(self);
        make.size().equalTo(pad ? CGSize{154, 41} : CGSize{113, 30});
    });
    // Even while hidden the palette keeps a small frame above the bar, which is where the opening
    // animation starts to grow from.
    fullColorView_->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.bottom().equalTo(self->mas_top()).offset(-5);
        make.size().equalTo(CGSize{100, 32});
        make.centerX().equalTo(colorSelectView_);
    });
    // On a phone this button is larger than its 30 point high container: it sticks out by 5 above
    // and below and by 4 on the left. Its right edge at 36 puts the left swatch at 45 to 65 and
    // the right one at 86 to 106, within the width of 113.
    colorfulSelectButton_->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(colorSelectView_->mas_left()).offset(by(-4, 2));
        make.centerY().equalTo(colorSelectView_);
        make.size().equalTo(CGSize{40, 40});
    });
    separateView2_->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(colorfulSelectButton_->mas_right()).offset(by(1, 8));
        make.centerY().equalTo(colorSelectView_);
        make.size().equalTo(CGSize{1, by(16, 22)});
    });
    const CGSize swatch = pad ? CGSize{22, 22} : CGSize{20, 20};
    for (auto& s : colorButtons_) {
        // When both pointers name one swatch it counts as left only; otherwise it would be
        // constrained to its own right edge.
        const bool left = s == leftColorButton_, right = s == rightColorButton_ && !left;
        s->setHidden(!left && !right);
        s->mas_remakeConstraints([&](MASConstraintMaker& make) {
            if (left) {
                make.left().equalTo(colorfulSelectButton_->mas_right()).offset(by(9, 22));
            } else if (right) {
                make.left().equalTo(leftColorButton_->mas_right()).offset(by(21, 29));
            } else {
                // Hidden swatches still get a full set of constraints, so none keeps a place from
                // an earlier layout.
                make.left().equalTo(colorfulSelectButton_->mas_right());
            }
            make.centerY().equalTo(colorSelectView_);
            make.size().equalTo(swatch);
        });
    }
    colorSelectView_->bringSubviewToFront(leftColorButton_.get());
}

void QVTDrawToolViewNew::layoutColorSelectedMode() {
    const bool pad = context_ && context_->services.isPad();
    auto by = [pad](CGFloat phone, CGFloat padValue) { return pad ? padValue : phone; };
    auto self = this;
    fullColorView_->setHidden(false);
    fullColorView_->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.bottom().equalTo(self->mas_top()).offset(-5);
        // The widths fit exactly eight swatches: 10 + 8 * 14 + 7 * 20 + 10 = 272 on a phone and 24
        // + 8 * 22 + 7 * 24 + 24 = 392 on a pad. They don't follow the number of colours; a ninth
        // swatch would start beyond the edge and be clipped.
        make.size().equalTo(pad ? CGSize{392, 44} : CGSize{272, 32});
        make.centerX().equalTo(colorSelectView_);
    });
    const CGSize swatch = pad ? CGSize{22, 22} : CGSize{14, 14};
    UIView* previous = nullptr;
    for (auto& s : fullColorButtons_) {
        s->setHidden(false);
        s->mas_remakeConstraints([&](MASConstraintMaker& make) {
            if (previous) {
                make.left().equalTo(previous->mas_right()).offset(by(20, 24));
            } else {
                make.left().equalTo(fullColorView_->mas_left()).offset(by(10, 24));
            }
            make.centerY().equalTo(fullColorView_);
            make.size().equalTo(swatch);
        });
        previous = s.get();
    }
}

bool QVTDrawToolViewNew::isPaletteShown() const { return !fullColorView_->isHidden(); }

void QVTDrawToolViewNew::layoutSubviews() {
    UIView::layoutSubviews();
    layer()->setCornerRadius(bounds().size.height / 2);
}

std::shared_ptr<UIView> QVTDrawToolViewNew::hitTest(CGPoint point, UIEvent* event) {
    // The palette sticks out above the bar; without this its swatches would never get a touch.
    if (isPaletteShown() && !isHidden() && isUserInteractionEnabled()) {
        const CGPoint p = convertPointToView(point, fullColorView_.get());
        if (fullColorView_->pointInside(p, event)) {
            // The swatches are direct children of the palette, so their frames use the same
            // coordinates as p.
            for (const auto& sub : fullColorView_->subviews()) {
                if (sub->isHidden()) continue;
                if (sub->frame().contains(p)) return sub;
            }
            // A touch between two swatches lands on the palette itself and doesn't fall through to
            // what lies behind.
            return fullColorView_;
        }
    }
    return UIView::hitTest(point, event);
}

// The right swatch keeps its colour and the left one takes on every other choice. With the default
// colours, picking 0xFF20DA59 repaints the left swatch from 0xFFFF2D2D, whereas picking 0xFF000000
// matches the right swatch and only moves the selection there.
void QVTDrawToolViewNew::colorTapped(QVTDrawToolColorButton& swatch) {
    // Copied first, because the tapped swatch may be the left one that is rewritten below.
    const std::int64_t color = swatch.colorHex();
    for (auto& s : fullColorButtons_) s->setSelected(s->colorHex() == color);
    if (color != rightColorButton_->colorHex()) {
        leftColorButton_->setColorHex(color);
        leftColorButton_->setSelected(true);
        rightColorButton_->setSelected(false);
    } else {
        leftColorButton_->setSelected(false);
        rightColorButton_->setSelected(true);
    }
    setNeedsLayout();
    std::weak_ptr<QVTDrawToolViewNew*> weakSelf = self_;
    // Running layoutIfNeeded() inside the block is what animates the change; constraints alone
    // would move the views at the next layout pass, outside the animation.
    UIView::animateWithDuration(kPaletteAnimation, [weakSelf] {
        auto self = weakSelf.lock();
        if (!self || !*self) return;
        (*self)->layoutNormalMode();
        (*self)->layoutIfNeeded();
        (*self)->fullColorView_->setHidden(true);
    });
    // Called last, when the panel's selection is already up to date, and without waiting for the
    // animation to finish.
    if (auto d = delegate.lock()) d->drawToolViewNewDidSelectStrokeColor(*this, color);
}

// Document and width buttons exclude each other. Their states are settled before the delegate is
// called, so a delegate that asks permission() during the call gets the new mode.
void QVTDrawToolViewNew::buttonTapped(UIButton& button) {
    button.setSelected(true);
    if (&button == documentButton_.get()) {
        for (auto& b : lineWidthButtons_) b->setSelected(false);
        if (auto d = delegate.lock()) d->drawToolViewNewPermissionChanged(*this, kModeDocument);
        return;
    }
    for (std::int64_t i = 0; i < 3; ++i) {
        if (&button != lineWidthButtons_[i].get()) continue;
        documentButton_->setSelected(false);
        for (auto& b : lineWidthButtons_)
            if (b.get() != &button) b->setSelected(false);
        if (auto d = delegate.lock()) {
            // The width goes out before the mode, so the delegate knows the pen width by the time
            // it hears of draw mode. d keeps the delegate alive across both calls.
            d->drawToolViewNewDidSelectDrawWidth(*this, i);
            d->drawToolViewNewPermissionChanged(*this, kModeDraw);
        }
        return;
    }
    if (&button == colorfulSelectButton_.get()) {
        // Tapping again while the palette is open only repeats the expanded layout; it closes when
        // a colour is picked or layoutNormalMode() runs.
        fullColorView_->setHidden(false);
        setNeedsLayout();
        std::weak_ptr<QVTDrawToolViewNew*> weakSelf = self_;
        UIView::animateWithDuration(kPaletteAnimation, [weakSelf] {
            auto self = weakSelf.lock();
            if (!self || !*self) return;
            (*self)->layoutColorSelectedMode();
            (*self)->layoutIfNeeded();
        });
    } else if (&button == revokeButton_.get()) {
        if (auto d = delegate.lock()) d->drawToolViewNewRevokeLine(*this);
    } else if (&button == unRevokeButton_.get()) {
        if (auto d = delegate.lock()) d->drawToolViewNewUnrevokeLine(*this);
    }
}

// Accepts the signed or the unsigned form of a colour. Unlike colorTapped(), it doesn't repaint
// the left swatch but makes leftColorButton_ point to the matching one: with the default colours
// 0xFF20DA59 makes the fourth swatch the left one. A match with the right swatch's colour leaves
// both pointers alone, and an unknown colour deselects every swatch.
void QVTDrawToolViewNew::drawToolSetDefaultColor(std::int64_t color) {
    color = colorValue(color);
    for (std::size_t i = 0; i < colorButtons_.size(); ++i) {
        auto& s = colorButtons_[i];
        const bool match = s->colorHex() == color;
        s->setSelected(match);
        if (match && s->colorHex() != rightColorButton_->colorHex()) {
            leftColorButton_ = s;
            fullColorButtons_[i]->setSelected(true);
        } else {
            fullColorButtons_[i]->setSelected(false);
        }
    }
    // Shows the new left swatch and hides the former one; it also closes an open palette, without
    // animation.
    layoutNormalMode();
}

void QVTDrawToolViewNew::drawToolSetDefaultWidth(std::int64_t index) {
    // An index outside 0 to 2 leaves no width selected.
    for (std::int64_t i = 0; i < 3; ++i) lineWidthButtons_[i]->setSelected(i == index);
    if (auto d = delegate.lock()) d->drawToolViewNewPermissionChanged(*this, kModeDraw);
}

void QVTDrawToolViewNew::revokeEnable(bool enable) { revokeButton_->setEnabled(enable); }
void QVTDrawToolViewNew::unRevokeEnable(bool enable) { unRevokeButton_->setEnabled(enable); }
// Only the enabled flag changes; a document button that is already selected stays selected, and
// permission() goes on returning 1.
void QVTDrawToolViewNew::updateDocPermission(bool enable) { documentButton_->setEnabled(enable); }

std::int64_t QVTDrawToolViewNew::permission() const {
    if (documentButton_->isSelected()) return kModeDocument;
    for (const auto& b : lineWidthButtons_)
        if (b->isSelected()) return kModeDraw;
    return kModeNone;
}

// Width buttons keep their state, so with a width selected permission() returns 2 after
// setPermission(0).
void QVTDrawToolViewNew::setPermission(std::int64_t mode) { documentButton_->setSelected(mode == kModeDocument); }

void QVTDrawToolViewNew::setHidden(bool hidden) {
    if (hidden) documentButton_->setSelected(false);
    UIView::setHidden(hidden);
    // Set after the view itself has changed, so an observer that looks at the panel sees its new
    // state.
    hidden_.set(hidden);
}

// The qualified call bypasses the override above, so hidden() keeps its former value and may
// differ from isHidden().
void QVTDrawToolViewNew::setHiddenNoOp(bool hidden) { UIView::setHidden(hidden); }

}  // namespace qvt
