// Pages, scrolling and clicks; permission; courseware script messaging; document sync; audio and
// video documents and document streams.

#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"

#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/Doodle/QVTDoodleSyncManager.h"
#include "LiveCore/Component/MessageCenter/QVTLiveMessageCenter.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/ViewModel/Document/QVTDocumentReportEvents.h"
#include "LiveCore/ViewModel/Document/QVTDocumentScript.h"
#include "LiveCore/ViewModel/Document/QVTDocumentView.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include <boost/json.hpp>

#include <cmath>

namespace qvt {

namespace {

// The callback holds its own shared logger and label, so it can run after the view model is gone.
// It only logs the numeric result: the returned array is ignored and a failed send is not repeated
// here.
QVTMessageChannelCallback logResult(std::shared_ptr<QVTLiveCoreLogger> log, std::string what) {
    return [log = std::move(log), what = std::move(what)](std::uint64_t result, const boost::json::array&) {
        QVT_LOG_INFO(log, "QVTDocumentVM {} result {}", what, result);
    };
}

// A null pointer or a JSON null gives empty text, a JSON string gives its characters without
// quotes, and any other value gives its serialized form. So "next" stays next, and the number 5
// becomes the text 5.
std::string textOf(const boost::json::value* v) {
    if (!v || v->is_null()) return {};
    if (const auto* s = v->if_string()) return std::string(*s);
    return boost::json::serialize(*v);
}

// An absent field arrives as a null pointer and reads as 0, so callers can pass the result of
// if_contains straight in.
std::int64_t numberOf(const boost::json::value* v) { return v ? records::readValue<std::int64_t>(*v) : 0; }

}  // namespace

// ---- Pages, scrolling, clicks ----

void QVTDocumentVM::gotoPageWithMessage(const QVTLRGotoPageMessage& message) {
    // The document members used below have no lock, so handlers that touch them must run on the
    // main queue.
    QVT_ASSERT_MAIN_QUEUE();
    auto model = findDocumentModelFormDocumentId(message.docID);
    if (!model) {
        // A page of the document shown as a stream moves that document's whiteboard; a page of any
        // other document does not.
        if (currentStreamDocument_ && !qvt_isBlankString(currentStreamDocument_->documentId) &&
            currentStreamDocument_->documentId == message.docID) {
            // The stream document is not found by the lookup above, so it is compared by id here.
            // No courseware is turned and webDocDelegate_ is not told; only the whiteboard
            // follows.
            QVT_LOG_INFO(logger_, "this is stream docID:{}", message.docID);
            if (auto sync = doodleSyncManager())
                sync->documentDidChangePage(currentStreamDocument_.get(), message.pageIndex, message.stepIndex);
        } else {
            QVT_LOG_ERROR(logger_, "找不到这个课件");
        }
        return;
    }
    // Page commands apply to web courseware only. For any other kind the stored page, the
    // whiteboard and the delegate all stay as they were.
    auto ware = model->courseWare();
    if (!ware || !ware->isWebCourseWare()) return;
    // Page and step are stored before the courseware, the whiteboard and the delegate are told, so
    // a callee that reads the model back already sees the new position. The indexes are stored as
    // received, with no range check here.
    model->pageIndex = message.pageIndex;
    model->stepIndex = message.stepIndex;
    ware->goToPage(message.pageIndex, message.stepIndex);
    if (auto sync = doodleSyncManager()) sync->documentDidChangePage(model.get(), message.pageIndex, message.stepIndex);
    if (auto d = webDocDelegate_.lock()) d->documentDidChangePage(model, message.pageIndex, message.stepIndex);
}

// The page reported by the courseware goes to delegate_ only; the model's pageIndex is not written
// here. The lookup result is passed on unchecked, so the delegate has to cope with a null model.
void QVTDocumentVM::webCourseWarePageIndexChanged(QVTDocumentCourseWare& courseWare, std::uint64_t page,
                                                  std::uint64_t total) {
    if (auto d = delegate_.lock())
        d->documentCurrentPageIndex(findDocumentModelFormCourseWare(&courseWare), static_cast<std::int64_t>(page),
                                    static_cast<std::int64_t>(total));
}

void QVTDocumentVM::scrollDocumentWithMessage(const QVTLRScrollPageMessage& message) {
    QVT_ASSERT_MAIN_QUEUE();
    auto model = findDocumentModelFormDocumentId(message.docID);
    if (!model) {
        QVT_LOG_ERROR(logger_, "找不到这个课件");
        return;
    }
    // Only the page is asked to scroll. The model's offset is written in webCourseWareDidScroll,
    // which receives the offset the courseware reports.
    if (auto ware = model->courseWare(); ware && ware->isWebCourseWare())
        ware->pageScrollToRate(message.pageIndex, message.rate);
}

void QVTDocumentVM::webCourseWareDidScroll(QVTDocumentCourseWare& courseWare, CGPoint offset) {
    auto model = findDocumentModelFormCourseWare(&courseWare);
    QVT_LOG_INFO(logger_, "webCourseWare:{} webViewDidScroll:{{{}, {}}}", model ? model->documentId : "", offset.x,
                 offset.y);
    // The offset is stored first, so the whiteboard and the delegate see a model that agrees with
    // the value they are given. If no model matches the courseware, both are still called, with a
    // null model.
    if (model) model->offset = offset;
    if (auto sync = doodleSyncManager()) sync->documentDidScroll(model.get(), offset);
    if (auto d = webDocDelegate_.lock()) d->documentDidScroll(model, offset);
}

void QVTDocumentVM::webCourseWareHeightDidChange(QVTDocumentCourseWare& courseWare, double height) {
    auto model = findDocumentModelFormCourseWare(&courseWare);
    QVT_LOG_INFO(logger_, "webCourseWare:{} webViewHeightDidChange:{:f}", model ? model->documentId : "", height);
    // A height of zero, NaN or infinity stops here, so the model, the whiteboard and the delegate
    // keep working with the last usable height.
    if (height == 0 || !std::isfinite(height)) {
        QVT_LOG_INFO(logger_, "{} height={:f}", __func__, height);
        return;
    }
    if (model) model->documentHeight = height;
    if (auto sync = doodleSyncManager()) sync->documentHeightChange(model.get(), height);
    if (auto d = webDocDelegate_.lock()) d->documentHeightChange(model, height);
}

// A size report also carries the height, so documentHeight is refreshed here as well as in
// webCourseWareHeightDidChange. The width is not kept on the model; it only travels on to the
// whiteboard and the delegate.
void QVTDocumentVM::webCourseWareSizeDidChange(QVTDocumentCourseWare& courseWare, CGSize size) {
    auto model = findDocumentModelFormCourseWare(&courseWare);
    if (model) model->documentHeight = size.height;
    QVT_LOG_INFO(logger_, "webCourseWare:{} size changed:{{{}, {}}}", model ? model->documentId : "", size.width,
                 size.height);
    if (auto sync = doodleSyncManager()) sync->documentSizeChange(model.get(), size);
    if (auto d = webDocDelegate_.lock()) d->documentSizeChange(model, size);
}

// Native view courseware follows the same path as webCourseWareSizeDidChange, except that
// webDocDelegate_ is not called.
void QVTDocumentVM::viewCourseWareSizeDidChange(QVTDocumentCourseWare& courseWare, CGSize size) {
    auto model = findDocumentModelFormCourseWare(&courseWare);
    QVT_LOG_INFO(logger_, "view:{} size changed:{{{}, {}}}", model ? model->documentId : "", size.width, size.height);
    if (model) model->documentHeight = size.height;
    if (auto sync = doodleSyncManager()) sync->documentSizeChange(model.get(), size);
}

// The click is applied to whichever web document is current; no lookup by document id takes place.
void QVTDocumentVM::mouseEventWithMessage(const QVTLRMouseEventMessage& message) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!currentWebDocument_) {
        QVT_LOG_ERROR(logger_, "找不到这个课件");
        return;
    }
    auto ware = currentWebDocument_->courseWare();
    if (!ware || !ware->isWebCourseWare()) return;
    // A click from a board of no size cannot be placed.
    if (!(message.w > 0) || !(message.h > 0) || !std::isfinite(message.w) || !std::isfinite(message.h) ||
        !std::isfinite(message.x) || !std::isfinite(message.y))
        return;
    // The point travels with the size of the board it was made on, because it has no meaning
    // alone: (50, 25) is the centre of a 100 by 50 board but not of a 200 by 100 one.
    ware->mouseClick({{message.x, message.y}, {message.w, message.h}});
}

// Only builds the text of a mouse event and sends nothing. The unnamed third argument has no
// effect on the result.
std::string QVTDocumentVM::getMouseClickCoursWareMessageWithActorId(const std::string& uid, const std::string& name,
                                                                    const std::string&, CGPoint point, CGSize size) {
    boost::json::object o{{"cmd", "mouseEvent"}, {"uid", uid},       {"name", name}, {"type", 1},
                          {"needAck", 0},        {"requestID", ""}, {"x", point.x}, {"y", point.y},
                          {"w", size.width},     {"h", size.height}};
    return boost::json::serialize(o);
}

void QVTDocumentVM::mouseClickWithMsg(const boost::json::object& click) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!messageCenter_) return;
    auto read = readRecord<QVTLRMouseEventMessage>(click);
    // A click that cannot be read as a record falls back to a default message, so a broadcast
    // still goes out, with the user and command fields filled in below.
    QVTLRMouseEventMessage event = read ? *read : QVTLRMouseEventMessage{};
    // The default type applies only when the key is missing. A type given by the caller is kept,
    // even if it is 0.
    if (!click.contains("type")) event.type = 1;
    // The sender's identity is written after the click has been read, so a uid or name inside the
    // click object cannot replace that of the local user.
    event.uid = user_.uid();
    event.name = user_.name();
    event.command = kQVTLiveRoomStreamMessageMouseEvent;
    QVTLRDocumentMessage message;
    message.command = event;
    message.nosevercache = 1;
    messageCenter_->broadcastStreamMessage(QVTMessageObject(message), logResult(logger_, "mouseClick"));
}

void QVTDocumentVM::excuteJSWithStr(const std::string& script) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!currentWebDocument_ || !currentWebDocument_->courseWare()) return;
    if (qvt_isBlankString(script)) {
        QVT_LOG_ERROR(logger_, "JS is nil");
        return;
    }
    currentWebDocument_->courseWare()->excuteJSWithStr(script);
}

void QVTDocumentVM::sendMessageExecJSForVantor(bool show) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!currentWebDocument_) return;
    auto ware = currentWebDocument_->courseWare();
    if (ware && ware->isWebCourseWare()) ware->sendMessageExecJSForVantor(show);
}

// All three page methods below end here. It only broadcasts the request; the page of an open
// document is turned by gotoPageWithMessage.
void QVTDocumentVM::sendPage(const std::string& documentId, std::int64_t page) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!messageCenter_) return;
    // Going back from page 0 asks for page -1, and this check is what stops it. There is no upper
    // limit here, so a step past the last page is still sent.
    if (page < 0) {
        QVT_LOG_WARN(logger_, "QVTDocumentVM page {} of {} not sent", page, documentId);
        return;
    }
    QVTLRGotoPageMessageSend message;
    message.command.docID = documentId;
    message.command.pageIndex = page;
    messageCenter_->broadcastStreamMessage(QVTMessageObject(message), logResult(logger_, "gotoPage"));
}

// The argument describes the page shown now, not the target: with pageIndex 4 this sends page 3,
// and gotoNextPageWithMsg sends page 5.
void QVTDocumentVM::gotoPrePageWithMsg(const QVTLRGotoPageMessage& current) { sendPage(current.docID, current.pageIndex - 1); }
void QVTDocumentVM::gotoNextPageWithMsg(const QVTLRGotoPageMessage& current) { sendPage(current.docID, current.pageIndex + 1); }
void QVTDocumentVM::setDocumentPageWithDocumentId(const std::string& documentId, std::int64_t pageNumber) {
    sendPage(documentId, pageNumber);
}

// ---- Permission ----

void QVTDocumentVM::authorizeWithMessage(const QVTLRAuthorizeMessage& message) {
    if (isForUser(message.userId, user_.uid())) handleDocumentViewPermissionWithAuthorize(message.authorize, message.docMode);
}

void QVTDocumentVM::syncAuthorizeWithMessage(const QVTLRSyncAuthorizeMessage& message) {
    if (isForUser(message.userId, user_.uid())) handleDocumentViewPermissionWithAuthorize(message.authorize, message.docMode);
}

// Turns a student list into an ordinary authorize message. For user u1, the list [u1, u2] grants
// with docMode 1, an empty list withdraws with docMode 0, and [u2, u1] is ignored because only the
// first entry counts. A message without a command is treated as an empty list.
void QVTDocumentVM::courseWareAuthorizeWithMessage(const QVTCourseWareAuthorizeMessage& message) {
    const std::vector<std::string> none;
    const auto& list = message.command ? message.command->studentIdList : none;
    const std::string first = list.empty() ? std::string() : list.front();
    const bool mine = !list.empty() && first == user_.uid();
    // Another student first: not addressed to us, nothing changes. An empty list withdraws it.
    if (!list.empty() && !mine) return;
    QVTLRAuthorizeMessage authorize;
    authorize.authorize = mine;
    authorize.docMode = mine ? 1 : 0;
    // A withdrawal has no student id to copy, so it is addressed to the local user; otherwise the
    // isForUser check in authorizeWithMessage could drop it.
    authorize.userId = mine ? first : user_.uid();
    authorizeWithMessage(authorize);
}

// Separates being authorized from being able to touch the document. The authorized flag, the
// report and the delegate follow authorize alone, while the touch permission also depends on
// docMode when that feature is on.
void QVTDocumentVM::handleDocumentViewPermissionWithAuthorize(bool authorize, std::int64_t docMode) {
    QVT_ASSERT_MAIN_QUEUE();
    // This flag also decides whether webCourseWareSendDocMessage passes on notifyJsStatusCmd, so
    // it matters even when the touch permission stays off.
    documentAuthorized_ = authorize;
    const bool docModeOn = featureConfig_ && featureConfig_->isUseDocMode();
    // Left unset when no rule applies, and the views then keep their current state. With doc mode
    // on and authorize true, docMode 1 allows touch, 0 forbids it and 2 changes nothing. With doc
    // mode off, authorize alone decides.
    std::optional<bool> permission;
    if (!authorize) permission = false;
    else if (!docModeOn || docMode == 1) permission = true;
    else if (docMode == 0) permission = false;
    if (permission) setDocumentViewPermission(*permission);
    const std::string teacher = info_.teacher() ? info_.teacher()->uid() : std::string();
    report(report::coursewareAuthorization(documentAuthorized_, teacher, user_.uid(), false));
    if (auto d = delegate_.lock()) d->documentAuthorizationChanged(authorize);
}

void QVTDocumentVM::setDocumentViewPermission(bool permission) {
    QVT_LOG_INFO(logger_, "setDocumentViewPermission :{}", permission ? 1 : 0);
    // Reaches only the documents that are in the set at this moment; a document added later needs
    // its own setDocumentPermission call.
    for (const auto& model : docSet_) setDocumentPermission(permission, model);
}

// The document view and the whiteboard view get opposite settings, so touches go to one of them
// and not to both. With permission true the document reacts and the whiteboard lets go; with false
// the user draws again.
void QVTDocumentVM::setDocumentPermission(bool permission, const QVTDocumentModelPtr& model) {
    if (!model) return;
    auto container = model->documentModelView();
    // The document view may not exist yet and is then skipped. The container and its whiteboard
    // view are used without a check, so both must exist for any model passed in.
    if (container->documentView()) container->documentView()->setUserInteractionEnabled(permission);
    container->doodleView()->setUserInteractionEnabled(!permission);
}

// Passes the page-turning rights for one document to webDocDelegate_. Nothing is stored on the
// model and no view permission changes here.
void QVTDocumentVM::syncDocAuthorizeWithMessage(const QVTLRDocAuthorizeMessage& message) {
    if (!isForUser(message.userId, user_.uid())) return;
    auto model = findDocumentModelFormDocumentId(message.docID);
    if (!model) {
        QVT_LOG_ERROR(logger_, "找不到这个课件");
        return;
    }
    auto value = QVTAuthorizeChangePageModel::initWithStatus(message.status, static_cast<std::int64_t>(message.docMaxPage),
                                                             message.currentDocPage);
    if (auto d = webDocDelegate_.lock()) d->documentChangePageAuthorizeModel(model, value);
}

// ---- Courseware script messaging ----

void QVTDocumentVM::documentSendMessageWithMessage(const QVTLRDocSendMessage& message) {
    auto model = findDocumentModelFormDocumentId(message.docID);
    if (!model) {
        QVT_LOG_ERROR(logger_, "找不到这个课件");
        return;
    }
    auto ware = model->courseWare();
    if (!ware || !ware->isWebCourseWare()) return;
    if (message.content.empty()) {
        QVT_LOG_ERROR(logger_, "课件发送消息为空");
        return;
    }
    // The body is optional and may be JSON null, which counts as absent. The name goes through
    // textOf, so a missing msg gives an empty name and a number gives its digits.
    const auto* body = message.content.if_contains("body");
    const std::string name = textOf(message.content.if_contains("msg"));
    const bool hasBody = body && !body->is_null();
    // Either part is enough. A msg of "next" alone is sent with a null body, a body alone is sent
    // with an empty name, and a blank msg with a null body is dropped.
    if (hasBody || !qvt_isBlankString(name)) ware->sendMessage(name, hasBody ? *body : boost::json::value(), nullptr);
}

void QVTDocumentVM::jsPenetrateWithMessage(const QVTJSPenetrateMessage& message) {
    if (!message.command) return;
    // The result is ignored, since an incoming room message has no caller here that could act on
    // the error.
    sendMessageToDocumentExcuteJSStr(message.command->strDocId, message.command->jsCmd);
}

void QVTDocumentVM::dealkPHMDocWithMessage(const QVTLRKPHAnimationMessage& message) {
    auto model = findDocumentModelFormDocumentId(message.docID);
    if (!model) {
        QVT_LOG_ERROR(logger_, "找不到这个课件");
        return;
    }
    auto ware = model->courseWare();
    if (!ware || !ware->isWebCourseWare()) {
        QVT_LOG_ERROR(logger_, "课件类型不正确:{}", message.docID);
        return;
    }
    // When the animations yield no text, nothing is sent to the page.
    if (auto text = qvt_kphAnimationArrayText(message.animations)) ware->sendMessageExecJSForKPH(*text, message.pageIndex);
}

// Shared gate for the calls that address a web document by id. It checks for a blank id, then an
// unknown document, then the wrong kind of courseware, each with its own error code. Otherwise f
// runs exactly once, before the method returns, so callers may capture their arguments by
// reference. An empty result means that f ran, not that the page has handled anything.
template <class F>
std::optional<QVTError> QVTDocumentVM::withWebDocument(const std::string& documentId, F&& f) {
    QVT_ASSERT_MAIN_QUEUE();
    if (qvt_isBlankString(documentId)) {
        QVT_LOG_ERROR(logger_, "docId为空");
        return documentErrorWithCode(QVTDocumentErrorBlankId);
    }
    auto model = findDocumentModelFormDocumentId(documentId);
    if (!model) {
        QVT_LOG_ERROR(logger_, "没有对应docId的课件:{}", documentId);
        return documentErrorWithCode(QVTDocumentErrorNoDocument);
    }
    auto ware = model->courseWare();
    if (!ware || !ware->isWebCourseWare()) return documentErrorWithCode(QVTDocumentErrorWrongType);
    f(*model, *ware);
    return std::nullopt;
}

std::optional<QVTError> QVTDocumentVM::sendMessageToDocument(const std::string& documentId, const std::string& name,
                                                             const boost::json::value& body,
                                                             std::function<void(const boost::json::value&)> completion) {
    return withWebDocument(documentId, [&](QVTDocumentModel&, QVTDocumentCourseWare& w) {
        // Moving completion out is fine because withWebDocument runs this at most once. If an
        // error is returned instead, completion is never called, so the caller must handle the two
        // outcomes separately.
        w.sendMessage(name, body, std::move(completion));
    });
}

std::optional<QVTError> QVTDocumentVM::sendMessageToDocumentExcuteJSStr(const std::string& documentId,
                                                                        const std::string& payload) {
    // The payload reaches the page as one string argument, whatever characters it holds.
    return withWebDocument(documentId, [&](QVTDocumentModel&, QVTDocumentCourseWare& w) {
        w.excuteJSWithStr("window.pageStepChanged(" + qvt_scriptJSON(boost::json::string(payload)) + ");");
    });
}

std::optional<QVTError> QVTDocumentVM::registerMessageToDocument(const std::string& documentId, const std::string& name) {
    return withWebDocument(documentId, [&](QVTDocumentModel&, QVTDocumentCourseWare& w) { w.registerMessage(name); });
}

std::optional<QVTError> QVTDocumentVM::unregisterMessageToDocument(const std::string& documentId,
                                                                   const std::string& name) {
    return withWebDocument(documentId, [&](QVTDocumentModel&, QVTDocumentCourseWare& w) { w.unregisterMessage(name); });
}

std::optional<QVTError> QVTDocumentVM::unregisterAllMessagesWithDocumentId(const std::string& documentId) {
    return withWebDocument(documentId, [&](QVTDocumentModel&, QVTDocumentCourseWare& w) { w.unregisterAllMessages(); });
}

// An empty optional means that the document was not usable, while an empty list comes from a
// usable document with no registered names. The exact error code is dropped; callers that need it
// must use one of the other methods.
std::optional<std::vector<std::string>> QVTDocumentVM::allRegisterMessagesWithDocumentId(const std::string& documentId) {
    std::optional<std::vector<std::string>> out;
    withWebDocument(documentId, [&](QVTDocumentModel&, QVTDocumentCourseWare& w) { out = w.allRegisterMessages(); });
    return out;
}

std::optional<QVTError> QVTDocumentVM::setUserScrollEnableWithDocumentId(const std::string& documentId, bool enable) {
    return withWebDocument(documentId, [&](QVTDocumentModel&, QVTDocumentCourseWare& w) {
        QVT_LOG_INFO(logger_, "设置课件是否允许滚动：{} enable:{}", documentId, enable ? 1 : 0);
        w.setUserScrollEnable(enable);
    });
}

// Changes touch for the document view of one document and leaves the whiteboard view alone, unlike
// setDocumentPermission. A later authorization that sets the permission overwrites this choice.
std::optional<QVTError> QVTDocumentVM::setUserEnableWithDocumentId(const std::string& documentId, bool enable) {
    return withWebDocument(documentId, [&](QVTDocumentModel& m, QVTDocumentCourseWare&) {
        QVT_LOG_INFO(logger_, "setDocument:{} permission:{}", documentId, enable ? 1 : 0);
        // If the document view does not exist yet, nothing is set and the call still returns no
        // error.
        if (auto view = m.documentModelView()->documentView()) view->setUserInteractionEnabled(enable);
    });
}

std::optional<QVTError> QVTDocumentVM::setDocumentOpaqueWithDocumentId(const std::string& documentId, bool opaque) {
    return withWebDocument(documentId, [&](QVTDocumentModel&, QVTDocumentCourseWare& w) {
        QVT_LOG_INFO(logger_, "设置课件是否透明：{} enable:{}", documentId, opaque ? 1 : 0);
        w.setDocumentOpaque(opaque);
    });
}

// The colour applies to view courseware, the kind that withWebDocument turns away, so this method
// looks up and checks the document by itself.
std::optional<QVTError> QVTDocumentVM::setColor(const UIColor& color, const std::string& documentId) {
    QVT_ASSERT_MAIN_QUEUE();
    if (qvt_isBlankString(documentId)) {
        QVT_LOG_ERROR(logger_, "docId为空");
        return std::nullopt;
    }
    auto model = findDocumentModelFormDocumentId(documentId);
    if (!model) {
        QVT_LOG_ERROR(logger_, "没有对应docId的课件:{}", documentId);
        return std::nullopt;
    }
    auto ware = model->courseWare();
    if (!ware || !ware->isViewCourseWare()) return documentErrorWithCode(QVTDocumentErrorWrongType);
    ware->setColor(color);
    return std::nullopt;
}

// Builds the object that tells a page which room, user and document it runs in. Values that may be
// absent, such as the teacher id or the remote url, become empty strings, so the page finds the
// same keys each time.
boost::json::object QVTDocumentVM::webCourseWareSetUpDocumentMessageDictionary(QVTDocumentCourseWare& courseWare) {
    auto model = findDocumentModelFormCourseWare(&courseWare);
    const std::string id = model ? model->documentId : "";
    QVT_LOG_INFO(logger_, "webCourseWare:{} webCourseWareSetUpDocumentMessageDictionary", id);
    // Page script gets no bearer token: pages that need the service go through the native side.
    boost::json::object setup{
        {"error", 0},
        {"description", ""},
        {"isTeacher", 0},
        {"docId", id},
        {"classId", info_.roomID()},
        {"classTitle", info_.roomName()},
        {"classType", QVTLiveCoreUtils::stringClassTypeWithQVTClassType(info_.roomType())},
        {"userId", user_.uid()},
        {"userName", user_.name()},
        {"userAvatar", user_.avatar()},
        {"instid", info_.appID()},
        {"token", ""},
        {"guid", user_.uid()},
        {"cv", QVTLiveCoreUtils::getSDKVersion()},
        {"teacherId", teacherId().value_or("")},
        {"phone", user_.phone()},
        {"type", "simple"},
        {"remoteUrl", courseWare.url.value_or("")},
        {"enviroment", QVTLiveCoreUtils::stringEnvTypeWithQVTEnvType(envType_).value_or("")},
        {"innerInstId", info_.innerInstId()},
    };
    QVT_LOG_INFO(logger_, "webCourseWare:{} webCourseWareSetUpDocumentMessageDictionary:{}", id,
                 boost::json::serialize(setup));
    return setup;
}

// Hands a page message to webDocDelegate_ unchanged. Messages that the page wants sent to other
// people go through webCourseWareSendDocMessage instead.
void QVTDocumentVM::webCourseWareReceiveMessage(QVTDocumentCourseWare& courseWare, const std::string& name,
                                                const boost::json::object& message) {
    auto model = findDocumentModelFormCourseWare(&courseWare);
    QVT_LOG_INFO(logger_, "webCourseWare:{} receiveMessage:{}", model ? model->documentId : "", name);
    if (auto d = webDocDelegate_.lock()) d->documentReceiveMessage(model, name, message);
}

// Routes a message from page script to the room. The addressee is settled first; then a completion
// selects the request with an answer, two names get their own handling, and everything else is
// sent as a plain document message.
void QVTDocumentVM::webCourseWareSendDocMessage(QVTDocumentCourseWare& courseWare, const std::string& name,
                                                const boost::json::value& body,
                                                const std::optional<std::string>& targetId, bool isTeacher,
                                                std::function<void(const boost::json::object&)> completion) {
    QVT_ASSERT_MAIN_QUEUE();
    auto model = findDocumentModelFormCourseWare(&courseWare);
    const std::string documentId = model ? model->documentId : "";
    QVT_LOG_INFO(logger_, "webCourseWare:{} sendDocMessage:{} completion:{}", documentId, name, completion ? 1 : 0);
    if (!messageCenter_) return;
    std::optional<std::string> target;
    // The teacher flag wins over targetId. When neither applies, target stays empty and the
    // message is sent without a single addressee.
    if (isTeacher) {
        target = teacherId();
        // A message for the teacher never falls back to the whole room.
        if (!target) {
            QVT_LOG_ERROR(logger_, "QVTDocumentVM sendDocMessage {}: no teacher to send to", name);
            return;
        }
    } else if (!qvt_isBlankString(targetId)) {
        target = targetId;
    }
    boost::json::value fullBody = body;
    // Works on a copy because body is const. The sender id is stamped over any "from" the page
    // supplied, but only an object can carry it; a string or number body goes out as it is.
    if (auto* o = fullBody.if_object()) (*o)["from"] = user_.uid();
    QVTLRDocSendMessage command;
    command.docID = documentId;
    command.content = boost::json::object{{"msg", name}, {"body", fullBody}};

    // Tested before the names below, so even notifyJsStatusCmd or sendMessage takes this generic
    // route when the page asks for an answer.
    if (completion) {
        messageCenter_->sendFastApiDocumentDocSendMessage(
            UntypedValue(command), target,
            [completion = std::move(completion)](std::uint64_t status, const boost::json::array& data) {
                // The page gets an answer only for status 0 with an object as first element. In
                // every other case completion is not called.
                if (status == 0 && !data.empty() && data.front().is_object()) completion(data.front().as_object());
            });
        return;
    }
    const boost::json::object* bodyObject = body.if_object();
    if (name == "notifyJsStatusCmd") {
        // Dropped unless the user is authorized and the body is an object with non-blank data. It
        // does not fall through to the plain document message at the end.
        if (!documentAuthorized_ || !bodyObject || qvt_isBlankString(bodyObject->if_contains("data"))) return;
        // The call used below belongs to QVTLiveMessageCenter, so with another kind of message
        // center the command ends here.
        auto live = std::dynamic_pointer_cast<QVTLiveMessageCenter>(messageCenter_);
        if (!live) return;
        QVTJSPenetrateCommand js;
        // String data is passed on raw and other JSON in serialized form. A missing slideIndex or
        // currentSlideStep reads as 0.
        js.jsCmd = textOf(bodyObject->if_contains("data"));
        js.strDocId = documentId;
        js.ipageId = numberOf(bodyObject->if_contains("slideIndex"));
        js.istepId = numberOf(bodyObject->if_contains("currentSlideStep"));
        js.roles = "student";
        live->sendJSPenetrateSendMessage(js, std::nullopt, logResult(logger_, "sendJSPenetrateSendMessage"));
        return;
    }
    if (name == "sendMessage") {
        // The click is measured against the current view, whose size goes along so that receivers
        // can place it. Without a view the size stays 0 by 0, and mouseEventWithMessage ignores
        // such a click.
        CGSize size{};
        if (auto view = courseWare.view()) size = view->bounds().size;
        const double x = bodyObject ? records::readValue<float>(bodyObject->if_contains("x") ? *bodyObject->if_contains("x") : boost::json::value()) : 0;
        const double y = bodyObject ? records::readValue<float>(bodyObject->if_contains("y") ? *bodyObject->if_contains("y") : boost::json::value()) : 0;
        boost::json::object click{{"type", 1}, {"x", x}, {"y", y}, {"w", size.width}, {"h", size.height}};
        mouseClickWithMsg(click);
        return;
    }
    messageCenter_->sendDocumentDocSendMessage(UntypedValue(command), target, logResult(logger_, "sendDocumentDocSend"));
}

// ---- Document sync ----

void QVTDocumentVM::sendDocumentSyncMessageWithDocumentId(const std::string& documentId) {
    QVT_ASSERT_MAIN_QUEUE();
    QVT_LOG_INFO(logger_, "sendDocumentSyncMessageWithDocumentId:{}", documentId);
    if (qvt_isBlankString(documentId)) {
        QVT_LOG_ERROR(logger_, "docId为空");
        return;
    }
    // While a stream document is shown, only the stream's id counts beside the open documents.
    const bool isStream = currentStreamDocument_ && !qvt_isBlankString(currentStreamDocument_->documentId) &&
                          currentStreamDocument_->documentId == documentId;
    // The id must belong to an open document or to the current stream, so
    // startDocStreamWithDocumentModel has to set currentStreamDocument_ before it calls this
    // method.
    if (!findDocumentModelFormDocumentId(documentId) && !isStream) {
        QVT_LOG_ERROR(logger_, "没有对应docId的课件:{}", documentId);
        return;
    }
    // The request is addressed to the teacher alone, so without a teacher it is logged and dropped
    // rather than sent to the room.
    auto teacher = teacherId();
    if (!messageCenter_ || !teacher) {
        QVT_LOG_WARN(logger_, "QVTDocumentVM sendDocumentSyncMessage: no center or no teacher");
        return;
    }
    QVTLRRequestDocumentSyncMessage m;
    m.docID = documentId;
    m.from = user_.uid();
    messageCenter_->sendRequestDocSyncMessage(m, *teacher, logResult(logger_, "sendRequestDocSyncMessage"));
}

void QVTDocumentVM::setUpSyncDocumentTimer() {
    // Cancelling the pending tick keeps a single chain alive. Without it, a second call would add
    // another chain and double the sync requests.
    if (syncTimer_) clock_->cancel(*syncTimer_);
    scheduleSyncTick();
}

void QVTDocumentVM::scheduleSyncTick() {
    // A pending tick must not keep the view model alive. Once the object is gone, lock fails and
    // the chain ends without being scheduled again. This needs an object owned by a shared_ptr.
    std::weak_ptr<QVTDocumentVM> weak = weak_from_this();
    syncTimer_ = clock_->schedule(clock_->now() + kSyncInterval, mainExecutor_, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // The next tick is scheduled before any check, so the early return below skips one round
        // and does not end the chain.
        self->scheduleSyncTick();
        // A reachability status of 0 skips the requests of this tick. If no status function is
        // set, the requests go ahead.
        if (self->services_.reachabilityStatus && self->services_.reachabilityStatus() == 0) return;
        // Audio and video are checked separately, so one tick can send two requests, one or none.
        // A document that is not playing causes no traffic.
        if (self->currentAudioDocument_ && self->currentAudioDocument_->isPlaying())
            self->sendDocumentSyncMessageWithDocumentId(self->currentAudioDocument_->documentId);
        if (self->currentVideoDocument_ && self->currentVideoDocument_->isPlaying())
            self->sendDocumentSyncMessageWithDocumentId(self->currentVideoDocument_->documentId);
    });
}

// ---- Application state ----

void QVTDocumentVM::applicationWillResignActive() {
    // Raised before the players are paused, so a Ready status that arrives meanwhile cannot start
    // one again in avCourseWareStatusChange.
    didEnterBackground_ = true;
    for (const auto& model : docSet_) {
        if (model->documentType != QVTDocumentTypeAudio && model->documentType != QVTDocumentTypeVideo) continue;
        if (auto ware = model->courseWare()) ware->pause();
        model->playing = false;
    }
    // Cleared so that a player that finishes buffering later does not resume because of a play
    // command given before the pause.
    continuePlayAfterBuffing_ = false;
}

void QVTDocumentVM::applicationDidBecomeActive() {
    QVT_LOG_INFO(logger_, "UIApplicationDidBecomeActiveNotification");
    didEnterBackground_ = false;
    if (info_.roomStatus() == 3) return;
    // Nothing is played directly. Each audio or video document asks the teacher for its state, and
    // the flag cleared above lets updateAVDocControlWithMessage act again. The loop runs over a
    // copy, so it stays valid if the set changes during a send.
    for (const auto& model : std::vector(docSet_))
        if (model->documentType == QVTDocumentTypeAudio || model->documentType == QVTDocumentTypeVideo)
            sendDocumentSyncMessageWithDocumentId(model->documentId);
}

// Reasons 1 and 2 match the AVAudioSession values for a new device and a lost device. Only the
// lost device needs action, because iOS players can pause by themselves when their output goes
// away; documents still marked as playing are started again.
void QVTDocumentVM::audioRouteChanged(std::uint64_t reason) {
    if (reason == 1) {
        QVT_LOG_INFO(logger_, "采用新设备播放，可能是插入耳机，连接蓝牙音箱等");
        return;
    }
    if (reason != 2) return;
    QVT_LOG_INFO(logger_, "拔出耳机，断开蓝牙音箱等");
    for (const auto& model : {currentAudioDocument_, currentVideoDocument_}) {
        if (!model || !model->isPlaying() || !model->courseWare()) continue;
        model->courseWare()->play();
        continuePlayAfterBuffing_ = true;
    }
}

// ---- Audio and video documents ----

void QVTDocumentVM::updateAVDocControlWithMessage(const QVTLRUpdateAVDocControl& message) {
    QVT_ASSERT_MAIN_QUEUE();
    // Controls that arrive in the background are dropped, not queued. applicationDidBecomeActive
    // makes up for that by requesting a sync.
    if (didEnterBackground_) {
        QVT_LOG_INFO(logger_, "app在后台");
        return;
    }
    auto model = findDocumentModelFormDocumentId(message.docID);
    if (!model || (model->documentType != QVTDocumentTypeVideo && model->documentType != QVTDocumentTypeAudio)) return;
    auto ware = model->courseWare();
    if (!ware) return;
    // The position is scaled by 1000 for seekToTime, so 12.5 becomes 12500. Infinities and NaN all
    // become NaN, which leaves one single value that is not a position.
    const double position = std::isfinite(message.position) ? message.position * 1000.0 : NAN;
    switch (message.playState) {
        case 0:
            // State 0 parks the document at its end and ignores the position in the message,
            // whereas states 1 and 2 seek to that position.
            ware->seekToTime(ware->totalTime());
            ware->pause();
            continuePlayAfterBuffing_ = false;
            model->playing = false;
            break;
        case 1:
            ware->seekToTime(position);
            ware->play();
            model->playing = true;
            // Remembers that playing is wanted. If the player has to buffer after the seek,
            // avCourseWareStatusChange calls play again on Ready. The flag is shared by all audio
            // and video documents.
            continuePlayAfterBuffing_ = true;
            break;
        case 2:
            ware->seekToTime(position);
            ware->pause();
            continuePlayAfterBuffing_ = false;
            model->playing = false;
            break;
        default: break;
    }
    // The rate is applied after the switch and for every playState, including values that the
    // switch does not know.
    ware->setRate(static_cast<float>(message.playRate));
}

void QVTDocumentVM::playbackAVDocControl(const QVTPRAVControlMessage& message) {
    QVT_ASSERT_MAIN_QUEUE();
    // No document id is consulted: the control goes to all open audio and video documents that
    // have courseware.
    for (const auto& model : docSet_) {
        if (model->documentType != QVTDocumentTypeVideo && model->documentType != QVTDocumentTypeAudio) continue;
        auto ware = model->courseWare();
        if (!ware) continue;
        if (!message.state) {
            ware->pause();
            continuePlayAfterBuffing_ = false;
            model->playing = false;
        } else if (model->playing) {
            ware->play();
            continuePlayAfterBuffing_ = true;
            model->playing = true;
        }
    }
}

void QVTDocumentVM::avCourseWareStatusChange(QVTDocumentCourseWare& courseWare, std::uint64_t status) {
    QVT_ASSERT_MAIN_QUEUE();
    auto model = findDocumentModelFormCourseWare(&courseWare);
    QVT_LOG_INFO(logger_, "avCourseWare:{} statusChange:{}", model ? model->documentId : "", status);
    if (!model) return;
    // The play state follows the courseware whether or not a screen listens.
    std::uint64_t state = status;
    // Statuses outside 1 to 5 are reported to the delegate as 0, so 7 becomes 0 while 3 stays 3.
    // The model's play state is not touched in that case.
    if (status < 1 || status > 5) {
        state = 0;
    } else if (status == QVTAVCourseWareStatusReady) {
        // Completes a play command that had to wait for data. Both conditions are needed: a paused
        // document must stay paused, and nothing may start while the app is in the background.
        if (continuePlayAfterBuffing_ && !didEnterBackground_) {
            courseWare.play();
            model->playing = true;
        }
    } else if (status == QVTAVCourseWareStatusEnded || status == QVTAVCourseWareStatusFailed) {
        model->playing = false;
    }
    // Stored before the delegate is called, so a listener that reads the error finds the one that
    // belongs to this status. Each change overwrites it with what the courseware reports now.
    avDocError_ = courseWare.error();
    if (auto d = avDocDelegate_.lock()) d->documentDidChangePlayState(model, state);
}

namespace {
// Applies the same limit as avCourseWareStatusChange, so asking for the state and being told about
// it give the same number.
std::uint64_t playState(std::uint64_t status) { return status >= 1 && status <= 5 ? status : 0; }
}  // namespace

// Generates one read-only query per use. FAIL is returned for a blank id, an unknown document or
// courseware that is not audio or video, and its type also fixes the return type. EXPR may use the
// local ware, which is known to be valid when EXPR is evaluated.
#define QVT_AV_QUERY(NAME, FAIL, EXPR)                                                   \
    auto QVTDocumentVM::NAME(const std::string& documentId) const -> decltype(FAIL) {    \
        if (qvt_isBlankString(documentId)) {                                             \
            QVT_LOG_ERROR(logger_, "docId为空");                                         \
            return FAIL;                                                                 \
        }                                                                                \
        auto model = findDocumentModelFormDocumentId(documentId);                       \
        if (!model) {                                                                    \
            QVT_LOG_ERROR(logger_, "没有对应docId的课件:{}", documentId);               \
            return FAIL;                                                                 \
        }                                                                                \
        auto ware = model->courseWare();                                                 \
        if (!ware || !ware->isAVCourseWare()) return FAIL;                               \
        return EXPR;                                                                     \
    }

// The time queries fail with -1.0, which stays apart from a real time of 0. For the play state,
// failure is 0, the same number that an out-of-range status gives.
QVT_AV_QUERY(playStateWithDocumentId, std::uint64_t{0}, playState(ware->status()))
QVT_AV_QUERY(currentTimeWithDocumentId, -1.0, ware->currentTime())
QVT_AV_QUERY(totalTimeWithDocumentId, -1.0, ware->totalTime())
QVT_AV_QUERY(bufferDurationWithDocumentId, -1.0, ware->bufferDuration())
#undef QVT_AV_QUERY

// ---- Document streams ----

void QVTDocumentVM::handleDocstreamMessage(const QVTLRDocstreamCommand& command) {
    QVT_ASSERT_MAIN_QUEUE();
    if (qvt_isBlankString(command.docID)) {
        QVT_LOG_INFO(logger_, "docId is nil");
        return;
    }
    // Both commands need a stream url: a stop without one is dropped here too, since the delegate
    // is given the document id and the url together.
    if (qvt_isBlankString(command.streamUrl)) {
        QVT_LOG_INFO(logger_, "docUrl is nil");
        return;
    }
    auto d = docStreamDelegate_.lock();
    // Opens nothing by itself. The delegate receives a new stream model and a user built from the
    // sender's id and name, with an empty token; the model becomes current only through
    // startDocStreamWithDocumentModel.
    if (command.cmd == "start") {
        if (!d) return;
        auto teacher = QVTUser::initWithUIDToken(command.actorId, "", command.actorName, "", 2);
        auto streamUser = QVTLiveStreamUser::initWithUser(teacher);
        streamUser->streamType = command.streamType;
        streamUser->streamId = command.streamUrl;
        auto model = QVTDocumentModel::initWithDocumentId(command.docID, "", QVTDocumentTypeStream);
        // The starting position travels on the model, where startDocStreamWithDocumentModel reads
        // it to move the whiteboard to the right page.
        model->pageIndex = command.pageIndex;
        model->stepIndex = command.stepIndex;
        d->openDocStreamWithDocumentModel(model, streamUser);
    } else if (command.cmd == "stop") {
        if (d) d->closeDocStreamWithDocId(command.docID, command.streamUrl, command.streamType, command.stopLoading == 1);
    }
}

void QVTDocumentVM::handleDocstreamchangemodeMessage(const QVTLRDocStreamChangeModeCommand& command) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!messageCenter_) return;
    // An unreadable playmode becomes -1, which matches neither branch. With a default of 0 it
    // would open a document by mistake.
    const auto mode = records::readValue<std::int64_t>(boost::json::value(command.playmode), -1);
    if (mode == 0) {
        QVTLROpenDocMessage open;
        open.docID = command.docID;
        open.docUrl = command.docUrl;
        open.playMode = command.playmode;
        open.needAck = false;
        open.type = open.docType = open.realyDocType = 5;
        // The switch is published as an ordinary open message, and mode 1 as an ordinary remove
        // message, so subscribers handle it like any other and nothing is opened or removed
        // directly here.
        messageCenter_->openDocSubject().sendNext(open);
    } else if (mode == 1) {
        QVTLRRemoveDocMessage remove;
        remove.docID = command.docID;
        messageCenter_->removeDocSubject().sendNext(remove);
    }
}

void QVTDocumentVM::startDocStreamWithDocumentModel(const QVTDocumentModelPtr& model) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!model || qvt_isBlankString(model->documentId)) {
        QVT_LOG_INFO(logger_, "docId is nil");
        return;
    }
    // A web document that is still current is removed first, through the same path as a remove
    // message, so it does not stay beside the stream.
    if (currentWebDocument_) {
        QVTLRRemoveDocMessage remove;
        remove.docID = currentWebDocument_->documentId;
        removeDocumentWithMessage(remove);
    }
    // Must come before the sync request below, which accepts a stream id only when it matches
    // currentStreamDocument_.
    currentStreamDocument_ = model;
    auto sync = doodleSyncManager();
    // The whiteboard hears about the new document before it is sent to a page of it. The page call
    // at the end then moves it to the position the stream started at, for example page 3, step 1.
    if (sync) sync->documentWillLoad(model.get());
    sendDocumentSyncMessageWithDocumentId(model->documentId);
    if (sync) sync->documentDidChangePage(model.get(), model->pageIndex, model->stepIndex);
}

// The id argument is not used: whichever stream document is current gets closed, and with none the
// call does nothing.
void QVTDocumentVM::closeDocStreamWithDocId(const std::string&) {
    QVT_ASSERT_MAIN_QUEUE();
    if (currentStreamDocument_) removeDocumentWithModel(currentStreamDocument_);
    // After this, page messages and sync requests no longer match the closed stream by its id.
    currentStreamDocument_.reset();
}

}  // namespace qvt
