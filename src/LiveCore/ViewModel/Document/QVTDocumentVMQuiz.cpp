// Quizzes, the question service and in-class interactions.

#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"

#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/QVTUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/HTTP/QVTHTTPService.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/ViewModel/Document/QVTDocumentReportEvents.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include <boost/json.hpp>
#include <boost/url.hpp>

namespace qvt {

namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

// `base` (a web address) with the query items added by URL parsing: each value percent-encoded,
// before any fragment. None when `base` is no web address.
std::optional<std::string> addQuery(const std::string& base, const Query& items) {
    auto url = QVTUtils::webURLFromString(base);
    if (!url) return std::nullopt;
    // Items go behind whatever query the base already has, in the order given, and a repeated key
    // is added again instead of replaced. A base ending in ?a=1 with the item k=v ends in
    // ?a=1&k=v.
    for (const auto& [k, v] : items) url->params().append({k, v});
    return std::string(url->buffer());
}

// Missing and null values both become an empty string. A JSON string is returned without its
// quotes, which serialize would add; other kinds become their JSON text, so the number 3 gives
// "3".
std::string textOf(const boost::json::value* v) {
    if (!v || v->is_null()) return {};
    if (const auto* s = v->if_string()) return std::string(*s);
    return boost::json::serialize(*v);
}

// Accepts the null pointer that if_contains returns for a missing key, and gives 0 for it, so
// callers can pass a lookup straight in.
std::uint64_t unsignedOf(const boost::json::value* v) { return v ? records::readValue<std::uint64_t>(*v) : 0; }

}  // namespace

// Device type 4 is the only special case; each other type is announced to the quiz pages as
// "ipad".
std::string QVTDocumentVM::deviceWord() const {
    return device_.deviceType() == 4 ? "mobileNew" : "ipad";
}

// A mode of 0 is reported as 1. A command without an interactionId is reported with id 0, and
// empty args go out as an empty string instead of "{}".
void QVTDocumentVM::reportQuiz(const QVTLROnlineTestCommand& command, const std::string& subopt) {
    report(report::interaction("xz_interaction", command.mode ? command.mode : 1, subopt,
                               unsignedOf(command.args.if_contains("interactionId")),
                               command.args.empty() ? "" : boost::json::serialize(command.args)));
}

// Replaces the open page, if there is one. The old page is closed even when no new one can be
// made. Closing also clears openQuizCommand_, so a caller has to store its command after this
// returns, otherwise the submission would carry default numbers.
void QVTDocumentVM::openQuestionBank(const std::string& url, const boost::json::object& args, bool isNewAnswer) {
    closeQuestionBank();
    if (!services_.factory) return;
    questionBank_ = services_.factory->makeQuestionBank();
    if (!questionBank_) return;
    questionBank_->isAfterClass = info_.roomStatus() == 3;
    // The delegate gets the view before loading begins, so it hears of the start ahead of the
    // willLoad and didLoad callbacks for this page.
    if (auto d = questionBankDelegate_.lock()) d->questionBankStart(questionBank_->view(), isNewAnswer);
    QVT_LOG_INFO(logger_, "load questionBank with url:{}", url);
    // Set before the load so that callbacks raised while loading find their receiver.
    // shared_from_this requires that the view model is already owned by a shared_ptr.
    questionBank_->delegate = std::static_pointer_cast<QVTDocumentQuestionBankDelegate>(shared_from_this());
    // A refused load is logged only: the page stays the current one until a close command or the
    // next start removes it.
    if (auto error = questionBank_->loadQuestionWithUrl(url, args))
        QVT_LOG_ERROR(logger_, "questionBank load refused: {}", error->localizedDescription());
}

// Also runs with no page open. In that case it still forgets the stored command and advances the
// submit generation.
void QVTDocumentVM::closeQuestionBank() {
    if (questionBank_) questionBank_->destroy();
    questionBank_.reset();
    openQuizCommand_.reset();
    ++submitGeneration_;  // a pending retry belongs to the page that is gone
}

// Keeps openQuizCommand_ and the submit generation, so an answer given after the reload still
// carries the numbers of the same command, and a pending retry stays valid.
void QVTDocumentVM::reloadQuestionBank() {
    if (questionBank_) questionBank_->reload();
}

// Handles one quiz command. Only "start" opens a page; "addTime" and "stop" act on the page that
// is open and do nothing to it when there is none.
void QVTDocumentVM::onlineTestWithMessage(const QVTLROnlineTestMessage& message) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!message.command) return;
    const auto& command = *message.command;
    // addTime is kept out of testCommand_ so that extending a quiz does not replace the command
    // stored for it.
    if (command.cmd != "addTime") testCommand_ = command;
    if (command.cmd == "start") {
        const std::string type = textOf(command.args.if_contains("type"));
        std::optional<std::string> url;
        const auto roomType = info_.roomType();
        // Room type 5 takes the address from the command itself. Types 2, 3 and 4 use the
        // configured address, and any other type ignores the start.
        if (roomType == 5) {
            Query q{{"questiontype", type}};
            // Device type 3 gets no clienttype item at all; the others are marked "appNew".
            if (device_.deviceType() != 3) q.push_back({"clienttype", "appNew"});
            q.push_back({"from", "new"});
            url = addQuery(command.url, q);
        } else if (roomType == 2 || roomType == 3 || roomType == 4) {
            std::string base = onlinetestUrl();
            // The configured address wins. Only when it is blank is one built from the question
            // server host of the current environment.
            if (qvt_isBlankString(base) && services_.questionServerHost)
                base = services_.questionServerHost(envType_) + "/question/answer";
            url = addQuery(base, {{"questiontype", ""},
                                  {"deviceName", deviceWord()},
                                  {"classType", "7"},
                                  {"userRole", "student"},
                                  {"uid", user_.uid()},
                                  {"un", user_.name()},
                                  {"uavatar", user_.avatar()},
                                  {"from", "new"}});
        } else {
            QVT_LOG_INFO(logger_, "非答题器班型收到答题器消息");
            return;
        }
        // Checked before openQuestionBank, so a start without a usable address leaves the page
        // that is already open in place.
        if (!url) {
            QVT_LOG_ERROR(logger_, "onlineTest start: no usable quiz address");
            return;
        }
        openQuestionBank(*url, command.args, false);
        // Must follow openQuestionBank, which clears this field while closing the previous page.
        // questionBankSubmitQuestion reads its index, mode and args from here.
        openQuizCommand_ = command;
        reportQuiz(command, "recv_start");
    } else if (command.cmd == "addTime") {
        if (questionBank_) questionBank_->addExtraTime(command.add_value);
    } else if (command.cmd == "stop") {
        // Stopping ends the question but keeps the page; "closedialog" is what removes it. The
        // close event is reported for both commands, whether or not a page is open.
        if (questionBank_) questionBank_->stopQuestionWithArgs(command.args);
        reportQuiz(command, "recv_close");
    } else if (command.cmd == "closedialog") {
        // The delegate hears "will close" while the page still exists and "did close" once it is
        // gone. It is locked anew for the second call, since it is held weakly and may have gone
        // away in between.
        if (auto d = questionBankDelegate_.lock()) d->questionBankWillCloseReason(0);
        closeQuestionBank();
        if (auto d = questionBankDelegate_.lock()) d->questionBankDidClose();
        reportQuiz(command, "recv_close");
    } else if (command.cmd == "report") {
        if (auto d = questionBankDelegate_.lock()) {
            // Without a qoption the delegate is still called, with a JSON null.
            const auto* option = command.args.if_contains("qoption");
            d->questionBankRereport(option ? *option : boost::json::value());
        }
    }
}

// Follows the same command words as onlineTestWithMessage, but picks the page by room status
// instead of room type, opens it as a new-style answer, leaves testCommand_ alone and sends no
// quiz report events.
void QVTDocumentVM::handleAnswerMessage(const QVTLRAnswerMessage& message) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!message.command) return;
    const auto& command = *message.command;
    if (command.cmd == "start") {
        const std::string type = textOf(command.args.if_contains("type"));
        // Without a feature configuration the room counts as not being a code class.
        const std::string classMode = std::to_string(QVTLiveCoreUtils::classModeTransformFromRoomType(
            info_.roomType(), featureConfig_ && featureConfig_->isCodeClass()));
        // The page gets no bearer token in its address (addresses end up in logs and histories).
        Query q{{"lid", info_.roomID()},        {"questiontype", type},   {"deviceName", deviceWord()},
                {"classType", classMode},       {"userRole", "student"}, {"uid", user_.uid()},
                {"un", user_.name()},           {"uavatar", user_.avatar()}, {"instId", info_.appID()}};
        std::optional<std::string> url;
        // Room status 3 is the state that openQuestionBank marks as after class. It has its own
        // host and keeps the lesson id in the query.
        if (info_.roomStatus() == 3) {
            url = addQuery(services_.classInQuestionHost ? services_.classInQuestionHost(envType_) : "", q);
        } else {
            // Removes by position, so "lid" has to stay the first entry of q. With another item
            // put in front, that item would be dropped and the lesson id would be sent.
            q.erase(q.begin());  // the live page takes no lesson id
            url = addQuery(latestNewOnlinetestAnswerUrl(), q);
        }
        if (!url) {
            QVT_LOG_ERROR(logger_, "answer start: no usable answer page address");
            return;
        }
        openQuestionBank(*url, command.args, true);
        // The page answers for this command: its submission carries this command's numbers.
        QVTLROnlineTestCommand opened;
        // Only cmd and args are carried over and the other fields keep their defaults. The qid
        // sent to the teacher therefore comes from "tid" in args when there is one, otherwise from
        // the default index. As with a quiz start, the command is stored after the page is opened,
        // because opening clears it.
        opened.cmd = command.cmd;
        opened.args = command.args;
        openQuizCommand_ = opened;
    } else if (command.cmd == "addTime") {
        if (questionBank_) questionBank_->addExtraTime(command.add_value);
    } else if (command.cmd == "stop") {
        if (questionBank_) questionBank_->stopQuestionWithArgs(command.args);
    } else if (command.cmd == "closedialog") {
        if (auto d = questionBankDelegate_.lock()) d->questionBankWillCloseReason(0);
        closeQuestionBank();
        if (auto d = questionBankDelegate_.lock()) d->questionBankDidClose();
    }
}

// Replays a recorded action through the live path. The recording is flat, so the whole object,
// including its "cmd" entry, serves as the args. An empty action is ignored.
void QVTDocumentVM::playBackAnswerWithMessageDic(const boost::json::object& action) {
    if (action.empty()) return;
    QVTLRAnswerMessage message;
    message.api = "answer";
    QVTLRAnswerCommand command;
    command.cmd = textOf(action.if_contains("cmd"));
    command.args = action;
    message.command = command;
    handleAnswerMessage(message);
}

void QVTDocumentVM::onReceiveExercisesMessage(const QVTExercisesMessage& message) {
    if (!message.command) return;
    auto d = commonEventDelegate_.lock();
    if (!d) return;
    const auto& c = *message.command;
    // A start with bimagehave unset is shown as "miniWindow" instead of "start". Commands other
    // than start and addTime are forwarded under their own name.
    if (c.cmd == "start") d->onReceiveWebAlertViewExercisesWithCmd(c.bimagehave ? "start" : "miniWindow", studentExercisesUrl(), c.strcmd);
    else if (c.cmd == "addTime") d->onReceiveWebAlertViewExercisesAddTime(c.add_value);
    else d->onReceiveWebAlertViewExercisesWithCmd(c.cmd, studentExercisesUrl(), c.strcmd);
}

void QVTDocumentVM::questionBankWillLoad(QVTDocumentQuestionBank& page) {
    // A page that was replaced can still call back late. Comparing it with the current page keeps
    // such a call from being taken for the new page's progress.
    if (&page != questionBank_.get()) return;
    if (auto d = questionBankDelegate_.lock()) d->questionBankWillLoad();
}

void QVTDocumentVM::questionBankDidLoad(QVTDocumentQuestionBank& page, const std::optional<QVTError>& error) {
    // Same identity check as in questionBankWillLoad: a load result, including an error, counts
    // only when it comes from the current page.
    if (&page != questionBank_.get()) return;
    if (auto d = questionBankDelegate_.lock()) d->questionBankDidLoad(error);
}

// A missing dimension is passed on as 0, so {"height": 300} arrives as 0 by 300.
void QVTDocumentVM::questionBankChangeFrame(QVTDocumentQuestionBank&, const boost::json::object& size) {
    const auto* w = size.if_contains("width");
    const auto* h = size.if_contains("height");
    if (auto d = questionBankDelegate_.lock())
        d->questionBankChangeFrame({w ? records::readValue<float>(*w) : 0.0, h ? records::readValue<float>(*h) : 0.0});
}

void QVTDocumentVM::questionBankShowWindow(QVTDocumentQuestionBank&, const boost::json::object& window) {
    if (auto d = questionBankDelegate_.lock()) d->questionBankShowWindow(window);
}

// The two delegates are independent: the score refresh goes to one and the added amount to the
// other, and either may be absent without stopping the other call.
void QVTDocumentVM::questionBankAddScore(QVTDocumentQuestionBank&, std::int64_t score) {
    if (auto d = interactionDelegate_.lock()) d->requestLargeClassScore();
    if (auto d = questionBankDelegate_.lock()) d->questionBankAddScore(score);
}

void QVTDocumentVM::questionBankUrlString(QVTDocumentQuestionBank&, const std::string& url) {
    if (auto d = questionBankDelegate_.lock()) d->questionBankWithUrlString(url);
}

// Sends one answer along several routes: a message to the teacher, the question service with
// retries, and for some rooms an interaction record. Each route has its own conditions, and
// skipping one does not stop the others. The report event at the end is sent in every case that
// passes the page check.
void QVTDocumentVM::questionBankSubmitQuestion(QVTDocumentQuestionBank& page, const boost::json::object& answer) {
    QVT_ASSERT_MAIN_QUEUE();
    // The stored command describes the current page only. An answer from an earlier page would
    // otherwise go out under the new quiz's numbers.
    if (&page != questionBank_.get()) {
        QVT_LOG_ERROR(logger_, "questionBank submit from a page that is no longer open");
        return;
    }
    // The numbers of the command that opened this page.
    const QVTLROnlineTestCommand command = openQuizCommand_.value_or(QVTLROnlineTestCommand{});
    const auto* optionValue = answer.if_contains("option");
    auto teacher = teacherId();
    // The message needs a recipient, so without a teacher id only this route is skipped.
    if (messageCenter_ && teacher) {
        QVTLRReportSubmitCommand submit;
        submit.index = command.index;
        submit.mode = command.mode;
        // The question id prefers "tid" from the args and falls back to the index. With tid 12 and
        // index 3 the qid is 12; without a tid it is 3.
        const auto* tid = command.args.if_contains("tid");
        submit.args = boost::json::object{{"qid", tid ? *tid : boost::json::value(command.index)},
                                          {"qoption", optionValue ? *optionValue : boost::json::value()}};
        messageCenter_->sendReportSubmitMessage(submit, *teacher, nullptr);
    }
    // The two web services get the option as text, and anything that is not a JSON string becomes
    // empty. The message to the teacher above carries the value in its own JSON form.
    const std::string option = optionValue && optionValue->is_string() ? std::string(optionValue->as_string()) : "";
    boost::json::object parameters{{"cid", info_.roomID()}, {"ctype", "2"},        {"uid", user_.uid()},
                                   {"uname", user_.name()}, {"tid", command.index}, {"type", "1"},
                                   {"option", option}};
    // Parameters are signed once, here; retries resend the same signed object. Attempts are
    // counted from 1, which the delay calculation relies on. Without a signing hook they are sent
    // as they are.
    submitToQuestionService(services_.signParameters ? services_.signParameters(parameters) : parameters, 1);
    // The delegate may close the page during this call, which resets openQuizCommand_. The code
    // below works on the local copy, so the record and the report keep the right numbers.
    if (auto d = questionBankDelegate_.lock()) d->questionBankSubmitQuestion(answer);

    // Points into the local command copy, so it stays valid down to the report at the end of the
    // method.
    const auto* interactionId = command.args.if_contains("interactionId");
    QVT_LOG_INFO(logger_, "interactionId : {} {}", textOf(interactionId), info_.roomType());
    // Only room types 3 and 4 have this record, and only for a command that carries a non-null
    // interactionId. The HTTP service and the upload host must both be configured.
    if (interactionId && !interactionId->is_null() && (info_.roomType() == 3 || info_.roomType() == 4) &&
        services_.http && services_.interactUploadHost) {
        URLRequest request(services_.interactUploadHost(envType_) + "/api/interaction/record");
        request.HTTPMethod = "POST";
        request.setValue(std::string("application/json"), "Content-Type");
        // The token travels in a header and so stays out of the address.
        request.setValue(user_.token(), "Authorization");
        // course_type tells the two admitted room types apart: type 4 sends 1 and type 3 sends 0.
        request.HTTPBody = boost::json::serialize(boost::json::object{
            {"course_type", info_.roomType() == 4 ? 1 : 0}, {"type", 3},
            {"interaction_id", *interactionId},            {"student_id", user_.uid()},
            {"student_name", user_.name()},                {"answer", option}});
        // The callbacks capture the logger alone, so they can run after this view model is gone.
        // They only log, and a failed record is not sent again.
        auto log = logger_;
        services_.http->dataTaskWithRequest(
            std::move(request), nullptr, nullptr,
            [log](const HTTPURLResponse&, const boost::json::value& response) {
                // Success is judged by status_code in the response body. A body that is no object,
                // or has no such entry, counts as 0 and is logged as a failure; 200 and 299 are
                // successes, 300 is not.
                const auto* o = response.if_object();
                const auto* code = o ? o->if_contains("status_code") : nullptr;
                const auto status = code ? records::readValue<std::int64_t>(*code) : 0;
                if (status >= 200 && status <= 299) QVT_LOG_INFO(log, "上报选择题数据成功");
                else QVT_LOG_INFO(log, "上报选择题数据失败");
            },
            [log](const QVTError& error) { QVT_LOG_INFO(log, "上报选择题数据失败：{}", error.localizedDescription()); });
    }
    report(report::interaction("xz_interaction", command.mode ? command.mode : 1, "send_report",
                               unsignedOf(interactionId), textOf(interactionId)));
}

// Posts the result and, on failure, schedules itself again with attempt + 1. The chain ends on
// success, after kSubmitAttempts attempts in total, or when the page it belongs to is closed.
void QVTDocumentVM::submitToQuestionService(boost::json::object parameters, int attempt) {
    const std::string base = businessServerUrl();
    // A missing service is reported to the delegate at once and not retried, since waiting would
    // not supply an address.
    if (!services_.http || qvt_isBlankString(base)) {
        QVT_LOG_ERROR(logger_, "question result not sent: no question service");
        if (auto d = questionBankDelegate_.lock())
            d->questionBankSubmitFailed(QVTError::errorWithDomain(std::string(QVTErrorDomain::QuestionBank), 1,
                                                                  {{NSLocalizedDescriptionKey, "no question service"}}));
        return;
    }
    // The address is built anew in each attempt, so a retry asks for its own trace id while the
    // parameters stay the same.
    const auto url = addQuery(base + "/question/result", {{"trace_id", QVTUtils::traceId(*clock_)}});
    if (!url) return;
    // Neither the request nor the retry timer keeps the view model alive; both do nothing once it
    // has been destroyed.
    std::weak_ptr<QVTDocumentVM> weak = weak_from_this();
    // Remembers which page this submission belongs to. If it is sent under generation 4 and the
    // page is then closed, the counter reads 5 and no further attempt is made.
    const auto generation = submitGeneration_;
    services_.http->postWithUrl(
        *url, parameters, nullptr,
        [weak](const boost::json::value&) {
            if (auto self = weak.lock()) QVT_LOG_INFO(self->logger_, "question result accepted");
        },
        [weak, parameters, attempt, generation](const QVTError& error) {
            auto self = weak.lock();
            if (!self) return;
            QVT_LOG_ERROR(self->logger_, "question result failed (attempt {}): {}", attempt, error.localizedDescription());
            // The delegate hears of a failure only when no retry will follow; the failures in
            // between are just logged.
            if (attempt >= kSubmitAttempts || generation != self->submitGeneration_) {
                if (auto d = self->questionBankDelegate_.lock()) d->questionBankSubmitFailed(error);
                return;
            }
            // The delay doubles with each attempt: attempt 1 waits 2.0 * 1 = 2, attempt 2 waits 4
            // and attempt 3 would wait 8, as far as kSubmitAttempts allows.
            const TimeInterval delay = 2.0 * (1 << (attempt - 1));
            const auto& clock = self->clock_;
            self->timers_.push_back(clock->schedule(clock->now() + delay, self->mainExecutor_,
                                                    [weak, parameters, attempt, generation] {
                                                        auto s = weak.lock();
                                                        // Tested again when the timer fires, because the
                                                        // page may have been closed during the wait. The
                                                        // retry is then dropped without a call to the
                                                        // delegate.
                                                        if (s && generation == s->submitGeneration_)
                                                            s->submitToQuestionService(parameters, attempt + 1);
                                                    }));
        });
}

// ---- Interactions ----

std::shared_ptr<QVTDocumentInteractionView> QVTDocumentVM::interactionView(std::uint64_t slot) {
    // Returns the page of a slot and builds it on first use. The slot picks the member that caches
    // the page, while kind is what the factory is asked for; the two can differ only for slot 1.
    std::shared_ptr<QVTDocumentInteractionView>* field = nullptr;
    std::uint64_t kind = slot;
    switch (slot) {
        // Slot 1 is built as kind 1 for an online read and as kind 3 otherwise. The choice is made
        // at creation, so redPacketStringType_ has to be set before the page is first requested.
        case 1: field = &interactionView_; kind = redPacketStringType_ == "onlineRead" ? 1 : 3; break;
        case 3: field = &newInteractionView_; break;
        case 4: field = &classInInteractionView_; break;
        case 5: field = &randomRollStudentInteractionView_; break;
        default: return nullptr;
    }
    // A cached page is returned before the interactionType_ test below, so it can still be reached
    // after the type has gone back to 0.
    if (*field) return *field;
    // Slots 4 and 5 are built only while an interaction is on. Starters therefore set
    // interactionType_ first, and a stray stop does not create a page merely to end it.
    if ((slot == 4 || slot == 5) && interactionType_ == 0) return nullptr;
    if (!services_.factory) return nullptr;
    *field = services_.factory->makeInteractionView(kind);
    // The slot stays empty when the factory gives nothing, so the next request tries again.
    if (!*field) return nullptr;
    (*field)->delegate = std::static_pointer_cast<QVTDocumentInteractionViewDelegate>(shared_from_this());
    if (slot == 4) (*field)->setCanMoved(false);
    if (slot == 5) (*field)->setCanMoved(true);
    return *field;
}

// May create the page. Use existingInteractionPage to look without that side effect.
std::shared_ptr<QVTDocumentInteractionView> QVTDocumentVM::interactionPage(std::uint64_t kind) {
    QVT_ASSERT_MAIN_QUEUE();
    return interactionView(kind);
}

// Pure lookup: gives null for a page that has not been built and for an unknown kind.
std::shared_ptr<QVTDocumentInteractionView> QVTDocumentVM::existingInteractionPage(std::uint64_t kind) const {
    switch (kind) {
        case 1: return interactionView_;
        case 3: return newInteractionView_;
        case 4: return classInInteractionView_;
        case 5: return randomRollStudentInteractionView_;
        default: return nullptr;
    }
}

std::shared_ptr<UIView> QVTDocumentVM::questionBankView() const {
    return questionBank_ ? questionBank_->view() : nullptr;
}

void QVTDocumentVM::classInRedPacketMessage(const QVTRedPacketMessage& message) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!message.command) return;
    const auto& c = *message.command;
    const QVTRedPacketArgs args = c.args.value_or(QVTRedPacketArgs{});
    if (c.cmd == "stop") {
        // Asked for before the type is cleared. When no page exists and the type is already 0,
        // interactionView gives null and nothing is built.
        if (auto view = interactionView(4)) view->endInteraction();
        interactionType_ = 0;
    } else if (c.cmd == "start") {
        std::uint64_t score = 0;
        std::uint64_t own = 0;
        const std::string& uid = user_.uid();
        // At most 19 digits are accepted. The largest such number, 9999999999999999999, is below
        // the 64-bit unsigned maximum of 18446744073709551615, so stoull cannot throw here. An id
        // such as "a12" is not numeric and matches no option.
        const bool numeric = !uid.empty() && uid.find_first_not_of("0123456789") == std::string::npos && uid.size() < 20;
        if (numeric) own = std::stoull(uid);
        // The loop does not stop at a match, so if the student is listed twice the later entry
        // sets the score.
        for (const auto& o : args.option)
            if (numeric && o.studentId == own) {
                score = o.score;
                QVT_LOG_INFO(logger_, "自己的红包积分 :{}", score);
            }
        // A score on the message itself outranks the student's own option. With an option of 5 and
        // a message score of 8 the page gets 8; with a message score of 0 it gets 5; with neither
        // it gets 0.
        if (args.score != 0) score = args.score;
        // Has to come before interactionView(4), which refuses to build the page while the type is
        // 0.
        interactionType_ = 4;
        if (auto view = interactionView(4)) {
            view->startNewInteraction();
            classInParameters_ = {{"type", args.type}, {"cover", args.cover}, {"point", score},
                                  {"interactionId", args.interactionId}};
            QVT_LOG_INFO(logger_, "自己的红包积分参数 param: {}", boost::json::serialize(classInParameters_));
            view->startNormalRedPacketWithInteractionParameters(classInParameters_);
        }
    } else if (c.cmd == "award") {
        // An award goes straight to the delegate and touches neither the page nor
        // interactionType_.
        if (auto d = interactionDelegate_.lock())
            d->documentRedPacketAward({{"userId", args.studentId}, {"rcnt", args.rcnt}});
    }
}

// Uses the same page slot as the live red packet, but the playback calls for start and end. The
// page gets only the recorded id, as "uuid", or null when the action has none.
void QVTDocumentVM::playBackRedPackgeWithMessage(const boost::json::object& action) {
    const std::string cmd = textOf(action.if_contains("cmd"));
    const auto* id = action.if_contains("id");
    if (cmd == "start") {
        interactionType_ = 4;
        if (auto view = interactionView(4)) {
            view->startNewPlayBackInteraction();
            classInParameters_ = {{"uuid", id ? *id : boost::json::value()}};
            view->startNormalRedPacketWithInteractionParameters(classInParameters_);
        }
    } else if (cmd == "stop") {
        if (auto view = interactionView(4)) view->playbackEndInteraction(id ? *id : boost::json::value());
        interactionType_ = 0;
    }
}

void QVTDocumentVM::onReceiveCommonRedEnvelopeStartMessage(const QVTCommonRedEnvelopeStartMessage& message) {
    QVT_ASSERT_MAIN_QUEUE();
    auto event = [&](const char* subopt) {
        report(report::interaction("redpk_interaction", message.mode ? message.mode : 1, subopt,
                                   unsignedOf(message.args.if_contains("interactionId")),
                                   message.args.empty() ? "" : boost::json::serialize(message.args)));
    };
    if (message.command == "startRP") {
        // Closing acts on the previous value of redPacketStringType_, so it must run before the
        // new value is set. Otherwise a running online read would be closed as if it were a red
        // envelope, and its oral evaluation would not be ended.
        closeInteractionView();
        redPacketStringType_ = "redEnvelopeStart";
        // Stored after the close, which clears this field. redPacketStartClick needs it to build
        // the reply to the teacher.
        interactionRedEnvelopeStartMessage_ = message;
        if (auto view = interactionView(3)) view->startNormalRedPacketWithInteractionParameters(message.message);
        if (auto d = interactionDelegate_.lock()) d->newInteractionDidLoad();
        event("recv_start");
    } else if (message.command == "closeRP") {
        closeInteractionView();
        event("recv_close");
    }
}

// redPacketStringType_ decides which page is closed. Both branches end the page but keep the
// pointer; the online read page is released later, in interactionEnd.
void QVTDocumentVM::closeInteractionView() {
    if (redPacketStringType_ == "onlineRead") {
        if (interactionView_) {
            interactionView_->endEvaluateOral();
            interactionView_->endInteraction();
        }
        publishAudioDelegate(false);
        return;
    }
    // The delegate is told before the page ends, and also when there is no page. Clearing the
    // message next means that a later click on the red envelope is refused.
    if (auto d = interactionDelegate_.lock()) d->newInteractionWillRemove();
    interactionRedEnvelopeStartMessage_.reset();
    if (newInteractionView_) newInteractionView_->endInteraction();
}

void QVTDocumentVM::publishAudioDelegate(bool on) {
    // No interaction page takes recorded audio: nothing is ever published to receive it, so the
    // audio thread never reaches a page the main thread may drop. Stopping is still announced.
    if (!on && messageCenter_) messageCenter_->liveStreamAudioDataDelegateSubject().sendNext(nullptr);
}

void QVTDocumentVM::randomRollCallMessage(const QVTRandomRollCallMessage& message) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!message.command) return;
    const auto& c = *message.command;
    // Shared by "show" and "start". The type is set first because interactionView(5) builds no
    // page while it is 0.
    auto show = [this] {
        interactionType_ = 5;
        if (auto view = interactionView(5)) view->startNewInteractionWithUrlString(randomRollCall());
        if (auto d = interactionDelegate_.lock()) d->randomRollStudentInteractionCloseHighLight();
    };
    if (c.cmd == "show") {
        show();
    } else if (c.cmd == "start") {
        boost::json::array students;
        for (const auto& s : c.studentlist) {
            // A student that cannot be written becomes null instead of being skipped, so the list
            // keeps its length and order: with the second of three failing, the page gets the
            // first, null and the third.
            auto written = writeRecord(s);
            students.push_back(written ? boost::json::value(*written) : boost::json::value());
        }
        boost::json::object parameters{{"rollcallId", c.rollcallid}, {"studentList", std::move(students)},
                                       {"currentStudentId", user_.uid()}};
        // Opens the page before the parameters are handed over. The member is tested afterwards
        // because the factory may have given no page.
        show();
        if (randomRollStudentInteractionView_)
            randomRollStudentInteractionView_->startNormalRedPacketWithInteractionParameters(parameters);
    } else if (c.cmd == "close") {
        // The page is not ended here; the delegate is told to remove it, with the flag saying that
        // the teacher closed it.
        if (auto d = interactionDelegate_.lock()) d->randomRollStudentInteractionRemoveForTeacher(true);
        interactionType_ = 0;
    }
}

void QVTDocumentVM::onlineReadWithMessage(const QVTLROnlineReadMessage& message) {
    QVT_ASSERT_MAIN_QUEUE();
    if (message.command == "start") {
        // A new read cancels the timer of the previous one, which would otherwise close the new
        // read too early.
        if (onlineReadTimer_) clock_->cancel(*onlineReadTimer_);
        // Set before interactionView(1), which reads it to choose the kind of page to build.
        // closeInteractionView and interactionEnd test it later as well.
        redPacketStringType_ = "onlineRead";
        // Kept because the evaluation cannot begin yet: interactionLoadingSuccess passes the
        // message on once the page has loaded.
        interactionOnlineReadMessage_ = message;
        if (auto view = interactionView(1)) view->startInteraction();
        std::weak_ptr<QVTDocumentVM> weak = weak_from_this();
        // Closes the read after kOnlineReadDuration if nothing else has. The weak pointer keeps
        // the timer from extending the life of the view model, and the handle is cleared first
        // because a timer that has fired needs no cancelling.
        onlineReadTimer_ = clock_->schedule(clock_->now() + kOnlineReadDuration, mainExecutor_, [weak] {
            if (auto self = weak.lock()) {
                self->onlineReadTimer_.reset();
                self->closeInteractionView();
            }
        });
    } else if (message.command == "end") {
        closeInteractionView();
    }
}

void QVTDocumentVM::interactionLoadingSuccess(QVTDocumentInteractionView& view) {
    QVT_ASSERT_MAIN_QUEUE();
    auto d = interactionDelegate_.lock();
    // The page that loaded decides what is announced, not whichever interaction was started last.
    if (&view == classInInteractionView_.get()) {
        if (d) d->classInteractionDidLoad();
    } else if (&view == randomRollStudentInteractionView_.get()) {
        if (d) d->randomRollStudentInteractionDidLoad();
    } else if (&view == interactionView_.get() && redPacketStringType_ == "onlineRead") {
        // Second half of the online read start: the page is loaded now, so the message saved by
        // onlineReadWithMessage can be given to it.
        if (interactionOnlineReadMessage_) view.startEvaluateOralWithInteractionParameters(interactionOnlineReadMessage_->message);
        if (d) d->interactionDidLoad();
    } else if (&view == newInteractionView_.get() || &view == interactionView_.get()) {
        // Also reached by the slot 1 page when the current type is not "onlineRead".
        if (d) d->newInteractionWillDidLoad();
    }
}

// An ended online read page is released, so the next start builds a fresh one. A red envelope page
// stays cached and only its start message is forgotten.
void QVTDocumentVM::interactionEnd(QVTDocumentInteractionView& view) {
    auto d = interactionDelegate_.lock();
    if (&view == interactionView_.get() && redPacketStringType_ == "onlineRead") {
        if (d) d->interactionWillRemove();
        // This may drop the last reference to the page that is calling, so view must not be used
        // after this line.
        interactionView_.reset();
        interactionOnlineReadMessage_.reset();
    } else if (&view == newInteractionView_.get()) {
        if (d) d->newInteractionWillRemove();
        interactionRedEnvelopeStartMessage_.reset();
    }
}

void QVTDocumentVM::redPacketStartClick(QVTDocumentInteractionView& view, const std::string& name,
                                        const boost::json::object& commandModel) {
    QVT_ASSERT_MAIN_QUEUE();
    // Only a "redPacket" click from the current slot 3 page is answered; everything else is
    // ignored without a log entry.
    if (name != "redPacket" || &view != newInteractionView_.get()) return;
    auto teacher = teacherId();
    // The reply needs a channel, a recipient and the start message it answers. After
    // closeInteractionView the start message is gone, so a late click ends here.
    if (!messageCenter_ || !teacher || !interactionRedEnvelopeStartMessage_) {
        QVT_LOG_WARN(logger_, "QVTDocumentVM redPacketStartClick: no center, teacher or red envelope");
        return;
    }
    // The page may nest its values under "args" or put them at the top level. {"args": {"score":
    // 5}} and {"score": 5} both yield a score of 5, and an "args" that is no object is treated as
    // absent.
    const auto* argsValue = commandModel.if_contains("args");
    const boost::json::object args = argsValue && argsValue->is_object() ? argsValue->as_object() : commandModel;
    // Turns a missing key into null, which put then leaves out of the report.
    auto take = [&](const char* key) -> boost::json::value {
        const auto* v = args.if_contains(key);
        return v ? *v : boost::json::value(nullptr);
    };
    // Entries without a value are left out.
    boost::json::object reportArgs;
    auto put = [&](const char* key, boost::json::value v) {
        if (!v.is_null()) reportArgs[key] = std::move(v);
    };
    put("interactionId", take("interactionId"));
    put("type", take("type"));
    put("studentId", boost::json::value(user_.uid()));
    put("userName", boost::json::value(user_.name()));
    put("userImg", boost::json::value(user_.avatar()));
    put("userTime", take("userTime"));
    put("score", take("score"));
    const auto& start = *interactionRedEnvelopeStartMessage_;
    auto message = QVTCommonRedEnvelopeSendMessage::reportForStart(start, *teacher, reportArgs);
    messageCenter_->sendCommonRedEnvelopeMessage(message, *teacher, nullptr);
    this->report(report::interaction("redpk_interaction", start.mode ? start.mode : 1, "send_report",
                                     unsignedOf(reportArgs.if_contains("interactionId")), boost::json::serialize(reportArgs)));
}

boost::json::object QVTDocumentVM::sendInteractionInfoWithParam(QVTDocumentInteractionView&,
                                                                const boost::json::object& parameters) {
    // Missing keys come back as null and, unlike in redPacketStartClick, stay in the result, so
    // the page finds each key present.
    auto take = [&](const char* key) -> boost::json::value {
        const auto* v = parameters.if_contains(key);
        return v ? *v : boost::json::value(nullptr);
    };
    // An unknown teacher is given as an empty string; the page still gets its answer.
    const std::string teacher = teacherId().value_or("");
    // Page script gets no bearer token; what needs one goes through the native side.
    if (info_.roomStatus() == 3) {
        // Room status 3 has its own set of fields: the recording's uuid in place of the red packet
        // values, and a category computed the way handleAnswerMessage computes classType.
        return {{"lessonId", info_.roomID()},
                {"insId", info_.innerInstId()},
                {"category", QVTLiveCoreUtils::classModeTransformFromRoomType(
                                 info_.roomType(), featureConfig_ && featureConfig_->isCodeClass())},
                {"teacherId", teacher},
                {"uuid", take("uuid")},
                {"avatar", user_.avatar()},
                {"studentName", user_.name()}};
    }
    // Stays 0 when stoll throws, that is, for an id that does not start with a number or is out of
    // range. "abc" gives 0, while "12ab" gives 12 because parsing stops at the first non-digit.
    std::int64_t studentId = 0;
    try {
        studentId = std::stoll(user_.uid());
    } catch (...) {
    }
    return {{"lessonId", info_.roomID()},
            {"category", QVTLiveCoreUtils::stringClassTypeWithQVTClassType(info_.roomType())},
            {"teacherId", teacher},
            {"insId", info_.innerInstId()},
            {"studentId", studentId},
            {"type", take("type")},
            {"cover", take("cover")},
            {"point", take("point")},
            {"interactionId", take("interactionId")},
            {"studentName", user_.name()},
            {"avatar", user_.avatar()},
            {"cv", QVTLiveCoreUtils::getSDKVersion()}};
}

// Only passes the close request on. Types other than 4 and 5 are ignored, and neither the cached
// page nor interactionType_ changes here.
void QVTDocumentVM::interactionCloseWithType(QVTDocumentInteractionView&, std::uint64_t type, bool isTeacher) {
    auto d = interactionDelegate_.lock();
    if (!d) return;
    if (type == 5) d->randomRollStudentInteractionRemoveForTeacher(isTeacher);
    else if (type == 4) d->classInteractionRemove();
}

void QVTDocumentVM::sendRandomRollCallStudentEndWithStuId(QVTDocumentInteractionView&, const boost::json::value& studentId) {
    if (auto d = interactionDelegate_.lock()) d->randomRollStudentInteractionScrollToUser(studentId);
}

void QVTDocumentVM::requestLargeClassScore(QVTDocumentInteractionView&) {
    if (auto d = interactionDelegate_.lock()) d->requestLargeClassScore();
}

}  // namespace qvt
