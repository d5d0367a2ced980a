#pragma once

// Draws one area's current page: maps each line's board coordinates to the view through the content
// size and scroll offset, redraws only what changed, and shows pictures (a placeholder until loaded).

#include "DoodleSDK/Model/QVTLineObject.h"
#include "DoodleSDK/View/QVTCompassView.h"
#include "DoodleSDK/View/QVTSquareView.h"
#include "Platform/Graphics/CGContext.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Executor.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

// Loads a picture by URL; answers on the main queue with the picture, or none and a reason. The
// loader decides the size cap (the room's HTTP service answers only bounded bodies).
class QVTDoodleImageLoader {
public:
    virtual ~QVTDoodleImageLoader() = default;
    virtual void loadImage(const std::string& url,
                           std::function<void(std::shared_ptr<UIImage>, const std::string& error)> done) = 0;
};

class QVTDrawView : public std::enable_shared_from_this<QVTDrawView> {
    struct Token {};

public:
    // Picture loads: http(s) only, at most this many attempts, 2 s after the first failure and
    // doubling after each further one.
    static constexpr int kMaxPictureAttempts = 5;
    static constexpr TimeInterval kPictureRetryDelay = 2;
    // The marker of an extended-form text's last point.
    static constexpr double kExtendedTextMarker = 29999;

    static std::shared_ptr<QVTDrawView> create(ExecutorPtr mainQueue = nullptr);
    QVTDrawView(Token, ExecutorPtr mainQueue);
    ~QVTDrawView();

    void setContentSize(CGSize size);
    CGSize contentSize() const { return contentSize_; }
    void setContentOffset(CGPoint offset);
    CGPoint contentOffset() const { return contentOffset_; }
    CGRect contentBounds() const { return {{0, 0}, contentSize_}; }
    // The view's own size; the content size until set.
    void setBoundsSize(CGSize size) { boundsSize_ = size; }
    CGSize boundsSize() const { return boundsSize_.width > 0 ? boundsSize_ : contentSize_; }
    // The lines to draw, in order: the current page's list of the area's line store, which must
    // outlive its use here (the area sets it again after every page switch).
    void setAllLines(const std::vector<QVTLinePtr>* lines);
    void refreshRect(CGRect contentRect);
    // The view rectangle waiting to be drawn (null when none) and whether any is.
    CGRect dirtyRect() const { return dirty_; }
    bool needsDisplay() const { return !dirty_.isNull(); }

    CGPoint getRealPointWithOriginPoint(CGPoint boardPoint, const QVTLineObject& line) const;
    double getRealWidthWithLineObject(const QVTLineObject& line) const;
    double getRealFontSizeWithLineObject(const QVTLineObject& line) const;
    static CGColor colorWithHex(std::int32_t hex);

    // One draw pass over `dirtyView` (view coordinates); the dirty area is then clean.
    void drawRect(CGContext& context, CGRect dirtyView);
    // The whole view as PNG, white behind the lines.
    ImageData snapshotPNG();

    bool absoluteLineWidth = false;
    std::vector<double> dottedLengths{12, 3};
    std::shared_ptr<QVTDoodleImageLoader> imageLoader;
    // The set square lying on the area, drawn over the lines (none while closed).
    std::shared_ptr<QVTSquareView> squareView;
    std::shared_ptr<QVTCompassView> compassView;

private:
    void drawLine(CGContext& cg, QVTLineObject& line);
    void drawPen(CGContext& cg, const QVTLineObject& line, double width);
    // The area being drawn in one line's board units, widened by the line's half width; `all` when it
    // cannot be told (nothing is skipped then).
    struct BoardClip {
        bool all = true;
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool meets(const CGRect& r) const;
    };
    BoardClip boardClip(const QVTLineObject& line, double width) const;
    bool penMeetsClip(const QVTLineObject& line) const;
    void drawText(CGContext& cg, const QVTLineObject& line);
    void drawPicture(CGContext& cg, QVTLineObject& line);
    void loadPicture(const QVTLinePtr& line);
    std::shared_ptr<UIImage> placeholder();

    ExecutorPtr main_;
    CGSize contentSize_;
    CGPoint contentOffset_;
    CGSize boundsSize_;
    const std::vector<QVTLinePtr>* lines_ = nullptr;
    CGRect dirty_ = CGRect::null();
    // The content rectangle of the draw pass under way.
    CGRect clipContent_ = CGRect::null();
    std::shared_ptr<UIImage> placeholder_;
    struct Load {
        int attempts = 0;
        bool pending = false;
        std::optional<Clock::TimerId> retry;
    };
    std::map<std::string, Load> loads_;
};

}  // namespace qvt
