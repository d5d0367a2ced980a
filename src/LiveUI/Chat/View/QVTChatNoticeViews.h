#pragma once

// The class notice of the large-class panes (a pill with a red tip mark, and the unfolded panel), a
// one-line notice view, and the title bar with a close button of the small-class and one-to-one panes.

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UITextField.h"

#include <memory>

namespace qvt {

class QVTChatNoticeView;
class QVTChatNoticeExpandedView;
class QVTChatTopTitleView;

class QVTChatNoticeViewDelegate {
public:
    virtual ~QVTChatNoticeViewDelegate() = default;
    virtual void chatNoticeViewButtonClicked(QVTChatNoticeView& view, UIButton& button) { (void)view, (void)button; }
};

class QVTChatNoticeExpandedViewDelegate {
public:
    virtual ~QVTChatNoticeExpandedViewDelegate() = default;
    virtual void chatNoticeExpandedViewCloseButtonClicked(QVTChatNoticeExpandedView& view, UIButton& sender) {
        (void)view, (void)sender;
    }
};

class QVTChatTopTitleViewDelegate {
public:
    virtual ~QVTChatTopTitleViewDelegate() = default;
    virtual void chatTopTitleViewCloseButtonClicked(QVTChatTopTitleView& view, UIButton& button) { (void)view, (void)button; }
};

// The notice pill: a button titled "liveui_notice_text_title" and a red dot at its upper right.
class QVTChatNoticeView : public UIView {
public:
    explicit QVTChatNoticeView(const QVTClassRoomContextPtr& context);
    const std::shared_ptr<UIButton>& noticeButton() const { return noticeButton_; }
    const std::shared_ptr<UIView>& noticeTipView() const { return noticeTipView_; }
    void setDelegate(std::weak_ptr<QVTChatNoticeViewDelegate> delegate) { delegate_ = std::move(delegate); }
    void buttonClicked(UIButton& button);
    void layoutSubviews() override;

private:
    bool pad_ = false;
    std::shared_ptr<UIButton> noticeButton_;
    std::shared_ptr<UIView> noticeTipView_;
    std::weak_ptr<QVTChatNoticeViewDelegate> delegate_;
};

// The unfolded notice: a title, the notice text, the no-notice hint and a close button.
class QVTChatNoticeExpandedView : public UIView {
public:
    explicit QVTChatNoticeExpandedView(const QVTClassRoomContextPtr& context);
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UITextView>& noticeTextView() const { return noticeTextView_; }
    const std::shared_ptr<UILabel>& nonceBtn() const { return nonceBtn_; }
    const std::shared_ptr<UITextView>& nonceTextView() const { return nonceTextView_; }
    const std::shared_ptr<UIButton>& closeButton() const { return closeButton_; }
    void setDelegate(std::weak_ptr<QVTChatNoticeExpandedViewDelegate> delegate) { delegate_ = std::move(delegate); }
    void closeButtonClicked(UIButton& sender);
    // The panel's height for its notice at `width`.
    CGFloat contentHeightForWidth(CGFloat width);
    CGSize intrinsicContentSize() override;
    void layoutSubviews() override;

private:
    std::shared_ptr<UILabel> titleLabel_, nonceBtn_;
    std::shared_ptr<UITextView> noticeTextView_, nonceTextView_;
    std::shared_ptr<UIButton> closeButton_;
    std::weak_ptr<QVTChatNoticeExpandedViewDelegate> delegate_;
};

// One line of notice: "公告：" until the pane writes the notice.
class QVTNoticeView : public UIView {
public:
    explicit QVTNoticeView(const CGRect& frame = CGRectZero);
    const std::shared_ptr<UITextView>& textView() const { return textView_; }
    const std::shared_ptr<UIImageView>& backgroundImageView();
    void layoutSubviews() override;

private:
    std::shared_ptr<UITextView> textView_;
    std::shared_ptr<UIImageView> backgroundImageView_;
};

class QVTChatTopTitleView : public UIView {
public:
    explicit QVTChatTopTitleView(const QVTClassRoomContextPtr& context);
    void setDelegate(std::weak_ptr<QVTChatTopTitleViewDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UIButton>& closeButton() const { return closeButton_; }
    void closeButtonClicked(UIButton& button);
    void layoutSubviews() override;

private:
    bool pad_ = false;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIView> bottomLine_;
    std::shared_ptr<UIButton> closeButton_;
    std::weak_ptr<QVTChatTopTitleViewDelegate> delegate_;
};

}  // namespace qvt
