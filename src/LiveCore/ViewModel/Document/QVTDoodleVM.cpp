/*
 * Drives a room's whiteboard: it opens the session from the room and user data, keeps the list of
 * drawing areas, and turns calls that name an area by document id into calls on its controller.
 * createDoodleWithServerUrl must succeed before areas can be made, since they come from the
 * manager it sets up. One area may be the document area, whose id and page are mirrored here and
 * passed to the document delegate. Authorisation messages and replayed packets arrive through
 * subscriptions to the message center and act on that area, while session and area events go out
 * to weakly held observers.
 */
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"

#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/HTTP/URLSession.h"
#include "Base/Logging/Log.h"
#include "DoodleSDK/Controller/QVTDoodleHTTPImageLoader.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/Component/Report/QVTDataReportInfoVM.h"
#include "LiveCore/QVTLiveServices.h"
#include "LiveCore/ViewModel/Document/QVTDocumentReportEvents.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Playback/QVTActionPlaybackMessageCenter.h"
#include "Platform/Runtime/MainQueueCheck.h"
#include "Platform/UIKit/UIView.h"

#include <charconv>
#include <limits>
#include <random>

namespace qvt {

namespace {

// The whiteboard names users by number: the digits of the id text ("s-1001" is 1001). An id
// without digits, or whose number is 0 or does not fit the protocol's 31 bits, cannot be carried
// (cutting it down would make it another user's).
std::optional<std::int32_t> whiteboardUserId(const std::string& uid) {
    std::string digits;
    for (char c : uid)
        if (c >= '0' && c <= '9') digits += c;
    // Leading zeros are skipped before counting, so "0001001" still gives 1001. A 31-bit value has
    // at most ten digits, and the cap keeps the parse far inside 64 bits, so the result of
    // from_chars needs no check. Ten digits can still be too many: 2147483648 is turned down by
    // the comparison with the maximum.
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos || digits.size() - first > 10) return std::nullopt;
    std::int64_t value = 0;
    std::from_chars(digits.data() + first, digits.data() + digits.size(), value);
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// The teacher and assistants as the room's message center knows them at the time of asking (the
// center comes after the whiteboard opens, and learns assistants as the class goes on).
class RoomRoles final : public QVTDoodleRoleProvider {
public:
    // The provider is handed to the manager that the view model owns; a strong pointer kept there
    // would tie the two into a cycle that is never freed.
    RoomRoles(std::weak_ptr<QVTDoodleVM> vm, std::int64_t teacherId) : vm_(std::move(vm)), teacherId_(teacherId) {}
    bool isTeacherOrAssistant(std::int64_t userId) const override {
        // The teacher is matched without the message center, so the role holds before one is set.
        // The test against 0 keeps a user id of 0 from passing as the teacher when the teacher id
        // is 0.
        if (userId == teacherId_ && teacherId_ != 0) return true;
        auto vm = vm_.lock();
        if (!vm || !vm->messageCenter()) return false;
        const std::string uid = std::to_string(userId);
        return vm->messageCenter()->senderRules().isTeacherSide(std::string_view(uid));
    }

private:
    std::weak_ptr<QVTDoodleVM> vm_;
    std::int64_t teacherId_;
};

// Keeps the low 32 bits and reads them as signed instead of clamping: the colour 0xFFFF0000
// (4294901760) becomes -65536, with the same bit pattern.
std::int32_t toInt32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

}  // namespace

// An unlisted code gives an empty text, so doodleErrorWithCode still builds an error for it, with
// its number but an empty description.
std::string doodle_errorDescriptionWithCode(std::uint64_t code) {
    switch (code) {
        case 1: return "空doodleAreaId";
        case 2: return "view为空";
        case 3: return "涂鸦option错误";
        case 4: return "无此涂鸦区域";
        case 5: return "重复的DoodleAreaId";
        case 6: return "未知错误";
        default: return {};
    }
}

QVTError doodleErrorWithCode(std::uint64_t code) {
    return QVTError::errorWithDomain(std::string(QVTErrorDomain::DoodleVM), static_cast<std::int64_t>(code),
                                     {{NSLocalizedDescriptionKey, doodle_errorDescriptionWithCode(code)}});
}

// The object has to be owned by a shared_ptr: the subscriptions and the manager's delegate use
// weak_from_this, and createArea calls shared_from_this, which throws when no shared_ptr owns the
// object.
std::shared_ptr<QVTDoodleVM> QVTDoodleVM::initWithRoomInfo(QVTRoomInfo info, QVTUser user,
                                                           const QVTLiveServices& services) {
    QVT_ASSERT_MAIN_QUEUE();
    return std::make_shared<QVTDoodleVM>(Token{}, std::move(info), std::move(user), services);
}

QVTDoodleVM::QVTDoodleVM(Token, QVTRoomInfo info, QVTUser user, const QVTLiveServices& services)
    : info_(std::move(info)), user_(std::move(user)), logger_(services.logger), clock_(services.clock) {}

QVTDoodleVM::~QVTDoodleVM() { QVT_LOG_INFO(logger_, "QVTDoodleVM dealloc"); }

void QVTDoodleVM::report(QVTDocumentReportEvent event) {
    // Without a report model the event is dropped, not queued. The time stamp is put on this
    // call's own copy just before it is sent.
    if (!reportInfoVM_) return;
    event.stamp(*clock_);
    reportInfoVM_->reportKeyEvent(event);
}

// ---- Set-up ----

void QVTDoodleVM::setUpMessageCenter(std::shared_ptr<QVTMessageCenter> center) {
    QVT_ASSERT_MAIN_QUEUE();
    // The old center's subscriptions go first; otherwise a second call would leave both centers
    // driving the same permission and replay handlers. It also means that passing null ends the
    // subscriptions before the error is logged.
    bag_.clear();
    messageCenter_ = std::move(center);
    if (!messageCenter_) {
        QVT_LOG_ERROR(logger_, "messageCenter为空");
        return;
    }
    // The handlers hold a weak pointer because this object owns both the center and the bag of
    // subscriptions; a strong capture would keep it alive through its own members.
    std::weak_ptr<QVTDoodleVM> weak = weak_from_this();
    messageCenter_->syncAuthorizeSubject()
        .subscribeNext([weak](const QVTLRSyncAuthorizeMessage& m) {
            auto self = weak.lock();
            // Both authorisation streams lead to the same handler, so a state synced on joining
            // and a change made during class follow the same rules. Messages for other users are
            // filtered out here, as the handler itself does not see the user id.
            if (self && QVTDocumentVM::isForUser(m.userId, self->user_.uid()))
                self->handleDocumentViewPermissionWithAuthorize(m.authorize, m.docMode);
        })
        .disposedBy(bag_);
    messageCenter_->authorizeSubject()
        .subscribeNext([weak](const QVTLRAuthorizeMessage& m) {
            auto self = weak.lock();
            if (self && QVTDocumentVM::isForUser(m.userId, self->user_.uid()))
                self->handleDocumentViewPermissionWithAuthorize(m.authorize, m.docMode);
        })
        .disposedBy(bag_);
    // The cast tells a replay from a live class: only a playback center has the reset and packet
    // streams. The flag set here is what makes clearAllLinesInDoodleArea keep the lines.
    if (auto playback = std::dynamic_pointer_cast<QVTActionPlaybackMessageCenter>(messageCenter_)) {
        replaying_ = true;
        playback->playbackResetStatusSubject()
            .subscribeNext([weak](const Unit&) {
                if (auto self = weak.lock()) self->playbackResetStatus();
            })
            .disposedBy(bag_);
        // Recorded whiteboard packets, as the replay reaches them.
        playback->doodleDataSubject()
            .subscribeNext([weak](const std::string& packet) {
                if (auto self = weak.lock()) self->playbackDoodleData(DoodleBytes(packet.begin(), packet.end()));
            })
            .disposedBy(bag_);
    }
}

std::optional<QVTError> QVTDoodleVM::createDoodleWithServerUrl(const std::optional<std::string>& serverUrl,
                                                               const std::string& port,
                                                               QVTDoodleManager::Services services) {
    QVT_ASSERT_MAIN_QUEUE();
    serverUrl_ = qvt_isBlankString(serverUrl) ? std::nullopt : serverUrl;
    port_ = port;
    created_ = true;
    // This check comes before closeWhiteboard, so a refused call leaves a running whiteboard open.
    // The address, the port and created_ have already been stored by then.
    const auto userId = whiteboardUserId(user_.uid());
    if (!userId) {
        QVT_LOG_ERROR(logger_, "createDoodleWithServerUrl refused: user id {} cannot be carried by the whiteboard",
                      user_.uid());
        return QVTError::errorWithDomain(std::string(QVTErrorDomain::DoodleVM), QVTDoodleVMErrorUnknown,
                                         {{NSLocalizedDescriptionKey,
                                           "the user id \"" + user_.uid() + "\" is not a whiteboard user id"}});
    }
    QVTDoodleConfig config;
    config.userID = *userId;
    config.name = user_.name();
    config.avatar = user_.avatar();
    if (info_.teacher()) {
        // Unlike the user's own id, a teacher id that cannot be carried does not stop the session:
        // it is logged and config.teacherID keeps its default.
        if (auto teacher = whiteboardUserId(info_.teacher()->uid())) config.teacherID = *teacher;
        else QVT_LOG_ERROR(logger_, "teacher id {} is not a whiteboard user id", info_.teacher()->uid());
    }
    config.classType = QVTLiveCoreUtils::doodleLessonTypeFromRoomType(info_.roomType());
    config.serverURL = serverUrl_.value_or("");
    // The class id the whiteboard knows; rooms made without one use the room id.
    config.classID = qvt_isBlankString(info_.roomUUID()) ? info_.roomID() : info_.roomUUID();
    config.serverPort = port;
    QVT_LOG_INFO(logger_, "createDoodleWithServerUrl:{} port:{} userId:{} userName:{},classType:{} classId:{}",
                 config.serverURL, port, config.userID, config.name, config.classType, config.classID);
    // The old session goes only now, once the new configuration is complete. Its areas must go
    // with it, since their controllers were made by the old manager.
    closeWhiteboard();
    // Defaults fill only the services the caller left empty, so a caller can bring its own. The
    // role provider gets the teacher id in the whiteboard's numbers, the form in which it is later
    // asked.
    if (!services.roles) services.roles = std::make_shared<RoomRoles>(weak_from_this(), config.teacherID);
    if (!services.modelManager) services.modelManager = std::make_shared<QVTDoodleModelManager>();
    if (!services.imageLoader) services.imageLoader = std::make_shared<QVTDoodleHTTPImageLoader>(URLSession::make());
    doodleManager_ = QVTDoodleManager::initWithDoodleConfig(config, std::move(services));
    doodleManager_->eventDelegate = weak_from_this();
    return std::nullopt;
}

void QVTDoodleVM::closeWhiteboard() {
    QVT_ASSERT_MAIN_QUEUE();
    // Host views sit in views owned by others, so clearing the list alone would leave them on
    // screen. The mirrored document id and page are kept on purpose of later calls:
    // setDocumentDoodleAreaInView starts from them when a new session is open.
    for (const auto& area : areas_)
        if (area.hostView) area.hostView->removeFromSuperview();
    areas_.clear();
    documentDoodleViewController_.reset();
    if (doodleManager_) QVT_LOG_INFO(logger_, "closeWhiteboard");
    doodleManager_.reset();
}

// ---- Session events ----

void QVTDoodleVM::doodleDidConnect() {
    // The first connect reports 1 and any later one 2, the value doodleDidReconnect also sends.
    // The flag belongs to this object and is not reset by closeWhiteboard, so a connect after
    // reopening the whiteboard counts as a repeat.
    report(report::doodleJoinRet(firstJoin_ ? 1 : 2, 0));
    firstJoin_ = false;
    if (auto o = eventObserver_.lock()) o->doodleDidConnect();
}

void QVTDoodleVM::doodleDidDisconnect() {
    QVT_LOG_INFO(logger_, "涂鸦断开 QVTLiveRoom doodleDidDisconnect");
    report(report::doodleDisconnect());
    if (auto o = eventObserver_.lock()) o->doodleDidDisconnect();
}

void QVTDoodleVM::doodleDidReconnect() {
    QVT_LOG_INFO(logger_, "涂鸦重连 QVTLiveRoom doodleDidReconnect");
    report(report::doodleJoinRet(2, 0));
    if (auto o = eventObserver_.lock()) o->doodleDidReconnect();
}

void QVTDoodleVM::doodleDidEnterRoomSuccess(bool success) {
    QVT_LOG_INFO(logger_, "涂鸦进房间 QVTLiveRoom doodleDidEnterRoomSuccess {}", success ? 1 : 0);
    report(report::doodleLogIn(success ? 1 : 0));
    if (auto o = eventObserver_.lock()) o->doodleDidEnterRoomSuccess(success);
}

void QVTDoodleVM::doodleDidLeaveRoom() {
    QVT_LOG_INFO(logger_, "涂鸦离开房间 QVTLiveRoom doodleDidLeaveRoom");
    report(report::doodleLogOut(2));
    report(report::doodleLeave());
    if (auto o = eventObserver_.lock()) o->doodleDidLeaveRoom();
}

void QVTDoodleVM::doodleOnLoginOnOhterDevice() {
    QVT_LOG_INFO(logger_, "涂鸦被强退");
    if (auto o = eventObserver_.lock()) o->doodleOnLoginOnOhterDevice();
}

void QVTDoodleVM::doodleDidSendLine(const std::string& pageTypeId, std::int32_t pageId, const QVTLineObject& line) {
    if (auto o = eventObserver_.lock()) o->doodleDidSendLine(pageTypeId, pageId, line);
}

// ---- Areas ----

std::shared_ptr<QVTDoodleViewController> QVTDoodleVM::getDoodleViewControllerWithDoodleAreaId(
    const std::string& areaId) const {
    // The question put to each area is whether it contains the document, not whether it shows it
    // now. The first match in creation order wins, and a blank id is answered with null without
    // asking.
    if (qvt_isBlankString(areaId)) return nullptr;
    for (const auto& area : areas_)
        if (area.controller->containDocument(areaId)) return area.controller;
    return nullptr;
}

std::vector<std::shared_ptr<QVTDoodleViewController>> QVTDoodleVM::doodleViewControllers() const {
    // The result is a separate list of shared pointers, so a caller may create or destroy areas
    // while walking it.
    std::vector<std::shared_ptr<QVTDoodleViewController>> out;
    for (const auto& area : areas_) out.push_back(area.controller);
    return out;
}

std::shared_ptr<UIView> QVTDoodleVM::hostViewOfArea(const std::shared_ptr<QVTDoodleViewController>& controller) const {
    for (const auto& area : areas_)
        if (area.controller == controller) return area.hostView;
    return nullptr;
}

std::optional<QVTError> QVTDoodleVM::setDocumentDoodleAreaInView(const std::shared_ptr<UIView>& view) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!view) return doodleErrorWithCode(QVTDoodleVMErrorNoView);
    // A repeated call moves the document area into the new view, on the same document and page.
    if (documentDoodleViewController_) {
        // The id and page are read before the area is dropped, as createArea starts a new
        // controller that knows neither. The old entry must also leave the list first, or
        // createArea would find the document there and return the duplicate error. A negative page
        // counts as 0.
        auto old = documentDoodleViewController_;
        const std::string id = old->currentDocument();
        const auto page = static_cast<std::uint64_t>(std::max(0, old->currentPage()));
        std::erase_if(areas_, [&](const Area& a) {
            if (a.controller != old) return false;
            if (a.hostView) a.hostView->removeFromSuperview();
            return true;
        });
        documentDoodleViewController_.reset();
        return createArea(id.empty() ? documentDoodleAreaId_ : id, page, view, 15, true);
    }
    std::string id = documentDoodleAreaId_;
    // With no document known yet the area still needs an id, because createArea refuses a blank
    // one. The user id and a random number make a clash unlikely, as in "WAIT_DEFAULT_s-1001_123".
    // createArea passes this placeholder to the document delegate like any other id.
    if (qvt_isBlankString(id)) {
        static thread_local std::mt19937 random{std::random_device{}()};
        id = "WAIT_DEFAULT_" + user_.uid() + "_" + std::to_string(static_cast<std::uint32_t>(random()));
    }
    return createArea(id, documentDoodleAreaPageId_, view, 15, true);
}

std::optional<QVTError> QVTDoodleVM::createDoodleArea(const std::string& areaId, std::uint64_t pageId,
                                                      const std::shared_ptr<UIView>& view, std::uint64_t option) {
    // An area made here is not the document area, so authorisation messages pass it by; its
    // drawing permission is changed through setDoodleArea instead.
    QVT_ASSERT_MAIN_QUEUE();
    return createArea(areaId, pageId, view, option, false);
}

std::optional<QVTError> QVTDoodleVM::createArea(const std::string& areaId, std::uint64_t pageId,
                                                const std::shared_ptr<UIView>& view, std::uint64_t option,
                                                bool isDocument) {
    // All checks run before anything is built, so a refused call adds no area. The duplicate test
    // matters because later calls find an area by document id alone. A missing session is answered
    // with the Unknown error.
    if (qvt_isBlankString(areaId)) return doodleErrorWithCode(QVTDoodleVMErrorBlankAreaId);
    if (!view) return doodleErrorWithCode(QVTDoodleVMErrorNoView);
    if (option == 0) return doodleErrorWithCode(QVTDoodleVMErrorBadOption);
    if (getDoodleViewControllerWithDoodleAreaId(areaId)) return doodleErrorWithCode(QVTDoodleVMErrorDuplicateAreaId);
    if (!doodleManager_) return doodleErrorWithCode(QVTDoodleVMErrorUnknown);
    // Only the low four bits of the option go to the controller: 15, which the document area uses,
    // passes whole, and 0x1F would arrive as 15 too.
    auto controller = doodleManager_->createDoodleViewControllerWithContainer(view, static_cast<std::uint32_t>(option & 0xF));
    controller->delegate = std::static_pointer_cast<QVTDoodleViewControllerDelegate>(shared_from_this());
    // Nobody draws before the teacher's authorisation says so.
    controller->setPermissionEnabled(false);
    controller->setPenWidth(toInt32(static_cast<std::int64_t>(defaultPenWidth)));
    controller->setPenColor(toInt32(defaultPenColor));
    // Pages are 64-bit here but signed 32-bit in the controller. The limit makes 2147483648 arrive
    // as 2147483647, where a plain cast would give a negative page.
    controller->setCurrentDocumentID(areaId, static_cast<std::int32_t>(std::min<std::uint64_t>(
                                                 pageId, std::numeric_limits<std::int32_t>::max())));
    controller->setContentSize(view->bounds().size);
    // The host view is stored next to its controller so that it can be taken out of its superview
    // when the area goes.
    areas_.push_back({controller, controller->drawView()});
    if (isDocument) {
        // The controller is in place before the two setters call the document delegate, so a
        // delegate that calls back already finds the new document area.
        documentDoodleViewController_ = controller;
        setDocumentAreaId(areaId);
        setDocumentAreaPageId(pageId);
    }
    return std::nullopt;
}

void QVTDoodleVM::setDocumentAreaId(std::string id) {
    // The value is stored before the delegate is told, so a delegate that asks back reads the new
    // one. It is told even when the id has not changed, and callers set the id first and then the
    // page, so for a moment the new id stands with the old page.
    documentDoodleAreaId_ = std::move(id);
    if (auto d = documentDelegate_.lock()) d->documentDoodleAreaUpdateDoodleAreaId(documentDoodleAreaId_);
}

void QVTDoodleVM::setDocumentAreaPageId(std::uint64_t page) {
    documentDoodleAreaPageId_ = page;
    if (auto d = documentDelegate_.lock()) d->documentDoodleAreaUpdateDoodlePageId(page);
}

void QVTDoodleVM::setDocumentDoodleAreaId(const std::string& areaId, std::uint64_t pageId) {
    QVT_ASSERT_MAIN_QUEUE();
    // The comparison is with the mirrored id and page, which leaving a document sets to "" and 0.
    // Opening the same document again therefore gets past this test and moves the area.
    if (areaId == documentDoodleAreaId_ && pageId == documentDoodleAreaPageId_) return;
    // Without a document area the request is dropped, not remembered: the mirrored values stay as
    // they were, and an area made later does not start on this document.
    if (!documentDoodleViewController_) {
        QVT_LOG_ERROR(logger_, "setDocumentDoodleAreaId nil documentDoodleViewController :{} ,pageId:{}", areaId, pageId);
        return;
    }
    documentDoodleViewController_->setCurrentDocumentID(
        areaId, static_cast<std::int32_t>(std::min<std::uint64_t>(pageId, std::numeric_limits<std::int32_t>::max())));
    setDocumentAreaId(areaId);
    setDocumentAreaPageId(pageId);
}

template <class F>
std::optional<QVTError> QVTDoodleVM::withArea(const std::string& areaId, F&& f) {
    // Common frame of the calls that act on an area by id. The action runs only once a non-blank
    // id has led to an area; what the action itself then skips still counts as success, so the
    // caller gets no error for it.
    QVT_ASSERT_MAIN_QUEUE();
    if (qvt_isBlankString(areaId)) return doodleErrorWithCode(QVTDoodleVMErrorBlankAreaId);
    // This shared pointer keeps the controller alive while the action runs, even if a callback
    // takes the area out of the list meanwhile.
    auto area = getDoodleViewControllerWithDoodleAreaId(areaId);
    if (!area) return doodleErrorWithCode(QVTDoodleVMErrorNoArea);
    f(*area);
    return std::nullopt;
}

std::optional<QVTError> QVTDoodleVM::changeDoodleArea(const std::string& areaId, const std::string& newAreaId) {
    if (qvt_isBlankString(newAreaId)) return doodleErrorWithCode(QVTDoodleVMErrorBlankAreaId);
    // The page number is carried over: an area on page 3 of the old document goes to page 3 of the
    // new one.
    return withArea(areaId, [&](QVTDoodleViewController& a) { a.setCurrentDocumentID(newAreaId, a.currentPage()); });
}

std::optional<QVTError> QVTDoodleVM::setDoodleAreaPageId(const std::string& areaId, std::uint64_t pageId) {
    return withArea(areaId, [&](QVTDoodleViewController& a) {
        a.setCurrentDocumentID(areaId, static_cast<std::int32_t>(
                                           std::min<std::uint64_t>(pageId, std::numeric_limits<std::int32_t>::max())));
        // If the document area shows the same document after the move, the mirrored page has to
        // follow; otherwise setDocumentDoodleAreaId would compare with a stale page and could skip
        // a move that is needed.
        if (documentDoodleViewController_ && a.currentDocument() == documentDoodleViewController_->currentDocument())
            setDocumentAreaPageId(pageId);
    });
}

std::optional<QVTError> QVTDoodleVM::setDoodleAreaContentSize(const std::string& areaId, CGSize size) {
    return withArea(areaId, [&](QVTDoodleViewController& a) {
        // A size with a NaN, infinite or negative side is ignored and the old size stays, with no
        // error returned. Zero is accepted.
        if (std::isfinite(size.width) && std::isfinite(size.height) && size.width >= 0 && size.height >= 0)
            a.setContentSize(size);
    });
}

std::optional<QVTError> QVTDoodleVM::setDoodleAreaOriginSize(const std::string& areaId, CGSize size) {
    QVT_LOG_INFO(logger_, "setDoodleArea {} originSize {{{}, {}}}", areaId, size.width, size.height);
    return withArea(areaId, [&](QVTDoodleViewController& a) { a.setOriginSize(size); });
}

std::optional<QVTError> QVTDoodleVM::scrollDoodleArea(const std::string& areaId, CGPoint offset) {
    QVT_LOG_INFO(logger_, "scrollDoodleArea {} offset {{{}, {}}}", areaId, offset.x, offset.y);
    return withArea(areaId, [&](QVTDoodleViewController& a) { a.setContentOffset(offset); });
}

std::optional<QVTError> QVTDoodleVM::setDoodleAreaPenWidth(const std::string& areaId, std::uint64_t width) {
    auto e = withArea(areaId, [&](QVTDoodleViewController& a) { a.setPenWidth(toInt32(static_cast<std::int64_t>(width))); });
    // The tap is reported only after the area has taken the change; a blank or unknown id returns
    // the error and sends no event. The colour, permission, revoke and unrevoke calls keep the
    // same rule.
    if (!e) report(report::userTap(4002));
    return e;
}

std::optional<QVTError> QVTDoodleVM::setDoodleAreaPenColor(const std::string& areaId, std::int64_t color) {
    auto e = withArea(areaId, [&](QVTDoodleViewController& a) { a.setPenColor(toInt32(color)); });
    if (!e) report(report::userTap(4003));
    return e;
}

std::optional<QVTError> QVTDoodleVM::setDoodleArea(const std::string& areaId, bool userEnable) {
    auto e = withArea(areaId, [&](QVTDoodleViewController& a) { a.setPermissionEnabled(userEnable); });
    if (!e) report(report::userTap(4001));
    return e;
}

bool QVTDoodleVM::isUserEnabledOnArea(const std::string& areaId) const {
    auto area = getDoodleViewControllerWithDoodleAreaId(areaId);
    // A blank or unknown id reads as not enabled, with no way to tell it from an area whose
    // drawing is switched off.
    return area && area->permissionEnabled();
}

std::optional<QVTError> QVTDoodleVM::revokeInDoodleArea(const std::string& areaId) {
    QVT_LOG_INFO(logger_, "revokeInDoodleArea {}", areaId);
    auto e = withArea(areaId, [&](QVTDoodleViewController& a) { a.revoke(); });
    if (!e) report(report::userTap(4004));
    return e;
}

std::optional<QVTError> QVTDoodleVM::unrevokeInDoodleArea(const std::string& areaId) {
    QVT_LOG_INFO(logger_, "unrevokeInDoodleArea {}", areaId);
    auto e = withArea(areaId, [&](QVTDoodleViewController& a) { a.unrevoke(); });
    if (!e) report(report::userTap(4005));
    return e;
}

std::optional<QVTError> QVTDoodleVM::clearAllLinesInDoodleArea(const std::string& areaId) {
    QVT_LOG_INFO(logger_, "clearAllLinesInDoodleArea {}", areaId);
    return withArea(areaId, [&](QVTDoodleViewController& a) {
        // A replay cannot bring a document's lines back: its packets passed once. The lines stay
        // filed (off screen while the document is closed) for when the teacher opens it again; a
        // seek clears everything and replays from the start.
        if (replaying_) {
            QVT_LOG_INFO(logger_, "clearAllLinesInDoodleArea {} kept for the replay", areaId);
            // This leaves only the action, so the caller still gets the success result and cannot
            // tell that the lines were kept.
            return;
        }
        // The document is named because one area can hold the lines of several; those of the
        // others stay.
        a.clearLinesOfDocument(areaId);
    });
}

std::optional<QVTError> QVTDoodleVM::showDoodle(DoodleByteView data, const std::string& areaId) {
    // The log shows where the buffer lies, not its bytes.
    QVT_LOG_INFO(logger_, "showDoodle:{} inDoodleArea:{}", static_cast<const void*>(data.data()), areaId);
    return withArea(areaId, [&](QVTDoodleViewController& a) { a.showDoodleWithData(data); });
}

std::optional<QVTError> QVTDoodleVM::drawInDoodleAreaLineBegan(const std::string& areaId, CGPoint p) {
    return withArea(areaId, [&](QVTDoodleViewController& a) { a.lineBegan(p); });
}
std::optional<QVTError> QVTDoodleVM::drawInDoodleAreaLineMoved(const std::string& areaId, CGPoint p) {
    return withArea(areaId, [&](QVTDoodleViewController& a) { a.lineMoved(p); });
}
std::optional<QVTError> QVTDoodleVM::drawInDoodleAreaLineEnded(const std::string& areaId, CGPoint p) {
    return withArea(areaId, [&](QVTDoodleViewController& a) { a.lineEnded(p); });
}

std::optional<QVTError> QVTDoodleVM::destoryDoodleArea(const std::string& areaId) {
    QVT_ASSERT_MAIN_QUEUE();
    if (qvt_isBlankString(areaId)) return doodleErrorWithCode(QVTDoodleVMErrorBlankAreaId);
    auto area = getDoodleViewControllerWithDoodleAreaId(areaId);
    // An area that is already gone counts as success here, unlike in withArea, so destroying twice
    // is harmless to the caller.
    if (!area) return std::nullopt;
    std::erase_if(areas_, [&](const Area& a) {
        if (a.controller != area) return false;
        if (a.hostView) a.hostView->removeFromSuperview();
        return true;
    });
    // Others may still hold the controller, for instance from doodleViewControllers; they are left
    // with one on which drawing is switched off.
    area->setPermissionEnabled(false);
    // The blank id and page 0 tell the document delegate that nothing is shown any more. They also
    // make the next setDocumentDoodleAreaInView start on a fresh placeholder id.
    if (area == documentDoodleViewController_) {
        documentDoodleViewController_.reset();
        setDocumentAreaId("");
        setDocumentAreaPageId(0);
    }
    return std::nullopt;
}

void QVTDoodleVM::leaveDocumentDoodleAreaDocument(const std::string& areaId) {
    QVT_ASSERT_MAIN_QUEUE();
    // A late call for a document that has since been replaced no longer matches the mirrored id
    // and is ignored, so it cannot blank the page of its successor.
    if (!documentDoodleViewController_ || documentDoodleAreaId_ != areaId) return;
    // The lines of other documents stay in the area; only the closed document's page goes off screen.
    documentDoodleViewController_->setCurrentDocumentID("", 0);
    setDocumentAreaId("");
    setDocumentAreaPageId(0);
}

void QVTDoodleVM::setWhiteboardCurrentDocumentId(const std::string& documentId) {
    // Before a session is open there is no model manager to take the id; it is dropped, not kept
    // for later.
    if (doodleManager_ && doodleManager_->modelManager()) doodleManager_->modelManager()->setCurrentDocumentId(documentId);
}

namespace {
// Frame of the getters, the counterpart of withArea for calls that return a value. On failure the
// result is T{}, such as 0, which is also a normal count, so only the error tells the two apart.
// The error pointer may be null.
template <class T, class F>
T readArea(const QVTDoodleVM& vm, const std::string& areaId, std::optional<QVTError>* error, F&& f) {
    if (qvt_isBlankString(areaId)) {
        if (error) *error = doodleErrorWithCode(QVTDoodleVMErrorBlankAreaId);
        return T{};
    }
    auto area = vm.getDoodleViewControllerWithDoodleAreaId(areaId);
    if (!area) {
        if (error) *error = doodleErrorWithCode(QVTDoodleVMErrorNoArea);
        return T{};
    }
    // Success clears the caller's optional, so one reused over several calls does not carry an
    // earlier error along.
    if (error) error->reset();
    return f(*area);
}
}  // namespace

std::int64_t QVTDoodleVM::getDoodleAreaPenColor(const std::string& areaId, std::optional<QVTError>* error) const {
    return readArea<std::int64_t>(*this, areaId, error,
                                  [](QVTDoodleViewController& a) { return std::int64_t{a.penColor()}; });
}

CGSize QVTDoodleVM::getDoodleAreaContentSize(const std::string& areaId, std::optional<QVTError>* error) {
    return readArea<CGSize>(*this, areaId, error, [](QVTDoodleViewController& a) { return a.contentSize(); });
}

std::uint64_t QVTDoodleVM::getDoodleAreaRevocableCount(const std::string& areaId,
                                                        std::optional<QVTError>* error) const {
    return readArea<std::uint64_t>(*this, areaId, error,
                                   [](QVTDoodleViewController& a) { return a.revocableCount(); });
}

std::uint64_t QVTDoodleVM::getDoodleAreaUnRevocableCount(const std::string& areaId,
                                                          std::optional<QVTError>* error) const {
    return readArea<std::uint64_t>(*this, areaId, error,
                                   [](QVTDoodleViewController& a) { return a.unRevocableCount(); });
}

// ---- Authorisation ----

void QVTDoodleVM::handleDocumentViewPermissionWithAuthorize(bool authorize, std::int64_t docMode) {
    QVT_ASSERT_MAIN_QUEUE();
    std::optional<bool> permission;
    const bool docModeOn = featureConfig_ && featureConfig_->isUseDocMode();
    // The permission stays unset when the user is authorised, doc mode is on and docMode is
    // neither 0 nor 1; the area then keeps what it had. With authorize true and docMode 1 the
    // result is true while the feature is off and false while it is on. A missing feature
    // configuration counts as off.
    if (!authorize) permission = false;
    else if (!docModeOn || docMode == 0) permission = true;
    else if (docMode == 1) permission = false;
    if (permission && documentDoodleViewController_) documentDoodleViewController_->setPermissionEnabled(*permission);
    reportDoodlePermission();
}

void QVTDoodleVM::reportDoodlePermission() {
    // The report takes the state from the controller, not from the message, so a message that
    // changed nothing reports the standing permission. Without a document area it reports false.
    const bool enabled = documentDoodleViewController_ && documentDoodleViewController_->permissionEnabled();
    const std::string teacher = info_.teacher() ? info_.teacher()->uid() : std::string();
    report(report::scribbleAuthorization(enabled, teacher, user_.uid(), false));
}

// ---- Recorded data ----

void QVTDoodleVM::playbackDoodleData(const DoodleBytes& data) {
    QVT_ASSERT_MAIN_QUEUE();
    // Shown data is applied once; only what no document area could show waits for the next document.
    if (documentDoodleViewController_ && !showDoodle(data, documentDoodleAreaId_)) return;
    // When the cache is full the oldest packet gives way, so its size stays bounded and the rest
    // keep the order in which they arrived.
    if (cachedDoodleDatas_.size() >= kMaxCachedDoodleDatas) cachedDoodleDatas_.pop_front();
    cachedDoodleDatas_.push_back(data);
}

void QVTDoodleVM::showCachedDoodleDataIfNeeded() {
    QVT_ASSERT_MAIN_QUEUE();
    if (!documentDoodleViewController_) return;
    // The packets are moved out before the loop, so any that are cached while it runs go to a
    // separate list and not into the one being walked. The clear is needed because a moved-from
    // container has no guaranteed content. A packet that fails here is not put back.
    auto pending = std::move(cachedDoodleDatas_);
    cachedDoodleDatas_.clear();
    for (const auto& data : pending) showDoodle(data, documentDoodleAreaId_);
}

void QVTDoodleVM::playbackResetStatus() {
    QVT_ASSERT_MAIN_QUEUE();
    // Waiting packets belong to the position before the seek. The replay sends them again from the
    // start, so keeping them would show them twice. They are cleared even when there is no
    // document area.
    cachedDoodleDatas_.clear();
    if (!documentDoodleViewController_) return;
    documentDoodleViewController_->clearAllLinesAndDocumentPage();
    // The area shows no page now: the replayed documents must move it again, even to the id and page
    // it showed before the seek.
    setDocumentAreaId("");
    setDocumentAreaPageId(0);
}

// ---- Area events ----

void QVTDoodleVM::doodleViewControllerDidSync(QVTDoodleViewController& area) {
    // The delegate knows areas by document id, so the area's current document goes along with the
    // event; the handlers down to the content offset do the same. If the delegate is gone, the
    // event is dropped.
    if (auto d = delegate_.lock()) d->doodleAreaDidSync(area.currentDocument());
}

void QVTDoodleVM::doodleViewControllerUpdateDoodleObject(QVTDoodleViewController& area, const QVTDoodleObject& object,
                                                         std::uint32_t option) {
    auto d = delegate_.lock();
    if (!d) return;
    // The blank test has to come first: it covers a missing name, which must not be dereferenced,
    // and turns it into an empty one.
    const std::string name = qvt_isBlankString(object.name) ? std::string() : *object.name;
    QVTUser user = QVTUser::initWithUIDToken(std::to_string(object.uid), "", name, "", object.isTeacher ? 2 : 1);
    d->doodleAreaUpdataPointObject(area.currentDocument(),
                                   QVTDoodlePointObject::initWithUser(std::move(user), object.point, object.status),
                                   option & 0xF);
}

void QVTDoodleVM::doodleViewControllerUpdataDoodleData(QVTDoodleViewController& area, const DoodleBytes& data,
                                                       std::uint32_t option) {
    if (auto d = delegate_.lock()) d->doodleAreaUpdataData(area.currentDocument(), data, option & 0xF);
}

void QVTDoodleVM::doodleViewControllerRevocableChanged(QVTDoodleViewController& area, std::uint64_t count) {
    if (auto d = delegate_.lock()) d->doodleAreaRevocableCountChange(area.currentDocument(), count);
}

void QVTDoodleVM::doodleViewControllerUnRevocableChanged(QVTDoodleViewController& area, std::uint64_t count) {
    if (auto d = delegate_.lock()) d->doodleAreaUnRevocableCountChange(area.currentDocument(), count);
}

void QVTDoodleVM::doodleViewControllerCurrentPageLineCountChange(QVTDoodleViewController& area, std::uint64_t count) {
    if (auto d = delegate_.lock()) d->doodleAreaCurrentPageLineCountChange(area.currentDocument(), count);
}

void QVTDoodleVM::doodleViewControllerAllLineCountChange(QVTDoodleViewController& area, std::uint64_t count) {
    if (auto d = delegate_.lock()) d->doodleAreaAllLineCountChange(area.currentDocument(), count);
}

void QVTDoodleVM::doodleViewControllerContentSizeChanged(QVTDoodleViewController& area, CGSize size) {
    if (auto d = delegate_.lock()) d->doodleAreaContentSizeChange(area.currentDocument(), size);
}

void QVTDoodleVM::doodleViewControllerContentOffsetChanged(QVTDoodleViewController& area, CGPoint offset) {
    if (auto d = delegate_.lock()) d->doodleAreaContentOffsetChange(area.currentDocument(), offset);
}

void QVTDoodleVM::doodleAreaWithObjectOpenTriangleWithPointList(const QVTLineObject&, const std::vector<QVTPointPtr>&,
                                                               double) {
    if (auto d = delegate_.lock()) d->doodleAreaOpenTriangleWithPointList("", {}, 0);
}

void QVTDoodleVM::doodleAreaInTouchBeginWithObject(const QVTDoodleObject& object) {
    // The two touch events arrive without an area, so the delegate learns the user id behind the
    // touch but not where it happened.
    if (auto d = delegate_.lock()) d->doodleAreaInTouchBeginWithOperaUId(object.uid);
}

void QVTDoodleVM::doodleAreaInTouchEndWithObject(const QVTDoodleObject& object) {
    if (auto d = delegate_.lock()) d->doodleAreaInTouchEndWithOperaUId(object.uid);
}

}  // namespace qvt
