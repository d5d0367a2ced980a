// The room screen driven as a student would, over the room core with the in-process fakes: the
// signed requests are answered by the fake HTTP service and the control channel by the fake channel.

#include "LiveUI/Shell/Controller/QVTBaseRoomViewController.h"
#include "LiveUI/Factory/QVTRoomFactory.h"
#include "LiveCore/Component/Report/PZWLMonitor.h"

#include "LiveCore/Component/Report/QVTDataReporter.h"
#include "LiveCore/Component/Room/QVTLiveRoomError.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveUI/Context/QVTDataConvertor.h"
#include "LiveUI/Context/Network/QVTNetworkService.h"
#include "Base/HTTP/NetworkReachability.h"
#include "LiveUI/Context/Network/QVTNetworkMonitor.h"
#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "LiveUI/support/FakeClassroomContext.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/UIKit/MBProgressHUD.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/FakeControlChannel.h"
#include "support/LiveCoreSupport.h"
#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace qvt {
namespace {

// Turns each host callback into a short string, so tests can compare the whole sequence or count
// one kind. The two-argument callback logs "leave:" and the one-argument one logs "left:", which
// keeps the two overloads apart. Reason 4 with evaluation gives "leave:4,evaluate" and then
// "left:4".
struct HostRecorder final : QVTRoomDelegate {
    std::vector<std::string> log;
    void roomDidJoin(const std::optional<QVTError>& error) override {
        log.push_back(error ? "join:" + std::to_string(error->code()) : "join:ok");
    }
    void roomWillLeaveForReason(std::uint64_t reason, bool isEvaluate) override {
        log.push_back("leave:" + std::to_string(reason) + (isEvaluate ? ",evaluate" : ""));
    }
    void roomWillLeaveForReason(std::uint64_t reason) override { log.push_back("left:" + std::to_string(reason)); }
    // `rfind(prefix, 0)` can only match at position 0, so this is a starts-with test whose result
    // adds 0 or 1. A short prefix matches more: "join" counts "join:ok" as well as "join:10001".
    std::size_t count(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& l : log) n += l.rfind(prefix, 0) == 0;
        return n;
    }
};

// The default answer for the user request. The report address test registers its own answer on the
// same path, since this address is plain http.
const char* kRoomUserAnswer =
    R"({"status":1,"data":{"businessServerUrl":"http://fake.test","reportServerUrl":"http://fake.test/report"}})";
const char* kRoomClassAnswer =
    R"({"status":1,"data":{"streamService":"zego","previewResolution":"320*240","encodedResolution":"640*480"}})";
// Here `data` is a bare string, while the other two answers carry an object.
const char* kRoomChatAnswer = R"({"status":1,"data":"http://127.0.0.1:9"})";

// Holds everything one room screen needs. The constructor only wires services, so a test can still
// change `services`, `student` or `classInfo` before it calls open(); joinRoom() then answers the
// control channel. Timed behaviour is driven with advance(), followed by a poll of the main queue
// to run what became due.
class BaseRoomScreenTest : public testing::ClockTest {
protected:
    // Declared before the other members and so destroyed after them: the screen and the channels
    // are gone before the fakes they talk to.
    testing::TestRoomServices roomServices;

    BaseRoomScreenTest() {
        // Authorization is static state shared by the whole process. It is granted here so that a
        // join is not held up by permissions, and the destructor resets it.
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Audio, AVAuthorizationStatus::Authorized);
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, AVAuthorizationStatus::Authorized);
        auto& http = *roomServices.http;
        http.onJSON("/service/ini/user", kRoomUserAnswer);
        http.onJSON("/service/ini/class", kRoomClassAnswer);
        http.onJSON("/service/chat", kRoomChatAnswer);
        // Keeps each channel it makes, so a test can answer or inspect it from outside. The newest
        // room's channel is `channels.back()`; after one refresh the vector holds two.
        roomServices.channelFactory = [this](const std::string& server, const QVTRoomInfo&,
                                             const QVTUser&) -> std::shared_ptr<QVTMessageChannel> {
            auto c = std::make_shared<testing::FakeControlChannel>(server);
            c->callbacks = testing::FakeControlChannel::Callbacks::drop;
            // Leaving and reconnecting have their answers preset, so a test normally answers only
            // the join by hand. The back-off test switches `reconnectAnswer` off.
            c->answerLeave = true;
            c->reconnectAnswer = true;
            channels.push_back(c);
            return c;
        };
        services.core = roomServices.services(true);
        services.notificationCenter = std::make_shared<NotificationCenter>();
        // The defaults live in this fixture's own temporary directory, so values stored by one
        // test are not read by the next.
        services.userDefaults = std::make_shared<UserDefaults>(dir.path() / "defaults.json");
        services.roomManager = std::make_shared<QVTLiveRoomManager>(clock_, services.userDefaults);
        services.alertQueue = std::make_shared<QVTAlertQueue>(MainQueue::shared());
        QVTLiveUIUtilServices util;
        util.clock = clock_;
        util.mainExecutor = MainQueue::shared();
        // The same manager object goes into the utilities and into `services`, so both see one
        // class state and one language table.
        util.roomManager = services.roomManager;
        util.device = Device::current();
        util.mainBundle = Bundle::main();
        services.util = std::make_shared<QVTLiveUIUtil>(util);
        services.clock = clock_;
        services.mainExecutor = MainQueue::shared();
        services.device.screenSize = {1024, 768};
        testing::usePlatform(services);

        // The default class is a small class in progress with teacher T1 and student U1. Tests
        // that need another type or status copy this object and change the copy.
        classInfo->roomID = "R1";
        classInfo->appID = "A1";
        classInfo->classTitle = "Maths";
        QVTUserInfo teacher;
        teacher.uid = "T1";
        teacher.role = 2;
        classInfo->teacher = teacher;
        classInfo->roomType = QVTHostRoomTypeSmallClass;
        classInfo->classStatus = QVTHostClassStatusInClass;
        student->uid = "U1";
        student->token = "tok";
        student->name = "Ann";
        student->role = 1;
    }
    // The window lets go of the screen first, then the fixture does, and the poll runs what the
    // teardown queued while the services still exist. The main queue is shared by the process, so
    // work left on it could otherwise run in a later test.
    ~BaseRoomScreenTest() override {
        if (window) window->setRootViewController(nullptr);
        screen.reset();
        MainQueue::shared()->poll();
        AVCaptureDevice::reset();
    }

    // The factory's screen, shown in a window: its view loads and the class is set up.
    void open(std::shared_ptr<QVTClassInfo> info = nullptr) {
        QVTBaseRoomViewController::Options options;
        // Reads `cpu` through `this` at each call, so a test can raise the load after the screen
        // is open.
        options.systemCpuUsage = [this] { return cpu; };
        screen = QVTRoomFactory::createWithClassInfo(info ? info : classInfo, student, config, services, options);
        ASSERT_TRUE(screen);
        // Set before the window shows the screen, because showing it starts the class set-up and
        // the host must already be listening for the join result.
        screen->delegate = host;
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1024, 768));
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        MainQueue::shared()->poll();
    }
    // Until the room's control channel is asked to join; then answers it.
    void joinRoom() {
        // Looks only at the newest channel. A channel joined earlier still has `joins == 1` and
        // would satisfy this at once, so tests that open several rooms clear `channels` first or
        // also wait for the expected number of channels.
        ASSERT_TRUE(runUntil([&] { return !channels.empty() && channels.back()->joins == 1; })) << requestLog();
        channels.back()->answerJoin();
        ASSERT_TRUE(runUntil([&] { return screen->roomStatus() == QVTRoomScreenStatusJoinFinished; }));
    }
    // What the room asked the fake service, for a join that did not get through.
    std::string requestLog() {
        std::string out;
        for (const auto& r : roomServices.http->requests()) out += r.method + " " + r.url + "\n";
        if (screen && screen->liveRoom() && screen->liveRoom()->error()) out += screen->liveRoom()->error()->localizedDescription();
        return out;
    }
    // An alert presented by the screen itself wins over the one in the queue. If something else is
    // presented, the cast gives null and the queue is asked. The screen is dereferenced, so open()
    // must have run.
    std::shared_ptr<QVTAlertController> currentAlert() {
        if (auto shown = std::dynamic_pointer_cast<QVTAlertController>(screen->presentedViewController())) return shown;
        return services.alertQueue->currentAlert();
    }
    // Performs the first action with this title and stops there. A missing title is recorded as a
    // failure, but the test goes on.
    void tap(const std::shared_ptr<UIAlertController>& alert, const std::string& title) {
        for (const auto& a : alert->actions())
            if (a->title() == title) {
                alert->performAction(a);
                return;
            }
        ADD_FAILURE() << "no button " << title;
    }
    // Until an alert is on screen, then taps `title`.
    void tapAlert(const std::string& title) {
        ASSERT_TRUE(runUntil([&] { return currentAlert() != nullptr; }));
        // Moves the clock past the presentation animation, so the alert is no longer being
        // presented when its button is performed; the assertion below checks that. The extra
        // second after the tap lets its follow-up work run. Tests that measure time must allow for
        // both steps.
        advance(UIViewController::kTransitionDuration);
        MainQueue::shared()->poll();
        ASSERT_FALSE(currentAlert()->isBeingPresented());
        tap(currentAlert(), title);
        advance(1);
        MainQueue::shared()->poll();
    }

    testing::TempDir dir;
    std::vector<std::shared_ptr<testing::FakeControlChannel>> channels;
    QVTUIServices services;
    std::shared_ptr<QVTClassInfo> classInfo = std::make_shared<QVTClassInfo>();
    std::shared_ptr<QVTUserInfo> student = std::make_shared<QVTUserInfo>();
    std::shared_ptr<QVTClassConfigModel> config = std::make_shared<QVTClassConfigModel>();
    std::shared_ptr<HostRecorder> host = std::make_shared<HostRecorder>();
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<QVTBaseRoomViewController> screen;
    double cpu = 10;
};

// Runs the whole cycle of open, join and leave for four room types. Both large class types ask for
// module 11 with broadcast disabled, and only the code class also sets `codeClass`. The class
// status differs between the cases as well, and a class that has not started or has ended still
// joins.
TEST_F(BaseRoomScreenTest, JoinAsksTheCoreForTheModulesAndFeaturesOfTheRoomType) {
    struct Case {
        std::uint64_t roomType, classStatus, module;
        bool disableBroadcast, codeClass;
    };
    const Case cases[] = {
        {QVTHostRoomTypeSmallClass, QVTHostClassStatusInClass, 15, false, false},
        {QVTHostRoomTypeLargeClass, QVTHostClassStatusInClass, 11, true, false},
        {QVTHostRoomTypeLargeCodeClass, QVTHostClassStatusNotStarted, 11, true, true},
        {QVTHostRoomTypeOneToOne, QVTHostClassStatusEnded, 2, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roomType);
        // joinRoom() looks at the last channel and the log is compared as a whole, so leftovers
        // from the previous case would spoil both.
        channels.clear();
        host->log.clear();
        auto info = std::make_shared<QVTClassInfo>(*classInfo);
        info->roomType = c.roomType;
        info->classStatus = c.classStatus;
        info->env = QVTHostEnvTest;
        open(info);
        joinRoom();
        const auto& room = screen->liveRoom();
        ASSERT_TRUE(room);
        EXPECT_EQ(room->info().module(), c.module);
        EXPECT_EQ(room->config()->disableBroadcast, c.disableBroadcast);
        EXPECT_EQ(room->config()->codeClass, c.codeClass);
        EXPECT_EQ(room->envType(), 2u);
        EXPECT_EQ(host->log, std::vector<std::string>{"join:ok"});
        // The back button: the room leaves and the host hears reason 1 once.
        screen->leaveRoom();
        ASSERT_TRUE(runUntil([&] { return host->count("left:") == 1; }));
        EXPECT_EQ(host->log.back(), "left:1");
        // The next pass depends on this: the factory refuses to make a screen while a class is
        // marked as open.
        EXPECT_FALSE(services.roomManager->isInClass());
        window->setRootViewController(nullptr);
        screen.reset();
        MainQueue::shared()->poll();
    }
}

// The room status is observable: the families follow it (their floated videos go back at 3 and 4).
TEST_F(BaseRoomScreenTest, TheRoomStatusIsObservableWithItsCurrentValueFirst) {
    open();
    // Declared before the bag, so the bag ends the subscription before the vector its callback
    // writes to is destroyed.
    std::vector<std::uint64_t> seen;
    DisposeBag bag;
    // The subscription starts after open(), when the status is already Joining. That value arrives
    // first as the current one, then JoinFinished and Leaving follow as changes.
    screen->observedRoomStatus().values().subscribeNext([&](const std::uint64_t& s) { seen.push_back(s); }).disposedBy(bag);
    joinRoom();
    screen->leaveRoom();
    ASSERT_TRUE(runUntil([&] { return host->count("left:") == 1; }));
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{QVTRoomScreenStatusJoining, QVTRoomScreenStatusJoinFinished,
                                                QVTRoomScreenStatusLeaving}));
}

TEST_F(BaseRoomScreenTest, MissingStudentReportsInvalidInputWithoutAskingTheCore) {
    // Cleared before open(), so the factory still makes a screen and it is the screen's own set-up
    // that finds the student missing.
    student = nullptr;
    open();
    ASSERT_TRUE(runUntil([&] { return !host->log.empty(); }));
    EXPECT_EQ(host->log, std::vector<std::string>{"join:10001"});
    // No request at all shows that the input is checked before anything is sent.
    EXPECT_TRUE(roomServices.http->requests().empty());
    ASSERT_TRUE(runUntil([&] { return currentAlert() != nullptr; }));
    EXPECT_EQ(currentAlert()->title(), services.roomManager->getLanguageForKey("进教室失败"));
}

// The core answers without a room while an earlier room outlives its 15 s wait: the attempt ends
// there like a failed join (overlay gone, the join alert, the host told once with the core's error),
// and a refresh once the earlier room is gone joins and is reported again.
TEST_F(BaseRoomScreenTest, AnEarlierRoomStillAliveEndsTheJoinAttemptWithTheCoresError) {
    // The monitor must be in place before open(), because the refresh further down depends on the
    // screen knowing its network status.
    services.networkMonitor = std::make_shared<QVTNetworkMonitor>();
    NetworkReachability::report(NetworkReachabilityStatusReachableViaWiFi);
    // Holding this pointer is what keeps the earlier room alive. It is made straight through the
    // core with the same class and student, without a screen.
    std::shared_ptr<QVTLiveRoom> earlier;
    QVTLiveRoom::createRoomWithInfo(QVTDataConvertor::convertLiveUIRoomInfoToLiveCoreRoomInfo(*classInfo),
                                    QVTDataConvertor::convertLiveUIUserInfoToLiveCoreUserInfo(*student), services.core,
                                    [&](std::shared_ptr<QVTLiveRoom> room, std::optional<QVTError>) { earlier = room; });
    ASSERT_TRUE(earlier);
    open();
    ASSERT_TRUE(runUntil([&] { return screen->roomStatus() == QVTRoomScreenStatusJoining; }));
    EXPECT_TRUE(screen->loadingHud());
    // 14 s is still inside the 15 s wait, so the host has heard nothing. The further 2 s make 16 s
    // and pass the limit.
    advance(14);
    MainQueue::shared()->poll();
    EXPECT_TRUE(host->log.empty());
    advance(2);
    ASSERT_TRUE(runUntil([&] { return !host->log.empty(); }));
    EXPECT_EQ(host->log, std::vector<std::string>{"join:" + std::to_string(QVTLiveRoomErrorPreviousRoomAlive)});
    EXPECT_EQ(screen->roomStatus(), QVTRoomScreenStatusJoinFinished);
    EXPECT_FALSE(screen->loadingHud());
    EXPECT_FALSE(screen->liveRoom());
    ASSERT_TRUE(runUntil([&] { return currentAlert() != nullptr; }));
    EXPECT_EQ(currentAlert()->title(), services.roomManager->getLanguageForKey("进教室失败"));
    tapAlert(services.roomManager->getLanguageForKey("liveui_command_ok"));
    // Another minute without a second report shows that the failed attempt left no timer behind
    // that would report again.
    advance(60);
    MainQueue::shared()->poll();
    EXPECT_EQ(host->count("join:"), 1u);

    // Gives up the test's hold on the earlier room, and the poll runs whatever its end has queued,
    // so the refresh no longer meets a live room.
    earlier.reset();
    MainQueue::shared()->poll();
    // Status 2 is what the WiFi report turns into. Without a network, refreshRoom() would only
    // show a notice and never ask for confirmation.
    ASSERT_TRUE(runUntil([&] { return screen->networkStatus() == 2; }));
    screen->refreshRoom();
    tapAlert(services.roomManager->getLanguageForKey("liveui_command_ok"));
    joinRoom();
    EXPECT_EQ(host->log.back(), "join:ok");
    EXPECT_EQ(host->count("join:"), 2u);
    // Reachability is static, so the reported state would otherwise carry over into later tests.
    NetworkReachability::reset();
}

// The report address in the user information reaches the UI reporter only over https on a report
// host of the deployment; any other leaves the reporter without one.
TEST_F(BaseRoomScreenTest, TheReportAddressOfTheServiceIsTakenOnlyFromTheDeploymentsHosts) {
    struct Case {
        const char* address;
        const char* taken;
    };
    // The first address fails on its scheme although the host is right, the second fails on its
    // host although it is https, and the third meets both conditions.
    const Case cases[] = {
        {"http://report.qvtlive.example/r", ""},
        {"https://elsewhere.example/r", ""},
        {"https://report.qvtlive.example/r", "https://report.qvtlive.example/r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        channels.clear();
        // A new network service and a new reporter for each case, so an address taken in one pass
        // cannot be mistaken for the result of the next.
        services.networkService = std::make_shared<QVTNetworkService>(nullptr, QVTLiveEndpoints{});
        services.reporter = std::make_shared<QVTDataReporter>(nullptr, nullptr, services.userDefaults, services.core.device,
                                                              services.core.clock);
        // Boost.JSON turns a braced list into an object when every element is a pair starting with
        // a string, so the inner braces become the `data` object.
        boost::json::object answer{{"status", 1}, {"data", {{"businessServerUrl", "http://fake.test"}, {"reportServerUrl", c.address}}}};
        roomServices.http->onJSON("/service/ini/user", boost::json::serialize(answer));
        open();
        joinRoom();
        EXPECT_EQ(services.reporter->baseUrl(), c.taken);
        // Drops the join entries and the previous case's "left:1"; the wait below needs exactly
        // one "left:" entry.
        host->log.clear();
        screen->leaveRoom();
        ASSERT_TRUE(runUntil([&] { return host->count("left:") == 1; }));
        window->setRootViewController(nullptr);
        screen.reset();
        MainQueue::shared()->poll();
    }
}

// A refresh leaves and joins again: the class stays open on this screen (a second class may not be
// opened meanwhile and the teacher stays known), the old room stops reaching the screen, and each
// message of the new room is fanned out once.
TEST_F(BaseRoomScreenTest, RefreshKeepsTheClassOpenAndListensToTheNewRoomOnly) {
    services.networkMonitor = std::make_shared<QVTNetworkMonitor>();
    open();
    joinRoom();
    // Without a network the refresh only says so.
    NetworkReachability::report(NetworkReachabilityStatusNotReachable);
    ASSERT_TRUE(runUntil([&] { return screen->networkStatus() == 0; }));
    // Any notice already on screen is removed first, so the one found after refreshRoom() must
    // come from that call. The missing alert shows that the refresh stopped before asking for
    // confirmation.
    screen->hideTitleHUD();
    screen->refreshRoom();
    EXPECT_TRUE(screen->titleHud());
    EXPECT_FALSE(currentAlert());
    NetworkReachability::report(NetworkReachabilityStatusReachableViaWiFi);
    ASSERT_TRUE(runUntil([&] { return screen->networkStatus() == 2; }));
    EXPECT_FALSE(screen->titleHud());

    // Held weakly on purpose. A strong reference would keep the old room alive, and the core would
    // then make the new join wait and fail as it does for an earlier room.
    std::weak_ptr<QVTLiveRoom> oldRoom = screen->liveRoom();
    auto oldMessages = screen->liveRoom()->messageVM();
    std::weak_ptr<QVTDoodleVMDelegateProxy> oldProxy = screen->doodleVMDelegateProxy();
    screen->refreshRoom();
    tapAlert(services.roomManager->getLanguageForKey("liveui_command_ok"));
    // The size check matters because the old channel also has `joins == 1`. The checks that follow
    // run between the two rooms: the second join has been asked for but not answered, and the
    // class must still count as open.
    ASSERT_TRUE(runUntil([&] { return channels.size() == 2 && channels.back()->joins == 1; }));
    EXPECT_TRUE(services.roomManager->isInClass());
    EXPECT_EQ(services.roomManager->teacherId(), "T1");
    EXPECT_FALSE(QVTRoomFactory::createWithClassInfo(classInfo, student, config, services));
    channels.back()->answerJoin();
    ASSERT_TRUE(runUntil([&] { return screen->roomStatus() == QVTRoomScreenStatusJoinFinished; }));
    // The host heard both joins and no leave.
    EXPECT_EQ(host->log, (std::vector<std::string>{"join:ok", "join:ok"}));
    ASSERT_TRUE(screen->liveRoom());
    EXPECT_NE(screen->liveRoom(), oldRoom.lock());
    // The old room's view models no longer reach the screen; the old proxies are gone.
    EXPECT_FALSE(oldMessages->delegate());
    EXPECT_TRUE(oldProxy.expired());
    EXPECT_NE(screen->doodleVMDelegateProxy(), nullptr);

    int posted = 0;
    // Counts notifications from here on. The message below is handed to the new view model's
    // delegate, as a real one would be, so a count of 2 would mean a second listener was still
    // attached.
    auto sub = services.notificationCenter->addObserverForName(std::string(kQVTMessageServiceNotification), nullptr,
                                                               [&](const Notification&) { ++posted; });
    auto& messages = *screen->liveRoom()->messageVM();
    ASSERT_TRUE(messages.delegate());
    messages.delegate()->onReceivedMessage(boost::json::parse(R"({"api":"custom"})").as_object());
    EXPECT_EQ(posted, 1);
    sub.dispose();
    screen->leaveRoom();
    EXPECT_EQ(host->count("left:1"), 1u);
    NetworkReachability::reset();
}

// Sends the same messages with and without the teacher flag and compares what is posted to the
// notification centre.
TEST_F(BaseRoomScreenTest, FanOutPostsMessagesAndLetsClassCommandsActOnlyFromTheTeachersSide) {
    open();
    joinRoom();
    std::vector<boost::json::object> posted;
    auto sub = services.notificationCenter->addObserverForName(
        std::string(kQVTMessageServiceNotification), nullptr, [&](const Notification& n) {
            // The screen names itself as the sender, so observers can tell which screen a message
            // belongs to.
            EXPECT_EQ(n.object.get(), static_cast<void*>(screen.get()));
            posted.push_back(n.userInfo);
        });
    const auto chat = boost::json::parse(R"({"api":"customThing","command":{"x":1},"extra":"kept"})").as_object();
    const auto blank = boost::json::parse(R"({"api":"   ","command":{}})").as_object();
    // The colour is 0xFFFF0000, which is above the signed 32-bit maximum of 2147483647, so it has
    // to survive as a wider or unsigned number.
    const auto color = boost::json::parse(R"({"api":"setScribbleColor","color":4294901760})").as_object();
    const auto dice = boost::json::parse(R"({"api":"dice","command":{"cmd":"start"}})").as_object();
    const auto note = boost::json::parse(R"({"api":"onlineDoc","command":{"cmd":"syncNoteState"}})").as_object();

    // Through the room's message view model: the core does not say who sent these.
    for (const auto& m : {chat, blank, color, dice, note}) screen->onReceivedMessage(m);
    // Of the five, only `chat` gets through, with its unknown `extra` field intact. `blank` is
    // dropped because its api is only spaces, and the three class commands because nothing marks
    // them as the teacher's.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], chat);

    // The same commands vouched for as the teacher's reach the panes.
    posted.clear();
    for (const auto& m : {color, dice, note}) screen->onReceivedMessage(m, true);
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0], color);
    sub.dispose();
}

// After the room's own reconnection failed, the screen tries again after 1 s, then 2 s, 4 s ... up
// to 30 s, instead of at once in a loop; a successful reconnection starts over at 1 s.
TEST_F(BaseRoomScreenTest, ReconnectionBacksOffInsteadOfLooping) {
    open();
    joinRoom();
    auto& channel = *channels.back();
    // Makes the channel refuse to reconnect. The test sets the room status by hand, so it decides
    // when a failure is reported.
    channel.reconnectAnswer = false;
    auto roomVM = screen->liveRoom()->roomVM();
    auto fail = [&] { roomVM->setStatus(QVTRoomStatus::ReconnectFailed); };
    // Checks the delay from both sides: for 4 s there must be no new attempt at 3.99 s and exactly
    // one at 4.01 s. The counter is read before the failure is reported, so an immediate attempt
    // would be caught too.
    auto waitsFor = [&](TimeInterval expected) {
        const int before = channel.reconnects;
        fail();
        fail();  // a repeated report adds no second attempt
        advance(expected - 0.01);
        MainQueue::shared()->poll();
        EXPECT_EQ(channel.reconnects, before) << expected;
        advance(0.02);
        MainQueue::shared()->poll();
        EXPECT_EQ(channel.reconnects, before + 1) << expected;
    };
    // The delay doubles from 1 to 16; the next step would be 32, so the limit of 30 applies and
    // then stays.
    for (TimeInterval expected : {1.0, 2.0, 4.0, 8.0, 16.0, 30.0, 30.0}) waitsFor(expected);
    roomVM->setStatus(QVTRoomStatus::Reconnected);
    waitsFor(1.0);
    // Leaving stops the attempts.
    fail();
    screen->leaveRoom();
    const int before = channel.reconnects;
    advance(60);
    MainQueue::shared()->poll();
    EXPECT_EQ(channel.reconnects, before);
}

TEST_F(BaseRoomScreenTest, LoginElsewhereTellsTheHostOnlyWhenTheNoticeIsConfirmed) {
    open();
    joinRoom();
    // The reason passed in is 3, while the host is told 4 after the confirmation. The status
    // changes at once; only the report to the host waits for the tap.
    screen->roomWillLeave(3);
    MainQueue::shared()->poll();
    EXPECT_EQ(screen->roomStatus(), QVTRoomScreenStatusLoginElsewhere);
    EXPECT_EQ(host->count("left:"), 0u);
    tapAlert(services.roomManager->getLanguageForKey("liveui_command_ok"));
    EXPECT_EQ(host->count("leave:4"), 1u);
    EXPECT_EQ(host->count("left:4"), 1u);
}

// The back button before the class has a room stops the download and tells the host (reason 1),
// whatever the class status; a download that ends afterwards never takes the student in.
TEST_F(BaseRoomScreenTest, LeavingBeforeTheRoomNeverJoinsAfterwards) {
    for (std::uint64_t status : {QVTHostClassStatusNotStarted, QVTHostClassStatusInClass, QVTHostClassStatusEnded}) {
        SCOPED_TRACE(status);
        host->log.clear();
        auto info = std::make_shared<QVTClassInfo>(*classInfo);
        info->classStatus = status;
        // Built directly rather than by the factory, so the test has to mark the class as open
        // itself before it can see leaveBeforeRoom() clear that mark.
        auto made = std::make_shared<QVTBaseRoomViewController>(services);
        made->setupClassRoomWithClassInfo(info, student, config);
        made->delegate = host;
        services.roomManager->setIsInClass(true);
        made->leaveBeforeRoom();
        EXPECT_EQ(host->log, (std::vector<std::string>{"leave:1", "left:1"}));
        EXPECT_FALSE(services.roomManager->isInClass());
        // The download's end (complete or cancelled) arrives after the leave.
        made->roomResourceDownloadJoin(true);
        made->roomResourceDownloadJoin(false);
        made->setupClassRoom();
        MainQueue::shared()->poll();
        EXPECT_FALSE(made->liveRoom());
        EXPECT_NE(made->roomStatus(), QVTRoomScreenStatusJoining);
        // The prefix has no colon or result, so neither a successful nor a failed join may appear.
        EXPECT_EQ(host->count("join"), 0u);
    }
}

// A failed courseware package offers a retry or leaving; a failed media file offers going on without
// it. Before the screen has appeared the choice waits for its first appearance.
TEST_F(BaseRoomScreenTest, DownloadFailureOffersTheChoiceOfTheFailedItem) {
    struct Case {
        std::uint64_t fileType;
        std::vector<std::string> buttons;
    };
    // The button titles mean "download again", "leave the classroom" and "go on with the class".
    // File types 1 and 0 offer leaving as the second choice; type 2 offers going on.
    const Case cases[] = {{1, {"重新下载", "退出教室"}}, {0, {"重新下载", "退出教室"}}, {2, {"重新下载", "继续上课"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileType);
        auto made = std::make_shared<QVTBaseRoomViewController>(services);
        made->setupClassRoomWithClassInfo(classInfo, student, config);
        made->roomResourceDownloadFailed(
            QVTRoomResourceDownload::alertForError(2, QVTDownloadResourceModel("https://cdn.test/x", "r", c.fileType), 2));
        // This screen was never put in a window, so the alert has to be waiting here instead of
        // being presented.
        ASSERT_TRUE(made->cachedAlert());
        std::vector<std::string> titles;
        for (const auto& action : made->cachedAlert()->actions()) titles.push_back(action->title().value_or(""));
        EXPECT_EQ(titles, c.buttons);
    }
}

TEST_F(BaseRoomScreenTest, HighSystemCPUShowsAToastEvery180Seconds) {
    open();
    joinRoom();
    // Raised only after the join. At 179 s there is no toast yet; the next 1.5 s bring the total
    // to 180.5 s, just past the period.
    cpu = 75;
    advance(179);
    MainQueue::shared()->poll();
    EXPECT_FALSE(services.util->currentToast());
    advance(1.5);
    MainQueue::shared()->poll();
    ASSERT_TRUE(services.util->currentToast());
    EXPECT_EQ(services.util->currentToast()->label()->text(), "CPU占用过高，请关闭其他应用");
}

TEST_F(BaseRoomScreenTest, WhileShownTheDeviceStaysAwakeAndTheClassIsWatchedForStalls) {
    auto& app = UIApplication::sharedApplication();
    // Gives the app a known setting to start from, so the false at the end shows that the screen
    // restored it.
    app.setIdleTimerDisabled(false);
    open();
    ASSERT_TRUE(screen->monitor());
    EXPECT_TRUE(screen->monitor()->monitoring());
    ASSERT_TRUE(runUntil([&] { return screen->viewAppeared(); }));
    EXPECT_TRUE(app.isIdleTimerDisabled());
    // The screen presents in the landscape it last saw when the bar is not in landscape.
    ASSERT_TRUE(screen->currentOrientation());
    const auto seen = *screen->currentOrientation();
    // The application object is shared, so the orientation is put back right after the check.
    app.setStatusBarOrientation(UIInterfaceOrientation::Portrait);
    EXPECT_EQ(screen->preferredInterfaceOrientationForPresentation(), seen);
    app.setStatusBarOrientation(seen);

    // Keeps the monitor alive beyond the screen, so it can still be asked whether it stopped.
    auto monitor = screen->monitor();
    window->setRootViewController(nullptr);
    MainQueue::shared()->poll();
    EXPECT_FALSE(app.isIdleTimerDisabled());  // the app's own setting again
    screen.reset();
    MainQueue::shared()->poll();
    EXPECT_FALSE(monitor->monitoring());
}

TEST_F(BaseRoomScreenTest, FactoryOpensOneClassAtATime) {
    // Creating the screen is enough to open the class; it need not be shown. That is why the
    // second call is refused.
    auto first = QVTRoomFactory::createWithClassInfo(classInfo, student, config, services);
    ASSERT_TRUE(first);
    EXPECT_EQ(services.roomManager->teacherId(), "T1");
    EXPECT_FALSE(QVTRoomFactory::createWithClassInfo(classInfo, student, config, services));
    // Reporting the leave frees the place even though `first` still exists.
    first->leaveRoomCallbackWithReason(1);
    auto second = QVTRoomFactory::createWithClassInfo(classInfo, student, config, services);
    EXPECT_TRUE(second);
    // Both screens go before the bad inputs are tried, so those refusals cannot be put down to a
    // class that is still open. The later isInClass() checks confirm that a refused call does not
    // leave the class marked as open.
    second.reset();
    first.reset();

    for (std::uint64_t type : {0u, 7u}) {
        auto info = std::make_shared<QVTClassInfo>(*classInfo);
        info->roomType = type;
        EXPECT_FALSE(QVTRoomFactory::createWithClassInfo(info, student, config, services)) << type;
    }
    EXPECT_FALSE(QVTRoomFactory::createWithClassInfo(nullptr, student, config, services));
    EXPECT_FALSE(services.roomManager->isInClass());
    // The same valid input is refused when the call comes from another thread. get() waits for
    // that thread to finish, so the state is read only afterwards.
    auto other = std::async(std::launch::async, [&] {
        return QVTRoomFactory::createWithClassInfo(classInfo, student, config, services) != nullptr;
    });
    EXPECT_FALSE(other.get());
    EXPECT_FALSE(services.roomManager->isInClass());

    DeviceFacts pad, phone;
    pad.idiom = DeviceIdiom::Pad;
    phone.idiom = DeviceIdiom::Phone;
    // Only the class name is chosen here, from the room type and the device idiom, and no screen
    // is made. Types 1 and 4 give names with a device suffix, while type 6 on a phone gives one
    // without.
    EXPECT_EQ(QVTRoomFactory::screenClassForRoomType(1, pad), "QVTOOLiveRoomViewController_iPad");
    EXPECT_EQ(QVTRoomFactory::screenClassForRoomType(4, phone), "QVTLCRoomViewController_iPhone");
    EXPECT_EQ(QVTRoomFactory::screenClassForRoomType(6, phone), "QVTTTCLiveRoomViewController");
}

}  // namespace
}  // namespace qvt
