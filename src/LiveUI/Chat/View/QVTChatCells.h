#pragma once

// The rows of the chat list: text and picture messages in two families (the avatar family of the
// full mode, with own messages on the right; the line family of the simple-chat mode, name and text in
// one line), time rows, tip rows and the new-message row; and the two labels that carry the long-press
// menu of a text message (copy, translate, back to the original).

#include "LiveUI/Chat/View/QVTChatImageLoader.h"
#include "LiveUI/Chat/View/QVTChatTableViewCellModel.h"
#include "Platform/Graphics/NSAttributedString.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UITableView.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvt {

// Reuse identifiers: each one's value is its own name.
inline constexpr std::string_view QVTChatTableViewLeftCellIdentifier_iPad = "QVTChatTableViewLeftCellIdentifier_iPad";
inline constexpr std::string_view QVTChatTableViewRightCellIdentifier_iPad = "QVTChatTableViewRightCellIdentifier_iPad";
inline constexpr std::string_view QVTChatTableViewLeftImageCellIdentifier_iPad = "QVTChatTableViewLeftImageCellIdentifier_iPad";
inline constexpr std::string_view QVTChatTableViewRightImageCellIdentifier_iPad = "QVTChatTableViewRightImageCellIdentifier_iPad";
inline constexpr std::string_view QVTChatTableViewLeftCellIdentifier_iPhone = "QVTChatTableViewLeftCellIdentifier_iPhone";
inline constexpr std::string_view QVTChatTableViewLeftImageCellIdentifier_iPhone = "QVTChatTableViewLeftImageCellIdentifier_iPhone";
inline constexpr std::string_view QVTChatTableViewTipCellIdentifier = "QVTChatTableViewTipCellIdentifier";
inline constexpr std::string_view QVTChatTableViewTimeCellIdentifier = "QVTChatTableViewTimeCellIdentifier";
inline constexpr std::string_view QVTChatTableViewNewMessageCellIdentifier = "QVTChatTableViewNewMessageCellIdentifier";

class QVTChatTableViewBaseCell;

class QVTChatTableViewBaseCellDelegate {
public:
    virtual ~QVTChatTableViewBaseCellDelegate() = default;
    virtual void chatCellTranslateWithCellModel(QVTChatTableViewBaseCell& cell, const QVTChatTableViewCellModelPtr& model) {
        (void)cell, (void)model;
    }
    virtual void chatCellRestoreWithCellModel(QVTChatTableViewBaseCell& cell, const QVTChatTableViewCellModelPtr& model) {
        (void)cell, (void)model;
    }
};

// One item of a label's long-press menu.
struct QVTChatMenuItem {
    std::string action;  // "copy", "translate", "restore"
    std::string title;
};

// What the cells use from their list: the device, the picture loader, the clipboard, the menu, the
// picture viewer and the texts.
struct QVTChatCellEnvironment {
    bool pad = false;
    // The list's mode: a tip row is centred only outside it.
    bool simpleChat = true;
    QVTChatImageLoaderPtr imageLoader;
    std::function<void(const std::string&)> copyText;
    // Shows `items` for `anchor`; the chosen action comes back through `choose`.
    std::function<void(const std::shared_ptr<UIView>& anchor, std::vector<QVTChatMenuItem> items,
                       std::function<void(const std::string& action)> choose)>
        showMenu;
    std::function<void(const std::shared_ptr<QVTChatPictureMessage>&)> openPicture;
    std::function<std::string(std::string_view key)> text;
    // The current time, Unix milliseconds (a tip row shows when it was made).
    std::function<double()> nowMilliseconds;
};

// A label with a long-press menu. Copying is off until enabled.
class QVTCopyableLabel : public UILabel {
public:
    QVTCopyableLabel();
    bool qvt_copyingEnabled() const { return copyingEnabled_; }
    void setQvt_copyingEnabled(bool enabled);
    // The menu's actions, in order; what the long press offers.
    virtual std::vector<std::string> menuActions() const;
    virtual bool canPerformAction(std::string_view action) const { return copyingEnabled_ && action == "copy"; }
    // Runs an action the menu offered.
    virtual void perform(std::string_view action);
    // What Copy puts on the clipboard: the text as shown.
    virtual std::string copiedText() const;
    void qvt_longPressGestureRecognized(UIGestureRecognizer& recognizer);

    std::function<void(const std::string&)> copyText;
    std::function<void(const std::shared_ptr<UIView>&, std::vector<QVTChatMenuItem>, std::function<void(const std::string&)>)>
        showMenu;
    std::function<std::string(std::string_view)> languageText;

private:
    bool copyingEnabled_ = false;
    std::shared_ptr<UILongPressGestureRecognizer> longPress_;
};

class QVTChatLabelDelegate {
public:
    virtual ~QVTChatLabelDelegate() = default;
    virtual void translateText(const std::string& message) = 0;
};

class QVTChatTranslateLabelDelegate {
public:
    virtual ~QVTChatTranslateLabelDelegate() = default;
    virtual void restoreState() = 0;
};

// The message label: Copy copies the raw message; "翻译" asks for a translation (not while one runs).
class QVTChatLabel : public QVTCopyableLabel {
public:
    std::string message;
    std::uint64_t translateState = QVTChatTranslateStateNone;
    std::weak_ptr<QVTChatLabelDelegate> delegate;
    std::vector<std::string> menuActions() const override;
    bool canPerformAction(std::string_view action) const override;
    void perform(std::string_view action) override;
    std::string copiedText() const override { return message; }
};

// The translation label: Copy copies the text as shown; "原文" goes back to the original.
class QVTChatTranslateLabel : public QVTCopyableLabel {
public:
    std::weak_ptr<QVTChatTranslateLabelDelegate> delegate;
    std::vector<std::string> menuActions() const override;
    bool canPerformAction(std::string_view action) const override;
    void perform(std::string_view action) override;
};

class QVTChatTableViewBaseCell : public UITableViewCell,
                                 public QVTChatLabelDelegate,
                                 public QVTChatTranslateLabelDelegate {
public:
    explicit QVTChatTableViewBaseCell(std::string reuseIdentifier);
    const QVTChatTableViewCellModelPtr& cellModel() const { return cellModel_; }
    // Stores the model and fills everything the row shows from it.
    virtual void setCellModel(QVTChatTableViewCellModelPtr model);
    // The row's height at `width` for the model set last.
    virtual CGFloat heightForWidth(CGFloat width) { (void)width; return 44; }

    std::weak_ptr<QVTChatTableViewBaseCellDelegate> delegate;
    QVTChatCellEnvironment environment;
    // The row revision the cell was last filled with.
    std::uint64_t shownRevision = ~std::uint64_t{0};

    void translateText(const std::string& message) override;
    void restoreState() override;

    // Name-line colour: blue for roles above 1, else white at 50 %.
    static UIColor roleColor(std::uint64_t role);
    // "name（助教）" for role 5.
    static std::string taggedName(const std::string& name, std::uint64_t role);
    // The avatar family's name line (the assistant tag only on the left).
    static NSAttributedString avatarTitle(const std::string& name, std::uint64_t role, bool left);

    // The avatar family's round picture of the sender (none in the line family).
    const std::shared_ptr<UIImageView>& avatarImageView() const { return avatarImageView_; }

protected:
    void wireLabel(QVTCopyableLabel& label);
    // The avatar family's header, the same for text and picture rows: the sender's round avatar on
    // the row's side and the name line beside it, in `title`.
    void addAvatarHeader(std::shared_ptr<UILabel> title);
    void fillAvatarHeader(const QVTUser& user, bool left);
    // Places the header at `width` (when `apply`); answers the left and right edges of the message
    // column beside the avatar.
    std::pair<CGFloat, CGFloat> layoutAvatarHeader(CGFloat width, bool right, bool apply);
    static constexpr CGFloat kHeaderTop = 6, kHeaderTitleHeight = 18;

    QVTChatTableViewCellModelPtr cellModel_;
    std::shared_ptr<UIImageView> avatarImageView_;
    std::shared_ptr<UILabel> headerTitle_;
    std::string avatarUrl_;
};

// Text rows: the avatar family (left and right, kinds 1 and 2) and the line family (kind 5).
class QVTChatTextCell : public QVTChatTableViewBaseCell {
public:
    enum class Family { AvatarLeft, AvatarRight, Line };
    QVTChatTextCell(std::string reuseIdentifier, Family family);
    void setCellModel(QVTChatTableViewCellModelPtr model) override;
    CGFloat heightForWidth(CGFloat width) override;
    void layoutSubviews() override;

    // "name-group（助教）：message", the name and colon in the role colour, the rest white.
    static NSAttributedString lineText(const std::string& name, const std::string& groupName, const std::string& message,
                                       std::uint64_t role, bool pad);

    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<QVTChatLabel>& messageLabel() const { return messageLabel_; }
    const std::shared_ptr<QVTChatTranslateLabel>& translateMessageLabel() const { return translateMessageLabel_; }
    const std::shared_ptr<UIImageView>& translateImageView() const { return translateImageView_; }
    const std::shared_ptr<UIView>& separator() const { return separator_; }
    const std::shared_ptr<UILabel>& stateLabel() const { return stateLabel_; }
    bool translationShown() const { return translationShown_; }
    void setTranslateLabelHidden(bool hidden);
    void rotateAnimation();
    void stopRotateAnimation();

private:
    void layoutFor(CGFloat width, bool apply, CGFloat* height);
    Family family_;
    std::shared_ptr<UILabel> titleLabel_;  // avatar family only
    std::shared_ptr<QVTChatLabel> messageLabel_;  // the line family's whole line
    std::shared_ptr<UIView> bubble_;
    std::shared_ptr<UIView> separator_;
    std::shared_ptr<QVTChatTranslateLabel> translateMessageLabel_;
    std::shared_ptr<UIImageView> translateImageView_;
    std::shared_ptr<UILabel> stateLabel_;
    bool translationShown_ = false;
};

// Picture rows: the avatar family (kinds 3 and 4) and the line family (kind 6).
class QVTChatImageCell : public QVTChatTableViewBaseCell {
public:
    enum class Family { AvatarLeft, AvatarRight, Line };
    // The largest a picture shows in a row.
    static constexpr CGFloat kMaxPictureSide = 120;
    QVTChatImageCell(std::string reuseIdentifier, Family family);
    void setCellModel(QVTChatTableViewCellModelPtr model) override;
    CGFloat heightForWidth(CGFloat width) override;
    void layoutSubviews() override;

    // "name：" (the line family: the teacher shows as "老师", group and assistant tags as for text).
    static NSAttributedString lineTitle(const std::string& name, const std::string& groupName, std::uint64_t role);
    // The placeholder's size: the picture's, a zero side counting as 50.
    static CGSize placeholderSize(const QVTChatPictureMessage& picture);
    // The size the picture takes in the row.
    static CGSize shownSize(const QVTChatPictureMessage& picture);

    const std::shared_ptr<QVTCopyableLabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UIImageView>& messageImageView() const { return messageImageView_; }
    const std::shared_ptr<UIImageView>& processImageView() const { return processImageView_; }
    // The address the picture view is loading or showing (empty for a local picture).
    const std::string& shownURL() const { return shownURL_; }
    void imageViewTap();

private:
    Family family_;
    std::shared_ptr<QVTCopyableLabel> titleLabel_;
    std::shared_ptr<UIImageView> messageImageView_;
    std::shared_ptr<UIImageView> processImageView_;
    std::shared_ptr<UILabel> stateLabel_;
    std::string shownURL_;
};

// The six message cells, one class per kind and family; what they share stays in the two bases.
class QVTChatTableViewLeftCell_iPad : public QVTChatTextCell {
public:
    QVTChatTableViewLeftCell_iPad() : QVTChatTextCell(std::string(QVTChatTableViewLeftCellIdentifier_iPad), Family::AvatarLeft) {}
};
class QVTChatTableViewRightCell_iPad : public QVTChatTextCell {
public:
    QVTChatTableViewRightCell_iPad() : QVTChatTextCell(std::string(QVTChatTableViewRightCellIdentifier_iPad), Family::AvatarRight) {}
};
class QVTChatTableViewLeftCell_iPhone : public QVTChatTextCell {
public:
    QVTChatTableViewLeftCell_iPhone() : QVTChatTextCell(std::string(QVTChatTableViewLeftCellIdentifier_iPhone), Family::Line) {}
};
class QVTChatTableViewLeftImageCell_iPad : public QVTChatImageCell {
public:
    QVTChatTableViewLeftImageCell_iPad()
        : QVTChatImageCell(std::string(QVTChatTableViewLeftImageCellIdentifier_iPad), Family::AvatarLeft) {}
};
class QVTChatTableViewRightImageCell_iPad : public QVTChatImageCell {
public:
    QVTChatTableViewRightImageCell_iPad()
        : QVTChatImageCell(std::string(QVTChatTableViewRightImageCellIdentifier_iPad), Family::AvatarRight) {}
};
class QVTChatTableViewLeftImageCell_iPhone : public QVTChatImageCell {
public:
    QVTChatTableViewLeftImageCell_iPhone()
        : QVTChatImageCell(std::string(QVTChatTableViewLeftImageCellIdentifier_iPhone), Family::Line) {}
};

class QVTChatTableViewTimeCell : public QVTChatTableViewBaseCell {
public:
    explicit QVTChatTableViewTimeCell(std::string reuseIdentifier = std::string(QVTChatTableViewTimeCellIdentifier));
    void setCellModel(QVTChatTableViewCellModelPtr model) override;
    CGFloat heightForWidth(CGFloat width) override;
    void layoutSubviews() override;
    const std::shared_ptr<UILabel>& timeLabel() const { return timeLabel_; }

private:
    std::shared_ptr<UILabel> timeLabel_;
};

class QVTChatTableViewTipCell : public QVTChatTableViewBaseCell {
public:
    explicit QVTChatTableViewTipCell(std::string reuseIdentifier = std::string(QVTChatTableViewTipCellIdentifier));
    void setCellModel(QVTChatTableViewCellModelPtr model) override;
    CGFloat heightForWidth(CGFloat width) override;
    void layoutSubviews() override;
    // "time  message": the time and the first space white at 50 %, the rest blue.
    static NSAttributedString titleLabelWithUserName(const std::string& time, const std::string& message, bool pad);
    const std::shared_ptr<UILabel>& tipLabel() const { return tipLabel_; }

private:
    std::shared_ptr<UILabel> tipLabel_;
};

class QVTChatTableViewNewMessageCell : public QVTChatTableViewBaseCell {
public:
    explicit QVTChatTableViewNewMessageCell(std::string reuseIdentifier = std::string(QVTChatTableViewNewMessageCellIdentifier));
    void setCellModel(QVTChatTableViewCellModelPtr model) override;
    CGFloat heightForWidth(CGFloat width) override;
    void layoutSubviews() override;
    const std::shared_ptr<UILabel>& messageLabel() const { return messageLabel_; }

private:
    std::shared_ptr<UILabel> messageLabel_;
    std::shared_ptr<UIView> leftLine_, rightLine_;
};

// The reuse identifier of a row kind (the tip cell's for any kind outside 1 to 9) and a new cell of
// an identifier.
std::string_view QVTChatCellIdentifierForType(std::uint64_t modeltype);
std::shared_ptr<QVTChatTableViewBaseCell> QVTChatMakeCell(std::string_view identifier);

}  // namespace qvt
