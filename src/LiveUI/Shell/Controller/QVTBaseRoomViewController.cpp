/*
 * Runs the screen of a live class from set-up to leave. The class data goes into a shared context,
 * the microphone check comes next, then an optional resource download, then creation of the core
 * room, whose view models get this screen or its proxies as delegates before the join. roomStatus_
 * steers late callbacks: room creation, leaving, refreshing and reconnecting test it before they
 * act. A refresh is a leave followed by new layers, new proxies and another join on the same
 * screen. Room messages pass a sender check and then go out as notifications.
 */
#include "LiveUI/Shell/Controller/QVTBaseRoomViewController.h"

#include "Base/Core/QVTUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/Report/PZWLMonitor.h"
#include "LiveCore/Component/Report/QVTDataReporter.h"
#include "Interact/InteractBase/ZRQVTInteractHosts.h"
#include "LiveCore/ViewModel/Document/QVTDocumentCourseWareKinds.h"
#include "ObjectStorage/QVTUploadFile.h"
#include "LiveUI/Context/QVTDataConvertor.h"
#include "LiveUI/Context/Network/QVTNetworkMonitor.h"
#include "LiveUI/Context/Network/QVTNetworkService.h"
#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/Reactive/Signal.h"
#include "Platform/Runtime/ErrorKeys.h"
#include "Platform/Runtime/MainQueueCheck.h"
#include "Platform/UIKit/MBProgressHUD.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIWindow.h"

#include <algorithm>

namespace qvt {

namespace {

// A missing or non-string "api" gives an empty string, which matches none of the names the gate
// compares with.
std::string apiOf(const boost::json::object& message) {
    const auto* api = message.if_contains("api");
    return api && api->is_string() ? std::string(api->get_string()) : std::string();
}

// "command" must be an object and its "cmd" a string; both kinds are tested before the get calls,
// so a malformed message gives an empty string instead of an exception.
std::string cmdOf(const boost::json::object& message) {
    const auto* command = message.if_contains("command");
    if (!command || !command->is_object()) return {};
    const auto* cmd = command->get_object().if_contains("cmd");
    return cmd && cmd->is_string() ? std::string(cmd->get_string()) : std::string();
}

}  // namespace

// Tells whether a message may act only when the teacher's side sent it. Most names decide by "api"
// alone; "onlineDoc" also needs its inner command.
// {"api":"onlineDoc","command":{"cmd":"syncNotePos"}} gives true, while the same api with a
// different cmd, or with no command object, gives false.
bool QVTRoomMessageGate::requiresTeacherSide(const boost::json::object& message) {
    const std::string api = apiOf(message);
    if (api == "setScribbleColor" || api == "dice" || api == "responder" || api == "timer") return true;
    // The large class's stage, stream and hand-up commands.
    if (api == "authorizeStream" || api == "pingStreamTalker" || api == "removeStream" || api == "repushStream" ||
        api == "enableTalk")
        return true;
    if (api == "onlineDoc") {
        const std::string cmd = cmdOf(message);
        return cmd == "syncNoteMode" || cmd == "syncNotePos" || cmd == "syncNoteState";
    }
    // The list is closed: an api not named above passes without proof of the sender, so a new
    // command that steers the class has to be added here.
    return false;
}

// Options and services are moved into members, so the body reads the device back from context_ and
// not from the emptied parameter.
QVTBaseRoomViewController::QVTBaseRoomViewController(QVTUIServices services, Options options)
    : context_(std::make_shared<QVTClassRoomContext>(std::move(services))), options_(std::move(options)) {
    const auto device = context_->services.device;
    // The zoom helper gets a copy of the device values, not a pointer to the screen, so its bounds
    // callback does not depend on this object's lifetime.
    zoom_ = std::make_shared<QVTRoomZoom>([device] {
        return CGRect{{0, 0}, {static_cast<CGFloat>(device.screenSize.width), static_cast<CGFloat>(device.screenSize.height)}};
    });
}

// Undoes what set-up and joining started. Work goes straight through the stored services and ids,
// because a weak reference to this object can no longer be locked once its destructor runs.
QVTBaseRoomViewController::~QVTBaseRoomViewController() {
    log("QVTBaseRoomViewController dealloc");
    *alive_ = false;
    const auto& s = context_->services;
    if (s.clock) {
        if (reconnectTimer_) s.clock->cancel(reconnectTimer_);
        if (cpuTimer_) s.clock->cancel(cpuTimer_);
        // Calls still waiting in the clock are taken out here; after() wraps them with a weak
        // reference too, so one already on its way to the executor finds no screen and returns.
        for (auto id : pending_) s.clock->cancel(id);
    }
    networkWatch_.dispose();
    for (auto& o : windowObservations_) o.dispose();
    if (monitor_) monitor_->stopMonitor();
    // The room may be held elsewhere and outlive the screen, so its view models are detached
    // before the members go.
    endRoomObservations();
    if (resourceDownload_) resourceDownload_->cancelDownload();
    if (s.skinManager) s.skinManager->cleanAllSkinImage();
    // A screen that goes without the leave callback still has to give the in-class flag back, or
    // the flag would go on reporting an open class.
    if (s.roomManager) {
        s.roomManager->setIsInClass(false);
        s.roomManager->setTeacherId("");
    }
    if (s.notificationCenter) s.notificationCenter->removeObserver(this);
}

std::string QVTBaseRoomViewController::text(std::string_view key) const {
    return services().text(key);
}

void QVTBaseRoomViewController::log(const std::string& line) const { QVT_LOG_INFO(services().log(), "{}", line); }

// Runs a task on the main executor after a delay, unless the screen is gone or the call was
// cancelled. The id goes into pending_, so cancelPendingCalls and the destructor can reach it. The
// clock is dereferenced without a test, so one must be present.
Clock::TimerId QVTBaseRoomViewController::after(TimeInterval delay, std::function<void(QVTBaseRoomViewController&)> task) {
    const auto& s = context_->services;
    std::weak_ptr<QVTBaseRoomViewController> weak = self();
    // The id exists only once schedule has returned, but the callback needs it to remove itself
    // from pending_. The shared box is captured first and filled afterwards.
    auto id = std::make_shared<Clock::TimerId>(0);
    *id = s.clock->schedule(s.clock->now() + delay, s.mainExecutor, [weak, id, task = std::move(task)] {
        auto me = weak.lock();
        if (!me) return;
        // The id is removed before the task runs, so a task that schedules or cancels other calls
        // works on a set without this finished one.
        me->pending_.erase(*id);
        task(*me);
    });
    pending_.insert(*id);
    return *id;
}

// Takes the id by reference and sets it to 0, which stands for "no timer" in the guards of
// scheduleReconnect and scheduleCPUCheck. Calling it with 0 cancels nothing.
void QVTBaseRoomViewController::cancelTimer(Clock::TimerId& id) {
    if (id && context_->services.clock) context_->services.clock->cancel(id);
    pending_.erase(id);
    id = 0;
}

// Cancels what after() has queued, but leaves the separate id members as they are. The leave path
// therefore calls cancelTimer for the reconnect id as well, while a CPU id left non-zero keeps
// scheduleCPUCheck from starting again.
void QVTBaseRoomViewController::cancelPendingCalls() {
    const auto& clock = context_->services.clock;
    for (auto id : pending_)
        if (clock) clock->cancel(id);
    pending_.clear();
}

// ---------------------------------------------------------------------------------------------------
// Set-up

void QVTBaseRoomViewController::setupClassRoomWithClassInfo(std::shared_ptr<QVTClassInfo> classInfo,
                                                            std::shared_ptr<QVTUserInfo> userInfo,
                                                            std::shared_ptr<QVTClassConfigModel> classConfig) {
    // The context is filled before anything else because the join path reads class, user and group
    // from it. It has to happen before the view loads: viewDidLoad leads to joinClassRoom, which
    // ends in an invalid-input error when class or user is null.
    context_->classInfo = std::move(classInfo);
    context_->currentUserInfo = std::move(userInfo);
    context_->classConfig = std::move(classConfig);
    const auto& s = context_->services;
    const auto& info = context_->classInfo;
    const auto& config = context_->classConfig;
    // The skin follows the host's room type, and each of the three types has its own model in the
    // config. Other types leave the skin manager's skin untouched, while the doodle colours below
    // are set for every type.
    if (s.skinManager && info && config) {
        switch (info->roomType) {
            case QVTHostRoomTypeOneToOne: s.skinManager->configSkinWithOOSkinModel(config->ooClassSkinModel.get()); break;
            case QVTHostRoomTypeSmallClass: s.skinManager->configSkinWithSCSkinModel(config->smallClassSkinModel.get()); break;
            case QVTHostRoomTypeLargeClass: s.skinManager->configSkinWithLCSkinModel(config->largeClassSkinModel.get()); break;
            default: break;
        }
    }
    if (s.skinManager && config) s.skinManager->configDoodleWithColorArray(config->doodleColorArray);
    if (s.roomManager && info) s.roomManager->setUseEnv(info->env);
    if (s.reporter && info) {
        QVTDataReportBase::Source source;
        source.appId = info->appID;
        source.roomId = info->roomID;
        source.hostRoomType = static_cast<std::int64_t>(info->roomType);
        // Without a user the report source still goes out with the class fields, and the user
        // fields keep their default values.
        if (const auto& user = context_->currentUserInfo) {
            source.uid = user->uid;
            source.name = user->name;
            source.phone = user->phone;
            source.email = user->email;
            source.role = static_cast<std::int64_t>(user->role);
        }
        s.reporter->createBaseInfoWithContext(source);
    }
    // The class is watched for main-thread stalls from set-up until the screen goes.
    if (!monitor_)
        monitor_ = PZWLMonitor::make(PZWLMonitor::uiLogSink(context_->services.core.uiLogs),
                                     context_->services.core.clock, context_->services.core.mainQueueWatch);
    monitor_->startMonitor();
}

// Layers come first, since the loading HUD of the join is placed in the top one. Camera permission
// is asked for without waiting, but the microphone answer holds back the join.
void QVTBaseRoomViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // Read before viewDidAppear switches the idle timer off, so viewDidDisappear can restore the
    // state the app had before the class.
    idleTimerDisabled_ = services().application->isIdleTimerDisabled();
    setupUI();
    layoutUI();
    switch (services().capturePermission.status(AVMediaType::Video)) {
        case AVAuthorizationStatus::NotDetermined:
            // The answer is just logged, so the callback captures the log sink and not the screen;
            // a late answer has nothing else to reach.
            services().capturePermission.request(AVMediaType::Video, [logs = services().core.uiLogs](bool granted) {
                QVT_LOG_INFO(logs, "请求授权摄像头， granted = {}", granted ? 1 : 0);
            });
            break;
        case AVAuthorizationStatus::Authorized: log("摄像头已授权"); break;
        default: log("摄像头未授权"); break;
    }
    std::weak_ptr<QVTBaseRoomViewController> weak = self();
    auto executor = context_->services.mainExecutor;
    // The permission answer may arrive on a thread other than the main one, so set-up is posted to
    // the main executor. The weak reference lets the screen go while the system prompt is still
    // open.
    checkMicrophoneThen([weak, executor] {
        executor->post(weakly(weak.lock(), &QVTBaseRoomViewController::setupClassRoom));
    });
    startNetworkWatch();
    observeWindowVisibility();
    zoom_->addZoomAndMoveGesture(view());
    scheduleCPUCheck();
}

void QVTBaseRoomViewController::observeWindowVisibility() {
    const auto& center = context_->services.notificationCenter;
    if (!center) return;
    // A system player leaving full screen may leave the device turned: turn it back to where the class was.
    windowObservations_.push_back(center->addObserver(
        self(), std::string(UIWindowDidBecomeVisibleNotification),
        [](QVTBaseRoomViewController& me, const Notification&) { me.log("进入了全屏"); }));
    windowObservations_.push_back(center->addObserver(
        self(), std::string(UIWindowDidBecomeHiddenNotification), [](QVTBaseRoomViewController& me, const Notification&) {
            me.log("退出了全屏");
            // currentOrientation_ is empty until the screen has appeared in landscape; until then
            // there is no orientation to go back to and nothing is rotated.
            if (me.currentOrientation_) me.services().application->rotateToOrientation(*me.currentOrientation_);
        }));
}

// A landscape status bar wins, so the class opens the way the device is already held. With a
// portrait bar the last landscape seen on this screen is used, and LandscapeRight if there was
// none.
UIInterfaceOrientation QVTBaseRoomViewController::preferredInterfaceOrientationForPresentation() const {
    const auto bar = services().application->statusBarOrientation();
    if (bar == UIInterfaceOrientation::LandscapeLeft || bar == UIInterfaceOrientation::LandscapeRight) return bar;
    return currentOrientation_.value_or(UIInterfaceOrientation::LandscapeRight);
}

void QVTBaseRoomViewController::uploadWithFilePath(const std::string& filePath, const std::string& uid, std::int64_t index,
                                                   std::uint64_t env,
                                                   std::function<void(const std::string&, std::int64_t)> success,
                                                   std::function<void(std::uint64_t, const QVTError&)> failure) {
    // The uploader is made at the first upload and kept for later ones, so screens that send no
    // files do not create it.
    if (!uploadFile_) uploadFile_ = QVTUploadFile::make(context_->services.core.http);
    uploadFile_->uploadWithFilePath(filePath, uid, index, env, std::move(success), std::move(failure));
}

// The completion runs whatever the permission turns out to be: a refusal is logged and the student
// still enters the class. In the undecided case it runs from the system's answer, which is why
// that branch returns instead of breaking to the call at the end.
void QVTBaseRoomViewController::checkMicrophoneThen(std::function<void()> completion) {
    switch (services().capturePermission.status(AVMediaType::Audio)) {
        case AVAuthorizationStatus::NotDetermined:
            services().capturePermission.request(AVMediaType::Audio, [completion, logs = services().core.uiLogs](bool granted) {
                QVT_LOG_INFO(logs, "请求授权麦克风， granted = {}", granted ? 1 : 0);
                completion();
            });
            return;
        case AVAuthorizationStatus::Authorized: log("麦克风已授权"); break;
        default: log("麦克风未授权"); break;
    }
    completion();
}

void QVTBaseRoomViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // A class is watched, not touched: the device must not dim or lock during it.
    services().application->setIdleTimerDisabled(true);
    // From here on presentOrCache hands alerts to the queue. An alert that came too early was kept
    // in cachedAlert_ and is shown now; its disappear completion empties the member, so a later
    // appearance does not show it again.
    viewAppeared_ = true;
    if (cachedAlert_) presentViewController(cachedAlert_, true);
    const auto bar = services().application->statusBarOrientation();
    // Only landscape readings are stored. If the bar reads portrait at a later appearance, the
    // earlier landscape value stays and is what leaving full screen rotates back to.
    if (bar == UIInterfaceOrientation::LandscapeLeft || bar == UIInterfaceOrientation::LandscapeRight)
        currentOrientation_ = bar;
}

void QVTBaseRoomViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    services().application->setIdleTimerDisabled(idleTimerDisabled_);
}

// Entry to the join, used after the microphone check, by a confirmed refresh without a room, and
// after a refresh has left the old room. Resources are fetched first only for a class that has
// them, has not ended and has a download option; otherwise it joins at once.
void QVTBaseRoomViewController::setupClassRoom() {
    if (leftBeforeJoin_) return;
    const auto& info = context_->classInfo;
    if (info && info->resourceModel && info->classStatus != QVTHostClassStatusEnded && options_.download) {
        downloadResource();
        return;
    }
    joinClassRoom();
}

// ---------------------------------------------------------------------------------------------------
// Join

void QVTBaseRoomViewController::joinClassRoom() {
    // A student who left while the resources were fetched is not taken into the class afterwards.
    if (leftBeforeJoin_) return;
    const auto& info = context_->classInfo;
    const auto& user = context_->currentUserInfo;
    // Class or user missing: the host and the student get the same error, and the method returns
    // before the status becomes Joining, so no core room is requested.
    if (!info || !user) {
        log("joinClassRoom empty data");
        boost::json::object ui;
        ui[NSLocalizedDescriptionKey] = "进教室传入参数错误";
        QVTError error(std::string(kQVTLiveUIErrorDomain), kQVTLiveUIErrorInvalidInput, ui);
        if (auto d = delegate.lock()) d->roomDidJoin(error);
        joinRoomErrorAlert(error);
        return;
    }
    log("joinClassRoom 开始进入房间");
    QVTRoomInfo roomInfo = QVTDataConvertor::convertLiveUIRoomInfoToLiveCoreRoomInfo(*info);
    const std::uint64_t coreType = QVTDataConvertor::convertLiveUIRoomTypeToLiveCoreRoomType(info->roomType);
    const bool ended = info->classStatus == QVTHostClassStatusEnded;
    // An ended class gets module 2 whatever its type. Otherwise the core type decides, not the
    // host type: 11 for the large class, 15 for the rest, so a running one-to-one class that does
    // not convert to the large core type gets 15.
    roomInfo.setModule(ended ? 2 : (coreType == QVTCoreRoomTypeLargeClass ? 11 : 15));
    // Group id and name are set just for the two host types that use groups, while the class has
    // not ended and the context has a group.
    if (!ended && (info->roomType == QVTHostRoomTypeGroupedClass || info->roomType == QVTHostRoomTypeTwoTeacher) &&
        context_->groupInfo) {
        roomInfo.setGroupId(context_->groupInfo->groupId);
        roomInfo.setGrougName(context_->groupInfo->groupName);
    }
    const QVTUser coreUser = QVTDataConvertor::convertLiveUIUserInfoToLiveCoreUserInfo(*user);
    // Set before the room is requested, because the answer is dropped unless the status is still
    // Joining, even if that answer comes before createRoomWithInfo returns.
    setRoomStatus(QVTRoomScreenStatusJoining);
    showHUD();
    std::weak_ptr<QVTBaseRoomViewController> weak = self();
    const std::uint64_t hostType = info->roomType;
    QVTLiveRoom::createRoomWithInfo(roomInfo, coreUser, context_->services.core,
                                    [weak, hostType, coreType](std::shared_ptr<QVTLiveRoom> room, std::optional<QVTError> error) {
                                        auto me = weak.lock();
                                        if (!me) return;
                                        if (!room) {
                                            me->roomNotCreated(error);
                                            return;
                                        }
                                        me->log("createRoom success");
                                        // The student may have left while the core was creating
                                        // the room. The status is then no longer Joining, and the
                                        // room is neither installed nor joined.
                                        if (me->roomStatus_ != QVTRoomScreenStatusJoining) return;
                                        // Delegates and config go in before join(), otherwise the
                                        // first events of the join would find no receiver.
                                        me->installOnRoom(room, hostType, coreType);
                                        room->join();
                                    });
}

// The core answered without a room (an earlier room still alive after the wait, a newer request, a
// bad deployment address): the attempt ends here, and the host and the student hear it like a failed join.
void QVTBaseRoomViewController::roomNotCreated(const std::optional<QVTError>& error) {
    log("createRoom failed: " + (error ? error->localizedDescription() : std::string("no room")));
    // An attempt that was given up in the meantime has already taken another status; its late
    // failure must not raise an alert or move the screen to JoinFinished.
    if (roomStatus_ != QVTRoomScreenStatusJoining) return;
    // Only the base's steps: without a room there is nothing to hand to the panes.
    finishJoinAttempt(error ? *error : QVTError(std::string(kQVTLiveUIErrorDomain), 0, boost::json::object{}));
}

// Connects a new core room to the screen. Room, loading, user, message and playback events come to
// this object; doodle and document events go to proxies, to which the panes subscribe. A delegate
// set here needs its counterpart in endRoomObservations.
void QVTBaseRoomViewController::installOnRoom(const std::shared_ptr<QVTLiveRoom>& room, std::uint64_t hostRoomType,
                                              std::uint64_t coreRoomType) {
    liveRoom_ = room;
    auto me = self();
    room->setDelegate(std::weak_ptr<QVTLiveRoomDelegate>(me));
    if (room->loadingVM()) room->loadingVM()->setDelegate(std::weak_ptr<QVTLoadingVMDelegate>(me));
    if (room->roomVM()) room->roomVM()->setDelegate(std::weak_ptr<QVTRoomVMDelegate>(me));
    if (room->onlineUserVM()) room->onlineUserVM()->setDelegate(std::weak_ptr<QVTOnlineUserVMDelegate>(me));
    if (auto& doodle = room->doodleVM()) {
        // The getter makes the proxy if it does not exist yet, so it makes no difference whether a
        // pane or this call asks first: both get the same object.
        doodle->setDelegate(doodleVMDelegateProxy());
        doodle->setDoodleVMDocumentDelegate(doodleVMDocumentDelegateProxy());
    }
    if (auto& document = room->documentVM()) {
        document->setQuestionBankDelegate(documentVMQuestionBankDelegateProxy());
        document->setInteractionDelegate(documentVMInteractionDelegateProxy());
    }
    if (room->messageVM()) room->messageVM()->setDelegate(std::weak_ptr<QVTMessageVMDelegate>(me));
    if (room->playbackVM()) room->playbackVM()->setDelegate(std::weak_ptr<QVTPlaybackVMDelegate>(me));
    auto config = std::make_shared<QVTFeatureConfig>();
    // The two flags read different type systems: broadcast is turned off by the core type, the
    // code class is recognised by the host type.
    config->disableBroadcast = coreRoomType == QVTCoreRoomTypeLargeClass;
    config->codeClass = hostRoomType == QVTHostRoomTypeLargeCodeClass;
    room->setConfig(config);
    const auto& info = context_->classInfo;
    room->setEnvType(QVTDataConvertor::convertLiveUIEnvToLiveCoreEnv(info ? info->env : 0));
    installCoursewareKinds(room);
    // Comes last, when the room is stored and its delegates, config and courseware are in place
    // for whatever this step attaches to the proxies.
    setupDelegateProxy();
}

namespace {

// The documents themselves: web pages in the web engine, pictures, whiteboards and media; and the quiz
// and interaction pages, which the courseware pane hosts, for this room, user and environment.
class QVTRoomCoursewareKinds final : public QVTDocumentCourseWareFactory {
public:
    // Room, user and environment are read once at construction, so the factory belongs to that one
    // room. After a refresh, installOnRoom gives the new room a factory of its own.
    QVTRoomCoursewareKinds(const QVTLiveRoom& room, bool pages) : pages_(pages) {
        kinds_.interactRoom = room.info();
        kinds_.interactUser = room.user();
        kinds_.interactEnv = room.envType();
        kinds_.interactSettings = ZRQVTInteractSettingsFromDeployment();
        if (kinds_.interactSettings.uploadManager) kinds_.interactSettings.uploadManager->setEnv(room.envType());
    }
    std::shared_ptr<QVTDocumentCourseWare> makeCourseWare(QVTCourseWareKind kind) override {
        return kinds_.makeCourseWare(kind);
    }
    std::shared_ptr<QVTDocumentQuestionBank> makeQuestionBank() override {
        // With pages switched off the quiz and interaction makers answer null, and callers have to
        // expect that; ordinary courseware above is made either way.
        return pages_ ? kinds_.makeQuestionBank() : nullptr;
    }
    std::shared_ptr<QVTDocumentInteractionView> makeInteractionView(std::uint64_t kind) override {
        return pages_ ? kinds_.makeInteractionView(kind) : nullptr;
    }

private:
    bool pages_;
    QVTDocumentCourseWareKinds kinds_;
};

}  // namespace

// The room's documents open as real courseware; a host or test that gave the room its own kinds
// keeps them.
void QVTBaseRoomViewController::installCoursewareKinds(const std::shared_ptr<QVTLiveRoom>& room) {
    auto& documents = room->documentVM();
    if (!documents || documents->services().factory) return;
    // The services are copied, given the factory and set back as a whole, so the other entries the
    // view model already had are kept.
    auto services = documents->services();
    services.factory = std::make_shared<QVTRoomCoursewareKinds>(*room, context_->services.quizAndInteractionPages);
    documents->setServices(std::move(services));
}

// The room's view models stop reaching this screen (a refresh drops the room; the screen goes).
void QVTBaseRoomViewController::endRoomObservations() {
    // Undoes the delegate settings of installOnRoom but keeps liveRoom_ itself. It must run while
    // liveRoom_ is still set, since without a room it returns at once and the old view models
    // would keep their delegates.
    if (!liveRoom_) return;
    auto& room = *liveRoom_;
    room.setDelegate({});
    if (room.loadingVM()) room.loadingVM()->setDelegate({});
    if (room.roomVM()) room.roomVM()->setDelegate({});
    if (room.onlineUserVM()) room.onlineUserVM()->setDelegate({});
    if (room.messageVM()) room.messageVM()->setDelegate({});
    if (room.playbackVM()) room.playbackVM()->setDelegate({});
    if (room.doodleVM()) {
        room.doodleVM()->setDelegate({});
        room.doodleVM()->setDoodleVMDocumentDelegate({});
    }
    if (room.documentVM()) {
        room.documentVM()->setQuestionBankDelegate({});
        room.documentVM()->setInteractionDelegate({});
    }
}

// The core's answer to join(). Success also resets the reconnect backoff, so the next failure
// starts from the shortest wait again; a failed join leaves the backoff as it was.
void QVTBaseRoomViewController::roomDidJoin(const std::optional<QVTError>& error) {
    log(error ? "roomDidJoin error = " + error->localizedDescription() : "roomDidJoin error = (null)");
    finishJoinAttempt(error);
    if (!error) backoff_.reset();
}

// Common end of an attempt, for success, a failed join and a room that was not created: hides the
// loading HUD, tells the host, shows an alert if there is an error, and sets JoinFinished. That
// status is reached after a failure too, which is what lets refreshRoom try again.
void QVTBaseRoomViewController::finishJoinAttempt(const std::optional<QVTError>& error) {
    hideHUD();
    // The reference belongs to the caller, and the host's callback runs before the alert reads the
    // error; the copy stays valid whatever the host does in between.
    const std::optional<QVTError> copy = error;
    // The host is not told about a join result that arrives during a refresh. roomDidLeave sets
    // the status to Idle before it joins again, so the result of that new join is reported.
    if (roomStatus_ != QVTRoomScreenStatusRefreshing)
        if (auto d = delegate.lock()) d->roomDidJoin(copy);
    joinRoomErrorAlert(copy);
    setRoomStatus(QVTRoomScreenStatusJoinFinished);
}

// Does nothing more than hide the HUD when there is no error, so finishJoinAttempt can call it for
// both outcomes. A non-zero code adds a line: code 12 gives the label, a full-width colon and 12;
// code 0 leaves the message empty.
void QVTBaseRoomViewController::joinRoomErrorAlert(const std::optional<QVTError>& error) {
    hideHUD();
    if (!error) return;
    std::string message;
    if (error->code() != 0) message = "\n" + text("错误码") + "：" + std::to_string(error->code());
    auto alert = QVTAlertController::alertControllerWithTitle(text("进教室失败"), message, UIAlertControllerStyle::Alert);
    alert->addAction(UIAlertAction::actionWithTitle(text("liveui_command_ok"), UIAlertActionStyle::Default));
    presentOrCache(alert);
}

// An alert cannot be presented by a screen that has not appeared yet, and a join can fail that
// early. Such an alert waits in cachedAlert_ for viewDidAppear; a second early one replaces the
// first.
void QVTBaseRoomViewController::presentOrCache(const QVTAlertControllerPtr& alert) {
    if (viewAppeared_ && context_->services.alertQueue) {
        log("presentAlertViewController");
        context_->services.alertQueue->presentAlertViewController(self(), alert, true);
        return;
    }
    // Shown once, at the next appearance.
    std::weak_ptr<QVTBaseRoomViewController> weak = self();
    // The completion is stored in the alert itself, so a strong pointer to the alert in it would
    // keep the alert alive for good.
    std::weak_ptr<QVTAlertController> weakAlert = alert;
    auto previous = alert->disappearCompletion();
    alert->setDisappearCompletion([weak, weakAlert, previous] {
        // A completion the alert already had is kept and runs first. The member is then emptied
        // only if it still holds this same alert, so a newer cached one is not lost.
        if (previous) previous();
        auto me = weak.lock();
        if (me && me->cachedAlert_ && me->cachedAlert_ == weakAlert.lock()) me->cachedAlert_.reset();
    });
    cachedAlert_ = alert;
}

// ---------------------------------------------------------------------------------------------------
// Leave

void QVTBaseRoomViewController::leaveRoom() {
    log("离开教室 leaveRoom");
    // The test relies on the order of the status values: Refreshing and whatever comes after it
    // keep their status, because roomDidLeave and the leave reason depend on it. Earlier ones such
    // as Joining become Leaving.
    if (roomStatus_ < QVTRoomScreenStatusRefreshing) setRoomStatus(QVTRoomScreenStatusLeaving);
    cancelTimer(reconnectTimer_);
    // Leaving goes on in the core, which answers through roomWillLeave and roomDidLeave; the host
    // is told from there and not from this method.
    if (liveRoom_) liveRoom_->leave();
    zoom_->restoreDefaultZoomSize();
}

// Way out for a student who may not be in a room yet. The flag is set first, so a download that
// ends or a permission answer that comes later does not lead into the class: setupClassRoom and
// joinClassRoom both test it.
void QVTBaseRoomViewController::leaveBeforeRoom() {
    leftBeforeJoin_ = true;
    if (resourceDownload_) resourceDownload_->cancelDownload();
    if (downloadingHud_) {
        downloadingHud_->hideAnimated(true);
        downloadingHud_.reset();
    }
    // With a room the core reports the leave and the host hears it through roomWillLeave. Without
    // one nobody would report it, so the lines below set the status and call the host directly.
    if (liveRoom_) {
        leaveRoom();
        return;
    }
    if (roomStatus_ < QVTRoomScreenStatusRefreshing) setRoomStatus(QVTRoomScreenStatusLeaving);
    leaveRoomCallbackWithReason(1);
}

// Reason 3 does not reach the host yet: the alert comes first, and its button calls the leave
// callback. During a refresh the host hears nothing, as the student stays on this screen.
void QVTBaseRoomViewController::roomWillLeave(std::uint64_t reason) {
    log("roomWillLeave reason = " + std::to_string(reason));
    if (reason == 3) {
        loginOnOtherDevice();
        return;
    }
    if (roomStatus_ != QVTRoomScreenStatusRefreshing) leaveRoomCallbackWithReason(reason);
}

void QVTBaseRoomViewController::leaveRoomCallbackWithReason(std::uint64_t coreReason) {
    log("leaveRoomCallbackWithReason:" + std::to_string(coreReason));
    // Every delayed call aimed at the screen (the leave fallback among them) ends with the leave.
    cancelPendingCalls();
    cancelTimer(reconnectTimer_);
    // The in-class flag is taken back before the host is called, so a host that opens another
    // class from its callback does not find this one still registered.
    if (const auto& rm = context_->services.roomManager) {
        rm->setIsInClass(false);
        rm->setTeacherId("");
    }
    std::uint64_t reason;
    // What the screen knows goes before what the core says: with status ClassEnded the host gets
    // the class-ended reason whatever coreReason is. Other statuses, Leaving among them, use the
    // converted core reason.
    switch (roomStatus_.get()) {
        case QVTRoomScreenStatusLoginElsewhere: reason = QVTHostLeaveReasonLoginElsewhere; break;
        case QVTRoomScreenStatusClassEnded: reason = QVTHostLeaveReasonClassEnded; break;
        case QVTRoomScreenStatusCodeClassFull: reason = QVTHostLeaveReasonCodeClassFull; break;
        default: reason = QVTDataConvertor::convertLiveCoreLeaveRoomReasonToLiveUILeaveRoomReason(coreReason);
    }
    // Both forms of the host callback are called, the one with the evaluation flag first. The
    // locked pointer keeps the delegate alive across the two calls.
    if (auto d = delegate.lock()) {
        d->roomWillLeaveForReason(reason, isEvaluate_);
        d->roomWillLeaveForReason(reason);
    }
}

// Second half of a refresh; an ordinary leave returns here, as roomWillLeave has dealt with it.
// The order matters: the old room is detached while liveRoom_ is set, the old layer and proxies
// are dropped, and only then are new ones built and the join started.
void QVTBaseRoomViewController::roomDidLeave() {
    if (roomStatus_ != QVTRoomScreenStatusRefreshing) return;
    // The one-class guard and the teacher's id stay: the class is still open on this screen.
    log("roomDidLeave RoomRefreshing");
    endRoomObservations();
    liveRoom_.reset();
    clearUI();
    clearDelegateProxy();
    setupUI();
    layoutUI();
    // The re-join starts from joining again; a refresh's join result then reaches the host.
    setRoomStatus(QVTRoomScreenStatusIdle);
    setupClassRoom();
}

// The host hears of the forced leave when the student taps OK, not when the alert appears. By then
// didLoginOnOtherDevice has set LoginElsewhere, so leaveRoomCallbackWithReason picks the matching
// host reason.
void QVTBaseRoomViewController::loginOnOtherDevice() {
    auto alert = QVTAlertController::alertControllerWithTitle(std::string(), std::string("您的帐号在另一地点登录，您已被迫下线"),
                                                              UIAlertControllerStyle::Alert);
    std::weak_ptr<QVTBaseRoomViewController> weak = self();
    alert->addAction(UIAlertAction::actionWithTitle(text("liveui_command_ok"), UIAlertActionStyle::Default,
                                                    [weak](UIAlertAction&) {
                                                        if (auto me = weak.lock()) me->leaveRoomCallbackWithReason(3);
                                                    }));
    log("presentAlertViewController");
    if (context_->services.alertQueue) context_->services.alertQueue->presentAlertViewController(self(), alert, true);
    didLoginOnOtherDevice();
}

void QVTBaseRoomViewController::didLoginOnOtherDevice() {
    setRoomStatus(QVTRoomScreenStatusLoginElsewhere);
    // A retry still waiting would reconnect an account that is now in use on another device.
    cancelTimer(reconnectTimer_);
}

// ---------------------------------------------------------------------------------------------------
// Refresh

void QVTBaseRoomViewController::refreshRoom() {
    // 0 is a reported loss of connection and -1 gets the same treatment. A refresh leaves the room
    // before it joins again, so without a network the student would lose the class; a hint is
    // shown instead.
    if (networkStatus_ == 0 || networkStatus_ == -1) {
        showTitleHudWithTitle(text("liveui_fragment_document_textview_tv_lost_connection"));
        return;
    }
    auto alert = QVTAlertController::alertControllerWithTitle(text("liveui_large_refresh_confirm_txt"), std::nullopt,
                                                              UIAlertControllerStyle::Alert);
    alert->addAction(UIAlertAction::actionWithTitle(text("liveui_cancel"), UIAlertActionStyle::Cancel));
    std::weak_ptr<QVTBaseRoomViewController> weak = self();
    alert->addAction(UIAlertAction::actionWithTitle(text("liveui_command_ok"), UIAlertActionStyle::Default, [weak](UIAlertAction&) {
        auto me = weak.lock();
        if (!me) return;
        // Tested at the tap and not when the alert opens, since the class may have ended or been
        // left while the question was on screen. A join in progress is not interrupted either.
        if (me->roomStatus_ != QVTRoomScreenStatusJoinFinished && me->roomStatus_ != QVTRoomScreenStatusIdle) return;
        me->log("refreshRoom RoomRefreshing");
        me->context_->isDocFullScreen = false;
        // No room exists, for instance after a creation that failed, so there is no leave to wait
        // for and set-up runs again directly.
        if (!me->liveRoom_) {
            me->setupClassRoom();
            return;
        }
        me->showHUD();
        // Must be set before leaveRoom: that method would turn JoinFinished into Leaving,
        // roomWillLeave would tell the host the class was left, and roomDidLeave would not rebuild
        // the screen.
        me->setRoomStatus(QVTRoomScreenStatusRefreshing);
        me->leaveRoom();
    }));
    presentViewController(alert, false);
}

// ---------------------------------------------------------------------------------------------------
// Layers and overlays

const std::shared_ptr<UIView>& QVTBaseRoomViewController::bottomLevelView() {
    // Made at first use and kept through a refresh, unlike the top layer, which clearUI drops.
    if (!bottomLevelView_) bottomLevelView_ = std::make_shared<UIView>();
    return bottomLevelView_;
}

// Made on demand, so the first call after clearUI gives a new, empty layer. The result is a
// reference to the member: a caller that needs the old layer beyond a refresh must copy the
// pointer.
const std::shared_ptr<UIView>& QVTBaseRoomViewController::topLevelView() {
    if (!topLevelView_) {
        topLevelView_ = std::make_shared<UIView>();
        topLevelView_->setUserInteractionEnabled(true);
        topLevelView_->setBackgroundColor(UIColor::clearColor());
    }
    return topLevelView_;
}

// The tint lies over the whole class, so user interaction is off and touches reach the layers
// below.
const std::shared_ptr<UIView>& QVTBaseRoomViewController::protectionEye() {
    if (!protectionEye_) {
        protectionEye_ = std::make_shared<UIView>();
        protectionEye_->setUserInteractionEnabled(false);
        // 242/255 is about 0.95 red and 176/255 about 0.69 green, with no blue: an amber film at 8
        // % opacity.
        protectionEye_->setBackgroundColor(UIColor::colorWithRed(242 / 255.0, 176 / 255.0, 0, 0.08));
        const auto& defaults = context_->services.userDefaults;
        // Visible only if the saved setting is true; without a defaults store it stays hidden. The
        // setting is read when the view is made, not on later calls.
        protectionEye_->setHidden(!(defaults && defaults->boolForKey("qvt_openProtectionEye")));
    }
    return protectionEye_;
}

// Used at load and again in a refresh. Zoom is put back first so new layers start at normal size,
// and the order of adding is the stacking order: content, controls, then the tint on top.
void QVTBaseRoomViewController::setupUI() {
    zoom_->restoreDefaultZoomSize();
    view()->addSubview(bottomLevelView());
    view()->addSubview(topLevelView());
    view()->addSubview(protectionEye());
    zoom_->setZoomEnable(true);
}

// Follows setupUI in both places, because a layer made anew has no size until it gets the view's
// bounds.
void QVTBaseRoomViewController::layoutUI() {
    const CGRect b = view()->bounds();
    for (const auto& v : {bottomLevelView(), topLevelView(), protectionEye()}) v->setFrame(b);
}

// Drops what the next join builds again. Both HUDs sit in the top layer, so their pointers go with
// it; kept, they would make showHUD bring forward a HUD whose layer is no longer on screen.
void QVTBaseRoomViewController::clearUI() {
    if (topLevelView_) topLevelView_->removeFromSuperview();
    topLevelView_.reset();
    loadingHud_.reset();
    titleHud_.reset();
}

// May be called while the HUD is up: the same one is brought to the front. A refresh does this,
// showing it before the leave, and joinClassRoom then makes another in the new layer.
void QVTBaseRoomViewController::showHUD() {
    if (!loadingHud_) {
        loadingHud_ = std::make_shared<MBProgressHUD>(topLevelView()->bounds());
        loadingHud_->setMode(MBProgressHUDMode::Indeterminate);
        loadingHud_->label()->setText(text("liveui_play_loading_layout_textview_75"));
        topLevelView()->addSubview(loadingHud_);
    }
    topLevelView()->bringSubviewToFront(loadingHud_.get());
    loadingHud_->showAnimated(true);
}

// A second call finds no HUD and returns, which happens after a join, when finishJoinAttempt and
// joinRoomErrorAlert both call it.
void QVTBaseRoomViewController::hideHUD() {
    if (!loadingHud_) return;
    if (loadingHud_->superview()) {
        loadingHud_->hideAnimated(true);
        loadingHud_->removeFromSuperview();
    }
    loadingHud_.reset();
}

// Prepares the text HUD and brings it to the front but does not show it; showTitleHudWithTitle
// adds the animation.
std::shared_ptr<MBProgressHUD> QVTBaseRoomViewController::showHudWithTitle(const std::string& title) {
    if (!titleHud_) {
        titleHud_ = std::make_shared<MBProgressHUD>(topLevelView()->bounds());
        titleHud_->setMode(MBProgressHUDMode::Text);
        titleHud_->setContentColor(UIColor::whiteColor());
        titleHud_->bezelView()->setBackgroundColor(UIColor::blackColor());
        titleHud_->bezelView()->setAlpha(0.8);
        titleHud_->label()->setText(title);
        topLevelView()->addSubview(titleHud_);
    }
    topLevelView()->bringSubviewToFront(titleHud_.get());
    return titleHud_;
}

void QVTBaseRoomViewController::showTitleHudWithTitle(const std::string& title) { showHudWithTitle(title)->showAnimated(true); }

void QVTBaseRoomViewController::hideTitleHUD() {
    if (!titleHud_) return;
    if (titleHud_->superview()) {
        titleHud_->hideAnimated(true);
        titleHud_->removeFromSuperview();
    }
    titleHud_.reset();
}

void QVTBaseRoomViewController::presentNoNetAlertController() {
    // The member doubles as the "already told" mark: repeated losses of connection give one alert
    // until the student closes it or the network returns.
    if (noNetAlert_) return;
    auto alert = QVTAlertController::alertControllerWithTitle(std::string(), text("liveui_fragment_document_textview_tv_lost_connection"),
                                                              UIAlertControllerStyle::Alert);
    std::weak_ptr<QVTBaseRoomViewController> weak = self();
    alert->addAction(UIAlertAction::actionWithTitle(text("知道了"), UIAlertActionStyle::Default, [weak](UIAlertAction&) {
        if (auto me = weak.lock()) me->noNetAlert_.reset();
    }));
    noNetAlert_ = alert;
    log("presentAlertViewController");
    if (context_->services.alertQueue) context_->services.alertQueue->presentAlertViewController(self(), alert, true);
}

void QVTBaseRoomViewController::dismissNoNetAlertController() {
    if (!noNetAlert_) return;
    // Taken out of the member first, so the mark is free for the next loss of connection while
    // this local pointer keeps the alert alive for the calls below.
    auto alert = std::move(noNetAlert_);
    noNetAlert_.reset();
    // An alert still waiting in the queue is withdrawn and will not appear; if the queue answers
    // false or there is no queue, the alert is dismissed directly.
    if (context_->services.alertQueue && context_->services.alertQueue->withdrawAlertViewController(alert.get(), true)) return;
    alert->dismissViewControllerAnimated(true);
}

// ---------------------------------------------------------------------------------------------------
// Proxies

const std::shared_ptr<QVTDoodleVMDelegateProxy>& QVTBaseRoomViewController::doodleVMDelegateProxy() {
    // Made on demand like the three proxies below, so panes can subscribe before a room exists.
    // clearDelegateProxy empties the member this reference points to, so copy the pointer to keep
    // a proxy beyond a refresh.
    if (!doodleProxy_) doodleProxy_ = std::make_shared<QVTDoodleVMDelegateProxy>();
    return doodleProxy_;
}
const std::shared_ptr<QVTDoodleVMDocumentDelegateProxy>& QVTBaseRoomViewController::doodleVMDocumentDelegateProxy() {
    if (!doodleDocumentProxy_) doodleDocumentProxy_ = std::make_shared<QVTDoodleVMDocumentDelegateProxy>();
    return doodleDocumentProxy_;
}
const std::shared_ptr<QVTDocumentVMQuestionBankDelegateProxy>& QVTBaseRoomViewController::documentVMQuestionBankDelegateProxy() {
    if (!questionBankProxy_) questionBankProxy_ = std::make_shared<QVTDocumentVMQuestionBankDelegateProxy>();
    return questionBankProxy_;
}
const std::shared_ptr<QVTDocumentVMInteractionDelegateProxy>& QVTBaseRoomViewController::documentVMInteractionDelegateProxy() {
    if (!interactionProxy_) interactionProxy_ = std::make_shared<QVTDocumentVMInteractionDelegateProxy>();
    return interactionProxy_;
}

// Called in a refresh after the old room is detached. The next getter call makes new proxies, so
// panes have to subscribe again.
void QVTBaseRoomViewController::clearDelegateProxy() {
    // Dropping a proxy completes its signals, so every pane subscription on it ends.
    doodleProxy_.reset();
    doodleDocumentProxy_.reset();
    questionBankProxy_.reset();
    interactionProxy_.reset();
}

// ---------------------------------------------------------------------------------------------------
// View-model hooks

void QVTBaseRoomViewController::onUpdateRoomStatus(std::uint64_t status) {
    // A failed reconnection plans the next try. Joined or Reconnected makes a waiting one
    // pointless, so it is cancelled and the backoff starts over; other statuses change nothing
    // here.
    if (status == static_cast<std::uint64_t>(QVTRoomStatus::ReconnectFailed)) {
        scheduleReconnect();
    } else if (status == static_cast<std::uint64_t>(QVTRoomStatus::Joined) ||
               status == static_cast<std::uint64_t>(QVTRoomStatus::Reconnected)) {
        backoff_.reset();
        cancelTimer(reconnectTimer_);
    }
}

// A failed reconnection is tried again after a growing wait, never in a tight loop.
void QVTBaseRoomViewController::scheduleReconnect() {
    // A non-zero id means a try is already waiting, so repeated failures do not pile up or
    // lengthen the wait. From Leaving on, the screen no longer wants the connection.
    if (reconnectTimer_ || roomStatus_ >= QVTRoomScreenStatusLeaving) return;
    reconnectTimer_ = after(backoff_.next(), [](QVTBaseRoomViewController& me) {
        // Cleared first: if this try fails as well, onUpdateRoomStatus comes back here and must
        // find no waiting timer.
        me.reconnectTimer_ = 0;
        // Tested again because the wait gives time for a leave, or for a refresh that drops the
        // room.
        if (me.roomStatus_ >= QVTRoomScreenStatusLeaving || !me.liveRoom_ || !me.liveRoom_->roomVM()) return;
        me.liveRoom_->roomVM()->reconnect();
    });
}

void QVTBaseRoomViewController::onUpdateRoomClassStatus(std::uint64_t status, double time) {
    auto& info = context_->classInfo;
    if (!info) return;
    // Stored in the shared class info, so a later refresh sees it: once the class has ended,
    // setupClassRoom skips the download and joinClassRoom picks the module for ended classes.
    info->classStatus = QVTDataConvertor::convertLiveCoreClassStatusToLiveUIRoomStatus(status);
    // The core gives milliseconds and the class info holds seconds: 90500 becomes 90.5. Other
    // statuses leave the start time as it was.
    if (status == QVTClassStatusInClass) info->actualStartTime = time / 1000.0;
}

void QVTBaseRoomViewController::onLoadClassInfo(const boost::json::object& info) {
    // The flag may come as a boolean, a number or a string. Non-zero numbers and exactly "1" or
    // "true" mean yes, so "TRUE" gives no. A missing key or another kind, such as null, keeps the
    // earlier value. The host gets the result when the class is left.
    if (const auto* v = info.if_contains("isEvaluate")) {
        if (v->is_bool()) isEvaluate_ = v->get_bool();
        else if (v->is_int64()) isEvaluate_ = v->get_int64() != 0;
        else if (v->is_uint64()) isEvaluate_ = v->get_uint64() != 0;
        else if (v->is_double()) isEvaluate_ = v->get_double() != 0;
        else if (v->is_string()) isEvaluate_ = v->get_string() == "1" || v->get_string() == "true";
    }
}

void QVTBaseRoomViewController::onLoadUserInfo(const boost::json::object& info) {
    const auto* url = info.if_contains("reportServerUrl");
    // No usable address in the user info means that reports keep the address they have.
    if (!url || !url->is_string() || qvt_isBlankString(std::string(url->get_string()))) return;
    const std::string address(url->get_string());
    // The address comes from the service: reports go there only over https to a host of the deployment.
    const auto& network = context_->services.networkService;
    // The network service decides first and the reporter follows only if it accepts, so the two do
    // not end up with different addresses after a refusal.
    if (!network || !network->setReportBaseUrl(address)) {
        QVT_LOG_WARN(services().log(), "reportServerUrl refused: not an https address on a report host of the deployment");
        return;
    }
    if (const auto& reporter = context_->services.reporter) reporter->setReportBaseUrl(address);
}

void QVTBaseRoomViewController::onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK) {
    // The base screen just logs arrivals and departures; a null user is logged with an empty uid.
    QVT_LOG_INFO(services().log(), "QVTBaseRoomViewController onUserJoined uid = {} isAck {}", user ? user->user.uid() : std::string(),
                 isACK ? 1 : 0);
}

void QVTBaseRoomViewController::onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) {
    QVT_LOG_INFO(services().log(), "QVTBaseRoomViewController onUserLeft uid = {}", user ? user->user.uid() : std::string());
}

// ---------------------------------------------------------------------------------------------------
// Signalling fan-out

void QVTBaseRoomViewController::onReceivedMessage(const boost::json::object& message) {
    // This form says nothing about the sender, so the message counts as not coming from the
    // teacher's side and the steering commands are dropped.
    onReceivedMessage(message, false);
}

// Sends a room message on to whoever observes the notification. "dice" with teacherSide false is
// logged and dropped, and with true it is posted; an api outside the gate's list is posted in both
// cases. Messages without a usable "api" stop at the first test.
void QVTBaseRoomViewController::onReceivedMessage(const boost::json::object& message, bool teacherSide) {
    const auto* api = message.if_contains("api");
    if (!api || !api->is_string() || qvt_isBlankString(std::string(api->get_string()))) {
        log("subMessage API is blank");
        return;
    }
    // Commands that steer the class act only when the core vouches that the teacher's side sent them.
    if (!teacherSide && QVTRoomMessageGate::requiresTeacherSide(message)) {
        QVT_LOG_WARN(services().log(), "{} dropped: the sender is not known to be the teacher's side", std::string(api->get_string()));
        return;
    }
    if (const auto& center = context_->services.notificationCenter)
        center->postNotificationName(kQVTMessageServiceNotification, self(), message);
}

// ---------------------------------------------------------------------------------------------------
// Network and CPU

void QVTBaseRoomViewController::startNetworkWatch() {
    // An earlier subscription ends first, so starting the watch twice does not handle each change
    // twice.
    networkWatch_.dispose();
    const auto& monitor = context_->services.networkMonitor;
    if (!monitor) return;
    networkWatch_ =
        monitor->reachabilityStatus().values().subscribeNext(weakly(self(), &QVTBaseRoomViewController::networkStatusChanged));
}

void QVTBaseRoomViewController::networkStatusChanged(std::int64_t status) {
    // 0 shows the lost-connection hint; 1 and 2 take it and the alert away, and 1 adds the mobile
    // data hint. Other values change nothing on screen but are stored below, where refreshRoom
    // reads them.
    if (status == 0) {
        showTitleHudWithTitle(text("liveui_fragment_document_textview_tv_lost_connection"));
    } else if (status == 1 || status == 2) {
        hideTitleHUD();
        dismissNoNetAlertController();
        if (status == 1 && context_->services.util)
            context_->services.util->showToastWithText(text("liveui_fc_data_net_tip_text"), topLevelView(), 3);
    }
    networkStatus_ = status;
}

// A chain of single timers instead of a repeating one: each check plans the next. The guard keeps
// a second call from starting a parallel chain.
void QVTBaseRoomViewController::scheduleCPUCheck() {
    if (cpuTimer_ || !context_->services.clock) return;
    cpuTimer_ = after(kCPUCheckInterval, [](QVTBaseRoomViewController& me) {
        // Has to be 0 before scheduleCPUCheck runs again, or its guard would end the chain after
        // the first check.
        me.cpuTimer_ = 0;
        me.notiCPUUse();
        me.scheduleCPUCheck();
    });
}

// A reader given in the options takes the place of the system's value, which lets a host or test
// supply its own figures. The limit itself already counts as too high.
void QVTBaseRoomViewController::notiCPUUse() {
    const double usage = options_.systemCpuUsage ? options_.systemCpuUsage() : QVTUtils::getSystemCpuUsage();
    if (usage >= kCPUWarningPercent && context_->services.util)
        context_->services.util->showToastWithText("CPU占用过高，请关闭其他应用", topLevelView());
}

}  // namespace qvt
