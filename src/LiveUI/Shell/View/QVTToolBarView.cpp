/*
 * Lays out a bar as two horizontal chains and lets its owner hide parts of it, show a score and
 * hear about refresh taps. One chain runs from the leading edge through back button, state, title,
 * time box and start time; the other runs inward from the trailing edge through details, help,
 * refresh, network picture and score. toolBarView() fixes the order of setup: the constructor
 * builds views and constraints with phone values, then the refresh action is wired, then pad
 * values replace some constants. The later setters work on the same stored constraints, so
 * neighbours move along the chain without being rebuilt.
 */
#include "LiveUI/Shell/View/QVTToolBarView.h"

#include "LiveUI/Toolkit/Category/QVTKeptConstraints.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/MASConstraint.h"

namespace qvt {

namespace {

using A = NSLayoutAttribute;

// Used for the views inside the time box. Both views must already share a parent, or the
// constraint cannot be installed.
void centreVertically(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& in) {
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->mas_makeConstraints([&](MASConstraintMaker& make) { make.centerY().equalTo(in); });
}

std::shared_ptr<UILabel> barLabel(CGFloat size, UIFontWeight weight) {
    auto label = std::make_shared<UILabel>();
    label->setFont(UIFont::systemFontOfSize(size, weight));
    label->setTextColor(UIColor::whiteColor());
    return label;
}

// The values the bar is drawn with on a phone; a pad changes some of them after loading.
constexpr CGFloat kPhoneBackLeading = 10;
constexpr CGFloat kBackWidth = 30;
constexpr CGFloat kPhoneStateAfterBack = 2;
constexpr CGFloat kTitleAfterState = 6;
constexpr CGFloat kPhoneTimeAfterTitle = 20;
constexpr CGFloat kPhoneTimeWidth = 80;
constexpr CGFloat kPhoneTimeHeight = 20;
// Negative because the constraint is written from the box to the clock: box leading = clock
// leading - 8, which puts the clock 8 points inside the box.
constexpr CGFloat kPhoneClockLeading = -8;
constexpr CGFloat kClockSide = 12;
constexpr CGFloat kPhoneDurationAfterClock = 4;
constexpr CGFloat kStartTimeAfterBox = 10;
constexpr CGFloat kTrailingGap = 10;
constexpr CGFloat kIconSide = 20;

}  // namespace

// wireActions() calls shared_from_this(), which works only once the shared_ptr exists, so it
// cannot move into the constructor. layoutForDevice() changes constraints that buildViews() has
// stored, so it must come after construction.
std::shared_ptr<QVTToolBarView> QVTToolBarView::toolBarView(bool isPad, std::shared_ptr<QVTLiveRoomManager> roomManager) {
    std::shared_ptr<QVTToolBarView> bar(new QVTToolBarView(isPad, std::move(roomManager)));
    bar->wireActions();
    bar->layoutForDevice();
    return bar;
}

QVTToolBarView::QVTToolBarView(bool isPad, std::shared_ptr<QVTLiveRoomManager> roomManager)
    : isPad_(isPad), roomManager_(std::move(roomManager)) {
    buildViews();
}

QVTToolBarView::~QVTToolBarView() {
    // Let go of the layout while every view it names is still whole.
    NSLayoutConstraint::deactivateConstraints(constraints_);
}

// Runs from the constructor, so it uses this directly and wires no actions.
void QVTToolBarView::buildViews() {
    setBackgroundColor(UIColor::colorWithWhite(0, 0.5));
    UIView* bar = this;

    backButton_ = std::make_shared<UIButton>();
    backButton_->setImage(UIImage::imageNamed("toolbar_back", ImageBundle::framework()), UIControlStateNormal);
    classStateLabel_ = barLabel(14, UIFontWeightMedium);
    classTitleLabel_ = barLabel(14, UIFontWeightMedium);
    classStartTimeLabel_ = barLabel(12, UIFontWeightRegular);
    timeView_ = std::make_shared<UIView>();
    timeView_->setBackgroundColor(UIColor::colorWithWhite(0, 0.3));
    timeImageView_ = std::make_shared<UIImageView>(UIImage::imageNamed("toolbar_clock", ImageBundle::framework()));
    durationTimeLabel_ = barLabel(12, UIFontWeightMedium);
    netQualityImgView_ = std::make_shared<UIImageView>(UIImage::imageNamed("toolbar_wifi4", ImageBundle::framework()));
    // The trailing buttons show their pictures: a bare tap area is a button nobody finds.
    const auto pictureButton = [](const char* name) {
        auto button = std::make_shared<UIButton>();
        button->setImage(UIImage::imageNamed(name, ImageBundle::framework()), UIControlStateNormal);
        return button;
    };
    detailsButton_ = pictureButton("toolbar_details");
    helpButton_ = pictureButton("toolbar_help");
    refreshBtn_ = pictureButton("toolbar_refresh");
    scoreLabel_ = barLabel(14, UIFontWeightMedium);

    // Every direct child is centred vertically here, so the chains below only have to settle
    // horizontal places and sizes.
    for (const std::shared_ptr<UIView>& v :
         std::initializer_list<std::shared_ptr<UIView>>{backButton_, classStateLabel_, classTitleLabel_, timeView_,
                                                        classStartTimeLabel_, detailsButton_, helpButton_, refreshBtn_,
                                                        netQualityImgView_, scoreLabel_}) {
        addSubview(v);
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        v->mas_makeConstraints([&](MASConstraintMaker& make) { make.centerY().equalTo(bar); });
    }
    // These two belong to the box and not to the bar, so they move with it and disappear if it is
    // hidden. They are added before being centred because the constraint needs the common parent.
    timeView_->addSubview(timeImageView_);
    timeView_->addSubview(durationTimeLabel_);
    centreVertically(timeImageView_, timeView_);
    centreVertically(durationTimeLabel_, timeView_);

    // Sets first.a = second.b + constant. To keep a gap positive, the view further towards the
    // trailing edge is passed first.
    const auto link = [this](UIView* first, A a, UIView* second, A b, CGFloat constant) {
        return kept::pin(constraints_, first, a, second, b, constant);
    };
    const auto side = [this](UIView* view, A a, CGFloat constant) {
        return kept::pinSize(constraints_, view, a, constant);
    };

    // Leading side.
    backButtonLeadingSpaceToSuperView_ = link(backButton_.get(), A::Leading, bar, A::Leading, kPhoneBackLeading);
    backButtonWidth_ = side(backButton_.get(), A::Width, kBackWidth);
    side(backButton_.get(), A::Height, kBackWidth);
    classStateLabelLeadingToBackButton_ =
        link(classStateLabel_.get(), A::Leading, backButton_.get(), A::Trailing, kPhoneStateAfterBack);
    // State and title get no width constraint and take the width of their text, so a longer state
    // pushes the title, the time box and the start time along.
    link(classTitleLabel_.get(), A::Leading, classStateLabel_.get(), A::Trailing, kTitleAfterState);
    timeViewLeadingToTitleLabel_ = link(timeView_.get(), A::Leading, classTitleLabel_.get(), A::Trailing, kPhoneTimeAfterTitle);
    // On a phone the clock fills 8 to 20 inside the box and the duration starts at 24, leaving 56
    // of the 80 points for its text. The pad values give 10 to 22, a start at 28 and 68 points of
    // 96.
    timeViewWidthConstraint_ = side(timeView_.get(), A::Width, kPhoneTimeWidth);
    timeViewHeightConstraint_ = side(timeView_.get(), A::Height, kPhoneTimeHeight);
    timeImageViewLeadingConstraint_ = link(timeView_.get(), A::Leading, timeImageView_.get(), A::Leading, kPhoneClockLeading);
    side(timeImageView_.get(), A::Width, kClockSide);
    side(timeImageView_.get(), A::Height, kClockSide);
    durationTimeLabelLeadingConstraint_ =
        link(durationTimeLabel_.get(), A::Leading, timeImageView_.get(), A::Trailing, kPhoneDurationAfterClock);
    link(classStartTimeLabel_.get(), A::Leading, timeView_.get(), A::Trailing, kStartTimeAfterBox);

    // Trailing side.
    detailTrailing_ = link(bar, A::Trailing, detailsButton_.get(), A::Trailing, kTrailingButtonSpace);
    detailsButtonWidth_ = side(detailsButton_.get(), A::Width, kTrailingButtonWidth);
    side(detailsButton_.get(), A::Height, kTrailingButtonWidth);
    // This gap belongs to the help button: it collapses with help and stays when only details is
    // hidden.
    helpTrailing_ = link(detailsButton_.get(), A::Leading, helpButton_.get(), A::Trailing, kTrailingButtonSpace);
    helpBtnWidth_ = side(helpButton_.get(), A::Width, kTrailingButtonWidth);
    side(helpButton_.get(), A::Height, kTrailingButtonWidth);
    // This gap is fixed. With details and help both collapsed to zero width and zero gap, the
    // refresh button ends 10 points from the bar's edge.
    link(helpButton_.get(), A::Leading, refreshBtn_.get(), A::Trailing, kTrailingGap);
    // The refresh button's width is not stored, since hiding that button leaves its place in the
    // chain.
    side(refreshBtn_.get(), A::Width, kTrailingButtonWidth);
    side(refreshBtn_.get(), A::Height, kTrailingButtonWidth);
    link(refreshBtn_.get(), A::Leading, netQualityImgView_.get(), A::Trailing, kTrailingGap);
    side(netQualityImgView_.get(), A::Width, kIconSide);
    side(netQualityImgView_.get(), A::Height, kIconSide);
    link(netQualityImgView_.get(), A::Leading, scoreLabel_.get(), A::Trailing, kTrailingGap);
}

// Changes only what differs on a pad; on a phone the values from buildViews() stand. Calling it
// again would hide the score label even if a score is showing.
void QVTToolBarView::layoutForDevice() {
    if (isPad_) {
        backButtonLeadingSpaceToSuperView_->setConstant(14);
        classStateLabelLeadingToBackButton_->setConstant(4);
        timeViewLeadingToTitleLabel_->setConstant(30);
        timeViewWidthConstraint_->setConstant(96);
        timeViewHeightConstraint_->setConstant(24);
        timeImageViewLeadingConstraint_->setConstant(-10);
        durationTimeLabelLeadingConstraint_->setConstant(6);
        classStateLabel_->setFont(UIFont::systemFontOfSize(18, UIFontWeightMedium));
        classTitleLabel_->setFont(UIFont::systemFontOfSize(18, UIFontWeightMedium));
        durationTimeLabel_->setFont(UIFont::systemFontOfSize(14, UIFontWeightMedium));
    }
    // Half the box height in both cases, 24 / 2 = 12 and 20 / 2 = 10, which makes the ends fully
    // round. A change to the height needs the same change here.
    timeView_->layer()->setCornerRadius(isPad_ ? 12 : 10);
    // There is no score yet; addLargeClassScore() shows the label once it gets a positive one.
    scoreLabel_->setHidden(true);
}

// Only the refresh button gets its action here. The lambda captures nothing and receives the bar
// as an argument, so it holds no reference of its own.
void QVTToolBarView::wireActions() {
    refreshBtn_->addTarget(std::static_pointer_cast<QVTToolBarView>(shared_from_this()),
                           [](QVTToolBarView& bar, UIControl& sender) { bar.refreshBtnClick(sender); },
                           UIControlEventTouchUpInside);
}

// Hides the picture but keeps width and gap, so the network picture and the score do not move.
void QVTToolBarView::setHideRefreshButton(bool hide) {
    hideRefreshButton_ = hide;
    refreshBtn_->setHidden(hide);
}

// Only the text goes; the clock and the box around it stay at their full size.
void QVTToolBarView::setHideDurationTimeLabel(bool hide) {
    hideDurationTimeLabel_ = hide;
    durationTimeLabel_->setHidden(hide);
}

// Closes the space as well as hiding the button: width and edge gap both go to zero, so help and
// everything after it slide towards the trailing edge. Showing it again restores both constants.
void QVTToolBarView::setHideDetailsButton(bool hide) {
    hideDetailsButton_ = hide;
    detailsButtonWidth_->setConstant(hide ? 0 : kTrailingButtonWidth);
    detailTrailing_->setConstant(hide ? 0 : kTrailingButtonSpace);
    // A collapsed button's picture would still draw past its zero width.
    detailsButton_->setHidden(hide);
}

// Works like the details button, but the gap it closes is the one between help and details.
void QVTToolBarView::setHideHelpButton(bool hide) {
    hideHelpButton_ = hide;
    helpBtnWidth_->setConstant(hide ? 0 : kTrailingButtonWidth);
    helpTrailing_->setConstant(hide ? 0 : kTrailingButtonSpace);
    helpButton_->setHidden(hide);
}

// The score replaces the one before and is not summed: 5 followed by 3 shows 3. Without a room
// manager the number appears with no prefix.
void QVTToolBarView::addLargeClassScore(std::int64_t score) {
    const std::string prefix = roomManager_ ? roomManager_->getLanguageForKey("liveui_large_awards") : std::string();
    scoreLabel_->setText(prefix + std::to_string(score));
    score_ = score;
    // Zero and negative scores hide the label, though its text and score_ are still updated.
    scoreLabel_->setHidden(score <= 0);
}

void QVTToolBarView::setHidden(bool hidden) {
    UIView::setHidden(hidden);
    // Written after UIView has taken the new state, and only when the value differs, so repeating
    // the same call does not set it again.
    if (observedHidden_.get() != hidden) observedHidden_.set(hidden);
}

void QVTToolBarView::refreshBtnClick(UIControl&) {
    // The delegate is held weakly, so a tap does nothing once it is gone; lock() keeps it alive
    // for the length of the call.
    if (auto delegate = toolBarDelegate_.lock()) delegate->toolBarRefreshDelegate();
}

}  // namespace qvt
