/*
 * Pins the JSON form of document and courseware messages, both as written and as read. The writing
 * tests fill command records, wrap them in an envelope message and compare the result with golden
 * texts, and they check that two commands keep a fixed word. The reading tests start with rules
 * that need tables, such as the document type mapping and the truth of a mode value, then go
 * through one sample or more for each kind of received command. Many samples mix numbers and texts
 * on purpose, so field types matter as much as key names.
 */
#include "LiveCore/Model/DocumentMessages.h"

#include "ModelTestSupport.h"

namespace qvt {
namespace {

using namespace modeltest;

TEST(DocumentMessagesWrite, SentShapes) {
    QVTLRRequestDocumentSyncMessage sync;
    sync.docID = "d1";
    sync.from = "1001";

    QVTLRDocSendMessage send;
    send.docID = "d1";
    // The nested body has its own "from", which must come through untouched beside the envelope's
    // members.
    send.content = obj(R"({"msg":"answer","body":{"a":1,"from":"1001"}})");

    QVTJSPenetrateCommand js;
    // The script command is a text that happens to hold JSON. It is written as an escaped string,
    // not as a nested object.
    js.jsCmd = "{\"x\":1}";
    js.strDocId = "d1";
    js.ipageId = 3;
    js.istepId = 1;
    js.roles = "student";
    QVTJSPenetrateMessage jsMessage;
    jsMessage.actorId = "1001";
    jsMessage.command = js;

    // The click description the courseware hands over, read as it comes.
    auto click = readRecordText<QVTLRMouseEventMessage>(
        R"({"cmd":"mouseEvent","uid":"1001","name":"Lin","type":1,"needAck":0,"requestID":"",
            "x":10.5,"y":20,"w":800,"h":600})");
    // Stops the test here if the read failed, since *click is dereferenced in the table below.
    ASSERT_TRUE(click) << click.error();

    // The command word is not set, yet the golden text carries gotoDocPage, so the record supplies
    // it by default. The page is the inner command and QVTLRGotoPageMessageSend is the envelope
    // around it.
    QVTLRGotoPageMessage page;
    page.docID = "d1";
    page.pageIndex = 4;
    page.stepIndex = 2;
    QVTLRGotoPageMessageSend pageSend;
    pageSend.command = page;

    // The same `send` record goes into two envelopes: the onlineDoc one writes nosevercache, the
    // onlineDocFastAPI one does not. The click shows values changing form on the way through:
    // needAck 0 is written as false, and y 20 as 20.0 because boost::json keeps integers and
    // doubles apart. The last row shows that a plain JSON value can stand in for a typed command
    // and is written as it is.
    expectGolden({
        {"document sync request",
         writing(QVTLRDocumentMessage{.command = sync}),
         R"({"api":"onlineDoc","version":"1.0","nosevercache":0,
             "command":{"cmd":"requestDocSync","needAck":false,"docID":"d1","from":"1001"}})"},
        {"courseware message",
         writing(QVTLRDocumentMessage{.command = send}),
         R"({"api":"onlineDoc","version":"1.0","nosevercache":0,
             "command":{"cmd":"docSendMessage","needAck":false,"docID":"d1",
                        "content":{"msg":"answer","body":{"a":1,"from":"1001"}}}})"},
        {"courseware message waiting for an answer",
         writing(QVTLRFastApiMessage{.command = send}),
         R"({"api":"onlineDocFastAPI","version":"1.0",
             "command":{"cmd":"docSendMessage","needAck":false,"docID":"d1",
                        "content":{"msg":"answer","body":{"a":1,"from":"1001"}}}})"},
        {"script pass-through", writing(jsMessage),
         R"({"api":"jspenetrate","version":"1.0","actorId":"1001",
             "command":{"cmd":"jspenetratecmd","jscmd":"{\"x\":1}","strdocid":"d1","ipageid":3,"istepid":1,
                        "needAck":0,"roles":"student"}})"},
        {"click", writing(QVTLRDocumentMessage{.command = *click, .nosevercache = 1}),
         R"({"api":"onlineDoc","version":"1.0","nosevercache":1,
             "command":{"cmd":"mouseEvent","needAck":false,"requestID":0,"type":1,"x":10.5,"y":20.0,"w":800.0,
                        "h":600.0,"name":"Lin","uid":"1001"}})"},
        {"page turn", writing(pageSend),
         R"({"api":"onlineDoc","version":"1.0",
             "command":{"cmd":"gotoDocPage","docID":"d1","pageIndex":4,"stepIndex":2,"requestID":0,"needAck":false}})"},
        {"raw command", writing(QVTLRDocumentMessage{.command = boost::json::value(obj(R"({"cmd":"x"})"))}),
         R"({"api":"onlineDoc","version":"1.0","nosevercache":0,"command":{"cmd":"x"}})"},
    });
}

// These two commands always carry their own word, whatever the record's `command` holds.
TEST(DocumentMessagesWrite, SyncAndSendAlwaysCarryTheirWord) {
    for (const char* held : {"", "openDoc"}) {
        SCOPED_TRACE(held);
        QVTLRDocSendMessage send;
        send.command = held;
        QVTLRRequestDocumentSyncMessage sync;
        sync.command = held;
        EXPECT_EQ(writeRecord(send)->at("cmd"), "docSendMessage");
        EXPECT_EQ(writeRecord(sync)->at("cmd"), "requestDocSync");
    }
}

TEST(DocumentMessagesRead, RealyDocTypeFromDocType) {
    struct Case {
        const char* docType;  // JSON text, nullptr: absent
        std::uint64_t realy;
    };
    // Types 1 to 4, 7 and 8 stand for themselves, while 5 becomes 1, 6 becomes 3 and 9 becomes 7;
    // other numbers give 0. The value is converted first: " 6 " is read as 6 and so gives 3, and
    // 5.7 loses its fraction and gives 1. A boolean, an array, null and text without a number end
    // at 0.
    const std::vector<Case> cases = {
        {"1", 1},   {"2", 2},       {"3", 3},   {"4", 4},         {"5", 1},      {"6", 3},    {"7", 7},
        {"8", 8},   {"9", 7},       {"10", 0},  {"0", 0},         {"-5", 0},     {R"("5")", 1}, {R"("9")", 7},
        {R"(" 6 ")", 3}, {R"("abc")", 0}, {"5.7", 1}, {"true", 0}, {"[5]", 0}, {"null", 0},   {nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.docType ? c.docType : "(absent)");
        std::string json = R"({"cmd":"openDoc","docID":"d")";
        // An absent docType leaves the member out altogether, which is a different input from the
        // null row. The closing brace is added afterwards, so both forms are valid JSON.
        if (c.docType) json += std::string(R"(,"docType":)") + c.docType;
        auto open = read<QVTLROpenDocMessage>((json + "}").c_str());
        EXPECT_EQ(open.realyDocType, c.realy);
    }
}

TEST(DocumentMessagesRead, PlaybackRateDefaultsToOneOnlyWhenAbsent) {
    EXPECT_EQ(read<QVTLRUpdateAVDocControl>(R"({"cmd":"updateAVDocControl"})").playRate, 1.0);
    EXPECT_EQ(read<QVTLRUpdateAVDocControl>(R"({"playbackRate":0})").playRate, 0.0);
    EXPECT_EQ(read<QVTLRUpdateAVDocControl>(R"({"playbackRate":"1.5"})").playRate, 1.5);
    // The default hangs on the key being absent, not on the value being usable: a null that is
    // present gives 0, not 1.
    EXPECT_EQ(read<QVTLRUpdateAVDocControl>(R"({"playbackRate":null})").playRate, 0.0);
}

TEST(DocumentMessagesRead, LayoutModeIsTheTruthOfMode) {
    struct Case {
        const char* mode;
        bool adaptive;
    };
    // A number is true when it is not zero, so 2.5 counts. For text the leading spaces, sign and
    // zeros are passed over: "-007" is true because of the 7, and " T" because of the T, while "0"
    // and "No" are false. Null and an object are false.
    const std::vector<Case> cases = {
        {"0", false},      {"1", true},        {"true", true},     {"false", false}, {R"("1")", true},
        {R"("0")", false}, {R"("yes")", true}, {R"("No")", false}, {R"(" T")", true}, {R"("-007")", true},
        {R"("")", false},  {"null", false},    {"{}", false},      {"2.5", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto m = read<QVTLRFloatPreviewLayoutModeMessage>((std::string(R"({"seats":"a,b","mode":)") + c.mode + "}").c_str());
        EXPECT_EQ(m.isAdaptiveMode, c.adaptive);
        EXPECT_EQ(m.seats, "a,b");
    }
    // With neither key sent the mode is off, the same as for null.
    EXPECT_FALSE(read<QVTLRFloatPreviewLayoutModeMessage>("{}").isAdaptiveMode);
}

TEST(DocumentMessagesRead, ReceivedSamples) {
    auto open = read<QVTLROpenDocMessage>(
        R"({"cmd":"openDoc","requestID":"12","docUrl":"https://cdn.example/d1","needAck":1,"docName":"Lesson",
            "docID":"d1","type":2,"docType":6,"backupUrls":["https://b1.example",7,{"x":1}],"playMode":1})");
    EXPECT_EQ(open.requestID, 12u);
    EXPECT_TRUE(open.needAck);
    EXPECT_EQ(open.docType, 6u);
    EXPECT_EQ(open.realyDocType, 3u);
    // The number 7 is kept as text and the object is dropped, so the list can be shorter than the
    // array that was sent.
    EXPECT_EQ(open.backupUrls, (std::vector<std::string>{"https://b1.example", "7"}));
    EXPECT_EQ(open.playMode, "1");

    auto remove = read<QVTLRRemoveDocMessage>(R"({"cmd":"removeDoc","docID":"d1","requestID":3})");
    // The JSON key is cmd, but the field that holds the word is called command.
    EXPECT_EQ(remove.command, "removeDoc");
    EXPECT_EQ(remove.requestID, 3u);
    EXPECT_EQ(read<QVTLRMinDocMessage>(R"({"cmd":"minDoc","docID":"d2"})").docID, "d2");
    EXPECT_EQ(read<QVTLRActicvateDocMessage>(R"({"cmd":"activateDoc","docID":"d3"})").docID, "d3");

    auto page = read<QVTLRGotoPageMessage>(R"({"cmd":"gotoDocPage","docID":"d1","pageIndex":"5","stepIndex":2})");
    EXPECT_EQ(page.pageIndex, 5);
    EXPECT_EQ(page.stepIndex, 2);

    auto scroll = read<QVTLRScrollPageMessage>(R"({"cmd":"scrollPage","docID":"d1","pageIndex":1,"rate":"0.25"})");
    EXPECT_EQ(scroll.rate, 0.25);

    auto geometry = read<QVTLRUpdateDocGeometry>(
        R"({"cmd":"updateDocGeometry","docID":"d1","x":1,"y":2,"w":300,"h":200,"cw":1024,"ch":768,"th":30,
            "fullScreen":true,"fixed":"1"})");
    EXPECT_EQ(geometry.w, 300);
    EXPECT_EQ(geometry.ch, 768);
    EXPECT_EQ(geometry.th, 30);
    EXPECT_TRUE(geometry.fullScreen);
    // Unlike fullScreen, which is a boolean, fixed is a number, here read from the text "1".
    EXPECT_EQ(geometry.fixed, 1);

    // Sent without a cmd, which the read does not require.
    auto av = read<QVTLRUpdateAVDocControl>(R"({"docID":"d","position":12.5,"playbackRate":2,"playState":1})");
    EXPECT_EQ(av.position, 12.5);
    EXPECT_EQ(av.playRate, 2.0);
    EXPECT_EQ(av.playState, 1u);

    EXPECT_EQ(read<QVTLRRequestAVDocProgressMessage>(R"({"cmd":"requestAVDocProgress"})").command,
              "requestAVDocProgress");

    auto send = read<QVTLRDocSendMessage>(R"({"cmd":"docSendMessage","docID":"d","content":{"msg":"m","body":{}}})");
    EXPECT_EQ(send.command, "docSendMessage");
    EXPECT_EQ(send.content.at("msg"), "m");

    auto authorize = read<QVTLRDocAuthorizeMessage>(
        R"({"cmd":"docChangePageAuthorize","status":1,"userId":"s1","docID":"d","docMaxPage":"9","currentDocPage":2})");
    EXPECT_EQ(authorize.status, "1");
    EXPECT_EQ(authorize.docMaxPage, 9u);

    auto kph = read<QVTLRKPHAnimationMessage>(
        R"({"cmd":"kphanimation","docID":"d","pageIndex":2,"animations":[{"id":1},2],"requestID":4})");
    EXPECT_EQ(kph.command, "kphanimation");
    // Animations are kept whatever their kind: the object and the number 2 both count, unlike
    // backupUrls above, which drops an object.
    EXPECT_EQ(kph.animations.size(), 2u);

    auto toFloat = read<QVTLRChangePreviewToFloatMessage>(R"({"cmd":"changePreviewToFloat","actor":"s1","muteAudio":0})");
    // The sender's key is actor, and the three float preview messages here store it as userId.
    EXPECT_EQ(toFloat.userId, "s1");
    EXPECT_EQ(toFloat.muteAudio, "0");
    auto moved = read<QVTLRFloatPreviewGeometryChangedMessage>(
        R"({"actor":"s1","x":5,"y":6,"w":100,"h":80,"cw":1000,"ch":600})");
    EXPECT_EQ(moved.userId, "s1");
    EXPECT_EQ(moved.cw, 1000);
    EXPECT_EQ(read<QVTLRChangeFloatToPreviewMessage>(R"({"actor":"s2"})").userId, "s2");

    auto space = read<QVTLRWorkingSpaceMessage>(R"({"api":"workingspace","version":1,"width":"1280","height":720})");
    EXPECT_EQ(space.width, 1280);
    EXPECT_EQ(space.height, 720);

    auto change = read<QVTLRDocStreamChangeModeCommand>(
        R"({"cmd":"changmode","actorId":"t","actorType":"teacher","playmode":1,"streamType":1,"streamUrl":"st",
            "docID":"d","docUrl":"u","pageIndex":"3","stepIndex":1,"scrollrate":0.5,"needAck":1})");
    EXPECT_EQ(change.playmode, "1");
    // streamType is text in this command but a number in QVTLRDocstreamCommand just below, so the
    // two fields cannot be compared directly.
    EXPECT_EQ(change.streamType, "1");
    EXPECT_EQ(change.pageIndex, 3);
    EXPECT_EQ(change.scrollrate, 0.5);

    auto stream = read<QVTLRDocstreamCommand>(
        R"({"cmd":"start","actorId":"t","streamType":"4","streamUrl":"st","docID":"d","stopLoading":1})");
    EXPECT_EQ(stream.streamType, 4u);
    EXPECT_EQ(stream.stopLoading, 1);

    auto list = read<QVTFloatstreamCmdMessage>(R"({"cmd":"floatPreviewList","seats":"a,b","requestID":5,"needAck":0})");
    EXPECT_EQ(list.seats, "a,b");
    // requestID is text here, whereas the document commands above hold it as a number.
    EXPECT_EQ(list.requestID, "5");
    EXPECT_EQ(list.needAck, "0");

    auto js = read<QVTJSPenetrateMessage>(
        R"({"api":"jspenetrate","actorId":"t","version":"1.0",
            "command":{"cmd":"jspenetratecmd","jscmd":"go","strdocid":"d","ipageid":"2","istepid":3,"roles":"student"}})");
    ASSERT_TRUE(js.command);
    EXPECT_EQ(js.command->jsCmd, "go");
    EXPECT_EQ(js.command->ipageId, 2);
    // A command that is not an object leaves the optional empty, so users must test it before they
    // dereference it.
    EXPECT_FALSE(read<QVTJSPenetrateMessage>(R"({"api":"jspenetrate","command":"x"})").command);

    auto courseware = read<QVTCourseWareAuthorizeMessage>(
        R"({"api":"authorizeCoursware","actorId":"t","version":1,
            "command":{"cmd":"authorize","needAck":true,"studentidlist":["s1",2]}})");
    ASSERT_TRUE(courseware.command);
    EXPECT_EQ(courseware.version, "1");
    // The list mixes a text and a number, and both come out as text in the order they were sent.
    EXPECT_EQ(courseware.command->studentIdList, (std::vector<std::string>{"s1", "2"}));

    // state is a boolean, read here from the number 1.
    EXPECT_TRUE(read<QVTPRAVControlMessage>(R"({"api":"replayControl","state":1})").state);
}

}  // namespace
}  // namespace qvt
