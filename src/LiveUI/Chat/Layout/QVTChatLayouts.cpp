#include "LiveUI/Chat/Layout/QVTChatLayouts.h"

#include "LiveUI/Chat/QVTChatLog.h"
#include "LiveUI/Context/QVTClassInfo.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UIWindow.h"

#include <algorithm>

namespace qvt {
namespace {

double number(const boost::json::value* v) {
    if (!v) return 0;
    if (v->is_double()) return v->get_double();
    if (v->is_int64()) return static_cast<double>(v->get_int64());
    if (v->is_uint64()) return static_cast<double>(v->get_uint64());
    return 0;
}

CGRect windowFrameOf(const std::shared_ptr<UIView>& view) {
    return view ? view->convertRectToView(view->bounds(), nullptr) : CGRectZero;
}

bool ended(const QVTClassRoomContextPtr& context) { return context && context->classInfo && context->classInfo->classStatus == QVTHostClassStatusEnded; }

}  // namespace

// ---- Shared ----

QVTChatLayoutViewController::~QVTChatLayoutViewController() {
    // The container lives in the key window, not in the pane: it goes with the pane.
    if (inputViewContainerView_) inputViewContainerView_->removeFromSuperview();
}

void QVTChatLayoutViewController::viewDidLoad() {
    QVTChatViewController::viewDidLoad();
    addKeyboardResponed();
}

void QVTChatLayoutViewController::addKeyboardResponed() {
    auto self = std::static_pointer_cast<QVTChatLayoutViewController>(shared_from_this());
    auto& center = context()->services.systemNotices();
    center.addObserver(self, std::string(UIKeyboardWillShowNotification), [](QVTChatLayoutViewController& pane, const Notification& n) {
        CHAT_LOG(pane.context().get(), "键盘弹出");
        pane.keyboardWillShow(n);
    });
    center.addObserver(self, std::string(UIKeyboardWillHideNotification), [](QVTChatLayoutViewController& pane, const Notification& n) {
        CHAT_LOG(pane.context().get(), "键盘收回");
        pane.keyboardWillHide(n);
    });
}

double QVTChatLayoutViewController::keyBoardAnimationDurationWithKeyBoradNoit(const Notification& n) {
    const double d = number(n.userInfo.if_contains(UIKeyboardAnimationDurationUserInfoKey));
    return std::isfinite(d) && d >= 0 ? d : 0;
}

CGRect QVTChatLayoutViewController::keyboardEndFrame(const Notification& n) {
    const auto* f = n.userInfo.if_contains(UIKeyboardFrameEndUserInfoKey);
    if (!f || !f->is_object()) return CGRectZero;
    const auto& o = f->get_object();
    return {{number(o.if_contains("x")), number(o.if_contains("y"))}, {number(o.if_contains("width")), number(o.if_contains("height"))}};
}

const std::shared_ptr<UIView>& QVTChatLayoutViewController::inputViewContainerView() {
    if (!inputViewContainerView_) {
        inputViewContainerView_ = std::make_shared<UIView>();
        inputViewContainerView_->setBackgroundColor(UIColor::colorWithHex(0x3B3F52));
        inputViewContainerView_->setHidden(true);
    }
    return inputViewContainerView_;
}

void QVTChatLayoutViewController::addContainerToKeyWindow() {
    auto window = context()->services.application->keyWindow();
    auto container = inputViewContainerView();
    if (!window) return;
    window->addSubview(container);
    container->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().right().equalTo(window);
        containerBottom_ = make.bottom().equalTo(window);
        make.height().equalTo(49);
    });
}

void QVTChatLayoutViewController::addToPane(const std::vector<std::shared_ptr<UIView>>& views) {
    auto pane = view();
    for (const auto& v : views) pane->addSubview(v);
}

void QVTChatLayoutViewController::placeUnreadBars(bool leftSide, CGFloat bottomHeight) {
    auto list = chatTableView();
    for (const auto& bar : {topUnReadView(), bottomUnReadView()}) {
        const bool top = bar == topUnReadView();
        bar->mas_makeConstraints([&](MASConstraintMaker& make) {
            if (leftSide) make.left().equalTo(list).offset(10);
            else make.right().equalTo(list).offset(-10);
            make.width().lessThanOrEqualTo(list).multipliedBy(0.6);
            make.height().equalTo(top ? 32 : bottomHeight);
            if (top) make.top().equalTo(list).offset(10);
            else make.bottom().equalTo(list).offset(-10);
        });
    }
}

void QVTChatLayoutViewController::followKeyboard(const Notification& n, const std::shared_ptr<UIView>& host,
                                                 const std::function<void()>& changes, bool scrollWhenDone) {
    std::weak_ptr<QVTChatViewController> weak = std::static_pointer_cast<QVTChatViewController>(shared_from_this());
    std::function<void(bool)> done;
    if (scrollWhenDone) {
        done = [weak](bool) {
            if (auto self = weak.lock()) self->chatTableViewTool()->scrollTableViewToBottom();
        };
    }
    UIView::animateWithDuration(
        keyBoardAnimationDurationWithKeyBoradNoit(n),
        [&] {
            changes();
            if (host) host->layoutIfNeeded();
        },
        std::move(done));
    if (host) host->layoutIfNeeded();
}

UIEdgeInsets QVTChatLayoutViewController::containerSideInsets() const {
    auto& app = *context()->services.application;
    auto window = app.keyWindow();
    const UIEdgeInsets safe = window ? window->safeAreaInsets() : UIEdgeInsets{};
    UIEdgeInsets sides{};
    if (app.statusBarOrientation() == UIInterfaceOrientation::LandscapeRight) sides.left = safe.left;
    if (app.statusBarOrientation() == UIInterfaceOrientation::LandscapeLeft) sides.right = safe.right;
    return sides;
}

// ---- Phone small class ----

void QVTSCChatViewController_iPhone::setUpUI() {
    QVTChatViewController::setUpUI();
    auto pane = view();
    chatInputView()->setShowPictureButton(true);
    addToPane({topTitleView(), chatTableView(), chatInputView(), topUnReadView(), bottomUnReadView()});
    addContainerToKeyWindow();
    topTitleView()->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().left().right().equalTo(pane);
        make.height().equalTo(49);
    });
    remakeInPane();
    placeUnreadBars(false, 25);
}

void QVTSCChatViewController_iPhone::remakeInPane() {
    auto pane = view();
    auto input = chatInputView();
    input->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.left().right().bottom().equalTo(pane);
        make.height().equalTo(49);
    });
    chatTableView()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(topTitleView()->mas_bottom());
        make.left().right().equalTo(pane);
        make.bottom().equalTo(input->mas_top());
    });
}

void QVTSCChatViewController_iPhone::keyboardWillShow(const Notification& n) {
    auto input = chatInputView();
    auto container = inputViewContainerView();
    auto host = container->superview();
    if (!input->textView()->isFirstResponder() || !host) return;
    host->bringSubviewToFront(container.get());
    const CGRect kb = keyboardEndFrame(n);
    const CGFloat rise = context()->services.screen->bounds().size.height - kb.origin.y;
    if (input->superviewPtr() == container.get()) {
        // Another keyboard while typing: only the container follows, at once.
        if (containerBottom_) containerBottom_->setOffset(-rise);
        host->layoutIfNeeded();
        return;
    }
    input->removeFromSuperview();
    container->addSubview(input);
    input->textView()->becomeFirstResponder();
    const UIEdgeInsets sides = containerSideInsets();
    input->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.top().bottom().equalTo(container);
        // In every orientation the bar spans the container (without sides it would have no width).
        make.left().equalTo(container).offset(sides.left);
        make.right().equalTo(container).offset(-sides.right);
    });
    auto pane = view();
    auto window = context()->services.application->keyWindow();
    followKeyboard(n, host, [&] {
        container->setHidden(false);
        if (containerBottom_) containerBottom_->setOffset(-rise);
        const CGFloat windowHeight = window ? window->bounds().size.height : 0;
        const CGFloat gap = windowHeight - windowFrameOf(pane).maxY();
        chatTableView()->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.top().equalTo(topTitleView()->mas_bottom());
            make.left().right().equalTo(pane);
            make.bottom().equalTo(pane).offset(gap - kb.size.height - 49);
        });
    }, true);
}

void QVTSCChatViewController_iPhone::keyboardWillHide(const Notification& n) {
    auto input = chatInputView();
    auto pane = view();
    if (input->superviewPtr() == pane.get()) return;
    input->removeFromSuperview();
    pane->addSubview(input);
    remakeInPane();
    auto container = inputViewContainerView();
    followKeyboard(n, container->superview(), [&] {
        container->setHidden(true);
        if (containerBottom_) containerBottom_->setOffset(0);
    }, false);
    pane->layoutIfNeeded();
}

// ---- Pad small class and one-to-one ----

void QVTSCChatViewController_iPad::setUpUI() {
    QVTChatViewController::setUpUI();
    auto pane = view();
    auto input = chatInputView();
    input->setShowPictureButton(true);
    addToPane({topTitleView(), chatTableView(), input, topUnReadView(), bottomUnReadView()});
    topTitleView()->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().left().right().equalTo(pane);
        make.height().equalTo(54);
    });
    input->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().right().equalTo(pane);
        inputBottom_ = make.bottom().equalTo(pane);
        make.height().equalTo(inputHeight_);
    });
    chatTableView()->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(topTitleView()->mas_bottom());
        make.left().right().equalTo(pane);
        make.bottom().equalTo(input->mas_top());
    });
    placeUnreadBars(false);
}

CGFloat QVTSCChatViewController_iPad::slideFor(CGFloat keyboardTop) {
    auto pane = view();
    const CGRect frame = windowFrameOf(pane);
    const CGFloat overlap = frame.maxY() - keyboardTop;
    // Never below the pane's bottom, never above its top.
    return std::clamp<CGFloat>(overlap, 0, std::max<CGFloat>(0, frame.size.height - inputHeight_));
}

void QVTSCChatViewController_iPad::keyboardWillShow(const Notification& n) {
    auto input = chatInputView();
    auto host = input->superview();
    if (!input->textView()->isFirstResponder() || !host) return;
    const CGFloat slide = slideFor(keyboardEndFrame(n).origin.y);
    followKeyboard(n, host, [&] {
        if (inputBottom_) inputBottom_->setOffset(-slide);
    }, true);
}

void QVTSCChatViewController_iPad::keyboardWillHide(const Notification& n) {
    auto input = chatInputView();
    auto host = input->superview();
    if (!host) return;
    followKeyboard(n, host, [&] {
        if (inputBottom_) inputBottom_->setOffset(0);
    }, false);
}

// ---- Large-class band ----

void QVTLCChatBand::build(QVTChatViewController& pane, bool pad, std::shared_ptr<UIView>& band) {
    auto root = pane.view();
    band = std::make_shared<UIView>();
    const UIColor bandColor = pad ? UIColor::colorWithHex(0x4F546E, 0.4) : UIColor::colorWithHex(0x4D526C);
    band->setBackgroundColor(bandColor);
    auto hairline = std::make_shared<UIView>();
    hairline->setBackgroundColor(bandColor);
    auto label = pane.onlineNumLabel();
    auto pill = pane.chatNoticeView();
    auto expanded = pane.chatNoticeExpandedView();
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{band, hairline, label, pill, expanded}) root->addSubview(v);
    const CGFloat bandH = pad ? 48 : 35;
    band->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().top().right().equalTo(root);
        make.height().equalTo(bandH);
    });
    hairline->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().right().equalTo(band);
        make.top().equalTo(band->mas_bottom());
        make.height().equalTo(0.5);
    });
    label->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().right().equalTo(root);
        make.left().equalTo(root).offset(pad ? 16 : 11);
        make.height().equalTo(bandH);
    });
    const bool classEnded = ended(pane.context());
    pill->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.centerY().equalTo(label);
        make.right().equalTo(root).offset(pad ? -16 : -12);
        make.width().equalTo(pad ? 54 : 40);
        make.height().equalTo(pad ? 30 : 20);
    });
    pill->setClipsToBounds(true);
    pill->layer()->setCornerRadius(pad ? (classEnded ? 10 : 15) : 10);
    pill->noticeTipView()->setHidden(true);
    expanded->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(label->mas_bottom());
        make.left().right().equalTo(root);
        make.height().equalTo(0);
    });
    if (classEnded) label->setText(std::string());
}

void QVTLCChatViewController_iPad::setUpUI() {
    QVTChatViewController::setUpUI();
    inputHeight_ = 57;
    auto pane = view();
    auto input = chatInputView();
    input->setShowPictureButton(false);
    QVTLCChatBand::build(*this, true, band_);
    addToPane({chatTableView(), input, topUnReadView(), bottomUnReadView()});
    input->setBackgroundColor(UIColor::colorWithHex(0x3B3F52));
    input->backgroundImageView()->setHidden(true);
    input->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().right().equalTo(pane);
        inputBottom_ = make.bottom().equalTo(pane);
        make.height().equalTo(57);
    });
    chatTableView()->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(chatNoticeExpandedView()->mas_bottom());
        make.left().right().equalTo(pane);
        make.bottom().equalTo(pane).offset(-57);
    });
    placeUnreadBars(false);
}

namespace {

void unfoldNotice(QVTChatViewController& pane) {
    auto root = pane.view();
    auto expanded = pane.chatNoticeExpandedView();
    expanded->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(pane.onlineNumLabel()->mas_bottom());
        make.left().right().equalTo(root);
        make.bottom().lessThanOrEqualTo(root);
    });
    expanded->invalidateIntrinsicContentSize();
    pane.chatNoticeView()->noticeTipView()->setHidden(true);
}

void foldNotice(QVTChatViewController& pane) {
    auto root = pane.view();
    pane.chatNoticeExpandedView()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(pane.onlineNumLabel()->mas_bottom());
        make.left().right().equalTo(root);
        make.height().equalTo(0);
    });
    pane.chatNoticeView()->noticeTipView()->setHidden(true);
}

}  // namespace

void QVTLCChatViewController_iPad::chatNoticeViewButtonClicked(QVTChatNoticeView&, UIButton&) { unfoldNotice(*this); }
void QVTLCChatViewController_iPad::chatNoticeExpandedViewCloseButtonClicked(QVTChatNoticeExpandedView&, UIButton&) {
    foldNotice(*this);
}

NSAttributedString QVTLCChatViewController_iPad::stringWithOnlineCount(std::uint64_t count) {
    NSTextAttributes a;
    a.font = UIFont::systemFontOfSize(14);
    a.foregroundColor = UIColor::whiteColor();
    return NSAttributedString(text("liveui_online_num_text") + " " + std::to_string(count), a);
}

// ---- Floating bar (phone large class, phone one-to-one) ----

void QVTChatFloatingBarViewController::placeInputInContainer() {
    auto container = inputViewContainerView();
    auto input = chatInputView();
    container->addSubview(input);
    input->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().bottom().equalTo(container);
        inputLeft_ = make.left().equalTo(container);
        inputRight_ = make.right().equalTo(container);
    });
}

void QVTChatFloatingBarViewController::keyboardWillShow(const Notification& n) {
    auto input = chatInputView();
    auto container = inputViewContainerView();
    auto host = container->superview();
    if (!input->textView()->isFirstResponder() || !host || !input->superview()) return;
    host->bringSubviewToFront(container.get());
    const CGRect kb = keyboardEndFrame(n);
    auto window = context()->services.application->keyWindow();
    const CGFloat base = riseFromWindow_ ? (window ? window->frame().maxY() : 0) : context()->services.screen->bounds().size.height;
    const CGFloat rise = base - kb.origin.y;
    const UIEdgeInsets sides = containerSideInsets();
    followKeyboard(n, host, [&] {
        container->setHidden(false);
        if (containerBottom_) containerBottom_->setOffset(-rise);
        if (sides.left > 0 && inputLeft_) inputLeft_->setOffset(sides.left);
        if (sides.right > 0 && inputRight_) inputRight_->setOffset(-sides.right);
    }, true);
}

void QVTChatFloatingBarViewController::keyboardWillHide(const Notification& n) {
    auto input = chatInputView();
    auto container = inputViewContainerView();
    auto host = container->superview();
    if (!host || !input->superview()) return;
    auto reset = [&] {
        container->setHidden(true);
        if (containerBottom_) containerBottom_->setOffset(0);
        if (inputLeft_) inputLeft_->setOffset(0);
        if (inputRight_) inputRight_->setOffset(0);
    };
    if (!animatedHide_) {
        input->textView()->resignFirstResponder();
        reset();
        return;
    }
    followKeyboard(n, host, reset, false);
}

void QVTLCChatViewController_iPhone::setUpUI() {
    QVTChatViewController::setUpUI();
    auto pane = view();
    chatInputView()->setShowPictureButton(false);
    QVTLCChatBand::build(*this, false, band_);
    addToPane({chatTableView(), topUnReadView(), bottomUnReadView()});
    addContainerToKeyWindow();
    placeInputInContainer();
    chatTableView()->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(chatNoticeExpandedView()->mas_bottom());
        make.left().right().bottom().equalTo(pane);
    });
    placeUnreadBars(false);
}

void QVTLCChatViewController_iPhone::chatNoticeViewButtonClicked(QVTChatNoticeView&, UIButton&) { unfoldNotice(*this); }
void QVTLCChatViewController_iPhone::chatNoticeExpandedViewCloseButtonClicked(QVTChatNoticeExpandedView&, UIButton&) {
    foldNotice(*this);
}

QVTOOChatViewController_iPhone::QVTOOChatViewController_iPhone(QVTClassRoomContextPtr context)
    : QVTChatFloatingBarViewController(std::move(context)) {
    riseFromWindow_ = true;
    animatedHide_ = false;
}

void QVTOOChatViewController_iPhone::setUpUI() {
    QVTChatViewController::setUpUI();
    auto pane = view();
    chatInputView()->setShowPictureButton(true);
    addToPane({chatTableView(), topUnReadView(), bottomUnReadView()});
    addContainerToKeyWindow();
    placeInputInContainer();
    chatTableView()->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(pane); });
    placeUnreadBars(true);
}

std::shared_ptr<QVTChatViewController> QVTChatLayoutForContext(const QVTClassRoomContextPtr& context) {
    const bool pad = context && context->services.isPad();
    const auto type = context && context->classInfo ? context->classInfo->roomType : 0;
    switch (type) {
        case 1:
            if (pad) return std::make_shared<QVTOOChatViewController_iPad>(context);
            return std::make_shared<QVTSCChatViewController_iPhone>(context);
        case 3:
        case 4:
            if (pad) return std::make_shared<QVTLCChatViewController_iPad>(context);
            return std::make_shared<QVTLCChatViewController_iPhone>(context);
        default:
            if (pad) return std::make_shared<QVTSCChatViewController_iPad>(context);
            return std::make_shared<QVTSCChatViewController_iPhone>(context);
    }
}

}  // namespace qvt
