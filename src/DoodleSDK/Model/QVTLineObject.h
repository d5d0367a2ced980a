#pragma once

// One whiteboard line or shape of one document page, its points, and the cursor label of a writer.

#include "Platform/Graphics/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

// One point of a line in its author's board units. Copies of a line share their point records, so a
// point changed in place changes in every copy.
class QVTPointModel {
public:
    QVTPointModel() = default;
    QVTPointModel(CGPoint doodlePoint, std::int32_t timeInterval) : doodlePoint(doodlePoint), timeInterval(timeInterval) {}
    static std::shared_ptr<QVTPointModel> initWithDoodlePoint(CGPoint point, std::int32_t timeInterval) {
        return std::make_shared<QVTPointModel>(point, timeInterval);
    }
    static std::shared_ptr<QVTPointModel> initWithPointModel(const QVTPointModel& other) {
        return std::make_shared<QVTPointModel>(other.doodlePoint, other.timeInterval);
    }

    CGPoint doodlePoint;
    std::int32_t timeInterval = 0;
    std::string pointId;
};

using QVTPointPtr = std::shared_ptr<QVTPointModel>;

// Line statuses as delivered.
enum QVTLineStatus : std::int32_t {
    kQVTLineStatusBegin = 1,
    kQVTLineStatusMoving = 2,
    kQVTLineStatusEnd = 4,
    kQVTLineStatusWhole = 7,
};

// Shape kinds.
enum QVTDrawType : std::int32_t {
    kQVTDrawTypePen = 1,
    kQVTDrawTypeLine = 3,
    kQVTDrawTypeArrow = 4,
    kQVTDrawTypeTriangle = 5,
    kQVTDrawTypeRectangle = 6,
    kQVTDrawTypeEllipse = 7,
    kQVTDrawTypeImage = 8,
    kQVTDrawTypeText = 9,
    kQVTDrawTypeDottedLine = 11,
    kQVTDrawTypeArc = 12,
};

// drawFlag bits.
enum QVTDrawFlag : std::uint8_t {
    kQVTDrawFlagShow = 1,
    kQVTDrawFlagRemoved = 2,
    kQVTDrawFlagErased = 4,
};

class QVTLineObject {
public:
    struct Fields {
        std::int32_t userId = 0;
        std::int32_t strokeId = 0;
        std::string pageTypeId;
        std::int32_t status = 0;
        std::int32_t pageId = 0;
        std::int32_t strokeColor = 0;
        std::int32_t lineWidth = 0;
        std::int32_t drawType = 0;
        std::int32_t originSuperWidth = 0;
        std::int32_t originSuperHeight = 0;
        std::uint8_t drawFlag = 0;
        std::int32_t graphWidth = 0;
        std::int32_t grapHeight = 0;
        double dottedLineLength = 0;
        double dottedLineLength2 = 0;
        double angle = 0;
    };

    QVTLineObject() = default;
    explicit QVTLineObject(const Fields& f) { insert(f); }
    static std::shared_ptr<QVTLineObject> initWith(const Fields& f) { return std::make_shared<QVTLineObject>(f); }
    // A copy sharing the point records; image, drawRect, doodleLineType, derived points and the
    // incremental index are not copied.
    static std::shared_ptr<QVTLineObject> initWithLineObject(const QVTLineObject& other);

    // Overwrites the sixteen identifying and drawing fields; points and the rest stay.
    void insert(const Fields& f);
    Fields fields() const;

    void addWePointModel(QVTPointPtr point) { pointList.push_back(std::move(point)); }
    // "%d_%@_%d_%d": user, document, page, stroke. Computed once and kept.
    const std::string& keyName() const;
    static std::string keyNameWithUID(std::int32_t uid, const std::string& pageTypeId, std::int32_t pageId,
                                      std::int32_t strokeId);
    // Shown: bit 1 set, bits 2 and 4 clear.
    bool show() const { return (drawFlag & 1) != 0 && (drawFlag & 6) == 0; }
    static bool isShownFlag(std::uint8_t flag) { return (flag & 1) != 0 && (flag & 6) == 0; }

    std::int32_t userId = 0;
    std::int32_t strokeId = 0;
    std::int32_t rdsId = 0;
    std::string pageTypeId;
    std::int32_t status = 0;
    std::int32_t pageId = 0;
    std::int32_t strokeColor = 0;
    std::int32_t lineWidth = 0;
    std::int32_t drawType = 0;
    CGRect drawRect;
    std::int32_t doodleLineType = 0;
    std::int32_t originSuperWidth = 0;
    std::int32_t originSuperHeight = 0;
    std::int32_t grapWidth = 0;
    std::int32_t grapHeight = 0;
    std::vector<QVTPointPtr> pointList;
    std::uint8_t drawFlag = 0;
    std::string imageUrl;
    bool remote = false;
    bool upload_texture = false;
    // The loaded picture (or placeholder) of a picture line; owned by the renderer's side.
    std::shared_ptr<void> image;
    bool textFlag = false;
    std::string text;
    std::string fontName;
    std::int32_t fontSize = 0;
    std::vector<QVTPointPtr> drawGrapPointList;
    std::uint64_t lastUpdateIndex = 0;
    double dottedLineLength = 0;
    double dottedLineLength2 = 0;
    double angle = 0;

    // Bounding boxes (board units) of the points in runs of kPointChunk + 2 (chunk j holds points
    // j*kPointChunk to j*kPointChunk + kPointChunk + 1), so a redraw can skip the parts of a long line
    // outside its clip. Kept between calls: extended when points were appended, recomputed when the
    // point list was replaced; a point moved in place is not noticed.
    static constexpr std::size_t kPointChunk = 16;
    const std::vector<CGRect>& pointChunkBounds() const;

private:
    mutable std::optional<std::string> keyName_;
    struct ChunkCache {
        std::size_t points = 0;
        const QVTPointModel* first = nullptr;
        const QVTPointModel* last = nullptr;
        std::vector<CGRect> bounds;
    };
    mutable ChunkCache chunks_;
};

using QVTLinePtr = std::shared_ptr<QVTLineObject>;

// "document:%@_page:%d".
std::string QVTDocumentPageLineMapKey(const std::string& documentId, std::int32_t page);

// Cursor label statuses.
enum QVTDoodleObjectStatus : std::uint64_t {
    kQVTDoodleObjectPenDown = 1,
    kQVTDoodleObjectPenMoving = 2,
    kQVTDoodleObjectPenUp = 3,
    kQVTDoodleObjectPointerShown = 4,
    kQVTDoodleObjectPointerHidden = 5,
};

// Another writer's pen position and name, or a laser pointer.
struct QVTDoodleObject {
    CGSize size;
    std::uint64_t uid = 0;
    std::optional<std::string> name;
    CGPoint point;
    bool isTeacher = false;
    std::uint64_t status = 0;
};

// Corners of shapes centred on a point.
struct QVTDoodlePointCoder {
    // Top-left and bottom-right of the w × h box around c.
    static std::vector<QVTPointPtr> decodeSquareWithCenterPoint(CGPoint c, std::int32_t w, std::int32_t h);
    // Apex (top middle) and bottom-right corner; the bottom-left is the mirror of the second.
    static std::vector<QVTPointPtr> decodeTriangleWithCenterPoint(CGPoint c, std::int32_t w, std::int32_t h);
};

// The id of the document most recently opened, which static re-synchronisation requests must match.
// One per room: whoever creates the whiteboard hands it in.
class QVTDoodleModelManager {
public:
    const std::string& currentDocumentId() const { return currentDocumentId_; }
    void setCurrentDocumentId(std::string id) { currentDocumentId_ = std::move(id); }

private:
    std::string currentDocumentId_;
};

}  // namespace qvt
