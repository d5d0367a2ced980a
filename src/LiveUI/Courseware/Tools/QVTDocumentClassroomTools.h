#pragma once

// The teacher's classroom tools (dice, race to answer, countdown timer) as the courseware pane hosts
// them. The tools live beside the pane, so the room fills this in: it makes the tools' view models on
// first use and hands each tool view the pane must place back to the pane's attach operations.

#include "Platform/Graphics/Geometry.h"

#include <boost/json/object.hpp>

#include <memory>
#include <string_view>

namespace qvt {

class UIView;

class QVTDocumentClassroomTools {
public:
    virtual ~QVTDocumentClassroomTools() = default;
    // One "command" object of a "dice", "responder" or "timer" message, to that tool.
    virtual void onToolMessage(std::string_view api, const boost::json::object& command) = 0;
    // Closes the tools made so far (makes none).
    virtual void closeTools() = 0;
    virtual void closeDice() = 0;
    // The race-to-answer view (the race's view model is made if it was not yet); none while none.
    virtual std::shared_ptr<UIView> responderView() = 0;
    // The dice card and the timer view of tools already made; none otherwise (nothing is made).
    virtual std::shared_ptr<UIView> diceView() { return nullptr; }
    virtual std::shared_ptr<UIView> timerView() { return nullptr; }
    // The window rectangle the dice and the timer may be dragged in.
    virtual void setDiceMovingRange(CGRect range) = 0;
    virtual void setTimerMovingRange(CGRect range) = 0;
    virtual CGRect timerMovingRange() = 0;
};

}  // namespace qvt
