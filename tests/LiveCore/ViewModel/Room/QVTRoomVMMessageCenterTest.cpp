/*
 * Drives a room view model through the subjects of its message center and checks what reaches its
 * delegate, the center, the live stream and the fake server. SetUp creates a room on fake
 * services, gives PartsRoomVM its parts and binds a SendingCenter. A test then publishes on a
 * subject, and Recorder writes the resulting delegate calls as short lines of text that are
 * compared in order. Requests go to the fake HTTP service, so those tests also wait, or poll the
 * main queue, before they look. Tests that need the business address call load() first.
 */
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"

#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/Component/Report/QVTDataReportInfoVM.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/Component/Stream/QVTLiveStreamManager.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"
#include "LiveCore/ViewModel/Playback/QVTActionPlaybackMessageCenter.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "support/LiveCoreSupport.h"
#include "support/TestSupport.h"
#include "Platform/Foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace qvt {
namespace {

using RoomTestAnswer = testing::HTTPTestAnswer;
using RoomTestRequest = testing::HTTPTestRequest;

std::string flag(bool b) { return b ? "1" : "0"; }
// A missing user is written as "-", so the log tells it apart from a user whose uid is empty.
std::string uidOf(const std::optional<QVTUser>& u) { return u ? u->uid() : "-"; }

// Writes each delegate call as a word and its values, in order of arrival. Flags become 1 or 0, so
// a whole exchange can be compared as a list of strings.
struct Recorder : QVTRoomVMDelegate {
    std::vector<std::string> log;
    // The answer of implementsOnStreamSyncGather. Set to false, it makes the recorder pass for a
    // delegate that does not handle gather start and end.
    bool gather = true;

    void onUpdateRoomClassStatus(std::uint64_t s, double t) override {
        // The time loses its fraction: a start at 5.0 with status 2 reads "class:2@5".
        log.push_back("class:" + std::to_string(s) + "@" + std::to_string(static_cast<int>(t)));
    }
    void onAward(const std::vector<QVTAwardModel>& awards) override {
        std::string s = "award:";
        // All users of one call share one line, each as uid=award/total#animation. One award of
        // three with animation 7 for me gives "me=1/3#7;".
        for (const auto& a : awards) {
            s += uidOf(a.user) + "=" + std::to_string(a.awardCount) + "/" + std::to_string(a.totalCount) + "#" +
                 std::to_string(a.animationId) + ";";
        }
        log.push_back(s);
    }
    void onPreviewFloatLocationChanged(const QVTUser& u, const QVTLocationModel& l) override {
        // Origin and size of the frame, then a slash and the size it is measured against, all cut
        // to whole numbers: "location:u2:1,2,3,4/5,6".
        log.push_back("location:" + u.uid() + ":" + std::to_string(static_cast<int>(l.frame.origin.x)) + "," +
                      std::to_string(static_cast<int>(l.frame.origin.y)) + "," +
                      std::to_string(static_cast<int>(l.frame.size.width)) + "," +
                      std::to_string(static_cast<int>(l.frame.size.height)) + "/" +
                      std::to_string(static_cast<int>(l.size.width)) + "," +
                      std::to_string(static_cast<int>(l.size.height)));
    }
    void onPreviewStyleChanged(std::uint64_t style, const QVTUser& u) override {
        log.push_back("style:" + std::to_string(style) + ":" + u.uid());
    }
    void onPreviewLayoutModeChange(const std::vector<QVTUser>& users, bool adaptive) override {
        std::string s = "layout:";
        // Each uid brings its own comma, so the adaptive flag follows a comma even for the last
        // user: "layout:u2,me,new,1".
        for (const auto& u : users) s += u.uid() + ",";
        log.push_back(s + flag(adaptive));
    }
    void onUserDocumentPermissionChanged(const std::optional<QVTUser>& u, bool p) override {
        log.push_back("doc:" + uidOf(u) + ":" + flag(p));
    }
    void onUserDoodlePermissionChanged(const std::optional<QVTUser>& u, bool p, bool bar) override {
        log.push_back("doodle:" + uidOf(u) + ":" + flag(p) + ":" + flag(bar));
    }
    void onUserAnswerStateChanged(const QVTUser& u, bool s) override { log.push_back("answer:" + u.uid() + ":" + flag(s)); }
    void onUserHandupStateChanged(const QVTUser& u, bool s) override { log.push_back("handup:" + u.uid() + ":" + flag(s)); }
    void onLoadTeacherConfigInfo(const boost::json::object& info) override {
        // Boost.JSON keeps the members in the order they were read, so the expected text can
        // repeat the server's answer as it stands.
        log.push_back("teacher:" + boost::json::serialize(info));
    }
    void onRollCallDuration(std::uint64_t d) override { log.push_back("rollcall:" + std::to_string(d)); }
    void onRollCallHiden() override { log.push_back("rollcall:hidden"); }
    void onStreamControl(const QVTLRStreamCtrl& c) override { log.push_back("ctrl:" + c.userId + ":" + flag(c.status)); }
    void onStreamSynchronization(const QVTLRStreamSync& s) override {
        log.push_back("sync:" + s.actorId + ":" + flag(s.status));
    }
    void onStreamSyncGather(bool start) override { log.push_back("gather:" + flag(start)); }
    bool implementsOnStreamSyncGather() const override { return gather; }
    void onStreamSyncGatherForOpenMedia(const std::string& url, bool pause) override {
        log.push_back("open:" + url + ":" + flag(pause));
    }
    void onStreamSyncGatherForControlMedia(bool play) override { log.push_back("media:" + flag(play)); }
};

// A plain center that keeps what the view model sends through it.
struct SendingCenter : QVTMessageCenter {
    using QVTMessageCenter::QVTMessageCenter;
    // The JSON of each message and its receiver, with "*" for a broadcast. Neither sender calls
    // its callback, so no test hears of a completed send.
    std::vector<std::pair<boost::json::value, std::string>> sent;
    void sendStreamMessage(const QVTMessageObject& m, const std::string& to, QVTMessageChannelCallback) override {
        // A message without JSON is kept as null, so it still counts as sent.
        sent.emplace_back(m.json().value_or(nullptr), to);
    }
    void broadcastHandUpMessage(const QVTLRHandUpMessage& m, QVTMessageChannelCallback) override {
        sent.emplace_back(boost::json::value(*writeRecord(m)), "*");
    }
};

// The room view model with the room's parts the test hands it.
class PartsRoomVM : public QVTRoomVM {
public:
    // Takes the online users and the services from the room itself, so that users a test puts
    // online through the room are the ones the view model looks up.
    explicit PartsRoomVM(const std::shared_ptr<QVTLiveRoom>& room)
        : QVTRoomVM(room, room->onlineUserVM(), room->services()) {}
    // The parts start out null and are read afresh through the overrides below, so a test can
    // replace or reset one after the center is bound.
    std::shared_ptr<QVTRecordingVM> recording;
    std::shared_ptr<QVTLiveStreamManager> manager;
    std::shared_ptr<QVTDocumentVM> document;
    std::shared_ptr<QVTClassCloudConfig> config;
    std::shared_ptr<QVTDataReportInfoVM> report;

protected:
    std::shared_ptr<QVTRecordingVM> recordingVM() const override { return recording; }
    void changeRecordStreamPlayMode(std::uint64_t mode) override {
        // Without a manager the change of play mode is dropped.
        if (manager) manager->changeRecordStreamPlayMode(mode);
    }
    std::shared_ptr<QVTDocumentVM> documentVM() const override { return document; }
    std::shared_ptr<QVTClassCloudConfig> classConfig() const override { return config; }
    std::shared_ptr<QVTDataReportInfoVM> reportInfoVM() const override { return report; }
};

// Common ground for the room tests: one room, its view model with all parts present, a center that
// records and a delegate that logs.
class RoomVMCenterTest : public testing::ClockTest {
protected:
    // First: the rooms the test makes hold its channel factory.
    testing::TestRoomServices roomServices;
    void SetUp() override {
        // These ids come back in requests: R as the lesson, A as the institution and T1 as the
        // teacher.
        info = QVTRoomInfo::initWithRoomID("R", "A", "", QVTUser::initWithUID("T1", 2), 2, 2, 0);
        // The token is what the server handlers expect to see as "Bearer tok".
        me = QVTUser::initWithUIDToken("me", "tok", "Me", "", 1);
        // The callback has to run before this call returns, since the check below already needs
        // the room. If that check fails, GoogleTest does not run the test body.
        QVTLiveRoom::createRoomWithInfo(info, me, roomServices.services(true), [&](auto r, auto) { room = r; });
        ASSERT_TRUE(room);
        // Beacons leave one at a time: each is answered so the next can go.
        roomServices.http->onJSON("/critical.gif", "{}");
        // With u2 and T1 online, the tests can name known users. The uid "ghost" is never put
        // online and stands for an unknown one.
        room->onlineUserVM()->putOnlineUser(QVTUser::initWithUID("u2", 1), QVTOnlineUserStatusOnline);
        room->onlineUserVM()->putOnlineUser(QVTUser::initWithUID("T1", 2), QVTOnlineUserStatusOnline);

        vm = std::make_shared<PartsRoomVM>(room);
        vm->setRoomType(2);
        vm->setDelegate(rec);
        vm->config = std::make_shared<QVTClassCloudConfig>();
        // Reports use the room's own HTTP service, clock and executor, so the beacons end up in
        // the request list of the fake server.
        vm->report = QVTDataReportInfoVM::initWith(QVTDataReportBaseInfo::initWithRoomInfo(info, me, nullptr, UserDefaults::standardUserDefaults(), QVTLiveDevice::fromProcess()),
                                                   std::string("http://fake.test"), room->services().http,
                                                   room->services().logger, room->services().clock,
                                                   room->services().mainExecutor);
        vm->recording = QVTRecordingVM::initWithRoomInfo(info, QVTLiveStreamUser::initWithUser(me), testing::processServices());
        // The fake stream stores the mirror switches, which the mirror and teacher config tests
        // read back.
        vm->recording->setUpLiveStream(std::make_shared<testing::FakeLiveStream>(1, std::make_shared<QVTLiveStreamConfig>()), nullptr);
        // Built after the config and the recording because it takes both, and shares the same
        // objects with the view model.
        vm->manager = QVTLiveStreamManager::initWithLiveStreamType(1, std::make_shared<QVTLiveStreamConfig>(),
                                                                   vm->config, vm->recording, nullptr, nullptr,
                                                                   nullptr, nullptr, testing::processServices());
        vm->document = QVTDocumentVM::initWithRoomInfo(info, me, testing::processServices());
        center = std::make_shared<SendingCenter>(info, me, testing::processServices());
        // Comes last, when the parts, the delegate and the room type are in place. From here on, a
        // message published on the center reaches the view model.
        vm->setUpMessageCenter(center);
    }
    void TearDown() override {
        // The view model goes first, while the center and the room it works with still exist.
        vm.reset();
        center.reset();
        room.reset();
        // The queue is shared by all tests, so work left on it has to run now and not in the next
        // test.
        MainQueue::shared()->poll();
    }

    // Loads the room's information from the test server, so that the user configuration (the
    // business address) is there.
    void load() {
        // The report address is answered with the same fake host, so reports sent after the load
        // are still caught by this server.
        server.on("/service/ini/user", [](const RoomTestRequest&) {
            return RoomTestAnswer{200, R"({"status":1,"data":{"businessServerUrl":")" + std::string("http://fake.test") +
                                           R"(","reportServerUrl":")" + std::string("http://fake.test") + R"("}})"};
        });
        server.on("/service/ini/class", [](const RoomTestRequest&) {
            return RoomTestAnswer{
                200, R"({"status":1,"data":{"streamService":"zego","previewResolution":"2*2","encodedResolution":"2*2"}})"};
        });
        server.on("/service/chat", [](const RoomTestRequest&) { return RoomTestAnswer{200, R"({"status":1,"data":"x"})"}; });
        // Joining is done with a null channel: the tests need the loaded configuration and publish
        // on their own center.
        roomServices.channelFactory = (
            [](const std::string&, const QVTRoomInfo&, const QVTUser&) { return std::shared_ptr<QVTMessageChannel>(); });
        room->join();
        // Joining takes several requests, so the queue is run until the room reports that it is
        // in.
        ASSERT_TRUE(runUntil([&] { return room->inRoom(); }));
    }

    // The key events that reached the report endpoint, as "opt/subopt" plus the named field.
    std::vector<std::string> reports(const std::string& field = "") {
        std::vector<std::string> out;
        for (const auto& r : server.requests("/critical.gif")) {
            // Missing parts are left out and not treated as errors. An event without a subopt
            // gives "onstage:T1", one with it gives "useropt/award:6".
            std::string s = r.params.count("opt") ? r.params.at("opt") : "";
            if (r.params.count("subopt")) s += "/" + r.params.at("subopt");
            if (!field.empty() && r.params.count(field)) s += ":" + r.params.at(field);
            out.push_back(s);
        }
        return out;
    }

    // Refers into roomServices, and members are initialized in the order of declaration, so it has
    // to stay below that member.
    testing::FakeHTTPService& server = *roomServices.http;
    QVTRoomInfo info;
    QVTUser me;
    std::shared_ptr<QVTLiveRoom> room;
    std::shared_ptr<PartsRoomVM> vm;
    std::shared_ptr<SendingCenter> center;
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
};

// ---- The subscription table ----

template <class R>
R record(const char* json) {
    // R has to be named by the caller, as it cannot be deduced from the text. If the JSON does not
    // fit R, the check below prints it before the result is used.
    auto r = readRecord<R>(boost::json::parse(json));
    EXPECT_TRUE(r) << json;
    return *r;
}

// One message and the complete list of delegate calls it must cause. An empty list means the
// delegate hears nothing.
struct SubjectCase {
    const char* name;
    std::function<void(QVTMessageCenter&)> publish;
    std::vector<std::string> calls;
};

class RoomVMSubjects : public RoomVMCenterTest, public ::testing::WithParamInterface<SubjectCase> {};

// The log is read straight after publishing, so the handlers must finish within sendNext.
// Comparing the whole log also catches calls that were not asked for.
TEST_P(RoomVMSubjects, BecomeDelegateCalls) {
    GetParam().publish(*center);
    EXPECT_EQ(rec->log, GetParam().calls);
}

// The items are uid, award count, total count and animation id, in that order, as the first row of
// the table shows.
QVTMCAwardMessage award(std::vector<QVTMCAwardItem> items) { return QVTMCAwardMessage{"R", std::move(items)}; }

// Unknown users are dropped from awards, and an award left with nobody is not sent. The layout is
// different: "u2;;me; ;new" loses its two blank seats but keeps "new", who is not online. A star
// number fills only the total, and its blank user is passed on as no user, while a blank user for
// float or authorize stops the call. Style 2 is the floating preview and style 1 the docked one,
// which is also sent when a user leaves.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoomVMSubjects,
    ::testing::Values(
        SubjectCase{"award_known_users_only",
                    [](auto& c) { c.awardSubject().sendNext(award({{"me", 1, 3, 7}, {"ghost", 2, 2, 0}, {"u2", 4, 9, 1}})); },
                    {"award:me=1/3#7;u2=4/9#1;"}},
        SubjectCase{"award_for_unknown_user_sends_nothing",
                    [](auto& c) { c.awardSubject().sendNext(award({{"ghost", 2, 2, 0}})); }, {}},
        SubjectCase{"star_number",
                    [](auto& c) { c.syncStarNumberSubject().sendNext({"u2", 5}); }, {"award:u2=0/5#0;"}},
        SubjectCase{"star_number_blank_user_still_sent",
                    [](auto& c) { c.syncStarNumberSubject().sendNext({" ", 5}); }, {"award:-=0/5#0;"}},
        SubjectCase{"preview_to_float",
                    [](auto& c) { c.changePreviewToFloatSubject().sendNext({"u2", ""}); }, {"style:2:u2"}},
        SubjectCase{"preview_to_float_blank_user",
                    [](auto& c) { c.changePreviewToFloatSubject().sendNext({"", ""}); }, {}},
        SubjectCase{"float_geometry",
                    [](auto& c) { c.floatPreviewGeometryChangedSubject().sendNext({"u2", 1, 2, 3, 4, 5, 6}); },
                    {"location:u2:1,2,3,4/5,6"}},
        SubjectCase{"float_to_preview",
                    [](auto& c) { c.changeFloatToPreviewSubject().sendNext({"u2", ""}); }, {"style:1:u2"}},
        SubjectCase{"layout_drops_blank_seats",
                    [](auto& c) { c.floatPreviewLayoutModeSubject().sendNext({"u2;;me; ;new", true}); },
                    {"layout:u2,me,new,1"}},
        SubjectCase{"leave_room_docks_the_preview",
                    [](auto& c) { c.leaveRoomSubject().sendNext(QVTMessageUser::messageUserWithUser(QVTUser::initWithUID("u2", 1))); },
                    {"style:1:u2"}},
        SubjectCase{"sync_authorize",
                    [](auto& c) { c.syncAuthorizeSubject().sendNext({true, true, 0, "u2"}); }, {"doodle:u2:1:1"}},
        SubjectCase{"sync_answer_state",
                    [](auto& c) { c.syncAnswerStateSubject().sendNext({true, "u2"}); }, {"answer:u2:1"}},
        SubjectCase{"sync_handup_state",
                    [](auto& c) { c.syncHandupStateSubject().sendNext({true, "u2"}); }, {"handup:u2:1"}},
        SubjectCase{"authorize", [](auto& c) { c.authorizeSubject().sendNext({false, true, 0, "u2"}); },
                    {"doodle:u2:0:1"}},
        SubjectCase{"authorize_blank_user", [](auto& c) { c.authorizeSubject().sendNext({true, true, 0, ""}); }, {}},
        SubjectCase{"answer_state", [](auto& c) { c.answerStateSubject().sendNext({false, "me"}); }, {"answer:me:0"}},
        SubjectCase{"handup_state", [](auto& c) { c.handupStateSubject().sendNext({false, "u2"}); }, {"handup:u2:0"}},
        SubjectCase{"sub_authorize",
                    [](auto& c) { c.subAuthorizeSubject().sendNext({1, 0, false, 1, "u2"}); }, {"doc:u2:0", "doodle:u2:1:0"}},
        SubjectCase{"roll_call", [](auto& c) {
                        // Only the duration reaches the delegate. The id K does not show up in the
                        // expected line.
                        c.rollCallShowSubject().sendNext(record<QVTLRRollCallMessage>(
                            R"({"api":"signIn","command":{"cmd":"show","id":"K","duration":30}})"));
                        c.rollCallHideSubject().sendNext(Unit{});
                    },
                    {"rollcall:30", "rollcall:hidden"}},
        SubjectCase{"stream_control",
                    [](auto& c) { c.streamCtrlSubject().sendNext({"streamctrl", "R", "T1", "1", true}); }, {"ctrl:T1:1"}},
        SubjectCase{"stream_sync",
                    [](auto& c) { c.streamSyncSubject().sendNext({"streamsync", "R", "T1", "1", "L", false}); },
                    {"sync:L:0"}},
        SubjectCase{"gather_words", [](auto& c) {
                        // Five commands give four calls, because the unknown word "other" is
                        // passed over. Playing is on for 1 only: the play value 2 here gives
                        // "media:0".
                        for (const char* json : {R"({"api":"gatherMode","command":{"cmd":"start"}})",
                                                 R"({"api":"gatherMode","command":{"cmd":"openmp3","url":"u","ispause":1}})",
                                                 R"({"api":"gatherMode","command":{"cmd":"mp3control","play":2}})",
                                                 R"({"api":"gatherMode","command":{"cmd":"other"}})",
                                                 R"({"api":"gatherMode","command":{"cmd":"end"}})"})
                            c.gatherSubject().sendNext(record<QVTGatherMessage>(json));
                    },
                    {"gather:1", "open:u:1", "media:0", "gather:0"}}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(RoomVMCenterTest, HandlersHoldTheViewModelWeakly) {
    // If a handler on the center held the view model strongly, the reset would not destroy it and
    // the weak pointer would stay alive.
    std::weak_ptr<QVTRoomVM> weak = vm;
    vm.reset();
    EXPECT_TRUE(weak.expired());
    // The center still has its subscriptions at this point. Publishing with the view model gone
    // must neither crash nor reach the delegate.
    center->awardSubject().sendNext(award({{"me", 1, 3, 0}}));
    center->rollCallHideSubject().sendNext(Unit{});
    EXPECT_TRUE(rec->log.empty());
}

// The question to the delegate covers start and end only. Control of the media goes through
// without it, so "media:1" is the single call.
TEST_F(RoomVMCenterTest, GatherStartAndEndNeedADelegateThatHandlesThem) {
    rec->gather = false;
    center->gatherSubject().sendNext(record<QVTGatherMessage>(R"({"api":"gatherMode","command":{"cmd":"start"}})"));
    center->gatherSubject().sendNext(
        record<QVTGatherMessage>(R"({"api":"gatherMode","command":{"cmd":"mp3control","play":1}})"));
    EXPECT_EQ(rec->log, (std::vector<std::string>{"media:1"}));
}

// Takes away every optional part and sends messages that would use them: floating the own preview
// needs the manager and the report, and mirroring needs the recording. The delegate calls and the
// hand-up message must still go out.
TEST_F(RoomVMCenterTest, AMissingPartOnlySkipsItsStep) {
    vm->recording.reset();
    vm->manager.reset();
    vm->document.reset();
    vm->config.reset();
    vm->report.reset();
    center->changePreviewToFloatSubject().sendNext({"me", ""});
    center->bMirrorSubject().sendNext({"bmirror", true});
    center->gatherSubject().sendNext(record<QVTGatherMessage>(R"({"api":"gatherMode","command":{"cmd":"start"}})"));
    vm->startHandUp();
    EXPECT_EQ(rec->log, (std::vector<std::string>{"style:2:me", "gather:1"}));
    ASSERT_EQ(center->sent.size(), 1u);
}

TEST_F(RoomVMCenterTest, ClassStartFromTheCenterAnnouncesOnlyANotStartedClass) {
    // A copy, so the changed status has to be given back through updateRoomInfo before the view
    // model can see it.
    QVTRoomInfo notStarted = room->info();
    notStarted.setRoomStatus(1);
    room->updateRoomInfo(notStarted);
    center->classStateSubject().sendNext(record<QVTLRClassMessage>(R"({"cmdtype":"start","time":5})"));
    // The first start has already moved the room to status 2, so this one is ignored and its time
    // 6 never shows.
    center->classStateSubject().sendNext(record<QVTLRClassMessage>(R"({"cmdtype":"start","time":6})"));
    EXPECT_EQ(rec->log, (std::vector<std::string>{"class:2@5"}));
    EXPECT_EQ(room->info().roomStatus(), 2u);
    EXPECT_EQ(vm->classStatus(), 2u);
}

// ---- Own user on and off the stage: play mode and key events ----

TEST_F(RoomVMCenterTest, OwnPreviewFloatingSwitchesPlayModeAndReports) {
    // Another user's preview changes only the screen: the play mode stays as it was and no report
    // is sent.
    center->changePreviewToFloatSubject().sendNext({"u2", ""});
    EXPECT_NE(vm->manager->currentRecordPlayMode(), 3u);
    // The own preview switches the recorded stream to play mode 3 when it floats, and to 2 when it
    // docks again.
    center->changePreviewToFloatSubject().sendNext({"me", ""});
    EXPECT_EQ(vm->manager->currentRecordPlayMode(), 3u);
    center->changeFloatToPreviewSubject().sendNext({"me", ""});
    EXPECT_EQ(vm->manager->currentRecordPlayMode(), 2u);
    // One report for each of the own user's two moves. A report for u2 would make it three.
    ASSERT_TRUE(server.count("/critical.gif") == 2);
    // The two reports travel on their own connections, so their order at the server is open.
    auto got = reports("ownerid");
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"offstage:T1", "onstage:T1"}));
    EXPECT_EQ(rec->log, (std::vector<std::string>{"style:2:u2", "style:2:me", "style:1:me"}));
}

TEST_F(RoomVMCenterTest, AwardReportsTheLastItemsCountEvenWhenNothingIsShown) {
    // The delegate drops the unknown ghost, but the report still takes its 6 from the last entry
    // and not from the one for me.
    center->awardSubject().sendNext(award({{"me", 1, 3, 0}, {"ghost", 6, 6, 0}}));
    // With no entries there is no last count, and the report is sent with 0.
    center->awardSubject().sendNext(award({}));
    ASSERT_TRUE(server.count("/critical.gif") == 2);
    auto got = reports("diamonds_num");
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"useropt/award:0", "useropt/award:6"}));
}

// ---- Hand up ----

struct HandUpCase {
    const char* name;
    // Type 5 is the large class. The types 2 and 3 broadcast the hand-up.
    std::uint64_t roomType;
    bool broadcast;
};

class RoomVMHandUp : public RoomVMCenterTest, public ::testing::WithParamInterface<HandUpCase> {};

// Runs a full raise and lower. In a large class the center gets nothing, yet both reports still
// have to arrive.
TEST_P(RoomVMHandUp, BroadcastsOutsideLargeClassesAndAlwaysReports) {
    vm->setRoomType(GetParam().roomType);
    vm->startHandUp();
    vm->stopHandUp();
    if (GetParam().broadcast) {
        ASSERT_EQ(center->sent.size(), 2u);
        // Raising and lowering are the same message and differ only in result, 1 and then 0.
        EXPECT_EQ(center->sent[0].first,
                  boost::json::parse(R"({"api":"userState","actorId":"me","states":{"cmd":"handup","result":1,"needAck":0}})"));
        // Converted with to_number because the value may be stored as a signed or an unsigned
        // integer.
        EXPECT_EQ(center->sent[1].first.at("states").at("result").to_number<int>(), 0);
    } else {
        EXPECT_TRUE(center->sent.empty());
    }
    // Counted outside the branch, since reporting does not depend on the kind of class.
    ASSERT_TRUE(server.count("/critical.gif") == 2);
    auto got = reports("code");
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"useropt/cancel_hand_up:63", "useropt/handup:7"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RoomVMHandUp,
                         ::testing::Values(HandUpCase{"small_class", 2, true}, HandUpCase{"grouped", 3, true},
                                           HandUpCase{"large_class", 5, false}),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- Courseware permission ----

struct CourseWareCase {
    const char* name;
    // JSON text of the id list, put into the message as it stands. It must be a valid array or the
    // record cannot be read.
    const char* studentIds;
    // Whether the own user had the permission before the message came. It decides if an empty list
    // is acknowledged.
    bool documentHeld;
    std::vector<std::string> calls;
    bool acknowledged;
};

class RoomVMCourseWare : public RoomVMCenterTest, public ::testing::WithParamInterface<CourseWareCase> {};

// The screen is told in every row, but an acknowledgement goes out only when the message concerns
// the own user.
TEST_P(RoomVMCourseWare, TellsTheScreenAndAcknowledgesForTheOwnUser) {
    const auto& c = GetParam();
    vm->document->setDocumentAuthorized(c.documentHeld);
    // The joined string is a temporary that lives until record returns, so the pointer from c_str
    // stays valid for the parse.
    auto message = record<QVTCourseWareAuthorizeMessage>(
        (std::string(R"({"api":"authorizeCoursware","actorId":"T1","version":"1","command":{"cmd":"change","needAck":true,"studentidlist":)") +
         c.studentIds + "}}")
            .c_str());
    center->courseWareAuthorizeSubject().sendNext(message);
    EXPECT_EQ(rec->log, c.calls);
    if (!c.acknowledged) {
        EXPECT_TRUE(center->sent.empty());
        return;
    }
    ASSERT_EQ(center->sent.size(), 1u);
    const auto& [json, to] = center->sent[0];
    // The acknowledgement goes back to the actor of the message alone and names the own user as
    // its actor.
    EXPECT_EQ(to, "T1");
    EXPECT_EQ(json.at("actorId").as_string(), "me");
    EXPECT_EQ(json.at("api").as_string(), "authorizeCoursware");
    EXPECT_EQ(json.at("command").at("cmd").as_string(), "changeack");
    // The request had needAck set. The answer clears it, so it asks for no acknowledgement in
    // turn.
    EXPECT_EQ(json.at("command").at("needAck"), boost::json::value(false));
}

// Being named grants the permission and is acknowledged. An empty list takes it from everyone, so
// it is acknowledged only by a user who held it: the two empty rows differ in nothing else. A list
// holding a blank entry also reports no user and 0, but is not taken as an empty list and gets no
// acknowledgement.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoomVMCourseWare,
    ::testing::Values(CourseWareCase{"own_user_named", R"(["me","u2"])", false, {"doc:me:1"}, true},
                      CourseWareCase{"other_user_named", R"(["u2"])", true, {"doc:u2:1"}, false},
                      CourseWareCase{"empty_list_while_holding", "[]", true, {"doc:-:0"}, true},
                      CourseWareCase{"empty_list_not_holding", "[]", false, {"doc:-:0"}, false},
                      CourseWareCase{"blank_first_entry", R"([" "])", true, {"doc:-:0"}, false}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- Mirror ----

struct MirrorCase {
    // The last two fields are the expected mirroring of the local preview and of the encoded
    // picture.
    const char* name;
    std::int64_t mirroringStatus;
    bool value;
    bool preview;
    bool capture;
};

class RoomVMMirror : public RoomVMCenterTest, public ::testing::WithParamInterface<MirrorCase> {};

// One message sets two switches on the live stream, and the class configuration has a say in only
// one of them.
TEST_P(RoomVMMirror, FollowsTheClassMirroring) {
    const auto& c = GetParam();
    vm->config->mirroringStatus = c.mirroringStatus;
    // Start from the opposite, so a missing call shows.
    vm->recording->liveStream()->setLocalPreviewMirror(!c.preview);
    vm->recording->liveStream()->setEncoderMirror(!c.capture);
    center->bMirrorSubject().sendNext({"bmirror", c.value});
    EXPECT_EQ(vm->recording->liveStream()->localPreviewMirror(), c.preview);
    EXPECT_EQ(vm->recording->liveStream()->encoderMirror(), c.capture);
}

// The preview follows the message in all four rows. The encoder mirrors only when the class status
// is 1 and the message asks for it, so a true message with status 0 gives preview on and encoder
// off.
INSTANTIATE_TEST_SUITE_P(Cases, RoomVMMirror,
                         ::testing::Values(MirrorCase{"off_mirror", 0, true, true, false},
                                           MirrorCase{"off_plain", 0, false, false, false},
                                           MirrorCase{"on_mirror", 1, true, true, true},
                                           MirrorCase{"on_plain", 1, false, false, false}),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- Large-class add stream ----

TEST_F(RoomVMCenterTest, AddStreamPutsTheSenderOnlineOnlyInLargeClasses) {
    QVTLRAddStreamMessage message;
    message.actorId = "s9";
    message.actorName = "Nine";
    message.actorType = 1;
    center->addStreamSubject().sendNext(message);
    // No feature configuration is set yet, so the message must not touch the online list.
    EXPECT_FALSE(room->onlineUserVM()->userDic().count("s9"));

    auto config = std::make_shared<QVTFeatureConfig>();
    // This switch is what makes the class a large one for this message.
    config->disableBroadcast = true;
    vm->setFeatureConfig(config);
    // A blank sender is refused even in a large class, as it would create an entry without a uid.
    message.actorId = "";
    center->addStreamSubject().sendNext(message);
    EXPECT_FALSE(room->onlineUserVM()->userDic().count(""));
    message.actorId = "s9";
    center->addStreamSubject().sendNext(message);
    ASSERT_TRUE(room->onlineUserVM()->userDic().count("s9"));
    const auto& entry = *room->onlineUserVM()->userDic().at("s9");
    // The entry is built from the message alone: name and role are copied, while token and avatar,
    // which the message does not carry, stay empty.
    EXPECT_EQ(entry.status, QVTOnlineUserStatusOnline);
    EXPECT_EQ(entry.user.name(), "Nine");
    EXPECT_EQ(entry.user.role(), message.actorType);
    EXPECT_EQ(entry.user.token(), "");
    EXPECT_EQ(entry.user.avatar(), "");
}

// ---- Playback reset ----

TEST_F(RoomVMCenterTest, PlaybackResetRestoresPermissionsAndZeroesStarsExceptTheTeachers) {
    auto playback = QVTActionPlaybackMessageCenter::initWithMessageChannel(nullptr, nullptr, info, me, testing::processServices());
    // Binds the view model to a second center, the playback one, which has the reset subject.
    vm->setUpMessageCenter(playback);
    playback->playbackResetStatusSubject().sendNext(Unit{});
    // Each permission of the own user is sent in both values and comes to rest with documents at 0
    // and doodling at 1. Then each online user gets a total of 0, except the teacher T1, who is
    // online but has no line here.
    EXPECT_EQ(rec->log, (std::vector<std::string>{"doc:me:1", "doodle:me:0:0", "doc:me:0", "doodle:me:1:0",
                                                  "award:me=0/0#0;", "award:u2=0/0#0;"}));
}

// ---- Requests ----

TEST_F(RoomVMCenterTest, JoinQueriesAwardsByClassKind) {
    // The award addresses depend on the loaded user configuration, so the room has to be loaded
    // before anyone joins.
    load();
    auto groupCalls = std::make_shared<int>(0);
    server.on("/vurn/lesson/R/award", [](const RoomTestRequest& r) {
        EXPECT_EQ(r.params.at("user_id"), r.params.at("target_id"));
        // Queries for anyone but u7 get an empty object, which yields no award and keeps the log
        // down to the one expected line.
        if (r.params.at("target_id") != "u7") return RoomTestAnswer{200, "{}"};
        return RoomTestAnswer{200, R"({"status":1,"data":{"count":{"id":"u7","count":2}}})"};
    });
    server.on("/lesson/group/getaward/R", [](const RoomTestRequest&) { return RoomTestAnswer{200, R"({"status":0})"}; });
    // Loading may already have caused delegate calls, and the wait below counts entries.
    rec->log.clear();
    QVTLRJoinMessage join;
    join.actorId = "u7";
    center->joinSubject().sendNext(join);
    ASSERT_TRUE(runUntil([&] { return rec->log.size() == 1; }));
    EXPECT_EQ(rec->log, (std::vector<std::string>{"award:u7=0/2#0;"}));
    EXPECT_EQ(server.count("/lesson/group/getaward/R"), 0u);

    // In this kind of class the same message asks for the group's awards and no longer for those
    // of the single user, which is why u8 must not appear as a target.
    vm->setRoomType(QVTCoreRoomTypeTwoTeacher);
    join.actorId = "u8";
    center->joinSubject().sendNext(join);
    ASSERT_TRUE(server.count("/lesson/group/getaward/R") == 1);
    for (const auto& r : server.requests("/vurn/lesson/R/award")) EXPECT_NE(r.params.at("target_id"), "u8");
}

struct GroupAwardCase {
    const char* name;
    std::string answer;
    std::vector<std::string> calls;
};

class RoomVMGroupAward : public RoomVMCenterTest, public ::testing::WithParamInterface<GroupAwardCase> {};

// The whole answer depends on the type of its status: the text "1" is not accepted, even with a
// good list behind it.
TEST_P(RoomVMGroupAward, NeedsANumericStatus) {
    load();
    rec->log.clear();
    const std::string answer = GetParam().answer;
    server.on("/lesson/group/getaward/R", [answer](const RoomTestRequest& r) {
        EXPECT_EQ(r.headers.at("authorization"), "Bearer tok");
        return RoomTestAnswer{200, answer};
    });
    vm->fetchGroupAwardInfo();
    ASSERT_TRUE(server.count("/lesson/group/getaward/R") == 1);
    // Lets an answer that has already arrived reach the view model. Without this, the rows that
    // expect no call could pass too early.
    MainQueue::shared()->poll();
    EXPECT_EQ(rec->log, GetParam().calls);
}

// The strictness holds for the status only: a count given as the text "2" is read as 2. Counts go
// into the total, so s1 with 4 becomes "s1=0/4#0;", and the answer's own total of 6 is not shown.
// An empty list causes no call at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoomVMGroupAward,
    ::testing::Values(
        GroupAwardCase{"numeric_status",
                       R"({"status":1,"data":{"count":[{"id":"s1","name":"A","pic":"p","count":4},{"id":"s2","count":"2"}],"total":6}})",
                       {"award:s1=0/4#0;s2=0/2#0;"}},
        GroupAwardCase{"text_status", R"({"status":"1","data":{"count":[{"id":"s1","count":4}]}})", {}},
        GroupAwardCase{"no_rewards", R"({"status":1,"data":{"count":[]}})", {}}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(RoomVMCenterTest, GroupAwardUsersCarryTheOwnGroup) {
    load();
    // Keeps the models themselves, since the text log would lose the name, picture, role and group
    // that are checked here.
    struct Keep : Recorder {
        std::vector<QVTAwardModel> got;
        void onAward(const std::vector<QVTAwardModel>& a) override { got = a; }
    };
    auto keep = std::make_shared<Keep>();
    vm->setDelegate(keep);
    server.on("/lesson/group/getaward/R", [](const RoomTestRequest&) {
        return RoomTestAnswer{200, R"({"status":1,"data":{"count":[{"id":"s1","name":"A","pic":"p","count":4}]}})"};
    });
    vm->fetchGroupAwardInfo();
    ASSERT_TRUE(runUntil([&] { return !keep->got.empty(); }));
    ASSERT_TRUE(keep->got[0].user);
    const QVTUser& u = *keep->got[0].user;
    EXPECT_EQ(u.name(), "A");
    EXPECT_EQ(u.avatar(), "p");
    EXPECT_EQ(u.role(), 1u);
    // The answer names no group, so the users are given the group of the own user, or none if that
    // is not set.
    EXPECT_EQ(u.groupIdIfSet(), room->user().groupIdIfSet());
}

struct TeacherConfigCase {
    const char* name;
    std::string answer;
    // The expected switches after the answer. Both are false where the answer is refused, the same
    // as before the request.
    bool mirrored;
    bool micAllowed;
    std::vector<std::string> calls;
};

class RoomVMTeacherConfig : public RoomVMCenterTest, public ::testing::WithParamInterface<TeacherConfigCase> {};

// Follows the answer to three places: the shared configuration, the live stream and the delegate.
TEST_P(RoomVMTeacherConfig, StoresAndAppliesTheTeachersSwitches) {
    const auto& c = GetParam();
    const std::string answer = c.answer;
    server.on("/client/get/teacher/config", [answer](const RoomTestRequest& r) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.params.at("institution_id"), "A");
        EXPECT_EQ(r.params.at("lesson_id"), "R");
        EXPECT_EQ(r.params.at("teacher_id"), "T1");
        // This request goes out without the user's token, unlike the group award and roll
        // requests.
        EXPECT_FALSE(r.headers.count("authorization"));
        return RoomTestAnswer{200, answer};
    });
    vm->fetchMirrorImg();
    ASSERT_TRUE(server.count("/client/get/teacher/config") == 1);
    // The request has been counted, but its answer is applied from the main queue, so that has to
    // run before the checks.
    MainQueue::shared()->poll();
    EXPECT_EQ(vm->config->videoMirrorMode, c.mirrored);
    EXPECT_EQ(vm->config->studentMicAllow, c.micAllowed);
    // Storing the switch is not enough: the running stream has to take it over at once.
    EXPECT_EQ(vm->recording->liveStream()->localPreviewMirror(), c.mirrored);
    EXPECT_EQ(rec->log, c.calls);
}

// Success is read from "code", as text or as a number, so an answer with only "status" changes
// nothing. The mirror switch is taken from true or from 1. The delegate gets the data object when
// studentmicallow is in it. With the mirror switch alone, the value is stored and applied but no
// teacher line is logged.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoomVMTeacherConfig,
    ::testing::Values(
        TeacherConfigCase{"both", R"({"code":"1","data":{"studentmirror":true,"studentmicallow":1}})", true, true,
                          {R"(teacher:{"studentmirror":true,"studentmicallow":1})"}},
        TeacherConfigCase{"mirror_only", R"({"code":1,"data":{"studentmirror":1}})", true, false, {}},
        TeacherConfigCase{"status_is_not_code", R"({"status":1,"data":{"studentmirror":true,"studentmicallow":1}})",
                          false, false, {}},
        TeacherConfigCase{"data_not_an_object", R"({"code":1,"data":[1]})", false, false, {}}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(RoomVMCenterTest, RollAddStudentOnlyInLightWeightClasses) {
    server.on("/roll/addstudent", [](const RoomTestRequest& r) {
        EXPECT_EQ(r.headers.at("authorization"), "Bearer tok");
        return RoomTestAnswer{200, R"({"status":1})"};
    });
    // The class is not yet a light-weight one, so this call must send nothing. A request from here
    // would make the count below 2.
    vm->rollAddStudent();
    vm->config->lightLevel = true;
    vm->rollAddStudent();
    ASSERT_TRUE(server.count("/roll/addstudent") == 1);
    MainQueue::shared()->poll();
    // Counted again after the queue has run, so that a request sent late, or repeated because of
    // the answer, is noticed.
    EXPECT_EQ(server.count("/roll/addstudent"), 1u);
}

}  // namespace
}  // namespace qvt
