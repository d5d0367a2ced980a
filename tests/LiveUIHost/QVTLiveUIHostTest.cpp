// The host face as a host uses it: settings, the factory's refusals and the one-class guard, the
// delegate in the host's types, the window's picture and taps, and the main loop on the library's clock.
// Rooms here never reach a service: the deployment is a loopback port nothing listens on.

#include "QVTLiveUI.h"

#include "Base/Core/Settings.h"
#include "LiveUI/Courseware/DrawTool/QVTDrawToolViewNew.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "Platform/Foundation/ChildProcess.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIViewController.h"
#include "Platform/UIKit/UIWindow.h"
#include "Platform/Window/XDisplayDriver.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/MediaService/MediaServiceClient.h"
#include "Platform/Runtime/MainQueue.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <future>
#include <string>
#include <thread>
#include <vector>

#ifndef QVT_SOURCE_DIR
#error "QVT_SOURCE_DIR must name the source tree"
#endif

namespace qvt {
namespace {

struct HostLog final : QVTLiveUIRoomDelegate {
    std::vector<std::string> lines;
    std::optional<QVTLiveUIError> lastError;
    void roomDidJoin(const std::optional<QVTLiveUIError>& error) override {
        lastError = error;
        lines.push_back(error ? "join:" + std::to_string(error->code) : "join:ok");
    }
    void roomWillLeaveForReason(std::uint64_t reason, bool isEvaluate) override {
        lines.push_back("leave:" + std::to_string(reason) + (isEvaluate ? ",evaluate" : ""));
    }
    void roomWillLeaveForReason(std::uint64_t reason) override { lines.push_back("left:" + std::to_string(reason)); }
};

std::shared_ptr<QVTClassInfo> smallClass(std::uint64_t roomType = QVTHostRoomTypeSmallClass) {
    auto info = std::make_shared<QVTClassInfo>();
    info->roomID = "R1";
    info->appID = "A1";
    info->roomType = roomType;
    info->classStatus = QVTHostClassStatusInClass;
    QVTUserInfo teacher;
    teacher.uid = "T1";
    info->teacher = teacher;
    return info;
}

std::shared_ptr<QVTUserInfo> student() {
    auto user = std::make_shared<QVTUserInfo>();
    user->uid = "U1";
    user->token = "tok";
    user->name = "Ann";
    user->role = QVTHostUserRoleStudent;
    return user;
}

class HostTestService;

// Every window of this program opens on an X server of its own, so the desktop window's real pointer
// events cannot land in another program's window on a shared test display.
class PrivateDisplay final : public ::testing::Environment {
public:
    void SetUp() override {
        std::string note;
        testing::XDisplayDriver::usePrivateServer(&note);
        if (!note.empty()) std::fprintf(stderr, "%s\n", note.c_str());
    }
};
[[maybe_unused]] ::testing::Environment* const kPrivateDisplay = ::testing::AddGlobalTestEnvironment(new PrivateDisplay);

class LiveUIHostTest : public testing::ClockTest {
protected:
    LiveUIHostTest() {
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Audio, AVAuthorizationStatus::Authorized);
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, AVAuthorizationStatus::Authorized);
        QVTLiveUIHostSettings settings;
        settings.appRoot = (dir.path() / "app").string();
        // Port 1 on loopback: a room that tries to join fails at once, and nothing leaves the machine.
        settings.serviceOrigin = "http://127.0.0.1:1";
        EXPECT_TRUE(QVTLiveUIConfigure(settings));
    }
    ~LiveUIHostTest() override {
        // No class stays open for the next test, whatever this one left behind.
        QVTLiveRoomManager::sharedInstance()->setIsInClass(false);
        MainQueue::shared()->poll();
        ::unsetenv("QVT_MEDIA_SERVICE");
    }

    std::shared_ptr<QVTLiveUIRoom> joinOnService(HostTestService& service, const std::shared_ptr<HostLog>& host,
                                                 const std::string& title = "", std::vector<std::string>* lines = nullptr);
    std::optional<QVTLiveUIRoom::Rect> waitInPages(QVTLiveUIRoom& room, const std::string& selector, bool shown = true);
    // Moves the library's clock by `seconds` in animation-frame steps, running what each step makes due.
    void passClock(double seconds) {
        for (double t = 0; t < seconds; t += 1.0 / 30) {
            advance(1.0 / 30);
            MainQueue::shared()->poll();
        }
    }

    testing::TempDir dir;
};

// ---- Settings ----

TEST_F(LiveUIHostTest, ServiceOriginIsTakenOnlyWhenItIsOne) {
    struct Case {
        const char* origin;
        bool ok;
    };
    for (const Case c : {Case{"http://127.0.0.1:8080", true}, Case{"https://school.example/", true},
                         Case{"http://127.0.0.1:8080/base", false}, Case{"http://127.0.0.1/?x=1", false},
                         Case{"http://127.0.0.1#top", false}, Case{"http://user:pw@127.0.0.1", false},
                         Case{"ftp://127.0.0.1", false}, Case{"127.0.0.1:8080", false}, Case{"http://", false}}) {
        SCOPED_TRACE(c.origin);
        Settings::set("APIHost", "unchanged");
        QVTLiveUIHostSettings settings;
        settings.serviceOrigin = c.origin;
        std::string why;
        EXPECT_EQ(QVTLiveUIConfigure(settings, &why), c.ok) << why;
        EXPECT_EQ(why.empty(), c.ok);
        if (c.ok) {
            std::string origin = c.origin;
            if (origin.back() == '/') origin.pop_back();
            // Every service and page a class reaches is on the deployment's origin: none is left at a
            // built-in outside address.
            for (const char* name : {"APIHost", "DataReportServerHost", "UIChatHost", "UIClientPageHost", "LecturerStreamHost",
                                     "UIOriginalHost", "InteractAPIHost", "UploadAPIHost", "InteractUploadAPIHost"})
                EXPECT_EQ(Settings::value(name, ""), origin) << name;
            EXPECT_EQ(Settings::value("ClassInQuestionInteractHost", ""), origin + "/question/answer-new?playback=1");
            for (const char* page : {"RedPackedInteractH5Host", "ClassInRedPackedInteractHost"})
                EXPECT_EQ(Settings::value(page, "").rfind(origin + "/", 0), 0u) << page;
        } else {
            // A refused origin changes nothing.
            EXPECT_EQ(Settings::value("APIHost", ""), "unchanged");
        }
    }
}

// The kits reach the media service the settings name; a text that is not host:port changes nothing.
TEST_F(LiveUIHostTest, MediaServiceIsTakenOnlyWhenItIsHostAndPort) {
    struct Case {
        const char* text;
        bool ok;
    };
    for (const Case c : {Case{"127.0.0.1:4567", true}, Case{"media.example:443", true}, Case{"127.0.0.1", false},
                         Case{"127.0.0.1:0", false}, Case{"127.0.0.1:70000", false}, Case{":4567", false},
                         Case{"127.0.0.1:45x", false}}) {
        SCOPED_TRACE(c.text);
        MediaServiceEndpoint::setDefault({"127.0.0.1", 1111});
        Settings::set("APIHost", "unchanged");
        QVTLiveUIHostSettings settings;
        settings.serviceOrigin = "http://127.0.0.1:2";
        settings.mediaService = c.text;
        std::string why;
        EXPECT_EQ(QVTLiveUIConfigure(settings, &why), c.ok) << why;
        EXPECT_EQ(MediaServiceEndpoint::defaultEndpoint().text(), c.ok ? std::string(c.text) : "127.0.0.1:1111");
        if (!c.ok) {
            EXPECT_EQ(Settings::value("APIHost", ""), "unchanged");
        }
    }
    MediaServiceEndpoint::setDefault({"", 0});
}

TEST_F(LiveUIHostTest, AppRootIsMadePrivate) {
    QVTLiveUIHostSettings settings;
    settings.appRoot = (dir.path() / "fresh" / "root").string();
    ASSERT_TRUE(QVTLiveUIConfigure(settings));
    struct stat st {};
    ASSERT_EQ(::stat(settings.appRoot.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    // A root below a plain file cannot be made, and says so.
    std::ofstream(dir.path() / "file") << "x";
    settings.appRoot = (dir.path() / "file" / "root").string();
    std::string why;
    EXPECT_FALSE(QVTLiveUIConfigure(settings, &why));
    EXPECT_NE(why.find("cannot make the app folder"), std::string::npos) << why;
}

// ---- Factory ----

TEST_F(LiveUIHostTest, FactoryRefusesWhatItCannotOpen) {
    EXPECT_FALSE(QVTLiveUIRoom::createWithClassInfo(nullptr, student(), nullptr));
    for (std::uint64_t type : {0u, 7u}) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(QVTLiveUIRoom::createWithClassInfo(smallClass(type), student(), nullptr));
    }
    // A refusal leaves no class open.
    EXPECT_FALSE(QVTLiveRoomManager::sharedInstance()->isInClass());
    auto room = QVTLiveUIRoom::createWithClassInfo(smallClass(), student(), nullptr);
    ASSERT_TRUE(room);
    EXPECT_TRUE(room->viewController());
    EXPECT_FALSE(room->isPresented());
    EXPECT_FALSE(QVTLiveUIRoom::getSDKVersion().empty());
}

TEST_F(LiveUIHostTest, OneClassAtATimeUntilTheScreenGoes) {
    auto first = QVTLiveUIRoom::createWithClassInfo(smallClass(), student(), nullptr);
    ASSERT_TRUE(first);
    EXPECT_FALSE(QVTLiveUIRoom::createWithClassInfo(smallClass(), student(), nullptr));
    first.reset();
    MainQueue::shared()->poll();
    EXPECT_TRUE(QVTLiveUIRoom::createWithClassInfo(smallClass(), student(), nullptr));
}

TEST_F(LiveUIHostTest, FactoryRefusesOffTheMainThread) {
    auto made = std::async(std::launch::async, [] { return QVTLiveUIRoom::createWithClassInfo(smallClass(), student(), nullptr) != nullptr; });
    EXPECT_FALSE(made.get());
    EXPECT_FALSE(QVTLiveRoomManager::sharedInstance()->isInClass());
}

// ---- Delegate, window, taps ----

// A missing user: the join reports the input error in the host's types, the screen's alert shows in
// the window and a tap dismisses it; the back button then leaves with "user left", and the class is
// no longer open.
TEST_F(LiveUIHostTest, JoinErrorReachesTheHostAndTheWindowShowsTheAlert) {
    auto room = QVTLiveUIRoom::createWithClassInfo(smallClass(), nullptr, nullptr);
    ASSERT_TRUE(room);
    auto host = std::make_shared<HostLog>();
    room->setDelegate(host);
    EXPECT_FALSE(room->presentInWindow(0, 768));
    ASSERT_TRUE(room->presentInWindow(1024, 768, 1));
    EXPECT_FALSE(room->presentInWindow(1024, 768, 1));
    ASSERT_TRUE(runUntil([&] { return !host->lines.empty(); }));
    ASSERT_TRUE(host->lastError);
    EXPECT_EQ(host->lastError->domain, "com.nimbo.QVTLiveUI");
    EXPECT_EQ(host->lastError->code, 10001);
    EXPECT_EQ(host->lastError->localizedDescription, "进教室传入参数错误");

    const auto manager = QVTLiveRoomManager::sharedInstance();
    const std::string ok = manager->getLanguageForKey("liveui_command_ok");
    // The alert comes up with its animation.
    advance(1);
    MainQueue::shared()->poll();
    const auto png = dir.path() / "alert.png";
    ASSERT_TRUE(room->writeWindowPNG(png.string()));
    const auto picture = UIImage::imageWithContentsOfFile(png);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 1024);
    EXPECT_EQ(picture->pixelHeight(), 768);
    EXPECT_FALSE(room->tapText("no such text anywhere"));
    ASSERT_TRUE(room->tapText(ok));
    advance(1);
    MainQueue::shared()->poll();
    // Gone from the window: nothing left to tap.
    EXPECT_FALSE(room->tapText(ok));

    room->leave();
    MainQueue::shared()->poll();
    EXPECT_EQ(host->lines, (std::vector<std::string>{"join:10001", "leave:1", "left:1"}));
    EXPECT_FALSE(manager->isInClass());
}

// A room that reaches for its service and finds nothing there: the room's error, with its cause, in
// the host's types.
TEST_F(LiveUIHostTest, UnreachableServiceFailsTheJoinWithItsCause) {
    auto room = QVTLiveUIRoom::createWithClassInfo(smallClass(), student(), nullptr);
    ASSERT_TRUE(room);
    auto host = std::make_shared<HostLog>();
    room->setDelegate(host);
    ASSERT_TRUE(room->presentInWindow(1024, 768));
    ASSERT_TRUE(runUntil([&] { return !host->lines.empty(); }));
    ASSERT_TRUE(host->lastError);
    EXPECT_EQ(host->lastError->domain, "com.nimbo.QVTLiveCore.LiveRoom");
    EXPECT_NE(host->lastError->descriptionWithCauses.find(host->lastError->localizedDescription), std::string::npos);
    EXPECT_GT(host->lastError->descriptionWithCauses.size(), host->lastError->localizedDescription.size());
    EXPECT_EQ(room->roomStatus(), 2u);
}

// The safe-area insets a host states reach the room's window (none unless stated); sides that are no
// sizes are refused.
TEST_F(LiveUIHostTest, TheSafeAreaInsetsReachTheRoomsWindow) {
    struct Case {
        QVTLiveUIHostSettings::Insets insets;
        UIEdgeInsets expected;
    };
    for (const Case& c : {Case{{}, UIEdgeInsetsMake(0, 0, 0, 0)}, Case{{0, 44, 21, 44}, UIEdgeInsetsMake(0, 44, 21, 44)}}) {
        QVTLiveUIHostSettings settings;
        settings.idiom = QVTLiveUIHostSettings::Idiom::Phone;
        settings.serviceOrigin = "http://127.0.0.1:1";
        settings.safeAreaInsets = c.insets;
        ASSERT_TRUE(QVTLiveUIConfigure(settings));
        auto room = QVTLiveUIRoom::createWithClassInfo(smallClass(), student(), nullptr);
        ASSERT_TRUE(room);
        ASSERT_TRUE(room->presentInWindow(812, 375));
        auto window = room->viewController()->view()->window();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->safeAreaInsets(), c.expected) << c.insets.left;
        EXPECT_EQ(room->viewController()->view()->safeAreaInsets(), c.expected) << c.insets.left;
        room->dismiss();
        room.reset();
        QVTLiveRoomManager::sharedInstance()->setIsInClass(false);
        MainQueue::shared()->poll();
    }
    for (double bad : {-1.0, std::nan(""), HUGE_VAL}) {
        QVTLiveUIHostSettings settings;
        settings.safeAreaInsets.right = bad;
        std::string why;
        EXPECT_FALSE(QVTLiveUIConfigure(settings, &why)) << bad;
        EXPECT_NE(why.find("safe-area"), std::string::npos) << why;
    }
}

TEST_F(LiveUIHostTest, NoPictureWithoutAWindow) {
    auto room = QVTLiveUIRoom::createWithClassInfo(smallClass(), student(), nullptr);
    ASSERT_TRUE(room);
    std::string why;
    EXPECT_FALSE(room->writeWindowPNG((dir.path() / "none.png").string(), &why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "none.png"));
    EXPECT_FALSE(room->tapText("anything"));
    // Dismissing a screen never presented is harmless; a presented one leaves its window.
    room->dismiss();
    ASSERT_TRUE(room->presentInWindow(800, 600));
    room->dismiss();
    EXPECT_FALSE(room->isPresented());
}

// The desktop window shows only a presented screen, and the host's dismissal closes it.
TEST_F(LiveUIHostTest, ShowsOnTheDisplayOnlyWhenPresented) {
    auto room = QVTLiveUIRoom::createWithClassInfo(smallClass(), student(), nullptr);
    ASSERT_TRUE(room);
    std::string why;
    EXPECT_FALSE(room->showOnDisplay(&why));
    EXPECT_EQ(why, "the room screen is not presented");
    ASSERT_TRUE(room->presentInWindow(640, 480));
    if (!std::getenv("DISPLAY")) QVT_SKIP_OR_FAIL() << "no display for the desktop window";
    why.clear();
    ASSERT_TRUE(room->showOnDisplay(&why)) << why;
    room->dismiss();
    EXPECT_FALSE(room->isPresented());
    EXPECT_FALSE(room->showOnDisplay(&why));
}

// A delegate that went away hears nothing and breaks nothing.
TEST_F(LiveUIHostTest, GoneDelegateIsNotCalled) {
    auto room = QVTLiveUIRoom::createWithClassInfo(smallClass(), nullptr, nullptr);
    ASSERT_TRUE(room);
    auto host = std::make_shared<HostLog>();
    room->setDelegate(host);
    std::weak_ptr<HostLog> weak = host;
    host.reset();
    ASSERT_TRUE(room->presentInWindow(1024, 768));
    MainQueue::shared()->poll();
    EXPECT_TRUE(weak.expired());
    room->leave();
    MainQueue::shared()->poll();
    EXPECT_FALSE(QVTLiveRoomManager::sharedInstance()->isInClass());
}

// ---- A class on the local classroom service ----

// The local classroom service with a scenario of the test's own, on a free loopback port.
class HostTestService {
public:
    explicit HostTestService(const std::string& scenarioFile) {
        ChildProcess::Options options;
        options.args = {"node", std::string(QVT_SOURCE_DIR) + "/tools/classroom/server.js", "--port", "0", "--host", "127.0.0.1"};
        options.env = {{"QVT_CLASSROOM_SCENARIO", scenarioFile}};
        options.onLine = [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
            const std::string media = "{\"type\":\"media\",\"port\":";
            if (line.rfind(media, 0) == 0 && line.find("\"event\":\"listening\"") != std::string::npos)
                mediaPort_ = std::atoi(line.c_str() + media.size());
            const std::string key = "{\"type\":\"listening\",\"port\":";
            const auto at = line.find(key);
            if (at == std::string::npos) return;
            port_ = std::atoi(line.c_str() + at + key.size());
        };
        options.ready = [this](const std::string&) {
            std::lock_guard lock(mutex_);
            return port_ != 0 && mediaPort_ != 0;
        };
        options.readyLimit = std::chrono::seconds(60);  // a busy machine starts node slowly
        started_ = child_.start(std::move(options)) == ChildProcess::StartResult::started;
    }
    ~HostTestService() { child_.stop(); }
    bool started() const { return started_; }
    std::string url() {
        std::lock_guard lock(mutex_);
        return "http://127.0.0.1:" + std::to_string(port_);
    }
    // The service's media line ("127.0.0.1:port"), empty until it listens.
    std::string mediaEndpoint() {
        std::lock_guard lock(mutex_);
        return mediaPort_ ? "127.0.0.1:" + std::to_string(mediaPort_) : std::string();
    }
    // The teacher does `step` now (a scenario step as JSON).
    bool teacherStep(const std::string& step) { return child_.writeLine(R"({"cmd":"teacherStep","step":)" + step + "}"); }
    // The service's lines holding `text`, for a failure's message.
    std::string linesWith(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const auto& l : lines_)
            if (l.find(text) != std::string::npos) out += l + "\n";
        return out;
    }
    // Whether the service printed a line holding `text` (its requests are lines of JSON).
    bool saw(const std::string& text) {
        std::lock_guard lock(mutex_);
        return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    int port_ = 0;
    int mediaPort_ = 0;
    bool started_ = false;
    ChildProcess child_;  // last
};

// Lines start once the room has joined, also for a handler set only then; they follow the room's
// messages in order; the class's end leaves with "class ended" and closes the class.
TEST_F(LiveUIHostTest, RoomEventsBecomeLinesOnceJoined) {
    const auto scenario = dir.path() / "events.json";
    std::ofstream(scenario) << R"({"name": "host-events", "start": "join",
        "steps": [{"at": 0, "do": "join"}, {"at": 3.0, "do": "classStart"},
                  {"at": 3.2, "do": "rollCall", "id": "rc-1", "duration": 30}, {"at": 3.4, "do": "rollCallEnd"},
                  {"at": 3.6, "do": "award", "count": 2}, {"at": 3.8, "do": "classEnd"}]})";
    HostTestService service(scenario.string());
    if (!service.started()) QVT_SKIP_OR_FAIL() << "the local classroom service did not start";
    QVTLiveUIHostSettings settings;
    settings.serviceOrigin = service.url();
    settings.allowPlainHttpOnLoopback = true;
    ASSERT_TRUE(QVTLiveUIConfigure(settings));

    auto info = smallClass();
    info->roomID = "20001";
    info->appID = "1001";
    QVTUserInfo teacher;
    teacher.uid = "t-9001";
    info->teacher = teacher;
    auto user = student();
    user->uid = "s-1001";
    user->token = "local-student-token";
    auto room = QVTLiveUIRoom::createWithClassInfo(info, user, nullptr);
    ASSERT_TRUE(room);
    auto host = std::make_shared<HostLog>();
    room->setDelegate(host);
    // Set before the join: lines start once the room has joined, however late this thread sees it.
    std::vector<std::string> lines;
    room->setEventHandler([&](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(room->presentInWindow(1024, 768));
    ASSERT_TRUE(runUntil([&] { return !host->lines.empty(); }));
    ASSERT_EQ(host->lines.front(), "join:ok") << (host->lastError ? host->lastError->descriptionWithCauses : "");

    ASSERT_TRUE(runUntil([&] { return host->lines.size() >= 3; })) << ::testing::PrintToString(lines);
    EXPECT_EQ(host->lines, (std::vector<std::string>{"join:ok", "leave:3", "left:3"}));
    EXPECT_FALSE(QVTLiveRoomManager::sharedInstance()->isInClass());
    // The room's own lines (presence and such) may come between; these come in this order.
    std::vector<std::string> expected = {"class: start", "roll call: up 30 s", "roll call: down", "award: s-1001 +2"};
    std::vector<std::string> seen;
    for (const auto& line : lines)
        if (std::find(expected.begin(), expected.end(), line) != expected.end()) seen.push_back(line);
    EXPECT_EQ(seen, expected) << ::testing::PrintToString(lines);

    // A handler taken away hears no more.
    room->setEventHandler(nullptr);
    room->dismiss();
}

// A class of the local service, joined by the student s-1001 in an off-screen window of 1024 x 768.
std::shared_ptr<QVTLiveUIRoom> LiveUIHostTest::joinOnService(HostTestService& service, const std::shared_ptr<HostLog>& host,
                                                             const std::string& title, std::vector<std::string>* lines) {
    QVTLiveUIHostSettings settings;
    settings.serviceOrigin = service.url();
    settings.allowPlainHttpOnLoopback = true;
    EXPECT_TRUE(QVTLiveUIConfigure(settings));
    // The class's audio and video go through the service's media line, as the demo's do: without one
    // the room's stream keeps resetting behind its mask.
    if (const auto media = service.mediaEndpoint(); !media.empty()) ::setenv("QVT_MEDIA_SERVICE", media.c_str(), 1);
    auto info = smallClass();
    info->roomID = "20001";
    info->appID = "1001";
    if (!title.empty()) info->classTitle = title;
    QVTUserInfo teacher;
    teacher.uid = "t-9001";
    info->teacher = teacher;
    auto user = student();
    user->uid = "s-1001";
    user->sassStudentId = "s-1001";
    user->token = "local-student-token";
    auto room = QVTLiveUIRoom::createWithClassInfo(info, user, nullptr);
    if (!room) return nullptr;
    room->setDelegate(host);
    if (lines) room->setEventHandler([lines](const std::string& line) { lines->push_back(line); });
    if (!room->presentInWindow(1024, 768)) return nullptr;
    if (!runUntil([&] { return !host->lines.empty(); }) || host->lines.front() != "join:ok") return nullptr;
    return room;
}

// Where a page shows `selector` (or none when `shown` is false), waiting for it; the screen's clock
// moves meanwhile, so the pages' pictures stay current.
std::optional<QVTLiveUIRoom::Rect> LiveUIHostTest::waitInPages(QVTLiveUIRoom& room, const std::string& selector, bool shown) {
    std::optional<QVTLiveUIRoom::Rect> found;
    runUntil([&] {
        bool answered = false;
        room.findInPages(selector, [&](std::optional<QVTLiveUIRoom::Rect> r) {
            found = r;
            answered = true;
        });
        runUntil([&] { return answered; });
        if (found.has_value() == shown) return true;
        advance(0.1);
        return false;
    });
    return found;
}

// The front-most shown button with the library's picture `name`, in window points (read for set-up: a
// person sees where it is).
std::optional<QVTLiveUIRoom::Rect> buttonWithPicture(const std::shared_ptr<UIView>& root, const std::string& name,
                                                     std::shared_ptr<UIButton>* button = nullptr) {
    std::optional<QVTLiveUIRoom::Rect> found;
    std::function<void(const std::shared_ptr<UIView>&)> walk = [&](const std::shared_ptr<UIView>& view) {
        if (view->isHidden() || view->alpha() <= 0.01) return;
        if (auto b = std::dynamic_pointer_cast<UIButton>(view); b && b->currentImage() && b->currentImage()->name() == name) {
            const CGRect r = b->convertRectToView(b->bounds(), nullptr);
            found = QVTLiveUIRoom::Rect{r.origin.x, r.origin.y, r.size.width, r.size.height};
            if (button) *button = b;
        }
        for (const auto& sub : view->subviews()) walk(sub);
    };
    walk(root);
    return found;
}

// A student who only has the window: the quiz answered by one tap on its option and one on its Submit,
// where the page shows them (read from the page), through the in-class red packet's page, which lies in
// front of the courseware and the quiz and shows only its card; beside that card the chat button
// still opens the chat, and a tap on the card's button opens the packet.
TEST_F(LiveUIHostTest, TheQuizIsAnsweredByTapsThroughAPagePartlyOverTheRoom) {
    const auto scenario = dir.path() / "quiz.json";
    std::ofstream(scenario) << R"({"name": "host-quiz", "start": "join",
        "steps": [{"at": 0, "do": "join"}, {"at": 0.5, "do": "classStart"},
                  {"at": 1, "do": "redPacket", "api": "redEnvelope", "args": {"type": 1, "interactionId": 31, "cover": 1, "score": 5}}]})";
    HostTestService service(scenario.string());
    if (!service.started()) QVT_SKIP_OR_FAIL() << "the local classroom service did not start";
    auto host = std::make_shared<HostLog>();
    auto room = joinOnService(service, host);
    ASSERT_TRUE(room) << ::testing::PrintToString(host->lines);
    auto tapCentre = [&](const QVTLiveUIRoom::Rect& r) { return room->tapAt(r.x + r.width / 2, r.y + r.height / 2); };

    ASSERT_TRUE(waitInPages(*room, "#grab")) << "the in-class red packet never showed";
    // Once the window shows the page's panel where the page lays it out, the page's picture says where it
    // shows nothing. The point is inside the panel's padding, clear of its text.
    const auto picture = (dir.path() / "window.png").string();
    std::optional<QVTLiveUIRoom::Rect> panel;
    ASSERT_TRUE(runUntil([&] {
        advance(0.1);
        panel = waitInPages(*room, "#panel");
        if (!panel || !room->writeWindowPNG(picture)) return false;
        auto image = UIImage::imageWithContentsOfFile(picture);
        const auto p = image ? image->pixelAt(static_cast<int>(panel->x + 8), static_cast<int>(panel->y + panel->height / 2))
                             : UIImage::Pixel{};
        return p.r == 0xFF && p.g == 0xF3 && p.b == 0xF0;
    })) << "the window never showed the red packet's panel where the page lays it out";

    // A tap on the chat button beside the page's panel opens the chat; a second one closes it.
    std::shared_ptr<UIButton> chat;
    const auto chatAt = buttonWithPicture(room->viewController()->view(), "classroom_chat_normal", &chat);
    ASSERT_TRUE(chatAt) << "no chat button in the window";
    ASSERT_TRUE(tapCentre(*chatAt));
    advance(0.5);
    MainQueue::shared()->poll();
    EXPECT_TRUE(chat->isSelected()) << "the tap beside the red packet did not reach the chat button";
    ASSERT_TRUE(tapCentre(*chatAt));
    advance(0.5);
    MainQueue::shared()->poll();
    EXPECT_FALSE(chat->isSelected());

    // The packet opens with a tap where the page lays out its button, below the panel.
    const auto grab = waitInPages(*room, "#grab");
    ASSERT_TRUE(grab) << "the red packet's button went away";
    EXPECT_GT(grab->y, panel->y + panel->height);
    ASSERT_TRUE(tapCentre(*grab));
    EXPECT_FALSE(waitInPages(*room, "#grab", false)) << "the tap on the red packet's button did not reach the page";

    ASSERT_TRUE(service.teacherStep(R"({"do": "quiz", "id": 7, "mode": 0})"));
    const auto option = waitInPages(*room, ".option");
    ASSERT_TRUE(option) << "the quiz never showed";
    ASSERT_TRUE(tapCentre(*option));
    const auto submit = waitInPages(*room, "#submit:not([disabled])");
    ASSERT_TRUE(submit) << "the option tap did not reach the page";
    ASSERT_TRUE(tapCentre(*submit));
    EXPECT_TRUE(runUntil([&] { return service.saw("/question/result"); })) << "the service got no answer";
    EXPECT_FALSE(room->tapAt(2000, 10));
    room->dismiss();
}

// What the person does in the window reaches the host as the screens' lines, as the demo prints them:
// the hand raised and lowered, a stroke drawn on the whiteboard, a message sent.
TEST_F(LiveUIHostTest, WhatThePersonDoesInTheWindowBecomesLines) {
    const auto scenario = dir.path() / "person.json";
    std::ofstream(scenario) << R"({"name": "host-person", "start": "join",
        "steps": [{"at": 0, "do": "join"}, {"at": 0.5, "do": "classStart"},
                  {"at": 1, "do": "openDoc", "docID": "doc-1", "docName": "Fractions", "docType": 1},
                  {"at": 1.5, "do": "gotoPage", "page": 1}, {"at": 2, "do": "authorize", "result": true}]})";
    HostTestService service(scenario.string());
    if (!service.started()) QVT_SKIP_OR_FAIL() << "the local classroom service did not start";
    auto host = std::make_shared<HostLog>();
    std::vector<std::string> lines;
    auto room = joinOnService(service, host, "", &lines);
    ASSERT_TRUE(room) << ::testing::PrintToString(host->lines);
    auto saw = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    auto passUntil = [&](const std::function<bool()>& done) {
        return runUntil([&] {
            if (done()) return true;
            advance(0.1);
            return false;
        });
    };

    // The hand: one press and release of the hand-up button; it comes down on its own a few seconds later.
    ASSERT_TRUE(passUntil([&] { return saw("class: start"); })) << ::testing::PrintToString(lines);
    ASSERT_TRUE(passUntil([&] { return buttonWithPicture(room->viewController()->view(), "handUpNormal").has_value(); }))
        << "no hand-up button in class";
    const auto hand = *buttonWithPicture(room->viewController()->view(), "handUpNormal");
    ASSERT_TRUE(room->tapAt(hand.x + hand.width / 2, hand.y + hand.height / 2));
    EXPECT_TRUE(saw("hand: up")) << ::testing::PrintToString(lines);
    ASSERT_TRUE(passUntil([&] { return saw("hand: down"); })) << ::testing::PrintToString(lines);

    // A stroke across the courseware once the teacher lets the student draw (the draw-tool panel shows).
    ASSERT_TRUE(passUntil([&] { return saw("document: shown doc-1"); })) << ::testing::PrintToString(lines);
    std::function<bool(const std::shared_ptr<UIView>&)> drawToolShown = [&](const std::shared_ptr<UIView>& view) {
        if (view->isHidden()) return false;
        if (std::dynamic_pointer_cast<QVTDrawToolViewNew>(view)) return true;
        for (const auto& sub : view->subviews())
            if (drawToolShown(sub)) return true;
        return false;
    };
    ASSERT_TRUE(passUntil([&] { return drawToolShown(room->viewController()->view()); })) << "the student may never draw";
    EXPECT_FALSE(saw("drawing: stroke"));
    ASSERT_TRUE(room->drag(300, 400, 420, 460));
    EXPECT_TRUE(passUntil([&] { return saw("drawing: stroke"); })) << ::testing::PrintToString(lines);

    // A message: the chat opened, the input tapped, keys typed, Send.
    ASSERT_TRUE(room->tapPicture("classroom_chat_normal"));
    advance(0.5);
    MainQueue::shared()->poll();
    ASSERT_TRUE(room->tapText("请在此输入内容") || room->tapText("Type here"));
    advance(0.3);
    MainQueue::shared()->poll();
    ASSERT_TRUE(room->typeText("hello"));
    ASSERT_TRUE(room->tapText("发送") || room->tapText("Send"));
    EXPECT_TRUE(passUntil([&] { return saw("chat: message sent"); })) << ::testing::PrintToString(lines);
    room->dismiss();
}

// A person at the mouse and the keys of the room's desktop window: real pointer and key events on the
// display, at the places where the window shows the pages' controls. The service hears the quiz's
// answer, the red packet's opening and the exercise's typed answer; the random roll call's × closes
// its page.
TEST_F(LiveUIHostTest, APersonAtTheMouseAnswersThePagesInTheDesktopWindow) {
    if (!std::getenv("DISPLAY")) QVT_SKIP_OR_FAIL() << "no display for the desktop window";
    testing::XDisplayDriver x;
    ASSERT_EQ(x.problem(), "");
    const auto scenario = dir.path() / "window.json";
    std::ofstream(scenario) << R"({"name": "host-window", "start": "join",
        "steps": [{"at": 0, "do": "join"}, {"at": 0.5, "do": "classStart"}]})";
    HostTestService service(scenario.string());
    if (!service.started()) QVT_SKIP_OR_FAIL() << "the local classroom service did not start";
    auto host = std::make_shared<HostLog>();
    const std::string title = "QVTLiveUI window test";
    std::vector<std::string> lines;
    auto room = joinOnService(service, host, title, &lines);
    ASSERT_TRUE(room) << ::testing::PrintToString(host->lines);
    std::string why;
    ASSERT_TRUE(room->showOnDisplay(&why)) << why;
    unsigned long id = 0;
    ASSERT_TRUE(runUntil([&] { return (id = x.windowNamed(title)) != 0; })) << "the window never showed on the display";
    // The window's picture is the room's: a control the page shows is where the person sees it.
    auto click = [&](const QVTLiveUIRoom::Rect& r) {
        x.click(id, static_cast<int>(std::lround(r.x + r.width / 2)), static_cast<int>(std::lround(r.y + r.height / 2)));
    };

    // The quiz: an option, then Submit.
    ASSERT_TRUE(service.teacherStep(R"({"do": "quiz", "id": 7, "mode": 0})"));
    const auto option = waitInPages(*room, ".option");
    ASSERT_TRUE(option) << "the quiz never showed";
    click(*option);
    const auto submit = waitInPages(*room, "#submit:not([disabled])");
    ASSERT_TRUE(submit) << "the click on the option did not reach the page";
    // The person sees the pick on the display: the option's box takes the chosen colour (a point of its
    // padding, clear of its text).
    const auto chosen = waitInPages(*room, ".option.chosen");
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(runUntil([&] {
        return x.pixel(id, static_cast<int>(chosen->x + 4), static_cast<int>(chosen->y + chosen->height / 2)) == 0xCCDDEEu;
    })) << "the desktop window never showed the chosen option";
    click(*submit);
    EXPECT_TRUE(runUntil([&] { return service.saw("/question/result"); })) << "the service got no answer";
    ASSERT_TRUE(service.teacherStep(R"({"do": "quizEnd", "id": 7, "cmd": "closedialog"})"));
    ASSERT_FALSE(waitInPages(*room, ".option", false)) << "the quiz stayed";
    // The answer's score plays its animation over the room; the person waits until it has played.
    ASSERT_TRUE(runUntil([&] { return std::find(lines.begin(), lines.end(), "animation: score") != lines.end(); }))
        << ::testing::PrintToString(lines);
    passClock(10);

    // The red packet: a click opens it and the service records it.
    ASSERT_TRUE(service.teacherStep(
        R"({"do": "redPacket", "mode": 1, "cmd": "startRP", "args": {"toast": "Well done", "type": "avg", "studentDiamondList": [{"studentId": "s-1001", "diamond": 3}]}})"));
    const auto packet = waitInPages(*room, "#packet");
    ASSERT_TRUE(packet) << "the red packet never showed";
    click(*packet);
    EXPECT_TRUE(runUntil([&] { return service.saw("/api/interaction/record"); })) << "the service heard of no opened red packet:\n" << service.linesWith("\"http\"");

    // The random roll call: its × closes the page.
    ASSERT_TRUE(service.teacherStep(
        R"({"do": "stream", "payload": {"api": "randomrollcall", "version": "1", "actorId": "t-9001", "command": {"cmd": "start", "rollcallid": "rr-1", "studentlist": [{"studentId": "s-1001", "name": "Student Wang", "avatar": "", "supportRollCall": "1"}]}}})"));
    const auto close = waitInPages(*room, "body:has(.student) #close");
    ASSERT_TRUE(close) << "the random roll call never showed";
    click(*close);
    EXPECT_FALSE(waitInPages(*room, "body:has(.student) #close", false)) << "the × did not close the roll call";

    // The exercise: a click into its input, keys typed, then its Submit; the service gets the text.
    ASSERT_TRUE(service.teacherStep(
        R"({"do": "stream", "payload": {"api": "exercises", "version": "1.0", "actorId": "t-9001", "command": {"cmd": "start", "bimagehave": true, "needAck": 0, "strcmd": "{\"class_id\":\"oc-1\",\"assignment_id\":\"a-1\",\"lesson_id\":\"20001\",\"org_lesson_id\":\"ol-1\",\"exerciseId\":\"ex-1\"}"}}})"));
    const auto input = waitInPages(*room, "#answer");
    ASSERT_TRUE(input) << "the exercise never showed:\n" << service.linesWith("exercise");
    click(*input);
    // The caret is in the input (the page has given it the focus), then the keys.
    ASSERT_TRUE(waitInPages(*room, "#answer:focus")) << "the click did not put the caret into the input";
    x.focus(id);
    x.typeKeys("Seven 8ths");
    ASSERT_TRUE(waitInPages(*room, R"(#answer[data-typed="Seven 8ths"])")) << "the keys did not reach the input";
    const auto done = waitInPages(*room, "#done");
    ASSERT_TRUE(done);
    click(*done);
    EXPECT_TRUE(runUntil([&] { return service.saw(R"("answer":"Seven 8ths")"); })) << "the typed answer never reached the service:\n" << service.linesWith("exercise");
    room->dismiss();
}

// ---- Main loop ----

TEST_F(LiveUIHostTest, MainLoopRunsPostsAndTimersOnTheLibraryClock) {
    std::vector<std::string> order;
    QVTLiveUIMainLoop::after(2, [&] { order.push_back("after 2"); });
    QVTLiveUIMainLoop::after(1, [&] { order.push_back("after 1"); });
    std::thread([&] { QVTLiveUIMainLoop::post([&] { order.push_back("posted"); }); }).join();
    QVTLiveUIMainLoop::post(nullptr);
    EXPECT_TRUE(QVTLiveUIMainLoop::runFor(10, [&] { return !order.empty(); }));
    EXPECT_EQ(order, std::vector<std::string>{"posted"});
    advance(1.5);
    QVTLiveUIMainLoop::poll();
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "after 1"}));
    advance(1);
    QVTLiveUIMainLoop::poll();
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "after 1", "after 2"}));
    // Without a condition, runFor runs out its time and answers false.
    EXPECT_FALSE(QVTLiveUIMainLoop::runFor(0.01));
}

}  // namespace
}  // namespace qvt
