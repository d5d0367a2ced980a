// The video pane base over a room's real stream view models with fake back-ends: the permission
// checks and their alerts, the student's own device states, the teacher's camera and screen share,
// remote device states, the poor-network toast, the reset mask, and listening through the room
// screen's delegate proxies.

#include "LiveUI/Shell/Video/QVTVideoViewController.h"
#include "LiveUI/support/FakeClassroomContext.h"
#include "LiveUI/support/VideoPaneTestSupport.h"

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamEventHub.h"
#include "LiveUI/Shell/Video/QVTStreamVMDelegateProxies.h"
#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/MBProgressHUD.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/LiveCoreSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qvt {
namespace {

using testing::FakeLiveStream;

using testing::PaneDelegateLog;
using testing::TeacherSeatPane;

// Drives a real pane, placed in a window, against a real room whose recording and playing view
// models run over fake back-ends. The fakes and the delegate write each call down as text, so
// tests compare whole call lists as well as the seat models, toasts, masks and alerts. A test
// makes the room with makeRoom() and hands it to the pane with setLiveRoom(), then calls the
// pane's callbacks directly as the view models would. Logs are cleared just before the step under
// test, so that earlier calls do not count. Time moves only when a test advances the manual clock.
class VideoPaneTest : public testing::ClockTest {
protected:
    VideoPaneTest() {
        // The authorisation states are static and outlive a test, so they are reset both here and
        // in the destructor.
        AVCaptureDevice::reset();
        // Toasts are compared by their translated text, so seeing "All muted" also proves that the
        // key went through this table.
        manager_->setDict(StringsTable{{"liveui_teacher_share_screen", "Teacher shares the screen"},
                                       {"老师已开启全体禁麦", "All muted"},
                                       {"liveui_activity_group_class_room_textview_85", "Reconnecting"}});
        QVTLiveUIUtilServices utilServices;
        utilServices.clock = clock_;
        utilServices.mainExecutor = MainQueue::shared();
        utilServices.roomManager = manager_;
        utilServices.device = Device::current();
        utilServices.mainBundle = Bundle::main();
        context_->services.util = std::make_shared<QVTLiveUIUtil>(utilServices);
        context_->services.roomManager = manager_;
        context_->services.alertQueue = std::make_shared<QVTAlertQueue>(MainQueue::shared());
        context_->services.clock = clock_;
        context_->services.mainExecutor = MainQueue::shared();
        context_->services.core = roomServices_.services();
        testing::usePlatform(context_->services);
        context_->classInfo = std::make_shared<QVTClassInfo>();
        context_->classInfo->teacher = QVTUserInfo{};
        context_->classInfo->teacher->uid = "T1";
        context_->currentUserInfo = std::make_shared<QVTUserInfo>();
        context_->currentUserInfo->uid = "S1";
        // Toasts show 5 s after the in-class flag was written.
        manager_->setIsInClass(true);
        // Six seconds gets past that five-second wait; without it the toast checks would find
        // nothing.
        advance(6);

        window_->makeKeyAndVisible();
        makePane();
    }
    // Also called again by tests that need a second pane. The status models must be in place
    // before any callback arrives, because seat() expects an entry for each of the three users.
    void makePane() {
        pane_ = std::make_shared<TeacherSeatPane>(context_);
        pane_->setDelegate(delegate_);
        for (const char* uid : {"S1", "T1", "S2"}) pane_->uidToStatusModelDict[uid] = std::make_shared<QVTPlayerStatusModel>();
        window_->setRootViewController(pane_);
        pane_->view()->addSubview(delegate_->topLevel);
    }
    // Lets go of the pane before the room, then runs what is queued on the shared main queue, so
    // that work left by this test runs here and not during the next one.
    ~VideoPaneTest() override {
        pane_.reset();
        room_.reset();
        MainQueue::shared()->poll();
        AVCaptureDevice::reset();
    }

    // A room of `type` whose stream view models run over fake back-ends.
    void makeRoom(std::uint64_t type = QVTCoreRoomTypeSmallClass) {
        auto info = QVTRoomInfo::initWithRoomID("R1", "A1", "Maths", QVTUser::initWithUID("T1", 2), type,
                                                QVTClassStatusInClass, QVTRoomModuleLiveStream | QVTRoomModuleDocument);
        // The callback must have run by the time this call returns, because room_ is checked
        // straight after it. That check only leaves makeRoom(), so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        QVTLiveRoom::createRoomWithInfo(info, QVTUser::initWithUIDToken("S1", "tok", "Ann", "", 1), roomServices_.services(true),
                                        [&](std::shared_ptr<QVTLiveRoom> r, std::optional<QVTError>) { room_ = r; });
        ASSERT_TRUE(room_);
        // Only the recording log is emptied after this set-up; tests that compare the play log
        // clear it themselves.
        room_->recordingVM()->setUpLiveStream(recordBackEnd_, recordHub_);
        room_->playingVM()->setUpLiveStream(playBackEnd_, playHub_);
        recordBackEnd_->calls.clear();
    }

    // Two rounds are needed because the end of one transition can queue another, as when a closing
    // alert makes way for the next. The last poll runs whatever the second advance queued.
    void settle() {
        for (int i = 0; i < 2; ++i) {
            MainQueue::shared()->poll();
            advance(UIViewController::kTransitionDuration);
        }
        MainQueue::shared()->poll();
    }
    // Presses the button through the window at its centre in window coordinates, not by calling
    // the action's handler, and then lets the alert finish closing. An index beyond the alert's
    // actions throws.
    void tap(const QVTAlertControllerPtr& alert, std::size_t action) {
        auto button = alert->buttonForAction(*alert->actions().at(action));
        const CGRect r = button->convertRectToView(button->bounds(), nullptr);
        window_->tap({r.midX(), r.midY()});
        settle();
    }
    // Returns nullopt when no toast is up, which keeps that case apart from a toast with an empty
    // text.
    std::optional<std::string> toastText() const {
        auto toast = context_->services.util->currentToast();
        if (!toast) return std::nullopt;
        return toast->label()->text();
    }
    // Uses at() so that an unknown uid throws, where operator[] would quietly add a null model.
    std::shared_ptr<QVTPlayerStatusModel> seat(const std::string& uid) { return pane_->uidToStatusModelDict.at(uid); }
    // Makes the teacher's stream user and lists it in the playing view model. `kinds` is the set
    // of streams present now; tests change streamType on the returned object before announcing a
    // change, because the pane compares the announced kind with the current set.
    std::shared_ptr<QVTLiveStreamUser> teacherStream(std::uint64_t kinds) {
        auto user = QVTLiveStreamUser::initWithUser(QVTUser::initWithUID("T1", 2));
        user->streamId = "T1_1";
        user->screenStreamId = "T1_screen";
        user->streamType = kinds;
        room_->playingVM()->addObjectToUserSet(user);
        return user;
    }

    testing::TestRoomServices roomServices_;
    testing::TempDir temp_;
    // Must stay below temp_, because members are built in declaration order and this initialiser
    // reads the temporary path.
    std::shared_ptr<QVTLiveRoomManager> manager_ =
        std::make_shared<QVTLiveRoomManager>(clock_, std::make_shared<UserDefaults>(temp_.path() / "d.json"));
    QVTClassRoomContextPtr context_ = std::make_shared<QVTClassRoomContext>();
    std::shared_ptr<UIWindow> window_ = std::make_shared<UIWindow>(CGRectMake(0, 0, 1024, 768));
    std::shared_ptr<PaneDelegateLog> delegate_ = std::make_shared<PaneDelegateLog>();
    std::shared_ptr<FakeLiveStream> recordBackEnd_ = std::make_shared<FakeLiveStream>(2, nullptr);
    std::shared_ptr<QVTLiveStreamEventHub> recordHub_ = std::make_shared<QVTLiveStreamEventHub>();
    std::shared_ptr<FakeLiveStream> playBackEnd_ = std::make_shared<FakeLiveStream>(2, nullptr);
    std::shared_ptr<QVTLiveStreamEventHub> playHub_ = std::make_shared<QVTLiveStreamEventHub>();
    std::shared_ptr<QVTLiveRoom> room_;
    std::shared_ptr<TeacherSeatPane> pane_;
};

TEST_F(VideoPaneTest, GrantedPermissionsTurnTheDevicesOnExceptInALargeClass) {
    struct Case {
        std::uint64_t roomType;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {QVTCoreRoomTypeSmallClass, {"audio on", "video on"}},
        {QVTCoreRoomTypeLargeClass, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roomType);
        // A room screen holds one pane and one room; the next case gets fresh ones (the pane keeps its
        // room, and a second room waits until the first is gone).
        window_->setRootViewController(nullptr);
        pane_.reset();
        room_.reset();
        MainQueue::shared()->poll();
        makePane();
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Audio, AVAuthorizationStatus::Authorized);
        // The camera permission is still undecided, yet "video on" is expected as soon as
        // setLiveRoom() returns, so the request must be answered within that call.
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, AVAuthorizationStatus::NotDetermined);
        ASSERT_NO_FATAL_FAILURE(makeRoom(c.roomType));
        ASSERT_EQ(room_->info().roomType(), c.roomType);
        // Off seats show whether anything was reported.
        seat("S1")->audioStatus = 2;
        // A fresh model already reads 1, the value the granted path writes, so without these 2s a
        // missing report would go unnoticed.
        seat("S1")->cameraStatus = 2;
        delegate_->calls.clear();
        pane_->setLiveRoom(room_);
        EXPECT_EQ(delegate_->calls, c.told);
        if (c.told.empty()) {
            EXPECT_TRUE(recordBackEnd_->calls.empty());
            EXPECT_EQ(seat("S1")->audioStatus.get(), 2u);
            EXPECT_EQ(seat("S1")->cameraStatus.get(), 2u);
        } else {
            EXPECT_EQ(recordBackEnd_->calls, (std::vector<std::string>{"microphone 1", "camera 1"}));
            EXPECT_EQ(seat("S1")->audioStatus.get(), 1u);
            EXPECT_EQ(seat("S1")->cameraStatus.get(), 1u);
        }
        EXPECT_FALSE(context_->services.alertQueue->currentAlert());
    }
}

TEST_F(VideoPaneTest, DeniedMicrophoneAlertsFirstAndTheCameraCheckWaitsForItsButton) {
    AVCaptureDevice::setAuthorizationStatus(AVMediaType::Audio, AVAuthorizationStatus::Denied);
    // Restricted must be handled like Denied: both end in status 5 and an alert.
    AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, AVAuthorizationStatus::Restricted);
    int settingsOpened = 0;
    pane_->setOpenSettingsHandler([&] { ++settingsOpened; });
    ASSERT_NO_FATAL_FAILURE(makeRoom(QVTCoreRoomTypeLargeClass));  // denied devices alert even in a large class
    pane_->setLiveRoom(room_);
    settle();
    // Only the microphone has been judged so far. The camera check hangs on the first alert's
    // button, so its seat keeps the initial 1 and the two alerts cannot pile up.
    EXPECT_EQ(seat("S1")->audioStatus.get(), 5u);
    EXPECT_EQ(seat("S1")->cameraStatus.get(), 1u);  // not checked yet
    auto microphone = context_->services.alertQueue->currentAlert();
    ASSERT_TRUE(microphone);
    EXPECT_EQ(microphone->message(), "请在'设置-Lumora'选项中,允许Lumora访问你的麦克风");
    ASSERT_EQ(microphone->actions().size(), 2u);
    EXPECT_TRUE(delegate_->calls.empty());
    EXPECT_TRUE(recordBackEnd_->calls.empty());

    tap(microphone, 1);  // "去设置": the settings page, then the camera check
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(seat("S1")->cameraStatus.get(), 5u);
    auto camera = context_->services.alertQueue->currentAlert();
    ASSERT_TRUE(camera);
    // Makes sure this is a second alert and not the first one still showing.
    EXPECT_NE(camera, microphone);
    // The first action only closes the alert, so the settings count stays at 1.
    tap(camera, 0);
    EXPECT_FALSE(context_->services.alertQueue->currentAlert());
    EXPECT_EQ(settingsOpened, 1);
}

TEST_F(VideoPaneTest, OwnDeviceStatesReachTheSeatTheEngineTheSidebarMarkAndTheRoomScreen) {
    ASSERT_NO_FATAL_FAILURE(makeRoom());
    // A null room is accepted, and it must not keep the pane from taking the real room afterwards.
    pane_->setLiveRoom(nullptr);
    pane_->setLiveRoom(room_);
    // Taking the room may already have switched the devices on and reported it, so both logs start
    // empty for the steps below.
    recordBackEnd_->calls.clear();
    delegate_->calls.clear();

    // Status 2 with reason 3 runs the whole chain: the seat stores 2, the closed mark goes up, the
    // toast key is translated, the engine gets "microphone 0" and the room screen hears "audio
    // off".
    pane_->onUpdateAudioStatus(2, 3);
    EXPECT_EQ(seat("S1")->audioStatus.get(), 2u);
    EXPECT_TRUE(pane_->microphoneClosedByTeacher.get());
    EXPECT_EQ(toastText(), "All muted");
    EXPECT_EQ(recordBackEnd_->calls, (std::vector<std::string>{"microphone 0"}));
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"audio off"}));

    pane_->onUpdateVideoStatus(6, 2);  // in background: stored only
    EXPECT_EQ(seat("S1")->cameraStatus.get(), 6u);
    // The one entry is still "audio off" from the step before.
    EXPECT_EQ(delegate_->calls.size(), 1u);

    pane_->onUpdateAudioVolume(42);
    EXPECT_EQ(seat("S1")->volume.get(), 42);
}

TEST_F(VideoPaneTest, TeacherScreenShareComesAndGoesAndAStudentsPlaysNothing) {
    ASSERT_NO_FATAL_FAILURE(makeRoom());
    pane_->setLiveRoom(room_);
    playBackEnd_->calls.clear();

    // A classmate's screen: nothing.
    auto classmate = QVTLiveStreamUser::initWithUser(QVTUser::initWithUID("S2", 1));
    // Only the teacher's screen is played, so this user needs no place in the playing view model's
    // list.
    classmate->screenStreamId = "S2_screen";
    classmate->streamType = QVTLiveStreamKindScreen;
    pane_->onAddPlayingUser(classmate, QVTLiveStreamKindScreen);
    EXPECT_TRUE(playBackEnd_->calls.empty());

    auto teacher = teacherStream(QVTLiveStreamKindScreen);
    pane_->onAddPlayingUser(teacher, QVTLiveStreamKindScreen);
    // The last figure is the fill flag: 0 for the shared screen, 1 for the camera further down.
    EXPECT_EQ(playBackEnd_->calls, (std::vector<std::string>{"play T1_screen view 0"}));
    EXPECT_EQ(teacher->view(), delegate_->share);
    EXPECT_TRUE(seat("T1")->isScreenSharing.get());
    EXPECT_EQ(toastText(), "Teacher shares the screen");

    // The camera comes back after the share ended: the camera plays filled, the share view goes.
    playBackEnd_->calls.clear();
    // Gives the share view some content, so that finding it empty later proves it was cleared and
    // not just taken down.
    delegate_->share->addSubview(std::make_shared<UIView>());
    // The current kinds must change before the call. With the camera added, only the camera
    // present and a share marked on the seat, the pane treats the share as over.
    teacher->streamType = QVTLiveStreamKindCamera;
    pane_->onAddPlayingUser(teacher, QVTLiveStreamKindCamera);
    EXPECT_EQ(playBackEnd_->calls, (std::vector<std::string>{"play T1_1 view 1"}));
    EXPECT_FALSE(delegate_->share->superview());
    EXPECT_TRUE(delegate_->share->subviews().empty());
    EXPECT_FALSE(seat("T1")->isScreenSharing.get());

    // A second share, then its removal.
    teacher->streamType = QVTLiveStreamKindCamera | QVTLiveStreamKindScreen;
    // The screen is added with the camera present (4 added, 5 current), so it is played but the
    // seat is not marked as sharing.
    pane_->onAddPlayingUser(teacher, QVTLiveStreamKindScreen);
    EXPECT_FALSE(seat("T1")->isScreenSharing.get());  // the camera is still there
    playBackEnd_->calls.clear();
    // streamType still holds both bits here; the kind passed in decides what stops, so only
    // T1_screen is stopped and the camera plays on.
    pane_->onRemovePlayingUser(teacher, QVTLiveStreamKindScreen);
    EXPECT_EQ(playBackEnd_->calls, (std::vector<std::string>{"stopPlay T1_screen"}));
    EXPECT_FALSE(delegate_->share->superview());

    // The own stream going away stops nothing.
    playBackEnd_->calls.clear();
    // Own streams are not played back, so there is nothing to stop when one goes.
    auto own = QVTLiveStreamUser::initWithUser(QVTUser::initWithUID("S1", 1));
    own->streamId = "S1_1";
    pane_->onRemovePlayingUser(own, QVTLiveStreamKindCamera);
    EXPECT_TRUE(playBackEnd_->calls.empty());
}

TEST_F(VideoPaneTest, TeacherRejoiningEndsAListedShareAndLeavingShowsTheWebPageAgain) {
    ASSERT_NO_FATAL_FAILURE(makeRoom());
    pane_->setLiveRoom(room_);
    auto teacher = teacherStream(QVTLiveStreamKindScreen);
    pane_->onAddPlayingUser(teacher, QVTLiveStreamKindScreen);
    // These two must hold first, otherwise the checks after the rejoin would pass without anything
    // having ended.
    ASSERT_TRUE(seat("T1")->isScreenSharing.get());
    ASSERT_TRUE(delegate_->share->superview());
    playBackEnd_->calls.clear();

    // This model carries a user but no stream id, so the T1_screen in the expected call has to
    // come from the stream user listed above.
    auto teacherOnline = std::make_shared<QVTOnlineUserModel>();
    teacherOnline->user = QVTUser::initWithUID("T1", 2);
    pane_->onUserJoined(teacherOnline, false);
    EXPECT_EQ(playBackEnd_->calls, (std::vector<std::string>{"stopPlay T1_screen"}));
    EXPECT_FALSE(seat("T1")->isScreenSharing.get());
    EXPECT_FALSE(delegate_->share->superview());

    // Marks the seat by hand and asks for the share container again, so that onUserLeft() has a
    // share to end although no stream was announced this time.
    seat("T1")->isScreenSharing = true;
    delegate_->videoScreenSharingContainerView();
    pane_->onUserLeft(teacherOnline);
    EXPECT_FALSE(seat("T1")->isScreenSharing.get());
    EXPECT_FALSE(delegate_->share->superview());
}

TEST_F(VideoPaneTest, RemoteDeviceStatesMuteOnlyForOffAndAreStoredAsTheyCame) {
    ASSERT_NO_FATAL_FAILURE(makeRoom());
    pane_->setLiveRoom(room_);
    auto classmate = QVTLiveStreamUser::initWithUser(QVTUser::initWithUID("S2", 1));
    classmate->streamId = "S2_1";
    room_->playingVM()->addObjectToUserSet(classmate);
    // Only 2 means off and mutes; 1, 4, 5 and 6 all send mute 0. The seat keeps the raw state, so
    // it can still tell these apart.
    for (std::uint64_t state : {2, 1, 4, 5, 6}) {
        SCOPED_TRACE(state);
        playBackEnd_->calls.clear();
        pane_->onUpdatePlayingUserVideoStatus(classmate, state);
        pane_->onUpdatePlayingUserAudioStatus(classmate, state);
        const std::string mute = state == 2 ? "1" : "0";
        EXPECT_EQ(playBackEnd_->calls, (std::vector<std::string>{"videoMute S2_1 " + mute, "audioMute S2_1 " + mute}));
        EXPECT_EQ(seat("S2")->cameraStatus.get(), state);
        EXPECT_EQ(seat("S2")->audioStatus.get(), state);
    }
    pane_->onUpdatePlayingUserAudioVolume(classmate, 9);
    EXPECT_EQ(seat("S2")->volume.get(), 9);

    // An id containing "_ext_" makes the pane report ext=1 to the room screen.
    classmate->streamId = "S2_ext_1";
    pane_->didPlayingUserSuccess(classmate);
    EXPECT_EQ(delegate_->calls.back(), "playing ext=1");
}

TEST_F(VideoPaneTest, PoorNetworkToastsOnceAMinuteAndTheResetMaskComesAndGoes) {
    QVTLiveStreamNetworkInfo bad;
    bad.netQuality = 4;
    QVTLiveStreamNetworkInfo good;
    good.netQuality = 3;
    int notified = 0;
    DisposeBag bag;
    // changes() does not deliver the current value on subscribing, so the count equals the number
    // of reports.
    pane_->publishNetworkInfo.changes().subscribeNext([&](const auto&) { ++notified; }).disposedBy(bag);

    pane_->onUpdatePublishNetWorkInfo(good);
    EXPECT_FALSE(toastText());
    pane_->onUpdatePublishNetWorkInfo(bad);
    const TimeInterval first = pane_->lastLostRateToastTime();
    EXPECT_GT(first, 0);
    EXPECT_TRUE(toastText());
    // The second bad report comes 30 s after the toast and is refused. The third comes at 30 + 31
    // = 61 s and passes, which also shows that the refused one did not restart the minute.
    advance(30);
    pane_->onUpdatePublishNetWorkInfo(bad);
    EXPECT_EQ(pane_->lastLostRateToastTime(), first);
    advance(31);
    pane_->onUpdatePublishNetWorkInfo(bad);
    EXPECT_EQ(pane_->lastLostRateToastTime(), first + 61);
    // All four reports reach subscribers, including the good one and the one whose toast was held
    // back.
    EXPECT_EQ(notified, 4);
    EXPECT_EQ(pane_->publishNetworkInfo.get()->netQuality, 4u);

    // The mask goes up when recording is about to reset, and two events must each take it down:
    // publishing again, and leaving the room.
    pane_->recordingVMWillReset();
    auto mask = context_->services.util->currentMask();
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->superview(), delegate_->topLevel);
    pane_->didPublishSuccess();
    EXPECT_FALSE(context_->services.util->currentMask());
    pane_->recordingVMWillReset();
    pane_->roomWillLeave();
    EXPECT_FALSE(context_->services.util->currentMask());
}

TEST_F(VideoPaneTest, ListensThroughTheRoomScreensProxiesUntilItGoes) {
    auto recording = std::make_shared<QVTRecordingVMDelegateProxy>();
    auto playing = std::make_shared<QVTPlayingVMDelegateProxy>();
    // Events on the recording proxy belong to the current user's seat, S1, while those on the
    // playing proxy go to the seat of the user they carry.
    pane_->bindStreamDelegates(recording, playing);
    EXPECT_EQ(recording->listenerCount(), 1u);
    recording->onUpdateAudioVolume(17);
    EXPECT_EQ(seat("S1")->volume.get(), 17);
    auto classmate = QVTLiveStreamUser::initWithUser(QVTUser::initWithUID("S2", 1));
    playing->onUpdatePlayingUserAudioVolume(classmate, 3);
    EXPECT_EQ(seat("S2")->volume.get(), 3);

    // The window holds the pane as its root controller, so it must let go too; otherwise the pane
    // would live on after the reset and stay registered with both proxies.
    window_->setRootViewController(nullptr);
    pane_.reset();
    EXPECT_EQ(recording->listenerCount(), 0u);
    EXPECT_EQ(playing->listenerCount(), 0u);
    recording->onUpdateAudioVolume(1);  // nobody there: nothing happens
}

}  // namespace
}  // namespace qvt
