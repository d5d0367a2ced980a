#include "LiveUI/Courseware/QVTDocumentViewController.h"

namespace qvt {

QVTDocumentViewController::QVTDocumentViewController(QVTClassRoomContextPtr context) : context_(std::move(context)) {}
QVTDocumentViewController::~QVTDocumentViewController() = default;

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
void QVTDocumentViewController::setupDelegateProxy() {}
void QVTDocumentViewController::roomDidJoin(const std::optional<QVTError>&) {}
void QVTDocumentViewController::userJoined(const QVTOnlineUserModel&) {}
void QVTDocumentViewController::userLeft(const QVTOnlineUserModel&) {}
void QVTDocumentViewController::updateRoomClassStatus(std::uint64_t, double) {}
void QVTDocumentViewController::loadClassInfo(const boost::json::object& info) { classInfo_ = info; }
void QVTDocumentViewController::didLoginOnOtherDevice() { clearUI(); }
void QVTDocumentViewController::clearUI() {}
void QVTDocumentViewController::documentPermissionChanged(bool p) { documentPermission_ = p; }
void QVTDocumentViewController::doodlePermissionChanged(bool p) { doodlePermission_ = p; }
void QVTDocumentViewController::documentFullScreenChanged(bool f) { fullScreen_ = f; }
void QVTDocumentViewController::followFullScreen(Signal<bool>) {}
void QVTDocumentViewController::hiddenIndicatorLayer() {}
const std::shared_ptr<UIView>& QVTDocumentViewController::containerView() {
    if (!containerView_) containerView_ = std::make_shared<UIView>();
    return containerView_;
}
void QVTDocumentViewController::viewDidLoad() { UIViewController::viewDidLoad(); }
void QVTDocumentViewController::attachDocumentView() {}

}  // namespace qvt
