/*
 * Runs one demo student through a class: start() creates the room, makes this object its delegate
 * and joins, and roomDidJoin then connects the message center, live line, whiteboard, media and
 * chat. From there messages and delegate calls arrive as events, most of which become one printed
 * line, while some also make the student act, such as raising a hand, answering a roll call or
 * drawing a tick. The run ends through leaveWith, which records pendingCode_ and leaves the room,
 * and through finish, which fixes the exit code once and stops the main queue after the log
 * uploads. Callbacks hold the host weakly, so it must be owned by a shared_ptr, as make()
 * arranges.
 */
#include "DemoHost.h"
#include "DemoCourseware.h"
#include "DemoLiveLine.h"
#include "DemoMedia.h"
#include "DemoOffline.h"
#include "DemoReporting.h"

#include "Base/HTTP/QVTNetService.h"
#include "Base/Logging/QVTLogger.h"
#include "LiveCore/Component/Report/QVTDataReportFileVM.h"
#include "LiveCore/Model/DocumentMessages.h"
#include "LiveCore/Model/UserStateMessages.h"
#include "DoodleSDK/Controller/QVTDoodleUserInteractionDataSource.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/WebKit/WKWebView.h"

#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"

#include <boost/json/serialize.hpp>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <utility>

namespace qvt::demo {

namespace {

std::string loadingStepName(std::uint64_t step) {
    switch (step) {
        case QVTLoadingStepLoadInfo: return "load-info";
        case QVTLoadingStepJoinMessageChannel: return "join-control-channel";
        // A step without a name here is still printed, by its number.
        default: return "step " + std::to_string(step);
    }
}

std::string loadingResultName(std::uint64_t result) {
    switch (result) {
        case QVTLoadingResultDone: return "done";
        case QVTLoadingResultRunning: return "running";
        case QVTLoadingResultFailed: return "failed";
        default: return "result " + std::to_string(result);
    }
}

std::string roomStatusName(std::uint64_t status) {
    // The status arrives as a plain integer; a value outside the named cases falls to the default
    // and is printed as a number.
    switch (static_cast<QVTRoomStatus>(status)) {
        case QVTRoomStatus::None: return "none";
        case QVTRoomStatus::Loading: return "loading";
        case QVTRoomStatus::Disconnected: return "disconnected";
        case QVTRoomStatus::Reconnecting: return "reconnecting";
        case QVTRoomStatus::ReconnectFailed: return "reconnect-failed";
        case QVTRoomStatus::Leaving: return "leaving";
        case QVTRoomStatus::Joined: return "joined";
        case QVTRoomStatus::Reconnected: return "reconnected";
        default: return std::to_string(status);
    }
}

// Joins the error and its whole chain of causes into one line, outermost first. Error "A" 5 "x"
// caused by "B" 7 "y" with detail "z" gives: A 5: x; cause: B 7: y (z)
std::string errorText(const QVTError& error) {
    std::string text = error.domain() + " " + std::to_string(error.code()) + ": " + error.localizedDescription();
    // The cause says what actually went wrong (nothing listening, a certificate, an HTTP status).
    for (const QVTError* cause = error.underlyingError(); cause; cause = cause->underlyingError()) {
        text += "; cause: " + cause->domain() + " " + std::to_string(cause->code()) + ": " +
                cause->localizedDescription();
        // The detail is optional JSON, so its type is checked first; as_string() throws on a value
        // that is not a string.
        if (const auto* detail = cause->userInfo().if_contains("detail"); detail && detail->is_string())
            text += " (" + std::string(detail->as_string()) + ")";
    }
    return text;
}

}  // namespace

// Quotes inside the text are not escaped; the result is for reading, not for parsing.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Document "d1" named "Maths" of type 2 gives: document: open d1 "Maths" type 2
std::string openDocLine(const std::string& docID, const std::string& docName, std::uint64_t docType) {
    return "document: open " + docID + " " + quoted(docName) + " type " + std::to_string(docType);
}

// "red packet: start" / "red packet: stop": the teacher's command, so the start and the end differ.
std::string redPacketLine(const QVTRedPacketMessage& m) {
    // A missing command and an empty one are treated alike, and both read as "start".
    const std::string cmd = m.command ? m.command->cmd : std::string();
    return "red packet: " + (cmd.empty() ? std::string("start") : cmd);
}

// A time of the class (seconds since 1970) as a clock time in UTC.
static std::string clockTime(double seconds) {
    // The cast drops the fraction of a second.
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // Zero and negative times give the fallback text, as does a value gmtime_r cannot convert.
    // 86400 gives 1970-01-02 00:00:00 UTC.
    if (!(seconds > 0) || !::gmtime_r(&t, &tm)) return "an unknown time";
    // The text takes 23 characters and a terminator with a four-digit year, so 32 bytes leave
    // room.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

// Page and step are printed as the message carries them, without shifting their base.
std::string pageLine(const std::string& docID, std::int64_t page, std::int64_t step) {
    return "document: page " + docID + " page " + std::to_string(page) + " step " + std::to_string(step);
}

// ---- The message side ----

// Typed messages from the message center's subjects.
struct DemoMessages {
    // One form for a person in the presence lines: quoted name, then uid and role in brackets.
    static std::string who(const QVTUser& user) {
        return quoted(user.name()) + " (" + user.uid() + ", role " + std::to_string(user.role()) + ")";
    }

    // Weak because the host owns this object; a strong pointer would form a cycle and neither
    // would be freed. DemoHost::make() fills it in.
    std::weak_ptr<DemoHost> host;
    // Kept so that raiseHand can send through it; null until the first attach and again after
    // attach(nullptr).
    std::shared_ptr<QVTMessageCenter> center;
    // Owns the subscriptions made in attach, so clearing it ends them together.
    DisposeBag bag;

    // Prints what the room's message center publishes; the room's view models act on it themselves.
    void attach(const std::shared_ptr<QVTMessageCenter>& messageCenter) {
        // Dropping the old subscriptions first means a second attach does not print each message
        // twice. With a null center this is all that happens, which is how tearDown stops
        // listening.
        bag.clear();
        center = messageCenter;
        if (!center) return;
        auto& c = *center;
        auto weak = host;
        // Wraps a handler so that it runs only while the host is alive. The subscription holds a
        // weak pointer, so a message that comes after the host is gone is ignored and the center
        // never keeps the host alive.
        auto on = [weak](auto&& body) {
            return [weak, body](const auto& message) {
                if (auto h = weak.lock()) body(*h, message);
            };
        };
        // Goes to the host instead of being printed here, because the start and the end of the
        // class make the student act.
        bag += c.classStateSubject().subscribeNext(
            on([](DemoHost& h, const QVTLRClassMessage& m) { h.classState(m); }));
        bag += c.joinRoomSubject().subscribeNext(on([](DemoHost& h, const QVTMessageUser& u) {
            h.print("presence: joined " + who(u));
        }));
        bag += c.leaveRoomSubject().subscribeNext(on([](DemoHost& h, const QVTMessageUser& u) {
            h.print("presence: left " + who(u));
        }));
        bag += c.offlineSubject().subscribeNext(on([](DemoHost& h, const QVTMessageUser& u) {
            h.print("presence: offline " + who(u));
        }));
        bag += c.joinSubject().subscribeNext(on([](DemoHost& h, const QVTLRJoinMessage& m) {
            h.print("message join: " + quoted(m.actorName) + " (" + m.actorId + ", actor type " +
                    std::to_string(m.actorType) + ")");
        }));
        bag += c.joinACKSubject().subscribeNext(on([](DemoHost& h, const QVTLRJoinACKMessage& m) {
            h.print("message joinAck: " + quoted(m.actorName) + " (" + m.actorId + ")");
        }));
        bag += c.leaveSubject().subscribeNext(on([](DemoHost& h, const QVTLRLeaveMessage& m) {
            h.print("message leave: " + m.actorId);
        }));
        bag += c.addStreamSubject().subscribeNext(
            on([](DemoHost& h, const QVTLRAddStreamMessage&) { h.print("message addStream"); }));
        bag += c.removeStreamSubject().subscribeNext(
            on([](DemoHost& h, const QVTLRRemoveStreamMessage&) { h.print("message removeStream"); }));
        bag += c.openDocSubject().subscribeNext(on([](DemoHost& h, const QVTLROpenDocMessage& m) {
            h.documentOpenedOrClosed(m.docID);
            h.print(openDocLine(m.docID, m.docName, m.docType));
        }));
        // pageShown prints the line, since the same page may be announced more than once and only
        // a change is worth a line.
        bag += c.goToDocPageSubject().subscribeNext(on([](DemoHost& h, const QVTLRGotoPageMessage& m) {
            h.pageShown(m.docID, m.pageIndex, m.stepIndex);
        }));
        bag += c.scrollPageSubject().subscribeNext(
            on([](DemoHost& h, const QVTLRScrollPageMessage&) { h.print("document: scroll"); }));
        bag += c.removeDocSubject().subscribeNext(
            on([](DemoHost& h, const QVTLRRemoveDocMessage& m) {
                h.documentOpenedOrClosed(m.docID);
                h.print("document: remove");
            }));
        // The host filters this one by user, as only the student's own authorization is printed.
        bag += c.authorizeSubject().subscribeNext(
            on([](DemoHost& h, const QVTLRAuthorizeMessage& m) { h.authorized(m); }));
        // The state of every student's hand passes through here; those of others are dropped
        // before anything is printed.
        bag += c.handupStateSubject().subscribeNext(on([](DemoHost& h, const QVTLRHandupStateMessage& m) {
            if (m.userId != h.user().uid()) return;
            if (m.handup)
                h.print("hand: up");
            else
                h.handLowered();
        }));
        // As with the hand, only the student's own answer state is of interest.
        bag += c.answerStateSubject().subscribeNext(on([](DemoHost& h, const QVTLRAnswerStateMessage& m) {
            if (m.userId == h.user().uid()) h.print(std::string("answer state: ") + (m.answerState ? "on" : "off"));
        }));
        bag += c.awardSubject().subscribeNext(on([](DemoHost& h, const QVTMCAwardMessage& m) {
            h.print("award: " + std::to_string(m.items.size()) + " item(s) for class " + m.classID);
        }));
        // A message without a command is still reported, with "?" in its place.
        bag += c.onlineTestSubject().subscribeNext(on([](DemoHost& h, const QVTLROnlineTestMessage& m) {
            h.print("quiz: " + (m.command ? m.command->cmd : std::string("?")));
        }));
        bag += c.classInRedPacketSubject().subscribeNext(
            on([](DemoHost& h, const QVTRedPacketMessage& m) { h.print(redPacketLine(m)); }));
        bag += c.commonRedEnvelopeSubject().subscribeNext(
            on([](DemoHost& h, const QVTCommonRedEnvelopeStartMessage&) { h.print("red envelope"); }));
        bag += c.muteAudioSubject().subscribeNext(
            on([](DemoHost& h, const QVTLRMuteAudioMessage&) { h.print("mute: audio"); }));
        bag += c.muteVideoSubject().subscribeNext(
            on([](DemoHost& h, const QVTLRMuteVideoMessage&) { h.print("mute: video"); }));
        bag += c.onlineCountSubject().subscribeNext(on([](DemoHost& h, const QVTMCOnlineCountMessage& m) {
            h.print("message online count: " + std::to_string(m.onlineCounts));
        }));
        bag += c.streamServiceTypeSubject().subscribeNext(
            on([](DemoHost& h, const std::string& s) { h.print("stream service: " + s); }));
        // Only the message's "api" name is printed, never its body; "?" stands for a name that is
        // absent or not a string.
        bag += c.unhandledMessageSubject().subscribeNext(on([](DemoHost& h, const boost::json::object& m) {
            const auto* api = m.if_contains("api");
            h.print("message (not modelled): " + (api && api->is_string() ? std::string(api->get_string()) : "?"));
        }));
    }

    // Does nothing while no center is attached.
    void raiseHand(const QVTUser& user) {
        if (center) center->broadcastHandUpMessage(QVTLRHandUpMessage::initWithUserId(user.uid(), 1), nullptr);
    }
};


// ---- The host ----

std::shared_ptr<DemoHost> DemoHost::make(DemoClass demoClass, Printer printer) {
    auto host = std::shared_ptr<DemoHost>(new DemoHost(std::move(demoClass), std::move(printer)));
    // This link cannot be made in the constructor: no shared_ptr owns the host yet at that point,
    // so a weak pointer taken there would be empty.
    host->messages_->host = host;
    return host;
}

// The parameters are moved into class_ and printer_, so the live line is built from the members,
// which therefore have to be initialised before it. A class without a teacher passes an empty
// teacher uid.
DemoHost::DemoHost(DemoClass demoClass, Printer printer)
    : class_(std::move(demoClass)), printer_(std::move(printer)), messages_(std::make_shared<DemoMessages>()),
      liveLine_(std::make_shared<DemoLiveLine>(printer_, class_.user.uid(),
                                               class_.info.teacher() ? class_.info.teacher()->uid() : std::string())) {}

DemoHost::~DemoHost() = default;

void DemoHost::start(std::optional<double> timeLeft) {
    // The courseware's web engine starts before the class and its time limit: its start holds the main
    // queue for a moment, which in the class would delay the channels' events (without a display it
    // fails at once and the pages say so later).
    WKWebView::prepareEngine();
    // Needs the host to be owned by a shared_ptr already. The timer and the room callback capture
    // this weak pointer, so neither prolongs the host's life.
    std::weak_ptr<DemoHost> weak = shared_from_this();
    // The limit is armed before the room is created, so a creation or join that never answers is
    // covered too. A given timeLeft replaces the class's own timeout, and a negative one counts as
    // 0: with -3 the timer is due at once.
    timeout_ = dispatchAfter(timeLeft ? std::max(0.0, *timeLeft) : class_.timeout, [weak] {
        if (auto self = weak.lock())
            self->leaveWith(kDemoExitTimedOut, "timed out: the class did not end within " +
                                                   std::to_string(static_cast<long long>(self->class_.timeout)) + " s");
    });
    quietConsole();
    // The screen's own reporting starts with the classroom, before the room.
    auto services = QVTLiveServices::defaults();
    // Shares the HTTP service and the interface logs with the room. It has to read them here,
    // because `services` is moved into the room's creation below.
    reporting_ = std::make_shared<DemoReporting>(services.http, services.uiLogs, class_.info, class_.user, printer_);
    print("room: creating for class " + class_.info.roomID() + " as student " + class_.user.uid());
    services.offlineCache = class_.offlineCache;
    QVTLiveRoom::createRoomWithInfo(class_.info, class_.user, std::move(services), [weak](std::shared_ptr<QVTLiveRoom> room, std::optional<QVTError> error) {
        auto self = weak.lock();
        if (!self) return;
        // Without a room there is nothing to leave, so the run finishes directly with the join
        // failure code.
        if (!room) {
            self->print("room: not created: " + (error ? errorText(*error) : std::string("no reason given")));
            self->finish(kDemoExitJoinFailed);
            return;
        }
        // Stored before the delegates are set and join() is called, since the delegate methods
        // that follow read room_.
        self->room_ = room;
        room->setDelegate(self);
        room->loadingVM()->setDelegate(self);
        room->roomVM()->setDelegate(self);
        // A room may have no online user view model; the run then simply has no lines about online
        // users.
        if (room->onlineUserVM()) room->onlineUserVM()->setDelegate(self);
        // Without a document view model courseware_ stays null, and watchWhiteboard then leaves
        // out the link to the courseware pane.
        if (auto documents = room->documentVM()) {
            self->courseware_ = std::make_shared<DemoCourseware>(self->printer_, self->class_.serviceOrigin, self->class_.snapshots);
            // Installed before join(), so that the courseware factory and delegates are in place
            // when the class opens its first document.
            DemoCourseware::install(self->courseware_, *documents);
            self->courseware_->setWhiteboard(room->doodleVM());
            DemoOffline::watchDocuments(self->printer_, *documents);
        }
        auto config = std::make_shared<QVTFeatureConfig>();
        // Broadcast is switched off for a large class only. The configuration is set before join()
        // so that the join already runs under it.
        config->disableBroadcast = self->class_.info.roomType() == QVTCoreRoomTypeLargeClass;
        room->setConfig(config);
        // False means the join was refused on the spot. Otherwise the outcome comes later, in
        // roomDidJoin.
        if (!room->join()) {
            self->print("room: join refused: " + (room->error() ? errorText(*room->error()) : std::string("not idle")));
            self->finish(kDemoExitJoinFailed);
        }
    });
}

// Takes the same way out as the time limit and the end of the class, so it has no effect once
// another leave is under way.
void DemoHost::abort(int code, const std::string& reason) { leaveWith(code, reason); }

// Releases what the host holds without printing an exit line or choosing a code. The timers go
// first so that none fires halfway, and media, messages and chat are let go while the room still
// exists.
void DemoHost::tearDown() {
    timeout_.cancel();
    leaveGuard_.cancel();
    liveLine_->stop();
    if (media_) {
        media_->stop();
        media_.reset();
    }
    messages_->attach(nullptr);
    if (chat_) {
        // The delegate is cleared before the pointer is dropped, because the room may keep the
        // channel alive and it would go on calling the host.
        chat_->setDelegate({});
        chat_.reset();
    }
    if (room_) {
        // Cleared first for the same reason as the chat's: whoever else holds the room must not
        // reach the host through it.
        room_->setDelegate({});
        room_.reset();
    }
}

void DemoHost::leaveWith(int code, const std::string& reason) {
    // The first reason wins. If the class has ended and the time limit passes during the leave,
    // the code stays kDemoExitClassEnded and the second reason is not even printed.
    if (finished_ || pendingCode_) return;
    print(reason);
    // Has to be set before leave(): the leave can complete inside that call, and roomDidLeave
    // takes its exit code from here.
    pendingCode_ = code;
    liveLine_->stop();
    if (chat_) chat_->leaveRoom();
    // A true answer means roomDidLeave will finish the run. With no room, or a room that refuses
    // to leave, no such call is due and the run finishes below.
    if (room_ && room_->leave()) {
        // The leave normally completes at once; a stuck channel must not keep the host forever.
        std::weak_ptr<DemoHost> weak = shared_from_this();
        leaveGuard_ = dispatchAfter(10, [weak] {
            if (auto self = weak.lock()) {
                self->print("room: leave did not complete");
                const int pending = self->pendingCode_.value_or(kDemoExitLeaveFailed);
                // A class that ended properly but could not be left counts as a failed leave. Any
                // other pending code, such as kDemoExitTimedOut, says more about the run and is
                // kept.
                self->finish(pending == kDemoExitClassEnded ? kDemoExitLeaveFailed : pending);
            }
        });
        return;
    }
    finish(code);
}

void DemoHost::finish(int code) {
    // Several paths lead here, such as the leave, its guard and a failed join; only the first sets
    // the exit code and prints the exit line.
    if (finished_) return;
    finished_ = true;
    exitCode_ = code;
    timeout_.cancel();
    leaveGuard_.cancel();
    print("exit: " + std::to_string(code));
    // The limit is a point in time, not a duration, so the repeated checks share one deadline of
    // 10 seconds from now.
    stopWhenLogsAreUp(currentClock()->now() + 10);
}

// The leave's log upload is on its way: the loop runs until it has ended (or a limit passes), so the
// class's logs reach the storage. Then the room finishes the call it is in and the loop stops.
void DemoHost::stopWhenLogsAreUp(TimeInterval limit) {
    // Both conditions are checked on every round, so with no upload running the loop is stopped
    // without a wait.
    if (QVTDataReportFileVM::runsInProgress() == 0 || currentClock()->now() >= limit) {
        dispatchMain([] { MainQueue::shared()->stop(); });
        return;
    }
    std::weak_ptr<DemoHost> weak = shared_from_this();
    // Looks again every 0.05 s, which is at most about 200 rounds within the 10 seconds. Waiting
    // through the queue instead of sleeping lets the uploads' own events run.
    dispatchAfter(0.05, [weak, limit] {
        // If the host is gone nobody else would stop the loop, so the callback does it itself and
        // the program can still end.
        if (auto self = weak.lock()) self->stopWhenLogsAreUp(limit);
        else dispatchMain([] { MainQueue::shared()->stop(); });
    });
}

// Prints the whiteboard's events and, with a snapshot folder, writes the document area as a PNG
// whenever the lines of its page change (one file per page, the latest drawing).
struct DemoWhiteboard final : QVTDoodleEventDelegate, QVTDoodleViewControllerDelegate {
    DemoWhiteboard(DemoHost::Printer printer, std::string folder) : print(std::move(printer)), folder(std::move(folder)) {}
    void doodleDidEnterRoomSuccess(bool success) override { print(success ? "whiteboard: entered" : "whiteboard: entry refused"); }
    void doodleDidLeaveRoom() override { print("whiteboard: left"); }
    void doodleDidDisconnect() override { print("whiteboard: disconnected"); }
    void doodleDidReconnect() override { print("whiteboard: reconnected"); }
    void doodleDidSendLine(const std::string& pageTypeId, std::int32_t pageId, const QVTLineObject& line) override {
        // A stroke can be reported in several pieces; counting only the one that ends it makes
        // each stroke count once.
        if (line.status != kQVTLineStatusEnd) return;
        ++strokesSent;
        print("whiteboard: strokes sent " + std::to_string(strokesSent) + " (" + pageTypeId + "/" + std::to_string(pageId) + ")");
    }
    void doodleViewControllerCurrentPageLineCountChange(QVTDoodleViewController& area, std::uint64_t count) override {
        const std::string page = area.currentDocument() + "/" + std::to_string(area.currentPage());
        print("whiteboard: page " + page + " lines " + std::to_string(count));
        // Without a folder neither this picture nor the courseware's is wanted, so the page change
        // is not passed on either.
        if (folder.empty()) return;
        const bool written = writePicture(area);
        // The file is rewritten on every change, but announced only when the page differs from the
        // last one. Counts 1, 2 and 3 on page d1/1 give one snapshot line; going to d1/2 and back
        // gives one more for each.
        if (written && page != lastPage) print("whiteboard: snapshot " + picturePath(area).string());
        lastPage = page;
        // Tells the courseware pane, which composes its own picture of the page with these lines
        // on top.
        if (onPageLines) onPageLines(area.currentDocument(), area.currentPage());
    }
    // A stroke counts when it begins, with its first point: the page's picture is written again when it
    // ends, so that it shows the whole stroke.
    void doodleAreaInTouchEndWithObject(const QVTDoodleObject&) override {
        // Nothing is printed on success here, as the line count change has already announced the
        // file.
        if (auto a = area.lock(); a && !folder.empty()) writePicture(*a);
    }
    std::filesystem::path picturePath(QVTDoodleViewController& a) const {
        // The name depends only on document and page, so a later drawing of the same page replaces
        // the earlier one: page 2 of d1 is whiteboard-d1-2.png.
        return std::filesystem::path(folder) / ("whiteboard-" + a.currentDocument() + "-" + std::to_string(a.currentPage()) + ".png");
    }
    bool writePicture(QVTDoodleViewController& a) {
        const auto path = picturePath(a);
        const auto png = a.snapshotPNG();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        // The stream's state covers both a file that could not be opened and a write that failed,
        // so one check after the write is enough.
        if (!out) print("whiteboard: cannot write " + path.string());
        return static_cast<bool>(out);
    }
    // Weak, so that this observer does not keep the area alive beyond the view model it belongs
    // to. Set in watchWhiteboard.
    std::weak_ptr<QVTDoodleViewController> area;
    DemoHost::Printer print;
    // The courseware pane draws this page's lines over the page.
    std::function<void(const std::string& document, std::int64_t page)> onPageLines;
    std::string folder;
    // The page of the last line count change, as "document/page"; empty before the first one.
    std::string lastPage;
    int strokesSent = 0;
};

void DemoHost::watchWhiteboard() {
    auto vm = room_ ? room_->doodleVM() : nullptr;
    // A room without a whiteboard or a document area is accepted: the class goes on without
    // whiteboard lines.
    if (!vm || !vm->whiteboardManager() || !vm->documentArea()) return;
    // The host keeps the observer alive in whiteboard_; the view model and the area are only told
    // about it.
    whiteboard_ = std::make_shared<DemoWhiteboard>(printer_, class_.snapshots);
    vm->setEventObserver(whiteboard_);
    vm->documentArea()->delegate = whiteboard_;
    // The end of a touch is reported without its area, so the observer needs its own way to it.
    whiteboard_->area = vm->documentArea();
    if (courseware_)
        whiteboard_->onPageLines = [weak = std::weak_ptr<DemoCourseware>(courseware_)](const std::string& document, std::int64_t page) {
            // The courseware is held weakly in the callback, and a page change after it is gone is
            // ignored.
            if (auto c = weak.lock()) c->whiteboardPageChanged(document, page);
        };
    // The entry may already have been answered while the room was joining.
    if (!vm->whiteboardManager()->socket()->userList.empty())
        print("whiteboard: entered (" + std::to_string(vm->whiteboardManager()->socket()->userList.size()) + " users)");
    // Until a document shows a page the area shows the plain whiteboard's first page.
    if (vm->documentArea()->currentDocument().empty() || vm->documentArea()->currentDocument().starts_with("WAIT_DEFAULT"))
        vm->showDocumentPage("whiteboard", 1);
    // Lines that came before the host listened.
    if (const auto n = QVTDoodleViewModel::calculateShowLinesWithArray(vm->documentArea()->viewModel.currentDocumentPageLines()))
        whiteboard_->doodleViewControllerCurrentPageLineCountChange(*vm->documentArea(), n);
}

void DemoHost::roomDidJoin(const std::optional<QVTError>& error) {
    if (error) {
        print("room: join failed: " + errorText(*error));
        // The room was never joined, so there is no leave to wait for and leaveWith is passed
        // over.
        finish(kDemoExitJoinFailed);
        return;
    }
    print("room: joined " + class_.info.roomID());
    // The messages of the class reach the center once the channel has joined: listen from here on.
    messages_->attach(room_->messageCenter());
    liveLine_->watch(room_);
    watchWhiteboard();
    watchMedia();
    joinChat();
    // The upload is optional and belongs to a class set up with a file. It waits for the join, so
    // a run that fails earlier uploads nothing.
    if (!class_.uploadFile.empty() && reporting_)
        reporting_->uploadWithFilePath(class_.uploadFile, class_.user.uid(), 1, 0, class_.serviceOrigin);
}

// The class's media: the streams announced to the playing view model and the back-end's events.
void DemoHost::watchMedia() {
    // A second call changes nothing, so the media is watched once even if the join is reported
    // again.
    if (media_ || !room_) return;
    // Media pictures go to the same snapshot folder as those of the whiteboard and the courseware.
    media_ = std::make_shared<DemoMedia>(printer_, class_.snapshots);
    media_->watch(room_);
}

// The room's chat channel; a chat that fails to join does not end the class.
void DemoHost::joinChat() {
    if (chat_ || !room_) return;
    chat_ = room_->defaultChatChannel();
    // A room can come without a default chat channel; the class then runs without chat.
    if (!chat_) return;
    // Set before joinRoom(), or the answer to the join could come with nobody listening.
    chat_->setDelegate(weak_from_this());
    chat_->joinRoom();
}

void DemoHost::chatChannelDidJoinRoom(QVTChatChannel& channel, const std::optional<QVTError>& error) {
    if (error) {
        // Only reported: no exit code is set and the room stays joined.
        print("chat: join failed: " + errorText(*error));
        return;
    }
    print("chat: joined");
    std::weak_ptr<DemoHost> weak = shared_from_this();
    // The notice is asked for only after the join succeeded. The answer may come late, so the host
    // is held weakly.
    channel.requestNoticeWithCallback([weak](std::uint64_t code, const std::optional<std::string>& notice) {
        auto self = weak.lock();
        // A failed request and an empty notice are passed over in silence, as there is nothing to
        // show.
        if (self && code == 0 && notice && !notice->empty()) self->print("chat notice: " + quoted(*notice));
    });
}

void DemoHost::chatChannelDidLeaveRoom(QVTChatChannel&) { print("chat: left"); }

void DemoHost::chatChannelDisconnected(QVTChatChannel&, const QVTError& error) {
    print("chat: disconnected: " + errorText(error));
}

void DemoHost::chatChannelReconnected(QVTChatChannel&) { print("chat: reconnected"); }

void DemoHost::chatChannelReceiveNoticeMessage(QVTChatChannel&, const std::optional<std::string>& notice) {
    // Unlike the answer to the request above, a pushed notice is printed even when it is absent or
    // empty, then as "".
    print("chat notice: " + quoted(notice.value_or("")));
}

void DemoHost::chatChannelReceivedChatMessage(QVTChatChannel&, const std::optional<boost::json::value>& message) {
    // A message that is absent or not a JSON object is dropped without a line.
    const auto* obj = message ? message->if_object() : nullptr;
    if (!obj) return;
    // A field that is missing or not a string reads as empty, so one odd field does not lose the
    // message. A numeric userid, for instance, leaves the brackets empty.
    auto text = [obj](const char* key) {
        const auto* v = obj->if_contains(key);
        return v && v->is_string() ? std::string(v->get_string()) : std::string();
    };
    print("chat: " + text("username") + " (" + text("userid") + "): " + quoted(text("message")));
}

// Module loggers switch the library's console log on when they are first made (the media modules at
// the join, all of them when the leave bundles the logs): make them all now and switch it off once.
// The demo prints its own lines; the log files keep everything.
void DemoHost::quietConsole() {
    // Called for its side effect of making the loggers; the returned paths are not used.
    QVTDataReportFileVM::allLogFilePaths(QVTLiveServices::defaults());
    QVTLogger::sharedLogger()->openXcodeConsole(false);
}

void DemoHost::roomWillLeave(std::uint64_t reason) {
    if (reason == QVTLiveRoomLeaveReasonLoginOtherDevice) {
        print("room: will leave (logged in on another device)");
        // Leaves a code that is already pending alone: if the host was leaving for its own reason,
        // that reason decides the exit code. roomDidLeave reads it afterwards.
        if (!pendingCode_) pendingCode_ = kDemoExitForcedExit;
    } else {
        print("room: will leave (reason " + std::to_string(reason) + ")");
    }
}

void DemoHost::roomDidLeave() {
    print("room: left");
    // With no pending code the room was left without the host asking for it, and that is reported
    // as a failed leave.
    finish(pendingCode_.value_or(kDemoExitLeaveFailed));
}

void DemoHost::onUpdateLoadingStep(std::uint64_t step, std::uint64_t loadingResult) {
    print("loading: " + loadingStepName(step) + " " + loadingResultName(loadingResult));
}

void DemoHost::onUpdateRoomStatus(std::uint64_t status) { print("room status: " + roomStatusName(status)); }

void DemoHost::onUpdateRoomClassStatus(std::uint64_t status, double time) {
    // A status outside the three known ones is printed as its number.
    const std::string name = status == QVTClassStatusInClass ? "in class"
                             : status == QVTClassStatusEnded ? "ended"
                             : status == QVTClassStatusNotStarted ? "not started"
                                                                  : std::to_string(status);
    print("class status: " + name + " at " + clockTime(time));
}

// Configurations are summarised, never printed: they may carry signatures and keys.
void DemoHost::onLoadClassInfo(const boost::json::object& info) {
    print("room: class configuration loaded (" + std::to_string(info.size()) + " entries)");
    // The live line gets the configuration itself, while the output shows only its size.
    liveLine_->classInfoLoaded(info);
    // Reporting takes the room's own class information, not the raw object that came in. room_ is
    // checked because it is empty after tearDown.
    if (reporting_ && room_) reporting_->classInfoLoaded(room_->info());
}
void DemoHost::onLoadUserInfo(const boost::json::object& info) {
    print("room: user configuration loaded (" + std::to_string(info.size()) + " entries)");
    if (reporting_) reporting_->userInfoLoaded(info);
}
void DemoHost::onAward(const std::vector<QVTAwardModel>& awards) {
    // Only passed to reporting, together with the room's status at this moment; the printed award
    // line comes from the message center's subscription.
    if (reporting_ && room_) reporting_->awarded(awards, room_->info().roomStatus());
}
void DemoHost::onLoadTeacherConfigInfo(const boost::json::object& info) {
    // The configuration arrives with the class's and again with the mirror setting: said once, and
    // again only when it changed.
    const std::string text = boost::json::serialize(info);
    // Comparing the serialised text finds a change in any entry without knowing the entries.
    if (text == teacherConfig_) return;
    // An empty text can only mean that none has come yet, since even an empty object serialises to
    // "{}".
    const bool first = teacherConfig_.empty();
    teacherConfig_ = text;
    print(std::string("room: teacher configuration ") + (first ? "loaded" : "changed") + " (" + std::to_string(info.size()) +
          " entries)");
}

void DemoHost::pageShown(const std::string& docID, std::int64_t page, std::int64_t step) {
    const auto shown = std::make_pair(page, step);
    auto it = pages_.find(docID);
    // Kept per document. Page 3 step 1 sent twice gives one line, and step 2 of the same page
    // gives another.
    if (it != pages_.end() && it->second == shown) return;
    pages_[docID] = shown;
    print(pageLine(docID, page, step));
}

void DemoHost::onRollCallDuration(std::uint64_t duration) {
    print("roll call: shown for " + std::to_string(duration) + " s");
    if (!room_ || !room_->roomVM()) return;
    const auto& vm = room_->roomVM();
    // The roll call is answered at once, without using up its duration. A missing index leaves the
    // end of the line empty.
    print("roll call: answered " + vm->rollCallIndex().value_or(""));
    vm->respondRollCall();
}
void DemoHost::onRollCallHiden() { print("roll call: hidden"); }

void DemoHost::classState(const QVTLRClassMessage& message) {
    print("class: " + message.cmdType);
    // Other commands are printed above and have no further effect.
    if (message.cmdType == "start") {
        raiseHand();
    } else if (message.cmdType == "end") {
        // The usual end of a run: kDemoExitClassEnded becomes the exit code if the leave
        // completes.
        leaveWith(kDemoExitClassEnded, "class ended: leaving the room");
    }
}

void DemoHost::raiseHand() {
    // The hand goes up once per run. A repeated "start" does not raise it again, nor does the
    // teacher lowering it, since handLowered only prints.
    if (handRaised_) return;
    handRaised_ = true;
    messages_->raiseHand(class_.user);
    print("hand: raised");
}

void DemoHost::authorized(const QVTLRAuthorizeMessage& message) {
    // Authorizations of other students are not printed.
    if (message.userId != class_.user.uid()) return;
    // The message center itself acknowledges a permission change the teacher asks an answer for.
    print(std::string("authorize: ") + (message.authorize ? "granted" : "withdrawn"));
}

void DemoHost::onUserDocumentPermissionChanged(const std::optional<QVTUser>& user, bool permission) {
    // Printed for any user the room reports on, not just the student; "nobody" stands for a change
    // that names no user.
    print("permission: document " + std::string(permission ? "on" : "off") + " for " +
          (user ? user->uid() : std::string("nobody")));
}

void DemoHost::onUserDoodlePermissionChanged(const std::optional<QVTUser>& user, bool permission,
                                             bool showDoodleToolBar) {
    print("permission: whiteboard " + std::string(permission ? "on" : "off") + " for " +
          (user ? user->uid() : std::string("nobody")) + (showDoodleToolBar ? ", tool bar shown" : ""));
    // Every user's change is printed, but only the student's own one moves the pen.
    if (user && user->uid() == class_.user.uid()) drawWhenAllowed(permission);
}

// The demo student answers the teacher's permission with a tick on the shared page, as a user's finger would.
void DemoHost::drawWhenAllowed(bool permission) {
    auto vm = room_ ? room_->doodleVM() : nullptr;
    auto area = vm ? vm->documentArea() : nullptr;
    if (!area) return;
    // Passed on in both directions, so a withdrawal disables the area as well, and done before the
    // touches so that the stroke begins on an enabled area.
    area->setPermissionEnabled(permission);
    auto touch = area->touchSource();
    // A withdrawal ends here, as does an area that takes no touches.
    if (!permission || !touch) return;
    const CGSize board = area->boardSize();
    // The corners are fractions of the board, so the tick keeps its place at any size. On a board
    // of 1000 by 500 they are (700, 400), (740, 430) and (840, 350): a short way down, then a
    // longer one up.
    const CGPoint a{board.width * 0.70, board.height * 0.80}, b{board.width * 0.74, board.height * 0.86},
        c{board.width * 0.84, board.height * 0.70};
    touch->touchesBegan(a);
    // Four even moves, the last exactly on b. On the same board x goes 710, 720, 730, 740, so the
    // stroke has points along the way like a real finger's.
    for (int i = 1; i <= 4; ++i) touch->touchesMoved({a.x + (b.x - a.x) * i / 4, a.y + (b.y - a.y) * i / 4});
    // Goes on from b without lifting, so both halves make one stroke. The last move is already on
    // c, where the touch ends.
    for (int i = 1; i <= 4; ++i) touch->touchesMoved({b.x + (c.x - b.x) * i / 4, b.y + (c.y - b.y) * i / 4});
    touch->touchesEnded(c);
}

void DemoHost::onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK) {
    // The presence and the join message both announce an arrival: one line for it.
    if (user && present_.insert(user->user.uid()).second) print("online users: " + user->user.uid() + (isACK ? " present" : " joined"));
}

void DemoHost::onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) {
    if (!user) return;
    // Forgetting the uid lets a user who comes back be announced again.
    present_.erase(user->user.uid());
    print("online users: " + user->user.uid() + " left");
}

void DemoHost::onUser(const std::shared_ptr<QVTOnlineUserModel>& user, std::uint64_t statusChanged) {
    // The status is printed as the raw number it arrives as.
    if (user) print("online users: " + user->user.uid() + " status " + std::to_string(statusChanged));
}

void DemoHost::onlineCountChanged(std::int64_t count) { print("online users: count " + std::to_string(count)); }

// Reached only for the student's own hand, as the subscription has already dropped those of
// others.
void DemoHost::handLowered() { print("hand: lowered by the teacher"); }

}  // namespace qvt::demo
