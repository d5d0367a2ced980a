#include "LiveUI/Chat/View/QVTChatTableViewTool.h"

#include "LiveUI/Chat/QVTChatLog.h"
#include "LiveUI/Toolkit/Category/QVTStringCategory.h"
#include "Platform/Foundation/ResourceBundle.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/UIColor.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace qvt {

void QVTChatTableView::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    UITableView::touchesBegan(touches, event);
    if (tableViewTapBlock) tableViewTapBlock();
}

QVTChatTableViewTool::QVTChatTableViewTool() = default;

double QVTChatTableViewTool::nowMilliseconds() const {
    // The pane hands its clock in with the environment.
    return environment_.nowMilliseconds ? environment_.nowMilliseconds() : 0;
}

void QVTChatTableViewTool::setTableView(const std::shared_ptr<UITableView>& tableView) {
    tableView_ = tableView;
    if (!tableView) return;
    for (auto id : {QVTChatTableViewLeftCellIdentifier_iPad, QVTChatTableViewRightCellIdentifier_iPad,
                    QVTChatTableViewLeftImageCellIdentifier_iPad, QVTChatTableViewRightImageCellIdentifier_iPad,
                    QVTChatTableViewLeftCellIdentifier_iPhone, QVTChatTableViewLeftImageCellIdentifier_iPhone,
                    QVTChatTableViewTipCellIdentifier, QVTChatTableViewTimeCellIdentifier,
                    QVTChatTableViewNewMessageCellIdentifier})
        tableView->registerClass([](const std::string& identifier) { return QVTChatMakeCell(identifier); }, std::string(id));
    tableView->setDataSource(std::static_pointer_cast<UITableViewDataSource>(shared_from_this()));
    tableView->setDelegate(std::static_pointer_cast<UITableViewDelegate>(shared_from_this()));
}

// ---- Rows of a message ----

bool QVTChatTableViewTool::shouleAddTimeCellWithTimeInterval(double unixMilliseconds) const {
    return std::fabs(unixMilliseconds / 1000 - preMessageTime_ / 1000) >= kTimeRowGap;
}

bool QVTChatTableViewTool::isLoginUserWithUserid(const std::string& userid) const {
    if (qvt_isBlankString(userid)) return false;
    auto u = user();
    return u && u->uid && *u->uid == userid;
}

bool QVTChatTableViewTool::isOwnMessage(const QVTChatMessage& message) const {
    // A live message is never the student's own: the student's own come back as local echoes, and the
    // server sends a sender's message to everyone else only.
    return message.origin != QVTChatMessageOrigin::Live && isLoginUserWithUserid(message.userid);
}

std::string QVTChatTableViewTool::dedupKey(const QVTChatMessage& m) {
    // A sender's index starts again at 1 in every new pane (a refresh rebuilds it), so sender and index
    // alone repeat; the server's sending time with them does not. A message without that time is
    // never taken for another.
    if (m.origin == QVTChatMessageOrigin::LocalEcho || m.index.empty() || m.userid.empty() || !(m.unixtime > 0)) return {};
    std::string key;
    key.reserve(m.userid.size() + m.index.size() + 24);
    key += m.userid;
    key += '\x1f';
    key += m.index;
    key += '\x1f';
    key += fmt::format("{:.3f}", m.unixtime);
    return key;
}

std::vector<QVTChatTableViewCellModelPtr> QVTChatTableViewTool::cellModelWithChatMessage(const QVTChatMessagePtr& message) {
    std::vector<QVTChatTableViewCellModelPtr> rows;
    if (!message) return rows;
    if (message->mtype == QVTChatMessageTypeTip) {
        rows.push_back(tipCellModelWithMessage(message->message));
        if (!rows.back()) rows.clear();
        return rows;
    }
    if (auto key = dedupKey(*message); !key.empty() && !seen_.insert(std::move(key)).second) return rows;
    if (shouleAddTimeCellWithTimeInterval(message->unixtime))
        rows.push_back(QVTChatTableViewCellModel::timeMessageModel(QVTChatConvert::timeStringWithTimeInterval(message->unixtime)));
    preMessageTime_ = message->unixtime;
    auto me = user();
    if (isOwnMessage(*message) && me) {
        rows.push_back(QVTChatTableViewCellModel::rightModelWithUser(QVTChatConvert::getUserWithUserInfo(*me), message, simpleChat_));
    } else {
        QVTUser sender = me && me->groupName && !me->groupName->empty()
                             ? QVTUser::initWithUIDGroup(message->userid, message->groupId, message->groupName, std::nullopt,
                                                         message->username, message->avatar, message->role)
                             : QVTUser::initWithUIDCode(message->userid, std::nullopt, message->username, message->avatar,
                                                        message->role);
        rows.push_back(QVTChatTableViewCellModel::leftModelWithUser(std::move(sender), message, simpleChat_));
    }
    return rows;
}

QVTChatTableViewCellModelPtr QVTChatTableViewTool::tipCellModelWithMessage(const std::string& text) const {
    if (qvt_isBlankString(text)) return nullptr;
    auto row = QVTChatTableViewCellModel::tipMessageModel(text);
    // A tip keeps the moment it was made.
    row->chatMessage->unixtime = nowMilliseconds();
    return row;
}

QVTChatTableViewCellModelPtr QVTChatTableViewTool::currentTimeCellModel() const {
    return QVTChatTableViewCellModel::timeMessageModel(QVTChatConvert::timeStringWithTimeInterval(nowMilliseconds()));
}

std::vector<QVTChatTableViewCellModelPtr> QVTChatTableViewTool::rowsOf(const std::vector<QVTChatMessagePtr>& messages) {
    std::vector<QVTChatTableViewCellModelPtr> rows;
    rows.reserve(messages.size() + 2);
    for (const auto& m : messages) {
        auto made = cellModelWithChatMessage(m);
        if (made.empty() && m) {
            if (logger) QVT_LOG_INFO(logger, "cellModel skipped {} {}", m->mtype, m->userid);
            continue;
        }
        for (auto& r : made) rows.push_back(std::move(r));
    }
    return rows;
}

// ---- Appending ----

void QVTChatTableViewTool::addCellWithChatMessage(const QVTChatMessagePtr& message) { addCellWithChatMessageArray({message}); }

void QVTChatTableViewTool::addCellWithChatMessageArray(const std::vector<QVTChatMessagePtr>& messages) {
    addCellWithCellModelArray(rowsOf(messages));
}

void QVTChatTableViewTool::addCellWithCellModel(const QVTChatTableViewCellModelPtr& model) {
    if (model) addCellWithCellModelArray({model});
}

void QVTChatTableViewTool::addCellWithCellModelArray(const std::vector<QVTChatTableViewCellModelPtr>& models) {
    if (models.empty()) return;
    const auto before = static_cast<long>(chatMessages_.size());
    chatMessages_.insert(chatMessages_.end(), models.begin(), models.end());
    auto table = tableView();
    if (!table) return;
    const long shown = table->numberOfSections() > 0 ? table->numberOfRowsInSection(0) : -1;
    if (shown + static_cast<long>(models.size()) == static_cast<long>(chatMessages_.size())) {
        std::vector<NSIndexPath> paths;
        paths.reserve(models.size());
        for (long r = before; r < static_cast<long>(chatMessages_.size()); ++r) paths.push_back({0, r});
        UIView::performWithoutAnimation([&] { table->insertRowsAtIndexPaths(paths, UITableViewRowAnimation::None); });
    } else {
        if (logger) QVT_LOG_INFO(logger, " row {} indexPathArray.count {} self.chatMessages.count {}", shown, models.size(), chatMessages_.size());
        table->reloadData();
    }
}

void QVTChatTableViewTool::addHistoryMessageWithChatMessageArray(const std::vector<QVTChatMessagePtr>& messages) {
    // A page's time rows compare its messages with one another (its first always gets one); the
    // next live message still compares with the last row appended, not with the page.
    const double live = preMessageTime_;
    const bool hadRows = !chatMessages_.empty();
    preMessageTime_ = 0;
    auto rows = rowsOf(messages);
    if (hadRows) preMessageTime_ = live;
    if (unreadIndex_ != -1) unreadIndex_ += static_cast<std::int64_t>(rows.size());
    rows.insert(rows.end(), chatMessages_.begin(), chatMessages_.end());
    chatMessages_ = std::move(rows);
    reloadData();
}

void QVTChatTableViewTool::addTipCellModelWithMessage(const std::string& text) {
    if (auto row = tipCellModelWithMessage(text)) addCellWithCellModel(row);
}

void QVTChatTableViewTool::addCurrentTimeCell() { addCellWithCellModel(currentTimeCellModel()); }

void QVTChatTableViewTool::addNewMessageCell() {
    if (unreadIndex_ != -1) removeTableViewCellWithIndex(static_cast<std::uint64_t>(unreadIndex_));
    addCellWithCellModel(QVTChatTableViewCellModel::newMessageCellModel());
    unreadIndex_ = static_cast<std::int64_t>(chatMessages_.size()) - 1;
}

void QVTChatTableViewTool::resetUnreadIndex() {
    if (unreadIndex_ != -1) removeTableViewCellWithIndex(static_cast<std::uint64_t>(unreadIndex_));
    unreadIndex_ = -1;
}

void QVTChatTableViewTool::removeTableViewCellWithIndex(std::uint64_t index) {
    if (index >= chatMessages_.size()) return;
    chatMessages_.erase(chatMessages_.begin() + static_cast<std::ptrdiff_t>(index));
    if (unreadIndex_ > static_cast<std::int64_t>(index)) --unreadIndex_;
    else if (unreadIndex_ == static_cast<std::int64_t>(index)) unreadIndex_ = -1;
    auto table = tableView();
    if (!table) return;
    UIView::performWithoutAnimation([&] {
        table->deleteRowsAtIndexPaths({{0, static_cast<long>(index)}}, UITableViewRowAnimation::None);
    });
}

void QVTChatTableViewTool::reloadData() {
    if (auto table = tableView()) table->reloadData();
}

void QVTChatTableViewTool::reloadMessage(const QVTChatMessagePtr& message) {
    auto table = tableView();
    std::vector<NSIndexPath> paths;
    for (std::size_t i = chatMessages_.size(); i-- > 0;) {
        if (chatMessages_[i]->chatMessage != message) continue;
        chatMessages_[i]->invalidateHeight();
        paths.push_back({0, static_cast<long>(i)});
        break;
    }
    if (table && !paths.empty()) table->reloadRowsAtIndexPaths(paths, UITableViewRowAnimation::None);
}

// ---- Scrolling ----

void QVTChatTableViewTool::scrollTableViewToBottom() {
    auto table = tableView();
    if (!table || table->numberOfSections() == 0) return;
    const long rows = table->numberOfRowsInSection(table->numberOfSections() - 1);
    if (rows == 0) return;
    table->scrollToRowAtIndexPath({table->numberOfSections() - 1, rows - 1}, UITableViewScrollPosition::Bottom, true);
    if (auto d = delegate()) d->didScrollToBottomWithChatTableViewTool(*this);
}

void QVTChatTableViewTool::scrollTableViewToTop() {
    auto table = tableView();
    if (!table || table->numberOfSections() == 0 || table->numberOfRowsInSection(0) == 0) return;
    table->scrollToRowAtIndexPath({0, 0}, UITableViewScrollPosition::Top, false);
    if (auto d = delegate()) d->didScrollToTopWithChatTableViewTool(*this);
}

void QVTChatTableViewTool::scrollTableViewToIndex(std::uint64_t index, UITableViewScrollPosition position) {
    auto table = tableView();
    if (!table || table->numberOfSections() == 0 || index >= static_cast<std::uint64_t>(table->numberOfRowsInSection(0))) return;
    table->scrollToRowAtIndexPath({0, static_cast<long>(index)}, position, false);
}

void QVTChatTableViewTool::scrollToUnreadIndex() {
    if (unreadIndex_ != -1) scrollTableViewToIndex(static_cast<std::uint64_t>(unreadIndex_), UITableViewScrollPosition::Top);
}

bool QVTChatTableViewTool::isUserReadingMessage() const {
    auto table = tableView();
    if (!table || chatMessages_.empty()) return false;
    const auto visible = table->indexPathsForVisibleRows();
    if (visible.empty()) return false;
    long last = -1;
    for (const auto& p : visible) last = std::max(last, p.row);
    return last != static_cast<long>(chatMessages_.size()) - 1;
}

void QVTChatTableViewTool::scrollViewDidScroll(UIScrollView&) {
    if (unreadIndex_ == -1) return;
    auto d = delegate();
    auto table = tableView();
    if (!d || !table) return;
    const auto visible = table->indexPathsForVisibleRows();
    if (visible.empty()) return;
    long first = visible.front().row, last = visible.front().row;
    for (const auto& p : visible) first = std::min(first, p.row), last = std::max(last, p.row);
    if (unreadIndex_ < first || unreadIndex_ > last) return;
    auto cell = table->cellForRowAtIndexPath({0, static_cast<long>(unreadIndex_)});
    if (cell && dynamic_cast<QVTChatTableViewNewMessageCell*>(cell.get())) d->chatTableViewToolDidShowNewMessageCell(*this, unreadIndex_);
}

// ---- Data source ----

long QVTChatTableViewTool::numberOfRowsInSection(UITableView&, long) { return static_cast<long>(chatMessages_.size()); }

UITableViewCellPtr QVTChatTableViewTool::cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<long>(chatMessages_.size())) return std::make_shared<UITableViewCell>();
    const auto& model = chatMessages_[static_cast<std::size_t>(indexPath.row)];
    auto cell = tableView.dequeueReusableCellWithIdentifier(std::string(cellIdentifierWithModel(*model)), indexPath);
    auto chatCell = std::dynamic_pointer_cast<QVTChatTableViewBaseCell>(cell);
    if (!chatCell) return cell ? cell : std::make_shared<UITableViewCell>();
    // A cell that still shows this row as it is needs no refill (the list re-tiles its visible rows
    // on every insert).
    if (chatCell->cellModel() == model && chatCell->shownRevision == model->revision) return chatCell;
    environment_.simpleChat = simpleChat_;
    chatCell->environment = environment_;
    chatCell->delegate = std::static_pointer_cast<QVTChatTableViewBaseCellDelegate>(shared_from_this());
    chatCell->setCellModel(model);
    chatCell->shownRevision = model->revision;
    chatCell->setBackgroundColor(UIColor::clearColor());
    return chatCell;
}

CGFloat QVTChatTableViewTool::measure(QVTChatTableViewCellModel& model, CGFloat width) {
    if (model.cachedHeight >= 0 && model.cachedWidth == width) return model.cachedHeight;
    const std::string id(cellIdentifierWithModel(model));
    auto& cell = measuringCells_[id];
    if (!cell) cell = QVTChatMakeCell(id);
    environment_.simpleChat = simpleChat_;
    auto env = environment_;
    env.imageLoader = nullptr;  // measuring loads nothing
    cell->environment = env;
    auto shared = std::shared_ptr<QVTChatTableViewCellModel>(std::shared_ptr<QVTChatTableViewCellModel>{}, &model);
    cell->setCellModel(shared);
    model.cachedHeight = cell->heightForWidth(width);
    model.cachedWidth = width;
    cell->setCellModel(nullptr);
    return model.cachedHeight;
}

std::optional<CGFloat> QVTChatTableViewTool::heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<long>(chatMessages_.size())) return 0.0;
    return measure(*chatMessages_[static_cast<std::size_t>(indexPath.row)], tableView.bounds().size.width);
}

// ---- Cells ----

void QVTChatTableViewTool::chatCellTranslateWithCellModel(QVTChatTableViewBaseCell&, const QVTChatTableViewCellModelPtr& model) {
    if (auto d = delegate()) d->chatTableViewToolTranslateWithCellModel(*this, model);
    auto it = std::find(chatMessages_.begin(), chatMessages_.end(), model);
    if (it == chatMessages_.end()) return;
    scrollTableViewToIndex(static_cast<std::uint64_t>(it - chatMessages_.begin()), UITableViewScrollPosition::None);
}

void QVTChatTableViewTool::chatCellRestoreWithCellModel(QVTChatTableViewBaseCell&, const QVTChatTableViewCellModelPtr& model) {
    if (!model || !model->chatMessage) return;
    model->chatMessage->translateState = QVTChatTranslateStateNone;
    for (auto& row : chatMessages_)
        if (row->chatMessage == model->chatMessage) row->invalidateHeight();
    reloadData();
}

// ---- Unread bar ----

QVTUnReadView::QVTUnReadView(std::uint64_t style)
    : style_(style), leftArrow_(std::make_shared<UIImageView>()), textLabel_(std::make_shared<UILabel>()),
      tap_(std::make_shared<UITapGestureRecognizer>()) {
    leftArrow_->setContentMode(UIViewContentMode::Center);
    leftArrow_->setImage(UIImage::imageNamed(style == 0 ? "arrow_up" : "arrow_down", ImageBundle::framework()));
    textLabel_->setTextColor(UIColor::whiteColor());
    textLabel_->setFont(UIFont::systemFontOfSize(13));
    textLabel_->setAdjustsFontSizeToFitWidth(true);
    textLabel_->setMinimumScaleFactor(0.3);
    addSubview(leftArrow_);
    addSubview(textLabel_);
    tap_->addTarget([this](UIGestureRecognizer&) {
        if (auto d = delegate_.lock()) d->unReadViewDidTag(*this);
    });
    addGestureRecognizer(tap_);
}

void QVTUnReadView::updateUnreadCount(std::uint64_t count) { textLabel_->setText(std::to_string(count) + "条新消息"); }

void QVTUnReadView::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect b = bounds();
    setBackgroundColor(UIColor::colorWithHex(0x262936));
    layer()->setCornerRadius(b.size.height / 2);
    leftArrow_->setFrame({{5, 0}, {b.size.height, b.size.height}});
    const CGFloat x = 5 + b.size.height;
    textLabel_->setFrame({{x, 0}, {std::max<CGFloat>(0, b.size.width - 10 - x), b.size.height}});
}

// ---- Header ----

QVTChatHeaderView::QVTChatHeaderView() : moreButton_(UIButton::buttonWithType(UIButtonType::Custom)) {
    moreButton_->setTitle(std::string("查看更多消息"), UIControlStateNormal);
    moreButton_->setTitleColor(UIColor::colorWithHex(0x5280FB), UIControlStateNormal);
    moreButton_->titleLabel()->setFont(UIFont::systemFontOfSize(12));
    moreButton_->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    moreButton_->titleLabel()->setMinimumScaleFactor(0.3);
    moreButton_->addTarget(
        [this](UIControl& sender) {
            if (auto d = delegate_.lock()) d->chatHeaderViewMoreMessageButtonTap(*this, static_cast<UIButton&>(sender));
        },
        UIControlEventTouchUpInside);
    addSubview(moreButton_);
}

void QVTChatHeaderView::layoutSubviews() {
    UIView::layoutSubviews();
    moreButton_->setFrame(bounds());
}

}  // namespace qvt
