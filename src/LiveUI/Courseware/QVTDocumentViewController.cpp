/*
 * Runs the courseware pane of a live room: it puts courseware and whiteboard on screen after the
 * join, forwards whiteboard events and classroom commands to the views concerned, and resets the
 * pane when the teacher enters or leaves during class. Control arrives through the view lifecycle,
 * through the subscriptions made in viewDidLoad and setupDelegateProxy, and through direct calls
 * such as roomDidJoin and userLeft. The proxy setters belong before setupDelegateProxy and
 * setLiveRoom before roomDidJoin, since both skip what is absent. Several views are made late or
 * dropped again, hence the null checks before their use.
 */
#include "LiveUI/Courseware/QVTDocumentViewController.h"

#include "Base/Logging/Log.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "LiveUI/Courseware/NoteBoard/QVTNoteBoardCommand.h"
#include "LiveUI/Courseware/SmartPen/QVTSmartPenDelegateProxies.h"
#include "LiveUI/Courseware/Tools/QVTDocumentClassroomTools.h"
#include "LiveUI/Toolkit/View/QVTImageViewer.h"
#include "LiveUI/Toolkit/View/QVTWebViewErrorView.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/MBProgressHUD.h"
#include "Platform/WebKit/WKWebView.h"

namespace qvt {

namespace {
constexpr std::string_view kMessageServiceNotification = "MessageServiceNotification";
}  // namespace

// The logger is read through context_ because the argument has been moved from by then. Members
// are initialised in declaration order, so context_ has to be declared before logger_.
QVTDocumentViewController::QVTDocumentViewController(QVTClassRoomContextPtr context)
    : context_(std::move(context)), logger_(context_->services.core.logger) {}

QVTDocumentViewController::~QVTDocumentViewController() {
    // This subscription's callback holds a raw `this`, so it has to end before the members it uses
    // are destroyed.
    fullScreenFollow_.dispose();
    // Timers hold nothing of the pane, but they must not outlive it.
    if (mp3ProgressUpdateTimer_) mp3ProgressUpdateTimer_->invalidate();
    if (mp4ProgressUpdateTimer_) mp4ProgressUpdateTimer_->invalidate();
    // Delayed calls still waiting are cancelled, so none of them fires after the pane is gone.
    for (auto& call : pendingCalls_) call.cancel();
    answerReframe_.cancel();
    penBag_.clear();
    if (loadingStreamHud_ && loadingStreamHud_->superview()) loadingStreamHud_->removeFromSuperview();
    QVT_LOG_INFO(logger_, "QVTDocumentViewController dealloc");
    if (defaultDocWebView_) {
        // Another owner may still hold the web view; without its delegates it has no way back to
        // this pane.
        defaultDocWebView_->setNavigationDelegate({});
        defaultDocWebView_->setUIDelegate({});
    }
}

std::shared_ptr<QVTDocumentViewController> QVTDocumentViewController::self() {
    // Works only while a shared_ptr owns the pane, so it must not be called from the constructor
    // or destructor.
    return std::static_pointer_cast<QVTDocumentViewController>(shared_from_this());
}

std::shared_ptr<QVTDocumentVM> QVTDocumentViewController::documentVM() const {
    return liveRoom_ ? liveRoom_->documentVM() : nullptr;
}

ExecutorPtr QVTDocumentViewController::mainExecutor() const { return context_->services.mainExecutor; }

bool QVTDocumentViewController::isPad() const { return context_ && context_->services.isPad(); }

std::string QVTDocumentViewController::text(std::string_view key) const {
    return context_->services.text(key);
}

void QVTDocumentViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The room's re-posted classroom commands: tools and the note board.
    if (const auto& center = context_ ? context_->services.notificationCenter : nullptr) {
        // The weak pointer keeps the notification centre from holding the pane alive; a message
        // that comes after its end is dropped.
        std::weak_ptr<QVTDocumentViewController> weak = self();
        bag_ += center->addObserverForName(std::string(kMessageServiceNotification), nullptr,
                                           [weak](const Notification& n) {
                                               if (auto pane = weak.lock()) pane->dispatchServiceMessage(n.userInfo);
                                           });
    }
    if (isPad()) {
        auto root = view();
        // The strip is hidden but still takes part in layout, so its frame keeps following the
        // pane's bottom edge.
        auto anchor = ipadPopSourceView();
        root->addSubview(anchor);
        anchor->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.left().right().bottom().equalTo(root);
            make.height().equalTo(10);
        });
    }
}

const std::shared_ptr<UIView>& QVTDocumentViewController::ipadPopSourceView() {
    if (!ipadPopSourceView_) {
        ipadPopSourceView_ = std::make_shared<UIView>();
        ipadPopSourceView_->setHidden(true);
    }
    return ipadPopSourceView_;
}

void QVTDocumentViewController::schedule(TimeInterval delay, Task task) {
    // Calls that ran or were cancelled leave the list, so it holds only what is still to come.
    std::erase_if(pendingCalls_, [](const DelayedCall& call) { return !call.isPending(); });
    // The handle is kept so that the destructor can cancel the call.
    pendingCalls_.push_back(context_->services.after(delay, std::move(task)));
}

void QVTDocumentViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // Counterpart of viewDidDisappear, which stops both timers; one is started again only if its
    // player is still on screen.
    if (mp3View_ && mp3View_->superview()) startMp3ProgressUpdateTimer();
    if (mp4View_ && mp4View_->superview()) startMp4ProgressUpdateTimer();
    if (liveRoom_ && liveRoom_->doodleVM() && doodleView_) {
        const auto& doodle = liveRoom_->doodleVM();
        std::optional<QVTError> error;
        // The pane's width may have changed while it was away, so the area takes the view's
        // current width and keeps its own height: 800 x 2400 in a view now 1024 wide becomes 1024
        // x 2400. A size of 0 x 0 is left alone.
        const CGSize size = doodle->getDoodleAreaContentSize(doodle->documentDoodleAreaId(), &error);
        if (!error && (size.width != 0 || size.height != 0))
            doodle->setDoodleAreaContentSize(doodle->documentDoodleAreaId(),
                                             {doodleView_->bounds().size.width, size.height});
    }
}

void QVTDocumentViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // Every device: the audio timer must not keep running (and the pane alive) while the pane is away.
    if (mp3ProgressUpdateTimer_) {
        // Invalidated before the reset, because dropping the pointer alone need not stop a timer
        // that is scheduled.
        mp3ProgressUpdateTimer_->invalidate();
        mp3ProgressUpdateTimer_.reset();
    }
    if (mp3View_) mp3View_->pausePlay();
    if (mp4ProgressUpdateTimer_) stopMp4ProgressUpdateTimer();
}

// ---- Room and proxies ----

void QVTDocumentViewController::setLiveRoom(std::shared_ptr<QVTLiveRoom> room) { liveRoom_ = std::move(room); }

void QVTDocumentViewController::setDoodleVMDelegateProxy(std::weak_ptr<QVTDoodleVMDelegateProxy> proxy) {
    doodleVMDelegateProxy_ = std::move(proxy);
}
void QVTDocumentViewController::setDoodleVMDocumentDelegateProxy(std::weak_ptr<QVTDoodleVMDocumentDelegateProxy> proxy) {
    doodleVMDocumentDelegateProxy_ = std::move(proxy);
}
void QVTDocumentViewController::setDocumentVMQuestionBankDelegateProxy(
    std::weak_ptr<QVTDocumentVMQuestionBankDelegateProxy> proxy) {
    documentVMQuestionBankDelegateProxy_ = std::move(proxy);
}
void QVTDocumentViewController::setDocumentVMInteractionDelegateProxy(
    std::weak_ptr<QVTDocumentVMInteractionDelegateProxy> proxy) {
    documentVMInteractionDelegateProxy_ = std::move(proxy);
}

void QVTDocumentViewController::setupDelegateProxy() {
    // The room sets the proxies up again after a refresh: the old subscriptions go first.
    proxyBag_.clear();
    std::weak_ptr<QVTDocumentViewController> weak = self();
    if (auto proxy = doodleVMDelegateProxy_.lock()) {
        using D = QVTDoodleVMDelegate;
        // The tuple carries references, so its arguments hold only during the callback; whatever
        // is kept for later has to be copied.
        proxyBag_ += proxy->signalFor<&D::doodleAreaUpdataPointObject>().subscribeNext(
            [weak](const std::tuple<const std::string&, const QVTDoodlePointObject&, std::uint32_t>& args) {
                if (auto pane = weak.lock())
                    pane->doodleAreaUpdataPointObject(std::get<0>(args), std::get<1>(args), std::get<2>(args));
            });
        proxyBag_ += proxy->signalFor<&D::doodleAreaContentOffsetChange>().subscribeNext(
            [weak](const std::tuple<const std::string&, CGPoint>& args) {
                if (auto pane = weak.lock()) pane->doodleAreaContentOffsetChange(std::get<0>(args), std::get<1>(args));
            });
        proxyBag_ += proxy->signalFor<&D::doodleAreaOpenTriangleWithPointList>().subscribeNext(
            [weak](const std::tuple<const std::string&, const std::vector<QVTPointPtr>&, double>&) {
                // The courseware's set square took over: the note board's own closes.
                if (auto pane = weak.lock(); pane && pane->noteBoardView_) pane->noteBoardView_->removeOtherView();
            });
    }
    // Called whether or not the whiteboard proxy is still alive, as these two sets of
    // subscriptions do not depend on it.
    setupQuestionBankDelegateProxy();
    setupInteractionDelegateProxy();
}

void QVTDocumentViewController::followFullScreen(Signal<bool> fullScreen) {
    // Disposed before the status check, so a call made after the class has ended also stops the
    // earlier following.
    fullScreenFollow_.dispose();
    // An ended class replays in the room: the sidebar's switch does not move its answer window.
    if (classStatus() == QVTHostClassStatusEnded) return;
    // The callback takes a raw `this`; the bag and the dispose in the destructor bound its life to
    // the pane's.
    fullScreenFollow_ = fullScreen.takeUntil(bag_).subscribeNext([this](bool on) { documentFullScreenChanged(on); });
}

// ---- Class state ----

std::uint64_t QVTDocumentViewController::classStatus() const {
    // Without class info the result is 0, which callers cannot tell from a real status of 0.
    return context_ && context_->classInfo ? context_->classInfo->classStatus : 0;
}

std::uint64_t QVTDocumentViewController::roomType() const {
    return context_ && context_->classInfo ? context_->classInfo->roomType : 0;
}

void QVTDocumentViewController::roomDidJoin(const std::optional<QVTError>& error) {
    // A failed join or an ended class leaves the pane as it was: no views are attached and no scan
    // starts.
    if (error || classStatus() == QVTHostClassStatusEnded) return;
    const std::uint64_t type = roomType();
    if (type == QVTHostRoomTypeLargeClass || type == QVTHostRoomTypeLargeCodeClass) {
        // Large classes show the courseware bare, filling the pane.
        auto root = view();
        // This branch can run again after a rejoin: views are added only when they have no
        // superview, and remaking the constraints replaces the old ones instead of piling up.
        auto container = containerView();
        container->setBackgroundColor(UIColor::clearColor());
        if (!container->superview()) root->addSubview(container);
        container->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(root); });
        auto courseware = coursewareView();
        if (!courseware->superview()) container->addSubview(courseware);
        courseware->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(container); });
        attached_ = true;
        // Lays out at once, so the views have real frames before the current document is handed
        // over below.
        root->layoutIfNeeded();
    } else {
        attachDocumentView();
        openDefaultDoc();
        if (liveRoom_ && liveRoom_->doodleVM()) {
            const auto& doodle = liveRoom_->doodleVM();
            const auto& colors = context_->classConfig ? context_->classConfig->doodleColorArray : std::nullopt;
            // The default colour goes through a signed 32-bit value, so one with the top bit set
            // turns negative in 64 bits: 0xFF0000FF becomes -16776961. The first configured colour
            // is converted directly.
            doodle->defaultPenColor = colors && !colors->empty() ? static_cast<std::int64_t>(colors->front())
                                                                : static_cast<std::int64_t>(static_cast<std::int32_t>(kDefaultPenColor));
            if (auto failed = doodle->setDocumentDoodleAreaInView(doodleView()))
                QVT_LOG_INFO(logger_, "document doodle area not set: {}", failed->localizedDescription());
            // The smart pen tool and the whiteboard area are given the same size, read once after
            // the view was attached, so both work from the same measure.
            const CGSize size = doodleView()->bounds().size;
            smartPenPointTool()->setAreaSize(size);
            doodle->setDoodleAreaOriginSize(doodle->documentDoodleAreaId(), size);
        }
        if (const auto& pen = smartPenManager()) {
            pen->startScan();
            setupSmartPenDelegateProxy();
        }
    }
    showBackGroundWatermark();
    if (const auto vm = documentVM()) {
        // The room may already have a current document by the time of the join, so it is applied
        // here instead of waiting for the next change.
        if (vm->currentDocument()) currentDocumentChange(vm->currentDocument());
    }
}

bool QVTDocumentViewController::isTeacher(const QVTOnlineUserModel& user) const {
    if (!context_ || !context_->classInfo || !context_->classInfo->teacher) return false;
    const auto& teacherUid = context_->classInfo->teacher->uid;
    // An absent or empty teacher uid matches nobody; otherwise a user with an empty uid would pass
    // for the teacher.
    return teacherUid && !teacherUid->empty() && user.user.uid() == *teacherUid;
}

void QVTDocumentViewController::userJoined(const QVTOnlineUserModel& user) {
    if (!isTeacher(user)) return;
    QVT_LOG_INFO(logger_, "老师进入");
    // Recorded before the status check, because updateRoomClassStatus needs it when the class
    // starts after the teacher has come in.
    teacherInRoom_ = true;
    if (classStatus() != QVTHostClassStatusInClass) return;
    // The teacher's arrival starts the pane afresh: the placeholder goes, and so do documents,
    // dice, answer window, laser and note board left from before.
    removeDefaultDoc();
    if (const auto vm = documentVM()) vm->removeAllDocument();
    if (classroomTools_) classroomTools_->closeDice();
    closeAnswerView();
    if (doodleView_) doodleView_->hiddenLaser();
    closeNoteBoard();
}

void QVTDocumentViewController::userLeft(const QVTOnlineUserModel& user) {
    if (!isTeacher(user)) return;
    QVT_LOG_INFO(logger_, "老师离开");
    teacherInRoom_ = false;
    if (classStatus() != QVTHostClassStatusInClass) return;
    // The same clearing as in userJoined, except that the default document comes back to fill the
    // pane until the teacher returns.
    openDefaultDoc();
    if (const auto vm = documentVM()) vm->removeAllDocument();
    if (classroomTools_) classroomTools_->closeDice();
    closeAnswerView();
    if (doodleView_) doodleView_->hiddenLaser();
    closeNoteBoard();
}

void QVTDocumentViewController::updateRoomClassStatus(std::uint64_t status, double) {
    // Covers the teacher who was in the room before class began; userJoined covers the one who
    // enters a running class. Either way the default document goes once both conditions hold.
    if (status == QVTHostClassStatusInClass && teacherInRoom_) removeDefaultDoc();
}

void QVTDocumentViewController::loadClassInfo(const boost::json::object& info) { classInfo_ = info; }

void QVTDocumentViewController::didLoginOnOtherDevice() { clearUI(); }

void QVTDocumentViewController::clearUI() {
    closeTools();
    closeAnswerView();
    // The superview holds its own reference, so the web views are taken out first; the resets
    // alone would leave them on screen.
    if (exercisesWebView_) exercisesWebView_->removeFromSuperview();
    if (exercisesMiniWebView_) exercisesMiniWebView_->removeFromSuperview();
    exercisesWebView_.reset();
    exercisesMiniWebView_.reset();
    hideHUD();
}

// ---- Classroom commands ----

void QVTDocumentViewController::dispatchServiceMessage(const boost::json::object& message) {
    // A message needs a text "api" and an object "command", or it is dropped. For example, api
    // "onlineDoc" with cmd "syncNotePos" ends in onSyncNotePos, and a name matching no branch is
    // ignored.
    const auto* api = message.if_contains("api");
    if (!api || !api->is_string()) return;
    QVT_LOG_INFO(logger_, "onMessageServiceNotification message = {}", std::string(api->get_string()));
    const auto* command = message.if_contains("command");
    if (!command || !command->is_object()) return;
    const auto& cmd = command->get_object();
    const auto& name = api->get_string();
    if (name == "dice" || name == "responder" || name == "timer") {
        // Without the tools object the command is dropped, not queued.
        if (classroomTools_) classroomTools_->onToolMessage(name, cmd);
    } else if (name == "onlineDoc") {
        const std::string note = noteboard::readText(cmd, "cmd");
        if (note == "syncNoteMode") onSyncNoteMode(cmd);
        else if (note == "syncNotePos") onSyncNotePos(cmd);
        else if (note == "syncNoteState") onSyncNoteState(cmd);
    }
}

// ---- Permissions ----

void QVTDocumentViewController::documentPermissionChanged(bool permission) {
    // The flag is stored even when there is no courseware view yet to apply it to.
    documentPermission_ = permission;
    if (coursewareView_) coursewareView_->setUserInteractionEnabled(permission);
}

void QVTDocumentViewController::doodlePermissionChanged(bool permission) {
    doodlePermission_ = permission;
    if (doodleView_) doodleView_->setUserInteractionEnabled(permission);
    if (liveRoom_ && liveRoom_->doodleVM()) {
        const auto& doodle = liveRoom_->doodleVM();
        const std::string area = doodle->documentDoodleAreaId();
        // An empty id means the document area does not exist yet, so there is nothing to switch.
        if (!area.empty()) doodle->setDoodleArea(area, permission);
        // The note board follows the same permission once it has an area.
        if (!QVTLiveUIUtil::isBlankString(noteBoardAreaID_)) {
            doodle->setDoodleArea(noteBoardAreaID_, permission);
            if (noteBoardView_) noteBoardView_->setUserInteractionEnabled(permission);
        }
    }
}

void QVTDocumentViewController::hiddenIndicatorLayer() {
    if (doodleView_) doodleView_->hiddenLaser();
}

// ---- Loading overlay ----

void QVTDocumentViewController::showHUD() {
    // The first call creates the overlay; later ones reuse it, adding it again if it has left the
    // view tree.
    if (!loadingStreamHud_) {
        loadingStreamHud_ = MBProgressHUD::showHUDAddedTo(view(), true);
        loadingStreamHud_->setMode(MBProgressHUDMode::Indeterminate);
    } else {
        if (!loadingStreamHud_->superview()) view()->addSubview(loadingStreamHud_);
        loadingStreamHud_->showAnimated(true);
    }
    // Views added since the last call would otherwise cover the overlay.
    view()->bringSubviewToFront(loadingStreamHud_.get());
}

void QVTDocumentViewController::hideHUD() {
    // An overlay that is already off screen is kept, and showHUD can put it back.
    if (!loadingStreamHud_ || !loadingStreamHud_->superview()) return;
    loadingStreamHud_->hideAnimated(true);
    // Removed right away without waiting for the animation, then released, so the next showHUD
    // builds a new one.
    loadingStreamHud_->removeFromSuperview();
    loadingStreamHud_.reset();
}

}  // namespace qvt
