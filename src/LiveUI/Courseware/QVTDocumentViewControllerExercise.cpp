// The exercise windows: the service check before a start, the large window over a dimmed cover and
// the mini window over the courseware, and the pages' requests through the exercise web views.

#include "LiveUI/Courseware/QVTDocumentViewController.h"
#include "Platform/Reactive/Signal.h"
#include "Platform/UIKit/UIWindow.h"

#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "Platform/Foundation/Bundle.h"
#include "LiveUI/Context/Network/QVTMultipartUploader.h"
#include "LiveUI/Context/Network/QVTNetworkService.h"
#include "LiveUI/Courseware/Exercise/QVTExerciseBridge.h"
#include "Base/HTTP/HTTPTypes.h"
#include "Base/HTTP/QVTHTTPService.h"
#include "LiveUI/Toolkit/Alert/QVTAlertController.h"
#include "LiveUI/Toolkit/Category/QVTUIKitCategory.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/WebKit/WKWebView.h"

#include <boost/json/parse.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace qvt {

namespace {

// Uses the error_code form of parse, so malformed text yields nullopt instead of an exception.
// Valid JSON that is not an object, such as [1], is refused as well, so callers can look up keys
// without checking the kind first.
std::optional<boost::json::object> exerciseCommand(const std::string& strcmd) {
    boost::system::error_code ec;
    auto parsed = boost::json::parse(strcmd, ec);
    if (ec || !parsed.is_object()) return std::nullopt;
    return std::move(parsed.get_object());
}

// Ids may come as strings or as whole numbers, and both give the same text: 42 and "42" each
// become "42". A missing key, null, boolean, fraction, array or object gives an empty string,
// which the callers treat as blank.
std::string textOf(const boost::json::object& object, const char* key) {
    const auto* value = object.if_contains(key);
    if (!value) return {};
    if (value->is_string()) return std::string(value->get_string());
    if (value->is_int64()) return std::to_string(value->get_int64());
    // Boost.JSON stores a whole number as int64 when it fits, so this branch sees just those above
    // 9223372036854775807.
    if (value->is_uint64()) return std::to_string(value->get_uint64());
    return {};
}

// Takes a pointer so that the result of if_contains can be passed straight in, with null meaning
// the key is absent. Fractions are cut towards zero, so 200.9 gives 200, and the string "200"
// gives 200 too.
std::optional<std::int64_t> integerOf(const boost::json::value* value) {
    if (!value) return std::nullopt;
    if (value->is_int64()) return value->get_int64();
    if (value->is_uint64()) return static_cast<std::int64_t>(value->get_uint64());
    if (value->is_double()) return static_cast<std::int64_t>(value->get_double());
    if (value->is_string()) {
        try {
            // stoll throws invalid_argument for text without a leading number and out_of_range for
            // one too large. Both end as nullopt, so a bad reply cannot throw into the network
            // callback.
            return std::stoll(std::string(value->get_string()));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// What the homework check answered: none unless status 200 with both times.
struct HomeworkState {
    // True only once the deadline lies strictly before the server's time: with a deadline of 1000,
    // a time of 1000 is still open and 1001 is over.
    bool over = false;
    bool answered = false;
};
// Both times are taken from the reply, the deadline from data and the present from meta, so a
// wrong device clock does not affect the outcome. They are compared as they stand, without unit
// conversion.
std::optional<HomeworkState> homeworkState(const boost::json::object& reply) {
    const auto status = integerOf(reply.if_contains("status_code"));
    if (!status || *status != 200) return std::nullopt;
    const auto* data = reply.if_contains("data");
    const auto* meta = reply.if_contains("meta");
    if (!data || !data->is_object() || !meta || !meta->is_object()) return std::nullopt;
    const auto deadline = integerOf(data->get_object().if_contains("deadline_timestamp"));
    const auto now = integerOf(meta->get_object().if_contains("timestamp"));
    if (!deadline || !now) return std::nullopt;
    HomeworkState state;
    state.over = *deadline < *now;
    // The history is optional: when it is absent, not an array or empty, the homework counts as
    // unanswered and the rest of the state still holds.
    const auto* history = data->get_object().if_contains("answer_history");
    state.answered = history && history->is_array() && !history->get_array().empty();
    return state;
}

}  // namespace

// ---- Windows ----

const std::shared_ptr<QVTWebView>& QVTDocumentViewController::exercisesWebView() {
    // Built on the first call, so the getter does not return null. Code that must not create a
    // window just by asking about it tests the field exercisesWebView_ instead.
    if (!exercisesWebView_) {
        exercisesWebView_ = std::make_shared<QVTWebView>(context_);
        // The pane owns the web view through a shared_ptr, so the way back is weak; a strong
        // pointer here would keep both alive for good.
        exercisesWebView_->delegate = std::weak_ptr<QVTWebViewDelegate>(self());
        exercisesWebView_->layer()->setCornerRadius(8);
        exercisesWebView_->setClipsToBounds(true);
    }
    return exercisesWebView_;
}

// Lazily built like the large window. Closing a window merely takes it out of its superview, so
// the same object, with what it last loaded, is used again at the next start.
const std::shared_ptr<QVTWebView>& QVTDocumentViewController::exercisesMiniWebView() {
    if (!exercisesMiniWebView_) {
        exercisesMiniWebView_ = std::make_shared<QVTWebView>(context_);
        exercisesMiniWebView_->delegate = std::weak_ptr<QVTWebViewDelegate>(self());
        exercisesMiniWebView_->layer()->setCornerRadius(8);
        exercisesMiniWebView_->setClipsToBounds(true);
    }
    return exercisesMiniWebView_;
}

// A view handed in is wired to this pane's delegate methods but keeps its own corner and clipping
// settings. Null is accepted: the next call of the getter then builds a fresh view.
void QVTDocumentViewController::setExercisesWebView(std::shared_ptr<QVTWebView> view) {
    exercisesWebView_ = std::move(view);
    if (exercisesWebView_) exercisesWebView_->delegate = std::weak_ptr<QVTWebViewDelegate>(self());
}

void QVTDocumentViewController::setExercisesMiniWebView(std::shared_ptr<QVTWebView> view) {
    exercisesMiniWebView_ = std::move(view);
    if (exercisesMiniWebView_) exercisesMiniWebView_->delegate = std::weak_ptr<QVTWebViewDelegate>(self());
}

// Black at 60 percent opacity. It starts hidden and without a superview; showExercises adds it,
// unhides it and stretches it over the room's top-level view.
const std::shared_ptr<UIView>& QVTDocumentViewController::exercisesCoverView() {
    if (!exercisesCoverView_) {
        exercisesCoverView_ = std::make_shared<UIView>();
        exercisesCoverView_->setBackgroundColor(UIColor::colorWithWhite(0, 0.6));
        exercisesCoverView_->setHidden(true);
    }
    return exercisesCoverView_;
}

// Reads the field rather than the getter, so asking does not create the window. The superview test
// matters because closing removes the view without hiding it. The answer decides which window the
// photo results and failures are sent to.
bool QVTDocumentViewController::miniWindowShown() const {
    return exercisesMiniWebView_ && !exercisesMiniWebView_->isHidden() && exercisesMiniWebView_->superview();
}

// Puts the cover and the large window on the room's top-level view and takes the mini window away.
// Without a top-level view that is itself placed in a hierarchy, it returns before changing
// anything. Repeated calls do no harm, since views already placed are not added again. Size and
// position of the large window are left to webViewRefreshLayout.
void QVTDocumentViewController::showExercises() {
    auto d = delegate.lock();
    auto top = d ? d->roomTopLevelView() : nullptr;
    if (!top || !top->superview()) return;
    if (exercisesMiniWebView_) exercisesMiniWebView_->removeFromSuperview();
    auto cover = exercisesCoverView();
    if (!cover->superview()) top->addSubview(cover);
    cover->setHidden(false);
    // The cover must already be inside top here, because a constraint needs both views in one
    // hierarchy. Remaking drops the constraints of an earlier call, so they do not pile up.
    cover->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(top); });
    auto large = exercisesWebView();
    large->setHidden(false);
    // Added after the cover, which places it above the dimming when both are new.
    if (!large->superview()) top->addSubview(large);
}

// The page is loaded first and the window shown afterwards, so the load goes ahead even when there
// is no top-level view to show it on.
void QVTDocumentViewController::loadExercisesWithUrlString(const std::string& url, const std::string& strcmd) {
    exercisesWebView()->loadURL(url, strcmd);
    webViewRefreshLayout();
}

// Shows the large window and centres it at a size scaled from the screen's shorter side, so
// rotation does not change it. A phone with a shorter side of 375 gets r = 1 and 376 by 351; a pad
// with 1024 gets r = 1024 / 768, about 1.33, and thus 800 by about 747.
void QVTDocumentViewController::webViewRefreshLayout() {
    showExercises();
    auto large = exercisesWebView();
    large->webView()->setBackgroundColor(UIColor::whiteColor());
    large->closeBtn()->setHidden(false);
    auto parent = large->superview();
    // showExercises may have returned early and left the window without a parent; there is then
    // nothing to centre it on.
    if (!parent) return;
    const auto& device = context_->services.device;
    const CGFloat screenHeight = std::min(device.screenSize.width, device.screenSize.height);
    // A screen size of zero falls back to a factor of 1, so the window does not collapse to
    // nothing.
    const CGFloat r = screenHeight > 0 ? screenHeight / (isPad() ? 768.0 : 375.0) : 1.0;
    const CGSize size = isPad() ? CGSize{600 * r, 560 * r} : CGSize{376 * r, 351 * r};
    large->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.center().equalTo(parent);
        make.size().mas_equalTo(size);
    });
}

// Takes away the cover and the large window but leaves the mini window alone, unlike
// webViewDelegateJSExcuteCloseWindow, which removes all three. The callback may be empty, and
// otherwise always hears true.
void QVTDocumentViewController::closeExercisesWithCallBack(const std::function<void(bool)>& callback) {
    if (exercisesCoverView_) exercisesCoverView_->removeFromSuperview();
    if (exercisesWebView_) exercisesWebView_->removeFromSuperview();
    if (callback) callback(true);
}

// ---- Alerts of the exercises ----

void QVTDocumentViewController::presentExerciseAlert(const std::shared_ptr<UIViewController>& alert,
                                                     std::function<void()> completion) {
    // Noted before it is presented so that dismissOwnExerciseAlerts can find it later. The list
    // holds weak pointers and does not keep a closed alert alive.
    exerciseAlerts_.push_back(alert);
    presentViewController(alert, true, std::move(completion));
}

// Leaves out alerts that are destroyed or no longer presented. The result holds strong pointers,
// so the alerts stay alive while the caller dismisses them one after another.
std::vector<std::shared_ptr<UIViewController>> QVTDocumentViewController::ownExerciseAlerts() const {
    std::vector<std::shared_ptr<UIViewController>> out;
    for (const auto& weak : exerciseAlerts_)
        if (auto alert = weak.lock(); alert && alert->presentingViewController()) out.push_back(alert);
    return out;
}

void QVTDocumentViewController::dismissOwnExerciseAlerts() {
    // Only this pane's own exercise questions: a login-elsewhere notice or a queued permission or
    // roll-call alert is not the exercise's to take away.
    for (const auto& alert : ownExerciseAlerts()) alert->dismissViewControllerAnimated(true);
    // What is left are alerts just dismissed or already gone, so the list can start empty again.
    exerciseAlerts_.clear();
}

// "是" closes the large window, "否" just closes the question. The close gets no callback, because
// webViewDelegateCloseWindowWithCallback answers the page itself as soon as the question has been
// put.
void QVTDocumentViewController::askToCloseExercise() {
    auto alert = QVTAlertController::alertControllerWithTitle("", text("liveui_small_practice_title"),
                                                              UIAlertControllerStyle::Alert);
    std::weak_ptr<QVTDocumentViewController> weak = self();
    alert->addAction(UIAlertAction::actionWithTitle(text("是"), UIAlertActionStyle::Default, [weak](UIAlertAction&) {
        if (auto pane = weak.lock()) pane->closeExercisesWithCallBack(nullptr);
    }));
    alert->addAction(UIAlertAction::actionWithTitle(text("否"), UIAlertActionStyle::Cancel));
    presentExerciseAlert(alert, nullptr);
}

// ---- Commands ----

void QVTDocumentViewController::onReceiveWebAlertViewExercisesWithCmd(const std::string& cmd,
                                                                      const std::optional<std::string>& url,
                                                                      const std::string& strcmd) {
    // A missing address becomes an empty string. startExercise turns a blank one away, while the
    // other commands pass it on as it is.
    const std::string page = url.value_or("");
    // Both commands go through the same homework check; cmd travels along because the kind of
    // window is chosen only when the reply arrives.
    if (cmd == "start" || cmd == "miniWindow") {
        startExercise(cmd, page, strcmd);
    } else if (cmd == "teaching") {
        showExercises();
        loadExercisesWithUrlString(page, strcmd);
    } else if (cmd == "correct") {
        // Correcting first reloads and shows the large window, then calls cancelEndExercises on
        // both windows, and loads the result page after kCorrectReloadDelay. The delayed task
        // copies page and strcmd, since the references are gone by then, and holds the pane
        // weakly.
        webViewDelegateEndExercises();
        exercisesWebView()->cancelEndExercises();
        exercisesMiniWebView()->cancelEndExercises();
        std::weak_ptr<QVTDocumentViewController> weak = self();
        schedule(kCorrectReloadDelay, [weak, page, strcmd] {
            if (auto pane = weak.lock()) pane->loadExerciseResult(page, strcmd);
        });
    } else if (cmd == "answerend") {
        // From the mini window the result opens in the large one, and showExercises removes the
        // mini on the way. A large window already on screen is simply reloaded. With neither on
        // screen nothing happens, and no window is created.
        if (miniWindowShown()) loadExerciseResult(page, strcmd);
        else if (exercisesWebView_ && !exercisesWebView_->isHidden() && exercisesWebView_->superview())
            exercisesWebView_->reloadWebView();
    } else if (cmd == "end") {
        webViewDelegateJSExcuteCloseWindow();
    }
}

// Both windows are told because a mini-window start loads the exercise into both. The getters
// build a window that does not exist yet.
void QVTDocumentViewController::onReceiveWebAlertViewExercisesAddTime(std::int64_t seconds) {
    exercisesWebView()->addExtraTime(static_cast<double>(seconds));
    exercisesMiniWebView()->addExtraTime(static_cast<double>(seconds));
}

// Adds the exercise id to the result page's address when the command carries one: an exerciseId of
// 42 adds the query exerciseId=42. If the key is there but its value is blank, or the query cannot
// be added, nothing is loaded. Without the key, or when strcmd is not a JSON object, the address
// is used unchanged.
void QVTDocumentViewController::loadExerciseResult(const std::string& url, const std::string& strcmd) {
    const auto command = exerciseCommand(strcmd);
    if (command && command->contains("exerciseId")) {
        const std::string id = textOf(*command, "exerciseId");
        if (QVTLiveUIUtil::isBlankString(id)) return;
        const auto withId = exercisejs::appendQuery(url, "exerciseId=" + qvt_enCodeURL(id));
        if (!withId) return;
        loadExercisesWithUrlString(*withId, strcmd);
        return;
    }
    loadExercisesWithUrlString(url, strcmd);
}

// Opens an exercise only after the server has said how the homework stands. Over: the page opens
// in the large window, whatever cmd says. Open but already answered: nothing opens. Open and
// unanswered: the window that cmd asks for. An unreadable reply or a failed request opens nothing.
void QVTDocumentViewController::startExercise(const std::string& cmd, const std::string& url, const std::string& strcmd) {
    // Runs before the checks, so an old close question goes away even if this start is then
    // refused.
    dismissOwnExerciseAlerts();
    if (QVTLiveUIUtil::isBlankString(url)) return;
    if (QVTLiveUIUtil::isBlankString(strcmd)) {
        QVT_LOG_INFO(logger_, "strcmd is nil");
        return;
    }
    const auto command = exerciseCommand(strcmd);
    if (!command) {
        QVT_LOG_INFO(logger_, "strcmdDic is nil");
        return;
    }
    const auto& user = context_->currentUserInfo;
    if (!user || QVTLiveUIUtil::isBlankString(user->sassStudentId)) {
        QVT_LOG_INFO(logger_, "sassStudentId is nil");
        return;
    }
    const auto& service = context_->services.networkService;
    if (!service) return;
    // Must come before the request, so that the environment of this class is in force when it goes
    // out. Without class info the service keeps its present setting.
    if (context_->classInfo) service->setEnvType(context_->classInfo->env);
    // The token travels as the Authorization header, never in the address (the service moves it).
    const boost::json::object parameters{{"org_class_id", textOf(*command, "class_id")},
                                         {"assignment_id", textOf(*command, "assignment_id")},
                                         {"student_id", user->sassStudentId.value_or("")},
                                         {"lesson_id", textOf(*command, "lesson_id")},
                                         {"org_lesson_id", textOf(*command, "org_lesson_id")},
                                         {"type", "6"},
                                         {"token", user->token.value_or("")}};
    // The reply can arrive after the pane is gone, hence the weak pointer. The logger is copied on
    // its own so that a failure can be logged without the pane.
    std::weak_ptr<QVTDocumentViewController> weak = self();
    auto logger = logger_;
    service->homeworkDetailWithAnswerWithParameters(
        parameters,
        [weak, cmd, url, strcmd](const boost::json::object& reply) {
            auto pane = weak.lock();
            if (!pane) return;
            const auto state = homeworkState(reply);
            if (!state) return;
            // Dismissed a second time, because the user may have raised a close question while the
            // request was under way.
            pane->dismissOwnExerciseAlerts();
            if (state->over) {
                pane->showExercises();
                pane->loadExercisesWithUrlString(url, strcmd);
                return;
            }
            if (state->answered) return;
            // Kept without the mini window's query, since webViewDelegateRefreshLargeWindow later
            // loads this address into the large window. It is set only for an exercise that is
            // open and unanswered.
            pane->exercisesUrlString_ = url;
            if (cmd == "miniWindow") {
                if (pane->exercisesCoverView_) pane->exercisesCoverView_->removeFromSuperview();
                if (pane->exercisesWebView_) pane->exercisesWebView_->removeFromSuperview();
                auto mini = pane->exercisesMiniWebView();
                auto d = pane->delegate.lock();
                auto top = d ? d->roomTopLevelView() : nullptr;
                // The mini window lies in the room's top-level view, not inside the courseware;
                // the constraints below merely make it follow the courseware's edges.
                if (top && !mini->superview()) top->addSubview(mini);
                if (const auto miniUrl = exercisejs::appendQuery(url, "miniWindow=true&version=1"))
                    mini->loadURL(*miniUrl, strcmd);
                mini->webView()->setBackgroundColor(UIColor::clearColor());
                mini->closeBtn()->setHidden(true);
                // Without a top-level view the mini window has no parent, and constraints to the
                // courseware would have no common hierarchy.
                if (mini->superview()) {
                    auto courseware = pane->coursewareView();
                    mini->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(courseware); });
                }
                // Loads the large window while it stays off screen. Calling loadURL directly
                // matters: loadExercisesWithUrlString would bring up the cover and the large
                // window and remove the mini window just shown.
                pane->exercisesWebView()->loadURL(url, strcmd);
            } else {
                pane->loadExercisesWithUrlString(url, strcmd);
            }
        },
        [logger](const QVTError& error) { QVT_LOG_INFO(logger, "error: {}", error.localizedDescription()); });
}

// ---- The pages' requests ----

void QVTDocumentViewController::webViewDelegateShowToast(const std::string& message) {
    if (const auto& util = context_->services.util) util->showToastWithText(message, view());
}

// Closes cover, large and mini window without asking or checking anything. The objects stay in
// their fields for the next exercise. The "end" command uses this too.
void QVTDocumentViewController::webViewDelegateJSExcuteCloseWindow() {
    if (exercisesCoverView_) exercisesCoverView_->removeFromSuperview();
    if (exercisesWebView_) exercisesWebView_->removeFromSuperview();
    if (exercisesMiniWebView_) exercisesMiniWebView_->removeFromSuperview();
}

// Reloads the large window if it exists, then brings it to the front of the room, which also
// removes the mini window. Besides the page's request, the "correct" command comes through here.
void QVTDocumentViewController::webViewDelegateEndExercises() {
    if (exercisesWebView_) exercisesWebView_->reloadWebView();
    webViewRefreshLayout();
}

// Switches from the mini to the large window, carrying over the mini window's command. Does
// nothing until a start has passed the homework check and stored its address.
void QVTDocumentViewController::webViewDelegateRefreshLargeWindow() {
    if (QVTLiveUIUtil::isBlankString(exercisesUrlString_)) return;
    const std::string strcmd = exercisesMiniWebView_ ? exercisesMiniWebView_->strcmd() : std::string();
    if (exercisesMiniWebView_) exercisesMiniWebView_->removeFromSuperview();
    showExercises();
    loadExercisesWithUrlString(exercisesUrlString_, strcmd);
}

// Decides whether closing needs a question. Blank command: ask at once. Command or user data
// incomplete: close without asking. Otherwise the server is asked, and a question appears only if
// the homework is still open. Each branch calls the callback with true, even when the window
// stays, so true does not mean that it was closed.
void QVTDocumentViewController::webViewDelegateCloseWindowWithCallback(std::function<void(bool)> callback) {
    const std::string strcmd = exercisesWebView()->strcmd();
    if (QVTLiveUIUtil::isBlankString(strcmd)) {
        askToCloseExercise();
        if (callback) callback(true);
        return;
    }
    const auto command = exerciseCommand(strcmd);
    const auto& user = context_->currentUserInfo;
    const auto& service = context_->services.networkService;
    // The order of the tests counts: command and user are checked before they are dereferenced.
    // This is stricter than startExercise, which does not insist on a token or on the ids in the
    // command.
    const bool complete = command && user && !QVTLiveUIUtil::isBlankString(user->sassStudentId) &&
                          !QVTLiveUIUtil::isBlankString(user->token) && service &&
                          !QVTLiveUIUtil::isBlankString(textOf(*command, "class_id")) &&
                          !QVTLiveUIUtil::isBlankString(textOf(*command, "assignment_id")) &&
                          !QVTLiveUIUtil::isBlankString(textOf(*command, "lesson_id")) &&
                          !QVTLiveUIUtil::isBlankString(textOf(*command, "org_lesson_id"));
    if (!complete) {
        closeExercisesWithCallBack(callback);
        return;
    }
    // Reading *command and user here relies on complete having been true above.
    const boost::json::object parameters{{"org_class_id", textOf(*command, "class_id")},
                                         {"assignment_id", textOf(*command, "assignment_id")},
                                         {"student_id", user->sassStudentId.value_or("")},
                                         {"lesson_id", textOf(*command, "lesson_id")},
                                         {"org_lesson_id", textOf(*command, "org_lesson_id")},
                                         {"type", "6"},
                                         {"token", user->token.value_or("")}};
    std::weak_ptr<QVTDocumentViewController> weak = self();
    service->homeworkDetailWithAnswerWithParameters(
        parameters,
        [weak, callback](const boost::json::object& reply) {
            auto pane = weak.lock();
            // The page's callback is still answered when the pane has gone in the meantime.
            if (!pane) {
                if (callback) callback(true);
                return;
            }
            // Read separately because homeworkState gives nullopt both for a status other than 200
            // and for missing times, and the two end differently. Status 500 leaves the window
            // open; status 200 without a deadline closes it; status 200 with deadline 1000 and
            // time 900 asks the user.
            const auto status = integerOf(reply.if_contains("status_code"));
            const auto state = homeworkState(reply);
            if (status && *status == 200 && state && !state->over) {
                pane->askToCloseExercise();
                if (callback) callback(true);
                return;
            }
            if (!status || *status != 200) {
                // Not answered: the window stays, but its close button works again.
                if (callback) callback(true);
                return;
            }
            // Reached with status 200 when the deadline has passed or the times could not be read.
            pane->closeExercisesWithCallBack(callback);
        },
        [weak, callback](const QVTError&) {
            // A failed request closes the window without a question, so a lost connection does not
            // trap the user in the exercise.
            if (auto pane = weak.lock()) pane->closeExercisesWithCallBack(callback);
            else if (callback) callback(true);
        });
}

// Tells the page in use why no photo comes: the mini window if it is shown, otherwise the large
// one, which is built if need be.
void QVTDocumentViewController::answerExercisePage(const std::string& reason) {
    auto window = miniWindowShown() ? exercisesMiniWebView_ : exercisesWebView();
    window->doExercisesFailWithString(reason);
}

void QVTDocumentViewController::webViewDelegateOpenCameraUpload() {
    auto sheet = QVTAlertController::alertControllerWithTitle(text("选择照片"), std::nullopt,
                                                              UIAlertControllerStyle::ActionSheet);
    std::weak_ptr<QVTDocumentViewController> weak = self();
    sheet->addAction(UIAlertAction::actionWithTitle(text("拍照"), UIAlertActionStyle::Default, [weak](UIAlertAction&) {
        if (auto pane = weak.lock()) pane->showCamera();
    }));
    sheet->addAction(UIAlertAction::actionWithTitle(text("从相册选择一张"), UIAlertActionStyle::Default,
                                                    [weak](UIAlertAction&) {
                                                        if (auto pane = weak.lock()) pane->showPhotoLibrary();
                                                    }));
    // Cancelling has to be reported as well, or the page would go on waiting for a photo.
    sheet->addAction(UIAlertAction::actionWithTitle(text("liveui_cancel"), UIAlertActionStyle::Cancel, [weak](UIAlertAction&) {
        if (auto pane = weak.lock()) pane->answerExercisePage("用户取消");
    }));
    if (isPad()) {
        // The pad's sheet points at the strip along the pane's bottom.
        auto& popover = sheet->popoverPresentationController();
        // UIKit needs an anchor for an action sheet on a pad and raises an exception when it is
        // presented without one.
        popover.sourceView = ipadPopSourceView();
        popover.sourceRect = ipadPopSourceView()->bounds();
        popover.permittedArrowDirections = UIPopoverArrowDirectionAny;
    }
    // Goes through the shared alert queue and is not noted in exerciseAlerts_, so a new start does
    // not dismiss this sheet.
    if (const auto& queue = context_->services.alertQueue) queue->presentAlertViewController(self(), sheet, true);
}

// True turns the idle timer off, which keeps the screen from locking during the lesson. It is set
// again one second after a picker or its pop-over has closed.
void QVTDocumentViewController::resetIdleTimerDisabled() { context_->services.application->setIdleTimerDisabled(true); }

void QVTDocumentViewController::pickerClosed(UIImagePickerController& picker) {
    std::weak_ptr<QVTDocumentViewController> weak = self();
    // Runs once the dismissal has finished, so the one-second delay counts from then on.
    auto closed = [weak] {
        if (auto pane = weak.lock())
            pane->schedule(1.0, weakly(pane, &QVTDocumentViewController::resetIdleTimerDisabled));
    };
    // The pad's photo library sits in a pop-over: closing the picker closes it.
    if (popover_ && popover_->contentViewController().get() == &picker) {
        // Moved into a local first: popover_ is already empty while the pop-over closes, and the
        // local keeps the object alive for the call.
        auto popover = std::move(popover_);
        popover->dismissPopoverAnimated(true, closed);
    } else {
        picker.dismissViewControllerAnimated(true, closed);
    }
    // A phone's camera opened in portrait: back to how the interface stands.
    if (!isPad())
        if (const auto& util = context_->services.util)
            util->interfaceOrientation(static_cast<long>(context_->services.application->statusBarOrientation()));
}

// Opens the camera, or tells the page why it cannot, according to the system's permission. The
// open step is shared by the case where permission is already given and the case where the user is
// asked first and answers later, so it holds the pane weakly.
void QVTDocumentViewController::showCamera() {
    std::weak_ptr<QVTDocumentViewController> weak = self();
    const auto open = [weak](bool granted) {
        auto pane = weak.lock();
        if (!pane) return;
        // The page always hears why no photo comes.
        if (!granted) {
            pane->answerExercisePage("没有相机权限");
            return;
        }
        // Permission alone is not enough: a device may have no usable camera, and UIKit raises an
        // exception when an unavailable source type is set.
        if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::Camera)) {
            QVT_LOG_INFO(pane->context_->services.log(), "showCamera Camera open failed!, authorizationState={}",
                         static_cast<long>(pane->context_->services.capturePermission.status(AVMediaType::Video)));
            pane->answerExercisePage("没有相机");
            return;
        }
        auto picker = std::make_shared<UIImagePickerController>();
        picker->setSourceType(UIImagePickerControllerSourceType::Camera);
        picker->setDelegate(std::weak_ptr<UIImagePickerControllerDelegate>(pane));
        // Turned to portrait before the camera is presented; pickerClosed later turns back to the
        // status bar's orientation.
        if (!pane->isPad())
            if (const auto& util = pane->context_->services.util) util->interfaceOrientation(1);
        pane->presentViewController(picker, false);
    };
    switch (context_->services.capturePermission.status(AVMediaType::Video)) {
        case AVAuthorizationStatus::NotDetermined:
            context_->services.capturePermission.request(AVMediaType::Video, open);
            break;
        case AVAuthorizationStatus::Authorized:
            open(true);
            break;
        // iOS does not show its permission prompt again after a refusal, so the alert offers the
        // way to the settings.
        case AVAuthorizationStatus::Denied: {
            // The camera's own text: this is the camera being refused, not the microphone.
            auto alert = QVTAlertController::alertControllerWithTitle(
                std::nullopt, text("请在'设置-Lumora'选项中,允许Lumora访问你的相机"), UIAlertControllerStyle::Alert);
            alert->addAction(UIAlertAction::actionWithTitle(text("知道了"), UIAlertActionStyle::Cancel));
            // Captures the application and the helper rather than the pane, so the button works
            // without it.
            auto openSettings = [app = context_->services.application, util = context_->services.util](UIAlertAction&) {
                app->openURL(std::string(UIApplicationOpenSettingsURLString) + (util ? util->getAppIdentifier() : ""));
            };
            alert->addAction(UIAlertAction::actionWithTitle(text("去设置"), UIAlertActionStyle::Default, openSettings));
            QVT_LOG_INFO(context_->services.log(), "presentAlertViewController {}", static_cast<const void*>(alert.get()));
            view()->endEditing(true);
            if (const auto& queue = context_->services.alertQueue) queue->presentAlertViewController(self(), alert, true);
            // The page is answered at once, without waiting for the user to deal with the alert.
            answerExercisePage("没有相机权限");
            break;
        }
        // A restriction, for example by parental controls, is not the user's to lift, so no way to
        // the settings is offered.
        case AVAuthorizationStatus::Restricted:
            answerExercisePage("相机权限受限");
            break;
    }
}

// Opens the photo library: full width as a modal on a phone, in a pop-over on a pad. When the
// library is unavailable, both the user and the page are told.
void QVTDocumentViewController::showPhotoLibrary() {
    if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::PhotoLibrary)) {
        if (const auto& util = context_->services.util) util->showToastWithText(text("图库没权限"), view());
        answerExercisePage("图库没权限");
        return;
    }
    auto picker = std::make_shared<UIImagePickerController>();
    picker->setSourceType(UIImagePickerControllerSourceType::PhotoLibrary);
    picker->setAllowsEditing(true);
    picker->setDelegate(std::weak_ptr<UIImagePickerControllerDelegate>(self()));
    if (isPad()) {
        // The pad shows the library in a pop-over aimed at the strip along the pane's bottom.
        picker->setModalPresentationStyle(UIModalPresentationStyle::FullScreen);
        auto source = ipadPopSourceView();
        auto window = view()->window();
        // A pop-over can only be presented from a view that is in a window. If that is missing,
        // the page gets the same answer as for a cancelled choice.
        if (!window || !source->window()) {
            answerExercisePage("用户取消");
            return;
        }
        // Held in a field because a UIPopoverController must stay alive for as long as it is
        // visible.
        popover_ = std::make_shared<UIPopoverController>(picker);
        popover_->setDelegate(std::weak_ptr<UIPopoverControllerDelegate>(self()));
        // The rectangle is expected in the coordinates of the source view, so the window's bounds
        // are converted into them.
        popover_->presentPopoverFromRect(source->convertRectFromView(window->bounds(), window.get()), source,
                                         UIPopoverArrowDirectionAny, true);
        return;
    }
    presentViewController(picker, true);
}

// UIKit reports this when the user taps outside the pop-over, not after dismissPopoverAnimated. A
// picker closed through pickerClosed therefore does not send a second answer from here.
void QVTDocumentViewController::popoverControllerDidDismissPopover(UIPopoverController&) {
    answerExercisePage("用户取消");
    popover_.reset();
    schedule(1.0, weakly(self(), &QVTDocumentViewController::resetIdleTimerDisabled));
}

void QVTDocumentViewController::imagePickerControllerDidCancel(UIImagePickerController& picker) {
    answerExercisePage("用户取消");
    pickerClosed(picker);
}

// Shrinks by the longer side and keeps the proportions; smaller pictures are not enlarged. If
// kMaxPhotoSide were 1000, a photo of 4000 by 3000 would be scaled by 0.25 to 1000 by 750.
UIImagePtr QVTDocumentViewController::photoForUpload(const UIImagePtr& image) {
    if (!image) return nullptr;
    const CGSize size = image->size();
    const CGFloat longer = std::max(size.width, size.height);
    if (longer <= kMaxPhotoSide) return image;
    return imageScaleRate(image, kMaxPhotoSide / longer);
}

void QVTDocumentViewController::didFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                             const UIImagePickerInfo& info) {
    // Closed before the result is looked at, so the picker goes away for an unusable choice too.
    pickerClosed(picker);
    if (info.mediaType != "public.image" || !info.originalImage) {
        answerExercisePage("上传失败");
        return;
    }
    uploadExercisePhoto(photoForUpload(info.originalImage));
}

void QVTDocumentViewController::uploadExercisePhoto(const UIImagePtr& image) {
    const auto data = UIImageJPEGRepresentation(image, 0.5);
    const auto& info = context_->classInfo;
    const auto& user = context_->currentUserInfo;
    const auto& uploader = context_->services.uploader;
    const auto& manager = context_->services.roomManager;
    // Missing class info, user or manager turns into empty strings here, so that the single check
    // below covers these cases together with blank values.
    const std::string institution = info ? info->appID.value_or("") : "";
    const std::string lesson = info ? info->roomID.value_or("") : "";
    const std::string token = user ? user->token.value_or("") : "";
    const std::string address = manager ? manager->urls().kAPIServiceAddressOfFileUpload() : "";
    // Blank fields, no picture or no address: the page hears it rather than waiting for nothing.
    if (data.empty() || !uploader || QVTLiveUIUtil::isBlankString(institution) || QVTLiveUIUtil::isBlankString(lesson) ||
        QVTLiveUIUtil::isBlankString(token) || !exercisejs::originOf(address)) {
        answerExercisePage("上传失败");
        return;
    }
    const auto& util = context_->services.util;
    // The query is attached with a question mark, so the configured address must not carry a query
    // of its own.
    const std::string url = address + "?trace_id=" + qvt_enCodeURL(util ? util->traceId() : std::string());
    // user can be dereferenced here: a missing user gives a blank token, which the check above has
    // already turned away.
    const QVTMultipartUploader::Fields fields{
        {"institution_id", institution}, {"lesson_id", lesson}, {"third_token", token},
        {"user_id", user->uid.value_or("")}, {"provider", "exercises"}, {"version", util ? util->getSDKVersion() : ""}};
    char fileName[64];
    // Names the file after the current time with six decimals: 1700000000.5 becomes
    // 1700000000.500000.jpg, well within the 64 bytes.
    std::snprintf(fileName, sizeof fileName, "%lf.jpg", context_->services.clock->now());
    std::weak_ptr<QVTDocumentViewController> weak = self();
    // The size is passed along with the data because JPEG bytes contain zeros, at which a plain C
    // string would end.
    uploader->uploadJPEG(url, fields, token, fileName, std::string(reinterpret_cast<const char*>(data.data()), data.size()),
                         nullptr, [weak](const std::optional<std::string>& fileUrl, const std::optional<QVTError>&) {
                             auto pane = weak.lock();
                             if (!pane) return;
                             // An upload that succeeds without a usable address counts as failed.
                             if (fileUrl && !QVTLiveUIUtil::isBlankString(*fileUrl)) {
                                 // The window is chosen when the upload ends, not when it began,
                                 // so a switch from mini to large in between still reaches the
                                 // page on screen.
                                 auto window = pane->miniWindowShown() ? pane->exercisesMiniWebView_ : pane->exercisesWebView();
                                 window->openCameraCallbackWithUrlString(*fileUrl);
                             } else {
                                 pane->answerExercisePage("上传失败");
                             }
                         });
}

}  // namespace qvt
