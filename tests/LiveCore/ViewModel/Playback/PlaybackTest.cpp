#include "LiveCore/ViewModel/Playback/QVTActionPlaybackMessageCenter.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackVM.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

QVTRoomInfo endedClass() {
    auto teacher = QVTUser::initWithUIDToken("T1", "", "Teacher", "", 2);
    return QVTRoomInfo::initWithRoomID("R1", "A1", "Class", teacher, 2, 3, 2);
}

class PlaybackCenterTest : public testing::ClockTest {};

TEST_F(PlaybackCenterTest, RecordedMessagesReachTheSubjectsAndSeekingBackResetsOnce) {
    auto center = QVTActionPlaybackMessageCenter::initWithMessageChannel(nullptr, nullptr, endedClass(),
                                                                         QVTUser::initWithUID("S1", 1));
    std::vector<std::string> removed;
    int resets = 0;
    center->removeStreamSubject().subscribeNext([&](const QVTLRRemoveStreamMessage& m) { removed.push_back(m.streamUrl); });
    center->playbackResetStatusSubject().subscribeNext([&](const Unit&) { ++resets; });

    const char* remove = R"({"api":"removeStream","streamUrl":"_R1_S2_1","actorId":"S2","msg_index":1,)"
                         R"("msg_sender":"S2","msg_group_key":1,"msg_receiver":"all","msg_uuid":"u1"})";
    center->replayMessage(remove, 10);
    center->replayMessage(remove, 12);  // the same index again: filtered
    EXPECT_EQ(removed, std::vector<std::string>{"_R1_S2_1"});
    EXPECT_DOUBLE_EQ(center->progress(), 12);

    center->seekToTime(20);  // forward: no reset
    EXPECT_EQ(resets, 0);
    center->seekToTime(5);
    EXPECT_EQ(resets, 1);
    EXPECT_DOUBLE_EQ(center->progress(), 5);
    center->replayMessage(remove, 10);  // after the reset the message plays again
    EXPECT_EQ(removed, (std::vector<std::string>{"_R1_S2_1", "_R1_S2_1"}));
}

TEST(PlaybackVMTest, RecordedFilesComeFromTheReplayServerThenItsBackups) {
    auto vm = QVTPlaybackVM::initWithRoom(nullptr);
    vm->setupPlayback();  // no room: nothing starts
    EXPECT_EQ(vm->state(), QVTPlaybackStateIdle);

    QVTClassCloudConfig config;
    config.replayServerUrl = "https://replay.example/";
    config.replayBackUpUrls = std::vector<std::string>{"https://b1.example", " ", "https://b2.example"};
    vm->setupPlayback(config);
    EXPECT_EQ(vm->state(), QVTPlaybackStatePlaying);
    EXPECT_EQ(vm->recordedFileUrls("R1/action.log"),
              (std::vector<std::string>{"https://replay.example/R1/action.log", "https://b1.example/R1/action.log",
                                        "https://b2.example/R1/action.log"}));
    vm->pause();
    EXPECT_EQ(vm->state(), QVTPlaybackStatePaused);
}

}  // namespace
}  // namespace qvt
