// The stream parts' reports as the report endpoint receives them: one stall collection per report
// view model, fed by the playing view model and started by the manager's join, and the quality
// reports of both view models, all on the manual clock.

#include "Base/HTTP/QVTNetService.h"
#include "LiveCore/Component/Report/QVTDataReportInfoVM.h"
#include "LiveCore/Component/Room/RoomTestServer.h"
#include "LiveCore/Component/Stream/QVTLiveStreamManager.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamEventHub.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "LiveCore/ViewModel/Stream/StreamFakes.h"

#include "support/TestSupport.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Runtime/MainQueue.h"
#include "LiveCore/QVTLiveServices.h"
#include "support/LiveCoreSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace qvt {
namespace {

using testing::FakeLiveStream;

// Runs the real report path over HTTP to a local server, with fakes only for the stream back-end.
// The server answers 200 with an empty JSON object to whatever a test has not set up otherwise.
class StreamReportingTest : public testing::ClockTest {
protected:
    StreamReportingTest() {
        FakeLiveStream::registerForLines();
        server_.otherwise([](const testing::RoomTestRequest&) { return testing::RoomTestAnswer{200, "{}"}; });
    }
    ~StreamReportingTest() override { FakeLiveStream::unregisterForLines(); }

    // Requests arrive asynchronously, so this waits for at least n and returns all received so
    // far, possibly more. The result of the wait is not checked here.
    std::vector<testing::RoomTestRequest> seen(std::size_t n) {
        runUntil([&] { return server_.requests().size() >= n; });
        return server_.requests();
    }

    testing::RoomTestServer server_;
};

// Sends one stall and one quality sample in each direction through the manager's event hub, then
// reads three reports back from the server: stalls, download quality and upload quality.
TEST_F(StreamReportingTest, StallsAndQualityReachTheCommonEndpoint) {
    auto teacher = QVTUser::initWithUIDToken("T1", "", "Teacher", "", 2);
    auto info = QVTRoomInfo::initWithRoomID("R1", "A1", "Class", teacher, 2, 2, 15);
    auto me = QVTUser::initWithUIDToken("S1", "tok", "Lin", "", 1);
    auto report = QVTDataReportInfoVM::initWith(QVTDataReportBaseInfo::initWithRoomInfo(info, me, nullptr, UserDefaults::standardUserDefaults(), QVTLiveDevice::fromProcess()),
                                                server_.base() + "/report", QVTNetService::sharedInstance(),
                                                QVTLiveServices::defaultLogger(), clock_, MainQueue::shared());
    auto user = QVTLiveStreamUser::initWithUser(me);
    auto recording = QVTRecordingVM::initWithRoomInfo(info, user, testing::processServices());
    auto playing = QVTPlayingVM::initWithRoomInfo(info, user, testing::processServices());
    // Both view models and the manager get the same report object, so the stall collection started
    // by the manager's join is the one the playing view model feeds.
    recording->setReportInfoVM(report);
    playing->setReportInfoVM(report);
    // No message center: the stream announcement is handed to the playing view model directly
    // below.
    playing->setUpMessageCenter(nullptr);
    recording->setUpMessageCenter(nullptr);
    auto roomVM = QVTRoomVM::initWithRoom(nullptr, nullptr, testing::processServices());
    auto manager = QVTLiveStreamManager::initWithLiveStreamType(2, std::make_shared<QVTLiveStreamConfig>(),
                                                                nullptr, recording, playing, roomVM, nullptr, report, testing::processServices());
    manager->joinChannel("R1", "S1", "Lin", true);
    auto stream = FakeLiveStream::last();
    stream->joined();
    // Lets the reports of the join arrive first. The count is used only in the failure message
    // further down.
    const std::size_t before = seen(4).size();  // the permission checks and the join's key events

    QVTLRAddStreamMessage add;
    add.actorId = "S2";
    add.streamUrl = "S2_1";
    add.streamType = 1;
    // Ties stream S2_1 to user S2, the uid later expected in the stall and download reports.
    playing->handleAddStreamMessage(add);
    auto hub = manager->liveStreamDelegateProxy();
    // From 1000 to 1000.6 seconds is a stall of 600 milliseconds, reported as the text "600". The
    // audio stall of 100 milliseconds must leave no sample.
    hub->onVideoStopBuffer("S2_1", 1000, 1000.6);
    hub->onAudioStopBuffer("S2_1", 1000, 1000.1);  // too short
    // Only the bit rate is set; the download report is expected to give the loss rate as "-1".
    QVTLiveStreamNetworkInfo info2;
    info2.bitrate = 320;
    hub->onUpdatePlayStream("S2_1", info2);
    hub->onUpdatePublishNetWorkInfo(info2);
    // The reports are sent on the manual clock, so nothing would go out without moving it.
    advance(30);

    std::vector<testing::RoomTestRequest> common;
    runUntil([&] {
        // The server returns its full history each time, so without clearing, earlier requests
        // would be counted again on each pass.
        common.clear();
        for (const auto& r : server_.requests())
            if (r.path == "/report/common.gif") common.push_back(r);
        return common.size() >= 3;
    });
    ASSERT_EQ(common.size(), 3u) << before;
    // A second report of one type would overwrite the first, but exactly three reports with three
    // different types leave no room for duplicates.
    std::map<std::string, testing::RoomTestRequest> byType;
    for (const auto& r : common) byType[r.params.at("type")] = r;
    ASSERT_TRUE(byType.count("Caton"));
    // The samples travel as JSON text inside a single request parameter and need parsing of their
    // own.
    const auto samples = boost::json::parse(byType["Caton"].params.at("catondata")).as_array();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].at("caton_type"), "video");
    EXPECT_EQ(samples[0].at("caton_time"), "600");
    EXPECT_EQ(samples[0].at("streamupuid"), "S2");
    EXPECT_EQ(byType["Caton"].params.at("streamdownuid"), "S1");
    ASSERT_TRUE(byType.count("mediadownqos"));
    EXPECT_EQ(byType["mediadownqos"].params.at("streamuid"), "S2");
    EXPECT_EQ(byType["mediadownqos"].params.at("lostrate"), "-1");
    EXPECT_EQ(byType["mediadownqos"].params.at("sdk_type"), "trtc");
    ASSERT_TRUE(byType.count("mediaupqos"));
    // The bit rate is written as a decimal number, hence "320.0" and not "320".
    EXPECT_EQ(byType["mediaupqos"].params.at("bitrate"), "320.0");
    EXPECT_EQ(byType["mediaupqos"].params.at("streamid"), "S1_1");
}

}  // namespace
}  // namespace qvt
