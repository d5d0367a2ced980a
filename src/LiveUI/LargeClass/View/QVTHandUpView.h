#pragma once

// The large-class hand-up button. A tap raises the hand for the keep time; a second tap, the end of
// the keep time or the room's cancel lowers it. Every raise gives its delegate exactly one start and
// one finish. The keep time runs on the room's clock and belongs to its own raise: a quick re-tap is
// never ended by the old raise's timer. Main thread only.

#include "LiveUI/Context/QVTUIServices.h"
#include "Platform/UIKit/UIView.h"

#include <memory>

namespace qvt {

class UIButton;

class QVTHandUpViewDelegate {
public:
    virtual ~QVTHandUpViewDelegate() = default;
    virtual void onStartHandUp() {}
    virtual void onFinishHandUp() {}
};

class QVTHandUpView : public UIView {
public:
    static constexpr double kDefaultKeepTime = 30;
    static constexpr CGFloat kFallingSide = 44;

    explicit QVTHandUpView(const QVTUIServices& services);
    ~QVTHandUpView() override;

    std::weak_ptr<QVTHandUpViewDelegate> delegate;
    double lianMaiHandUpKeepTime = 0;

    const std::shared_ptr<UIButton>& handUpButton() const { return handUpButton_; }
    const std::shared_ptr<UIView>& fallingView() const { return fallingView_; }
    bool isHanding() const { return handing_; }
    // The keep time a raise lasts now (30 s unless a positive time is set).
    double keepTime() const { return lianMaiHandUpKeepTime > 0 ? lianMaiHandUpKeepTime : kDefaultKeepTime; }

    void handleHandButtonClick();
    void cancelHandUpAnimation();

    void layoutSubviews() override;

private:
    void finishRaise();

    ClockPtr clock_;
    ExecutorPtr executor_;
    std::shared_ptr<UIButton> handUpButton_;
    std::shared_ptr<UIView> fallingView_;
    bool handing_ = false;
    Clock::TimerId keepTimer_ = 0;
};

}  // namespace qvt
