// The document view model's intake: every subject it follows, the commands it holds until the
// class's audio and video have joined, and the permission rules.

#include "DocumentFakes.h"
#include "LiveCore/Component/MessageCenter/QVTLiveMessageCenter.h"
#include "LiveCore/ViewModel/Document/QVTDocumentView.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "support/LiveCoreSupport.h"
#include "LiveCore/ViewModel/Stream/FakeMessageCenter.h"
#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace qvt {
namespace {

namespace json = boost::json;
using namespace testing;

// ---- Every subject: a message and the effect it must have ----

struct DocumentSubjectCase {
    // Becomes the test's name suffix once the generator at the end of the table has replaced
    // characters that GoogleTest does not accept.
    const char* name;
    // Builds one message and sends it on its own subject, so the case passes through the same
    // subscription the view model uses in a class.
    std::function<void(QVTLiveMessageCenter&)> publish;
    const char* expected;  // a line of the log or of the sent routes; "" for no effect at all
};

// Joins the shared document fixture to the parameter interface, so each row of the table gets a
// fresh fixture, log and message center.
class DocumentSubjects : public DocumentVMFixture, public ::testing::WithParamInterface<DocumentSubjectCase> {};

// Publishes one message into an opened class and looks for the expected text among everything it
// caused. The match is by substring, so a row names the effect it cares about and other log lines
// may surround it.
TEST_P(DocumentSubjects, EachMessageHasItsEffect) {
    // The docstream and kphanimation rows need the class opened first: those commands are held
    // until audio and video have joined, and a held command leaves nothing in the log.
    openClass();
    GetParam().publish(*center);
    // Log lines come first and sent routes after them, so one search covers both what was done
    // locally and what went out on the channel.
    const std::string effects = joined(*log) + sentRoutes();
    // An empty expectation needs its own branch, because find("") succeeds at position 0 in any
    // string and would accept every effect. Here it demands that neither the log nor the routes
    // hold anything.
    if (std::string(GetParam().expected).empty()) EXPECT_EQ(effects, "");
    else EXPECT_NE(effects.find(GetParam().expected), std::string::npos) << effects;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DocumentSubjects,
    ::testing::Values(
        DocumentSubjectCase{"openDoc", [](auto& c) {
                        QVTLROpenDocMessage m;
                        m.docID = "W2";
                        m.realyDocType = 1;
                        m.docUrl = "https://docs.test/w2";
                        c.openDocSubject().sendNext(m);
                    },
                    "? load https://docs.test/w2 av0"},
        DocumentSubjectCase{"removeDoc", [](auto& c) { c.removeDocSubject().sendNext(QVTLRRemoveDocMessage{0, false, "P1", "removeDoc"}); },
                    "didClose P1"},
        DocumentSubjectCase{"minDoc", [](auto& c) { c.minDocSubject().sendNext(QVTLRMinDocMessage{0, false, "W1", "minDoc"}); },
                    "minimize W1"},
        DocumentSubjectCase{"activateDoc",
                    [](auto& c) { c.activateDocSubject().sendNext(QVTLRActicvateDocMessage{0, false, "P1", "activateDoc"}); },
                    "current P1"},
        DocumentSubjectCase{"gotoDocPage", [](auto& c) {
                        // The page index and the step index travel separately and must arrive in
                        // that order, 3 and then 1.
                        QVTLRGotoPageMessage m;
                        m.docID = "W1";
                        m.pageIndex = 3;
                        m.stepIndex = 1;
                        c.goToDocPageSubject().sendNext(m);
                    },
                    "W1 goToPage 3 1"},
        DocumentSubjectCase{"workingspace", [](auto& c) {
                        // The working space has to be known before the geometry arrives. The
                        // geometry gives a width of 400 in cw but no height, so the 720 in the
                        // expected "400x720" can come only from this message.
                        c.workingspaceSubject().sendNext(QVTLRWorkingSpaceMessage{"workingspace", 1, 1280, 720});
                        QVTLRUpdateDocGeometry g;
                        g.docID = "W1";
                        g.x = 10, g.y = 20, g.w = 100, g.h = 50, g.cw = 400, g.th = 30;
                        c.updateDocGeometrySubject().sendNext(g);
                    },
                    "location W1 10,20 100x50 in 400x720 title 30"},
        DocumentSubjectCase{"updateDocGeometry", [](auto& c) {
                        // Only the full screen flag is set and the rectangle stays at its
                        // defaults, so the effect looked for is the full screen call and not a
                        // location.
                        QVTLRUpdateDocGeometry g;
                        g.docID = "W1";
                        g.fullScreen = true;
                        c.updateDocGeometrySubject().sendNext(g);
                    },
                    "fullScreen W1"},
        DocumentSubjectCase{"updateAVDocControl", [](auto& c) {
                        // The position is multiplied by 1000 on its way to the player: 12.5
                        // becomes a seek to 12500. The expected text spans three lines, which also
                        // fixes the order: seek, then play, then rate.
                        QVTLRUpdateAVDocControl m;
                        m.docID = "V1";
                        m.playState = 1;
                        m.position = 12.5;
                        m.playRate = 1;
                        c.updateAvDocControlSubject().sendNext(m);
                    },
                    "V1 seek 12500\nV1 play\nV1 rate 1"},
        DocumentSubjectCase{"requestAVDocProgress",
                    [](auto& c) { c.requestAvDocProgressSubject().sendNext(QVTLRRequestAVDocProgressMessage{}); }, ""},
        DocumentSubjectCase{"docSendMessage", [](auto& c) {
                        // The content is split in two: msg becomes the message name, and body is
                        // passed on as compact JSON text.
                        QVTLRDocSendMessage m;
                        m.docID = "W1";
                        m.content = json::object{{"msg", "hi"}, {"body", {{"a", 1}}}};
                        c.docSendMessageSubject().sendNext(m);
                    },
                    "W1 message hi {\"a\":1}"},
        DocumentSubjectCase{"scrollPage", [](auto& c) {
                        QVTLRScrollPageMessage m;
                        m.docID = "W1";
                        m.pageIndex = 1;
                        m.rate = 0.5;
                        c.scrollPageSubject().sendNext(m);
                    },
                    "W1 scroll 1 0.5"},
        DocumentSubjectCase{"syncAuthorize",
                    [](auto& c) { c.syncAuthorizeSubject().sendNext(QVTLRSyncAuthorizeMessage{true, false, 1, "S1"}); },
                    "authorized 1"},
        DocumentSubjectCase{"authorize",
                    [](auto& c) { c.authorizeSubject().sendNext(QVTLRAuthorizeMessage{true, false, 1, ""}); },
                    "authorized 1"},
        DocumentSubjectCase{"mouseEvent", [](auto& c) {
                        QVTLRMouseEventMessage m;
                        m.x = 100, m.y = 50, m.w = 400, m.h = 300;
                        c.mouseEventSubject().sendNext(m);
                    },
                    "W1 click 100,50,400,300"},
        DocumentSubjectCase{"onlineTest", [](auto& c) {
                        // The command's fourth value, "start", opens the quiz. This row ends in 0
                        // and the answer row below in 1, so the two kinds of quiz stay
                        // distinguishable in the log.
                        QVTLROnlineTestMessage m;
                        m.command = QVTLROnlineTestCommand{7, 1, {{"type", "single"}}, "start", "", 0};
                        c.onlineTestSubject().sendNext(m);
                    },
                    "quiz start 0"},
        DocumentSubjectCase{"answer", [](auto& c) {
                        QVTLRAnswerMessage m;
                        m.command = QVTLRAnswerCommand{{{"type", "multi"}}, "start", 0};
                        c.answerSubject().sendNext(m);
                    },
                    "quiz start 1"},
        DocumentSubjectCase{"onlineRead", [](auto& c) {
                        QVTLROnlineReadMessage m;
                        m.command = "start";
                        c.onlineReadSubject().sendNext(m);
                    },
                    "interaction 1 startInteraction"},
        DocumentSubjectCase{"replayControl", [](auto& c) { c.avDocControlSubject().sendNext(QVTPRAVControlMessage{"replayControl", false}); },
                    "V1 pause"},
        DocumentSubjectCase{"docChangePageAuthorize", [](auto& c) {
                        // The last number of the expected line is docMaxPage, the 4 set here.
                        QVTLRDocAuthorizeMessage m;
                        m.status = "start";
                        m.docID = "W1";
                        m.docMaxPage = 4;
                        c.syncDocAuthorizeSubject().sendNext(m);
                    },
                    "pageAuthorize W1 1 4"},
        DocumentSubjectCase{"kphanimation", [](auto& c) {
                        // Three entries go in and one comes out: the empty one and the one that is
                        // not base64 are dropped without losing the valid one. In the decoded JSON
                        // "</" is written as "<\/", which means the same to a JSON reader but
                        // cannot end a script element. The trailing 2 is the page index.
                        QVTLRKPHAnimationMessage m;
                        m.docID = "W1";
                        m.pageIndex = 2;
                        m.animations = json::array{documentBase64(R"({"a":"</script>"})"), "", "not base64!"};
                        c.kphanimationSubject().sendNext(m);
                    },
                    R"(W1 kph [{"a":"<\/script>"}] 2)"},
        DocumentSubjectCase{"authorizeCoursware", [](auto& c) {
                        // The list begins with the fixture's own student, S1, which is what turns
                        // the permission on.
                        QVTCourseWareAuthorizeMessage m;
                        m.command = QVTCourseWareAuthorizeCommand{"", false, {"S1"}};
                        c.courseWareAuthorizeSubject().sendNext(m);
                    },
                    "authorized 1"},
        DocumentSubjectCase{"redPacket", [](auto& c) {
                        QVTCommonRedEnvelopeStartMessage m;
                        m.command = "startRP";
                        c.commonRedEnvelopeSubject().sendNext(m);
                    },
                    "newInteractionDidLoad"},
        DocumentSubjectCase{"exercises", [](auto& c) {
                        // The command is optional, so it must be given a value before its fields
                        // are set through the arrow.
                        QVTExercisesMessage m;
                        m.command = QVTExercisesCommand{};
                        m.command->cmd = "start";
                        m.command->strcmd = "x";
                        c.exercisesSubject().sendNext(m);
                    },
                    "exercises miniWindow x"},
        DocumentSubjectCase{"redEnvelope", [](auto& c) {
                        // Both the command and its args are optional and are filled before use.
                        // The student's id is handed on under the key userId, so 9 appears there
                        // and not under studentId.
                        QVTRedPacketMessage m;
                        m.command = QVTRedPacketCommand{"award", QVTRedPacketArgs{}};
                        m.command->args->studentId = 9;
                        m.command->args->rcnt = 2;
                        c.classInRedPacketSubject().sendNext(m);
                    },
                    R"(award {"userId":9,"rcnt":2})"},
        DocumentSubjectCase{"randomrollcall", [](auto& c) {
                        // The expected text holds two adjacent lines, so opening the roll call
                        // page must be followed directly by the closeHighLight call.
                        QVTRandomRollCallMessage m;
                        m.command = QVTRandomRollCallCommand{};
                        m.command->cmd = "show";
                        c.randomRollCallSubject().sendNext(m);
                    },
                    "interaction 5 open http://rollcall.test/page\nrollCall closeHighLight"},
        DocumentSubjectCase{"jspenetrate", [](auto& c) {
                        // The command is passed as a double-quoted script string, so its single
                        // quotes stay ordinary characters. The input holds the real U+2028
                        // character, while the raw string below expects the six characters of its
                        // escape; older script engines treat a bare U+2028 as a line end, which
                        // would break the literal.
                        QVTJSPenetrateMessage m;
                        m.command = QVTJSPenetrateCommand{};
                        m.command->strDocId = "W1";
                        m.command->jsCmd = "a');alert('x\u2028";
                        c.jsPenetrateSubject().sendNext(m);
                    },
                    R"(W1 js window.pageStepChanged("a');alert('x\u2028");)"},
        DocumentSubjectCase{"docstream", [](auto& c) {
                        // The document id, page, actor and stream address each have a distinct
                        // value, so a mix-up between two fields would change the expected line.
                        QVTLRDocstreamCommand m;
                        m.cmd = "start";
                        m.docID = "D9";
                        m.streamUrl = "rtmp://s/1";
                        m.actorId = "T1";
                        m.pageIndex = 4;
                        c.docStreamSubject().sendNext(m);
                    },
                    "openDocStream D9 page 4 by T1 from rtmp://s/1"},
        DocumentSubjectCase{"docstream changmode", [](auto& c) {
                        // Changing the play mode to "1" is expected to close the document it
                        // names, W1.
                        QVTLRDocStreamChangeModeCommand m;
                        m.docID = "W1";
                        m.playmode = "1";
                        c.docStreamChangeModeSubject().sendNext(m);
                    },
                    "didClose W1"}),
    [](const auto& i) {
        // GoogleTest allows no spaces in a parameter name, so "docstream changmode" becomes
        // "docstream_changmode". Two names that differ only in such characters would collide.
        std::string n = i.param.name;
        // The loop takes each character by reference to change it in place. The cast to unsigned
        // char is needed because isalnum is undefined for negative values other than EOF.
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// ---- Held commands ----

TEST_F(DocumentVMFixture, HeldCommandsRunInArrivalOrderOnceAudioAndVideoHaveJoined) {
    // Uses make() and not openClass(), so the view model starts out still waiting for the join.
    make();
    // The animation command needs a document to act on. Opening it writes to the log, which is why
    // the log is cleared before the held commands are sent.
    open("W1", 1);
    log->clear();
    auto stream = [](const char* cmd, const char* id) {
        QVTLRDocstreamCommand m;
        m.cmd = cmd;
        m.docID = id;
        m.streamUrl = "rtmp://s/" + std::string(id);
        return m;
    };
    // An animation is placed between two stream commands to show that both kinds share one queue
    // and keep their order relative to each other.
    QVTLRKPHAnimationMessage kph;
    kph.docID = "W1";
    kph.animations = json::array{documentBase64("1")};
    center->docStreamSubject().sendNext(stream("start", "A"));
    center->kphanimationSubject().sendNext(kph);
    center->docStreamSubject().sendNext(stream("stop", "A"));
    // Nothing may have run yet, and all three commands must be counted as held.
    EXPECT_TRUE(log->empty());
    EXPECT_EQ(vm->cachedMessageCount(), 3u);

    // The teacher's join on the class's stream service makes the view model available and hands
    // over what is held; a command arriving then queues behind nothing and runs at once.
    QVTLRJoinMessage join;
    // This first join names a stream service other than the class's, so it must release nothing
    // and the count stays at 3.
    join.actorType = 2;
    join.streamService = "other";
    center->joinSubject().sendNext(join);
    EXPECT_EQ(vm->cachedMessageCount(), 3u);
    join.streamService = "trtc";
    center->joinSubject().sendNext(join);
    // Compared as a whole, not by substring, so the order start, animation, stop is fixed and no
    // line may be added or repeated. The double space after "by" is the empty actor id.
    EXPECT_EQ(joined(*log), "openDocStream A page 0 by  from rtmp://s/A\nW1 kph [1] 0\ncloseDocStream A rtmp://s/A 0\n");
    EXPECT_EQ(vm->cachedMessageCount(), 0u);

    // After a reset commands wait again, until the stream layer's join completes.
    log->clear();
    // The reset takes back the availability gained by the join, so the next command is held
    // although the teacher has already joined once.
    vm->resetVM();
    center->docStreamSubject().sendNext(stream("start", "B"));
    EXPECT_TRUE(log->empty());
    // This is the second way to become available, and it releases the queue without any join
    // message on the center.
    vm->liveStreamJoinComplete();
    EXPECT_EQ(joined(*log), "openDocStream B page 0 by  from rtmp://s/B\n");
}

// Fills the queue past its limit before the join and checks which commands survive.
TEST_F(DocumentVMFixture, HeldCommandsAreBoundedAndKeepTheNewest) {
    make();
    // Sends five commands more than fit, numbered from D0, so the number in each id tells its
    // place in the arrival order.
    for (std::size_t i = 0; i < QVTDocumentVM::kMaxCachedMessages + 5; ++i) {
        QVTLRDocstreamCommand m;
        m.cmd = "stop";
        m.docID = "D" + std::to_string(i);
        m.streamUrl = "u";
        center->docStreamSubject().sendNext(m);
    }
    // The limit holds while commands are still arriving, not just when they are released.
    EXPECT_EQ(vm->cachedMessageCount(), QVTDocumentVM::kMaxCachedMessages);
    vm->liveStreamJoinComplete();
    // Must stop the test on a mismatch, since front() and back() on an empty log are undefined.
    ASSERT_EQ(log->size(), QVTDocumentVM::kMaxCachedMessages);
    // With five too many, D0 to D4 are dropped from the old end. D5 is then the first to run and
    // the last one sent is still there.
    EXPECT_EQ(log->front(), "closeDocStream D5 u 0");
    EXPECT_EQ(log->back(), "closeDocStream D" + std::to_string(QVTDocumentVM::kMaxCachedMessages + 4) + " u 0");
}

// ---- Permission: documents and the whiteboard under one addressee rule ----

struct DocumentPermissionCase {
    const char* name;
    bool docMode;          // the feature switch
    bool sync;             // on the sync subject (else the authorise subject)
    // "me" is a marker of this table, not a real id: the test replaces it with the ids of both
    // users. A blank value addresses the whole class, and other values are sent as they are.
    const char* userId;
    bool authorize;
    // Counts only while docMode is on: 0 opens the whiteboard, 1 opens the document, and 2 changes
    // neither, although the flag still becomes true.
    std::int64_t mode;
    // The check compares with 1, so -1 and 0 both expect a closed document: "unchanged" means
    // closed because it starts that way.
    int documentTouches;   // 1 the courseware takes touches, 0 not, -1 unchanged (starts closed)
    int whiteboardDraws;   // likewise for drawing on the document area (starts off)
    bool authorized;       // the flag afterwards
};

class DocumentPermissionTable : public DocumentVMFixture, public ::testing::WithParamInterface<DocumentPermissionCase> {};

// Sets the document and the whiteboard view models side by side on one message center, sends the
// row's message and compares three results: touches on the courseware, drawing on the document
// area and the authorised flag.
TEST_P(DocumentPermissionTable, DocumentsAndWhiteboardFollowTheSameMessage) {
    const auto& c = GetParam();
    make();
    // One configuration object is shared by both view models, so they cannot disagree about the
    // feature switch. The document's copy is set before W1 is opened.
    auto feature = std::make_shared<QVTFeatureConfig>();
    feature->useDocMode = c.docMode;
    vm->setFeatureConfig(feature);
    open("W1", 1);
    // The whiteboard's user is "1001" while the document's user is S1, so a message naming one of
    // them is a message for somebody else to the other.
    auto doodle = QVTDoodleVM::initWithRoomInfo(documentClassInfo(), QVTUser::initWithUIDToken("1001", "", "Lin", "", 1), testing::processServices());
    doodle->setFeatureConfig(feature);
    // Both whiteboard set-up calls must return something that tests false before the test goes on.
    // The document area used below depends on them.
    ASSERT_FALSE(doodle->createDoodleWithServerUrl(std::nullopt, ""));
    auto container = std::make_shared<UIView>(CGRect{{0, 0}, {800, 600}});
    ASSERT_FALSE(doodle->setDocumentDoodleAreaInView(container));
    // Connects the whiteboard to the same center as the documents, so one message reaches both.
    doodle->setUpMessageCenter(center);
    // The whiteboard's own user is "1001"; address that one in the whiteboard's copy.
    const auto courseView = vm->findDocumentModelFormDocumentId("W1")->documentModelView()->documentView();
    // Both sides must start closed, or the rows that expect "unchanged" would prove nothing.
    ASSERT_FALSE(courseView->isUserInteractionEnabled());
    ASSERT_FALSE(doodle->documentArea()->permissionEnabled());

    // Sends the same values on either subject, so the rows can show that both follow one addressee
    // rule.
    auto send = [&](const std::string& user) {
        if (c.sync) center->syncAuthorizeSubject().sendNext(QVTLRSyncAuthorizeMessage{c.authorize, false, c.mode, user});
        else center->authorizeSubject().sendNext(QVTLRAuthorizeMessage{c.authorize, false, c.mode, user});
    };
    const std::string named = c.userId;
    // A "me" row is sent twice, to S1 for the document and to "1001" for the whiteboard. Each side
    // must ignore the copy meant for the other, so the second message may not undo the first.
    send(named == "me" ? "S1" : named);
    if (named == "me") send("1001");
    EXPECT_EQ(courseView->isUserInteractionEnabled(), c.documentTouches == 1);
    EXPECT_EQ(vm->isDocumentAuthorized(), c.authorized);
    EXPECT_EQ(doodle->documentArea()->permissionEnabled(), c.whiteboardDraws == 1);
}

// With the switch off, one grant opens both sides whatever the mode. With it on, modes 0 and 1
// open exactly one side, and a withdrawal closes both.
INSTANTIATE_TEST_SUITE_P(
    Table, DocumentPermissionTable,
    ::testing::Values(
        DocumentPermissionCase{"modeOff_grant", false, false, "me", true, 0, 1, 1, true},
        DocumentPermissionCase{"modeOff_grant_mode1", false, false, "me", true, 1, 1, 1, true},
        DocumentPermissionCase{"modeOff_withdraw", false, false, "me", false, 1, 0, 0, false},
        DocumentPermissionCase{"modeOn_mode0_pen_to_whiteboard", true, false, "me", true, 0, 0, 1, true},
        DocumentPermissionCase{"modeOn_mode1_pen_to_document", true, false, "me", true, 1, 1, 0, true},
        DocumentPermissionCase{"modeOn_mode2_unchanged", true, false, "me", true, 2, -1, -1, true},
        DocumentPermissionCase{"modeOn_withdraw", true, true, "me", false, 0, 0, 0, false},
        DocumentPermissionCase{"blank_addressee_is_the_class", false, false, "", true, 0, 1, 1, true},
        DocumentPermissionCase{"blank_addressee_on_sync_too", false, true, "  ", true, 0, 1, 1, true},
        DocumentPermissionCase{"other_user_ignored", false, false, "S9", true, 1, -1, -1, false},
        DocumentPermissionCase{"other_user_ignored_on_sync", false, true, "S9", true, 1, -1, -1, false}),
    [](const auto& i) { return std::string(i.param.name); });

// Sends a series of student lists and checks both the flag and the event reported for each.
TEST_F(DocumentVMFixture, CourseWareAuthorizationNamesTheFirstStudent) {
    make();
    struct Step {
        std::vector<std::string> list;
        bool authorized;
        const char* reported;  // the authorisation event seen, "" for none
    };
    // The flag carries over from step to step, so the order matters: the last step reports
    // "authorized 1" again because the empty list before it withdrew the permission.
    const std::vector<Step> steps = {{{"S1"}, true, "authorized 1"},
                                     {{"S2", "S1"}, true, ""},
                                     {{}, false, "authorized 0"},
                                     {{"S1", "S2"}, true, "authorized 1"}};
    for (const auto& s : steps) {
        // Clearing the log first means the comparison below sees only what this step reported.
        log->clear();
        QVTCourseWareAuthorizeMessage m;
        m.command = QVTCourseWareAuthorizeCommand{"", false, s.list};
        center->courseWareAuthorizeSubject().sendNext(m);
        EXPECT_EQ(vm->isDocumentAuthorized(), s.authorized);
        // The first character tells whether an event is expected. The log must match exactly, so
        // an extra event fails the step as well as a missing one.
        EXPECT_EQ(joined(*log), s.reported[0] ? std::string(s.reported) + "\n" : "");
    }
}

}  // namespace
}  // namespace qvt
