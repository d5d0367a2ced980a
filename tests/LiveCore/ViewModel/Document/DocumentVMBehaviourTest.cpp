// The document view model's lifecycle, pages, page scripts, sync, audio/video, quizzes and
// interactions, each through what it sends and what its pages and delegates are told.

#include "DocumentFakes.h"
#include "Base/Core/QVTLiveCoreUtils.h"
#include "LiveCore/ViewModel/Document/QVTDocumentCourseWareKinds.h"
#include "LiveCore/ViewModel/Stream/FakeMessageCenter.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace qvt {
namespace {

namespace json = boost::json;
using namespace testing;

// Knows a local copy for one address only and answers nothing for others. Deletions always succeed
// and are recorded in order, so a test can check which address the view model gave up.
struct FakeFetcher final : QVTDocumentResourceFetcher {
    std::optional<std::string> getLocalFilePathWithURLStr(const std::string& url) override {
        return url == "https://docs.test/cached" ? std::optional<std::string>("/cache/c1/index.html") : std::nullopt;
    }
    bool deleteLocalFileWithURLStr(const std::string& url) override {
        deleted.push_back(url);
        return true;
    }
    std::vector<std::string> deleted;
};

// The tests push room messages through the subjects of `center`, or call the view model the way a
// page would, and then read what came out. Lines in `log` come from several fakes but share one
// list, so comparing the whole text also checks the order between whiteboard, pages and delegates.
// What goes to other people is read from `channel->sent`, and web requests from `http`. Clearing
// these between steps keeps the set-up out of the comparison.
class DocumentVMBehaviour : public DocumentVMFixture {};

// ---- Lifecycle ----

TEST_F(DocumentVMBehaviour, OnlyDocumentsTheTeacherActuallyOpenedAreClosedByAReplaySeek) {
    make();
    open("X0", 0);                // unknown kind: refused
    open("W1", 1);
    open("W1", 1);                // again: the open one is re-activated, not added twice
    QVTLROpenDocMessage stream;   // shown as a stream: nothing opens
    stream.docID = "S1";
    stream.playMode = "1";
    center->openDocSubject().sendNext(stream);
    // This one is opened by a direct call and not by a room message, so it joins `docSet` but not
    // `internalDocSet`.
    vm->createDocumentWithDocumentModel(QVTDocumentModel::initWithDocumentId("L1", "local", 3));
    EXPECT_NE(joined(*log).find("didLoad X0 4"), std::string::npos);
    EXPECT_NE(joined(*log).find("docStreamWillLoad S1"), std::string::npos);
    // One entry after all these openings: the refused X0, the repeated W1, the streamed S1 and the
    // local L1 must add nothing here.
    ASSERT_EQ(vm->internalDocSet().size(), 1u);
    EXPECT_EQ(vm->internalDocSet()[0]->documentId, "W1");

    log->clear();
    vm->removeAllInternalDocument();
    // The whiteboard shows L1 (opened last), so only W1's lines go.
    EXPECT_EQ(joined(*log), "willClose W1\ndidClose W1\nwb clear W1\n");
    // The locally opened document outlives the seek.
    ASSERT_EQ(vm->docSet().size(), 1u);
    EXPECT_EQ(vm->docSet()[0]->documentId, "L1");
}

TEST_F(DocumentVMBehaviour, ReopeningAnOpenDocumentMakesItCurrentAndAsksForItsState) {
    make();
    open("W1", 1);
    // P1 takes over as current, so opening W1 again has a real change to make.
    open("P1", 3);
    auto w1 = vm->findDocumentModelFormDocumentId("W1");
    // These values stand for reading progress. Reopening must pass them on to the whiteboard: the
    // height 2000 returns in "800x2000" and the offset in "scroll 0,120".
    w1->offset = {0, 120};
    w1->documentHeight = 2000;
    log->clear();
    channel->sent.clear();
    open("W1", 1);
    // The same model object is current again; a newly built one would have lost the offset and
    // height.
    EXPECT_EQ(vm->currentDocument(), w1);
    EXPECT_EQ(joined(*log), "clearData\nwb current W1\nwb area W1 1\ncurrent W1\nwb size W1 800x2000\nwb scroll W1 0,120\n");
    // The copy kept here may be behind the class, so reopening also asks the teacher T1 for the
    // state.
    EXPECT_EQ(sentRoutes(), "send:onlineDoc->T1\n");
}

TEST_F(DocumentVMBehaviour, AddressesComeOnlyFromTheWebAndALocalCopyThatFailsIsDropped) {
    make();
    auto fetcher = std::make_shared<FakeFetcher>();
    // This is a copy of the services, so the fetcher takes effect only once the copy is handed
    // back, and that must happen before C1 is opened.
    auto services = vm->services();
    services.resourceFetcher = fetcher;
    vm->setServices(services);
    QVTLROpenDocMessage m;
    m.docID = "F1";
    m.realyDocType = 1;
    m.docUrl = "file:///etc/passwd";
    // Of the three, only the https address may remain; the bare path and the script address are
    // dropped in the same way as the file address above.
    m.backupUrls = {"/etc/hosts", "https://backup.test/f1", "javascript:alert(1)"};
    center->openDocSubject().sendNext(m);
    auto f1 = vm->findDocumentModelFormDocumentId("F1");
    EXPECT_FALSE(f1->url);
    EXPECT_EQ(f1->backUpUrls, std::vector<std::string>{"https://backup.test/f1"});

    open("C1", 1, "https://docs.test/cached");
    auto ware = std::static_pointer_cast<FakeWare>(vm->findDocumentModelFormDocumentId("C1")->courseWare());
    // The fetcher has a copy for this address, so the courseware starts from disk, with the path
    // "/cache/c1/index.html" turned into a file address.
    EXPECT_TRUE(ware->usingOfflineUrl);
    EXPECT_EQ(ware->offlineUrl, "file:///cache/c1/index.html");
    // A load error while the local copy is in use must do two things: delete the copy, named by
    // its web address and not by its path, and clear both offline fields so the courseware no
    // longer points at it.
    vm->courseWareDidLoad(*ware, QVTError("test", 1));
    EXPECT_EQ(fetcher->deleted, std::vector<std::string>{"https://docs.test/cached"});
    EXPECT_FALSE(ware->usingOfflineUrl);
    EXPECT_FALSE(ware->offlineUrl);
}

TEST_F(DocumentVMBehaviour, AWhiteboardPageTakesTheClassColourAndItsSizeReachesTheWhiteboard) {
    make();
    open("B1", 4);
    auto ware = ware_("B1");
    EXPECT_NE(joined(*log).find("B1 createView"), std::string::npos);
    log->clear();
    // The size arrives from the courseware. Both numbers go to the whiteboard, and the height,
    // 480, is also stored in the model, from where a later reopening can use it.
    vm->viewCourseWareSizeDidChange(*ware, {640, 480});
    EXPECT_EQ(joined(*log), "wb size B1 640x480\n");
    EXPECT_EQ(vm->findDocumentModelFormDocumentId("B1")->documentHeight, 480);
}

TEST_F(DocumentVMBehaviour, TheCoursewareModulesBlankBoardReportsThroughItsKind) {
    make();
    auto services = vm->services();
    // Replaces the fixture's fake factory with the real kinds, so this test covers the calls a
    // real board makes while it is being created.
    services.factory = std::make_shared<QVTDocumentCourseWareKinds>();
    vm->setServices(services);
    // The current configuration is copied, changed in one field and set again, so the rest of the
    // class set-up stays as it was.
    QVTClassCloudConfig config = *vm->classConfig();
    config.whiteboardBackground = "#102030";
    vm->setUpCloudConfig(config);
    log->clear();
    channel->sent.clear();
    open("B1", 4);
    // The board starts loading and finishes at once: the screen hears both, the whiteboard moves to
    // it, and its state is asked for.
    EXPECT_EQ(joined(*log), "clearData\nwb current B1\nwillLoad B1\nwb area B1 0\nwb showCached\ndidLoad B1 0\n");
    EXPECT_EQ(sentRoutes(), "send:onlineDoc->T1\n");
    auto board = vm->findDocumentModelFormDocumentId("B1");
    auto view = board->documentModelView()->documentView();
    ASSERT_TRUE(view);
    // The board's own view and the doodle view must be two objects, and the board's takes no
    // touches, which leaves them to the layer above.
    EXPECT_NE(view, board->documentModelView()->doodleView());
    EXPECT_FALSE(view->isUserInteractionEnabled());
    // No value means no error: the colour was accepted for this kind of document.
    EXPECT_EQ(vm->setColor(UIColor::whiteColor(), "B1"), std::nullopt);
}

// ---- Pages and the document shown as a stream ----

TEST_F(DocumentVMBehaviour, PagesAndSyncRequestsOfOtherDocumentsLeaveTheStreamDocumentAlone) {
    make();
    // D9 is shown as a stream, so page and sync handling have to compare ids with it.
    vm->startDocStreamWithDocumentModel(QVTDocumentModel::initWithDocumentId("D9", "", 5));
    log->clear();
    channel->sent.clear();
    QVTLRGotoPageMessage page;
    page.docID = "OTHER";
    page.pageIndex = 3;
    center->goToDocPageSubject().sendNext(page);
    vm->sendDocumentSyncMessageWithDocumentId("OTHER");
    EXPECT_EQ(joined(*log), "");
    EXPECT_EQ(sentRoutes(), "");

    // The same message with only the id changed now gets through, which shows that the id alone
    // held it back before.
    page.docID = "D9";
    center->goToDocPageSubject().sendNext(page);
    vm->sendDocumentSyncMessageWithDocumentId("D9");
    EXPECT_EQ(joined(*log), "wb page D9 3\n");
    EXPECT_EQ(sentRoutes(), "send:onlineDoc->T1\n");
}

TEST_F(DocumentVMBehaviour, PageTurnsReachOnlyWebCourseWareAndClicksNeedABoard) {
    openClass();
    QVTLRGotoPageMessage page;
    page.docID = "P1";
    // P1 is a picture document and stays on page 1, where its kind starts. The log further down
    // holds lines for W1 alone, so the ignored turn reached neither the whiteboard nor a delegate.
    page.pageIndex = 5;
    center->goToDocPageSubject().sendNext(page);
    EXPECT_EQ(vm->findDocumentModelFormDocumentId("P1")->pageIndex, 1);
    page.docID = "W1";
    center->goToDocPageSubject().sendNext(page);
    // The courseware turns first, then the whiteboard, then the delegate is told; the trailing 0
    // is the step.
    EXPECT_EQ(joined(*log), "W1 goToPage 5 0\nwb page W1 5\nweb page W1 5 0\n");

    log->clear();
    // Zero, a negative number and NaN are each tried for `w` while `h` stays valid. NaN needs its
    // own case, because a plain `w <= 0` test is false for it and would let it pass.
    for (double w : {0.0, -4.0, std::nan("")}) {
        QVTLRMouseEventMessage click;
        click.x = 1, click.y = 1, click.w = w, click.h = 300;
        center->mouseEventSubject().sendNext(click);
    }
    EXPECT_EQ(joined(*log), "");
}

// ---- Messages of a page, to others ----

TEST_F(DocumentVMBehaviour, APagesMessagesTakeTheirFourRoads) {
    openClass();
    auto w1 = ware_("W1");
    std::vector<json::object> replies;
    auto completion = [&](const json::object& reply) { replies.push_back(reply); };
    const json::value body = json::object{{"a", 1}};
    // S9 is named, but this message goes to the teacher T1 through the fast api. Its object body
    // gains a "from" with the sender's id.
    vm->webCourseWareSendDocMessage(*w1, "ask", body, std::string("S9"), true, completion);
    const json::value status = json::object{{"data", "next()"}, {"slideIndex", 3}, {"currentSlideStep", "1"}};
    // Sent before permission is granted, so it must produce nothing. The identical call after the
    // grant yields the single "jspenetrate" broadcast expected below, where slideIndex 3 becomes
    // ipageid 3 and the text "1" becomes the number 1 in istepid.
    vm->webCourseWareSendDocMessage(*w1, "notifyJsStatusCmd", status, std::nullopt, false, nullptr);
    vm->handleDocumentViewPermissionWithAuthorize(true, 1);
    // Permission is now there, but the script is only spaces, so again nothing is sent.
    vm->webCourseWareSendDocMessage(*w1, "notifyJsStatusCmd", json::object{{"data", "  "}}, std::nullopt, false, nullptr);
    vm->webCourseWareSendDocMessage(*w1, "notifyJsStatusCmd", status, std::nullopt, false, nullptr);
    // This name is turned into a mouse event: the position is kept, with 20 written as 20.0, and
    // the size 800 by 600, the name and the user id are added.
    vm->webCourseWareSendDocMessage(*w1, "sendMessage", json::object{{"x", 10.5}, {"y", 20}}, std::nullopt, false, nullptr);
    vm->webCourseWareSendDocMessage(*w1, "custom", body, std::string("S9"), false, nullptr);
    // A blank target counts as none, so the same content that went to S9 is broadcast to the room.
    vm->webCourseWareSendDocMessage(*w1, "custom", body, std::string(" "), false, nullptr);
    // A text body has no fields, so it is passed on unchanged and without a "from".
    vm->webCourseWareSendDocMessage(*w1, "plain", json::value("text body"), std::nullopt, false, nullptr);

    const char* custom =
        R"j({"api":"onlineDoc","command":{"cmd":"docSendMessage","docID":"W1","needAck":false,)j"
        R"j("content":{"msg":"custom","body":{"a":1,"from":"S1"}}},"version":"1.0","nosevercache":0})j";
    expectSent(sentMessages(channel->sent),
               {{"send 4", "T1",
                 R"j({"api":"onlineDocFastAPI","command":{"cmd":"docSendMessage","docID":"W1","needAck":false,)j"
                 R"j("content":{"msg":"ask","body":{"a":1,"from":"S1"}}},"version":"1.0"})j"},
                {"broadcast 1", std::nullopt,
                 R"j({"actorId":"S1","api":"jspenetrate","version":"1.0","command":{"cmd":"jspenetratecmd",)j"
                 R"j("jscmd":"next()","strdocid":"W1","ipageid":3,"istepid":1,"needAck":0,"roles":"student"}})j"},
                {"broadcast 1", std::nullopt,
                 R"j({"api":"onlineDoc","command":{"needAck":false,"requestID":0,"type":1,"x":10.5,"y":20.0,)j"
                 R"j("w":800.0,"h":600.0,"name":"Lin","uid":"S1","cmd":"mouseEvent"},"version":"1.0","nosevercache":1})j"},
                {"send 1", "S9", custom},
                {"broadcast 1", std::nullopt, custom},
                {"broadcast 1", std::nullopt,
                 R"j({"api":"onlineDoc","command":{"cmd":"docSendMessage","docID":"W1","needAck":false,)j"
                 R"j("content":{"msg":"plain","body":"text body"}},"version":"1.0","nosevercache":0})j"}});
    // The fast api's answer ({status 0, no items}) carries no reply: the page's callback stays uncalled.
    EXPECT_TRUE(replies.empty());
}

TEST_F(DocumentVMBehaviour, MessagesForTheTeacherNeverGoToTheWholeRoom) {
    // The room is created without a teacher, so there is nobody to address. Falling back to a
    // broadcast would show every student what was meant for the teacher alone.
    make(QVTRoomInfo::initWithRoomID("R1", "A1", "Class", std::nullopt, 2, 2, 15));
    open("W1", 1);
    channel->sent.clear();
    auto w1 = ware_("W1");
    // Both roads to the teacher are tried, the one with a callback and the plain one, and then the
    // sync request.
    vm->webCourseWareSendDocMessage(*w1, "ask", json::object{}, std::nullopt, true, [](const json::object&) {});
    vm->webCourseWareSendDocMessage(*w1, "custom", json::object{}, std::nullopt, true, nullptr);
    vm->sendDocumentSyncMessageWithDocumentId("W1");
    EXPECT_TRUE(channel->sent.empty());
}

TEST_F(DocumentVMBehaviour, OwnPageTurnsAndSyncRequestsGoOut) {
    openClass();
    QVTLRGotoPageMessage current;
    current.docID = "W1";
    // The message leaves its page index at 0, so next gives 1 and previous would give -1. The
    // first is broadcast, the second is dropped.
    vm->gotoNextPageWithMsg(current);
    vm->gotoPrePageWithMsg(current);  // no page -1
    vm->setDocumentPageWithDocumentId("W1", 7);
    vm->sendDocumentSyncMessageWithDocumentId("W1");
    // Neither an unknown id nor a blank one sends a sync request; the list below has a single one,
    // for W1.
    vm->sendDocumentSyncMessageWithDocumentId("NOPE");
    vm->sendDocumentSyncMessageWithDocumentId(" ");
    expectSent(sentMessages(channel->sent),
               {{"broadcast 1", std::nullopt,
                 R"j({"api":"onlineDoc","command":{"docID":"W1","needAck":false,"requestID":0,"pageIndex":1,)j"
                 R"j("cmd":"gotoDocPage","stepIndex":0},"version":"1.0"})j"},
                {"broadcast 1", std::nullopt,
                 R"j({"api":"onlineDoc","command":{"docID":"W1","needAck":false,"requestID":0,"pageIndex":7,)j"
                 R"j("cmd":"gotoDocPage","stepIndex":0},"version":"1.0"})j"},
                {"send 1", "T1",
                 R"j({"api":"onlineDoc","command":{"needAck":false,"cmd":"requestDocSync","docID":"W1","from":"S1"},)j"
                 R"j("version":"1.0","nosevercache":0})j"}});
}

// ---- Operations by document id ----

TEST_F(DocumentVMBehaviour, OperationsByDocumentIdAnswerTheDocumentErrors) {
    openClass();
    struct Row {
        const char* id;
        std::int64_t code;  // 0: none
    };
    // One row for each answer: a blank id gives 1, an id that is not open gives 6, an open
    // document that is not a web page gives 5, and W1 succeeds. Zero stands for no error, as the
    // functions then return no value.
    for (const Row& r : {Row{" ", 1}, Row{"NOPE", 6}, Row{"P1", 5}, Row{"W1", 0}}) {
        SCOPED_TRACE(r.id);
        auto e = vm->sendMessageToDocumentExcuteJSStr(r.id, "x");
        EXPECT_EQ(e ? e->code() : 0, r.code);
        if (e) {
            EXPECT_EQ(e->domain(), "com.nimbo.QVTLiveCore.DocumentViewModel");
        }
        e = vm->registerMessageToDocument(r.id, "m");
        EXPECT_EQ(e ? e->code() : 0, r.code);
        // This call has no error to return, so it answers without a value in the cases where the
        // others fail. For W1 the list must exist.
        EXPECT_EQ(vm->allRegisterMessagesWithDocumentId(r.id).has_value(), r.code == 0);
    }
    // The blank board's colour: a blank or unknown id is no error, another kind is.
    EXPECT_FALSE(vm->setColor(UIColor::whiteColor(), " "));
    EXPECT_FALSE(vm->setColor(UIColor::whiteColor(), "NOPE"));
    // W1 is open but is no blank board, so it gets the same code 5 as a wrong kind above.
    EXPECT_EQ(vm->setColor(UIColor::whiteColor(), "W1")->code(), 5);
}

TEST_F(DocumentVMBehaviour, PageScriptsReachOnlyTheCurrentWebDocument) {
    make();
    vm->sendMessageExecJSForVantor(false);  // no document: nothing
    open("P1", 3);
    vm->sendMessageExecJSForVantor(false);
    open("W1", 1);
    open("P2", 3);  // a picture becoming current keeps W1 the current web document
    log->clear();
    vm->sendMessageExecJSForVantor(false);
    vm->sendMessageExecJSForVantor(true);
    // A script of only spaces is dropped before it reaches the page, which is why the log has one
    // "js" line for two calls.
    vm->excuteJSWithStr("  ");
    vm->excuteJSWithStr("go()");
    EXPECT_EQ(joined(*log), "W1 vantor 0\nW1 vantor 1\nW1 js go()\n");
}

TEST_F(DocumentVMBehaviour, ThePageSetUpCarriesTheClassButNoToken) {
    make();
    open("W1", 1, "https://docs.test/w1");
    const auto setup = vm->webCourseWareSetUpDocumentMessageDictionary(*ware_("W1"));
    // Fixes the exact number of entries, so a key added to the set-up or lost from it fails here
    // even if no line below names it.
    EXPECT_EQ(setup.size(), 20u);
    EXPECT_EQ(setup.at("token"), "");
    EXPECT_EQ(setup.at("docId"), "W1");
    EXPECT_EQ(setup.at("teacherId"), "T1");
    EXPECT_EQ(setup.at("remoteUrl"), "https://docs.test/w1");
    // The page receives text, even for values that are numbers elsewhere, such as the class type.
    EXPECT_EQ(setup.at("classType"), "4");
    EXPECT_EQ(setup.at("enviroment"), "test");
}

// ---- Sync timer and audio/video ----

TEST_F(DocumentVMBehaviour, PlayingAudioAndVideoAskForTheirStateEveryTenSecondsWhileOnline) {
    make();
    auto services = vm->services();
    std::int64_t reachability = -1;
    // The function reads the variable by reference, so changing `reachability` later changes what
    // the view model sees without setting the services again. Requests go out at -1 and stop at 0.
    services.reachabilityStatus = [&] { return reachability; };
    vm->setServices(services);
    open("A1", 8);
    open("V1", 7);
    for (const char* id : {"A1", "V1"}) {
        QVTLRUpdateAVDocControl play;
        play.docID = id;
        play.playState = 1;
        center->updateAvDocControlSubject().sendNext(play);
    }
    // Clears whatever opening and playing sent, so only the timer's requests are counted.
    channel->sent.clear();
    // Moving the clock only makes the timer due; polling the queue then runs it, so the two calls
    // belong together in this order.
    advance(10);
    MainQueue::shared()->poll();
    // Each playing document gets its own request. The count is asserted because the next lines
    // index into the list.
    ASSERT_EQ(channel->sent.size(), 2u);
    EXPECT_EQ(channel->sent[0].object()["command"].as_object()["docID"], "A1");
    EXPECT_EQ(channel->sent[1].object()["command"].as_object()["docID"], "V1");
    reachability = 0;
    advance(10);
    MainQueue::shared()->poll();
    // Ten more seconds pass offline and the count is still two.
    EXPECT_EQ(channel->sent.size(), 2u);
}

TEST_F(DocumentVMBehaviour, AudioVideoStatusKeepsItsStateWithoutAScreenListening) {
    openClass();
    // Removes the listener: the playing state lives in the model and must be kept up even when no
    // delegate hears about it.
    vm->setAVDocDelegate({});
    QVTLRUpdateAVDocControl play;
    play.docID = "V1";
    play.playState = 1;
    center->updateAvDocControlSubject().sendNext(play);
    auto v1 = vm->findDocumentModelFormDocumentId("V1");
    auto ware = ware_("V1");
    // The last control from the room still says play, so the ready status below has to start the
    // courseware again and set the flag back.
    v1->playing = false;  // e.g. after buffering
    log->clear();
    vm->avCourseWareStatusChange(*ware, QVTAVCourseWareStatusReady);
    EXPECT_EQ(joined(*log), "V1 play\n");
    EXPECT_TRUE(v1->isPlaying());
    vm->avCourseWareStatusChange(*ware, QVTAVCourseWareStatusEnded);
    EXPECT_FALSE(v1->isPlaying());
    // In the background a ready courseware does not start.
    vm->applicationWillResignActive();
    // Cleared so that a "play" line from the first ready status cannot hide one sent in the
    // background.
    log->clear();
    vm->avCourseWareStatusChange(*ware, QVTAVCourseWareStatusReady);
    EXPECT_EQ(joined(*log), "");
    // The document ended before the background step, and the ready status that followed must not
    // mark it as playing again.
    EXPECT_EQ(vm->playStateWithDocumentId("V1"), 0u);
    // W1 is a web page and has no playing time, which is answered with -1.
    EXPECT_EQ(vm->totalTimeWithDocumentId("W1"), -1);
}

// ---- Quizzes ----

std::string deviceWord() { return QVTLiveCoreUtils::getCurrentDeviceType() == 4 ? "mobileNew" : "ipad"; }

TEST_F(DocumentVMBehaviour, QuizAddressesAreBuiltByParsingAndCarryNoToken) {
    struct Row {
        const char* name;
        std::uint64_t roomType;
        std::uint64_t status;
        bool answer;
        const char* url;  // the command's address (large class)
        std::string expected;
    };
    // The part naming the student, shared by the rows that build on a configured address. The
    // large class uses the address in its command, which gets none of it.
    const std::string who = "&userRole=student&uid=S1&un=Lin&uavatar=http://a/s1.png";
    // New parameters must join the existing address properly: "?x=1" and "?v=2" keep their query
    // and are continued with "&", and in the first row the fragment "#top" stays behind the last
    // parameter.
    const std::vector<Row> rows = {
        {"small class", 2, 2, false, "", "http://quiz.test/answer?questiontype=&deviceName=" + deviceWord() +
                                              "&classType=7" + who + "&from=new#top"},
        {"large class", 5, 2, false, "http://large.test/q?x=1",
         "http://large.test/q?x=1&questiontype=single" +
             std::string(QVTLiveCoreUtils::getCurrentDeviceType() == 3 ? "" : "&clienttype=appNew") + "&from=new"},
        {"new answer page", 2, 2, true, "", "http://quiz.test/new?v=2&questiontype=single&deviceName=" + deviceWord() +
                                                "&classType=7" + who + "&instId=A1"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        log->clear();
        // The room type and status are fixed when the room is created, so each row needs a new
        // view model.
        make(QVTRoomInfo::initWithRoomID("R1", "A1", "Class", QVTUser::initWithUIDToken("T1", "", "T", "", 2), r.roomType,
                                         r.status, 15));
        if (r.answer) {
            QVTLRAnswerMessage m;
            m.command = QVTLRAnswerCommand{{{"type", "single"}}, "start", 0};
            center->answerSubject().sendNext(m);
        } else {
            QVTLROnlineTestMessage m;
            m.command = QVTLROnlineTestCommand{7, 0, {{"type", "single"}}, "start", r.url, 0};
            center->onlineTestSubject().sendNext(m);
        }
        const std::string all = joined(*log);
        // The space after the expected address is part of the search, so a further parameter at
        // the end would make the row fail.
        EXPECT_NE(all.find("quiz load " + r.expected + " "), std::string::npos) << all;
        EXPECT_EQ(all.find("tok"), std::string::npos);
    }
}

TEST_F(DocumentVMBehaviour, ASubmissionCarriesTheNumbersOfTheCommandThatOpenedItsPage) {
    make();
    QVTLROnlineTestMessage test;
    // The first page is opened with 7, 1 and tid 70, all different from what the second one
    // brings, so a value left over from it would show in the submission.
    test.command = QVTLROnlineTestCommand{7, 1, {{"type", "single"}, {"tid", 70}}, "start", "", 0};
    center->onlineTestSubject().sendNext(test);
    QVTLRAnswerMessage answer;
    answer.command = QVTLRAnswerCommand{{{"type", "multi"}, {"tid", 90}}, "start", 0};
    center->answerSubject().sendNext(answer);
    channel->sent.clear();
    vm->questionBankSubmitQuestion(*factory->quiz, {{"option", "B"}});
    // Only the answer command's numbers appear: its tid 90 is sent as qid, and id and mode are 0
    // in place of 7 and 1.
    expectSent(sentMessages(channel->sent),
               {{"send 1", "T1",
                 R"j({"api":"onlineTest","version":1,"command":{"cmd":"report","id":0,"mode":0,)j"
                 R"j("args":{"qid":90,"qoption":"B"}}})j"}});
    // A submission takes two roads, the message to the teacher above and this web request.
    ASSERT_EQ(http->requests("/question/result").size(), 1u);
    EXPECT_EQ(http->requests("/question/result")[0].params.at("tid"), "0");
}

TEST_F(DocumentVMBehaviour, AFailedSubmissionIsTriedAgainAndThenReported) {
    make();
    QVTLROnlineTestMessage test;
    test.command = QVTLROnlineTestCommand{7, 1, {{"type", "single"}, {"tid", 70}}, "start", "", 0};
    center->onlineTestSubject().sendNext(test);
    log->clear();
    vm->questionBankSubmitQuestion(*factory->quiz, {{"option", "A"}});
    // Failures are triggered by hand. The first try fails at once, the second comes two seconds
    // later and the third four seconds after that.
    ASSERT_TRUE(http->fail("/question/result", QVTError("test", 500)));
    // Nothing is pending straight after the failure: the next try waits for the clock.
    EXPECT_EQ(http->pendingCount("/question/result"), 0u);
    advance(2);
    MainQueue::shared()->poll();
    ASSERT_TRUE(http->fail("/question/result", QVTError("test", 500)));
    advance(4);
    MainQueue::shared()->poll();
    // Two failures are still silent, as one try is left.
    EXPECT_EQ(joined(*log).find("quiz submit failed"), std::string::npos);
    ASSERT_TRUE(http->fail("/question/result", QVTError("test", 500)));
    // Three requests in all. Only the failure of the last one is reported, so the student is not
    // told of an error that a retry may still clear.
    EXPECT_EQ(http->count("/question/result"), 3u);
    EXPECT_NE(joined(*log).find("quiz submit failed"), std::string::npos);
    // The first request is examined; it carries the chosen option and the room id as cid.
    const auto request = http->requests("/question/result")[0];
    EXPECT_EQ(request.params.at("option"), "A");
    EXPECT_EQ(request.params.at("cid"), "R1");
}

// ---- Interactions ----

TEST_F(DocumentVMBehaviour, EachInteractionPageSpeaksForItself) {
    openClass();
    QVTRedPacketMessage red;
    red.command = QVTRedPacketCommand{"start", QVTRedPacketArgs{}};
    // The arguments are optional, so they are given a default value in the command above before
    // the score is written through them.
    red.command->args->score = 8;
    center->classInRedPacketSubject().sendNext(red);
    QVTRandomRollCallMessage roll;
    roll.command = QVTRandomRollCallCommand{};
    roll.command->cmd = "show";
    center->randomRollCallSubject().sendNext(roll);
    // The red packet has page 4 and the roll call page 5; both are open at the same time, so each
    // load must be matched by its page and not by the interaction that started last.
    auto classIn = vm->interactionPage(4);
    auto rollCall = vm->interactionPage(5);
    ASSERT_TRUE(classIn && rollCall);
    log->clear();
    // The red packet's page loads after the roll call began: it is still the red packet's load.
    vm->interactionLoadingSuccess(*classIn);
    vm->interactionLoadingSuccess(*rollCall);
    EXPECT_EQ(joined(*log), "classInteractionDidLoad\nrollCallDidLoad\n");
}

TEST_F(DocumentVMBehaviour, TheRollCallCardIsMadeOnReadOnlyDuringAnInteractionAndADroppedCardIsMadeAnew) {
    openClass();
    // No interaction yet: reading makes no card (the pane asks before any roll call).
    EXPECT_FALSE(vm->randomRollStudentInteractionView());
    EXPECT_FALSE(vm->classInInteractionView());
    QVTRandomRollCallMessage roll;
    roll.command = QVTRandomRollCallCommand{};
    roll.command->cmd = "show";
    // The roll call has now begun, so reading the card may create it.
    center->randomRollCallSubject().sendNext(roll);
    auto card = vm->randomRollStudentInteractionView();
    ASSERT_TRUE(card);
    // A second read returns the existing card; a new one each time would lose its position.
    EXPECT_EQ(vm->randomRollStudentInteractionView(), card);
    card->setMovingRange({{10, 20}, {300, 200}});
    // The range set on the card is read back through page 5, so the card and the interaction page
    // are the same object.
    EXPECT_EQ(vm->existingInteractionPage(5)->movingRange(), (CGRect{{10, 20}, {300, 200}}));
    // The pane drops the card the teacher closed: the next roll call gets a fresh one.
    vm->setRandomRollStudentInteractionView(nullptr);
    // `existingInteractionPage` looks without creating, so it can show that the card is really
    // gone.
    EXPECT_FALSE(vm->existingInteractionPage(5));
    center->randomRollCallSubject().sendNext(roll);
    auto next = vm->existingInteractionPage(5);
    ASSERT_TRUE(next);
    EXPECT_NE(next, card);
    // The range moved earlier belonged to the dropped card, so the new one starts with an empty
    // range.
    EXPECT_EQ(next->movingRange(), CGRect{});
}

TEST_F(DocumentVMBehaviour, OnlineReadingClosesSixtySecondsAfterItsLastStartAndPublishesNoAudioTaker) {
    openClass();
    std::vector<bool> published;
    // Records for each publication whether a delegate came with it, so a published null is kept as
    // false.
    auto sub = center->liveStreamAudioDataDelegateSubject().subscribeNext(
        [&](const std::shared_ptr<QVTLiveStreamAudioDataDelegate>& d) { published.push_back(d != nullptr); });
    QVTLROnlineReadMessage start;
    start.command = "start";
    center->onlineReadSubject().sendNext(start);
    vm->interactionLoadingSuccess(*vm->interactionPage(1));
    advance(50);
    MainQueue::shared()->poll();
    // The clock stands at 50 seconds. This second start begins the sixty seconds again, moving the
    // end from 60 to 110.
    center->onlineReadSubject().sendNext(start);
    advance(50);
    MainQueue::shared()->poll();
    // At 100 seconds the first start's limit is long past, so an end here would mean its timer was
    // still running.
    EXPECT_EQ(joined(*log).find("endEvaluate"), std::string::npos);
    // Reaches 110 seconds, sixty after the second start: the evaluation ends first and then the
    // interaction.
    advance(10);
    MainQueue::shared()->poll();
    EXPECT_NE(joined(*log).find("interaction 1 endEvaluate\ninteraction 1 end"), std::string::npos);
    // Exactly one publication over the whole reading, and it carried no delegate.
    EXPECT_EQ(published, std::vector<bool>{false});
    // The subscription writes to `published` by reference, so it is ended before that list goes
    // out of scope.
    sub.dispose();
}

TEST_F(DocumentVMBehaviour, TheRedEnvelopeReportGoesToTheTeacherFromItsOwnPageOnly) {
    openClass();
    QVTCommonRedEnvelopeStartMessage start;
    start.api = "redPacket";
    start.version = "2";
    start.command = "startRP";
    start.mode = 1;
    center->commonRedEnvelopeSubject().sendNext(start);
    channel->sent.clear();
    // The page supplies only these four values. The student's id, name and picture and the
    // teacher's id in the expected report are added by the view model.
    const json::object click{{"args", {{"interactionId", 88}, {"type", 1}, {"score", 5}, {"userTime", 1200}}}};
    auto envelope = vm->interactionPage(3);
    // The right page with another name sends nothing.
    vm->redPacketStartClick(*envelope, "lottery", click);
    // It has the same kind number, 3, as the real page, so the view model must compare the page
    // object itself and not its kind.
    FakeInteraction stranger(3, log);  // a page the view model did not open
    vm->redPacketStartClick(stranger, "redPacket", click);
    EXPECT_TRUE(channel->sent.empty());
    // With both the page and the name right, one report goes to the teacher. Its version "2" is
    // the one from the start message.
    vm->redPacketStartClick(*envelope, "redPacket", click);
    ASSERT_EQ(channel->sent.size(), 1u);
    EXPECT_EQ(channel->sent[0].to, "T1");
    EXPECT_EQ(json::value(channel->sent[0].object()),
              json::parse(R"j({"api":"redPacket","version":"2","command":{"cmd":"reportRP","targetid":"T1","args":)j"
                          R"j({"interactionId":88,"type":1,"studentId":"S1","userName":"Lin","userImg":"http://a/s1.png",)j"
                          R"j("userTime":1200,"score":5}}})j"));
}

}  // namespace
}  // namespace qvt
