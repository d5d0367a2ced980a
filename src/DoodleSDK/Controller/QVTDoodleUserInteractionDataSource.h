#pragma once

// The local user's finger on an area: pen strokes drawn at once and sent in pieces, the first point
// at once, then the points added since the last send every 100 ms, the rest at the end.

#include "DoodleSDK/Controller/QVTDoodleDataSource.h"
#include "DoodleSDK/View/QVTCompassView.h"
#include "DoodleSDK/View/QVTDrawView.h"
#include "DoodleSDK/View/QVTSquareView.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Executor.h"

#include <cmath>
#include <memory>
#include <optional>

namespace qvt {

class QVTDoodleUserInteractionDataSource : public QVTDoodleDataSource,
                                           public QVTSquareViewDelegate,
                                           public QVTCompassViewDelegate,
                                           public QVTDrawViewTouchEventDelegate,
                                           public std::enable_shared_from_this<QVTDoodleUserInteractionDataSource> {
public:
    static constexpr TimeInterval kSendInterval = 0.1;

    QVTDoodleUserInteractionDataSource(std::int32_t userId, std::string userName,
                                       std::weak_ptr<QVTDoodleDataRequestDelegate> request, ExecutorPtr mainQueue = nullptr);
    ~QVTDoodleUserInteractionDataSource() override;

    void registerDelegate(const std::shared_ptr<QVTDoodleDataSourceDelegate>& area) override { delegate_ = area; }
    void unregisterDelegate(const QVTDoodleDataSourceDelegate*) override { delegate_.reset(); }
    void delegateDocumentChanged(QVTDoodleDataSourceDelegate& area) override;
    std::uint32_t sourceOption() const override { return kQVTDoodleSourceTouch; }
    void setDataSourceEnabled(bool enabled);

    // From the renderer, in content coordinates.
    void touchesBegan(CGPoint p) override;
    void touchesMoved(CGPoint p) override;
    void touchesEnded(CGPoint p) override;
    void endCurrentLine();

    // A straight line along the set square: drawn locally while it moves, sent whole at the end.
    void touchesDrawLineBeganPoint(CGPoint start) override;
    void touchesDrawLineMovedPoint(CGPoint p) override;
    void touchesDrawLineEndedStartPoint(CGPoint start, CGPoint end) override;
    // An arc along the compass; its angles travel as "start_end" text in the line's image address.
    void touchesDrawCompassLineBeganWithCenterPoint(CGPoint center, double radius, double startAngle) override;
    void touchesDrawCompassLineMovedWithCenterPoint(CGPoint center, double radius, double startAngle, double endAngle) override;
    void touchesDrawCompassLineEndedWithEndPoint(CGPoint end, CGPoint center, double radius, double startAngle,
                                                 double endAngle) override;

    // The tools' state records (command 15 and 17), sent when the user moves or closes them.
    void sendSquareDataWithView(QVTSquareView& square) override;
    void sendCloseSquareViewData() override;
    void sendCompassViewDataWithCenterP(CGPoint center, double radius, double leftAngle, QVTCompassView& compass) override;
    void sendCloseCompassView() override;

    const QVTLinePtr& currentLineObject() const { return current_; }
    std::string currentDocumentID;
    std::int32_t currentPageID = 0;

protected:
    // The board the points are in and a stroke's width in its units: the area's content for touches.
    virtual CGSize strokeBoard(QVTDoodleDataSourceDelegate& area) const { return area.boardSize(); }

private:
    // A new line of the current page in the area's pen, as every local stroke starts.
    QVTLineObject::Fields newLineFields(QVTDoodleDataSourceDelegate& area, std::int32_t drawType);
    // A tool record: the identity and pen of the current line (an empty one before any stroke).
    QVTLinePtr toolRecord(std::int32_t status, std::int32_t drawType, std::int32_t drawFlag) const;
    void sendWholeLine(const QVTLinePtr& line, CGPoint pointer);
    void sendTool(std::int32_t command, const QVTLinePtr& record);
    void sendLine();
    void startTimer();
    void scheduleTick(TimeInterval delay);
    void stopTimer();
    void label(CGPoint p, std::uint64_t status);
    void sendLaser(CGPoint p);

    ExecutorPtr main_;
    std::weak_ptr<QVTDoodleDataSourceDelegate> delegate_;
    QVTLinePtr current_;
    QVTLinePtr buffer_;
    std::optional<Clock::TimerId> timer_;
};

// Pen strokes whose points come from outside the screen (a smart pen), in the coordinates of a board
// of `originSize`. Strokes carry the area's pen width converted to that board's units, so they look as
// wide as the area's own pen at any board size.
class QVTDoodleThirdPartyDataSource final : public QVTDoodleUserInteractionDataSource {
public:
    using QVTDoodleUserInteractionDataSource::QVTDoodleUserInteractionDataSource;
    std::uint32_t sourceOption() const override { return kQVTDoodleSourceOutsidePoints; }
    void setOriginSize(CGSize size) { originSize_ = size; }
    CGSize originSize() const { return originSize_; }
    // Without a board size the points cannot be placed: they are ignored.
    void lineBegan(CGPoint p) {
        if (hasBoard()) touchesBegan(p);
    }
    void lineMoved(CGPoint p) {
        if (hasBoard()) touchesMoved(p);
    }
    void lineEnded(CGPoint p) {
        if (hasBoard()) touchesEnded(p);
    }

protected:
    CGSize strokeBoard(QVTDoodleDataSourceDelegate&) const override { return originSize_; }

private:
    bool hasBoard() const {
        return std::isfinite(originSize_.width) && std::isfinite(originSize_.height) && originSize_.width >= 1 &&
               originSize_.height >= 1;
    }
    CGSize originSize_;
};

}  // namespace qvt
