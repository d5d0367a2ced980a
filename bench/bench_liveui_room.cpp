// Drawing the live room screen at 1024 x 768 (a pad in landscape, one pixel per point, as the desktop
// window shows it), one core:
//  - WholeFrame: the whole window laid out anew and drawn into a display's back buffer (made as the
//    window host makes it), as after a turn or the first frame, with content: a courseware page in the
//    document pane, the four seats' videos (a new 320 x 240 frame in each seat every frame, as in a
//    class; each drawn scaled to its tile) and ten chat lines. WholeFramePageScaled: the same with the
//    page a 1600 x 1200 picture drawn scaled to the pane (WholeFrame's page has the pane's size, drawn
//    1:1). Goal for both: at most 8 ms.
//  - SeatVolumeChange and SeatMicrophoneChange: one seat's status model changes (its speaking level, or its
//    microphone switched off and on); the tile shows it, and the frame takes the tree's damage and
//    redraws only that, as the window host does. Goals: at most 0.5 ms, and at most a tenth of the
//    whole frame.
//  - IdleFrameDamageWalk and MicrophoneRegionDraw: the two parts of such a frame apart (the damage walk
//    over an unchanged tree, which every frame of the display pays, and the region draw alone).
// The class is joined through the room core over in-process fakes (HTTP answers, control channel,
// media back-end); the teacher and three students sit in the video pane, the courseware pane (a page
// picture over it), the chat pane (ten lines) and the chrome (tool bar with the class clock, buttons) show.
// QVT_BENCH_LIVEUI_PNG=<file> writes the measured frame, to look at.

#include "../tests/support/FakeControlChannel.h"
#include "../tests/support/LiveCoreSupport.h"
#include "LiveUI/support/FakeClassroomContext.h"
#include "LiveUI/Chat/Model/QVTChatMessage.h"
#include "LiveUI/Chat/View/QVTChatTableViewTool.h"
#include "Platform/MediaService/MediaTestCard.h"
#include "BenchSupport.h"

#include "Base/HTTP/NetworkReachability.h"
#include "LiveCore/Component/Report/QVTDataReporter.h"
#include "LiveUI/Context/Network/QVTNetworkMonitor.h"
#include "LiveUI/Context/Network/QVTNetworkService.h"
#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"
#include "LiveUI/Context/QVTClassRoomContext.h"
#include "LiveUI/Shell/Controller/QVTLiveRoomViewController.h"
#include "LiveUI/Shell/Video/QVTPlayerAwardView.h"
#include "LiveUI/Shell/Video/QVTPlayerStatusModel.h"
#include "LiveUI/Shell/Video/QVTPlayerUserNameView.h"
#include "LiveUI/Shell/Video/QVTPlayerVideoView.h"
#include "LiveUI/Shell/Video/QVTVideoViewController.h"
#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "LiveUI/Toolkit/Sound/QVTAudioPlayerManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Graphics/CGContext.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/LayerDamage.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIWindow.h"
#include "Platform/UIKit/ViewRenderer.h"

#include <benchmark/benchmark.h>
#include <boost/json/object.hpp>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qvt;

constexpr double kWholeFrameGoalMs = 8;
constexpr double kSeatChangeGoalMs = 0.5;
constexpr double kSeatChangeGoalShare = 0.1;

// A seat as a family draws it: the video surface, the name bar, the award badge and the microphone,
// whose picture follows the seat's speaking level and microphone state.
class BenchSeatTile : public UIView {
public:
    BenchSeatTile(const std::shared_ptr<QVTPlayerStatusModel>& model, const QVTLiveUISkinManager& skin, bool isPad)
        : UIView(CGRectMake(0, 0, 120, 90)) {
        video_ = std::make_shared<QVTPlayerVideoView>();
        video_->setPlayerStatusModel(model);
        addSubview(video_);
        name_ = std::make_shared<QVTPlayerUserNameView>(isPad);
        name_->nameLabel()->setText(model->userInfo.get() ? model->userInfo.get()->name.value_or("") : "");
        name_->setBackgroundColor(UIColor::colorWithRed(0, 0, 0, 0.4));
        addSubview(name_);
        award_ = QVTPlayerAwardView::initWithType(QVTPlayerAwardView::Corner, isPad, skin);
        addSubview(award_);
        microphone_ = std::make_shared<UIImageView>(CGRectMake(0, 0, 16, 16));
        microphone_->setContentMode(UIViewContentMode::ScaleAspectFit);
        addSubview(microphone_);
        std::weak_ptr<QVTPlayerStatusModel> weakModel = model;
        const auto show = [this, weakModel] {
            if (auto m = weakModel.lock()) showMicrophone(*m);
        };
        watches_ += model->volume.values().subscribeNext([show](const std::int64_t&) { show(); });
        watches_ += model->audioStatus.values().subscribeNext([show](const std::uint64_t&) { show(); });
        watches_ += model->awardCount.values().subscribeNext([this](const std::int64_t& count) {
            award_->awardLabel()->setText(std::to_string(count));
            setNeedsLayout();
        });
    }

    const std::shared_ptr<QVTPlayerVideoView>& video() const { return video_; }

    void layoutSubviews() override {
        const CGRect b = bounds();
        video_->setFrame(b);
        name_->setFrame(CGRectMake(0, b.height() - 20, b.width(), 20));
        award_->setFrame(CGRectMake(4, 4, award_->caculateAwardViewWidth(), 18));
        microphone_->setFrame(CGRectMake(b.width() - 20, b.height() - 18, 16, 16));
    }

private:
    void showMicrophone(const QVTPlayerStatusModel& model) {
        std::string picture = "playerView_sound_mute";
        if (model.audioStatus.get() == QVTPlayerStatusModel::DeviceOn) {
            picture = "playerView_sound" + std::to_string(std::clamp<std::int64_t>(model.volume.get() / 20, 0, 5));
        }
        microphone_->setImage(UIImage::imageNamed(picture, ImageBundle::framework()));
    }

    std::shared_ptr<QVTPlayerVideoView> video_;
    std::shared_ptr<QVTPlayerUserNameView> name_;
    std::shared_ptr<QVTPlayerAwardView> award_;
    std::shared_ptr<UIImageView> microphone_;
    DisposeBag watches_;
};

// The video pane with the class's four seats in two rows. The seats' models exist from the start (the
// room screen watches the teacher's); their tiles come with seat().
class BenchVideoPane : public QVTVideoViewController {
public:
    static constexpr const char* kSeats[][2] = {{"T1", "Ms Wu"}, {"U1", "Ann"}, {"U2", "Ben"}, {"U3", "Chen"}};

    explicit BenchVideoPane(QVTClassRoomContextPtr context) : QVTVideoViewController(std::move(context)) {
        for (const auto& [uid, name] : kSeats) {
            auto model = std::make_shared<QVTPlayerStatusModel>();
            model->userInfo.set(std::make_shared<QVTUserInfo>(
                QVTUserInfo::initWithUID(uid, std::nullopt, name, std::nullopt, std::nullopt, 1, std::nullopt)));
            model->volume.set(30);
            model->awardCount.set(3);
            uidToStatusModelDict[uid] = model;
        }
    }

    void seat(const QVTLiveUISkinManager& skin, bool isPad) {
        for (const auto& [uid, name] : kSeats) {
            auto tile = std::make_shared<BenchSeatTile>(uidToStatusModelDict[uid], skin, isPad);
            tiles_[uid] = tile;
            view()->addSubview(tile);
        }
        view()->setLayoutSubviewsCallback([this](UIView& pane) {
            const CGRect b = pane.bounds();
            const CGFloat w = b.width() / 2, h = b.height() / 2;
            int i = 0;
            for (const auto& [uid, name] : kSeats) {
                tiles_[uid]->setFrame(CGRectMake((i % 2) * w + 1, (i / 2) * h + 1, w - 2, h - 2));
                ++i;
            }
        });
        view()->setNeedsLayout();
    }

    std::shared_ptr<QVTPlayerStatusModel> getPlayerStatusModelWithUid(const std::string& uid) override {
        auto it = uidToStatusModelDict.find(uid);
        return it == uidToStatusModelDict.end() ? nullptr : it->second;
    }
    std::shared_ptr<UIView> getPlayerViewWithUid(const std::string& uid) override {
        auto it = tiles_.find(uid);
        return it == tiles_.end() ? nullptr : it->second;
    }

    // Each seat's video shows a new frame (a new picture, as a decoded frame is).
    void newVideoFrames(const std::vector<std::string>& cards) {
        std::size_t i = 0;
        for (const auto& [uid, name] : kSeats) {
            const std::string& bgra = cards[i++ % cards.size()];
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 240);
            cairo_surface_flush(surface);
            unsigned char* pixels = cairo_image_surface_get_data(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            for (int y = 0; y < 240; ++y) std::memcpy(pixels + y * stride, bgra.data() + y * 320 * 4, 320 * 4);
            cairo_surface_mark_dirty(surface);
            auto frame = std::make_shared<UIImage>(surface, 1);
            cairo_surface_destroy(surface);
            std::static_pointer_cast<BenchSeatTile>(tiles_[uid])->video()->videoView()->setImage(frame);
        }
    }

private:
    std::map<std::string, std::shared_ptr<UIView>> tiles_;
};

// A courseware page: white, a title bar, lines of text-like bars and a figure.
std::shared_ptr<UIImage> pagePicture(int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, width / 1600.0, height / 1200.0);
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
    cairo_rectangle(cr, 0, 0, 1600, 120);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
    for (int line = 0; line < 18; ++line) {
        cairo_rectangle(cr, 100, 200 + line * 52, 700 + (line * 137) % 500, 22);
        cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 0.9, 0.5, 0.1);
    cairo_arc(cr, 1250, 700, 220, 0, 6.283);
    cairo_fill(cr);
    cairo_destroy(cr);
    auto image = std::make_shared<UIImage>(surface, 1);
    cairo_surface_destroy(surface);
    return image;
}

class BenchLiveRoom : public QVTLiveRoomViewController {
public:
    using QVTLiveRoomViewController::QVTLiveRoomViewController;
    std::shared_ptr<QVTVideoViewController> videoViewController() override {
        if (!videoViewController_) {
            auto pane = std::make_shared<BenchVideoPane>(context());
            pane->setDelegate(std::weak_ptr<QVTVideoViewControllerDelegate>(liveSelf()));
            videoViewController_ = pane;
        }
        return videoViewController_;
    }
    std::shared_ptr<BenchVideoPane> pane() { return std::static_pointer_cast<BenchVideoPane>(videoViewController()); }
};

DeviceFacts pad() {
    DeviceFacts facts;
    facts.idiom = DeviceIdiom::Pad;
    facts.modelIdentifier = "iPad7,5";
    facts.systemName = "iOS";
    facts.systemVersion = "14.4";
    facts.screenSize = {1024, 768};
    facts.screenScale = 2;
    return facts;
}

// The joined class on its screen in a window, the services made as the screen tests make them.
class LiveRoomScene {
public:
    LiveRoomScene() : folder_(makeFolder()), clock_(std::make_shared<ManualClock>()), clockScope_(clock_), deviceScope_(pad()) {
        AppFolders::setRoot(folder_);
        MainQueue::shared()->adoptCurrentThread();
        auto screen = UIScreen::mainScreen();
        screen->resetBounds();
        screen->setScale(2);
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Audio, AVAuthorizationStatus::Authorized);
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, AVAuthorizationStatus::Authorized);

        roomServices_.channelFactory = [this](const std::string& server, const QVTRoomInfo&,
                                              const QVTUser&) -> std::shared_ptr<QVTMessageChannel> {
            auto channel = std::make_shared<testing::FakeControlChannel>(server);
            channel->callbacks = testing::FakeControlChannel::Callbacks::later;
            channel->answerJoinLater = true;
            channel->answerLeave = true;
            channels_.push_back(channel);
            return channel;
        };
        auto& http = *roomServices_.http;
        http.onJSON("/service/ini/user",
                    R"({"status":1,"data":{"businessServerUrl":"http://fake.test","reportServerUrl":"http://fake.test/report"}})");
        http.onJSON("/service/ini/class",
                    R"({"status":1,"data":{"streamService":"zego","previewResolution":"320*240","encodedResolution":"640*480"}})");
        http.onJSON("/service/chat", R"({"status":1,"data":"http://127.0.0.1:9"})");

        const DeviceFacts device = pad();
        context_ = testing::smallClassInProgress(testing::fakeUIServices(roomServices_, clock_, device, folder_));
        auto& info = *context_->classInfo;
        context_->services.roomManager->setIsInClass(true);
        clock_->advance(6);
        info.schedualStartTime = clock_->wallNow() - 600;
        info.schedualEndTime = clock_->wallNow() + 3600;

        window_ = UIWindow::windowWithScreen(screen);
        window_->makeKeyAndVisible();
        screen_ = std::make_shared<BenchLiveRoom>(context_->services);
        screen_->setupClassRoomWithClassInfo(context_->classInfo, context_->currentUserInfo, context_->classConfig);
        window_->setRootViewController(screen_);
        pump();
        joined_ = MainQueue::shared()->runUntil(
            [&] { return screen_->roomStatus() == QVTRoomScreenStatusJoinFinished; }, std::chrono::seconds(30));
        screen_->pane()->seat(*context_->services.skinManager, true);
        // Past the toasts, as a class some seconds in, with the tool bar called back (a tap on the room
        // does it); the clock stands still from here, so it stays.
        for (int i = 0; i < 60; ++i) {
            clock_->advance(0.1);
            pump();
        }
        // The teacher and two classmates arrive (the room core reports them as the control channel does).
        for (const char* uid : {"T1", "U2", "U3"}) {
            auto user = std::make_shared<QVTOnlineUserModel>();
            user->user = QVTUser::initWithUIDToken(uid, "", uid, "", 1);
            screen_->onUserJoined(user, false);
        }
        screen_->hideToolBarView(false);
        for (int i = 0; i < 10; ++i) {
            clock_->advance(0.1);
            pump();
        }
        addContent();
        // What a window host draws into.
        back_ = createDisplayBackBuffer(1024, 768);
    }

    // The page 1:1 (a picture of the pane's size) or scaled (1600 x 1200 into the pane).
    void showPage(bool scaled) { page_->setImage(scaled ? scaledPage_ : fittedPage_); }
    // Every seat shows a new video frame.
    void newVideoFrames() { pane().newVideoFrames(cards_); }

    ~LiveRoomScene() {
        cairo_surface_destroy(back_);
        window_->setRootViewController(nullptr);
        screen_.reset();
        MainQueue::shared()->poll();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    bool joined() const { return joined_; }
    UIWindow& window() { return *window_; }
    BenchVideoPane& pane() { return *screen_->pane(); }
    cairo_surface_t* back() { return back_; }
    LayerDamageTracker& tracker() { return tracker_; }

    void pump() {
        MainQueue::shared()->poll();
        window_->layoutIfNeeded();
        MainQueue::shared()->poll();
    }

    // Every view waits for layout again, as after a turn.
    void invalidateLayout() {
        std::function<void(UIView&)> mark = [&](UIView& v) {
            v.setNeedsLayout();
            for (const auto& sub : v.subviews()) mark(*sub);
        };
        mark(*window_);
    }

    // The window drawn whole on black.
    void drawWhole() {
        cairo_t* cr = cairo_create(back_);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        {
            CGContext ctx(cr, 1);
            renderLayer(ctx, *window_->layer());
        }
        cairo_destroy(cr);
        cairo_surface_flush(back_);
    }

    // A host's frame: layout if a view waits for it, the damage, and only that drawn. Answers the
    // damaged area in pixels.
    double drawDamage() {
        if (LayerDamageTracker::layoutPending(*window_->layer())) window_->layoutIfNeeded();
        const std::vector<CGRect> rects = tracker_.damage(*window_->layer());
        double area = 0;
        if (!rects.empty()) {
            cairo_t* cr = cairo_create(back_);
            for (const CGRect& r : rects) {
                cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
                area += r.width() * r.height();
            }
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_fill(cr);
            {
                CGContext ctx(cr, 1);
                renderLayerInRects(ctx, *window_->layer(), rects, tracker_.paintedAreas(*window_->layer()));
            }
            cairo_destroy(cr);
            cairo_surface_flush(back_);
        }
        tracker_.settle();
        return area;
    }

    std::size_t views() {
        std::size_t n = 0;
        std::function<void(UIView&)> count = [&](UIView& v) {
            ++n;
            for (const auto& sub : v.subviews()) count(*sub);
        };
        count(*window_);
        return n;
    }

private:
    // What a class in progress shows: a page over the courseware pane, the seats' videos and ten chat lines.
    void addContent() {
        auto document = screen_->documentViewController()->view();
        const CGRect area = document->bounds();
        page_ = std::make_shared<UIImageView>(area);
        page_->setContentMode(UIViewContentMode::ScaleAspectFit);
        document->addSubview(page_);
        fittedPage_ = pagePicture(std::max(1, static_cast<int>(area.width())), std::max(1, static_cast<int>(area.height())));
        scaledPage_ = pagePicture(1600, 1200);
        showPage(false);
        for (int i = 0; i < 4; ++i) cards_.push_back(drawMediaTestCard("Seat " + std::to_string(i), 1, 320, 240));
        newVideoFrames();
        const auto tool = screen_->chatViewController()->chatTableViewTool();
        for (int i = 0; i < 10; ++i) {
            const bool teacher = i % 3 == 0;
            tool->addCellWithChatMessage(QVTChatMessage::fromPayload(boost::json::object{
                {"mtype", "message"},
                {"message", "Message " + std::to_string(i) + ": the answer is on page twelve, look at the figure."},
                {"userid", teacher ? "T1" : "U2"},
                {"username", teacher ? "Ms Wu" : "Ben"},
                {"role", teacher ? 1 : 2},
                {"index", i},
                {"unixtime", 1700000000000.0 + i * 1000.0}}).value());
        }
        pump();
    }

    static std::filesystem::path makeFolder() {
        auto path = std::filesystem::temp_directory_path() / ("qvt-bench-liveui-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }

    std::filesystem::path folder_;
    std::shared_ptr<ManualClock> clock_;
    ClockScope clockScope_;
    DeviceScope deviceScope_;
    testing::TestRoomServices roomServices_;
    std::vector<std::shared_ptr<testing::FakeControlChannel>> channels_;
    QVTClassRoomContextPtr context_;
    std::shared_ptr<UIWindow> window_;
    std::shared_ptr<BenchLiveRoom> screen_;
    std::shared_ptr<UIImageView> page_;
    std::shared_ptr<UIImage> fittedPage_, scaledPage_;
    std::vector<std::string> cards_;
    LayerDamageTracker tracker_;
    cairo_surface_t* back_ = nullptr;
    bool joined_ = false;
};

// Made on first use, dropped by main before the process's statics go.
std::unique_ptr<LiveRoomScene> gScene;

LiveRoomScene& scene() {
    if (!gScene) gScene = std::make_unique<LiveRoomScene>();
    return *gScene;
}

void wholeFrame(benchmark::State& state, bool scaledPage) {
    auto& s = scene();
    if (!s.joined()) {
        state.SkipWithError("the class did not join");
        return;
    }
    s.showPage(scaledPage);
    // To look at what is measured: QVT_BENCH_LIVEUI_PNG names a file for the frame.
    if (const char* png = std::getenv("QVT_BENCH_LIVEUI_PNG"); png && *png) {
        s.window().layoutIfNeeded();
        s.drawWhole();
        cairo_surface_write_to_png(s.back(), (std::string(png) + (scaledPage ? ".scaled.png" : "")).c_str());
    }
    for (auto _ : state) {
        s.newVideoFrames();
        s.invalidateLayout();
        s.window().layoutIfNeeded();
        s.drawWhole();
    }
    s.showPage(false);
    state.counters["views"] = static_cast<double>(s.views());
}

void WholeFrame(benchmark::State& state) { wholeFrame(state, false); }
BENCHMARK(WholeFrame)->Unit(benchmark::kMillisecond);

void WholeFramePageScaled(benchmark::State& state) { wholeFrame(state, true); }
BENCHMARK(WholeFramePageScaled)->Unit(benchmark::kMillisecond);

// One seat's change and the frame that shows it: `microphone` false moves the speaking level between
// two steps of the microphone picture, true switches the microphone off and on.
void seatChange(benchmark::State& state, bool microphone) {
    auto& s = scene();
    if (!s.joined()) {
        state.SkipWithError("the class did not join");
        return;
    }
    auto model = s.pane().getPlayerStatusModelWithUid("U2");
    s.drawDamage();  // the tracker knows the screen
    s.drawDamage();
    bool high = false;
    double area = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        high = !high;
        if (microphone) {
            model->audioStatus.set(high ? QVTPlayerStatusModel::DeviceOff : QVTPlayerStatusModel::DeviceOn);
        } else {
            model->volume.set(high ? 90 : 30);
        }
        area += s.drawDamage();
        ++frames;
    }
    state.counters["damaged_px"] = frames ? area / static_cast<double>(frames) : 0;
}

void SeatVolumeChange(benchmark::State& state) { seatChange(state, false); }
BENCHMARK(SeatVolumeChange)->Unit(benchmark::kMicrosecond);

void SeatMicrophoneChange(benchmark::State& state) { seatChange(state, true); }
BENCHMARK(SeatMicrophoneChange)->Unit(benchmark::kMicrosecond);

// The two parts of such a frame apart: the damage walk over an unchanged tree (what every frame of the
// display costs when nothing changed), and drawing the microphone's rectangle alone.
void IdleFrameDamageWalk(benchmark::State& state) {
    auto& s = scene();
    s.drawDamage();
    for (auto _ : state) {
        auto rects = s.tracker().damage(*s.window().layer());
        benchmark::DoNotOptimize(rects);
        s.tracker().settle();
    }
}
BENCHMARK(IdleFrameDamageWalk)->Unit(benchmark::kMicrosecond);

void MicrophoneRegionDraw(benchmark::State& state) {
    auto& s = scene();
    s.drawDamage();
    auto tile = s.pane().getPlayerViewWithUid("U2");
    const CGRect b = tile->bounds();
    const CGRect icon = tile->convertRectToView(CGRectMake(b.width() - 20, b.height() - 18, 16, 16), nullptr);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(s.back());
        {
            CGContext ctx(cr, 1);
            renderLayerInRects(ctx, *s.window().layer(), {icon}, s.tracker().paintedAreas(*s.window().layer()));
        }
        cairo_destroy(cr);
    }
}
BENCHMARK(MicrophoneRegionDraw)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!bench::initializeInterleaved(argc, argv)) return 1;
    bench::BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto whole = reporter.best("WholeFrame");  // ms
    if (whole) {
        bench::recordGoal("bench_liveui_room/whole_frame_ms", *whole, "ms", kWholeFrameGoalMs);
        std::printf("\nwhole frame with content, page 1:1: %.2f ms (goal <= %.0f ms: %s)\n", *whole, kWholeFrameGoalMs,
                    *whole <= kWholeFrameGoalMs ? "met" : "missed");
    }
    if (const auto scaled = reporter.best("WholeFramePageScaled")) {
        bench::recordGoal("bench_liveui_room/whole_frame_page_scaled_ms", *scaled, "ms", kWholeFrameGoalMs);
        std::printf("whole frame with content, page scaled: %.2f ms (goal <= %.0f ms: %s)\n", *scaled,
                    kWholeFrameGoalMs, *scaled <= kWholeFrameGoalMs ? "met" : "missed");
    }
    for (const char* which : {"volume", "microphone"}) {
        const auto seat = reporter.best(std::string(which) == "volume" ? "SeatVolumeChange" : "SeatMicrophoneChange");  // µs
        if (!seat) continue;
        const double ms = *seat / 1000;
        const std::string name = std::string("bench_liveui_room/seat_") + which + "_redraw_ms";
        bench::recordGoal(name, ms, "ms", kSeatChangeGoalMs);
        std::printf("seat %s change: %.3f ms (goal <= %.1f ms: %s)", which, ms, kSeatChangeGoalMs,
                    ms <= kSeatChangeGoalMs ? "met" : "missed");
        if (whole) {
            const double share = ms / *whole;
            bench::recordGoal(std::string("bench_liveui_room/seat_") + which + "_share_of_whole_frame", share, "x",
                              kSeatChangeGoalShare);
            std::printf(", %.3f of the whole frame (goal <= %.1f: %s)", share, kSeatChangeGoalShare,
                        share <= kSeatChangeGoalShare ? "met" : "missed");
        }
        std::printf("\n");
    }
    gScene.reset();
    benchmark::Shutdown();
    return 0;
}
