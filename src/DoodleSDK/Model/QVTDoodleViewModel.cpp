/*
 * Files each registered line in several lists and keeps them in step with the undo and redo stacks
 * and the shown-line counts. addLine and removeLine change the full list, the key map and the page
 * lists together, then recount. Page lists are held by shared pointer, so after
 * setCurrentDocumentID the current-page members and the maps look at the same lists; undo and redo
 * have nothing to work on before that call. Counts go to the delegate while it is alive. The rest
 * turns a line's points into its redraw rectangle, scaled from the line's original board width to
 * the view.
 */
#include "DoodleSDK/Model/QVTDoodleViewModel.h"

#include <algorithm>
#include <cmath>

namespace qvt {

namespace {

// Matches by pointer, not by key, and takes out each occurrence; a line that is absent leaves the
// list as it was.
void eraseAll(QVTDoodleViewModel::LineList& list, const QVTLinePtr& line) {
    list.erase(std::remove(list.begin(), list.end(), line), list.end());
}

bool contains(const QVTDoodleViewModel::LineList& list, const QVTLinePtr& line) {
    return std::find(list.begin(), list.end(), line) != list.end();
}

bool finite(CGRect r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

// Smallest rectangle holding the points, grown by `t` on every side.
CGRect boundsOf(const std::vector<CGPoint>& points, double t) {
    // No points give the zero rectangle without the margin. A single point (10, 10) with t = 2
    // gives origin (8, 8) and size 4 x 4.
    if (points.empty()) return {};
    double x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
    for (const auto& p : points) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {{x0 - t, y0 - t}, {x1 - x0 + 2 * t, y1 - y0 + 2 * t}};
}

// Falls back to (0, 0) when the list is empty or its first entry is null, so shapes can be laid
// out without a check of their own.
CGPoint firstPoint(const QVTLineObject& line) {
    return line.pointList.empty() || !line.pointList.front() ? CGPoint{} : line.pointList.front()->doodlePoint;
}

CGPoint scaled(CGPoint p, double s) { return {p.x * s, p.y * s}; }

}  // namespace

std::pair<CGPoint, CGPoint> QVTArrowBarbs(CGPoint tail, CGPoint head, double length) {
    // atan2 of the magnitudes: 90° for a vertical shaft, 0° when tail and head coincide.
    const double theta = std::atan2(std::abs(head.y - tail.y), std::abs(head.x - tail.x));
    const double deg30 = M_PI / 6, deg60 = M_PI / 3;
    // The angle was taken from magnitudes, so these signs turn the barbs back from the head
    // towards the tail. For tail (0, 0), head (100, 0) and length 20, theta is 0 and the barbs end
    // near (82.7, -10) and (82.7, 10).
    const double sx = tail.x < head.x ? -1.0 : 1.0;
    const double sy = tail.y < head.y ? -1.0 : 1.0;
    CGPoint b1{head.x + sx * length * std::cos(theta - deg30), head.y + sy * length * std::sin(theta - deg30)};
    // sin(60° - theta) equals cos(theta + 30°), and the cosine likewise equals sin(theta + 30°),
    // so this is the barb on the other side of the shaft from b1.
    CGPoint b2{head.x + sx * length * std::sin(deg60 - theta), head.y + sy * length * std::cos(deg60 - theta)};
    return {b1, b2};
}

// The current page list exists from the start because recount() and currentDocumentPageLines()
// dereference it unchecked. The undo and redo lists stay null until a page is set, which the count
// getters report as 0.
QVTDoodleViewModel::QVTDoodleViewModel() : currentPageLines_(std::make_shared<LineList>()) {
    allLines_.reserve(100);
}

QVTDoodleViewModel::ListPtr QVTDoodleViewModel::pageList(std::map<std::string, ListPtr>& map, const std::string& key,
                                                         bool create) {
    auto it = map.find(key);
    if (it != map.end()) return it->second;
    // Lookups pass create as false so that asking about a page does not leave an empty list in the
    // map.
    if (!create) return nullptr;
    auto list = std::make_shared<LineList>();
    list->reserve(10);
    map.emplace(key, list);
    return list;
}

// Reports the count of the current page, even when the list that changed belongs to another page.
void QVTDoodleViewModel::sendRevocable() {
    if (auto d = delegate.lock()) d->revocableChanged(revocableCount());
}

void QVTDoodleViewModel::sendUnRevocable() {
    if (auto d = delegate.lock()) d->unRevocableChanged(unRevocableCount());
}

// Counts afresh by asking each line whether it shows, since a flag can change without any list
// changing. The setters drop counts that stayed the same, so calling this after each change sends
// no needless notifications.
void QVTDoodleViewModel::recount() {
    setAllShowLineCounts(calculateShowLinesWithArray(allLines_));
    setCurrentPageShowLineCounts(calculateShowLinesWithArray(*currentPageLines_));
}

// Replaces in position, so the new line keeps the old one's place in the drawing and undo order.
// The current-page lists need no pass of their own because they are shared with the maps.
void QVTDoodleViewModel::replaceEverywhere(const QVTLinePtr& old, const QVTLinePtr& line) {
    auto swap = [&](LineList& list) { std::replace(list.begin(), list.end(), old, line); };
    swap(allLines_);
    for (auto* map : {&documentPageLinesMap_, &revocableLinesMap_, &revokedLinesMap_})
        for (auto& [key, list] : *map) swap(*list);
}

void QVTDoodleViewModel::addLine(const QVTLinePtr& line) {
    if (!line) return;
    const std::string& key = line->keyName();
    const std::string pageKey = QVTDocumentPageLineMapKey(line->pageTypeId, line->pageId);
    auto existing = keyNameLineMap_.find(key);
    // The identical object is already filed; this returns before any list, count or notification
    // is touched.
    if (existing != keyNameLineMap_.end() && existing->second == line) return;
    if (existing != keyNameLineMap_.end() && contains(allLines_, existing->second)) {
        // The same stroke again: the new record takes the old one's place in every list.
        auto old = existing->second;
        replaceEverywhere(old, line);
        existing->second = line;
        // Its undo state follows its flag as a fresh line would.
        bool undoable = line->userId == currentUserID && line->drawFlag == 1;
        auto undo = pageList(revocableLinesMap_, pageKey, false);
        // After the replacement the new line sits wherever the old one was, the undo list
        // included. It has to leave that list if it belongs to another user or its drawFlag is not
        // 1.
        if (!undoable && undo && contains(*undo, line)) {
            eraseAll(*undo, line);
            sendRevocable();
        } else if (undoable && !(undo && contains(*undo, line))) {
            pageList(revocableLinesMap_, pageKey, true)->push_back(line);
            sendRevocable();
        }
        recount();
        return;
    }
    allLines_.push_back(line);
    keyNameLineMap_[key] = line;
    pageList(documentPageLinesMap_, pageKey, true)->push_back(line);
    if (line->userId == currentUserID && line->drawFlag == 1) {
        pageList(revocableLinesMap_, pageKey, true)->push_back(line);
        sendRevocable();
        // A new stroke of the local user ends the redo chain. Replacing a stroke under an existing
        // key does not come through here and leaves the redo list alone.
        deleteAllRevokedLines();
    }
    recount();
}

// The undo and redo lists are checked first so that the delegate hears only about lists that
// really held the line. The page comes from the line's current fields, so these must still be the
// ones it was filed under.
void QVTDoodleViewModel::removeLine(const QVTLinePtr& line) {
    if (!line) return;
    const std::string pageKey = QVTDocumentPageLineMapKey(line->pageTypeId, line->pageId);
    if (auto list = pageList(documentPageLinesMap_, pageKey, false)) eraseAll(*list, line);
    if (auto undo = pageList(revocableLinesMap_, pageKey, false); undo && contains(*undo, line)) {
        eraseAll(*undo, line);
        sendRevocable();
    }
    if (auto redo = pageList(revokedLinesMap_, pageKey, false); redo && contains(*redo, line)) {
        eraseAll(*redo, line);
        sendUnRevocable();
    }
    keyNameLineMap_.erase(line->keyName());
    eraseAll(allLines_, line);
    recount();
}

QVTLinePtr QVTDoodleViewModel::lineObjectForKey(const std::string& key) const {
    auto it = keyNameLineMap_.find(key);
    return it == keyNameLineMap_.end() ? nullptr : it->second;
}

// Returns a copy in registration order, which callers can walk while lines are being removed.
// moveLineToEnd does not affect this order.
QVTDoodleViewModel::LineList QVTDoodleViewModel::getLinesWithDocument(const std::string& document,
                                                                      std::int32_t pageId) const {
    LineList out;
    for (const auto& line : allLines_)
        if (line->pageTypeId == document && line->pageId == pageId) out.push_back(line);
    return out;
}

// Changes the order within the page list only; allLines_ keeps its order. Lines that are not filed
// on their page are ignored rather than added.
void QVTDoodleViewModel::moveLineToEnd(const QVTLinePtr& line) {
    if (!line) return;
    auto list = pageList(documentPageLinesMap_, QVTDocumentPageLineMapKey(line->pageTypeId, line->pageId), false);
    if (!list || !contains(*list, line)) return;
    eraseAll(*list, line);
    list->push_back(line);
}

void QVTDoodleViewModel::clearLinesOfDocument(const std::string& document, std::int32_t pageId) {
    for (const auto& line : getLinesWithDocument(document, pageId)) removeLine(line);
}

void QVTDoodleViewModel::clearLinesOfDocument(const std::string& document) {
    // Collected first because removeLine erases from allLines_, which would invalidate a loop
    // running over it.
    LineList snapshot;
    for (const auto& line : allLines_)
        if (line->pageTypeId == document) snapshot.push_back(line);
    for (const auto& line : snapshot) removeLine(line);
}

void QVTDoodleViewModel::removeAllCachedObject() {
    const LineList snapshot = allLines_;
    for (const auto& line : snapshot) removeLine(line);
    keyNameLineMap_.clear();
    documentPageLinesMap_.clear();
    revocableLinesMap_.clear();
    revokedLinesMap_.clear();
    // Clearing the maps only drops their references. The current lists live on through their own
    // shared pointers, so they are emptied separately.
    currentPageLines_->clear();
    if (currentRevocable_) currentRevocable_->clear();
    if (currentRevoked_) currentRevoked_->clear();
}

void QVTDoodleViewModel::destroy() {
    removeAllCachedObject();
    currentPage_ = 0;
    // With no current document, the next setCurrentDocumentID gets past its early return and binds
    // lists from the maps again, even for the same page.
    currentDocument_.clear();
}

void QVTDoodleViewModel::setCurrentDocumentID(const std::string& document, std::int32_t pageId) {
    if (!currentDocument_.empty() && document == currentDocument_ && pageId == currentPage_) return;
    documents_.insert(document);
    currentDocument_ = document;
    currentPage_ = pageId;
    const std::string key = QVTDocumentPageLineMapKey(document, pageId);
    currentPageLines_ = pageList(documentPageLinesMap_, key, true);
    // Taken before the list is switched, so the delegate is told only if the number differs: going
    // from a page with 3 undoable lines to another with 3 sends nothing.
    const auto undoBefore = revocableCount();
    currentRevocable_ = pageList(revocableLinesMap_, key, true);
    if (revocableCount() != undoBefore) sendRevocable();
    const auto redoBefore = unRevocableCount();
    currentRevoked_ = pageList(revokedLinesMap_, key, true);
    if (unRevocableCount() != redoBefore) sendUnRevocable();
    recount();
}

// Moves the newest undoable line of the current page to the redo list and clears its drawFlag; the
// line stays registered. With undo [A, B] this leaves undo [A] and redo [B], and unrevoke()
// restores [A, B]. Returns null when there is nothing to undo or no page was set.
QVTLinePtr QVTDoodleViewModel::revoke() {
    if (!currentRevocable_ || currentRevocable_->empty()) return nullptr;
    auto line = currentRevocable_->back();
    line->drawFlag = 0;
    currentRevoked_->push_back(line);
    currentRevocable_->pop_back();
    sendRevocable();
    sendUnRevocable();
    recount();
    return line;
}

QVTLinePtr QVTDoodleViewModel::unrevoke() {
    if (!currentRevoked_ || currentRevoked_->empty()) return nullptr;
    auto line = currentRevoked_->back();
    line->drawFlag = 1;
    currentRevocable_->push_back(line);
    currentRevoked_->pop_back();
    sendRevocable();
    sendUnRevocable();
    recount();
    return line;
}

// Accepts only the local user's lines with drawFlag 1, and files them under the line's own page,
// which need not be the current one.
void QVTDoodleViewModel::addRevokeLine(const QVTLinePtr& line) {
    if (!line || line->userId != currentUserID || line->drawFlag != 1) return;
    pageList(revocableLinesMap_, QVTDocumentPageLineMapKey(line->pageTypeId, line->pageId), true)->push_back(line);
    sendRevocable();
    sendUnRevocable();
    recount();
}

void QVTDoodleViewModel::deleteRevokeUnrevokeLine(const QVTLinePtr& line) {
    // Searches the lists of all pages instead of building the page key, so the line is found
    // wherever it was filed.
    for (auto& [key, list] : revocableLinesMap_) eraseAll(*list, line);
    for (auto& [key, list] : revokedLinesMap_) eraseAll(*list, line);
    sendRevocable();
    sendUnRevocable();
    recount();
}

void QVTDoodleViewModel::deleteAllRevokedLines() {
    // Empties the current page's redo list only. The lines in it stay registered, and the delegate
    // is notified even if the list was already empty.
    if (currentRevoked_) currentRevoked_->clear();
    sendUnRevocable();
}

void QVTDoodleViewModel::setAllShowLineCounts(std::uint64_t count) {
    if (count == allShowLineCounts_) return;
    // The delegate is called before the member is updated, so it must use the argument:
    // allShowLineCounts() still answers the old value during the call.
    if (auto d = delegate.lock()) d->allLineCountChange(count);
    allShowLineCounts_ = count;
}

void QVTDoodleViewModel::setCurrentPageShowLineCounts(std::uint64_t count) {
    if (count == currentPageShowLineCounts_) return;
    if (auto d = delegate.lock()) d->currentPageLineCountChange(count);
    currentPageShowLineCounts_ = count;
}

std::uint64_t QVTDoodleViewModel::calculateShowLinesWithArray(const LineList& lines) {
    return static_cast<std::uint64_t>(
        std::count_if(lines.begin(), lines.end(), [](const QVTLinePtr& l) { return l && l->show(); }));
}

CGRect QVTDoodleViewModel::updateDrawRectOfLineObject(const QVTLinePtr& line, std::uint32_t option,
                                                      CGRect drawViewRect) {
    if (!line) return {};
    QVTLineObject& l = *line;
    const CGRect before = l.drawRect;
    // Points are stored in the coordinates of the original board. With originSuperWidth 1000, a
    // view 500 wide and lineWidth 4, s is 0.5 and the margin t is 1.
    const double s = drawViewRect.size.width / l.originSuperWidth;
    const double t = s * l.lineWidth * 0.5;
    CGRect rect = l.drawRect;
    bool changed = true;
    switch (l.drawType) {
        case kQVTDrawTypePen:
        case kQVTDrawTypeLine: {
            const std::size_t n = l.pointList.size();
            // Options are compared as whole values, not tested as bits, so a combination matches
            // neither branch. In the example above, points (100, 100) and (300, 200) give origin
            // (49, 49) and size 102 x 52.
            if (option == kQVTUpdateWhole || option == kQVTUpdateZoomMove) {
                std::vector<CGPoint> pts;
                pts.reserve(n);
                for (const auto& p : l.pointList) pts.push_back(scaled(p->doodlePoint, s));
                rect = boundsOf(pts, t);
                l.lastUpdateIndex = n;
            } else if ((option == kQVTUpdateLocalPoints || option == kQVTUpdateRemotePoints) && l.lastUpdateIndex <= n) {
                double x0 = rect.origin.x, y0 = rect.origin.y;
                double x1 = x0 + rect.size.width, y1 = y0 + rect.size.height;
                // Only points from lastUpdateIndex on are looked at, which keeps the cost of a
                // growing stroke down to its new points. If the list has become shorter than that
                // index, the rectangle is left as it is.
                for (std::size_t i = l.lastUpdateIndex; i < n; ++i) {
                    CGPoint p = scaled(l.pointList[i]->doodlePoint, s);
                    x0 = std::min(x0, p.x);
                    y0 = std::min(y0, p.y);
                    x1 = std::max(x1, p.x);
                    y1 = std::max(y1, p.y);
                }
                rect = {{x0 - t, y0 - t}, {x1 - x0 + 2 * t, y1 - y0 + 2 * t}};
                l.lastUpdateIndex = n;
            } else {
                changed = false;
            }
            break;
        }
        case kQVTDrawTypeArrow: {
            if (l.pointList.size() < 2) {
                rect = {};
                break;
            }
            CGPoint tail = l.pointList.front()->doodlePoint, head = l.pointList.back()->doodlePoint;
            // The barb length of 20 is in board coordinates and is scaled with the points, so the
            // arrow head grows and shrinks with the view.
            auto [b1, b2] = QVTArrowBarbs(tail, head, 20);
            rect = boundsOf({scaled(tail, s), scaled(head, s), scaled(b1, s), scaled(b2, s)}, t);
            break;
        }
        case kQVTDrawTypeTriangle: {
            l.drawGrapPointList = QVTDoodlePointCoder::decodeTriangleWithCenterPoint(firstPoint(l), l.grapWidth, l.grapHeight);
            CGPoint a = l.drawGrapPointList[0]->doodlePoint, b = l.drawGrapPointList[1]->doodlePoint;
            // The coder gives only the apex and the bottom right corner; the third is b mirrored
            // across the apex. For a = (50, 40) and b = (70, 60), c is (30, 60).
            CGPoint c{2 * a.x - b.x, b.y};
            rect = boundsOf({scaled(a, s), scaled(b, s), scaled(c, s)}, t);
            break;
        }
        case kQVTDrawTypeRectangle:
        case kQVTDrawTypeEllipse: {
            l.drawGrapPointList = QVTDoodlePointCoder::decodeSquareWithCenterPoint(firstPoint(l), l.grapWidth, l.grapHeight);
            CGPoint p = scaled(l.drawGrapPointList[0]->doodlePoint, s), q = scaled(l.drawGrapPointList[1]->doodlePoint, s);
            // Minimum and absolute difference are needed because a negative width or height swaps
            // the corners.
            rect = {{std::min(p.x, q.x) - t, std::min(p.y, q.y) - t},
                    {std::abs(p.x - q.x) + 2 * t, std::abs(p.y - q.y) + 2 * t}};
            break;
        }
        case kQVTDrawTypeImage: {
            CGPoint c = scaled(firstPoint(l), s);
            const double w = l.grapWidth * s, h = l.grapHeight * s;
            // Size of the upright box around the rotated image, angle in radians: 100 x 50 turned
            // by a quarter becomes 50 x 100. The centre stays in place.
            const double W = std::abs(w * std::cos(l.angle)) + std::abs(h * std::sin(l.angle));
            const double H = std::abs(w * std::sin(l.angle)) + std::abs(h * std::cos(l.angle));
            rect = {{c.x - W / 2, c.y - H / 2}, {W, H}};
            break;
        }
        default:
            rect = drawViewRect;
            break;
    }
    if (changed) {
        // A board width of 0 (or wire values that overflow) gives no finite rectangle: nothing to redraw.
        l.drawRect = finite(rect) ? rect : CGRect{};
    }
    recount();
    // The zero rectangle stands for "nothing drawn", so it is kept out of the union. A line that
    // vanished still answers its old rectangle, and that area gets redrawn.
    if (before == CGRect{}) return l.drawRect;
    if (l.drawRect == CGRect{}) return before;
    return before.unionWith(l.drawRect);
}

void QVTDoodleViewModel::addSquareViewOfLineObject(const QVTLinePtr& record, CGRect drawViewRect) {
    // Six points are read below, so shorter lists are left untouched.
    if (!record || record->pointList.size() <= 5) return;
    // Checked before the division, since an infinite or NaN scale would end up in the points
    // themselves.
    if (record->originSuperWidth == 0) {
        record->drawRect = {};
        return;
    }
    const double s = drawViewRect.size.width / record->originSuperWidth;
    record->drawGrapPointList.assign(record->pointList.begin(), record->pointList.begin() + 6);
    for (auto& p : record->drawGrapPointList) p->doodlePoint = scaled(p->doodlePoint, s);
    record->drawRect = drawViewRect;
}

void QVTDoodleViewModel::addCompassViewOfLineObject(const QVTLinePtr& record, CGRect drawViewRect) {
    // Needs the first five points; with fewer, neither the points nor the rectangle change.
    if (!record || record->pointList.size() <= 4) return;
    if (record->originSuperWidth == 0) {
        record->drawRect = {};
        return;
    }
    const double s = drawViewRect.size.width / record->originSuperWidth;
    record->drawGrapPointList.assign(record->pointList.begin(), record->pointList.begin() + 5);
    for (std::size_t i = 0; i < 5; ++i) {
        auto& p = record->drawGrapPointList[i]->doodlePoint;
        p.x *= s;
        if (i != 1) p.y *= s;  // the second point's y is the opening, not a length
    }
    // The whole view is redrawn instead of a rectangle fitted to the points.
    record->drawRect = drawViewRect;
}

}  // namespace qvt
