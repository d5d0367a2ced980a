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
#include <map>
#include <set>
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

// An area beside the student's own on the same network source, showing `document`, answering for the
// documents it holds: it writes down what the source asks of it.
struct RecordingArea final : QVTDoodleDataSourceDelegate {
    RecordingArea(std::set<std::string> held, std::string shown) : documents(std::move(held)), document(std::move(shown)) {}
    std::set<std::string> documents;
    std::string document;
    std::map<std::string, QVTLinePtr> lines;
    std::vector<std::string> calls;
    std::vector<QVTDoodleObject> labels;
    int data = 0;

    void dataSourceAddLineModel(QVTDoodleDataSource&, const QVTLinePtr& l) override {
        lines[l->keyName()] = l;
        calls.push_back("add " + l->keyName());
    }
    void dataSourceUpdateLineModel(QVTDoodleDataSource&, const QVTLinePtr& l, std::uint32_t option) override {
        calls.push_back("update " + l->keyName() + " " + std::to_string(option));
    }
    void dataSourceRemoveLineModel(QVTDoodleDataSource&, const QVTLinePtr& l) override {
        lines.erase(l->keyName());
        calls.push_back("remove " + l->keyName());
    }
    void dataSourceUpdateDoodle(QVTDoodleDataSource&, const QVTDoodleObject& o) override { labels.push_back(o); }
    void dataSourceUpdateData(QVTDoodleDataSource&, const DoodleBytes&) override { ++data; }
    void dataSourceAddSquare(QVTDoodleDataSource&, const QVTLinePtr& l) override {
        calls.push_back("square " + std::to_string(l->drawFlag));
    }
    void dataSourceAddCompass(QVTDoodleDataSource&, const QVTLinePtr& l) override {
        calls.push_back("compass " + std::to_string(l->drawFlag));
    }
    void dataSourceDidSync(QVTDoodleDataSource&) override { calls.push_back("sync"); }
    QVTLinePtr lineObjectForKey(const std::string& key) const override {
        const auto it = lines.find(key);
        return it == lines.end() ? nullptr : it->second;
    }
    std::vector<QVTLinePtr> allLines() const override {
        std::vector<QVTLinePtr> out;
        for (const auto& [key, line] : lines) out.push_back(line);
        return out;
    }
    void clearLinesOfDocument(const std::string& doc, std::int32_t page) override {
        std::erase_if(lines, [&](const auto& e) { return e.second->pageTypeId == doc && e.second->pageId == page; });
    }
    bool containDocument(const std::string& doc) const override { return documents.count(doc) > 0; }
    std::string currentDocument() const override { return document; }
    std::int32_t currentPage() const override { return 1; }
    // The calls about lines of `page` (keys "<user>_<doc>_<page>_<stroke>") and the tools.
    std::vector<std::string> callsOn(std::int32_t page) const {
        std::vector<std::string> out;
        const std::string mark = "_" + std::to_string(page) + "_";
        for (const auto& c : calls)
            if (c.find(mark) != std::string::npos || c.rfind("square", 0) == 0 || c.rfind("compass", 0) == 0 || c == "sync")
                out.push_back(c);
        return out;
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

    // A line record in the server's terms, of the teacher unless `userId` says otherwise.
    static json::object record(std::int32_t strokeId, std::int32_t page, int status, json::array points,
                               int drawType = 1, std::int64_t userId = kTeacher) {
        return {{"userId", userId}, {"strokeId", strokeId}, {"pageTypeId", "d1"}, {"pageId", page}, {"status", status},
                {"strokeColor", 255}, {"lineWidth", 2}, {"drawType", drawType}, {"doodleBoardWidth", 1024},
                {"doodleBoardHeight", 768}, {"points", std::move(points)}, {"drawFlag", 1}};
    }
    static json::array points(std::initializer_list<std::pair<int, int>> xy) {
        json::array out;
        for (auto [x, y] : xy) out.push_back(json::array{x, y, 0});
        return out;
    }
    // The teacher's stroke that comes after what a case sends: once it shows, the rest has been handled.
    void handled(Client& c, RecordingArea& area, std::int32_t page) {
        static std::int32_t marker = 900;
        const std::string key = "100_d1_" + std::to_string(page) + "_" + std::to_string(++marker);
        inject(kTeacher, {{"doodleCmd", 0}, {"pageTypeId", "d1"}, {"line", record(marker, page, 7, points({{5, 5}, {6, 6}}))}});
        ASSERT_TRUE(pumpUntil([&] { return area.lineObjectForKey(key) != nullptr; }));
        area.calls.erase(std::remove(area.calls.begin(), area.calls.end(), "add " + key), area.calls.end());
        (void)c;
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
    // The other user leaves for good (a kicked client would join again at once, and on a busy machine
    // its leave and its return can reach the student between two looks).
    other.area.reset();
    other.manager.reset();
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

// What the teacher sends, as the server relays it, turns into these changes of an area that holds the
// document, and of one that holds another document. Each case has a page of its own.
TEST_F(WhiteboardSessionTest, TheTeachersRecordsChangeTheAreasThatHoldTheirDocument) {
    struct Case {
        const char* name;
        std::vector<json::object> before;  // sent first, not looked at
        json::object message;
        std::vector<std::string> holder;   // the calls on the area of the document (P: the case's page)
        std::vector<std::string> other;    // the calls on an area of another document
    };
    auto line = [](int stroke, int page, int status, json::array pts, int drawType = 1) {
        return json::object{{"doodleCmd", 0}, {"pageTypeId", "d1"}, {"line", record(stroke, page, status, std::move(pts), drawType)}};
    };
    auto command = [](int cmd, json::object rec) {
        return json::object{{"doodleCmd", cmd}, {"pageTypeId", "d1"}, {"pageId", rec.at("pageId")}, {"strokeIds", json::array{}},
                            {"drawFlag", 3}, {"records", json::array{std::move(rec)}}};
    };
    auto text = [](int page, const char* words) {
        auto r = record(1, page, 1, points({{10, 10}}), 9);
        r["text"] = words;
        r["fontName"] = "";
        r["fontSize"] = 18;
        return json::object{{"doodleCmd", 0}, {"pageTypeId", "d1"}, {"line", r}};
    };
    const auto moved = [](int page) {
        auto r = record(1, page, 7, points({{300, 300}, {400, 400}, {500, 500}}));
        r["drawFlag"] = 5;
        return r;
    };
    const std::vector<Case> cases = {
        {"a started stroke is added", {}, line(1, 21, 1, points({{1, 1}})), {"add 100_d1_P_1"}, {}},
        {"points for a stroke not held add it", {}, line(1, 22, 2, points({{1, 1}, {2, 2}})), {"add 100_d1_P_1"}, {}},
        {"points for a held stroke grow it", {line(1, 23, 1, points({{1, 1}}))}, line(1, 23, 2, points({{2, 2}})),
         {"update 100_d1_P_1 2"}, {}},
        {"the end of a held stroke grows and ends it", {line(1, 24, 1, points({{1, 1}}))}, line(1, 24, 4, points({{3, 3}})),
         {"update 100_d1_P_1 2"}, {}},
        {"a text replaces the text of its key", {text(25, "first")}, text(25, "second"),
         {"remove 100_d1_P_1", "add 100_d1_P_1"}, {}},
        {"zoom replaces the held line's points", {line(1, 26, 7, points({{1, 1}}))}, command(2, moved(26)),
         {"update 100_d1_P_1 16"}, {}},
        {"move replaces the held line's points", {line(1, 27, 7, points({{1, 1}}))}, command(3, moved(27)),
         {"update 100_d1_P_1 16"}, {}},
        {"zoom of a line not held changes nothing", {}, command(2, moved(28)), {}, {}},
        {"to top", {line(1, 29, 7, points({{1, 1}}))}, command(14, record(1, 29, 7, points({{1, 1}}))),
         {"update 100_d1_P_1 32"}, {}},
        {"the set-square reaches every area", {},
         command(15, record(1, 30, 7, points({{100, 50}, {100, 350}, {620, 350}, {0, 283}, {80, 800}, {7, 8}}))),
         {"square 3"}, {"square 3"}},
        {"the compass reaches every area", {},
         command(17, record(2, 31, 7, points({{200, 300}, {100, 6000}, {60, 40}, {30, 150}, {30, 150}}))),
         {"compass 3"}, {"compass 3"}},
    };
    auto student = join(200);
    auto holder = std::make_shared<RecordingArea>(std::set<std::string>{"d1"}, "d1");
    auto other = std::make_shared<RecordingArea>(std::set<std::string>{"d2"}, "d2");
    student.manager->netDataSource()->registerDelegate(holder);
    student.manager->netDataSource()->registerDelegate(other);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int32_t page = static_cast<std::int32_t>(c.message.contains("line") ? c.message.at("line").at("pageId").to_number<int>()
                                                                                        : c.message.at("pageId").to_number<int>());
        for (const auto& m : c.before) inject(kTeacher, m);
        handled(student, *holder, page);
        holder->calls.clear();
        other->calls.clear();
        inject(kTeacher, c.message);
        handled(student, *holder, page);
        std::vector<std::string> expected;
        for (auto call : c.holder) {
            if (auto at = call.find("_P_"); at != std::string::npos) call.replace(at, 3, "_" + std::to_string(page) + "_");
            expected.push_back(call);
        }
        EXPECT_EQ(holder->callsOn(page), expected);
        EXPECT_EQ(other->callsOn(page), c.other);
    }
    // What the grown, ended, zoomed and replaced lines hold now.
    const auto held = [&](int page) { return holder->lineObjectForKey("100_d1_" + std::to_string(page) + "_1"); };
    ASSERT_TRUE(held(23) && held(24) && held(25) && held(26));
    EXPECT_EQ(held(23)->pointList.size(), 2u);
    EXPECT_EQ(held(24)->status, kQVTLineStatusEnd);
    EXPECT_EQ(held(25)->text, "second");
    ASSERT_EQ(held(26)->pointList.size(), 3u);
    EXPECT_EQ(held(26)->pointList[0]->doodlePoint.x, 300);
    EXPECT_EQ(held(26)->drawFlag, 5);
    // The record's bytes reach only the area of its document.
    EXPECT_GT(holder->data, 0);
    EXPECT_EQ(other->data, 0);
}

// Pen positions teach the source the writers' names; labels of pen positions, laser pointers and other
// writers' strokes carry them, with the status the record's kind and visibility give.
TEST_F(WhiteboardSessionTest, PointersAndOtherWritersStrokesShowLabelsWithTheNamesPenPositionsTaught) {
    struct Case {
        const char* name;
        std::optional<json::object> pointer;  // a pointer record, else a stroke of `strokeUser`
        std::int64_t strokeUser = 0;
        const char* document = "d1";
        std::optional<std::uint64_t> uid;      // none: no label
        std::optional<std::string> labelName;
        std::uint64_t status = 0;
    };
    auto pointer = [](const char* user, const char* name, int type, bool show) {
        return json::object{{"x", 40},        {"y", 30},        {"doodleBoardWidth", 1024}, {"doodleBoardHeight", 768},
                            {"userId", user}, {"userName", name}, {"isTeacher", 0},        {"strokeType", type},
                            {"show", show ? 1 : 0}};
    };
    const std::vector<Case> cases = {
        {"a pen position names its writer", pointer("300", "Ann", 1, true), 0, "d1", 300, "Ann", kQVTDoodleObjectPenMoving},
        {"a hidden pen position hides the label", pointer("300", "Ann", 1, false), 0, "d1", 300, "Ann", kQVTDoodleObjectPointerHidden},
        {"a blank name keeps the name taught before", pointer("300", "", 1, true), 0, "d1", 300, "Ann", kQVTDoodleObjectPenMoving},
        {"a writer never named has no name", pointer("400", "", 2, true), 0, "d1", 400, std::nullopt, kQVTDoodleObjectPointerShown},
        {"a shown laser", pointer("300", "Ann", 2, true), 0, "d1", 300, "Ann", kQVTDoodleObjectPointerShown},
        {"a hidden laser", pointer("300", "Ann", 2, false), 0, "d1", 300, "Ann", kQVTDoodleObjectPointerHidden},
        {"a pointer of another kind is hidden", pointer("300", "Ann", 3, true), 0, "d1", 300, "Ann", kQVTDoodleObjectPointerHidden},
        {"a pointer on another document shows nowhere", pointer("300", "Ann", 2, true), 0, "d9", std::nullopt, std::nullopt, 0},
        {"another writer's stroke is labelled with the name taught", std::nullopt, 300, "d1", 300, "Ann", kQVTDoodleObjectPenDown},
        {"the user's own stroke has no label", std::nullopt, 200, "d1", std::nullopt, std::nullopt, 0},
    };
    auto student = join(200);
    auto area = std::make_shared<RecordingArea>(std::set<std::string>{"d1"}, "d1");
    student.manager->netDataSource()->registerDelegate(area);
    std::int32_t stroke = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        area->labels.clear();
        if (c.pointer) {
            server.command({{"cmd", "laser"}, {"roomId", "c1"}, {"userId", 300}, {"pageTypeId", c.document}, {"pointer", *c.pointer}});
        } else {
            // A started pen stroke, as its writer's client sends it.
            inject(c.strokeUser, {{"doodleCmd", 0}, {"pageTypeId", "d1"},
                                  {"line", record(++stroke, 40, 1, points({{10, 20}, {30, 40}}), 1, c.strokeUser)}});
        }
        handled(student, *area, 40);
        // The marker stroke is the teacher's: its label is not the case's.
        std::erase_if(area->labels, [](const QVTDoodleObject& o) { return o.uid == std::uint64_t(kTeacher); });
        if (!c.uid) {
            EXPECT_TRUE(area->labels.empty());
            continue;
        }
        ASSERT_EQ(area->labels.size(), 1u);
        const auto& label = area->labels[0];
        EXPECT_EQ(label.uid, *c.uid);
        EXPECT_EQ(label.name, c.labelName);
        EXPECT_EQ(label.status, c.status);
        // In the writer's board coordinates, with the writer's board size.
        EXPECT_EQ(label.point.x, c.pointer ? 40 : 30);
        EXPECT_EQ(label.size.width, 1024);
    }
}

// A page's lines answer every area that holds the document; only an area that shows it is told the page
// is in sync.
TEST_F(WhiteboardSessionTest, APageAnswerSyncsOnlyTheAreasThatShowItsDocument) {
    auto student = join(200);
    inject(kTeacher, teacherLine(1, 50));
    inject(kTeacher, teacherLine(2, 50));
    // Relayed before the areas below are there.
    ASSERT_TRUE(pumpUntil([&] { return student.area->viewModel.lineObjectForKey("100_d1_50_2") != nullptr; }));
    auto shows = std::make_shared<RecordingArea>(std::set<std::string>{"d1"}, "d1");
    auto holds = std::make_shared<RecordingArea>(std::set<std::string>{"d1", "d2"}, "d2");
    auto elsewhere = std::make_shared<RecordingArea>(std::set<std::string>{"d2"}, "d2");
    for (const auto& a : {shows, holds, elsewhere}) student.manager->netDataSource()->registerDelegate(a);
    // A line the showing area holds already is replaced by the answer's, keeping its own flag.
    auto held = testing::makeLine(kTeacher, 1, 6, "d1", 50);
    shows->lines[held->keyName()] = held;
    student.area->setCurrentDocumentID("d1", 50);
    ASSERT_TRUE(pumpUntil([&] { return std::count(holds->calls.begin(), holds->calls.end(), "add 100_d1_50_2") == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return std::count(shows->calls.begin(), shows->calls.end(), "sync") == 1; }));
    EXPECT_EQ(shows->callsOn(50), (std::vector<std::string>{"update 100_d1_50_1 4", "add 100_d1_50_2", "sync"}));
    EXPECT_EQ(shows->lines.at("100_d1_50_1")->pointList.size(), 2u);
    EXPECT_EQ(shows->lines.at("100_d1_50_1")->drawFlag, 6);
    EXPECT_EQ(holds->callsOn(50), (std::vector<std::string>{"add 100_d1_50_1", "add 100_d1_50_2"}));
    EXPECT_TRUE(elsewhere->calls.empty());
    EXPECT_EQ(shows->data, 2);
}

}  // namespace
}  // namespace qvt
