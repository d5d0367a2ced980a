/*
 * Routes touches on the set square and compass parts to the draw view that holds the tool. Hit
 * testing comes first: pointInside converts the point to the owner's virtual data coordinates and
 * claims it for one grip. The touch handlers then go through work, which follows a single touch
 * and passes its points to workGrip. The owner is held weakly, so once it is gone a part claims no
 * point and does no work.
 */
#include "DoodleSDK/View/QVTToolPartViews.h"

namespace qvt {

QVTToolPartView::QVTToolPartView(std::weak_ptr<QVTDrawView> owner, QVTDrawView::Grip part)
    : UIView(CGRect{}), owner_(std::move(owner)), part_(part) {
    setBackgroundColor(std::nullopt);
    setOpaque(false);
}

bool QVTToolPartView::pointInside(CGPoint point, UIEvent*) {
    auto owner = owner_.lock();
    return owner && owner->gripAt(owner->convertPointToVirtualData(point)) == part_;
}

// The cap and the needle leg both move the compass; each answers for its own place.
bool QVTCapView::pointInside(CGPoint point, UIEvent* event) {
    auto owner = this->owner();
    // Both views carry Grip::compassMove, so the base test passes on either place; hitPart then
    // tells them apart.
    if (!owner || !owner->compassView || !QVTToolPartView::pointInside(point, event)) return false;
    return owner->compassView->hitPart(owner->compassView->toOwn(owner->convertPointToVirtualData(point))) ==
           QVTCompassView::Part::cap;
}

bool QVTLeftView::pointInside(CGPoint point, UIEvent* event) {
    auto owner = this->owner();
    if (!owner || !owner->compassView || !QVTToolPartView::pointInside(point, event)) return false;
    return owner->compassView->hitPart(owner->compassView->toOwn(owner->convertPointToVirtualData(point))) ==
           QVTCompassView::Part::needleLeg;
}

void QVTToolPartView::work(const UITouchSet& touches, UITouchPhase phase) {
    auto owner = owner_.lock();
    if (!owner) return;
    for (const auto& touch : touches) {
        // The first touch to begin is followed until it ends or is cancelled, and others are
        // skipped meanwhile. The pointer is only compared, not dereferenced.
        if (phase == UITouchPhase::Began && !touch_) touch_ = touch.get();
        if (touch.get() != touch_) continue;
        // Own coordinates are the renderer's: the part covers it.
        owner->workGrip(part_, owner->convertPointToVirtualData(touch->locationInView(this)), phase, last_);
        // Began moves nothing yet, so the hook runs only for moves, the end and a cancel.
        if (phase != UITouchPhase::Began) didWork();
        if (phase == UITouchPhase::Ended || phase == UITouchPhase::Cancelled) touch_ = nullptr;
    }
}

void QVTToolPartView::touchesBegan(const UITouchSet& touches, UIEvent*) { work(touches, UITouchPhase::Began); }
void QVTToolPartView::touchesMoved(const UITouchSet& touches, UIEvent*) { work(touches, UITouchPhase::Moved); }
void QVTToolPartView::touchesEnded(const UITouchSet& touches, UIEvent*) { work(touches, UITouchPhase::Ended); }
void QVTToolPartView::touchesCancelled(const UITouchSet& touches, UIEvent*) { work(touches, UITouchPhase::Cancelled); }

}  // namespace qvt
