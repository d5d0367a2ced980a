// The co-mic stage over the real local media service: the teacher's invitation puts the student on
// stage, the large-class video pane starts the student's camera through the room's recording view
// model, and the teacher, a participant of the same media room, receives the student's frames. The
// teacher's end message takes the stream off the service again.

#include "LiveUI/LargeClass/Controller/QVTLCVideoViewController.h"
#include "LiveUI/support/MediaRoomTest.h"
#include "LiveUI/support/ScreenTest.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <set>

namespace qvt {
namespace {

constexpr const char* kStageChannel = "R1-uuid";

// What the teacher's kit sees of the room.
struct TeacherKitEvents : testing::KitEntry {
    void onUserVideoAvailable(const std::string& userId, bool available) override {
        if (available) withVideo.insert(userId);
        else withVideo.erase(userId);
    }
    void onFirstVideoFrame(const std::string& userId, TRTCVideoStreamType, int, int) override {
        if (!userId.empty()) firstFrameFrom.insert(userId);
    }
    std::set<std::string> withVideo;
    std::set<std::string> firstFrameFrom;
};

struct StageHost : QVTVideoViewControllerDelegate {
    std::shared_ptr<UIView> top = std::make_shared<UIView>(CGRectMake(0, 0, 1024, 768));
    std::shared_ptr<UIView> videoScreenSharingContainerView() override { return nullptr; }
    std::shared_ptr<UIView> roomTopLevelView() override { return top; }
    std::shared_ptr<UIView> fullScreenContainerView() override { return nullptr; }
    std::shared_ptr<UIView> onPlatformContainerView() override { return nullptr; }
    void videoViewControllerTeacherSetRecordAudio(QVTVideoViewController&, bool) override {}
    void videoViewControllerTeacherSetRecordVideo(QVTVideoViewController&, bool) override {}
    void onAddPlayingUserDelegate(const User&, const std::shared_ptr<QVTPlayerStatusModel>&) override {}
    void onRemoveUserDelegate(const User&, const std::shared_ptr<QVTPlayerStatusModel>&) override {}
    void onUpdatePlayingUserVideoStatus(const User&, std::uint64_t) override {}
};

class LCStageMediaTest : public testing::MediaRoomTest<testing::ScreenTest> {
protected:
    LCStageMediaTest() { context->classInfo->roomType = QVTHostRoomTypeLargeClass; }
    ~LCStageMediaTest() override {
        if (pane_) pane_->roomWillLeave();
        leaveMediaRoom();
        pane_.reset();
    }
    // The teacher "T1" in the media room, ready to play whoever comes on stage.
    void teacherEnters() {
        teacherKit_ = personEnters("T1", kStageChannel, teacherEvents_, false);
        ASSERT_TRUE(teacherKit_);
    }
    // The student's room with its stream view models on a real back-end in the same media room, and the
    // large-class video pane as the recording view model's delegate.
    void studentEnters() {
        ASSERT_TRUE(studentJoins("U1", QVTCoreRoomTypeLargeClass, QVTRoomModuleLiveStream, kStageChannel,
                                 roomServices.services(true), true));
        pane_ = std::make_shared<QVTLCVideoViewController>(context);
        pane_->setDelegate(host_);
        pane_->lianMaiStreamService = "zego";  // no separate stage channel: the stage starts on the invitation
        window->addSubview(host_->top);
        host_->top->addSubview(pane_->view());
        pane_->view()->setFrame(CGRectMake(0, 192, 1024, 576));
        pane_->view()->layoutIfNeeded();
        pane_->setLiveRoom(room_);
        room_->recordingVM()->setDelegate(pane_);
        pump();
    }
    void fromTeacher(boost::json::object message) {
        message["version"] = "1.0";
        pane_->onMessage(message);
        pump();
    }
    std::uint64_t framesOfStudentOnService() {
        const auto state = media_.command({{"cmd", "mediaState"}});
        const auto* room = state.at("rooms").as_object().if_contains(kStageChannel);
        if (!room) return 0;
        for (const auto& s : room->at("streams").as_array())
            if (s.at("userId") == "U1") return s.at("frames").to_number<std::uint64_t>();
        return 0;
    }

    std::shared_ptr<TeacherKitEvents> teacherEvents_ = std::make_shared<TeacherKitEvents>();
    std::shared_ptr<StageHost> host_ = std::make_shared<StageHost>();
    std::shared_ptr<TRTCCloud> teacherKit_;
    std::shared_ptr<QVTLCVideoViewController> pane_;
};

TEST_F(LCStageMediaTest, TheTeacherReceivesTheStudentsFramesOnceTheStudentIsOnStage) {
    ASSERT_NO_FATAL_FAILURE(teacherEnters());
    ASSERT_NO_FATAL_FAILURE(studentEnters());
    // Off stage the student publishes nothing.
    EXPECT_TRUE(teacherEvents_->withVideo.empty());
    EXPECT_EQ(framesOfStudentOnService(), 0u);

    fromTeacher({{"api", "authorizeStream"}, {"actorId", "U1"}, {"streamType", 2}, {"prompt", 0}});
    ASSERT_TRUE(pane_->isInLianMai.get());

    // The student's camera reaches the service; the teacher plays it and counts its frames.
    ASSERT_TRUE(runUntil([&] {
        advance(0.1);
        return teacherEvents_->withVideo.contains("U1");
    })) << mediaState();
    auto tile = std::make_shared<UIView>(CGRectMake(0, 0, 160, 120));
    teacherKit_->startRemoteView("U1", tile);
    const auto before = teacherKit_->framesReceived();
    ASSERT_TRUE(runUntil([&] {
        advance(0.1);
        return teacherEvents_->firstFrameFrom.contains("U1") && teacherKit_->framesReceived() >= before + 5;
    })) << mediaState();
    // The first frame confirmed the publish: the keep-alive watchdog runs only now, on stage.
    EXPECT_TRUE(pane_->hasWatchdog());
    EXPECT_GT(framesOfStudentOnService(), 0u);

    // The teacher's end takes the student off stage and the stream off the service.
    fromTeacher({{"api", "authorizeStream"}, {"actorId", "U1"}, {"streamType", 0}});
    EXPECT_FALSE(pane_->isInLianMai.get());
    ASSERT_TRUE(runUntil([&] {
        advance(0.1);
        return !teacherEvents_->withVideo.contains("U1");
    })) << mediaState();
    EXPECT_FALSE(pane_->hasWatchdog());
}

}  // namespace
}  // namespace qvt
