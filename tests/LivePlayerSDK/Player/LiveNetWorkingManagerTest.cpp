// The live player's HTTP client, its reachability watch and the vendor lookups, against a loopback
// server standing in for the service and the vendors.
#include "LivePlayerSDK/Player/LoopbackHttpServer.h"
#include "LivePlayerSDK/Player/QVTLiveNetDispatcher.h"
#include "LivePlayerSDK/Player/QVTLiveNetWorkingManager.h"

#include "Base/Core/Settings.h"
#include "Platform/Net/NetReachability.h"
#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fstream>

namespace qvt {
namespace {

namespace fs = std::filesystem;
using Answer = QVTLiveNetWorkingManager::Answer;
using testing::LoopbackHttpServer;

// A reachability source the tests drive by hand. They set `status` to choose what the manager sees
// when it checks the network, and call the kept `listener` themselves to play a change. The two
// counters show whether the manager started or stopped the source.
class FakeReachability final : public NetReachability {
public:
    std::int64_t status = 1;
    int starts = 0, stops = 0;
    Listener listener;
    std::int64_t currentStatus() override { return status; }
    void start(Listener l) override {
        ++starts;
        listener = std::move(l);
    }
    void stop() override {
        ++stops;
        // Cleared so that a test can tell from the empty listener that the stop got through to the
        // source.
        listener = nullptr;
    }
};

// A loopback port nothing listens on.
int deadPort() {
    // The address leaves its port at zero, so bind lets the kernel pick a free one and getsockname
    // reads back which. Closing the socket before returning leaves the port without a listener,
    // and a connection to it is refused at once instead of hanging.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // getsockname reads this as the size of the buffer and overwrites it, so it has to be set
    // beforehand.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    // The kernel hands the port back in network byte order.
    return ntohs(a.sin_port);
}

// Gives each test its own server, fake source and manager, so request counts start at zero. The
// clock is the test's: time-outs come from `advance`, not from real waiting.
class LiveNetWorkingManagerTest : public testing::ClockTest {
protected:
    LiveNetWorkingManagerTest() {
        server.setReply("/ok", {200, "hello"});
        server.setReply("/broken", {500, "{\"error\":\"no credentials\"}"});
        // The third field makes the server hold its answer back, which leaves a request open until
        // the clock ends it.
        server.setReply("/hold", {200, "", true});
    }
    // One request through the manager; its answer once it came (the call must come exactly once).
    Answer run(const std::string& url, std::uint64_t method, std::optional<boost::json::object> body = std::nullopt,
               std::optional<QVTLiveNetWorkingManager::HeaderMessages> headers = std::nullopt, double advanceBy = 0) {
        int calls = 0;
        Answer got;
        manager->request(url, method, body, headers, [&](const URLRequest&, const Answer& a) {
            ++calls;
            got = a;
        });
        // The clock may move only once the request has reached the server. Advanced earlier, the
        // time could pass before the request was under way, and the time-out would not be that of
        // an exchange in flight. Arrival is seen as a request count above `before`.
        if (advanceBy > 0) {
            runUntil([&] { return server.requests().size() > before; });
            advance(advanceBy);
        }
        EXPECT_TRUE(runUntil([&] { return calls > 0; }));
        EXPECT_EQ(calls, 1);
        return got;
    }

    // Declared ahead of the manager, and so destroyed after it: members go in reverse order, and
    // the server is still there while the manager is torn down.
    LoopbackHttpServer server;
    // How many requests the server had already seen when `run` is called with an advance. A test
    // that does this a second time has to refresh it first.
    std::size_t before = 0;
    std::shared_ptr<FakeReachability> reachability = std::make_shared<FakeReachability>();
    // Built from the fake above, so `reachability` must stay declared before it. Both hold the
    // same object, and a status set by the test is what the manager reads.
    std::shared_ptr<QVTLiveNetWorkingManager> manager = std::make_shared<QVTLiveNetWorkingManager>(reachability);
};

// Nothing pumps the main queue between the request and the check, so the callback must have run
// inside `request` itself.
TEST_F(LiveNetWorkingManagerTest, RefusalsAnswerBeforeReturningAndSendNothing) {
    struct Case {
        const char* name;
        std::int64_t status;
        std::string url;
        std::uint64_t method;
        std::int64_t code;
    };
    // Each row spoils one thing and keeps the rest valid, so the code can be put down to that one
    // check. The last row also runs under status 2, which shows that 2 counts as a network: it
    // gets -100 for its method, not -97.
    const Case cases[] = {
        {"no network", 0, server.url("/ok"), 1, -97},
        {"ftp scheme", 1, "ftp://127.0.0.1/ok", 1, -99},
        {"unknown method", 2, server.url("/ok"), 2, -100},
    };
    for (const auto& c : cases) {
        reachability->status = c.status;
        // Empty until the callback runs, which keeps "not called" apart from an answer with
        // default values.
        std::optional<Answer> got;
        manager->request(c.url, c.method, std::nullopt, std::nullopt, [&](const URLRequest&, const Answer& a) { got = a; });
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got->code, c.code) << c.name;
        EXPECT_FALSE(got->body) << c.name;
    }
    // A request that goes out afterwards is the first the server sees.
    reachability->status = 1;
    // Shows that the manager still works after three refusals. The count of one that follows
    // proves that none of the three reached the server.
    EXPECT_EQ(run(server.url("/ok"), 1).code, 1000);
    EXPECT_EQ(server.requests().size(), 1u);
}

// Code 1000 says that an exchange took place, whatever its HTTP status, while `succeeded` also
// looks at the status: the 500 row has code 1000 and its body but does not succeed. Without an
// exchange the status is 0 and there is no body. A refused connection is told apart by method, -96
// for GET and -100 for POST.
TEST_F(LiveNetWorkingManagerTest, ExchangesCarryTheBodyTheCodeAndTheStatus) {
    struct Case {
        const char* name;
        std::string url;
        std::uint64_t method;
        std::int64_t code;
        long status;
        std::optional<std::string> body;
        bool succeeded;
    };
    const std::string dead = "http://127.0.0.1:" + std::to_string(deadPort()) + "/x";
    const Case cases[] = {
        {"GET 200", server.url("/ok"), 1, 1000, 200, "hello", true},
        // The exchange completed, but an error answer is never taken for the service's answer.
        {"GET 500", server.url("/broken"), 1, 1000, 500, "{\"error\":\"no credentials\"}", false},
        {"POST 200", server.url("/ok"), 0, 1000, 200, "hello", true},
        {"GET refused", dead, 1, -96, 0, std::nullopt, false},
        {"POST refused", dead, 0, -100, 0, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto a = run(c.url, c.method);
        EXPECT_EQ(a.code, c.code) << c.name;
        EXPECT_EQ(a.statusCode, c.status) << c.name;
        EXPECT_EQ(a.body, c.body) << c.name;
        EXPECT_EQ(a.succeeded(), c.succeeded) << c.name;
    }
}

TEST_F(LiveNetWorkingManagerTest, PostSendsTheDictionaryAsJsonWithTheHeaders) {
    const auto a = run(server.url("/ok"), 0, boost::json::object{{"uid", "u1"}, {"n", 2}},
                       QVTLiveNetWorkingManager::HeaderMessages{{"appid", "2001"}});
    ASSERT_EQ(a.code, 1000);
    // A copy of the latest request. The assertion above has made sure that an exchange completed,
    // so the list is not empty here.
    const auto r = server.requests().back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.headers.at("appid"), "2001");
    // Compared as parsed JSON, so key order and spacing in the sent text do not matter.
    EXPECT_EQ(boost::json::parse(r.body), (boost::json::object{{"uid", "u1"}, {"n", 2}}));
    // Headers go out with a GET as well. The name is sent as "X-A" and looked up as "x-a", since
    // the server's record is keyed in lower case.
    run(server.url("/ok"), 1, std::nullopt, QVTLiveNetWorkingManager::HeaderMessages{{"X-A", "b"}});
    EXPECT_EQ(server.requests().back().method, "GET");
    EXPECT_EQ(server.requests().back().headers.at("x-a"), "b");
}

// Moves the test clock by 61 seconds while the server holds the answer. GET has a code of its own
// for a time-out, -98, whereas POST gives the same -100 as for a refused connection, so a caller
// cannot tell the two apart there.
TEST_F(LiveNetWorkingManagerTest, TimeOutsFollowTheClock) {
    const auto get = run(server.url("/hold"), 1, std::nullopt, std::nullopt, 61);
    EXPECT_EQ(get.code, -98);
    EXPECT_FALSE(get.body);
    // The held GET is already counted. With `before` left at 0 the count of 1 would pass at once,
    // and the clock would move before the POST had arrived.
    before = server.requests().size();
    EXPECT_EQ(run(server.url("/hold"), 0, std::nullopt, std::nullopt, 61).code, -100);
}

TEST_F(LiveNetWorkingManagerTest, UploadSendsAWellFormedFormOfTheTextFiles) {
    testing::TempDir dir;
    // The quotes would end the filename field early if written as they are. The expected form has
    // them as %22 and leaves the space alone.
    const auto text = dir.path() / "a \"q\".log";
    const auto empty = dir.path() / "empty.log";
    const auto binary = dir.path() / "bin.log";
    std::ofstream(text) << "line one\n";
    std::ofstream(empty) << "";
    // The length is given because a plain C string would stop before the zero byte. 0xff cannot
    // occur in UTF-8, so these bytes do not pass as text.
    std::ofstream(binary) << std::string("\xff\xfe\x00", 3);
    // A part opens with the boundary after two dashes; the end of the form has two more dashes
    // behind it. Both come from the manager's constant, so a new boundary needs no change here.
    const std::string open = std::string("--") + QVTLiveNetWorkingManager::kUploadBoundary + "\r\n";
    const std::string close = std::string("--") + QVTLiveNetWorkingManager::kUploadBoundary + "--\r\n";
    const std::string paramsPart = open +
                                   "Content-Disposition: form-data; name=\"parameters\"\r\n"
                                   "Content-Type: application/json\r\n\r\n{\"uid\":\"u1\"}\r\n";
    struct Case {
        const char* name;
        std::optional<boost::json::value> params;
        std::vector<std::string> files;
        std::string body;
    };
    // Empty, missing and non-text files are left out without failing the upload. The number in a
    // part's name is the file's place in the given list, not among the parts sent: the text file
    // is fourth, at index 3, and becomes LogFile3 though it is the sole file in the form.
    // Parameters that are not an object add no part, so the last row is just the closing boundary.
    const Case cases[] = {
        {"only an empty file", boost::json::object{{"uid", "u1"}}, {empty.string()}, paramsPart + close},
        {"text among others", boost::json::object{{"uid", "u1"}},
         {empty.string(), (dir.path() / "missing.log").string(), binary.string(), text.string()},
         paramsPart + open +
             "Content-Disposition: form-data; name=\"LogFile3\"; filename=\"a %22q%22.log\"\r\n"
             "Content-Type: text/plain\r\n\r\nline one\n\r\n" + close},
        {"no parameters", boost::json::value("plain"), {}, close},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QVTLiveNetWorkingManager::uploadBody(c.params, c.files), c.body) << c.name;
    }

    std::optional<Answer> got;
    // Sends the mixed case over the wire, to show that `upload` posts the very bytes `uploadBody`
    // builds and names the same boundary in its content type.
    manager->upload(server.url("/ok"), cases[1].params, cases[1].files, [&](const URLRequest&, const Answer& a) { got = a; });
    ASSERT_TRUE(runUntil([&] { return got.has_value(); }));
    EXPECT_EQ(got->code, 1000);
    const auto r = server.requests().back();
    EXPECT_EQ(r.body, cases[1].body);
    EXPECT_EQ(r.headers.at("content-type"),
              std::string("multipart/form-data; boundary=") + QVTLiveNetWorkingManager::kUploadBoundary);

    // Emptied so that the next wait cannot be met by the first upload's answer.
    got.reset();
    manager->upload("http://127.0.0.1:" + std::to_string(deadPort()) + "/x", std::nullopt, {},
                    [&](const URLRequest&, const Answer& a) { got = a; });
    ASSERT_TRUE(runUntil([&] { return got.has_value(); }));
    // An upload has its own code for a refused connection: -97, where GET gives -96 and POST -100.
    EXPECT_EQ(got->code, -97);
}

TEST_F(LiveNetWorkingManagerTest, ListeningStartsOneWatchAndPassesItsChangesOn) {
    std::vector<std::int64_t> heard;
    manager->addListener([&](std::int64_t s) { heard.push_back(s); });
    manager->startListenNetStatus();
    // Several players share one manager, so a second start must not start the source again.
    manager->startListenNetStatus();  // a second player
    EXPECT_EQ(reachability->starts, 1);
    // Traced through: 1 and 2 are both a working network and tell the listener nothing, the first
    // 0 is passed on, the repeated 0 is not, and the final 1 is. What is heard is 0, 1, the loss
    // and the return.
    for (std::int64_t s : {1, 2, 0, 0, 1}) reachability->listener(s);
    EXPECT_EQ(heard, (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(manager->currentNetworkStatus(), 1);
    // One stop ends the watch although start was called twice: the starts are not counted.
    manager->stopListenNetStatus();
    EXPECT_EQ(reachability->stops, 1);
    EXPECT_FALSE(reachability->listener);
    // A manager made without a reachability source reports -1, which keeps "unknown" apart from 0,
    // no network.
    EXPECT_EQ(QVTLiveNetWorkingManager().currentNetworkStatus(), -1);
}

TEST(NetReachability, CellularLinksAreToldByName) {
    for (const char* name : {"wwan0", "rmnet_data0", "ppp0", "wwp0s20u4"}) EXPECT_TRUE(isCellularInterfaceName(name)) << name;
    // Wired, Wi-Fi and loopback names must not match, and neither may the empty name.
    for (const char* name : {"eth0", "wlan0", "enp3s0", "lo", ""}) EXPECT_FALSE(isCellularInterfaceName(name)) << name;
}

// Looks at the real interfaces of the machine, so no fixed status can be expected. The first
// report is compared with what the watch itself says now.
TEST_F(LiveNetWorkingManagerTest, TheInterfaceWatchTellsItsFirstLookOnTheMainQueue) {
    auto watch = makeInterfaceReachability();
    std::vector<std::int64_t> seen;
    watch->start([&](std::int64_t s) { seen.push_back(s); });
    // The listener must not run inside `start`; its first call comes once the main queue is pumped
    // below.
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(runUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen.front(), watch->currentStatus());
    // The listener writes to a local vector, so the watch is stopped before that vector goes out
    // of scope.
    watch->stop();
}

class LiveNetDispatcherTest : public LiveNetWorkingManagerTest {
protected:
    // The settings outlive the test object. Resetting them here, not at the end of a test, also
    // covers a test that stops early at a failed assertion.
    ~LiveNetDispatcherTest() override {
        Settings::reset("LiveWangsuDispatchURL");
        Settings::reset("LiveAliDispatchURL");
    }
    // Runs one lookup to its end: `start` gets the callback to pass on, the main queue is pumped
    // until a URL arrives, and the URL must have come once. If none came it returns an empty
    // string, so the caller's comparison fails instead of `front` being called on an empty vector.
    template <class F>
    std::string lookup(F&& start) {
        std::vector<std::string> got;
        start([&](const std::string& url) { got.push_back(url); });
        EXPECT_TRUE(runUntil([&] { return !got.empty(); }));
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? std::string() : got.front();
    }
};

// The lookup has no failure result. Whatever goes wrong, the caller gets back the URL it asked
// about and can still play it.
TEST_F(LiveNetDispatcherTest, WangsuAnswersItsFirstLineOrTheUrlItself) {
    const std::string url = "rtmp://live.example/app/s1";
    struct Case {
        const char* name;
        LoopbackHttpServer::Reply reply;
        std::string expected;
    };
    // The first row has two lines ending differently; the answer is the first without its carriage
    // return. The 404 row carries a URL that would be usable, which shows that the status is
    // checked before the body. The last two hold bytes that are not UTF-8 and an empty first line.
    const Case cases[] = {
        {"lines", {200, "rtmp://10.1.1.1/live.example/app/s1\r\nrtmp://10.1.1.2/x\n"}, "rtmp://10.1.1.1/live.example/app/s1"},
        {"error status", {404, "rtmp://10.9.9.9/x"}, url},
        {"not text", {200, std::string("\xff\xfe", 2)}, url},
        {"blank", {200, "\n"}, url},
    };
    Settings::set("LiveWangsuDispatchURL", server.url("/ws"));
    for (const auto& c : cases) {
        server.setReply("/ws", c.reply);
        EXPECT_EQ(lookup([&](auto cb) { QVTLiveNetDispatcher::wangsuDispatchWithURL(url, cb); }), c.expected) << c.name;
        const auto r = server.requests().back();
        // The stream URL travels in a header, unescaped, not in the query.
        EXPECT_EQ(r.headers.at("ws_url"), url);
        EXPECT_EQ(r.headers.at("ws_url_type"), "3");
        EXPECT_EQ(r.headers.at("ws_retip_num"), "1");
    }
    // With no server there at all the callback must still come, again with the original URL.
    Settings::set("LiveWangsuDispatchURL", "http://127.0.0.1:" + std::to_string(deadPort()));
    EXPECT_EQ(lookup([&](auto cb) { QVTLiveNetDispatcher::wangsuDispatchWithURL(url, cb); }), url);
}

TEST_F(LiveNetDispatcherTest, AliyunMovesTheHostIntoThePathOnlyForAUsableAddress) {
    const std::string url = "rtmp://live.example/app/s1";
    struct Case {
        const char* name;
        std::string answer;
        std::string expected;
    };
    // Apart from the first row, every answer leaves the URL as it was. The address with a slash
    // and a question mark matters most: pasted in, it would end the host early and push the real
    // path into the query.
    const Case cases[] = {
        {"address", R"({"ips":["10.0.0.7","10.0.0.8"]})", "rtmp://10.0.0.7/live.example/app/s1"},
        {"empty list", R"({"ips":[]})", url},
        {"not JSON", "ips: 10.0.0.7", url},
        {"not an object", R"(["10.0.0.7"])", url},
        {"address that ends the host", R"({"ips":["evil.example/x?"]})", url},
        {"number", R"({"ips":[7]})", url},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVTLiveNetDispatcher::geQVTLiveDispatchedUrl(url, c.answer), c.expected) << c.name;
    // Without a scheme there is no host to move, so even a good address changes nothing.
    EXPECT_EQ(QVTLiveNetDispatcher::geQVTLiveDispatchedUrl("no-scheme/a/b", R"({"ips":["1.2.3.4"]})"), "no-scheme/a/b");
    EXPECT_EQ(QVTLiveNetDispatcher::geQVTLiveDispatchedUrl(url, std::nullopt), url);
    EXPECT_FALSE(QVTLiveNetDispatcher::dictionaryWithJsonString(std::nullopt));

    Settings::set("LiveAliDispatchURL", server.url(""));
    // This URL has one path segment, so it names no app and stream to ask about and comes back as
    // given.
    EXPECT_EQ(QVTLiveNetDispatcher::geQVTLiveDispatchUrl("rtmp://h:1/a"), "rtmp://h:1/a");
    // The parts are escaped one by one. Left bare, the ampersand in the host would start a new
    // query parameter.
    EXPECT_EQ(QVTLiveNetDispatcher::geQVTLiveDispatchUrl("rtmp://h&x/a b/s"),
              server.url("/dns_resolve_stream?host=h%26x&stream=s&app=a%20b"));
    server.setReply("/dns_resolve_stream", {200, R"({"ips":["10.0.0.7"]})"});
    EXPECT_EQ(lookup([&](auto cb) { QVTLiveNetDispatcher::aliDispatchWithURL(url, cb); }),
              "rtmp://10.0.0.7/live.example/app/s1");
    // The escaping covers dots too, so the host reaches the server as live%2Eexample.
    EXPECT_EQ(server.requests().back().target, "/dns_resolve_stream?host=live%2Eexample&stream=s1&app=app");
    // The same good address under a 503 is ignored, so the status counts here as well.
    server.setReply("/dns_resolve_stream", {503, R"({"ips":["10.0.0.7"]})"});
    EXPECT_EQ(lookup([&](auto cb) { QVTLiveNetDispatcher::aliDispatchWithURL(url, cb); }), url);
}

}  // namespace
}  // namespace qvt
