/*
 * Drives the pen kit's scan and turns the kit's reports into delegate calls. The first startScan
 * subscribes to the kit's proxy; reported pens are then recorded and either connected at once or
 * offered to the delegate. Connection states are passed on only for recorded pens, while points go
 * straight through. shouldStartScan_ remembers that scanning is wanted, so a power-on report can
 * start it again.
 */
#include "LiveUI/Courseware/SmartPen/QVTSmartPenManager.h"

#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"

#include <algorithm>

namespace qvt {

QVTSmartPenManager::QVTSmartPenManager(std::shared_ptr<RobotPenManager> kit, std::shared_ptr<QVTLiveCoreLogger> logger,
                                       ClockPtr clock, ExecutorPtr mainExecutor)
    : kit_(std::move(kit)), logger_(std::move(logger)), clock_(std::move(clock)), mainExecutor_(std::move(mainExecutor)),
      smartPenDelegate_(std::make_shared<QVTRobotPenDelegateProxy>()) {
    // Without a kit the manager still works as an object, but no scan or connection ever starts.
    if (!kit_) return;
    // Takes the kit over from whichever manager had it before; the destructor compares this same
    // proxy to learn whether the kit is still its own.
    kit_->setPenDelegate(smartPenDelegate_);
    kit_->setGetMAC(true, false, true);
    kit_->setCheckDeviceOverTime(kCheckDeviceOverTime);
    kit_->setDeviceType(kDeviceType);
}

QVTSmartPenManager::~QVTSmartPenManager() {
    // Cancelled before the ownership test below, because the time-out acts on the kit without
    // asking who holds it and could stop a newer manager's scan.
    stopScanBlock_.cancel();
    bag_.clear();
    // The kit is the process's: once a newer class's manager took it over, its scan and pen are not ours.
    if (!kit_ || kit_->penDelegate() != smartPenDelegate_) return;
    kit_->stopScanDevice();
    kit_->disconnectDevice();
}

// The subscriptions hold the manager weakly; they need it made, so they start with the first use.
void QVTSmartPenManager::subscribe() {
    // startScan runs this every time; a second set of subscriptions would deliver each pen point
    // and state twice.
    if (subscribed_) return;
    subscribed_ = true;
    using D = RobotPenDelegate;
    std::weak_ptr<QVTSmartPenManager> weak = weak_from_this();
    bag_ += smartPenDelegate_->signalFor<&D::getDeviceState>().subscribeNext(
        [weak](const std::tuple<int, std::string>& a) {
            if (auto me = weak.lock()) me->onDeviceState(std::get<0>(a), std::get<1>(a));
        });
    bag_ += smartPenDelegate_->signalFor<&D::getBufferDevice>().subscribeNext(
        [weak](const std::tuple<RobotPenDevicePtr>& a) {
            if (auto me = weak.lock()) me->onBufferDevice(std::get<0>(a));
        });
    bag_ += smartPenDelegate_->signalFor<&D::getOSDeviceState>().subscribeNext([weak](const std::tuple<int>& a) {
        if (auto me = weak.lock()) me->onOSDeviceState(std::get<0>(a));
    });
    bag_ += smartPenDelegate_->signalFor<&D::getPointInfo>().subscribeNext(
        [weak](const std::tuple<RobotPenPointPtr>& a) {
            if (auto me = weak.lock()) me->onPoint(std::get<0>(a));
        });
}

void QVTSmartPenManager::startScan() {
    subscribe();
    QVT_LOG_INFO(logger_, "开始扫描智能笔");
    // Set before the kit check, so isShouldStartScan() tells what was asked for, not whether a
    // scan is running. The time-out leaves it set as well.
    shouldStartScan_ = true;
    if (!kit_) return;
    kit_->scanDeviceWithALL(true);
    // The time-out stops the kit's scan only: a later power-on report still restarts it.
    stopScanBlock_.cancel();
    std::weak_ptr<RobotPenManager> kit = kit_;
    // Each start counts the full time-out afresh: with 180, a second start at 100 moves the stop
    // to 280. The call holds only the kit, weakly, so it keeps neither the kit nor the manager
    // alive.
    stopScanBlock_ = dispatchAfterOn(
        clock_, kScanTimeout,
        [kit] {
            if (auto k = kit.lock()) k->stopScanDevice();
        },
        mainExecutor_);
}

void QVTSmartPenManager::stopScan() {
    QVT_LOG_INFO(logger_, "停止扫描智能笔");
    // Cleared so that a later power-on report does not bring back a scan that was stopped on
    // purpose.
    shouldStartScan_ = false;
    stopScanBlock_.cancel();
    if (kit_) kit_->stopScanDevice();
}

void QVTSmartPenManager::onOSDeviceState(int state) {
    QVT_LOG_INFO(logger_, "getOSDeviceState {}", state);
    // Powering off goes through stopScan and so clears the wish to scan too. A power-on report
    // scans only if startScan was called after the last stop or power-off.
    if (state == RobotPenOSStatePoweredOff) stopScan();
    else if (state == RobotPenOSStatePoweredOn && shouldStartScan_) startScan();
}

void QVTSmartPenManager::onBufferDevice(const RobotPenDevicePtr& device) {
    if (!device || !kit_) return;
    QVT_LOG_INFO(logger_, "getBufferDevice device name:{} uuid:{}", device->getName(), device->uuID);
    // A pen is reported again on every scan; it is one pen.
    if (getDeviceWithUUid(device->uuID) == nullptr) deviceArray_.push_back(device);
    // Means that a connection was started, not that it succeeded; the result arrives later through
    // onDeviceState.
    bool connected = false;
    if (kit_->checkIsHaveMatch()) {
        for (const auto& paired : kit_->getPairingDevice()) {
            if (!paired || paired->uuID != device->uuID) continue;
            // A remembered pen is not connected while another is in use; it is then offered to the
            // delegate like an unknown one.
            if (!kit_->getConnectDevice()) {
                kit_->connectDevice(device);
                QVT_LOG_INFO(logger_, "自动连接智能笔, {}", device->uuID);
                connected = true;
                break;
            }
        }
    }
    if (connected) return;
    // The delegate hears of a pen on each report that did not connect it, even if deviceArray_
    // already holds it, so a list built from these calls must expect repeats.
    if (auto d = currentDelegate()) d->smartPenManagerGetDevice(*this, device);
}

void QVTSmartPenManager::onDeviceState(int state, const std::string& uuid) {
    QVT_LOG_INFO(logger_, "getDeviceState {} --- uuid:{}", state, uuid);
    auto device = getDeviceWithUUid(uuid);
    // A state for a pen this manager has not recorded, or for a blank uuid, goes no further than
    // the log.
    if (!device) return;
    auto d = currentDelegate();
    if (!d) return;
    // A failed and a successful connection share one callback, told apart by its flag. Any state
    // other than these three is only logged.
    if (state == RobotPenDeviceStateConnectFail) d->smartPenManagerDidConnectDevice(*this, device, false);
    else if (state == RobotPenDeviceStateConnected) d->smartPenManagerDidConnectDevice(*this, device, true);
    else if (state == RobotPenDeviceStateDisconnected) d->smartPenManagerDisConnectDevice(*this, device);
}

void QVTSmartPenManager::onPoint(const RobotPenPointPtr& point) {
    if (!point) return;
    if (auto d = currentDelegate()) d->smartPenManagerGetPoint(*this, point);
}

void QVTSmartPenManager::connectDevice(const RobotPenDevicePtr& device) {
    if (!device || !kit_) return;
    QVT_LOG_INFO(logger_, "连接智能笔 {}", device->uuID);
    // A connected pen is never replaced here: to change pens, the present one must be disconnected
    // first. A refused call is logged but not reported to the delegate.
    if (kit_->getConnectDevice()) return;
    QVT_LOG_INFO(logger_, "开始连接智能笔 {}", device->uuID);
    kit_->connectDevice(device);
}

void QVTSmartPenManager::disConnectDevice() {
    QVT_LOG_INFO(logger_, "断开智能笔");
    if (kit_) kit_->disconnectDevice();
}

// A null result also serves onBufferDevice as the sign that a pen is new and must be recorded.
RobotPenDevicePtr QVTSmartPenManager::getDeviceWithUUid(const std::string& uuid) const {
    if (QVTLiveUIUtil::isBlankString(uuid)) return nullptr;
    const auto it = std::find_if(deviceArray_.begin(), deviceArray_.end(),
                                 [&](const RobotPenDevicePtr& d) { return d && d->uuID == uuid; });
    return it == deviceArray_.end() ? nullptr : *it;
}

}  // namespace qvt
