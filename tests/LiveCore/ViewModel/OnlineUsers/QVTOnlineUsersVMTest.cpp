#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qvt {
namespace {

struct OnlineRecorder : QVTOnlineUserVMDelegate {
    std::vector<std::string> log;
    void onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& u, bool ack) override {
        log.push_back("joined:" + u->user.uid() + (ack ? ":ack" : ""));
    }
    void onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& u) override { log.push_back("left:" + u->user.uid()); }
    void onUser(const std::shared_ptr<QVTOnlineUserModel>& u, std::uint64_t s) override {
        log.push_back("status:" + u->user.uid() + ":" + std::to_string(s));
    }
    void onlineCountChanged(std::int64_t c) override { log.push_back("count:" + std::to_string(c)); }
};

QVTLRJoinMessage join(const std::string& id, std::uint64_t role = 1) {
    QVTLRJoinMessage m;
    m.actorId = id;
    m.actorName = "N" + id;
    m.actorType = role;
    return m;
}
QVTLRJoinACKMessage ack(const std::string& id, std::uint64_t role = 1) {
    QVTLRJoinACKMessage m;
    m.actorId = id;
    m.actorName = "N" + id;
    m.actorType = role;
    return m;
}
QVTLRLeaveMessage leaveOf(const std::string& id) {
    QVTLRLeaveMessage m;
    m.actorId = id;
    return m;
}
QVTUser person(const std::string& id, std::uint64_t role = 1) { return QVTUser::initWithUID(id, role); }

using Step = std::function<void(QVTOnlineUsersVM&)>;
struct PresenceCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> calls;
    bool teacherInRoom;
};

class OnlineUsersTable : public testing::ClockTest, public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(OnlineUsersTable, FollowsPresence) {
    const auto& c = GetParam();
    auto info = QVTRoomInfo::initWithRoomID("R", "A", "", QVTUser::initWithUID("T1", 2), 2, 2, 0);
    std::shared_ptr<QVTLiveRoom> room;
    QVTLiveRoom::createRoomWithInfo(info, person("me"), [&](auto r, auto) { room = r; });
    ASSERT_TRUE(room);
    auto vm = room->onlineUserVM();
    auto rec = std::make_shared<OnlineRecorder>();
    vm->setDelegate(rec);
    for (const auto& step : c.steps) step(*vm);
    EXPECT_EQ(rec->log, c.calls);
    EXPECT_EQ(vm->teacherIsInRoom(), c.teacherInRoom);
}

const PresenceCase kPresence[] = {
    {"signalling_join_twice_announces_twice",
     {[](auto& vm) { vm.handleJoin(join("u1")); }, [](auto& vm) { vm.handleJoin(join("u1")); }},
     {"joined:u1", "joined:u1"}, false},
    {"acknowledgement_twice_announces_once",
     {[](auto& vm) { vm.handleJoinACK(ack("u1")); }, [](auto& vm) { vm.handleJoinACK(ack("u1")); }},
     {"joined:u1:ack"}, false},
    {"channel_join_of_online_is_silent_of_offline_comes_back",
     {[](auto& vm) { vm.handleJoinRoom(person("u1")); }, [](auto& vm) { vm.handleJoinRoom(person("u1")); },
      [](auto& vm) { vm.handleOffline(person("u1")); }, [](auto& vm) { vm.handleJoinRoom(person("u1")); }},
     {"joined:u1", "status:u1:1", "status:u1:0"}, false},
    {"leave_of_unknown_is_silent_and_keeps_teacher",
     {[](auto& vm) { vm.handleJoin(join("T1", 2)); }, [](auto& vm) { vm.handleLeave(leaveOf("x")); },
      [](auto& vm) { vm.handleLeaveRoom(person("y")); }},
     {"joined:T1"}, true},
    {"teacher_leaves",
     {[](auto& vm) { vm.handleJoinACK(ack("T1", 2)); }, [](auto& vm) { vm.handleLeave(leaveOf("T1")); }},
     {"joined:T1:ack", "left:T1"}, false},
    {"another_teacher_is_not_the_class_teacher", {[](auto& vm) { vm.handleJoin(join("T2", 2)); }}, {"joined:T2"}, false},
    {"offline_of_unknown_is_silent", {[](auto& vm) { vm.handleOffline(person("z")); }}, {}, false},
    {"acknowledgement_without_id_adds_nothing", {[](auto& vm) { vm.handleJoinACK(ack("")); }}, {}, false},
    {"online_count", {[](auto& vm) { vm.handleOnlineCount(42); }}, {"count:42"}, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, OnlineUsersTable, ::testing::ValuesIn(kPresence),
                         [](const auto& i) { return std::string(i.param.name); });

class RoomUserLookup : public testing::ClockTest {};

TEST_F(RoomUserLookup, RoomViewModelResolvesIdsAgainstTheList) {
    auto info = QVTRoomInfo::initWithRoomID("R", "A", "", std::nullopt, 2, 2, 0);
    std::shared_ptr<QVTLiveRoom> room;
    QVTLiveRoom::createRoomWithInfo(info, person("me"), [&](auto r, auto) { room = r; });
    ASSERT_TRUE(room);
    auto vm = room->roomVM();
    EXPECT_FALSE(vm->getUserWithUserId(std::nullopt));
    EXPECT_FALSE(vm->getUserWithUserId(" \t"));
    EXPECT_EQ(vm->getUserWithUserId("me")->uid(), "me");
    EXPECT_TRUE(room->onlineUserVM()->userDic().empty());
    room->onlineUserVM()->handleJoin(join("u1", 2));
    EXPECT_EQ(vm->getUserWithUserId("u1")->role(), 2u);
    // An unknown id becomes an offline student entry.
    const auto stranger = vm->getUserWithUserId("u9");
    ASSERT_TRUE(stranger);
    EXPECT_EQ(stranger->role(), 1u);
    ASSERT_EQ(room->onlineUserVM()->userDic().count("u9"), 1u);
    EXPECT_EQ(room->onlineUserVM()->userDic().at("u9")->status, QVTOnlineUserStatusOffline);
}

}  // namespace
}  // namespace qvt
