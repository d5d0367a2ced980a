// The press-and-hold hand-up's effects, for the families whose screens have the button.

#include "LiveUI/Shell/Controller/QVTLiveRoomViewController.h"

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveUI/Shell/Seat/QVTSCPlayerStatusModel.h"
#include "Platform/Reactive/Signal.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UILabel.h"

namespace qvt {

// Turns the countdown's effects into what the room shows and sends. The countdown is made on first
// use and reports through a weakly bound sink to applyHandUp. A tip changes the label text and
// ends there; other effects raise or lower the hand in the room, on the student's seat and on the
// button, and are then reported.
const QVTHandUpCountdownPtr& QVTLiveRoomViewController::handUpCountdown() {
    if (!handUpCountdown_) {
        handUpCountdown_ = std::make_shared<QVTHandUpCountdown>(services().clock, services().mainExecutor);
        handUpCountdown_->setSink(weakly(liveSelf(), [](QVTLiveRoomViewController& me, const QVTHandUpCountdown::Effect& effect) {
            me.applyHandUp(effect);
        }));
    }
    return handUpCountdown_;
}

void QVTLiveRoomViewController::applyHandUp(const QVTHandUpCountdown::Effect& effect) {
    using Kind = QVTHandUpCountdown::Effect::Kind;
    // A screen may lack some of these views, so each is checked before use.
    const auto views = handUpViews();
    if (effect.kind == Kind::Tip) {
        if (views.label) views.label->setText(QVTHandUpCountdown::tipText(text("举手中"), effect.count));
        return;
    }
    // Whatever is neither a tip nor a raise lowers the hand.
    const bool up = effect.kind == Kind::Raise;
    if (const auto& room = liveRoom(); room && room->roomVM()) {
        if (up)
            room->roomVM()->startHandUp();
        else
            room->roomVM()->stopHandUp();
    }
    // Only a seat that is there already: lowering the hand on the way out makes no video pane.
    if (videoViewController_)
        if (auto own = std::dynamic_pointer_cast<QVTSCPlayerStatusModel>(seatOf(currentUid()))) own->isHandup.set(up);
    if (views.tips) views.tips->setHidden(!up);
    if (views.button) views.button->setSelected(up);
    reportScreenEvent(QVTHandUpCountdown::reportLine(effect));
}

}  // namespace qvt
