/*
 * Builds a dialog with up to three remedies and hands each button tap to a delegate. The remedies
 * are table sections of one row each; a small helper object answers the table's questions from the
 * panel's hide flags, and reloadRows() keeps the table's height in step with them. The three cells
 * are made once and kept, because a tap is recognised by comparing the sender with their buttons.
 * Construction lays everything out, and loadFromNib() then wires the buttons, which needs a
 * shared_ptr to the panel.
 */
#include "LiveUI/Tools/Help/QVTClassroomErrorView.h"

#include "LiveUI/Tools/QVTToolsColors.h"
#include "LiveUI/Toolkit/Category/QVTKeptConstraints.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIColor.h"

namespace qvt {

namespace {

// The clear footer below each row is the gap between remedies.
constexpr CGFloat kFooterHeight = 20;

// Height of a whole section, footer included. Less the 20 of the footer, a row gets 30 on a phone
// and 40 on a pad, which is exactly the button height set in the cell, so change them together.
CGFloat sectionHeight(bool pad) { return pad ? 60 : 50; }

}  // namespace

// MARK: - Row

QVTClassroomErrorViewTableViewCell::QVTClassroomErrorViewTableViewCell(bool isPad) {
    using A = NSLayoutAttribute;
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    setBackgroundColor(UIColor::clearColor());
    leftImageView_ = std::make_shared<UIImageView>();
    label_ = std::make_shared<UILabel>();
    label_->setTextColor(UIColor::colorWithHex(0x333333));
    label_->setFont(UIFont::systemFontOfSize(isPad ? 16 : 14));
    rightButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    // Half the button's height (20 of 40, 15 of 30), which makes its ends round.
    rightButton_->layer()->setCornerRadius(isPad ? 20 : 15);
    rightButton_->layer()->setBorderWidth(1);
    rightButton_->layer()->setBorderColor(UIColor::colorWithHex(kQVTToolsBlue));
    rightButton_->setTitleColor(UIColor::colorWithHex(kQVTToolsBlue), UIControlStateNormal);
    rightButton_->titleLabel()->setFont(isPad ? UIFont::systemFontOfSize(16, UIFontWeightMedium) : UIFont::systemFontOfSize(13));

    auto* content = contentView().get();
    content->addSubview(leftImageView_);
    content->addSubview(label_);
    content->addSubview(rightButton_);
    for (UIView* v : {static_cast<UIView*>(leftImageView_.get()), static_cast<UIView*>(label_.get()),
                      static_cast<UIView*>(rightButton_.get())})
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Each constraint made below is collected here, so that the destructor can deactivate them
    // together.
    auto& all = constraints_;
    kept::pin(all, leftImageView_.get(), A::Left, content, A::Left, 0);
    kept::pin(all, leftImageView_.get(), A::CenterY, content, A::CenterY, 0);
    leftImageViewWidth_ = kept::pinSize(all, leftImageView_.get(), A::Width, isPad ? 17 : 14);
    // The height follows the width, so the icon stays square when only the width constraint is
    // changed.
    kept::pin(all, leftImageView_.get(), A::Height, leftImageView_.get(), A::Width, 0);
    leftImageViewToTextLabel_ = kept::pin(all, label_.get(), A::Left, leftImageView_.get(), A::Right, isPad ? 12 : 8);
    kept::pin(all, label_.get(), A::CenterY, content, A::CenterY, 0);
    kept::pin(all, rightButton_.get(), A::Right, content, A::Right, 0);
    kept::pin(all, rightButton_.get(), A::CenterY, content, A::CenterY, 0);
    rightButtonWidth_ = kept::pinSize(all, rightButton_.get(), A::Width, isPad ? 88 : 64);
    rightButtonHeight_ = kept::pinSize(all, rightButton_.get(), A::Height, isPad ? 40 : 30);
}

QVTClassroomErrorViewTableViewCell::~QVTClassroomErrorViewTableViewCell() {
    // Let go of the layout while every view it names is still whole.
    NSLayoutConstraint::deactivateConstraints(constraints_);
}

// MARK: - Panel

// The table's data source and delegate; holds the panel by a plain pointer the panel clears.
class QVTClassroomErrorViewRows final : public UITableViewDataSource, public UITableViewDelegate {
public:
    explicit QVTClassroomErrorViewRows(QVTClassroomErrorView* owner) : owner(owner) {}
    QVTClassroomErrorView* owner;

    // Once the panel is gone the table has no sections, even if something still holds the table.
    long numberOfSectionsInTableView(UITableView&) override { return owner ? static_cast<long>(owner->numberOfSections()) : 0; }
    long numberOfRowsInSection(UITableView&, long) override { return 1; }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView&, const NSIndexPath& p) override {
        if (owner) {
            if (p.section == 0) return owner->refreshCell();
            // Without the change-line row the help row moves up.
            const long row = owner->isHideChangeRouteButton() ? p.section + 1 : p.section;
            // Here 1 means change line and 2 means help. With both shown, sections 1 and 2 map to
            // themselves; with change line hidden, section 1 becomes 2 and gives the help row.
            if (row == 1) return owner->changeRouteCell();
            if (row == 2 && !owner->isHideHelpButton()) return owner->helpCell();
        }
        // A plain empty cell covers a cleared owner or a section beyond the visible ones, so the
        // table still gets a cell.
        return std::make_shared<UITableViewCell>();
    }
    std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override {
        // The section's height less its footer: 50 - 20 = 30 on a phone, 60 - 20 = 40 on a pad.
        // Without an owner the phone size is used.
        return sectionHeight(owner && owner->pad_) - kFooterHeight;
    }
    std::optional<CGFloat> heightForFooterInSection(UITableView&, long) override { return kFooterHeight; }
    std::shared_ptr<UIView> viewForFooterInSection(UITableView&, long) override {
        auto footer = std::make_shared<UIView>();
        footer->setBackgroundColor(UIColor::clearColor());
        return footer;
    }
};

// Two steps, because wireButtons() calls shared_from_this(), which does not work while the
// constructor runs.
std::shared_ptr<QVTClassroomErrorView> QVTClassroomErrorView::loadFromNib(QVTClassRoomContextPtr context) {
    auto view = std::make_shared<QVTClassroomErrorView>(std::move(context));
    view->wireButtons();
    return view;
}

// pad_ reads the member context_, not the parameter, which has been moved from by then. This
// relies on context_ being declared before pad_. setUp() needs both.
QVTClassroomErrorView::QVTClassroomErrorView(QVTClassRoomContextPtr context)
    : context_(std::move(context)), pad_(context_ && context_->services.isPad()) {
    setUp();
}

QVTClassroomErrorView::~QVTClassroomErrorView() {
    // The table may outlive the panel and still ask its data source, so the back pointer is
    // cleared first. The constraints go next, while the views they name still exist; members are
    // destroyed only after this body.
    if (rows_) rows_->owner = nullptr;
    NSLayoutConstraint::deactivateConstraints(constraints_);
}

std::string QVTClassroomErrorView::text(std::string_view key) const {
    // Without a context the key itself is shown as the text.
    return context_ ? context_->services.text(key) : std::string(key);
}

// Makes a filled cell but wires nothing; the button gets its action in wireButtons().
std::shared_ptr<QVTClassroomErrorViewTableViewCell> QVTClassroomErrorView::makeRow(const char* icon, std::string_view textKey,
                                                                                   std::string_view buttonKey) {
    auto cell = std::make_shared<QVTClassroomErrorViewTableViewCell>(pad_);
    cell->leftImageView()->setImage(UIImage::imageNamed(icon, ImageBundle::framework()));
    cell->qvt_label()->setText(text(textKey));
    cell->rightButton()->setTitle(text(buttonKey), UIControlStateNormal);
    return cell;
}

void QVTClassroomErrorView::setUp() {
    using A = NSLayoutAttribute;
    setBackgroundColor(UIColor::clearColor());

    // Around the dialog: takes the touch and does nothing with it.
    backgroundButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    backgroundButton_->setBackgroundColor(UIColor::blackColor().colorWithAlphaComponent(0.5));
    addSubview(backgroundButton_);
    // It covers the whole panel and is added before the dialog, so it lies beneath it and gets
    // only touches that fall outside the dialog.
    backgroundButton_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(this); });

    contentView_ = std::make_shared<UIView>();
    contentView_->setBackgroundColor(UIColor::whiteColor());
    contentView_->layer()->setCornerRadius(pad_ ? 13 : 10);
    // Keeps the content inside the rounded corners.
    contentView_->setClipsToBounds(true);
    addSubview(contentView_);

    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setText(text("liveui_dialog_other_help_layout_textview_tv_title"));
    titleLabel_->setFont(UIFont::boldSystemFontOfSize(pad_ ? 18 : 16));
    titleLabel_->setTextColor(UIColor::colorWithHex(0x333333));
    titleLabel_->setTextAlignment(NSTextAlignment::Center);
    closeButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    closeButton_->setImage(UIImage::imageNamed("classroomErrorView_close", ImageBundle::framework()), UIControlStateNormal);

    tableView_ = std::make_shared<UITableView>();
    tableView_->setBackgroundColor(UIColor::clearColor());
    tableView_->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    // No scrolling is needed, since the height constraint fits all visible sections.
    tableView_->setScrollEnabled(false);
    tableView_->setAllowsSelection(false);
    contentView_->addSubview(titleLabel_);
    contentView_->addSubview(closeButton_);
    contentView_->addSubview(tableView_);

    auto* box = contentView_.get();
    // These views are placed by the constraints below; constraints made from their autoresizing
    // masks would conflict with them.
    for (UIView* v : {box, static_cast<UIView*>(titleLabel_.get()), static_cast<UIView*>(closeButton_.get()),
                      static_cast<UIView*>(tableView_.get())})
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Stores each constraint in constraints_ for the destructor and returns it, so that some can
    // also be kept by name.
    const auto pin = [this](UIView* first, A a, UIView* second, A b, CGFloat constant) {
        return kept::pin(constraints_, first, a, second, b, constant);
    };
    pin(box, A::CenterX, this, A::CenterX, 0);
    pin(box, A::CenterY, this, A::CenterY, 0);
    contentViewWidth_ = kept::pinSize(constraints_, box, A::Width, pad_ ? 360 : 300);
    pin(titleLabel_.get(), A::Top, box, A::Top, pad_ ? 24 : 16);
    pin(titleLabel_.get(), A::CenterX, box, A::CenterX, 0);
    pin(closeButton_.get(), A::Top, box, A::Top, 8);
    pin(closeButton_.get(), A::Right, box, A::Right, -8);
    kept::pinSize(constraints_, closeButton_.get(), A::Width, 30);
    kept::pinSize(constraints_, closeButton_.get(), A::Height, 30);
    const CGFloat inset = pad_ ? 40 : 20;
    tableViewLeading_ = pin(tableView_.get(), A::Leading, box, A::Leading, inset);
    // Written from the box to the table, so a positive inset leaves a margin on the right equal to
    // the left one. The table is 300 - 2 * 20 = 260 wide on a phone and 360 - 2 * 40 = 280 on a
    // pad.
    pin(box, A::Trailing, tableView_.get(), A::Trailing, inset);
    pin(tableView_.get(), A::Top, titleLabel_.get(), A::Bottom, pad_ ? 24 : 16);
    // The dialog has no height of its own: title, gaps and table height add up to it, so it
    // shrinks when a row is hidden.
    pin(box, A::Bottom, tableView_.get(), A::Bottom, 0);
    // Zero is only a start value; reloadRows() at the end of setUp() sets the real height.
    tableViewHeight_ = kept::pinSize(constraints_, tableView_.get(), A::Height, 0);

    refreshCell_ = makeRow("classroomErrorView_refresh", "liveui_large_refresh_loading",
                           "liveui_dialog_other_help_layout_textview_tv_btn_freshen");
    changeRouteCell_ = makeRow("classroomErrorView_changeline", "liveui_dialog_big_setting_layout_textview_tv_switch", "切换");
    helpCell_ = makeRow("classroomErrorView_question", "liveui_dialog_other_help_layout_textview_14",
                        "liveui_dialog_other_help_layout_textview_tv_btn_help");

    // The cells exist by now, which matters because the helper hands them out as soon as the table
    // asks.
    rows_ = std::make_shared<QVTClassroomErrorViewRows>(this);
    tableView_->setDataSource(std::static_pointer_cast<UITableViewDataSource>(rows_));
    tableView_->setDelegate(std::static_pointer_cast<UITableViewDelegate>(rows_));
    reloadRows();
}

void QVTClassroomErrorView::wireButtons() {
    // The panel owns the buttons and the buttons own these actions, so a strong reference would be
    // a cycle.
    std::weak_ptr<QVTClassroomErrorView> weak = std::static_pointer_cast<QVTClassroomErrorView>(shared_from_this());
    for (const auto& button : {refreshCell_->rightButton(), changeRouteCell_->rightButton(), helpCell_->rightButton(),
                               closeButton_, backgroundButton_}) {
        button->addTarget(
            [weak](UIControl& sender) {
                // The locked pointer keeps the panel alive through the call, even if the delegate
                // lets go of it there.
                if (auto self = weak.lock()) self->onButtonClicked(static_cast<UIButton&>(sender));
            },
            UIControlEventTouchUpInside);
    }
}

// Refresh is always there; each flag that is not set adds one, so the result runs from 1 to 3.
std::int64_t QVTClassroomErrorView::numberOfSections() const { return 1 + !hideChangeRouteButton_ + !hideHelpButton_; }

void QVTClassroomErrorView::reloadRows() {
    tableView_->reloadData();
    // Three sections on a phone need 50 * 3 = 150; a pad with one row hidden needs 60 * 2 = 120.
    tableViewHeight_->setConstant(sectionHeight(pad_) * static_cast<CGFloat>(numberOfSections()));
    setNeedsLayout();
}

void QVTClassroomErrorView::setHideChangeRouteButton(bool hide) {
    // The flag must be set before reloadRows(), which reads it for both the rows and the height.
    hideChangeRouteButton_ = hide;
    reloadRows();
}

void QVTClassroomErrorView::setHideHelpButton(bool hide) {
    hideHelpButton_ = hide;
    reloadRows();
}

void QVTClassroomErrorView::onButtonClicked(UIButton& sender) {
    auto d = delegate.lock();
    if (!d) return;
    // Buttons are told apart by address, so the cells must stay the same objects for the panel's
    // whole life.
    if (&sender == refreshCell_->rightButton().get())
        d->refreshButtonClickedInClassroomErrorView(*this);
    else if (&sender == changeRouteCell_->rightButton().get())
        d->changeRouteButtonClickedInClassroomErrorView(*this);
    else if (&sender == helpCell_->rightButton().get())
        d->helpButtonClickedInClassroomErrorView(*this);
    else if (&sender == closeButton_.get())
        d->closeButtonClickedInClassroomErrorView(*this);
    // The background matches none: a tap around the dialog is swallowed.
}

}  // namespace qvt
