/*
 * Builds two views that lie over a large-class tile: a strip with a name on a background picture,
 * and a dimmed layer with a button in its middle. The constructors only set up pictures and
 * constraints; the name, the visibility and the button's action are left to the owner, which
 * reaches the parts through the accessors. The skin may be null and is not kept after
 * construction.
 */
#include "LiveUI/LargeClass/View/QVTLCUserNameView.h"

#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"

namespace qvt {

QVTLCUserNameView::QVTLCUserNameView(const QVTLiveUISkinManager* skin) {
    const auto& video = skin ? skin->videoContext() : nullptr;
    bgView_ = std::make_shared<UIImageView>(skin ? skin->qvtSkinImage(video ? video->videoNameBackground : nullptr, "lc_nameBack")
                                                 : nullptr);
    label_ = std::make_shared<UILabel>();
    label_->setFont(UIFont::systemFontOfSize(13));
    label_->setTextColor(UIColor::whiteColor());
    label_->setTextAlignment(NSTextAlignment::Left);
    addSubview(bgView_);
    addSubview(label_);
    bgView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(this); });
    // The width is 7 less than the strip's to match the left inset: in a strip of 100 the label
    // runs from 7 to 100.
    label_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().height().equalTo(this);
        make.left().equalTo(this).offset(7);
        make.width().equalTo(this).offset(-7);
    });
}

QVTLCOffLianMaiView::QVTLCOffLianMaiView(const QVTLiveUISkinManager* skin) {
    setBackgroundColor(UIColor::clearColor());
    backgroundView_ = std::make_shared<UIView>();
    backgroundView_->setBackgroundColor(UIColor::blackColor());
    // The alpha is set on this separate view, since on the parent it would fade the button too.
    backgroundView_->setAlpha(0.5);
    offLineBtn_ = std::make_shared<UIButton>();
    const auto& video = skin ? skin->videoContext() : nullptr;
    if (skin) offLineBtn_->setImage(skin->qvtSkinImage(video ? video->offLianMaiImage : nullptr, "lc_offLianMai"), UIControlStateNormal);
    addSubview(backgroundView_);
    addSubview(offLineBtn_);
    backgroundView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(this); });
    offLineBtn_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.width().height().equalTo(kButtonSide);
        make.center().equalTo(this);
    });
}

}  // namespace qvt
