/*
 * Builds the whole cover in the constructor: first the views, then the constraints between them,
 * then the texts and the pad sizes. The logo, title and content hang in one chain from topBand_,
 * an invisible strip whose height is the top inset, so setTopInset moves all three by changing one
 * constant. The watermark views are tied to the bottom safe area and the background to the cover's
 * edges, so neither follows the inset. Constraints whose constants may change later are made
 * through kept::pin and kept::pinSize and stored in members, while the fixed ones are made in
 * mas_makeConstraints blocks.
 */
#include "LiveUI/Shell/View/QVTClassRoomCoverView.h"

#include "LiveUI/Toolkit/Category/QVTKeptConstraints.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/MASConstraint.h"

namespace qvt {

namespace {

using A = NSLayoutAttribute;

std::shared_ptr<UILabel> coverLabel(CGFloat size, UIFontWeight weight, UIColor colour) {
    auto label = std::make_shared<UILabel>();
    label->setFont(UIFont::systemFontOfSize(size, weight));
    label->setTextColor(colour);
    label->setTextAlignment(NSTextAlignment::Center);
    return label;
}

// What a phone shows; a pad changes the logo after loading.
constexpr CGFloat kPhoneLogoSide = 240;
// Negative, so the logo box starts above the cover's top edge. With no inset the phone box runs
// from -40 to 200, and the title starts at 210.
constexpr CGFloat kPhoneLogoTop = -40;
constexpr CGFloat kLogoToTitle = 10;
constexpr CGFloat kTitleToContent = 8;
// Kept free on both sides, so the content's width limit subtracts it twice: a cover 375 wide
// leaves at most 295.
constexpr CGFloat kContentMargin = 40;
constexpr CGFloat kWatermarkIconSide = 16;
constexpr CGFloat kWatermarkGap = 4;
constexpr CGFloat kWatermarkRowBottom = 40;
constexpr CGFloat kWaterLabelBottom = 16;

}  // namespace

// roomManager is read only during construction and no reference to it is kept, so the two texts
// taken from it do not follow a later language change by themselves.
QVTClassRoomCoverView::QVTClassRoomCoverView(bool isPad, const QVTLiveRoomManager& roomManager) {
    const auto framework = ImageBundle::framework();
    // Light on the dark cover picture.
    const UIColor grey = UIColor::colorWithHex(0x8A90A0);
    backgroundImageView_ = std::make_shared<UIImageView>(UIImage::imageNamed("classRoom_coverBackground", framework));
    // Aspect fill scales the picture until it covers the view and can overflow on one axis, hence
    // the clipping on the next line.
    backgroundImageView_->setContentMode(UIViewContentMode::ScaleAspectFill);
    backgroundImageView_->setClipsToBounds(true);
    logoImageView_ = std::make_shared<UIImageView>(UIImage::imageNamed("classRoom_coverLogo", framework));
    logoImageView_->setContentMode(UIViewContentMode::ScaleAspectFit);
    titleLabel_ = coverLabel(16, UIFontWeightMedium, UIColor::whiteColor());
    contentLabel_ = coverLabel(14, UIFontWeightRegular, UIColor::colorWithHex(0xB8BDCC));
    // Zero means no line limit, so a long text wraps within the width limit set below.
    contentLabel_->setNumberOfLines(0);
    watermarkIconImageView_ =
        std::make_shared<UIImageView>(UIImage::imageNamed("classRoom_coverView_watermark_icon", framework));
    watermarkTitle_ = coverLabel(12, UIFontWeightRegular, grey);
    rightWatermarkTitle_ = coverLabel(12, UIFontWeightRegular, grey);
    leftWaterLabel_ = coverLabel(12, UIFontWeightRegular, grey);
    rightWaterLabel_ = coverLabel(12, UIFontWeightRegular, grey);

    topBand_ = std::make_shared<UIView>();
    // A hidden view still takes part in layout, so the band can push the logo down without being
    // drawn.
    topBand_->setHidden(true);

    // The logo box reaches above the top edge by design; nothing of it shows outside the cover.
    setClipsToBounds(true);
    // A plain pointer, because shared_from_this() cannot be used until a shared_ptr owns the
    // object, which is not yet so in a constructor.
    UIView* cover = this;
    // Later subviews draw in front, so the background has to come before the logo and the texts.
    // Each view must be in the tree before it is constrained against the cover, and its
    // autoresizing mask must be off or it would add constraints that conflict with those below.
    for (const std::shared_ptr<UIView>& v : std::initializer_list<std::shared_ptr<UIView>>{
             topBand_, backgroundImageView_, logoImageView_, titleLabel_, contentLabel_, watermarkIconImageView_,
             watermarkTitle_, rightWatermarkTitle_, leftWaterLabel_, rightWaterLabel_}) {
        addSubview(v);
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    // Sets first.a = second.b + constant and returns the constraint, so the caller can keep it and
    // change the constant later.
    const auto link = [this](UIView* first, A a, UIView* second, A b, CGFloat constant) {
        return kept::pin(constraints_, first, a, second, b, constant);
    };
    const auto side = [this](UIView* view, A a, CGFloat constant) {
        return kept::pinSize(constraints_, view, a, constant);
    };
    backgroundImageView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(cover); });

    // Only the horizontal centre is fixed here. Size and top go through the stored constraints
    // because the pad branch below changes them.
    logoImageView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.centerX().equalTo(cover); });
    logoViewWidthConstraint_ = side(logoImageView_.get(), A::Width, kPhoneLogoSide);
    logoViewHeightConstraint_ = side(logoImageView_.get(), A::Height, kPhoneLogoSide);
    link(topBand_.get(), A::Top, cover, A::Top, 0);
    link(topBand_.get(), A::Left, cover, A::Left, 0);
    side(topBand_.get(), A::Width, 0);
    topBandHeight_ = side(topBand_.get(), A::Height, 0);
    // The logo's top is the inset plus this constant: with an inset of 44 on a phone the box
    // starts at 4.
    logoViewTopConstraint_ = link(logoImageView_.get(), A::Top, topBand_.get(), A::Bottom, kPhoneLogoTop);

    titleLabel_->mas_makeConstraints([&](MASConstraintMaker& make) { make.centerX().equalTo(cover); });
    logoViewToTitleLabelSpaceConstraint_ =
        link(titleLabel_.get(), A::Top, logoImageView_.get(), A::Bottom, kLogoToTitle);
    // The width is a limit and not a fixed value, so a short text keeps its natural width and
    // stays centred.
    contentLabel_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.centerX().equalTo(cover);
        make.width().lessThanOrEqualTo(cover).offset(-2 * kContentMargin);
    });
    titleLabelBottomConstraint_ = link(contentLabel_.get(), A::Top, titleLabel_.get(), A::Bottom, kTitleToContent);

    // The middle title anchors the row: the icon and the right title attach to its sides. It is
    // therefore this title that sits on the centre line, not the row as a whole.
    watermarkTitle_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.centerX().equalTo(cover);
        make.bottom().equalTo(cover->mas_safeAreaLayoutGuideBottom()).offset(-kWatermarkRowBottom);
    });
    watermarkIconImageView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.size().equalTo(CGSizeMake(kWatermarkIconSide, kWatermarkIconSide));
        make.centerY().equalTo(watermarkTitle_);
        make.right().equalTo(watermarkTitle_->mas_left()).offset(-kWatermarkGap);
    });
    rightWatermarkTitle_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.centerY().equalTo(watermarkTitle_);
        make.left().equalTo(watermarkTitle_->mas_right()).offset(kWatermarkGap);
    });
    // The two lower labels meet at the centre line with 8 points between them, 4 on each side, so
    // the length of one text does not move the other.
    leftWaterLabel_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(cover->mas_centerX()).offset(-kWatermarkGap);
        make.bottom().equalTo(cover->mas_safeAreaLayoutGuideBottom()).offset(-kWaterLabelBottom);
    });
    rightWaterLabel_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(cover->mas_centerX()).offset(kWatermarkGap);
        make.bottom().equalTo(cover->mas_safeAreaLayoutGuideBottom()).offset(-kWaterLabelBottom);
    });

    // As loaded from the interface file.
    leftWaterLabel_->setText(roomManager.getLanguageForKey("Lumora"));
    rightWaterLabel_->setText(roomManager.getLanguageForKey("liveui_layout_class_wait_loading_textview_tv_water_wait_text"));
    // Only constants change, so the constraints and the chain below the logo stay as they are. The
    // pad box runs from -100 to 260 at zero inset, which puts the title at 270.
    if (isPad) {
        logoViewWidthConstraint_->setConstant(360);
        logoViewHeightConstraint_->setConstant(360);
        logoViewTopConstraint_->setConstant(-100);
    }
}

void QVTClassRoomCoverView::setTopInset(CGFloat inset) {
    // The band starts at height 0, so a first call with 0 also returns here without asking for a
    // layout pass.
    if (topBandHeight_->constant() == inset) return;
    topBandHeight_->setConstant(inset);
    setNeedsLayout();
}

// The band's height constraint is the only place the inset is stored.
CGFloat QVTClassRoomCoverView::topInset() const { return topBandHeight_->constant(); }

QVTClassRoomCoverView::~QVTClassRoomCoverView() {
    // Let go of the layout while every view it names is still whole.
    NSLayoutConstraint::deactivateConstraints(constraints_);
}

}  // namespace qvt
