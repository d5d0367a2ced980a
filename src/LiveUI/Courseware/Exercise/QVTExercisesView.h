#pragma once

// A one-line banner for an in-class exercise answered on paper: a prompt, an optional countdown, a
// button that starts the photo upload and an optional close button, on a dark translucent strip.
// The pane offers it to host screens; the pane itself shows exercises in its exercise web views.
// Main thread only.

#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIView.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qvt {

class QVTWebView;

class QVTExercisesViewDelegate {
public:
    virtual ~QVTExercisesViewDelegate() = default;
    virtual void QVTExercisesViewDelegateOpenCamera() {}
};

class QVTExercisesView : public UIView {
public:
    static constexpr std::string_view kUploadPrompt = "老师发起了随堂练习，请上传答案";
    static constexpr std::string_view kAnsweringPrompt = "答题结束后将显示答案和解析";

    // Made through initWithFrame (the buttons reach the banner weakly).
    static std::shared_ptr<QVTExercisesView> initWithFrame(const CGRect& frame);
    explicit QVTExercisesView(const CGRect& frame);

    std::weak_ptr<QVTExercisesViewDelegate> delegate;

    // The upload-prompt state (the text is not shown).
    void setDesTitle(const std::string& title);
    // The answering state with the countdown text "(seconds)" and the close button.
    void setTimeDuration(std::int64_t seconds);

    void cameraBtnClick();
    void closeBtnClick();

    const std::shared_ptr<UILabel>& descLabel() const { return descLabel_; }
    const std::shared_ptr<UILabel>& timeLabel() const { return timeLabel_; }
    const std::shared_ptr<UIButton>& cameraBtn() const { return cameraBtn_; }
    const std::shared_ptr<UIButton>& closeBtn() const { return closeBtn_; }

private:
    std::shared_ptr<UILabel> descLabel_, timeLabel_;
    std::shared_ptr<UIButton> cameraBtn_, closeBtn_;
};

// An empty container for an exercise web view; script messages to it are ignored.
class QVTExercisesAlertView : public UIView {
public:
    using UIView::UIView;
    std::shared_ptr<QVTWebView> webView;
};

}  // namespace qvt
