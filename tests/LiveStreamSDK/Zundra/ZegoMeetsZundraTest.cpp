// Two students on different kits in one room of the local media service see each other's cards.

#include "LiveStreamSDK/Zego/QVTZegoLiveStream.h"
#include "LiveStreamSDK/Zundra/QVTZundraLiveStream.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/UIKit/VideoFrameView.h"
#include "Platform/Zego/ZegoMediaLink.h"

#include "support/MediaServiceProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Takes one client of each kit through join, publish and play against a single local service
// process and tells whose picture arrived by its width. Each client reports into its own Seen,
// which the test polls with runUntil before it goes on, so both joins are confirmed before
// publishing and both publishes before playing. The fixture points the kits at the service through
// static settings and resets the endpoint and the token provider afterwards.
struct Seen final : QVTLiveStreamDelegate {
    bool joined = false, publishing = false;
    std::vector<std::string> playing;
    void onJoinChannel(const std::string&, const std::optional<QVTError>& e) override { joined = !e; }
    void onPublishStreamSuccess(const std::string&, const std::string&) override { publishing = true; }
    void onPlayStreamSuccess(const std::string& id, const std::string&) override { playing.push_back(id); }
};

// Gives null both before a render view was added and before that view holds a frame, so callers
// can poll it. Only subview 0 is looked at, so the tile must start out empty.
std::shared_ptr<UIImage> shown(const std::shared_ptr<UIView>& tile) {
    if (tile->subviews().empty()) return nullptr;
    auto render = std::dynamic_pointer_cast<VideoFrameView>(tile->subviews()[0]);
    return render ? render->currentFrame() : nullptr;
}

class ZegoMeetsZundraTest : public testing::ClockTest {
protected:
    ZegoMeetsZundraTest() {
        ZegoMediaLink::setMaker(nullptr);
        MediaServiceEndpoint::setDefault(service_.endpoint());
        ZundraRtcLiveEngine::setTokenProvider(
            [this](const std::string&, const std::string&, const std::string& user) { return service_.token(user); });
    }
    ~ZegoMeetsZundraTest() override {
        // The provider captured this fixture, so it has to go before the fixture does.
        ZundraRtcLiveEngine::setTokenProvider(nullptr);
        MediaServiceEndpoint::setDefault({});
    }
    testing::MediaServiceProcess service_;
};

TEST_F(ZegoMeetsZundraTest, EachSeesTheOthersFrames) {
    auto zegoConfig = std::make_shared<QVTZegoLiveStreamConfig>();
    zegoConfig->appId = "1234";
    zegoConfig->appSignKey = service_.token("2");
    // The widths must differ between the clients: 96 here and 64 below is how the last checks tell
    // the cards apart.
    zegoConfig->encodeResolution = zegoConfig->captureResolution = {96, 72};
    zegoConfig->fps = 10;
    auto zego = QVTZegoLiveStream::initWithConfig(zegoConfig, QVTZegoPlayer::make());
    auto zegoSeen = std::make_shared<Seen>();
    zego->setDelegate(zegoSeen);

    auto zundraConfig = std::make_shared<QVTZundraLiveStreamConfig>();
    zundraConfig->appId = "app";
    zundraConfig->roomId = "room-1";
    zundraConfig->userId = "3";
    zundraConfig->streamId = "app_room_3_1";
    zundraConfig->encodeResolution = zundraConfig->captureResolution = {64, 48};
    zundraConfig->fps = 10;
    zundraConfig->bitRate = 200;
    auto zundra = QVTZundraLiveStream::initWithConfig(zundraConfig);
    auto zundraSeen = std::make_shared<Seen>();
    zundra->setDelegate(zundraSeen);

    zego->joinChannel("room-1", "2", "Zego student", true);
    zundra->joinChannel("room-1", "3", "Zundra student", true);
    ASSERT_TRUE(runUntil([&] { return zegoSeen->joined && zundraSeen->joined; }));
    ASSERT_TRUE(zego->startPublish("app_room_2_1"));
    ASSERT_TRUE(zundra->startPublish("app_room_3_1"));
    ASSERT_TRUE(runUntil([&] { return zegoSeen->publishing && zundraSeen->publishing; }));

    auto zegoTile = std::make_shared<UIView>();
    auto zundraTile = std::make_shared<UIView>();
    ASSERT_TRUE(zego->startPlayStream("app_room_3_1", zegoTile, 0));
    // The answer is not asserted: it may be false while the stream is still unannounced, and the
    // play then starts later by itself.
    zundra->startPlayStream("app_room_2_1", zundraTile, 0);
    // Each poll moves the manual clock by 0.1 s, one frame interval at 10 fps. Waiting for both
    // play reports as well keeps the comparisons below from running too early.
    ASSERT_TRUE(runUntil([&] {
        advance(0.1);
        return shown(zegoTile) && shown(zundraTile) && !zegoSeen->playing.empty() && !zundraSeen->playing.empty();
    }));
    EXPECT_EQ(shown(zegoTile)->pixelWidth(), 64);    // the Zundra student's card
    EXPECT_EQ(shown(zundraTile)->pixelWidth(), 96);  // the Zego student's card
    // Comparing the whole list also rules out a repeated report or one for the client's own
    // stream.
    EXPECT_EQ(zegoSeen->playing, std::vector<std::string>{"app_room_3_1"});
    EXPECT_EQ(zundraSeen->playing, std::vector<std::string>{"app_room_2_1"});
}

}  // namespace
}  // namespace qvt
