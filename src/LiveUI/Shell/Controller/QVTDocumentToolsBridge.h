#pragma once

// Gives the courseware pane the classroom tools: makes the dice, race-to-answer and timer view models
// on first use, hands them the pane's commands, and passes each tool view they want shown to the pane,
// which places it. The pane and the tools may not know each other; the room knows both.
// Main queue only; make it with std::make_shared.

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "LiveUI/Courseware/Tools/QVTDocumentClassroomTools.h"
#include "LiveUI/Tools/Dice/QVTDiceViewModel.h"
#include "LiveUI/Tools/Responder/QVTResponderViewModel.h"
#include "LiveUI/Tools/Timer/QVTTimerViewModel.h"

#include <memory>

namespace qvt {

class QVTDocumentViewController;

class QVTDocumentToolsBridge final : public QVTDocumentClassroomTools,
                                     public QVTDiceViewModelDelegate,
                                     public QVTResponderViewModelDelegate,
                                     public QVTTimerToolViewModelDelegate,
                                     public std::enable_shared_from_this<QVTDocumentToolsBridge> {
public:
    QVTDocumentToolsBridge(QVTClassRoomContextPtr context, std::weak_ptr<QVTDocumentViewController> pane);
    ~QVTDocumentToolsBridge() override;

    void onToolMessage(std::string_view api, const boost::json::object& command) override;
    void closeTools() override;
    void closeDice() override;
    std::shared_ptr<UIView> responderView() override;
    std::shared_ptr<UIView> diceView() override;
    std::shared_ptr<UIView> timerView() override;
    void setDiceMovingRange(CGRect range) override;
    void setTimerMovingRange(CGRect range) override;
    CGRect timerMovingRange() override;

    const std::shared_ptr<QVTDiceViewModel>& diceToolViewModel();
    const std::shared_ptr<QVTResponderViewModel>& responderViewModel();
    const std::shared_ptr<QVTTimerViewModel>& timerViewModel();
    bool hasDice() const { return static_cast<bool>(dice_); }
    bool hasResponder() const { return static_cast<bool>(responder_); }
    bool hasTimer() const { return static_cast<bool>(timer_); }

    void diceViewModelAttachDiceView(QVTDiceViewModel& vm, const std::shared_ptr<QVTDiceView>& view) override;
    void responderViewModelAttachResponderView(QVTResponderViewModel& vm,
                                               const std::shared_ptr<QVTSCResponderView>& view) override;
    void timerViewModelAttachTimerView(QVTTimerViewModel& vm, const std::shared_ptr<QVTTimerView>& view) override;
    void responderViewModelResponderResult(QVTResponderViewModel& vm, const std::string& userId,
                                           const std::string& userName) override;

private:
    QVTClassRoomContextPtr context_;
    std::weak_ptr<QVTDocumentViewController> pane_;
    std::shared_ptr<QVTDiceViewModel> dice_;
    std::shared_ptr<QVTResponderViewModel> responder_;
    std::shared_ptr<QVTTimerViewModel> timer_;
};

}  // namespace qvt
