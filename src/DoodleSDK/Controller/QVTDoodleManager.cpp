/*
 * Connects a whiteboard session, keeps it connected, and routes messages between the socket, the
 * network data source and the drawing areas. Construction wires the collaborators together;
 * start() then fills in the socket, connects it and listens for network changes. Socket callbacks
 * arrive as delegate calls: connection events drive the retry timer, room events set the flags
 * that mayReconnect() tests, and drawing events go on to the data source or are answered from an
 * area's lines. Requests travel the other way, from the sources through this object to the socket.
 * Areas are held weakly, so their callers decide how long they live.
 */
#include "DoodleSDK/Controller/QVTDoodleManager.h"

#include "Base/HTTP/NetworkReachability.h"
#include "Base/Logging/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/NSLayoutConstraint.h"
#include "Platform/UIKit/UIView.h"

#include <algorithm>

#define WB_LOG_INFO(...) QVT_LOG_INFO(::qvt::QVTDoodleLogger::sharedLogger(), __VA_ARGS__)

namespace qvt {

namespace {
// Without a room to ask, only the class's teacher gives class-wide commands.
class TeacherOnly final : public QVTDoodleRoleProvider {
public:
    explicit TeacherOnly(std::int64_t teacher) : teacher_(teacher) {}
    bool isTeacherOrAssistant(std::int64_t userId) const override { return userId == teacher_; }

private:
    std::int64_t teacher_;
};
}  // namespace

// Two steps are needed because weak_from_this() and shared_from_this() give nothing usable inside
// the constructor; start() relies on both, so it runs once make_shared has returned.
std::shared_ptr<QVTDoodleManager> QVTDoodleManager::initWithDoodleConfig(const QVTDoodleConfig& config,
                                                                          Services services) {
    auto manager = std::make_shared<QVTDoodleManager>(Token{}, config, std::move(services));
    manager->start();
    return manager;
}

// Each empty service gets its default here. The order matters: main_ must exist before the socket
// is created on it, and reachability_ and notifications_ before the HTTP manager that receives
// both.
QVTDoodleManager::QVTDoodleManager(Token, const QVTDoodleConfig& config, Services services)
    : config_(config), services_(std::move(services)) {
    main_ = services_.mainQueue ? services_.mainQueue : MainQueue::shared();
    if (!services_.roles) services_.roles = std::make_shared<TeacherOnly>(config.teacherID);
    modelManager_ = services_.modelManager ? services_.modelManager : std::make_shared<QVTDoodleModelManager>();
    reachability_ = services_.reachability ? services_.reachability : NetworkReachabilityManager::manager();
    notifications_ = services_.notifications ? services_.notifications : std::make_shared<NotificationCenter>();
    httpRequestManager_ = std::make_shared<QVTHttpRequestManager>(reachability_, notifications_);
    socket_ = QVTDoodleSocketManager::create(main_);
}

// The socket's delegate, identity and address are all set before connect(), so the first
// connection attempt already has them.
void QVTDoodleManager::start() {
    socket_->socketDelegate = weak_from_this();
    socket_->userId = static_cast<std::int32_t>(config_.userID);
    socket_->roomId = config_.classID;
    socket_->roomType = static_cast<std::int32_t>(config_.classType);
    socket_->tcpUrl = config_.serverURL;
    socket_->tcpPort = config_.serverPort;
    socket_->teacherId = static_cast<std::int32_t>(config_.teacherID);
    socket_->userName = config_.name;
    socket_->connect();
    // The observer hands over a status only if the key is present and holds a signed 64-bit
    // integer; a notification without one is ignored.
    notifications_->addObserver(shared_from_this(), std::string(kQVTDoodleNetworkStatusNotification),
                                [](QVTDoodleManager& self, const Notification& n) {
                                    const auto* status = n.userInfo.if_contains(kQVTDoodleNetworkStatusKey);
                                    if (status && status->is_int64()) self.onNetStatusChanged(status->as_int64());
                                });
}

// Pending timers are cancelled first, though their callbacks hold just a weak pointer. The
// delegate is cleared before disconnect() so that this teardown is not reported back here as a
// loss that calls for a reconnect.
QVTDoodleManager::~QVTDoodleManager() {
    WB_LOG_INFO("QVTDoodleManager dealloc");
    if (reconnectTimer_) clock().cancel(*reconnectTimer_);
    if (entryRetryTimer_) clock().cancel(*entryRetryTimer_);
    notifications_->removeObserver(this);
    socket_->socketDelegate.reset();
    socket_->disconnect();
    socket_->userList.clear();
}

// Created on first use and then shared by later callers. Until that happens, incoming laser,
// stroke and page messages have no receiver and are dropped below. The source gets a weak pointer
// back to this manager, so the two do not keep each other alive.
std::shared_ptr<QVTDoodleNetDataSource> QVTDoodleManager::netDataSource() {
    if (!netDataSource_)
        netDataSource_ = std::make_shared<QVTDoodleNetDataSource>(static_cast<std::int32_t>(config_.userID), config_.name,
                                                                  weak_from_this(), services_.roles);
    return netDataSource_;
}

// The caller owns the returned area; areas_ keeps a weak pointer for routing. An area that nobody
// holds any more disappears from the session without being unregistered.
std::shared_ptr<QVTDoodleViewController> QVTDoodleManager::createDoodleViewController(std::uint32_t option) {
    auto vc = QVTDoodleViewController::initWithManager(shared_from_this(), option);
    vc->drawView()->imageLoader = services_.imageLoader;
    // Expired entries are skipped when read and removed here, so the list does not grow with each
    // area made and dropped.
    std::erase_if(areas_, [](const auto& w) { return w.expired(); });
    areas_.push_back(vc);
    return vc;
}

// With no container the area is still returned, but its view is left unattached and without
// constraints.
std::shared_ptr<QVTDoodleViewController> QVTDoodleManager::createDoodleViewControllerWithContainer(
    const std::shared_ptr<UIView>& container, std::uint32_t option) {
    auto vc = createDoodleViewController(option);
    if (!container) return vc;
    auto view = vc->drawView();
    view->setFrame(container->bounds());
    // The view joins the container before the constraints are activated, since constraints between
    // two views need a common ancestor.
    container->addSubview(view);
    // Otherwise the autoresizing mask would add constraints of its own, which can conflict with
    // the four edge constraints below.
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    for (auto attribute : {NSLayoutAttribute::Left, NSLayoutAttribute::Top, NSLayoutAttribute::Right, NSLayoutAttribute::Bottom})
        NSLayoutConstraint::constraintWithItem(view.get(), attribute, NSLayoutRelation::Equal, container.get(), attribute, 1, 0)
            ->setActive(true);
    return vc;
}

// Returns strong pointers, so the areas stay alive while a caller loops over them, even if a
// callback drops the last outside reference.
std::vector<std::shared_ptr<QVTDoodleViewController>> QVTDoodleManager::doodleViewControllers() const {
    std::vector<std::shared_ptr<QVTDoodleViewController>> out;
    for (const auto& w : areas_)
        if (auto a = w.lock()) out.push_back(std::move(a));
    return out;
}

// Revoking and its reversal share one command. This just sends; the local line is not changed
// here.
void QVTDoodleManager::sendeRevokeOrUnRevokeLine(const QVTLineObject& line) {
    WB_LOG_INFO("发送反撤销消息");
    socket_->requestDynamicDoodleVokeSendWithDestinationUserId(-1, kDoodleCommandSetFlag, line.pageTypeId, line);
}

// ---- connection -------------------------------------------------------------------------------

void QVTDoodleManager::doodleSocketDidConnect() {
    // The count is raised by the reconnect timer alone, so a nonzero value means that a timed
    // retry led to this connection. It has to be read before the reset below.
    if (auto d = eventDelegate.lock()) {
        if (retryConnectCount_ != 0) d->doodleDidReconnect();
        else d->doodleDidConnect();
    }
    retryConnectCount_ = 0;
    // A new connection lifts the block that a login on another device had put on automatic
    // reconnects.
    loginOnOtherDevice_ = false;
}

void QVTDoodleManager::doodleSocketDidDisConnect(const std::optional<QVTError>& error) {
    WB_LOG_INFO("doodleSocketDidDisConnect error={}", error ? error->localizedDescription() : std::string("(null)"));
    // An unknown network state does not hold the reconnect back; only a known loss of the network does.
    const std::int64_t status = httpRequestManager_->networkReachabilityManager()->networkReachabilityStatus();
    // With the network known to be gone no timer is started; onNetStatusChanged() connects once it
    // is back. The delegate hears of the loss in either case.
    if (status != NetworkReachabilityStatusNotReachable && mayReconnect()) scheduleReconnect();
    if (auto d = eventDelegate.lock()) d->doodleDidDisconnect();
}

// At most one reconnect is pending. The count doubles as the delay: the first loss waits 0 and the
// count becomes 1, the next failure waits 1 and it becomes 2, and after a wait of 6 it goes back
// to 1. It moves on when the timer fires, not when it is set, so repeated losses during one wait
// do not lengthen the delay.
void QVTDoodleManager::scheduleReconnect() {
    if (reconnectTimer_) return;
    auto& clk = clock();
    reconnectTimer_ = clk.schedule(clk.now() + retryConnectCount_, main_, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before connect(), so that a failure of this attempt can schedule the next one.
        self->reconnectTimer_.reset();
        // The flags are tested again because the user may have left, or logged in elsewhere,
        // during the wait.
        if (!self->mayReconnect()) return;
        self->retryConnectCount_ = self->nextDelay(self->retryConnectCount_);
        self->socket_->connect();
    });
}

// Connects at once instead of waiting for a back-off delay, and leaves retryConnectCount_ as it
// is.
void QVTDoodleManager::onNetStatusChanged(std::int64_t status) {
    WB_LOG_INFO("QVTDoodleManager 网络变化 status = {}", status);
    if ((status == 1 || status == 2) && mayReconnect()) socket_->connect();
}

void QVTDoodleManager::doodleDecodeDataError() {
    WB_LOG_INFO("QVTDoodleManager 解析涂鸦数据错误，断开重连");
    // The loss that follows reconnects, with the same back-off and flags as any other.
    socket_->disconnect();
}

// ---- room -------------------------------------------------------------------------------------

void QVTDoodleManager::doodleEntryRoomAck(const DoodleEntryMessageAck& m) {
    // A nonzero result is a refusal. Refusals one to five ask again after 0, 1, 2, 3 and 4
    // seconds; the sixth exceeds kMaxEntryRefusals and ends the attempts. The count survives
    // reconnects and is reset by an accepted entry alone. The delegate is told false for each
    // refusal, the last one included.
    if (m.enterResultId != 0) {
        WB_LOG_INFO("QVTDoodleManager 进入涂鸦房间失败,重新登录");
        ++entryRefusals_;
        if (entryRefusals_ > kMaxEntryRefusals) {
            WB_LOG_INFO("QVTDoodleManager entry refused {} times ({}), giving up", entryRefusals_, m.enterResultId);
            // Set before disconnect(), so that the loss it causes does not schedule a reconnect.
            // Nothing clears this flag, so the manager makes no further attempts by itself.
            gaveUp_ = true;
            socket_->disconnect();
        } else if (!entryRetryTimer_) {
            auto& clk = clock();
            entryRetryTimer_ = clk.schedule(clk.now() + std::min(entryRefusals_ - 1, kMaxRetryDelay), main_,
                                            [weak = weak_from_this()] {
                                                auto self = weak.lock();
                                                if (!self) return;
                                                self->entryRetryTimer_.reset();
                                                if (self->mayReconnect()) self->socket_->requestEntryRoom();
                                            });
        }
        if (auto d = eventDelegate.lock()) d->doodleDidEnterRoomSuccess(false);
        return;
    }
    entryRefusals_ = 0;
    // The server's list replaces the old one, which drops users who left while this client was
    // disconnected.
    socket_->userList = m.personsList;
    for (const auto& area : doodleViewControllers()) {
        // An area that has not been given a document yet has no page to ask for.
        if (area->currentDocument().empty()) continue;
        // What the page shows is replaced by the server's answer, not merged with it.
        netDataSource()->expectFullPage(area->currentDocument(), area->currentPage());
        // The page must be marked before this request goes out, so that the source knows which
        // local strokes existed when it was made. Going straight to the socket also leaves an open
        // compass alone, unlike requestStaticDoodleWithPageTypeId().
        socket_->requestStaticDoodleCmdSendFromTeacherWithPageTypeId(area->currentDocument(), area->currentPage());
    }
    if (auto d = eventDelegate.lock()) d->doodleDidEnterRoomSuccess(true);
}

void QVTDoodleManager::doodleEntryRoomNoti(const DoodleOtherEntryMessageNoti& m) {
    WB_LOG_INFO("QVTDoodleManager userId = {}的用户进入涂鸦房间", m.userId);
    socket_->addOtherUser(DoodleUserModel{m.userId, 0, false});
}

// The flag stops automatic reconnects, which would otherwise have the two devices compete for the
// same session. It holds until a connection is made again.
void QVTDoodleManager::doodleLoginOnOtherDeviceNoti(const DoodleLoginOtherDeviceMessageNoti& m) {
    loginOnOtherDevice_ = true;
    WB_LOG_INFO("QVTDoodleManager userId = {}的用户在其他设备进入房间", m.userId);
    if (auto d = eventDelegate.lock()) d->doodleOnLoginOnOhterDevice();
}

void QVTDoodleManager::doodleLeaveRoomAck(const DoodleLeaveRoomMessageAck&) {
    WB_LOG_INFO("QVTDoodleManager 离开房间");
    // Must precede disconnect(), or the loss would be taken for a failure and reconnected. It is
    // not cleared again in this manager's lifetime.
    isLeaveRoom_ = true;
    socket_->disconnect();
    if (auto d = eventDelegate.lock()) d->doodleDidLeaveRoom();
}

void QVTDoodleManager::doodleLeaveRoomNoti(const DoodleLeaveRoomMessageNoti& m) {
    WB_LOG_INFO("QVTDoodleManager userId = {}的用户离开涂鸦房间", m.userId);
    // A square or compass the teacher left open would otherwise stay on the areas after the
    // teacher is gone.
    if (m.userId == config_.teacherID)
        for (const auto& area : doodleViewControllers()) {
            area->closeSquareView();
            area->closeCompassView();
        }
    socket_->removeOtherUser(DoodleUserModel{m.userId, 0, false});
}

void QVTDoodleManager::doodleLaserNoti(const DoodleLaserMessageNoti& m) {
    if (netDataSource_) netDataSource_->doodleLaserNoti(m);
}

void QVTDoodleManager::doodleDynamicNoti(const DoodleDynamicMessageNoti& m) {
    if (netDataSource_) netDataSource_->doodleDynamicNoti(m);
}

void QVTDoodleManager::doodleStaticDataMessageReceive(const DoodleStaticMessageReceive& m) {
    if (netDataSource_) netDataSource_->doodleStaticDataMessageReceive(m);
}

// A failed send is logged and not repeated; the stroke stays as drawn locally.
void QVTDoodleManager::doodleDynamicAck(const DoodleDynamicMessageAck& m) {
    if (m.resultId != 0) WB_LOG_INFO("QVTDoodleManager 信道涂鸦-发送动态涂鸦失败");
}

// The server asks this client for the lines of a page on behalf of m.userId. The first area that
// holds the document answers with result 0, even if the page has no lines. If no area holds it,
// the answer is kDoodleResultNoPage with an empty list, so the asker still gets a reply. An empty
// document id gets none.
void QVTDoodleManager::doodleStaticSeverCmdSend(const DoodleStaticMessageSeverCmdSend& m) {
    WB_LOG_INFO("QVTDoodleManager 信道涂鸦-收到静态涂鸦数据请求:pageTypeId:{} pageId: {}", m.pageTypeId, m.pageId);
    if (m.pageTypeId.empty()) {
        WB_LOG_INFO("QVTDoodleManager 信道涂鸦-收到静态涂鸦数据请求 pagetypeId length < =0");
        return;
    }
    for (const auto& area : doodleViewControllers()) {
        if (!area->containDocument(m.pageTypeId)) continue;
        auto lines = area->getLinesWithDocument(m.pageTypeId, m.pageId);
        WB_LOG_INFO("QVTDoodleManager 发送静态涂鸦 pageTypeId:{} pageId: {} count:{}", m.pageTypeId, m.pageId, lines.size());
        socket_->requestStaticDoodleDataSendWithResultId(0, m.userId, static_cast<std::int32_t>(lines.size()),
                                                         m.pageTypeId, m.pageId, lines);
        // One answer per request: a second area holding the same document must not send the lines
        // again.
        return;
    }
    WB_LOG_INFO("无静态涂鸦数据");
    socket_->requestStaticDoodleDataSendWithResultId(kDoodleResultNoPage, m.userId, 0, m.pageTypeId, 0, {});
}

void QVTDoodleManager::doodleStaticDataSyscMessageReceive(const DoodleStaticSyscMessageReceive& m) {
    WB_LOG_INFO("QVTDoodleManager  收到老师端让学生请求他的静态涂鸦消息 message.pageTypeId={}, pageID={}", m.pageTypeId,
                m.pageId);
    // Only the document that the model manager has as current is reloaded; notices for others are
    // ignored.
    if (m.pageTypeId != modelManager_->currentDocumentId() || m.pageTypeId.empty()) return;
    for (const auto& area : doodleViewControllers()) {
        if (!area->containDocument(m.pageTypeId)) continue;
        // An ordinary page answer is merged by line key and removes nothing, so lines that the
        // teacher no longer has would survive without this clear.
        area->clearLinesOfDocument(m.pageTypeId, m.pageId);
        // Showing the page again asks for its lines; even when it is the page already shown.
        if (area->currentDocument() == m.pageTypeId && area->currentPage() == m.pageId)
            requestStaticDoodleWithPageTypeId(m.pageTypeId, m.pageId, -1);
        else
            area->setCurrentDocumentID(m.pageTypeId, m.pageId);
    }
}

// ---- requests from the sources ----------------------------------------------------------------

void QVTDoodleManager::requestStaticDoodleWithPageTypeId(const std::string& pageTypeId, std::int32_t pageId,
                                                         std::int32_t) {
    WB_LOG_INFO("请求静态涂鸦,pageTypeId :  {} page: {}", pageTypeId, pageId);
    // Asking for a page closes the compass on all areas, not just on the one that changed page.
    for (const auto& area : doodleViewControllers()) area->closeCompassView();
    socket_->requestStaticDoodleCmdSendFromTeacherWithPageTypeId(pageTypeId, pageId);
}

void QVTDoodleManager::requestDynamicDoodleSendWithPageTypeId(const std::string& pageTypeId, std::int32_t pageId,
                                                              std::int32_t doodleCmd, const QVTLineObject& line) {
    socket_->requestDynamicDoodleSendWithDestinationUserId(-1, doodleCmd, pageTypeId, line);
    // The delegate is told once the line has been handed to the socket, not once the server has
    // accepted it; a refusal shows up later in doodleDynamicAck().
    if (auto d = eventDelegate.lock()) d->doodleDidSendLine(pageTypeId, pageId, line);
}

void QVTDoodleManager::requestLaserMessageWithUserId(std::int32_t userId, const std::string& pageTypeId, std::int32_t,
                                                     const QVTMouseMoveData& mouseMoveData) {
    socket_->requestLaserMessageWithUserId(userId, pageTypeId, mouseMoveData);
}

void QVTDoodleManager::sendSquareDataWithPageTypeId(const std::string& pageTypeId, std::int32_t, std::int32_t doodleCmd,
                                                    const QVTLineObject& line) {
    socket_->sendSquareDataWithDestinationUserId(-1, doodleCmd, pageTypeId, line);
}

void QVTDoodleManager::sendCompassDataWithPageTypeId(const std::string& pageTypeId, std::int32_t, std::int32_t doodleCmd,
                                                     const QVTLineObject& line) {
    socket_->sendCompassDataWithDestinationUserId(-1, doodleCmd, pageTypeId, line);
}

}  // namespace qvt
