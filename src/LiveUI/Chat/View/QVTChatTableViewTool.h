#pragma once

// The chat list: keeps the rows in display order, serves them to the list view, turns messages into
// rows (a time row wherever two messages lie 300 s or more apart), keeps the one new-message row,
// scrolls, tells whether the user reads older rows and passes a cell's translation request up. Beside
// it the views the pane puts around the list: the list view, the unread bars and the more-messages
// header. Main queue only.

#include "LiveUI/Chat/View/QVTChatCells.h"
#include "LiveUI/Context/QVTUserInfo.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UITableView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <unordered_set>
#include <string>
#include <vector>

namespace qvt {

class QVTChatTableViewTool;
class QVTLiveCoreLogger;

class QVTChatTableViewToolDelegate {
public:
    virtual ~QVTChatTableViewToolDelegate() = default;
    virtual void chatTableViewToolDidShowNewMessageCell(QVTChatTableViewTool& tool, std::int64_t row) { (void)tool, (void)row; }
    virtual void didScrollToBottomWithChatTableViewTool(QVTChatTableViewTool& tool) { (void)tool; }
    virtual void didScrollToTopWithChatTableViewTool(QVTChatTableViewTool& tool) { (void)tool; }
    virtual void chatTableViewToolTranslateWithCellModel(QVTChatTableViewTool& tool, const QVTChatTableViewCellModelPtr& model) {
        (void)tool, (void)model;
    }
};

// The message list: calls its tap block when a touch begins on it.
class QVTChatTableView : public UITableView {
public:
    using UITableView::UITableView;
    std::function<void()> tableViewTapBlock;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
};

class QVTChatTableViewTool : public UITableViewDataSource,
                             public UITableViewDelegate,
                             public QVTChatTableViewBaseCellDelegate,
                             public std::enable_shared_from_this<QVTChatTableViewTool> {
public:
    // The room's logger for the list's own lines; none: no lines.
    std::shared_ptr<QVTLiveCoreLogger> logger;
    // Two messages this far apart (seconds) or more get a time row between them.
    static constexpr double kTimeRowGap = 300;

    QVTChatTableViewTool();

    std::shared_ptr<UITableView> tableView() const { return tableView_.lock(); }
    // Registers the cells and becomes the list's data source and delegate.
    void setTableView(const std::shared_ptr<UITableView>& tableView);
    void setUser(std::shared_ptr<QVTUserInfo> user) { user_ = std::move(user); }
    std::shared_ptr<QVTUserInfo> user() const { return user_.lock(); }
    void setDelegate(std::weak_ptr<QVTChatTableViewToolDelegate> delegate) { delegate_ = std::move(delegate); }
    bool isSimpleChat() const { return simpleChat_; }
    void setSimleChat(bool simpleChat) { simpleChat_ = simpleChat; }
    double preMessageTime() const { return preMessageTime_; }
    void setPreMessageTime(double unixMilliseconds) { preMessageTime_ = unixMilliseconds; }
    std::int64_t unreadIndex() const { return unreadIndex_; }
    const std::vector<QVTChatTableViewCellModelPtr>& chatMessages() const { return chatMessages_; }
    // What the cells use (device, picture loader, clipboard, menu, viewer, texts, time).
    QVTChatCellEnvironment& cellEnvironment() { return environment_; }

    // ---- Rows ----
    void addCellWithChatMessage(const QVTChatMessagePtr& message);
    void addCellWithChatMessageArray(const std::vector<QVTChatMessagePtr>& messages);
    void addHistoryMessageWithChatMessageArray(const std::vector<QVTChatMessagePtr>& messages);
    void addCellWithCellModel(const QVTChatTableViewCellModelPtr& model);
    void addCellWithCellModelArray(const std::vector<QVTChatTableViewCellModelPtr>& models);
    void addTipCellModelWithMessage(const std::string& text);
    void addCurrentTimeCell();
    void addNewMessageCell();
    void resetUnreadIndex();
    void removeTableViewCellWithIndex(std::uint64_t index);
    void reloadData();
    // Re-measures and redraws the rows of one message (its send or translation state changed).
    void reloadMessage(const QVTChatMessagePtr& message);

    // ---- Scrolling ----
    void scrollTableViewToBottom();
    void scrollTableViewToTop();
    void scrollTableViewToIndex(std::uint64_t index, UITableViewScrollPosition position);
    void scrollToUnreadIndex();
    bool isUserReadingMessage() const;

    // ---- Rows of a message ----
    // One or two rows (a time row first when due); none for a message already in the list (the same
    // sender, index and server time, as a re-join's history may bring it again).
    std::vector<QVTChatTableViewCellModelPtr> cellModelWithChatMessage(const QVTChatMessagePtr& message);
    QVTChatTableViewCellModelPtr tipCellModelWithMessage(const std::string& text) const;
    QVTChatTableViewCellModelPtr currentTimeCellModel() const;
    static std::string_view cellIdentifierWithModel(const QVTChatTableViewCellModel& model) {
        return QVTChatCellIdentifierForType(model.modeltype);
    }
    bool shouleAddTimeCellWithTimeInterval(double unixMilliseconds) const;
    bool isLoginUserWithUserid(const std::string& userid) const;
    // Whether the message stands as the student's own (a live message naming the student's uid does not).
    bool isOwnMessage(const QVTChatMessage& message) const;

    // ---- UITableViewDataSource / UITableViewDelegate ----
    long numberOfRowsInSection(UITableView& tableView, long section) override;
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::optional<CGFloat> heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void scrollViewDidScroll(UIScrollView& scrollView) override;

    // ---- QVTChatTableViewBaseCellDelegate ----
    void chatCellTranslateWithCellModel(QVTChatTableViewBaseCell& cell, const QVTChatTableViewCellModelPtr& model) override;
    void chatCellRestoreWithCellModel(QVTChatTableViewBaseCell& cell, const QVTChatTableViewCellModelPtr& model) override;

    // Now, Unix milliseconds (the environment's clock).
    double nowMilliseconds() const;

private:
    std::shared_ptr<QVTChatTableViewToolDelegate> delegate() const { return delegate_.lock(); }
    std::vector<QVTChatTableViewCellModelPtr> rowsOf(const std::vector<QVTChatMessagePtr>& messages);
    CGFloat measure(QVTChatTableViewCellModel& model, CGFloat width);
    static std::string dedupKey(const QVTChatMessage& message);

    std::weak_ptr<UITableView> tableView_;
    std::vector<QVTChatTableViewCellModelPtr> chatMessages_;
    std::weak_ptr<QVTUserInfo> user_;
    double preMessageTime_ = 0;
    bool simpleChat_ = true;
    std::weak_ptr<QVTChatTableViewToolDelegate> delegate_;
    std::int64_t unreadIndex_ = -1;
    QVTChatCellEnvironment environment_;
    std::unordered_set<std::string> seen_;
    std::map<std::string, std::shared_ptr<QVTChatTableViewBaseCell>> measuringCells_;
};

class QVTUnReadView;

class QVTUnReadViewDelegate {
public:
    virtual ~QVTUnReadViewDelegate() = default;
    virtual void unReadViewDidTag(QVTUnReadView& view) { (void)view; }
};

// The bar that counts unread messages: style 0 at the top (older rows), 1 at the bottom.
class QVTUnReadView : public UIView {
public:
    explicit QVTUnReadView(std::uint64_t style);
    std::uint64_t style() const { return style_; }
    void setDelegate(std::weak_ptr<QVTUnReadViewDelegate> delegate) { delegate_ = std::move(delegate); }
    // "<count>条新消息".
    void updateUnreadCount(std::uint64_t count);
    const std::shared_ptr<UILabel>& textLabel() const { return textLabel_; }
    const std::shared_ptr<UIImageView>& leftArrow() const { return leftArrow_; }
    void layoutSubviews() override;

private:
    std::uint64_t style_;
    std::shared_ptr<UIImageView> leftArrow_;
    std::shared_ptr<UILabel> textLabel_;
    std::shared_ptr<UITapGestureRecognizer> tap_;
    std::weak_ptr<QVTUnReadViewDelegate> delegate_;
};

class QVTChatHeaderView;

class QVTChatHeaderViewDelegate {
public:
    virtual ~QVTChatHeaderViewDelegate() = default;
    virtual void chatHeaderViewMoreMessageButtonTap(QVTChatHeaderView& header, UIButton& button) { (void)header, (void)button; }
};

// The list's header: one button, "查看更多消息", that asks for the next older page.
class QVTChatHeaderView : public UIView {
public:
    QVTChatHeaderView();
    void setDelegate(std::weak_ptr<QVTChatHeaderViewDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<UIButton>& moreButton() const { return moreButton_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<UIButton> moreButton_;
    std::weak_ptr<QVTChatHeaderViewDelegate> delegate_;
};

}  // namespace qvt
