// A whole class against the local classroom service: the key events it receives, in order.

#include "Base/Core/Settings.h"
#include "Base/Logging/QVTBaseLog.h"
#include "Base/Logging/QVTLogger.h"
#include "LiveCore/Component/Report/PZWLMonitor.h"
#include "ClassroomService.h"
#include "RoomTestServer.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "Platform/Foundation/Device.h"
#include "support/LiveCoreSupport.h"
#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace qvt::testing {

// Exported (outside an anonymous namespace) so the stack names it. Holds the main queue while the
// manual clock moves on: the monitor's checks fall due inside the hold and run (and read the held
// main thread's stack) before the clock's step returns, so the hold lasts exactly `seconds`.
[[gnu::noinline]] void holdTheRoomsMainQueue(double seconds, ManualClock& clock) {
    clock.advance(seconds);
    asm volatile("" ::: "memory");
}

}  // namespace qvt::testing

namespace qvt {
namespace {

class LiveRoomReportingTest : public testing::ClockTest {
protected:
    testing::TestRoomServices roomServices;
    void SetUp() override {
        try {
            service = std::make_unique<testing::ClassroomService>();
        } catch (const std::exception& e) {
            QVT_SKIP_OR_FAIL() << e.what();
        }
        Settings::set("APIHost", service->url());
        Settings::set("DataReportServerHost", service->url());
    }
    void TearDown() override {
        room.reset();
        MainQueue::shared()->poll();
        Settings::reset("APIHost");
        Settings::reset("DataReportServerHost");
    }
    // The "opt" (with "subopt" when there is one) of each key event the service received, in order.
    std::vector<std::string> keyEvents() const {
        std::vector<std::string> out;
        for (const auto& e : service->events()) {
            if (e.at("type") != "beacon" || e.at("endpoint") != "critical.gif") continue;
            std::string name = e.contains("opt") ? std::string(e.at("opt").as_string()) : "";
            if (const auto* sub = e.if_contains("subopt"); sub && sub->is_string()) name += "/" + std::string(sub->as_string());
            out.push_back(name);
        }
        return out;
    }

    // Joins the service's sample class as `user` into `room`; a failed join is a fatal failure.
    void joinSampleClass(const QVTUser& user) {
        auto info = QVTRoomInfo::initWithRoomID("20001", "1001", "Sample class", QVTUser::initWithUID("t-9001", 2),
                                                QVTCoreRoomTypeSmallClass, QVTClassStatusInClass, 0);
        std::optional<QVTError> joined;
        bool didJoin = false;
        struct Delegate : QVTLiveRoomDelegate {
            std::function<void(const std::optional<QVTError>&)> onJoin;
            void roomDidJoin(const std::optional<QVTError>& error) override { onJoin(error); }
        };
        auto delegate = std::make_shared<Delegate>();
        delegate->onJoin = [&](const std::optional<QVTError>& e) {
            joined = e;
            didJoin = true;
        };
        QVTLiveRoom::createRoomWithInfo(info, user, roomServices.services(),
                                        [&](std::shared_ptr<QVTLiveRoom> r, std::optional<QVTError>) { room = r; });
        room->setDelegate(delegate);
        room->setConfig(std::make_shared<QVTFeatureConfig>());
        ASSERT_TRUE(room->join());
        ASSERT_TRUE(runUntil([&] { return didJoin; }));
        ASSERT_FALSE(joined) << joined->localizedDescription();
        // The delegate is only held weakly by the room; after the join nothing more is asked of it.
    }

    std::unique_ptr<testing::ClassroomService> service;
    std::shared_ptr<QVTLiveRoom> room;
};

TEST_F(LiveRoomReportingTest, TheServiceReceivesTheClassKeyEventsInOrder) {
    auto facts = Device::defaults();
    facts.idiom = DeviceIdiom::Phone;
    DeviceScope device(facts);
    auto user = QVTUser::initWithUIDToken("s-1001", "local-student-token", "Student Wang", "", 1);
    user.setPhone("13800000000");
    joinSampleClass(user);
    if (HasFatalFailure()) return;
    std::weak_ptr<QVTLiveRoom> weak = room;
    ASSERT_TRUE(room->leave());
    room.reset();
    ASSERT_TRUE(runUntil([&] { return !weak.lock(); }));
    ASSERT_TRUE(testing::eventually([&] {
        const auto events = keyEvents();
        return std::find(events.begin(), events.end(), "channel_leave") != events.end();
    }, 10));

    // The two events made before the report address was known go first, in the order they were made.
    const std::vector<std::string> expected = {"yunkong_init",     "join",     "yunkong_init_ret", "channel_join",
                                               "channel_join_ret", "join_ret", "leave",            "channel_leave"};
    EXPECT_EQ(keyEvents(), expected);
    // No personal data in any beacon's query.
    for (const auto& r : service->httpRequests("/critical.gif")) EXPECT_FALSE(r.contains("uphone"));
}

// The UI log's whole text, flushed first.
std::string uiLogText() {
    XOLLogs::shared().frontEnd().flush();
    std::string out;
    for (const auto& file : XOLLogs::shared().frontEnd().getLogFilesWithPath(XOLLogs::shared().logFilePath())) {
        std::ifstream in(file, std::ios::binary);
        out.append(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST_F(LiveRoomReportingTest, AnOpenRoomLogsOneStallBannerForAThreeSecondBlockAndNoneUnderTwo) {
    auto user = QVTUser::initWithUIDToken("s-1001", "local-student-token", "Student Wang", "", 1);
    joinSampleClass(user);
    if (HasFatalFailure()) return;

    auto hold = [&](double seconds) {
        bool held = false;
        MainQueue::shared()->post([&, seconds] {
            testing::holdTheRoomsMainQueue(seconds, *clock_);
            held = true;
        });
        ASSERT_TRUE(runUntil([&] { return held; }));
    };
    const auto before = count(uiLogText(), kPZWLMonitorBanner);

    hold(1.9);
    EXPECT_EQ(count(uiLogText(), kPZWLMonitorBanner), before);

    hold(3);
    const auto text = uiLogText();
    EXPECT_EQ(count(text, kPZWLMonitorBanner), before + 1);
    const auto banner = text.rfind(kPZWLMonitorBanner);
    ASSERT_NE(banner, std::string::npos);
    EXPECT_NE(text.find("holdTheRoomsMainQueue", banner), std::string::npos) << text.substr(banner);
}

}  // namespace
}  // namespace qvt
