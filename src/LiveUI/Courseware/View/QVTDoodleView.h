#pragma once

// The view that holds a whiteboard area on screen, with the pointer feedback of other participants
// over the drawing: the teacher's laser pointer and, for each drawer, a pen mark with a name tag that
// follows the pen. Points are in the whiteboard content's coordinates; the overlay subtracts its scroll
// offset. Main thread only.

#include "Base/Core/QVTUser.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/Runtime/Executor.h"
#include "Platform/UIKit/UIView.h"

#include <map>
#include <memory>
#include <string>

namespace qvt {

class CALayer;
class UIImageView;
class UILabel;

// One drawer's pen mark with its name tag.
class QVTNameLabelView : public UIView {
public:
    static constexpr CGFloat kMaxNameWidth = 350;
    // A name tag leaves this long after its pen last moved.
    static constexpr TimeInterval kRemovalDelay = 1.0;

    // The tag's removal waits on `clock` and runs on `mainExecutor`.
    static std::shared_ptr<QVTNameLabelView> labelView(ClockPtr clock, ExecutorPtr mainExecutor);
    QVTNameLabelView(ClockPtr clock, ExecutorPtr mainExecutor);
    ~QVTNameLabelView() override;

    void showPen(bool show);
    void showName(bool show);
    // Puts the pen mark's centre at the rectangle's origin and fills the tag with the user's name.
    void setFrame(const CGRect& frame, const QVTUser& user, bool showPen, bool showName);
    using UIView::setFrame;

    const std::shared_ptr<UIImageView>& penImv() const { return penImv_; }
    const std::shared_ptr<UIView>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<UILabel>& nameLabel() const { return nameLabel_; }
    const std::string& userName() const { return userName_; }
    bool removalPending() const { return task_.isPending(); }
    // Runs the removal when its second is up, else waits out the rest of it.
    void removalDue();

private:
    ClockPtr clock_;
    ExecutorPtr mainExecutor_;
    std::shared_ptr<UIImageView> penImv_;
    std::shared_ptr<UIView> backgroundView_;
    std::shared_ptr<UILabel> nameLabel_;
    std::string userName_;
    std::string measuredName_;
    CGFloat measuredWidth_ = 0;
    DelayedCall task_;
    // The last movement: one pending removal is re-armed from it instead of a new one per point.
    TimeInterval lastMove_ = 0;
};

class QVTDoodleView : public UIView {
public:
    static constexpr CGFloat kLaserSize = 31;

    // `teacherId` is fixed for the overlay's life; name tags time out on `clock`.
    QVTDoodleView(std::string teacherId, ClockPtr clock, ExecutorPtr mainExecutor);

    void doodleDidScrollOffset(CGPoint offset);
    CGPoint doodleOffset() const { return doodleOffset_; }
    void showLaserWithPoint(CGPoint point);
    void hiddenLaser();
    void showNameLabelWithPoint(CGPoint point, const QVTUser& user);
    void showNameLabelWithPointHiddenName(CGPoint point, const QVTUser& user);
    bool isTeacherWithUserId(const std::string& uid) const;

    const std::shared_ptr<CALayer>& laserLayer() const { return laserLayer_; }
    const std::map<std::string, std::shared_ptr<QVTNameLabelView>>& nameLabelDict() const { return nameLabelDict_; }
    const std::string& teacherId() const { return teacherId_; }

private:
    std::string teacherId_;
    ClockPtr clock_;
    ExecutorPtr mainExecutor_;
    CGPoint doodleOffset_{};
    std::shared_ptr<CALayer> laserLayer_;
    std::map<std::string, std::shared_ptr<QVTNameLabelView>> nameLabelDict_;
};

}  // namespace qvt
