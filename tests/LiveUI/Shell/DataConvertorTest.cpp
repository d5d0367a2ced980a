// The host-to-core tables of QVTDataConvertor: numbers, environments, class and user fields.

#include "LiveUI/Context/QVTDataConvertor.h"
#include "LiveUI/Context/Network/QVTNetworkService.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUIURLConstants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace qvt {
namespace {

using Table = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Pins how class, user and environment values are translated between the host's numbering and the
// core's. Number conversions are listed as input and output pairs and run through this helper,
// which traces the table's name and the input so that a failing row can be told apart. Unknown
// room types, statuses and roles become 0, but for environments 0 is the core's production value.
// The field tests fill a whole structure and check the converted copy, and two of them then change
// some fields and convert again.
void expectTable(const char* name, std::uint64_t (*convert)(std::uint64_t), const Table& table) {
    for (auto [in, out] : table) {
        SCOPED_TRACE(std::string(name) + " " + std::to_string(in));
        EXPECT_EQ(convert(in), out);
    }
}

TEST(DataConvertorTest, NumberTables) {
    // Host types 3 and 4 both become 5, so this mapping cannot be reversed. The largest 64-bit
    // value stands for input far outside the table, which must give 0 like 7 does.
    expectTable("room type", QVTDataConvertor::convertLiveUIRoomTypeToLiveCoreRoomType,
                {{1, 1}, {2, 2}, {3, 5}, {4, 5}, {5, 3}, {6, 4}, {0, 0}, {7, 0}, {UINT64_MAX, 0}});
    expectTable("class status to core", QVTDataConvertor::convertLiveUIClassStatusToLiveCoreRoomStatus,
                {{1, 1}, {2, 2}, {3, 3}, {0, 0}, {4, 0}});
    expectTable("class status to host", QVTDataConvertor::convertLiveCoreClassStatusToLiveUIRoomStatus,
                {{1, 1}, {2, 2}, {3, 3}, {0, 0}, {4, 0}});
    expectTable("role", QVTDataConvertor::convertLiveUIUserRoleToLiveCoreRole,
                {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {0, 0}, {8, 0}});
    // Only reason 1 keeps its number among the non-zero inputs: 3 becomes 2, 4 becomes 6, and 2
    // falls to 0 together with unknown values.
    expectTable("leave reason", QVTDataConvertor::convertLiveCoreLeaveRoomReasonToLiveUILeaveRoomReason,
                {{1, 1}, {2, 0}, {3, 2}, {4, 6}, {0, 0}, {5, 0}});
    // The way back is narrower than the role table above: host role 7 reaches the core as 7, but
    // core role 7 returns as 0.
    expectTable("core role to host role", QVTUserInfo::convertUserRoleToUserType,
                {{1, 1}, {6, 6}, {7, 0}, {0, 0}});
    // Playback modes are signed, so they do not fit the helper's function type and get their own
    // loop. Mode 1 alone gives type 1, and -1 gives 0 like the other values.
    for (auto [mode, type] : std::vector<std::pair<std::int64_t, std::uint64_t>>{{1, 1}, {0, 0}, {2, 0}, {-1, 0}}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(QVTDataConvertor::convertLiveUIPlaybackModeToLiveCorePlaybackType(mode), type);
    }
}

// Host 0 development ... 3 production; the core counts the other way, and anything above 3 is
// production everywhere: the room core, the UI's address tables (chat, help, uploads), the UI's own
// requests and the host helper, so one class never talks to two environments.
TEST(DataConvertorTest, EnvironmentsAboveThreeAreProductionEverywhere) {
    // Up to 3 the core value is 3 minus the host value. Beyond that the subtraction would wrap
    // around in unsigned arithmetic, so larger inputs have to be caught first and give 0.
    const Table table = {{0, 3}, {1, 2}, {2, 1}, {3, 0}, {4, 0}, {9, 0}, {UINT64_MAX, 0}};
    expectTable("core env", QVTDataConvertor::convertLiveUIEnvToLiveCoreEnv, table);
    expectTable("host helper", QVTEnvironmentConverter::environmentTypeFromEnvironment, table);
    expectTable("base helper", QVTCoreEnvFromHostEnv, table);
    // Also requires the helper to be usable in a constant expression.
    static_assert(QVTEnvironmentConverter::environmentTypeFromEnvironment(9) == QVTCoreEnvProduction);
    for (auto [host, core] : table) {
        SCOPED_TRACE(host);
        // The UI keeps the host's order, capped at 3. Host 9 gives core 0, and so UI value 3.
        EXPECT_EQ(QVTUIEnvFromHostEnv(host), 3 - core);
        QVTLiveUIURLConstants urls;
        urls.setUseEnv(host);
        // The address arrays follow the host's order, while the network service's host list below
        // is indexed by the core value. For host 1 that means entry 1 here and entry 2 there.
        EXPECT_EQ(urls.kAPIServiceAddressOfChat(), urls.kAPIServiceAddressOfChatArray()[3 - core]);
        EXPECT_EQ(urls.kAPIServiceAddressOfHelp(), urls.kAPIServiceAddressOfHelpArray()[3 - core]);
        QVTNetworkService network(nullptr, QVTLiveEndpoints{});
        network.setEnvType(host);
        EXPECT_EQ(network.originalHost(), kQVTOriginalHost[core]);
    }
}

TEST(DataConvertorTest, ClassFieldsTeacherModuleAndPlayback) {
    QVTUserInfo teacher;
    teacher.uid = "T1";
    teacher.name = "Ms Wu";
    teacher.role = 2;
    QVTClassInfo c;
    c.roomID = "R1";
    c.appID = "A1";
    c.classTitle = "Maths";
    c.teacher = teacher;
    c.roomType = 4;
    c.classStatus = 2;
    c.maxStudent = 12;
    c.playbackMode = 1;

    QVTRoomInfo info = QVTDataConvertor::convertLiveUIRoomInfoToLiveCoreRoomInfo(c);
    EXPECT_EQ(info.roomID(), "R1");
    EXPECT_EQ(info.appID(), "A1");
    EXPECT_EQ(info.roomName(), "Maths");
    ASSERT_TRUE(info.teacher());
    EXPECT_EQ(info.teacher()->uid(), "T1");
    EXPECT_EQ(info.teacher()->name(), "Ms Wu");
    EXPECT_EQ(info.teacher()->role(), 2u);
    EXPECT_EQ(info.roomType(), QVTCoreRoomTypeLargeClass);
    EXPECT_EQ(info.roomStatus(), 2u);
    // No field of the class info is a source for this value.
    EXPECT_EQ(info.module(), 15u);
    EXPECT_EQ(info.streamCount(), 12u);
    EXPECT_EQ(info.playbackType(), 1u);

    // The second pass reuses the same class with some fields spoilt. A missing room id becomes an
    // empty string, while a missing teacher stays missing.
    c.playbackMode = 2;
    c.maxStudent = -5;  // nonsense from the host is no count at all, not a wrapped huge one
    c.roomID.reset();
    c.teacher.reset();
    c.classStatus = 7;
    info = QVTDataConvertor::convertLiveUIRoomInfoToLiveCoreRoomInfo(c);
    EXPECT_EQ(info.playbackType(), 0u);
    // A plain cast of -5 to an unsigned 64-bit number would give 18446744073709551611.
    EXPECT_EQ(info.streamCount(), 0u);
    EXPECT_EQ(info.roomStatus(), 0u);
    EXPECT_EQ(info.roomID(), "");
    EXPECT_FALSE(info.teacher());
}

TEST(DataConvertorTest, UserFieldsCodeOnlyWhenGivenGroupOnlyWhenNotEmpty) {
    QVTUserInfo u;
    u.uid = "S1";
    u.token = "tok";
    u.name = "Lin";
    u.avatar = "http://a/1.png";
    u.phone = "123";
    u.email = "lin@example.com";
    u.role = 1;
    u.groupId = "";
    u.groupName = "Red";

    QVTUser user = QVTDataConvertor::convertLiveUIUserInfoToLiveCoreUserInfo(u);
    EXPECT_EQ(user.uid(), "S1");
    EXPECT_EQ(user.token(), "tok");
    EXPECT_EQ(user.name(), "Lin");
    EXPECT_EQ(user.avatar(), "http://a/1.png");
    EXPECT_EQ(user.phone(), "123");
    EXPECT_EQ(user.email(), "lin@example.com");
    EXPECT_EQ(user.role(), 1u);
    // The code was never given and the group id is empty, and both end up unset. The group name is
    // judged on its own, so "Red" passes without an id.
    EXPECT_FALSE(user.codeIfSet());
    EXPECT_FALSE(user.groupIdIfSet());
    EXPECT_EQ(user.groupNameIfSet(), std::optional<std::string>("Red"));

    // An empty code that was given is kept as an empty string, unlike an empty group name, which
    // is dropped. Code that reads the user must tell an unset code from an empty one.
    u.code = "";
    u.groupName = "";
    u.groupId = "G1";
    user = QVTDataConvertor::convertLiveUIUserInfoToLiveCoreUserInfo(u);
    EXPECT_EQ(user.codeIfSet(), std::optional<std::string>(""));
    EXPECT_FALSE(user.groupNameIfSet());
    EXPECT_EQ(user.groupIdIfSet(), std::optional<std::string>("G1"));
}

// Back from the core: uid, token, name, avatar, code and phone; e-mail and group stay missing.
TEST(DataConvertorTest, UIUserFromCoreUser) {
    QVTUser core = QVTUser::initWithUIDCode("S1", "c-9", "Lin", "http://a/1.png", 7);
    core.setToken("tok");
    core.setPhone("13800001111");
    // E-mail and group id are filled in here so that their absence below shows the conversion
    // leaves them out, not that they were never there.
    core.setEmail("lin@example.com");
    core.setGroupId("G1");
    const QVTUserInfo info = QVTUserInfo::initWithUser(core);
    EXPECT_EQ(info.uid, "S1");
    EXPECT_EQ(info.token, "tok");
    EXPECT_EQ(info.code, "c-9");
    EXPECT_EQ(info.name, "Lin");
    EXPECT_EQ(info.avatar, "http://a/1.png");
    EXPECT_EQ(info.phone, "13800001111");
    EXPECT_EQ(info.role, 0u);  // 7 is no host role
    EXPECT_FALSE(info.email);
    EXPECT_FALSE(info.groupId);
}

}  // namespace
}  // namespace qvt
