#include "DoodleSDK/Controller/QVTDoodleUserInteractionDataSource.h"

#include "DoodleSDK/Model/QVTDoodleViewModel.h"
#include "Platform/Runtime/MainQueue.h"

#include <cmath>

namespace qvt {

QVTDoodleUserInteractionDataSource::QVTDoodleUserInteractionDataSource(
    std::int32_t userId, std::string userName, std::weak_ptr<QVTDoodleDataRequestDelegate> request, ExecutorPtr mainQueue)
    : QVTDoodleDataSource(userId, std::move(userName), std::move(request)),
      main_(mainQueue ? std::move(mainQueue) : MainQueue::shared()) {}

QVTDoodleUserInteractionDataSource::~QVTDoodleUserInteractionDataSource() { stopTimer(); }

void QVTDoodleUserInteractionDataSource::delegateDocumentChanged(QVTDoodleDataSourceDelegate& area) {
    endCurrentLine();
    currentDocumentID = area.currentDocument();
    currentPageID = area.currentPage();
}

void QVTDoodleUserInteractionDataSource::setDataSourceEnabled(bool enabled) {
    if (!enabled) endCurrentLine();
    dataSourceEnabled = enabled;
}

void QVTDoodleUserInteractionDataSource::touchesBegan(CGPoint p) {
    auto area = delegate_.lock();
    if (!area || !dataSourceEnabled) return;
    const CGSize board = strokeBoard(*area);
    QVTLineObject::Fields f;
    f.userId = userId;
    f.strokeId = area->nextStrokeID();
    f.pageTypeId = currentDocumentID;
    f.status = kQVTLineStatusBegin;
    f.pageId = currentPageID;
    f.strokeColor = area->penColor();
    f.lineWidth = doodleSaturateI32(area->penWidthRate() * board.width);
    f.drawType = kQVTDrawTypePen;
    f.originSuperWidth = doodleSaturateI32(board.width);
    f.originSuperHeight = doodleSaturateI32(board.height);
    f.drawFlag = 1;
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
    if (!buffer_ || buffer_->status == kQVTLineStatusEnd) touchesBegan(p);
    current_->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    buffer_->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    buffer_->status = kQVTLineStatusMoving;
    area->dataSourceUpdateLineModel(*this, current_, kQVTUpdateLocalPoints);
    label(p, kQVTDoodleObjectPenMoving);
    if (!timer_) startTimer();
}

void QVTDoodleUserInteractionDataSource::touchesEnded(CGPoint p) {
    auto area = delegate_.lock();
    if (!area || !dataSourceEnabled || !current_ || current_->status == kQVTLineStatusEnd) return;
    current_->status = kQVTLineStatusEnd;
    current_->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    buffer_->status = kQVTLineStatusEnd;
    buffer_->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    area->dataSourceUpdateLineModel(*this, current_, kQVTUpdateLocalPoints);
    label(p, kQVTDoodleObjectPenUp);
    sendLine();
    stopTimer();
}

void QVTDoodleUserInteractionDataSource::endCurrentLine() {
    if (!current_ || (current_->status != kQVTLineStatusBegin && current_->status != kQVTLineStatusMoving) ||
        current_->pointList.empty())
        return;
    touchesEnded(current_->pointList.back()->doodlePoint);
}

void QVTDoodleUserInteractionDataSource::sendLine() {
    // Nothing new, nothing sent: a late timer after the end must not send an empty piece.
    if (!buffer_ || buffer_->pointList.empty()) return;
    if (auto request = dataRequestDelegate.lock(); request && buffer_->drawType == kQVTDrawTypePen)
        request->requestDynamicDoodleSendWithPageTypeId(currentDocumentID, currentPageID, kDoodleCommandStroke, *buffer_);
    if (auto area = delegate_.lock())
        area->dataSourceUpdateData(
            *this, DoodleDynamicMessageSend::initWithDestinationUserId(-1, 0, currentDocumentID, *buffer_).sendData);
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
    timer_ = clk.schedule(clk.now() + delay, main_, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->timer_.reset();
        self->sendLine();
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
    object.uid = static_cast<std::uint64_t>(static_cast<std::uint32_t>(userId));
    object.name = userName;
    object.point = p;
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
