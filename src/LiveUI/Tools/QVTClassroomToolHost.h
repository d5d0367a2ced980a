#pragma once

// Puts the teacher's classroom tools (timer, dice, race to answer) over the courseware. It listens to
// the room's "MessageServiceNotification" posts, which the room makes only for tool messages the core
// attests as coming from the teacher's side, and hands each "command" object to its tool, made on
// first use. Main queue only; make it with std::make_shared and call start().

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "LiveUI/Tools/Dice/QVTDiceViewModel.h"
#include "LiveUI/Tools/Responder/QVTResponderViewModel.h"
#include "LiveUI/Tools/Timer/QVTTimerViewModel.h"
#include "Platform/Reactive/Disposable.h"

#include <functional>
#include <memory>

namespace qvt {

class QVTLiveRoom;

class QVTClassroomToolHost : public QVTTimerToolViewModelDelegate,
                             public QVTDiceViewModelDelegate,
                             public QVTResponderViewModelDelegate,
                             public std::enable_shared_from_this<QVTClassroomToolHost> {
public:
    struct Place {
        // The view the tools lie on (the room's top-level view).
        std::function<std::shared_ptr<UIView>()> topLevelView;
        // The courseware's frame in that view; the cards stay inside it.
        std::function<CGRect()> coursewareFrame;
    };

    QVTClassroomToolHost(QVTClassRoomContextPtr context, Place place);
    ~QVTClassroomToolHost() override;

    // Starts listening to the posts of `sender` (the room screen).
    void start(const std::shared_ptr<void>& sender);
    void setLiveRoom(std::weak_ptr<QVTLiveRoom> room) { liveRoom_ = std::move(room); }
    // Hands one tool message ("api" and a "command" object) to its tool.
    void handleMessage(const boost::json::object& message);
    // Takes every tool away (the user was signed in elsewhere, the room leaves).
    void clearTools();

    const std::shared_ptr<QVTTimerViewModel>& timerViewModel();
    const std::shared_ptr<QVTDiceViewModel>& diceViewModel();
    const std::shared_ptr<QVTResponderViewModel>& responderViewModel();
    bool hasTimer() const { return static_cast<bool>(timer_); }
    bool hasDice() const { return static_cast<bool>(dice_); }
    bool hasResponder() const { return static_cast<bool>(responder_); }

    void timerViewModelAttachTimerView(QVTTimerViewModel& vm, const std::shared_ptr<QVTTimerView>& view) override;
    void diceViewModelAttachDiceView(QVTDiceViewModel& vm, const std::shared_ptr<QVTDiceView>& view) override;
    void responderViewModelAttachResponderView(QVTResponderViewModel& vm,
                                               const std::shared_ptr<QVTSCResponderView>& view) override;
    void responderViewModelResponderResult(QVTResponderViewModel& vm, const std::string& userId,
                                           const std::string& userName) override;

private:
    void addBelowResponder(const std::shared_ptr<UIView>& top, const std::shared_ptr<UIView>& view);

    QVTClassRoomContextPtr context_;
    Place place_;
    std::weak_ptr<QVTLiveRoom> liveRoom_;
    Disposable observation_;
    std::shared_ptr<QVTTimerViewModel> timer_;
    std::shared_ptr<QVTDiceViewModel> dice_;
    std::shared_ptr<QVTResponderViewModel> responder_;
};

}  // namespace qvt
