// The teacher's note board beside the courseware: its layout multipliers, its whiteboard area and its
// scroll position, from the "onlineDoc" commands.

#include "LiveUI/Courseware/QVTDocumentViewController.h"

#include "LiveUI/Courseware/SmartPen/QVTSmartPenPointTool.h"

#include "Base/Logging/Log.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "DoodleSDK/Controller/QVTDoodleViewController.h"
#include "LiveUI/Courseware/NoteBoard/QVTNoteBoardCommand.h"
#include "LiveUI/Courseware/Tools/QVTDocumentClassroomTools.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"

#include <cmath>

namespace qvt {

namespace {

// A stored constraint with a new multiplier, reinstalled.
void remultiply(const MASConstraintPtr& constraint, CGFloat multiplier) {
    // A constraint that has not been made yet is passed over, so callers need not test for it.
    if (!constraint) return;
    // Auto Layout fixes the multiplier of an installed constraint, so it is taken out, changed and
    // put back, in that order.
    constraint->uninstall();
    constraint->setMultiplier(multiplier);
    constraint->install();
}

}  // namespace

// Works in two stages: first the split between courseware and board, then the board's whiteboard
// area and its content size. The second stage runs even when the layout constraints do not exist
// yet. A command that fails to decode is logged and changes nothing.
void QVTDocumentViewController::onSyncNoteMode(const boost::json::object& raw) {
    const auto command = QVTNoteBoardModeCommand::decode(raw);
    if (!command) {
        QVT_LOG_INFO(logger_, "syncNoteMode ignored: {} {} {}", command.error()->domain(), command.error()->code(),
                     command.error()->localizedDescription());
        return;
    }
    // The cast makes this a floating-point division: a pane of 16 by 9 gives about 1.78, where
    // whole numbers would give 1.
    const double e = static_cast<double>(command->paneWidth) / command->paneHeight;
    // Both constraints are needed, because changing one without the other would leave the pane's
    // ratio and the courseware's share of it out of step.
    if (containerViewAspectRatioConstraint_ && coursewareViewWidthConstraint_) {
        if (command->mode == "1" || command->mode == "3") {
            // Back to the pane's own ratio: a one-to-one pane is 4:3, not the wide box.
            remultiply(containerViewAspectRatioConstraint_, paneRatio());
            remultiply(coursewareViewWidthConstraint_, 1);
            noteBoardView()->setHidden(true);
        } else if (command->mode == "2") {
            // A ratio that is infinite, NaN or not above zero is not installed; the constraint
            // keeps its earlier multiplier.
            if (std::isfinite(e) && e > 0) remultiply(containerViewAspectRatioConstraint_, e);
            // Two thirds for the courseware goes with the 2/3 offset and 1/3 width that
            // onSyncNotePos gives the board.
            remultiply(coursewareViewWidthConstraint_, 2.0 / 3.0);
            noteBoardView()->setHidden(false);
        }
        // The timer is anchored anew before the forced layout, so one pass places it together with
        // the changed courseware.
        relayoutTimerForNoteBoard();
        view()->layoutIfNeeded();
    }
    const CGSize root = view()->bounds().size;
    // Scales the sender's pane to fit inside this view. With a 1600 by 900 pane and an 800 by 600
    // view, 1.78 is above 1.33, so the width decides: s is 800 / 1600 = 0.5, and content of 1600
    // by 1800 becomes 800 by 900. A 400 by 400 pane is narrower than the view, so the height
    // decides and s is 600 / 400 = 1.5.
    const double s = (root.height > 0 && e > root.width / root.height) ? root.width / command->paneWidth
                                                                       : root.height / command->paneHeight;
    const CGSize content{s * command->contentWidth, s * command->contentHeight};
    // A scale that came out infinite or NaN ends here, before it can reach the whiteboard as a
    // content size.
    if (!std::isfinite(content.width) || !std::isfinite(content.height)) return;
    const auto doodle = liveRoom_ ? liveRoom_->doodleVM() : nullptr;
    if (!doodle) return;
    // A blank document ID neither makes nor switches an area, but an area that already exists
    // still gets the new content size below.
    if (!QVTLiveUIUtil::isBlankString(command->docID)) {
        if (QVTLiveUIUtil::isBlankString(noteBoardAreaID_)) {
            // A returned error means no area was made. noteBoardAreaID_ then stays blank, so the
            // next command with a document ID tries again.
            if (auto failed = doodle->createDoodleArea(command->docID, 1, noteBoardView()->doodleView(), 3)) {
                QVT_LOG_INFO(logger_, "note board area not made: {}", failed->localizedDescription());
            } else {
                // The new area takes over the pen colour of the document's area, so the pen does
                // not change colour between courseware and board.
                doodle->setDoodleAreaPenColor(command->docID, doodle->getDoodleAreaPenColor(doodle->documentDoodleAreaId()));
                noteBoardAreaID_ = command->docID;
                // The board's area shows no set square or compass: those are the courseware's.
                if (auto area = doodle->getDoodleViewControllerWithDoodleAreaId(noteBoardAreaID_))
                    area->setTakesToolRecords(false);
            }
        } else if (command->docID != noteBoardAreaID_) {
            // The switch needs the old ID as its source, so the field is overwritten only
            // afterwards. A command repeating the current ID does not come here.
            doodle->changeDoodleArea(noteBoardAreaID_, command->docID);
            noteBoardAreaID_ = command->docID;
        }
    }
    // Tested again because the creation above may have failed and left no area to size.
    if (!QVTLiveUIUtil::isBlankString(noteBoardAreaID_)) doodle->setDoodleAreaContentSize(noteBoardAreaID_, content);
}

// Pins the classroom timer to the courseware's top edge again after the note board has changed the
// layout, keeping the size it has now.
void QVTDocumentViewController::relayoutTimerForNoteBoard() {
    auto timer = classroomTools_ ? classroomTools_->timerView() : nullptr;
    // A timer with no width has not been laid out; fixing its present size would keep it
    // invisible.
    if (!timer || !timer->superview() || timer->frame().size.width <= 0) return;
    // The size is read before the constraints are remade, since remaking discards the ones that
    // set it.
    const CGSize size = timer->frame().size;
    const std::uint64_t type = roomType();
    auto courseware = coursewareView();
    auto container = containerView();
    timer->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.size().equalTo(size);
        if (type == QVTHostRoomTypeSmallClass || type == QVTHostRoomTypeGroupedClass) make.left().equalTo(container->mas_left());
        else make.left().equalTo(timer->superview()->mas_safeAreaLayoutGuideLeft());  // clear of the notch
        make.top().equalTo(courseware->mas_top());
    });
}

// Closes the set square and compass on the board's own area only. Without a doodle view model or a
// board area there is nothing to close.
void QVTDocumentViewController::closeNoteBoardTools() {
    const auto doodle = liveRoom_ ? liveRoom_->doodleVM() : nullptr;
    if (!doodle || QVTLiveUIUtil::isBlankString(noteBoardAreaID_)) return;
    if (auto area = doodle->getDoodleViewControllerWithDoodleAreaId(noteBoardAreaID_)) {
        area->closeSquareView();
        area->closeCompassView();
    }
}

void QVTDocumentViewController::onSyncNotePos(const boost::json::object& raw) {
    // Positions count only while the board is showing, so a mode "2" command has to come first.
    // The field is read directly because the board may not exist yet.
    if (!noteBoardView_ || noteBoardView_->isHidden()) return;
    const auto command = QVTNoteBoardPosCommand::decode(raw);
    if (!command) {
        QVT_LOG_INFO(logger_, "syncNotePos ignored: {} {} {}", command.error()->domain(), command.error()->code(),
                     command.error()->localizedDescription());
        return;
    }
    const double r = static_cast<double>(command->paneWidth) / command->paneHeight;
    if (r != containerViewAspectRatio_) {
        containerViewAspectRatio_ = r;
        remultiply(containerViewAspectRatioConstraint_, r);
    }
    // The four constraints are treated as one set: unless all of them exist, none is touched.
    if (noteBoardViewOffsetX_ && noteBoardViewOffsetY_ && noteBoardViewWidth_ && noteBoardViewHeight_) {
        // All four come out before any is changed and go back together, so old and new values are
        // never installed side by side.
        for (const auto& c : {noteBoardViewOffsetX_, noteBoardViewOffsetY_, noteBoardViewWidth_, noteBoardViewHeight_})
            c->uninstall();
        noteBoardViewOffsetX_->setMultiplier(2.0 / 3.0);
        noteBoardViewOffsetX_->setOffset(1);
        noteBoardViewOffsetY_->setMultiplier(0);
        noteBoardViewWidth_->setMultiplier(1.0 / 3.0);
        noteBoardViewHeight_->setMultiplier(1);
        for (const auto& c : {noteBoardViewOffsetX_, noteBoardViewOffsetY_, noteBoardViewWidth_, noteBoardViewHeight_})
            c->install();
    }
    // Layout is forced before the container's width is read below; otherwise the scroll would be
    // scaled by the width from before the change.
    view()->layoutIfNeeded();
    if (QVTLiveUIUtil::isBlankString(noteBoardAreaID_)) return;
    const auto doodle = liveRoom_ ? liveRoom_->doodleVM() : nullptr;
    if (!doodle) return;
    // Turns the sender's scroll position into this container's. A 1600 wide pane shown 800 wide
    // gives k = 0.5, so a scroll of (0, 300) becomes (0, 150). The width ratio serves both axes.
    const double k = containerView()->bounds().size.width / command->paneWidth;
    doodle->scrollDoodleArea(noteBoardAreaID_, {k * command->scrollX, k * command->scrollY});
}

void QVTDocumentViewController::onSyncNoteState(const boost::json::object& raw) {
    const auto command = QVTNoteBoardStateCommand::decode(raw);
    if (command.noteState && *command.noteState != 0 && *command.noteState != 1)
        QVT_LOG_INFO(logger_, "onSyncNoteState noteState error noteState={}", *command.noteState);
}

// Restores the layout that modes "1" and "3" give. noteBoardAreaID_ is kept, so a later mode
// command with the same document ID finds its area instead of making another.
void QVTDocumentViewController::closeNoteBoard() {
    if (!containerViewAspectRatioConstraint_ || !coursewareViewWidthConstraint_) return;
    remultiply(containerViewAspectRatioConstraint_, paneRatio());
    remultiply(coursewareViewWidthConstraint_, 1);
    noteBoardView()->setHidden(true);
    view()->layoutIfNeeded();
}

// ---- Pointer feedback ----

void QVTDocumentViewController::doodleAreaUpdataPointObject(const std::string& areaId, const QVTDoodlePointObject& point,
                                                            std::uint32_t option) {
    const auto doodle = liveRoom_ ? liveRoom_->doodleVM() : nullptr;
    if (!doodle) return;
    std::shared_ptr<QVTDoodleView> overlay;
    // The ID must not be empty, because noteBoardAreaID_ is empty until the board has an area and
    // two empty IDs would match. A point for any other area finds no overlay and is dropped.
    if (!areaId.empty() && areaId == doodle->documentDoodleAreaId()) overlay = doodleView_;
    else if (!areaId.empty() && areaId == noteBoardAreaID_ && noteBoardView_) overlay = noteBoardView_->doodleView();
    // Only other users' points from the network.
    if (!overlay || option != 1) return;
    // The laser is the teacher's: a laser point under anyone else's name is not shown.
    const bool laser = point.status == 4 || point.status == 5;
    if (laser && !isTeacher(QVTOnlineUserModel{point.user})) return;
    switch (point.status) {
        case 1:
        case 2:
            // Statuses 1 and 2 show the name label at the point and take away a laser left from
            // before.
            overlay->showNameLabelWithPoint(point.point, point.user);
            overlay->hiddenLaser();
            break;
        case 3:
            // In a one-to-one room status 3 changes nothing on the overlay: neither the laser nor
            // the label is touched.
            if (roomType() == QVTHostRoomTypeOneToOne) break;
            overlay->hiddenLaser();
            overlay->showNameLabelWithPointHiddenName(point.point, point.user);
            break;
        case 4:
            overlay->showLaserWithPoint(point.point);
            break;
        case 5:
            // Status 5 ends what status 4 began: the laser goes, and the label call is the same
            // one status 3 uses.
            overlay->hiddenLaser();
            overlay->showNameLabelWithPointHiddenName(point.point, point.user);
            break;
        default:
            break;
    }
}

void QVTDocumentViewController::doodleAreaContentOffsetChange(const std::string& areaId, CGPoint offset) {
    // Only the board's own area scrolls the board's view; any other ID, an empty one included,
    // scrolls the document's view.
    if (!areaId.empty() && areaId == noteBoardAreaID_ && noteBoardView_) noteBoardView_->doodleView()->doodleDidScrollOffset(offset);
    else doodleView()->doodleDidScrollOffset(offset);
    // The pen's strokes follow the whiteboard's scroll, whichever area scrolled.
    smartPenPointTool()->setAreaOffset(offset);
}

}  // namespace qvt
