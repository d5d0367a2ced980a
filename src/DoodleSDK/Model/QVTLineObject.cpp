/*
 * Copies and refills line records, builds the keys they are filed under, and works out geometry
 * from their points. The line key and the chunk bounds are computed on demand and cached: insert()
 * drops the cached key, while pointChunkBounds() compares the point list with what it saw last.
 * The point coder turns a centre and a size into the corner points from which shapes are laid out.
 */
#include "DoodleSDK/Model/QVTLineObject.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace qvt {

// Copies the list of point pointers, so both lines refer to the same point objects. The redraw
// rectangle, lastUpdateIndex and the laid-out shape points are not taken over.
std::shared_ptr<QVTLineObject> QVTLineObject::initWithLineObject(const QVTLineObject& other) {
    auto line = std::make_shared<QVTLineObject>(other.fields());
    line->pointList = other.pointList;
    line->imageUrl = other.imageUrl;
    line->rdsId = other.rdsId;
    line->remote = other.remote;
    line->upload_texture = other.upload_texture;
    line->textFlag = other.textFlag;
    line->text = other.text;
    line->fontSize = other.fontSize;
    line->fontName = other.fontName;
    return line;
}

void QVTLineObject::insert(const Fields& f) {
    userId = f.userId;
    strokeId = f.strokeId;
    pageTypeId = f.pageTypeId;
    status = f.status;
    pageId = f.pageId;
    strokeColor = f.strokeColor;
    lineWidth = f.lineWidth;
    drawType = f.drawType;
    originSuperWidth = f.originSuperWidth;
    originSuperHeight = f.originSuperHeight;
    drawFlag = f.drawFlag;
    grapWidth = f.graphWidth;
    grapHeight = f.grapHeight;
    dottedLineLength = f.dottedLineLength;
    dottedLineLength2 = f.dottedLineLength2;
    angle = f.angle;
    // The key is built from the user, page and stroke fields just replaced, so the cached one may
    // no longer match.
    keyName_.reset();
}

QVTLineObject::Fields QVTLineObject::fields() const {
    return Fields{userId,           strokeId,          pageTypeId, status,    pageId,   strokeColor,
                  lineWidth,        drawType,          originSuperWidth,      originSuperHeight,
                  drawFlag,         grapWidth,         grapHeight, dottedLineLength, dottedLineLength2, angle};
}

// Built on first use. Writing those fields directly afterwards does not change the cached string;
// insert() does reset it.
const std::string& QVTLineObject::keyName() const {
    if (!keyName_) keyName_ = keyNameWithUID(userId, pageTypeId, pageId, strokeId);
    return *keyName_;
}

// Chunk j spans kPointChunk + 2 points from j * kPointChunk, so neighbours overlap by two and
// pieces crossing a border are covered. The returned reference is to the cache, which a later call
// may rewrite.
const std::vector<CGRect>& QVTLineObject::pointChunkBounds() const {
    const std::size_t n = pointList.size();
    auto& c = chunks_;
    const QVTPointModel* first = n ? pointList.front().get() : nullptr;
    // Still the same list, possibly with points appended: keep the chunks that cannot have changed.
    const bool appended = n >= c.points && c.points > 0 && first == c.first && pointList[c.points - 1].get() == c.last;
    if (appended && n == c.points) return c.bounds;
    std::size_t from = 0;
    if (appended) {
        // The last chunks saw fewer points than they cover now.
        const std::size_t tail = c.points > kPointChunk + 2 ? (c.points - kPointChunk - 2) / kPointChunk : 0;
        from = std::min(tail, c.bounds.size());
    }
    const std::size_t count = n == 0 ? 0 : (n + kPointChunk - 1) / kPointChunk;
    c.bounds.resize(count);
    for (std::size_t j = from; j < count; ++j) {
        // Inverted start values: if no finite point turns up, x0 stays above x1 and the chunk gets
        // the null rectangle.
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        const std::size_t end = std::min(n, j * kPointChunk + kPointChunk + 2);
        for (std::size_t i = j * kPointChunk; i < end; ++i) {
            if (!pointList[i]) continue;
            const CGPoint p = pointList[i]->doodlePoint;
            // A piece touching a non-finite point is never drawn, so such points bound nothing.
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
        c.bounds[j] = x0 <= x1 ? CGRect{{x0, y0}, {x1 - x0, y1 - y0}} : CGRect::null();
    }
    c.points = n;
    c.first = first;
    c.last = n ? pointList.back().get() : nullptr;
    return c.bounds;
}

// User 7, page type "board", page 2 and stroke 15 give "7_board_2_15".
std::string QVTLineObject::keyNameWithUID(std::int32_t uid, const std::string& pageTypeId, std::int32_t pageId,
                                          std::int32_t strokeId) {
    return fmt::format("{}_{}_{}_{}", uid, pageTypeId, pageId, strokeId);
}

std::string QVTDocumentPageLineMapKey(const std::string& documentId, std::int32_t page) {
    return fmt::format("document:{}_page:{}", documentId, page);
}

// Two opposite corners suffice: centre (50, 50) with 40 x 20 gives (30, 40) and (70, 60).
// Multiplying by 0.5 keeps the half of odd sizes.
std::vector<QVTPointPtr> QVTDoodlePointCoder::decodeSquareWithCenterPoint(CGPoint c, std::int32_t w, std::int32_t h) {
    return {QVTPointModel::initWithDoodlePoint({c.x - w * 0.5, c.y - h * 0.5}, 0),
            QVTPointModel::initWithDoodlePoint({c.x + w * 0.5, c.y + h * 0.5}, 0)};
}

std::vector<QVTPointPtr> QVTDoodlePointCoder::decodeTriangleWithCenterPoint(CGPoint c, std::int32_t w,
                                                                            std::int32_t h) {
    return {QVTPointModel::initWithDoodlePoint({c.x, c.y - h * 0.5}, 0),
            QVTPointModel::initWithDoodlePoint({c.x + w * 0.5, c.y + h * 0.5}, 0)};
}

}  // namespace qvt
