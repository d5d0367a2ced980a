#pragma once

#include "LiveUI/Toolkit/Alert/QVTAlertController.h"
#include "Platform/Runtime/Executor.h"
#include "Platform/UIKit/UIViewController.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace qvt {

class XOLLogs;

// Shows the room's alerts one at a time, in request order: the next one is presented only after the one
// on screen has disappeared. One queue per classroom, handed to the screens that ask for alerts.
//
// Waiting alerts sit in a main-queue FIFO; nothing blocks while they wait. A turn always ends: when a
// due alert cannot be presented (its presenter is gone, is in no window or already presents something)
// it is dropped with a log line and the next one is tried. Main queue only.
class QVTAlertQueue {
public:
    // `mainExecutor` runs the queue's own steps (the next alert starts on a later turn of it); the
    // dropped alerts' lines go to `logs` (none: no lines).
    explicit QVTAlertQueue(ExecutorPtr mainExecutor, std::shared_ptr<XOLLogs> logs = nullptr);
    ~QVTAlertQueue();
    QVTAlertQueue(const QVTAlertQueue&) = delete;
    QVTAlertQueue& operator=(const QVTAlertQueue&) = delete;

    // Queues `alert` for presentation by `presenter` (held weakly until its turn). Returns at once.
    // `completion` is the presentation's: it runs once the alert is on screen, not when it goes; it does
    // not run for an alert that was withdrawn or whose presentation was refused. With no alert the
    // completion runs at once and nothing is queued.
    void presentAlertViewController(const std::shared_ptr<UIViewController>& presenter,
                                    const QVTAlertControllerPtr& alert, bool animated,
                                    std::function<void()> completion = nullptr);

    // Takes `alert` back: a waiting alert leaves the queue without being shown; the alert on screen is
    // dismissed (its turn ends when it has disappeared). Answers whether the queue held it.
    bool withdrawAlertViewController(const QVTAlertController* alert, bool animated = true);

    // The alert whose turn it is (presented or being presented), if any.
    QVTAlertControllerPtr currentAlert() const;
    // Alerts waiting behind the current one.
    std::size_t waitingCount() const;
    bool isWaiting(const QVTAlertController* alert) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

using QVTAlertQueuePtr = std::shared_ptr<QVTAlertQueue>;

}  // namespace qvt
