#include "LiveUI/Chat/View/QVTInputView.h"

#include "LiveUI/Toolkit/Category/QVTStringCategory.h"
#include "LiveUI/Toolkit/Category/QVTUIKitCategory.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/Foundation/ResourceBundle.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/Graphics/Utf8.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/MBProgressHUD.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UIWindow.h"

#include <algorithm>
#include <cmath>

namespace qvt {
namespace {

std::string trimmed(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

// ---- Text view ----

QVTChatTextView::QVTChatTextView(bool phone) : phone_(phone) {
    setFont(UIFont::systemFontOfSize(15));
    setBackgroundColor(UIColor::colorWithHex(0xF5F5F5));
}

std::size_t QVTChatTextView::numberOfLinesForMessage(std::string_view text, bool phone) {
    return utf8::utf16Length(utf8::sanitize(text)) / maxCharactersPerLine(phone) + 1;
}

std::string QVTChatTextView::fittedPlaceholder(std::string_view text, bool phone) {
    const std::string valid = utf8::sanitize(text);
    if (utf8::utf16Length(valid) <= maxCharactersPerLine(phone)) return valid;
    return trimmed(QVTInputView::cutToLimit(valid, maxCharactersPerLine(phone) - 8)) + "...";
}

void QVTChatTextView::setChatPlaceholder(const std::string& placeholder) {
    if (placeholder == placeholderText_) return;
    placeholderText_ = placeholder;
    setPlaceholder(fittedPlaceholder(placeholder, phone_));
}

// ---- Bar ----

QVTInputView::QVTInputView(QVTClassRoomContextPtr context) : context_(std::move(context)) {
    phone_ = context_ ? !context_->services.isPad() : false;
}

QVTInputView::~QVTInputView() = default;

std::string QVTInputView::language(std::string_view key) const {
    return context_->services.text(key);
}

std::string QVTInputView::cutToLimit(const std::string& text, std::size_t units) {
    const std::string valid = utf8::sanitize(text);
    std::size_t i = 0, count = 0;
    while (i < valid.size()) {
        std::size_t next = i;
        const char32_t c = utf8::next(valid, next);
        // A character that would pass the limit stays out whole: no half of a surrogate pair.
        if (count + utf8::units(c) > units) break;
        count += utf8::units(c);
        i = next;
    }
    return valid.substr(0, i);
}

const std::shared_ptr<QVTChatTextView>& QVTInputView::textView() {
    if (!textView_) textView_ = std::make_shared<QVTChatTextView>(phone_);
    return textView_;
}

void QVTInputView::setShowPictureButton(bool show) {
    showPictureButton_ = show;
    minInputHeight_ = 39;
    maxInputHeight_ = 74;
    if (sendButton_) return;  // built once
    initView();
    layoutView();
}

void QVTInputView::initView() {
    setBackgroundColor(UIColor::colorWithHex(0x3B3F52));
    const bool pad = !phone_;
    if (showPictureButton_) {
        cameraButton_ = UIButton::buttonWithType(UIButtonType::Custom);
        cameraButton_->setImage(UIImage::imageNamed("chat_camera", ImageBundle::framework()), UIControlStateNormal);
        cameraButton_->addTarget([this](UIControl&) { cameraButtonClicked(); }, UIControlEventTouchUpInside);
        addSubview(cameraButton_);
    }
    auto tv = textView();
    tv->setFont(UIFont::systemFontOfSize(pad ? 16 : 14));
    tv->setTextColor(UIColor::colorWithHex(0xFFFFFF));
    tv->setChatPlaceholder(language("请在此输入内容"));
    tv->setPlaceholderTextColor(UIColor::colorWithWhite(1, 0.3));
    tv->setReturnKeyType(UIReturnKeyType::Send);
    if (showPictureButton_) tv->setTintColor(UIColor::colorWithHex(kPictureBarCursorColor));
    tv->setBackgroundColor(UIColor::colorWithHex(0x454961));
    tv->layer()->setCornerRadius(5);
    tv->setDelegate(std::static_pointer_cast<QVTInputView>(shared_from_this()));
    addSubview(tv);

    sendButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    sendButton_->titleLabel()->setFont(UIFont::systemFontOfSize(15));
    sendButton_->setTitle(language("liveui_chat_input_layout_roundtextview_text_btn_send"), UIControlStateNormal);
    sendButton_->setBackgroundColor(UIColor::colorWithHex(0x5280FB));
    sendButton_->layer()->setCornerRadius(6);
    sendButton_->addTarget([this](UIControl&) { sendButtonTap(); }, UIControlEventTouchUpInside);
    setQvt_acceptEventInterval(*sendButton_, 1, context_->services.clock);
    addSubview(sendButton_);

    line_ = std::make_shared<UIView>();
    line_->setBackgroundColor(UIColor::colorWithWhite(1, 0.06));
    addSubview(line_);
    addSubview(banndedMaskView());
}

const std::shared_ptr<UIView>& QVTInputView::banndedMaskView() {
    if (!banndedMaskView_) {
        banndedMaskView_ = std::make_shared<UIView>();
        banndedMaskView_->setBackgroundColor(UIColor::colorWithHex(0x3B3F52));
        banndedMaskView_->setHidden(true);
        maskLabel_ = std::make_shared<UILabel>();
        maskLabel_->setText(std::string("您已被老师禁言"));
        maskLabel_->setTextColor(UIColor::colorWithWhite(1, 0.3));
        maskLabel_->setFont(UIFont::systemFontOfSize(phone_ ? 14 : 16));
        maskLabel_->setTextAlignment(NSTextAlignment::Center);
        banndedMaskView_->addSubview(maskLabel_);
        maskLabel_->mas_makeConstraints([&](MASConstraintMaker& make) { make.center().equalTo(banndedMaskView_); });
    }
    return banndedMaskView_;
}

const std::shared_ptr<UIImageView>& QVTInputView::backgroundImageView() {
    if (!backgroundImageView_) {
        backgroundImageView_ = std::make_shared<UIImageView>(UIImage::imageNamed("chatBottomImage", ImageBundle::framework()));
        backgroundImageView_->setContentMode(UIViewContentMode::ScaleAspectFill);
        backgroundImageView_->setClipsToBounds(true);
        insertSubview(backgroundImageView_, 0);
        backgroundImageView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(shared_from_this()); });
    }
    return backgroundImageView_;
}

void QVTInputView::layoutView() {
    auto self = shared_from_this();
    const bool pad = !phone_;
    if (cameraButton_) {
        cameraButton_->mas_makeConstraints([&](MASConstraintMaker& make) {
            make.size().equalTo(CGSize{30, 30});
            make.left().equalTo(self).offset(kMargin);
            make.centerY().equalTo(self);
        });
    }
    sendButton_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.size().equalTo(pad ? CGSize{72, 38} : CGSize{60, 36});
        make.right().equalTo(self).offset(-kMargin);
        make.centerY().equalTo(self);
    });
    // The text view keeps the send button's height; the bar's height is the layout's.
    textView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().bottom().equalTo(sendButton_);
        if (cameraButton_) make.left().equalTo(cameraButton_->mas_right()).offset(kMargin);
        else make.left().equalTo(self).offset(kMargin);
        make.right().equalTo(sendButton_->mas_left()).offset(-kMargin);
    });
    line_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().top().right().equalTo(self);
        make.height().equalTo(0.5);
    });
    banndedMaskView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(line_->mas_bottom());
        make.left().right().bottom().equalTo(self);
    });
}

void QVTInputView::toast(const std::string& text) {
    if (!context_ || !context_->services.util) return;
    auto window = context_->services.application->keyWindow();
    std::shared_ptr<UIView> target = window ? std::static_pointer_cast<UIView>(window) : shared_from_this();
    context_->services.util->showToastWithText(text, target, 3);
    if (auto hud = context_->services.util->currentToast()) hud->setOffset({0, -80});
}

void QVTInputView::sendText(const std::string& text) {
    if (text.empty()) {
        toast(language("请输入聊天内容"));
        return;
    }
    // The same blank test as the view model's: what it would refuse is not handed over.
    if (qvt_isBlankString(text)) {
        textView()->setText(std::string());
        return;
    }
    if (messageSendBlock && !isBanned_) {
        messageSendBlock(text);
        textView()->setText(std::string());
        textView()->resignFirstResponder();
    }
    getTextViewContentH();
}

void QVTInputView::sendButtonTap() { sendText(textView()->text()); }

void QVTInputView::cameraButtonClicked() {
    // The oldest system that can take pictures is iOS 9; another system's version numbers say
    // nothing about that (a Linux release of 6 is not an old iOS).
    const auto& device = context_ ? context_->services.device : DeviceFacts{};
    const bool ios = device.systemName == "iOS" || device.systemName == "iPadOS";
    const int major = ios && !device.systemVersion.empty() ? std::atoi(device.systemVersion.c_str()) : 99;
    if (major > 0 && major < 9) {
        toast("当前系统版本太低，暂不支持拍照上传功能，请升级后重试。");
        return;
    }
    if (imageSendBlock && !isBanned_) imageSendBlock();
}

bool QVTInputView::shouldChangeTextInRange(UITextView& tv, NSRange range, const std::string& replacement) {
    if (replacement == "\n") {
        // The return key sends; with nothing typed it is off.
        if (!tv.text().empty()) sendText(tv.text());
        return false;
    }
    const std::size_t current = utf8::utf16Length(tv.text());
    const std::size_t added = utf8::utf16Length(utf8::sanitize(replacement));
    const std::size_t removed = std::min<std::size_t>(range.length, current);
    if (current - removed + added > kMaxUnits) {
        toast("发送消息不能超过200个字符");
        return false;
    }
    return true;
}

void QVTInputView::textViewDidChange(UITextView& tv) {
    if (utf8::utf16Length(tv.text()) >= kMaxUnits) {
        const std::string cut = cutToLimit(tv.text());
        if (cut != tv.text()) tv.setText(cut);
    }
    getTextViewContentH();
    contentToCenter();
}

void QVTInputView::contentToCenter() {
    if (!textView_) return;
    const CGFloat content = textView_->contentSize().height, frame = textView_->frame().size.height;
    // A short text sits in the vertical middle of the field.
    if (content <= frame) textView_->setContentOffset(CGPointMake(0, (content - frame) / 2), true);
}

CGFloat QVTInputView::getTextViewContentH() {
    if (!textView_) return minInputHeight_;
    const CGFloat width = textView_->bounds().size.width;
    const CGFloat wanted = std::ceil(textView_->sizeThatFits({width > 0 ? width : 200, 100000}).height);
    return std::clamp(wanted, minInputHeight_, std::max(minInputHeight_, maxInputHeight_));
}

void QVTInputView::setIsBanned(bool banned) {
    isBanned_ = banned;
    auto tv = textView();
    tv->setUserInteractionEnabled(!banned);
    if (banned) tv->setText(std::string());
    tv->resignFirstResponder();
    tv->setChatPlaceholder(language(banned ? "禁言中，等待教师解除禁言" : "请在此输入内容"));
    getTextViewContentH();
}

void QVTInputView::setIsEditing(bool editing) {
    isEditing_ = editing;
    if (editing) textView()->becomeFirstResponder();
    else textView()->endEditing(true);
}

}  // namespace qvt
