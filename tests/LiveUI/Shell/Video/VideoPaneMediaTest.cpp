// The video pane over the real local media service: the teacher publishes a camera, the room's
// playing view model announces it to the pane, and the pane plays it into the teacher's seat, where
// pictures arrive.

#include "LiveUI/Shell/Video/QVTVideoViewController.h"
#include "LiveUI/support/FakeClassroomContext.h"
#include "LiveUI/support/VideoPaneTestSupport.h"

#include "LiveCore/Model/PresenceMessages.h"
#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/support/MediaRoomTest.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UIKit/VideoFrameView.h"
#include "support/LiveCoreSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

constexpr const char* kMediaChannel = "R1-uuid";

using testing::PaneDelegateLog;
using testing::TeacherSeatPane;

class VideoPaneMediaTest : public testing::MediaRoomTest<testing::ClockTest> {
protected:
    VideoPaneMediaTest() {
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
        pane_ = std::make_shared<TeacherSeatPane>(context_);
        pane_->setDelegate(roomScreen_);
        for (const char* uid : {"S1", "T1"}) pane_->uidToStatusModelDict[uid] = std::make_shared<QVTPlayerStatusModel>();
    }
    ~VideoPaneMediaTest() override {
        leaveMediaRoom();
        pane_.reset();
    }

    // The student's room with a real back-end on the media service behind its stream view models.
    void studentJoins() {
        ASSERT_TRUE(MediaRoomTest::studentJoins("S1", QVTCoreRoomTypeSmallClass, QVTRoomModuleLiveStream | QVTRoomModuleDocument,
                                                kMediaChannel, roomServices_.services(true), true));
        // As the live room screen does: the room first, then the pane hears the view models.
        pane_->setLiveRoom(room_);
        room_->playingVM()->setDelegate(pane_);
    }

    std::shared_ptr<VideoFrameView> framesIn(const std::shared_ptr<UIView>& seat) {
        for (const auto& sub : seat->subviews()) {
            if (auto frames = std::dynamic_pointer_cast<VideoFrameView>(sub)) return frames;
        }
        return nullptr;
    }

    testing::TestRoomServices roomServices_;
    testing::TempDir temp_;
    std::shared_ptr<QVTLiveRoomManager> manager_ =
        std::make_shared<QVTLiveRoomManager>(clock_, std::make_shared<UserDefaults>(temp_.path() / "d.json"));
    QVTClassRoomContextPtr context_ = std::make_shared<QVTClassRoomContext>();
    std::shared_ptr<PaneDelegateLog> roomScreen_ = std::make_shared<PaneDelegateLog>();
    std::shared_ptr<TeacherSeatPane> pane_;
};

TEST_F(VideoPaneMediaTest, TheTeachersPublishedCameraReachesTheTeachersSeat) {
    // The teacher, in this process, publishing camera test cards on the manual clock.
    ASSERT_TRUE(personEnters("T1", kMediaChannel, std::make_shared<testing::KitEntry>(), true));
    ASSERT_NO_FATAL_FAILURE(studentJoins());

    // The teacher's camera is announced; the pane plays it filled into the teacher's seat.
    QVTLRAddStreamMessage added;
    added.actorId = "T1";
    added.actorName = "Teacher";
    added.actorType = 2;
    added.streamUrl = "T1_1";
    added.streamType = QVTLiveStreamKindCamera;
    room_->playingVM()->handleAddStreamMessage(added);
    auto teacher = room_->playingVM()->userWithStreamId("T1_1");
    ASSERT_TRUE(teacher);
    EXPECT_EQ(teacher->view(), pane_->teacherSeat);
    EXPECT_FALSE(pane_->uidToStatusModelDict.at("T1")->isScreenSharing.get());

    // The back-end reports it playing (told to the room screen: not an "ext" stream) and the seat
    // shows the teacher's pictures.
    const auto playingReports = [&] {
        std::vector<std::string> out;
        for (const auto& call : roomScreen_->calls)
            if (call.rfind("playing", 0) == 0) out.push_back(call);
        return out;
    };
    ASSERT_TRUE(runUntil([&] {
        advance(0.1);
        auto frames = framesIn(pane_->teacherSeat);
        return !playingReports().empty() && frames && frames->currentFrame();
    })) << mediaState();
    EXPECT_EQ(playingReports(), std::vector<std::string>{"playing ext=0"});
    EXPECT_TRUE(teacher->playing);
    EXPECT_TRUE(!roomScreen_->share || roomScreen_->share->subviews().empty());  // no screen share shown

    // The camera going away empties the seat.
    pane_->onRemovePlayingUser(teacher, QVTLiveStreamKindCamera);
    EXPECT_FALSE(framesIn(pane_->teacherSeat));
}

}  // namespace
}  // namespace qvt
