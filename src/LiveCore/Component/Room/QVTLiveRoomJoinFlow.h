#pragma once

// The room's join and leave steps as a state machine: events go in, effects come out. It runs no
// request and touches no channel; the room carries out the effects and feeds back what happened.

#include <cstdint>
#include <vector>

namespace qvt {

// nextState is the step to run, state the one that ran last.
enum class QVTLiveRoomStep : std::uint64_t {
    Idle = 0,
    LoadInfo = 1,
    LoadInfoComplete = 2,
    JoinMessageChannel = 3,
    JoinMessageChannelComplete = 4,
    Joined = 7,
    LeaveMessageChannel = 8,
    LeaveMessageChannelComplete = 9,
};

// What a step answers: go on at once, wait for an asynchronous answer, or stop on failure.
enum class QVTLiveRoomStepResult : std::uint64_t {
    Continue = 0,
    Wait = 1,
    Failed = 2,
};

// Leave reasons handed to roomWillLeave.
enum QVTLiveRoomLeaveReason : std::uint64_t {
    QVTLiveRoomLeaveReasonUser = 1,
    QVTLiveRoomLeaveReasonLoginOtherDevice = 3,
};

struct QVTLiveRoomJoinEvent {
    enum class Kind {
        JoinAsked,
        InformationLoaded,
        InformationFailed,
        // The control channel could not be made (no address, or the factory made none).
        ChannelUnavailable,
        ChannelJoined,
        ChannelJoinFailed,
        LeaveAsked,  // `reason` is a QVTLiveRoomLeaveReason
        ChannelLeft,
        // The network came back after being unreachable.
        NetworkBack,
    };
    Kind kind;
    std::uint64_t reason = 0;
};

struct QVTLiveRoomJoinEffect {
    enum class Kind {
        // join() refused: already in the room, not idle, or leaving.
        Refused,
        // Ends the running attempt: its subscriptions, requests and timer.
        EndAttempt,
        // Drops the abandoned attempt's control channel.
        DropChannel,
        // Step 1: room status 1, the three information requests, loading (1,1).
        LoadInformation,
        // The join key event (after step 1 started).
        ReportJoin,
        // Step 2 failed: loading (1,2), roomDidJoin with the error.
        LoadFailed,
        // Step 2 succeeded: loading (1,0).
        LoadCompleted,
        // Step 3: loading (2,1), the control channel is made and asked to join.
        JoinChannel,
        // Step 4, either way: "group_join" and "join" go out.
        AnnounceJoin,
        // Step 4 outcome (`success`): loading, status, roomDidJoin; a success starts the delay report.
        ChannelJoinCompleted,
        // The leave set-up (`reason`): status 5, roomWillLeave.
        PrepareLeave,
        // Step 8: the leave message and the channel's leave.
        LeaveChannel,
        // Step 9: roomDidLeave, the room is done.
        Left,
    };
    Kind kind;
    std::uint64_t reason = 0;
    bool success = false;

    friend bool operator==(const QVTLiveRoomJoinEffect&, const QVTLiveRoomJoinEffect&) = default;
};

class QVTLiveRoomJoinFlow {
public:
    using Effects = std::vector<QVTLiveRoomJoinEffect>;

    // What the machine does with an event; an event that does not fit the current step gives nothing.
    Effects handle(const QVTLiveRoomJoinEvent& event);

    QVTLiveRoomStep state() const { return state_; }
    QVTLiveRoomStep nextState() const { return nextState_; }
    // Set by step 4 whatever its outcome, cleared by step 9 and by a restarted join.
    bool inRoom() const { return inRoom_; }
    bool leaving() const { return leaving_; }
    bool joined() const { return inRoom_ && state_ == QVTLiveRoomStep::Joined; }
    // Each attempt has its number; an answer for another number is stale.
    std::uint64_t attempt() const { return attempt_; }
    // Whether the steps 1 to 4 are under way.
    bool joining() const;

private:
    void join(Effects& out);

    QVTLiveRoomStep state_ = QVTLiveRoomStep::Idle;
    QVTLiveRoomStep nextState_ = QVTLiveRoomStep::Idle;
    bool inRoom_ = false;
    bool leaving_ = false;
    std::uint64_t attempt_ = 0;
};

}  // namespace qvt
