/*
 * Turns the delegate calls of the pen manager and the point tool into one signal per delegate
 * method. Each override hands its arguments on unchanged through forward, with the method itself
 * as the key, so a listener picks the calls it wants by naming that method.
 */
#pragma once

// The pane listens to the pen manager and the point tool through these fan-out proxies.

#include "LiveUI/Courseware/SmartPen/QVTSmartPenManager.h"
#include "LiveUI/Courseware/SmartPen/QVTSmartPenPointTool.h"
#include "Platform/Reactive/DelegateProxy.h"

namespace qvt {

// A method added to the delegate needs an override here too: the delegate's default bodies are
// empty, so without one the call would end there and no listener would hear it.
class QVTSmartPenManagerDelegateProxy final : public DelegateProxy<QVTSmartPenManagerDelegate> {
    using D = QVTSmartPenManagerDelegate;

public:
    void smartPenManagerGetDevice(QVTSmartPenManager& m, const RobotPenDevicePtr& d) override {
        forward<&D::smartPenManagerGetDevice>(m, d);
    }
    void smartPenManagerDidConnectDevice(QVTSmartPenManager& m, const RobotPenDevicePtr& d, bool ok) override {
        forward<&D::smartPenManagerDidConnectDevice>(m, d, ok);
    }
    void smartPenManagerDisConnectDevice(QVTSmartPenManager& m, const RobotPenDevicePtr& d) override {
        forward<&D::smartPenManagerDisConnectDevice>(m, d);
    }
    void smartPenManagerGetPoint(QVTSmartPenManager& m, const RobotPenPointPtr& p) override {
        forward<&D::smartPenManagerGetPoint>(m, p);
    }
};

class QVTSmartPenPointToolDelegateProxy final : public DelegateProxy<QVTSmartPenPointToolDelegate> {
    using D = QVTSmartPenPointToolDelegate;

public:
    void smartPenPointToolDidDecodePoint(QVTSmartPenPointTool& t, CGPoint p, std::uint64_t s) override {
        forward<&D::smartPenPointToolDidDecodePoint>(t, p, s);
    }
};

}  // namespace qvt
