// The host face as a host uses it: settings, the factory's refusals and the one-class guard, the
// delegate in the host's types, the window's picture and taps, and the main loop on the library's clock.
// Rooms here never reach a service: the deployment is a loopback port nothing listens on.

#include "QVTLiveUI.h"

#include "Base/Core/Settings.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/Runtime/MainQueue.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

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
            for (const char* name : {"APIHost", "DataReportServerHost", "UIChatHost", "UIClientPageHost"})
                EXPECT_EQ(Settings::value(name, ""), origin) << name;
            EXPECT_EQ(Settings::value("ClassInQuestionInteractHost", ""), origin + "/question/answer-new?playback=1");
        } else {
            // A refused origin changes nothing.
            EXPECT_EQ(Settings::value("APIHost", ""), "unchanged");
        }
    }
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
