/*
 * Drives a channel against a running test server through the ways its session can end: the
 * namespace closed by the server, credentials refused, a leave or a release at many stages, and
 * calls made back into the channel from its own delegate. The tests steer the server with command,
 * rule, push and emit, wait with runUntil, and then compare what the server received with what
 * delegate_ and the send callbacks recorded. Time moves only through advance, so retries and
 * time-outs come due where a test says so. A channel is released before the main queue is polled,
 * so that work it left queued still finds the test's objects.
 */
#include "ControlTestSupport.h"

#include "Base/Logging/QVTBaseLog.h"
#include "Base/Logging/QVTLogger.h"
#include "SocketIO/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace qvt {
namespace {

using testing::ChannelCall;
using testing::ControlChannelTest;
using testing::streamMessage;
namespace json = boost::json;

class ControlSafety : public ControlChannelTest {
protected:
    // The base class and its members outlive this body, so whatever the release leaves on the main
    // queue runs here, while delegate_ and the server still exist.
    ~ControlSafety() override {
        channel_.reset();
        MainQueue::shared()->poll();
    }
};

// ---- a namespace closed for good ----

TEST_F(ControlSafety, ServerClosingTheNamespaceIsReportedAndReconnectStartsAfresh) {
    // The same closing is reported in two ways: a channel that had joined gets "reconnectFailed",
    // while one still authenticating gets it as the failed answer to its join, "didJoinRoom" with
    // an error.
    struct Case {
        const char* name;
        bool joinedFirst;
        const char* report;
    };
    for (const auto& c : std::vector<Case>{{"joined", true, "reconnectFailed"}, {"authenticating", false, "didJoinRoom"}}) {
        SCOPED_TRACE(c.name);
        startServer();
        // A new recorder for each case lets the counts below start from zero; it is in place
        // before the channel is made.
        delegate_ = std::make_shared<testing::RecordingDelegate>();
        if (c.joinedFirst) {
            joined();
        } else {
            // With the credentials left unanswered the channel stays in its authenticating step
            // until the namespace closes.
            command({{"cmd", "controlConfig"}, {"auth", "silent"}});
            makeChannel();
            channel_->joinRoom();
            // The join goes right behind the credentials; the server must have both before it closes
            // the namespace, or a join still on its way is dropped with it.
            ASSERT_TRUE(runUntil(
                [&] { return serverEvents("authenticate").size() == 1 && serverEvents("join_room").size() == 1; }));
        }
        // This closes the namespace and not just the connection. After a plain drop the channel
        // comes back by itself; here it gives up its client and waits for an explicit reconnect.
        command({{"cmd", "disconnect"}, {"nsp", "/control"}});
        ASSERT_TRUE(runUntil([&] { return delegate_->count(c.report) == 1u; }));
        const auto reports = delegate_->of(c.report);
        ASSERT_TRUE(reports.back().error);
        EXPECT_EQ(reports.back().error->code(), QVTMessageChannelErrorDisconnected);
        EXPECT_FALSE(channel_->socketManager()) << "the closed client is released";
        EXPECT_FALSE(channel_->socketClient());

        // Sends are refused while nothing is joined.
        std::vector<std::uint64_t> results;
        // The callback has already run when broadcastStreamMessage returns, which is why the
        // result is compared without polling or waiting. Code 3 means the message was not sent.
        channel_->broadcastStreamMessage(json::object{{"api", "x"}}, [&](std::uint64_t r, const json::array&) { results.push_back(r); });
        EXPECT_EQ(results, (std::vector<std::uint64_t>{3}));

        // A later reconnect starts from the first step with a new connection.
        command({{"cmd", "controlConfig"}, {"auth", "accept"}});
        // The clock has not moved between the two calls, so the first retry is still pending when
        // the second one is turned down.
        EXPECT_TRUE(channel_->reconnect());
        EXPECT_FALSE(channel_->reconnect()) << "one retry at a time";
        advance(1);
        ASSERT_TRUE(runUntil([&] { return delegate_->count("reconnected") == 1; }));
        EXPECT_EQ(channel_->currentState(), 10u);
        // The server's lines come on their own pipe and may trail the answers.
        EXPECT_TRUE(runUntil([&] { return connections() == 2; }));
        // Both connections sent one (the first, while authenticating, right behind the credentials).
        EXPECT_TRUE(runUntil([&] { return serverEvents("join_room").size() == 2u; }))
            << serverEvents("join_room").size() << " join_room events, " << serverEvents("authenticate").size()
            << " authenticate events";
        // This case's channel must be gone before the next round starts another server and
        // installs another recorder.
        channel_.reset();
        MainQueue::shared()->poll();
    }
}

// ---- credentials ----

// Redirects this process's standard error into a file for the life of the object.
class StderrCapture {
public:
    // Standard error is flushed before the descriptor is switched, so text buffered earlier goes
    // to the real console and is not counted as captured.
    StderrCapture() : path_(dir_.path() / "stderr.txt") {
        std::fflush(stderr);
        // dup2 replaces what the descriptor refers to, so this duplicate is the only way back to
        // the original console.
        saved_ = ::dup(STDERR_FILENO);
        // The file is created empty and readable by its owner only. Once dup2 has copied fd onto
        // the standard error descriptor, fd itself can be closed without ending the capture.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    // Puts the console back even when a failed assertion leaves the test before text() was called;
    // after text() it does nothing more.
    ~StderrCapture() { restore(); }
    // Reading ends the capture: the restore first pushes buffered output into the file and then
    // switches back, so anything written to standard error later is not part of the result.
    std::string text() {
        restore();
        std::ifstream in(path_);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

private:
    // May run twice, from text() and from the destructor. A negative saved_ marks the capture as
    // over.
    void restore() {
        if (saved_ < 0) return;
        // Must come before the switch back, or text still buffered would land on the real console
        // and be missing from the file.
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    // Declared before path_ because path_ is built from it, and destroyed after the destructor
    // body has stopped writing to the file inside it.
    testing::TempDir dir_;
    std::filesystem::path path_;
    int saved_ = -1;
};

// Appends the files in the order given. A file that cannot be opened adds nothing and raises no
// error, so a caller looking for the absence of a text must also check that something expected is
// there.
std::string readAll(const std::vector<std::string>& files) {
    std::string text;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        text += out.str();
    }
    return text;
}

// Two rounds on one server: the first offers the token and has the request echoed back with the
// refusal, the second offers the code and gets it quoted inside a sentence. Masking by key name
// can cover the first form but not the second, where the value sits in free text.
TEST_F(ControlSafety, TokensAndCodesNeverReachALogOrTheConsole) {
    const std::string token = "TOKEN-SECRET-5f1";
    const std::string code = "CODE-SECRET-77";
    startServer();
    // The accepted list holds some other token, so the one offered by this test is refused.
    command({{"cmd", "controlConfig"}, {"echoCredentials", true}, {"tokens", json::array{"someone-else"}}});
    // Both captures start before the first channel is made, so the lines of its connection are
    // covered too.
    testing::LogCapture socketLines;
    StderrCapture console;

    // Refused with the request echoed back, then a verdict that quotes the credential in plain text.
    makeChannel(student(token, code));
    channel_->joinRoom();
    ASSERT_TRUE(runUntil([&] { return delegate_->count("didJoinRoom") == 1; }));
    channel_.reset();
    // The socket layer masks credential keys; text a server writes freely is the channel's to mask.
    const auto socketText = socketLines.all();
    // The socket lines were copied before this second round starts, so they are not judged on the
    // free text sent below; the channel's own log files and standard error are.
    delegate_ = std::make_shared<testing::RecordingDelegate>();
    command({{"cmd", "controlConfig"}, {"auth", "silent"}});
    makeChannel(student("", code));
    channel_->joinRoom();
    // The server keeps running between the rounds and its events add up, so a count of two means
    // the second channel's credentials have arrived and the handwritten verdict can answer them.
    ASSERT_TRUE(runUntil([&] { return serverEvents("authenticate").size() == 2; }));
    emit("unauthenticated", {json::object{{"message", "bad credential " + code}, {"detail", code}}});
    ASSERT_TRUE(runUntil([&] { return delegate_->count("didJoinRoom") == 1; }));
    channel_->leaveRoom();
    EXPECT_EQ(serverEvents("authenticate")[0].at("token"), json::value(token)) << "the server got it unchanged";
    EXPECT_EQ(serverEvents("authenticate")[1].at("code"), json::value(code));

    // The log files are read only after this flush, since lines still waiting to be written would
    // escape the search.
    QVTLogger::sharedLogger()->flush();
    const std::string files = readAll(QVTMessageChannelLogger::getLogFilePaths());
    const std::string stderrText = console.text();
    // The searches for the secrets would also succeed on empty logs. These checks first prove that
    // the verdicts and the outgoing requests were recorded, and that "bad credential
    // CODE-SECRET-77" was written as "bad credential ***".
    EXPECT_NE(files.find("doAuthorizeComplete"), std::string::npos) << "the verdicts were logged";
    EXPECT_NE(files.find("bad credential ***"), std::string::npos);
    EXPECT_TRUE(std::any_of(socketText.begin(), socketText.end(), [](const std::string& l) { return l.find("Emitting: ") != std::string::npos; }));
    for (const std::string& secret : {token, code}) {
        EXPECT_EQ(files.find(secret), std::string::npos) << secret;
        EXPECT_EQ(stderrText.find(secret), std::string::npos) << secret;
        for (const auto& line : socketText) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

// ---- closing at any moment ----

TEST_F(ControlSafety, ClosingAtAnyMomentEndsEverythingOnce) {
    enum class Moment { connecting, retryPending, authenticating, joining, reconnecting, acksPending };
    const std::vector<std::pair<Moment, const char*>> moments = {
        {Moment::connecting, "connecting"},       {Moment::retryPending, "retry pending"},
        {Moment::authenticating, "authenticating"}, {Moment::joining, "joining"},
        {Moment::reconnecting, "reconnecting"},   {Moment::acksPending, "acknowledgements pending"}};
    // Each moment is run twice, once ended by leaveRoom and once by dropping the channel, with a
    // server, a recorder and a result list of its own.
    for (const auto& [moment, name] : moments) {
        for (const bool leave : {true, false}) {
            SCOPED_TRACE(std::string(name) + (leave ? ", leaving" : ", releasing"));
            startServer();
            delegate_ = std::make_shared<testing::RecordingDelegate>();
            std::vector<std::uint64_t> results;
            // The callback refers to this round's results, so it must have run before the round
            // ends; the release and poll at the bottom see to that.
            auto track = [&](std::uint64_t r, const json::array&) { results.push_back(r); };
            std::size_t sends = 0;

            switch (moment) {
            case Moment::connecting:
                // The server accepts the attempt but leaves it hanging, so the close comes in the
                // middle of connecting.
                command({{"cmd", "controlConfig"}, {"holdConnect", true}});
                makeChannel();
                channel_->joinRoom();
                ASSERT_TRUE(runUntil([&] { return serverLines("held") == 1; }));
                break;
            case Moment::retryPending:
                // One refusal brings the retry count to 1. The clock is not advanced afterwards,
                // so the retry is still waiting when the channel is closed.
                command({{"cmd", "controlConfig"}, {"refuseConnect", 1}});
                makeChannel();
                channel_->joinRoom();
                ASSERT_TRUE(runUntil([&] { return channel_->retryConnectCount() == 1; }));
                break;
            case Moment::authenticating:
                command({{"cmd", "controlConfig"}, {"auth", "silent"}});
                makeChannel();
                channel_->joinRoom();
                ASSERT_TRUE(runUntil([&] { return serverEvents("authenticate").size() == 1; }));
                break;
            case Moment::joining:
                // Authentication goes through here and just the answer to join_room is kept back,
                // which stops the channel one step later than silent authentication does.
                rule("join_room", "withhold");
                makeChannel();
                channel_->joinRoom();
                ASSERT_TRUE(runUntil([&] { return serverEvents("join_room").size() == 1; }));
                break;
            case Moment::reconnecting:
                // Keeping the acknowledgement back leaves one callback open when the server dies,
                // so this moment combines a lost connection with a pending send.
                rule("stream", "withhold");
                joined();
                channel_->broadcastStreamMessage(json::object{{"api", "a"}}, track);
                ++sends;
                ASSERT_TRUE(runUntil([&] { return serverEvents("stream").size() == 1; }));
                server().kill();
                ASSERT_TRUE(runUntil([&] { return delegate_->count("disconnected") == 1; }));
                break;
            case Moment::acksPending:
                rule("stream", "withhold");
                rule("fast_api", "withhold");
                joined();
                channel_->broadcastStreamMessage(json::object{{"api", "a"}}, track);
                channel_->send(4, "t1", json::object{{"api", "b"}}, track);
                sends += 2;
                // The message on "fast_api" was sent second, so once it has arrived the one on
                // "stream" has been sent as well and both callbacks are pending.
                ASSERT_TRUE(runUntil([&] { return serverEvents("fast_api").size() == 1; }));
                break;
            }
            // What was reported up to here depends on the moment, for example "disconnected" while
            // reconnecting, so the later comparison is made against this copy.
            const auto reportsBefore = delegate_->reports();

            if (leave) {
                channel_->leaveRoom();
                EXPECT_EQ(delegate_->reports().back(), "didLeaveRoom") << "reported before leaveRoom returns";
                // A leave brings the channel back to its starting state: both states at 0, the
                // next join counted as a first one, and no socket manager kept.
                EXPECT_EQ(channel_->nextState(), 0u);
                EXPECT_EQ(channel_->currentState(), 0u);
                EXPECT_TRUE(channel_->firstJoinRoom());
                EXPECT_FALSE(channel_->socketManager());
            } else {
                channel_.reset();
            }
            // Moments without a send pass at once with zero results; with acknowledgements
            // pending, two are awaited.
            ASSERT_TRUE(runUntil([&] { return results.size() == sends; }));
            MainQueue::shared()->poll();
            // Two minutes outlast the thirty-second acknowledgement time-out and give a pending
            // retry time to fire. A timer that survived the close would show up as an extra result
            // or report.
            advance(120);
            MainQueue::shared()->poll();
            // Every callback exactly once (no answer: "NO ACK"); nothing reported after the close.
            EXPECT_EQ(results, std::vector<std::uint64_t>(sends, 1));
            auto expected = reportsBefore;
            if (leave) expected.push_back("didLeaveRoom");
            EXPECT_EQ(delegate_->reports(), expected);
            if (leave) {
                EXPECT_FALSE(channel_->reconnect());
            }
            channel_.reset();
            MainQueue::shared()->poll();
        }
    }
}

TEST_F(ControlSafety, LeaveSendsNothingAndTheChannelJoinsAgainAsNew) {
    startServer();
    joined();
    push("stream", {streamMessage("m1")});
    channel_->broadcastStreamMessage(json::object{{"api", "x"}});
    ASSERT_TRUE(runUntil([&] { return delegate_->deliveredUUIDs().size() == 1 && serverEvents("stream").size() == 1; }));
    // Events of all names are counted, so a farewell under any name would change the number.
    const std::size_t eventsBefore = server().countEvents(testing::isType("event"));

    channel_->leaveRoom();
    // The server sees the disconnect after whatever the channel sent before it, so the event count
    // compared next is final.
    ASSERT_TRUE(runUntil([&] { return server().countEvents(testing::isType("disconnect")) >= 1; }));
    EXPECT_EQ(server().countEvents(testing::isType("event")), eventsBefore);
    // The anchor and the message index belong to one stay in the room. Had the anchor survived,
    // the next join would ask for missed messages.
    EXPECT_TRUE(channel_->anchorMessageUUID().empty());
    EXPECT_EQ(channel_->streamMessageIndex(), 0u);

    channel_->joinRoom();
    ASSERT_TRUE(runUntil([&] { return delegate_->count("didJoinRoom") == 2; }));
    EXPECT_FALSE(delegate_->of("didJoinRoom")[1].error);
    // A missed-message request would go out just before the history request.
    ASSERT_TRUE(runUntil([&] { return serverEvents("history_message").size() == 2; }));
    EXPECT_TRUE(serverEvents("cache_message").empty());
    // The uuid was already delivered before the leave; its second delivery shows that duplicates
    // are not remembered across it.
    push("stream", {streamMessage("m1")});
    ASSERT_TRUE(runUntil([&] { return delegate_->deliveredUUIDs().size() == 2; })) << "the delivered set starts empty";
    channel_->broadcastStreamMessage(json::object{{"api", "y"}});
    ASSERT_TRUE(runUntil([&] { return serverEvents("stream").size() == 2; }));
    // The first stay used index 1 for its message, and the second starts again at 1 instead of
    // going on with 2.
    EXPECT_EQ(serverEvents("stream")[1].at("index"), 1);
}

// The delegate may leave, join or let the channel go from inside any of its calls.
TEST_F(ControlSafety, DelegateMayReenterFromItsCalls) {
    startServer();
    // Join again from didLeaveRoom.
    makeChannel();
    int leaves = 0;
    // didLeaveRoom is reported before leaveRoom returns, so this join starts inside the leave. The
    // rest of the leave must not undo it. The counter limits the rejoin to the first leave.
    delegate_->onCall = [&](const ChannelCall& call) {
        if (call.op == "didLeaveRoom" && ++leaves == 1) channel_->joinRoom();
    };
    channel_->joinRoom();
    ASSERT_TRUE(runUntil([&] { return delegate_->count("didJoinRoom") == 1; }));
    channel_->leaveRoom();
    ASSERT_TRUE(runUntil([&] { return delegate_->count("didJoinRoom") == 2; }));
    EXPECT_FALSE(delegate_->of("didJoinRoom")[1].error);
    EXPECT_EQ(channel_->currentState(), 10u);

    // Leave from inside a delivery of held messages, then let the channel go from inside another.
    rule("cache_message", "withhold");
    // This message becomes the anchor. Without one, the rejoin after the drop would send no
    // cache_message request and nothing would be held back.
    push("stream", {streamMessage("a0")});
    ASSERT_TRUE(runUntil([&] { return delegate_->deliveredUUIDs().size() == 1; }));
    command({{"cmd", "drop"}});
    ASSERT_TRUE(runUntil([&] { return serverEvents("cache_message").size() == 1; }));
    push("stream", {streamMessage("a1"), streamMessage("a2"), streamMessage("a3")});
    // The marker goes out behind the three messages, so once it is in, they have been read and are
    // being held.
    sync(1);
    // Releasing the answer delivers the held messages one after another. The first, a1, triggers
    // the leave, and a2 and a3 must then be dropped although the delivery loop had them in hand.
    delegate_->onCall = [&](const ChannelCall& call) {
        if (call.op == "received" && call.type == 1) channel_->leaveRoom();
    };
    release("cache_message");
    // The first didLeaveRoom came from the leave earlier in this test, so this one is the second.
    ASSERT_TRUE(runUntil([&] { return delegate_->count("didLeaveRoom") == 2; }));
    EXPECT_EQ(delegate_->deliveredUUIDs().back(), "a1") << "the rest went with the leave";

    // The test's pointer goes away while the channel is still inside its own report, so the
    // channel must not depend on that pointer to finish the call.
    delegate_->onCall = [&](const ChannelCall& call) {
        if (call.op == "didJoinRoom") channel_.reset();
    };
    channel_->joinRoom();
    ASSERT_TRUE(runUntil([&] { return !channel_; }));
    MainQueue::shared()->poll();
}

}  // namespace
}  // namespace qvt
