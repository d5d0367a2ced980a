#pragma once

// A stand-in for the room around the classroom tools: makes each tool's view model on first use, hands
// it commands, and puts the view it wants shown into `top`, within the courseware's `range` (the real
// placing is the courseware pane's, tested with it). Main queue only; make it with std::make_shared.

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "LiveUI/Tools/Dice/QVTDiceViewModel.h"
#include "LiveUI/Tools/Responder/QVTResponderViewModel.h"
#include "LiveUI/Tools/Timer/QVTTimerView.h"
#include "LiveUI/Tools/Timer/QVTTimerViewModel.h"

#include <boost/json/object.hpp>

#include <memory>

namespace qvt::testing {

class ToolStage : public QVTTimerToolViewModelDelegate,
                  public QVTDiceViewModelDelegate,
                  public QVTResponderViewModelDelegate,
                  public std::enable_shared_from_this<ToolStage> {
public:
    ToolStage(QVTClassRoomContextPtr context, std::shared_ptr<UIView> top, CGRect range)
        : context_(std::move(context)), top_(std::move(top)), range_(range) {}
    ~ToolStage() override {
        if (responder_) responder_->close();
    }

    // One tool message: "api" names the tool, "command" is what it is told.
    void handleMessage(const boost::json::object& message) {
        const auto* api = message.if_contains("api");
        const auto* command = message.if_contains("command");
        if (!api || !api->is_string() || !command || !command->is_object()) return;
        if (api->get_string() == "timer") timerViewModel()->onToolMessage(command->get_object());
        else if (api->get_string() == "dice") diceViewModel()->onToolMessage(command->get_object());
        else if (api->get_string() == "responder") responderViewModel()->onToolMessage(command->get_object());
    }

    const std::shared_ptr<QVTTimerViewModel>& timerViewModel() {
        if (!timer_) {
            timer_ = std::make_shared<QVTTimerViewModel>(context_);
            timer_->delegate = std::static_pointer_cast<QVTTimerToolViewModelDelegate>(shared_from_this());
        }
        return timer_;
    }
    const std::shared_ptr<QVTDiceViewModel>& diceViewModel() {
        if (!dice_) {
            dice_ = QVTDiceViewModel::make(context_);
            dice_->delegate = std::static_pointer_cast<QVTDiceViewModelDelegate>(shared_from_this());
        }
        return dice_;
    }
    const std::shared_ptr<QVTResponderViewModel>& responderViewModel() {
        if (!responder_) {
            responder_ = std::make_shared<QVTResponderViewModel>(context_, std::weak_ptr<QVTLiveRoom>{});
            responder_->delegate = std::static_pointer_cast<QVTResponderViewModelDelegate>(shared_from_this());
        }
        return responder_;
    }

    // The timer at the range's corner, the dice and the race centred on it.
    void timerViewModelAttachTimerView(QVTTimerViewModel&, const std::shared_ptr<QVTTimerView>& view) override {
        view->setMovingRange(range_);
        place(view, {range_.minX(), range_.minY()});
    }
    void diceViewModelAttachDiceView(QVTDiceViewModel&, const std::shared_ptr<QVTDiceView>& view) override {
        view->setMovingRange(range_);
        const CGSize size = view->frame().size;
        place(view, {range_.midX() - size.width / 2, range_.midY() - size.height / 2});
    }
    void responderViewModelAttachResponderView(QVTResponderViewModel&, const std::shared_ptr<QVTSCResponderView>& view) override {
        const CGSize size = view->frame().size;
        place(view, {range_.midX() - size.width / 2, range_.midY() - size.height / 2});
    }

private:
    void place(const std::shared_ptr<UIView>& view, CGPoint origin) {
        if (view->superviewPtr() != top_.get()) top_->addSubview(view);
        view->setTransform(CGAffineTransformIdentity);
        view->setFrame({origin, view->frame().size});
    }

    QVTClassRoomContextPtr context_;
    std::shared_ptr<UIView> top_;
    CGRect range_;
    std::shared_ptr<QVTTimerViewModel> timer_;
    std::shared_ptr<QVTDiceViewModel> dice_;
    std::shared_ptr<QVTResponderViewModel> responder_;
};

}  // namespace qvt::testing
