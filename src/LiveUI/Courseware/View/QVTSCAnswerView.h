#pragma once

// The window that frames the question-bank page while a quiz runs: rounded page corners, a soft drop
// shadow it can show or hide, and every tap on the page reported to its delegate without being taken
// from the page.

#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UIView.h"

#include <memory>
#include <optional>

namespace qvt {

class UIBezierPath;

class QVTSCAnswerDelegate {
public:
    virtual ~QVTSCAnswerDelegate() = default;
    virtual void answerWebViewTapGes(UIGestureRecognizer& gesture) { (void)gesture; }
};

class QVTSCAnswerView : public UIView, public UIGestureRecognizerDelegate {
public:
    static std::shared_ptr<QVTSCAnswerView> initWithInnerView(std::shared_ptr<UIView> innerView);
    explicit QVTSCAnswerView(std::shared_ptr<UIView> innerView);
    ~QVTSCAnswerView() override;

    std::weak_ptr<QVTSCAnswerDelegate> delegate;
    // The class shown has ended (the page then reaches under a phone's curved edges); set before the
    // first frame. `bottomInset`, `leftInset` and `rightInset` are the screen's safe-area insets.
    bool isAfterClass = false;
    CGFloat bottomInset = 0, leftInset = 0, rightInset = 0;

    // The first frame lays the page out; later ones move and size only the window.
    void setFrame(const CGRect& frame) override;
    // The room moved the place the window lies on (its bar came or went): the page takes the window's
    // new size with it, so none of the page hangs outside the smaller place.
    void followFrame(const CGRect& frame);
    void showShadow(bool show);
    void answerWebViewTapAction(UIGestureRecognizer& gesture);
    bool gestureRecognizerShouldRecognizeSimultaneouslyWith(UIGestureRecognizer&, UIGestureRecognizer&) override {
        return true;
    }

    const std::shared_ptr<UIView>& innerView() const { return innerView_; }
    const std::shared_ptr<UITapGestureRecognizer>& tap() const { return tap_; }

private:
    std::shared_ptr<UIView> innerView_;
    std::shared_ptr<UITapGestureRecognizer> tap_;
    std::shared_ptr<UIBezierPath> path_;
};

}  // namespace qvt
