// The draw-tool panel: default pen, the panel's choices on the whiteboard, undo and redo in step with
// the whiteboard, and the teacher's drawing and courseware permissions through the permission manager.

#include "LiveUI/Shell/Controller/QVTLiveRoomViewController.h"

#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "LiveUI/Shell/Model/QVTDrawToolVisibility.h"
#include "LiveUI/Shell/Seat/QVTSCPlayerStatusModel.h"
#include "Platform/Reactive/Signal.h"

namespace qvt {

namespace {

// Keeps the pen panel, the whiteboard and the permission state in step for the room's controller.
// The panel's colour and width go out to two drawing areas, the document's and the note board's.
// The whiteboard's undo and redo counts come back, set the panel's buttons and pick the area those
// buttons act on, kept in currentDoodleArea_. Drawing permission passes through the permission
// manager, whose delegate calls then update the panel and the document. setupDrawToolView has to
// run before followOwnSeatWithDrawTool, because both fill drawToolBag_ and the first empties it.
std::shared_ptr<QVTDoodleVM> doodleOf(const std::shared_ptr<QVTLiveRoom>& room) {
    return room ? room->doodleVM() : nullptr;
}

// The whiteboard names writers by number: the digits of the room's user id ("s-1001" writes as 1001,
// "0042" as 42), as the room's whiteboard joins with them.
bool sameUid(const std::string& writer, const std::string& uid) {
    const auto number = [](const std::string& s) {
        std::string digits;
        for (char c : s)
            if (c >= '0' && c <= '9') digits += c;
        const auto i = digits.find_first_not_of('0');
        // An id without a digit from 1 to 9 becomes the empty string, so "0" and "guest" both end
        // up empty.
        return i == std::string::npos ? std::string() : digits.substr(i);
    };
    const std::string a = number(writer);
    // Without the empty check, two ids that hold no number would count as the same person.
    return !a.empty() && a == number(uid);
}

}  // namespace

// Builds the panel on first use and sets the state that goes with it: the default pen, no current
// area, no remembered courseware user. It starts hidden, and a permission or full-screen change
// shows it later. The delegate is weak, so the panel does not keep the controller alive.
const std::shared_ptr<QVTDrawToolViewNew>& QVTLiveRoomViewController::drawToolView() {
    if (!drawToolView_) {
        drawToolView_ = std::make_shared<QVTDrawToolViewNew>(context());
        drawToolView_->delegate = std::weak_ptr<QVTDrawToolViewNewDelegate>(liveSelf());
        drawToolView_->setHidden(true);
        drawToolDefaultPenColor = kDefaultPenColor;
        drawToolDefaultPenWidthIndex = 1;
        drawToolDefaultPenWidthArray = {5, 3, 1};
        currentDoodleArea_.clear();
        docPermissionUser_.reset();
        mp4FullScreen = false;
        doodlePermissionManager();
    }
    return drawToolView_;
}

const std::shared_ptr<QVTDoodlePermissionManager>& QVTLiveRoomViewController::doodlePermissionManager() {
    if (!doodlePermissionManager_) {
        doodlePermissionManager_ = std::make_shared<QVTDoodlePermissionManager>(context());
        doodlePermissionManager_->delegate = std::weak_ptr<QVTDoodlePermissionManagerDelegate>(liveSelf());
    }
    return doodlePermissionManager_;
}

// Puts the default pen on the panel and on both drawing areas. The panel takes the index of the
// width, while the whiteboard takes the width itself: with {5, 3, 1}, index 1 is width 3. An index
// outside the array gives 0 instead of a read past its end.
void QVTLiveRoomViewController::setDoodleDefaultColorAndWidth() {
    const auto& widths = drawToolDefaultPenWidthArray;
    const auto index = drawToolDefaultPenWidthIndex;
    const std::int64_t width = index >= 0 && static_cast<std::size_t>(index) < widths.size() ? widths[index] : 0;
    auto tool = drawToolView();
    tool->drawToolSetDefaultWidth(index);
    tool->drawToolSetDefaultColor(drawToolDefaultPenColor);
    auto doodle = doodleOf(liveRoom());
    if (!doodle) return;
    const std::string note = hasDocumentViewController() ? documentViewController()->noteBoardAreaID() : std::string();
    // The note board's id is empty while there is no document controller, and an area without an
    // id is skipped.
    for (const std::string& area : {doodle->documentDoodleAreaId(), note}) {
        if (area.empty()) continue;
        // The clamp comes before the cast, because a negative width turned unsigned would become a
        // huge one.
        doodle->setDoodleAreaPenWidth(area, static_cast<std::uint64_t>(std::max<std::int64_t>(width, 0)));
        doodle->setDoodleAreaPenColor(area, drawToolDefaultPenColor);
    }
}

void QVTLiveRoomViewController::setupDrawToolView() {
    const auto type = roomType();
    if (type != QVTHostRoomTypeLargeCodeClass && type != QVTHostRoomTypeGroupedClass) setDoodleDefaultColorAndWidth();
    // A second call replaces the subscriptions instead of doubling them. It also drops the one
    // followOwnSeatWithDrawTool put in this bag, so that call has to be made again afterwards.
    drawToolBag_.clear();
    std::weak_ptr<QVTLiveRoomViewController> weak = liveSelf();
    classStatus_.values()
        .subscribeNext([weak](const std::uint64_t& status) {
            if (auto me = weak.lock()) me->doodlePermissionManager()->setClassStatus(status);
        })
        .disposedBy(drawToolBag_);
    drawToolView()
        ->hidden()
        .values()
        .subscribeNext([weak](const bool& hidden) {
            auto me = weak.lock();
            // When the panel reports itself hidden, the pen goes back to the defaults, so a colour
            // or width the student picked does not outlast it. This holds for the two room types
            // skipped above as well.
            if (me && hidden) me->setDoodleDefaultColorAndWidth();
        })
        .disposedBy(drawToolBag_);
}

// Ties the panel to the full-screen state of the student's own seat. It returns false, with
// nothing subscribed, while that seat is missing or of another type, so the caller can try again
// later. The caller's covered function says whether something lies over the panel.
bool QVTLiveRoomViewController::followOwnSeatWithDrawTool(bool drawsBeforeClass, DrawToolCover covered) {
    auto own = std::dynamic_pointer_cast<QVTSCPlayerStatusModel>(seatOf(currentUid()));
    if (!own) return false;
    std::weak_ptr<QVTSCPlayerStatusModel> weakSeat = own;
    own->existFullScreen.values()
        .subscribeNext(weakly(liveSelf(), [weakSeat, drawsBeforeClass, covered = std::move(covered)](
                                              QVTLiveRoomViewController& me, const bool& fullScreen) {
            auto seat = weakSeat.lock();
            if (!seat) return;
            // The full-screen signal is the one trigger here. Class status and courseware
            // permission are read when it fires, so a change in either of them alone does not run
            // this again.
            const auto e = QVTDrawToolVisibility(me.classStatus(), drawsBeforeClass, covered(me, *seat, fullScreen),
                                                 seat->docPermissionEnable.get());
            // An unset hidden means no opinion, and the panel stays as it is. Drawing can be
            // granted on this path but is not taken away by it.
            if (e.hidden) me.drawToolView()->setHidden(*e.hidden);
            if (e.grantDrawing) me.documentViewController()->doodlePermissionChanged(true);
        }))
        .disposedBy(drawToolBag_);
    return true;
}

// ---------------------------------------------------------------------------------------------------
// The panel's choices

void QVTLiveRoomViewController::drawToolViewNewDidSelectStrokeColor(QVTDrawToolViewNew&, std::int64_t color) {
    auto doodle = doodleOf(liveRoom());
    if (!doodle) return;
    doodle->setDoodleAreaPenColor(doodle->documentDoodleAreaId(), color);
    const std::string note = hasDocumentViewController() ? documentViewController()->noteBoardAreaID() : std::string();
    if (!note.empty()) doodle->setDoodleAreaPenColor(note, color);
}

void QVTLiveRoomViewController::drawToolViewNewDidSelectDrawWidth(QVTDrawToolViewNew&, std::int64_t index) {
    const auto& widths = drawToolDefaultPenWidthArray;
    // A choice outside the width array is dropped before the whiteboard is touched, and the pen
    // keeps its width. With {5, 3, 1}, index 0 sends 5 and index 3 is refused.
    if (index < 0 || static_cast<std::size_t>(index) >= widths.size()) return;
    const auto width = static_cast<std::uint64_t>(std::max<std::int64_t>(widths[index], 0));
    auto doodle = doodleOf(liveRoom());
    if (!doodle) return;
    doodle->setDoodleAreaPenWidth(doodle->documentDoodleAreaId(), width);
    const std::string note = hasDocumentViewController() ? documentViewController()->noteBoardAreaID() : std::string();
    if (!note.empty()) doodle->setDoodleAreaPenWidth(note, width);
}

// Undo acts on the area whose counts changed last. Until the whiteboard has reported one,
// currentDoodleArea_ is empty and the button does nothing.
void QVTLiveRoomViewController::drawToolViewNewRevokeLine(QVTDrawToolViewNew&) {
    if (auto doodle = doodleOf(liveRoom()); doodle && !currentDoodleArea_.empty()) doodle->revokeInDoodleArea(currentDoodleArea_);
}

void QVTLiveRoomViewController::drawToolViewNewUnrevokeLine(QVTDrawToolViewNew&) {
    if (auto doodle = doodleOf(liveRoom()); doodle && !currentDoodleArea_.empty()) doodle->unrevokeInDoodleArea(currentDoodleArea_);
}

// The panel's mode is handed to the permission manager and nothing is shown or hidden here; that
// happens in the manager's delegate methods below.
void QVTLiveRoomViewController::drawToolViewNewPermissionChanged(QVTDrawToolViewNew&, std::int64_t mode) {
    doodlePermissionManager()->drawToolPermissionChange(mode == QVTDrawToolViewNew::kModeDraw);
}

// ---------------------------------------------------------------------------------------------------
// Undo and redo follow the whiteboard

void QVTLiveRoomViewController::doodleAreaRevocableCountChange(const std::string& area, std::uint64_t count) {
    auto doodle = doodleOf(liveRoom());
    // The empty check matters for the comparison below: without a document controller the note id
    // is empty too, and an empty area would match it.
    if (!doodle || area.empty()) return;
    const std::string note = hasDocumentViewController() ? documentViewController()->noteBoardAreaID() : std::string();
    if (area != doodle->documentDoodleAreaId() && area != note) return;
    currentDoodleArea_ = area;
    drawToolView()->revokeEnable(count != 0);
    drawToolView()->unRevokeEnable(doodle->getDoodleAreaUnRevocableCount(area) != 0);
}

// The mirror of the method above: the redo count is given and the undo count is asked for.
void QVTLiveRoomViewController::doodleAreaUnRevocableCountChange(const std::string& area, std::uint64_t count) {
    auto doodle = doodleOf(liveRoom());
    if (!doodle || area.empty()) return;
    const std::string note = hasDocumentViewController() ? documentViewController()->noteBoardAreaID() : std::string();
    if (area != doodle->documentDoodleAreaId() && area != note) return;
    currentDoodleArea_ = area;
    drawToolView()->unRevokeEnable(count != 0);
    drawToolView()->revokeEnable(doodle->getDoodleAreaRevocableCount(area) != 0);
}

// ---------------------------------------------------------------------------------------------------
// The panel steps aside while the student draws

void QVTLiveRoomViewController::doodleAreaInTouchBeginWithOperaUId(const std::string& uid) {
    if (!doodlePermissionManager()->getDrawToolPermission()) return;
    if (hasDocumentViewController()) documentViewController()->hiddenIndicatorLayer();
    auto tool = drawToolView();
    // Only the student's own stroke hides the panel; a stroke by someone else still returns it to
    // its normal layout below.
    if (sameUid(uid, currentUid())) tool->setHiddenNoOp(true);
    UIView::animateWithDuration(0.5, [tool] {
        tool->layoutNormalMode();
        tool->layoutIfNeeded();
    });
}

void QVTLiveRoomViewController::doodleAreaInTouchEndWithOperaUId(const std::string& uid) {
    const bool mine = sameUid(uid, currentUid());
    // The student's own stroke, for a host that prints what the person does.
    if (mine) reportScreenEvent("drawing: stroke");
    // If drawing was withdrawn during the stroke, or mp4FullScreen is set, the panel is not
    // brought back at the end of the stroke.
    if (!doodlePermissionManager()->getDrawToolPermission() || mp4FullScreen) return;
    if (mine) drawToolView()->setHiddenNoOp(false);
}

// ---------------------------------------------------------------------------------------------------
// Permissions

void QVTLiveRoomViewController::onUserDocumentPermissionChanged(const std::optional<QVTUser>& given, bool permission) {
    // A message without a user is taken to mean the last user who had a courseware permission
    // change.
    const std::optional<QVTUser> user = given ? given : docPermissionUser_;
    const bool isMe = user && !user->uid().empty() && user->uid() == currentUid();
    auto document = documentViewController();
    if (isMe) {
        QVT_LOG_INFO(services().log(), "documentPermissionChanged permission = {}", permission ? 1 : 0);
        // A one-to-one student never operates the courseware.
        const bool value = roomType() == QVTHostRoomTypeOneToOne ? false : permission;
        document->documentPermissionChanged(value);
        drawToolView()->updateDocPermission(value);
    }
    // The document is asked after its permission was set above, so the toast follows what the
    // document now holds and not the raw message.
    if (roomType() != QVTHostRoomTypeGroupedClass && isMe && classStatus() == QVTHostClassStatusInClass &&
        document->documentPermission())
        toastInView(text("liveui_small_courseware_authorized"));
    if (user && !qvt_isBlankString(user->uid())) {
        // The seat keeps the permission as it was sent, even in a one-to-one room. That is why the
        // two manager callbacks below check for that room type again before they use the seat's
        // value.
        if (auto seat = seatOf(user->uid())) seat->docPermissionEnable.set(permission);
        docPermissionUser_ = user;
    }
}

// The student's own permission goes through the manager, which also knows the panel's mode.
// Another student's is just marked on the seat, and the teacher's is ignored.
void QVTLiveRoomViewController::onUserDoodlePermissionChanged(const std::optional<QVTUser>& user, bool permission, bool) {
    if (!user) return;
    if (user->uid() == currentUid()) {
        QVT_LOG_INFO(services().log(), "doodlePermissionChanged permission = {}", permission ? 1 : 0);
        doodlePermissionManager()->liveCorePermissionChange(permission);
    } else if (user->uid() != teacherUid()) {
        if (auto seat = seatOf(user->uid())) seat->doodlePermissionEnable.set(permission);
    }
}

void QVTLiveRoomViewController::doodlePermissionManagerDrawToolHiddenChange(QVTDoodlePermissionManager&, bool hidden) {
    if (roomType() == QVTHostRoomTypeLargeClass) return;
    auto seat = seatOf(currentUid());
    // Without an own seat the courseware counts as not permitted.
    const bool docEnabled = roomType() == QVTHostRoomTypeOneToOne ? false : (seat && seat->docPermissionEnable.get());
    auto tool = drawToolView();
    tool->updateDocPermission(docEnabled);
    tool->setHidden(hidden);
    // Outside class the panel changes without a toast.
    if (classStatus() == QVTHostClassStatusInClass)
        toastInView(text(hidden ? "liveui_small_scribble_unauthorized" : "liveui_small_scribble_authorized"));
}

void QVTLiveRoomViewController::doodlePermissionManagerDoodlePermissionChange(QVTDoodlePermissionManager&, bool permission) {
    if (roomType() == QVTHostRoomTypeLargeClass) return;
    auto document = documentViewController();
    document->doodlePermissionChanged(permission);
    auto seat = seatOf(currentUid());
    // The courseware permission is sent again from the seat along with the drawing permission, so
    // the document gets both from the current state.
    document->documentPermissionChanged(roomType() == QVTHostRoomTypeOneToOne ? false
                                                                               : (seat && seat->docPermissionEnable.get()));
}

}  // namespace qvt
