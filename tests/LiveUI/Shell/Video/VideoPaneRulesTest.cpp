// The video pane's decisions as tables: own device states with their reasons, the teacher's stream
// kinds coming and going, and the once-a-minute poor-network toast.

#include "LiveUI/Shell/Video/QVTVideoPaneRules.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Checks the pane's decisions as plain functions against tables: each row gives the inputs and the
// complete effects value that must come back, so a change in a single field fails its row. The
// own-device functions take a status and a reason, and the stream functions take sets of
// stream-kind bits. The toast gate is the one object with state, since it remembers when it last
// let a toast through. No pane, room or clock is built, and the gate is handed its times.
TEST(VideoPaneRulesTest, OwnMicrophoneStates) {
    struct Case {
        std::uint64_t status, reason;
        QVTOwnDeviceEffects effects;
    };
    // The effects are, in order, the closed-by-teacher mark, the toast text or its key, and
    // whether to switch the device; nullopt leaves that part alone. Status 2 switches off and 1
    // switches on, while 4, 5 and 6 ask for nothing.
    const Case cases[] = {
        {2, 3, {true, "老师已开启全体禁麦", false}},
        {2, 1, {true, "liveui_one2one_record_teacher_closed", false}},
        {2, 0, {std::nullopt, std::nullopt, false}},  // silently off
        {2, 2, {std::nullopt, std::nullopt, false}},
        {1, 3, {false, "老师已取消全体禁麦", true}},
        {1, 1, {false, "liveui_one2one_record_teacher_opened", true}},
        {1, 2, {std::nullopt, std::nullopt, true}},
        {4, 1, {}},
        {5, 3, {}},
        {6, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.reason));
        EXPECT_EQ(QVTOwnAudioStatusEffects(c.status, c.reason), c.effects);
    }
}

TEST(VideoPaneRulesTest, OwnCameraStatesToastOnlyForTheTeachersOwnCommand) {
    struct Case {
        std::uint64_t status, reason;
        QVTOwnDeviceEffects effects;
    };
    // Unlike the microphone, 2/3 switches the camera off without a toast, and no row touches the
    // closed-by-teacher mark.
    const Case cases[] = {
        {2, 1, {std::nullopt, "liveui_one2one_camera_teacher_closed", false}},
        {2, 3, {std::nullopt, std::nullopt, false}},
        {1, 1, {std::nullopt, "liveui_one2one_camera_teacher_opened", true}},
        {1, 3, {std::nullopt, std::nullopt, true}},
        {1, 2, {std::nullopt, std::nullopt, true}},
        {5, 2, {}},
        {4, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.reason));
        EXPECT_EQ(QVTOwnVideoStatusEffects(c.status, c.reason), c.effects);
    }
}

TEST(VideoPaneRulesTest, TeacherStreamsAddedAndRemoved) {
    struct AddCase {
        const char* name;
        std::uint64_t added, current;
        bool wasSharing;
        QVTTeacherStreamAddEffects effects;
    };
    // Kinds are bits: 1 is the camera, 4 the screen, 5 both. The third effect, ending the share,
    // needs an earlier share and no screen bit left in the current set: 1,1,true gives it,
    // 1,5,true does not.
    const AddCase adds[] = {
        {"camera only", 1, 1, false, {false, true, false, false}},
        {"screen without camera", 4, 4, false, {true, false, false, true}},
        {"screen beside the camera", 4, 5, false, {true, false, false, false}},
        {"camera back after the share ended", 1, 1, true, {false, true, true, false}},
        {"camera back while still sharing", 1, 5, true, {false, true, false, false}},
        {"both at once", 5, 5, false, {true, true, false, false}},
    };
    for (const auto& c : adds) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QVTTeacherStreamAdded(c.added, c.current, c.wasSharing), c.effects);
    }

    struct RemoveCase {
        const char* name;
        std::uint64_t removed;
        bool teacher, self;
        QVTStreamRemoveEffects effects;
    };
    // The effects are stop the camera and stop the screen. A classmate's screen is not played in
    // the first place, so its removal stops nothing.
    const RemoveCase removes[] = {
        {"teacher camera", 1, true, false, {true, false}},
        {"teacher screen", 4, true, false, {false, true}},
        {"classmate camera", 1, false, false, {true, false}},
        {"classmate screen", 4, false, false, {false, false}},
        {"own streams", 5, false, true, {false, false}},
    };
    for (const auto& c : removes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QVTStreamRemoved(c.removed, c.teacher, c.self), c.effects);
    }
}

TEST(VideoPaneRulesTest, PoorNetworkToastAtMostOnceAMinute) {
    EXPECT_FALSE(QVTLostRateToastGate::isBadQuality(3));
    EXPECT_TRUE(QVTLostRateToastGate::isBadQuality(4));
    EXPECT_TRUE(QVTLostRateToastGate::isBadQuality(6));

    const TimeInterval t0 = 1'700'000'000;
    QVTLostRateToastGate gate;
    EXPECT_TRUE(gate.shouldToast(t0));  // the first bad report after creation
    EXPECT_EQ(gate.lastToastTime(), t0);
    EXPECT_FALSE(gate.shouldToast(t0 + 30));
    EXPECT_FALSE(gate.shouldToast(t0 + 60));  // exactly a minute is not more than a minute
    // A refused report must not move the stored time. It is still t0 here, which is why t0 + 60.5
    // passes below.
    EXPECT_EQ(gate.lastToastTime(), t0);
    EXPECT_TRUE(gate.shouldToast(t0 + 60.5));
    EXPECT_EQ(gate.lastToastTime(), t0 + 60.5);
}

}  // namespace
}  // namespace qvt
