/*
 * Runs one replay as a chain of callbacks: start() creates the room and joins it, and playback
 * begins once both the join and the recording's readiness have been reported, in either order.
 * Replayed messages pass from the room's subjects through small describing lambdas into event(),
 * which drops repeats and prints the rest. A class recorded as one video takes another path: the
 * view model only delivers an address and an AVPlayer plays it. An ending that has a room to leave
 * goes through leaveWith() and waits for roomDidLeave(); finish() then keeps the first exit code
 * and stops the main queue. The owner calls tearDown() after that.
 */
#include "DemoReplay.h"

#include "Base/HTTP/HTTPTypes.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/Model/DocumentMessages.h"
#include "LiveCore/Model/UserStateMessages.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackTimelineChoice.h"
#include "Platform/Runtime/MainQueue.h"

#include <cmath>
#include <cstdio>
#include <fstream>

namespace qvt::demo {

// The result's teacherId is set only when the class file is written here, and the caller must then
// use it in place of its own. An id such as "t57" fails the digit test and becomes 9001, while
// "57" is kept.
DemoReplayService demoReplayService(const std::filesystem::path& root, bool classFileGiven, const std::string& teacherId) {
    DemoReplayService s;
    const auto recordings = root / "recordings";
    // With an error_code a failure does not throw, and a folder that already exists is no error.
    std::error_code ec;
    std::filesystem::create_directories(recordings, ec);
    s.env.emplace_back("QVT_CLASSROOM_RECORDINGS", recordings.string());
    s.env.emplace_back("QVT_CLASSROOM_MEDIA", "1");
    if (classFileGiven) return s;
    // The empty id needs its own test, because a search in it finds no wrong character either.
    // Digits also need no escaping in the JSON below.
    const bool numeric = !teacherId.empty() && teacherId.find_first_not_of("0123456789") == std::string::npos;
    const std::string id = numeric ? teacherId : "9001";
    const auto file = root / "replay-class.json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before its path is handed on.
    std::ofstream(file) << R"({"teacher": {"id": ")" << id << R"(", "name": "Teacher Lin"}})" << '\n';
    s.env.emplace_back("QVT_CLASSROOM_CLASS", file.string());
    s.teacherId = id;
    return s;
}

// The constructor is private, which rules out make_shared. The object must be owned by a
// shared_ptr, since start() and other methods call shared_from_this().
std::shared_ptr<DemoReplay> DemoReplay::make(DemoClass demoClass, double speed, DemoHost::Printer printer,
                                             bool recordedVideo) {
    return std::shared_ptr<DemoReplay>(new DemoReplay(std::move(demoClass), speed, std::move(printer), recordedVideo));
}

// A speed of zero, below zero or NaN fails the comparison and becomes 1.0.
DemoReplay::DemoReplay(DemoClass demoClass, double speed, DemoHost::Printer printer, bool recordedVideo)
    : class_(std::move(demoClass)),
      speed_(speed > 0 ? speed : 1.0),
      print_(std::move(printer)),
      recordedVideo_(recordedVideo) {
    // This refers into the member replaced below; the new info is completely built from it before
    // the assignment takes place. Clearing the live stream bit leaves the other modules on, so
    // document, doodle and live stream become document and doodle.
    const auto& i = class_.info;
    // The same class, now ended: the room replays it instead of joining it live.
    class_.info = QVTRoomInfo::initWithRoomID(i.roomID(), i.appID(), i.roomName(), i.teacher(), i.roomType(),
                                              QVTClassStatusEnded, i.module() & ~QVTRoomModuleLiveStream);
    class_.info.setPlaybackType(recordedVideo ? 0 : 1);
}

// The callbacks hold weak pointers, so a waiting timer or room creation does not keep the replay
// alive. The time-out is armed first and therefore covers creating and joining the room as well.
void DemoReplay::start() {
    std::weak_ptr<DemoReplay> weak = shared_from_this();
    timeout_ = dispatchAfter(class_.timeout, [weak] {
        if (auto self = weak.lock()) self->leaveWith(kDemoExitTimedOut, "replay: timed out");
    });
    print_("replay: joining the ended class " + class_.info.roomID() + " at speed " + std::to_string(speed_));
    QVTLiveRoom::createRoomWithInfo(class_.info, class_.user, [weak](std::shared_ptr<QVTLiveRoom> room, std::optional<QVTError> error) {
        auto self = weak.lock();
        if (!self) return;
        // Without a room there is nothing to leave, so this ends through finish() directly, as a
        // refused join does.
        if (!room) {
            self->print_("replay: room not created: " + (error ? error->localizedDescription() : std::string("no reason given")));
            return self->finish(kDemoExitReplayFailed);
        }
        // The order matters: preparePlayback() reads room_, and the delegates and the timeline
        // must be in place before join() can lead to callbacks.
        self->room_ = room;
        room->setDelegate(self);
        self->preparePlayback();
        if (!room->join()) {
            self->print_("replay: join refused");
            self->finish(kDemoExitReplayFailed);
        }
    });
}

void DemoReplay::roomDidJoin(const std::optional<QVTError>& error) {
    if (error) {
        print_("replay: join failed: " + error->localizedDescription());
        return finish(kDemoExitReplayFailed);
    }
    // The join itself succeeded here, so the room has to be left again, unlike after a join error.
    if (!room_->isPlayback() || !room_->playbackVM()) {
        return leaveWith(kDemoExitReplayFailed, "replay: the room did not open as a replay");
    }
    print_("replay: joined " + class_.info.roomID());
    joined_ = true;
    // Subscribing comes before playing, so that the earliest replayed messages already find their
    // subscribers.
    watchCenter();
    playWhenJoined();
}

// The recording plays once it is ready and the room's subjects are watched.
void DemoReplay::playWhenJoined() {
    // Both the join and the ready status call this, and the later of the two gets through. If the
    // recording is ready first, joined_ is still false and the call returns; roomDidJoin() then
    // starts it. playing_ keeps a repeated ready status from starting it again.
    if (!ready_ || !joined_ || playing_) return;
    playing_ = true;
    print_("replay: play");
    // After the status call has returned: the view model is still assigning it.
    std::weak_ptr<DemoReplay> weak = shared_from_this();
    dispatchMain([weak] {
        // The room is looked up again because tearDown() may have released it since this was
        // posted.
        if (auto self = weak.lock(); self && self->room_ && self->room_->playbackVM()) self->room_->playbackVM()->play();
    });
}

// Before the join: the room starts the replay's poll once its information has loaded.
void DemoReplay::preparePlayback() {
    const auto& vm = room_->playbackVM();
    // Not an error yet: roomDidJoin() checks for the view model again and ends the replay if there
    // is none.
    if (!vm) return;
    vm->setDelegate(std::static_pointer_cast<QVTPlaybackVMDelegate>(shared_from_this()));
    // Only the timeline factory is exchanged, to run at speed_; the other services are handed back
    // as they came.
    auto services = vm->playbackServices();
    services.timelineFactory = qvtPlaybackTimelineFactory(services.timelineServices(), speed_);
    vm->setPlaybackServices(std::move(services));
}

// The time rounded to milliseconds is the key for spotting repeats. The same line at 12.3401 and
// 12.3404 s falls on "12.340" and prints once; at 12.341 s it prints again. Different lines at one
// moment all print. Without a view model the time is 0.
void DemoReplay::event(const std::string& line) {
    char at[32];
    const auto vm = room_ ? room_->playbackVM() : nullptr;
    const double seconds = vm ? vm->currentTime() : 0.0;
    std::snprintf(at, sizeof at, "%.3f", seconds);
    // The recording may hold one event twice (the teacher's message and its echo): one line at one moment.
    if (moment_ != at) {
        moment_ = at;
        saidAtMoment_.clear();
    }
    if (!saidAtMoment_.insert(line).second) return;
    print_("replay at " + std::string(at) + " s: " + line);
}

// The replayed messages, as the room's subjects publish them.
void DemoReplay::watchCenter() {
    // Dropping earlier subscriptions keeps a second call from printing each event twice.
    bag_.clear();
    auto center = room_->messageCenter();
    if (!center) return;
    std::weak_ptr<DemoReplay> weak = shared_from_this();
    // Turns a describing function into a subscriber for whatever message type it takes. The
    // function returns the line to print, or nullopt to stay silent, and is not called once the
    // replay is gone.
    auto on = [weak](auto&& describe) {
        return [weak, describe](const auto& message) {
            auto self = weak.lock();
            if (!self) return;
            if (auto line = describe(*self, message)) self->event(*line);
        };
    };
    using Line = std::optional<std::string>;
    // Copied into the lambdas for authorize, hand and answer messages, which stay silent when the
    // message concerns another user.
    const std::string me = class_.user.uid();
    auto& c = *center;
    bag_ += c.classStateSubject().subscribeNext(on([](DemoReplay&, const QVTLRClassMessage& m) -> Line { return "class: " + m.cmdType; }));
    bag_ += c.openDocSubject().subscribeNext(on([](DemoReplay& r, const QVTLROpenDocMessage& m) -> Line {
        // Forgetting the page lets the first page after a reopening print, even if it is the one
        // shown before.
        r.pages_.erase(m.docID);
        return openDocLine(m.docID, m.docName, m.docType);
    }));
    // As in the live class: a page once per turn, not again for the room's re-sync of it.
    bag_ += c.goToDocPageSubject().subscribeNext(on([](DemoReplay& r, const QVTLRGotoPageMessage& m) -> Line {
        // Page and step count together: after page 2 step 1, another 2/1 is silent and 2/2 prints.
        const auto shown = std::make_pair(m.pageIndex, m.stepIndex);
        if (auto it = r.pages_.find(m.docID); it != r.pages_.end() && it->second == shown) return std::nullopt;
        r.pages_[m.docID] = shown;
        return pageLine(m.docID, m.pageIndex, m.stepIndex);
    }));
    bag_ += c.scrollPageSubject().subscribeNext(on([](DemoReplay&, const QVTLRScrollPageMessage&) -> Line { return "document: scroll"; }));
    bag_ += c.removeDocSubject().subscribeNext(on([](DemoReplay& r, const QVTLRRemoveDocMessage& m) -> Line {
        r.pages_.erase(m.docID);
        return "document: remove";
    }));
    bag_ += c.authorizeSubject().subscribeNext(on([me](DemoReplay&, const QVTLRAuthorizeMessage& m) -> Line {
        if (m.userId != me) return std::nullopt;
        return std::string("authorize: ") + (m.authorize ? "granted" : "withdrawn");
    }));
    bag_ += c.handupStateSubject().subscribeNext(on([me](DemoReplay&, const QVTLRHandupStateMessage& m) -> Line {
        if (m.userId != me) return std::nullopt;
        return std::string(m.handup ? "hand: up" : "hand: lowered by the teacher");
    }));
    bag_ += c.answerStateSubject().subscribeNext(on([me](DemoReplay&, const QVTLRAnswerStateMessage& m) -> Line {
        if (m.userId != me) return std::nullopt;
        return std::string("answer state: ") + (m.answerState ? "on" : "off");
    }));
    bag_ += c.awardSubject().subscribeNext(on([](DemoReplay&, const QVTMCAwardMessage& m) -> Line {
        return "award: " + std::to_string(m.items.size()) + " item(s) for class " + m.classID;
    }));
    bag_ += c.onlineTestSubject().subscribeNext(on([](DemoReplay&, const QVTLROnlineTestMessage& m) -> Line {
        return "quiz: " + (m.command ? m.command->cmd : std::string("?"));
    }));
    bag_ += c.classInRedPacketSubject().subscribeNext(on([](DemoReplay&, const QVTRedPacketMessage& m) -> Line { return redPacketLine(m); }));
    bag_ += c.commonRedEnvelopeSubject().subscribeNext(
        on([](DemoReplay&, const QVTCommonRedEnvelopeStartMessage&) -> Line { return "red envelope"; }));
    bag_ += c.muteAudioSubject().subscribeNext(on([](DemoReplay&, const QVTLRMuteAudioMessage&) -> Line { return "mute: audio"; }));
    bag_ += c.muteVideoSubject().subscribeNext(on([](DemoReplay&, const QVTLRMuteVideoMessage&) -> Line { return "mute: video"; }));
    bag_ += c.leaveSubject().subscribeNext(on([](DemoReplay&, const QVTLRLeaveMessage& m) -> Line { return "message leave: " + m.actorId; }));
    bag_ += c.unhandledMessageSubject().subscribeNext(on([](DemoReplay&, const boost::json::object& m) -> Line {
        // if_contains gives null for a missing key; that and a value that is no string both print
        // as "?".
        const auto* api = m.if_contains("api");
        return "message (not modelled): " + (api && api->is_string() ? std::string(api->get_string()) : "?");
    }));
}

// Only the action log sets ready_ and so leads to play() on the view model. The recorded video
// must be tested before the plain ready case, which would otherwise start the view model too.
void DemoReplay::playbackVMOnUpdatePlaybackStatus(QVTPlaybackVM& vm, std::uint64_t status) {
    if (status == QVTPlaybackStatusFetching) {
        print_("replay: waiting for the recording");
    } else if (status == QVTPlaybackStatusReady && recordedVideo_) {
        print_("replay: ready, the recorded video");
    } else if (status == QVTPlaybackStatusReady) {
        const auto& model = vm.manager()->model();
        print_("replay: ready, " + std::to_string(model.actionLogModels.size()) + " log file(s), " +
               std::to_string(model.baselineUserVideoModel().size()) + " teacher recording(s), " +
               std::to_string(vm.totalTime()) + " s");
        ready_ = true;
        playWhenJoined();
    } else if (status == QVTPlaybackStatusFailed) {
        leaveWith(kDemoExitReplayFailed, "replay: the recording could not be fetched");
    }
}

void DemoReplay::playbackVMPlayEnded(QVTPlaybackVM& vm) {
    // Playing to the end is the good outcome, so it shares the exit code of a class that ended.
    leaveWith(kDemoExitClassEnded, "replay: played to the end at " + std::to_string(vm.currentTime()) + " s");
}

void DemoReplay::playbackVMError(QVTPlaybackVM&, std::int64_t code) {
    leaveWith(kDemoExitReplayFailed, "replay: playback error " + std::to_string(code));
}

// A class recorded as one video: the view model found its address; the demo plays it to its end.
void DemoReplay::playbackVMOnPlayback(QVTPlaybackVM&, const std::string& url,
                                      const std::optional<std::vector<std::string>>& backupUrls) {
    // The first address wins: once a player exists, later calls are ignored. Backup addresses are
    // only counted in the printed line.
    if (!recordedVideo_ || videoPlayer_) return;
    print_("replay: recorded video " + urlWithoutQuery(url) + ", " +
           std::to_string(backupUrls ? backupUrls->size() : 0) + " backup address(es)");
    videoPlayer_ = AVPlayer::playerWithPlayerItem(AVPlayerItem::playerItemWithURL(url));
    std::weak_ptr<DemoReplay> weak = shared_from_this();
    videoStatus_ = videoPlayer_->currentItem()->addObserver("status", [weak] {
        auto self = weak.lock();
        // The player is gone once tearDown() has run.
        if (!self || !self->videoPlayer_) return;
        const auto& item = *self->videoPlayer_->currentItem();
        if (item.status() == AVPlayerItemStatus::ReadyToPlay) {
            char length[32];
            std::snprintf(length, sizeof length, "%.1f", item.duration());
            self->print_("replay: recorded video open, " + std::string(length) + " s, playing");
        } else if (item.status() == AVPlayerItemStatus::Failed) {
            self->leaveWith(kDemoExitReplayFailed, "replay: the recorded video could not be played");
        }
    });
    videoRate_ = videoPlayer_->addObserver("rate", [weak] {
        if (auto self = weak.lock()) self->videoRateChanged();
    }, false);
    // A rate other than 0 starts the player, so this comes after both observers are attached.
    videoPlayer_->setRate(static_cast<float>(speed_));
}

// The end of the item sets the rate to 0.
void DemoReplay::videoRateChanged() {
    // A rate of 0 can also mean a pause, so the position decides: with a 60 s video, a stop at
    // 59.97 s is the end and one at 42 s is not.
    if (!videoPlayer_ || videoPlayer_->rate() != 0) return;
    const auto& item = *videoPlayer_->currentItem();
    const double end = item.duration();
    // An unknown duration can be NaN, which makes the comparison false and would pass for the end
    // without the isfinite test.
    if (!std::isfinite(end) || item.currentTime() < end - 0.05) return;
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", item.currentTime());
    leaveWith(kDemoExitClassEnded, "replay: recorded video played to the end at " + std::string(at) + " s");
}

// May be called repeatedly, as main's signal timer does; once an ending is under way, further
// calls change nothing.
void DemoReplay::abort(int code, const std::string& reason) { leaveWith(code, reason); }

// The first reason wins: a time-out during the leave neither prints nor changes the code. If there
// is no room or it declines to leave, the replay finishes at once; otherwise roomDidLeave() or the
// guard finishes it.
void DemoReplay::leaveWith(int code, const std::string& reason) {
    if (finished_ || pendingCode_) return;
    print_(reason);
    // Set before the calls below, so that a callback made from inside them already finds the code.
    pendingCode_ = code;
    if (room_ && room_->playbackVM()) room_->playbackVM()->pauseReplay();
    if (room_ && room_->leave()) {
        std::weak_ptr<DemoReplay> weak = shared_from_this();
        // If roomDidLeave() has not come within 10 s, the run ends with the code that started the
        // leave, so a replay that played out still exits as ended.
        leaveGuard_ = dispatchAfter(10, [weak] {
            if (auto self = weak.lock()) {
                self->print_("replay: leave did not complete");
                self->finish(self->pendingCode_.value_or(kDemoExitLeaveFailed));
            }
        });
        return;
    }
    finish(code);
}

void DemoReplay::roomDidLeave() {
    print_("replay: left the room");
    // A leave that was not requested here has no pending code and ends as kDemoExitLeaveFailed.
    finish(pendingCode_.value_or(kDemoExitLeaveFailed));
}

// The one place that sets exitCode_, and only the first call counts. Both timers are cancelled
// because the owner runs the queue a little longer after this.
void DemoReplay::finish(int code) {
    if (finished_) return;
    finished_ = true;
    exitCode_ = code;
    timeout_.cancel();
    leaveGuard_.cancel();
    print_("replay exit: " + std::to_string(code));
    // Posted rather than called, so the callback now running returns before the queue stops. It
    // captures nothing and does not depend on this object's lifetime.
    dispatchMain([] { MainQueue::shared()->stop(); });
}

// The observers go first, because pausing the player sets its rate to 0 and would call
// videoRateChanged().
void DemoReplay::tearDown() {
    videoRate_.dispose();
    videoStatus_.dispose();
    if (videoPlayer_) videoPlayer_->pause();
    videoPlayer_.reset();
    timeout_.cancel();
    leaveGuard_.cancel();
    bag_.clear();
    if (room_) {
        // Both delegates are detached before the room is released, so its shutdown does not call
        // back into this object.
        if (room_->playbackVM()) room_->playbackVM()->setDelegate({});
        room_->setDelegate({});
        room_.reset();
    }
}

}  // namespace qvt::demo
