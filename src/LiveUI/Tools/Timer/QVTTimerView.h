#pragma once

// The countdown card: a heading, four digit tiles around a colon and a close button that shows at
// zero. It can be dragged within its moving range. Main queue only.

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIView.h"

#include <array>
#include <cstdint>
#include <memory>

namespace qvt {

class QVTTimerView;

class QVTTimerViewDelegate {
public:
    virtual ~QVTTimerViewDelegate() = default;
    virtual void closeButtonTouched(QVTTimerView& view) { (void)view; }
};

// One digit on its tile.
class QVTTimerNumberView : public UIImageView {
public:
    explicit QVTTimerNumberView(bool pad);
    const std::shared_ptr<UILabel>& numberLabel() const { return numberLabel_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<UILabel> numberLabel_;
};

class QVTTimerView : public UIView {
public:
    // Make it with std::make_shared, then call build().
    explicit QVTTimerView(QVTClassRoomContextPtr context);
    void build();

    std::weak_ptr<QVTTimerViewDelegate> delegate;

    // Shows mm:ss on the tiles (minutes past 99 lose their hundreds).
    void setMinutes(std::int64_t minutes, std::int64_t seconds);
    void setNumberLabelsColor(std::optional<UIColor> color);
    void closeButtonHidden(bool hidden);
    const CGRect& movingRange() const { return movingRange_; }
    void setMovingRange(const CGRect& range) { movingRange_ = range; }

    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UILabel>& timerLabel() const { return timerLabel_; }
    const std::array<std::shared_ptr<QVTTimerNumberView>, 4>& numberViews() const { return numberViews_; }
    const std::shared_ptr<UIButton>& closeButton() const { return closeButton_; }
    // The four digits as shown, "mm:ss".
    std::string shownTime() const;

    void layoutSubviews() override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;

private:
    QVTClassRoomContextPtr context_;
    bool pad_ = false;
    std::shared_ptr<UILabel> titleLabel_, timerLabel_;
    std::array<std::shared_ptr<QVTTimerNumberView>, 4> numberViews_;
    std::shared_ptr<UIButton> closeButton_;
    CGRect movingRange_ = CGRectZero;
};

}  // namespace qvt
