/*
 * Shows a centred card with an opacity slider and two three-way choices, display area and text
 * size, and reports changes to a weakly held delegate. build must run once, after a shared_ptr
 * owns the view and before loadCache or resetSetting, since those use the controls it creates.
 * Taps, stored settings and the reset all pass through barrageBtnClick and slideClick, which keeps
 * highlight, separators, percentage label and delegate in step. The panel itself writes nothing to
 * disk.
 */
#include "LiveUI/Tools/Barrage/QVTBarrageView.h"

#include "LiveUI/Toolkit/View/QVTSlider.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIColor.h"

#include <cmath>
#include <cstdio>

namespace qvt {

namespace {

// Both tables are in button order and indexed by position within the group: tag 2 reports area 2,
// tag 6 reports font size 20.
constexpr std::int64_t kAreaValues[3] = {1, 2, 3};
constexpr std::int32_t kFontValues[3] = {12, 16, 20};
constexpr CGSize kCard = {320, 243};

std::shared_ptr<UILabel> label(const std::string& text, const UIFont& font) {
    auto l = std::make_shared<UILabel>();
    l->setText(text);
    l->setFont(font);
    l->setTextColor(UIColor::colorWithHex(0xE0E1EC));
    return l;
}

}  // namespace

std::shared_ptr<QVTBarrageButton> QVTBarrageButton::createTitle(const std::string& title, const std::string& norImg,
                                                                const UIColor& norTextColor, const std::string& highLightImgName,
                                                                const UIColor& highLightTextColor, bool select) {
    auto b = std::make_shared<QVTBarrageButton>();
    b->imgView_ = std::make_shared<UIImageView>();
    b->imgView_->setContentMode(UIViewContentMode::ScaleAspectFit);
    b->titleLable_ = std::make_shared<UILabel>();
    b->titleLable_->setFont(UIFont::systemFontOfSize(12));
    b->addSubview(b->imgView_);
    b->addSubview(b->titleLable_);
    // An empty name counts as blank too, since no other character is found. The layout depends on
    // the names, not on the loaded images: a named image that fails to load still leaves its space
    // at the left.
    const auto blank = [](const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; };
    if (!blank(norImg)) b->norImg_ = UIImage::imageNamed(norImg, ImageBundle::framework());
    if (!blank(highLightImgName)) b->highImg_ = UIImage::imageNamed(highLightImgName, ImageBundle::framework());
    b->centred_ = blank(norImg) && blank(highLightImgName);
    b->titleLable_->setTextAlignment(b->centred_ ? NSTextAlignment::Center : NSTextAlignment::Left);
    b->norTextColor_ = norTextColor;
    b->hightTextColor_ = highLightTextColor;
    b->titleLable_->setText(title);
    // Has to come last, because setSelected reads the colours and images stored above to paint the
    // first state.
    b->setSelected(select);
    return b;
}

// The selected look uses norTextColor_ and norImg_, the unselected look the other pair. Before
// createTitle has made the label there is nothing to paint, so only the base state changes. A null
// image leaves the current one in place.
void QVTBarrageButton::setSelected(bool selected) {
    UIButton::setSelected(selected);
    if (!titleLable_) return;
    setBackgroundColor(UIColor::colorWithHex(selected ? 0x282A37 : 0x53586E));
    titleLable_->setTextColor(selected ? norTextColor_ : hightTextColor_);
    if (const auto& image = selected ? norImg_ : highImg_) imgView_->setImage(image);
}

void QVTBarrageButton::layoutSubviews() {
    UIButton::layoutSubviews();
    if (!titleLable_) return;
    const CGRect b = bounds();
    if (centred_) {
        imgView_->setFrame(CGRectZero);
        titleLable_->setFrame(b);
        return;
    }
    imgView_->setFrame({{18, (b.size.height - 12) / 2}, {12, 12}});
    // The text starts at 34, after an 18 point margin, the 12 point icon and a 4 point gap. The
    // lower bound of 0 avoids a negative width in a button narrower than that.
    titleLable_->setFrame({{18 + 12 + 4, 0}, {std::max<CGFloat>(0, b.size.width - 34), b.size.height}});
}

QVTBarrageView::QVTBarrageView(QVTClassRoomContextPtr context, const CGRect& frame)
    : UIView(frame), context_(context ? std::move(context) : std::make_shared<QVTClassRoomContext>()) {}

// Creates the controls outside the constructor because the callbacks need shared_from_this, which
// works only once a shared_ptr owns the view.
void QVTBarrageView::build() {
    setBackgroundColor(UIColor::blackColor().colorWithAlphaComponent(0.5));
    setUserInteractionEnabled(true);
    backView_ = std::make_shared<UIView>(CGRect{{0, 0}, kCard});
    backView_->setBackgroundColor(UIColor::colorWithHex(0x3B3F52));
    backView_->layer()->setCornerRadius(6);
    backView_->setClipsToBounds(true);
    addSubview(backView_);

    titleLabel_ = label("弹幕设置", UIFont::systemFontOfSize(14, UIFontWeightMedium));
    alphaLabel_ = label("不透明度", UIFont::systemFontOfSize(12));
    alphaValueLabel_ = label("100%", UIFont::systemFontOfSize(12));
    areaLabel_ = label("展示区域", UIFont::systemFontOfSize(12));
    fontLabel_ = label("字体大小", UIFont::systemFontOfSize(12));
    for (auto& l : {titleLabel_, alphaLabel_, alphaValueLabel_, areaLabel_, fontLabel_}) backView_->addSubview(l);

    slider_ = std::make_shared<QVTSlider>();
    // The same 30 to 100 range as the stored opacity percent.
    slider_->setMinimumValue(30);
    slider_->setMaximumValue(100);
    slider_->setValue(100);
    slider_->setMinimumTrackTintColor(UIColor::whiteColor());
    slider_->setMaximumTrackTintColor(UIColor::whiteColor().colorWithAlphaComponent(0.2));
    slider_->setThumbImage(UIImage::imageNamed("slideBar", ImageBundle::framework()), UIControlStateNormal);
    slider_->setThumbImage(UIImage::imageNamed("slideBar_press", ImageBundle::framework()), UIControlStateHighlighted);
    // The view owns the controls and they hold these callbacks, so a strong pointer here would
    // form a cycle and keep the panel alive.
    std::weak_ptr<QVTBarrageView> weak = std::static_pointer_cast<QVTBarrageView>(shared_from_this());
    slider_->addTarget(
        [weak](UIControl&) {
            if (auto self = weak.lock()) self->slideClick();
        },
        UIControlEventValueChanged);
    backView_->addSubview(slider_);

    areaView_ = std::make_shared<UIView>();
    fontView_ = std::make_shared<UIView>();
    for (auto& group : {areaView_, fontView_}) {
        group->layer()->setCornerRadius(4);
        // Clipping lets the group's rounded corners cut the square backgrounds of the outer
        // segments.
        group->setClipsToBounds(true);
        backView_->addSubview(group);
    }
    const char* titles[6] = {"顶部", "半屏", "全屏", "小", "中", "大"};
    const char* images[6] = {"barrageTop", "barrageHalf", "barrageFull", "", "", ""};
    for (std::size_t i = 0; i < 6; ++i) {
        auto& b = buttons_[i];
        b = QVTBarrageButton::createTitle(titles[i], images[i], UIColor::whiteColor(), images[i], UIColor::colorWithHex(0xE0E1EC),
                                          false);
        // Tags run from 1 to 6: 1 to 3 choose the area, 4 to 6 the text size. button() and
        // barrageBtnClick rely on this numbering.
        b->setTag(static_cast<long>(i + 1));
        b->addTarget(
            [weak](UIControl& sender) {
                if (auto self = weak.lock()) self->barrageBtnClick(static_cast<QVTBarrageButton&>(sender));
            },
            UIControlEventTouchUpInside);
        (i < 3 ? areaView_ : fontView_)->addSubview(b);
    }
    // Two separators per group, added after the buttons so that they lie above the segment
    // backgrounds they overlap.
    for (std::size_t i = 0; i < 4; ++i) {
        lines_[i] = std::make_shared<UIView>();
        lines_[i]->setBackgroundColor(UIColor::colorWithHex(0x454961));
        (i < 2 ? areaView_ : fontView_)->addSubview(lines_[i]);
    }

    closeBtn_ = UIButton::buttonWithType(UIButtonType::Custom);
    closeBtn_->setImage(UIImage::imageNamed("barrageClose", ImageBundle::framework()), UIControlStateNormal);
    closeBtn_->addTarget(
        [weak](UIControl&) {
            if (auto self = weak.lock()) self->closeBtnClick();
        },
        UIControlEventTouchUpInside);
    defaultSettingBtn_ = UIButton::buttonWithType(UIButtonType::Custom);
    defaultSettingBtn_->setTitle("恢复初始设置", UIControlStateNormal);
    defaultSettingBtn_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    defaultSettingBtn_->titleLabel()->setFont(UIFont::systemFontOfSize(12));
    defaultSettingBtn_->setBackgroundColor(UIColor::colorWithHex(0x525667));
    defaultSettingBtn_->layer()->setCornerRadius(2);
    defaultSettingBtn_->addTarget(
        [weak](UIControl&) {
            if (auto self = weak.lock()) self->resetSetting();
        },
        UIControlEventTouchUpInside);
    backView_->addSubview(closeBtn_);
    backView_->addSubview(defaultSettingBtn_);
    // A layout pass that ran before the card existed did nothing, so another one is requested.
    setNeedsLayout();
}

// Places everything by fixed sums inside the 320 by 243 card; only the card's origin depends on
// the view's size. The rows start at 60, 105 and 150, each 17 high with a gap of 28. Slider and
// groups are centred on their row's label, so the area group begins at 105 + 8.5 - 12 = 101.5.
void QVTBarrageView::layoutSubviews() {
    if (!backView_) return;
    const CGRect b = bounds();
    backView_->setFrame({{(b.size.width - kCard.width) / 2, (b.size.height - kCard.height) / 2}, kCard});
    const CGFloat labelW = 50, labelH = 17;
    titleLabel_->setFrame({{20, 16}, {120, 20}});
    const CGFloat alphaY = 16 + 20 + 24;
    alphaLabel_->setFrame({{20, alphaY}, {labelW, labelH}});
    alphaValueLabel_->setFrame({{kCard.width - 18 - 35, alphaY}, {35, labelH}});
    const CGFloat sliderX = 20 + labelW + 7;
    slider_->setFrame({{sliderX, alphaY + labelH / 2 - 10}, {kCard.width - 18 - 35 - 8 - sliderX, 20}});
    const CGFloat areaY = alphaY + labelH + 28, fontY = areaY + labelH + 28;
    areaLabel_->setFrame({{20, areaY}, {labelW, labelH}});
    fontLabel_->setFrame({{20, fontY}, {labelW, labelH}});
    const CGFloat groupX = 20 + labelW + 7, groupW = kCard.width - 20 - groupX;
    areaView_->setFrame({{groupX, areaY + labelH / 2 - 12}, {groupW, 24}});
    fontView_->setFrame({{groupX, fontY + labelH / 2 - 12}, {groupW, 24}});
    // The group is 320 - 20 - 77 = 223 wide, so a segment takes about 74.3 points.
    const CGFloat third = groupW / 3;
    for (std::size_t i = 0; i < 6; ++i) buttons_[i]->setFrame({{third * static_cast<CGFloat>(i % 3), 0}, {third, 24}});
    for (std::size_t i = 0; i < 4; ++i) {
        // Gives the right edge of the first or second segment; the separator covers the last point
        // before it.
        const CGFloat right = third * static_cast<CGFloat>(i % 2 + 1);
        lines_[i]->setFrame({{right - 1, 3}, {1, 18}});
    }
    closeBtn_->setFrame({{kCard.width - 40, 0}, {40, 40}});
    defaultSettingBtn_->setFrame({{(kCard.width - 104) / 2, kCard.height - 20 - 30}, {104, 30}});
}

std::shared_ptr<QVTBarrageButton> QVTBarrageView::button(long tag) const {
    return tag >= 1 && tag <= 6 ? buttons_[static_cast<std::size_t>(tag - 1)] : nullptr;
}

// Replays stored settings as if the user had made them, so the delegate hears about them as well.
// An unknown type selects the first area and an unknown size the middle one, which means the
// dereferenced button always exists after build.
void QVTBarrageView::loadCache(const QVTBarrageSettingModel::Values& settings) {
    barrageBtnClick(*button(settings.type == 3 ? 3 : settings.type == 2 ? 2 : 1));
    barrageBtnClick(*button(settings.fontSize == 12 ? 4 : settings.fontSize == 20 ? 6 : 5));
    slider_->setValue(static_cast<float>(settings.alphaSize));
    // Setting a slider from code sends no value-changed event in UIKit, so the label and delegate
    // are updated by this call.
    slideClick();
}

// Moves the selection within one group and leaves the other untouched. Choosing the selected
// segment again returns early: it cannot be switched off and the delegate gets no repeat. The
// delegate is called last, when the panel already shows the new choice.
void QVTBarrageView::barrageBtnClick(QVTBarrageButton& b) {
    const bool font = b.tag() > 3;
    // A reference, so the assignment below updates the stored selection of the right group. The
    // raw pointer stays valid because buttons_ owns the button.
    auto& selected = font ? fontSelect_ : areaSelect_;
    if (selected == &b) return;
    if (selected) selected->setSelected(false);
    b.setSelected(true);
    selected = &b;
    // The separators beside the chosen segment hide, the others show.
    const long index = font ? b.tag() - 4 : b.tag() - 1;
    auto& first = lines_[font ? 2 : 0];
    auto& second = lines_[font ? 3 : 1];
    // With the middle segment chosen both separators hide; with the first chosen only the left one
    // does, with the last only the right one.
    first->setHidden(index == 0 || index == 1);
    second->setHidden(index == 1 || index == 2);
    auto d = delegate.lock();
    if (!d) return;
    if (font) d->QVTBarrageViewDelegateSetFont(kFontValues[index]);
    else d->QVTBarrageViewDelegateSetArea(kAreaValues[index]);
}

void QVTBarrageView::slideClick() {
    const float raw = slider_->value();
    // The check comes before the cast because converting NaN or infinity to an integer is
    // undefined. The cast drops the fraction: 55.7 shows as 55% and is reported as 55.
    long v = std::isfinite(raw) ? static_cast<long>(raw) : 100;
    v = v < 30 ? 30 : v > 100 ? 100 : v;
    char text[16];
    std::snprintf(text, sizeof text, "%ld%%", v);
    alphaValueLabel_->setText(std::string(text));
    if (auto d = delegate.lock()) d->QVTBarrageViewDelegateSetAlpha(static_cast<double>(v));
}

// Returns to the default values of the settings model: opacity 100, area 1, font size 16. Opacity
// is reported even if unchanged, while area and font are reported only if another segment was
// selected. The on or off switch is not part of this panel's reset.
void QVTBarrageView::resetSetting() {
    slider_->setValue(100);
    slideClick();
    barrageBtnClick(*button(1));
    barrageBtnClick(*button(5));
}

// Unlike a touch beside the card, this tells the delegate that the panel closed.
void QVTBarrageView::closeBtnClick() {
    setHidden(true);
    if (auto d = delegate.lock()) d->QVTBarrageViewDelegateClose();
}

void QVTBarrageView::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    // A touch on the dimmed area around the card hides the panel quietly.
    for (const auto& t : touches)
        if (t->view().get() == this) {
            setHidden(true);
            return;
        }
    UIView::touchesBegan(touches, event);
}

}  // namespace qvt
