#include "DoodleSDK/Controller/QVTDoodleManager.h"
#include "DoodleTestSupport.h"
#include "support/WhiteboardServerProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace qvt {
namespace {

namespace json = boost::json;
using testing::WhiteboardServerProcess;

constexpr std::int64_t kTeacher = 100;

struct Recorder : QVTDoodleEventDelegate {
    int connected = 0, reconnected = 0, disconnected = 0, entered = 0, refused = 0, left = 0, elsewhere = 0;
    void doodleDidConnect() override { ++connected; }
    void doodleDidReconnect() override { ++reconnected; }
    void doodleDidDisconnect() override { ++disconnected; }
    void doodleDidEnterRoomSuccess(bool ok) override { ok ? ++entered : ++refused; }
    void doodleDidLeaveRoom() override { ++left; }
    void doodleOnLoginOnOhterDevice() override { ++elsewhere; }
};

struct SocketRecorder : QVTDoodleSocketDelegate {
    int connected = 0, disconnected = 0;
    std::optional<QVTError> lastError;
    void doodleSocketDidConnect() override { ++connected; }
    void doodleSocketDidDisConnect(const std::optional<QVTError>& e) override {
        ++disconnected;
        lastError = e;
    }
};

struct Client {
    std::shared_ptr<Recorder> events = std::make_shared<Recorder>();
    std::shared_ptr<QVTDoodleManager> manager;
    std::shared_ptr<QVTDoodleViewController> area;
};

class WhiteboardSessionTest : public testing::ClockTest {
protected:
    // Pumps the main queue, firing timers that are due now, until `done` holds (real-time limit).
    bool pumpUntil(const std::function<bool()>& done, bool fireDueTimers = true, double seconds = 60) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
        while (std::chrono::steady_clock::now() < limit) {
            MainQueue::shared()->poll();
            if (fireDueTimers) clock_->advance(0);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    QVTDoodleConfig config(std::int64_t userId) const {
        QVTDoodleConfig c;
        c.userID = userId;
        c.name = "user" + std::to_string(userId);
        c.teacherID = kTeacher;
        c.classID = "c1";
        c.classType = 1;
        c.serverURL = "127.0.0.1";
        c.serverPort = std::to_string(server.port());
        return c;
    }

    Client join(std::int64_t userId, int page = 1) {
        Client c;
        c.manager = QVTDoodleManager::initWithDoodleConfig(config(userId));
        c.manager->eventDelegate = c.events;
        c.area = c.manager->createDoodleViewController(kQVTDoodleSourceNetwork);
        c.area->setCurrentDocumentID("d1", page);
        EXPECT_TRUE(pumpUntil([&] { return c.events->entered >= 1; }));
        // The entry's page answer replaces the page: strokes drawn before it lands would go with it.
        EXPECT_TRUE(pumpUntil([&] { return !c.manager->netDataSource()->awaitsFullPage(); }));
        return c;
    }

    static QVTLinePtr stroke(std::int32_t userId, std::int32_t strokeId, int points = 200, std::int32_t page = 1) {
        auto line = testing::makeLine(userId, strokeId, 1, "d1", page);
        line->status = 7;
        for (int i = 0; i < points; ++i) line->addWePointModel(QVTPointModel::initWithDoodlePoint({double(i), double(i % 50)}, i));
        return line;
    }

    json::object inject(std::int64_t userId, json::object message) {
        return server.command({{"cmd", "inject"}, {"roomId", "c1"}, {"userId", userId}, {"message", std::move(message)}});
    }

    static json::object teacherLine(std::int32_t strokeId, std::int32_t page = 1, int drawFlag = 1) {
        json::object m = {{"doodleCmd", 0}, {"pageTypeId", "d1"},
                {"line", {{"userId", kTeacher}, {"strokeId", strokeId}, {"pageTypeId", "d1"}, {"pageId", page}, {"status", 7},
                          {"strokeColor", 255}, {"lineWidth", 2}, {"drawType", 1}, {"doodleBoardWidth", 1024},
                          {"doodleBoardHeight", 768}, {"points", json::array{json::array{1, 2, 0}, json::array{30, 40, 0}}},
                          {"drawFlag", drawFlag}}}};
        return m;
    }

    WhiteboardServerProcess server;
};

TEST_F(WhiteboardSessionTest, EntersWithTheUserListAndBeatsEveryFiveSeconds) {
    auto a = join(200);
    EXPECT_EQ(a.events->connected, 1);
    ASSERT_EQ(a.manager->socket()->userList.size(), 1u);
    EXPECT_EQ(a.manager->socket()->userList[0].userId, 200);
    auto b = join(300);
    EXPECT_TRUE(pumpUntil([&] { return a.manager->socket()->userList.size() == 2; }));

    const auto beats = WhiteboardServerProcess::typeAndUser("heartbeat", 200);
    EXPECT_EQ(server.count(beats), 0u);
    advance(5);
    EXPECT_TRUE(pumpUntil([&] { return server.count(beats) == 1; }));
    advance(5);
    EXPECT_TRUE(pumpUntil([&] { return server.count(beats) == 2; }));
}

// A listening socket that never answers.
struct SilentListener {
    SilentListener(int backlog) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd, backlog);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~SilentListener() { ::close(fd); }
    int fd = -1;
    int port = 0;
};

TEST_F(WhiteboardSessionTest, EntryGuardClosesASilentConnectionAndStopsTheHeartbeat) {
    SilentListener silent(8);
    auto session = QVTDoodleSocketManager::create();
    auto rec = std::make_shared<SocketRecorder>();
    session->socketDelegate = rec;
    session->tcpUrl = "127.0.0.1";
    session->tcpPort = std::to_string(silent.port);
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return rec->connected == 1; }, false));
    advance(24.5);
    EXPECT_EQ(rec->disconnected, 0);
    advance(0.5);
    ASSERT_EQ(rec->disconnected, 1);
    EXPECT_EQ(rec->lastError->domain(), "timeout");
    EXPECT_EQ(rec->lastError->code(), 1000);
    EXPECT_EQ(session->connectStatus(), -1);
    EXPECT_EQ(clock_->pendingTimers(), 0u);
    // The server side sees the connection end.
    const int peer = ::accept(silent.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    char buf[256];
    ssize_t n = 0;
    std::size_t total = 0;
    while ((n = ::read(peer, buf, sizeof buf)) > 0) total += static_cast<std::size_t>(n);
    EXPECT_EQ(n, 0);
    EXPECT_GT(total, 0u);  // the entry request
    ::close(peer);
}

TEST_F(WhiteboardSessionTest, ConnectTimesOutAfterTwentySeconds) {
    // A listener whose queue is full drops further connection attempts: they neither succeed nor fail.
    SilentListener full(0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(full.port));
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    // The queue is full once one filler got in (the rest wait on dropped handshakes). Which one gets
    // in first is the kernel's choice on a busy machine, not always the first to ask.
    std::vector<pollfd> waits;
    for (int fd : fillers) waits.push_back({fd, POLLOUT, 0});
    ASSERT_GE(::poll(waits.data(), waits.size(), 60000), 1);
    auto session = QVTDoodleSocketManager::create();
    auto rec = std::make_shared<SocketRecorder>();
    session->socketDelegate = rec;
    session->tcpUrl = "127.0.0.1";
    session->tcpPort = std::to_string(full.port);
    session->connect();
    advance(19.5);
    MainQueue::shared()->poll();
    if (rec->connected == 0) {
        EXPECT_EQ(rec->disconnected, 0);
        advance(0.5);
        ASSERT_EQ(rec->disconnected, 1);
        EXPECT_EQ(rec->lastError->code(), 3);
        EXPECT_EQ(session->connectStatus(), -1);
    } else {
        GTEST_SKIP() << "this kernel accepted past a full queue";
    }
    for (int fd : fillers) ::close(fd);
}

TEST_F(WhiteboardSessionTest, BlankHostOrPortStartsNothing) {
    auto session = QVTDoodleSocketManager::create();
    session->tcpUrl = " ";
    session->tcpPort = "80";
    session->connect();
    EXPECT_EQ(session->connectStatus(), -1);
    EXPECT_EQ(clock_->pendingTimers(), 0u);
    EXPECT_EQ(QVTDoodleSocketManager::portFromText("65537x"), 1);
    EXPECT_EQ(QVTDoodleSocketManager::portFromText("abc"), 0);
}

TEST_F(WhiteboardSessionTest, MalformedFramesAreNeverWritten) {
    auto a = join(200);
    const auto refusedBefore = a.manager->socket()->refusedWrites();
    // Through the one public write path that takes caller bytes: a line too big for any frame.
    auto huge = stroke(200, 1, 0);
    huge->imageUrl.assign(3 * 1024 * 1024, 'x');
    a.manager->requestDynamicDoodleSendWithPageTypeId("d1", 1, 0, *huge);
    EXPECT_EQ(a.manager->socket()->refusedWrites(), refusedBefore + 1);
}

TEST_F(WhiteboardSessionTest, TwoClientsSeeEachOthersStrokesAndALateComerGetsThePageInChunks) {
    auto teacher = join(kTeacher);
    auto student = join(200);
    for (int s = 1; s <= 150; ++s) teacher.manager->requestDynamicDoodleSendWithPageTypeId("d1", 1, 0, *stroke(kTeacher, s));
    ASSERT_TRUE(pumpUntil([&] { return student.area->viewModel.allLines().size() == 150; }));
    student.manager->requestDynamicDoodleSendWithPageTypeId("d1", 1, 0, *stroke(200, 1, 3));
    ASSERT_TRUE(pumpUntil([&] { return teacher.area->viewModel.lineObjectForKey("200_d1_1_1") != nullptr; }));
    EXPECT_EQ(teacher.area->viewModel.lineObjectForKey("200_d1_1_1")->pointList.size(), 3u);

    auto late = join(300);
    ASSERT_TRUE(pumpUntil([&] { return late.area->viewModel.allLines().size() == 151; }));
    for (const auto& line : late.area->viewModel.allLines()) EXPECT_EQ(line->status, 7);
    EXPECT_EQ(late.area->viewModel.lineObjectForKey("100_d1_1_150")->pointList.size(), 200u);
    EXPECT_EQ(late.area->viewModel.currentPageShowLineCounts(), 151u);
    // What came over the wire is on the late comer's page.
    auto image = UIImage::imageWithData(late.area->snapshotPNG());
    ASSERT_TRUE(image);
    const auto px = image->pixelAt(20, 20);
    EXPECT_GT(px.r, 200);
    EXPECT_LT(px.g, 80);
    const auto blank = image->pixelAt(600, 600);
    EXPECT_GT(blank.g, 240);
}

TEST_F(WhiteboardSessionTest, PageRequestsForwardedToAClientAreAnsweredFromItsArea) {
    auto holder = join(kTeacher);
    // Lines only the holder's area has: a late comer can get them only through the holder's answer.
    for (int s = 1; s <= 60; ++s)
        holder.area->dataSourceAddLineModel(*holder.manager->netDataSource(), stroke(kTeacher, s));
    server.command({{"cmd", "forwardPages"}, {"roomId", "c1"}, {"userId", kTeacher}});

    auto late = join(300);
    ASSERT_TRUE(pumpUntil([&] { return late.area->viewModel.allLines().size() == 60; }));
    EXPECT_EQ(late.area->viewModel.lineObjectForKey("100_d1_1_60")->pointList.size(), 200u);
    EXPECT_GE(server.count(WhiteboardServerProcess::typeAndUser("staticAnswer", kTeacher)), 2u);  // chunked

    // A page of a document the holder does not show is answered "no such page", which leaves it empty.
    auto other = join(400);
    other.area->setCurrentDocumentID("d2", 1);
    const auto noPage = [](const boost::json::object& e) {
        return e.at("type") == "staticAnswer" && e.at("answer").at("resultId") == -1001;
    };
    ASSERT_TRUE(pumpUntil([&] { return server.count(noPage) == 1; }));
    EXPECT_TRUE(other.area->viewModel.currentDocumentPageLines().empty());
}

// A forwarded page request without a document id is not answered; the next one, with an id, is. The
// client handles the two in order, so an answer to the first would have reached the server first.
TEST_F(WhiteboardSessionTest, APageRequestWithoutADocumentIdIsNotAnswered) {
    auto holder = join(kTeacher);
    holder.area->dataSourceAddLineModel(*holder.manager->netDataSource(), stroke(kTeacher, 1));
    // 2006 from user 300: an empty document id, then "d1"; page 1 both times.
    server.command({{"cmd", "sendRaw"}, {"roomId", "c1"}, {"userId", kTeacher},
                    {"hex", "0000001c000007d600000000000000100000012c0000000000000001"}});
    server.command({{"cmd", "sendRaw"}, {"roomId", "c1"}, {"userId", kTeacher},
                    {"hex", "00000020000007d600000000000000140000012c000000040064003100000001"}});
    const auto answer = WhiteboardServerProcess::typeAndUser("staticAnswer", kTeacher);
    ASSERT_TRUE(pumpUntil([&] { return server.count(answer) >= 1; }));
    for (const auto& e : server.events()) {
        if (!answer(e)) continue;
        EXPECT_EQ(e.at("answer").at("pageTypeId"), "d1") << json::serialize(e);
    }
}

// The teacher's order to fetch a page again is followed for the document the class shows: the page's
// lines are cleared and asked for again. An order for another document changes nothing.
TEST_F(WhiteboardSessionTest, TheTeachersResyncFetchesTheShownDocumentsPageAgain) {
    auto a = join(200);
    const auto requests = WhiteboardServerProcess::typeAndUser("staticRequest", 200);
    // The join's own page request: the server may report it after the join has answered.
    ASSERT_TRUE(pumpUntil([&] { return server.count(requests) == 1; }));
    const std::size_t before = server.count(requests);
    // A line only this client has: the page fetched again no longer holds it.
    a.area->dataSourceAddLineModel(*a.manager->netDataSource(), stroke(200, 9));
    const auto lines = [&] { return a.area->viewModel.currentDocumentPageLines().size(); };
    ASSERT_EQ(lines(), 1u);

    // The class shows another document: the order is not followed. The teacher's stroke that comes after
    // it shows the client has handled it.
    a.manager->modelManager()->setCurrentDocumentId("d9");
    server.command({{"cmd", "sync"}, {"roomId", "c1"}, {"pageTypeId", "d1"}, {"pageId", 1}});
    inject(kTeacher, teacherLine(1));
    ASSERT_TRUE(pumpUntil([&] { return lines() == 2; }));
    EXPECT_EQ(server.count(requests), before);

    a.manager->modelManager()->setCurrentDocumentId("d1");
    server.command({{"cmd", "sync"}, {"roomId", "c1"}, {"pageTypeId", "d1"}, {"pageId", 1}});
    ASSERT_TRUE(pumpUntil([&] { return server.count(requests) > before; }));
    ASSERT_TRUE(pumpUntil([&] { return !a.manager->netDataSource()->awaitsFullPage() && lines() == 1; }));
    // What the server holds: the teacher's stroke, not the line only this client had.
    EXPECT_TRUE(a.area->viewModel.lineObjectForKey("100_d1_1_1"));
    EXPECT_EQ(server.count(requests), before + 1);
}

// When the teacher leaves the whiteboard, the set-square and the compass the teacher put up go; another
// user's leave keeps them.
TEST_F(WhiteboardSessionTest, TheTeachersLeaveClosesTheTeachersTools) {
    auto student = join(200);
    auto square = testing::makeLine(kTeacher, 1);
    square->drawFlag = 1;
    for (CGPoint p : {CGPoint{100, 50}, CGPoint{100, 350}, CGPoint{620, 350}, CGPoint{0, 283.46}, CGPoint{80, 800}, CGPoint{7, 8}})
        square->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    auto compass = testing::makeLine(kTeacher, 2);
    compass->drawFlag = 1;
    for (CGPoint p : {CGPoint{200, 300}, CGPoint{100, 6000}, CGPoint{60, 40}, CGPoint{30, 150}, CGPoint{30, 150}})
        compass->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    student.area->dataSourceAddSquare(*student.manager->netDataSource(), square);
    student.area->dataSourceAddCompass(*student.manager->netDataSource(), compass);
    ASSERT_TRUE(student.area->squareView() && student.area->compassView());

    auto other = join(300);
    auto teacher = join(kTeacher);
    // The session's user list holds the student too.
    const auto users = [&] { return student.manager->socket()->userList.size(); };
    ASSERT_TRUE(pumpUntil([&] { return users() == 3; }));
    server.command({{"cmd", "kick"}, {"roomId", "c1"}, {"userId", 300}});
    ASSERT_TRUE(pumpUntil([&] { return users() == 2; }));
    EXPECT_TRUE(student.area->squareView() && student.area->compassView());
    server.command({{"cmd", "kick"}, {"roomId", "c1"}, {"userId", kTeacher}});
    ASSERT_TRUE(pumpUntil([&] { return !student.area->squareView(); }));
    EXPECT_FALSE(student.area->compassView());
}

// A page answer that says "no data" (-1), "no such page" (-1001) or "nothing" (-1002) leaves the page as
// it is; the teacher's stroke after it shows the client has handled it.
TEST_F(WhiteboardSessionTest, PageAnswersWithoutLinesChangeNothing) {
    struct Case {
        const char* name;
        const char* result;  // the answer's result, big-endian hex
    };
    std::int32_t teacherStroke = 0;
    for (const Case c : {Case{"no data", "ffffffff"}, Case{"no such page", "fffffc17"}, Case{"nothing", "fffffc16"}}) {
        SCOPED_TRACE(c.name);
        auto a = join(200);
        // The server keeps the teacher's strokes of the cases before.
        a.area->dataSourceAddLineModel(*a.manager->netDataSource(), stroke(200, 9));
        const auto lines = [&] { return a.area->viewModel.currentDocumentPageLines().size(); };
        const std::size_t before = lines();
        ASSERT_EQ(before, 1u + teacherStroke);
        // 1006 to user 200 in its short form: the user id and the result.
        server.command({{"cmd", "sendRaw"}, {"roomId", "c1"}, {"userId", 200},
                        {"hex", std::string("00000018000003ee000000000000000c000000c8") + c.result}});
        inject(kTeacher, teacherLine(++teacherStroke));
        ASSERT_TRUE(pumpUntil([&] { return lines() == before + 1; }));
        EXPECT_TRUE(a.area->viewModel.lineObjectForKey("200_d1_1_9"));
        a.manager.reset();
        server.command({{"cmd", "kick"}, {"roomId", "c1"}, {"userId", 200}});
    }
}

// The teacher's commands on named lines, as the server relays them: each changes the named stroke by its
// bits and leaves the other stroke of the page alone. Each case has a page of its own.
TEST_F(WhiteboardSessionTest, TheTeachersLineCommandsChangeTheNamedLinesByTheirBits) {
    struct Case {
        const char* name;
        int cmd;
        int flag;
        std::optional<int> named;  // the named stroke's draw flag after; none: removed
    };
    const Case cases[] = {
        {"set draw flag (revoke)", 1, 0, 0},
        {"delete without bit 1 sets bit 0 and keeps bits 1 and 2", 4, 0, 7},
        {"delete with bit 1 clears the flag", 4, 2, 0},
        {"clear strokes removes them", 6, 0, std::nullopt},
    };
    auto a = join(200);
    std::int32_t page = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++page;
        a.area->setCurrentDocumentID("d1", page);
        ASSERT_TRUE(pumpUntil([&] { return !a.manager->netDataSource()->awaitsFullPage(); }));
        inject(kTeacher, teacherLine(1, page, 6));
        inject(kTeacher, teacherLine(2, page, 6));
        const auto key = [&](int stroke) { return "100_d1_" + std::to_string(page) + "_" + std::to_string(stroke); };
        ASSERT_TRUE(pumpUntil([&] { return a.area->viewModel.lineObjectForKey(key(2)) != nullptr; }));
        inject(kTeacher, {{"doodleCmd", c.cmd}, {"pageTypeId", "d1"}, {"pageId", page}, {"strokeIds", json::array{1}},
                          {"drawFlag", c.flag}});
        // A stroke after the command: once it shows, the command has been handled.
        inject(kTeacher, teacherLine(3, page));
        ASSERT_TRUE(pumpUntil([&] { return a.area->viewModel.lineObjectForKey(key(3)) != nullptr; }));
        const auto named = a.area->viewModel.lineObjectForKey(key(1));
        if (c.named) {
            ASSERT_TRUE(named);
            EXPECT_EQ(named->drawFlag, *c.named);
        } else {
            EXPECT_FALSE(named);
        }
        ASSERT_TRUE(a.area->viewModel.lineObjectForKey(key(2)));
        EXPECT_EQ(a.area->viewModel.lineObjectForKey(key(2))->drawFlag, 6);
    }
}

TEST_F(WhiteboardSessionTest, ReconnectsWithBackOffButNotAfterLoginElsewhereOrLeave) {
    auto a = join(200);
    // A lost connection comes back at once, reported as a reconnect.
    server.command({{"cmd", "kick"}, {"roomId", "c1"}, {"userId", 200}});
    ASSERT_TRUE(pumpUntil([&] { return a.events->entered == 2; }));
    EXPECT_EQ(a.events->reconnected, 1);
    EXPECT_EQ(a.manager->retryConnectCount(), 0);

    // A framing error closes and reconnects through the same path.
    server.command({{"cmd", "sendRaw"}, {"roomId", "c1"}, {"userId", 200}, {"hex", "00000005"}});
    ASSERT_TRUE(pumpUntil([&] { return a.events->entered == 3; }));

    // Refused entries are asked again with a growing delay.
    server.command({{"cmd", "refuseEntries"}, {"roomId", "c1"}, {"count", 2}});
    server.command({{"cmd", "kick"}, {"roomId", "c1"}, {"userId", 200}});
    ASSERT_TRUE(pumpUntil([&] { return a.events->refused == 2; }));
    advance(1);
    ASSERT_TRUE(pumpUntil([&] { return a.events->entered == 4; }));

    // Logged in elsewhere: nothing brings the connection back.
    server.command({{"cmd", "loginElsewhere"}, {"roomId", "c1"}, {"userId", 200}});
    ASSERT_TRUE(pumpUntil([&] { return a.events->elsewhere == 1; }));
    const int lost = a.events->disconnected;
    server.command({{"cmd", "kick"}, {"roomId", "c1"}, {"userId", 200}});
    ASSERT_TRUE(pumpUntil([&] { return a.events->disconnected == lost + 1; }));
    a.manager->onNetStatusChanged(2);
    EXPECT_EQ(a.manager->socket()->connectStatus(), -1);
    EXPECT_EQ(clock_->pendingTimers(), 0u);
}

TEST_F(WhiteboardSessionTest, LeaveAnswerEndsTheClassForGood) {
    auto a = join(200);
    server.command({{"cmd", "leaveAck"}, {"roomId", "c1"}, {"userId", 200}});
    ASSERT_TRUE(pumpUntil([&] { return a.events->left == 1 && a.events->disconnected == 1; }));
    EXPECT_TRUE(a.manager->isLeaveRoom());
    a.manager->onNetStatusChanged(2);
    EXPECT_EQ(a.manager->socket()->connectStatus(), -1);
    EXPECT_EQ(clock_->pendingTimers(), 0u);
}

TEST_F(WhiteboardSessionTest, GivesUpAfterRepeatedRefusals) {
    server.command({{"cmd", "refuseEntries"}, {"roomId", "c1"}, {"count", 100}});
    Client a;
    a.manager = QVTDoodleManager::initWithDoodleConfig(config(200));
    a.manager->eventDelegate = a.events;
    for (int i = 0; i < 20 && a.events->refused <= QVTDoodleManager::kMaxEntryRefusals; ++i) {
        const int before = a.events->refused;
        ASSERT_TRUE(pumpUntil([&] { return a.events->refused > before; }));
        advance(QVTDoodleManager::kMaxRetryDelay);
    }
    ASSERT_TRUE(pumpUntil([&] { return a.events->disconnected == 1; }));
    EXPECT_EQ(a.events->refused, QVTDoodleManager::kMaxEntryRefusals + 1);
    EXPECT_EQ(clock_->pendingTimers(), 0u);
}

TEST_F(WhiteboardSessionTest, ReEntryReplacesThePageInsteadOfKeepingWhatWentAway) {
    auto student = join(200);
    inject(kTeacher, teacherLine(1));
    inject(kTeacher, teacherLine(2));
    ASSERT_TRUE(pumpUntil([&] { return student.area->viewModel.allLines().size() == 2; }));
    server.command({{"cmd", "kick"}, {"roomId", "c1"}, {"userId", 200}});
    ASSERT_TRUE(pumpUntil([&] { return student.events->disconnected == 1; }, false));
    // While the student is away the teacher removes stroke 1.
    inject(kTeacher, {{"doodleCmd", 6}, {"pageTypeId", "d1"}, {"pageId", 1}, {"strokeIds", {1}}, {"drawFlag", 0}, {"records", json::array{}}});
    ASSERT_TRUE(pumpUntil([&] { return student.events->entered == 2 && student.area->viewModel.allLines().size() == 1; }));
    EXPECT_NE(student.area->viewModel.lineObjectForKey("100_d1_1_2"), nullptr);
}

TEST_F(WhiteboardSessionTest, ClassWideCommandsOnlyFromTheTeacher) {
    auto student = join(200);
    inject(kTeacher, teacherLine(1));
    ASSERT_TRUE(pumpUntil([&] { return student.area->viewModel.currentPageShowLineCounts() == 1; }));
    const json::object clear{{"doodleCmd", 5}, {"pageTypeId", "d1"}, {"pageId", 1}, {"strokeIds", json::array{}},
                             {"drawFlag", 4}, {"records", json::array{}}};
    inject(300, clear);
    inject(kTeacher, teacherLine(2));
    ASSERT_TRUE(pumpUntil([&] { return student.area->viewModel.allLines().size() == 2; }));
    EXPECT_EQ(student.area->viewModel.currentPageShowLineCounts(), 2u);
    inject(kTeacher, clear);
    ASSERT_TRUE(pumpUntil([&] { return student.area->viewModel.currentPageShowLineCounts() == 0; }));
}

TEST_F(WhiteboardSessionTest, OwnUndoReachesTheOthers) {
    auto a = join(200);
    auto b = join(300);
    auto line = stroke(200, 1, 5);
    a.area->dataSourceAddLineModel(*a.manager->netDataSource(), line);
    a.manager->requestDynamicDoodleSendWithPageTypeId("d1", 1, 0, *line);
    ASSERT_TRUE(pumpUntil([&] { return b.area->viewModel.currentPageShowLineCounts() == 1; }));
    ASSERT_EQ(a.area->revoke(), line);
    ASSERT_TRUE(pumpUntil([&] { return b.area->viewModel.currentPageShowLineCounts() == 0; }));
    ASSERT_EQ(a.area->unrevoke(), line);
    ASSERT_TRUE(pumpUntil([&] { return b.area->viewModel.currentPageShowLineCounts() == 1; }));
}

}  // namespace
}  // namespace qvt
