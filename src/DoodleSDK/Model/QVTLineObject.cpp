#include "DoodleSDK/Model/QVTLineObject.h"

#include <fmt/format.h>

namespace qvt {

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
    keyName_.reset();
}

QVTLineObject::Fields QVTLineObject::fields() const {
    return Fields{userId,           strokeId,          pageTypeId, status,    pageId,   strokeColor,
                  lineWidth,        drawType,          originSuperWidth,      originSuperHeight,
                  drawFlag,         grapWidth,         grapHeight, dottedLineLength, dottedLineLength2, angle};
}

const std::string& QVTLineObject::keyName() const {
    if (!keyName_) keyName_ = keyNameWithUID(userId, pageTypeId, pageId, strokeId);
    return *keyName_;
}

std::string QVTLineObject::keyNameWithUID(std::int32_t uid, const std::string& pageTypeId, std::int32_t pageId,
                                          std::int32_t strokeId) {
    return fmt::format("{}_{}_{}_{}", uid, pageTypeId, pageId, strokeId);
}

std::string QVTDocumentPageLineMapKey(const std::string& documentId, std::int32_t page) {
    return fmt::format("document:{}_page:{}", documentId, page);
}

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
