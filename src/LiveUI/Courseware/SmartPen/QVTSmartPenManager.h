#pragma once

// The student's Bluetooth smart pen: scans for pens through the pen kit, connects a pen the kit
// remembers on its own, and reports new pens, connection results and pen points to its delegate.
// Main thread only; make it with std::make_shared.

#include "Base/Logging/Log.h"
#include "Base/Logging/QVTBaseLog.h"
#include "Platform/Reactive/DelegateProxy.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/SmartPen/RobotPenKit.h"

#include <memory>
#include <string>
#include <vector>

namespace qvt {

class QVTSmartPenManager;

class QVTSmartPenManagerDelegate {
public:
    virtual ~QVTSmartPenManagerDelegate() = default;
    // A pen was found and not connected automatically.
    virtual void smartPenManagerGetDevice(QVTSmartPenManager& manager, const RobotPenDevicePtr& device) {
        (void)manager, (void)device;
    }
    virtual void smartPenManagerDidConnectDevice(QVTSmartPenManager& manager, const RobotPenDevicePtr& device,
                                                 bool success) {
        (void)manager, (void)device, (void)success;
    }
    virtual void smartPenManagerDisConnectDevice(QVTSmartPenManager& manager, const RobotPenDevicePtr& device) {
        (void)manager, (void)device;
    }
    virtual void smartPenManagerGetPoint(QVTSmartPenManager& manager, const RobotPenPointPtr& point) {
        (void)manager, (void)point;
    }
};

// The kit's reports, fanned out to the manager's subscriptions.
class QVTRobotPenDelegateProxy final : public DelegateProxy<RobotPenDelegate> {
    using D = RobotPenDelegate;

public:
    void getDeviceState(int state, const std::string& uuid) override { forward<&D::getDeviceState>(state, uuid); }
    void getBufferDevice(const RobotPenDevicePtr& device) override { forward<&D::getBufferDevice>(device); }
    void getOSDeviceState(int state) override { forward<&D::getOSDeviceState>(state); }
    void getPointInfo(const RobotPenPointPtr& point) override { forward<&D::getPointInfo>(point); }
};

class QVTSmartPenManager : public std::enable_shared_from_this<QVTSmartPenManager> {
public:
    static constexpr TimeInterval kScanTimeout = 180;
    static constexpr float kCheckDeviceOverTime = 4.0f;
    static constexpr int kDeviceType = 30;

    // Sets the kit up at once; the subscriptions start with the first scan.
    QVTSmartPenManager(std::shared_ptr<RobotPenManager> kit, std::shared_ptr<QVTLiveCoreLogger> logger, ClockPtr clock,
                       ExecutorPtr mainExecutor);
    ~QVTSmartPenManager();
    QVTSmartPenManager(const QVTSmartPenManager&) = delete;
    QVTSmartPenManager& operator=(const QVTSmartPenManager&) = delete;

    std::weak_ptr<QVTSmartPenManagerDelegate> delegate;

    void startScan();
    void stopScan();
    // Connects the pen unless one is connected.
    void connectDevice(const RobotPenDevicePtr& device);
    void disConnectDevice();
    // The first pen scanning reported with that uuid; none for a blank one.
    RobotPenDevicePtr getDeviceWithUUid(const std::string& uuid) const;

    // Each pen once, in the order first reported; never emptied.
    const std::vector<RobotPenDevicePtr>& deviceArray() const { return deviceArray_; }
    bool isShouldStartScan() const { return shouldStartScan_; }
    bool scanTimeoutPending() const { return stopScanBlock_.isPending(); }
    const std::shared_ptr<QVTRobotPenDelegateProxy>& smartPenDelegate() const { return smartPenDelegate_; }

private:
    void subscribe();
    void onDeviceState(int state, const std::string& uuid);
    void onBufferDevice(const RobotPenDevicePtr& device);
    void onOSDeviceState(int state);
    void onPoint(const RobotPenPointPtr& point);
    std::shared_ptr<QVTSmartPenManagerDelegate> currentDelegate() const { return delegate.lock(); }

    std::shared_ptr<RobotPenManager> kit_;
    std::shared_ptr<QVTLiveCoreLogger> logger_;
    ClockPtr clock_;
    ExecutorPtr mainExecutor_;
    std::shared_ptr<QVTRobotPenDelegateProxy> smartPenDelegate_;
    std::vector<RobotPenDevicePtr> deviceArray_;
    DelayedCall stopScanBlock_;
    bool shouldStartScan_ = false;
    bool subscribed_ = false;
    DisposeBag bag_;
};

}  // namespace qvt
