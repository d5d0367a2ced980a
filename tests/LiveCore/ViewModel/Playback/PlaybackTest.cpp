/*
 * Checks that a recorded class comes out of the playback message center's subjects as live
 * messages would, and that seeking and recorded AV commands give the right positions. The center
 * tests subscribe lambdas first, push input through replayMessage or dispatchAction, and compare
 * what was collected straight after, so they rely on delivery within the call. Two of them build
 * log bytes with ActionLogWriter, decode them and dispatch the items in order. The remaining tests
 * drive the AV document filter directly and check the view model's states and file URLs.
 */
#include "LiveCore/ViewModel/Playback/QVTActionPlaybackMessageCenter.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackVM.h"
#include "ActionLogWriter.h"

#include "LiveCore/Component/MessageCenter/QVTMessageChannelDelegateProxy.h"
#include "LiveCore/Model/DocumentMessages.h"
#include "LiveCore/Component/MessageCenter/QVTFilterMsgModel.h"
#include "LiveCore/Model/PresenceMessages.h"
#include "support/TestSupport.h"
#include "PlaybackServices.h"
#include "support/LiveCoreSupport.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace qvt {
namespace {

// The ids matter to later assertions: T1 and R1 come back in the leave message that the replayed
// log produces.
QVTRoomInfo endedClass() {
    auto teacher = QVTUser::initWithUIDToken("T1", "", "Teacher", "", 2);
    return QVTRoomInfo::initWithRoomID("R1", "A1", "Class", teacher, 2, 3, 2);
}

class PlaybackCenterTest : public testing::ClockTest {};

TEST_F(PlaybackCenterTest, RecordedMessagesReachTheSubjectsAndSeekingBackResetsOnce) {
    // Neither a channel nor a proxy is given, so whatever the subjects publish here comes from
    // replayed input alone.
    auto center = QVTActionPlaybackMessageCenter::initWithMessageChannel(nullptr, nullptr, endedClass(),
                                                                         QVTUser::initWithUID("S1", 1), testing::processServices());
    std::vector<std::string> removed;
    int resets = 0;
    center->removeStreamSubject().subscribeNext([&](const QVTLRRemoveStreamMessage& m) { removed.push_back(m.streamUrl); });
    center->playbackResetStatusSubject().subscribeNext([&](const Unit&) { ++resets; });

    const char* remove = R"({"api":"removeStream","streamUrl":"_R1_S2_1","actorId":"S2","msg_index":1,)"
                         R"("msg_sender":"S2","msg_group_key":1,"msg_receiver":"all","msg_uuid":"u1"})";
    center->replayMessage(remove, 10);
    // The second argument still counts for a filtered message: progress ends at 12, not 10, though
    // the removal is published once.
    center->replayMessage(remove, 12);  // the same index again: filtered
    EXPECT_EQ(removed, std::vector<std::string>{"_R1_S2_1"});
    EXPECT_DOUBLE_EQ(center->progress(), 12);

    center->seekToTime(20);  // forward: no reset
    EXPECT_EQ(resets, 0);
    // Progress stands at 20 after the forward seek, so 5 lies behind it. That is what triggers the
    // single reset and lets index 1 through again below.
    center->seekToTime(5);
    EXPECT_EQ(resets, 1);
    EXPECT_DOUBLE_EQ(center->progress(), 5);
    center->replayMessage(remove, 10);  // after the reset the message plays again
    EXPECT_EQ(removed, (std::vector<std::string>{"_R1_S2_1", "_R1_S2_1"}));
}

TEST_F(PlaybackCenterTest, RecordedItemsBecomeWhatTheLiveCenterWouldPublish) {
    auto proxy = std::make_shared<QVTMessageChannelDelegateProxy>();
    auto info = endedClass();
    // The leave message is expected to carry INST as its appId, not the A1 that endedClass passes.
    info.setInnerInstId("INST");
    auto center = QVTActionPlaybackMessageCenter::initWithMessageChannel(nullptr, proxy, info,
                                                                         QVTUser::initWithUID("S1", 1), testing::processServices());
    std::vector<std::string> removed, leaves, doodles;
    int awards = 0, forcedExits = 0;
    center->removeStreamSubject().subscribeNext([&](const QVTLRRemoveStreamMessage& m) { removed.push_back(m.streamUrl); });
    center->leaveSubject().subscribeNext([&](const QVTLRLeaveMessage& m) { leaves.push_back(m.actorId + "/" + m.roomId + "/" + m.appId); });
    center->doodleDataSubject().subscribeNext([&](const std::string& b) { doodles.push_back(b); });
    center->awardSubject().subscribeNext([&](const QVTMCAwardMessage&) { ++awards; });
    center->forceExitSubject().subscribeNext([&](const Unit&) { ++forcedExits; });

    // These bodies carry no msg_index or msg_receiver. The three removals differ only in URL, and
    // their receiver is given by the log entry.
    auto remove = [](const char* url) {
        return std::string(R"({"api":"removeStream","streamUrl":")") + url + R"(","actorId":"S2"})";
    };
    const char* award = R"({"lessonid":"L1","data":[{"targetid":"S1","currentcnt":1,"rcnt":3}]})";
    // The explicit length keeps the zero byte inside the packet: four escaped bytes plus the six
    // letters of "packet" make 10. Without it the string would end after the first byte.
    const std::string packet("\x01\x00\xFF\x7Fpacket", 10);
    testing::ActionLogWriter log;
    // The local user is S1, so entries addressed to nobody or to S1 pass and the one for S9 is
    // dropped. The same award body is logged under control values 2, 1 and 3, then 2 comes again
    // with no lesson and no data. One award in total is expected from these four.
    log.message(1, remove("to-all"), "")
        .message(2, remove("to-me"), "S1")
        .message(3, remove("to-other"), "S9")
        .control(4, 2, award)
        .control(5, 1, award)
        .control(6, 3, award)
        .control(7, 2, R"({"lessonid":"","data":[]})")
        .scribble(8, packet)
        .exit(9)
        .start(10)
        .end(11)
        .join(12, 2);
    for (const auto& item : QVTPlaybackActionLogDecoder(log.bytes()).decode().value) center->dispatchAction(*item);

    EXPECT_EQ(removed, (std::vector<std::string>{"to-all", "to-me"}));
    EXPECT_EQ(awards, 1);
    EXPECT_EQ(doodles, std::vector<std::string>{packet});
    EXPECT_EQ(leaves, std::vector<std::string>{"T1/R1/INST"});

    // Of the live channel only the forced exit comes through; its stream messages do not.
    QVTMCMessage live;
    live.subMessage = remove("live");
    // Both events enter through the proxy handed to the center at creation. The removal count must
    // stay at the 2 that the log produced.
    proxy->received(6, QVTMessageChannelPayload{});
    proxy->received(1, QVTMessageChannelPayload{live});
    EXPECT_EQ(forcedExits, 1);
    EXPECT_EQ(removed.size(), 2u);
}

TEST_F(PlaybackCenterTest, ResetClearsTheIndexTableSoTheReplayedLogPassesAgain) {
    auto center = QVTActionPlaybackMessageCenter::initWithMessageChannel(nullptr, nullptr, endedClass(),
                                                                         QVTUser::initWithUID("S1", 1), testing::processServices());
    QVTLiveServices services;
    // A filter model created here starts with no indexes seen, and it is installed before the
    // first item is dispatched.
    services.messageFilter = std::make_shared<QVTFilterMsgModel>();
    center->useServices(services);
    int removed = 0, resets = 0;
    center->removeStreamSubject().subscribeNext([&](const QVTLRRemoveStreamMessage&) { ++removed; });
    center->playbackResetStatusSubject().subscribeNext([&](const Unit&) { ++resets; });
    testing::ActionLogWriter log;
    // Sender and group key stay the same while index and uuid rise together, 1 to 3, so the first
    // pass is an ascending run that gets through whole.
    for (int i = 1; i <= 3; ++i)
        log.message(i, R"({"api":"removeStream","streamUrl":"u","actorId":"T1","msg_index":)" + std::to_string(i) +
                           R"(,"msg_sender":"T1","msg_group_key":1,"msg_receiver":"all","msg_uuid":"u)" +
                           std::to_string(i) + R"("})");
    const auto items = QVTPlaybackActionLogDecoder(log.bytes()).decode().value;
    for (const auto& item : items) center->dispatchAction(*item);
    EXPECT_EQ(removed, 3);
    for (const auto& item : items) center->dispatchAction(*item);  // stale indexes: dropped
    EXPECT_EQ(removed, 3);
    // Without this call the third pass would be dropped like the second and the count would stay
    // at 3 instead of reaching 6.
    center->resetPlaybackStatus();
    EXPECT_EQ(resets, 1);
    for (const auto& item : items) center->dispatchAction(*item);
    EXPECT_EQ(removed, 6);
}

struct DocSyncRecorder : QVTActionPlaybackMessageCenterDelegate {
    std::vector<std::string> docs;
    void actionPlaybackMessageCenterRequestAVDocSyncWithDocID(QVTActionPlaybackMessageCenter&,
                                                              const std::string& docID) override {
        docs.push_back(docID);
    }
};

TEST_F(PlaybackCenterTest, DocumentSyncRequestsGoToTheDelegateNotTheNetwork) {
    auto center = QVTActionPlaybackMessageCenter::initWithMessageChannel(nullptr, nullptr, endedClass(),
                                                                         QVTUser::initWithUID("S1", 1), testing::processServices());
    QVTLRRequestDocumentSyncMessage request;
    request.docID = "D1";
    // Exactly one D1 is expected at the end, so this request must not be kept and delivered once a
    // delegate is set.
    center->sendRequestDocSyncMessage(request, "T1", nullptr);  // no delegate: dropped
    auto recorder = std::make_shared<DocSyncRecorder>();
    center->setDelegate(recorder);
    center->sendRequestDocSyncMessage(request, "T1", nullptr);
    EXPECT_EQ(recorder->docs, std::vector<std::string>{"D1"});
}

// docID is spliced in as raw JSON, so the caller picks its type: a quoted "D1" gives a text id, a
// bare 42 a number id. Time is in milliseconds, position in seconds.
QVTMessageActionItem avCommand(std::int64_t time, const std::string& docID, int playState, double position,
                               const std::string& to = "") {
    QVTMessageActionItem item{std::string_view{}};
    item.timestamp = time;
    item.userID = to;
    item.message = R"({"api":"onlineDoc","command":{"cmd":"updateAVDocControl","docID":)" + docID +
                   R"(,"playState":)" + std::to_string(playState) + R"(,"position":)" + std::to_string(position) + "}}";
    return item;
}

// to_number accepts integer and floating JSON numbers alike, so a whole position such as 15 reads
// as well as 35.7. A missing key throws and fails the test.
double positionOf(const QVTMessageActionItem& item) {
    return boost::json::parse(*item.message).at("command").at("position").to_number<double>();
}

TEST(PlaybackAVDocumentFilterTest, PositionsFollowTheRecordedCommands) {
    QVTPlaybackAVDocumentMessageFilter filter;
    filter.filter(avCommand(100000, R"("D1")", 1, 30.7, "S1"));
    filter.filter(avCommand(100000, "42", 1, 10, ""));
    QVTMessageActionItem notAV{std::string_view{}};
    notAV.message = R"({"api":"onlineDoc","command":{"cmd":"openDoc","docID":"D3"}})";
    filter.filter(notAV);
    // The openDoc command is not counted, which leaves D1 and 42.
    ASSERT_EQ(filter.count(), 2u);

    // Fractions of a second stay: 30.7 s + 5 s.
    auto all = filter.seekMessagesForTime(105000);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_DOUBLE_EQ(positionOf(all[0]), 35.7);
    EXPECT_EQ(all[0].userID, "S1");
    // The same 5 s are added to the second document: 10 + 5. Results follow the order in which the
    // documents were recorded.
    EXPECT_DOUBLE_EQ(positionOf(all[1]), 15.0);

    // A time before the document started (a seek back) is its start, never a wrapped difference.
    auto before = filter.seekMessagesForTime(90000, "D1");
    ASSERT_EQ(before.size(), 1u);
    EXPECT_DOUBLE_EQ(positionOf(before[0]), 30.7);

    // A number id is not the text of its digits.
    EXPECT_TRUE(filter.seekMessagesForTime(105000, "42").empty());
    // A blank id means no restriction, so both documents are returned.
    EXPECT_EQ(filter.seekMessagesForTime(105000, "  ").size(), 2u);

    // This later command for D1 has playState 0, which takes D1 out of the seek results. Only
    // document 42 remains.
    filter.filter(avCommand(106000, R"("D1")", 0, 0));
    EXPECT_EQ(filter.seekMessagesForTime(107000).size(), 1u);
    filter.reset();
    EXPECT_TRUE(filter.seekMessagesForTime(107000).empty());
}

TEST(PlaybackVMTest, RecordedFilesComeFromTheReplayServerThenItsBackups) {
    auto vm = QVTPlaybackVM::initWithRoom(nullptr, testing::playbackServices());
    vm->setupPlayback();  // no room: nothing starts
    EXPECT_EQ(vm->state(), QVTPlaybackStateIdle);

    QVTClassCloudConfig config;
    config.replayServerUrl = "https://replay.example/";
    // The blank entry must be skipped, so three servers give three URLs, the replay server first.
    // Each URL has one slash before the path, whether or not the server address ends in one.
    config.replayBackUpUrls = std::vector<std::string>{"https://b1.example", " ", "https://b2.example"};
    // Passing a config starts playback even though the view model still has no room.
    vm->setupPlayback(config);
    EXPECT_EQ(vm->state(), QVTPlaybackStatePlaying);
    EXPECT_EQ(vm->recordedFileUrls("R1/action.log"),
              (std::vector<std::string>{"https://replay.example/R1/action.log", "https://b1.example/R1/action.log",
                                        "https://b2.example/R1/action.log"}));
    vm->pause();
    EXPECT_EQ(vm->state(), QVTPlaybackStatePaused);
}

}  // namespace
}  // namespace qvt
