#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "LiveStreamSDK/Core/QVTLoopbackLiveStream.h"
#include "FakeMessageCenter.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

using testing::expectSent;
using testing::FakeMessageCenter;

QVTRoomInfo classInfo(std::vector<std::string> groupUsers = {}) {
    auto teacher = QVTUser::initWithUIDToken("T1", "", "Teacher", "", 2);
    auto info = QVTRoomInfo::initWithRoomID("R1", "A1", "Class", teacher, 2, 2, 15);
    info.setGroupUsersUid(std::move(groupUsers));
    return info;
}

std::shared_ptr<QVTLiveStreamUser> student() {
    return QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken("S1", "tok", "Lin", "", 1));
}

class RecordingVMTest : public testing::ClockTest {
protected:
    std::shared_ptr<QVTRecordingVM> make(std::vector<std::string> groupUsers = {}) {
        auto vm = QVTRecordingVM::initWithRoomInfo(classInfo(std::move(groupUsers)), student());
        center_ = std::make_shared<FakeMessageCenter>(vm->roomInfo(), vm->recordUser()->user);
        vm->setUpMessageCenter(center_);
        vm->setLiveStream(QVTLoopbackLiveStream::make(2, nullptr));  // TRTC
        return vm;
    }
    std::shared_ptr<FakeMessageCenter> center_;
};

TEST_F(RecordingVMTest, AddStreamGoesToTheGroupAndTheRoomByItsKindBits) {
    auto vm = make({"G1", "G2"});
    vm->recordUser()->playMode = 3;
    vm->sendAddStreamMessageWithType(QVTAddStreamTargetGroup | QVTAddStreamTargetRoom, "E9");
    vm->sendAddStreamMessageTypeNotGroup();
    vm->sendAddStreamMessageWithType(QVTAddStreamTargetGroup, "");
    const char* group =
        R"({"api":"group_addStream","appId":"A1","roomId":"R1","actorId":"S1","streamUrl":"_R1_S1_1",)"
        R"("streamType":"3","playMode":"3","teacherstreamfillmode":false,"actorName":"Lin","version":1,)"
        R"("newScreenShare":0,"errorCode":"E9","actorType":"student","streamService":"trtc"})";
    const char* room =
        R"({"api":"addStream","appId":"A1","roomId":"R1","actorId":"S1","streamUrl":"_R1_S1_1",)"
        R"("streamType":"3","playMode":"3","teacherstreamfillmode":false,"actorName":"Lin","version":1,)"
        R"("newScreenShare":0,"errorCode":"E9","actorType":"student","streamService":"trtc"})";
    const char* roomNoCode =
        R"({"api":"addStream","appId":"A1","roomId":"R1","actorId":"S1","streamUrl":"_R1_S1_1",)"
        R"("streamType":"3","playMode":"3","teacherstreamfillmode":false,"actorName":"Lin","version":1,)"
        R"("newScreenShare":0,"actorType":"student","streamService":"trtc"})";
    const char* groupNoCode =
        R"({"api":"group_addStream","appId":"A1","roomId":"R1","actorId":"S1","streamUrl":"_R1_S1_1",)"
        R"("streamType":"3","playMode":"3","teacherstreamfillmode":false,"actorName":"Lin","version":1,)"
        R"("newScreenShare":0,"actorType":"student","streamService":"trtc"})";
    expectSent(center_->sent, {{"sendAddStream", "G1,G2", group},
                               {"broadcastAddStream", std::nullopt, room},
                               {"broadcastAddStream", std::nullopt, roomNoCode},
                               {"sendAddStream", "G1,G2", groupNoCode}});
}

TEST_F(RecordingVMTest, GroupMessagesNeedGroupUsers) {
    auto vm = make();
    vm->sendAddStreamMessageWithType(QVTAddStreamTargetGroup, "");
    vm->sendRemoveStreamMessage();
    vm->sendUpdateStreamDeviceStatusMessageWith(QVTLiveStreamDeviceCamera, QVTLiveStreamDeviceStatusOff);
    ASSERT_EQ(center_->sent.size(), 2u);
    EXPECT_EQ(center_->sent[0].op, "broadcastRemoveStream");
    EXPECT_EQ(center_->sent[1].op, "broadcastUpdateStreamStatus");
}

TEST_F(RecordingVMTest, RemoveAndDeviceStateMessages) {
    auto vm = make({"G1"});
    vm->sendRemoveStreamMessage();
    vm->sendUpdateStreamDeviceStatusMessageWith(QVTLiveStreamDeviceMicrophone, QVTLiveStreamDeviceStatusNoPermission);
    vm->recordUser()->audioDeviceStatus = QVTLiveStreamDeviceStatusOff;
    vm->recordUser()->videoDeviceStatus = QVTLiveStreamDeviceStatusBackground;
    vm->sendUpdateStreamAudioAndVidoeWithUserId("T1");
    vm->sendUpdateStreamAudioAndVidoeWithUserId(" ");
    expectSent(center_->sent,
               {{"broadcastRemoveStream", std::nullopt,
                 R"({"api":"removeStream","streamUrl":"_R1_S1_1","streamType":"3","streamService":"trtc"})"},
                {"sendRemoveStream", "G1",
                 R"({"api":"group_removeStream","streamUrl":"_R1_S1_1","streamType":"3","streamService":"trtc"})"},
                {"broadcastUpdateStreamStatus", std::nullopt,
                 R"({"roomId":"R1","streamType":"2","status":"5","api":"updateStreamDeviceStatus",)"
                 R"("streamUrl":"_R1_S1_1","appId":"A1","version":1,"actorId":"S1"})"},
                {"sendUpdateStreamStatus", "G1",
                 R"({"roomId":"R1","streamType":"2","status":"5","api":"group_updateStreamDeviceStatus",)"
                 R"("streamUrl":"_R1_S1_1","appId":"A1","version":1,"actorId":"S1"})"},
                {"sendUpdateStreamStatus", "T1",
                 R"({"roomId":"R1","streamType":"2","status":"2","api":"updateStreamDeviceStatus",)"
                 R"("streamUrl":"_R1_S1_1","appId":"A1","version":1,"actorId":"S1"})"},
                {"sendUpdateStreamStatus", "T1",
                 R"({"roomId":"R1","streamType":"1","status":"6","api":"updateStreamDeviceStatus",)"
                 R"("streamUrl":"_R1_S1_1","appId":"A1","version":1,"actorId":"S1"})"}});
}

struct StreamIdCase {
    bool lightWeight;
    bool deri51;
    const char* expected;
};

TEST(RecordingVMStreamIdTest, PublishedStreamIdFollowsTheClassKindAndDeri51) {
    const std::vector<StreamIdCase> cases = {
        {false, false, "_R1_S1_1"},
        {false, true, "_R1_S1_1"},
        {true, false, "A1_R1_A1_A1_S1_1"},
        {true, true, "A1_R1_A1_S1_1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        auto info = classInfo();
        info.setLightWeight(c.lightWeight);  // room UUID "R1_A1" when light-weight
        auto vm = QVTRecordingVM::initWithRoomInfo(info, student());
        auto config = std::make_shared<QVTFeatureConfig>();
        config->Deri51 = c.deri51;
        vm->setFeatureConfig(config);
        EXPECT_EQ(vm->publishStreamId(), c.expected);
    }
}

TEST(RecordingVMMirrorTest, MirrorModesGoToTheRunningBackEnd) {
    auto vm = QVTRecordingVM::initWithRoomInfo(classInfo(), student());
    vm->setRecordPreviewMirror(true, true);  // nothing running: nothing to set, nothing breaks
    auto stream = QVTLoopbackLiveStream::make(1, nullptr);
    vm->setLiveStream(stream);
    vm->setRecordPreviewMirror(true, false);
    EXPECT_TRUE(stream->localPreviewMirror());
    EXPECT_FALSE(stream->encoderMirror());
}

class PlayingVMTest : public testing::ClockTest {};

TEST_F(PlayingVMTest, FloatingListsAddTheirSeatsAndAskTheTeacherForTheGeometry) {
    auto user = student();
    user->streamId = "_R1_S1_1";
    auto vm = QVTPlayingVM::initWithRoomInfo(classInfo(), user);
    auto center = std::make_shared<FakeMessageCenter>(classInfo(), user->user);
    vm->setUpMessageCenter(center);

    QVTFloatstreamCmdMessage list;
    list.cmd = "floatPreviewList";
    list.seats = "S1,S2,,S3";
    center->floatStreamListSubject().sendNext(list);
    vm->handleFloatstreamMessage(std::nullopt);

    EXPECT_EQ(vm->floatingStreams(), (std::set<std::string>{"S1", "S2", "S3"}));
    expectSent(center->sent, {{"sendRequestStreamGeometry", "T1",
                               R"({"actorId":"S1","api":"requestStreamGeometry","streamType":1,)"
                               R"("streamUrl":"_R1_S1_1","version":1})"}});
}

TEST_F(PlayingVMTest, NoTeacherNoGeometryRequest) {
    auto info = QVTRoomInfo::initWithRoomID("R1", "A1", "Class", std::nullopt, 2, 2, 15);
    auto vm = QVTPlayingVM::initWithRoomInfo(info, student());
    auto center = std::make_shared<FakeMessageCenter>(info, QVTUser());
    vm->setUpMessageCenter(center);
    vm->sendRequestStreamGeometryMessage();
    EXPECT_TRUE(center->sent.empty());
}

}  // namespace
}  // namespace qvt
