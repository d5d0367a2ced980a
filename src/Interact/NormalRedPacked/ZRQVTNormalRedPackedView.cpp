/*
 * Runs one red packet on a web page and reports the student's tap. A start command registers the
 * script handlers, is parsed into normalRedPacketModel_ and, if the student is in the diamond
 * list, is sent on to the page. The page answers with script messages: a tap is timed against
 * interactionStartTime_, given to the delegate and, in mode 1, uploaded; a close notice goes to
 * the delegate alone. tapAccepted_ lets one tap through per start. Tapping and recording both need
 * the stored command, so they do nothing useful before a start.
 */
#include "Interact/NormalRedPacked/ZRQVTNormalRedPackedView.h"

#include "Base/Core/StringUtils.h"
#include "CourseWareSDK/QVTCouerseWareWKWebviewMessageHandler.h"
#include "CourseWareSDK/WebCourseWare/QVTWebCourseWare.h"
#include "Interact/InteractBase/ZRQVTInteractLog.h"
#include "Platform/Runtime/Clock.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace qvt {

namespace {

// These names serve registration, removal and dispatch alike, and have to match the ones the page
// posts to.
constexpr const char* kStartClick = "startClick";
constexpr const char* kCloseNotify = "closeNotify";

}  // namespace

// Covers a view destroyed without endInteraction, which removes the same two handlers.
ZRQVTNormalRedPackedView::~ZRQVTNormalRedPackedView() {
    configuration().userContentController->removeScriptMessageHandlerForName(kStartClick);
    configuration().userContentController->removeScriptMessageHandlerForName(kCloseNotify);
}

void ZRQVTNormalRedPackedView::configurationMethedName(WKWebViewConfiguration& configuration) {
    auto& controller = *configuration.userContentController;
    const auto names = controller.scriptMessageHandlerNames();
    // The handler gets only a weak pointer, so registering it does not hand the controller an
    // owning reference to the view. shared_from_this needs a view already owned by a shared_ptr,
    // which rules out a call from a constructor.
    auto self = std::weak_ptr<WKScriptMessageHandler>(std::static_pointer_cast<ZRQVTNormalRedPackedView>(shared_from_this()));
    // Registering a name twice is refused by the engine: each name once.
    for (const char* name : {kStartClick, kCloseNotify})
        if (std::find(names.begin(), names.end(), name) == names.end())
            controller.addScriptMessageHandler(std::make_shared<QVTCouerseWareWKWebviewMessageHandler>(self), name);
}

void ZRQVTNormalRedPackedView::startNewInteraction() {
    // An env of 4 or more falls back to the first host: 2 picks entry 2, 7 picks entry 0.
    const std::string url = settings().redPackedInteractH5Host[env() < 4 ? env() : 0];
    if (!QVTCourseWareIsUsableURL(url)) {
        QVT_LOG_INFO(interactLog(), "urlString is nil");
        return;
    }
    loadPage(url);
}

// Uses the local time zone, as pleaseInsertStarTimeo does when it reads the text back. Fractions
// of a second are lost here, so elapsed times come out in whole seconds.
std::string ZRQVTNormalRedPackedView::getCurrentTime() {
    const std::time_t now = static_cast<std::time_t>(unixTime());
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

std::int64_t ZRQVTNormalRedPackedView::pleaseInsertStarTimeo(const std::string& start, const std::string& end) {
    auto parse = [](const std::string& text, std::time_t& out) {
        std::tm parts{};
        if (!strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &parts)) return false;
        // Lets mktime work out whether daylight saving applies. The zero from the initialiser
        // would declare standard time and shift summer times by an hour.
        parts.tm_isdst = -1;
        out = std::mktime(&parts);
        return out != static_cast<std::time_t>(-1);
    };
    std::time_t a = 0, b = 0;
    // An end before the start gives a negative result; 10:00:58 to 10:01:03 on the same day gives
    // 5.
    if (!parse(start, a) || !parse(end, b)) return 0;
    return static_cast<std::int64_t>(std::difftime(b, a));
}

// The page receives a string holding JSON, not an object, because the command is serialized before
// it is quoted for the script. done may be empty; it gets true when the evaluation reports no
// error, and the script's own result is dropped.
void ZRQVTNormalRedPackedView::runCommand(const boost::json::object& command, std::function<void(bool)> done) {
    // The command text goes in as one JSON string literal: data only.
    const std::string script = "Hybird.JSBridge(" + QVTScriptJSON(boost::json::value(serializeParameters(command, false))) + ")";
    interactionWebView()->evaluateJavaScript(script, [done = std::move(done)](std::optional<boost::json::value>,
                                                                              std::optional<NSError> error) {
        if (done) done(!error);
    });
}

void ZRQVTNormalRedPackedView::startNormalRedPacketWithInteractionParameters(const boost::json::object& dictionary) {
    configurationMethedName(configuration());
    ZRQVTCommandModel command = ZRQVTCommandModel::initWithDictionary(dictionary);
    // Reached only when "args" is an explicit null. The previous command and its tap state then
    // stay as they were.
    if (!command.args) return;
    tapAccepted_ = false;
    boost::json::object data{{"interactionName", "redPacket"}};
    if (command.args->toast) data["specialTitle"] = *command.args->toast;
    if (!name().empty()) data["studentName"] = name();
    if (!avatar().empty()) data["studentAvatarUrl"] = avatar();
    if (command.args->studentDiamondList) {
        for (const auto& entry : *command.args->studentDiamondList) {
            QVT_LOG_INFO(interactLog(), "studentidfor循环{}", entry.studentId.value_or(""));
            // Entries without an id are skipped before the comparison, so they cannot match and
            // the empty optional is not read.
            if (!entry.studentId || *entry.studentId != studentId()) continue;
            QVT_LOG_INFO(interactLog(), "studentid===={}", *entry.studentId);
            data["diamondNum"] = entry.diamond;
            // The student's own share replaces the score that came with the command, so the
            // delegate and the record report it. With entries A:5 and B:8, student B gets
            // diamondNum 8 and score 8.
            command.args->score = entry.diamond;
            interactionStartTime_ = getCurrentTime();
            runCommand(boost::json::object{{"cmd", "startInteraction"}, {"data", data}}, [](bool ok) {
                if (ok) QVT_LOG_INFO(interactLog(), "开始通用红包");
            });
            // The first match wins; a duplicate entry would start the packet on the page a second
            // time.
            break;
        }
    }
    // Moved only after the loop, which reads the list inside command. The command is stored even
    // when the student is not listed and the page was told nothing.
    normalRedPacketModel_ = std::move(command);
}

// Only tells the page to stop; the handlers and the stored command stay in place.
void ZRQVTNormalRedPackedView::endNormalRedPacket() {
    runCommand(boost::json::object{{"cmd", "stopInteraction"}, {"data", {{"interactionName", "redPacket"}}}}, [](bool ok) {
        if (ok) QVT_LOG_INFO(interactLog(), "结束通用红包");
    });
}

// After the removal the page's messages no longer reach this view. The next start registers both
// names again through configurationMethedName.
void ZRQVTNormalRedPackedView::endInteraction() {
    endNormalRedPacket();
    configuration().userContentController->removeScriptMessageHandlerForName(kStartClick);
    configuration().userContentController->removeScriptMessageHandlerForName(kCloseNotify);
}

void ZRQVTNormalRedPackedView::userContentControllerDidReceiveScriptMessage(WKUserContentController&,
                                                                            const WKScriptMessage& message) {
    if (!isAllowedFrame(message.frameInfo)) return;
    // Holds the view until the method returns, since a delegate callback may release the last
    // outside reference.
    auto keep = shared_from_this();
    if (message.name == kStartClick) {
        tapped(message);
    } else if (message.name == kCloseNotify) {
        QVT_LOG_INFO(interactLog(), "结束通用红包");
        if (auto d = delegate()) d->interactionEnd(*this, std::nullopt);
    }
}

void ZRQVTNormalRedPackedView::tapped(const WKScriptMessage& message) {
    if (!normalRedPacketModel_ || !normalRedPacketModel_->args) return;
    if (tapAccepted_) {
        QVT_LOG_INFO(interactLog(), "红包已经点击过");
        return;
    }
    // Set before the delegate is called, so a tap arriving during that call is already refused.
    tapAccepted_ = true;
    std::optional<std::string> interactionName;
    if (message.body.is_object()) {
        const auto& body = message.body.get_object();
        auto it = body.find("interactionName");
        if (it != body.end()) interactionName = ZRQVTTextValue(&it->value());
    }
    interactionClickTime_ = getCurrentTime();
    // Without a start time the tap counts as 0 seconds.
    normalRedPacketModel_->args->userTime =
        interactionStartTime_ ? pleaseInsertStarTimeo(*interactionStartTime_, *interactionClickTime_) : 0;
    QVT_LOG_INFO(interactLog(), "红包time========{}", normalRedPacketModel_->args->userTime);
    if (auto d = delegate()) d->redPacketStartClick(*this, interactionName, *normalRedPacketModel_);
    // The model is tested again because delegate code has run in between. In modes other than 1
    // the tap goes no further than the delegate.
    if (normalRedPacketModel_ && normalRedPacketModel_->mode == 1) upLoadMessageWithData(interactionName);
}

// Gives an empty object when there is no command with args. The measured userTime is not part of
// the record; it travels only in the model passed to the delegate.
boost::json::object ZRQVTNormalRedPackedView::interactionRecord() const {
    boost::json::object record;
    if (!normalRedPacketModel_ || !normalRedPacketModel_->args) return record;
    const auto& args = *normalRedPacketModel_->args;
    const std::string type = args.type.value_or("");
    record["course_type"] = "1";
    // "avg" maps to 5 and "random" to 4; any other type, or none, maps to 3.
    record["type"] = type == "avg" ? 5 : type == "random" ? 4 : 3;
    record["interaction_id"] = args.interactionId;
    // Wrapped as a JSON value so that the tolerant reader can convert it: "1024" becomes 1024, and
    // an id without leading digits becomes 0. The answer part below keeps the id as text.
    const boost::json::value uid(studentId());
    record["student_id"] = ZRQVTIntegerValue(&uid);
    if (!name().empty()) record["student_name"] = name();
    boost::json::object answerArgs{{"interactionId", args.interactionId}};
    if (args.type) answerArgs["type"] = *args.type;
    if (!studentId().empty()) answerArgs["studentId"] = studentId();
    if (!name().empty()) answerArgs["userName"] = name();
    if (!avatar().empty()) answerArgs["userImg"] = avatar();
    answerArgs["score"] = args.score;
    boost::json::object answer{{"cmd", "reportRP"}};
    if (!teacherId().empty()) answer["targetid"] = teacherId();
    answer["args"] = std::move(answerArgs);
    record["answer"] = std::move(answer);
    return record;
}

// Without an upload manager nothing is sent. The interaction name is ignored, and an empty token
// leaves the Authorization header out. The callback captures nothing, so it does not depend on the
// view still being alive.
void ZRQVTNormalRedPackedView::upLoadMessageWithData(const std::optional<std::string>&) {
    auto uploader = settings().uploadManager;
    if (!uploader) return;
    std::map<std::string, std::string> headers;
    if (!userInfo().token().empty()) headers["Authorization"] = userInfo().token();
    uploader->uploadWithDict(
        interactionRecord(), headers,
        [](Result<void> accepted) {
            // A refusal logs bare; a transport failure names its code.
            if (accepted) {
                QVT_LOG_INFO(interactLog(), "{}", "上报成功===");
            } else if (accepted.error()->domain() == ZRQVTInteractionCodeErrorDomain) {
                QVT_LOG_INFO(interactLog(), "{}", "上报失败===");
            } else {
                QVT_LOG_INFO(interactLog(), "上报失败=== {}", accepted.error()->code());
            }
        });
}

}  // namespace qvt
