/*
 * Feeds a message center's subjects and a fake HTTP service with canned input, then checks what
 * the online-user view model told its delegate and which users it lists. The recorder flattens
 * each callback into a string, so a whole exchange, order included, compares as a single vector.
 * The center and fetch fixtures take the view model from a real room but give it a center of the
 * test's own, which lets a test publish messages directly. Center messages are expected to arrive
 * within the send itself, while room entry and the group fetch involve the main queue, so those
 * tests poll before they look.
 */
#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"

#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/Component/Stream/QVTLiveStreamManager.h"  // complete before any use in a unity batch
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "MessageChannelSDK/QVTMessageChannel.h"
#include "Platform/Runtime/MainQueue.h"
#include "support/FakeControlChannel.h"
#include "support/LiveCoreSupport.h"
#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qvt {

// Reaches the in-room observation with a signal of the test's own, for changes the room cannot be
// made to show on demand (entering twice).
struct QVTOnlineUsersVMTestPeer {
    static void observeInRoom(QVTOnlineUsersVM& vm, const Signal<bool>& inRoom) { vm.observeInRoom(inRoom); }
};

namespace {

using Log = std::vector<std::string>;

// "created:" or "updated:" then per group "<id>[<uid>:<name>:<role>,...]".
std::string groupsText(const std::vector<QVTSmallClassGroupInfo>& groups) {
    std::string out;
    for (const auto& g : groups) {
        // The separating space depends on out being non-empty, so it is decided before this
        // group's text is added. A listed 7, an unlisted 8 and an empty second group give
        // "g1[7:N7:1,8::1] g2[]"; two colons together mean a missing name.
        out += (out.empty() ? "" : " ") + g.groupId + "[";
        for (std::size_t i = 0; i < g.users.size(); ++i)
            out += (i ? "," : "") + g.users[i].uid() + ":" + g.users[i].name() + ":" + std::to_string(g.users[i].role());
        out += "]";
    }
    return out;
}

// A single log for all callbacks, so a callback of an unexpected kind, or in an unexpected place,
// makes the comparison fail as surely as a missing one.
struct OnlineRecorder : QVTOnlineUserVMDelegate {
    Log log;
    void onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& u, bool ack) override {
        log.push_back("joined:" + u->user.uid() + (ack ? ":ack" : ""));
    }
    void onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& u) override { log.push_back("left:" + u->user.uid()); }
    void onUser(const std::shared_ptr<QVTOnlineUserModel>& u, std::uint64_t s) override {
        log.push_back("status:" + u->user.uid() + ":" + std::to_string(s));
    }
    void onlineCountChanged(std::int64_t c) override { log.push_back("count:" + std::to_string(c)); }
    void onGroupCreated(const std::vector<QVTSmallClassGroupInfo>& g) override { log.push_back("created:" + groupsText(g)); }
    void onGroupUpdated(const std::vector<QVTSmallClassGroupInfo>& g) override { log.push_back("updated:" + groupsText(g)); }
};

// The "N" name tells a listed user from one built from a bare id: in a group's text the first
// shows as "7:N7:1", the second as "8::1".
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
QVTMessageUser channelUser(const std::string& id, std::uint64_t role = 1) {
    return QVTMessageUser::messageUserWithUser(person(id, role));
}
QVTMCOnlineCountMessage count(std::int64_t n) {
    QVTMCOnlineCountMessage m;
    m.onlineCounts = n;
    return m;
}
// One group per entry of `groups`: id and member ids as JSON.
QVTLRGroupMessage groupMessage(bool first, std::vector<std::pair<std::string, const char*>> groups) {
    QVTLRGroupMessage m;
    m.api = "group";
    m.first = first;
    for (auto& [id, members] : groups) {
        QVTSmallClassGroupInfo g;
        g.groupId = id;
        // The ids are parsed when the step runs, not when the table is built. parse throws on
        // malformed text and as_array on anything but an array, so a slip in a case fails that
        // test.
        g.userIds = boost::json::parse(members).as_array();
        // Whatever a sender put here is rebuilt from the ids.
        g.users.push_back(person("stale"));
        m.groupInfos.push_back(std::move(g));
    }
    return m;
}

using Step = std::function<void(QVTMessageCenter&)>;
// The steps run in order on one center; calls is the entire log expected from them, so an empty
// calls states that the input must stay silent.
struct CenterCase {
    const char* name;
    std::vector<Step> steps;
    Log calls;
    bool teacherInRoom;
    std::vector<std::string> listed;  // the list's ids afterwards
};

class OnlineUsersCenterTest : public testing::ClockTest {
protected:
    // First: the rooms the test makes hold its channel factory.
    testing::TestRoomServices roomServices;
    void SetUp() override {
        // T1 with role 2 is the class teacher, the pair the teacher cases compare against; room
        // and center are both built from this info.
        auto info = QVTRoomInfo::initWithRoomID("R", "A", "", QVTUser::initWithUID("T1", 2), 2, 2, 0);
        QVTLiveRoom::createRoomWithInfo(info, person("me"), roomServices.services(true), [&](auto r, auto) { room = r; });
        ASSERT_TRUE(room);
        center = QVTMessageCenter::initWithRoomInfo(info, person("me"), testing::processServices());
        vm = room->onlineUserVM();
        vm->setDelegate(rec);
        vm->setMessageCenter(center);
    }
    void TearDown() override {
        vm.reset();
        room.reset();
        // The main queue is shared by the whole process: work the room left behind runs here,
        // while the fixture's other members still exist, instead of during a later test.
        MainQueue::shared()->poll();
    }
    std::shared_ptr<QVTLiveRoom> room;
    std::shared_ptr<QVTMessageCenter> center;
    std::shared_ptr<QVTOnlineUsersVM> vm;
    std::shared_ptr<OnlineRecorder> rec = std::make_shared<OnlineRecorder>();
};

// The parameter sits in a subclass because the same setup also serves the TEST_F cases, which have
// none.
class OnlineUsersTable : public OnlineUsersCenterTest, public ::testing::WithParamInterface<CenterCase> {};

TEST_P(OnlineUsersTable, FollowsTheCenter) {
    const auto& c = GetParam();
    for (const auto& step : c.steps) step(*center);
    // Read without polling the main queue: the center's subjects must reach the delegate before
    // sendNext returns.
    EXPECT_EQ(rec->log, c.calls);
    EXPECT_EQ(vm->teacherIsInRoom(), c.teacherInRoom);
    std::vector<std::string> listed;
    // Every case lists at most one id, so the order in which the dictionary is walked does not
    // matter; a case with two would depend on it.
    for (const auto& [id, model] : vm->userDic()) listed.push_back(id);
    EXPECT_EQ(listed, c.listed);
}

// Each case starts from a fresh room with an empty list. In the third case u1 joins, goes offline
// and is acknowledged: the last step finds the entry and reports status 0 instead of a second
// join. The teacher flag needs both the id T1 and role 2, so T1 with role 1 and T2 with role 2
// leave it false. Group ids are turned into text: of 12.0, "5", null, 1.5, "" and {}, the whole
// double becomes "12", "5" stays and the others drop out.
const CenterCase kCenter[] = {
    {"signalling_join_twice_announces_twice",
     {[](auto& c) { c.joinSubject().sendNext(join("u1")); }, [](auto& c) { c.joinSubject().sendNext(join("u1")); }},
     {"joined:u1", "joined:u1"}, false, {"u1"}},
    {"acknowledgement_twice_announces_once",
     {[](auto& c) { c.joinACKSubject().sendNext(ack("u1")); }, [](auto& c) { c.joinACKSubject().sendNext(ack("u1")); }},
     {"joined:u1:ack"}, false, {"u1"}},
    {"acknowledgement_of_an_offline_entry_brings_it_back",
     {[](auto& c) { c.joinSubject().sendNext(join("u1")); }, [](auto& c) { c.offlineSubject().sendNext(channelUser("u1")); },
      [](auto& c) { c.joinACKSubject().sendNext(ack("u1")); }},
     {"joined:u1", "status:u1:1", "status:u1:0"}, false, {"u1"}},
    {"channel_join_of_online_is_silent_of_offline_comes_back",
     {[](auto& c) { c.joinRoomSubject().sendNext(channelUser("u1")); },
      [](auto& c) { c.joinRoomSubject().sendNext(channelUser("u1")); },
      [](auto& c) { c.offlineSubject().sendNext(channelUser("u1")); },
      [](auto& c) { c.joinRoomSubject().sendNext(channelUser("u1")); }},
     {"joined:u1", "status:u1:1", "status:u1:0"}, false, {"u1"}},
    {"channel_leave_removes",
     {[](auto& c) { c.joinRoomSubject().sendNext(channelUser("u1")); },
      [](auto& c) { c.leaveRoomSubject().sendNext(channelUser("u1")); }},
     {"joined:u1", "left:u1"}, false, {}},
    {"leave_of_unknown_is_silent_and_keeps_teacher",
     {[](auto& c) { c.joinSubject().sendNext(join("T1", 2)); }, [](auto& c) { c.leaveSubject().sendNext(leaveOf("x")); },
      [](auto& c) { c.leaveRoomSubject().sendNext(channelUser("y")); }},
     {"joined:T1"}, true, {"T1"}},
    {"teacher_leaves",
     {[](auto& c) { c.joinACKSubject().sendNext(ack("T1", 2)); }, [](auto& c) { c.leaveSubject().sendNext(leaveOf("T1")); }},
     {"joined:T1:ack", "left:T1"}, false, {}},
    {"class_teacher_as_a_student_is_not_the_teacher",
     {[](auto& c) { c.joinSubject().sendNext(join("T1", 1)); }}, {"joined:T1"}, false, {"T1"}},
    {"another_teacher_is_not_the_class_teacher",
     {[](auto& c) { c.joinSubject().sendNext(join("T2", 2)); }}, {"joined:T2"}, false, {"T2"}},
    {"offline_of_unknown_is_silent", {[](auto& c) { c.offlineSubject().sendNext(channelUser("z")); }}, {}, false, {}},
    {"acknowledgement_without_id_adds_nothing", {[](auto& c) { c.joinACKSubject().sendNext(ack("")); }}, {}, false, {}},
    {"online_count", {[](auto& c) { c.onlineCountSubject().sendNext(count(42)); }}, {"count:42"}, false, {}},
    {"first_group_message_creates_with_list_users_and_students",
     {[](auto& c) { c.joinSubject().sendNext(join("7", 1)); },
      [](auto& c) { c.groupSubject().sendNext(groupMessage(true, {{"g1", "[7, 8]"}, {"g2", "[]"}})); }},
     {"joined:7", "created:g1[7:N7:1,8::1] g2[]"}, false, {"7"}},
    {"later_group_message_updates",
     {[](auto& c) { c.groupSubject().sendNext(groupMessage(false, {{"g1", "[9]"}})); }},
     {"updated:g1[9::1]"}, false, {}},
    {"group_ids_as_whole_doubles_texts_and_junk",
     {[](auto& c) { c.joinSubject().sendNext(join("12", 2)); },
      [](auto& c) { c.groupSubject().sendNext(groupMessage(false, {{"g1", R"([12.0, "5", null, 1.5, "", {}])"}})); }},
     {"joined:12", "updated:g1[12:N12:2,5::1]"}, false, {"12"}},
};

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, OnlineUsersTable, ::testing::ValuesIn(kCenter),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(OnlineUsersCenterTest, TheRosterStopsAtItsCapAndOfflineEntriesMakeWay) {
    const std::size_t before = vm->userDic().size();
    vm->setMaxUsers(before + 3);
    // a, b and c fill the three places. When d comes the list is full and none of the three is
    // offline, so d is turned away.
    for (const char* id : {"a", "b", "c", "d"}) vm->handleJoin(join(id));
    EXPECT_EQ(vm->userDic().size(), before + 3);
    EXPECT_FALSE(vm->onlineUserWithId("d"));
    // One that went offline makes way for the next newcomer.
    vm->putOnlineUser(QVTUser::initWithUID("b", 1), QVTOnlineUserStatusOffline);
    // Of a, b and c, b is now offline: b is dropped, e takes its place and the size stays at the
    // cap.
    vm->handleJoin(join("e"));
    EXPECT_EQ(vm->userDic().size(), before + 3);
    EXPECT_TRUE(vm->onlineUserWithId("e"));
    EXPECT_FALSE(vm->onlineUserWithId("b"));
    // Someone already listed is updated, cap or not.
    auto renamed = join("a");
    renamed.actorName = "Renamed";
    // The list is full again with a, c and e, none of them offline, so checking the cap before
    // looking up the id would lose this update.
    vm->handleJoin(renamed);
    EXPECT_EQ(vm->onlineUserWithId("a")->name(), "Renamed");
}

TEST_F(OnlineUsersCenterTest, AJoinKeepsTheSendersGroupFromTheWire) {
    // As the channel hands them over: the group rides in the join and in its acknowledgement.
    auto joinIn = readRecord<QVTLRJoinMessage>(boost::json::parse(
        R"({"api":"join","actorId":"u1","actorName":"Ann","actorType":"student","groupId":"R_7","groupName":"Lions"})"));
    auto ackIn = readRecord<QVTLRJoinACKMessage>(boost::json::parse(
        R"({"api":"joinAck","actorId":"u2","actorName":"Bo","actorType":"student","groupId":"R_8","groupName":"Tigers"})"));
    auto plainIn = readRecord<QVTLRJoinMessage>(
        boost::json::parse(R"({"api":"join","actorId":"u3","actorName":"Cy","actorType":"student"})"));
    ASSERT_TRUE(joinIn && ackIn && plainIn);
    center->joinSubject().sendNext(*joinIn);
    center->joinACKSubject().sendNext(*ackIn);
    center->joinSubject().sendNext(*plainIn);
    // An assertion, not an expectation: the lines below dereference the entries these joins must
    // have made.
    ASSERT_EQ(rec->log, (Log{"joined:u1", "joined:u2:ack", "joined:u3"}));
    EXPECT_EQ(vm->onlineUserWithId("u1")->groupId(), "R_7");
    EXPECT_EQ(vm->onlineUserWithId("u1")->groupName(), "Lions");
    EXPECT_EQ(vm->onlineUserWithId("u2")->groupId(), "R_8");
    EXPECT_FALSE(vm->onlineUserWithId("u3")->groupIdIfSet());
    // A participant who joins again from another group is listed with the new one.
    auto moved = *joinIn;
    moved.groupId = "R_9";
    center->joinSubject().sendNext(moved);
    EXPECT_EQ(vm->onlineUserWithId("u1")->groupId(), "R_9");
}

TEST_F(OnlineUsersCenterTest, SubscriptionsEndWithTheViewModel) {
    // A view model of its own: the room's one is held by the room.
    auto own = QVTOnlineUsersVM::initWithLiveRoom(nullptr, testing::processServices());
    auto ownRec = std::make_shared<OnlineRecorder>();
    own->setDelegate(ownRec);
    own->setMessageCenter(center);
    own->setMessageCenter(center);
    EXPECT_EQ(own->messageCenter().lock(), center);
    // Each call subscribes again.
    center->onlineCountSubject().sendNext(count(3));
    // Two subscriptions to one subject turn a single count of 3 into two callbacks, so calling
    // setMessageCenter again with the same center is not without effect.
    EXPECT_EQ(ownRec->log, (Log{"count:3", "count:3"}));

    std::weak_ptr<QVTOnlineUsersVM> weak = own;
    own.reset();
    EXPECT_FALSE(weak.lock()) << "the subscriptions must not keep the view model alive";
    ownRec->log.clear();
    rec->log.clear();
    // The center outlives the destroyed view model here, so a subscription that lasted would run
    // into an object that is gone.
    center->joinSubject().sendNext(join("u1"));
    center->groupSubject().sendNext(groupMessage(true, {{"g1", "[1]"}}));
    EXPECT_TRUE(ownRec->log.empty());
    // The room's view model still hears the center.
    EXPECT_EQ(rec->log, (Log{"joined:u1", "created:g1[1::1]"}));
}

class RoomUserLookup : public testing::ClockTest {
protected:
    testing::TestRoomServices roomServices;
};

TEST_F(RoomUserLookup, RoomViewModelResolvesIdsAgainstTheList) {
    auto info = QVTRoomInfo::initWithRoomID("R", "A", "", std::nullopt, 2, 2, 0);
    std::shared_ptr<QVTLiveRoom> room;
    QVTLiveRoom::createRoomWithInfo(info, person("me"), roomServices.services(true), [&](auto r, auto) { room = r; });
    ASSERT_TRUE(room);
    auto vm = room->roomVM();
    EXPECT_FALSE(vm->getUserWithUserId(std::nullopt));
    EXPECT_FALSE(vm->getUserWithUserId(" \t"));
    // The room's own user resolves although the list is empty, and the lookup must not add an
    // entry for it.
    EXPECT_EQ(vm->getUserWithUserId("me")->uid(), "me");
    EXPECT_TRUE(room->onlineUserVM()->userDic().empty());
    room->onlineUserVM()->handleJoin(join("u1", 2));
    EXPECT_EQ(vm->getUserWithUserId("u1")->role(), 2u);
    // An unknown id becomes an offline student entry.
    const auto stranger = vm->getUserWithUserId("u9");
    ASSERT_TRUE(stranger);
    EXPECT_EQ(stranger->role(), 1u);
    // The lookup changes the list: asking for u9 creates its entry, so code that merely queries an
    // id can make the list grow.
    ASSERT_EQ(room->onlineUserVM()->userDic().count("u9"), 1u);
    EXPECT_EQ(room->onlineUserVM()->userDic().at("u9")->status, QVTOnlineUserStatusOffline);
}

// ---- The small-class group fetch ----

const char* kGroupsPath = "/lesson/smallgroup/list/R1";
// User ids come as numbers here while the list is keyed by text; 8 must still find a listed "8".
const char* kTwoGroups =
    R"({"status":1,"data":[{"group_id":"1","group_name":"A","group_users":[7,8]},{"group_id":"2","group_name":"B","group_users":[9]}]})";

// There is no SetUp: a test programs the server, and the channel factory if it needs one, and then
// calls makeRoom with its room type.
class SmallClassFetchTest : public testing::ClockTest {
protected:
    // First: the rooms the test makes hold its channel factory.
    testing::TestRoomServices roomServices;
    void TearDown() override {
        vm.reset();
        room.reset();
        MainQueue::shared()->poll();
    }
    void makeRoom(std::uint64_t type) {
        info = QVTRoomInfo::initWithRoomID("R1", "A1", "Maths", QVTUser::initWithUID("T1", 2), type, 1, 2);
        QVTLiveRoom::createRoomWithInfo(info, user, roomServices.services(true), [&](auto r, auto) { room = r; });
        ASSERT_TRUE(room);
        center = QVTMessageCenter::initWithRoomInfo(info, user, testing::processServices());
        vm = room->onlineUserVM();
        vm->setDelegate(rec);
        vm->setMessageCenter(center);
        center->groupSubject().subscribeNext([this](const QVTLRGroupMessage& m) {
            published.push_back(m.api + ":" + (m.first ? "first" : "later") + ":" + std::to_string(m.groupInfos.size()));
        });
    }
    // The log also holds entries such as "joined:8", so just the group callbacks are kept; rfind
    // at position 0 tests for a prefix.
    Log groupCalls() const {
        Log out;
        for (const auto& s : rec->log)
            if (s.rfind("created:", 0) == 0 || s.rfind("updated:", 0) == 0) out.push_back(s);
        return out;
    }

    testing::FakeHTTPService& server = *roomServices.http;
    QVTRoomInfo info;
    // The token is what the fetch has to send: "tok" here becomes "Bearer tok" in the
    // authorization header.
    QVTUser user = QVTUser::initWithUIDToken("U1", "tok", "Ann", "", 1);
    std::shared_ptr<QVTLiveRoom> room;
    std::shared_ptr<QVTMessageCenter> center;
    std::shared_ptr<QVTOnlineUsersVM> vm;
    std::shared_ptr<OnlineRecorder> rec = std::make_shared<OnlineRecorder>();
    Log published;
};

struct RoomTypeCase {
    const char* name;
    std::uint64_t type;
    std::size_t fetches;
    Log calls;
};

class SmallClassByRoomType : public SmallClassFetchTest, public ::testing::WithParamInterface<RoomTypeCase> {};

TEST_P(SmallClassByRoomType, FetchesWhenTheRoomIsEntered) {
    const auto& c = GetParam();
    // Every address points back at the test server: nothing leaves the machine.
    server.on("/service/ini/user", [](const testing::HTTPTestRequest&) {
        return testing::HTTPTestAnswer{200, R"({"status":1,"data":{"businessServerUrl":")" + std::string("http://fake.test") +
                                       R"(","reportServerUrl":")" + std::string("http://fake.test") + R"("}})"};
    });
    server.on("/service/ini/class", [](const testing::HTTPTestRequest&) {
        return testing::HTTPTestAnswer{
            200, R"({"status":1,"data":{"streamService":"zego","previewResolution":"320*240","encodedResolution":"640*480","lightLevel":false}})"};
    });
    server.on("/service/chat", [](const testing::HTTPTestRequest&) { return testing::HTTPTestAnswer{200, R"({"status":1,"data":"http://127.0.0.1:9"})"}; });
    server.on(kGroupsPath, [](const testing::HTTPTestRequest&) { return testing::HTTPTestAnswer{200, kTwoGroups}; });
    // Has to be in place before makeRoom, which creates the room from these services.
    roomServices.channelFactory = (
        [](const std::string&, const QVTRoomInfo&, const QVTUser&) -> std::shared_ptr<QVTMessageChannel> {
            // The room's control channel, answering its join on the next turn.
            auto channel = std::make_shared<testing::FakeControlChannel>("http://127.0.0.1:9");
            channel->answerJoinLater = true;
            return channel;
        });
    makeRoom(c.type);
    room->setConfig(std::make_shared<QVTFeatureConfig>());
    MainQueue::shared()->poll();
    EXPECT_EQ(server.count(kGroupsPath), 0u) << "not before the room is entered";

    // Puts 8 on the list before the fetch, so the answer shows both outcomes: 8 takes its name
    // from the list as "8:N8:1", while 7 is unknown and becomes the nameless student "7::1".
    center->joinSubject().sendNext(join("8", 1));
    ASSERT_TRUE(room->join());
    // The channel answers the join on a later turn, so a successful join() does not yet mean the
    // room is entered.
    ASSERT_TRUE(runUntil([&] { return room->inRoom(); }));
    // In-process answers: once the main queue is empty, everything that follows the entry has happened.
    MainQueue::shared()->poll();
    EXPECT_EQ(server.count(kGroupsPath), c.fetches);
    EXPECT_EQ(groupCalls(), c.calls);
    if (c.fetches) {
        const auto req = server.requests(kGroupsPath).front();
        EXPECT_EQ(req.method, "GET");
        EXPECT_EQ(req.headers.at("authorization"), "Bearer tok");
    }
    // The list itself is left as it was.
    EXPECT_EQ(vm->userDic().size(), 1u);
}

// A fetched list is published with first unset, so the small class expects "updated:" even for the
// first list it gets.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmallClassByRoomType,
    ::testing::Values(RoomTypeCase{"small_class", QVTCoreRoomTypeSmallClass, 1, {"updated:1[7::1,8:N8:1] 2[9::1]"}},
                      RoomTypeCase{"one_to_one", QVTCoreRoomTypeOneToOne, 0, {}},
                      RoomTypeCase{"grouped_class", QVTCoreRoomTypeGroupedClass, 0, {}}),
    [](const auto& i) { return std::string(i.param.name); });

struct AnswerCase {
    const char* name;
    int status;
    const char* body;
    Log published;
};

class SmallClassAnswers : public SmallClassFetchTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(SmallClassAnswers, PublishOnlyAGroupList) {
    const auto& c = GetParam();
    server.on(kGroupsPath, [c](const testing::HTTPTestRequest&) { return testing::HTTPTestAnswer{c.status, c.body}; });
    makeRoom(QVTCoreRoomTypeSmallClass);
    Subject<bool> inRoom;
    // The room itself is not entered in this test; the local signal takes its place. The view
    // model is still the room's own, so it publishes on the center that the fixture watches.
    QVTOnlineUsersVMTestPeer::observeInRoom(*vm, inRoom);
    // Entered twice, with a leave between: each entry fetches.
    inRoom.sendNext(true);
    inRoom.sendNext(false);
    inRoom.sendNext(true);
    MainQueue::shared()->poll();
    // One request for each true; the false between them adds none, and a failed answer does not
    // stop the next entry from fetching.
    EXPECT_EQ(server.count(kGroupsPath), 2u);
    EXPECT_EQ(published, c.published);
}

// An empty array counts as no groups: it stays unpublished, just like data that is not a list and
// a failed request.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmallClassAnswers,
    ::testing::Values(AnswerCase{"groups", 200, kTwoGroups, {"group:later:2", "group:later:2"}},
                      AnswerCase{"empty_list", 200, R"({"status":1,"data":[]})", {}},
                      AnswerCase{"not_a_list", 200, R"({"status":1,"data":{}})", {}},
                      AnswerCase{"http_error", 500, "{}", {}}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(SmallClassFetchTest, AnAnswerAfterTheViewModelWentPublishesNothing) {
    server.hold(kGroupsPath);
    server.on(kGroupsPath, [](const testing::HTTPTestRequest&) { return testing::HTTPTestAnswer{200, kTwoGroups}; });
    makeRoom(QVTCoreRoomTypeSmallClass);
    // Separate from the room's view model, which the room would keep alive. The signal is given to
    // this one alone, so a single request is expected.
    auto own = QVTOnlineUsersVM::initWithLiveRoom(room, testing::processServices());
    own->setMessageCenter(center);
    Subject<bool> inRoom;
    QVTOnlineUsersVMTestPeer::observeInRoom(*own, inRoom);
    inRoom.sendNext(true);
    // Without a request in flight the rest would pass without showing anything.
    ASSERT_EQ(server.count(kGroupsPath), 1u);
    own.reset();
    server.release(kGroupsPath);
    MainQueue::shared()->poll();
    // Shows that the held answer was let go; the empty published list then comes from the missing
    // view model and not from a reply still waiting.
    EXPECT_EQ(server.pendingCount(kGroupsPath), 0u);
    EXPECT_TRUE(published.empty());
}

}  // namespace
}  // namespace qvt
