/*
 * Checks the tables that turn a stream message's api and cmd into the record class that reads it.
 * A minimal JSON message is built from each route, its envelope must lead back to that same route,
 * and the record read or visited from it is compared with a class table kept here by hand. The
 * other tests hold the route, api and kind tables against each other and pin lookups, envelope
 * reading, error texts and the teacher-side answer to literal cases. The tests share no changing
 * state, so they can run in any order.
 */
#include "LiveCore/Model/MessageCatalogue.h"

#include "LiveCore/Model/ActivityMessages.h"
#include "LiveCore/Model/DocumentMessages.h"
#include "LiveCore/Model/PresenceMessages.h"
#include "LiveCore/Model/RoomDataRecords.h"
#include "LiveCore/Model/SmartBlackboardMessages.h"
#include "LiveCore/Model/StreamMessage.h"
#include "LiveCore/Model/UserStateMessages.h"

#include "ModelTestSupport.h"

#include <map>
#include <set>

namespace qvt {
namespace {

using namespace modeltest;
using Rec = QVTStreamRecord;

// R appears only in the return value's predicate, so it can't be deduced and callers must name it.
// The pair's key is const to match the value type of the map that recordClasses() builds from
// these pairs.
template <class R>
std::pair<const Rec, std::function<bool(const UntypedValue&)>> holds(Rec r) {
    // A type-erased value passes when get<R>() finds an R in it; a value of another class gives
    // nullptr and so false.
    return {r, [](const UntypedValue& v) { return v.get<R>() != nullptr; }};
}

// Independent of the catalogue: which class each record value stands for.
const std::map<Rec, std::function<bool(const UntypedValue&)>>& recordClasses() {
    // Built once, on the first call, and then shared by later calls. A record value whose route
    // has a reader needs an entry here, or the lookup in
    // EveryRouteReadsItsRecordFromAMinimalMessage stops that test. The values none, userStateSync
    // and allUserStateSync are left out because their routes have no reader. A repeated key would
    // be dropped by the map without any error, so each value must be listed once.
    static const std::map<Rec, std::function<bool(const UntypedValue&)>> m = {
        holds<QVTLRJoinMessage>(Rec::join),
        holds<QVTLRJoinACKMessage>(Rec::joinAck),
        holds<QVTLRLeaveMessage>(Rec::leave),
        holds<QVTLRAddStreamMessage>(Rec::addStream),
        holds<QVTLRRemoveStreamMessage>(Rec::removeStream),
        holds<QVTLRUpdateStreamStatusMessage>(Rec::updateStreamStatus),
        holds<QVTLRChangeStreamMessage>(Rec::changeStream),
        holds<QVTLRMuteVideoMessage>(Rec::muteVideo),
        holds<QVTLRMuteAudioMessage>(Rec::muteAudio),
        holds<QVTLRMuteAudioForUserMessage>(Rec::muteAudioForUser),
        holds<QVTLRPublishStreamMessage>(Rec::publishStream),
        holds<QVTLRStreamCtrl>(Rec::streamCtrl),
        holds<QVTLRStreamSync>(Rec::streamSync),
        holds<QVTLROpenDocMessage>(Rec::openDoc),
        holds<QVTLRRemoveDocMessage>(Rec::removeDoc),
        holds<QVTLRMinDocMessage>(Rec::minDoc),
        holds<QVTLRActicvateDocMessage>(Rec::activateDoc),
        holds<QVTLRGotoPageMessage>(Rec::gotoPage),
        holds<QVTLRUpdateDocGeometry>(Rec::updateDocGeometry),
        holds<QVTLRUpdateAVDocControl>(Rec::updateAVDocControl),
        holds<QVTLRRequestAVDocProgressMessage>(Rec::requestAVDocProgress),
        holds<QVTLRDocSendMessage>(Rec::docSendMessage),
        holds<QVTLRScrollPageMessage>(Rec::scrollPage),
        holds<QVTLRChangePreviewToFloatMessage>(Rec::changePreviewToFloat),
        holds<QVTLRFloatPreviewGeometryChangedMessage>(Rec::floatPreviewGeometryChanged),
        holds<QVTLRChangeFloatToPreviewMessage>(Rec::changeFloatToPreview),
        holds<QVTLRFloatPreviewLayoutModeMessage>(Rec::floatPreviewLayoutMode),
        holds<QVTLRMouseEventMessage>(Rec::mouseEvent),
        holds<QVTLRDocAuthorizeMessage>(Rec::docAuthorize),
        holds<QVTLRKPHAnimationMessage>(Rec::kphAnimation),
        holds<QVTLRWorkingSpaceMessage>(Rec::workingSpace),
        holds<QVTLRDocStreamChangeModeCommand>(Rec::docStreamChangeMode),
        holds<QVTLRDocstreamCommand>(Rec::docStream),
        holds<QVTFloatstreamCmdMessage>(Rec::floatStreamList),
        holds<QVTCourseWareAuthorizeMessage>(Rec::courseWareAuthorize),
        holds<QVTJSPenetrateMessage>(Rec::jsPenetrate),
        holds<QVTPRAVControlMessage>(Rec::avControl),
        holds<QVTLRBdInfoMessage>(Rec::bdInfo),
        holds<QVTLRBdGotoPageMessage>(Rec::bdGotoPage),
        holds<QVTLRBdPauseMessage>(Rec::bdPause),
        holds<QVTLRBdCloseMessage>(Rec::bdClose),
        holds<QVTLRUserStateMessage>(Rec::userState),
        holds<QVTLRAuthorizeMessage>(Rec::authorize),
        holds<QVTLRAnswerStateMessage>(Rec::answerState),
        holds<QVTLRHandupStateMessage>(Rec::handupState),
        holds<QVTSubAuthorizeMessage>(Rec::subAuthorize),
        holds<QVTLRAllUserStateMessage>(Rec::allUserState),
        holds<QVTLROnlineTestMessage>(Rec::onlineTest),
        holds<QVTLRAnswerMessage>(Rec::answer),
        holds<QVTLRRollCallMessage>(Rec::rollCall),
        holds<QVTLROnlineReadMessage>(Rec::onlineRead),
        holds<QVTCommonRedEnvelopeStartMessage>(Rec::commonRedEnvelopeStart),
        holds<QVTRedPacketMessage>(Rec::redPacket),
        holds<QVTExercisesMessage>(Rec::exercises),
        holds<QVTRandomRollCallMessage>(Rec::randomRollCall),
        holds<QVTLRGroupMessage>(Rec::group),
        holds<QVTGatherMessage>(Rec::gather),
        holds<QVTBMirrorMessage>(Rec::bMirror),
        holds<QVTScreenshareMessage>(Rec::screenshare),
        holds<QVTTeacherConfigMessage>(Rec::teacherConfig),
        holds<QVTSubCameraOpenCommand>(Rec::subCameraOpen),
        holds<QVTSubCameraCloseCommand>(Rec::subCameraClose),
        holds<QVTSubCameraChangeModeCommand>(Rec::subCameraChangeMode),
        holds<QVTSubCameraGeometryCommand>(Rec::subCameraGeometry),
    };
    return m;
}

// The smallest message that reaches `route`: its api, its cmd where the api keeps it, and the
// actor word the presence records require.
boost::json::object minimalMessage(const QVTStreamRoute& route) {
    boost::json::object m;
    m["api"] = route.api;
    m["actorType"] = "student";
    // A route with an empty cmd covers the whole message, so it gets no nested object.
    if (!route.cmd.empty()) {
        // Relies on the route's api being in the api table, which TablesAreConsistent asserts.
        const auto* api = QVTFindStreamApi(route.api);
        // The api decides the key, not the route. The route for onlineDoc and openDoc gives
        // {"command":{"cmd":"openDoc"}} next to api and actorType, while userState and handup puts
        // the same kind of object under "states".
        m[api->cmdAt == QVTStreamCmdAt::states ? "states" : "command"] = boost::json::object{{"cmd", route.cmd}};
    }
    return m;
}

// Takes each route through the full path: message, envelope, route lookup, read and visit. An
// ASSERT failure leaves the test at once, so routes after the failing one aren't tried in that
// run.
TEST(MessageCatalogue, EveryRouteReadsItsRecordFromAMinimalMessage) {
    for (const auto& route : QVTStreamRoutes()) {
        SCOPED_TRACE(std::string(route.api) + " / " + std::string(route.cmd));
        const auto message = minimalMessage(route);
        auto envelope = readRecord<QVTLRStreamEnvelope>(message);
        ASSERT_TRUE(envelope);
        // Compares addresses, not contents: the lookup must return this very table entry. The loop
        // therefore has to hold the route by reference, since a copy would have another address.
        EXPECT_EQ(QVTFindStreamRoute(*envelope), &route);

        // The source is the part of the message the record is read from, which the route states
        // separately from where its api keeps the cmd. The empty text stands for the whole
        // message.
        const auto source = route.source == QVTStreamSource::command  ? "command"
                            : route.source == QVTStreamSource::states ? "states"
                                                                      : "";
        // Tests the first character, so the empty text skips the check. Otherwise the object that
        // the record is read from must be the one holding the cmd that minimalMessage() wrote.
        if (*source) {
            EXPECT_EQ(message.at(source).at("cmd").as_string(), route.cmd);
        }

        // A route without a reader still has a record value, but it must be one of three, with no
        // record name, and both reading and visiting must fail without running the callback.
        if (!route.read) {
            EXPECT_TRUE(route.record == Rec::none || route.record == Rec::userStateSync ||
                        route.record == Rec::allUserStateSync);
            EXPECT_TRUE(route.recordName.empty());
            EXPECT_FALSE(QVTReadStreamRecord(route, message));
            int calls = 0;
            EXPECT_FALSE(QVTVisitStreamRecord(route, message, [&](const UntypedValue&) { ++calls; }));
            EXPECT_EQ(calls, 0);
            // These records have no entry in recordClasses(), so the class checks below can't
            // apply to them.
            continue;
        }
        auto record = QVTReadStreamRecord(route, message);
        ASSERT_TRUE(record) << record.error();
        // The expected class comes from the hand-kept table, so a catalogue entry wired to the
        // wrong reader is caught here instead of agreeing with itself.
        const auto cls = recordClasses().find(route.record);
        ASSERT_NE(cls, recordClasses().end());
        EXPECT_TRUE(cls->second(*record)) << "not a " << route.recordName;

        // Visiting gives a view of the same class of record, and writes as the read record does.
        int calls = 0;
        const auto visited = QVTVisitStreamRecord(route, message, [&](const UntypedValue& view) {
            // Counted so that a visit which reports success without calling back, or calls back
            // twice, fails below.
            ++calls;
            EXPECT_TRUE(cls->second(view)) << "not a " << route.recordName;
            boost::json::value fromView;
            boost::json::value fromRecord;
            // Both the write results and the JSON they leave are compared, each in its own value,
            // so a view that fails to write where the record succeeds is noticed too.
            EXPECT_EQ(view.write(fromView), record->write(fromRecord));
            EXPECT_EQ(fromView, fromRecord);
        });
        EXPECT_TRUE(visited) << visited.reason();
        EXPECT_EQ(calls, 1);
    }
}

// Reading and visiting are two ways to the same record, so bad input must give the same reason
// from both, and the callback must not see a half-read record.
TEST(MessageCatalogue, VisitingFailsAsReadingDoesWithoutCallingBack) {
    const auto* route = QVTFindStreamRoute("onlineDoc", "gotoDocPage");
    ASSERT_NE(route, nullptr);
    // Two ways for the nested object to be unusable: the key is absent, or it holds the cmd as
    // bare text instead of an object.
    const char* messages[] = {R"({"api":"onlineDoc"})", R"({"api":"onlineDoc","command":"gotoDocPage"})"};
    for (const char* text : messages) {
        const auto message = boost::json::parse(text).as_object();
        const auto read = QVTReadStreamRecord(*route, message);
        int calls = 0;
        const auto visited = QVTVisitStreamRecord(*route, message, [&](const UntypedValue&) { ++calls; });
        // Both must have failed before their reasons are compared, since a successful result has
        // no error to give.
        ASSERT_FALSE(read) << text;
        ASSERT_FALSE(visited) << text;
        EXPECT_EQ(visited.reason(), read.error()) << text;
        EXPECT_EQ(calls, 0) << text;
    }
}

TEST(MessageCatalogue, TablesAreConsistent) {
    // Keyed by api and cmd together: the same cmd may appear under two apis, as "sync" does under
    // userState and alluserstates, but a repeated pair makes insert() report false.
    std::set<std::pair<std::string_view, std::string_view>> seen;
    std::set<std::string_view> routedApis;
    for (const auto& route : QVTStreamRoutes()) {
        EXPECT_TRUE(seen.insert({route.api, route.cmd}).second) << route.api << " / " << route.cmd;
        const auto* api = QVTFindStreamApi(route.api);
        ASSERT_NE(api, nullptr) << route.api;
        // A flat api has only its whole-message route; a command api's routes name their cmd,
        // except the user-state whole-message records.
        if (api->cmdAt == QVTStreamCmdAt::none) {
            EXPECT_TRUE(route.cmd.empty()) << route.api;
        }
        // Checked in one direction only. A states api may also have a route that reads the whole
        // message, such as userState with an empty cmd, so the reverse wouldn't hold.
        if (route.source == QVTStreamSource::states) {
            EXPECT_EQ(api->cmdAt, QVTStreamCmdAt::states);
        }
        routedApis.insert(route.api);
    }
    for (const auto& api : QVTStreamApis()) EXPECT_TRUE(routedApis.contains(api.api)) << api.api;
    // Routes were shown above to name only listed apis, and the loop shows that listed apis have
    // routes. Equal sizes then rule out a repeated api: two distinct names listed as three entries
    // would give 3 against 2.
    EXPECT_EQ(QVTStreamApis().size(), routedApis.size());
}

TEST(MessageCatalogue, KindsMatchTheEnumAndNothingIndexesPastThem) {
    // An ASSERT because the checks below use record values as positions in this table.
    ASSERT_EQ(QVTStreamKinds().size(), kQVTStreamRecordCount);
    std::set<Rec> routed;
    for (std::size_t i = 0; i < QVTStreamKinds().size(); ++i) {
        const auto& kind = QVTStreamKinds()[i];
        // The kind at position i must describe the record value i, so inserting an enum value in
        // the middle means inserting its kind at the same place.
        EXPECT_EQ(static_cast<std::size_t>(kind.record), i);
        // A kind has a record name exactly when it has a reader; one without the other fails.
        EXPECT_EQ(kind.recordName.empty(), kind.read == nullptr) << i;
    }
    for (const auto& route : QVTStreamRoutes()) {
        const auto index = QVTStreamRecordIndex(route.record);
        ASSERT_TRUE(index) << route.api;
        // A route's name and reader must agree with those of its kind, so two routes to the same
        // record can't be read by different functions.
        EXPECT_EQ(route.recordName, QVTStreamKinds()[*index].recordName);
        EXPECT_EQ(route.read, QVTStreamKinds()[*index].read);
        routed.insert(route.record);
    }
    // Every kind is reachable by some route, and the count and anything past it index nothing.
    EXPECT_EQ(routed.size(), kQVTStreamRecordCount);
    EXPECT_FALSE(QVTStreamRecordIndex(QVTStreamRecord::count));
    // A value cast in from outside the enum must give no index, so callers can test the result
    // before using it as a position.
    EXPECT_FALSE(QVTStreamRecordIndex(static_cast<QVTStreamRecord>(255)));
}

TEST(MessageCatalogue, Lookups) {
    struct Case {
        const char* api;
        const char* cmd;
        // Empty means that no route exists. That differs from Rec::none, which means the route
        // exists but leads to no record, as for signOut.
        std::optional<Rec> record;
    };
    // Spelling counts: docstream answers to "changmode" and not "changemode", while subcamera
    // takes "changemode". Names such as openDoc and mouseEvent are cmds of onlineDoc, so they find
    // nothing when given as an api.
    const std::vector<Case> cases = {
        {"onlineDoc", "gotoDocPage", Rec::gotoPage},
        {"onlineDoc", "kphanimation", Rec::kphAnimation},
        {"onlineDoc", "requestDocSync", std::nullopt},  // sent, never received
        {"onlineDoc", "nothing", std::nullopt},
        {"onlineDoc", "", std::nullopt},
        {"docstream", "changmode", Rec::docStreamChangeMode},
        {"docstream", "changemode", std::nullopt},
        {"docstream", "stop", Rec::docStream},
        {"subcamera", "rotate", std::nullopt},
        {"subcamera", "changemode", Rec::subCameraChangeMode},
        {"bdcommand", "bdinfo", Rec::bdInfo},
        {"userState", "", Rec::userState},
        {"userState", "authorizeAck", Rec::authorize},
        {"userState", "sync", Rec::userStateSync},
        {"alluserstates", "sync", Rec::allUserStateSync},
        {"group_join", "", Rec::join},
        {"signOut", "", Rec::none},
        {"openDoc", "", std::nullopt},
        {"mouseEvent", "", std::nullopt},
        {"onlineDocFastAPI", "", std::nullopt},
        {"requestStreamGeometry", "", std::nullopt},
        {"updateStreamQuality", "", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.api) + " / " + c.cmd);
        const auto* route = QVTFindStreamRoute(c.api, c.cmd);
        // Presence is compared first, so a case that expects no route passes here and skips the
        // record check, and a wrong answer stops before the pointer is used.
        ASSERT_EQ(route != nullptr, c.record.has_value());
        if (route) {
            EXPECT_EQ(route->record, *c.record);
        }
    }
    EXPECT_EQ(kQVTLiveRoomStreamMessageGotoDocPage, kQVTLiveRoomStreamMessageGotoPageMessage);
}

// Covers the step before the lookup: which cmd the envelope picks when a message has none, one or
// two of them.
TEST(MessageCatalogue, EnvelopeFindsTheCmdWhereItsApiKeepsIt) {
    struct Case {
        const char* message;
        std::optional<Rec> record;
    };
    // With both objects present the api decides: userState takes "handup" from states and ignores
    // "sync" in command, and alluserstates does the reverse. A join has no cmd, so a stray command
    // object doesn't keep it from its route. A cmd at the top level, or a command that is plain
    // text, isn't found.
    const std::vector<Case> cases = {
        {R"({"api":"onlineDoc","command":{"cmd":"openDoc"}})", Rec::openDoc},
        {R"({"api":"onlineDoc","command":"openDoc"})", std::nullopt},
        {R"({"api":"onlineDoc","cmd":"openDoc"})", std::nullopt},
        {R"({"api":"userState","states":{"cmd":"handup"},"command":{"cmd":"sync"}})", Rec::handupState},
        {R"({"api":"alluserstates","command":{"cmd":"sync"},"states":{"cmd":"x"}})", Rec::allUserStateSync},
        {R"({"api":"join","command":{"cmd":"openDoc"}})", Rec::join},
        {R"({"api":"bdcommand","command":{"cmd":"bdinfo","subcmd":"distribute"}})", Rec::bdInfo},
        {R"({"api":"nothing"})", std::nullopt},
        {R"({"api":7})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // read() fails the test when no record comes back, so even {"api":7} has to give an
        // envelope; only the route lookup may come up empty.
        auto envelope = read<QVTLRStreamEnvelope>(c.message);
        const auto* route = QVTFindStreamRoute(envelope);
        ASSERT_EQ(route != nullptr, c.record.has_value());
        if (route) {
            EXPECT_EQ(route->record, *c.record);
        }
    }
}

TEST(MessageCatalogue, ReadingFailsClearly) {
    const auto* open = QVTFindStreamRoute("onlineDoc", "openDoc");
    const auto* join = QVTFindStreamRoute("join");
    const auto* sync = QVTFindStreamRoute("userState", "sync");
    // The cases below use these pointers without testing them again.
    ASSERT_TRUE(open && join && sync);
    struct Case {
        const QVTStreamRoute* route;
        const char* message;
        const char* error;
    };
    // A null command counts as present but of the wrong kind, so its text differs from that of an
    // absent one. The same split holds for actorType: an unknown word is quoted in the error, a
    // missing one is reported as missing. The last route exists but has no reader, and its error
    // names the cmd.
    const std::vector<Case> cases = {
        {open, R"({"api":"onlineDoc"})", R"(onlineDoc: no "command")"},
        {open, R"({"api":"onlineDoc","command":"openDoc"})", R"(onlineDoc: "command" is not an object)"},
        {open, R"({"api":"onlineDoc","command":null})", R"(onlineDoc: "command" is not an object)"},
        {join, R"({"api":"join","actorType":"counselor"})", R"(QVTLRJoinMessage: unknown actorType "counselor")"},
        {join, R"({"api":"join"})", "QVTLRJoinMessage: no actorType"},
        {sync, R"({"api":"userState","states":{"cmd":"sync"}})", R"(userState: no single record for cmd "sync")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The route is handed over directly, so the error comes from reading alone and not from a
        // failed lookup.
        auto r = QVTReadStreamRecord(*c.route, obj(c.message));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
}

// The question is answered from api and cmd alone, without a route or a message, so it also has an
// answer for pairs the catalogue doesn't list.
TEST(MessageCatalogue, TeacherSideMessages) {
    struct Case {
        const char* api;
        const char* cmd;
        bool teacherSide;
    };
    // An unknown cmd counts as teacher-side under onlineDoc, bdcommand and userState, so a new
    // student-side cmd there has to be excepted, as gotoDocPage and handup are. An unknown api
    // counts as not teacher-side. The empty cmd of userState is false although its unknown cmds
    // are true.
    const std::vector<Case> cases = {
        {"join", "", false},          {"leave", "", false},         {"addStream", "", false},
        {"updateStreamDeviceStatus", "", false},                    {"zego_publishStream", "", false},
        {"changeStream", "", true},   {"muteAudio", "", true},      {"muteAudioForUser", "", true},
        {"streamctrl", "", true},     {"onlineDoc", "openDoc", true}, {"onlineDoc", "removeDoc", true},
        {"onlineDoc", "gotoDocPage", false},                        {"onlineDoc", "docSendMessage", false},
        {"onlineDoc", "mouseEvent", false},                         {"onlineDoc", "somethingNew", true},
        {"docstream", "start", true}, {"bdcommand", "bdpause", true}, {"bdcommand", "bdother", true},
        {"userState", "authorize", true}, {"userState", "authorizeAck", false},
        {"userState", "handup", false}, {"userState", "subAuthorize", true}, {"userState", "", false},
        {"userState", "unknown", true}, {"alluserstates", "sync", true}, {"jspenetrate", "", false},
        {"signOut", "", true},        {"redPacket", "", true},      {"subcamera", "open", true},
        {"teacherconfig", "", true},  {"nothing", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.api) + " / " + c.cmd);
        EXPECT_EQ(QVTIsTeacherSideMessage(c.api, c.cmd), c.teacherSide);
    }
}

}  // namespace
}  // namespace qvt
