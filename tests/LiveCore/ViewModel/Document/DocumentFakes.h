/*
 * Turns calls on pages, delegates and the whiteboard into lines of text in one vector that all the
 * fakes share by pointer. The fixture's make() wires them to a real document view model, message
 * center and sync manager. From there open() sends an open-document message through the center,
 * and pages built by the factory, the recorder and the sync target append their lines in the order
 * the calls happen. openClass() opens three documents this way and then empties the log, so a test
 * reads only the effects of its own steps. make() has to run before open(), which uses the factory
 * and center it creates.
 */
#pragma once

// Courseware, quiz and interaction pages that write what they are asked into one shared log, with
// the delegates of the document view model doing the same, so a test reads one sequence of effects.

#include "LiveCore/Component/Doodle/QVTDoodleSyncManager.h"
#include "LiveCore/ViewModel/Document/QVTDocumentCourseWare.h"
#include "LiveCore/Component/MessageCenter/QVTLiveMessageCenter.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Document/QVTDocumentView.h"
#include "support/FakeControlChannel.h"
#include "support/LiveCoreSupport.h"
#include "support/TestSupport.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "Platform/UIKit/UIView.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

namespace qvt::testing {

using Log = std::shared_ptr<std::vector<std::string>>;

// Every entry ends in a newline, the last one too, so a test can compare the whole text or search
// it for one line.
inline std::string joined(const std::vector<std::string>& log) {
    std::string out;
    for (const auto& l : log) out += l + "\n";
    return out;
}

struct FakeWare final : QVTDocumentCourseWare {
    FakeWare(QVTCourseWareKind k, Log log) : k(k), log(std::move(log)) {
        // The view has a fixed 800 by 600 frame, the same size FakeSyncTarget reports for its
        // areas.
        v = std::make_shared<UIView>(CGRect{{0, 0}, {800, 600}});
    }
    QVTCourseWareKind kind() const override { return k; }
    std::shared_ptr<UIView> view() override { return v; }
    // Lines start with the page's name, which the factory sets just after construction, so pages
    // that share the log can be told apart.
    void put(const std::string& s) { log->push_back(name + " " + s); }
    // The line is written before the delegate is told, so it precedes whatever the delegate logs
    // in answer. Loading never fails here.
    std::optional<QVTError> load(std::uint64_t avType) override {
        put("load " + (usingOfflineUrl && offlineUrl ? *offlineUrl : url.value_or("")) + " av" + std::to_string(avType));
        // A load attempt starts at once, as the real kinds do.
        if (auto d = delegate.lock()) d->courseWareWillLoad(*this);
        return std::nullopt;
    }
    void goToPage(std::int64_t p, std::int64_t s) override { put(fmt::format("goToPage {} {}", p, s)); }
    void pageScrollToRate(std::int64_t p, double r) override { put(fmt::format("scroll {} {}", p, r)); }
    void mouseClick(CGRect r) override {
        put(fmt::format("click {},{},{},{}", r.origin.x, r.origin.y, r.size.width, r.size.height));
    }
    void excuteJSWithStr(const std::string& s) override { put("js " + s); }
    void sendMessageExecJSForVantor(bool show) override { put(fmt::format("vantor {}", show ? 1 : 0)); }
    // The reply callback is dropped, so a sender gets no answer from this page; only the name and
    // the body as JSON are recorded.
    void sendMessage(const std::string& n, const boost::json::value& b,
                     std::function<void(const boost::json::value&)>) override {
        put("message " + n + " " + boost::json::serialize(b));
    }
    void sendMessageExecJSForKPH(const std::string& text, std::int64_t page) override {
        put(fmt::format("kph {} {}", text, page));
    }
    void createView(const UIColor&) override { put("createView"); }
    void setColor(const UIColor&) override { put("color"); }
    void play() override { put("play"); }
    void pause() override { put("pause"); }
    void seekToTime(double ms) override { put(fmt::format("seek {}", ms)); }
    void setRate(float r) override { put(fmt::format("rate {}", r)); }
    // Reports whatever the test last put into statusValue; play() and pause() write to the log but
    // do not change it.
    std::uint64_t status() const override { return statusValue; }
    double totalTime() const override { return 90000; }

    QVTCourseWareKind k;
    Log log;
    std::string name = "?";
    std::shared_ptr<UIView> v;
    std::uint64_t statusValue = 0;
};

// Loading records the address and all arguments, while stopping records only that it happened, so
// a test cannot read the stop arguments from the log.
struct FakeQuiz final : QVTDocumentQuestionBank {
    explicit FakeQuiz(Log log) : log(std::move(log)) {}
    std::optional<QVTError> loadQuestionWithUrl(const std::string& url, const boost::json::object& args) override {
        log->push_back("quiz load " + url + " " + boost::json::serialize(args));
        return std::nullopt;
    }
    void addExtraTime(std::int64_t s) override { log->push_back(fmt::format("quiz addTime {}", s)); }
    void stopQuestionWithArgs(const boost::json::object&) override { log->push_back("quiz stop"); }
    void reload() override { log->push_back("quiz reload"); }
    void destroy() override { log->push_back("quiz destroy"); }
    Log log;
};

struct FakeInteraction final : QVTDocumentInteractionView {
    FakeInteraction(std::uint64_t kind, Log log) : kind(kind), log(std::move(log)) {}
    std::uint64_t interactionType() const override { return kind; }
    // The kind leads each line, so views of different kinds can be told apart: kind 3 ending logs
    // "interaction 3 end".
    void put(const std::string& s) { log->push_back(fmt::format("interaction {} {}", kind, s)); }
    void startInteraction() override { put("startInteraction"); }
    void startNewInteraction() override { put("startNewInteraction"); }
    void startNewInteractionWithUrlString(const std::string& u) override { put("open " + u); }
    void startNewPlayBackInteraction() override { put("startPlayBack"); }
    void endInteraction() override { put("end"); }
    void startEvaluateOralWithInteractionParameters(const boost::json::object&) override { put("evaluate"); }
    // The parameters are written out in full here, unlike in the oral evaluation call above, which
    // logs only its name.
    void startNormalRedPacketWithInteractionParameters(const boost::json::object& p) override {
        put("parameters " + boost::json::serialize(p));
    }
    void endEvaluateOral() override { put("endEvaluate"); }
    std::uint64_t kind;
    Log log;
};

// Keeps a strong reference to what it makes, so a test can still inspect a page after the view
// model has let go of it. Pages and interaction views pile up in order of creation; for the quiz
// only the latest is held.
struct FakeFactory final : QVTDocumentCourseWareFactory {
    explicit FakeFactory(Log log) : log(std::move(log)) {}
    std::shared_ptr<QVTDocumentCourseWare> makeCourseWare(QVTCourseWareKind kind) override {
        auto w = std::make_shared<FakeWare>(kind, log);
        // The name is copied at this moment, so nextName has to be set before whatever triggers
        // the creation; a later change does not reach pages already made.
        w->name = nextName;
        wares.push_back(w);
        return w;
    }
    std::shared_ptr<QVTDocumentQuestionBank> makeQuestionBank() override {
        quiz = std::make_shared<FakeQuiz>(log);
        return quiz;
    }
    std::shared_ptr<QVTDocumentInteractionView> makeInteractionView(std::uint64_t kind) override {
        auto v = std::make_shared<FakeInteraction>(kind, log);
        views.push_back(v);
        return v;
    }
    Log log;
    std::string nextName = "?";
    std::vector<std::shared_ptr<FakeWare>> wares;
    std::shared_ptr<FakeQuiz> quiz;
    std::vector<std::shared_ptr<FakeInteraction>> views;
};

// Every delegate of the document view model, writing each call into the log.
struct DocumentRecorder final : QVTDocumentVMDelegate,
                                QVTDocumentVMWebDocDelegate,
                                QVTDocumentVMAVDocDelegate,
                                QVTDocumentVMDocStreamDelegate,
                                QVTDocumentVMQuestionBankDelegate,
                                QVTDocumentVMCommonEventDelegate,
                                QVTDocumentVMInteractionDelegate {
    explicit DocumentRecorder(Log log) : log(std::move(log)) {}
    // Accepts a null document and prints "(none)", so that callbacks reporting no document can be
    // logged like the others.
    static std::string id(const QVTDocumentModelPtr& d) { return d ? d->documentId : "(none)"; }
    void put(const std::string& s) { log->push_back(s); }
    void documentWillLoad(const QVTDocumentModelPtr& d) override { put("willLoad " + id(d)); }
    void documentDidLoad(const QVTDocumentModelPtr& d, const std::optional<QVTError>& e) override {
        // Code 0 stands for a load without error, so a good load of W1 reads "didLoad W1 0".
        put(fmt::format("didLoad {} {}", id(d), e ? e->code() : 0));
    }
    void documentWillClose(const QVTDocumentModelPtr& d, std::uint64_t) override { put("willClose " + id(d)); }
    void documentDidClose(const QVTDocumentModelPtr& d) override { put("didClose " + id(d)); }
    void documentDidMinimize(const QVTDocumentModelPtr& d) override { put("minimize " + id(d)); }
    void currentDocumentChange(const QVTDocumentModelPtr& d) override { put("current " + id(d)); }
    void documentFullScreen(const QVTDocumentModelPtr& d) override { put("fullScreen " + id(d)); }
    void documentLocationChanged(const QVTDocumentModelPtr& d, const QVTLocationModel& l) override {
        // Order matters when reading this line: the frame's origin, the frame's size, the size it
        // sits in, then the title height. A 400 by 300 frame at 10,20 within 800 by 600 and a
        // title of 44 gives "location W1 10,20 400x300 in 800x600 title 44".
        put(fmt::format("location {} {},{} {}x{} in {}x{} title {}", id(d), l.frame.origin.x, l.frame.origin.y,
                        l.frame.size.width, l.frame.size.height, l.size.width, l.size.height,
                        l.titleHeight));
    }
    void docStreamWillLoad(const QVTDocumentModelPtr& d) override { put("docStreamWillLoad " + id(d)); }
    void documentWillLoadForClearData() override { put("clearData"); }
    void documentAuthorizationChanged(bool a) override { put(fmt::format("authorized {}", a ? 1 : 0)); }
    void documentDidChangePage(const QVTDocumentModelPtr& d, std::int64_t p, std::int64_t s) override {
        put(fmt::format("web page {} {} {}", id(d), p, s));
    }
    void documentChangePageAuthorizeModel(const QVTDocumentModelPtr& d, const QVTAuthorizeChangePageModel& m) override {
        put(fmt::format("pageAuthorize {} {} {}", id(d), m.isDocAuthorize() ? 1 : 0, m.docMaxPage));
    }
    // Only the message name is kept; a test that needs the body has to look elsewhere.
    void documentReceiveMessage(const QVTDocumentModelPtr& d, const std::string& n, const boost::json::object&) override {
        put("receive " + id(d) + " " + n);
    }
    void documentDidChangePlayState(const QVTDocumentModelPtr& d, std::uint64_t s) override {
        put(fmt::format("playState {} {}", id(d), s));
    }
    // Both pointers have to be set here: id() would accept a null document, but the page index and
    // the user are read directly.
    void openDocStreamWithDocumentModel(const QVTDocumentModelPtr& d, const std::shared_ptr<QVTLiveStreamUser>& u) override {
        put(fmt::format("openDocStream {} page {} by {} from {}", id(d), d->pageIndex, u->user.uid(), u->streamId));
    }
    void closeDocStreamWithDocId(const std::string& d, const std::string& url, std::uint64_t, bool stop) override {
        put(fmt::format("closeDocStream {} {} {}", d, url, stop ? 1 : 0));
    }
    void questionBankStart(const std::shared_ptr<UIView>&, bool isNew) override { put(fmt::format("quiz start {}", isNew ? 1 : 0)); }
    void questionBankDidClose() override { put("quiz closed"); }
    void questionBankRereport(const boost::json::value& v) override { put("quiz rereport " + boost::json::serialize(v)); }
    void questionBankSubmitQuestion(const boost::json::object&) override { put("quiz submitted"); }
    void questionBankSubmitFailed(const QVTError&) override { put("quiz submit failed"); }
    void onReceiveWebAlertViewExercisesWithCmd(const std::string& c, const std::optional<std::string>&,
                                               const std::string& s) override {
        // The optional middle argument is left out of the line, so its value is not covered by a
        // log comparison.
        put("exercises " + c + " " + s);
    }
    void onReceiveWebAlertViewExercisesAddTime(std::int64_t t) override { put(fmt::format("exercises addTime {}", t)); }
    void newInteractionWillDidLoad() override { put("newInteractionWillDidLoad"); }
    void newInteractionDidLoad() override { put("newInteractionDidLoad"); }
    void newInteractionWillRemove() override { put("newInteractionWillRemove"); }
    void interactionDidLoad() override { put("interactionDidLoad"); }
    void classInteractionDidLoad() override { put("classInteractionDidLoad"); }
    void randomRollStudentInteractionDidLoad() override { put("rollCallDidLoad"); }
    void randomRollStudentInteractionRemoveForTeacher(bool t) override { put(fmt::format("rollCall removed {}", t ? 1 : 0)); }
    void randomRollStudentInteractionCloseHighLight() override { put("rollCall closeHighLight"); }
    void documentRedPacketAward(const boost::json::object& o) override { put("award " + boost::json::serialize(o)); }
    Log log;
};

// The whiteboard side of the sync manager, writing each call into the log.
struct FakeSyncTarget final : QVTDoodleSyncTarget {
    explicit FakeSyncTarget(Log log) : log(std::move(log)) {}
    // The prefix separates the whiteboard from the recorder, since both have a line for the
    // current document: "wb current W1" here and "current W1" there.
    void put(const std::string& s) { log->push_back("wb " + s); }
    bool isSingleDocument() const override { return single; }
    std::string documentDoodleAreaId() const override { return areaId; }
    // The id is remembered as well as logged, so documentDoodleAreaId() answers with it from then
    // on; the page is only logged.
    void setDocumentDoodleAreaId(const std::string& id, std::uint64_t page) override {
        areaId = id;
        put(fmt::format("area {} {}", id, page));
    }
    void showCachedDoodleDataIfNeeded() override { put("showCached"); }
    std::optional<QVTError> scrollDoodleArea(const std::string& id, CGPoint p) override {
        put(fmt::format("scroll {} {},{}", id, p.x, p.y));
        return std::nullopt;
    }
    // Clears the caller's error if one was passed and always answers 800 by 600. Sizes given to
    // setDoodleAreaContentSize() are logged but not remembered.
    CGSize getDoodleAreaContentSize(const std::string&, std::optional<QVTError>* e) override {
        if (e) e->reset();
        return {800, 600};
    }
    std::optional<QVTError> setDoodleAreaContentSize(const std::string& id, CGSize s) override {
        put(fmt::format("size {} {}x{}", id, s.width, s.height));
        return std::nullopt;
    }
    std::optional<QVTError> setDoodleAreaPageId(const std::string& id, std::uint64_t page) override {
        put(fmt::format("page {} {}", id, page));
        return std::nullopt;
    }
    std::optional<QVTError> clearAllLinesInDoodleArea(const std::string& id) override {
        put("clear " + id);
        return std::nullopt;
    }
    std::optional<QVTError> destoryDoodleArea(const std::string& id) override {
        put("destroy " + id);
        return std::nullopt;
    }
    void setWhiteboardCurrentDocumentId(const std::string& id) override { put("current " + id); }
    void leaveDocumentDoodleAreaDocument(const std::string& id) override {
        put("leave " + id);
        // After leaving, the area id reads as empty until setDocumentDoodleAreaId() is called
        // again.
        areaId.clear();
    }
    Log log;
    bool single = true;
    std::string areaId;
};

// Encodes three bytes as four characters and pads the rest with "=", so the result's length is a
// multiple of four. "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu". Empty
// text enters no branch and gives an empty string.
inline boost::json::string documentBase64(const std::string& text) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap around to a huge number for texts
    // shorter than two bytes.
    for (; i + 2 < text.size(); i += 3) {
        // The casts keep bytes from 0x80 up, as in UTF-8 text, from being sign-extended and
        // spilling ones over the other bytes.
        const unsigned n = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8 | (unsigned char)text[i + 2];
        for (int k = 18; k >= 0; k -= 6) out += digits[(n >> k) & 63];
    }
    if (i + 1 == text.size()) {
        // One byte left fills two characters: "M" is 0x4D0000, giving 19 and 16, so "TQ==".
        const unsigned n = (unsigned char)text[i] << 16;
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == text.size()) {
        const unsigned n = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8;
        // Two bytes left fill three characters, so the loop stops at shift 6: "Ma" is 0x4D6100,
        // giving 19, 22 and 4, so "TWE=".
        for (int k = 18; k >= 6; k -= 6) out += digits[(n >> k) & 63];
        out += "=";
    }
    return boost::json::string(out);
}


inline QVTRoomInfo documentClassInfo(std::uint64_t roomType = 2, std::uint64_t status = 2) {
    return QVTRoomInfo::initWithRoomID("R1", "A1", "Class", QVTUser::initWithUIDToken("T1", "", "Teacher", "", 2),
                                       roomType, status, 15);
}
// Both the view model and the message center are given this user, so they agree on who the local
// student is.
inline QVTUser documentStudent() { return QVTUser::initWithUIDToken("S1", "tok", "Lin", "http://a/s1.png", 1); }

// A room's document view model over the live message center, with a web document "W1", a picture
// "P1" and a video "V1" open (W1 current last) and every delegate and page writing into `log`.
class DocumentVMFixture : public ClockTest {
protected:
    // Builds the whole chain and may be called with other room details. The steps depend on each
    // other: the center needs the channel and proxy, and the sync manager needs the finished view
    // model, so new parts belong after what they use.
    void make(QVTRoomInfo info = documentClassInfo()) {
        vm = QVTDocumentVM::initWithRoomInfo(info, documentStudent(), testing::processServices());
        factory = std::make_shared<FakeFactory>(log);
        QVTDocumentVMServices services;
        services.factory = factory;
        services.http = http;
        services.questionServerHost = [](std::uint64_t) { return std::string("http://question.test"); };
        // Has to come before any document is opened, since this is how the view model gets the
        // factory that builds fake pages.
        vm->setServices(services);
        recorder = std::make_shared<DocumentRecorder>(log);
        // One recorder takes all seven delegate roles, so calls from different roles land in one
        // sequence and their relative order can be checked.
        vm->setDelegate(recorder);
        vm->setWebDocDelegate(recorder);
        vm->setAVDocDelegate(recorder);
        vm->setDocStreamDelegate(recorder);
        vm->setQuestionBankDelegate(recorder);
        vm->setCommonEventDelegate(recorder);
        vm->setInteractionDelegate(recorder);
        QVTClassCloudConfig config;
        config.streamService = "trtc";
        // Each address is different, so a line in the log shows which setting was used to open a
        // page.
        config.onlinetestUrl = "http://quiz.test/answer#top";
        config.latestNewOnlinetestAnswerUrl = "http://quiz.test/new?v=2";
        config.randomRollCall = "http://rollcall.test/page";
        vm->setUpCloudConfig(config);
        QVTUserCloudConfig user;
        user.businessServerUrl = "http://fake.test";
        vm->setUpUserCloudConfig(user);
        channel = std::make_shared<FakeControlChannel>();
        channel->callbacks = FakeControlChannel::Callbacks::now;
        proxy = std::make_shared<QVTMessageChannelDelegateProxy>();
        center = QVTLiveMessageCenter::initWithMessageChannel(channel, proxy, info, documentStudent(), false, testing::processServices());
        vm->setUpMessageCenter(center, 2);
        // The sync manager joins the whiteboard fake to the view model and is then handed back to
        // the view model, so effects on both sides reach the same log.
        sync = QVTDoodleSyncManager::initWithDoodleVM(target, vm, QVTLiveServices::defaultLogger());
        vm->setDoodleSyncManager(sync);
    }
    void open(const std::string& id, std::uint64_t type, const std::string& url = "") {
        QVTLROpenDocMessage m;
        m.docID = id;
        m.docName = id;
        m.realyDocType = type;
        m.docUrl = url.empty() ? "http://docs.test/" + id : url;
        // The factory gives this name to pages built while the message is being delivered. It is
        // put back to "?" afterwards, so a page created outside open() stands out in the log.
        factory->nextName = id;
        center->openDocSubject().sendNext(m);
        factory->nextName = "?";
    }
    // Calls make() itself, so a test uses one or the other. W1 is opened last because the last one
    // opened is meant to be current.
    void openClass() {
        make();
        open("P1", 3);
        open("V1", 7);
        open("W1", 1);
        vm->liveStreamJoinComplete();
        // The log and the sent messages are both emptied, so the traffic of opening the class does
        // not show up in what a test compares.
        log->clear();
        channel->sent.clear();
    }
    std::shared_ptr<FakeWare> ware_(const std::string& id) const {
        auto d = vm->findDocumentModelFormDocumentId(id);
        // The cast is unchecked and holds because the factory makes nothing but FakeWare. An
        // unknown id gives null, and so does a document without a page, so callers should test the
        // result.
        return d ? std::static_pointer_cast<FakeWare>(d->courseWare()) : nullptr;
    }
    std::string sentRoutes() const {
        std::string out;
        // Only routes are listed, one per line in sending order; message bodies have to be read
        // from channel->sent.
        for (const auto& s : channel->sent) out += s.route() + "\n";
        return out;
    }

    // Has to stay above target, whose initialiser copies this pointer: members are initialised in
    // order of declaration, and a later log would still be unset.
    Log log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<FakeHTTPService> http = std::make_shared<FakeHTTPService>();
    // Null until make() has run, as are the other members below that have no initialiser.
    std::shared_ptr<FakeFactory> factory;
    std::shared_ptr<DocumentRecorder> recorder;
    std::shared_ptr<FakeSyncTarget> target = std::make_shared<FakeSyncTarget>(log);
    std::shared_ptr<QVTDoodleSyncManager> sync;
    std::shared_ptr<QVTDocumentVM> vm;
    std::shared_ptr<FakeControlChannel> channel;
    std::shared_ptr<QVTMessageChannelDelegateProxy> proxy;
    std::shared_ptr<QVTLiveMessageCenter> center;
};

}  // namespace qvt::testing
