/*
 * Declares the view model between the message center, the courseware objects and the screens, with
 * the delegate interfaces and outside services it works through. Configuration, services and
 * delegates are set from outside; setUpMessageCenter then starts the flow, in which messages
 * change the document state and the delegates hear the result. Services should be in place before
 * the first document opens, since the factory and the cache are read at that moment. Two separate
 * conditions govern later work: the authorisation flag decides whether courseware takes touches,
 * and stream availability decides whether queued commands run.
 */
#pragma once

// The documents of a room: it opens, pages, scrolls, authorises, plays and closes the class's
// documents as the teacher's commands say, passes script messages between web courseware and the
// other participants, runs quizzes and in-class interactions, and tells the screens through its
// delegates. Main thread only.

#include "Base/Core/QVTError.h"
#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"
#include "LiveCore/Model/ActivityMessages.h"
#include "LiveCore/Model/ClassCloudConfig.h"
#include "LiveCore/Model/DocumentMessages.h"
#include "LiveCore/Model/DocumentModel.h"
#include "LiveCore/Model/FeatureConfig.h"
#include "LiveCore/Model/PresenceMessages.h"
#include "LiveCore/Model/RoomDataRecords.h"
#include "LiveCore/Model/UserCloudConfig.h"
#include "LiveCore/Model/UserStateMessages.h"
#include "LiveCore/QVTLiveServices.h"
#include "LiveCore/ViewModel/Document/QVTDocumentCourseWare.h"
#include "MessageChannelSDK/QVTMessageChannel.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/Runtime/Clock.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qvt {

// Incomplete types are enough for the pointers, references and function declarations below. Code
// that calls into these types, or passes a report event by value, must include their own headers.
class QVTDataReportInfoVM;
class QVTDoodleSyncManager;
class QVTHTTPService;
class QVTLiveStreamUser;
class QVTMessageCenter;
class UIView;
struct QVTDocumentReportEvent;

// Tells the main screen about opening, loading, placing and closing. The empty default bodies let
// a screen override just the calls it needs.
class QVTDocumentVMDelegate {
public:
    virtual ~QVTDocumentVMDelegate() = default;
    // Sent when the courseware starts to load, so a document refused for its id or type does not
    // get this call.
    virtual void documentWillLoad(const QVTDocumentModelPtr&) {}
    // Can come without documentWillLoad before it: a blank id or an unknown type is reported here
    // at once with its error. That model is not in the list of open documents.
    virtual void documentDidLoad(const QVTDocumentModelPtr&, const std::optional<QVTError>&) {}
    // The document is still listed during this call and can be looked up by id.
    // removeDocumentWithModel sends reason 0.
    virtual void documentWillClose(const QVTDocumentModelPtr&, std::uint64_t /*reason*/) {}
    // The document has already left the lists; the pointer passed in still gives its id and name.
    virtual void documentDidClose(const QVTDocumentModelPtr&) {}
    // Only the screens act on this; the document stays open and keeps its place among the current
    // documents.
    virtual void documentDidMinimize(const QVTDocumentModelPtr&) {}
    // Sent when an open document is activated or opened a second time.
    // createDocumentWithDocumentModel does not send it for a new document, which the load calls
    // announce instead.
    virtual void currentDocumentChange(const QVTDocumentModelPtr&) {}
    // Replaces documentLocationChanged for a geometry message that asks for full screen; one
    // message gives one of the two.
    virtual void documentFullScreen(const QVTDocumentModelPtr&) {}
    // The location holds the document's frame together with the size of the space it was measured
    // in, so the screen can scale it to its own size.
    virtual void documentLocationChanged(const QVTDocumentModelPtr&, const QVTLocationModel&) {}
    virtual void documentCurrentPageIndex(const QVTDocumentModelPtr&, std::int64_t /*page*/, std::int64_t /*total*/) {}
    // Announces an open message with play mode 1. The model is made for this call, so looking it
    // up by id in the view model does not find it.
    virtual void docStreamWillLoad(const QVTDocumentModelPtr&) {}
    // Comes first for each open message, before the play mode is tested and even if the document
    // is then refused.
    virtual void documentWillLoadForClearData() {}
    // The own user's permission to operate the courseware (every applied authorisation).
    virtual void documentAuthorizationChanged(bool) {}
};

// Events of web pages, given with the document's model so that a screen need not know the
// courseware object behind it.
class QVTDocumentVMWebDocDelegate {
public:
    virtual ~QVTDocumentVMWebDocDelegate() = default;
    virtual void documentDidScroll(const QVTDocumentModelPtr&, CGPoint) {}
    virtual void documentHeightChange(const QVTDocumentModelPtr&, double) {}
    virtual void documentSizeChange(const QVTDocumentModelPtr&, CGSize) {}
    virtual void documentDidChangePage(const QVTDocumentModelPtr&, std::int64_t /*page*/, std::int64_t /*step*/) {}
    virtual void documentReceiveMessage(const QVTDocumentModelPtr&, const std::string&, const boost::json::object&) {}
    virtual void documentChangePageAuthorizeModel(const QVTDocumentModelPtr&, const QVTAuthorizeChangePageModel&) {}
};

// Play states: 1 ready, 2 buffering, 3 seek finished, 4 ended, 5 failed, 0 anything else.
class QVTDocumentVMAVDocDelegate {
public:
    virtual ~QVTDocumentVMAVDocDelegate() = default;
    virtual void documentDidChangePlayState(const QVTDocumentModelPtr&, std::uint64_t) {}
};

// The document-stream commands behind these calls may have waited in the queue for the stream, so
// they can come well after the message arrived.
class QVTDocumentVMDocStreamDelegate {
public:
    virtual ~QVTDocumentVMDocStreamDelegate() = default;
    virtual void openDocStreamWithDocumentModel(const QVTDocumentModelPtr&, const std::shared_ptr<QVTLiveStreamUser>&) {}
    virtual void closeDocStreamWithDocId(const std::string&, const std::string& /*streamUrl*/,
                                         std::uint64_t /*streamType*/, bool /*stopLoading*/) {}
    virtual void changmodeDocStreamWithDocId(const std::string&, const std::string& /*streamUrl*/,
                                             std::uint64_t /*streamType*/) {}
};

// Events of the quiz page for the pane that shows it. The page itself reports through
// QVTDocumentQuestionBankDelegate, which the view model implements.
class QVTDocumentVMQuestionBankDelegate {
public:
    virtual ~QVTDocumentVMQuestionBankDelegate() = default;
    virtual void questionBankWillLoad() {}
    virtual void questionBankDidLoad(const std::optional<QVTError>&) {}
    virtual void questionBankWillCloseReason(std::uint64_t) {}
    virtual void questionBankDidClose() {}
    virtual void questionBankStart(const std::shared_ptr<UIView>&, bool /*isNewAnswer*/) {}
    // Part of the protocol the pane implements; the view model has no event that sends it.
    virtual void questionBankStop() {}
    virtual void questionBankRereport(const boost::json::value&) {}
    virtual void questionBankSubmitQuestion(const boost::json::object&) {}
    // A submission the question service did not take, after its last attempt.
    virtual void questionBankSubmitFailed(const QVTError&) {}
    // Takes a plain size, while the quiz page's own callback of this name brings a JSON object.
    virtual void questionBankChangeFrame(CGSize) {}
    virtual void questionBankShowWindow(const boost::json::object&) {}
    virtual void questionBankAddScore(std::int64_t) {}
    virtual void questionBankWithUrlString(const std::string&) {}
};

class QVTDocumentVMCommonEventDelegate {
public:
    virtual ~QVTDocumentVMCommonEventDelegate() = default;
    virtual void onReceiveWebAlertViewExercisesWithCmd(const std::string& /*cmd*/, const std::optional<std::string>& /*url*/,
                                                       const std::string& /*strcmd*/) {}
    virtual void onReceiveWebAlertViewExercisesAddTime(std::int64_t) {}
};

class QVTDocumentVMInteractionDelegate {
public:
    virtual ~QVTDocumentVMInteractionDelegate() = default;
    virtual void newInteractionWillDidLoad() {}
    virtual void newInteractionDidLoad() {}
    virtual void newInteractionWillRemove() {}
    virtual void interactionDidLoad() {}
    virtual void interactionWillRemove() {}
    virtual void classInteractionDidLoad() {}
    virtual void classInteractionRemove() {}
    virtual void randomRollStudentInteractionDidLoad() {}
    virtual void randomRollStudentInteractionRemoveForTeacher(bool) {}
    virtual void randomRollStudentInteractionCloseHighLight() {}
    virtual void randomRollStudentInteractionScrollToUser(const boost::json::value&) {}
    virtual void requestLargeClassScore() {}
    virtual void documentRedPacketAward(const boost::json::object&) {}
};

// What the document view model needs from outside besides the message center.
struct QVTDocumentVMServices {
    // Without a factory a document is still opened and listed, but it gets no courseware and shows
    // nothing.
    std::shared_ptr<QVTDocumentCourseWareFactory> factory;
    // Optional. It is asked for a local copy by the document's main address, and told to delete
    // that copy when it fails to load.
    std::shared_ptr<QVTDocumentResourceFetcher> resourceFetcher;
    std::shared_ptr<QVTHTTPService> http;
    // Adds the request signature to the question service's parameters.
    std::function<boost::json::object(const boost::json::object&)> signParameters;
    // Deployment addresses by core environment index.
    std::function<std::string(std::uint64_t env)> questionServerHost;
    // An empty std::function throws std::bad_function_call when it is called, so test it first
    // wherever a host may be left out.
    std::function<std::string(std::uint64_t env)> interactUploadHost;
    std::function<std::string(std::uint64_t env)> classInQuestionHost;
    // The network's reachability (0 none); -1 unknown when absent.
    std::function<std::int64_t()> reachabilityStatus;
};

// One object serves as delegate for courseware, quiz page and interaction pages. It hands out
// shared pointers to itself, so it must be owned by a shared_ptr; create it with initWithRoomInfo.
class QVTDocumentVM : public QVTDocumentCourseWareDelegate,
                      public QVTDocumentQuestionBankDelegate,
                      public QVTDocumentInteractionViewDelegate,
                      public std::enable_shared_from_this<QVTDocumentVM> {
    // make_shared needs a public constructor; this private tag in its signature keeps ordinary
    // callers to the factory function.
    struct Token {};

public:
    // Commands held until the class's audio and video have joined; beyond this the oldest goes.
    static constexpr std::size_t kMaxCachedMessages = 64;
    static constexpr TimeInterval kSyncInterval = 10.0;
    static constexpr TimeInterval kOnlineReadDuration = 60.0;
    // A failed quiz submission is tried this often in all, 2 s, 4 s, ... apart.
    static constexpr int kSubmitAttempts = 3;

    // Logs through the logger of `services`, hears the application's notices on its centre and runs
    // its timers on its clock and main executor.
    static std::shared_ptr<QVTDocumentVM> initWithRoomInfo(QVTRoomInfo info, QVTUser user,
                                                           const QVTLiveServices& services);
    // Takes the logger, notification centre, clock, executor and device out of the services and
    // starts nothing. Subscriptions and the sync timer begin with setUpMessageCenter.
    QVTDocumentVM(Token, QVTRoomInfo info, QVTUser user, const QVTLiveServices& services);
    ~QVTDocumentVM() override;

    // The one addressee rule of document and whiteboard authorisations: a message is for the local
    // user when it names him or names nobody (blank: the whole class).
    static bool isForUser(const std::string& addressee, const std::string& ownUid);

    // A null logger is ignored and the present one stays in use.
    void setLogger(std::shared_ptr<QVTLiveCoreLogger> logger) {
        if (logger) logger_ = std::move(logger);
    }
    const std::shared_ptr<QVTLiveCoreLogger>& logger() const { return logger_; }
    // Replaces the whole set, so a member left empty in the argument is lost even if it was set
    // before. Documents that are already open keep the courseware they have.
    void setServices(QVTDocumentVMServices services) { services_ = std::move(services); }
    const QVTDocumentVMServices& services() const { return services_; }

    const QVTRoomInfo& info() const { return info_; }
    // Stores the record and nothing more. The room status is read during setUpMessageCenter, so a
    // change made here neither starts nor stops the sync timer.
    void setInfo(QVTRoomInfo info) { info_ = std::move(info); }
    const QVTUser& user() const { return user_; }

    // Subscribes to the center's document, permission, quiz and interaction subjects, the
    // application notices and (unless the class has ended) the periodic document sync.
    void setUpMessageCenter(std::shared_ptr<QVTMessageCenter> center, std::uint64_t envType);
    const std::shared_ptr<QVTMessageCenter>& messageCenter() const { return messageCenter_; }
    std::uint64_t envType() const { return envType_; }

    // Set this before the teacher joins: the join message is compared with the stream service from
    // this configuration, and without one it can't release the held commands.
    void setUpCloudConfig(const QVTClassCloudConfig& config) { classConfig_ = config; }
    // Kept apart from the class configuration; businessServerUrl is read from here.
    void setUpUserCloudConfig(const QVTUserCloudConfig& config) { userConfig_ = config; }
    const std::optional<QVTClassCloudConfig>& classConfig() const { return classConfig_; }
    const std::optional<QVTUserCloudConfig>& userConfig() const { return userConfig_; }
    std::string onlinetestUrl() const;
    std::string latestNewOnlinetestAnswerUrl() const;
    std::string randomRollCall() const;
    // Optional, unlike the text getters around it, so a missing address differs from an empty one.
    std::optional<std::string> studentExercisesUrl() const;
    // 0 also stands for a class configuration that has not arrived.
    std::uint64_t watermarkTime() const;
    // A blank result makes the whiteboard white.
    std::string whiteboardBackground() const;
    std::string streamService() const;
    std::string businessServerUrl() const;

    void setFeatureConfig(std::shared_ptr<QVTFeatureConfig> config) { featureConfig_ = std::move(config); }
    const std::shared_ptr<QVTFeatureConfig>& featureConfig() const { return featureConfig_; }
    void setReportInfoVM(std::shared_ptr<QVTDataReportInfoVM> vm) { reportInfoVM_ = std::move(vm); }
    const std::shared_ptr<QVTDataReportInfoVM>& reportInfoVM() const { return reportInfoVM_; }
    void setDoodleSyncManager(const std::shared_ptr<QVTDoodleSyncManager>& manager) { doodleSyncManager_ = manager; }
    // Empty when no manager is set or the manager is gone, so test the result before use.
    std::shared_ptr<QVTDoodleSyncManager> doodleSyncManager() const { return doodleSyncManager_.lock(); }

    std::weak_ptr<QVTDocumentVMDelegate> delegate() const { return delegate_; }
    // The delegates are held weakly and locked for each call. The screen must be kept alive
    // elsewhere; once it is gone, its events are dropped without an error.
    void setDelegate(std::weak_ptr<QVTDocumentVMDelegate> d) { delegate_ = std::move(d); }
    void setWebDocDelegate(std::weak_ptr<QVTDocumentVMWebDocDelegate> d) { webDocDelegate_ = std::move(d); }
    void setAVDocDelegate(std::weak_ptr<QVTDocumentVMAVDocDelegate> d) { avDocDelegate_ = std::move(d); }
    void setDocStreamDelegate(std::weak_ptr<QVTDocumentVMDocStreamDelegate> d) { docStreamDelegate_ = std::move(d); }
    void setQuestionBankDelegate(std::weak_ptr<QVTDocumentVMQuestionBankDelegate> d) { questionBankDelegate_ = std::move(d); }
    std::weak_ptr<QVTDocumentVMQuestionBankDelegate> questionBankDelegate() const { return questionBankDelegate_; }
    void setCommonEventDelegate(std::weak_ptr<QVTDocumentVMCommonEventDelegate> d) { commonEventDelegate_ = std::move(d); }
    void setInteractionDelegate(std::weak_ptr<QVTDocumentVMInteractionDelegate> d) { interactionDelegate_ = std::move(d); }

    // ---- Room and stream calls ----

    void roomDidJoin(const std::optional<QVTError>& error);
    // False both before the join has been reported and after a failed one. joinError tells them
    // apart: it is empty in the first case and set in the second.
    bool joined() const { return joined_; }
    const std::optional<QVTError>& joinError() const { return joinError_; }
    // Held commands wait again until the next join of the class's audio and video.
    void resetVM();
    // The class's audio and video joined: held commands are handled in their order.
    void liveStreamJoinComplete();
    // Concerns the audio and video stream and not the room: joined() can be true while commands
    // are still being held.
    bool isAvaliable() const { return avaliable_; }
    // Never above kMaxCachedMessages, since the oldest command is dropped before one more is
    // added.
    std::size_t cachedMessageCount() const { return cachesMessages_.size(); }

    // ---- Documents ----

    void openDocumentWithOpenDocMessage(const QVTLROpenDocMessage& message);
    // Opens a document without counting it as the teacher's: it enters docSet but not
    // internalDocSet, so a playback reset leaves it open. The argument may be dropped in favour of
    // a record with the same id, so look the document up afterwards.
    void createDocumentWithDocumentModel(const QVTDocumentModelPtr& model);
    void removeDocumentWithMessage(const QVTLRRemoveDocMessage& message);
    // Takes the record itself and not an id. Null is ignored.
    void removeDocumentWithModel(const QVTDocumentModelPtr& model);
    // Closes the listed documents and then the current stream document, each with its own pair of
    // close calls to the delegate.
    void removeAllDocument();
    // Closes just the documents that came by open message. The playback center's reset leads here,
    // so that replay can open them afresh.
    void removeAllInternalDocument();
    void minDocumentWithMessage(const QVTLRMinDocMessage& message);
    // Opens nothing: an id that is not open is logged and ignored.
    void activateDocumentWithMessage(const QVTLRActicvateDocMessage& message);
    void updateDocGeometryWithMessage(const QVTLRUpdateDocGeometry& message);
    // Changes the pointers only. A caller that switches documents must tell the delegate and the
    // doodle layer itself, as activateDocumentWithMessage does.
    void setCurrentDocument(const QVTDocumentModelPtr& model);

    // A reference to the live list, which changes as documents open and close. Copy it before a
    // loop that may remove documents.
    const std::vector<QVTDocumentModelPtr>& docSet() const { return docSet_; }
    // The documents opened through openDocumentWithOpenDocMessage, without duplicates. They are
    // the same records as in docSet.
    const std::vector<QVTDocumentModelPtr>& internalDocSet() const { return internalDocSet_; }
    // Null before the first document and again after the current one is closed, since no other
    // document takes its place.
    const QVTDocumentModelPtr& currentDocument() const { return currentDocument_; }
    // Can differ from currentDocument: it stays on the last web page made current while a video or
    // audio document is in front, and becomes null when that page closes.
    const QVTDocumentModelPtr& currentWebDocument() const { return currentWebDocument_; }
    const QVTDocumentModelPtr& getCurrentVideoDocumentModel() const { return currentVideoDocument_; }
    const QVTDocumentModelPtr& getCurrentAudioDocumentModel() const { return currentAudioDocument_; }
    // Held apart from docSet; removeAllDocument therefore removes it in a separate step.
    const QVTDocumentModelPtr& currentStreamDocument() const { return currentStreamDocument_; }
    // Zero in both directions until the first working-space message arrives.
    CGSize teacherWorkingSpaceSize() const { return teacherWorkingSpaceSize_; }
    // False for a blank id and for a document that is not open.
    bool isPlayingWithDocumentId(const std::string& documentId) const;
    QVTDocumentModelPtr findDocumentModelFormDocumentId(const std::string& documentId) const;
    // Matches by address of the object. A null argument gives null, and so does courseware whose
    // document has been closed.
    QVTDocumentModelPtr findDocumentModelFormCourseWare(const QVTDocumentCourseWare* courseWare) const;
    static bool isWebViewDocument(std::uint64_t type) { return QVTIsWebDocumentType(type); }
    // Web addresses only (http, https); other elements are left out.
    static std::vector<std::string> urlArrayWithStringUrlArray(const std::vector<std::string>& urls);
    // Adds query text to an address with URL parsing: before any fragment, "?" when there is no query.
    static std::optional<std::string> appendUrl(const std::optional<std::string>& url, const std::optional<std::string>& params);

    // ---- Pages, scrolling, clicks ----

    void gotoPageWithMessage(const QVTLRGotoPageMessage& message);
    void scrollDocumentWithMessage(const QVTLRScrollPageMessage& message);
    void mouseEventWithMessage(const QVTLRMouseEventMessage& message);
    static std::string getMouseClickCoursWareMessageWithActorId(const std::string& uid, const std::string& name,
                                                                const std::string& docId, CGPoint point, CGSize size);
    // Broadcasts a click ({"x", "y", "w", "h", "type"}) as a mouse event.
    void mouseClickWithMsg(const boost::json::object& click);
    void excuteJSWithStr(const std::string& script);
    void sendMessageExecJSForVantor(bool show);
    // Our own page turns, to the room. A page below 0 is not sent.
    void gotoPrePageWithMsg(const QVTLRGotoPageMessage& current);
    void gotoNextPageWithMsg(const QVTLRGotoPageMessage& current);
    void setDocumentPageWithDocumentId(const std::string& documentId, std::int64_t pageNumber);

    // ---- Permission ----

    void authorizeWithMessage(const QVTLRAuthorizeMessage& message);
    void syncAuthorizeWithMessage(const QVTLRSyncAuthorizeMessage& message);
    void courseWareAuthorizeWithMessage(const QVTCourseWareAuthorizeMessage& message);
    void handleDocumentViewPermissionWithAuthorize(bool authorize, std::int64_t docMode);
    void setDocumentViewPermission(bool permission);
    // Runs twice while a document is created, before its courseware exists and after its view has
    // been made, so it must accept a model without courseware.
    void setDocumentPermission(bool permission, const QVTDocumentModelPtr& model);
    void syncDocAuthorizeWithMessage(const QVTLRDocAuthorizeMessage& message);
    // False at first. New documents are created with this permission, and a web page that finishes
    // loading takes it over for its touches.
    bool isDocumentAuthorized() const { return documentAuthorized_; }
    // Sets the flag alone (the room's own bookkeeping and tests).
    void setDocumentAuthorized(bool authorized) { documentAuthorized_ = authorized; }

    // ---- Courseware script messaging ----

    void documentSendMessageWithMessage(const QVTLRDocSendMessage& message);
    void jsPenetrateWithMessage(const QVTJSPenetrateMessage& message);
    // Messages from the center pass through the queue first. A direct call handles the message at
    // once, even ahead of older ones that are still waiting.
    void dealkPHMDocWithMessage(const QVTLRKPHAnimationMessage& message);
    // Operations by document id for the screens (document error 1, 5 or 6 on failure).
    std::optional<QVTError> sendMessageToDocument(const std::string& documentId, const std::string& name,
                                                  const boost::json::value& body,
                                                  std::function<void(const boost::json::value&)> completion);
    // As with the other operations by id, an empty result means success and a failure comes back
    // as the error.
    std::optional<QVTError> sendMessageToDocumentExcuteJSStr(const std::string& documentId, const std::string& payload);
    std::optional<QVTError> registerMessageToDocument(const std::string& documentId, const std::string& name);
    std::optional<QVTError> unregisterMessageToDocument(const std::string& documentId, const std::string& name);
    std::optional<QVTError> unregisterAllMessagesWithDocumentId(const std::string& documentId);
    std::optional<std::vector<std::string>> allRegisterMessagesWithDocumentId(const std::string& documentId);
    std::optional<QVTError> setUserScrollEnableWithDocumentId(const std::string& documentId, bool enable);
    std::optional<QVTError> setUserEnableWithDocumentId(const std::string& documentId, bool enable);
    std::optional<QVTError> setDocumentOpaqueWithDocumentId(const std::string& documentId, bool opaque);
    std::optional<QVTError> setColor(const UIColor& color, const std::string& documentId);

    // ---- Document sync ----

    void sendDocumentSyncMessageWithDocumentId(const std::string& documentId);
    // setUpMessageCenter comes here each time it runs for a class that has not ended, so one
    // object may see several calls.
    void setUpSyncDocumentTimer();

    // ---- Audio/video documents and document streams ----

    void updateAVDocControlWithMessage(const QVTLRUpdateAVDocControl& message);
    // Subscribed on whichever center is set, not just on the playback one.
    void playbackAVDocControl(const QVTPRAVControlMessage& message);
    // Like the change-mode command, this arrives through the queue, so a start and a following
    // change of mode keep their order.
    void handleDocstreamMessage(const QVTLRDocstreamCommand& command);
    void handleDocstreamchangemodeMessage(const QVTLRDocStreamChangeModeCommand& command);
    std::uint64_t playStateWithDocumentId(const std::string& documentId) const;
    double currentTimeWithDocumentId(const std::string& documentId) const;
    double totalTimeWithDocumentId(const std::string& documentId) const;
    double bufferDurationWithDocumentId(const std::string& documentId) const;
    void startDocStreamWithDocumentModel(const QVTDocumentModelPtr& model);
    void closeDocStreamWithDocId(const std::string& documentId);
    bool continuePlayAfterBuffing() const { return continuePlayAfterBuffing_; }
    bool didEnterBackground() const { return didEnterBackground_; }
    const std::optional<QVTError>& avDocError() const { return avDocError_; }
    // This and the next two are driven by the notices that setUpMessageCenter registers; before
    // that call nothing reaches them.
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    // 0 also stands for a notice that brought no reason.
    void audioRouteChanged(std::uint64_t reason);

    // ---- Quizzes ----

    void onlineTestWithMessage(const QVTLROnlineTestMessage& message);
    void handleAnswerMessage(const QVTLRAnswerMessage& message);
    void onReceiveExercisesMessage(const QVTExercisesMessage& message);
    void playBackAnswerWithMessageDic(const boost::json::object& action);
    void reloadQuestionBank();
    // Can be null, so test it before use.
    const std::shared_ptr<QVTDocumentQuestionBank>& questionBank() const { return questionBank_; }
    // The quiz page's view (none while no quiz page is open).
    std::shared_ptr<UIView> questionBankView() const;
    // The last "onlineTest" command other than "addTime".
    const std::optional<QVTLROnlineTestCommand>& testCommand() const { return testCommand_; }
    // The command that opened the quiz page now open: "onlineTest", or "answer" (none then).
    const std::optional<QVTLROnlineTestCommand>& openQuizCommand() const { return openQuizCommand_; }

    // ---- Interactions ----

    void classInRedPacketMessage(const QVTRedPacketMessage& message);
    void onReceiveCommonRedEnvelopeStartMessage(const QVTCommonRedEnvelopeStartMessage& message);
    void randomRollCallMessage(const QVTRandomRollCallMessage& message);
    void onlineReadWithMessage(const QVTLROnlineReadMessage& message);
    void playBackRedPackgeWithMessage(const boost::json::object& action);
    std::uint64_t interactionType() const { return interactionType_; }
    const std::string& redPacketStringType() const { return redPacketStringType_; }
    // The page of a kind (1 online reading, 3 red envelope, 4 in-class red packet, 5 roll call), made
    // on first read; the in-class and roll-call pages only while an interaction type is set.
    std::shared_ptr<QVTDocumentInteractionView> interactionPage(std::uint64_t kind);
    // The page of a kind if it exists; never makes one.
    std::shared_ptr<QVTDocumentInteractionView> existingInteractionPage(std::uint64_t kind) const;
    // Like interactionPage, this can create the page. To look without creating one, use
    // existingInteractionPage.
    std::shared_ptr<QVTDocumentInteractionView> newInteractionView() { return interactionPage(3); }
    std::shared_ptr<QVTDocumentInteractionView> classInInteractionView() { return interactionPage(4); }
    std::shared_ptr<QVTDocumentInteractionView> randomRollStudentInteractionView() { return interactionPage(5); }
    // Only nothing is taken: it drops the roll-call card, so that the next roll call makes a new one.
    void setRandomRollStudentInteractionView(std::nullptr_t) { randomRollStudentInteractionView_.reset(); }

    // ---- QVTDocumentCourseWareDelegate ----

    void courseWareWillLoad(QVTDocumentCourseWare& courseWare) override;
    // May come after the document was closed. The load is then still logged and reported, but the
    // screens are not told. An error on a cached copy also deletes that copy.
    void courseWareDidLoad(QVTDocumentCourseWare& courseWare, const std::optional<QVTError>& error) override;
    void webCourseWareDidScroll(QVTDocumentCourseWare& courseWare, CGPoint offset) override;
    void webCourseWareHeightDidChange(QVTDocumentCourseWare& courseWare, double height) override;
    void webCourseWareSizeDidChange(QVTDocumentCourseWare& courseWare, CGSize size) override;
    // Page and total are unsigned here but signed in the screens' delegate call, so they are
    // converted on the way.
    void webCourseWarePageIndexChanged(QVTDocumentCourseWare& courseWare, std::uint64_t page,
                                       std::uint64_t total) override;
    boost::json::object webCourseWareSetUpDocumentMessageDictionary(QVTDocumentCourseWare& courseWare) override;
    void webCourseWareReceiveMessage(QVTDocumentCourseWare& courseWare, const std::string& name,
                                     const boost::json::object& message) override;
    void webCourseWareSendDocMessage(QVTDocumentCourseWare& courseWare, const std::string& name,
                                     const boost::json::value& body, const std::optional<std::string>& targetId,
                                     bool isTeacher,
                                     std::function<void(const boost::json::object& reply)> completion) override;
    void viewCourseWareSizeDidChange(QVTDocumentCourseWare& courseWare, CGSize size) override;
    void avCourseWareStatusChange(QVTDocumentCourseWare& courseWare, std::uint64_t status) override;

    // ---- QVTDocumentQuestionBankDelegate ----

    void questionBankWillLoad(QVTDocumentQuestionBank& page) override;
    void questionBankDidLoad(QVTDocumentQuestionBank& page, const std::optional<QVTError>& error) override;
    void questionBankSubmitQuestion(QVTDocumentQuestionBank& page, const boost::json::object& answer) override;
    void questionBankChangeFrame(QVTDocumentQuestionBank& page, const boost::json::object& size) override;
    void questionBankShowWindow(QVTDocumentQuestionBank& page, const boost::json::object& window) override;
    void questionBankAddScore(QVTDocumentQuestionBank& page, std::int64_t score) override;
    void questionBankUrlString(QVTDocumentQuestionBank& page, const std::string& url) override;

    // ---- QVTDocumentInteractionViewDelegate ----

    void interactionLoadingSuccess(QVTDocumentInteractionView& view) override;
    void interactionEnd(QVTDocumentInteractionView& view) override;
    void redPacketStartClick(QVTDocumentInteractionView& view, const std::string& name,
                             const boost::json::object& commandModel) override;
    boost::json::object sendInteractionInfoWithParam(QVTDocumentInteractionView& view,
                                                     const boost::json::object& parameters) override;
    void interactionCloseWithType(QVTDocumentInteractionView& view, std::uint64_t type, bool isTeacher) override;
    void sendRandomRollCallStudentEndWithStuId(QVTDocumentInteractionView& view,
                                               const boost::json::value& studentId) override;
    void requestLargeClassScore(QVTDocumentInteractionView& view) override;

private:
    using HeldCommand = std::variant<QVTLRKPHAnimationMessage, QVTLRDocstreamCommand, QVTLRDocStreamChangeModeCommand>;
    // Only the three command kinds of HeldCommand wait; other messages go to their handlers on
    // arrival and so can overtake them.
    void hold(HeldCommand command);
    void handleHeld(const HeldCommand& command);
    // Stops when the queue is empty or the stream becomes unavailable, whichever comes first. Set
    // avaliable_ before calling it.
    void drainHeld();
    std::optional<std::string> teacherId() const;
    void report(QVTDocumentReportEvent event);
    // Empty when the backup index lies beyond the last backup address.
    std::string loadingUrlOf(const QVTDocumentCourseWare& courseWare) const;
    // The model must already be in docSet_ with its addresses and start time set, because loading
    // begins inside this call.
    void makeCourseWare(const QVTDocumentModelPtr& model);
    // Only declared here: its definition must be visible in the source file that uses it.
    template <class F>
    std::optional<QVTError> withWebDocument(const std::string& documentId, F&& f);
    void sendPage(const std::string& documentId, std::int64_t page);
    void scheduleSyncTick();
    void openQuestionBank(const std::string& url, const boost::json::object& args, bool isNewAnswer);
    void closeQuestionBank();
    void reportQuiz(const QVTLROnlineTestCommand& command, const std::string& subopt);
    void submitToQuestionService(boost::json::object parameters, int attempt);
    std::string deviceWord() const;
    std::shared_ptr<QVTDocumentInteractionView> interactionView(std::uint64_t slot);
    void closeInteractionView();
    void publishAudioDelegate(bool on);

    std::shared_ptr<QVTLiveCoreLogger> logger_;
    std::shared_ptr<NotificationCenter> notificationCenter_;
    // The destructor cancels the timers on this same clock, so it must not be exchanged while a
    // timer is pending.
    ClockPtr clock_;
    ExecutorPtr mainExecutor_;
    QVTLiveDevice device_;
    // Has no members set until setServices is called, so the code tests the factory and the
    // fetcher before using them.
    QVTDocumentVMServices services_;
    QVTRoomInfo info_;
    QVTUser user_;
    // A strong pointer, which is why the handlers subscribed to this center hold the view model
    // weakly.
    std::shared_ptr<QVTMessageCenter> messageCenter_;
    std::uint64_t envType_ = 0;
    std::optional<QVTClassCloudConfig> classConfig_;
    std::optional<QVTUserCloudConfig> userConfig_;
    std::shared_ptr<QVTFeatureConfig> featureConfig_;
    std::shared_ptr<QVTDataReportInfoVM> reportInfoVM_;
    // Weak, so the view model does not keep the doodle manager alive.
    std::weak_ptr<QVTDoodleSyncManager> doodleSyncManager_;
    std::weak_ptr<QVTDocumentVMDelegate> delegate_;
    std::weak_ptr<QVTDocumentVMWebDocDelegate> webDocDelegate_;
    std::weak_ptr<QVTDocumentVMAVDocDelegate> avDocDelegate_;
    std::weak_ptr<QVTDocumentVMDocStreamDelegate> docStreamDelegate_;
    std::weak_ptr<QVTDocumentVMQuestionBankDelegate> questionBankDelegate_;
    std::weak_ptr<QVTDocumentVMCommonEventDelegate> commonEventDelegate_;
    std::weak_ptr<QVTDocumentVMInteractionDelegate> interactionDelegate_;
    bool joined_ = false;
    std::optional<QVTError> joinError_;

    // Open documents in the order they were created, with one record for each id and no blank ids.
    // createDocumentWithDocumentModel keeps this rule by looking up the id before it adds.
    std::vector<QVTDocumentModelPtr> docSet_;
    // The documents opened by message. A removal erases from this list and docSet_ together, so a
    // closed document stays in neither.
    std::vector<QVTDocumentModelPtr> internalDocSet_;
    // The first is the document in front; the others keep the last one of their kind. They share
    // ownership, so a removal has to clear them or the closed model would live on.
    QVTDocumentModelPtr currentDocument_, currentWebDocument_, currentVideoDocument_, currentAudioDocument_;
    QVTDocumentModelPtr currentStreamDocument_;
    CGSize teacherWorkingSpaceSize_{};
    // The user's present permission, applied to documents that are opened or loaded later as well
    // as to those already open.
    bool documentAuthorized_ = false;
    // Becomes true through liveStreamJoinComplete or the teacher's join on the class's stream
    // service, and false through resetVM or a new set-up.
    bool avaliable_ = false;
    // Oldest command in front. Neither resetVM nor a new set-up empties it.
    std::deque<HeldCommand> cachesMessages_;
    bool didEnterBackground_ = false;
    bool continuePlayAfterBuffing_ = false;
    std::optional<QVTError> avDocError_;
    // Empty when there is no sync timer to cancel, as are the other optional timer ids.
    std::optional<Clock::TimerId> syncTimer_;

    std::shared_ptr<QVTDocumentQuestionBank> questionBank_;
    std::optional<QVTLROnlineTestCommand> testCommand_;
    std::optional<QVTLROnlineTestCommand> openQuizCommand_;
    std::uint64_t submitGeneration_ = 0;

    // 0 means that no interaction type is set.
    std::uint64_t interactionType_ = 0;
    std::string redPacketStringType_;
    std::optional<QVTLROnlineReadMessage> interactionOnlineReadMessage_;
    std::optional<QVTCommonRedEnvelopeStartMessage> interactionRedEnvelopeStartMessage_;
    boost::json::object classInParameters_;
    // Slots: 1 online reading, 3 red envelope, 4 in-class red packet, 5 roll call.
    std::shared_ptr<QVTDocumentInteractionView> interactionView_, newInteractionView_, classInInteractionView_,
        randomRollStudentInteractionView_;
    std::optional<Clock::TimerId> onlineReadTimer_;
    // Timers without a member of their own; the destructor cancels each of them.
    std::vector<Clock::TimerId> timers_;
    // Members are destroyed in reverse order, so the subscriptions end before the state their
    // handlers use. New members belong above this line.
    DisposeBag bag_;  // last
};

}  // namespace qvt
