// The whiteboard manager's timed reconnects and the network status notification it listens to.

#include "Base/HTTP/NetworkReachability.h"
#include "DoodleSDK/Controller/QVTDoodleManager.h"
#include "DoodleSDK/Utils/QVTHttpRequestManager.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Feeds socket events to a manager by hand and moves the test clock, so the waits pass without
// real time.
class ManagerReconnectTest : public testing::ClockTest {
protected:
    ManagerReconnectTest() {
        QVTDoodleConfig config;
        config.userID = 7;
        config.teacherID = 1;
        QVTDoodleManager::Services services;
        services.reachability = monitor;
        services.notifications = center;
        manager = QVTDoodleManager::initWithDoodleConfig(config, services);  // no server: connects nowhere
    }
    // The monitor and the centre are initialised before the constructor body hands them to the
    // manager, and they are destroyed after it.
    std::shared_ptr<NetworkReachabilityManager> monitor = NetworkReachabilityManager::manager();
    std::shared_ptr<NotificationCenter> center = std::make_shared<NotificationCenter>();
    std::shared_ptr<QVTDoodleManager> manager;
};

TEST_F(ManagerReconnectTest, DelaysRunUpToSixSecondsThenStartAgainAtOne) {
    // Each loss waits the current step, then the step grows: 0, 1, ... 6, then 1, 2 again.
    const std::vector<int> delays{0, 1, 2, 3, 4, 5, 6, 1, 2};
    for (std::size_t i = 0; i < delays.size(); ++i) {
        const auto before = manager->retryConnectCount();
        // The count serves as the next delay: a loss at count 3 waits 3 seconds, and the attempt
        // raises it to 4. After the wait of 6 it goes back to 1, not 0, so only the first loss is
        // retried at once.
        manager->doodleSocketDidDisConnect(std::nullopt);
        if (delays[i] > 0) {
            // Stopping just short of the delay and then adding the rest pins the attempt to its
            // exact moment.
            advance(delays[i] - 0.01);
            EXPECT_EQ(manager->retryConnectCount(), before) << "attempt " << i << " came early";
        }
        advance(delays[i] > 0 ? 0.01 : 0);
        EXPECT_EQ(manager->retryConnectCount(), delays[i] < 6 ? delays[i] + 1 : 1) << "attempt " << i;
    }
    // A connection starts the series again.
    manager->doodleSocketDidConnect();
    EXPECT_EQ(manager->retryConnectCount(), 0);
}

TEST_F(ManagerReconnectTest, TheNetworkStatusIsPostedWithTheNewAndThePreviousStatus) {
    std::vector<boost::json::object> posted;
    auto observation = center->addObserverForName(std::string(kQVTDoodleNetworkStatusNotification), nullptr,
                                                  [&](const Notification& n) { posted.push_back(n.userInfo); });
    monitor->deliver(2);  // the monitor starts only with the first loss of the connection
    EXPECT_TRUE(posted.empty());
    manager->doodleSocketDidDisConnect(std::nullopt);
    monitor->deliver(2);
    monitor->deliver(0);
    // The monitor may post a status of its own once started, so only the last two entries are
    // compared.
    ASSERT_GE(posted.size(), 2u);
    const auto& first = posted[posted.size() - 2];
    const auto& second = posted.back();
    EXPECT_EQ(first.at(kQVTDoodleNetworkStatusKey).as_int64(), 2);
    EXPECT_EQ(second.at(kQVTDoodleNetworkStatusKey).as_int64(), 0);
    EXPECT_EQ(second.at(kQVTDoodlePreviousNetworkStatusKey).as_int64(), 2);
    if (posted.size() == 2) {
        // With nothing posted before, the previous status is -1, meaning not yet known.
        EXPECT_EQ(first.at(kQVTDoodlePreviousNetworkStatusKey).as_int64(), -1);
    }
    // The observer block refers to the local list, while the centre outlives this function, so the
    // observation ends here.
    observation.dispose();
}

}  // namespace
}  // namespace qvt
