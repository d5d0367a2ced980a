#include "LiveUI/Courseware/QVTDocumentViewController.h"

#include "Base/Logging/Log.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Document/QVTDocumentView.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIColor.h"

namespace qvt {

QVTDocumentViewController::QVTDocumentViewController(QVTClassRoomContextPtr context) : context_(std::move(context)) {
    if (context_) logger_ = context_->services.core.logger;
    if (!logger_) logger_ = QVTLiveServices::defaultLogger();
}

QVTDocumentViewController::~QVTDocumentViewController() { fullScreenFollow_.dispose(); }

void QVTDocumentViewController::viewDidLoad() { UIViewController::viewDidLoad(); }

// ---- Room and proxies ----

void QVTDocumentViewController::setLiveRoom(std::shared_ptr<QVTLiveRoom> room) { liveRoom_ = std::move(room); }

void QVTDocumentViewController::setDoodleVMDelegateProxy(std::weak_ptr<QVTDoodleVMDelegateProxy> proxy) {
    doodleVMDelegateProxy_ = std::move(proxy);
}
void QVTDocumentViewController::setDoodleVMDocumentDelegateProxy(std::weak_ptr<QVTDoodleVMDocumentDelegateProxy> proxy) {
    doodleVMDocumentDelegateProxy_ = std::move(proxy);
}
void QVTDocumentViewController::setDocumentVMQuestionBankDelegateProxy(
    std::weak_ptr<QVTDocumentVMQuestionBankDelegateProxy> proxy) {
    documentVMQuestionBankDelegateProxy_ = std::move(proxy);
}
void QVTDocumentViewController::setDocumentVMInteractionDelegateProxy(
    std::weak_ptr<QVTDocumentVMInteractionDelegateProxy> proxy) {
    documentVMInteractionDelegateProxy_ = std::move(proxy);
}

void QVTDocumentViewController::setupDelegateProxy() {
    // The room sets the proxies up again after a refresh: the old subscriptions go first.
    proxyBag_.clear();
    if (auto proxy = documentVMQuestionBankDelegateProxy_.lock()) {
        using D = QVTDocumentVMQuestionBankDelegate;
        proxyBag_ += proxy->signalFor<&D::questionBankAddScore>().subscribeNext(
            [this](const std::tuple<std::int64_t>& args) {
                if (auto d = delegate.lock()) d->questionBankAddScore(std::get<0>(args));
            });
    }
}

void QVTDocumentViewController::followFullScreen(Signal<bool> fullScreen) {
    fullScreenFollow_.dispose();
    fullScreenFollow_ = fullScreen.takeUntil(bag_).subscribeNext([this](bool on) { documentFullScreenChanged(on); });
}

void QVTDocumentViewController::documentFullScreenChanged(bool fullScreen) { fullScreen_ = fullScreen; }

// ---- Class state ----

std::uint64_t QVTDocumentViewController::classStatus() const {
    return context_ && context_->classInfo ? context_->classInfo->classStatus : 0;
}

std::uint64_t QVTDocumentViewController::roomType() const {
    return context_ && context_->classInfo ? context_->classInfo->roomType : 0;
}

void QVTDocumentViewController::roomDidJoin(const std::optional<QVTError>& error) {
    if (error || classStatus() == QVTHostClassStatusEnded) return;
    const std::uint64_t type = roomType();
    if (type == QVTHostRoomTypeLargeClass || type == QVTHostRoomTypeLargeCodeClass) {
        // Large classes show the courseware bare, filling the pane.
        auto root = view();
        auto container = containerView();
        container->setBackgroundColor(UIColor::clearColor());
        if (!container->superview()) root->addSubview(container);
        container->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(root); });
        auto courseware = coursewareView();
        if (!courseware->superview()) container->addSubview(courseware);
        courseware->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(container); });
        attached_ = true;
        root->layoutIfNeeded();
    } else {
        attachDocumentView();
    }
    if (liveRoom_ && liveRoom_->documentVM()) currentDocumentChange(liveRoom_->documentVM()->currentDocument());
}

void QVTDocumentViewController::attachDocumentView() {
    auto root = view();
    auto container = containerView();
    auto courseware = coursewareView();
    if (!container->superview()) root->addSubview(container);
    if (!courseware->superview()) container->addSubview(courseware);
    // The largest box of the courseware's ratio that fits, centred.
    const CGFloat ratio = roomType() == QVTHostRoomTypeOneToOne ? 4.0 / 3.0 : 16.0 / 9.0;
    container->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.center().equalTo(root);
        make.width().lessThanOrEqualTo(root);
        make.height().lessThanOrEqualTo(root);
        make.width().equalTo(root).priorityHigh();
        make.height().equalTo(root).priorityHigh();
        make.width().equalTo(container->mas_height()).multipliedBy(ratio);
    });
    courseware->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(container); });
    auto doodle = doodleView();
    if (!doodle->superview()) container->insertSubviewAbove(doodle, courseware.get());
    doodle->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(courseware); });
    attached_ = true;
    root->layoutIfNeeded();
    // The document's whiteboard area lives in the overlay.
    if (liveRoom_ && liveRoom_->doodleVM()) {
        if (auto error = liveRoom_->doodleVM()->setDocumentDoodleAreaInView(doodle))
            QVT_LOG_INFO(logger_, "document doodle area not set: {}", error->localizedDescription());
    }
}

void QVTDocumentViewController::currentDocumentChange(const QVTDocumentModelPtr& document) {
    if (!document || !attached_) return;
    // Audio and video documents play in their own bars, never in the courseware layer.
    if (document->documentType == QVTDocumentTypeAudio || document->documentType == QVTDocumentTypeVideo) return;
    attachNewDocument(document);
}

void QVTDocumentViewController::attachNewDocument(const QVTDocumentModelPtr& document) {
    if (currentCourseware_ && currentCourseware_ != document) {
        if (auto old = currentCourseware_->documentModelView()) old->removeFromSuperview();
    }
    currentCourseware_ = document;
    auto shown = document->documentModelView();
    if (!shown) return;
    auto courseware = coursewareView();
    if (shown->superview() != courseware) courseware->addSubview(shown);
    shown->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(courseware); });
}

void QVTDocumentViewController::documentWillLoad(const QVTDocumentModelPtr& document) {
    if (!document) return;
    // The first courseware of the class shows as it loads; later ones when the room makes them current.
    const bool current = liveRoom_ && liveRoom_->documentVM() && liveRoom_->documentVM()->currentDocument() == document;
    if (current || !currentCourseware_ || document == currentCourseware_) currentDocumentChange(document);
}

void QVTDocumentViewController::documentDidLoad(const QVTDocumentModelPtr& document, const std::optional<QVTError>&) {
    documentWillLoad(document);
}

void QVTDocumentViewController::documentDidClose(const QVTDocumentModelPtr& document) {
    if (!document || document != currentCourseware_) return;
    if (auto shown = currentCourseware_->documentModelView()) shown->removeFromSuperview();
    currentCourseware_.reset();
}

bool QVTDocumentViewController::isTeacher(const QVTOnlineUserModel& user) const {
    if (!context_ || !context_->classInfo || !context_->classInfo->teacher) return false;
    const auto& teacherUid = context_->classInfo->teacher->uid;
    return teacherUid && !teacherUid->empty() && user.user.uid() == *teacherUid;
}

void QVTDocumentViewController::userJoined(const QVTOnlineUserModel& user) {
    if (!isTeacher(user)) return;
    QVT_LOG_INFO(logger_, "老师进入");
    teacherInRoom_ = true;
    if (classStatus() == QVTHostClassStatusInClass && liveRoom_ && liveRoom_->documentVM())
        liveRoom_->documentVM()->removeAllDocument();
}

void QVTDocumentViewController::userLeft(const QVTOnlineUserModel& user) {
    if (!isTeacher(user)) return;
    QVT_LOG_INFO(logger_, "老师离开");
    teacherInRoom_ = false;
    if (classStatus() == QVTHostClassStatusInClass && liveRoom_ && liveRoom_->documentVM())
        liveRoom_->documentVM()->removeAllDocument();
}

void QVTDocumentViewController::updateRoomClassStatus(std::uint64_t, double) {}

void QVTDocumentViewController::loadClassInfo(const boost::json::object& info) { classInfo_ = info; }

void QVTDocumentViewController::didLoginOnOtherDevice() { clearUI(); }

void QVTDocumentViewController::clearUI() {}

// ---- Permissions ----

void QVTDocumentViewController::documentPermissionChanged(bool permission) {
    documentPermission_ = permission;
    if (coursewareView_) coursewareView_->setUserInteractionEnabled(permission);
}

void QVTDocumentViewController::doodlePermissionChanged(bool permission) {
    doodlePermission_ = permission;
    if (doodleView_) doodleView_->setUserInteractionEnabled(permission);
    if (liveRoom_ && liveRoom_->doodleVM()) {
        const auto& doodle = liveRoom_->doodleVM();
        const std::string area = doodle->documentDoodleAreaId();
        if (!area.empty()) doodle->setDoodleArea(area, permission);
    }
}

void QVTDocumentViewController::hiddenIndicatorLayer() {}

// ---- Views ----

const std::shared_ptr<UIView>& QVTDocumentViewController::doodleView() {
    if (!doodleView_) {
        doodleView_ = std::make_shared<UIView>();
        doodleView_->setUserInteractionEnabled(doodlePermission_);
    }
    return doodleView_;
}

const std::shared_ptr<UIView>& QVTDocumentViewController::containerView() {
    if (!containerView_) containerView_ = std::make_shared<UIView>();
    return containerView_;
}

const std::shared_ptr<UIView>& QVTDocumentViewController::coursewareView() {
    if (!coursewareView_) {
        coursewareView_ = std::make_shared<UIView>();
        coursewareView_->setUserInteractionEnabled(documentPermission_);
    }
    return coursewareView_;
}

}  // namespace qvt
