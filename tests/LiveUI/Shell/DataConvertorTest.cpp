#include "LiveUI/Shell/Model/QVTDataConvertor.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

TEST(DataConvertorTest, RoomTypesBecomeTheCoresNumbers) {
    const std::vector<std::pair<std::int64_t, std::uint64_t>> cases = {
        {1, 1}, {2, 2}, {3, 5}, {4, 5}, {5, 3}, {6, 4}, {0, 0}, {7, 0}};
    for (auto [host, core] : cases) {
        SCOPED_TRACE(host);
        QVTClassInfo c;
        c.roomType = host;
        EXPECT_EQ(QVTDataConvertor::convertLiveUIRoomInfoToLiveCoreRoomInfo(c).roomType(), core);
    }
}

TEST(DataConvertorTest, ClassStatusOneToThreeIsKeptAndAnythingElseIsNone) {
    const std::vector<std::pair<std::int64_t, std::uint64_t>> cases = {{1, 1}, {2, 2}, {3, 3}, {0, 0}, {4, 0}, {-3, 0}};
    for (auto [given, kept] : cases) {
        SCOPED_TRACE(given);
        QVTClassInfo c;
        c.classStatus = given;
        EXPECT_EQ(QVTDataConvertor::convertLiveUIRoomInfoToLiveCoreRoomInfo(c).roomStatus(), kept);
    }
}

TEST(DataConvertorTest, RolesOneToSevenAreKeptAndAnythingElseIsNone) {
    const std::vector<std::pair<std::int64_t, std::uint64_t>> cases = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5},
                                                                       {6, 6}, {7, 7}, {0, 0}, {8, 0}, {-1, 0}};
    for (auto [given, kept] : cases) {
        SCOPED_TRACE(given);
        QVTUserInfo u;
        u.role = given;
        EXPECT_EQ(QVTDataConvertor::convertLiveUIUserInfoToLiveCoreUserInfo(u).role(), kept);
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
    c.roomType = 2;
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
    EXPECT_EQ(info.module(), 15u);
    EXPECT_EQ(info.streamCount(), 12u);
    EXPECT_EQ(info.playbackType(), 1u);

    c.playbackMode = 2;
    c.maxStudent = -5;  // nonsense from the host is no count at all
    c.roomID.reset();
    c.teacher.reset();
    info = QVTDataConvertor::convertLiveUIRoomInfoToLiveCoreRoomInfo(c);
    EXPECT_EQ(info.playbackType(), 0u);
    EXPECT_EQ(info.streamCount(), 0u);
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
    EXPECT_FALSE(user.codeIfSet());
    EXPECT_FALSE(user.groupIdIfSet());
    EXPECT_EQ(user.groupNameIfSet(), std::optional<std::string>("Red"));

    u.code = "";
    EXPECT_EQ(QVTDataConvertor::convertLiveUIUserInfoToLiveCoreUserInfo(u).codeIfSet(), std::optional<std::string>(""));
}

}  // namespace
}  // namespace qvt
