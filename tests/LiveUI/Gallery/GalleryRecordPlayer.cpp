// The record player a host opens, in the gallery: its states as the student meets them, on the pad and
// the phone, from the real screen playing a real recording over loopback, with the layout check over
// each. Pictures are named record-player-<device>-<state>.png.

#include "LiveUI/Gallery/Gallery.h"
#include "LiveUI/Playback/QVTPlaybackViews.h"
#include "LiveUI/Playback/QVTRecordPlayerViewController.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/support/ScreenTest.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/MBProgressHUD.h"
#include "Platform/UIKit/NSLayoutConstraint.h"
#include "support/MediaTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace qvt::testing {
namespace {

// The class's interactions as the service lists them: a choice question, a true/false question and a
// red packet inside the minute the recording lasts.
constexpr const char* kInteractions = R"({"status":1,"message":"ok","data":[
    {"cmd":"start","time":8,"type":"xz","id":"q1"},{"cmd":"stop","time":16,"type":"xz","id":"q1"},
    {"cmd":"start","time":26,"type":"pd","id":"q2"},{"cmd":"stop","time":33,"type":"pd","id":"q2"},
    {"cmd":"start","time":44,"type":"hb","id":"r1"},{"cmd":"stop","time":50,"type":"hb","id":"r1"}]})";

class RecordPlayerGallery;

struct RecordPlayerState {
    std::string name;
    // The recording's length in seconds.
    int seconds = 60;
    // Bytes of the recording the network lets through (0: all).
    double shareOfBytes = 0;
    std::function<void(RecordPlayerGallery&)> make;
};

class RecordPlayerGallery : public ScreenTest {
public:
    RecordPlayerGallery(bool onPhone, const RecordPlayerState& s)
        : ScreenTest(onPhone ? phoneDevice() : padDevice()), phone(onPhone), state(s) {
        NSLayoutConstraint::setConflictLogger([this](const std::string& m) { conflicts_.push_back(m); });
        const auto file = testMedia(state.seconds, 5, "320x180");
        media.serveFile("/class.mp4", file);
        if (state.shareOfBytes > 0)
            media.setByteLimit(static_cast<std::size_t>(static_cast<double>(media.fileSize("/class.mp4")) * state.shareOfBytes));
        // The address check (a HEAD request) and the class's interactions, as the service answers them.
        roomServices.http->on("/class.mp4", [](const HTTPTestRequest&) {
            return std::optional<HTTPTestAnswer>(HTTPTestAnswer{200, "{}"});
        });
        roomServices.http->onJSON("/playback/interaction/list", kInteractions);
        context->services.roomManager->setIsInClass(false);
    }
    ~RecordPlayerGallery() override {
        NSLayoutConstraint::setConflictLogger(nullptr);
        if (window) window->setRootViewController(nullptr);
        player.reset();
        MainQueue::shared()->poll();
    }

    using ScreenTest::isVisible;
    using ScreenTest::passTime;
    using ScreenTest::reportNetwork;

    std::string stateName() const { return std::string("record-player-") + (phone ? "phone" : "pad") + "-" + state.name; }
    QVTPlaybackViewModel& vm() { return *player->playbackViewModel(); }

    // Plays on the clock while the real player decodes, until `done` (or `limit` seconds of the clock).
    bool playUntil(const std::function<bool()>& done, TimeInterval limit = 120) {
        for (TimeInterval t = 0; t < limit; t += 0.25) {
            if (done()) return true;
            passTime(0.25, 0.25);
            MainQueue::shared()->poll();
        }
        return done();
    }
    // The student taps the video until the tool bar and the control bar are up.
    void bringUpTheBars() {
        auto bar = vm().playbackControlView();
        const CGPoint middle{window->bounds().midX(), window->bounds().midY()};
        for (int i = 0; i < 3 && !isVisible(*bar); ++i) {
            tapAt(middle);
            passTime(0.6);
        }
        EXPECT_TRUE(isVisible(*bar)) << "the control bar is up";
        EXPECT_TRUE(isVisible(*player->toolBarView())) << "the tool bar is up";
    }

    void TestBody() override {
        player = QVTRecordPlayerViewController::createRecordPlayerWithUrlString(
            context->services, media.url("/class.mp4"), "1001", "Fractions (replay)", "U1", 0, {});
        ASSERT_TRUE(player);
        show(player);
        passTime(1.01, 0.5);
        ASSERT_TRUE(player->playbackViewModel()) << "the playback views come a second after the screen";
        if (state.make) {
            ASSERT_NO_FATAL_FAILURE(state.make(*this));
        }
        pump();
        if (const char* dir = std::getenv("QVT_GALLERY_DIR"); dir && *dir) {
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            EXPECT_TRUE(writePNG(std::filesystem::path(dir) / (stateName() + ".png")));
        }
        using K = LayoutRegion::Kind;
        LayoutCheckInput check;
        check.state = stateName();
        check.window = window;
        check.regions = {{"tool bar", player->toolBarView(), K::Content},
                         {"control bar", vm().playbackControlView(), K::Content}};
        for (const auto& v : findViews([](const UIView& view) { return dynamic_cast<const MBProgressHUD*>(&view) != nullptr; }))
            check.regions.push_back({"overlay " + describeView(v), std::static_pointer_cast<MBProgressHUD>(v)->bezelView(), K::Overlay});
        check.conflicts = conflicts_;
        check.allowed = galleryAllowances();
        for (const auto& finding : checkLayout(check)) ADD_FAILURE() << finding;
    }

    bool phone;
    const RecordPlayerState& state;
    MediaTestServer media;
    std::shared_ptr<QVTRecordPlayerViewController> player;

private:
    std::vector<std::string> conflicts_;
};

const std::vector<RecordPlayerState>& recordPlayerStates() {
    static const std::vector<RecordPlayerState> states = {
        // Playing, the bars up: the slider with the class's three interactions marked on it.
        {"bar", 60, 0, [](RecordPlayerGallery& g) {
             ASSERT_TRUE(g.playUntil([&] { return g.vm().totalSeconds() > 0 && g.vm().currentSeconds() >= 3; }));
             g.bringUpTheBars();
             const auto& slider = g.vm().controlView().slider();
             EXPECT_EQ(slider->interactionSliderBtnArr().size(), 3u) << "each interaction has its marker";
         }},
        // The network holds the rest of the recording back: the loading overlay lies over the video.
        {"buffering", 60, 1.0 / 4, [](RecordPlayerGallery& g) {
             ASSERT_TRUE(g.playUntil([&] {
                 const auto& hud = g.vm().loadingHud();
                 return g.vm().currentSeconds() >= 2 && hud && hud->isShowing();
             }));
             g.passTime(0.5);
         }},
        // The recording played to its end: the cover with its play button.
        {"cover", 4, 0, [](RecordPlayerGallery& g) {
             ASSERT_TRUE(g.playUntil([&] { return RecordPlayerGallery::isVisible(*g.vm().playbackCoverView()); }, 30));
             EXPECT_TRUE(RecordPlayerGallery::isVisible(*g.vm().coverView().playButton()));
         }},
        // On a phone's cellular network: the hint over the playing recording.
        {"cellular-hint", 60, 0, [](RecordPlayerGallery& g) {
             ASSERT_TRUE(g.playUntil([&] { return g.vm().currentSeconds() >= 2; }));
             g.reportNetwork(1);
             g.passTime(0.5);
             EXPECT_EQ(g.player->networkHint(), "您正在使用流量观看");
         }},
    };
    return states;
}

struct RecordPlayerRegistrar {
    RecordPlayerRegistrar() {
        for (const bool phone : {false, true}) {
            const std::string suite = std::string("Gallery_record_player_") + (phone ? "phone" : "pad");
            for (const auto& state : recordPlayerStates()) {
                std::string name = state.name;
                std::replace(name.begin(), name.end(), '-', '_');
                ::testing::RegisterTest(suite.c_str(), name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                                        [phone, &state]() -> ::testing::Test* { return new RecordPlayerGallery(phone, state); });
            }
        }
    }
};
const RecordPlayerRegistrar recordPlayerRegistrar;

}  // namespace
}  // namespace qvt::testing
