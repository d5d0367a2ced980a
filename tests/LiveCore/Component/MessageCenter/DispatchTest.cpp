// Every route of the dispatcher as a table: a received stream message, the room type, and what must
// come out on which subject (in order), or nothing at all.

#include "MessageCenterTestSupport.h"
#include "support/LiveCoreSupport.h"

namespace qvt::centertest {
namespace {

// Sends stream messages through a message center and checks which subjects publish, with what
// content and in what order. The tables hold one message per row; dispatchAll gives each row a
// fresh center, attaches a recorder, hands over the text and compares the recorded events with the
// expected ones. The later tests walk the route catalogue itself, count the subjects and their
// completion, and check that kept messages outlive the call and that dropped ones leave a reason
// in the log. The filter model is shared between centers, so dispatchAll clears it before each
// row.
struct DispatchCase {
    const char* name;
    const char* message;
    // Order matters when one message publishes several events. An empty list means that the
    // message must publish nothing.
    std::vector<Expect> expected;
    // Has a default so that rows can leave it out. Only the large-class row in kPresence sets it.
    std::uint64_t roomType = QVTCoreRoomTypeSmallClass;
};

// Taking the array by reference keeps its size in the type, so a table can grow without a count to
// maintain.
template <std::size_t N>
void dispatchAll(const DispatchCase (&cases)[N]) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This instance outlives the center of a row, so whatever an earlier row or test left in
        // it must go before the next message.
        QVTFilterMsgModel::shareInstance()->clearAll();
        // A new center for each row keeps rows independent of their order and lets each one choose
        // its room type.
        QVTMessageCenter center(roomInfo(c.roomType), ownUser(), testing::processServices());
        // Attached before the message is handed over, and read straight after the call, so a route
        // has to publish while handleStreamTypeMessage is still running.
        Recorder recorder(center);
        center.handleStreamTypeMessage(std::string_view(c.message));
        // The expected JSON need not be complete: the "laser" row expects only `command`, though
        // the published message also holds `api`. An entry with just a subject name asks for no
        // particular content.
        expectEvents(recorder.events, c.expected);
    }
}

// Besides the routing, these rows pin how values are converted. A version of "7" arrives as the
// number 7 and a playMode of "3" as 3, but a device status of 1 arrives as the text "1", and 1 for
// forAll becomes true. The group_ spellings reach the same subjects as the plain ones. An
// announced stream is published for the id audio_7 but not for video_7.
const DispatchCase kPresence[] = {
    {"join", R"({"api":"join","actorId":"U2","actorName":"Li","actorType":"student","version":"7"})",
     {{"joinSubject", R"({"api":"join","actorId":"U2","actorType":"student","version":7})"}}},
    {"group join", R"({"api":"group_join","actorId":"U2","actorType":"assistant"})",
     {{"joinSubject", R"({"actorId":"U2","actorType":"assistant"})"}}},
    {"join of an unknown actor word is not published empty",
     R"({"api":"join","actorId":"U2","actorType":"counselor"})", {}},
    {"join acknowledgement", R"({"api":"joinAck","actorId":"U2","actorType":"teacher"})",
     {{"joinACKSubject", R"({"actorId":"U2","actorType":"teacher"})"}}},
    {"leave", R"({"api":"leave","actorId":"U2","actorType":"student"})",
     {{"leaveSubject", R"({"actorId":"U2"})"}}},
    {"add stream", R"({"api":"addStream","actorId":"U2","actorType":"student","streamUrl":"s_U2_1","streamService":"trtc"})",
     {{"addStreamSubject", R"({"streamUrl":"s_U2_1","streamService":"trtc"})"}}},
    {"group add stream", R"({"api":"group_addStream","actorId":"U2","actorType":"student"})",
     {{"addStreamSubject", R"({"actorId":"U2"})"}}},
    {"remove stream", R"({"api":"removeStream","streamUrl":"s_U2_1"})",
     {{"removeStreamSubject", R"({"streamUrl":"s_U2_1"})"}}},
    {"remove stream in a large class goes on unhandled", R"({"api":"group_removeStream","streamUrl":"s_U2_1"})",
     {{"unhandledMessageSubject", R"({"api":"group_removeStream","streamUrl":"s_U2_1"})"}}, QVTCoreRoomTypeLargeClass},
    {"device state", R"({"api":"updateStreamDeviceStatus","actorId":"U2","streamType":"2","status":"2"})",
     {{"updateStreamStatusSubject", R"({"streamType":"2","status":"2"})"}}},
    {"group device state", R"({"api":"group_updateStreamDeviceStatus","actorId":"U2","status":1})",
     {{"updateStreamStatusSubject", R"({"status":"1"})"}}},
    {"change stream", R"({"api":"changeStream","streamUrl":"s_S1_1","playMode":"3"})",
     {{"changeStreamSubject", R"({"streamUrl":"s_S1_1","playMode":3})"}}},
    {"mute video", R"({"api":"muteVideo","actorId":"S1","muted":true})", {{"muteVideoSubject", R"({"muted":true})"}}},
    {"mute audio", R"({"api":"muteAudio","forAll":1,"muted":1})", {{"muteAudioSubject", R"({"forAll":true})"}}},
    {"mute audio for a user", R"({"api":"muteAudioForUser","actorId":"S1","muted":true})",
     {{"muteAudioForUserSubject", R"({"actorId":"S1"})"}}},
    {"stream control", R"({"api":"streamctrl","command":{"userid":"S1"}})", {{"streamCtrlSubject"}}},
    {"stream sync", R"({"api":"streamsync","command":{"userid":"S1"}})", {{"streamSyncSubject"}}},
    {"zego announcement of an audio stream", R"({"api":"zego_publishStream","streamId":"audio_7","actorId":"X"})",
     {{"zegoPublishStreamMessageSubject", R"({"streamId":"audio_7"})"}}},
    {"zego announcement of another stream", R"({"api":"zego_publishStream","streamId":"video_7"})", {}},
};
// Each table has a test of its own, and within it the trace names the row that failed.
TEST_F(CenterTest, DispatchesPresenceAndStreams) { dispatchAll(kPresence); }

// For onlineDoc the word in command.cmd picks the subject, and what is published is the content of
// the command, so docID stands at the top level of the expected JSON. An unknown cmd is passed on
// as unhandled, whereas a command that is missing, is not an object or has a blank cmd is dropped.
// For docstream the accepted word is spelled "changmode"; "changemode" publishes nothing, so
// correcting the spelling on either side would break the route. Start and stop share one subject.
const DispatchCase kDocuments[] = {
    {"open", R"({"api":"onlineDoc","command":{"cmd":"openDoc","docID":"d1","docType":5}})",
     {{"openDocSubject", R"({"docID":"d1","docType":5})"}}},
    {"remove", R"({"api":"onlineDoc","command":{"cmd":"removeDoc","docID":"d1"}})", {{"removeDocSubject"}}},
    {"minimise", R"({"api":"onlineDoc","command":{"cmd":"minDoc","docID":"d1"}})", {{"minDocSubject"}}},
    {"activate", R"({"api":"onlineDoc","command":{"cmd":"activateDoc","docID":"d1"}})", {{"activateDocSubject"}}},
    {"page", R"({"api":"onlineDoc","command":{"cmd":"gotoDocPage","docID":"d1","pageIndex":"4"}})",
     {{"goToDocPageSubject", R"({"pageIndex":4})"}}},
    {"geometry", R"({"api":"onlineDoc","command":{"cmd":"updateDocGeometry","x":1.5}})",
     {{"updateDocGeometrySubject", R"({"x":1.5})"}}},
    {"media control", R"({"api":"onlineDoc","command":{"cmd":"updateAVDocControl","position":12}})",
     {{"updateAvDocControlSubject"}}},
    {"media progress", R"({"api":"onlineDoc","command":{"cmd":"requestAVDocProgress"}})",
     {{"requestAvDocProgressSubject"}}},
    {"courseware message", R"({"api":"onlineDoc","command":{"cmd":"docSendMessage","content":{"msg":"m"}}})",
     {{"docSendMessageSubject", R"({"content":{"msg":"m"}})"}}},
    {"scroll", R"({"api":"onlineDoc","command":{"cmd":"scrollPage","rate":0.5}})", {{"scrollPageSubject"}}},
    {"to float", R"({"api":"onlineDoc","command":{"cmd":"changePreviewToFloat","actor":"S1"}})",
     {{"changePreviewToFloatSubject"}}},
    {"float moved", R"({"api":"onlineDoc","command":{"cmd":"floatPreviewGeometryChanged","actor":"S1"}})",
     {{"floatPreviewGeometryChangedSubject"}}},
    {"back to seat", R"({"api":"onlineDoc","command":{"cmd":"changeFloatToPreview","actor":"S1"}})",
     {{"changeFloatToPreviewSubject"}}},
    {"stage layout", R"({"api":"onlineDoc","command":{"cmd":"floatPreviewLayoutMode","seats":"S1;S2","mode":1}})",
     {{"floatPreviewLayoutModeSubject", R"({"seats":"S1;S2"})"}}},
    {"click", R"({"api":"onlineDoc","command":{"cmd":"mouseEvent","type":1}})", {{"mouseEventSubject"}}},
    {"page permission", R"({"api":"onlineDoc","command":{"cmd":"docChangePageAuthorize","userId":"S1"}})",
     {{"syncDocAuthorizeSubject"}}},
    {"animation", R"({"api":"onlineDoc","command":{"cmd":"kphanimation","docID":"d1"}})", {{"kphanimationSubject"}}},
    {"unknown document command goes on unhandled", R"({"api":"onlineDoc","command":{"cmd":"laser"}})",
     {{"unhandledMessageSubject", R"({"command":{"cmd":"laser"}})"}}},
    {"document message without a command", R"({"api":"onlineDoc"})", {}},
    {"document command that is not an object", R"({"api":"onlineDoc","command":"openDoc"})", {}},
    {"document command with a blank cmd", R"({"api":"onlineDoc","command":{"cmd":" "}})", {}},
    {"working space", R"({"api":"workingspace","width":1024,"height":768})",
     {{"workingspaceSubject", R"({"width":1024})"}}},
    {"doc stream mode", R"({"api":"docstream","command":{"cmd":"changmode","streamUrl":"s1"}})",
     {{"docStreamChangeModeSubject", R"({"streamUrl":"s1"})"}}},
    {"doc stream start", R"({"api":"docstream","command":{"cmd":"start"}})", {{"docStreamSubject"}}},
    {"doc stream stop", R"({"api":"docstream","command":{"cmd":"stop"}})", {{"docStreamSubject"}}},
    {"doc stream spelled changemode is dropped", R"({"api":"docstream","command":{"cmd":"changemode"}})", {}},
    {"doc stream without a command", R"({"api":"docstream"})", {}},
    {"float list", R"({"api":"floatstream","command":{"cmd":"floatPreviewList","seats":"S1,S2"}})",
     {{"floatStreamListSubject", R"({"seats":"S1,S2"})"}}},
    {"other float command", R"({"api":"floatstream","command":{"cmd":"other"}})", {}},
    {"courseware permission", R"({"api":"authorizeCoursware","command":{"studentidlist":["S1"]}})",
     {{"courseWareAuthorizeSubject"}}},
    {"courseware script", R"({"api":"jspenetrate","command":{"cmd":"jspenetratecmd","jscmd":"x"}})",
     {{"jsPenetrateSubject"}}},
    {"replay control", R"({"api":"replayControl","state":true})", {{"avDocControlSubject", R"({"state":true})"}}},
};
TEST_F(CenterTest, DispatchesDocuments) { dispatchAll(kDocuments); }

// A bdinfo command is split once more by its subcmd. The two levels treat unknown words
// differently: an unknown subcmd is dropped, while an unknown cmd goes on unhandled. A board
// message without a command also goes on unhandled, unlike an onlineDoc message without one, which
// is dropped.
const DispatchCase kBlackboard[] = {
    {"distribute", R"({"api":"bdcommand","command":{"cmd":"bdinfo","subcmd":"distribute","users":[{"id":"S1"}]}})",
     {{"smartBlackBoardInfoDistributeSubject", R"({"users":[{"id":"S1"}]})"}}},
    {"redistribute", R"({"api":"bdcommand","command":{"cmd":"bdinfo","subcmd":"redistribute"}})",
     {{"smartBlackBoardInfoRedistributeSubject"}}},
    {"join sync", R"({"api":"bdcommand","command":{"cmd":"bdinfo","subcmd":"joinsync","state":2}})",
     {{"smartBlackBoardInfoJoinsyncSubject", R"({"state":2})"}}},
    {"other bdinfo", R"({"api":"bdcommand","command":{"cmd":"bdinfo","subcmd":"other"}})", {}},
    {"page", R"({"api":"bdcommand","command":{"cmd":"gotoPage","pageIndex":2}})",
     {{"smartBlackBoardGotoPageSubject", R"({"pageIndex":2})"}}},
    {"pause", R"({"api":"bdcommand","command":{"cmd":"bdpause"}})", {{"smartBlackBoardPauseSubject"}}},
    {"close", R"({"api":"bdcommand","command":{"cmd":"bdclose"}})", {{"smartBlackBoardCloseSubject"}}},
    {"unknown board command goes on unhandled", R"({"api":"bdcommand","command":{"cmd":"erase"}})",
     {{"unhandledMessageSubject"}}},
    {"board message without a command goes on unhandled", R"({"api":"bdcommand"})", {{"unhandledMessageSubject"}}},
};
TEST_F(CenterTest, DispatchesBlackboard) { dispatchAll(kBlackboard); }

// One sync message can publish several events. Their order is fixed and does not follow the
// message: starNum is written before authorize in the first row, yet the permission comes out
// first. The sender's actorId is added to the published state as userId, except for subAuthorize,
// which keeps the name actorId. In the alluserstates row S2 has au and hp and S3 has sn, so two
// elements give three events, all those of S2 before that of S3.
const DispatchCase kStates[] = {
    {"sync with permission and stars, in that order",
     R"({"api":"userState","actorId":"S2","states":{"cmd":"sync","starNum":"3","authorize":true}})",
     {{"syncAuthorizeSubject", R"({"authorize":true,"userId":"S2"})"},
      {"syncStarNumberSubject", R"({"starNumber":3,"userId":"S2"})"}}},
    {"sync holding none of its keys", R"({"api":"userState","actorId":"S2","states":{"cmd":"sync"}})", {}},
    {"permission", R"({"api":"userState","actorId":"S2","states":{"cmd":"authorize","result":1}})",
     {{"authorizeSubject", R"({"result":true,"userId":"S2"})"}}},
    {"permission answer", R"({"api":"userState","actorId":"S2","states":{"cmd":"authorizeAck","result":0}})",
     {{"authorizeSubject", R"({"result":false,"userId":"S2"})"}}},
    {"answer permission", R"({"api":"userState","actorId":"S2","states":{"cmd":"answerState","result":1}})",
     {{"answerStateSubject", R"({"result":true,"userId":"S2"})"}}},
    {"hand", R"({"api":"userState","actorId":"S2","states":{"cmd":"handup","result":1}})",
     {{"handupStateSubject", R"({"result":true,"userId":"S2"})"}}},
    {"sub permission", R"({"api":"userState","actorId":"S2","states":{"cmd":"subAuthorize","docMode":2}})",
     {{"subAuthorizeSubject", R"({"docMode":2,"actorId":"S2"})"}}},
    {"unknown state goes on unhandled", R"({"api":"userState","actorId":"S2","states":{"cmd":"mood"}})",
     {{"unhandledMessageSubject"}}},
    {"state without a cmd goes on unhandled", R"({"api":"userState","actorId":"S2"})", {{"unhandledMessageSubject"}}},
    {"all states, element by element",
     R"({"api":"alluserstates","command":{"cmd":"sync","states":[{"id":"S2","au":1,"hp":1},{"id":"S3","sn":4}]}})",
     {{"syncAuthorizeSubject", R"({"authorize":true,"userId":"S2"})"},
      {"syncHandupStateSubject", R"({"handup":true,"userId":"S2"})"},
      {"syncStarNumberSubject", R"({"starNumber":4,"userId":"S3"})"}}},
    {"all states with another cmd", R"({"api":"alluserstates","command":{"cmd":"reset","states":[{"id":"S2","au":1}]}})",
     {}},
    {"quiz", R"({"api":"onlineTest","actorId":"T1","command":{"cmd":"start","id":7}})",
     {{"onlineTestSubject", R"({"command":{"cmd":"start","id":7}})"}}},
    {"answer", R"({"api":"answer","command":{"cmd":"start"}})", {{"answerSubject"}}},
    {"roll call", R"({"api":"signIn","command":{"cmd":"start","duration":30}})", {{"rollCallShowSubject"}}},
    {"roll call over", R"({"api":"signOut"})", {{"rollCallHideSubject"}}},
    {"reading", R"({"api":"onlineRead","command":{"cmd":"open","id":3}})", {{"onlineReadSubject"}}},
};
TEST_F(CenterTest, DispatchesStatesAndInteractions) { dispatchAll(kStates); }

// Most of these rows pin only the subject. The second camera is split by cmd and here the word is
// "changemode", not the "changmode" of docstream. An unknown camera command such as "zoom" is
// dropped and not passed on.
const DispatchCase kActivities[] = {
    {"red packet", R"({"api":"redPacket","command":{"cmd":"start","mode":1}})", {{"commonRedEnvelopeSubject"}}},
    {"in-class red packet", R"({"api":"redEnvelope","command":{"cmd":"start"}})", {{"classInRedPacketSubject"}}},
    {"exercises", R"({"api":"exercises","command":{"cmd":"start"}})", {{"exercisesSubject"}}},
    {"random roll call", R"({"api":"randomrollcall","command":{"cmd":"start"}})", {{"randomRollCallSubject"}}},
    {"group", R"({"api":"group","first":true,"data":[]})", {{"groupSubject"}}},
    {"gather", R"({"api":"gatherMode","command":{"cmd":"start"}})", {{"gatherSubject"}}},
    {"mirror", R"({"api":"bmirror","value":true})", {{"bMirrorSubject", R"({"value":true})"}}},
    {"screen share", R"({"api":"screenshare","cmd":"start"})", {{"screenShareSubject"}}},
    {"teacher configuration", R"({"api":"teacherconfig","command":{"cmd":"micallow","on":1}})",
     {{"teacherConfigSubject"}}},
    {"second camera open", R"({"api":"subcamera","command":{"cmd":"open","streamUrl":"c2"}})",
     {{"subCameraOpenSubject", R"({"streamUrl":"c2"})"}}},
    {"second camera close", R"({"api":"subcamera","command":{"cmd":"close"}})", {{"subCameraCloseSubject"}}},
    {"second camera mode", R"({"api":"subcamera","command":{"cmd":"changemode"}})", {{"subCameraChangeModeSubject"}}},
    {"second camera geometry", R"({"api":"subcamera","command":{"cmd":"geometry","x":0.5}})",
     {{"subCameraGeometrySubject"}}},
    {"other second camera command", R"({"api":"subcamera","command":{"cmd":"zoom"}})", {}},
};
TEST_F(CenterTest, DispatchesActivities) { dispatchAll(kActivities); }

// What is passed on as it came, and what is dropped without a trace.
const DispatchCase kOutsideTheRoutes[] = {
    {"an application's own api", R"({"api":"myapp.vote","choice":2})",
     {{"unhandledMessageSubject", R"({"api":"myapp.vote","choice":2})"}}},
    {"a catalogue api the center does not route", R"({"api":"mouseEvent","x":1})", {{"unhandledMessageSubject"}}},
    {"the fast document api", R"({"api":"onlineDocFastAPI","command":{"cmd":"x"}})", {{"unhandledMessageSubject"}}},
    {"an api that is a number", R"({"api":12})", {{"unhandledMessageSubject"}}},
    {"a command word used as api", R"({"api":"openDoc","docID":"d1"})", {}},
    {"a board word used as api", R"({"api":"bdinfo"})", {}},
    {"no api", R"({"version":1})", {}},
    {"a blank api", R"({"api":"  "})", {}},
    {"not an object", R"(["join"])", {}},
    {"not JSON", R"({"api":"join")", {}},
    {"blank text", "   ", {}},
};
// The line between the two outcomes is finer than known or unknown. An api that is a number, or a
// catalogue api without a route such as mouseEvent, is still passed on. The words openDoc and
// bdinfo, which belong in a cmd, are dropped when they stand as the api, and so are messages with
// a missing or blank api and texts that do not parse to an object.
TEST_F(CenterTest, DispatchesWhatIsPassedOnOrDropped) { dispatchAll(kOutsideTheRoutes); }

// Builds the smallest message for each route out of the catalogue entry itself, so a new entry is
// tested without a new row.
TEST_F(CenterTest, EveryRouteOfTheCatalogueReachesASubject) {
    // Guards the table against records the catalogue gains later: each route must publish something
    // for a message that names it (fan-outs and the large-class case are covered above).
    QVTMessageCenter center(roomInfo(), ownUser(), testing::processServices());
    // One center and one recorder serve all routes here, unlike in dispatchAll, so recorded events
    // pile up unless they are cleared.
    Recorder recorder(center);
    for (const auto& route : QVTStreamRoutes()) {
        // Left out are the records whose outcome hangs on more than api and cmd. A sync with none
        // of its keys publishes nothing, for example, and one with several publishes more than
        // once, so the count of one below would not hold.
        if (route.record == QVTStreamRecord::userState || route.record == QVTStreamRecord::allUserState ||
            route.record == QVTStreamRecord::userStateSync || route.record == QVTStreamRecord::allUserStateSync ||
            route.record == QVTStreamRecord::bdInfo || route.record == QVTStreamRecord::publishStream)
            continue;
        // The actor fields go into every message, needed or not. The type has to be a known word,
        // because a join with an unknown one is dropped and would count as zero events.
        boost::json::object message{{"api", route.api}, {"actorId", "S2"}, {"actorType", "student"}};
        // The source of a route says which object holds its cmd. A route with neither source is
        // reached by the api alone and gets no cmd.
        if (route.source == QVTStreamSource::command) message["command"] = boost::json::object{{"cmd", route.cmd}};
        if (route.source == QVTStreamSource::states) message["states"] = boost::json::object{{"cmd", route.cmd}};
        // Without this the count would include the events of the routes before.
        recorder.events.clear();
        // This overload takes an object that is already parsed, so no text is made from the
        // catalogue entry.
        center.handleStreamTypeMessage(message, std::nullopt);
        // Only the number of events is checked here. Which subject a message reaches is the
        // business of the tables above.
        EXPECT_EQ(recorder.events.size(), 1u) << route.api << " " << route.cmd;
    }
}

// The two counts are pinned on purpose as plain numbers: adding or removing a subject or an api
// fails here until the number is changed too.
TEST_F(CenterTest, MakesEveryKindOfSubjectAndCompletesThemWhenDestroyed) {
    // Made through the factory because the center has to end before the test does, while the
    // recorder is still there to count completions.
    auto center = QVTMessageCenter::initWithRoomInfo(roomInfo(), ownUser(), testing::processServices());
    Recorder recorder(*center);
    // The recorder's count after construction. The same number must come back as completions
    // below, so both change together.
    EXPECT_EQ(recorder.subjects, 81u);
    // Counts api names, not routes: one api such as onlineDoc serves many cmd words, so this
    // differs from the number of subjects.
    EXPECT_EQ(QVTMessageCenter::apiSet().size(), 63u);
    // Destroys the center. The completions are expected by the time this returns.
    center.reset();
    EXPECT_EQ(recorder.completed, 81u);
}

// The same message goes in twice, first as an object and then as text, and both ways must end on
// the same subject.
TEST_F(CenterTest, ParsesOnceAndGivesTheSameResultForParsedMessages) {
    QVTMessageCenter center(roomInfo(), ownUser(), testing::processServices());
    Recorder recorder(center);
    const auto message = json(R"({"api":"muteVideo","actorId":"S1","muted":true})");
    // The parsed form is given first. `message` must still be whole afterwards, since the next
    // line serializes it.
    center.handleStreamTypeMessage(message.as_object(), std::nullopt);
    center.handleStreamTypeMessage(boost::json::serialize(message));
    // Two events also show that the second, identical message is not swallowed as a repeat.
    expectEvents(recorder.events, {{"muteVideoSubject"}, {"muteVideoSubject"}});
}

// Subscribers store copies of what they receive, and the copies are examined only after further
// messages have gone through the same center.
TEST_F(CenterTest, WhatSubscribersKeepOfAReceivedMessageOutlivesTheCall) {
    // Declared before the center because the subscriptions refer to these vectors. Locals are
    // destroyed in reverse order, so the center goes first and cannot call into a vector that is
    // gone.
    std::vector<boost::json::object> unhandled;
    std::vector<QVTUnhandledMessage> fromSender;
    std::vector<QVTLRDocSendMessage> documents;
    QVTMessageCenter center(roomInfo(), ownUser(), testing::processServices());
    center.unhandledMessageSubject().subscribeNext([&](const boost::json::object& m) { unhandled.push_back(m); });
    // An unhandled message is published on this subject as well as on the plain one, so both lists
    // must grow in step.
    center.unhandledMessageFromSenderSubject().subscribeNext(
        [&](const QVTUnhandledMessage& m) { fromSender.push_back(m); });
    center.docSendMessageSubject().subscribeNext([&](const QVTLRDocSendMessage& m) { documents.push_back(m); });

    // The string is long enough to need memory of its own. A short one could sit inside the string
    // object and stay readable even if its storage had gone.
    const char* reaction = R"({"api":"qvt.app.reaction","emoji":"a reaction longer than a small buffer"})";
    // Two adjacent literals that the compiler joins into one JSON text. The long note lies two
    // objects deep in the content, so nested values are checked too.
    const char* document = R"({"api":"onlineDoc","command":{"cmd":"docSendMessage","docID":"d1",)"
                           R"("content":{"msg":"slideChanged","body":{"note":"a note longer than a small buffer"}}}})";
    center.handleStreamTypeMessage(std::string_view(reaction));
    center.handleStreamTypeMessage(std::string_view(document));
    // Later messages are parsed where the first ones were.
    for (int i = 0; i < 3; ++i)
        center.handleStreamTypeMessage(std::string_view(R"({"api":"myapp.vote","choice":"one of several choices"})"));

    // Four is the reaction plus the three votes of the loop. The document message has a subject of
    // its own and does not count here. The size checks are fatal because the lines below index
    // into the vectors.
    ASSERT_EQ(unhandled.size(), 4u);
    ASSERT_EQ(fromSender.size(), 4u);
    ASSERT_EQ(documents.size(), 1u);
    // Compared with a fresh parse of the original text, so bytes overwritten by the later messages
    // would show up as a difference.
    EXPECT_EQ(unhandled[0], json(reaction).as_object());
    EXPECT_EQ(fromSender[0].message, json(reaction).as_object());
    // The subscriber gets the inner content object, so the expected value is taken from below
    // `command` and not from the whole message.
    EXPECT_EQ(documents[0].content, json(document).at("command").at("content").as_object());
    // On the heap, not in memory that went with the call.
    for (std::size_t i = 0; i < unhandled.size(); ++i) {
        // A default storage_ptr stands for the default memory resource, so equality means that the
        // copy is not tied to a buffer used for parsing. This can fail even when the contents
        // above still compare equal.
        EXPECT_EQ(unhandled[i].storage(), boost::json::storage_ptr()) << i;
        EXPECT_EQ(fromSender[i].message.storage(), boost::json::storage_ptr()) << i;
    }
    // The content of a typed record has to meet the same rule as a raw message.
    EXPECT_EQ(documents[0].content.storage(), boost::json::storage_ptr());
}

// Messages like these publish nothing, so the log is where the reason can be found. Each of the
// four is dropped at a different step, and the four searches below follow the same order.
TEST_F(CenterTest, LogsWhyADocumentCommandWasDropped) {
    QVTMessageCenter center(roomInfo(), ownUser(), testing::processServices());
    // The command is an array, and the log text names that type, which is why "array" appears in
    // the first search.
    center.handleStreamTypeMessage(std::string_view(R"({"api":"onlineDoc","command":[1]})"));
    center.handleStreamTypeMessage(std::string_view(R"({"api":"floatstream","command":{"cmd":""}})"));
    center.handleStreamTypeMessage(std::string_view(R"({"api":" "})"));
    // The api is routed and the message is well formed, but the actor word is unknown, so this one
    // fails later than the others, when the join is read.
    center.handleStreamTypeMessage(std::string_view(R"({"api":"join","actorId":"U2","actorType":"counselor"})"));
    // Read once after all four messages, so the searches show that each reason is present but not
    // which message wrote it.
    const std::string log = coreLogText();
    EXPECT_NE(log.find("课件command:array 的类型不是字典"), std::string::npos) << log;
    EXPECT_NE(log.find("cmd为空"), std::string::npos);
    EXPECT_NE(log.find("subMessage API is blank"), std::string::npos);
    EXPECT_NE(log.find("join dropped"), std::string::npos);
}

// The helper is called on the class with a logger passed in, so no center is needed. Its answer is
// optional, and a refusal is an empty one.
TEST_F(CenterTest, CommandOfAMessageOnlyWhenBothAreObjects) {
    // The answer is the inner object alone, without the message around it.
    EXPECT_EQ(QVTMessageCenter::getCommandAndValidMsg(json(R"({"command":{"cmd":"a"}})"), *QVTLiveServices::defaultLogger()),
              json(R"({"cmd":"a"})").as_object());
    EXPECT_FALSE(QVTMessageCenter::getCommandAndValidMsg(json(R"({"command":"a"})"), *QVTLiveServices::defaultLogger()));
    // The command here is a proper object but the message is an array around it. The helper does
    // not search inside, so there is no answer.
    EXPECT_FALSE(QVTMessageCenter::getCommandAndValidMsg(json(R"([{"command":{}}])"), *QVTLiveServices::defaultLogger()));
}

}  // namespace
}  // namespace qvt::centertest
