/*
 * Pins the JSON of user state and classroom messages in both directions. Sent messages are
 * compared with golden texts. Received ones are read in two steps where the inner shape depends on
 * the command: the outer message keeps its states as an object, which is then read into a specific
 * record. The sync functions split one combined object into separate optional parts, so that a
 * state which was not sent stays distinct from one sent as false.
 */
#include "LiveCore/Model/UserStateMessages.h"

#include "ModelTestSupport.h"

namespace qvt {
namespace {

using namespace modeltest;

TEST(UserStateMessagesWrite, SentShapes) {
    QVTLRReportSubmitMessage answer;
    // The member called index is written under the key id.
    answer.command.index = 42;
    answer.command.args = obj(R"({"qid":"q7","qoption":"B"})");

    // Each entry holds a label, the written record and the expected text. Constants such as api,
    // version, mode and cmd appear in the texts without being set above, so they come from the
    // records themselves, and changing a default changes what is sent.
    expectGolden({
        {"permission acknowledgement", writing(QVTLRAuthorizeAckMessage::initWithUserId("1001", 1)),
         R"({"api":"userState","actorId":"1001","version":1,"states":{"cmd":"authorizeAck","result":1}})"},
        {"raised hand has no version", writing(QVTLRHandUpMessage::initWithUserId("1001", 1)),
         R"({"api":"userState","actorId":"1001","states":{"cmd":"handup","result":1,"needAck":0}})"},
        {"lowered hand", writing(QVTLRHandUpMessage::initWithUserId("1001", 0)),
         R"({"api":"userState","actorId":"1001","states":{"cmd":"handup","result":0,"needAck":0}})"},
        {"quiz answer", writing(answer),
         R"({"api":"onlineTest","version":1,
             "command":{"cmd":"report","id":42,"mode":0,"args":{"qid":"q7","qoption":"B"}}})"},
    });
}

TEST(UserStateMessagesRead, StateRecordsFromStates) {
    auto message = read<QVTLRUserStateMessage>(
        R"({"api":"userState","actorId":"s1","version":"2",
            "states":{"cmd":"authorize","result":"1","showBar":true,"docMode":2,"needAck":1,"userId":"other"}})");
    // The outer actorId becomes userId, and the version sent as "2" becomes a number.
    EXPECT_EQ(message.userId, "s1");
    EXPECT_EQ(message.version, 2);
    EXPECT_EQ(message.states.at("cmd"), "authorize");

    // Second step: the kept states object is read as a permission record. Its result of "1"
    // supplies the authorize flag.
    auto authorize = readRecord<QVTLRAuthorizeMessage>(message.states);
    ASSERT_TRUE(authorize);
    EXPECT_TRUE(authorize->authorize);
    EXPECT_TRUE(authorize->showBar);
    EXPECT_EQ(authorize->docMode, 2);
    EXPECT_EQ(authorize->userId, "other");  // the receiver replaces it with the message's actor

    EXPECT_TRUE(read<QVTLRAnswerStateMessage>(R"({"cmd":"answerState","result":1})").answerState);
    EXPECT_FALSE(read<QVTLRHandupStateMessage>(R"({"cmd":"handup","result":0})").handup);
    // This message is flat, with no states object, and takes its user id from actorId. The word
    // "yes" is accepted for needAck.
    auto sub = read<QVTSubAuthorizeMessage>(
        R"({"cmd":"subAuthorize","scribbleMode":"3","docMode":1,"needAck":"yes","version":1,"actorId":"t"})");
    EXPECT_EQ(sub.scribbleMode, 3);
    EXPECT_TRUE(sub.needAck);
    EXPECT_EQ(sub.userId, "t");
}

TEST(UserStateMessagesRead, SyncStatesInPublishingOrder) {
    // The user id passed as an argument overrides the "x" inside the object, and each part that is
    // produced gets it.
    auto parts = QVTLRSyncStatesFromUserStates(
        obj(R"({"cmd":"sync","authorize":1,"showBar":1,"docMode":"4","starNum":"12","handup":true,"userId":"x"})"),
        "s1");
    ASSERT_TRUE(parts.authorize);
    EXPECT_TRUE(parts.authorize->authorize);
    EXPECT_EQ(parts.authorize->docMode, 4);
    EXPECT_EQ(parts.authorize->userId, "s1");
    ASSERT_TRUE(parts.starNumber);
    EXPECT_EQ(parts.starNumber->starNumber, 12);
    EXPECT_EQ(parts.starNumber->userId, "s1");
    // There is no answerState key in the input, so the part is missing altogether rather than
    // present and false.
    EXPECT_FALSE(parts.answerState);
    ASSERT_TRUE(parts.handup);
    EXPECT_TRUE(parts.handup->handup);
    EXPECT_EQ(parts.handup->userId, "s1");

    // An acknowledgement alone still yields the permission part.
    auto ackOnly = QVTLRSyncStatesFromUserStates(obj(R"({"cmd":"sync","authorizeAck":1})"), "s2");
    ASSERT_TRUE(ackOnly.authorize);
    EXPECT_EQ(ackOnly.authorize->userId, "s2");

    // Unknown keys produce no part, so there is nothing to publish.
    auto none = QVTLRSyncStatesFromUserStates(obj(R"({"cmd":"sync","other":1})"), "s1");
    EXPECT_FALSE(none.authorize || none.starNumber || none.answerState || none.handup);
}

TEST(UserStateMessagesRead, AllUserStatesElements) {
    struct Case {
        const char* element;
        // Optional expectations keep three outcomes apart: no part, a part that is false and a
        // part that is true.
        std::optional<bool> authorize;
        std::optional<std::int64_t> stars;
        std::optional<bool> answerState;
        std::optional<bool> handup;
        const char* userId;
    };
    // List elements use short keys: au fills authorize, sn starNumber, as answerState and hp
    // handup. When authorizeAck and au are both present the first wins, so false with au true
    // gives false. A numeric id becomes text, and an element without an id still yields its parts,
    // with an empty user id.
    const std::vector<Case> cases = {
        {R"({"id":"s1","authorizeAck":false,"au":true})", false, {}, {}, {}, "s1"},
        {R"({"id":"s1","au":1})", true, {}, {}, {}, "s1"},
        {R"({"id":"s1","au":"0"})", false, {}, {}, {}, "s1"},
        {R"({"id":"s1","authorizeAck":"yes"})", true, {}, {}, {}, "s1"},
        {R"({"id":"s2","hp":1})", {}, {}, {}, true, "s2"},
        {R"({"id":"s2","as":0})", {}, {}, false, {}, "s2"},
        {R"({"id":1003,"sn":"8"})", {}, 8, {}, {}, "1003"},
        {R"({"id":"s4","au":1,"sn":2,"as":1,"hp":0})", true, 2, true, false, "s4"},
        {R"({"sn":5})", {}, 5, {}, {}, ""},
        {R"({"id":"s5"})", {}, {}, {}, {}, "s5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        auto parts = QVTLRSyncStatesFromAllUserStatesElement(obj(c.element));
        // The fatal comparison guards the dereference below: once both sides agree, an expected
        // value implies that the part exists. The three checks after it work the same way.
        ASSERT_EQ(parts.authorize.has_value(), c.authorize.has_value());
        if (c.authorize) {
            EXPECT_EQ(parts.authorize->authorize, *c.authorize);
            EXPECT_EQ(parts.authorize->userId, c.userId);
        }
        ASSERT_EQ(parts.starNumber.has_value(), c.stars.has_value());
        if (c.stars) {
            EXPECT_EQ(parts.starNumber->starNumber, *c.stars);
            EXPECT_EQ(parts.starNumber->userId, c.userId);
        }
        ASSERT_EQ(parts.answerState.has_value(), c.answerState.has_value());
        if (c.answerState) {
            EXPECT_EQ(parts.answerState->answerState, *c.answerState);
            EXPECT_EQ(parts.answerState->userId, c.userId);
        }
        ASSERT_EQ(parts.handup.has_value(), c.handup.has_value());
        if (c.handup) {
            EXPECT_EQ(parts.handup->handup, *c.handup);
            EXPECT_EQ(parts.handup->userId, c.userId);
        }
    }
}

TEST(UserStateMessagesRead, ReceivedSamples) {
    // The string "junk" is dropped from the states, so the element for s2 moves up to index 1.
    auto all = read<QVTLRAllUserStateMessage>(
        R"({"api":"alluserstates","actorId":"t","version":1,
            "command":{"cmd":"sync","needAck":0,"states":[{"id":"s1","au":1},"junk",{"id":"s2","hp":1}]}})");
    ASSERT_TRUE(all.command);
    EXPECT_EQ(all.command->cmd, "sync");
    ASSERT_EQ(all.command->states.size(), 2u);
    EXPECT_EQ(all.command->states[1].at("id"), "s2");

    // The id "42" is sent as a string and read as a number, while args stays a JSON object whose
    // members are looked up by key.
    auto test = read<QVTLROnlineTestMessage>(
        R"({"api":"onlineTest","actorId":"t","version":1,
            "command":{"id":"42","mode":1,"args":{"n":3},"cmd":"start","url":"https://q.example/42","add_value":5}})");
    EXPECT_EQ(test.userId, "t");
    ASSERT_TRUE(test.command);
    EXPECT_EQ(test.command->index, 42u);
    EXPECT_EQ(test.command->url, "https://q.example/42");
    EXPECT_EQ(test.command->add_value, 5);
    EXPECT_EQ(test.command->args.at("n"), 3);

    auto answer = read<QVTLRAnswerMessage>(R"({"api":"answer","version":1,"command":{"cmd":"show","add_value":"2"}})");
    ASSERT_TRUE(answer.command);
    EXPECT_EQ(answer.command->add_value, 2);

    // Here the id goes the other way: the number 77 is kept as the text "77", while the duration
    // "30" becomes a number.
    auto roll = read<QVTLRRollCallMessage>(
        R"({"api":"signIn","version":1,"command":{"cmd":"start","id":77,"teacherId":"t","duration":"30"}})");
    ASSERT_TRUE(roll.command);
    EXPECT_EQ(roll.command->command, "start");
    EXPECT_EQ(roll.command->index, "77");
    EXPECT_EQ(roll.command->duration, 30u);

    // There is no command member to unwrap on this record: its fields are lifted straight out of
    // the command object. The message member keeps that object as sent, including the unknown
    // extra key and the id as the string "9", although index holds the number 9.
    auto reading = read<QVTLROnlineReadMessage>(
        R"({"api":"onlineRead","command":{"cmd":"open","id":"9","args":{"text":"abc"},"extra":true}})");
    EXPECT_EQ(reading.index, 9u);
    EXPECT_EQ(reading.command, "open");
    EXPECT_EQ(reading.args.at("text"), "abc");
    EXPECT_EQ(reading.message, obj(R"({"cmd":"open","id":"9","args":{"text":"abc"},"extra":true})"));

    // This message has its fields at the top level, and a numeric classType is kept as text.
    auto classState = read<QVTLRClassMessage>(
        R"({"appid":"app","className":"Math","classType":2,"cmdtype":"start","roomId":"r","userId":"t"})");
    EXPECT_EQ(classState.cmdType, "start");
    EXPECT_EQ(classState.classType, "2");
}

}  // namespace
}  // namespace qvt
