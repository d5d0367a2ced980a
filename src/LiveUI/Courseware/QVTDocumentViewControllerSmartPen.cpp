// The smart pen on the document whiteboard: scan at join, ask before pairing a new pen (once per pen),
// toasts for pairing and disconnection, and the pen's decoded points drawn as strokes.

#include "LiveUI/Courseware/QVTDocumentViewController.h"

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "LiveUI/Courseware/SmartPen/QVTSmartPenDelegateProxies.h"
#include "LiveUI/Toolkit/Alert/QVTAlertController.h"

namespace qvt {

// Made on first use and then kept, so the subscriptions and the manager share one proxy whichever
// is set up first.
const std::shared_ptr<QVTSmartPenManagerDelegateProxy>& QVTDocumentViewController::smartPenManagerDelegateProxy() {
    if (!smartPenManagerDelegateProxy_) smartPenManagerDelegateProxy_ = std::make_shared<QVTSmartPenManagerDelegateProxy>();
    return smartPenManagerDelegateProxy_;
}

const std::shared_ptr<QVTSmartPenPointToolDelegateProxy>& QVTDocumentViewController::smartPenPointToolDelegateProxy() {
    if (!smartPenPointToolDelegateProxy_)
        smartPenPointToolDelegateProxy_ = std::make_shared<QVTSmartPenPointToolDelegateProxy>();
    return smartPenPointToolDelegateProxy_;
}

const std::shared_ptr<QVTSmartPenManager>& QVTDocumentViewController::smartPenManager() {
    // Without a context or a pen kit this returns null and tries again on the next call, so
    // callers must test the result.
    if (!smartPenManager_ && context_ && context_->services.penKit) {
        smartPenManager_ = std::make_shared<QVTSmartPenManager>(context_->services.penKit, logger_, context_->services.clock,
                                                                context_->services.mainExecutor);
        smartPenManager_->delegate = smartPenManagerDelegateProxy();
    }
    return smartPenManager_;
}

const std::shared_ptr<QVTSmartPenPointTool>& QVTDocumentViewController::smartPenPointTool() {
    // Needs nothing from the context, so unlike smartPenManager this does not return null.
    if (!smartPenPointTool_) {
        smartPenPointTool_ = std::make_shared<QVTSmartPenPointTool>();
        smartPenPointTool_->delegate = smartPenPointToolDelegateProxy();
    }
    return smartPenPointTool_;
}

// Subscribes to the two proxies and needs neither the manager nor the point tool to exist yet. Raw
// points go from the manager's proxy into the point tool, and the decoded ones come back through
// the tool's proxy to smartPenDecodedPoint.
void QVTDocumentViewController::setupSmartPenDelegateProxy() {
    // Dropping the earlier subscriptions lets this run again without handling each signal twice,
    // which would draw each point double.
    penBag_.clear();
    std::weak_ptr<QVTDocumentViewController> weak = self();
    using M = QVTSmartPenManagerDelegate;
    const auto& pen = smartPenManagerDelegateProxy();
    penBag_ += pen->signalFor<&M::smartPenManagerGetDevice>().subscribeNext(
        [weak](const std::tuple<std::reference_wrapper<QVTSmartPenManager>, RobotPenDevicePtr>& a) {
            if (auto pane = weak.lock()) pane->smartPenFoundDevice(std::get<1>(a));
        });
    penBag_ += pen->signalFor<&M::smartPenManagerDidConnectDevice>().subscribeNext(
        [weak](const std::tuple<std::reference_wrapper<QVTSmartPenManager>, RobotPenDevicePtr, bool>& a) {
            if (auto pane = weak.lock()) pane->smartPenConnected(std::get<1>(a), std::get<2>(a));
        });
    penBag_ += pen->signalFor<&M::smartPenManagerDisConnectDevice>().subscribeNext(
        [weak](const std::tuple<std::reference_wrapper<QVTSmartPenManager>, RobotPenDevicePtr>&) {
            if (auto pane = weak.lock()) pane->smartPenDisconnected();
        });
    penBag_ += pen->signalFor<&M::smartPenManagerGetPoint>().subscribeNext(
        [weak](const std::tuple<std::reference_wrapper<QVTSmartPenManager>, RobotPenPointPtr>& a) {
            auto pane = weak.lock();
            // The point tool takes its point by reference, so a null point is dropped before it is
            // dereferenced.
            if (pane && std::get<1>(a)) pane->smartPenPointTool()->currentPointInfo(*std::get<1>(a));
        });
    using T = QVTSmartPenPointToolDelegate;
    penBag_ += smartPenPointToolDelegateProxy()->signalFor<&T::smartPenPointToolDidDecodePoint>().subscribeNext(
        [weak](const std::tuple<std::reference_wrapper<QVTSmartPenPointTool>, CGPoint, std::uint64_t>& a) {
            if (auto pane = weak.lock()) pane->smartPenDecodedPoint(std::get<1>(a), std::get<2>(a));
        });
}

void QVTDocumentViewController::smartPenFoundDevice(const std::shared_ptr<RobotPenDevice>& device) {
    if (!device) return;
    // One question per pen in a class: a pen the student declined is not asked about again.
    if (!askedPens_.insert(device->uuID).second) return;
    auto alert = QVTAlertController::alertControllerWithTitle(
        text("检测到可用设备"), device->getName() + "，" + text("是否匹配"), UIAlertControllerStyle::Alert);
    std::weak_ptr<QVTDocumentViewController> weak = self();
    // The alert does not keep the device alive: if pane or device is gone when the button is
    // tapped, no connection is tried.
    std::weak_ptr<RobotPenDevice> pen = device;
    alert->addAction(UIAlertAction::actionWithTitle(text("匹配"), UIAlertActionStyle::Default, [weak, pen](UIAlertAction&) {
        auto pane = weak.lock();
        auto d = pen.lock();
        // Reads the field instead of calling smartPenManager(), so a late tap does not create a
        // manager just to connect.
        if (pane && d && pane->smartPenManager_) pane->smartPenManager_->connectDevice(d);
    }));
    // Cancel has no handler: declining needs no further step because the pen is already in
    // askedPens_.
    alert->addAction(UIAlertAction::actionWithTitle(text("liveui_cancel"), UIAlertActionStyle::Cancel));
    presentViewController(alert, true);
}

void QVTDocumentViewController::smartPenConnected(const std::shared_ptr<RobotPenDevice>& device, bool success) {
    // A successful pairing without a device still gets its toast, only with no name at the end.
    if (success) toast(text("已匹配到智能笔") + (device ? device->getName() : std::string()));
    else toast(text("匹配失败"));
}

void QVTDocumentViewController::smartPenDisconnected() { toast(text("智能笔断开连接")); }

void QVTDocumentViewController::smartPenDecodedPoint(CGPoint point, std::uint64_t status) {
    // Without a room or its doodle view model there is nothing to draw on, and the point is
    // dropped rather than kept for later.
    if (!liveRoom_ || !liveRoom_->doodleVM()) return;
    const auto& doodle = liveRoom_->doodleVM();
    // The area is looked up for each point, so the pen draws on the document's current area and
    // not on the note board.
    const std::string area = doodle->documentDoodleAreaId();
    // A stroke is status 1 once, 2 for each further point and 3 to finish: 1, 2, 2, 3 makes one
    // line. Other values draw nothing.
    if (status == 1) doodle->drawInDoodleAreaLineBegan(area, point);
    else if (status == 2) doodle->drawInDoodleAreaLineMoved(area, point);
    else if (status == 3) doodle->drawInDoodleAreaLineEnded(area, point);
}

}  // namespace qvt
