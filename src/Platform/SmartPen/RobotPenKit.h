#pragma once

#include "Platform/Graphics/Geometry.h"
#include "Platform/Runtime/Dispatch.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

// A pen as the kit reports it.
class RobotPenDevice {
public:
    RobotPenDevice(std::string uuid, std::string name) : uuID(std::move(uuid)), name_(std::move(name)) {}
    virtual ~RobotPenDevice() = default;
    std::string uuID;
    const std::string& getName() const { return name_; }

private:
    std::string name_;
};
using RobotPenDevicePtr = std::shared_ptr<RobotPenDevice>;

// Touch states of a pen point, as the kit numbers them.
enum RobotPenTouchState : int {
    RobotPenTouchStateHover = 0,  // in range above the board, tip up
    RobotPenTouchStateDown = 1,   // the tip touches the board
    RobotPenTouchStateMove = 2,
    RobotPenTouchStateUp = 3,
    RobotPenTouchStateLeave = 4,  // the pen left the board's range
};

// One sample of the pen on its board, in board units (22600 × 16650 for the boards we meet).
class RobotPenPoint {
public:
    static constexpr int kBoardWidth = 22600;
    static constexpr int kBoardHeight = 16650;

    int touchState = RobotPenTouchStateLeave;
    int originalX = 0;
    int originalY = 0;
    int pressure = 0;

    // The point scaled into a scene of that size (board origin at the scene's origin); horizontal turns
    // the board a quarter turn.
    CGPoint getScenePointWithSceneWidth(float width, float sceneHeight, bool isHorizontal) const;
};
using RobotPenPointPtr = std::shared_ptr<RobotPenPoint>;

// Connection states the kit reports through getDeviceState.
enum RobotPenDeviceState : int {
    RobotPenDeviceStateConnecting = 2,
    RobotPenDeviceStateConnectFail = 3,
    RobotPenDeviceStateDisconnected = 4,
    RobotPenDeviceStateConnected = 7,
};
// The system Bluetooth states of getOSDeviceState.
enum RobotPenOSState : int { RobotPenOSStatePoweredOff = 4, RobotPenOSStatePoweredOn = 5 };

class RobotPenDelegate {
public:
    virtual ~RobotPenDelegate() = default;
    virtual void getDeviceState(int state, const std::string& uuid) { (void)state; (void)uuid; }
    virtual void getBufferDevice(const RobotPenDevicePtr& device) { (void)device; }
    virtual void getOSDeviceState(int state) { (void)state; }
    virtual void getPointInfo(const RobotPenPointPtr& point) { (void)point; }
};

// The smart-pen kit: scanning, pairing memory, one connection and the points of the connected pen. There
// is no Bluetooth here: the pens, the radio and the pen's strokes are injected by tests and the host
// (the "simulate" calls), and every report reaches the delegate on the main queue. Main thread only.
class RobotPenManager {
public:
    // The kit's shared manager, as the kit hands it out.
    static RobotPenManager& sharePenManager();
    RobotPenManager() = default;
    ~RobotPenManager();
    RobotPenManager(const RobotPenManager&) = delete;
    RobotPenManager& operator=(const RobotPenManager&) = delete;

    void setPenDelegate(std::weak_ptr<RobotPenDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<RobotPenDelegate> penDelegate() const { return delegate_.lock(); }
    void setGetMAC(bool mac, bool getSensor, bool getName) { mac_ = mac; sensor_ = getSensor; names_ = getName; }
    void setCheckDeviceOverTime(float seconds) { connectTimeout_ = seconds; }
    void setDeviceType(int type) { deviceType_ = type; }
    int deviceType() const { return deviceType_; }

    // Reports every pen in range (and each pen that comes in range later) until stopScanDevice.
    void scanDeviceWithALL(bool all);
    void stopScanDevice() { scanning_ = false; }
    bool isScanning() const { return scanning_; }
    bool checkIsHaveMatch() const { return !paired_.empty(); }
    // Pens connected before (pairing memory), oldest first.
    std::vector<RobotPenDevicePtr> getPairingDevice() const { return paired_; }
    RobotPenDevicePtr getConnectDevice() const { return connected_; }
    // Reports connecting at once, then connected (the pen joins the pairing memory) or, for a pen out of
    // range, one scripted to fail, or after the connection time-out, failed.
    void connectDevice(const RobotPenDevicePtr& device);
    void disconnectDevice();

    // ---- Driven by tests and the host ----
    // A pen comes in range (reported when scanning); `connectDelay` is how long connecting takes.
    void simulatePenInRange(const RobotPenDevicePtr& device, double connectDelay = 0.5, bool connects = true);
    void simulatePenOutOfRange(const std::string& uuid);
    // The radio goes off (dropping the connection) or on.
    void simulateBluetoothPowered(bool on);
    // A point of the connected pen; ignored when none is connected.
    void simulatePoint(int touchState, int x, int y, int pressure = 0);
    void rememberPairedDevice(const RobotPenDevicePtr& device);
    // Back to the start: no pens, nothing paired, no connection, no delegate.
    void reset();

private:
    struct InRange {
        RobotPenDevicePtr device;
        double connectDelay;
        bool connects;
    };
    const InRange* inRange(const std::string& uuid) const;
    template <class F>
    void report(F f);

    std::weak_ptr<RobotPenDelegate> delegate_;
    bool mac_ = false, sensor_ = false, names_ = true;
    float connectTimeout_ = 4;
    int deviceType_ = 0;
    bool scanning_ = false;
    bool powered_ = true;
    std::vector<InRange> inRange_;
    std::vector<RobotPenDevicePtr> paired_;
    RobotPenDevicePtr connected_;
    RobotPenDevicePtr connecting_;
    DelayedCall connectCall_;
};

}  // namespace qvt
