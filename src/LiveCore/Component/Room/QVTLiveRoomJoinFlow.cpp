/*
 * Turns each room event into an ordered list of effects and moves the step fields along the way.
 * Answers are checked against the expected step first, so one that comes after a leave has begun
 * changes nothing. A join runs from loading to the channel's answer; a leave or a returning
 * network abandons it by raising the attempt number, which marks older answers as stale. The list
 * is returned only once the fields are final, so whoever carries it out sees the end state
 * throughout.
 */
#include "LiveCore/Component/Room/QVTLiveRoomJoinFlow.h"

namespace qvt {

namespace {
using Step = QVTLiveRoomStep;
using Event = QVTLiveRoomJoinEvent::Kind;
using Effect = QVTLiveRoomJoinEffect::Kind;
}  // namespace

// Tests the step to run next, 2 to 4, rather than the last one run. It stays true after
// ChannelUnavailable, since nextState_ is still 4 there, so a returning network can retry that
// join.
bool QVTLiveRoomJoinFlow::joining() const {
    return nextState_ >= Step::LoadInfo && nextState_ <= Step::JoinMessageChannelComplete;
}

void QVTLiveRoomJoinFlow::join(Effects& out) {
    // leaving_ is set by a leave and not reset in this class, so a room that was left refuses
    // further joins.
    if (inRoom_ || state_ != Step::Idle || leaving_) {
        out.push_back({Effect::Refused});
        return;
    }
    ++attempt_;
    state_ = Step::LoadInfo;
    nextState_ = Step::LoadInfoComplete;
    out.push_back({Effect::LoadInformation});
    out.push_back({Effect::ReportJoin});
}

QVTLiveRoomJoinFlow::Effects QVTLiveRoomJoinFlow::handle(const QVTLiveRoomJoinEvent& event) {
    Effects out;
    switch (event.kind) {
        case Event::JoinAsked:
            join(out);
            break;
        case Event::InformationLoaded:
            if (nextState_ != Step::LoadInfoComplete) break;
            state_ = Step::LoadInfoComplete;
            out.push_back({Effect::LoadCompleted});
            state_ = Step::JoinMessageChannel;
            nextState_ = Step::JoinMessageChannelComplete;
            out.push_back({Effect::JoinChannel});
            break;
        case Event::InformationFailed:
            if (nextState_ != Step::LoadInfoComplete) break;
            state_ = Step::LoadInfoComplete;
            // With nextState_ at Idle, joining() is false and a returning network starts nothing;
            // state_ stays at step 2, so join() is refused too.
            nextState_ = Step::Idle;
            out.push_back({Effect::LoadFailed});
            break;
        case Event::ChannelUnavailable:
            // Step 3 stops there; the room counts as entered, so only a leave follows.
            if (state_ != Step::JoinMessageChannel || nextState_ != Step::JoinMessageChannelComplete) break;
            inRoom_ = true;
            out.push_back({Effect::ChannelJoinCompleted, 0, false});
            break;
        case Event::ChannelJoined:
        case Event::ChannelJoinFailed: {
            if (state_ != Step::JoinMessageChannel || nextState_ != Step::JoinMessageChannelComplete) break;
            const bool ok = event.kind == Event::ChannelJoined;
            state_ = Step::JoinMessageChannelComplete;
            out.push_back({Effect::AnnounceJoin});
            state_ = nextState_ = ok ? Step::Joined : Step::Idle;
            // A refused channel leaves the room as before the join: it may be joined again, with a
            // new channel.
            inRoom_ = ok;
            out.push_back({Effect::ChannelJoinCompleted, 0, ok});
            if (!ok) out.push_back({Effect::DropChannel});
            break;
        }
        case Event::LeaveAsked:
            // One leave per room: a second one (or a forced exit during a leave) would repeat every callback.
            if (leaving_ || state_ == Step::LeaveMessageChannelComplete) break;
            leaving_ = true;
            ++attempt_;
            out.push_back({Effect::EndAttempt});
            out.push_back({Effect::PrepareLeave, event.reason});
            state_ = Step::LeaveMessageChannel;
            nextState_ = Step::LeaveMessageChannelComplete;
            out.push_back({Effect::LeaveChannel});
            break;
        case Event::ChannelLeft:
            if (nextState_ != Step::LeaveMessageChannelComplete) break;
            state_ = Step::LeaveMessageChannelComplete;
            nextState_ = Step::Idle;
            inRoom_ = false;
            out.push_back({Effect::Left});
            break;
        case Event::NetworkBack:
            // Only a join under way starts again; a joined room has its channel's own reconnection.
            if (leaving_ || !joining()) break;
            ++attempt_;
            out.push_back({Effect::EndAttempt});
            out.push_back({Effect::DropChannel});
            // Cleared together with the step fields before join(), which would otherwise refuse.
            // join() raises the number once more, so attempt 3 becomes 5 here.
            inRoom_ = false;
            state_ = nextState_ = Step::Idle;
            join(out);
            break;
    }
    return out;
}

}  // namespace qvt
