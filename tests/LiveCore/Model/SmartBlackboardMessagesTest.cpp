/*
 * Pins how blackboard command messages are read from JSON and how the info message is turned into
 * its distribute and joinsync forms. The literals mix number types, wrongly typed members and
 * unwanted array elements, because reading has to go on past them and still fill the rest.
 */
#include "LiveCore/Model/SmartBlackboardMessages.h"

#include "ModelTestSupport.h"

namespace qvt {
namespace {

using namespace modeltest;

TEST(SmartBlackboardMessagesRead, InfoWithUsersAndViewSize) {
    auto info = read<QVTLRBdInfoMessage>(R"({
        "cmd":"bdinfo","subcmd":"joinsync","requestID":"7","state":2,
        "curuser":{"id":"s1","name":"Lin","pageindex":3,"role":"student"},
        "users":[{"id":"s1","name":"Lin","pageindex":"3","role":"student"}, "s2", null, 5,
                 {"id":"s3","name":"Wu","pageindex":0,"role":"student"}],
        "viewsize":{"containerHeigh":768,"containerWidth":1024,"heigh":300,"height":999,"innerHeigh":280,
                    "innerWidth":380,"screenHeigh":800,"screenWidth":1280,"width":400,"x":10,"y":"20"}})");
    EXPECT_EQ(info.subcmd, "joinsync");
    EXPECT_EQ(info.requestID, 7);
    EXPECT_EQ(info.state, 2u);
    // Optional parts are asserted before use, since a dereference of an empty one would be
    // undefined.
    ASSERT_TRUE(info.curuser);
    EXPECT_EQ(info.curuser->pageindex, 3);
    ASSERT_EQ(info.users.size(), 2u);  // non-objects are dropped
    // Of the five elements sent, the string, the null and the number disappear, so the object sent
    // last ends up at index 1.
    EXPECT_EQ(info.users[0].id, "s1");
    EXPECT_EQ(info.users[0].pageindex, 3);
    EXPECT_EQ(info.users[1].name, "Wu");
    ASSERT_TRUE(info.viewsize);
    EXPECT_EQ(info.viewsize->heigh, 300);  // "height" is not the key
    EXPECT_EQ(info.viewsize->containerHeigh, 768);
    EXPECT_EQ(info.viewsize->y, 20);

    // Both derived messages are built from the record already read, not from JSON, so the filtered
    // two users must carry over along with the optional parts.
    auto distribute = QVTLRBdInfoDistributeMessage::initWithInfo(info);
    EXPECT_EQ(distribute.users.size(), 2u);
    EXPECT_EQ(distribute.viewsize->width, 400);
    auto joinsync = QVTLRBdInfoJoinsyncMessage::initWithInfo(info);
    EXPECT_EQ(joinsync.state, 2u);
    EXPECT_EQ(joinsync.curuser->id, "s1");
    EXPECT_EQ(joinsync.users.size(), 2u);
}

TEST(SmartBlackboardMessagesRead, InfoWithoutOptionalParts) {
    // A member of the wrong type counts as absent: the string for users gives an empty list, the
    // array for viewsize an unset part, and the read as a whole still succeeds.
    auto info = read<QVTLRBdInfoMessage>(R"({"cmd":"bdinfo","users":"none","viewsize":[1]})");
    EXPECT_TRUE(info.subcmd.empty());
    EXPECT_FALSE(info.curuser);
    EXPECT_FALSE(info.viewsize);
    EXPECT_TRUE(info.users.empty());
}

TEST(SmartBlackboardMessagesRead, PageTurnPauseAndClose) {
    // A page index sent as the string "4" reads as the number 4.
    auto page = read<QVTLRBdGotoPageMessage>(
        R"({"cmd":"gotoPage","pageIndex":"4","requestID":2,"userid":"s1","username":"Lin","userrole":"student"})");
    EXPECT_EQ(page.pageIndex, 4);
    EXPECT_EQ(page.userrole, "student");

    auto pause = read<QVTLRBdPauseMessage>(
        R"({"cmd":"bdpause","pageIndex":1,"titlestudentname":"Lin","titleteachername":"Wang","role":"teacher"})");
    EXPECT_EQ(pause.titlestudentname, "Lin");
    EXPECT_EQ(pause.titleteachername, "Wang");
    EXPECT_EQ(pause.role, "teacher");

    // The id 99999999999 does not fit in 32 bits, whose signed maximum is 2147483647.
    auto close = read<QVTLRBdCloseMessage>(R"({"cmd":"bdclose","requestID":99999999999})");
    EXPECT_EQ(close.cmd, "bdclose");
    EXPECT_EQ(close.requestID, INT32_MAX);  // saturates instead of wrapping
}

}  // namespace
}  // namespace qvt
