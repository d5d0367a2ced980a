/*
 * Connects the message center to a room's documents and carries each one from the open command
 * through loading to closing. Set-up subscribes the handlers; an open message becomes a model, the
 * model gets a courseware object, and that object's load callbacks are matched back to the model
 * and passed on to the delegate, the doodle sync and the event reports. The list of open documents
 * and the current-document pointers are the state these steps share, so a model must be listed
 * before its courseware starts to load. Animation and document-stream commands take a different
 * path: they wait in a queue until the stream is available and are then handled in arrival order.
 */
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"

#include "Base/Core/StringUtils.h"
#include "Base/Core/UIColorHex.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/Doodle/QVTDoodleSyncManager.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/Component/Report/QVTDataReportInfoVM.h"
#include "LiveCore/ViewModel/Document/QVTDocumentReportEvents.h"
#include "LiveCore/ViewModel/Document/QVTDocumentView.h"
#include "LiveCore/ViewModel/Playback/QVTActionPlaybackMessageCenter.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/MainQueueCheck.h"
#include "Base/Core/QVTUtils.h"

#include <boost/json.hpp>
#include <boost/url.hpp>

namespace qvt {

// The private Token steers creation through this function, so the object is owned by a shared_ptr
// from the start. setUpMessageCenter and makeCourseWare depend on that, because shared_from_this
// throws without such an owner.
std::shared_ptr<QVTDocumentVM> QVTDocumentVM::initWithRoomInfo(QVTRoomInfo info, QVTUser user,
                                                               const QVTLiveServices& services) {
    QVT_ASSERT_MAIN_QUEUE();
    return std::make_shared<QVTDocumentVM>(Token{}, std::move(info), std::move(user), services);
}

QVTDocumentVM::QVTDocumentVM(Token, QVTRoomInfo info, QVTUser user, const QVTLiveServices& services)
    : logger_(services.logger),
      notificationCenter_(services.notificationCenter),
      clock_(services.clock),
      mainExecutor_(services.mainExecutor),
      device_(services.device),
      info_(std::move(info)),
      user_(std::move(user)) {}

// Timers are cancelled and the observer is removed while the members they would use still exist;
// the subscriptions end afterwards, when bag_ is destroyed.
QVTDocumentVM::~QVTDocumentVM() {
    if (syncTimer_) clock_->cancel(*syncTimer_);
    if (onlineReadTimer_) clock_->cancel(*onlineReadTimer_);
    for (auto id : timers_) clock_->cancel(id);
    notificationCenter_->removeObserver(this);
    QVT_LOG_INFO(logger_, "QVTDocumentVM dealloc");
}

bool QVTDocumentVM::isForUser(const std::string& addressee, const std::string& ownUid) {
    return qvt_isBlankString(addressee) || addressee == ownUid;
}

// The event is taken by value because the stamp is written into it. Without a report view model
// the event is dropped and not kept for later.
void QVTDocumentVM::report(QVTDocumentReportEvent event) {
    if (!reportInfoVM_) return;
    event.stamp(*clock_);
    reportInfoVM_->reportKeyEvent(event);
}

// A teacher whose uid is blank counts as no teacher, so a caller that gets a value can use it as
// an id without testing it again.
std::optional<std::string> QVTDocumentVM::teacherId() const {
    if (!info_.teacher() || qvt_isBlankString(info_.teacher()->uid())) return std::nullopt;
    return info_.teacher()->uid();
}

// ---- Configurations ----

std::string QVTDocumentVM::onlinetestUrl() const { return classConfig_ ? classConfig_->onlinetestUrl : ""; }
// These getters answer before any configuration has arrived: text comes back empty, the watermark
// time as 0 and the exercises address as nullopt. A caller can't tell an absent configuration from
// one that holds the same empty value.
std::string QVTDocumentVM::latestNewOnlinetestAnswerUrl() const {
    return classConfig_ ? classConfig_->latestNewOnlinetestAnswerUrl : "";
}
std::string QVTDocumentVM::randomRollCall() const { return classConfig_ ? classConfig_->randomRollCall : ""; }
std::optional<std::string> QVTDocumentVM::studentExercisesUrl() const {
    return classConfig_ ? classConfig_->studentExercisesUrl() : std::nullopt;
}
std::uint64_t QVTDocumentVM::watermarkTime() const { return classConfig_ ? classConfig_->watermarkTime : 0; }
std::string QVTDocumentVM::whiteboardBackground() const { return classConfig_ ? classConfig_->whiteboardBackground : ""; }
std::string QVTDocumentVM::streamService() const { return classConfig_ ? classConfig_->streamService : ""; }
std::string QVTDocumentVM::businessServerUrl() const { return userConfig_ ? userConfig_->businessServerUrl : ""; }

// ---- Set-up and intake ----

namespace {
// Subscribes `handler` (a member taking the subject's record) holding the view model weakly.
template <class R, class VM>
void subscribeTo(Subject<R>& subject, const std::shared_ptr<VM>& vm, void (VM::*handler)(const R&), DisposeBag& bag) {
    // The center holds the handler and the view model holds the center, so a strong pointer here
    // would close an ownership cycle. Locking per record also keeps the view model alive until the
    // handler returns.
    std::weak_ptr<VM> weak = vm;
    subject.subscribeNext([weak, handler](const R& r) {
        if (auto self = weak.lock()) ((*self).*handler)(r);
    }).disposedBy(bag);
}
}  // namespace

// May be called again with another center: the old subscriptions and observers go first, so no
// message or notice is handled twice. Commands already held are not cleared and wait for the next
// join.
void QVTDocumentVM::setUpMessageCenter(std::shared_ptr<QVTMessageCenter> center, std::uint64_t envType) {
    QVT_ASSERT_MAIN_QUEUE();
    bag_.clear();
    messageCenter_ = std::move(center);
    envType_ = envType;
    // A new center starts without a stream, so commands are held until liveStreamJoinComplete or a
    // matching join message of the teacher sets this again.
    avaliable_ = false;
    auto self = shared_from_this();
    // Without a center only the subscriptions are left out; the application notices and the sync
    // timer below are still set up.
    if (!messageCenter_) {
        QVT_LOG_ERROR(logger_, "messageCenter为空");
    } else {
        auto& c = *messageCenter_;
        subscribeTo(c.openDocSubject(), self, &QVTDocumentVM::openDocumentWithOpenDocMessage, bag_);
        subscribeTo(c.removeDocSubject(), self, &QVTDocumentVM::removeDocumentWithMessage, bag_);
        subscribeTo(c.minDocSubject(), self, &QVTDocumentVM::minDocumentWithMessage, bag_);
        subscribeTo(c.activateDocSubject(), self, &QVTDocumentVM::activateDocumentWithMessage, bag_);
        subscribeTo(c.goToDocPageSubject(), self, &QVTDocumentVM::gotoPageWithMessage, bag_);
        std::weak_ptr<QVTDocumentVM> weak = self;
        // The handler only stores the size. updateDocGeometryWithMessage uses its height later,
        // when a geometry message brings none of its own.
        c.workingspaceSubject()
            .subscribeNext([weak](const QVTLRWorkingSpaceMessage& m) {
                if (auto s = weak.lock()) s->teacherWorkingSpaceSize_ = CGSize{m.width, m.height};
            })
            .disposedBy(bag_);
        subscribeTo(c.updateDocGeometrySubject(), self, &QVTDocumentVM::updateDocGeometryWithMessage, bag_);
        subscribeTo(c.updateAvDocControlSubject(), self, &QVTDocumentVM::updateAVDocControlWithMessage, bag_);
        // Taken and ignored.
        c.requestAvDocProgressSubject().subscribeNext([](const QVTLRRequestAVDocProgressMessage&) {}).disposedBy(bag_);
        subscribeTo(c.docSendMessageSubject(), self, &QVTDocumentVM::documentSendMessageWithMessage, bag_);
        subscribeTo(c.scrollPageSubject(), self, &QVTDocumentVM::scrollDocumentWithMessage, bag_);
        subscribeTo(c.syncAuthorizeSubject(), self, &QVTDocumentVM::syncAuthorizeWithMessage, bag_);
        subscribeTo(c.authorizeSubject(), self, &QVTDocumentVM::authorizeWithMessage, bag_);
        subscribeTo(c.mouseEventSubject(), self, &QVTDocumentVM::mouseEventWithMessage, bag_);
        subscribeTo(c.onlineTestSubject(), self, &QVTDocumentVM::onlineTestWithMessage, bag_);
        subscribeTo(c.answerSubject(), self, &QVTDocumentVM::handleAnswerMessage, bag_);
        subscribeTo(c.onlineReadSubject(), self, &QVTDocumentVM::onlineReadWithMessage, bag_);
        subscribeTo(c.avDocControlSubject(), self, &QVTDocumentVM::playbackAVDocControl, bag_);
        // Only the playback center has a reset subject, hence the cast. A reset closes the
        // documents in internalDocSet_, those opened by message, and leaves other open documents
        // alone.
        if (auto playback = std::dynamic_pointer_cast<QVTActionPlaybackMessageCenter>(messageCenter_)) {
            playback->playbackResetStatusSubject()
                .subscribeNext([weak](const Unit&) {
                    if (auto s = weak.lock()) s->removeAllInternalDocument();
                })
                .disposedBy(bag_);
        }
        subscribeTo(c.syncDocAuthorizeSubject(), self, &QVTDocumentVM::syncDocAuthorizeWithMessage, bag_);
        // Animation, document-stream and change-mode commands go through hold() and not straight
        // to their handlers, because they may arrive before the stream is available.
        c.kphanimationSubject()
            .subscribeNext([weak](const QVTLRKPHAnimationMessage& m) {
                if (auto s = weak.lock()) s->hold(m);
            })
            .disposedBy(bag_);
        subscribeTo(c.courseWareAuthorizeSubject(), self, &QVTDocumentVM::courseWareAuthorizeWithMessage, bag_);
        subscribeTo(c.commonRedEnvelopeSubject(), self, &QVTDocumentVM::onReceiveCommonRedEnvelopeStartMessage, bag_);
        subscribeTo(c.exercisesSubject(), self, &QVTDocumentVM::onReceiveExercisesMessage, bag_);
        subscribeTo(c.classInRedPacketSubject(), self, &QVTDocumentVM::classInRedPacketMessage, bag_);
        subscribeTo(c.randomRollCallSubject(), self, &QVTDocumentVM::randomRollCallMessage, bag_);
        subscribeTo(c.jsPenetrateSubject(), self, &QVTDocumentVM::jsPenetrateWithMessage, bag_);
        c.docStreamSubject()
            .subscribeNext([weak](const QVTLRDocstreamCommand& m) {
                if (auto s = weak.lock()) s->hold(m);
            })
            .disposedBy(bag_);
        c.docStreamChangeModeSubject()
            .subscribeNext([weak](const QVTLRDocStreamChangeModeCommand& m) {
                if (auto s = weak.lock()) s->hold(m);
            })
            .disposedBy(bag_);
        c.joinSubject()
            .subscribeNext([weak](const QVTLRJoinMessage& m) {
                auto s = weak.lock();
                // Only actor type 2, the teacher, can make the stream available this way; joins of
                // other participants are ignored.
                if (!s || m.actorType != 2) return;
                // A blank service never matches, so before the class configuration is set, a
                // teacher's join without a stream service does not release the queue.
                const std::string service = s->streamService();
                // The teacher joined on the class's stream service: held commands go now too.
                if (!qvt_isBlankString(service) && m.streamService == service) {
                    s->avaliable_ = true;
                    s->drainHeld();
                }
            })
            .disposedBy(bag_);
    }

    auto& notices = *notificationCenter_;
    // Removing first keeps a second set-up from registering the same notices twice.
    notices.removeObserver(this);
    notices.addObserver(self, std::string(UIApplicationWillResignActiveNotification),
                        [](QVTDocumentVM& vm, const Notification&) { vm.applicationWillResignActive(); });
    notices.addObserver(self, std::string(UIApplicationDidBecomeActiveNotification),
                        [](QVTDocumentVM& vm, const Notification&) { vm.applicationDidBecomeActive(); });
    notices.addObserver(self, std::string(UIApplicationDidReceiveMemoryWarningNotification),
                        [](QVTDocumentVM& vm, const Notification&) {
                            QVT_LOG_INFO(vm.logger_, "UIApplicationDidReceiveMemoryWarningNotification");
                        });
    notices.addObserver(self, std::string(AVAudioSessionRouteChangeNotification),
                        [](QVTDocumentVM& vm, const Notification& n) {
                            const auto* reason = n.userInfo.if_contains(AVAudioSessionRouteChangeReasonKey);
                            // A notice without a reason key is passed on as reason 0.
                            vm.audioRouteChanged(reason ? records::readValue<std::uint64_t>(*reason) : 0);
                        });

    // Room status 3 is a class that has ended, which needs no periodic sync. The status is read
    // only here, so a later setInfo does not start the timer.
    if (info_.roomStatus() != 3) setUpSyncDocumentTimer();
}

// A failed join stores its error and leaves joined_ false; a later success clears the error again.
// The red-envelope page is started only on success.
void QVTDocumentVM::roomDidJoin(const std::optional<QVTError>& error) {
    QVT_ASSERT_MAIN_QUEUE();
    joinError_ = error;
    joined_ = !error;
    if (error) return;
    // The red-envelope page loads ahead of any red envelope.
    if (auto view = interactionView(3)) view->startNewInteraction();
}

// Only the flag changes: the queue keeps its commands, and new ones line up behind them until the
// stream is available again.
void QVTDocumentVM::resetVM() {
    QVT_ASSERT_MAIN_QUEUE();
    avaliable_ = false;
}

// The flag must be set before draining, because drainHeld stops at once while the view model is
// unavailable.
void QVTDocumentVM::liveStreamJoinComplete() {
    QVT_ASSERT_MAIN_QUEUE();
    avaliable_ = true;
    drainHeld();
}

void QVTDocumentVM::hold(HeldCommand command) {
    // Being available is not enough to handle a command at once. While older ones are still
    // queued, for example when a handler running inside drainHeld causes a new command, the new
    // one must wait its turn.
    if (avaliable_ && cachesMessages_.empty()) {
        handleHeld(command);
        return;
    }
    // Later commands queue behind held ones so that all are handled in arrival order.
    if (cachesMessages_.size() >= kMaxCachedMessages) {
        QVT_LOG_ERROR(logger_, "QVTDocumentVM held commands full: the oldest is dropped");
        // With 64 commands waiting, the 65th pushes out the first, so the queue keeps the newest
        // 64 in order.
        cachesMessages_.pop_front();
    }
    cachesMessages_.push_back(std::move(command));
}

void QVTDocumentVM::drainHeld() {
    // A handler may make the view model unavailable again; what is left then stays held.
    while (avaliable_ && !cachesMessages_.empty()) {
        // The command is moved out and popped before it is handled, so a handler that reaches
        // hold() or drainHeld() again finds a consistent queue and can't run the same command
        // twice.
        HeldCommand next = std::move(cachesMessages_.front());
        cachesMessages_.pop_front();
        handleHeld(next);
    }
}

// The variant's type picks the handler at compile time. The last branch takes whatever the first
// two do not, so a new kind of held command needs its own branch here.
void QVTDocumentVM::handleHeld(const HeldCommand& command) {
    std::visit(
        [this](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, QVTLRKPHAnimationMessage>) dealkPHMDocWithMessage(c);
            else if constexpr (std::is_same_v<T, QVTLRDocstreamCommand>) handleDocstreamMessage(c);
            else handleDocstreamchangemodeMessage(c);
        },
        command);
}

// ---- Lookups and addresses ----

QVTDocumentModelPtr QVTDocumentVM::findDocumentModelFormDocumentId(const std::string& documentId) const {
    for (const auto& d : docSet_)
        if (d->documentId == documentId) return d;
    return nullptr;
}

// Compares object identity, which ties a courseware callback to its document. The result is null
// once the document has left docSet_, so callbacks that arrive after closing must cope with having
// no model.
QVTDocumentModelPtr QVTDocumentVM::findDocumentModelFormCourseWare(const QVTDocumentCourseWare* courseWare) const {
    if (!courseWare) return nullptr;
    for (const auto& d : docSet_)
        if (d->courseWare().get() == courseWare) return d;
    return nullptr;
}

bool QVTDocumentVM::isPlayingWithDocumentId(const std::string& documentId) const {
    if (qvt_isBlankString(documentId)) return false;
    auto d = findDocumentModelFormDocumentId(documentId);
    return d && d->isPlaying();
}

// Addresses that webURLFromString refuses are left out, so the result can be shorter than the
// input and its indexes need not match it.
std::vector<std::string> QVTDocumentVM::urlArrayWithStringUrlArray(const std::vector<std::string>& urls) {
    std::vector<std::string> out;
    for (const auto& text : urls)
        if (auto url = QVTUtils::webURLFromString(text)) out.push_back(std::string(url->buffer()));
    return out;
}

// Without an address or parameters, or when the address does not parse, the address comes back
// unchanged. Otherwise "page?a=1#f" with "b=2" becomes "page?a=1&b=2#f": the new text joins the
// existing query and the fragment stays last.
std::optional<std::string> QVTDocumentVM::appendUrl(const std::optional<std::string>& url,
                                                    const std::optional<std::string>& params) {
    if (!url || !params) return url;
    auto parsed = boost::urls::parse_uri_reference(*url);
    if (!parsed) return url;
    boost::urls::url u(*parsed);
    std::string query = u.has_query() ? std::string(u.encoded_query()) : std::string();
    if (!query.empty() && !params->empty()) query += "&";
    query += *params;
    u.set_encoded_query(boost::urls::pct_string_view(query));
    return std::string(u.buffer());
}

// ---- Lifecycle ----

void QVTDocumentVM::openDocumentWithOpenDocMessage(const QVTLROpenDocMessage& message) {
    QVT_ASSERT_MAIN_QUEUE();
    // Sent before the play mode is looked at, so the screens clear their data for both kinds of
    // opening.
    if (auto d = delegate_.lock()) d->documentWillLoadForClearData();
    // Play mode 1 opens no local document. The delegate gets a model made just for this call,
    // which enters neither docSet_ nor internalDocSet_.
    if (records::readValue<std::int64_t>(boost::json::value(message.playMode)) == 1) {
        QVT_LOG_INFO(logger_, "openDocumentWithOpenDocMessage playMode=1, ignore local open document ");
        if (auto d = delegate_.lock())
            d->docStreamWillLoad(QVTDocumentModel::initWithDocumentId(message.docID, message.docName, message.realyDocType));
        return;
    }
    if (auto sync = doodleSyncManager()) sync->documentWillOpen(message.docID);
    auto model = QVTDocumentModel::initWithDocumentId(message.docID, message.docName, message.realyDocType);
    // An address that is not a web address leaves url unset; the document is still opened and its
    // backup addresses still count.
    if (auto url = QVTUtils::webURLFromString(message.docUrl)) model->url = std::string(url->buffer());
    model->backUpUrls = urlArrayWithStringUrlArray(message.backupUrls);
    createDocumentWithDocumentModel(model);
    // Only a record that was actually opened (or the open one it re-activated) is the teacher's.
    if (qvt_isBlankString(model->documentId)) return;
    // Looked up again by id, because the call above may have refused the model or kept an older
    // one with the same id. The list must hold the record that is really open.
    auto opened = findDocumentModelFormDocumentId(model->documentId);
    if (opened && std::find(internalDocSet_.begin(), internalDocSet_.end(), opened) == internalDocSet_.end())
        internalDocSet_.push_back(opened);
}

// Has three outcomes: a blank id or unknown type is refused with an error to the delegate, an id
// already open is brought to the front, and anything else is listed and given courseware.
void QVTDocumentVM::createDocumentWithDocumentModel(const QVTDocumentModelPtr& model) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!model) return;
    if (qvt_isBlankString(model->documentId)) {
        QVT_LOG_ERROR(logger_, "docid为空");
        if (auto d = delegate_.lock()) d->documentDidLoad(model, documentErrorWithCode(QVTDocumentErrorBlankId));
        return;
    }
    // One id has one open record. The incoming model is dropped together with its addresses, and
    // the open record keeps its view, height and offset.
    if (auto open = findDocumentModelFormDocumentId(model->documentId)) {
        setCurrentDocument(open);
        auto sync = doodleSyncManager();
        if (sync) sync->currentDocumentChange(open.get());
        if (auto d = delegate_.lock()) d->currentDocumentChange(open);
        if (sync) {
            // The doodle layer has just switched documents, so it is given the kept height, and
            // the scroll offset as well when that is not 0, 0.
            sync->documentHeightChange(open.get(), open->documentHeight);
            if (open->offset.x != 0 || open->offset.y != 0) sync->documentDidScroll(open.get(), open->offset);
        }
        sendDocumentSyncMessageWithDocumentId(open->documentId);
        return;
    }
    // Tested after the lookup, so a message with an unknown type can still bring an open document
    // to the front.
    if (model->documentType == QVTDocumentTypeUnknown) {
        QVT_LOG_ERROR(logger_, "课件类型未知");
        if (auto d = delegate_.lock()) d->documentDidLoad(model, documentErrorWithCode(QVTDocumentErrorUnknownType));
        return;
    }
    setDocumentPermission(documentAuthorized_, model);
    const std::string mainUrl = model->url.value_or("");
    std::optional<std::string> local;
    // The cache is asked by main address, the same key courseWareDidLoad uses when it deletes a
    // broken copy. Without a fetcher or a main address the document loads with no cached copy.
    if (services_.resourceFetcher && !mainUrl.empty()) local = services_.resourceFetcher->getLocalFilePathWithURLStr(mainUrl);
    // A cached copy is ours: a file URL for a path, or the local server's web address.
    if (local) {
        if (auto web = QVTUtils::webURLFromString(*local)) model->offlineUrl = std::string(web->buffer());
        else if (auto file = QVTUtils::fileURLFromLocalPath(*local)) model->offlineUrl = std::string(file->buffer());
    }
    // Reports 0 when a usable cached copy was found and 1 when not. A local path that fits neither
    // address form counts as not found.
    report(report::getCacheFile(model->offlineUrl ? 0 : 1, mainUrl));
    setCurrentDocument(model);
    // The start of the load time that courseWareDidLoad reports, so it must be set before
    // makeCourseWare.
    model->startTime = clock_->now();
    // The model has to be listed before its courseware loads: the load callbacks find it by
    // searching docSet_ and would otherwise report a blank id and tell the screens nothing.
    docSet_.push_back(model);
    makeCourseWare(model);
    // Again now that the courseware's view hangs in the container: it takes no touch unauthorised.
    setDocumentPermission(documentAuthorized_, model);
}

void QVTDocumentVM::makeCourseWare(const QVTDocumentModelPtr& model) {
    // The document stays open and current without courseware, so code that uses courseWare() must
    // allow for null.
    if (!services_.factory) {
        QVT_LOG_ERROR(logger_, "no courseware factory: {} stays without courseware", model->documentId);
        return;
    }
    const auto type = model->documentType;
    std::shared_ptr<QVTDocumentCourseWare> ware;
    std::uint64_t avType = 0;
    if (QVTIsWebDocumentType(type)) ware = services_.factory->makeCourseWare(QVTCourseWareKind::web);
    else if (type == QVTDocumentTypePicture) ware = services_.factory->makeCourseWare(QVTCourseWareKind::image);
    else if (type == QVTDocumentTypeWhiteboard) ware = services_.factory->makeCourseWare(QVTCourseWareKind::view);
    else if (type == QVTDocumentTypeVideo || type == QVTDocumentTypeAudio) {
        ware = services_.factory->makeCourseWare(QVTCourseWareKind::av);
        // Tells the shared audio/video courseware what to play: 1 for video, 0 for audio. The
        // other kinds pass 0 as well.
        avType = type == QVTDocumentTypeVideo ? 1 : 0;
    }
    // Reached when the type fits none of the kinds above, or when the factory returns nothing.
    if (!ware) return;
    // The class has several bases, so the cast names the delegate interface the courseware is to
    // call.
    ware->delegate = std::static_pointer_cast<QVTDocumentCourseWareDelegate>(shared_from_this());
    // Addresses first: a web page's bridge is made for its own origins.
    if (!ware->isViewCourseWare()) {
        ware->url = model->url;
        ware->offlineUrl = model->offlineUrl;
        ware->backUpUrls = model->backUpUrls;
        // Set before load() so that the first attempt uses the cached copy and the load report
        // names the address really in use.
        if (model->offlineUrl) ware->setUsingOfflineUrl(true);
    }
    // Attached before the view is made or the load starts, since callbacks recognise their
    // document by this pointer.
    model->setCourseWare(ware);
    if (ware->isViewCourseWare()) {
        const std::string background = whiteboardBackground();
        // The whiteboard has no address to load: it gets a plain view, white unless the class
        // configuration names a colour.
        ware->createView(qvt_isBlankString(background) ? UIColor::whiteColor()
                                                       : UIColorHex::colorWithHexString(background));
        return;
    }
    // A refused address is only logged here; the model stays in docSet_ with its courseware
    // attached.
    if (auto error = ware->load(avType))
        QVT_LOG_ERROR(logger_, "courseware of {} refused its address: {}", model->documentId, error->localizedDescription());
}

// Gives the address in use for the reports, in the order cached copy, main address, backup. With
// two backups and a backUpIndex of 2 none is left and the result is empty.
std::string QVTDocumentVM::loadingUrlOf(const QVTDocumentCourseWare& w) const {
    if (w.usingOfflineUrl && w.offlineUrl) return *w.offlineUrl;
    if (w.usingMainUrl && w.url) return *w.url;
    if (w.backUpIndex < w.backUpUrls.size()) return w.backUpUrls[w.backUpIndex];
    return {};
}

void QVTDocumentVM::courseWareWillLoad(QVTDocumentCourseWare& courseWare) {
    QVT_ASSERT_MAIN_QUEUE();
    auto model = findDocumentModelFormCourseWare(&courseWare);
    QVT_LOG_INFO(logger_, "courseWareWillLoad:{} documentName:{} documentType:{}", model ? model->documentId : "",
                 model ? model->documentName : "", model ? model->documentType : 0);
    // A view courseware has no address, so it is reported with an empty one.
    const bool viewKind = courseWare.isViewCourseWare();
    // The report goes out even when no open document matches; the delegate is told only when one
    // does.
    report(report::openDoc(model ? model->documentId : "", model ? model->documentType : 0,
                           viewKind ? "" : loadingUrlOf(courseWare), courseWare.usingMainUrl ? "" : "backup"));
    if (model)
        if (auto d = delegate_.lock()) d->documentWillLoad(model);
    if (auto sync = doodleSyncManager()) sync->documentWillLoad(model.get());
}

// Ends a load attempt. A cached copy is reported as a launch, while a network load is reported
// with its address and duration. The screens hear of either result as long as the document is
// still open.
void QVTDocumentVM::courseWareDidLoad(QVTDocumentCourseWare& courseWare, const std::optional<QVTError>& error) {
    QVT_ASSERT_MAIN_QUEUE();
    auto model = findDocumentModelFormCourseWare(&courseWare);
    QVT_LOG_INFO(logger_, "courseWareDidLoad:{} error:{}", model ? model->documentId : "",
                 error ? error->localizedDescription() : "(null)");
    // The page takes touches only if the user is authorised now, which may have changed while it
    // was loading.
    if (courseWare.isWebCourseWare())
        if (auto view = courseWare.view()) view->setUserInteractionEnabled(documentAuthorized_);
    if (courseWare.usingOfflineUrl) {
        report(report::classwareLaunch(error ? 1 : 0));
        // A cached copy that fails is deleted and its address cleared in both the courseware and
        // the model, so loadingUrlOf goes on to the main or backup address. The failure still
        // reaches the delegate below.
        if (error) {
            if (services_.resourceFetcher && courseWare.url) services_.resourceFetcher->deleteLocalFileWithURLStr(*courseWare.url);
            courseWare.setUsingOfflineUrl(false);
            courseWare.offlineUrl.reset();
            if (model) model->offlineUrl.reset();
        } else if (model) {
            // A loaded document asks for the room's state, because pages and scrolling may have
            // moved on before it was ready.
            sendDocumentSyncMessageWithDocumentId(model->documentId);
        }
    } else {
        // The cast drops the fraction: a load started at 100.0 and finished at 103.7 is reported
        // as 3. Without a model there is no start time, and 0 is sent.
        const auto duration = model ? static_cast<std::int64_t>(clock_->now() - model->startTime) : 0;
        report(report::openDocRet(model ? model->documentId : "", model ? model->documentType : 0,
                                  courseWare.isViewCourseWare() ? "" : loadingUrlOf(courseWare), duration, error ? 1 : 0,
                                  courseWare.usingMainUrl ? "" : "backup"));
        if (!error && model) sendDocumentSyncMessageWithDocumentId(model->documentId);
    }
    if (model)
        if (auto d = delegate_.lock()) d->documentDidLoad(model, error);
}

// Switches only to a document that is already open; an unknown id is logged and changes nothing.
// Unlike opening the same id again, this sends no offset to the doodle layer and asks for no sync.
void QVTDocumentVM::activateDocumentWithMessage(const QVTLRActicvateDocMessage& message) {
    QVT_ASSERT_MAIN_QUEUE();
    auto model = findDocumentModelFormDocumentId(message.docID);
    if (!model) {
        QVT_LOG_ERROR(logger_, "找不到这个课件");
        return;
    }
    setCurrentDocument(model);
    auto sync = doodleSyncManager();
    if (sync) sync->currentDocumentChange(model.get());
    if (auto d = delegate_.lock()) d->currentDocumentChange(model);
    if (sync) sync->documentHeightChange(model.get(), model->documentHeight);
}

// The pointers per kind are kept apart from the overall one: after a web page and then a video are
// opened, the video is current and the page is still the current web document. A null model clears
// only the overall pointer.
void QVTDocumentVM::setCurrentDocument(const QVTDocumentModelPtr& model) {
    currentDocument_ = model;
    if (!model) return;
    if (model->documentType == QVTDocumentTypeAudio) currentAudioDocument_ = model;
    else if (model->documentType == QVTDocumentTypeVideo) currentVideoDocument_ = model;
    else if (QVTIsWebDocumentType(model->documentType)) currentWebDocument_ = model;
}

// Works only with an open document and a living delegate. A full-screen message carries no
// position, so its frame fields are not read.
void QVTDocumentVM::updateDocGeometryWithMessage(const QVTLRUpdateDocGeometry& message) {
    QVT_ASSERT_MAIN_QUEUE();
    auto model = findDocumentModelFormDocumentId(message.docID);
    if (!model) return;
    auto d = delegate_.lock();
    if (!d) return;
    if (message.fullScreen) {
        d->documentFullScreen(model);
        return;
    }
    // A container height of 0 means that none was sent: if the teacher's working space is 720
    // high, 720 is used as the height for scaling.
    const double height = message.ch == 0 ? teacherWorkingSpaceSize_.height : message.ch;
    auto location = QVTLocationModel::initWithFrame({{message.x, message.y}, {message.w, message.h}}, {message.cw, height});
    location.titleHeight = message.th;
    d->documentLocationChanged(model, location);
}

void QVTDocumentVM::minDocumentWithMessage(const QVTLRMinDocMessage& message) {
    QVT_ASSERT_MAIN_QUEUE();
    auto model = findDocumentModelFormDocumentId(message.docID);
    if (!model) return;
    if (auto d = delegate_.lock()) d->documentDidMinimize(model);
}

void QVTDocumentVM::removeDocumentWithMessage(const QVTLRRemoveDocMessage& message) {
    removeDocumentWithModel(findDocumentModelFormDocumentId(message.docID));
}

// The order matters to listeners: documentWillClose comes while the document can still be found by
// id, documentDidClose after it has left both lists. The doodle layer is told last. Null is
// ignored, so closing an unknown id does nothing.
void QVTDocumentVM::removeDocumentWithModel(const QVTDocumentModelPtr& model) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!model) return;
    if (currentDocument_ == model) currentDocument_.reset();
    // setCurrentDocument files a model under one kind at most, so the first match ends the search.
    // No other document takes the emptied place.
    if (currentAudioDocument_ == model) currentAudioDocument_.reset();
    else if (currentVideoDocument_ == model) currentVideoDocument_.reset();
    else if (currentWebDocument_ == model) currentWebDocument_.reset();
    if (auto d = delegate_.lock()) d->documentWillClose(model, 0);
    QVT_LOG_INFO(logger_, "removeDocument:{}", model->documentId);
    std::erase(docSet_, model);
    std::erase(internalDocSet_, model);
    if (auto d = delegate_.lock()) d->documentDidClose(model);
    if (auto sync = doodleSyncManager()) sync->documentDidClose(model.get());
}

void QVTDocumentVM::removeAllDocument() {
    QVT_ASSERT_MAIN_QUEUE();
    QVT_LOG_INFO(logger_, "removeAllDocument");
    // Walks a copy, because each removal erases from docSet_.
    for (const auto& model : std::vector(docSet_)) removeDocumentWithModel(model);
    if (currentStreamDocument_) {
        // The stream document has its own slot outside the list. The local pointer keeps it alive
        // while the slot is already empty, so listeners called during the removal see no current
        // stream document.
        auto stream = std::move(currentStreamDocument_);
        currentStreamDocument_.reset();
        removeDocumentWithModel(stream);
    }
}

void QVTDocumentVM::removeAllInternalDocument() {
    QVT_ASSERT_MAIN_QUEUE();
    QVT_LOG_INFO(logger_, "removeAllInternalDocument");
    // Walks a copy for the same reason as in removeAllDocument: each removal erases from
    // internalDocSet_.
    for (const auto& model : std::vector(internalDocSet_)) removeDocumentWithModel(model);
}

}  // namespace qvt
