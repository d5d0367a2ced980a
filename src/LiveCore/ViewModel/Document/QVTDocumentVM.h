#pragma once

// The documents of a room: which are open, which one is current, whether the own user may operate
// the courseware, and the document, courseware, quiz and red-packet messages the student sends.

#include "LiveCore/QVTLiveServices.h"
#include "Base/Core/QVTError.h"
#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"
#include "LiveCore/Model/ActivityMessages.h"
#include "LiveCore/Model/ClassCloudConfig.h"
#include "LiveCore/Model/DocumentMessages.h"
#include "LiveCore/Model/FeatureConfig.h"
#include "LiveCore/Model/UserCloudConfig.h"
#include "LiveCore/Model/UserStateMessages.h"
#include "MessageChannelSDK/QVTMessageChannel.h"
#include "Platform/Reactive/DisposeBag.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class QVTDataReportInfoVM;
class QVTDoodleSyncManager;
class QVTMessageCenter;
class QVTQuestionBank;

// The courseware of an open document, as the document view model talks to it.
class QVTDocumentCourseWare {
public:
    virtual ~QVTDocumentCourseWare() = default;
    virtual std::string documentId() const = 0;
    // Only web courseware runs page scripts.
    virtual bool isWebCourseWare() const { return false; }
    // Shows (true) or hides the page through the page's script adapter.
    virtual void execJSForVantor(bool show) { (void)show; }
};

class QVTDocumentVMDelegate {
public:
    virtual ~QVTDocumentVMDelegate() = default;
    // The own user's permission to operate the courseware changed.
    virtual void documentAuthorizationChanged(bool authorized) { (void)authorized; }
};

class QVTDocumentVM : public std::enable_shared_from_this<QVTDocumentVM> {
    struct Token {};

public:
    // The logger the room hands down; the process's shared one until then.
    void setLogger(std::shared_ptr<QVTLiveCoreLogger> logger) {
        if (logger) logger_ = std::move(logger);
    }
    const std::shared_ptr<QVTLiveCoreLogger>& logger() const { return logger_; }

    static std::shared_ptr<QVTDocumentVM> initWithRoomInfo(QVTRoomInfo info, QVTUser user);
    QVTDocumentVM(Token, QVTRoomInfo info, QVTUser user);

    const QVTRoomInfo& info() const { return info_; }
    void setInfo(QVTRoomInfo info) { info_ = std::move(info); }
    const QVTUser& user() const { return user_; }

    // Stores the center and the core environment and follows the courseware permission and quiz
    // messages.
    void setUpMessageCenter(std::shared_ptr<QVTMessageCenter> center, std::uint64_t envType);
    const std::shared_ptr<QVTMessageCenter>& messageCenter() const { return messageCenter_; }
    std::uint64_t envType() const { return envType_; }

    void setUpCloudConfig(const QVTClassCloudConfig& config) { classConfig_ = config; }
    void setUpUserCloudConfig(const QVTUserCloudConfig& config) { userConfig_ = config; }
    const std::optional<QVTClassCloudConfig>& classConfig() const { return classConfig_; }
    const std::optional<QVTUserCloudConfig>& userConfig() const { return userConfig_; }
    // What the documents read of the configurations (empty before they load).
    std::string onlinetestUrl() const;
    std::string latestNewOnlinetestAnswerUrl() const;
    std::string randomRollCall() const;
    std::optional<std::string> studentExercisesUrl() const;
    std::uint64_t watermarkTime() const;
    std::string whiteboardBackground() const;
    std::string streamService() const;
    std::string businessServerUrl() const;

    void setFeatureConfig(std::shared_ptr<QVTFeatureConfig> config) { featureConfig_ = std::move(config); }
    const std::shared_ptr<QVTFeatureConfig>& featureConfig() const { return featureConfig_; }
    void setReportInfoVM(std::shared_ptr<QVTDataReportInfoVM> vm) { reportInfoVM_ = std::move(vm); }
    const std::shared_ptr<QVTDataReportInfoVM>& reportInfoVM() const { return reportInfoVM_; }
    std::weak_ptr<QVTDocumentVMDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<QVTDocumentVMDelegate> delegate) { delegate_ = std::move(delegate); }
    void setDoodleSyncManager(std::shared_ptr<QVTDoodleSyncManager> manager) { doodleSyncManager_ = std::move(manager); }
    const std::shared_ptr<QVTDoodleSyncManager>& doodleSyncManager() const { return doodleSyncManager_; }

    // The outcome of the room's join, as the room's delegate heard it.
    void roomDidJoin(const std::optional<QVTError>& error);
    bool joined() const { return joined_; }
    const std::optional<QVTError>& joinError() const { return joinError_; }

    // ---- Documents ----

    void addDocument(std::shared_ptr<QVTDocumentCourseWare> document);
    void removeDocument(const std::string& documentId);
    // Every open document goes, and its whiteboard pages with it.
    void removeAllDocument();
    void setCurrentDocument(const std::string& documentId);
    std::shared_ptr<QVTDocumentCourseWare> currentDocument() const;
    const std::map<std::string, std::shared_ptr<QVTDocumentCourseWare>>& documents() const { return documents_; }
    // The teacher left: permissions and the open quiz are forgotten; the documents stay.
    void resetVM();

    bool isDocumentAuthorized() const { return documentAuthorized_; }
    void setDocumentAuthorized(bool authorized);

    // ---- Sending ----

    // Shows or hides the current web document's page; nothing without one.
    void sendMessageExecJSForVantor(bool show);
    // Asks the teacher for the document's state.
    void sendDocumentSyncMessageWithDocumentId(const std::string& documentId);
    // A message of the courseware's page script (see the routing in the source).
    void webCourseWare(const QVTDocumentCourseWare& courseWare, const std::string& name,
                       const boost::json::object& body, const std::optional<std::string>& targetId, bool isTeacher,
                       QVTMessageChannelCallback completion);
    // A click on the courseware ({"x", "y", "w", "h", "type"}), to the room.
    void mouseClickWithMsg(const boost::json::object& click);
    // Page turns of the document `current` names, to the room. A page below 0 is not sent.
    void gotoPrePageWithMsg(const QVTLRGotoPageMessage& current);
    void gotoNextPageWithMsg(const QVTLRGotoPageMessage& current);
    void setDocumentPageWithDocumentId(const std::string& documentId, std::int64_t pageNumber);
    // The answer ({"option", ...}) to the open quiz, to the teacher.
    void questionBank(const std::shared_ptr<QVTQuestionBank>& questionBank, const boost::json::object& submitQuestion);
    // The student opened a red packet of kind "redPacket": the report goes to the teacher.
    void redPacketStartClick(const std::string& kind, const QVTCommonRedEnvelopeStartMessage& commandModel);

    // The open quiz (the last "onlineTest" command), none when there is none.
    const std::optional<QVTLROnlineTestCommand>& currentQuiz() const { return currentQuiz_; }
    void setCurrentQuiz(std::optional<QVTLROnlineTestCommand> quiz) { currentQuiz_ = std::move(quiz); }

private:
    std::shared_ptr<QVTLiveCoreLogger> logger_ = QVTLiveServices::defaultLogger();
    std::optional<std::string> teacherId() const;
    void sendPage(const std::string& documentId, std::int64_t page);
    void handleCourseWareAuthorize(const QVTCourseWareAuthorizeMessage& message);
    void handleSubAuthorize(const QVTSubAuthorizeMessage& message);

    QVTRoomInfo info_;
    QVTUser user_;
    std::shared_ptr<QVTMessageCenter> messageCenter_;
    std::uint64_t envType_ = 0;
    std::optional<QVTClassCloudConfig> classConfig_;
    std::optional<QVTUserCloudConfig> userConfig_;
    std::shared_ptr<QVTFeatureConfig> featureConfig_;
    std::shared_ptr<QVTDataReportInfoVM> reportInfoVM_;
    std::weak_ptr<QVTDocumentVMDelegate> delegate_;
    std::shared_ptr<QVTDoodleSyncManager> doodleSyncManager_;
    bool joined_ = false;
    std::optional<QVTError> joinError_;
    std::map<std::string, std::shared_ptr<QVTDocumentCourseWare>> documents_;
    std::string currentDocumentId_;
    bool documentAuthorized_ = false;
    std::optional<QVTLROnlineTestCommand> currentQuiz_;
    DisposeBag bag_;  // last
};

}  // namespace qvt
