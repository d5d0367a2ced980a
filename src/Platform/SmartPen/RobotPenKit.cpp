/*
 * Simulates a pen manager: the simulate calls decide which pens are in range, whether the radio is
 * on and what is drawn. A connection moves from connectDevice through connecting_ and a delayed
 * call to connected_, and simulatePoint reports points only from then on. Disconnecting, powering
 * off and losing the connected pen all end in disconnectDevice. What the delegate hears is posted
 * to the main queue, where the delayed call also changes the state, which has no lock.
 */
#include "Platform/SmartPen/RobotPenKit.h"

#include "Platform/Runtime/MainQueue.h"

#include <algorithm>

namespace qvt {

// Horizontal scenes swap the axes and flip one: originalX 0 lands at y = sceneHeight, originalX
// kBoardWidth at y = 0. Casting before the division keeps the fraction.
CGPoint RobotPenPoint::getScenePointWithSceneWidth(float width, float sceneHeight, bool isHorizontal) const {
    if (isHorizontal) {
        return {static_cast<CGFloat>(originalY) * width / kBoardHeight,
                static_cast<CGFloat>(kBoardWidth - originalX) * sceneHeight / kBoardWidth};
    }
    return {static_cast<CGFloat>(originalX) * width / kBoardWidth, static_cast<CGFloat>(originalY) * sceneHeight / kBoardHeight};
}

RobotPenManager& RobotPenManager::sharePenManager() {
    static auto* manager = new RobotPenManager();
    return *manager;
}

template <class F>
void RobotPenManager::report(F f) {
    // Reports arrive later on the main queue, never inside the call that caused them.
    MainQueue::shared()->post([weak = delegate_, f = std::move(f)] {
        // The report goes to the delegate set when it was posted, and is dropped if that one has
        // died since.
        if (auto d = weak.lock()) f(*d);
    });
}

// The pointer leads into inRange_, so it holds only until that list changes.
const RobotPenManager::InRange* RobotPenManager::inRange(const std::string& uuid) const {
    for (const auto& p : inRange_)
        if (p.device->uuID == uuid) return &p;
    return nullptr;
}

void RobotPenManager::scanDeviceWithALL(bool all) {
    (void)all;
    if (!powered_) return;
    scanning_ = true;
    for (const auto& p : inRange_) {
        if (connected_ && connected_->uuID == p.device->uuID) continue;
        report([d = p.device](RobotPenDelegate& del) { del.getBufferDevice(d); });
    }
}

void RobotPenManager::connectDevice(const RobotPenDevicePtr& device) {
    // A second request is ignored without a report until the current attempt or connection ends.
    if (!device || connected_ || connecting_) return;
    connecting_ = device;
    const std::string uuid = device->uuID;
    report([uuid](RobotPenDelegate& d) { d.getDeviceState(RobotPenDeviceStateConnecting, uuid); });
    const InRange* pen = powered_ ? inRange(uuid) : nullptr;
    // The outcome is settled here, before the wait. A connectDelay equal to connectTimeout_
    // already fails, and failures are reported after the full timeout.
    const bool connects = pen && pen->connects && pen->connectDelay < connectTimeout_;
    const double delay = connects ? pen->connectDelay : connectTimeout_;
    connectCall_ = dispatchAfter(delay, [this, connects, uuid] {
        auto device = std::move(connecting_);
        connecting_.reset();
        if (!device) return;
        if (connects) {
            connected_ = device;
            rememberPairedDevice(device);
        }
        report([uuid, connects](RobotPenDelegate& d) {
            d.getDeviceState(connects ? RobotPenDeviceStateConnected : RobotPenDeviceStateConnectFail, uuid);
        });
    });
}

void RobotPenManager::disconnectDevice() {
    // An attempt cancelled here ends silently; only an established connection reports
    // Disconnected.
    connectCall_.cancel();
    connecting_.reset();
    if (!connected_) return;
    const std::string uuid = connected_->uuID;
    connected_.reset();
    report([uuid](RobotPenDelegate& d) { d.getDeviceState(RobotPenDeviceStateDisconnected, uuid); });
}

void RobotPenManager::simulatePenInRange(const RobotPenDevicePtr& device, double connectDelay, bool connects) {
    if (!device) return;
    // Keeps one entry per uuID; re-adding the connected pen therefore disconnects it first.
    simulatePenOutOfRange(device->uuID);
    inRange_.push_back({device, connectDelay, connects});
    if (scanning_ && powered_) report([device](RobotPenDelegate& d) { d.getBufferDevice(device); });
}

void RobotPenManager::simulatePenOutOfRange(const std::string& uuid) {
    std::erase_if(inRange_, [&](const InRange& p) { return p.device->uuID == uuid; });
    if (connected_ && connected_->uuID == uuid) disconnectDevice();
}

void RobotPenManager::simulateBluetoothPowered(bool on) {
    if (on == powered_) return;
    powered_ = on;
    if (!on) {
        // Powering on again does not resume scanning; scanDeviceWithALL has to be called again.
        scanning_ = false;
        disconnectDevice();
    }
    report([on](RobotPenDelegate& d) { d.getOSDeviceState(on ? RobotPenOSStatePoweredOn : RobotPenOSStatePoweredOff); });
}

void RobotPenManager::simulatePoint(int touchState, int x, int y, int pressure) {
    if (!connected_) return;
    auto point = std::make_shared<RobotPenPoint>();
    point->touchState = touchState;
    point->originalX = x;
    point->originalY = y;
    point->pressure = pressure;
    report([point](RobotPenDelegate& d) { d.getPointInfo(point); });
}

void RobotPenManager::rememberPairedDevice(const RobotPenDevicePtr& device) {
    if (!device) return;
    if (std::none_of(paired_.begin(), paired_.end(), [&](const auto& p) { return p->uuID == device->uuID; }))
        paired_.push_back(device);
}

// Posts no reports itself, but those already queued still reach the old delegate.
void RobotPenManager::reset() {
    connectCall_.cancel();
    delegate_.reset();
    scanning_ = false;
    powered_ = true;
    inRange_.clear();
    paired_.clear();
    connected_.reset();
    connecting_.reset();
}

// The delayed call captures this, and dropping its handle would not stop it.
RobotPenManager::~RobotPenManager() { connectCall_.cancel(); }

}  // namespace qvt
