// The local web server checked from outside with real curl.

#include "LiveCore/Offline/QVTResourceFetcher.h"

#include "LiveCore/Offline/OfflineTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace qvt {
namespace {

namespace fs = std::filesystem;

struct CurlAnswer {
    int status = 0;  // 0: no connection
    std::string body;
};

// curl with the given arguments; the status from --write-out, the body from a file.
CurlAnswer curl(const std::string& args, const fs::path& scratch) {
    const auto bodyFile = scratch / "curl-body";
    // If curl writes no body, the file from the previous call must not be read as this answer.
    fs::remove(bodyFile);
    // By default curl resolves dot-dot steps before it sends a URL; --path-as-is leaves them in,
    // so the climbing cases really reach the server. The arguments pass through a shell, which is
    // why callers put quotes around URLs and headers.
    const std::string command = "curl -s --path-as-is -o '" + bodyFile.string() + "' -w '%{http_code}' " + args + " 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        std::array<char, 64> buf{};
        while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
        ::pclose(p);
    }
    CurlAnswer answer;
    // Without an HTTP answer curl prints 000, which becomes 0 here.
    answer.status = out.empty() ? 0 : std::atoi(out.c_str());
    answer.body = testing::readAll(bodyFile);
    return answer;
}

// A connection of our own to the local server: what it answers to `request`, as the status line (empty
// when it closed without answering).
int connectLoopback(std::uint16_t port) {
    // On success the descriptor belongs to the caller, who has to close it. On failure the result
    // is -1 and nothing is left open.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// Sends one raw request and reads up to the first line end. The result is also empty when no
// connection could be made, so a caller cannot tell that from a close without an answer.
std::string statusLineFor(std::uint16_t port, const std::string& request) {
    const int fd = connectLoopback(port);
    if (fd < 0) return {};
    // Bounds each read to ten seconds, so a server that stays silent fails the test instead of
    // hanging it.
    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buf[512];
    // TCP may deliver the status line in several pieces, so reading goes on until its end has
    // arrived.
    while (answer.find("\r\n") == std::string::npos) {
        const auto got = ::recv(fd, buf, sizeof buf, 0);
        if (got <= 0) break;
        answer.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // If the connection ended before a line end, find gives npos and substr returns whatever did
    // arrive.
    return answer.substr(0, answer.find("\r\n"));
}

class ResourceFetcherTest : public testing::OfflineTest {
protected:
    ResourceFetcherTest() {
        const auto course = folder_->root() / "coursewares" / "lesson1";
        testing::writeFile(course / "index.html", "<p>lesson one</p>");
        testing::writeFile(course / "js" / "app.js", "0123456789");
        testing::writeFile(folder_->root() / "00_cocos" / "2.1.0" / "runtime.js", "runtime");
        testing::writeFile(folder_->root() / "media" / "m.mp3", "media");
        testing::writeFile(tmp_.path() / "secret.txt", "secret");
        // The link lies inside a served folder but its target lies outside the cache, so a check
        // of the path's text alone would not notice.
        fs::create_symlink(tmp_.path() / "secret.txt", course / "leak.txt");
        // Both the space and the percent sign have to be escaped in a URL: the expected address
        // has my%20lesson%25.
        testing::writeFile(folder_->root() / "coursewares" / "my lesson%" / "index.html", "<p>spaced</p>");
        // Entries are written through a cache of its own; the fetchers in the tests find them
        // through the shared folder.
        QVTResourceCache writer(folder_);
        // With the last value true the recorded path is a folder, and a look-up answers with the
        // server's address of its index.html. With false, as for m.mp3 below, a look-up answers
        // with the file's path.
        writer.cacheFileWithCacheModel({"https://cdn/spaced", (folder_->root() / "coursewares" / "my lesson%").string(), 1, true});
        writer.cacheFileWithCacheModel({"https://cdn/lesson1/index.html", course.string(), 27, true});
        writer.cacheFileWithCacheModel({"https://cdn/m.mp3", (folder_->root() / "media" / "m.mp3").string(), 5, false});
    }
};

TEST_F(ResourceFetcherTest, ServesOnlyCoursewareAndRuntimeOverLoopbackWithRealCurl) {
    QVTResourceFetcher fetcher(folder_);
    const auto page = fetcher.getLocalFilePathWithURLStr("https://cdn/lesson1/index.html");
    ASSERT_TRUE(page);
    // The look-up above has started the server. The fetcher keeps ownership, so this is a plain
    // pointer.
    auto* server = fetcher.webServer();
    ASSERT_TRUE(server && server->isServerRunning());
    const std::string base = server->baseURL();
    EXPECT_EQ(*page, base + "/coursewares/lesson1/index.html");
    ASSERT_EQ(page->rfind("http://127.0.0.1:", 0), 0u);
    const std::string port = std::to_string(server->port());
    const std::string origin = "http://127.0.0.1:" + port;
    // What the base address has after the port: a slash and the token. The cases put it together
    // with other hosts and paths to vary one part at a time.
    const std::string token = base.substr(origin.size());

    struct Case {
        const char* name;
        std::string args;
        int status;
        // Without a value the body is not compared, only searched for the text of the outside
        // file.
        std::optional<std::string> body;
    };
    const auto spaced = fetcher.getLocalFilePathWithURLStr("https://cdn/spaced");
    ASSERT_TRUE(spaced);
    EXPECT_EQ(*spaced, base + "/coursewares/my%20lesson%25/index.html");
    // The range cases read a ten-byte file holding the digits 0 to 9. Both ends of a range count,
    // so 2-5 gives 2345; 7- runs to the end and gives 789; -2 means the last two bytes, 89; and
    // 99- starts beyond the file and gets 416. A path that may not be served gets the same 404 as
    // one that does not exist, while a wrong Host header gets 403 although the address itself is
    // right.
    const std::vector<Case> cases = {
        {"the page", "'" + *page + "'", 200, "<p>lesson one</p>"},
        {"a folder name that needs escaping", "'" + *spaced + "'", 200, "<p>spaced</p>"},
        {"by localhost", "'http://localhost:" + port + token + "/coursewares/lesson1/index.html'", 200, "<p>lesson one</p>"},
        {"a byte range", "-H 'Range: bytes=2-5' '" + base + "/coursewares/lesson1/js/app.js'", 206, "2345"},
        {"an open range", "-H 'Range: bytes=7-' '" + base + "/coursewares/lesson1/js/app.js'", 206, "789"},
        {"a suffix range", "-H 'Range: bytes=-2' '" + base + "/coursewares/lesson1/js/app.js'", 206, "89"},
        {"a range past the end", "-H 'Range: bytes=99-' '" + base + "/coursewares/lesson1/js/app.js'", 416, std::nullopt},
        {"the runtime folder", "'" + base + "/00_cocos/2.1.0/runtime.js'", 200, "runtime"},
        {"dot-dot inside stays inside", "'" + base + "/coursewares/lesson1/js/../index.html'", 200, "<p>lesson one</p>"},
        {"the database", "'" + base + "/QVTResourceCache.sqlite'", 404, std::nullopt},
        {"the database by climbing", "'" + base + "/coursewares/../QVTResourceCache.sqlite'", 404, std::nullopt},
        {"the database by encoded climbing", "'" + base + "/coursewares/%2e%2e/QVTResourceCache.sqlite'", 404, std::nullopt},
        {"out of the cache", "'" + base + "/coursewares/../../../secret.txt'", 404, std::nullopt},
        {"climbing above the token", "'" + origin + "/../" + token.substr(1) + "/coursewares/lesson1/index.html'", 404, std::nullopt},
        {"media is not served", "'" + base + "/media/m.mp3'", 404, std::nullopt},
        {"a link out of the folder", "'" + base + "/coursewares/lesson1/leak.txt'", 404, std::nullopt},
        {"a folder", "'" + base + "/coursewares/lesson1'", 404, std::nullopt},
        {"no token", "'" + origin + "/coursewares/lesson1/index.html'", 404, std::nullopt},
        {"a wrong token", "'" + origin + "/0123456789abcdef0123456789abcdef/coursewares/lesson1/index.html'", 404, std::nullopt},
        {"another host name", "-H 'Host: evil.example:" + port + "' '" + *page + "'", 403, std::nullopt},
        {"the right host on another port", "-H 'Host: 127.0.0.1:1' '" + *page + "'", 403, std::nullopt},
        {"a backslash", "'" + base + "/coursewares/lesson1%5cindex.html'", 404, std::nullopt},
        {"a post", "-X POST '" + *page + "'", 405, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto answer = curl(c.args, tmp_.path());
        EXPECT_EQ(answer.status, c.status) << c.name;
        if (c.body) {
            EXPECT_EQ(answer.body, *c.body) << c.name;
        }
        // Checked for every case, so an error page may not carry the outside file's content
        // either.
        EXPECT_EQ(answer.body.find("secret"), std::string::npos) << c.name;
    }

    // A second look-up finds the server running on the same port.
    EXPECT_EQ(fetcher.getLocalFilePathWithURLStr("https://cdn/lesson1/index.html"), page);
    fetcher.stopWebServer();
    // Stopping ends the serving but keeps the server object, so the pointer taken earlier can
    // still be asked.
    EXPECT_FALSE(server->isServerRunning());
    EXPECT_EQ(curl("'" + *page + "'", tmp_.path()).status, 0);
}

TEST_F(ResourceFetcherTest, TheServerRefusesTwoHostsAndCapsItsConnections) {
    QVTResourceFetcher fetcher(folder_);
    const auto page = fetcher.getLocalFilePathWithURLStr("https://cdn/lesson1/index.html");
    ASSERT_TRUE(page);
    auto* server = fetcher.webServer();
    const auto port = server->port();
    // Cuts scheme, host and port off the page's address. What remains still includes the token,
    // without which the request would get 404.
    const std::string path = page->substr(("http://127.0.0.1:" + std::to_string(port)).size());
    const std::string host = "127.0.0.1:" + std::to_string(port);
    // Each probe asks the server to close the connection afterwards, so it does not hold on to one
    // of the counted slots.
    const auto get = [&](const std::string& headers) {
        return statusLineFor(port, "GET " + path + " HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n");
    };
    EXPECT_EQ(get("Host: " + host + "\r\n"), "HTTP/1.1 200 OK");
    // Two Host headers are refused in either order, although one of them is right; taking just the
    // first or just the last would let one of these two requests through.
    EXPECT_EQ(get("Host: " + host + "\r\nHost: evil.example\r\n"), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(get("Host: evil.example\r\nHost: " + host + "\r\n"), "HTTP/1.1 400 Bad Request");

    // Idle connections up to the cap: the next one is closed unanswered; once they go, it is served.
    std::vector<int> held;
    // These connections send nothing. Being open is enough to use up a slot.
    for (std::size_t i = 0; i < QVTDocLoadWebserver::kMaxConnections; ++i) {
        const int fd = connectLoopback(port);
        ASSERT_GE(fd, 0);
        held.push_back(fd);
    }
    // The server takes them in order; wait until it holds all of them (a refused one answers nothing).
    ASSERT_TRUE(runUntil([&] { return get("Host: " + host + "\r\n").empty(); }));
    for (int fd : held) ::close(fd);
    // The server notices the closed connections at its own pace, so the probe is repeated until a
    // slot is free.
    ASSERT_TRUE(runUntil([&] { return get("Host: " + host + "\r\n") == "HTTP/1.1 200 OK"; }));
}

// Whether the server closed `fd` (reads to its end; what it sent before is ignored).
bool closedByServer(int fd) {
    // A generous bound on real time, since the close itself is triggered by the test's clock.
    timeval wait{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char buf[512];
    for (;;) {
        const auto got = ::recv(fd, buf, sizeof buf, 0);
        if (got == 0) return true;
        // A reset also means that the server let go of the connection. Other errors, including the
        // receive time-out, mean that it is still open, so the answer is false.
        if (got < 0) return errno == ECONNRESET;
    }
}

TEST_F(ResourceFetcherTest, SilentAndSlowClientsGiveTheirSlotsBackOnTheClock) {
    // The test passes the header time-out first and expects the silent connections to outlast it,
    // which needs this order of the two times.
    static_assert(QVTDocLoadWebserver::kHeaderTimeout < QVTDocLoadWebserver::kIdleTimeout);
    QVTResourceFetcher fetcher(folder_);
    const auto page = fetcher.getLocalFilePathWithURLStr("https://cdn/lesson1/index.html");
    ASSERT_TRUE(page);
    const auto port = fetcher.webServer()->port();
    const std::string path = page->substr(("http://127.0.0.1:" + std::to_string(port)).size());
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const auto get = [&] { return statusLineFor(port, "GET " + path + " HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"); };
    // Timers that exist before the connections are made; the later checks count from here.
    const auto base = clock_->pendingTimers();

    // Every slot taken by a connection that sends nothing: the local courseware is shut out.
    std::vector<int> held;
    for (std::size_t i = 0; i < QVTDocLoadWebserver::kMaxConnections; ++i) {
        const int fd = connectLoopback(port);
        ASSERT_GE(fd, 0);
        held.push_back(fd);
    }
    ASSERT_TRUE(runUntil([&] { return get().empty(); }));
    // One idle timer for each held connection. The refused probes have added none that lasts.
    EXPECT_EQ(clock_->pendingTimers(), base + held.size());

    // One of them starts a header and never ends it: its header time-out runs from its first byte.
    const std::string partial = "GET " + path + " HTTP/1.1\r\n" + host;
    // The header lacks the empty line that would end it, so the server goes on waiting for more.
    ASSERT_EQ(::send(held[0], partial.data(), partial.size(), MSG_NOSIGNAL), static_cast<ssize_t>(partial.size()));
    // The extra timer shows that the server has read the first byte. Moving the clock earlier
    // could let the time pass before the header time-out had begun.
    ASSERT_TRUE(runUntil([&] { return clock_->pendingTimers() == base + held.size() + 1; }));
    advance(QVTDocLoadWebserver::kHeaderTimeout);
    EXPECT_TRUE(closedByServer(held[0]));
    // Its slot serves a page again.
    ASSERT_TRUE(runUntil([&] { return get() == "HTTP/1.1 200 OK"; }));

    // The silent ones go at the idle time-out, and the server serves as before.
    advance(QVTDocLoadWebserver::kIdleTimeout - QVTDocLoadWebserver::kHeaderTimeout);
    // Starts at 1 because connection 0 has already gone. The two advances add up to exactly the
    // idle time-out.
    for (std::size_t i = 1; i < held.size(); ++i) EXPECT_TRUE(closedByServer(held[i])) << i;
    // The server's close ends its own side; the descriptors on this side still have to be given
    // back.
    for (int fd : held) ::close(fd);
    EXPECT_EQ(get(), "HTTP/1.1 200 OK");
    // Back at the starting count: no connection has left a timer behind.
    ASSERT_TRUE(runUntil([&] { return clock_->pendingTimers() == base; }));
}

// Out of descriptors, the server pauses accepting on the clock instead of stopping (or spinning); once
// descriptors are free again, the client that waited is served after the pause.
TEST_F(ResourceFetcherTest, AnAcceptErrorPausesOnTheClockAndServingGoesOn) {
    QVTResourceFetcher fetcher(folder_);
    const auto page = fetcher.getLocalFilePathWithURLStr("https://cdn/lesson1/index.html");
    ASSERT_TRUE(page);
    const auto port = fetcher.webServer()->port();
    const std::string path = page->substr(("http://127.0.0.1:" + std::to_string(port)).size());
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    // Taken with the server idle, so one timer more can be recognized as the pause.
    const auto base = clock_->pendingTimers();

    // Every descriptor but one taken, then the client's socket takes that one: the server's accept finds none.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // A lower soft limit keeps the number of descriptors to fill small. The old limits are kept so
    // they can be put back.
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    // Opens /dev/null until open fails. The server runs in the same process, so it runs out of
    // descriptors too.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) fillers.push_back(fd);
    ASSERT_FALSE(fillers.empty());
    ::close(fillers.back());
    fillers.pop_back();
    // The connection succeeds although the server cannot accept it yet, because the kernel
    // completes it in the listen queue.
    const int client = connectLoopback(port);
    // Gives the descriptors back and restores the limit. Emptying the list keeps a second call
    // from closing numbers that may belong to someone else by then.
    const auto release = [&] {
        for (int fd : fillers) ::close(fd);
        fillers.clear();
        ::setrlimit(RLIMIT_NOFILE, &saved);
    };
    // ASSERT_GE leaves the test at once when it fails, so the descriptors have to be released
    // before it.
    if (client < 0) release();
    ASSERT_GE(client, 0);
    ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    // The failed accept schedules its pause on the clock.
    const bool paused = runUntil([&] { return clock_->pendingTimers() == base + 1; });
    // The result is kept and checked after the release, for the same reason. It also frees the
    // descriptor that the retried accept will need.
    release();
    ASSERT_TRUE(paused);

    // The client has been waiting in the listen queue with its request already sent; once the
    // pause is over it is accepted and answered without connecting again.
    advance(QVTDocLoadWebserver::kAcceptRetryDelay);
    timeval wait{10, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string answer;
    char buf[512];
    // Reads up to the end of the status line, which may arrive in pieces; a close, an error or the
    // ten-second time-out ends the loop.
    while (answer.find("\r\n") == std::string::npos) {
        const auto got = ::recv(client, buf, sizeof buf, 0);
        if (got <= 0) break;
        answer.append(buf, static_cast<std::size_t>(got));
    }
    ::close(client);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
}

TEST_F(ResourceFetcherTest, PlainEntriesAnswerTheirPathWithoutAServer) {
    QVTResourceFetcher fetcher(folder_);
    EXPECT_EQ(fetcher.getLocalFilePathWithURLStr("https://cdn/m.mp3"), (folder_->root() / "media" / "m.mp3").string());
    EXPECT_EQ(fetcher.getLocalFilePathWithURLStr("https://cdn/unknown"), std::nullopt);
    // Neither a plain file nor an unknown address needs the server, so none has been created.
    EXPECT_EQ(fetcher.webServer(), nullptr);
    // Deleting takes both the file and its row, so a second call finds nothing and returns false,
    // and a look-up answers as for an unknown address.
    EXPECT_TRUE(fetcher.deleteLocalFileWithURLStr("https://cdn/m.mp3"));
    EXPECT_FALSE(fs::exists(folder_->root() / "media" / "m.mp3"));
    EXPECT_FALSE(fetcher.deleteLocalFileWithURLStr("https://cdn/m.mp3"));
    EXPECT_EQ(fetcher.getLocalFilePathWithURLStr("https://cdn/m.mp3"), std::nullopt);
}

}  // namespace
}  // namespace qvt
