/*
 * Feeds the recorded items of an ended class into the message handling inherited from
 * QVTMessageCenter, and works out where recorded audio and video documents stand at a given log
 * time. dispatchAction routes an item by its dynamic type: messages and a synthesized teacher
 * leave go to handleStreamTypeMessage, awards to handleAwardTypeMessage, whiteboard bytes straight
 * to a subject. replayMessage and seekToTime share progress_, which grows until a backward seek
 * lowers it and voids the replayed state. The document filter at the end keeps a list of its own:
 * filter writes it and seekMessagesForTime turns it back into messages.
 */
#include "LiveCore/ViewModel/Playback/QVTActionPlaybackMessageCenter.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include "Base/Core/StringUtils.h"
#include "Base/JSON/JSONText.h"
#include "Base/JSON/Record.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/MessageCenter/QVTFilterMsgModel.h"
#include "LiveCore/Model/DocumentMessages.h"

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cmath>

namespace qvt {

namespace {

constexpr std::uint64_t kForcedExitMessageType = 6;
constexpr std::int32_t kAwardControlType = 2;

// Absent text, text that does not parse and JSON that is not an object all give nullopt, so
// callers drop an item with a single test.
std::optional<boost::json::object> parseObject(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto value = parseJSONText(*text);
    if (!value || !value->is_object()) return std::nullopt;
    return std::move(value->as_object());
}

}  // namespace

std::shared_ptr<QVTActionPlaybackMessageCenter> QVTActionPlaybackMessageCenter::initWithMessageChannel(
    const std::shared_ptr<QVTMessageChannel>& channel,
    const std::shared_ptr<QVTMessageChannelDelegateProxyBase>& delegateProxy, QVTRoomInfo roomInfo, QVTUser user,
    const QVTLiveServices& services) {
    auto center = std::make_shared<QVTActionPlaybackMessageCenter>(Token{}, channel, delegateProxy,
                                                                   std::move(roomInfo), std::move(user), services);
    // This has to wait until make_shared has returned: subscribeChannel captures weak_from_this(),
    // which is still empty while the constructor runs, and its lock would then fail for each
    // message.
    center->subscribeChannel();
    return center;
}

QVTActionPlaybackMessageCenter::QVTActionPlaybackMessageCenter(
    Token, const std::shared_ptr<QVTMessageChannel>& channel,
    const std::shared_ptr<QVTMessageChannelDelegateProxyBase>& delegateProxy, QVTRoomInfo roomInfo, QVTUser user,
    const QVTLiveServices& services)
    : QVTMessageCenter(std::move(roomInfo), std::move(user), services), channel_(channel), channelDelegate_(delegateProxy) {
    // Without a proxy the signal member stays as default-constructed, and hasChannelSignal_ keeps
    // subscribeChannel from using it.
    if (delegateProxy) {
        receivedMessageSignal_ = delegateProxy->signalFor<&QVTMessageChannelDelegate::received>();
        hasChannelSignal_ = true;
    }
}

QVTActionPlaybackMessageCenter::~QVTActionPlaybackMessageCenter() {
    doodleDataSubject_.sendCompleted();
    playbackResetStatusSubject_.sendCompleted();
}

void QVTActionPlaybackMessageCenter::subscribeChannel() {
    if (!hasChannelSignal_) return;
    // The callback holds the center weakly, so the subscription does not keep it alive; a message
    // that comes after its end is dropped at the lock.
    receivedMessageSignal_.subscribeNext(
        [weak = weak_from_this()](const std::tuple<std::uint64_t, QVTMessageChannelPayload>& call) {
            auto self = weak.lock();
            // Logged in elsewhere still ends a replay; live stream messages do not mix into it.
            if (self && std::get<0>(call) == kForcedExitMessageType) self->forceExitSubject().sendNext(Unit{});
        });
}

// The casts are tried in order and the first match wins; an item that matches none of the four
// falls through without effect.
void QVTActionPlaybackMessageCenter::dispatchAction(const QVTPlaybackActionItem& item) {
    QVT_ASSERT_MAIN_QUEUE();
    if (const auto* message = dynamic_cast<const QVTMessageActionItem*>(&item)) {
        dispatchMessageAction(*message);
    } else if (const auto* scribble = dynamic_cast<const QVTScribbleActionItem*>(&item)) {
        doodleDataSubject_.sendNext(scribble->scribbleData);
    } else if (const auto* control = dynamic_cast<const QVTControlActionItem*>(&item)) {
        dispatchControlAction(*control);
    } else if (const auto* exit = dynamic_cast<const QVTExitActionItem*>(&item)) {
        dispatchExitClassAction(*exit);
    }
}

// An item with no target at all is dropped, while an empty target means everyone. For the user
// "u1": a missing userID is skipped, "" and "u1" are replayed, "u2" is skipped.
void QVTActionPlaybackMessageCenter::dispatchMessageAction(const QVTMessageActionItem& item) {
    QVT_LOG_DEBUG(coreLog(), "dispatchMessageAction, message:{}, target:{}", item.message.value_or(""),
                  item.userID.value_or(""));
    // Messages recorded for other students are not ours to replay.
    if (!item.userID || (!item.userID->empty() && *item.userID != user().uid())) return;
    handleStreamTypeMessage(item.message.value_or(std::string()), std::nullopt);
}

// The type must be the award type, the message must parse to an object, and that object must read
// as an award record. An item that misses one of these is dropped without an error.
void QVTActionPlaybackMessageCenter::dispatchControlAction(const QVTControlActionItem& item) {
    QVT_LOG_DEBUG(coreLog(), "dispatchControlAction, type:{}, message:{}", item.type, item.message.value_or(""));
    if (item.type != kAwardControlType) return;
    auto json = parseObject(item.message);
    if (!json) return;
    auto award = readRecord<QVTMCAwardMessage>(*json);
    if (award) handleAwardTypeMessage(*award);
}

void QVTActionPlaybackMessageCenter::dispatchExitClassAction(const QVTExitActionItem&) {
    // A recorded exit is the teacher leaving: the same leave a live class would carry.
    const auto& room = info();
    const auto& teacher = room.teacher();
    // The item itself is not read; the message is built from the room information alone. Without a
    // teacher there, actorId and actorName are empty strings rather than missing, so the object
    // has the same eight fields in both cases.
    boost::json::object leave{{"api", "leave"},
                              {"actorId", teacher ? teacher->uid() : std::string()},
                              {"actorName", teacher ? teacher->name() : std::string()},
                              {"actorType", "teacher"},
                              {"appId", room.innerInstId()},
                              {"roomId", room.roomID()},
                              {"streamService", ""},
                              {"version", 1}};
    QVT_LOG_INFO(coreLog(), "dispatchExitClassAction, message:{}", boost::json::serialize(leave));
    handleStreamTypeMessage(leave, std::nullopt);
}

void QVTActionPlaybackMessageCenter::resetPlaybackStatus() {
    QVT_ASSERT_MAIN_QUEUE();
    // The log comes again from its first item; the indexes it already passed must pass again.
    if (messageFilter()) messageFilter()->clearAll();
    // Fired last, so a subscriber that starts replaying from within its callback already meets an
    // empty filter. In the other order, clearAll would wipe the indexes noted during that
    // callback.
    playbackResetStatusSubject_.sendNext(Unit{});
}

void QVTActionPlaybackMessageCenter::sendRequestDocSyncMessage(const QVTLRRequestDocumentSyncMessage& message,
                                                               const std::string&, QVTMessageChannelCallback) {
    QVT_ASSERT_MAIN_QUEUE();
    // The recipient and the callback are unused, so the callback is not called from here; the
    // answer has to come by way of the delegate. When the delegate is gone the request is dropped.
    if (auto d = delegate_.lock()) d->actionPlaybackMessageCenterRequestAVDocSyncWithDocID(*this, message.docID);
}

void QVTActionPlaybackMessageCenter::replayMessage(std::string_view message, double time) {
    QVT_ASSERT_MAIN_QUEUE();
    // Progress keeps the furthest time seen: 12.0 followed by 11.5 leaves 12.0, and a seek to 11.8
    // then counts as going back. It is raised before the message is published, so a subscriber
    // that reads progress() sees the new value.
    progress_ = std::max(progress_, time);
    handleStreamTypeMessage(message, std::nullopt);
}

void QVTActionPlaybackMessageCenter::replayMessage(const boost::json::object& message, double time) {
    QVT_ASSERT_MAIN_QUEUE();
    progress_ = std::max(progress_, time);
    handleStreamTypeMessage(message, std::nullopt);
}

void QVTActionPlaybackMessageCenter::seekToTime(double time) {
    QVT_ASSERT_MAIN_QUEUE();
    // The negated test also catches a NaN time, which fails the next comparison too and so changes
    // nothing. With progress_ at 30, a seek to 45 just raises it, 30 does nothing, and 10 passes
    // on to the reset below.
    if (!(time < progress_)) {
        if (time > progress_) progress_ = time;
        return;
    }
    // Lowered before the reset, so subscribers to the reset subject already read the new time. A
    // negative target becomes 0.
    progress_ = std::max(0.0, time);
    QVT_LOG_INFO(coreLog(), "playback sought back to {}", progress_);
    resetPlaybackStatus();
}

// ---- AV documents ----

void QVTPlaybackAVDocumentMessageFilter::filter(const QVTMessageActionItem& item) {
    auto json = parseObject(item.message);
    if (!json) return;
    const auto* api = json->if_contains("api");
    if (!api || !api->is_string() || api->as_string() != "onlineDoc") return;
    const auto* commandValue = json->if_contains("command");
    if (!commandValue || !commandValue->is_object()) return;
    const auto& command = commandValue->as_object();
    const auto* cmd = command.if_contains("cmd");
    if (!cmd || !cmd->is_string() || cmd->as_string() != "updateAVDocControl") return;
    const auto* docID = command.if_contains("docID");
    if (!docID) return;

    auto it = std::find_if(documentsStatus_.begin(), documentsStatus_.end(),
                           [&](const Entry& e) { return e.docID == *docID; });
    // The target user is taken when a document is first named; later commands for the same
    // document keep it.
    if (it == documentsStatus_.end()) {
        documentsStatus_.push_back({*docID, {}});
        // push_back may move the vector's storage, so the iterator is taken afresh.
        it = std::prev(documentsStatus_.end());
        it->status.targetUser = item.userID.value_or("");
    }
    auto& status = it->status;
    const auto* playState = command.if_contains("playState");
    // A missing playState, one that is not a number and a number other than 1 all count as not
    // playing. Comparing as double lets 1 and 1.0 both match.
    const bool playing = playState && playState->is_number() && playState->to_number<double>() == 1;
    if (playing) {
        // Fractions of a second are kept: the media is put back where it really was.
        double position = 0;
        if (const auto* p = command.if_contains("position"); p && p->is_number()) position = p->to_number<double>();
        status.playing = true;
        // A negative or non-finite position counts as the start of the media, which keeps the sum
        // in seekMessagesForTime finite.
        status.playStartPosition = std::isfinite(position) ? std::max(0.0, position) : 0.0;
        status.playStartTime = item.timestamp;
    } else {
        // The entry stays in the list when its document stops, so it keeps its place and target
        // user and still adds to count().
        status.playing = false;
        status.playStartPosition = 0;
        status.playStartTime = 0;
    }
}

std::vector<QVTMessageActionItem> QVTPlaybackAVDocumentMessageFilter::seekMessagesForTime(
    std::int64_t time, const std::string& docID) const {
    std::vector<QVTMessageActionItem> out;
    const bool all = qvt_isBlankString(docID);
    for (const auto& entry : documentsStatus_) {
        // A document whose ID came as a number matches no text here, so it is returned just when
        // docID is blank.
        if (!all && !(entry.docID.is_string() && entry.docID.as_string() == docID)) continue;
        if (!entry.status.playing) continue;
        // Signed: a time before the start (a seek back into the same document) puts it at its start.
        const double elapsed = std::max<std::int64_t>(0, time - entry.status.playStartTime) / 1000.0;
        // A document started at 12.5 s of its media at log time 40000 gets position 12.5 + 3.5 =
        // 16.0 for time 43500. For time 30000 the elapsed part is 0 and the position stays 12.5.
        boost::json::object command{{"requestID", 0},       {"needAck", 0},
                                    {"cmd", "updateAVDocControl"}, {"docID", entry.docID},
                                    {"playState", 1},       {"position", entry.status.playStartPosition + elapsed}};
        boost::json::object message{{"api", "onlineDoc"}, {"command", std::move(command)}, {"version", "1.0"}};
        // The text and the target user are filled in afterwards because dispatchMessageAction
        // reads those two.
        QVTMessageActionItem item{std::string_view{}};
        item.message = boost::json::serialize(message);
        item.userID = entry.status.targetUser;
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace qvt
