/*
 * Builds the settings panel's rows: a text row with a picture switch and an extra button, a row
 * that hosts a collection view, and the underlined text cell shown in such a list. A tap on the
 * switch flips the stored state, redraws the picture and then tells the delegate, while setting
 * the state from code redraws it without telling anyone. The constructors only build and lay out
 * views. A text row gets its button actions from its factory, so it should be made there.
 */
#include "LiveUI/Tools/Settings/QVTSettingTableViewTextCell.h"

#include "LiveUI/Toolkit/Category/QVTKeptConstraints.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/Reactive/Signal.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIColor.h"

namespace qvt {

namespace {

// Layout the rows share; the label and the switch sit on one line.
constexpr CGFloat kSwitchWidth = 44, kSwitchHeight = 24;
constexpr CGFloat kRowContentTop = 6;

}  // namespace

// The actions are attached here and not in the constructor because addTarget takes the owning
// shared pointer, which exists only once make_shared has returned.
std::shared_ptr<QVTSettingTableViewTextCell> QVTSettingTableViewTextCell::settingTableViewTextCell(bool isPad,
                                                                                                 ExecutorPtr mainExecutor) {
    auto cell = std::make_shared<QVTSettingTableViewTextCell>(isPad, std::move(mainExecutor));
    cell->rightSwitchButton_->addTarget(cell, [](QVTSettingTableViewTextCell& c, UIControl&) { c.onButtonClicked(); },
                                        UIControlEventTouchUpInside);
    cell->extraBtn_->addTarget(
        cell,
        [](QVTSettingTableViewTextCell& c, UIControl& sender) {
            // The delegate is held weakly, so a tap after it has gone does nothing.
            if (auto d = c.delegate.lock()) d->extraBtnClick(static_cast<UIButton&>(sender));
        },
        UIControlEventTouchUpInside);
    return cell;
}

QVTSettingTableViewTextCell::QVTSettingTableViewTextCell(bool isPad, ExecutorPtr mainExecutor)
    : mainExecutor_(std::move(mainExecutor)) {
    using A = NSLayoutAttribute;
    setBackgroundColor(UIColor::clearColor());
    contentView()->setBackgroundColor(UIColor::clearColor());
    setSelectionStyle(UITableViewCellSelectionStyle::None);

    textLabel_ = std::make_shared<UILabel>();
    textLabel_->setTextColor(UIColor::whiteColor());
    textLabel_->setFont(UIFont::systemFontOfSize(isPad ? 18 : 14));
    rightSwitchButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    rightSwitchButton_->setHidden(true);
    extraBtn_ = UIButton::buttonWithType(UIButtonType::Custom);
    extraBtn_->setHidden(true);
    extraBtn_->setClipsToBounds(true);
    extraBtn_->layer()->setBorderWidth(1);
    extraBtn_->layer()->setBorderColor(UIColor::whiteColor().colorWithAlphaComponent(0.5));
    extraBtn_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    extraBtn_->titleLabel()->setFont(UIFont::systemFontOfSize(isPad ? 18 : 12));
    const CGSize extraSize = isPad ? CGSize{96, 32} : CGSize{70, 28};
    // Half the height gives round ends: 16 on a pad, 14 on a phone. The radius is set once, so
    // whoever changes extraBtnHeight_ later must set it again.
    extraBtn_->layer()->setCornerRadius(extraSize.height / 2);

    auto* content = contentView().get();
    content->addSubview(textLabel_);
    content->addSubview(rightSwitchButton_);
    content->addSubview(extraBtn_);
    // Left on, the autoresizing mask would become constraints of its own and conflict with the
    // ones below.
    for (UIView* v : {static_cast<UIView*>(textLabel_.get()), static_cast<UIView*>(rightSwitchButton_.get()),
                      static_cast<UIView*>(extraBtn_.get())})
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto& all = constraints_;
    textLabelLeft_ = kept::pin(all, textLabel_.get(), A::Left, content, A::Left, 0);
    textLabelTop_ = kept::pin(all, textLabel_.get(), A::Top, content, A::Top, kRowContentTop);
    textLabelTop_->setActive(false);  // centred unless a row pins it to the top
    // Centring has less than required priority, so that a required top pin can win over it once
    // activated.
    textLabel_->mas_makeConstraints([&](MASConstraintMaker& make) { make.centerY().equalTo(content).priorityHigh(); });
    rightSwitchButton_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(content);
        // The switch is tied to the label's centre, so moving either one vertically takes the
        // other along.
        make.centerY().equalTo(textLabel_.get());
        make.width().equalTo(kSwitchWidth);
        make.height().equalTo(kSwitchHeight);
    });
    // Starts inactive like the label's top pin. With this pin alone active, the switch spans 6 to
    // 30 and its centre at 18 draws the label there too.
    switchTop_ = kept::pin(all, rightSwitchButton_.get(), A::Top, content, A::Top, kRowContentTop);
    switchTop_->setActive(false);
    extraBtnWidth_ = kept::pinSize(all, extraBtn_.get(), A::Width, extraSize.width);
    extraBtnHeight_ = kept::pinSize(all, extraBtn_.get(), A::Height, extraSize.height);
    extraBtn_->mas_makeConstraints([&](MASConstraintMaker& make) {
        // A hidden view still takes part in layout, so the button keeps its place when the switch
        // is hidden: its right edge lies 44 + 12 = 56 from the content's right edge.
        make.right().equalTo(rightSwitchButton_->mas_left()).offset(-12);
        make.centerY().equalTo(rightSwitchButton_.get());
    });

    // Draws the starting state, so the switch has a picture before anyone calls setSwitchOn.
    showSwitchImage();
}

QVTSettingTableViewTextCell::~QVTSettingTableViewTextCell() {
    // Let go of the layout while every view it names is still whole.
    NSLayoutConstraint::deactivateConstraints(constraints_);
}

// The state and picture change before the delegate hears of the tap, so it reads the new value
// from the cell. It may call setSwitchOn from inside the callback without causing another one.
void QVTSettingTableViewTextCell::onButtonClicked() {
    switchOn_ = !switchOn_;
    showSwitchImage();
    if (auto d = delegate.lock()) d->onSwitchChanged(*this);
}

void QVTSettingTableViewTextCell::setSwitchOn(bool on) {
    switchOn_ = on;
    if (isMainThread()) {
        showSwitchImage();
        return;
    }
    // The posted call reads switchOn_ when it runs, not when it was posted, so after several quick
    // changes the latest state is what ends up drawn. This path needs a non-null executor and a
    // cell owned by a shared_ptr.
    mainExecutor_->post(weakly(std::static_pointer_cast<QVTSettingTableViewTextCell>(shared_from_this()),
                               &QVTSettingTableViewTextCell::showSwitchImage));
}

void QVTSettingTableViewTextCell::showSwitchImage() {
    rightSwitchButton_->setImage(UIImage::imageNamed(switchOn_ ? "switchOn" : "switchOff", ImageBundle::framework()),
                                 UIControlStateNormal);
}

QVTSettingRoutesTableViewCell::QVTSettingRoutesTableViewCell(bool isPad) {
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    setBackgroundColor(UIColor::clearColor());
    contentView()->setBackgroundColor(UIColor::clearColor());
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->minimumLineSpacing = isPad ? 30 : 20;
    layout->minimumInteritemSpacing = 0;
    collectionView_ = std::make_shared<UICollectionView>(CGRectZero, layout);
    collectionView_->setBackgroundColor(UIColor::clearColor());
    // With scrolling off, lines beyond the row's height can't be reached, so the row must be made
    // tall enough for its whole content.
    collectionView_->setScrollEnabled(false);
    contentView()->addSubview(collectionView_);
    collectionView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(contentView().get()); });
    // The factory runs whenever a new cell is needed, long after this constructor has returned, so
    // isPad is captured by value.
    collectionView_->registerClass([isPad](const std::string&) { return std::make_shared<QVTSettingCollectionTextCell>(isPad); },
                                   QVTSettingCollectionTextCell::kReuseIdentifier);
}

QVTSettingCollectionTextCell::QVTSettingCollectionTextCell(bool isPad) {
    textLabel_ = std::make_shared<UILabel>();
    textLabel_->setTextColor(UIColor::whiteColor());
    textLabel_->setFont(UIFont::systemFontOfSize(isPad ? 18 : 14));
    textLabel_->setTextAlignment(NSTextAlignment::Left);
    contentView()->addSubview(textLabel_);
    textLabel_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(contentView().get()); });
}

void QVTSettingCollectionTextCell::updateTextLabel(const std::string& text, UIColor color) {
    NSTextAttributes attributes;
    attributes.foregroundColor = color;
    attributes.underlineStyle = NSUnderlineStyleSingle;
    // Attributed text carries its own font, so the label's pad or phone size is copied in; without
    // it the text would fall back to a default font.
    attributes.font = textLabel_->font();
    textLabel_->setAttributedText(NSAttributedString(text, attributes));
}

}  // namespace qvt
