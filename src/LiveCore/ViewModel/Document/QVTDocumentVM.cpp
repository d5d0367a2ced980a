#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/Doodle/QVTDoodleSyncManager.h"
#include "LiveCore/Component/MessageCenter/QVTLiveMessageCenter.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/Component/Report/QVTDataReportInfoVM.h"
#include "Platform/Runtime/Clock.h"

#include <boost/json.hpp>

namespace qvt {

namespace {


QVTMessageChannelCallback logResult(std::shared_ptr<QVTLiveCoreLogger> log, std::string what) {
    return [log = std::move(log), what = std::move(what)](std::uint64_t result, const boost::json::array&) {
        QVT_LOG_INFO(log, "QVTDocumentVM {} result {}", what, result);
    };
}

// Texts stay as they are; any other value goes as its JSON text.
std::string textOf(const boost::json::value* v) {
    if (!v || v->is_null()) return {};
    if (const auto* s = v->if_string()) return std::string(*s);
    return boost::json::serialize(*v);
}

std::int64_t numberOf(const boost::json::value* v) { return v ? records::readValue<std::int64_t>(*v) : 0; }

}  // namespace

std::shared_ptr<QVTDocumentVM> QVTDocumentVM::initWithRoomInfo(QVTRoomInfo info, QVTUser user) {
    QVT_ASSERT_MAIN_QUEUE();
    return std::make_shared<QVTDocumentVM>(Token{}, std::move(info), std::move(user));
}

QVTDocumentVM::QVTDocumentVM(Token, QVTRoomInfo info, QVTUser user) : info_(std::move(info)), user_(std::move(user)) {}

// ---- Set-up ----

void QVTDocumentVM::setUpMessageCenter(std::shared_ptr<QVTMessageCenter> center, std::uint64_t envType) {
    QVT_ASSERT_MAIN_QUEUE();
    bag_.clear();
    messageCenter_ = std::move(center);
    envType_ = envType;
    if (!messageCenter_) return;
    messageCenter_->courseWareAuthorizeSubject()
        .subscribeNext([this](const QVTCourseWareAuthorizeMessage& m) { handleCourseWareAuthorize(m); })
        .disposedBy(bag_);
    messageCenter_->subAuthorizeSubject()
        .subscribeNext([this](const QVTSubAuthorizeMessage& m) { handleSubAuthorize(m); })
        .disposedBy(bag_);
    messageCenter_->onlineTestSubject()
        .subscribeNext([this](const QVTLROnlineTestMessage& m) {
            if (m.command) currentQuiz_ = m.command;
        })
        .disposedBy(bag_);
}

std::string QVTDocumentVM::onlinetestUrl() const { return classConfig_ ? classConfig_->onlinetestUrl : ""; }
std::string QVTDocumentVM::latestNewOnlinetestAnswerUrl() const {
    QVT_ASSERT_MAIN_QUEUE();
    return classConfig_ ? classConfig_->latestNewOnlinetestAnswerUrl : "";
}
std::string QVTDocumentVM::randomRollCall() const { return classConfig_ ? classConfig_->randomRollCall : ""; }
std::optional<std::string> QVTDocumentVM::studentExercisesUrl() const {
    QVT_ASSERT_MAIN_QUEUE();
    return classConfig_ ? classConfig_->studentExercisesUrl() : std::nullopt;
}
std::uint64_t QVTDocumentVM::watermarkTime() const { return classConfig_ ? classConfig_->watermarkTime : 0; }
std::string QVTDocumentVM::whiteboardBackground() const {
    QVT_ASSERT_MAIN_QUEUE();
    return classConfig_ ? classConfig_->whiteboardBackground : "";
}
std::string QVTDocumentVM::streamService() const { return classConfig_ ? classConfig_->streamService : ""; }
std::string QVTDocumentVM::businessServerUrl() const { return userConfig_ ? userConfig_->businessServerUrl : ""; }

void QVTDocumentVM::roomDidJoin(const std::optional<QVTError>& error) {
    QVT_ASSERT_MAIN_QUEUE();
    joinError_ = error;
    joined_ = !error;
}

// ---- Documents and permission ----

void QVTDocumentVM::addDocument(std::shared_ptr<QVTDocumentCourseWare> document) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!document) return;
    const std::string id = document->documentId();
    documents_[id] = std::move(document);
    if (currentDocumentId_.empty()) currentDocumentId_ = id;
}

void QVTDocumentVM::removeDocument(const std::string& documentId) {
    QVT_ASSERT_MAIN_QUEUE();
    documents_.erase(documentId);
    if (currentDocumentId_ == documentId) currentDocumentId_.clear();
    if (doodleSyncManager_) doodleSyncManager_->documentDidRemove(documentId);
}

void QVTDocumentVM::removeAllDocument() {
    QVT_ASSERT_MAIN_QUEUE();
    documents_.clear();
    currentDocumentId_.clear();
    if (doodleSyncManager_) doodleSyncManager_->removeAllDocuments();
}

void QVTDocumentVM::setCurrentDocument(const std::string& documentId) {
    QVT_ASSERT_MAIN_QUEUE();
    if (documents_.count(documentId)) currentDocumentId_ = documentId;
}

std::shared_ptr<QVTDocumentCourseWare> QVTDocumentVM::currentDocument() const {
    QVT_ASSERT_MAIN_QUEUE();
    auto it = documents_.find(currentDocumentId_);
    return it == documents_.end() ? nullptr : it->second;
}

void QVTDocumentVM::resetVM() {
    QVT_ASSERT_MAIN_QUEUE();
    setDocumentAuthorized(false);
    currentQuiz_.reset();
}

void QVTDocumentVM::setDocumentAuthorized(bool authorized) {
    QVT_ASSERT_MAIN_QUEUE();
    if (documentAuthorized_ == authorized) return;
    documentAuthorized_ = authorized;
    if (auto d = delegate_.lock()) d->documentAuthorizationChanged(authorized);
}

void QVTDocumentVM::handleCourseWareAuthorize(const QVTCourseWareAuthorizeMessage& message) {
    QVT_ASSERT_MAIN_QUEUE();
    // The teacher names the one student who may operate the courseware; an empty list names no one.
    const auto* list = message.command ? &message.command->studentIdList : nullptr;
    setDocumentAuthorized(list && !list->empty() && list->front() == user_.uid());
}

void QVTDocumentVM::handleSubAuthorize(const QVTSubAuthorizeMessage& message) {
    QVT_ASSERT_MAIN_QUEUE();
    if (message.userId != user_.uid()) return;
    if (message.docMode == 0 || message.docMode == 1) setDocumentAuthorized(message.docMode == 1);
}

std::optional<std::string> QVTDocumentVM::teacherId() const {
    QVT_ASSERT_MAIN_QUEUE();
    if (!info_.teacher() || qvt_isBlankString(info_.teacher()->uid())) return std::nullopt;
    return info_.teacher()->uid();
}

// ---- Sending ----

void QVTDocumentVM::sendMessageExecJSForVantor(bool show) {
    QVT_ASSERT_MAIN_QUEUE();
    auto document = currentDocument();
    if (!document || !document->isWebCourseWare()) return;
    document->execJSForVantor(show);
}

void QVTDocumentVM::sendDocumentSyncMessageWithDocumentId(const std::string& documentId) {
    QVT_ASSERT_MAIN_QUEUE();
    auto teacher = teacherId();
    if (!messageCenter_ || !teacher) {
        QVT_LOG_WARN(logger(), "QVTDocumentVM sendDocumentSyncMessage: no center or no teacher");
        return;
    }
    QVTLRRequestDocumentSyncMessage m;
    m.docID = documentId;
    m.from = user_.uid();
    messageCenter_->sendRequestDocSyncMessage(m, *teacher, logResult(logger(), "sendRequestDocSyncMessage"));
}

void QVTDocumentVM::webCourseWare(const QVTDocumentCourseWare& courseWare, const std::string& name,
                                  const boost::json::object& body, const std::optional<std::string>& targetId,
                                  bool isTeacher, QVTMessageChannelCallback completion) {
    if (!messageCenter_) {
        if (completion) completion(QVTMessageChannelSendNotEmitted, {});
        return;
    }
    const std::string documentId = courseWare.documentId();
    std::optional<std::string> target;
    if (isTeacher) {
        target = teacherId();
        // A message for the teacher must never fall back to the whole room.
        if (!target) {
            QVT_LOG_ERROR(logger(), "QVTDocumentVM webCourseWare {}: no teacher to send to", name);
            if (completion) completion(QVTMessageChannelSendNotEmitted, {});
            return;
        }
    } else if (!qvt_isBlankString(targetId)) {
        target = targetId;
    }

    if (!completion && name == "notifyJsStatusCmd") {
        if (!documentAuthorized_) return;
        auto live = std::dynamic_pointer_cast<QVTLiveMessageCenter>(messageCenter_);
        if (!live) return;
        QVTJSPenetrateCommand command;
        command.jsCmd = textOf(body.if_contains("data"));
        command.strDocId = documentId;
        command.ipageId = numberOf(body.if_contains("slideIndex"));
        command.istepId = numberOf(body.if_contains("currentSlideStep"));
        command.roles = "student";
        live->sendJSPenetrateSendMessage(command, std::nullopt, logResult(logger(), "sendJSPenetrateSendMessage"));
        return;
    }
    if (!completion && name == "sendMessage") {
        boost::json::object click{{"type", 1}};
        for (const char* key : {"x", "y", "w", "h"})
            if (const auto* v = body.if_contains(key)) click[key] = *v;
        mouseClickWithMsg(click);
        return;
    }

    boost::json::object fullBody = body;
    fullBody["from"] = user_.uid();
    QVTLRDocSendMessage message;
    message.docID = documentId;
    message.content = boost::json::object{{"msg", name}, {"body", std::move(fullBody)}};
    if (completion) {
        messageCenter_->sendFastApiDocumentDocSendMessage(UntypedValue(message), target, std::move(completion));
    } else {
        messageCenter_->sendDocumentDocSendMessage(UntypedValue(message), target, logResult(logger(), "sendDocumentDocSend"));
    }
}

void QVTDocumentVM::mouseClickWithMsg(const boost::json::object& click) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!messageCenter_) return;
    auto read = readRecord<QVTLRMouseEventMessage>(click);
    QVTLRMouseEventMessage event = read ? *read : QVTLRMouseEventMessage{};
    if (!click.contains("type")) event.type = 1;
    event.uid = user_.uid();
    event.name = user_.name();
    event.command = kQVTLiveRoomStreamMessageMouseEvent;
    QVTLRDocumentMessage message;
    message.command = event;
    message.nosevercache = 1;
    messageCenter_->broadcastStreamMessage(QVTMessageObject(message), logResult(logger(), "mouseClick"));
}

void QVTDocumentVM::sendPage(const std::string& documentId, std::int64_t page) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!messageCenter_) return;
    if (page < 0) {
        QVT_LOG_WARN(logger(), "QVTDocumentVM page {} of {} not sent", page, documentId);
        return;
    }
    QVTLRGotoPageMessageSend message;
    message.command.docID = documentId;
    message.command.pageIndex = page;
    messageCenter_->broadcastStreamMessage(QVTMessageObject(message), logResult(logger(), "gotoPage"));
}

void QVTDocumentVM::gotoPrePageWithMsg(const QVTLRGotoPageMessage& current) {
    QVT_ASSERT_MAIN_QUEUE();
    sendPage(current.docID, current.pageIndex - 1);
}

void QVTDocumentVM::gotoNextPageWithMsg(const QVTLRGotoPageMessage& current) {
    QVT_ASSERT_MAIN_QUEUE();
    sendPage(current.docID, current.pageIndex + 1);
}

void QVTDocumentVM::setDocumentPageWithDocumentId(const std::string& documentId, std::int64_t pageNumber) {
    QVT_ASSERT_MAIN_QUEUE();
    sendPage(documentId, pageNumber);
}

void QVTDocumentVM::questionBank(const std::shared_ptr<QVTQuestionBank>& questionBank,
                                 const boost::json::object& submitQuestion) {
    (void)questionBank;
    auto teacher = teacherId();
    if (!messageCenter_ || !teacher || !currentQuiz_) {
        QVT_LOG_WARN(logger(), "QVTDocumentVM questionBank: no center, teacher or open quiz");
        return;
    }
    QVTLRReportSubmitCommand command;
    command.index = currentQuiz_->index;
    command.mode = currentQuiz_->mode;
    boost::json::value option = nullptr;
    if (const auto* v = submitQuestion.if_contains("option")) option = *v;
    command.args = boost::json::object{{"qid", currentQuiz_->index}, {"qoption", std::move(option)}};
    messageCenter_->sendReportSubmitMessage(command, *teacher, logResult(logger(), "sendReportSubmitMessage"));
}

void QVTDocumentVM::redPacketStartClick(const std::string& kind, const QVTCommonRedEnvelopeStartMessage& commandModel) {
    QVT_ASSERT_MAIN_QUEUE();
    if (kind != kQVTLiveRoomCommonRedEnvelopMessage) return;
    auto teacher = teacherId();
    if (!messageCenter_ || !teacher) {
        QVT_LOG_WARN(logger(), "QVTDocumentVM redPacketStartClick: no center or no teacher");
        return;
    }
    const auto& a = commandModel.args;
    auto take = [&](const char* key) -> boost::json::value {
        const auto* v = a.if_contains(key);
        return v ? *v : boost::json::value(nullptr);
    };
    boost::json::object args{
        {"interactionId", take("interactionId")},
        {"type", take("type")},
        {"studentId", user_.uid()},
        {"userName", user_.name()},
        {"userImg", user_.avatar()},
        {"userTime", unixMicros() / 1000},
        {"score", take("score")},
    };
    auto message = QVTCommonRedEnvelopeSendMessage::reportForStart(commandModel, *teacher, std::move(args));
    messageCenter_->sendCommonRedEnvelopeMessage(message, *teacher, logResult(logger(), "sendCommonRedEnvelopeMessage"));
    if (reportInfoVM_) {
        auto event = QVTDataReportInteractKeyEvent::initWithModule("interaction");
        event.setOpt("redpk_interaction");
        event.setSubopt("send_report");
        reportInfoVM_->reportKeyEvent(event);
    }
}

}  // namespace qvt
