#include "DoodleSDK/Controller/QVTDoodleViewController.h"

#include "Base/Logging/Log.h"
#include "DoodleSDK/Controller/QVTDoodleManager.h"
#include "DoodleSDK/Controller/QVTDoodleLocalDataDataSource.h"
#include "DoodleSDK/Controller/QVTDoodleUserInteractionDataSource.h"

#include <cmath>

#define WB_LOG_INFO(...) QVT_LOG_INFO(::qvt::QVTDoodleLogger::sharedLogger(), __VA_ARGS__)
#define WB_LOG_ERROR(...) QVT_LOG_ERROR(::qvt::QVTDoodleLogger::sharedLogger(), __VA_ARGS__)

namespace qvt {

std::shared_ptr<QVTDoodleViewController> QVTDoodleViewController::initWithManager(
    const std::shared_ptr<QVTDoodleManager>& manager, std::uint32_t option) {
    auto vc = std::make_shared<QVTDoodleViewController>(Token{}, manager);
    if ((option & kQVTDoodleSourceNetwork) && manager) {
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
    return vc;
}

QVTDoodleViewController::QVTDoodleViewController(Token, const std::shared_ptr<QVTDoodleManager>& manager)
    : manager_(manager) {
    if (manager) doodleConfig = manager->doodleConfig();
    drawView_->dottedLengths = doodleConfig.dottedLengths;
    drawView_->setContentSize(contentSize_);
    drawView_->setAllLines(&viewModel.currentDocumentPageLines());
}

QVTDoodleViewController::~QVTDoodleViewController() {
    for (const auto& source : dataSources) source->unregisterDelegate(this);
}

void QVTDoodleViewController::refresh(CGRect rect) {
    if (rect == CGRect{}) return;
    dirty_ = dirty_.unionWith(rect);
    drawView_->refreshRect(rect);
}

ImageData QVTDoodleViewController::snapshotPNG() { return drawView_->snapshotPNG(); }

CGRect QVTDoodleViewController::takeDirtyRect() {
    CGRect out = dirty_;
    dirty_ = CGRect::null();
    return out;
}

void QVTDoodleViewController::setCurrentDocumentID(const std::string& document, std::int32_t pageId) {
    WB_LOG_INFO("QVTDoodleViewController setCurrentDocumentID:{},pageID:{}", document, pageId);
    if (document != currentDocument() || pageId != currentPage()) drawView_->setContentOffset({});
    viewModel.setCurrentDocumentID(document, pageId);
    drawView_->setAllLines(&viewModel.currentDocumentPageLines());
    refresh(contentBounds());
    for (const auto& source : std::vector(dataSources)) source->delegateDocumentChanged(*this);
}

void QVTDoodleViewController::setContentSize(CGSize size) {
    if (size == contentSize_) return;
    contentSize_ = size;
    drawView_->setContentSize(size);
    for (const auto& line : viewModel.allLines()) viewModel.updateDrawRectOfLineObject(line, kQVTUpdateWhole, contentBounds());
    refresh(contentBounds());
}

void QVTDoodleViewController::setContentOffset(CGPoint offset) {
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
    drawView_->setContentOffset(offset);
    refresh(contentBounds());
}

CGPoint QVTDoodleViewController::contentOffset() const { return drawView_->contentOffset(); }

void QVTDoodleViewController::setPermissionEnabled(bool enabled) {
    permissionEnabled_ = enabled;
    for (const auto& source : dataSources)
        if (source->sourceOption() == kQVTDoodleSourceTouch || source->sourceOption() == kQVTDoodleSourceOutsidePoints)
            static_cast<QVTDoodleUserInteractionDataSource&>(*source).setDataSourceEnabled(enabled);
}

void QVTDoodleViewController::clearAllLinesAndDocumentPage() {
    viewModel.destroy();
    drawView_->setAllLines(&viewModel.currentDocumentPageLines());
    refresh(contentBounds());
}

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
    if (line->pageId != currentPage() || line->pageTypeId != currentDocument())
        WB_LOG_INFO("QVTDoodleViewController dataSource:addLineModel:withOption 笔画与当前页码不匹配line.pageTypeId:{}, "
                    "lineObject.pageId:{}, currentDocument:{}, pageID:{}",
                    line->pageTypeId, line->pageId, currentDocument(), currentPage());
    // A line replacing one of the same key leaves nothing of the old one on screen.
    CGRect dirty = viewModel.updateDrawRectOfLineObject(line, kQVTUpdateWhole, contentBounds());
    if (auto old = viewModel.lineObjectForKey(line->keyName()); old && old != line) dirty = dirty.unionWith(old->drawRect);
    viewModel.addLine(line);
    refresh(dirty);
    if (line->userId == doodleConfig.userID && line->strokeId > viewModel.currentStrokeID)
        viewModel.currentStrokeID = line->strokeId;
}

void QVTDoodleViewController::dataSourceUpdateLineModel(QVTDoodleDataSource& source, const QVTLinePtr& line,
                                                        std::uint32_t option) {
    if (!line) {
        WB_LOG_ERROR("lineObject is nil, ignore.");
        return;
    }
    auto stored = viewModel.lineObjectForKey(line->keyName());
    if (!stored) return dataSourceAddLineModel(source, line);
    if (option == kQVTUpdateToTop) viewModel.moveLineToEnd(stored);
    const CGRect dirty = viewModel.updateDrawRectOfLineObject(stored, option, contentBounds());
    if (option == kQVTUpdateZoomMove) {
        refresh(contentBounds());
        return;
    }
    refresh(dirty);
    if (option & kQVTUpdateFlag) {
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

void QVTDoodleViewController::dataSourceAddSquare(QVTDoodleDataSource&, const QVTLinePtr& line) {
    if (!line) return;
    if (line->pointList.size() >= 6 && line->drawFlag == 1) {
        viewModel.addSquareViewOfLineObject(line, contentBounds());
        squareRecord = line;
        const CGRect before = squareView_ ? squareView_->coveredRect() : CGRect::null();
        if (!squareView_) {
            const auto& pts = line->drawGrapPointList.size() >= 6 ? line->drawGrapPointList : line->pointList;
            const double h = std::abs(pts[0]->doodlePoint.y - pts[1]->doodlePoint.y);
            squareView_ = QVTSquareView::initWithFrame({pts[0]->doodlePoint, {h * QVTSquareView::kSqrt3, h}});
            squareView_->setLineWidth(static_cast<int>(viewModel.penWidth));
        }
        if (!squareView_->placeWithRecord(*line)) return;
        attachTools();
        drawView_->squareView = squareView_;
        refresh(before.isNull() ? squareView_->coveredRect() : before.unionWith(squareView_->coveredRect()));
    } else if (!((line->drawFlag & 1) && line->pointList.size() == 6)) {
        closeSquareView();
    }
}

// Strokes along the tools, handed to the touch source in content coordinates and whole points, as
// the renderer hands over touches; a straight line whose end is its start is not one.
class QVTDoodleViewController::ToolStrokes final : public QVTSquareViewTouchesDelegate,
                                                   public QVTCompassPenViewTouchesDelegate {
public:
    ToolStrokes(std::weak_ptr<QVTDoodleUserInteractionDataSource> touch, std::shared_ptr<QVTDrawView> view)
        : touch_(std::move(touch)), view_(std::move(view)) {}

    void QVTSquareViewtouchesBeganWithPoint(CGPoint point) override {
        start_ = content(point, true);
        if (auto t = touch_.lock()) t->touchesDrawLineBeganPoint(start_);
    }
    void QVTSquareViewtouchesMovedWithPoint(CGPoint point) override {
        if (auto t = touch_.lock()) t->touchesDrawLineMovedPoint(content(point, true));
    }
    void QVTSquareViewtouchesEndedWithPoint(CGPoint point) override {
        const CGPoint end = content(point, true);
        if (end.x == start_.x && end.y == start_.y) return;
        if (auto t = touch_.lock()) t->touchesDrawLineEndedStartPoint(start_, end);
    }
    void QVTCompassPenViewtouchesBeganWithCenterPoint(CGPoint center, double radius, double startAngle) override {
        if (auto t = touch_.lock()) t->touchesDrawCompassLineBeganWithCenterPoint(content(center, false), radius, startAngle);
    }
    void QVTCompassPenViewtouchesMovedWithCenterPoint(CGPoint center, double radius, double startAngle,
                                                      double endAngle) override {
        if (auto t = touch_.lock())
            t->touchesDrawCompassLineMovedWithCenterPoint(content(center, false), radius, startAngle, endAngle);
    }
    void QVTCompassPenViewtouchesLineEndedWithEndPoint(CGPoint end, CGPoint center, double radius, double startAngle,
                                                       double endAngle) override {
        if (auto t = touch_.lock())
            t->touchesDrawCompassLineEndedWithEndPoint(content(end, false), content(center, false), radius, startAngle,
                                                       endAngle);
    }

private:
    CGPoint content(CGPoint view, bool wholePoints) const {
        const CGPoint offset = view_->contentOffset();
        CGPoint p{view.x + offset.x, view.y + offset.y};
        if (wholePoints) p = {std::trunc(p.x), std::trunc(p.y)};
        return p;
    }
    std::weak_ptr<QVTDoodleUserInteractionDataSource> touch_;
    std::shared_ptr<QVTDrawView> view_;
    CGPoint start_;
};

std::shared_ptr<QVTDoodleUserInteractionDataSource> QVTDoodleViewController::touchSource() const {
    for (const auto& source : dataSources)
        if (source->sourceOption() == kQVTDoodleSourceTouch)
            return std::static_pointer_cast<QVTDoodleUserInteractionDataSource>(source);
    return nullptr;
}

void QVTDoodleViewController::attachTools() {
    auto touch = touchSource();
    if (!touch) return;
    if (!toolStrokes_) toolStrokes_ = std::make_shared<ToolStrokes>(touch, drawView_);
    if (squareView_) {
        squareView_->delegate = touch;
        squareView_->touchDelegate = toolStrokes_;
    }
    if (compassView_) {
        compassView_->delegate = touch;
        compassView_->penDelegate = toolStrokes_;
    }
}

QVTDoodleThirdPartyDataSource* QVTDoodleViewController::outsideSource() const {
    for (const auto& source : dataSources)
        if (source->sourceOption() == kQVTDoodleSourceOutsidePoints) return static_cast<QVTDoodleThirdPartyDataSource*>(source.get());
    return nullptr;
}

void QVTDoodleViewController::showDoodleWithData(DoodleByteView data) {
    for (const auto& source : dataSources)
        if (source->sourceOption() == kQVTDoodleSourceRecorded) static_cast<QVTDoodleLocalDataDataSource&>(*source).showDoodleWithData(data);
}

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
    squareView_->onBoard = false;
    refresh(squareView_->coveredRect());
    squareView_.reset();
    drawView_->squareView.reset();
}

void QVTDoodleViewController::dataSourceAddCompass(QVTDoodleDataSource&, const QVTLinePtr& line) {
    if (!line) return;
    if (line->pointList.size() >= 5 && line->drawFlag == 1) {
        viewModel.addCompassViewOfLineObject(line, contentBounds());
        compassRecord = line;
        const CGRect before = compassView_ ? compassView_->coveredRect() : CGRect::null();
        const bool creating = !compassView_;
        if (creating) compassView_ = std::make_shared<QVTCompassView>(CGSize{}, CGSize{}, CGSize{});
        if (!compassView_->placeWithRecord(*line, creating)) {
            if (creating) compassView_.reset();
            return;
        }
        attachTools();
        drawView_->compassView = compassView_;
        refresh(before.isNull() ? compassView_->coveredRect() : before.unionWith(compassView_->coveredRect()));
    } else if (!(line->drawFlag & 1)) {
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

void QVTDoodleViewController::currentPageLineCountChange(std::uint64_t count) {
    if (auto d = delegate.lock()) d->doodleViewControllerCurrentPageLineCountChange(*this, count);
}

}  // namespace qvt
