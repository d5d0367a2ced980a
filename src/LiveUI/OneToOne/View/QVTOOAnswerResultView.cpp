/*
 * Shows a quiz result as a small card in the middle of a given view and takes it away after
 * kShowTime. showResultViewInSuperView makes the card, attaches it and schedules its removal. The
 * card sits in a holder view that carries the shadow, and removing the holder removes both.
 * Contents are set once from the model in the constructor, while attachTo builds the view tree and
 * constraints.
 */
#include "LiveUI/OneToOne/View/QVTOOAnswerResultView.h"

#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "Platform/Graphics/NSAttributedString.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIBezierPath.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"

namespace qvt {

namespace {

// The length of UTF-8 text in UTF-16 units (the unit attributed-text ranges count in).
std::size_t utf16Length(const std::string& text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the character, so the text must be valid UTF-8. A
        // four-byte character, such as an emoji, takes two UTF-16 units; shorter ones take one.
        const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        n += len == 4 ? 2 : 1;
        i += len;
    }
    return n;
}

}  // namespace

std::shared_ptr<QVTOOAnswerResultView> QVTOOAnswerResultView::showResultViewInSuperView(
    const std::shared_ptr<UIView>& superView, const std::shared_ptr<QVTOOAnswerResultModel>& model,
    const QVTUIServices& services) {
    // Null tells the caller that no card was made.
    if (!superView || !model || model->resultState() == QVTOOAnswerResultModel::None) return nullptr;
    auto card = std::make_shared<QVTOOAnswerResultView>(model, services);
    // Attaching can't happen in the constructor, because shared_from_this needs a shared pointer
    // that already owns the card.
    card->attachTo(superView);
    if (services.clock && services.mainExecutor) {
        // The weak pointer keeps the timer from holding the view alive if it has gone earlier.
        // Without a clock or an executor no removal is scheduled.
        std::weak_ptr<UIView> holder = card->holder();
        // Each card leaves on its own three seconds later.
        services.clock->schedule(services.clock->now() + kShowTime, services.mainExecutor, [holder] {
            if (auto h = holder.lock()) h->removeFromSuperview();
        });
    }
    return card;
}

QVTOOAnswerResultView::QVTOOAnswerResultView(std::shared_ptr<QVTOOAnswerResultModel> model, const QVTUIServices& services)
    : model_(std::move(model)) {
    setBackgroundColor(UIColor::whiteColor());
    layer()->setCornerRadius(8);
    // Clipping rounds the corners but would also cut off a shadow on this layer, which is why the
    // shadow is put on the holder.
    setClipsToBounds(true);
    content_ = std::make_shared<UIView>();
    content_->setBackgroundColor(UIColor::whiteColor());
    flag_ = std::make_shared<UIImageView>();
    flag_->layer()->setCornerRadius(16);
    flag_->setClipsToBounds(true);
    if (services.skinManager)
        flag_->setImage(services.skinManager->loadLocalBundleImage(
            model_->resultState() == QVTOOAnswerResultModel::Right ? "oo_answerresult_right" : "oo_answerresult_wrong"));
    desc_ = std::make_shared<UILabel>();
    desc_->setTextColor(UIColor::blackColor());
    desc_->setFont(UIFont::systemFontOfSize(16));
    desc_->setTextAlignment(NSTextAlignment::Left);
    desc_->setText(model_->resultDesc());
    answer_ = std::make_shared<UILabel>();
    answer_->setTextColor(UIColor::colorWithHex(0x666666));
    answer_->setFont(UIFont::systemFontOfSize(13));
    answer_->setTextAlignment(NSTextAlignment::Left);
    // The official answer is shown only after a wrong one; otherwise this label stays empty.
    if (model_->resultState() == QVTOOAnswerResultModel::Wrong) {
        const std::string prefix = "正确答案: ";
        NSTextAttributes base;
        base.font = UIFont::systemFontOfSize(13);
        base.foregroundColor = UIColor::colorWithHex(0x666666);
        NSMutableAttributedString text(NSAttributedString(prefix + model_->rightAnswer(), base));
        NSTextAttributes blue;
        blue.foregroundColor = UIColor::colorWithHex(0x5FA2EE);
        // The range counts UTF-16 units, not bytes: the prefix is 14 bytes but 6 units, so the
        // blue starts at 6. Only the colour is added, and the font from the base attributes stays.
        text.addAttributes(blue, NSMakeRange(utf16Length(prefix), utf16Length(model_->rightAnswer())));
        answer_->setAttributedText(text);
    }
}

void QVTOOAnswerResultView::attachTo(const std::shared_ptr<UIView>& superView) {
    auto holder = std::make_shared<UIView>();
    holder_ = holder;
    holder->addSubview(shared_from_this());
    superView->addSubview(holder);
    // Views must share a parent chain before constraints can join them, so the whole tree is built
    // first.
    addSubview(content_);
    content_->addSubview(flag_);
    content_->addSubview(desc_);
    content_->addSubview(answer_);
    holder->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.center().equalTo(superView);
        make.width().equalTo(kWidth);
        make.height().equalTo(kHeight);
    });
    mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(holder); });
    // The content has no size of its own. The flag fixes its top and leading edges, the
    // description its right and the answer its bottom, so picture and text are centred as one
    // block.
    content_->mas_makeConstraints([&](MASConstraintMaker& make) { make.center().equalTo(this); });
    flag_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().leading().equalTo(content_);
        make.width().height().equalTo(32);
    });
    desc_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.centerY().equalTo(flag_);
        make.left().equalTo(flag_->mas_right()).offset(5);
        make.right().equalTo(content_);
    });
    answer_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().right().equalTo(desc_);
        make.top().equalTo(desc_->mas_bottom()).offset(8);
        make.bottom().equalTo(content_);
    });
    auto l = holder->layer();
    l->setShadowColor(UIColor::colorWithHex(0x5A5A5A));
    l->setShadowOffset(CGSizeMake(2, 3));
    l->setShadowOpacity(0.3);
    l->setShadowRadius(8);
    // The shadow outline bows out on all four sides. A control point 10 outside an edge pulls the
    // middle of the curve out by half of that: at the top, 0.5 × -10 = -5.
    UIBezierPath path;
    path.moveToPoint(CGPointZero);
    path.addQuadCurveToPoint(CGPointMake(kWidth, 0), CGPointMake(kWidth / 2, -10));
    path.addQuadCurveToPoint(CGPointMake(kWidth, kHeight), CGPointMake(kWidth + 10, kHeight / 2));
    path.addQuadCurveToPoint(CGPointMake(0, kHeight), CGPointMake(kWidth / 2, kHeight + 10));
    path.addQuadCurveToPoint(CGPointZero, CGPointMake(-10, kHeight / 2));
    l->setShadowPath(path);
}

}  // namespace qvt
