/*
 * Turns the local user's touches into lines and sends them on. During a pen stroke two lines share
 * one stroke id: current_ is the full line the area draws, buffer_ holds just the points not yet
 * sent. Pen strokes go out in pieces through sendLine, driven by a timer on the main queue; lines
 * and arcs along a tool go out once, at their end, through sendWholeLine. An open stroke must be
 * ended before the document, the page or the enabled state changes, because sends use the current
 * ids and touchesEnded does nothing once disabled.
 */
#include "DoodleSDK/Controller/QVTDoodleUserInteractionDataSource.h"

#include "DoodleSDK/Model/QVTDoodleViewModel.h"
#include "Platform/Runtime/MainQueue.h"

#include <cmath>
#include <cstdio>

namespace qvt {

QVTDoodleUserInteractionDataSource::QVTDoodleUserInteractionDataSource(
    std::int32_t userId, std::string userName, std::weak_ptr<QVTDoodleDataRequestDelegate> request, ExecutorPtr mainQueue)
    : QVTDoodleDataSource(userId, std::move(userName), std::move(request)),
      main_(mainQueue ? std::move(mainQueue) : MainQueue::shared()) {}

// A tick already on its way holds only a weak reference, so it finds no object and returns.
QVTDoodleUserInteractionDataSource::~QVTDoodleUserInteractionDataSource() { stopTimer(); }

void QVTDoodleUserInteractionDataSource::delegateDocumentChanged(QVTDoodleDataSourceDelegate& area) {
    // The open stroke ends while the ids still name the old page; otherwise its last piece would
    // be sent as part of the new one.
    endCurrentLine();
    currentDocumentID = area.currentDocument();
    currentPageID = area.currentPage();
}

void QVTDoodleUserInteractionDataSource::setDataSourceEnabled(bool enabled) {
    // This comes before the flag is cleared, since touchesEnded returns early once disabled and
    // the last points would stay unsent.
    if (!enabled) endCurrentLine();
    dataSourceEnabled = enabled;
}

QVTLineObject::Fields QVTDoodleUserInteractionDataSource::newLineFields(QVTDoodleDataSourceDelegate& area,
                                                                          std::int32_t drawType) {
    const CGSize board = strokeBoard(area);
    QVTLineObject::Fields f;
    f.userId = userId;
    f.strokeId = area.nextStrokeID();
    f.pageTypeId = currentDocumentID;
    f.status = kQVTLineStatusBegin;
    f.pageId = currentPageID;
    f.strokeColor = area.penColor();
    // The area gives its pen width as a share of the board width: a rate of 0.005 makes 5 units on
    // a board 1000 wide and 10 on one 2000 wide. The board size goes into the line as the measure
    // of its points.
    f.lineWidth = doodleSaturateI32(area.penWidthRate() * board.width);
    f.drawType = drawType;
    f.originSuperWidth = doodleSaturateI32(board.width);
    f.originSuperHeight = doodleSaturateI32(board.height);
    f.drawFlag = 1;
    return f;
}

void QVTDoodleUserInteractionDataSource::touchesBegan(CGPoint p) {
    auto area = delegate_.lock();
    if (!area || !dataSourceEnabled) return;
    // Both lines are built from this one set of fields, because a second call would ask the area
    // for another stroke id and the pieces sent would no longer match the line drawn.
    const auto f = newLineFields(*area, kQVTDrawTypePen);
    current_ = QVTLineObject::initWith(f);
    current_->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    area->dataSourceAddLineModel(*this, current_);
    label(p, kQVTDoodleObjectPenDown);
    buffer_ = QVTLineObject::initWith(f);
    buffer_->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    sendLaser(p);
    sendLine();
}

void QVTDoodleUserInteractionDataSource::touchesMoved(CGPoint p) {
    auto area = delegate_.lock();
    if (!area || !dataSourceEnabled) return;
    // A move without an open pen stroke starts one here, for instance when scrolling ended the
    // stroke in the middle of a drag. touchesBegan sets both current_ and buffer_, which the lines
    // below rely on.
    if (!buffer_ || buffer_->status == kQVTLineStatusEnd || !current_ || current_->drawType != kQVTDrawTypePen)
        touchesBegan(p);
    current_->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    buffer_->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    buffer_->status = kQVTLineStatusMoving;
    area->dataSourceUpdateLineModel(*this, current_, kQVTUpdateLocalPoints);
    label(p, kQVTDoodleObjectPenMoving);
    if (!timer_) startTimer();
}

void QVTDoodleUserInteractionDataSource::touchesEnded(CGPoint p) {
    auto area = delegate_.lock();
    if (!area || !dataSourceEnabled || !current_ || current_->drawType != kQVTDrawTypePen ||
        current_->status == kQVTLineStatusEnd)
        return;
    // The end status is set on both lines before anything is sent: it marks the last piece and
    // keeps a tick from scheduling another.
    current_->status = kQVTLineStatusEnd;
    current_->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    buffer_->status = kQVTLineStatusEnd;
    buffer_->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    area->dataSourceUpdateLineModel(*this, current_, kQVTUpdateLocalPoints);
    label(p, kQVTDoodleObjectPenUp);
    // The end point added above makes sure the buffer is not empty, so sendLine does not skip the
    // piece that carries the end status.
    sendLine();
    stopTimer();
}

void QVTDoodleUserInteractionDataSource::touchesDrawLineBeganPoint(CGPoint start) {
    auto area = delegate_.lock();
    if (!area) return;
    endCurrentLine();
    current_ = QVTLineObject::initWith(newLineFields(*area, kQVTDrawTypeLine));
    current_->addWePointModel(QVTPointModel::initWithDoodlePoint(start, 0));
    area->dataSourceAddLineModel(*this, current_);
    label(start, kQVTDoodleObjectPenDown);
}

void QVTDoodleUserInteractionDataSource::touchesDrawLineMovedPoint(CGPoint p) {
    auto area = delegate_.lock();
    if (!area || !dataSourceEnabled || !current_ || current_->drawType != kQVTDrawTypeLine) return;
    current_->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    area->dataSourceUpdateLineModel(*this, current_, kQVTUpdateLocalPoints);
}

void QVTDoodleUserInteractionDataSource::touchesDrawLineEndedStartPoint(CGPoint start, CGPoint end) {
    auto area = delegate_.lock();
    if (!area || !dataSourceEnabled || !current_ || current_->drawType != kQVTDrawTypeLine ||
        current_->status == kQVTLineStatusEnd)
        return;
    current_->status = kQVTLineStatusEnd;
    current_->addWePointModel(QVTPointModel::initWithDoodlePoint(end, 0));
    area->dataSourceUpdateLineModel(*this, current_, kQVTUpdateLocalPoints);
    // current_ has collected the points of the whole drag, so a fresh line with the same identity
    // carries just the start and the end. It leaves with begin status, as the only piece of its
    // stroke.
    auto whole = QVTLineObject::initWith(current_->fields());
    whole->status = kQVTLineStatusBegin;
    whole->addWePointModel(QVTPointModel::initWithDoodlePoint(start, 0));
    whole->addWePointModel(QVTPointModel::initWithDoodlePoint(end, 0));
    sendWholeLine(whole, end);
    label(end, kQVTDoodleObjectPenUp);
}

namespace {
// Writes six decimals on each side: 0.5 and 1.25 become "0.500000_1.250000". Text too long for the
// 96 bytes is cut, not written past the end.
std::string arcAngles(double startAngle, double endAngle) {
    char text[96];
    std::snprintf(text, sizeof text, "%f_%f", startAngle, endAngle);
    return text;
}
}  // namespace

void QVTDoodleUserInteractionDataSource::touchesDrawCompassLineBeganWithCenterPoint(CGPoint center, double radius,
                                                                                    double) {
    auto area = delegate_.lock();
    if (!area) return;
    endCurrentLine();
    current_ = QVTLineObject::initWith(newLineFields(*area, kQVTDrawTypeArc));
    current_->addWePointModel(QVTPointModel::initWithDoodlePoint(center, 0));
    // An arc is kept as two points, the centre and then the radius in the x of the second: a
    // radius of 80 is stored as (80, 0). The angles follow later as text.
    current_->addWePointModel(QVTPointModel::initWithDoodlePoint({radius, 0}, 0));
    area->dataSourceAddLineModel(*this, current_);
    label(center, kQVTDoodleObjectPenDown);
}

void QVTDoodleUserInteractionDataSource::touchesDrawCompassLineMovedWithCenterPoint(CGPoint, double, double startAngle,
                                                                                    double endAngle) {
    auto area = delegate_.lock();
    if (!area || !dataSourceEnabled || !current_ || current_->drawType != kQVTDrawTypeArc) return;
    current_->imageUrl = arcAngles(startAngle, endAngle);
}

void QVTDoodleUserInteractionDataSource::touchesDrawCompassLineEndedWithEndPoint(CGPoint end, CGPoint center,
                                                                                 double radius, double startAngle,
                                                                                 double endAngle) {
    auto area = delegate_.lock();
    if (!area || !dataSourceEnabled || !current_ || current_->drawType != kQVTDrawTypeArc ||
        current_->status == kQVTLineStatusEnd)
        return;
    // The final angles are in place before the area is told, so the line drawn and the copy sent
    // below agree.
    current_->imageUrl = arcAngles(startAngle, endAngle);
    current_->status = kQVTLineStatusEnd;
    area->dataSourceUpdateLineModel(*this, current_, kQVTUpdateLocalPoints);
    auto whole = QVTLineObject::initWith(current_->fields());
    whole->status = kQVTLineStatusBegin;
    whole->textFlag = false;
    whole->imageUrl = current_->imageUrl;
    whole->addWePointModel(QVTPointModel::initWithDoodlePoint(center, 0));
    whole->addWePointModel(QVTPointModel::initWithDoodlePoint({radius, 0}, 0));
    sendWholeLine(whole, end);
    label(end, kQVTDoodleObjectPenUp);
}

// sendLine passes only pen strokes to the request delegate, so lines and arcs go out here in a
// single message, after the pointer position.
void QVTDoodleUserInteractionDataSource::sendWholeLine(const QVTLinePtr& line, CGPoint pointer) {
    buffer_ = line;
    sendLaser(pointer);
    if (auto request = dataRequestDelegate.lock(); request && !line->pointList.empty())
        request->requestDynamicDoodleSendWithPageTypeId(currentDocumentID, currentPageID, kDoodleCommandStroke, *line);
}

// What stays of the current line is its stroke id, colour, width and board size; the square and
// compass senders then set their own board size and put the rotation in the image address. A
// drawFlag of 1 shows the tool and 2 closes it, as the receiving area tests bit 0.
QVTLinePtr QVTDoodleUserInteractionDataSource::toolRecord(std::int32_t status, std::int32_t drawType,
                                                          std::int32_t drawFlag) const {
    QVTLineObject::Fields f;
    if (current_) f = current_->fields();
    f.userId = userId;
    f.pageTypeId = currentDocumentID;
    f.pageId = currentPageID;
    f.status = status;
    f.drawType = drawType;
    f.drawFlag = drawFlag;
    auto record = QVTLineObject::initWith(f);
    record->textFlag = false;
    record->imageUrl.clear();
    record->text.clear();
    return record;
}

void QVTDoodleUserInteractionDataSource::sendTool(std::int32_t command, const QVTLinePtr& record) {
    buffer_ = record;
    auto request = dataRequestDelegate.lock();
    if (!request) return;
    if (command == kDoodleCommandSquare)
        request->sendSquareDataWithPageTypeId(currentDocumentID, currentPageID, command, *record);
    else
        request->sendCompassDataWithPageTypeId(currentDocumentID, currentPageID, command, *record);
}

namespace {
std::string twoDecimals(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}
// Whole board units as the tools' records carry them.
double whole(double v) { return std::isfinite(v) ? std::trunc(v) : 0; }
// Rounds halves away from zero, where the function above cuts off: 2.7 gives 3 here and 2 there,
// and -2.5 gives -3. Infinity and not-a-number give 0.
double nearest(double v) {
    const float f = static_cast<float>(v);
    return std::isfinite(f) ? std::round(f) : 0;
}
}  // namespace

void QVTDoodleUserInteractionDataSource::sendSquareDataWithView(QVTSquareView& square) {
    auto area = delegate_.lock();
    const CGSize board = area ? strokeBoard(*area) : CGSize{};
    const CGRect r = square.frame;  // already without the rotation
    const double x = whole(r.origin.x), y = whole(r.origin.y);
    auto record = toolRecord(kQVTLineStatusWhole, kQVTDrawTypePen, 1);
    // dataSourceAddSquare needs these six points in this order, as it takes the height from the
    // first two. A frame at (10.6, 20.4) sized 173.2 by 100 gives the corners (10, 20), (10, 120)
    // and (183, 120). The dial margin and the scale travel in hundredths.
    for (CGPoint p : {CGPoint{x, y}, CGPoint{x, whole(r.size.height + y)},
                      CGPoint{whole(r.size.width + x), whole(r.size.height + y)},
                      CGPoint{square.dialMargin * 100, square.pixelsPerMillimeter * 100}, square.teacherFifthP,
                      square.teacherSixthP})
        record->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    record->imageUrl = twoDecimals(square.currentRotateAngle());
    record->originSuperWidth = doodleSaturateI32(board.width);
    record->originSuperHeight = doodleSaturateI32(board.height);
    record->grapWidth = doodleSaturateI32(r.size.width);
    record->grapHeight = doodleSaturateI32(r.size.height);
    sendTool(kDoodleCommandSquare, record);
}

void QVTDoodleUserInteractionDataSource::sendCloseSquareViewData() {
    sendTool(kDoodleCommandSquare, toolRecord(kQVTLineStatusBegin, current_ ? current_->drawType : 0, 2));
}

void QVTDoodleUserInteractionDataSource::sendCompassViewDataWithCenterP(CGPoint center, double radius, double leftAngle,
                                                                        QVTCompassView& compass) {
    auto area = delegate_.lock();
    const CGSize board = area ? strokeBoard(*area) : CGSize{};
    auto record = toolRecord(kQVTLineStatusWhole, kQVTDrawTypePen, 1);
    // The angle comes in radians and counts as half the opening, which is sent in hundredths of a
    // degree: pi/6 is 30 degrees, doubled to 60, sent as 6000. The sign is dropped.
    const double opening = std::isfinite(leftAngle) ? std::fabs(leftAngle) * 180 / M_PI * 2 * 100 : 0;
    // The three filler points bring the record to five, the least dataSourceAddCompass accepts for
    // showing a compass.
    for (CGPoint p : {CGPoint{nearest(center.x), nearest(center.y)}, CGPoint{nearest(radius), opening},
                      CGPoint{-1, -1}, CGPoint{-1, -1}, CGPoint{-1, -1}})
        record->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    record->imageUrl = twoDecimals(compass.currentRotateAngle());
    record->originSuperWidth = doodleSaturateI32(board.width);
    record->originSuperHeight = doodleSaturateI32(board.height);
    sendTool(kDoodleCommandCompass, record);
}

void QVTDoodleUserInteractionDataSource::sendCloseCompassView() {
    sendTool(kDoodleCommandCompass, toolRecord(kQVTLineStatusWhole, kQVTDrawTypeArc, 2));
}

void QVTDoodleUserInteractionDataSource::endCurrentLine() {
    if (!current_ || (current_->status != kQVTLineStatusBegin && current_->status != kQVTLineStatusMoving) ||
        current_->pointList.empty())
        return;
    // A line or arc along a tool is sent only when its own end comes; cut short, it stays local, but
    // the pen is up all the same (whoever hid things while it was down shows them again).
    if (current_->drawType != kQVTDrawTypePen) {
        current_->status = kQVTLineStatusEnd;
        label(current_->pointList.front()->doodlePoint, kQVTDoodleObjectPenUp);
        return;
    }
    // Repeating the last known point as the end point lets the normal path send the rest, stop the
    // timer and raise the pen.
    touchesEnded(current_->pointList.back()->doodlePoint);
}

void QVTDoodleUserInteractionDataSource::sendLine() {
    // Nothing new, nothing sent: a late timer after the end must not send an empty piece.
    if (!buffer_ || buffer_->pointList.empty()) return;
    if (auto request = dataRequestDelegate.lock(); request && buffer_->drawType == kQVTDrawTypePen)
        request->requestDynamicDoodleSendWithPageTypeId(currentDocumentID, currentPageID, kDoodleCommandStroke, *buffer_);
    // The area gets the same piece as bytes, with or without a request delegate, and passes it to
    // its own delegate. This has to happen before the points are cleared.
    if (auto area = delegate_.lock())
        area->dataSourceUpdateData(
            *this, DoodleDynamicMessageSend::initWithDestinationUserId(-1, 0, currentDocumentID, *buffer_).sendData);
    // Only the first piece opens the stroke. An end status is left alone, because the tick reads
    // it to know when to stop.
    if (buffer_->status == kQVTLineStatusBegin) buffer_->status = kQVTLineStatusMoving;
    buffer_->pointList.clear();
}

void QVTDoodleUserInteractionDataSource::startTimer() {
    stopTimer();
    scheduleTick(0);
}

// Fires at once, then every 100 ms while the stroke goes on.
void QVTDoodleUserInteractionDataSource::scheduleTick(TimeInterval delay) {
    auto& clk = clock();
    // The weak reference keeps a waiting timer from holding the source alive. It also means the
    // source must be owned by a shared_ptr, or the ticks find nothing to work on.
    timer_ = clk.schedule(clk.now() + delay, main_, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->timer_.reset();
        self->sendLine();
        // The chain goes on while the finger rests, with sendLine skipping the empty pieces, until
        // the stroke has ended.
        if (self->buffer_ && self->buffer_->status != kQVTLineStatusEnd) self->scheduleTick(kSendInterval);
    });
}

void QVTDoodleUserInteractionDataSource::stopTimer() {
    if (timer_) clock().cancel(*timer_);
    timer_.reset();
}

void QVTDoodleUserInteractionDataSource::label(CGPoint p, std::uint64_t status) {
    auto area = delegate_.lock();
    if (!area) return;
    QVTDoodleObject object;
    // Widening by way of 32 unsigned bits turns an id of -1 into 4294967295 and leaves the upper
    // half zero.
    object.uid = static_cast<std::uint64_t>(static_cast<std::uint32_t>(userId));
    object.name = userName;
    object.point = p;
    // The point is in this board's units; the area needs the size to scale it to its own content.
    object.size = strokeBoard(*area);
    object.status = status;
    area->dataSourceUpdateDoodle(*this, object);
}

void QVTDoodleUserInteractionDataSource::sendLaser(CGPoint p) {
    auto request = dataRequestDelegate.lock();
    auto area = delegate_.lock();
    if (!request || !area) return;
    const CGSize board = strokeBoard(*area);
    auto data = QVTMouseMoveData::initWithPointMode(p, doodleSaturateI32(board.width), doodleSaturateI32(board.height),
                                                    std::to_string(userId), userName, false, 1, true);
    request->requestLaserMessageWithUserId(userId, currentDocumentID, currentPageID, data);
}

}  // namespace qvt
