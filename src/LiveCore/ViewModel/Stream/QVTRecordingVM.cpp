/*
 * Drives the local user's own capture and publishing in a live room: the caller's wishes are kept
 * as bits, passed to a replaceable streaming back-end, and the result is told to the room through
 * the message center. Wishes and back-end dependent messages may arrive before a back-end exists;
 * setUpLiveStream replays them, and resetVM drops the back-end while keeping the wishes for the
 * next one. Back-end events and permission changes come in through weakly bound callbacks, update
 * the shared user record, then go out to the delegate and, in many cases, the room. Methods that
 * change a wish assert the main queue.
 */
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"

#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/HTTP/QVTHTTPService.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/ViewModel/Stream/QVTAuthorizeManager.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamEventHub.h"
#include "LiveCore/ViewModel/Stream/QVTStreamReports.h"
#include "LiveStreamSDK/Core/QVTLiveStream.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/Runtime/MainQueueCheck.h"
#include "Platform/UIKit/UIWindow.h"

namespace qvt {

namespace {

constexpr std::string_view kRecordingErrorTexts[] = {"无麦克风权限", "无相机权限", "未知错误"};
constexpr QVTErrorCategory kRecordingErrors{QVTErrorDomain::RecordingViewModel, kRecordingErrorTexts};

// Room type for which permission changes and reconnects send no device status to the room. A
// publish success or failure still sends it, whatever the room type.
constexpr std::uint64_t kLargeClass = 5;

// Folds the content modes into the two values the back-end is given: 0 stays 0, and any other
// value, say 2, becomes 1.
std::int64_t backEndContentMode(std::uint64_t mode) { return mode == 0 ? 0 : 1; }

// A completion that sends the same message once more when the first send was not acknowledged.
template <class Resend>
QVTMessageChannelCallback retryOnce(Resend resend) {
    // The callback owns the resend, and with it the copied message, because the answer may come
    // after the sending method has returned. Callers resend with a null callback, so a message
    // goes out at most twice.
    return [resend = std::move(resend)](std::uint64_t code, const boost::json::array&) {
        if (code != 0) resend();
    };
}

}  // namespace

// Listens to the permission watcher for the view model (held weakly by the watcher).
class QVTRecordingVM::Listener final : public QVTAuthorizeManagerDelegate {
public:
    explicit Listener(std::weak_ptr<QVTRecordingVM> owner) : owner_(std::move(owner)) {}
    void authorizeManagerVideoStatusChange(QVTAuthorizeManager&, std::uint64_t status) override {
        // lock() keeps the view model alive for the length of the call. Once it is gone, the
        // change is dropped.
        if (auto vm = owner_.lock()) vm->onVideoStatus(status);
    }
    void authorizeManagerAudioStatusChange(QVTAuthorizeManager&, std::uint64_t status) override {
        if (auto vm = owner_.lock()) vm->onAudioStatus(status);
    }

private:
    // The view model owns this listener through listener_, so a strong pointer back would form a
    // cycle and neither object would be freed.
    std::weak_ptr<QVTRecordingVM> owner_;
};

std::string QVTRecordingVM::re_errorDescriptionWithCode(std::int64_t code) {
    return std::string(kRecordingErrors.errorDescription(code));
}

QVTError QVTRecordingVM::recordingVMErrorWithCode(std::int64_t code) { return kRecordingErrors.errorWithCode(code); }

// Construction takes two steps because weak_from_this has nothing to refer to inside the
// constructor. The permission watcher and its listener are attached once make_shared has returned.
// Create it on the main queue.
std::shared_ptr<QVTRecordingVM> QVTRecordingVM::initWithRoomInfo(QVTRoomInfo info,
                                                                 std::shared_ptr<QVTLiveStreamUser> user,
                                                                 const QVTLiveServices& services) {
    QVT_ASSERT_MAIN_QUEUE();
    auto vm = std::make_shared<QVTRecordingVM>(Token{}, std::move(info), std::move(user), services);
    vm->orientation_ = {services.deviceOrientation, services.statusBarOrientation};
    // The status query itself is handed over, not one result of it, so the watcher can ask again
    // when permissions may have changed.
    vm->authorizeManager_ = QVTAuthorizeManager::init(vm->logger_, vm->notificationCenter_, vm->device_.authorizationStatus);
    // Stored in listener_ because the watcher holds it weakly: a local pointer would die at the
    // end of this method and status changes would stop arriving.
    vm->listener_ = std::make_shared<Listener>(vm);
    vm->authorizeManager_->setDelegate(vm->listener_);
    return vm;
}

// A null user is replaced by one built from a default QVTUser, since the methods below use
// recordUser_ without a null check.
QVTRecordingVM::QVTRecordingVM(Token, QVTRoomInfo info, std::shared_ptr<QVTLiveStreamUser> user,
                               const QVTLiveServices& services)
    : logger_(services.logger),
      clock_(services.clock),
      mainExecutor_(services.mainExecutor),
      notificationCenter_(services.notificationCenter),
      device_(services.device),
      roomInfo_(std::move(info)),
      recordUser_(user ? std::move(user) : QVTLiveStreamUser::initWithUser(QVTUser())) {}

QVTRecordingVM::~QVTRecordingVM() {
    // The timer repeats and its callback holds the view model only weakly, so the end of this
    // object would not stop it by itself.
    if (reportTimer_) reportTimer_->invalidate();
    QVT_LOG_INFO(logger_, "QVTRecordingVM dealloc");
}

void QVTRecordingVM::setLogger(std::shared_ptr<QVTLiveCoreLogger> logger) {
    // A null logger is ignored and the earlier one stays in use.
    if (logger) logger_ = std::move(logger);
}

bool QVTRecordingVM::reachable() const {
    // Only status 0 counts as unreachable. Any other value, negative ones included, counts as
    // reachable, and so does having no HTTP service at all.
    return !http_ || http_->reachabilityStatusProperty().get() != 0;
}

void QVTRecordingVM::report(const QVTDataReportKeyEvent& event) {
    // Events raised before setReportInfoVM has supplied a reporter are dropped, not queued.
    if (reporting_) reporting_->reportKeyEvent(event);
}

// Reads 0 without a back-end, so reports and messages that carry the type must be built before
// resetVM releases liveStream_.
std::uint64_t QVTRecordingVM::streamServiceType() const { return liveStream_ ? liveStream_->liveStreamType() : 0; }

// MARK: - Wiring

void QVTRecordingVM::setReportInfoVM(std::shared_ptr<QVTDataReportInfoVM> vm) {
    QVT_ASSERT_MAIN_QUEUE();
    reportInfoVM_ = std::move(vm);
    // A null argument leaves the reporter obtained earlier in place.
    if (reportInfoVM_) reporting_ = QVTDataReportStreamReporting::shared(reportInfoVM_);
    // Must follow the assignment of reporting_: the device events raised here would otherwise find
    // no reporter and be lost.
    checkDevices();
}

// Reports the permission for camera and microphone. The device is "1" for the camera and "2" for
// the microphone; the result is "1" for allowed and "2" for refused. A refused microphone thus
// gives deviceCheck("2", "2").
void QVTRecordingVM::checkDevices() {
    for (const auto media : {AVMediaType::Video, AVMediaType::Audio}) {
        const bool camera = media == AVMediaType::Video;
        const std::string device = camera ? "1" : "2";
        switch (device_.authorizationStatus(media)) {
            case AVAuthorizationStatus::Restricted:
            case AVAuthorizationStatus::Denied:
                report(QVTStreamReportKeyEvent::deviceCheck("2", device));
                QVT_LOG_INFO(logger_, "{}", camera ? "未授权摄像头" : "未授权麦克风");
                break;
            case AVAuthorizationStatus::Authorized:
                report(QVTStreamReportKeyEvent::deviceCheck("1", device));
                QVT_LOG_INFO(logger_, "{}", camera ? "已授权摄像头" : "已授权麦克风");
                break;
            case AVAuthorizationStatus::NotDetermined:
                // Undecided so far: the user is asked, and the event is reported when the answer
                // comes. The loop's values are captured by copy because the answer may come after
                // the loop has ended, and the view model is held weakly because it may be gone by
                // then.
                device_.requestAccess(
                    media, [weak = weak_from_this(), camera, device](bool granted) {
                        auto self = weak.lock();
                        if (!self) return;
                        self->report(QVTStreamReportKeyEvent::deviceCheck(granted ? "1" : "2", device));
                        QVT_LOG_INFO(self->logger_, "{}， granted = {}", camera ? "请求授权摄像头" : "请求授权麦克风",
                                     static_cast<long>(granted));
                    });
                break;
        }
    }
}

void QVTRecordingVM::setUpMessageCenter(std::shared_ptr<QVTMessageCenter> center) {
    QVT_ASSERT_MAIN_QUEUE();
    // Drops the earlier subscriptions, so a second set-up does not handle each message twice. The
    // observer added by registerWillTerminate lives in the same bag and goes too, so that method
    // has to be called after this one.
    bag_.clear();
    messageCenter_ = std::move(center);
    std::weak_ptr<QVTRecordingVM> weak = weak_from_this();
    // Turns a body that takes the view model and a value into a subscriber. Each subscriber holds
    // the view model weakly and skips the body once it is gone; a strong capture would let the
    // subscriptions in bag_ keep their own owner alive.
    auto with = [weak](auto body) {
        return [weak, body](const auto& value) {
            if (auto self = weak.lock()) body(*self, value);
        };
    };
    if (!messageCenter_) {
        // Without a center just the room subscriptions are left out; the app notifications and the
        // report timer below are still set up.
        QVT_LOG_ERROR(logger_, "QVTRecordingVM setUpMessageChannelDelegate messageCenter is nil");
    } else {
        auto& c = *messageCenter_;
        // These need a back-end: held back until the next set-up while there is none.
        bag_ += c.joinSubject().subscribeNext(with([](QVTRecordingVM& vm, const QVTLRJoinMessage& m) {
            // The message is captured by copy because the handler may wait in cachesMessages_
            // until setUpLiveStream, long after the reference passed in here has ended. The
            // subscriptions below that use cacheOrHandle with a message do the same.
            vm.cacheOrHandle([m](QVTRecordingVM& v) { v.handleJoinMessage(m); });
        }));
        bag_ += c.reconnectedSubject().subscribeNext(with([](QVTRecordingVM& vm, const QVTLRReconnectedMessage&) {
            vm.cacheOrHandle([](QVTRecordingVM& v) { v.handleReconnectedMessage(); });
        }));
        bag_ += c.addStreamSubject().subscribeNext(with([](QVTRecordingVM& vm, const QVTLRAddStreamMessage& m) {
            vm.cacheOrHandle([m](QVTRecordingVM& v) { v.handleAddStreamMessage(m); });
        }));
        bag_ += c.changeStreamSubject().subscribeNext(with([](QVTRecordingVM& vm, const QVTLRChangeStreamMessage& m) {
            vm.cacheOrHandle([m](QVTRecordingVM& v) { v.handleChangeStreamMessage(m); });
        }));
        bag_ += c.muteVideoSubject().subscribeNext(with([](QVTRecordingVM& vm, const QVTLRMuteVideoMessage& m) {
            vm.cacheOrHandle([m](QVTRecordingVM& v) { v.handleMuteVideoMessage(m); });
        }));
        bag_ += c.muteAudioSubject().subscribeNext(with([](QVTRecordingVM& vm, const QVTLRMuteAudioMessage& m) {
            vm.cacheOrHandle([m](QVTRecordingVM& v) { v.handleMuteAudioMessage(m); });
        }));
        bag_ += c.muteAudioForUserSubject().subscribeNext(
            with([](QVTRecordingVM& vm, const QVTLRMuteAudioForUserMessage& m) {
                vm.cacheOrHandle([m](QVTRecordingVM& v) { v.handleMuteAudioForUserMessage(m); });
            }));
        // Handled at once.
        bag_ += c.changePreviewToFloatSubject().subscribeNext(
            with([](QVTRecordingVM& vm, const QVTLRChangePreviewToFloatMessage& m) {
                vm.handleFloatPreview(m.userId, m.muteAudio);
            }));
        bag_ += c.changeFloatToPreviewSubject().subscribeNext(
            with([](QVTRecordingVM& vm, const QVTLRChangeFloatToPreviewMessage& m) {
                vm.handleFloatPreview(m.userId, m.muteAudio);
            }));
        bag_ += c.floatPreviewLayoutModeSubject().subscribeNext(
            with([](QVTRecordingVM& vm, const QVTLRFloatPreviewLayoutModeMessage& m) {
                // seats is a list separated by semicolons. With "u1;u2" and the own uid "u2" the
                // user moves to seat mode; when the own uid is not listed, the mode stays as it
                // is.
                for (const auto& seat : qvt_splitString(m.seats, ';')) {
                    if (seat == vm.recordUser_->user.uid()) vm.recordUser_->playMode = QVTLiveStreamPlayModeSeat;
                }
            }));
        bag_ += c.onlineReadSubject().subscribeNext(with([](QVTRecordingVM& vm, const QVTLROnlineReadMessage& m) {
            // Commands other than "start" are ignored here. A start that comes without a back-end
            // is dropped, not held back, and the same goes for the audio consumer below.
            if (m.command == "start" && vm.liveStream_) vm.liveStream_->startAudioRecordWithSampleRate(16000, 1);
        }));
        bag_ += c.liveStreamAudioDataDelegateSubject().subscribeNext(
            with([](QVTRecordingVM& vm, const std::shared_ptr<QVTLiveStreamAudioDataDelegate>& consumer) {
                if (vm.liveStream_) vm.liveStream_->setAudioDataDelegate(consumer);
            }));
    }
    auto& notices = *notificationCenter_;
    // Builds the handler for four notifications. Resigning active already counts as background, so
    // the flag is set before the app has really left the screen, and it is cleared on entering the
    // foreground or becoming active.
    auto background = [](bool on) {
        return [on](QVTRecordingVM& vm, const Notification&) { vm.authorizeManager_->setInBackground(on); };
    };
    bag_ += notices.addObserver(shared_from_this(), std::string(UIApplicationDidEnterBackgroundNotification),
                               background(true));
    bag_ += notices.addObserver(shared_from_this(), std::string(UIApplicationWillResignActiveNotification),
                               background(true));
    bag_ += notices.addObserver(shared_from_this(), std::string(UIApplicationWillEnterForegroundNotification),
                               background(false));
    bag_ += notices.addObserver(shared_from_this(), std::string(UIApplicationDidBecomeActiveNotification),
                               background(false));
    // The capture follows the interface, so a change of the status bar turns it again even while
    // the preview is already running.
    bag_ += notices.addObserver(shared_from_this(), std::string(UIApplicationDidChangeStatusBarFrameNotification),
                               [](QVTRecordingVM& vm, const Notification&) {
                                   QVT_LOG_INFO(vm.logger_, " UIApplicationDidChangeStatusBarFrameNotification orientation: {}",
                                                vm.deviceOrientation());
                                   vm.rotateToStatusBar();
                               });
    // The tick runs on the main queue, where the samples are appended.
    if (reportTimer_) reportTimer_->invalidate();
    // Replaces the timer stopped above. Without that stop, a second set-up would leave two timers
    // draining the same samples. The weak capture keeps the timer from prolonging the view model's
    // life.
    reportTimer_ = Timer::scheduledOn(
        clock_, kReportInterval, true,
        [weak](Timer&) {
            if (auto self = weak.lock()) self->reportStreamNetworkInfo();
        },
        mainExecutor_);
}

// Runs the handler at once while a back-end is there; otherwise appends it, so that
// setUpLiveStream can run the waiting handlers in order of arrival.
void QVTRecordingVM::cacheOrHandle(Cached handler) {
    if (avaliable_) handler(*this);
    else cachesMessages_.push_back(std::move(handler));
}

// Attaches a back-end and brings it to the state wished for so far. The order is: stream id, event
// subscriptions, devices off, then preview, publish and server recording, then the messages held
// back, and last the notice that a reset is complete.
void QVTRecordingVM::setUpLiveStream(std::shared_ptr<QVTLiveStream> stream, std::shared_ptr<QVTLiveStreamEventHub> hub) {
    QVT_ASSERT_MAIN_QUEUE();
    // Holds the view model to the end of the method, even if a delegate called on the way releases
    // the last outside reference.
    auto keep = shared_from_this();
    liveStream_ = std::move(stream);
    liveStreamDelegate_ = std::move(hub);
    if (!liveStream_) return;
    // The id depends on the back-end's type, so it is worked out again for each one and must be
    // ready before startPublish uses it.
    recordUser_->streamId = splicePublishStreamId(liveStream_->liveStreamType());
    // From here the start and stop methods get past their checks and reach liveStream_, and newly
    // arriving messages are handled at once.
    avaliable_ = true;
    // Comes before anything is started, so that the first events of the preview or publish find a
    // subscriber.
    subscribeStreamEvents();
    liveStream_->rotateCaptureWithOrientation(deviceOrientation());
    // The microphone and camera stay off when that was wished, before anything is published.
    if (cachesStatus_ & QVTRecordingCacheMicrophoneOff) {
        authorizeManager_->setRecordAudio(false);
        liveStream_->enableMicrophone(false);
    }
    if (cachesStatus_ & QVTRecordingCacheCameraOff) {
        authorizeManager_->setRecordVideo(false);
        liveStream_->enableCamera(false);
    }
    // The public start methods are reused with the arguments remembered in recordUser_. They set
    // wish bits that are already set, so replaying changes no wish.
    if (cachesStatus_ & QVTRecordingCachePreview) startPreview(recordUser_->view(), recordUser_->contentMode);
    if (cachesStatus_ & QVTRecordingCachePublish) startPublish();
    if (cachesStatus_ & QVTRecordingCacheServerRecord) startServerRecordWithStreamId(recordUser_->recordStreamId);
    // The queue is emptied into a local before the loop: a handler that leads to a reset, and so
    // to new messages being queued, cannot change the vector being walked.
    auto cached = std::move(cachesMessages_);
    cachesMessages_.clear();
    for (auto& handler : cached) handler(*this);
    // Set by resetVM alone, so a first set-up does not report a finished reset. The bit is cleared
    // before the delegate is called, which keeps a set-up made from within that call from
    // reporting it again.
    if (cachesStatus_ & QVTRecordingCacheResetting) {
        cachesStatus_ &= ~std::uint64_t(QVTRecordingCacheResetting);
        if (auto d = delegate_.lock()) d->recordingVMDidReset();
        reportMediaInfo();
    }
}

void QVTRecordingVM::subscribeStreamEvents() {
    // These subscriptions live as long as one back-end, apart from bag_, which belongs to the
    // message center. Clearing them first keeps an earlier hub from delivering events alongside
    // the new one.
    streamEvents_.clear();
    if (!liveStreamDelegate_) {
        QVT_LOG_ERROR(logger_, "QVTRecordingVM setUpLiveStreamDelegate liveStreamDelegate is nil");
        return;
    }
    using D = QVTLiveStreamDelegate;
    std::weak_ptr<QVTRecordingVM> weak = weak_from_this();
    auto& hub = *liveStreamDelegate_;
    // Each signal carries the arguments of the named delegate method as a tuple, and the handler
    // picks what it needs by index, such as the error at index 2 of a publish stop.
    streamEvents_ += hub.signalFor<&D::onPublishStreamSuccess>().subscribeNext(
        [weak](const std::tuple<std::string, std::string>&) {
            if (auto self = weak.lock()) self->onPublishSuccess();
        });
    streamEvents_ += hub.signalFor<&D::onPublishStreamStop>().subscribeNext(
        [weak](const std::tuple<std::string, std::string, std::optional<QVTError>>& call) {
            if (auto self = weak.lock()) self->onPublishStop(std::get<2>(call));
        });
    streamEvents_ += hub.signalFor<&D::onUpdatePublishAudioVolume>().subscribeNext(
        [weak](const std::tuple<std::uint64_t>& call) {
            if (auto self = weak.lock()) self->onPublishVolume(std::get<0>(call));
        });
    streamEvents_ += hub.signalFor<&D::onUpdatePublishNetWorkInfo>().subscribeNext(
        [weak](const std::tuple<QVTLiveStreamNetworkInfo>& call) {
            if (auto self = weak.lock()) self->onPublishInfo(std::get<0>(call));
        });
    streamEvents_ += hub.signalFor<&D::onDeviceError>().subscribeNext(
        [weak](const std::tuple<std::int64_t, QVTError>& call) {
            if (auto self = weak.lock()) self->onDeviceError(std::get<0>(call));
        });
}

// Takes the back-end away but keeps the wishes. It calls the doStop helpers, because stopPreview,
// stopPublish and stopServerRecord would also clear the wish bits. If preview and publish were on,
// both bits survive and the next setUpLiveStream starts both again.
void QVTRecordingVM::resetVM() {
    QVT_ASSERT_MAIN_QUEUE();
    // The delegate calls here may release the last outside reference; this one lasts until the
    // teardown is done.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->recordingVMWillReset();
    // Makes the next setUpLiveStream tell the delegate that the reset is complete.
    cachesStatus_ |= QVTRecordingCacheResetting;
    doStopPreview("QVTRecordingVM stopPreView vm is not avaliable");
    if (avaliable_) doStopPublish();
    else QVT_LOG_ERROR(logger_, "QVTRecordingVM stopPublish vm is not avaliable");
    if (avaliable_ && (cachesStatus_ & QVTRecordingCacheServerRecord)) doStopServerRecord();
    // Cleared only after the stops above: doStopPreview and sendRemoveStreamMessage do nothing
    // once it is false. From now on messages that need a back-end are queued.
    avaliable_ = false;
    // Unsubscribes before the back-end is released, so a late publish stop from the old one cannot
    // alter the state kept for the next.
    streamEvents_.clear();
    liveStream_.reset();
    liveStreamDelegate_.reset();
    // Samples not yet reported belong to the old stream. Left in place, they would be reported
    // under the id and type of the next one.
    recordUser_->streamInfos.clear();
}

// MARK: - Screen operations

bool QVTRecordingVM::startPreview(const std::shared_ptr<UIView>& view, std::uint64_t contentMode) {
    QVT_ASSERT_MAIN_QUEUE();
    // The wish and its arguments are stored before the check, so false means that nothing runs
    // yet, not that the call was refused: setUpLiveStream starts the preview from them.
    cachesStatus_ |= QVTRecordingCachePreview;
    recordUser_->setView(view);
    recordUser_->contentMode = contentMode;
    if (!avaliable_) {
        QVT_LOG_ERROR(logger_, "QVTRecordingVM setPreView contentMode vm is not avaliable");
        return false;
    }
    doStartPreview();
    return true;
}

// Needs a back-end; startPreview checks for it. The view and content mode come from recordUser_,
// where the caller has just stored them.
void QVTRecordingVM::doStartPreview() {
    liveStream_->startPreview(recordUser_->view(), backEndContentMode(recordUser_->contentMode));
    QVT_LOG_INFO(logger_, "currentDevice orientation: {}", deviceOrientation());
    rotateToStatusBar();
}

// The status bar gives an interface orientation while the back-end takes a device orientation,
// hence the conversion. The notification that leads here can come without a back-end, hence the
// check.
void QVTRecordingVM::rotateToStatusBar() {
    if (liveStream_)
        liveStream_->rotateCaptureWithOrientation(deviceOrientationFormInterfaceOrientation(statusBarOrientation()));
}

std::int64_t QVTRecordingVM::deviceOrientation() const {
    // Without a source for the orientation the value is 0; the status bar getter below does the
    // same.
    return orientation_.device ? orientation_.device() : 0;
}

std::int64_t QVTRecordingVM::statusBarOrientation() const {
    return orientation_.statusBar ? orientation_.statusBar() : 0;
}

bool QVTRecordingVM::stopPreview() {
    QVT_ASSERT_MAIN_QUEUE();
    // The wish is withdrawn even without a back-end, so the next set-up will not start the
    // preview. The result tells whether there was a back-end to stop.
    cachesStatus_ &= ~std::uint64_t(QVTRecordingCachePreview);
    doStopPreview("QVTRecordingVM stopPreView vm is not avaliable");
    return avaliable_;
}

// Shared by stopPreview and resetVM. It leaves the wish bit alone, so the caller decides whether
// the preview may come back.
void QVTRecordingVM::doStopPreview(const char* notAvailableLine) {
    if (!avaliable_) {
        QVT_LOG_ERROR(logger_, "{}", notAvailableLine);
        return;
    }
    liveStream_->stopPreview();
}

bool QVTRecordingVM::startPublish() {
    QVT_ASSERT_MAIN_QUEUE();
    // Remembered before the check, as in startPreview. A result of true means the request reached
    // the back-end, not that the stream is up: that is known when onPublishSuccess sets the
    // published bit.
    cachesStatus_ |= QVTRecordingCachePublish;
    if (!avaliable_) {
        QVT_LOG_ERROR(logger_, "QVTRecordingVM startPublish vm is not avaliable");
        return false;
    }
    liveStream_->startPublish(recordUser_->streamId);
    // A back-end's publish switches its microphone and camera on: what the student or the teacher
    // switched off stays off, in the same turn, before the first sample leaves.
    if (cachesStatus_ & QVTRecordingCacheMicrophoneOff) liveStream_->enableMicrophone(false);
    // The wish bits are read here, not the device states, so this also holds when setUpLiveStream
    // replays a publish on a new back-end.
    if (cachesStatus_ & QVTRecordingCacheCameraOff) liveStream_->enableCamera(false);
    report(QVTStreamReportKeyEvent::startPublish(recordUser_->streamId, streamServiceType()));
    return true;
}

bool QVTRecordingVM::stopPublish() {
    QVT_ASSERT_MAIN_QUEUE();
    // Clearing the wish keeps a later setUpLiveStream from publishing again, and works without a
    // back-end too.
    cachesStatus_ &= ~std::uint64_t(QVTRecordingCachePublish);
    if (!avaliable_) {
        QVT_LOG_ERROR(logger_, "QVTRecordingVM stopPublish vm is not avaliable");
        return false;
    }
    doStopPublish();
    return true;
}

// Shared by stopPublish and resetVM; the publish wish is left to the caller. It needs avaliable_
// still true, or the remove message would not be sent.
void QVTRecordingVM::doStopPublish() {
    liveStream_->stopPublish();
    // On a forced exit the room gets no remove message from here.
    if (!forceExit_) sendRemoveStreamMessage();
    // Tested before the bit is cleared below: a publish that was asked for but has not succeeded
    // gives no stop event.
    if (cachesStatus_ & QVTRecordingCachePublished)
        report(QVTStreamReportKeyEvent::stopPublish(recordUser_->streamId, streamServiceType()));
    // No longer published, whatever the back-end reports later.
    cachesStatus_ &= ~std::uint64_t(QVTRecordingCachePublished);
}

void QVTRecordingVM::setRecordAudio(bool on) {
    QVT_ASSERT_MAIN_QUEUE();
    // The bit stands for off, so with no bit set the microphone is wanted on. It is kept without a
    // back-end and applied by setUpLiveStream and after each startPublish.
    if (on) cachesStatus_ &= ~std::uint64_t(QVTRecordingCacheMicrophoneOff);
    else cachesStatus_ |= QVTRecordingCacheMicrophoneOff;
    if (!avaliable_) {
        QVT_LOG_ERROR(logger_, "QVTRecordingVM setRecordAudio vm is not avaliable");
        return;
    }
    authorizeManager_->setRecordAudio(on);
    liveStream_->enableMicrophone(on);
    // A wish that leaves the microphone as it was still says what it is now: the own record (marked off
    // when the class was joined in progress) follows the microphone, so a publish reports it as it is.
    if (const auto status = authorizeManager_->calculateAudioStatus(); status != recordUser_->audioDeviceStatus)
        onAudioStatus(status);
}

void QVTRecordingVM::setRecordVideo(bool on) {
    QVT_ASSERT_MAIN_QUEUE();
    // Stored the same way as the microphone's bit: set means off, and the wish outlasts a missing
    // back-end.
    if (on) cachesStatus_ &= ~std::uint64_t(QVTRecordingCacheCameraOff);
    else cachesStatus_ |= QVTRecordingCacheCameraOff;
    if (!avaliable_) {
        QVT_LOG_ERROR(logger_, "QVTRecordingVM setRecordVideo vm is not avaliable");
        return;
    }
    // The watcher reports a resulting change through the listener to onVideoStatus, which updates
    // the record, the room and the delegate.
    authorizeManager_->setRecordVideo(on);
    liveStream_->enableCamera(on);
}

bool QVTRecordingVM::isAudioMute() const {
    if (!avaliable_) {
        QVT_LOG_ERROR(logger_, "QVTRecordingVM isAudioMute vm is not avaliable");
        // Without a back-end the answer is the wish, which is what the next one will be given;
        // with one, the back-end itself is asked below. isVideoMute works the same way.
        return (cachesStatus_ & QVTRecordingCacheMicrophoneOff) != 0;
    }
    return !liveStream_->isEnableMicrophone();
}

bool QVTRecordingVM::isVideoMute() const {
    if (!avaliable_) {
        QVT_LOG_ERROR(logger_, "QVTRecordingVM isVideoMute vm is not avaliable");
        return (cachesStatus_ & QVTRecordingCacheCameraOff) != 0;
    }
    return !liveStream_->isEnableCamera();
}

void QVTRecordingVM::setRecordPreviewMirror(bool previewMirror, bool captureMirror) {
    QVT_ASSERT_MAIN_QUEUE();
    // Mirror modes are not remembered like the wishes, and neither are the camera position and
    // resolutions set below. Without a back-end these calls have no effect, so make them after
    // setUpLiveStream and again after a reset.
    if (!liveStream_) return;
    liveStream_->setPreviewMirrorMode(previewMirror);
    liveStream_->setCaptureMirrorMode(captureMirror);
}

bool QVTRecordingVM::setCameraPosition(std::int64_t position) {
    // Without a back-end the call is skipped and the result is false, the same as when the
    // back-end refuses the position.
    const bool ok = liveStream_ && liveStream_->setCameraPosition(position);
    QVT_LOG_INFO(logger_, "QVTRecordingVM setCameraPosition success = {} position = {}", static_cast<int>(ok),
                 position);
    return ok;
}

void QVTRecordingVM::setPreviewResolution(CGSize size) {
    if (liveStream_) liveStream_->setPreviewResolution(size);
}

void QVTRecordingVM::setEncodeResolution(CGSize size) {
    if (liveStream_) liveStream_->setEncodeResolution(size);
}

CGSize QVTRecordingVM::previewResolution() const {
    // The class configuration holds the resolution as text. Before a configuration is set the
    // result is a zero size, which the two default setters below would pass on, so set the
    // configuration first.
    return classConfig_ ? QVTLiveCoreUtils::sizeVideoResolutionWithStringVideoResolution(classConfig_->previewResolution)
                        : CGSize{};
}

void QVTRecordingVM::setPreviewToDefaultResolution() { setPreviewResolution(previewResolution()); }
// The encoder uses the preview resolution too, so the default sizes for picture and stream are the
// same.
void QVTRecordingVM::setEncodeToDefaultResolution() { setEncodeResolution(previewResolution()); }

bool QVTRecordingVM::startServerRecordWithStreamId(const std::string& streamId) {
    QVT_ASSERT_MAIN_QUEUE();
    // The wish and the stream id are stored first, so a call without a back-end returns false but
    // recording starts at the next setUpLiveStream, which passes the same id again.
    cachesStatus_ |= QVTRecordingCacheServerRecord;
    recordUser_->recordStreamId = streamId;
    if (!avaliable_) {
        QVT_LOG_ERROR(logger_, "QVTRecordingVM startServerRecord vm is not avaliable");
        return false;
    }
    report(QVTStreamReportKeyEvent::startRecord());
    const bool ok = liveStream_->startServerRecordWithStreamId(streamId);
    // The code is unsigned, so the failure value -1 goes out as 18446744073709551615; success is
    // 0.
    report(QVTStreamReportKeyEvent::startRecordRet(ok ? 0 : std::uint64_t(-1)));
    return ok;
}

void QVTRecordingVM::stopServerRecord() {
    QVT_ASSERT_MAIN_QUEUE();
    if (!avaliable_) {
        QVT_LOG_ERROR(logger_, "QVTRecordingVM stopServerRecord vm is not avaliable");
        return;
    }
    // Keeps a second stop from reaching the back-end and from reporting that recording stopped
    // once more.
    if (!(cachesStatus_ & QVTRecordingCacheServerRecord)) {
        QVT_LOG_ERROR(logger_, "QVTRecordingVM stopServerRecord vm is not recording");
        return;
    }
    cachesStatus_ &= ~std::uint64_t(QVTRecordingCacheServerRecord);
    doStopServerRecord();
}

// Shared with resetVM, which calls it without clearing the wish so that recording resumes on the
// next back-end.
void QVTRecordingVM::doStopServerRecord() {
    liveStream_->stopServerRecord();
    report(QVTStreamReportKeyEvent::recordStopped());
}

bool QVTRecordingVM::isServerRecording() const {
    if (!avaliable_) {
        QVT_LOG_ERROR(logger_, "QVTRecordingVM isServerRecording vm is not avaliable");
        return false;
    }
    // Answers from the wish bit; the back-end is not asked.
    return (cachesStatus_ & QVTRecordingCacheServerRecord) != 0;
}

// Call this after setUpMessageCenter, which clears bag_ and this observer with it. When the app is
// about to end, the room is told that the stream is gone if publishing was wished or under way;
// without a back-end sendRemoveStreamMessage sends nothing.
void QVTRecordingVM::registerWillTerminate() {
    bag_ += notificationCenter_->addObserver(
        shared_from_this(), std::string(UIApplicationWillTerminateNotification),
        [](QVTRecordingVM& vm, const Notification&) {
            if (vm.cachesStatus_ & (QVTRecordingCachePublish | QVTRecordingCachePublished)) vm.sendRemoveStreamMessage();
        });
}

// MARK: - Publish stream id

std::string QVTRecordingVM::publishStreamIdFor(const QVTRoomInfo& info, const QVTFeatureConfig* config,
                                               const std::string& uid, std::uint64_t lineType) {
    // The app id takes part only in light-weight rooms, and the room part is roomUUID unless the
    // configuration says isDeri51; a null configuration therefore means roomUUID.
    const std::string a = info.lightWeight() ? info.appID() : std::string();
    const std::string& r = config && config->isDeri51() ? info.roomID() : info.roomUUID();
    // With app id "A", room "R" and uid "9", a Zundra line gives "A_R_A_9_1", a Zego line
    // "A_R_9_1" and any other type "9_1". Without an app id, Zundra falls through to the Zego form
    // and both give "_R_9_1", with the leading underscore kept.
    if (lineType == QVTLiveStreamTypeZundra && !qvt_isBlankString(a)) return a + "_" + r + "_" + a + "_" + uid + "_1";
    if (lineType == QVTLiveStreamTypeZundra || lineType == QVTLiveStreamTypeZego) return a + "_" + r + "_" + uid + "_1";
    return uid + "_1";
}

std::string QVTRecordingVM::splicePublishStreamId(std::uint64_t lineType) const {
    return publishStreamIdFor(roomInfo_, featureConfig_.get(), recordUser_->user.uid(), lineType);
}

// MARK: - Stream events

void QVTRecordingVM::onPublishSuccess() {
    QVT_LOG_INFO(logger_, "推流成功");
    // Removes the error left by an earlier failed publish.
    recordUser_->error.reset();
    // Set before the delegate and the room are told, so that a call coming back from the delegate
    // already sees the stream as published.
    cachesStatus_ |= QVTRecordingCachePublished;
    auto d = delegate_.lock();
    if (d) {
        d->didPublishSuccess();
        d->onUpdateAudioStatus(recordUser_->audioDeviceStatus, QVTRecordingStatusReasonPublished);
        d->onUpdateVideoStatus(recordUser_->videoDeviceStatus, QVTRecordingStatusReasonPublished);
    }
    // The number is a set of target bits, tested in sendAddStreamMessageWithType. With group
    // users, 3 addresses the group and the room; without them, 2 leaves out the group.
    sendAddStreamMessageWithType(roomInfo_.groupUsersUid().empty() ? 2 : 3, std::nullopt);
    // The device states follow the announcement of the stream they belong to. They come from the
    // record, so what the delegate has just changed is included.
    sendUpdateStreamDeviceStatusMessageWith(QVTLiveStreamDeviceMicrophone, recordUser_->audioDeviceStatus);
    sendUpdateStreamDeviceStatusMessageWith(QVTLiveStreamDeviceCamera, recordUser_->videoDeviceStatus);
}

void QVTRecordingVM::onPublishStop(const std::optional<QVTError>& error) {
    QVT_LOG_INFO(logger_, "推流结束");
    // A stop, asked for or not, means the stream is no longer there.
    cachesStatus_ &= ~std::uint64_t(QVTRecordingCachePublished);
    // A missing error or one with code 0 is an ordinary stop. In that case nothing is announced
    // here, since doStopPublish has its own remove message, and the delegate gets no error.
    const bool failed = error && error->code() != 0;
    if (failed) {
        recordUser_->error = error;
        // A failure is told to the room as an add message with the code as text: error 12 becomes
        // "12". The targets are chosen as for a success.
        sendAddStreamMessageWithType(roomInfo_.groupUsersUid().empty() ? 2 : 3, std::to_string(error->code()));
        sendUpdateStreamDeviceStatusMessageWith(QVTLiveStreamDeviceMicrophone, recordUser_->audioDeviceStatus);
        sendUpdateStreamDeviceStatusMessageWith(QVTLiveStreamDeviceCamera, recordUser_->videoDeviceStatus);
        report(QVTStreamReportKeyEvent::failPublish(recordUser_->streamId, streamServiceType()));
    }
    if (auto d = delegate_.lock()) d->didPublishStop(failed ? error : std::nullopt);
}

void QVTRecordingVM::onPublishVolume(std::uint64_t volume) {
    recordUser_->volume = static_cast<float>(volume);
    if (auto d = delegate_.lock()) d->onUpdateAudioVolume(volume);
}

void QVTRecordingVM::onPublishInfo(const QVTLiveStreamNetworkInfo& info) {
    // Samples taken while the network is unreachable are dropped: they are neither reported later
    // nor shown to the delegate.
    if (!reachable()) return;
    // Collected until the timer calls reportStreamNetworkInfo, which empties the list;
    // latestStreamInfo keeps the newest sample beyond that.
    recordUser_->streamInfos.push_back(info);
    recordUser_->latestStreamInfo = info;
    if (auto d = delegate_.lock()) d->onUpdatePublishNetWorkInfo(info);
}

void QVTRecordingVM::onDeviceError(std::int64_t kind) {
    // Other kinds of device are ignored; without this check they would be treated as a microphone
    // below.
    if (kind != QVTLiveStreamDeviceKindCamera && kind != QVTLiveStreamDeviceKindMicrophone) return;
    const bool camera = kind == QVTLiveStreamDeviceKindCamera;
    const auto media = camera ? AVMediaType::Video : AVMediaType::Audio;
    // Without permission the device did not fail: the app may not use it.
    const std::uint64_t status =
        device_.authorized(media) ? QVTLiveStreamDeviceStatusFailed : QVTLiveStreamDeviceStatusNoPermission;
    // The record and the delegate learn of the failure, but no message is sent from here. The room
    // sees the new status with the next device message built from the record.
    auto d = delegate_.lock();
    if (camera) {
        recordUser_->videoDeviceStatus = status;
        if (d) d->onUpdateVideoStatus(status, QVTRecordingStatusReasonDevice);
    } else {
        recordUser_->audioDeviceStatus = status;
        if (d) d->onUpdateAudioStatus(status, QVTRecordingStatusReasonDevice);
    }
}

void QVTRecordingVM::onVideoStatus(std::uint64_t status) {
    QVT_LOG_INFO(logger_, "回调权限视频 :{}", status);
    // Stored before anything is sent, because publish, join and reconnect handling read the state
    // from the record later.
    recordUser_->videoDeviceStatus = status;
    if (roomInfo_.roomType() != kLargeClass) sendUpdateStreamDeviceStatusMessageWith(QVTLiveStreamDeviceCamera, status);
    if (auto d = delegate_.lock()) d->onUpdateVideoStatus(status, QVTRecordingStatusReasonDevice);
}

// Reached from the permission watcher and also from setRecordAudio, when the record no longer
// matches the microphone.
void QVTRecordingVM::onAudioStatus(std::uint64_t status) {
    QVT_LOG_INFO(logger_, "回调权限音频 :{}", status);
    recordUser_->audioDeviceStatus = status;
    if (roomInfo_.roomType() != kLargeClass)
        sendUpdateStreamDeviceStatusMessageWith(QVTLiveStreamDeviceMicrophone, status);
    if (auto d = delegate_.lock()) d->onUpdateAudioStatus(status, QVTRecordingStatusReasonDevice);
}

// MARK: - Reports

void QVTRecordingVM::reportStreamNetworkInfo() {
    QVT_ASSERT_MAIN_QUEUE();
    // The samples are taken out before it is known whether they can be reported, so each is used
    // at most once and the list cannot grow without end while there is no reporter.
    auto infos = std::move(recordUser_->streamInfos);
    recordUser_->streamInfos.clear();
    if (infos.empty()) {
        QVT_LOG_INFO(logger_, "infos 的数量<=0");
        return;
    }
    if (!reporting_) return;
    // The last argument is true for every room status other than 1.
    reporting_->reportStreamQuality(QVTStreamQualityReport::make(
        "mediaupqos", recordUser_->streamId, recordUser_->user.uid(), streamServiceType(), infos,
        roomInfo_.roomStatus() != 1));
}

void QVTRecordingVM::reportMediaInfo() {
    if (!reporting_) return;
    // Without an HTTP service the status is -1, which is converted like any other before it is
    // sent.
    const std::int64_t reach = http_ ? http_->reachabilityStatusProperty().get() : -1;
    const std::int64_t net = QVTLiveCoreUtils::reachabilityStatusFromNetStatus(reach);
    QVTDataReportMediaInfo info;
    info.deviceType = device_.deviceType();
    info.netStatus = static_cast<std::uint64_t>(net);
    info.sdkType = streamServiceType();
    info.netDesc = static_cast<std::uint64_t>(net);  // the same reachability code, sent as its description
    reporting_->reportMediaInfo(info);
}

// MARK: - Own stream messages

std::string QVTRecordingVM::groupTargets() const {
    // Builds the receiver list for group messages: "a", "" and "b" give "a,b". An empty result
    // means there is no group to address, which the remove and update methods test before sending.
    std::string out;
    for (const auto& uid : roomInfo_.groupUsersUid()) {
        if (qvt_isBlankString(uid)) continue;
        if (!out.empty()) out += ',';
        out += uid;
    }
    return out;
}

bool QVTRecordingVM::inGroup(const std::string& uid) const {
    for (const auto& g : roomInfo_.groupUsersUid())
        if (g == uid) return true;
    return false;
}

// While the teacher is in the room, device states are held back until a mute command for this user
// has been accepted. With the teacher absent they go out at once. Messages held back are dropped,
// not queued.
bool QVTRecordingVM::holdsDeviceStatus() const { return teacherIsInRoom_ && !hasReceiveForAllMsg_; }

// Fills in everything but api, which each sender must set, because the same content goes to the
// group and the room under different names.
QVTLRAddStreamMessage QVTRecordingVM::addStreamMessage(const std::optional<std::string>& errorCode) const {
    QVTLRAddStreamMessage m;
    m.appId = roomInfo_.appID();
    // The room is named by its UUID here, while the device status message uses roomID; the two are
    // not interchangeable.
    m.roomId = roomInfo_.roomUUID();
    m.actorId = recordUser_->user.uid();
    m.actorType = recordUser_->user.role();
    m.actorName = recordUser_->user.name();
    // streamUrl carries the publish stream id, the same value by which handleAddStreamMessage and
    // handleChangeStreamMessage recognise the own stream.
    m.streamUrl = recordUser_->streamId;
    m.playMode = recordUser_->playMode;
    m.streamService = streamServiceType();
    if (errorCode) m.errorCode = *errorCode;
    return m;
}

void QVTRecordingVM::sendAddStreamMessage() { sendAddStreamMessageWithType(QVTAddStreamTargetGroup, std::nullopt); }

void QVTRecordingVM::sendAddStreamMessageTypeNotGroup() {
    sendAddStreamMessageWithType(QVTAddStreamTargetRoom, std::nullopt);
}

void QVTRecordingVM::sendAddStreamMessageWithType(std::uint64_t type, const std::optional<std::string>& errorCode) {
    QVT_ASSERT_MAIN_QUEUE();
    // Without a back-end or a center the message is dropped. onPublishSuccess announces the stream
    // once it is up, so nothing needs to be queued here.
    if (!avaliable_ || !messageCenter_) return;
    QVTLRAddStreamMessage m = addStreamMessage(errorCode);
    // Held weakly by the resends, so an answer still awaited does not keep the center alive.
    std::weak_ptr<QVTMessageCenter> center = messageCenter_;
    if (type & QVTAddStreamTargetGroup) {
        m.api = kQVTLiveRoomStreamMessageGroupAddStream;
        const std::string to = groupTargets();
        messageCenter_->sendAddStreamMessage(m, to, retryOnce([center, m, to] {
            if (auto c = center.lock()) c->sendAddStreamMessage(m, to, nullptr);
        }));
    }
    if (type & QVTAddStreamTargetRoom) {
        // m is used again under the room's name. The group resend above has its own copy, so it
        // still goes out with the group's name.
        m.api = kQVTLiveRoomStreamMessageAddStream;
        messageCenter_->broadcastAddStreamMessage(m, retryOnce([center, m] {
            if (auto c = center.lock()) c->broadcastAddStreamMessage(m, nullptr);
        }));
    }
}

void QVTRecordingVM::sendAddStreamMessageWithType(std::uint64_t type, const std::optional<std::string>& errorCode,
                                                  const std::string& toUser) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!avaliable_ || !messageCenter_) return;
    QVTLRAddStreamMessage m = addStreamMessage(errorCode);
    // Here type is compared, not tested bit by bit: one receiver gets one message, and a value
    // with both bits would take the room's name.
    m.api = type == QVTAddStreamTargetGroup ? kQVTLiveRoomStreamMessageGroupAddStream
                                            : kQVTLiveRoomStreamMessageAddStream;
    std::weak_ptr<QVTMessageCenter> center = messageCenter_;
    messageCenter_->sendAddStreamMessage(m, toUser, retryOnce([center, m, toUser] {
        if (auto c = center.lock()) c->sendAddStreamMessage(m, toUser, nullptr);
    }));
}

void QVTRecordingVM::sendRemoveStreamMessage() {
    QVT_ASSERT_MAIN_QUEUE();
    // Needs the back-end for the stream type, so it must run before resetVM clears avaliable_ and
    // releases the stream.
    if (!avaliable_ || !messageCenter_) return;
    QVTLRRemoveStreamMessage m;
    m.streamUrl = recordUser_->streamId;
    m.streamService = streamServiceType();
    m.api = kQVTLiveRoomStreamMessageRemoveStream;
    std::weak_ptr<QVTMessageCenter> center = messageCenter_;
    messageCenter_->broadcastRemoveStreamMessage(m, retryOnce([center, m] {
        if (auto c = center.lock()) c->broadcastRemoveStreamMessage(m, nullptr);
    }));
    // The room has been told above; the group is told as well if it has members, under its own
    // message name.
    if (const std::string to = groupTargets(); !to.empty()) {
        m.api = kQVTLiveRoomStreamMessageGroupRemoveStream;
        messageCenter_->sendRemoveStreamMessage(m, to, retryOnce([center, m, to] {
            if (auto c = center.lock()) c->sendRemoveStreamMessage(m, to, nullptr);
        }));
    }
}

QVTLRUpdateStreamStatusMessage QVTRecordingVM::updateStreamStatusMessage(std::uint64_t device,
                                                                         std::uint64_t status) const {
    QVTLRUpdateStreamStatusMessage m;
    m.roomId = roomInfo_.roomID();
    m.streamType = device;
    m.status = status;
    m.streamUrl = recordUser_->streamId;
    m.appId = roomInfo_.appID();
    m.actorId = recordUser_->user.uid();
    return m;
}

void QVTRecordingVM::sendUpdateStreamDeviceStatusMessageWith(std::uint64_t device, std::uint64_t status) {
    QVT_ASSERT_MAIN_QUEUE();
    // Unlike the add and remove messages, this needs no back-end: a permission can change before
    // one is set up.
    if (holdsDeviceStatus() || !messageCenter_) return;
    QVTLRUpdateStreamStatusMessage m = updateStreamStatusMessage(device, status);
    m.api = kQVTLiveRoomStreamMessageUpdate;
    std::weak_ptr<QVTMessageCenter> center = messageCenter_;
    messageCenter_->broadcastUpdateStreamStatusMessage(m, retryOnce([center, m] {
        if (auto c = center.lock()) c->broadcastUpdateStreamStatusMessage(m, nullptr);
    }));
    // The second message goes to the group members by name, after the broadcast to the room.
    if (const std::string to = groupTargets(); !to.empty()) {
        m.api = kQVTLiveRoomStreamMessageGroupUpdate;
        messageCenter_->sendUpdateStreamStatusMessage(m, to, retryOnce([center, m, to] {
            if (auto c = center.lock()) c->sendUpdateStreamStatusMessage(m, to, nullptr);
        }));
    }
}

void QVTRecordingVM::sendUpdateStreamDeviceStatusMessageWith(std::uint64_t device, std::uint64_t status,
                                                             const std::string& toUser) {
    QVT_ASSERT_MAIN_QUEUE();
    if (holdsDeviceStatus() || !messageCenter_) return;
    QVTLRUpdateStreamStatusMessage m = updateStreamStatusMessage(device, status);
    // One receiver gets one message, named after whether that user belongs to the own group.
    m.api = inGroup(toUser) ? kQVTLiveRoomStreamMessageGroupUpdate : kQVTLiveRoomStreamMessageUpdate;
    std::weak_ptr<QVTMessageCenter> center = messageCenter_;
    messageCenter_->sendUpdateStreamStatusMessage(m, toUser, retryOnce([center, m, toUser] {
        if (auto c = center.lock()) c->sendUpdateStreamStatusMessage(m, toUser, nullptr);
    }));
}

void QVTRecordingVM::sendUpdateStreamAudioAndVidoeWithUserId(const std::string& userId) {
    QVT_ASSERT_MAIN_QUEUE();
    // A blank id would address nobody, so nothing is sent. Otherwise the user gets both states as
    // they stand in the record.
    if (qvt_isBlankString(userId)) return;
    sendUpdateStreamDeviceStatusMessageWith(QVTLiveStreamDeviceMicrophone, recordUser_->audioDeviceStatus, userId);
    sendUpdateStreamDeviceStatusMessageWith(QVTLiveStreamDeviceCamera, recordUser_->videoDeviceStatus, userId);
}

// MARK: - Signalling

void QVTRecordingVM::handleJoinMessage(const std::optional<QVTLRJoinMessage>& message) {
    if (!message) {
        QVT_LOG_ERROR(logger_, "QVTRecordingVM handleJoinMessage joinMessage in nil");
        return;
    }
    // An unpublished stream must not be announced. Whoever joins before it is up learns of it from
    // the message sent by onPublishSuccess.
    if (!(cachesStatus_ & QVTRecordingCachePublished)) {
        QVT_LOG_WARN(logger_, "QVTRecordingVM handleJoinMessage joinMessage isPublishing is no");
        return;
    }
    // The answer goes to the one who joined, not to the whole room, and matches the way they
    // joined: a room join gets the room's message, any other the group's.
    sendAddStreamMessageWithType(message->api == kQVTLiveRoomStreamMessageJoin ? QVTAddStreamTargetRoom
                                                                               : QVTAddStreamTargetGroup,
                                 std::nullopt, message->actorId);
}

// Tells the room again about the stream, if it is published, and about both devices, published or
// not, except in a large class.
void QVTRecordingVM::handleReconnectedMessage() {
    if (cachesStatus_ & QVTRecordingCachePublished)
        sendAddStreamMessageWithType(roomInfo_.groupUsersUid().empty() ? 2 : 3, std::nullopt);
    else
        QVT_LOG_WARN(logger_, "QVTRecordingVM handleReconnectedMessage isPublishing is no");
    if (roomInfo_.roomType() != kLargeClass) {
        sendUpdateStreamDeviceStatusMessageWith(QVTLiveStreamDeviceMicrophone, recordUser_->audioDeviceStatus);
        sendUpdateStreamDeviceStatusMessageWith(QVTLiveStreamDeviceCamera, recordUser_->videoDeviceStatus);
    }
}

namespace {

// A room without a teacher gives an empty id, so the stage reports can be built without a null
// check.
std::string teacherOf(const QVTRoomInfo& info) { return info.teacher() ? info.teacher()->uid() : std::string(); }

}  // namespace

void QVTRecordingVM::handleAddStreamMessage(const std::optional<QVTLRAddStreamMessage>& message) {
    if (!message) {
        QVT_LOG_ERROR(logger_, "QVTRecordingVM handleAddStreamMessage addStreamMessage is nil");
        return;
    }
    // Messages about other users' streams come this way too; the stream id singles out the own
    // one.
    if (message->streamUrl != recordUser_->streamId) return;
    if (message->playMode == recordUser_->playMode) {
        QVT_LOG_INFO(logger_, "self.recordUser.playMode == addStreamMessage.playMode");
        return;
    }
    // Preview is stored as seat, while the delegate is told preview. With seat stored, a preview
    // message puts the user on stage for the delegate and the report, yet the record still says
    // seat, so a repeated preview message is not taken for a duplicate.
    recordUser_->playMode =
        message->playMode == QVTLiveStreamPlayModePreview ? QVTLiveStreamPlayModeSeat : message->playMode;
    if (auto d = delegate_.lock()) d->onUpdatePlayMode(message->playMode);
    // The preview mode is the student on stage, like high quality.
    const bool onStage = message->playMode == QVTLiveStreamPlayModeHighQuality ||
                         message->playMode == QVTLiveStreamPlayModePreview;
    report(onStage ? QVTStreamReportKeyEvent::onStage(recordUser_->user.uid(), teacherOf(roomInfo_))
                   : QVTStreamReportKeyEvent::offStage(recordUser_->user.uid(), teacherOf(roomInfo_)));
}

void QVTRecordingVM::handleChangeStreamMessage(const std::optional<QVTLRChangeStreamMessage>& message) {
    if (!message) {
        QVT_LOG_ERROR(logger_, "QVTRecordingVM handleChangeStreamMessage changeStreamMessage is nil");
        return;
    }
    if (message->streamUrl != recordUser_->streamId) return;
    if (message->playMode == recordUser_->playMode) return;
    // Stored as received, preview included, unlike in handleAddStreamMessage; a repeated preview
    // message is therefore ignored here.
    recordUser_->playMode = message->playMode;
    if (auto d = delegate_.lock()) d->onUpdatePlayMode(message->playMode);
    const bool onStage = message->playMode == QVTLiveStreamPlayModeHighQuality ||
                         message->playMode == QVTLiveStreamPlayModePreview;
    report(onStage ? QVTStreamReportKeyEvent::onStage(recordUser_->user.uid(), teacherOf(roomInfo_))
                   : QVTStreamReportKeyEvent::offStage(recordUser_->user.uid(), teacherOf(roomInfo_)));
}

void QVTRecordingVM::handleMuteVideoMessage(const std::optional<QVTLRMuteVideoMessage>& message) {
    if (!message) {
        QVT_LOG_ERROR(logger_, "QVTRecordingVM handleMuteVideoMessage message is nil");
        return;
    }
    // The command applies when it is for all users or names the own uid.
    if (!message->allUser && message->actorId != recordUser_->user.uid()) return;
    // A missing permission outweighs the command: an unmute with no camera permission is still
    // passed on as no permission, since the app could not switch the camera on.
    const std::uint64_t status = recordUser_->videoDeviceStatus == QVTLiveStreamDeviceStatusNoPermission
                                     ? QVTLiveStreamDeviceStatusNoPermission
                                 : message->muted ? QVTLiveStreamDeviceStatusOff
                                                  : QVTLiveStreamDeviceStatusOn;
    // The command goes to the delegate alone. Neither the camera nor the record is changed here;
    // the record follows once the status really changes and onVideoStatus is called.
    if (auto d = delegate_.lock()) d->onUpdateVideoStatus(status, QVTRecordingStatusReasonCommand);
}

void QVTRecordingVM::handleMuteAudioMessage(const std::optional<QVTLRMuteAudioMessage>& message) {
    if (!message) {
        QVT_LOG_ERROR(logger_, "QVTRecordingVM handleMuteAudioMessage message is nil");
        return;
    }
    auto d = delegate_.lock();
    // The command must name the own uid, even when it comes from muting everybody. Without a
    // delegate nobody could act on it, so it is not counted as received either.
    if (message->actorId != recordUser_->user.uid() || !d ||
        recordUser_->audioDeviceStatus == QVTLiveStreamDeviceStatusNoPermission)
        return;
    // Set before the delegate is called: if the delegate switches the microphone in answer, the
    // status message that follows must no longer be held back by holdsDeviceStatus. Any accepted
    // command sets it, not just one for all.
    hasReceiveForAllMsg_ = true;
    d->onUpdateAudioStatus(message->muted ? QVTLiveStreamDeviceStatusOff : QVTLiveStreamDeviceStatusOn,
                           message->forAll ? QVTRecordingStatusReasonMuteAll : QVTRecordingStatusReasonCommand);
    report(QVTStreamReportKeyEvent::micStudent(message->muted ? "off" : "on", recordUser_->user.uid()));
}

void QVTRecordingVM::handleMuteAudioForUserMessage(const std::optional<QVTLRMuteAudioForUserMessage>& message) {
    if (!message) {
        QVT_LOG_ERROR(logger_, "QVTRecordingVM handleMuteAudioForUserMessage message is nil");
        return;
    }
    // Unlike handleMuteAudioMessage, this accepts commands for all users without the own uid, and
    // it leaves hasReceiveForAllMsg_ alone, so device states held back before stay held back.
    if (!message->allUser && message->actorId != recordUser_->user.uid()) {
        QVT_LOG_INFO(logger_, "actorId不相等 message.actorId:{} self.recordUser.user.uid:{} allUser:{}",
                     message->actorId, recordUser_->user.uid(), static_cast<int>(message->allUser));
        return;
    }
    if (recordUser_->audioDeviceStatus == QVTLiveStreamDeviceStatusNoPermission) return;
    if (auto d = delegate_.lock())
        d->onUpdateAudioStatus(message->muted ? QVTLiveStreamDeviceStatusOff : QVTLiveStreamDeviceStatusOn,
                               QVTRecordingStatusReasonCommand);
}

void QVTRecordingVM::handleFloatPreview(const std::string& userId, const std::string& muteAudio) {
    if (userId != recordUser_->user.uid()) return;
    // Both directions, preview to float and float to preview, end in seat mode; the delegate is
    // not told about the mode.
    recordUser_->playMode = QVTLiveStreamPlayModeSeat;
    // Any text other than exactly "true" or "false" carries no wish for the microphone, so just
    // the play mode changes.
    if (muteAudio != "true" && muteAudio != "false") return;
    QVTLRMuteAudioForUserMessage m;
    // Carries the own uid, so the message passes the address check in the handler, which then
    // applies the same permission rule as for a command from the room.
    m.actorId = userId;
    m.muted = muteAudio == "true";
    handleMuteAudioForUserMessage(m);
}

}  // namespace qvt
