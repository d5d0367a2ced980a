#pragma once

// The six places the chat pane takes: each family and device decides which of the pane's views show,
// where they sit and how the input bar follows the on-screen keyboard.
//
//   small class, grouped, two-teacher:  pad QVTSCChatViewController_iPad, phone QVTSCChatViewController_iPhone
//   one-to-one:                         pad QVTOOChatViewController_iPad, phone QVTSCChatViewController_iPhone
//   large class (3, 4):                 pad QVTLCChatViewController_iPad, phone QVTLCChatViewController_iPhone
//   (QVTOOChatViewController_iPhone: the one-to-one phone layout, which no room makes today)

#include "LiveUI/Chat/QVTChatViewController.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UIKit/MASConstraint.h"

#include <functional>
#include <memory>
#include <vector>

namespace qvt {

// What every layout shares: the keyboard subscriptions and the floating input container of the phone
// layouts, which lives in the key window and leaves it with the pane.
class QVTChatLayoutViewController : public QVTChatViewController {
public:
    using QVTChatViewController::QVTChatViewController;
    ~QVTChatLayoutViewController() override;
    void viewDidLoad() override;
    // Subscribes to the keyboard's will-show and will-hide notices (for the pane's life).
    void addKeyboardResponed();
    static double keyBoardAnimationDurationWithKeyBoradNoit(const Notification& notification);
    static CGRect keyboardEndFrame(const Notification& notification);
    // The phone layouts' floating input container (none in the pad layouts).
    const std::shared_ptr<UIView>& inputViewContainerView();
    virtual void keyboardWillShow(const Notification& notification) { (void)notification; }
    virtual void keyboardWillHide(const Notification& notification) { (void)notification; }

protected:
    // Puts the container into the key window: left, right and bottom on the window's, 49 high.
    void addContainerToKeyWindow();
    // Adds `views` to the pane, in order (later ones in front).
    void addToPane(const std::vector<std::shared_ptr<UIView>>& views);
    // The unread bars over the list, 10 in from its right (or left) side, 32 high at the top and
    // `bottomHeight` at the bottom, at most 0.6 of its width.
    void placeUnreadBars(bool leftSide, CGFloat bottomHeight = 32);
    // Runs `changes` animated over the keyboard's duration and lays `host` out at once; for a shown
    // keyboard the list scrolls to its last row when the animation ends.
    void followKeyboard(const Notification& notification, const std::shared_ptr<UIView>& host,
                        const std::function<void()>& changes, bool scrollWhenDone);
    // The input bar's side offsets inside the floating container: the key window's safe-area inset on
    // the side the status bar's orientation puts the notch (none in other orientations).
    UIEdgeInsets containerSideInsets() const;
    std::shared_ptr<UIView> inputViewContainerView_;
    MASConstraintPtr containerBottom_;
};

// Phone small class (also grouped, two-teacher and the one-to-one phone room): title bar, list, input
// bar; while typing, the input bar moves into the floating container above the keyboard.
class QVTSCChatViewController_iPhone : public QVTChatLayoutViewController {
public:
    using QVTChatLayoutViewController::QVTChatLayoutViewController;
    void setUpUI() override;
    void keyboardWillShow(const Notification& notification) override;
    void keyboardWillHide(const Notification& notification) override;

private:
    void remakeInPane();
    MASConstraintPtr inputLeft_, inputRight_;
};

// Pad small class and one-to-one: title bar (54), list, input bar (53); the bar slides up by the
// keyboard's overlap, never past the pane's top.
class QVTSCChatViewController_iPad : public QVTChatLayoutViewController {
public:
    using QVTChatLayoutViewController::QVTChatLayoutViewController;
    void setUpUI() override;
    void keyboardWillShow(const Notification& notification) override;
    void keyboardWillHide(const Notification& notification) override;
    // How far the bar moves up for a keyboard whose top is at `keyboardTop` (window points).
    CGFloat slideFor(CGFloat keyboardTop);

protected:
    CGFloat inputHeight_ = 53;
    MASConstraintPtr inputBottom_;
};

class QVTOOChatViewController_iPad : public QVTSCChatViewController_iPad {
public:
    using QVTSCChatViewController_iPad::QVTSCChatViewController_iPad;
};

// The large-class band: online count, notice pill and the unfolding notice.
class QVTLCChatBand {
public:
    static void build(QVTChatViewController& pane, bool pad, std::shared_ptr<UIView>& band);
};

// Pad large class: band (48), notice, list, input bar (57) without the picture button; slide.
class QVTLCChatViewController_iPad : public QVTSCChatViewController_iPad {
public:
    using QVTSCChatViewController_iPad::QVTSCChatViewController_iPad;
    void setUpUI() override;
    void chatNoticeViewButtonClicked(QVTChatNoticeView& view, UIButton& button) override;
    void chatNoticeExpandedViewCloseButtonClicked(QVTChatNoticeExpandedView& view, UIButton& sender) override;
    NSAttributedString stringWithOnlineCount(std::uint64_t count) override;

private:
    std::shared_ptr<UIView> band_;
};

// Phone layouts whose input bar always lives in the floating container, shown only with the keyboard.
class QVTChatFloatingBarViewController : public QVTChatLayoutViewController {
public:
    using QVTChatLayoutViewController::QVTChatLayoutViewController;
    void keyboardWillShow(const Notification& notification) override;
    void keyboardWillHide(const Notification& notification) override;

protected:
    void placeInputInContainer();
    // The rise is measured from the main screen (large class) or the key window's bottom (one-to-one).
    bool riseFromWindow_ = false;
    bool animatedHide_ = true;
    MASConstraintPtr inputLeft_, inputRight_;
};

// Phone large class: band (35), notice, list over the whole pane; the input floats with the keyboard.
class QVTLCChatViewController_iPhone : public QVTChatFloatingBarViewController {
public:
    using QVTChatFloatingBarViewController::QVTChatFloatingBarViewController;
    void setUpUI() override;
    void chatNoticeViewButtonClicked(QVTChatNoticeView& view, UIButton& button) override;
    void chatNoticeExpandedViewCloseButtonClicked(QVTChatNoticeExpandedView& view, UIButton& sender) override;

private:
    std::shared_ptr<UIView> band_;
};

// Phone one-to-one: the list fills the pane; the input floats with the keyboard and hides at once.
class QVTOOChatViewController_iPhone : public QVTChatFloatingBarViewController {
public:
    QVTOOChatViewController_iPhone(QVTClassRoomContextPtr context);
    void setUpUI() override;
};

// The layout a room of this context makes (by host room type and idiom).
std::shared_ptr<QVTChatViewController> QVTChatLayoutForContext(const QVTClassRoomContextPtr& context);

}  // namespace qvt
