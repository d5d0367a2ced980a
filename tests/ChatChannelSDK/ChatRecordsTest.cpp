/*
 * Checks the parts of the chat channel that need no server: the JSON records, the tables for
 * roles, class modes and errors, and the factory. studentJoin supplies a valid join record, and
 * the join tests change it in one respect before handing it to writeRecord, which yields either a
 * JSON object or an error. Where a whole record is compared, its trace_id is taken out first.
 */
#include "ChatChannelSDK/QVTCHCRecords.h"
#include "ChatChannelSDK/QVTChatChannel.h"
#include "ChatChannelSDK/QVTChatChannelError.h"
#include "ChatChannelSDK/QVTSocketIOChatChannel.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

namespace qvt {
namespace {

namespace json = boost::json;

// A record that encodes as it stands. The room id is already in its joined form "9001_42", the
// avatar is deliberately empty, and the group fields stay unset so that their absence can be
// tested.
QVTCHCJoinRoomInfo studentJoin() {
    QVTCHCJoinRoomInfo info;
    info.userID = "u1";
    info.userName = "Ann";
    info.avatar = "";
    info.roomID = "9001_42";
    info.deviceType = 6;
    info.userRole = QVTUserRoleStudent;
    info.playMode = 1;
    info.roomType = QVTCoreRoomTypeSmallClass;
    info.instid = "42";
    return info;
}

TEST(ChatJoinRecord, StudentInASmallClassOnAPhone) {
    auto out = writeRecord(studentJoin());
    ASSERT_TRUE(out) << out.error();
    const std::string trace = json::value_to<std::string>(out->at("trace_id"));
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    EXPECT_EQ(trace.rfind("iOS_", 0), 0u) << trace;
    // Without the trace id the whole object can be compared, so an unexpected extra key fails the
    // test just as a missing one does.
    out->erase("trace_id");
    // An empty avatar is still sent; group keys are absent when the room has no group.
    EXPECT_EQ(*out, json::parse(R"({"userid":"u1","username":"Ann","avatar":"","room":"9001_42","playmode":1,
                                    "device":6,"instid":"42","role":"2","classmode":4})"));
}

TEST(ChatJoinRecord, GroupedRoomCarriesGroupKeys) {
    auto info = studentJoin();
    info.groupId = "g7";
    info.groupName = "Blue";
    auto out = writeRecord(info);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->at("groupId"), "g7");
    EXPECT_EQ(out->at("groupName"), "Blue");
}

struct RoleCase {
    std::uint64_t role;
    // false means that no record is produced at all. true with no roleText is a third outcome: the
    // record is written but lacks the "role" key.
    bool encodes;
    std::optional<std::string> roleText;  // none: no "role" key
};

class ChatJoinRecordRoles : public ::testing::TestWithParam<RoleCase> {};

// The numbers are swapped on the wire: role 1 becomes "2", role 2 becomes "1", and role 4 becomes
// "3". Roles 3, 5 and 6 are accepted without a text, while 0 and 7 lie outside the range and give
// no record.
TEST_P(ChatJoinRecordRoles, RoleTextOrNoRecord) {
    const auto& c = GetParam();
    auto info = studentJoin();
    info.userRole = c.role;
    auto out = writeRecord(info);
    ASSERT_EQ(static_cast<bool>(out), c.encodes);
    if (!c.encodes) return;
    if (c.roleText) EXPECT_EQ(out->at("role"), json::string(*c.roleText));
    else EXPECT_EQ(out->if_contains("role"), nullptr);

    std::optional<std::string> viaFunction;
    // The plain function must agree with the record: its return value says whether the role is
    // accepted, and the out parameter holds the text or stays empty.
    EXPECT_EQ(QVTCHCTransformRoleFromUserRole(c.role, viaFunction), c.encodes);
    EXPECT_EQ(viaFunction, c.roleText);
}

INSTANTIATE_TEST_SUITE_P(Roles, ChatJoinRecordRoles,
                         ::testing::Values(RoleCase{0, false, {}}, RoleCase{1, true, "2"}, RoleCase{2, true, "1"},
                                           RoleCase{3, true, {}}, RoleCase{4, true, "3"}, RoleCase{5, true, {}},
                                           RoleCase{6, true, {}}, RoleCase{7, false, {}}));

TEST(ChatJoinRecord, BlankRoomOrUserGivesNoRecord) {
    // Spaces and tabs count as empty, so a test for zero length would not be enough for either id.
    for (const char* blank : {"", "   ", "\t "}) {
        auto noRoom = studentJoin();
        noRoom.roomID = blank;
        EXPECT_FALSE(writeRecord(noRoom)) << "room '" << blank << "'";
        auto noUser = studentJoin();
        noUser.userID = blank;
        EXPECT_FALSE(writeRecord(noUser)) << "user '" << blank << "'";
    }
    auto missing = studentJoin();
    // An id that was never set is refused in the same way as a blank one.
    missing.roomID.reset();
    EXPECT_FALSE(writeRecord(missing));
}

TEST(ChatMessageRecord, EncodesEmptyTargetAndTraceId) {
    QVTCHCMessage message;
    message.save = true;
    message.index = 3;
    message.mtype = "message";
    message.message = "hi";
    // An empty target is still written as "targetid":"" and not dropped, unlike the empty group
    // fields of a join.
    message.targetUserID = "";
    auto out = writeRecord(message);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->contains("trace_id"));
    out->erase("trace_id");
    EXPECT_EQ(*out, json::parse(R"({"save":true,"index":3,"mtype":"message","message":"hi","targetid":""})"));
}

// Types 1, 2, 5 and 6 have a class mode of their own, for example 2 gives 4 and 6 gives 1000. The
// others, including the unknown 99, fall back to 0.
TEST(ChatUtils, ClassModeOfRoomTypes) {
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> table = {
        {0, 0}, {1, 1}, {2, 4}, {3, 0}, {4, 0}, {5, 3}, {6, 1000}, {7, 0}, {99, 0}};
    for (const auto& [type, mode] : table)
        EXPECT_EQ(QVTCHCUtils::classModeTransformFromRoomType(type), mode) << "room type " << type;
}

// Reverses the role texts of the join record: "3" gives 4, the role that is written as "3".
// Numbers and numeric strings are both accepted, and whatever has no match, null and objects
// included, gives 0.
TEST(ChatUtils, UserRoleOfChatRoles) {
    const std::vector<std::pair<json::value, std::uint64_t>> table = {
        {1, 2},    {"1", 2}, {2, 1},     {"2", 1},   {3, 4},   {"3", 4},     {"5", 0},
        {0, 0},    {"", 0},  {nullptr, 0}, {"abc", 0}, {json::object{}, 0}};
    for (const auto& [role, expected] : table)
        EXPECT_EQ(QVTCHCUtils::translateUserRoleWithRoleString(role), expected) << json::serialize(role);
    // The explicit type selects the overload for optional strings, where a missing value gives 0
    // as well.
    EXPECT_EQ(QVTCHCUtils::translateUserRoleWithRoleString(std::optional<std::string>()), 0u);
    EXPECT_EQ(QVTCHCUtils::translateUserRoleWithRoleString(std::optional<std::string>("3")), 4u);
}

TEST(ChatChannelErrors, TableDomainAndOutOfRange) {
    const std::vector<std::string> texts = {
        "聊天信道初始化出错",     "聊天信道服务器连接超时",   "聊天信道服务器连接失败",
        "聊天信道服务器连接失败，重试失败", "聊天信道服务器认证失败", "聊天信道服务器进房超时",
        "聊天信道服务器断开连接", "聊天信道服务器退出房间超时", "未知错误"};
    // Codes start at 1 and the list at 0, so code 9 reads texts[8], the text for an unknown error.
    for (std::int64_t code = 1; code <= 9; ++code) {
        const QVTError error = chatChannelErrorWithCode(code);
        EXPECT_EQ(error.domain(), "com.nimbo.QVTLiveCore.ChatChannel");
        EXPECT_EQ(error.code(), code);
        EXPECT_EQ(error.localizedDescription(), texts[static_cast<std::size_t>(code - 1)]);
        EXPECT_EQ(chc_errorDescriptionWithCode(code), texts[static_cast<std::size_t>(code - 1)]);
    }
    // The neighbours of the range have no text. They give an empty optional and do not fall back
    // to the unknown-error text.
    for (std::int64_t code : {0, -1, 10}) EXPECT_EQ(chc_errorDescriptionWithCode(code), std::nullopt) << code;
}

TEST(ChatChannelFactory, SocketChannelFromTheFactoryPlainChannelDoesNothing) {
    auto made = QVTChatChannel::channelWithServer("http://127.0.0.1:9", QVTRoomInfo(), QVTUser());
    EXPECT_NE(std::dynamic_pointer_cast<QVTSocketIOChatChannel>(made), nullptr);

    // Despite its name this returns a channel object, but one of the plain base kind. Its join and
    // leave must be callable without effect, and its reconnect answers no.
    auto plain = QVTChatChannel::initWithServer("http://127.0.0.1:9", QVTRoomInfo(), QVTUser());
    EXPECT_EQ(std::dynamic_pointer_cast<QVTSocketIOChatChannel>(plain), nullptr);
    EXPECT_EQ(plain->serverUrl(), "http://127.0.0.1:9");
    EXPECT_FALSE(plain->reconnect());
    plain->joinRoom();
    plain->leaveRoom();
}

}  // namespace
}  // namespace qvt
