/*
 * Feeds sequences of join, load, channel, leave and network events to a fresh join flow and checks
 * what it asks for in return. Each table row gives the events, the effects expected from them in
 * order, and the steps, room flag and attempt number left at the end. The flow performs no work
 * itself: it returns effects, which are turned into short words here so that a whole run compares
 * as one list of strings. A last test pins the numeric values of several steps and of the failed
 * result.
 */
#include "LiveCore/Component/Room/QVTLiveRoomJoinFlow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

using Event = QVTLiveRoomJoinEvent::Kind;
using Effect = QVTLiveRoomJoinEffect::Kind;
using Step = QVTLiveRoomStep;

// Turns one effect into the word the table uses. Two kinds carry data into the word: a channel
// join result reads its success flag, and a prepared leave appends its reason, so reason 3 gives
// prepareLeave:3.
std::string name(const QVTLiveRoomJoinEffect& e) {
    switch (e.kind) {
        case Effect::Refused: return "refused";
        case Effect::EndAttempt: return "endAttempt";
        case Effect::DropChannel: return "dropChannel";
        case Effect::LoadInformation: return "load";
        case Effect::ReportJoin: return "reportJoin";
        case Effect::LoadFailed: return "loadFailed";
        case Effect::LoadCompleted: return "loaded";
        case Effect::JoinChannel: return "joinChannel";
        case Effect::AnnounceJoin: return "announce";
        case Effect::ChannelJoinCompleted: return e.success ? "joined" : "joinFailed";
        case Effect::PrepareLeave: return "prepareLeave:" + std::to_string(e.reason);
        case Effect::LeaveChannel: return "leaveChannel";
        case Effect::Left: return "left";
    }
    // Reached by a kind the switch does not list. A new effect then shows up as a question mark in
    // a failing comparison until it gets its own word.
    return "?";
}

// Runs the events through one flow and joins the effects end to end. The boundaries between events
// are lost: an event that does nothing adds no entry, so a row proves it was ignored by the list
// staying the same length.
std::vector<std::string> feed(QVTLiveRoomJoinFlow& flow, std::vector<QVTLiveRoomJoinEvent> events) {
    std::vector<std::string> out;
    for (const auto& event : events)
        for (const auto& effect : flow.handle(event)) out.push_back(name(effect));
    return out;
}

// One run from a new flow. The steps, room flag and attempt are read once, after the last event,
// so a value that matters midway needs a shorter row of its own.
struct FlowCase {
    const char* name;
    std::vector<QVTLiveRoomJoinEvent> events;
    std::vector<std::string> effects;
    Step state;
    Step nextState;
    bool inRoom;
    // Rises when a join starts and again when an attempt is ended. Join, then network back gives 1
    // for the join, 2 for the ending and 3 for the restart; a failed channel join leaves it as it
    // was.
    std::uint64_t attempt;
};

class JoinFlowTable : public ::testing::TestWithParam<FlowCase> {};

TEST_P(JoinFlowTable, EventsGiveTheirEffectsAndSteps) {
    const auto& c = GetParam();
    QVTLiveRoomJoinFlow flow;
    // Must run first: feeding the flow is what moves it to the steps checked below.
    EXPECT_EQ(feed(flow, c.events), c.effects);
    EXPECT_EQ(flow.state(), c.state);
    EXPECT_EQ(flow.nextState(), c.nextState);
    EXPECT_EQ(flow.inRoom(), c.inRoom);
    EXPECT_EQ(flow.attempt(), c.attempt);
}

const QVTLiveRoomJoinEvent kJoin{Event::JoinAsked};
const QVTLiveRoomJoinEvent kLoaded{Event::InformationLoaded};
const QVTLiveRoomJoinEvent kLoadFailed{Event::InformationFailed};
const QVTLiveRoomJoinEvent kJoined{Event::ChannelJoined};
const QVTLiveRoomJoinEvent kJoinFailed{Event::ChannelJoinFailed};
const QVTLiveRoomJoinEvent kNoChannel{Event::ChannelUnavailable};
// The second value is the leave reason. Giving the two leave events different reasons shows which
// one won: in only_one_leave the reason stays 1 although an exit with 3 follows.
const QVTLiveRoomJoinEvent kLeave{Event::LeaveAsked, 1};
const QVTLiveRoomJoinEvent kForcedExit{Event::LeaveAsked, 3};
const QVTLiveRoomJoinEvent kLeft{Event::ChannelLeft};
const QVTLiveRoomJoinEvent kNetworkBack{Event::NetworkBack};

// The room flag does not follow the step alone. With no channel to make, the step stays at joining
// the channel while the flag is true; a leave during the load ends with it false throughout, and
// after a full join it stays true until the channel has been left. The row names become test
// names, so they must be unique and use letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinFlowTable,
    ::testing::Values(
        FlowCase{"join_starts_loading", {kJoin}, {"load", "reportJoin"}, Step::LoadInfo, Step::LoadInfoComplete, false, 1},
        FlowCase{"loaded_goes_to_the_channel",
                 {kJoin, kLoaded},
                 {"load", "reportJoin", "loaded", "joinChannel"},
                 Step::JoinMessageChannel, Step::JoinMessageChannelComplete, false, 1},
        FlowCase{"load_failure_stops", {kJoin, kLoadFailed}, {"load", "reportJoin", "loadFailed"},
                 Step::LoadInfoComplete, Step::Idle, false, 1},
        FlowCase{"joined",
                 {kJoin, kLoaded, kJoined},
                 {"load", "reportJoin", "loaded", "joinChannel", "announce", "joined"},
                 Step::Joined, Step::Joined, true, 1},
        // Step 4 announces the join either way; a refused channel is dropped and the room may join again.
        FlowCase{"channel_join_failed",
                 {kJoin, kLoaded, kJoinFailed},
                 {"load", "reportJoin", "loaded", "joinChannel", "announce", "joinFailed", "dropChannel"},
                 Step::Idle, Step::Idle, false, 1},
        FlowCase{"joins_again_after_the_channel_failed",
                 {kJoin, kLoaded, kJoinFailed, kJoin, kLoaded, kJoined},
                 {"load", "reportJoin", "loaded", "joinChannel", "announce", "joinFailed", "dropChannel", "load",
                  "reportJoin", "loaded", "joinChannel", "announce", "joined"},
                 Step::Joined, Step::Joined, true, 2},
        FlowCase{"no_channel_to_make",
                 {kJoin, kLoaded, kNoChannel},
                 {"load", "reportJoin", "loaded", "joinChannel", "joinFailed"},
                 Step::JoinMessageChannel, Step::JoinMessageChannelComplete, true, 1},
        FlowCase{"leave_after_joining",
                 {kJoin, kLoaded, kJoined, kLeave, kLeft},
                 {"load", "reportJoin", "loaded", "joinChannel", "announce", "joined", "endAttempt", "prepareLeave:1",
                  "leaveChannel", "left"},
                 Step::LeaveMessageChannelComplete, Step::Idle, false, 2},
        FlowCase{"only_one_leave",
                 {kJoin, kLoaded, kJoined, kLeave, kForcedExit, kLeft, kLeave},
                 {"load", "reportJoin", "loaded", "joinChannel", "announce", "joined", "endAttempt", "prepareLeave:1",
                  "leaveChannel", "left"},
                 Step::LeaveMessageChannelComplete, Step::Idle, false, 2},
        // A leave during the load abandons the attempt: its late answer does nothing.
        FlowCase{"leave_while_loading",
                 {kJoin, kLeave, kLoaded, kLeft},
                 {"load", "reportJoin", "endAttempt", "prepareLeave:1", "leaveChannel", "left"},
                 Step::LeaveMessageChannelComplete, Step::Idle, false, 2},
        FlowCase{"network_back_while_loading_starts_again",
                 {kJoin, kNetworkBack},
                 {"load", "reportJoin", "endAttempt", "dropChannel", "load", "reportJoin"},
                 Step::LoadInfo, Step::LoadInfoComplete, false, 3},
        FlowCase{"network_back_while_joining_the_channel",
                 {kJoin, kLoaded, kNetworkBack, kLoaded, kJoined},
                 {"load", "reportJoin", "loaded", "joinChannel", "endAttempt", "dropChannel", "load", "reportJoin",
                  "loaded", "joinChannel", "announce", "joined"},
                 Step::Joined, Step::Joined, true, 3},
        FlowCase{"network_back_when_joined_does_nothing", {kJoin, kLoaded, kJoined, kNetworkBack},
                 {"load", "reportJoin", "loaded", "joinChannel", "announce", "joined"}, Step::Joined, Step::Joined, true, 1},
        FlowCase{"network_back_while_leaving_does_nothing", {kJoin, kLeave, kNetworkBack},
                 {"load", "reportJoin", "endAttempt", "prepareLeave:1", "leaveChannel"}, Step::LeaveMessageChannel,
                 Step::LeaveMessageChannelComplete, false, 2},
        FlowCase{"second_join_refused", {kJoin, kJoin}, {"load", "reportJoin", "refused"}, Step::LoadInfo,
                 Step::LoadInfoComplete, false, 1},
        FlowCase{"join_after_leaving_refused", {kJoin, kLeave, kLeft, kJoin},
                 {"load", "reportJoin", "endAttempt", "prepareLeave:1", "leaveChannel", "left", "refused"},
                 Step::LeaveMessageChannelComplete, Step::Idle, false, 2},
        FlowCase{"answers_out_of_step_do_nothing", {kLoaded, kJoined, kLeft, kNetworkBack}, {}, Step::Idle, Step::Idle,
                 false, 0},
        FlowCase{"forced_exit_carries_its_reason", {kJoin, kLoaded, kJoined, kForcedExit},
                 {"load", "reportJoin", "loaded", "joinChannel", "announce", "joined", "endAttempt", "prepareLeave:3",
                  "leaveChannel"},
                 Step::LeaveMessageChannel, Step::LeaveMessageChannelComplete, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Fixes the numbers behind the step names. Inserting or reordering an enumerator before one of
// these shifts its value and fails here, even though the table above, which compares by name,
// would still pass.
TEST(JoinFlow, StepsKeepTheirNumbers) {
    EXPECT_EQ(static_cast<std::uint64_t>(Step::LoadInfo), 1u);
    EXPECT_EQ(static_cast<std::uint64_t>(Step::JoinMessageChannelComplete), 4u);
    EXPECT_EQ(static_cast<std::uint64_t>(Step::Joined), 7u);
    EXPECT_EQ(static_cast<std::uint64_t>(Step::LeaveMessageChannelComplete), 9u);
    EXPECT_EQ(static_cast<std::uint64_t>(QVTLiveRoomStepResult::Failed), 2u);
}

}  // namespace
}  // namespace qvt
