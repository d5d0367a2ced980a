/*
 * Runs alerts in turns: a request joins `waiting`, a posted step() moves the first presentable one
 * into `current`, and that alert's disappearance hook calls finished(), which frees the turn and
 * posts the next step. All of this lives in State, a shared object that posted steps and hooks
 * hold weakly, so they do nothing once the queue has been destroyed. At most one entry is current
 * at a time.
 */
#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"

#include "Base/Logging/Log.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>

namespace qvt {

struct QVTAlertQueue::State : std::enable_shared_from_this<QVTAlertQueue::State> {
    struct Entry {
        std::uint64_t id = 0;
        std::weak_ptr<UIViewController> presenter;
        QVTAlertControllerPtr alert;
        bool animated = false;
        std::function<void()> completion;
    };

    ExecutorPtr executor;
    std::shared_ptr<XOLLogs> logs;
    std::deque<Entry> waiting;
    std::optional<Entry> current;
    // Each request takes a fresh id, so a hook left over from an earlier turn can be told from the
    // current one even if the same alert object is queued again.
    std::uint64_t nextId = 1;
    bool stepPosted = false;

    // Requests made before the step runs share one post. The flag is cleared before step() is
    // entered, so a turn that ends during the step can still post the next one.
    void postStep() {
        if (stepPosted) return;
        stepPosted = true;
        std::weak_ptr<State> weak = shared_from_this();
        executor->post([weak] {
            if (auto self = weak.lock()) {
                self->stepPosted = false;
                self->step();
            }
        });
    }

    // Presents the first waiting alert that can be presented, unless one holds the turn.
    void step() {
        // Goes round again only while nobody holds the turn. With A (presenter gone), B and C
        // waiting, A is dropped, B is presented and becomes current, and the loop stops with C
        // still waiting.
        while (!current && !waiting.empty()) {
            Entry entry = std::move(waiting.front());
            waiting.pop_front();
            auto presenter = entry.presenter.lock();
            if (!presenter) {
                if (logs) QVT_LOG_WARN(logs, "alert dropped: its presenter is gone");
                continue;
            }
            auto alert = entry.alert;
            const auto id = entry.id;
            std::weak_ptr<State> weak = shared_from_this();
            // The hook must not own State: State holds the alert through `current` and the alert
            // holds the hook, so a strong capture would close a cycle.
            alert->setDisappearCompletion([weak, id] {
                if (auto self = weak.lock()) self->finished(id);
            });
            auto completion = std::move(entry.completion);
            // The turn is taken before presenting, so currentAlert() already answers during the
            // call and a disappearance reported from inside it finds a matching id.
            current = std::move(entry);
            presenter->presentViewController(alert, current->animated, std::move(completion));
            if (presenter->presentedViewController() != alert) {
                // The platform said no (not in a window, or already presenting): the turn ends here.
                if (logs) QVT_LOG_WARN(logs, "alert dropped: its presenter could not present it");
                alert->setDisappearCompletion(nullptr);
                current.reset();
            }
        }
    }

    void finished(std::uint64_t id) {
        // A report for a turn that is already over is ignored; otherwise it would end the turn of
        // the alert that followed.
        if (!current || current->id != id) return;
        current->alert->setDisappearCompletion(nullptr);
        current.reset();
        postStep();
    }
};

QVTAlertQueue::QVTAlertQueue(ExecutorPtr mainExecutor, std::shared_ptr<XOLLogs> logs) : state_(std::make_shared<State>()) {
    state_->executor = std::move(mainExecutor);
    state_->logs = std::move(logs);
}

QVTAlertQueue::~QVTAlertQueue() {
    // The alert on screen must not call into a queue that is gone.
    if (state_->current) state_->current->alert->setDisappearCompletion(nullptr);
}

void QVTAlertQueue::presentAlertViewController(const std::shared_ptr<UIViewController>& presenter,
                                               const QVTAlertControllerPtr& alert, bool animated,
                                               std::function<void()> completion) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!alert) {
        if (state_->logs) QVT_LOG_ERROR(state_->logs, "传入了空controller");
        if (completion) completion();
        return;
    }
    State::Entry entry;
    entry.id = state_->nextId++;
    entry.presenter = presenter;
    entry.alert = alert;
    entry.animated = animated;
    entry.completion = std::move(completion);
    state_->waiting.push_back(std::move(entry));
    // While an alert holds the turn no step is needed here, because finished() posts one when that
    // turn ends.
    if (!state_->current) state_->postStep();
}

bool QVTAlertQueue::withdrawAlertViewController(const QVTAlertController* alert, bool animated) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!alert) return false;
    auto& waiting = state_->waiting;
    // Waiting entries are searched before the current one and a single match is removed, so an
    // alert queued twice needs two calls to leave completely.
    auto it = std::find_if(waiting.begin(), waiting.end(), [&](const State::Entry& e) { return e.alert.get() == alert; });
    if (it != waiting.end()) {
        waiting.erase(it);
        return true;
    }
    if (state_->current && state_->current->alert.get() == alert) {
        // A reference of its own keeps the alert alive during the dismissal, even if the hook runs
        // inside that call and resets `current`.
        auto shown = state_->current->alert;
        if (shown->presentingViewController()) {
            // Its disappearance ends the turn.
            shown->dismissViewControllerAnimated(animated);
        } else {
            // Nothing is presenting the alert, so no disappearance can be counted on to end the
            // turn; it is ended directly.
            state_->finished(state_->current->id);
        }
        return true;
    }
    return false;
}

QVTAlertControllerPtr QVTAlertQueue::currentAlert() const {
    return state_->current ? state_->current->alert : nullptr;
}

std::size_t QVTAlertQueue::waitingCount() const { return state_->waiting.size(); }

bool QVTAlertQueue::isWaiting(const QVTAlertController* alert) const {
    return std::any_of(state_->waiting.begin(), state_->waiting.end(),
                       [&](const State::Entry& e) { return e.alert.get() == alert; });
}

}  // namespace qvt
