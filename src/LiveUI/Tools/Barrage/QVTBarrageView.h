#pragma once

// The barrage settings panel: a dimmed screen with a card of three rows (opacity slider, display area,
// text size), a close button and a reset button. Its choices go to its delegate only; it never writes
// the settings itself. Main queue only; make it with std::make_shared and call build().

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "LiveUI/Tools/Barrage/QVTBarrageSettingModel.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIView.h"

#include <array>
#include <cstdint>
#include <memory>

namespace qvt {

class QVTSlider;

// A segment of the area and size rows: image and title, dark when selected.
class QVTBarrageButton : public UIButton {
public:
    static std::shared_ptr<QVTBarrageButton> createTitle(const std::string& title, const std::string& norImg,
                                                         const UIColor& norTextColor, const std::string& highLightImgName,
                                                         const UIColor& highLightTextColor, bool select);
    void setSelected(bool selected) override;
    const std::shared_ptr<UIImageView>& imgView() const { return imgView_; }
    const std::shared_ptr<UILabel>& titleLable() const { return titleLable_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<UIImageView> imgView_;
    std::shared_ptr<UILabel> titleLable_;
    std::shared_ptr<UIImage> norImg_, highImg_;
    UIColor norTextColor_ = UIColor::whiteColor(), hightTextColor_ = UIColor::whiteColor();
    bool centred_ = false;
};

class QVTBarrageViewDelegate {
public:
    virtual ~QVTBarrageViewDelegate() = default;
    virtual void QVTBarrageViewDelegateClose() {}
    virtual void QVTBarrageViewDelegateSetAlpha(double alpha) { (void)alpha; }
    virtual void QVTBarrageViewDelegateSetArea(std::int64_t area) { (void)area; }
    virtual void QVTBarrageViewDelegateSetFont(std::int32_t font) { (void)font; }
};

class QVTBarrageView : public UIView {
public:
    QVTBarrageView(QVTClassRoomContextPtr context, const CGRect& frame);
    void build();

    std::weak_ptr<QVTBarrageViewDelegate> delegate;

    // Shows the given settings.
    void loadCache(const QVTBarrageSettingModel::Values& settings);
    // Tags 1 to 3 are the area buttons, 4 to 6 the size buttons.
    void barrageBtnClick(QVTBarrageButton& button);
    void slideClick();
    void resetSetting();
    void closeBtnClick();

    const std::shared_ptr<UIView>& backView() const { return backView_; }
    const std::shared_ptr<QVTSlider>& slider() const { return slider_; }
    const std::shared_ptr<UILabel>& alphaValueLabel() const { return alphaValueLabel_; }
    // The segment with tag 1 to 6.
    std::shared_ptr<QVTBarrageButton> button(long tag) const;
    QVTBarrageButton* areaSelectButton() const { return areaSelect_; }
    QVTBarrageButton* fontSelectButton() const { return fontSelect_; }
    const std::array<std::shared_ptr<UIView>, 4>& lines() const { return lines_; }
    const std::shared_ptr<UIButton>& closeBtn() const { return closeBtn_; }
    const std::shared_ptr<UIButton>& defaultSettingBtn() const { return defaultSettingBtn_; }

    void layoutSubviews() override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;

private:
    QVTClassRoomContextPtr context_;
    std::shared_ptr<UIView> backView_, areaView_, fontView_;
    std::shared_ptr<UILabel> titleLabel_, alphaLabel_, areaLabel_, fontLabel_, alphaValueLabel_;
    std::shared_ptr<QVTSlider> slider_;
    std::array<std::shared_ptr<QVTBarrageButton>, 6> buttons_;
    std::array<std::shared_ptr<UIView>, 4> lines_;
    std::shared_ptr<UIButton> closeBtn_, defaultSettingBtn_;
    QVTBarrageButton* areaSelect_ = nullptr;
    QVTBarrageButton* fontSelect_ = nullptr;
};

}  // namespace qvt
