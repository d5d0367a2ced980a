#pragma once

#include "Platform/UIKit/UIView.h"

#include <memory>

namespace qvt {

class QVTLiveUISkinManager;
class UIImageView;
class UILabel;

// The name strip of a large-class tile (also the teacher's name on its own).
class QVTLCUserNameView : public UIView {
public:
    explicit QVTLCUserNameView(const QVTLiveUISkinManager* skin);
    const std::shared_ptr<UIImageView>& bgView() const { return bgView_; }
    const std::shared_ptr<UILabel>& label() const { return label_; }

private:
    std::shared_ptr<UIImageView> bgView_;
    std::shared_ptr<UILabel> label_;
};

// The leave-stage control over the student's preview tile.
class QVTLCOffLianMaiView : public UIView {
public:
    static constexpr CGFloat kButtonSide = 44;
    explicit QVTLCOffLianMaiView(const QVTLiveUISkinManager* skin);
    const std::shared_ptr<UIView>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<class UIButton>& offLineBtn() const { return offLineBtn_; }

private:
    std::shared_ptr<UIView> backgroundView_;
    std::shared_ptr<class UIButton> offLineBtn_;
};

}  // namespace qvt
