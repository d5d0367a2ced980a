#pragma once

// The note board: a second whiteboard area of the teacher's beside the courseware, framed under a title.

#include "LiveUI/Courseware/View/QVTDoodleView.h"
#include "Platform/UIKit/UIView.h"

#include <functional>
#include <memory>
#include <string>

namespace qvt {

class UILabel;

class QVTNoteBoardView : public UIView {
public:
    // `title` is the board's heading; `pad` picks the pad's sizes; the overlay takes the teacher id and
    // the main executor.
    QVTNoteBoardView(std::string title, bool pad, std::string teacherId, ClockPtr clock, ExecutorPtr mainExecutor);

    // Closes the set-square tools of the board's whiteboard area (the courseware's set square took
    // over). The whiteboard draws its tools itself: the pane hands in how to close them for its area.
    void removeOtherView();
    std::function<void()> closeAreaTools;

    const std::shared_ptr<UIView>& containerView() const { return containerView_; }
    const std::shared_ptr<UIView>& splitView() const { return splitView_; }
    const std::shared_ptr<UIView>& splitViewLeft() const { return splitViewLeft_; }
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<QVTDoodleView>& doodleView() const { return doodleView_; }

private:
    std::shared_ptr<UIView> containerView_, splitView_, splitViewLeft_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<QVTDoodleView> doodleView_;
};

}  // namespace qvt
