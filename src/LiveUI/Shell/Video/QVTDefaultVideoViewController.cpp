/*
 * Shows the teacher's tile with a name bar over its bottom edge, and hands out seat models by uid.
 * Models are created lazily in seat(), which viewDidLoad and getPlayerStatusModelWidthUid both go
 * through, so the tile and outside callers share one model per uid. View lookups answer for the
 * teacher alone.
 */
#include "LiveUI/Shell/Video/QVTDefaultVideoViewController.h"

#include "LiveUI/Shell/Video/QVTPlayerUserNameView.h"
#include "LiveUI/Shell/Video/QVTPlayerVideoView.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UILabel.h"

namespace qvt {

// The parameter has been moved into the base by the time the name view is built, so the context is
// read back through this->context().
QVTDefaultVideoViewController::QVTDefaultVideoViewController(QVTClassRoomContextPtr context)
    : QVTVideoViewController(std::move(context)),
      teacherSeat_(std::make_shared<QVTPlayerVideoView>()),
      teacherName_(std::make_shared<QVTPlayerUserNameView>(this->context()->services.isPad())) {}

void QVTDefaultVideoViewController::viewDidLoad() {
    QVTVideoViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(QVTPlayerVideoView::backgroundColour());
    root->addSubview(teacherSeat_);
    // Added after the seat so that the name draws on top of the picture.
    root->addSubview(teacherName_);
    teacherSeat_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(root); });
    teacherName_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().right().bottom().equalTo(root);
        make.height().equalTo(context()->services.byIdiom<CGFloat>(18, 24));
    });
    const auto& info = context()->classInfo;
    teacherName_->nameLabel()->setText(info && info->teacher ? info->teacher->name.value_or("") : "");
    if (auto model = seat(teacherUid())) teacherSeat_->setPlayerStatusModel(model);
}

// Unknown and empty uids are turned away before the map is indexed, since operator[] would leave
// an entry for them. User info is filled in only when the model is made: the teacher's is a copy
// of the class info's, while the current user's is the shared object itself.
std::shared_ptr<QVTPlayerStatusModel> QVTDefaultVideoViewController::seat(const std::string& uid) {
    if (uid.empty() || (uid != teacherUid() && uid != ownUid())) return nullptr;
    auto& model = uidToStatusModelDict[uid];
    if (!model) {
        model = std::make_shared<QVTPlayerStatusModel>();
        const auto& info = context()->classInfo;
        if (uid == teacherUid() && info && info->teacher)
            model->userInfo = std::make_shared<QVTUserInfo>(*info->teacher);
        else if (uid == ownUid() && context()->currentUserInfo)
            model->userInfo = context()->currentUserInfo;
    }
    return model;
}

// The student has a seat model but no view here, so the student's uid gives null.
std::shared_ptr<UIView> QVTDefaultVideoViewController::getPlayerContainerViewWithUid(const std::string& uid) {
    return !uid.empty() && uid == teacherUid() ? teacherSeat_->videoView() : nullptr;
}

std::shared_ptr<UIView> QVTDefaultVideoViewController::getPlayerViewWithUid(const std::string& uid) {
    return !uid.empty() && uid == teacherUid() ? teacherSeat_ : nullptr;
}

std::shared_ptr<QVTPlayerStatusModel> QVTDefaultVideoViewController::getPlayerStatusModelWithUid(const std::string& uid) {
    return seat(uid);
}

}  // namespace qvt
