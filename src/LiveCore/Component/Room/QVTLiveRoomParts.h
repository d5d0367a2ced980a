#pragma once

// The room's parts, for the room's own source files only.

#include "LiveCore/Component/Room/QVTLiveRoom.h"

#include <boost/json/fwd.hpp>

namespace qvt {

// Builds the room's objects by its module bits and wires them after each step.
class QVTLiveRoomAssembly {
public:
    // What every room owns from creation, and what it observes.
    static void build(QVTLiveRoom& room);
    // After the information loaded: reporting wired to the view models, whiteboard, streams or
    // playback, awards and mirror, device and media reports.
    static void afterInformation(QVTLiveRoom& room);
    // The control and chat channels and the message center; false when there is no channel to make.
    static bool makeChannels(QVTLiveRoom& room);
    // A control channel to `url` that connects at once and waits there for the join (replacing one
    // to another address); dropped with the attempt. Until a chat answer of this attempt `confirmed`
    // the address, it opens only the transport (TCP and WebSocket): nothing of the class goes to a
    // server the answer has not named.
    static void openChannelAhead(QVTLiveRoom& room, const std::string& url, bool confirmed);
    static void dropChannelAhead(QVTLiveRoom& room);
    // The channel ahead to the control server an earlier chat answer for this class (or, failing
    // that, for any class of this service host) named, if any: its transport only.
    static void openKnownChannelAhead(QVTLiveRoom& room);
    // The report view model, made with the first class answer; later answers refresh its address.
    static void setupDataReport(QVTLiveRoom& room);
    static void applyReportAddress(QVTLiveRoom& room);
    static void uploadLogs(QVTLiveRoom& room);
    // The stream service as the class configuration names it (the large-class one in large classes).
    static std::uint64_t serviceType(const QVTLiveRoom& room);

private:
    static void subscribeChannelEvents(QVTLiveRoom& room);
    static void setupMessageCenter(QVTLiveRoom& room);
    static void handleJoinMessage(QVTLiveRoom& room, const QVTLRJoinMessage& message);
    static void handleDoodleModule(QVTLiveRoom& room);
    static void createLiveStreamModule(QVTLiveRoom& room);
    static void onMediaSideInfo(QVTLiveRoom& room, const std::string& data, const std::string& stream);
    static void reportDeviceAndMediaInfo(QVTLiveRoom& room);
};

// Carries out the join flow's effects and feeds it the room's events.
class QVTLiveRoomSteps {
public:
    // Feeds one event; events raised while effects run are fed after them, in order.
    static void feed(QVTLiveRoom& room, QVTLiveRoomJoinEvent event);
    static void leave(QVTLiveRoom& room, std::uint64_t reason);
    static void networkReachabilityChanged(QVTLiveRoom& room, std::int64_t oldValue, std::int64_t newValue);
    static void report(QVTLiveRoom& room, QVTDataReportKeyEvent event, bool cacheWhenNoReport = false);
    // Whether an answer made for `attempt` may still act on the room.
    static bool isCurrent(const QVTLiveRoom& room, std::uint64_t attempt) { return room.flow_.attempt() == attempt; }

private:
    static void perform(QVTLiveRoom& room, const QVTLiveRoomJoinEffect& effect);
    static void endAttempt(QVTLiveRoom& room);
    static void dropChannel(QVTLiveRoom& room);
    static void loadInformation(QVTLiveRoom& room);
    static void joinChannel(QVTLiveRoom& room);
    static void announceJoin(QVTLiveRoom& room);
    static void completeChannelJoin(QVTLiveRoom& room, bool ok);
    static void prepareLeave(QVTLiveRoom& room, std::uint64_t reason);
    static void leaveChannel(QVTLiveRoom& room);
    static void left(QVTLiveRoom& room);
    static void tellJoined(QVTLiveRoom& room, const std::optional<QVTError>& error);
    static void startNetDelayReport(QVTLiveRoom& room);
};

}  // namespace qvt
