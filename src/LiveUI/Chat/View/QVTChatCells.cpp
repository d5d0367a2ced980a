/*
 * Builds and fills the rows of the chat list: text, picture, time, tip and new-message rows, with
 * the long-press labels inside them. A model's type number picks a reuse identifier, the
 * identifier picks a cell, and setCellModel then fills that cell from the model and its
 * environment. The environment has to be in place before the fill, because callbacks, font sizes
 * and image loads are read from it there. heightForWidth measures what the last fill left in the
 * labels, and layoutSubviews places views with matching arithmetic. Label actions go to the cell,
 * which passes them with its model to its own delegate.
 */
#include "LiveUI/Chat/View/QVTChatCells.h"

#include "LiveUI/Toolkit/Category/QVTStringCategory.h"
#include "LiveUI/Toolkit/Category/QVTUIKitCategory.h"
#include "Platform/Foundation/ResourceBundle.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/Reactive/Signal.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/UIColor.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace qvt {
namespace {

constexpr std::uint32_t kBlue = 0x5280FB;
constexpr CGFloat kInset = 10;
constexpr CGFloat kAvatar = 32;
// A height bound far beyond a real row, so that measuring wraps text at the given width without
// cutting it off.
constexpr CGFloat kBig = 100000;

std::shared_ptr<UIImage> frameworkImage(std::string_view name) { return UIImage::imageNamed(name, ImageBundle::framework()); }

// A string that counts as blank adds nothing at all to a row's text.
std::string orEmpty(const std::string& s) { return qvt_isBlankString(s) ? std::string() : s; }

// Rounds up, since a fraction lost here could cut off the last line. A width of zero or less gives
// height 0 without measuring.
CGFloat labelHeight(UILabel& label, CGFloat width) {
    if (width <= 0) return 0;
    return std::ceil(label.sizeThatFits({width, kBig}).height);
}

// Rounding the width up must not push it past the space given, hence the min. With width 184, a
// measured 61.3 by 16.2 becomes 62 by 17, while 183.5 becomes 184.
CGSize labelSize(UILabel& label, CGFloat width) {
    if (width <= 0) return {0, 0};
    const CGSize s = label.sizeThatFits({width, kBig});
    return {std::min(width, std::ceil(s.width)), std::ceil(s.height)};
}

NSTextAttributes attrs(const UIFont& font, UIColor color) {
    NSTextAttributes a;
    a.font = font;
    a.foregroundColor = color;
    return a;
}

// Shows the role's placeholder at once and replaces it if the picture arrives. The caller's string
// `shown` records which URL the view now stands for, so a late answer for a previous user no
// longer matches and is dropped. The callback keeps a reference to that string and reads it after
// checking just the view, so the string has to live as long as the view.
void loadAvatar(const QVTChatCellEnvironment& env, const std::shared_ptr<UIImageView>& view, std::string& shown,
                const QVTUser& user) {
    auto placeholder = frameworkImage(user.role() == QVTUserRoleTeacher ? "defaulthead_teacher" : "defaulthead");
    const std::string url = user.avatar();
    shown = url;
    view->setImage(placeholder);
    // With no URL or no loader the placeholder stays. `shown` is already updated by then, so a
    // load still running for the previous user cannot put its picture here.
    if (qvt_isBlankString(url) || !env.imageLoader) return;
    std::weak_ptr<UIImageView> weak = view;
    env.imageLoader->load(url, QVTChatImageLoader::kMaxAvatarBytes, [weak, url, &shown](std::shared_ptr<UIImage> image) {
        auto v = weak.lock();
        if (v && image && shown == url) v->setImage(image);
    });
}

}  // namespace

// ---- Labels ----

QVTCopyableLabel::QVTCopyableLabel() = default;

// Cells call this on every fill. The early return for an unchanged value keeps the one recognizer
// instead of building it again. Enabling needs shared_from_this, so the label must already be held
// by a shared_ptr and this cannot run in its constructor.
void QVTCopyableLabel::setQvt_copyingEnabled(bool enabled) {
    if (enabled == copyingEnabled_) return;
    copyingEnabled_ = enabled;
    if (longPress_) {
        removeGestureRecognizer(longPress_.get());
        longPress_.reset();
    }
    if (!enabled) return;
    setUserInteractionEnabled(true);
    longPress_ = std::make_shared<UILongPressGestureRecognizer>();
    const auto self = std::static_pointer_cast<QVTCopyableLabel>(shared_from_this());
    longPress_->addTarget(weakly(self, &QVTCopyableLabel::qvt_longPressGestureRecognized));
    addGestureRecognizer(longPress_);
}

std::vector<std::string> QVTCopyableLabel::menuActions() const {
    std::vector<std::string> out;
    if (canPerformAction("copy")) out.push_back("copy");
    return out;
}

std::string QVTCopyableLabel::copiedText() const { return text().value_or(std::string()); }

// Blank text is not passed on, so a copy without content leaves the last copied text in place.
void QVTCopyableLabel::perform(std::string_view action) {
    if (action != "copy" || !copyingEnabled_) return;
    const std::string copied = copiedText();
    if (qvt_isBlankString(copied)) return;
    if (copyText) copyText(copied);
}

// A long press reports several states, and reacting to Began alone opens one menu per press.
// Without a showMenu callback nothing happens.
void QVTCopyableLabel::qvt_longPressGestureRecognized(UIGestureRecognizer& recognizer) {
    if (&recognizer != longPress_.get() || recognizer.state() != UIGestureRecognizerState::Began || !showMenu) return;
    std::vector<QVTChatMenuItem> items;
    for (const auto& action : menuActions()) {
        // Just the copy title goes through languageText. An action that is neither copy nor
        // translate gets the last title, which is meant for "restore"; a new action needs its own
        // branch here.
        std::string title = action == "copy" ? (languageText ? languageText("liveui_chat_copy") : std::string("复制"))
                            : action == "translate" ? std::string("翻译")
                                                    : std::string("原文");
        items.push_back({action, title});
    }
    if (items.empty()) return;
    const auto self = std::static_pointer_cast<QVTCopyableLabel>(shared_from_this());
    // The menu hands back the action string, not the title, so perform must understand the strings
    // that menuActions lists.
    showMenu(self, std::move(items), weakly(self, &QVTCopyableLabel::perform));
}

std::vector<std::string> QVTChatLabel::menuActions() const {
    std::vector<std::string> out;
    for (const char* a : {"copy", "translate"})
        if (canPerformAction(a)) out.push_back(a);
    return out;
}

// Translate is withheld while a translation is running, which keeps a second request for the same
// message out of the menu.
bool QVTChatLabel::canPerformAction(std::string_view action) const {
    if (action == "copy") return true;
    if (action == "translate") return translateState != QVTChatTranslateStateTranslating;
    return false;
}

// Tests the state again because it may have changed to translating between opening the menu and
// choosing from it. Actions other than translate fall through to the base label, which handles
// copy.
void QVTChatLabel::perform(std::string_view action) {
    if (action == "translate") {
        if (!canPerformAction(action)) return;
        if (auto d = delegate.lock()) d->translateText(message);
        return;
    }
    QVTCopyableLabel::perform(action);
}

std::vector<std::string> QVTChatTranslateLabel::menuActions() const { return {"copy", "restore"}; }

bool QVTChatTranslateLabel::canPerformAction(std::string_view action) const { return action == "copy" || action == "restore"; }

// Restore goes to the cell, which reports it with its model; the label does not hide itself. The
// view changes at the next fill.
void QVTChatTranslateLabel::perform(std::string_view action) {
    if (action == "restore") {
        if (auto d = delegate.lock()) d->restoreState();
        return;
    }
    QVTCopyableLabel::perform(action);
}

// ---- Base cell ----

QVTChatTableViewBaseCell::QVTChatTableViewBaseCell(std::string reuseIdentifier)
    : UITableViewCell(UITableViewCellStyle::Default, std::move(reuseIdentifier)) {
    setSelectionStyle(UITableViewCellSelectionStyle::None);
}

void QVTChatTableViewBaseCell::setCellModel(QVTChatTableViewCellModelPtr model) { cellModel_ = std::move(model); }

// Ignores the text and passes the whole model instead, so the receiver can find the row and keep
// the translation state in it.
void QVTChatTableViewBaseCell::translateText(const std::string&) {
    if (auto d = delegate.lock()) d->chatCellTranslateWithCellModel(*this, cellModel_);
}

void QVTChatTableViewBaseCell::restoreState() {
    if (auto d = delegate.lock()) d->chatCellRestoreWithCellModel(*this, cellModel_);
}

// Compares role numbers, so it depends on the order of the role constants: roles above student are
// blue, the student and anything below are half-transparent white.
UIColor QVTChatTableViewBaseCell::roleColor(std::uint64_t role) {
    return role > QVTUserRoleStudent ? UIColor::colorWithHex(kBlue) : UIColor::colorWithWhite(1, 0.5);
}

std::string QVTChatTableViewBaseCell::taggedName(const std::string& name, std::uint64_t role) {
    return role == QVTUserRolePowerAssistant ? name + "（助教）" : name;
}

// Copies the callbacks rather than looking them up later. Fills repeat this, so a reused cell's
// labels follow a changed environment.
void QVTChatTableViewBaseCell::wireLabel(QVTCopyableLabel& label) {
    label.copyText = environment.copyText;
    label.showMenu = environment.showMenu;
    label.languageText = environment.text;
}

// The assistant tag is added on the left side only; a right-hand row shows the plain name.
NSAttributedString QVTChatTableViewBaseCell::avatarTitle(const std::string& name, std::uint64_t role, bool left) {
    const std::string shown = left ? taggedName(name, role) : name;
    return NSAttributedString(shown, attrs(UIFont::systemFontOfSize(14), roleColor(role)));
}

// The subclass supplies the title label because the text cell uses a plain one and the picture
// cell a copyable one. Line cells do not call this, so their avatarImageView_ stays null, which is
// what the two methods below test.
void QVTChatTableViewBaseCell::addAvatarHeader(std::shared_ptr<UILabel> title) {
    avatarImageView_ = std::make_shared<UIImageView>(frameworkImage("defaulthead"));
    avatarImageView_->setClipsToBounds(true);
    avatarImageView_->layer()->setCornerRadius(kAvatar / 2);
    headerTitle_ = std::move(title);
    contentView()->addSubview(avatarImageView_);
    contentView()->addSubview(headerTitle_);
}

void QVTChatTableViewBaseCell::fillAvatarHeader(const QVTUser& user, bool left) {
    if (!avatarImageView_) return;
    headerTitle_->setAttributedText(avatarTitle(user.name(), user.role(), left));
    loadAvatar(environment, avatarImageView_, avatarUrl_, user);
}

// Returns the left and right limits for the content and, if apply is set, also places avatar and
// title. An avatar's width is kept free on both sides whichever side shows it. For width 300 the
// limits are 10 + 32 + 8 = 50 and 300 - 50 = 250, and a right-hand avatar starts at 258. With
// apply false no view moves, so it can be used for measuring.
std::pair<CGFloat, CGFloat> QVTChatTableViewBaseCell::layoutAvatarHeader(CGFloat width, bool right, bool apply) {
    const CGFloat left = kInset + kAvatar + 8, end = width - kInset - kAvatar - 8;
    if (apply && avatarImageView_) {
        avatarImageView_->setFrame({{right ? width - kInset - kAvatar : kInset, kHeaderTop}, {kAvatar, kAvatar}});
        headerTitle_->setTextAlignment(right ? NSTextAlignment::Right : NSTextAlignment::Left);
        headerTitle_->setFrame({{left, kHeaderTop}, {std::max<CGFloat>(0, end - left), kHeaderTitleHeight}});
    }
    return {left, end};
}

// ---- Text cells ----

QVTChatTextCell::QVTChatTextCell(std::string reuseIdentifier, Family family)
    : QVTChatTableViewBaseCell(std::move(reuseIdentifier)), family_(family) {
    auto content = contentView();
    messageLabel_ = std::make_shared<QVTChatLabel>();
    messageLabel_->setNumberOfLines(0);
    translateMessageLabel_ = std::make_shared<QVTChatTranslateLabel>();
    translateMessageLabel_->setNumberOfLines(0);
    translateMessageLabel_->setTextColor(UIColor::colorWithWhite(1, 0.8));
    translateImageView_ = std::make_shared<UIImageView>();
    separator_ = std::make_shared<UIView>();
    separator_->setBackgroundColor(UIColor::colorWithWhite(1, 0.1));
    stateLabel_ = std::make_shared<UILabel>();
    stateLabel_->setText(std::string("!"));
    stateLabel_->setTextColor(UIColor::colorWithHex(0xFF6279));
    stateLabel_->setFont(UIFont::boldSystemFontOfSize(14));
    stateLabel_->setHidden(true);
    // Line rows have neither header nor bubble, so titleLabel_ and bubble_ stay null there and may
    // be touched only under this same test.
    if (family_ != Family::Line) {
        titleLabel_ = std::make_shared<UILabel>();
        addAvatarHeader(titleLabel_);
        bubble_ = std::make_shared<UIView>();
        bubble_->setBackgroundColor(family_ == Family::AvatarRight ? UIColor::colorWithHex(kBlue) : UIColor::colorWithHex(0x454961));
        bubble_->layer()->setCornerRadius(6);
        // Added before the labels, as later subviews are drawn on top; the other way round the
        // bubble would cover the text.
        content->addSubview(bubble_);
    }
    content->addSubview(messageLabel_);
    content->addSubview(separator_);
    content->addSubview(translateImageView_);
    content->addSubview(translateMessageLabel_);
    content->addSubview(stateLabel_);
    // Brings the flag and the three views into step before the first fill, since layoutFor reads
    // the flag.
    setTranslateLabelHidden(true);
}

// Builds "name-group（助教）：message" in one string, leaving out the group part when it is empty. The
// whole text is white first, then the head is recoloured by role, so the order of the two steps
// matters. A student "Ann" in group "G1" writing "hi" gives "Ann-G1：hi" with the first 7
// characters in the role colour.
NSAttributedString QVTChatTextCell::lineText(const std::string& name, const std::string& groupName,
                                             const std::string& message, std::uint64_t role, bool pad) {
    std::string shownName = orEmpty(name);
    if (!groupName.empty()) shownName = shownName + "-" + groupName;
    shownName = taggedName(shownName, role);
    const std::string head = shownName + "：";
    const UIFont font = UIFont::systemFontOfSize(pad ? 14 : 12);
    NSMutableAttributedString s(head + orEmpty(message), attrs(font, UIColor::whiteColor()));
    // The range is counted in characters of an attributed string. head.size() would count bytes,
    // and the full-width colon alone takes three in UTF-8, so the colour would run into the
    // message.
    s.addAttributes(attrs(font, roleColor(role)), NSRange{0, NSAttributedString(head).length()});
    return s;
}

// layoutFor decides by translationShown_ whether to add the translation's height. Hiding the views
// directly, without this method, would leave an empty gap or overlapping rows.
void QVTChatTextCell::setTranslateLabelHidden(bool hidden) {
    translationShown_ = !hidden;
    separator_->setHidden(hidden);
    translateImageView_->setHidden(hidden);
    translateMessageLabel_->setHidden(hidden);
}

// Ten turns of one second each. A translation that takes longer finds the icon standing still at
// its starting angle, as a full turn ends where it began. The finished animation stays on the
// layer until stopRotateAnimation removes it.
void QVTChatTextCell::rotateAnimation() {
    auto spin = CABasicAnimation::animationWithKeyPath("transform.rotation.z");
    spin->fromValue = 0.0;
    spin->toValue = 2 * M_PI;
    spin->duration = 1;
    spin->cumulative = true;
    spin->repeatCount = 10;
    spin->removedOnCompletion = false;
    spin->fillMode = "forwards";
    translateImageView_->layer()->addAnimation(spin, "rotationAnimation");
}

void QVTChatTextCell::stopRotateAnimation() { translateImageView_->layer()->removeAllAnimations(); }

// The base stores the model first, so label actions refer to the new row. A model without a
// message ends the fill there and leaves the labels as they were. Since cells are reused, every
// state below sets text, icon and animation again instead of assuming a fresh cell.
void QVTChatTextCell::setCellModel(QVTChatTableViewCellModelPtr model) {
    QVTChatTableViewBaseCell::setCellModel(model);
    if (!model || !model->chatMessage) return;
    const auto& m = *model->chatMessage;
    const auto& user = model->user;
    const bool pad = environment.pad;
    auto self = std::static_pointer_cast<QVTChatTableViewBaseCell>(shared_from_this());
    wireLabel(*messageLabel_);
    wireLabel(*translateMessageLabel_);
    // The aliasing shared_ptr shares the cell's ownership but points to its delegate interface.
    // The label keeps it weakly: the cell owns the label, and a strong pointer back would keep
    // both alive for good.
    messageLabel_->delegate = std::weak_ptr<QVTChatLabelDelegate>(std::shared_ptr<QVTChatLabelDelegate>(self, self.get()));
    translateMessageLabel_->delegate =
        std::weak_ptr<QVTChatTranslateLabelDelegate>(std::shared_ptr<QVTChatTranslateLabelDelegate>(self, self.get()));
    messageLabel_->setQvt_copyingEnabled(true);
    translateMessageLabel_->setQvt_copyingEnabled(true);
    // Kept apart from the label's text, which in a Line row also contains the sender's name.
    messageLabel_->message = m.message;
    const UIFont font = UIFont::systemFontOfSize(pad ? 14 : 12);
    if (family_ == Family::Line) {
        messageLabel_->setAttributedText(lineText(user.name(), user.groupName(), m.message, user.role(), pad));
        messageLabel_->translateState = m.translateState;
    } else {
        fillAvatarHeader(user, family_ == Family::AvatarLeft);
        messageLabel_->setFont(UIFont::systemFontOfSize(14));
        messageLabel_->setTextColor(UIColor::whiteColor());
        messageLabel_->setText(m.message);
        // The avatar family offers "翻译" in every state.
        messageLabel_->translateState = QVTChatTranslateStateNone;
    }
    translateMessageLabel_->setFont(font);
    // Translating and failed also count as shown, because their notices appear in the
    // translation's place.
    setTranslateLabelHidden(m.translateState == QVTChatTranslateStateNone);
    const bool right = family_ == Family::AvatarRight;
    switch (m.translateState) {
        case QVTChatTranslateStateTranslating:
            translateMessageLabel_->setText(std::string("翻译中..."));
            translateImageView_->setImage(frameworkImage(right ? "translating_blue" : "translating"));
            rotateAnimation();
            break;
        case QVTChatTranslateStateTranslated:
            translateMessageLabel_->setText(m.translateMessage);
            translateImageView_->setImage(frameworkImage(right ? "translated_blue" : "translated"));
            stopRotateAnimation();
            break;
        case QVTChatTranslateStateFailed:
            translateMessageLabel_->setText(std::string("翻译失败，请重试"));
            translateImageView_->setImage(nullptr);
            stopRotateAnimation();
            break;
        // The reused cell may still be spinning for the row it showed before, so the animation is
        // stopped here too.
        default:
            translateMessageLabel_->setText(std::string());
            stopRotateAnimation();
    }
    messageLabel_->setAlpha(m.sendState == QVTChatSendState::Pending ? 0.5 : 1);
    stateLabel_->setHidden(m.sendState != QVTChatSendState::Failed);
    // The translation block may have appeared or gone, which changes the frames even when the
    // cell's size stays the same.
    setNeedsLayout();
}

// Serves both measuring (apply false) and placing (apply true), so that the row height and the
// frames come from the same sums. Change a distance here and both follow. Height is written in
// either mode.
void QVTChatTextCell::layoutFor(CGFloat width, bool apply, CGFloat* height) {
    CGFloat y = 4;
    CGFloat left = kInset, right = width - kInset;
    if (family_ != Family::Line) {
        const bool isRight = family_ == Family::AvatarRight;
        std::tie(left, right) = layoutAvatarHeader(width, isRight, apply);
        y = kHeaderTop + kHeaderTitleHeight + 4;
        // Leaves 8 points of padding on each side of the bubble's text. At width 300 the limits
        // are 50 and 250, so the text may be 184 wide.
        const CGFloat maxText = std::max<CGFloat>(0, right - left - 16);
        const CGSize text = labelSize(*messageLabel_, maxText);
        // The bubble hugs its text: a text of 60 by 17 gives 76 by 29. With a translation 14 high
        // it becomes 200 wide, the full space, and 29 + 10 + 1 + 10 + 14 = 64 high.
        CGFloat bubbleH = text.height + 12;
        CGFloat bubbleW = text.width + 16;
        CGFloat translateH = 0;
        if (translationShown_) {
            // The 18 are the 14-point icon and a gap of 4. The result has to equal the label's
            // final width, bubbleW - 34, or the text would wrap differently from what was
            // measured: 184 - 18 and 200 - 34 are both 166.
            translateH = labelHeight(*translateMessageLabel_, std::max<CGFloat>(0, maxText - 18));
            bubbleH += 10 + 1 + 10 + std::max<CGFloat>(14, translateH);
            bubbleW = right - left;
        }
        const CGFloat bx = isRight ? right - bubbleW : left;
        if (apply) {
            bubble_->setFrame({{bx, y}, {bubbleW, bubbleH}});
            messageLabel_->setFrame({{bx + 8, y + 6}, text});
            const CGFloat sy = y + 6 + text.height + 10;
            separator_->setFrame({{bx + 8, sy}, {std::max<CGFloat>(0, bubbleW - 16), translationShown_ ? 1.0 : 0.0}});
            translateImageView_->setFrame({{bx + 8, sy + 11}, {14, 14}});
            translateMessageLabel_->setFrame({{bx + 26, sy + 11}, {std::max<CGFloat>(0, bubbleW - 34), translateH}});
            // The failure mark stands beside the bubble on the side facing the middle of the row,
            // 4 points away and centred on its height. A 76-wide right-hand bubble at x 174 has
            // its mark at 160 to 170.
            stateLabel_->setFrame({{isRight ? bx - 14 : bx + bubbleW + 4, y + bubbleH / 2 - 9}, {10, 18}});
        }
        // The row's height is at least 44, which is the avatar's 32 with 6 above and below, even
        // if the bubble ends higher.
        y += bubbleH + 6;
        *height = std::max<CGFloat>(y, 6 + kAvatar + 6);
        return;
    }
    // Keeps 14 points free at the right for the failure mark, also when it is hidden, so a failed
    // send does not rewrap the text. At width 300 the text ends at 276 and the mark begins at 280.
    const CGFloat textW = std::max<CGFloat>(0, right - left - 14);
    const CGFloat h = labelHeight(*messageLabel_, textW);
    if (apply) {
        messageLabel_->setFrame({{left, y}, {textW, h}});
        stateLabel_->setFrame({{right - 10, y}, {10, std::max<CGFloat>(h, 14)}});
    }
    y += h;
    if (translationShown_) {
        const CGFloat th = labelHeight(*translateMessageLabel_, std::max<CGFloat>(0, textW - 18));
        if (apply) {
            separator_->setFrame({{left, y + 10}, {textW, 1}});
            translateImageView_->setFrame({{left, y + 21}, {14, 14}});
            translateMessageLabel_->setFrame({{left + 18, y + 21}, {std::max<CGFloat>(0, textW - 18), th}});
        }
        // These sums match the offsets above: line at 10, icon and text at 21. A message 15 high
        // with a translation 15 high ends at 4 + 15 + 36 = 55, and the row is 59 high.
        y += 10 + 1 + 10 + std::max<CGFloat>(14, th);
    }
    *height = y + 4;
}

// Reads the labels' present text and fonts, so setCellModel must have run for the row being
// measured.
CGFloat QVTChatTextCell::heightForWidth(CGFloat width) {
    CGFloat h = 0;
    layoutFor(width, false, &h);
    return h;
}

void QVTChatTextCell::layoutSubviews() {
    QVTChatTableViewBaseCell::layoutSubviews();
    CGFloat h = 0;
    layoutFor(bounds().size.width, true, &h);
}

// ---- Picture cells ----

QVTChatImageCell::QVTChatImageCell(std::string reuseIdentifier, Family family)
    : QVTChatTableViewBaseCell(std::move(reuseIdentifier)), family_(family) {
    auto content = contentView();
    titleLabel_ = std::make_shared<QVTCopyableLabel>();
    messageImageView_ = std::make_shared<UIImageView>();
    messageImageView_->setContentMode(UIViewContentMode::ScaleAspectFill);
    messageImageView_->setClipsToBounds(true);
    // Image views ignore touches by default, and the tap recognizer would not fire without this.
    messageImageView_->setUserInteractionEnabled(true);
    auto tap = std::make_shared<UITapGestureRecognizer>();
    std::weak_ptr<UIView> weak;
    tap->addTarget([this](UIGestureRecognizer&) { imageViewTap(); });
    messageImageView_->addGestureRecognizer(tap);
    processImageView_ = std::make_shared<UIImageView>();
    processImageView_->setContentMode(UIViewContentMode::Center);
    stateLabel_ = std::make_shared<UILabel>();
    stateLabel_->setText(std::string("!"));
    stateLabel_->setTextColor(UIColor::colorWithHex(0xFF6279));
    stateLabel_->setFont(UIFont::boldSystemFontOfSize(14));
    stateLabel_->setHidden(true);
    if (family_ != Family::Line) {
        addAvatarHeader(titleLabel_);
    } else {
        messageImageView_->layer()->setCornerRadius(5);
        content->addSubview(titleLabel_);
    }
    // The progress icon comes after the picture so that it is drawn over it.
    content->addSubview(messageImageView_);
    content->addSubview(processImageView_);
    content->addSubview(stateLabel_);
}

// A teacher's name and group are replaced entirely by "老师". Others keep theirs: an assistant "Ann"
// in group "G1" becomes "Ann-G1（助教）：".
NSAttributedString QVTChatImageCell::lineTitle(const std::string& name, const std::string& groupName, std::uint64_t role) {
    std::string shown = orEmpty(name);
    if (!groupName.empty()) shown = shown + "-" + groupName;
    if (role == QVTUserRoleTeacher) shown = "老师";
    else shown = taggedName(shown, role);
    return NSAttributedString(shown + "：", attrs(UIFont::systemFontOfSize(12), roleColor(role)));
}

// Works on copies of the message's numbers. A side that is still zero or negative after clamping
// becomes 50, so both sides returned are positive.
CGSize QVTChatImageCell::placeholderSize(const QVTChatPictureMessage& picture) {
    double w = picture.width, h = picture.height;
    QVTChatPictureMessage::clampSize(w, h);
    return {w > 0 ? w : 50, h > 0 ? h : 50};
}

// Scales down but not up, keeping the proportions until the lower bound of 20 applies. A picture
// 30 wide and twice kMaxPictureSide high gets the factor 0.5; its width of 15 is then raised to
// 20. The division is possible because placeholderSize returns positive sides.
CGSize QVTChatImageCell::shownSize(const QVTChatPictureMessage& picture) {
    const CGSize s = placeholderSize(picture);
    const CGFloat f = std::min<CGFloat>(1, kMaxPictureSide / std::max(s.width, s.height));
    return {std::max<CGFloat>(20, std::round(s.width * f)), std::max<CGFloat>(20, std::round(s.height * f))};
}

void QVTChatImageCell::setCellModel(QVTChatTableViewCellModelPtr model) {
    QVTChatTableViewBaseCell::setCellModel(model);
    if (!model || !model->chatMessage) return;
    const auto& m = *model->chatMessage;
    const auto& user = model->user;
    wireLabel(*titleLabel_);
    if (family_ == Family::Line) {
        titleLabel_->setAttributedText(lineTitle(user.name(), user.groupName(), user.role()));
        titleLabel_->setQvt_copyingEnabled(true);
    } else {
        fillAvatarHeader(user, family_ == Family::AvatarLeft);
    }
    processImageView_->setImage(nullptr);
    stateLabel_->setHidden(m.sendState != QVTChatSendState::Failed);
    messageImageView_->setAlpha(m.sendState == QVTChatSendState::Pending ? 0.5 : 1);
    const auto picture = m.pictureMessage;
    // Cleared before the early returns below, so that a load begun for the previous row no longer
    // matches, even if this row has no picture or already holds its image.
    shownURL_.clear();
    if (!picture) {
        messageImageView_->setImage(nullptr);
        setNeedsLayout();
        return;
    }
    // An image already in memory is shown directly, with neither progress icon nor load.
    if (picture->image) {
        messageImageView_->setImage(picture->image);
        setNeedsLayout();
        return;
    }
    processImageView_->setImage(frameworkImage("loadprocess"));
    const CGSize size = placeholderSize(*picture);
    // The placeholder is drawn at the shown size: a claimed size never becomes a large bitmap.
    messageImageView_->setImage(imageByScalingToSize(frameworkImage("backgroundImage"), shownSize(*picture)));
    (void)size;
    // Set before the load starts, so that a loader answering at once from inside the call passes
    // the comparison in the callback.
    shownURL_ = picture->url;
    if (environment.imageLoader) {
        std::weak_ptr<UIView> weak = shared_from_this();
        const std::string url = picture->url;
        // Holds the cell weakly and compares URLs, because by the time of the answer the cell may
        // be gone or show another row. A null image means failure: the placeholder stays and the
        // failure icon replaces the progress icon.
        environment.imageLoader->load(url, QVTChatImageLoader::kMaxPictureBytes, [weak, url](std::shared_ptr<UIImage> image) {
            auto self = std::static_pointer_cast<QVTChatImageCell>(weak.lock());
            if (!self || self->shownURL_ != url) return;
            if (image) {
                self->processImageView_->setImage(nullptr);
                self->messageImageView_->setImage(image);
            } else {
                self->processImageView_->setImage(frameworkImage("loadfailed"));
            }
        });
    }
    setNeedsLayout();
}

// The width has no influence, as shownSize depends on the picture alone. The 4 + 18 + 4 above the
// picture must stay equal to the 26 used in layoutSubviews. A picture 100 high gives 132 in a Line
// row and 134 in an avatar row; without a picture message 50 by 50 is assumed.
CGFloat QVTChatImageCell::heightForWidth(CGFloat) {
    const CGSize pic = cellModel_ && cellModel_->chatMessage && cellModel_->chatMessage->pictureMessage
                           ? shownSize(*cellModel_->chatMessage->pictureMessage)
                           : CGSize{50, 50};
    const CGFloat content = 4 + 18 + 4 + pic.height + 6;
    return family_ == Family::Line ? content : std::max<CGFloat>(content + 2, 6 + kAvatar + 6);
}

void QVTChatImageCell::layoutSubviews() {
    QVTChatTableViewBaseCell::layoutSubviews();
    const CGFloat width = bounds().size.width;
    const CGSize pic = cellModel_ && cellModel_->chatMessage && cellModel_->chatMessage->pictureMessage
                           ? shownSize(*cellModel_->chatMessage->pictureMessage)
                           : CGSize{50, 50};
    CGFloat left = kInset, right = width - kInset;
    const bool isRight = family_ == Family::AvatarRight;
    if (family_ != Family::Line) std::tie(left, right) = layoutAvatarHeader(width, isRight, true);
    else titleLabel_->setFrame({{left, 4}, {std::max<CGFloat>(0, right - left), 18}});
    const CGFloat px = isRight ? right - pic.width : left;
    messageImageView_->setFrame({{px, 26}, pic});
    processImageView_->setFrame(messageImageView_->frame());
    // Same placing as in the text cell: beside the picture, towards the middle. A 100 by 100
    // right-hand picture in a row 300 wide starts at 150, so its mark is at x 136 and y 26 + 50 -
    // 9 = 67.
    stateLabel_->setFrame({{isRight ? px - 14 : px + pic.width + 4, 26 + pic.height / 2 - 9}, {10, 18}});
}

void QVTChatImageCell::imageViewTap() {
    if (!cellModel_ || !cellModel_->chatMessage || !cellModel_->chatMessage->pictureMessage) return;
    if (environment.openPicture) environment.openPicture(cellModel_->chatMessage->pictureMessage);
}

// ---- Time, tip and new-message rows ----

QVTChatTableViewTimeCell::QVTChatTableViewTimeCell(std::string reuseIdentifier)
    : QVTChatTableViewBaseCell(std::move(reuseIdentifier)), timeLabel_(std::make_shared<UILabel>()) {
    timeLabel_->setTextAlignment(NSTextAlignment::Center);
    timeLabel_->setTextColor(UIColor::colorWithWhite(1, 0.5));
    timeLabel_->setFont(UIFont::systemFontOfSize(12));
    contentView()->addSubview(timeLabel_);
}

// The time arrives ready to show in the message's text and is not formatted here. A missing model
// or message clears the label, so a reused cell shows no old time.
void QVTChatTableViewTimeCell::setCellModel(QVTChatTableViewCellModelPtr model) {
    QVTChatTableViewBaseCell::setCellModel(model);
    timeLabel_->setFont(UIFont::systemFontOfSize(environment.pad ? 14 : 12));
    timeLabel_->setText(model && model->chatMessage ? model->chatMessage->message : std::string());
}

CGFloat QVTChatTableViewTimeCell::heightForWidth(CGFloat) { return 26; }

void QVTChatTableViewTimeCell::layoutSubviews() {
    QVTChatTableViewBaseCell::layoutSubviews();
    timeLabel_->setFrame(bounds());
}

QVTChatTableViewTipCell::QVTChatTableViewTipCell(std::string reuseIdentifier)
    : QVTChatTableViewBaseCell(std::move(reuseIdentifier)), tipLabel_(std::make_shared<UILabel>()) {
    tipLabel_->setNumberOfLines(0);
    contentView()->addSubview(tipLabel_);
}

// Colours everything blue, then dims the time and the first of the two spaces. For "10:05" that is
// a range of 6. With an empty time the range is 1 and still lies within the text, because the two
// spaces are always there.
NSAttributedString QVTChatTableViewTipCell::titleLabelWithUserName(const std::string& time, const std::string& message, bool pad) {
    const std::string t = orEmpty(time);
    const std::string m = orEmpty(message);
    const UIFont font = UIFont::systemFontOfSize(pad ? 14 : 12);
    NSMutableAttributedString s(t + "  " + m, attrs(font, UIColor::colorWithHex(kBlue)));
    s.addAttributes(attrs(font, UIColor::colorWithWhite(1, 0.5)), NSRange{0, NSAttributedString(t).length() + 1});
    return s;
}

// Writes the time into the shared message, not into the cell, so later fills find a positive value
// and show the same moment. Without a clock the value stays 0 and the next fill tries again.
void QVTChatTableViewTipCell::setCellModel(QVTChatTableViewCellModelPtr model) {
    QVTChatTableViewBaseCell::setCellModel(model);
    tipLabel_->setTextAlignment(environment.simpleChat ? NSTextAlignment::Left : NSTextAlignment::Center);
    // The tip shows the moment its row was made, not when a reused cell happens to be filled.
    if (model && model->chatMessage && model->chatMessage->unixtime <= 0)
        model->chatMessage->unixtime = environment.nowMilliseconds ? environment.nowMilliseconds() : 0;
    const std::string time = model && model->chatMessage ? QVTChatConvert::timeStringWithTimeInterval(model->chatMessage->unixtime)
                                                         : std::string();
    tipLabel_->setAttributedText(titleLabelWithUserName(time, model && model->chatMessage ? model->chatMessage->message : "",
                                                        environment.pad));
}

// The 10 are 5 points above and 5 below the label, which layoutSubviews takes off again. Both must
// use the same width, or the text could wrap into more lines than the row has room for.
CGFloat QVTChatTableViewTipCell::heightForWidth(CGFloat width) {
    return labelHeight(*tipLabel_, std::max<CGFloat>(0, width - 2 * kInset)) + 10;
}

void QVTChatTableViewTipCell::layoutSubviews() {
    QVTChatTableViewBaseCell::layoutSubviews();
    const CGRect b = bounds();
    tipLabel_->setFrame({{kInset, 5}, {std::max<CGFloat>(0, b.size.width - 2 * kInset), std::max<CGFloat>(0, b.size.height - 10)}});
}

QVTChatTableViewNewMessageCell::QVTChatTableViewNewMessageCell(std::string reuseIdentifier)
    : QVTChatTableViewBaseCell(std::move(reuseIdentifier)),
      messageLabel_(std::make_shared<UILabel>()),
      leftLine_(std::make_shared<UIView>()),
      rightLine_(std::make_shared<UIView>()) {
    messageLabel_->setTextAlignment(NSTextAlignment::Center);
    messageLabel_->setFont(UIFont::systemFontOfSize(12));
    messageLabel_->setTextColor(UIColor::colorWithHex(kBlue));
    // The label is at most 120 wide, so a longer translated text shrinks, down to 0.3 of its size,
    // instead of being cut off at once.
    messageLabel_->setAdjustsFontSizeToFitWidth(true);
    messageLabel_->setMinimumScaleFactor(0.3);
    for (const auto& line : {leftLine_, rightLine_}) {
        line->setBackgroundColor(UIColor::colorWithHex(kBlue, 0.4));
        contentView()->addSubview(line);
    }
    contentView()->addSubview(messageLabel_);
}

void QVTChatTableViewNewMessageCell::setCellModel(QVTChatTableViewCellModelPtr model) {
    QVTChatTableViewBaseCell::setCellModel(model);
    messageLabel_->setText(environment.text ? environment.text("liveui_chat_new_message") : std::string("以下为新消息"));
}

CGFloat QVTChatTableViewNewMessageCell::heightForWidth(CGFloat) { return 28; }

// Centres the label and fills the rest with two thin lines. At width 300 the label covers 90 to
// 210 and each line is 80 long, ending 10 from the edge. In a very narrow row the lines shrink to
// 0 instead of getting a negative width.
void QVTChatTableViewNewMessageCell::layoutSubviews() {
    QVTChatTableViewBaseCell::layoutSubviews();
    const CGRect b = bounds();
    const CGFloat labelW = std::min<CGFloat>(120, b.size.width);
    const CGFloat x = (b.size.width - labelW) / 2;
    messageLabel_->setFrame({{x, 0}, {labelW, b.size.height}});
    leftLine_->setFrame({{kInset, b.size.height / 2}, {std::max<CGFloat>(0, x - kInset), 0.5}});
    rightLine_->setFrame({{x + labelW, b.size.height / 2}, {std::max<CGFloat>(0, b.size.width - kInset - x - labelW), 0.5}});
}

// ---- Identifiers ----

std::string_view QVTChatCellIdentifierForType(std::uint64_t modeltype) {
    // The identifier follows the model's type and not the device: the simple types use the iPhone
    // identifiers, left and right ones the iPad identifiers. An unlisted type becomes a tip row.
    switch (modeltype) {
        case QVTChatCellTypeLeftText: return QVTChatTableViewLeftCellIdentifier_iPad;
        case QVTChatCellTypeRightText: return QVTChatTableViewRightCellIdentifier_iPad;
        case QVTChatCellTypeLeftImage: return QVTChatTableViewLeftImageCellIdentifier_iPad;
        case QVTChatCellTypeRightImage: return QVTChatTableViewRightImageCellIdentifier_iPad;
        case QVTChatCellTypeSimpleText: return QVTChatTableViewLeftCellIdentifier_iPhone;
        case QVTChatCellTypeSimpleImage: return QVTChatTableViewLeftImageCellIdentifier_iPhone;
        case QVTChatCellTypeTime: return QVTChatTableViewTimeCellIdentifier;
        case QVTChatCellTypeNewMessage: return QVTChatTableViewNewMessageCellIdentifier;
        default: return QVTChatTableViewTipCellIdentifier;
    }
}

// The counterpart of the mapping above; a new identifier has to be added in both. One that is
// unknown here quietly gives a tip cell, which would show the message as a tip.
std::shared_ptr<QVTChatTableViewBaseCell> QVTChatMakeCell(std::string_view id) {
    const std::string s(id);
    if (id == QVTChatTableViewLeftCellIdentifier_iPad) return std::make_shared<QVTChatTableViewLeftCell_iPad>();
    if (id == QVTChatTableViewRightCellIdentifier_iPad) return std::make_shared<QVTChatTableViewRightCell_iPad>();
    if (id == QVTChatTableViewLeftCellIdentifier_iPhone) return std::make_shared<QVTChatTableViewLeftCell_iPhone>();
    if (id == QVTChatTableViewLeftImageCellIdentifier_iPad) return std::make_shared<QVTChatTableViewLeftImageCell_iPad>();
    if (id == QVTChatTableViewRightImageCellIdentifier_iPad) return std::make_shared<QVTChatTableViewRightImageCell_iPad>();
    if (id == QVTChatTableViewLeftImageCellIdentifier_iPhone) return std::make_shared<QVTChatTableViewLeftImageCell_iPhone>();
    if (id == QVTChatTableViewTimeCellIdentifier) return std::make_shared<QVTChatTableViewTimeCell>(s);
    if (id == QVTChatTableViewNewMessageCellIdentifier) return std::make_shared<QVTChatTableViewNewMessageCell>(s);
    return std::make_shared<QVTChatTableViewTipCell>(s);
}

}  // namespace qvt
