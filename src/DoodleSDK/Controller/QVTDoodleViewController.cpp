/*
 * Runs one whiteboard area, joining the sources that supply lines, the view model that stores
 * them, the renderer that draws them and the delegate that hears of changes. A source calls one of
 * the dataSource methods, the model is changed, and the rectangle touched goes through refresh to
 * the renderer and into a dirty sum that takeDirtyRect hands out. The renderer works on a pointer
 * to the model's current page, so it must be given again after a page switch or a wholesale clear.
 * Permission gates the renderer, the tools and the local drawing sources together.
 */
#include "DoodleSDK/Controller/QVTDoodleViewController.h"

#include "Base/Logging/Log.h"
#include "DoodleSDK/Controller/QVTDoodleManager.h"
#include "DoodleSDK/Controller/QVTDoodleLocalDataDataSource.h"
#include "DoodleSDK/Controller/QVTDoodleUserInteractionDataSource.h"

#include <cmath>

#define WB_LOG_INFO(...) QVT_LOG_INFO(::qvt::QVTDoodleLogger::sharedLogger(), __VA_ARGS__)
#define WB_LOG_ERROR(...) QVT_LOG_ERROR(::qvt::QVTDoodleLogger::sharedLogger(), __VA_ARGS__)

namespace qvt {

// The wiring is done here and not in the constructor, because the sources and the renderer need a
// shared_ptr to the controller, which exists only after construction. Each option bit adds one
// source. Without a manager the network source is left out, while the touch and outside sources
// are still made, with no request delegate to send through.
std::shared_ptr<QVTDoodleViewController> QVTDoodleViewController::initWithManager(
    const std::shared_ptr<QVTDoodleManager>& manager, std::uint32_t option) {
    auto vc = std::make_shared<QVTDoodleViewController>(Token{}, manager);
    if ((option & kQVTDoodleSourceNetwork) && manager) {
        // This source comes from the manager, which hands it out; the other sources below are
        // created for this area alone.
        auto net = manager->netDataSource();
        net->registerDelegate(vc);
        vc->dataSources.push_back(net);
    }
    if (option & kQVTDoodleSourceTouch) {
        std::weak_ptr<QVTDoodleDataRequestDelegate> request;
        if (manager) request = std::static_pointer_cast<QVTDoodleDataRequestDelegate>(manager);
        auto touch = std::make_shared<QVTDoodleUserInteractionDataSource>(
            static_cast<std::int32_t>(vc->doodleConfig.userID), vc->doodleConfig.name, request);
        touch->registerDelegate(vc);
        vc->dataSources.push_back(touch);
    }
    if (option & kQVTDoodleSourceRecorded) {
        // The empty request delegate leaves this source no way to send through the manager.
        auto recorded = std::make_shared<QVTDoodleLocalDataDataSource>(static_cast<std::int32_t>(vc->doodleConfig.userID),
                                                                       vc->doodleConfig.name, std::weak_ptr<QVTDoodleDataRequestDelegate>{});
        recorded->registerDelegate(vc);
        vc->dataSources.push_back(recorded);
    }
    if (option & kQVTDoodleSourceOutsidePoints) {
        std::weak_ptr<QVTDoodleDataRequestDelegate> request;
        if (manager) request = std::static_pointer_cast<QVTDoodleDataRequestDelegate>(manager);
        auto outside = std::make_shared<QVTDoodleThirdPartyDataSource>(
            static_cast<std::int32_t>(vc->doodleConfig.userID), vc->doodleConfig.name, request);
        outside->registerDelegate(vc);
        vc->dataSources.push_back(outside);
    }
    vc->viewModel.delegate = vc;
    vc->viewModel.currentUserID = static_cast<std::int32_t>(vc->doodleConfig.userID);
    vc->drawView_->delegate = std::static_pointer_cast<QVTDrawViewDelegate>(vc);
    // Touches on the renderer go straight to the touch source, which calls back into this
    // controller with the resulting lines. An area without that source gets no such delegate.
    if (auto touch = vc->touchSource()) vc->drawView_->touchEventDelegate = touch;
    // Nobody draws on it until permission comes.
    vc->drawView_->setUserInteractionEnabled(false);
    return vc;
}

QVTDoodleViewController::QVTDoodleViewController(Token, const std::shared_ptr<QVTDoodleManager>& manager)
    : manager_(manager) {
    // The configuration is taken over first, since the dash lengths below are read from it;
    // without a manager the defaults stay.
    if (manager) doodleConfig = manager->doodleConfig();
    drawView_->dottedLengths = doodleConfig.dottedLengths;
    drawView_->setContentSize(contentSize_);
    drawView_->setAllLines(&viewModel.currentDocumentPageLines());
}

// The network source can outlive this area, so it has to be told. A raw pointer is passed because
// no shared_ptr to this object can be had any more at this point.
QVTDoodleViewController::~QVTDoodleViewController() {
    for (const auto& source : dataSources) source->unregisterDelegate(this);
}

// An all-zero rectangle means there is nothing to redraw, which lets callers pass one for an
// absent tool, as setPermissionEnabled does.
void QVTDoodleViewController::refresh(CGRect rect) {
    if (rect == CGRect{}) return;
    dirty_ = dirty_.unionWith(rect);
    drawView_->refreshRect(rect);
}

ImageData QVTDoodleViewController::snapshotPNG() { return drawView_->snapshotPNG(); }

// Hands out the sum of the areas changed since the last call and starts over from the null
// rectangle, so a second call straight after returns null.
CGRect QVTDoodleViewController::takeDirtyRect() {
    CGRect out = dirty_;
    dirty_ = CGRect::null();
    return out;
}

void QVTDoodleViewController::setCurrentDocumentID(const std::string& document, std::int32_t pageId) {
    WB_LOG_INFO("QVTDoodleViewController setCurrentDocumentID:{},pageID:{}", document, pageId);
    // Compared before the model switches, while the old ids can still be read. Setting the same
    // page again keeps the scroll position.
    if (document != currentDocument() || pageId != currentPage()) drawView_->setContentOffset({});
    // The new page's counts are told once the renderer draws that page and the sources draw on it:
    // whoever looks at the area when told sees the page the count is about.
    switchingPage_ = true;
    // The order matters from here: the model switches first, then the renderer gets the new page's
    // lines, and the sources come last because they read the current document and page from this
    // area. The touch source ends its open stroke at that moment, still under its old ids.
    viewModel.setCurrentDocumentID(document, pageId);
    drawView_->setAllLines(&viewModel.currentDocumentPageLines());
    refresh(contentBounds());
    // The loop runs over a copy, so a change to the list of sources during a call cannot upset it.
    for (const auto& source : std::vector(dataSources)) source->delegateDocumentChanged(*this);
    switchingPage_ = false;
    // Only the latest count of each kind was kept: if the model reported 0 and then 12 during the
    // switch, the delegate hears 12 once. The flag is already down, so these calls go through, and
    // the exchange empties the slot before the delegate can react.
    if (auto n = std::exchange(pendingAllCount_, std::nullopt)) allLineCountChange(*n);
    if (auto n = std::exchange(pendingPageCount_, std::nullopt)) currentPageLineCountChange(*n);
}

void QVTDoodleViewController::setContentSize(CGSize size) {
    if (size == contentSize_) return;
    contentSize_ = size;
    drawView_->setContentSize(size);
    // The drawing rectangles were worked out for the old bounds, so they are renewed before the
    // whole area is redrawn.
    for (const auto& line : viewModel.allLines()) viewModel.updateDrawRectOfLineObject(line, kQVTUpdateWhole, contentBounds());
    refresh(contentBounds());
}

void QVTDoodleViewController::setContentOffset(CGPoint offset) {
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
    WB_LOG_INFO("QVTDoodleViewController scrollWithOffset {{{}, {}}} {}", offset.x, offset.y, currentDocument());
    // A stroke under way ends where it got to; the touch source keeps its enabled state.
    auto touch = touchSource();
    const bool enabled = touch && touch->dataSourceEnabled;
    // Disabling is what ends the stroke: its remaining points are sent and its timer stops before
    // the offset moves. If the finger keeps moving afterwards, touchesMoved starts a new stroke.
    if (touch) touch->setDataSourceEnabled(false);
    drawView_->setContentOffset(offset);
    if (touch) touch->setDataSourceEnabled(enabled);
    refresh(contentBounds());
}

CGPoint QVTDoodleViewController::contentOffset() const { return drawView_->contentOffset(); }

void QVTDoodleViewController::setPenWidth(std::int32_t width) {
    viewModel.penWidth = width;
    // A set square on the board draws with its own line width, which has to follow the pen.
    if (squareView_ && squareView_->onBoard) squareView_->setLineWidth(width);
}

void QVTDoodleViewController::setAbsoluteLineWidth(bool absolute) {
    drawView_->absoluteLineWidth = absolute;
    refresh(contentBounds());
}

void QVTDoodleViewController::refresh() {
    // Works out each line's rectangle on the current page again and redraws just those places, not
    // the whole area.
    for (const auto& line : viewModel.getLinesWithDocument(currentDocument(), currentPage()))
        refresh(viewModel.updateDrawRectOfLineObject(line, kQVTUpdateWhole, contentBounds()));
}

void QVTDoodleViewController::setPermissionEnabled(bool enabled) {
    permissionEnabled_ = enabled;
    drawView_->setUserInteractionEnabled(enabled);
    if (squareView_) squareView_->setAuthorize(enabled);
    if (compassView_) compassView_->setAuthorize(enabled);
    refresh(squareView_ ? squareView_->coveredRect() : CGRect{});
    refresh(compassView_ ? compassView_->coveredRect() : CGRect{});
    // The cast holds because these two options are reported by the touch source and by the outside
    // source derived from it. Withdrawing permission in the middle of a stroke ends it and sends
    // what was drawn so far.
    for (const auto& source : dataSources)
        if (source->sourceOption() == kQVTDoodleSourceTouch || source->sourceOption() == kQVTDoodleSourceOutsidePoints)
            static_cast<QVTDoodleUserInteractionDataSource&>(*source).setDataSourceEnabled(enabled);
}

void QVTDoodleViewController::clearAllLinesAndDocumentPage() {
    viewModel.destroy();
    // The renderer's pointer was taken before the model was emptied, so it is given again before
    // anything is redrawn.
    drawView_->setAllLines(&viewModel.currentDocumentPageLines());
    refresh(contentBounds());
}

// The model picks the line and changes it; this method passes the result to the manager for the
// others and redraws the line's place. It returns null, and sends nothing, when there is nothing
// to undo.
QVTLinePtr QVTDoodleViewController::revoke() {
    auto line = viewModel.revoke();
    if (!line) return nullptr;
    if (auto m = manager_.lock()) m->sendeRevokeOrUnRevokeLine(*line);
    refresh(line->drawRect);
    WB_LOG_INFO("QVTDoodleViewController revoke line:{}", line->keyName());
    return line;
}

QVTLinePtr QVTDoodleViewController::unrevoke() {
    auto line = viewModel.unrevoke();
    if (!line) return nullptr;
    if (auto m = manager_.lock()) m->sendeRevokeOrUnRevokeLine(*line);
    refresh(line->drawRect);
    WB_LOG_INFO("QVTDoodleViewController unrevoke line:{}", line->keyName());
    return line;
}

void QVTDoodleViewController::dataSourceAddLineModel(QVTDoodleDataSource&, const QVTLinePtr& line) {
    if (!line) return;
    // A line for another page is only logged here and still goes to the model.
    if (line->pageId != currentPage() || line->pageTypeId != currentDocument())
        WB_LOG_INFO("QVTDoodleViewController dataSource:addLineModel:withOption 笔画与当前页码不匹配line.pageTypeId:{}, "
                    "lineObject.pageId:{}, currentDocument:{}, pageID:{}",
                    line->pageTypeId, line->pageId, currentDocument(), currentPage());
    // A line replacing one of the same key leaves nothing of the old one on screen.
    CGRect dirty = viewModel.updateDrawRectOfLineObject(line, kQVTUpdateWhole, contentBounds());
    if (auto old = viewModel.lineObjectForKey(line->keyName()); old && old != line) dirty = dirty.unionWith(old->drawRect);
    viewModel.addLine(line);
    refresh(dirty);
    // Own lines can also arrive from outside this session's pen, so the counter is raised to the
    // highest id seen: with the counter at 7, an id of 12 moves it to 12 and an id of 5 leaves it.
    if (line->userId == doodleConfig.userID && line->strokeId > viewModel.currentStrokeID)
        viewModel.currentStrokeID = line->strokeId;
}

void QVTDoodleViewController::dataSourceUpdateLineModel(QVTDoodleDataSource& source, const QVTLinePtr& line,
                                                        std::uint32_t option) {
    if (!line) {
        WB_LOG_ERROR("lineObject is nil, ignore.");
        return;
    }
    // The line passed in serves to find the stored one by its key, and the steps below work on the
    // stored one. An unknown key is treated as a new line, so an update that comes before its add
    // is not lost.
    auto stored = viewModel.lineObjectForKey(line->keyName());
    if (!stored) return dataSourceAddLineModel(source, line);
    if (option == kQVTUpdateToTop) viewModel.moveLineToEnd(stored);
    const CGRect dirty = viewModel.updateDrawRectOfLineObject(stored, option, contentBounds());
    // A moved or zoomed line also leaves its former place, so the whole area is redrawn and not
    // just its new rectangle.
    if (option == kQVTUpdateZoomMove) {
        refresh(contentBounds());
        return;
    }
    refresh(dirty);
    if (option & kQVTUpdateFlag) {
        // Erased is tested first because an erased line's flag is non-zero too and would otherwise
        // be recorded as one that can be undone. A flag of 0 changes neither record.
        if (stored->drawFlag & kQVTDrawFlagErased) viewModel.deleteRevokeUnrevokeLine(stored);
        else if (stored->drawFlag != 0) viewModel.addRevokeLine(stored);
    }
}

void QVTDoodleViewController::dataSourceRemoveLineModel(QVTDoodleDataSource&, const QVTLinePtr& line) {
    if (!line) return;
    refresh(line->drawRect);
    viewModel.removeLine(line);
}

void QVTDoodleViewController::dataSourceUpdateDoodle(QVTDoodleDataSource& source, const QVTDoodleObject& object) {
    auto d = delegate.lock();
    if (!d) return;
    QVTDoodleObject scaled = object;
    // A label from a board of no width cannot be placed, but its stroke still begins or ends: whoever
    // stepped aside for it must hear the end.
    if (object.size.width > 0) {
        // One factor, taken from the widths, serves both axes and so keeps proportions: from a
        // board 1000 wide to content 500 wide, (200, 100) becomes (100, 50). The size in the
        // object stays that of the sender's board.
        const double s = contentSize_.width / object.size.width;
        scaled.point = {object.point.x * s, object.point.y * s};
        d->doodleViewControllerUpdateDoodleObject(*this, scaled, source.sourceOption());
    }
    if (object.status == kQVTDoodleObjectPenDown) d->doodleAreaInTouchBeginWithObject(scaled);
    else if (object.status == kQVTDoodleObjectPenUp) d->doodleAreaInTouchEndWithObject(scaled);
}

void QVTDoodleViewController::dataSourceUpdateData(QVTDoodleDataSource& source, const DoodleBytes& data) {
    if (auto d = delegate.lock()) d->doodleViewControllerUpdataDoodleData(*this, data, source.sourceOption());
}

// Refusing records also takes down tools that are already showing, since no later record could
// close them.
void QVTDoodleViewController::setTakesToolRecords(bool takes) {
    takesToolRecords_ = takes;
    if (takes) return;
    closeSquareView();
    closeCompassView();
}

void QVTDoodleViewController::dataSourceAddSquare(QVTDoodleDataSource&, const QVTLinePtr& line) {
    if (!line || !takesToolRecords_) return;
    if (line->pointList.size() >= 6 && line->drawFlag == 1) {
        // One closed from its own button comes back as a new one.
        if (squareView_ && !squareView_->onBoard) closeSquareView();
        viewModel.addSquareViewOfLineObject(line, contentBounds());
        squareRecord = line;
        // The old place is noted before the tool moves, so that it is redrawn together with the
        // new one.
        const CGRect before = squareView_ ? squareView_->coveredRect() : CGRect::null();
        if (!squareView_) {
            const auto& pts = line->drawGrapPointList.size() >= 6 ? line->drawGrapPointList : line->pointList;
            // The first two points are the top and bottom left corners, so their distance is the
            // height. The width follows from the set square's fixed shape: a height of 100 gives
            // about 173.
            const double h = std::abs(pts[0]->doodlePoint.y - pts[1]->doodlePoint.y);
            squareView_ = QVTSquareView::initWithFrame({pts[0]->doodlePoint, {h * QVTSquareView::kSqrt3, h}});
            squareView_->setLineWidth(static_cast<int>(viewModel.penWidth));
        }
        if (!squareView_->placeWithRecord(*line)) return;
        attachTools();
        drawView_->squareView = squareView_;
        refresh(before.isNull() ? squareView_->coveredRect() : before.unionWith(squareView_->coveredRect()));
        if (auto d = delegate.lock()) d->doodleAreaWithObjectOpenTriangleWithPointList(*line, line->pointList, line->angle);
    } else if (!((line->drawFlag & 1) && line->pointList.size() == 6)) {
        // A close record has flag 2 and no points and ends up here, as does a flag of 1 with fewer
        // than six points. Six points with another odd flag, such as 3, leave the tool as it is.
        closeSquareView();
    }
}

// Sources are told apart by their option and not by their type, since the outside source is
// derived from the touch source and must not be taken for it.
std::shared_ptr<QVTDoodleUserInteractionDataSource> QVTDoodleViewController::touchSource() const {
    for (const auto& source : dataSources)
        if (source->sourceOption() == kQVTDoodleSourceTouch)
            return std::static_pointer_cast<QVTDoodleUserInteractionDataSource>(source);
    return nullptr;
}

void QVTDoodleViewController::attachTools() {
    // The tools work only for whoever may draw; their strokes go through the renderer.
    if (squareView_) {
        squareView_->setAuthorize(permissionEnabled_);
        squareView_->touchDelegate = drawView_;
    }
    if (compassView_) {
        compassView_->setAuthorize(permissionEnabled_);
        compassView_->penDelegate = drawView_;
    }
    // The touch source sends the tools' state to the others when the user moves or closes them. An
    // area without one leaves the tools' delegate unset.
    auto touch = touchSource();
    if (!touch) return;
    if (squareView_) squareView_->delegate = touch;
    if (compassView_) compassView_->delegate = touch;
}

// The pointer is borrowed from dataSources and is null when the area was made without this option,
// in which case the calls below do nothing.
QVTDoodleThirdPartyDataSource* QVTDoodleViewController::outsideSource() const {
    for (const auto& source : dataSources)
        if (source->sourceOption() == kQVTDoodleSourceOutsidePoints) return static_cast<QVTDoodleThirdPartyDataSource*>(source.get());
    return nullptr;
}

void QVTDoodleViewController::showDoodleWithData(DoodleByteView data) {
    for (const auto& source : dataSources)
        if (source->sourceOption() == kQVTDoodleSourceRecorded) static_cast<QVTDoodleLocalDataDataSource&>(*source).showDoodleWithData(data);
}

// Has to be called before the first lineBegan, because the source ignores points until it knows a
// board of at least 1 by 1.
void QVTDoodleViewController::setOriginSize(CGSize size) {
    if (auto* s = outsideSource()) s->setOriginSize(size);
}

void QVTDoodleViewController::lineBegan(CGPoint p) {
    if (auto* s = outsideSource()) s->lineBegan(p);
}

void QVTDoodleViewController::lineMoved(CGPoint p) {
    if (auto* s = outsideSource()) s->lineMoved(p);
}

void QVTDoodleViewController::lineEnded(CGPoint p) {
    if (auto* s = outsideSource()) s->lineEnded(p);
}

void QVTDoodleViewController::closeSquareView() {
    squareRecord.reset();
    if (!squareView_) return;
    // The flag tells anyone still holding the view that it is closed. The covered rectangle must
    // be read before the view is let go, and the renderer's own reference is dropped as well.
    squareView_->onBoard = false;
    refresh(squareView_->coveredRect());
    squareView_.reset();
    drawView_->squareView.reset();
}

void QVTDoodleViewController::dataSourceAddCompass(QVTDoodleDataSource&, const QVTLinePtr& line) {
    if (!line || !takesToolRecords_) return;
    if (line->pointList.size() >= 5 && line->drawFlag == 1) {
        if (compassView_ && !compassView_->onBoard) closeCompassView();
        viewModel.addCompassViewOfLineObject(line, contentBounds());
        compassRecord = line;
        const CGRect before = compassView_ ? compassView_->coveredRect() : CGRect::null();
        const bool creating = !compassView_;
        if (creating) compassView_ = std::make_shared<QVTCompassView>(CGSize{}, CGSize{}, CGSize{});
        if (!compassView_->placeWithRecord(*line, creating)) {
            // A new compass that could not be placed is thrown away, so the next record creates
            // one again; one already on the board is kept.
            if (creating) compassView_.reset();
            return;
        }
        attachTools();
        drawView_->compassView = compassView_;
        refresh(before.isNull() ? compassView_->coveredRect() : before.unionWith(compassView_->coveredRect()));
    } else if (!(line->drawFlag & 1)) {
        // Unlike the square, the compass closes only when bit 0 of the flag is clear; a record
        // with flag 1 and too few points changes nothing.
        closeCompassView();
    }
}

void QVTDoodleViewController::closeCompassView() {
    compassRecord.reset();
    if (!compassView_) return;
    compassView_->onBoard = false;
    refresh(compassView_->coveredRect());
    compassView_.reset();
    drawView_->compassView.reset();
}

void QVTDoodleViewController::dataSourceDidSync(QVTDoodleDataSource&) {
    WB_LOG_INFO("vc 同步完成 {}", currentDocument());
    if (auto d = delegate.lock()) d->doodleViewControllerDidSync(*this);
}

void QVTDoodleViewController::clearLinesOfDocument(const std::string& document, std::int32_t pageId) {
    // The rectangles are collected while the model still has the lines; after the clear there
    // would be nothing left to ask.
    for (const auto& line : viewModel.getLinesWithDocument(document, pageId)) refresh(line->drawRect);
    viewModel.clearLinesOfDocument(document, pageId);
}

void QVTDoodleViewController::clearLinesOfDocument(const std::string& document) {
    viewModel.clearLinesOfDocument(document);
    drawView_->setAllLines(&viewModel.currentDocumentPageLines());
    refresh(contentBounds());
}

void QVTDoodleViewController::revocableChanged(std::uint64_t count) {
    if (auto d = delegate.lock()) d->doodleViewControllerRevocableChanged(*this, count);
}

void QVTDoodleViewController::unRevocableChanged(std::uint64_t count) {
    if (auto d = delegate.lock()) d->doodleViewControllerUnRevocableChanged(*this, count);
}

// During a page switch the count is held back, a later one overwriting an earlier one, and
// setCurrentDocumentID delivers it at the end.
void QVTDoodleViewController::currentPageLineCountChange(std::uint64_t count) {
    if (switchingPage_) {
        pendingPageCount_ = count;
        return;
    }
    if (auto d = delegate.lock()) d->doodleViewControllerCurrentPageLineCountChange(*this, count);
}

void QVTDoodleViewController::allLineCountChange(std::uint64_t count) {
    if (switchingPage_) {
        pendingAllCount_ = count;
        return;
    }
    if (auto d = delegate.lock()) d->doodleViewControllerAllLineCountChange(*this, count);
}

void QVTDoodleViewController::drawViewDidSetContentSize(QVTDrawView&, CGSize size) {
    if (auto d = delegate.lock()) d->doodleViewControllerContentSizeChanged(*this, size);
}

// The delegate hears of a new offset through this report from the renderer; setContentOffset
// itself does not tell it.
void QVTDoodleViewController::drawViewDidSetContentOffset(QVTDrawView&, CGPoint offset) {
    if (auto d = delegate.lock()) d->doodleViewControllerContentOffsetChanged(*this, offset);
}

}  // namespace qvt
