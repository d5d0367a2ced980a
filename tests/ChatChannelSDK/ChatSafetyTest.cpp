/*
 * Checks that a chat channel can be released at any of several moments without lost, repeated or
 * late callbacks, and that credentials do not show up in logs or console output. The release tests
 * bring a channel to a chosen moment, drop the last reference and then move the clock far ahead,
 * so that leftover timers or answers would show. The log test runs two clients with marked
 * credentials and searches every captured output for the marker.
 */
#include "ChatTestSupport.h"

#include "Base/Logging/QVTBaseLog.h"
#include "Base/Logging/QVTLogger.h"
#include "SocketIO/LogCapture.h"
#include "SocketIO/NetworkIdle.h"

#include <fstream>
#include <sstream>

namespace qvt {
namespace {

namespace json = boost::json;
using testing::ChatTest;
using testing::student;

// ---- releasing the channel ----

// Every request kind once; each callback counts its calls and keeps its last code.
struct PendingRequests {
    // The slots follow the order of the requests in start(): notice, ban status, history, chat
    // message, ban command.
    std::vector<int> calls = std::vector<int>(5, 0);
    // Starts at 99 so that a slot never written cannot be taken for the expected code 1.
    std::vector<std::uint64_t> codes = std::vector<std::uint64_t>(5, 99);

    // The callbacks hold a pointer to this object, so it must stay in place and outlive them all.
    void start(QVTChatChannel& channel) {
        auto note = [this](std::size_t i, std::uint64_t code) {
            ++calls[i];
            codes[i] = code;
        };
        channel.requestNoticeWithCallback([note](std::uint64_t code, const auto&) { note(0, code); });
        channel.requestCurrentUserUnSpeakStatusWithCallback([note](std::uint64_t code, bool) { note(1, code); });
        channel.requestHistoryMessageWithMessageId(
            "", [note](std::uint64_t code, bool, const auto&, const auto&) { note(2, code); });
        // The only chat message in the test, so the rate limit does not refuse it and its code
        // comes from the release.
        channel.sendMessageWithInfo({{"message", "hi"}}, [note](std::uint64_t code, const auto&) { note(3, code); });
        channel.sendUnSpeakMessageWithInfo({{"targetid", "u2"}, {"message", "enable"}},
                                           [note](std::uint64_t code, bool) { note(4, code); });
    }
    // True once each request has ended at least once; the test checks separately that none ended
    // twice.
    bool allCalled() const {
        for (int c : calls)
            if (c == 0) return false;
        return true;
    }
};

struct MomentCase {
    // The name shown for the moment at which the channel is released.
    const char* name;
    // Brings the channel to the moment; the server's chat events are withheld from then on.
    std::function<void(ChatTest&)> reach;
};

// The using declarations make these members public, so that withholdAll() and the lambdas of the
// table below can reach them from outside the class.
class ChatClose : public ChatTest, public ::testing::WithParamInterface<MomentCase> {
public:
    using ChatTest::chat;
    using ChatTest::channel_;
    using ChatTest::joinAndWait;
    using ChatTest::recorder_;
    using ChatTest::runUntil;
    using ChatTest::startServer;
    using ChatTest::waitSeen;
    using ChatTest::server_;
};

// The cast is valid only for a ChatClose object, which is what the test below passes.
void withholdAll(ChatTest& t) {
    auto& test = static_cast<ChatClose&>(t);
    // "authenticate" is not in this list, so a case that needs a silent login sets that up by
    // itself.
    for (const char* event : {"join_room", "leave_room", "message", "unspeak", "get_notice", "unspeak_list",
                              "history_message"})
        test.chat({{"cmd", "chatRule"}, {"event", event}, {"mode", "withhold"}});
}

// Reaches the moment, starts all five requests and releases the channel. Each callback must then
// run exactly once with code 1, and the delegate must hear nothing more.
TEST_P(ChatClose, AtAnyMomentEveryCallbackEndsOnceAndNothingFollows) {
    startServer();
    makeChannel();
    GetParam().reach(*this);
    // Comes after reach(), since several cases need a normal join first.
    withholdAll(*this);
    PendingRequests requests;
    requests.start(*channel_);
    // A copy of the reports so far, compared at the end to show that the release itself caused
    // none.
    const auto reportsBefore = recorder_->calls;
    // A weak pointer does not keep the channel alive, so the check after reset() fails if a
    // pending request, a timer or the delegate still holds it.
    std::weak_ptr<QVTChatChannel> weak = channel_;
    channel_.reset();
    EXPECT_TRUE(weak.expired());
    ASSERT_TRUE(runUntil([&] { return requests.allCalled(); }));
    // Nothing left to fire: no timer, retry or late answer reaches anything.
    chat({{"cmd", "chatRelease"}});
    // An hour is far beyond the 60 seconds a request waits for its acknowledgement, so any timer
    // left behind would have fired.
    advance(3600);
    // The server has sent what it held back (it answered the command after); all of it is read.
    testing::drainNetwork();
    EXPECT_EQ(requests.calls, std::vector<int>(5, 1));
    EXPECT_EQ(requests.codes, std::vector<std::uint64_t>(5, 1));
    EXPECT_EQ(recorder_->calls, reportsBefore);
}

// The moments follow a channel's life from before the join to a scheduled retry. An ASSERT_TRUE
// inside one of these lambdas leaves only the lambda, and the test body goes on.
INSTANTIATE_TEST_SUITE_P(
    Moments, ChatClose,
    ::testing::Values(
        MomentCase{"BeforeJoining", [](ChatTest&) {}},
        MomentCase{"Connecting", [](ChatTest& t) { static_cast<ChatClose&>(t).channel_->joinRoom(); }},
        MomentCase{"AwaitingVerdict",
                   [](ChatTest& t) {
                       auto& c = static_cast<ChatClose&>(t);
                       // The server does not answer the login, which holds the channel between
                       // connecting and joining.
                       c.chat({{"cmd", "chatConfig"}, {"auth", "silent"}});
                       c.channel_->joinRoom();
                       ASSERT_TRUE(c.waitSeen("authenticate"));
                   }},
        MomentCase{"AwaitingJoinAcknowledgement",
                   [](ChatTest& t) {
                       auto& c = static_cast<ChatClose&>(t);
                       // Has to come before joinRoom(), or the join could be acknowledged before
                       // the rule is in place.
                       withholdAll(t);
                       c.channel_->joinRoom();
                       ASSERT_TRUE(c.waitSeen("join_room"));
                   }},
        MomentCase{"JoinedWithRequestsOnTheWire",
                   [](ChatTest& t) {
                       auto& c = static_cast<ChatClose&>(t);
                       c.joinAndWait();
                       withholdAll(t);
                   }},
        MomentCase{"Leaving",
                   [](ChatTest& t) {
                       auto& c = static_cast<ChatClose&>(t);
                       c.joinAndWait();
                       withholdAll(t);
                       c.channel_->leaveRoom();
                       ASSERT_TRUE(c.waitSeen("leave_room"));
                   }},
        MomentCase{"JustLostTheConnection",
                   [](ChatTest& t) {
                       auto& c = static_cast<ChatClose&>(t);
                       c.joinAndWait();
                       c.chat({{"cmd", "disconnect"}, {"nsp", "/chat"}});
                       // Waits for the report, so the channel already knows of the loss when it is
                       // released.
                       ASSERT_TRUE(c.runUntil([&] { return !c.recorder_->disconnects.empty(); }));
                   }},
        MomentCase{"RetryScheduled",
                   [](ChatTest& t) {
                       auto& c = static_cast<ChatClose&>(t);
                       c.joinAndWait();
                       c.chat({{"cmd", "disconnect"}, {"nsp", "/chat"}});
                       ASSERT_TRUE(c.runUntil([&] { return !c.recorder_->disconnects.empty(); }));
                       // Schedules a retry that is still due when the release comes; it must not
                       // run afterwards.
                       ASSERT_TRUE(c.channel_->reconnect());
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// The delegate lets go of the channel from inside a report.
class ChatReleasedByItsDelegate : public ChatTest, public ::testing::WithParamInterface<const char*> {};

// Drops the last reference while the channel's own code is still calling the delegate, then checks
// that this report stays the last one.
TEST_P(ChatReleasedByItsDelegate, InTheMiddleOfAReport) {
    const std::string report = GetParam();
    startServer();
    makeChannel();
    // Installed before the join, but it acts only on the chosen report, so joinAndWait() below
    // still works for the two later ones.
    recorder_->after = [this, report](const std::string& name) {
        if (name == report) channel_.reset();
    };
    if (report == "didLeave" || report == "disconnected") joinAndWait();
    if (report == "didLeave") channel_->leaveRoom();
    if (report == "didJoin") channel_->joinRoom();
    if (report == "disconnected") chat({{"cmd", "disconnect"}, {"nsp", "/chat"}});
    ASSERT_TRUE(runUntil([&] { return channel_ == nullptr; }));
    advance(3600);
    testing::drainNetwork();
    // Any report made after the release would have become the last entry.
    EXPECT_EQ(recorder_->calls.back(), report);
}

INSTANTIATE_TEST_SUITE_P(Reports, ChatReleasedByItsDelegate, ::testing::Values("didJoin", "didLeave", "disconnected"));

// ---- credentials stay out of every log ----

std::string readAll(const std::vector<std::string>& files) {
    std::string text;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        text += s.str();
    }
    return text;
}

TEST_F(ChatTest, NoTokenOrCodeInAnyLogOrConsoleLine) {
    // The captures start before the server and the channels, so their first lines are searched as
    // well.
    testing::LogCapture socketLines;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    startServer();
    // One user authenticates with a token, one with a code.
    makeChannel(student("tok-SECRET-7f3a", "code-SECRET-91b2"));
    joinAndWait();
    auto second = QVTChatChannel::channelWithServer(server_->url(), testing::smallClass(), student("", "code-SECRET-5c0d"));
    auto secondRecorder = std::make_shared<testing::ChatRecorder>();
    second->setDelegate(secondRecorder);
    second->joinRoom();
    ASSERT_TRUE(runUntil([&] { return !secondRecorder->joins.empty(); }));
    channel_->leaveRoom();
    ASSERT_TRUE(runUntil([&] { return recorder_->leaves == 1; }));
    second.reset();
    channel_.reset();
    MainQueue::shared()->poll();
    // Lines may still be waiting in the logger, and the files are read only after they are written
    // out.
    QVTLogger::sharedLogger()->flush();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();

    // Both credentials did reach the server (its lines come on their own pipe).
    EXPECT_TRUE(runUntil([&] {
        // Expects one marked login from each client. Without this the searches below could pass
        // merely because no credential was ever used.
        return server_->countEvents([](const json::object& o) {
                   return testing::isEvent("authenticate")(o) && json::serialize(o).find("SECRET") != std::string::npos;
               }) == 2;
    }));

    const std::string files = readAll(QVTChatChannelLogger::getLogFilePaths());
    // Shows that the login line is in the files, so finding no marker there means something.
    ASSERT_NE(files.find("QVTChatConnectManager doAuthorize, authInfo="), std::string::npos);
    // The channel blanks the credential itself before the line is built.
    EXPECT_NE(files.find(R"("token":"")"), std::string::npos);
    EXPECT_NE(files.find(R"("code":"")"), std::string::npos);
    // The marker is part of every credential above, so one search covers the token and both codes.
    EXPECT_EQ(files.find("SECRET"), std::string::npos);
    EXPECT_EQ(out.find("SECRET"), std::string::npos);
    EXPECT_EQ(err.find("SECRET"), std::string::npos);
    // An empty capture would let the loop below pass without checking a line.
    ASSERT_FALSE(socketLines.all().empty());
    for (const auto& line : socketLines.all()) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
}

}  // namespace
}  // namespace qvt
