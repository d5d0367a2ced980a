/*
 * Checks three outward behaviours of the message channel: which text belongs to which error code,
 * what a channel keeps of the room and user it is given, and how an unusable address shows up. The
 * first two tests compare plain values and never join, so they need no peer. Only the last one
 * uses the shared fixture, and just for its room() and student() builders; it starts no server and
 * watches the channel through a recording delegate of its own.
 */
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

using testing::RecordingDelegate;

TEST(MessageChannelErrors, TableOfCodesOneToNine) {
    // Position carries the code: code 1 is at index 0, so code 5 is compared with texts[4].
    // Inserting a text in the middle shifts the codes after it.
    const std::vector<std::string> texts = {"信道初始化出错",     "信道服务器连接超时",         "信道服务器连接失败",
                                            "信道服务器连接失败，重试失败", "信道服务器认证失败", "信道服务器进房超时",
                                            "信道服务器断开连接", "信道服务器退出房间超时",     "未知错误"};
    for (std::int64_t code = 1; code <= 9; ++code) {
        EXPECT_EQ(mc_errorDescriptionWithCode(code), texts[static_cast<std::size_t>(code - 1)]);
        const QVTError error = messageChannelErrorWithCode(code);
        EXPECT_EQ(error.domain(), "com.nimbo.QVTLiveCore.MessageChannel");
        EXPECT_EQ(error.code(), code);
        EXPECT_EQ(error.localizedDescription(), texts[static_cast<std::size_t>(code - 1)]);
    }
    // Outside 1 to 9 the text is empty, but the error still carries the number it was given: 10
    // stays 10 and is not folded into the last entry.
    for (std::int64_t code : {0, 10, -1}) {
        EXPECT_EQ(mc_errorDescriptionWithCode(code), "");
        EXPECT_EQ(messageChannelErrorWithCode(code).localizedDescription(), "");
        EXPECT_EQ(messageChannelErrorWithCode(code).code(), code);
    }
}

TEST(MessageChannelCopies, ChannelKeepsItsOwnCopiesOfRoomAndUser) {
    QVTUser teacher = QVTUser::initWithUID("t1", 2);
    QVTRoomInfo info = QVTRoomInfo::initWithRoomID("r1", "app", "Maths", teacher, 2, 3, 7);
    info.setLightWeight(true);
    info.setRoomUUID("custom-uuid");
    info.setGroupUsersUid({"a", "b"});
    info.setGroupId("g1");
    info.setGrougName("Group One");
    info.setInnerInstId("inst");
    // Non-zero here so that the zeros expected further down prove these two values are not carried
    // into the channel's room info.
    info.setPlaybackType(2);
    info.setStreamCount(4);

    QVTUser user = QVTUser::initWithUIDGroup("s1", "g1", "Group One", "code-1", "Stu", "a.png", 1);
    user.setToken("tok");
    user.setPhone("123");
    user.setEmail("e@x");

    auto channel = QVTMessageChannel::channelWithServer("http://127.0.0.1:1",
                                                        QVTMessageRoomInfo::messageRoomInfoWithRoomInfo(info),
                                                        QVTMessageUser::messageUserWithUser(user));
    // Changing the originals afterwards changes nothing in the channel.
    info.setRoomID("other");
    user.setToken("other");

    const auto& room = channel->roomInfo();
    EXPECT_EQ(room.roomID(), "r1");
    EXPECT_EQ(room.appID(), "app");
    EXPECT_EQ(room.roomName(), "Maths");
    EXPECT_EQ(room.teacher(), teacher);
    EXPECT_EQ(room.groupUsersUid(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(room.roomType(), 2u);
    EXPECT_EQ(room.roomStatus(), 3u);
    EXPECT_EQ(room.module(), 7u);
    EXPECT_TRUE(room.lightWeight());
    EXPECT_EQ(room.roomUUID(), "custom-uuid");
    EXPECT_EQ(room.innerInstId(), "inst");
    EXPECT_EQ(room.groupId(), "g1");
    EXPECT_EQ(room.grougName(), "Group One");
    EXPECT_EQ(room.playbackType(), 0u);
    EXPECT_EQ(room.streamCount(), 0u);

    const auto& copy = channel->user();
    EXPECT_EQ(copy.uid(), "s1");
    EXPECT_EQ(copy.token(), "tok");
    EXPECT_EQ(copy.code(), "code-1");
    EXPECT_EQ(copy.name(), "Stu");
    EXPECT_EQ(copy.avatar(), "a.png");
    EXPECT_EQ(copy.role(), 1u);
    // Phone, email and the group given to the user above are left behind by the copy, while the
    // room's own group id and name are kept.
    EXPECT_FALSE(copy.phoneIfSet());
    EXPECT_FALSE(copy.emailIfSet());
    EXPECT_FALSE(copy.groupIdIfSet());
    EXPECT_FALSE(copy.groupNameIfSet());
}

class MessageChannelFactory : public testing::ControlChannelTest {};

// Whatever the address, the factory makes the socket.io channel; a blank one fails at join.
TEST_F(MessageChannelFactory, BlankAddressFailsOnlyWhenJoining) {
    for (const std::string address : {"", " \t"}) {
        auto delegate = std::make_shared<RecordingDelegate>();
        auto channel = QVTMessageChannel::channelWithServer(address, room(), student());
        // Must be an ASSERT, because the same cast is dereferenced below without a check.
        ASSERT_TRUE(std::dynamic_pointer_cast<QVTSocketIOMessageChannel>(channel));
        channel->setDelegate(delegate);
        channel->joinRoom();
        // Nothing runs the main queue between joinRoom() and this count, so the failure has to be
        // reported before joinRoom() returns. Stopping here on a mismatch also protects the
        // calls[0] access that follows.
        ASSERT_EQ(delegate->count("didJoinRoom"), 1u);
        EXPECT_EQ(delegate->calls[0].error->code(), QVTMessageChannelErrorInit);
        EXPECT_FALSE(std::dynamic_pointer_cast<QVTSocketIOMessageChannel>(channel)->socketManager());
        EXPECT_FALSE(channel->reconnect());
    }
}

}  // namespace
}  // namespace qvt
