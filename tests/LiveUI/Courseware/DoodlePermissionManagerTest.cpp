// The drawing-permission rule and the two outputs the room screen acts on: which inputs move the
// permission, which also move the panel's visibility, and that only real changes are reported.

#include "LiveUI/Courseware/QVTDoodlePermissionManager.h"

#include "LiveUI/Context/Network/QVTNetworkMonitor.h"
#include "LiveUI/support/ScreenTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

class PermissionLog : public QVTDoodlePermissionManagerDelegate {
public:
    void doodlePermissionManagerDrawToolHiddenChange(QVTDoodlePermissionManager&, bool hidden) override {
        events.push_back(hidden ? "hidden" : "shown");
    }
    void doodlePermissionManagerDoodlePermissionChange(QVTDoodlePermissionManager&, bool permission) override {
        events.push_back(permission ? "may draw" : "may not draw");
    }
    std::vector<std::string> take() { return std::exchange(events, {}); }
    std::vector<std::string> events;
};

class DoodlePermissionManagerTest : public testing::ScreenTest {
protected:
    std::shared_ptr<QVTDoodlePermissionManager> makeManager() {
        auto m = std::make_shared<QVTDoodlePermissionManager>(context);
        m->delegate = log;
        return m;
    }
    // A monitor of its own for the context, before its first report (it comes on the main queue, so
    // the monitor stays unreported until the next pump).
    void freshMonitor() {
        services.networkMonitor = std::make_shared<QVTNetworkMonitor>(NetworkReachabilityManager::manager());
        context->services.networkMonitor = services.networkMonitor;
    }
    std::shared_ptr<PermissionLog> log = std::make_shared<PermissionLog>();
};

TEST_F(DoodlePermissionManagerTest, RuleByClassStatusNetworkTeacherAndMode) {
    struct Case {
        std::uint64_t status;
        std::int64_t network;
        bool teacher, draw, expected;
    };
    const Case cases[] = {
        // In class: all three must hold; only "no network" counts against, "not reported yet" does not.
        {2, 2, true, true, true},
        {2, 1, true, true, true},
        {2, -1, true, true, true},
        {2, 0, true, true, false},
        {2, 2, false, true, false},
        {2, 2, true, false, false},
        // Before class the student's mode alone decides.
        {1, 0, false, true, true},
        {1, 2, true, false, false},
        // Unset or ended: never.
        {0, 2, true, true, false},
        {3, 2, true, true, false},
        {7, 2, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "status " << c.status << " network " << c.network << " teacher "
                                          << c.teacher << " draw " << c.draw);
        EXPECT_EQ(QVTDoodlePermissionManager::calculatePermission(c.status, c.network, c.teacher, c.draw),
                  c.expected);
        // The same through the manager's inputs, on a monitor that has reported nothing yet (-1) or
        // has reported the case's network.
        freshMonitor();
        if (c.network >= 0) {
            pump();  // the system's or host's known status, which a started monitor hears first
            reportNetwork(c.network);
        }
        auto m = makeManager();
        m->liveCorePermissionChange(c.teacher);
        m->drawToolPermissionChange(c.draw);
        m->setClassStatus(c.status);
        EXPECT_EQ(m->doodlePermission(), c.expected);
        EXPECT_EQ(m->doodleDrawToolHidden(), !c.expected);
    }
}

TEST_F(DoodlePermissionManagerTest, StartsWithoutPermissionAndHiddenUnheardByTheLaterDelegate) {
    auto m = makeManager();
    EXPECT_FALSE(m->doodlePermission());
    EXPECT_TRUE(m->doodleDrawToolHidden());
    EXPECT_FALSE(m->getDrawToolPermission());
    EXPECT_EQ(m->classStatus(), 0u);
    EXPECT_TRUE(log->take().empty());
}

// Steps in order, each with what the delegate hears. The mode alone never moves the panel's
// visibility; the other inputs set it to the opposite of the permission.
TEST_F(DoodlePermissionManagerTest, ReportsOnlyChangesAndTheModeNeverMovesThePanel) {
    enum Input { Status, Network, Teacher, Draw };
    struct Step {
        Input input;
        std::int64_t value;
        std::vector<std::string> heard;
    };
    const std::vector<Step> steps = {
        {Network, 2, {}},
        {Status, 2, {}},
        {Teacher, 1, {}},
        // In draw mode now: permission, the panel stays hidden (only the mode changed).
        {Draw, 1, {"may draw"}},
        // The same value again: nothing.
        {Draw, 1, {}},
        {Teacher, 1, {}},
        // A change of network that keeps the rule's answer shows the panel: visibility follows the
        // permission on every other input.
        {Network, 1, {"shown"}},
        // Document mode and back: the permission flips, the panel stays shown.
        {Draw, 0, {"may not draw"}},
        {Draw, 1, {"may draw"}},
        // The teacher withdraws: no permission, panel hidden; grants again: both back.
        {Teacher, 0, {"may not draw", "hidden"}},
        {Teacher, 1, {"may draw", "shown"}},
        // The network goes: hidden; it comes back: shown.
        {Network, 0, {"may not draw", "hidden"}},
        {Network, 2, {"may draw", "shown"}},
        // Class over: nothing may be drawn; the mode alone does not bring the panel back.
        {Status, 3, {"may not draw", "hidden"}},
        {Draw, 0, {}},
        {Draw, 1, {}},
        // Before class the mode decides, and a status change re-evaluates the panel.
        {Status, 1, {"may draw", "shown"}},
        {Network, 0, {}},
        {Draw, 0, {"may not draw"}},
        {Teacher, 0, {"hidden"}},
    };
    auto m = makeManager();
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << "step " << i++);
        switch (s.input) {
        case Status: m->setClassStatus(static_cast<std::uint64_t>(s.value)); break;
        case Network: reportNetwork(s.value); break;
        case Teacher: m->liveCorePermissionChange(s.value != 0); break;
        case Draw: m->drawToolPermissionChange(s.value != 0); break;
        }
        EXPECT_EQ(log->take(), s.heard);
    }
}

TEST_F(DoodlePermissionManagerTest, ANetworkNotReportedYetCountsAsUpUntilItReportsNone) {
    freshMonitor();
    ASSERT_EQ(context->services.networkMonitor->reachabilityStatus().get(), -1);
    auto m = makeManager();
    m->setClassStatus(2);
    m->drawToolPermissionChange(true);
    m->liveCorePermissionChange(true);
    EXPECT_EQ(log->take(), (std::vector<std::string>{"may draw", "shown"}));
    // The first report, straight from the source (no pump, so nothing else arrives first).
    context->services.networkMonitor->reachabilityManager()->deliver(0);
    EXPECT_EQ(log->take(), (std::vector<std::string>{"may not draw", "hidden"}));
}

// The room answers a hidden panel by resetting the pen, which puts the panel back into draw mode:
// an input set from inside a report. The later reports and the final state must still agree.
TEST_F(DoodlePermissionManagerTest, AnInputSetFromInsideAReportKeepsTheOutputsConsistent) {
    struct PenResetter : PermissionLog {
        QVTDoodlePermissionManager* manager = nullptr;
        void doodlePermissionManagerDrawToolHiddenChange(QVTDoodlePermissionManager& m, bool hidden) override {
            PermissionLog::doodlePermissionManagerDrawToolHiddenChange(m, hidden);
            if (hidden) manager->drawToolPermissionChange(true);
        }
    };
    auto resetter = std::make_shared<PenResetter>();
    auto m = std::make_shared<QVTDoodlePermissionManager>(context);
    resetter->manager = m.get();
    m->delegate = resetter;
    reportNetwork(2);
    m->setClassStatus(2);
    m->drawToolPermissionChange(true);
    m->liveCorePermissionChange(true);
    EXPECT_EQ(resetter->take(), (std::vector<std::string>{"may draw", "shown"}));
    // Document mode: no drawing, the panel stays.
    m->drawToolPermissionChange(false);
    EXPECT_EQ(resetter->take(), (std::vector<std::string>{"may not draw"}));
    // Back to before class in document mode: the panel hides; the room's pen reset puts it in draw
    // mode, which before class is enough to draw. The panel stays hidden (only the mode changed).
    m->setClassStatus(1);
    EXPECT_EQ(resetter->take(), (std::vector<std::string>{"hidden", "may draw"}));
    EXPECT_TRUE(m->getDrawToolPermission());
    EXPECT_TRUE(m->doodlePermission());
    EXPECT_TRUE(m->doodleDrawToolHidden());
    EXPECT_EQ(m->doodlePermission(), QVTDoodlePermissionManager::calculatePermission(1, 2, true, true));
}

TEST_F(DoodlePermissionManagerTest, WithoutAMonitorTheNetworkCountsAsUp) {
    context->services.networkMonitor = nullptr;
    auto m = makeManager();
    m->setClassStatus(2);
    m->liveCorePermissionChange(true);
    m->drawToolPermissionChange(true);
    EXPECT_TRUE(m->doodlePermission());
    EXPECT_EQ(log->take(), (std::vector<std::string>{"may draw"}));
}

TEST_F(DoodlePermissionManagerTest, AGoneManagerHearsNoMoreNetworkAndAGoneDelegateIsSkipped) {
    auto m = makeManager();
    m->setClassStatus(1);
    m->drawToolPermissionChange(true);
    log->take();
    log.reset();
    // The delegate is held weakly: reports after it went reach nobody and do not crash.
    m->drawToolPermissionChange(false);
    EXPECT_FALSE(m->doodlePermission());
    // The monitor outlives the manager: its reports must not reach the destroyed manager.
    m.reset();
    reportNetwork(0);
    reportNetwork(2);
}

}  // namespace
}  // namespace qvt
