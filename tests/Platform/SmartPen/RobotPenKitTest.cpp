/*
 * Drives RobotPenManager with simulated pens and checks what it reports to its delegate.
 * Connections take time on the test clock, and reports arrive through the main queue, so a test
 * first calls advance() to let an attempt finish and then drain() to collect the reports. Recorder
 * turns state and device reports into strings, which makes their order part of each check.
 */
#include "Platform/SmartPen/RobotPenKit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

struct Recorder : RobotPenDelegate {
    std::vector<std::string> log;
    // Kept apart from the log, so drain() does not clear it and points add up over a whole test.
    std::vector<RobotPenPointPtr> points;
    void getDeviceState(int state, const std::string& uuid) override { log.push_back("state " + std::to_string(state) + " " + uuid); }
    void getBufferDevice(const RobotPenDevicePtr& d) override { log.push_back("found " + d->uuID + " " + d->getName()); }
    void getOSDeviceState(int state) override { log.push_back("os " + std::to_string(state)); }
    void getPointInfo(const RobotPenPointPtr& p) override { points.push_back(p); }
};

class PenKit : public testing::ClockTest {
protected:
    PenKit() {
        kit_.setPenDelegate(recorder_);
        kit_.setCheckDeviceOverTime(4);
    }
    // Polls first, since reports still waiting in the queue would be missed. Emptying the log
    // means each check sees only what came since the last one.
    std::vector<std::string> drain() {
        MainQueue::shared()->poll();
        return std::exchange(recorder_->log, {});
    }
    RobotPenManager kit_;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
    RobotPenDevicePtr penA_ = std::make_shared<RobotPenDevice>("A-1", "P1 pen");
    RobotPenDevicePtr penB_ = std::make_shared<RobotPenDevice>("B-2", "T8 pen");
};

TEST_F(PenKit, ScanReportsPensInRangeAndThoseThatComeLater) {
    kit_.simulatePenInRange(penA_);
    EXPECT_TRUE(drain().empty());  // not scanning yet
    // The pen seen before the scan was remembered, so it is reported now.
    kit_.scanDeviceWithALL(true);
    EXPECT_EQ(drain(), (std::vector<std::string>{"found A-1 P1 pen"}));
    kit_.simulatePenInRange(penB_);
    EXPECT_EQ(drain(), (std::vector<std::string>{"found B-2 T8 pen"}));
    kit_.stopScanDevice();
    kit_.simulatePenInRange(std::make_shared<RobotPenDevice>("C-3", "late"));
    EXPECT_TRUE(drain().empty());
}

TEST_F(PenKit, ConnectsOnTheClockRemembersThePairAndStreamsPoints) {
    kit_.simulatePenInRange(penA_, 0.5);
    kit_.simulatePoint(RobotPenTouchStateDown, 1, 1);  // nothing connected: dropped
    kit_.connectDevice(penA_);
    // Ignored while the first attempt is running: the log shows no entry for B-2.
    kit_.connectDevice(penB_);  // one connection at a time
    EXPECT_EQ(drain(), (std::vector<std::string>{"state 2 A-1"}));
    // Matches the 0.5 given for this pen above.
    advance(0.5);
    EXPECT_EQ(drain(), (std::vector<std::string>{"state 7 A-1"}));
    EXPECT_EQ(kit_.getConnectDevice(), penA_);
    EXPECT_TRUE(kit_.checkIsHaveMatch());
    EXPECT_EQ(kit_.getPairingDevice(), (std::vector<RobotPenDevicePtr>{penA_}));

    kit_.simulatePoint(RobotPenTouchStateDown, 100, 200, 30);
    kit_.simulatePoint(RobotPenTouchStateMove, 150, 250, 40);
    kit_.simulatePoint(RobotPenTouchStateLeave, 150, 250);
    // Called only to let the queued points through; the returned log is not needed.
    drain();
    // Three and not four, because the point sent before the connection was dropped. The test stops
    // on a mismatch, as the next lines index into the list.
    ASSERT_EQ(recorder_->points.size(), 3u);
    EXPECT_EQ(recorder_->points[1]->touchState, RobotPenTouchStateMove);
    EXPECT_EQ(recorder_->points[1]->originalX, 150);
    EXPECT_EQ(recorder_->points[1]->pressure, 40);

    kit_.disconnectDevice();
    EXPECT_EQ(drain(), (std::vector<std::string>{"state 4 A-1"}));
    EXPECT_EQ(kit_.getConnectDevice(), nullptr);
    // Disconnecting ends the connection but keeps the pairing.
    EXPECT_TRUE(kit_.checkIsHaveMatch());
}

TEST_F(PenKit, APenOutOfRangeOrScriptedToFailFailsAfterTheTimeOut) {
    // In range, but the last argument makes its connection fail.
    kit_.simulatePenInRange(penB_, 0.5, false);
    kit_.connectDevice(penA_);  // never seen
    drain();
    // Just short of the 4 seconds set in the fixture; the next 0.1 completes them.
    advance(3.9);
    EXPECT_TRUE(drain().empty());
    advance(0.1);
    EXPECT_EQ(drain(), (std::vector<std::string>{"state 3 A-1"}));
    // The failed attempt no longer blocks a new one, whose time-out counts from here.
    kit_.connectDevice(penB_);
    advance(4);
    EXPECT_EQ(drain(), (std::vector<std::string>{"state 2 B-2", "state 3 B-2"}));
    EXPECT_FALSE(kit_.checkIsHaveMatch());
}

TEST_F(PenKit, BluetoothOffStopsScanningAndDropsTheConnection) {
    kit_.simulatePenInRange(penA_, 0);
    kit_.scanDeviceWithALL(true);
    kit_.connectDevice(penA_);
    // The pen connects with no delay, so running what is due now is enough.
    advance(0);
    drain();
    kit_.simulateBluetoothPowered(false);
    // The connection is reported as ended before the radio's own state.
    EXPECT_EQ(drain(), (std::vector<std::string>{"state 4 A-1", "os 4"}));
    EXPECT_FALSE(kit_.isScanning());
    kit_.scanDeviceWithALL(true);  // no radio, no scan
    EXPECT_FALSE(kit_.isScanning());
    kit_.simulateBluetoothPowered(true);
    EXPECT_EQ(drain(), (std::vector<std::string>{"os 5"}));
}

TEST(RobotPenPoint, ScalesIntoAScene) {
    RobotPenPoint p;
    p.originalX = 11300;
    p.originalY = 16650;
    // The pen's x lands at half the scene width, 113 of 226, and its y at the full height, 166.5.
    const CGPoint upright = p.getScenePointWithSceneWidth(226, 166.5f, false);
    EXPECT_NEAR(upright.x, 113, 1e-4);
    EXPECT_NEAR(upright.y, 166.5, 1e-4);
    // Turned, the axes swap: the pen's y fills the width of 166.5, and its x gives 113, half of
    // the height of 226.
    const CGPoint turned = p.getScenePointWithSceneWidth(166.5f, 226, true);
    EXPECT_NEAR(turned.x, 166.5, 1e-4);
    EXPECT_NEAR(turned.y, 113, 1e-4);
}

}  // namespace
}  // namespace qvt
