#pragma once

// The white result card shown centred over a view for three seconds: a flag, the sentence and, for a
// wrong answer, the official answer in blue.

#include "LiveUI/Context/QVTUIServices.h"
#include "LiveUI/OneToOne/Model/QVTOOAnswerResultModel.h"
#include "Platform/UIKit/UIView.h"

#include <memory>

namespace qvt {

class UIImageView;
class UILabel;

class QVTOOAnswerResultView : public UIView {
public:
    static constexpr TimeInterval kShowTime = 3;
    static constexpr CGFloat kWidth = 360, kHeight = 180;

    // Nothing for a model with nothing to show; otherwise the card, removed after three seconds.
    static std::shared_ptr<QVTOOAnswerResultView> showResultViewInSuperView(
        const std::shared_ptr<UIView>& superView, const std::shared_ptr<QVTOOAnswerResultModel>& model,
        const QVTUIServices& services);

    QVTOOAnswerResultView(std::shared_ptr<QVTOOAnswerResultModel> model, const QVTUIServices& services);
    // Puts the card into a new holder added to `superView` and lays them out.
    void attachTo(const std::shared_ptr<UIView>& superView);

    const std::shared_ptr<QVTOOAnswerResultModel>& resultModel() const { return model_; }
    // The holder the card sits in (its superview holds it; the card does not).
    std::shared_ptr<UIView> holder() const { return holder_.lock(); }
    const std::shared_ptr<UIView>& resultContentView() const { return content_; }
    const std::shared_ptr<UIImageView>& flagImageView() const { return flag_; }
    const std::shared_ptr<UILabel>& resultDescLabel() const { return desc_; }
    const std::shared_ptr<UILabel>& rightAnswerLabel() const { return answer_; }

private:
    std::shared_ptr<QVTOOAnswerResultModel> model_;
    std::weak_ptr<UIView> holder_;
    std::shared_ptr<UIView> content_;
    std::shared_ptr<UIImageView> flag_;
    std::shared_ptr<UILabel> desc_, answer_;
};

}  // namespace qvt
