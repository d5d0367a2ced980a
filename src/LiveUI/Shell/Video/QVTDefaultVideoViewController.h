#pragma once

#include "LiveUI/Shell/Video/QVTVideoViewController.h"

#include <memory>
#include <string>

namespace qvt {

class QVTPlayerUserNameView;
class QVTPlayerVideoView;

// The video pane of a room whose family has no pane of its own: the teacher's seat, filling the pane,
// with the teacher's name under the picture, and the seat models of the teacher and the student.
class QVTDefaultVideoViewController : public QVTVideoViewController {
public:
    explicit QVTDefaultVideoViewController(QVTClassRoomContextPtr context);

    void viewDidLoad() override;

    std::shared_ptr<UIView> getPlayerContainerViewWithUid(const std::string& uid) override;
    std::shared_ptr<UIView> getPlayerViewWithUid(const std::string& uid) override;
    std::shared_ptr<QVTPlayerStatusModel> getPlayerStatusModelWithUid(const std::string& uid) override;

    const std::shared_ptr<QVTPlayerVideoView>& teacherSeat() const { return teacherSeat_; }

private:
    // The seat of `uid`, made on first ask for the teacher and the student (none for anyone else).
    std::shared_ptr<QVTPlayerStatusModel> seat(const std::string& uid);

    std::shared_ptr<QVTPlayerVideoView> teacherSeat_;
    std::shared_ptr<QVTPlayerUserNameView> teacherName_;
};

}  // namespace qvt
