/*
 * Runs the URL session against real loopback HTTPS servers and checks what reaches the
 * completions, the disk and the server. A test starts a task with a completion from collect(),
 * which writes into a shared outcome, and runUntil() waits until that outcome has been called.
 * What was really sent is read from the server's /echo answers and its /requests log. The two
 * fixture servers, the shared session and the log outlive a single test, so some tests tag their
 * queries with a run number to find their own entries.
 */
#include "Base/Core/Settings.h"
#include "Base/HTTP/DownloadLimit.h"
#include "Base/HTTP/URLSession.h"
#include "TestServer.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <vector>

namespace qvt {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using testing::HttpsTestServer;
using testing::TestCertificates;

// What a data task reported to its completion. The completion holds it by shared_ptr, so a report
// that comes after a test has given up still writes to live memory. `calls` counts the reports,
// which lets a test notice a second one.
struct DataOutcome {
    int calls = 0;
    bool onMain = true;
    HTTPURLResponse response;
    std::string body;
    std::optional<QVTError> error;

    // Parses anew at each call and throws if the body is not JSON, so tests assert that there was
    // no error before they use it.
    json::value json() const { return json::parse(body); }
};

// The same record for a download, with the path of the stored file in place of a body. `file`
// stays empty when nothing was stored.
struct DownloadOutcome {
    int calls = 0;
    bool onMain = true;
    HTTPURLResponse response;
    std::optional<fs::path> file;
    std::optional<QVTError> error;
};

class URLSessionTest : public testing::ClockTest {
protected:
    // The certificates must exist first, because the servers are given their files.
    static void SetUpTestSuite() {
        const auto& certs = TestCertificates::shared();
        server_ = new HttpsTestServer(certs.serverCert, certs.serverKey);
        wrongName_ = new HttpsTestServer(certs.wrongNameCert, certs.wrongNameKey);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete wrongName_;
    }
    // Without this setting the test authority is unknown and the HTTPS requests fail as untrusted;
    // one of the failure cases below relies on exactly that.
    void SetUp() override { Settings::set("HTTP_CA_BUNDLE", TestCertificates::shared().caCert.string()); }
    void TearDown() override { Settings::reset("HTTP_CA_BUNDLE"); }

    static std::string url(const std::string& path) { return server_->url(path); }

    // The overload is chosen by the outcome's type, so data and download tasks are both collected
    // with collect(o).
    URLSession::DataCompletion collect(const std::shared_ptr<DataOutcome>& o) {
        return [o](const HTTPURLResponse& r, const std::string& body, const std::optional<QVTError>& e) {
            ++o->calls;
            // Once false it stays false, so one report off the main thread shows even if later
            // ones arrive on it.
            o->onMain = o->onMain && isMainThread();
            o->response = r;
            o->body = body;
            o->error = e;
        };
    }
    URLSession::DownloadCompletion collect(const std::shared_ptr<DownloadOutcome>& o) {
        return [o](const HTTPURLResponse& r, const std::optional<fs::path>& file, const std::optional<QVTError>& e) {
            ++o->calls;
            o->onMain = o->onMain && isMainThread();
            o->response = r;
            o->file = file;
            o->error = e;
        };
    }

    // Sends one request and waits for its completion, so consecutive calls never overlap. If the
    // wait fails, the test is marked as failed but the outcome is still returned, with calls at 0
    // and no error set.
    std::shared_ptr<DataOutcome> fetch(URLRequest request, std::shared_ptr<URLSession> session = URLSession::shared()) {
        auto o = std::make_shared<DataOutcome>();
        session->dataTask(std::move(request), nullptr, nullptr, collect(o))->resume();
        EXPECT_TRUE(runUntil([&] { return o->calls > 0; }));
        return o;
    }

    // Waits until the server has logged a request for `path` (for tests that must know it arrived).
    bool serverSaw(const std::string& pathPrefix) {
        // Asks for the log again until an entry begins with the prefix. A failed fetch counts as
        // "not yet". These polls use the shared session too, so they also need it to serve other
        // requests while one is left hanging.
        return runUntil([&] {
            auto log = fetch(URLRequest(url("/requests")));
            if (log->error) return false;
            const auto entries = log->json();
            for (const auto& entry : entries.as_array())
                if (std::string(entry.at("path").as_string()).rfind(pathPrefix, 0) == 0) return true;
            return false;
        });
    }

    // Returns the log entries whose path, query included, begins with the prefix, in the log's
    // order. It asks the fixture's main server only; requests to another server do not appear.
    json::array requestsFor(const std::string& pathPrefix) {
        json::array out;
        const auto entries = fetch(URLRequest(url("/requests")))->json();
        for (const auto& entry : entries.as_array())
            if (std::string(entry.at("path").as_string()).rfind(pathPrefix, 0) == 0) out.push_back(entry);
        return out;
    }

    // A log entry keeps its headers in the same list of pairs as an /echo answer, so the same
    // lookup serves both.
    static std::optional<std::string> loggedHeader(const json::value& entry, const std::string& name) {
        return testing::echoedHeader(entry, name);
    }

    // Downloads to a fixed target without watching progress and waits for the end. The destination
    // block returns the target whatever the answer is, so a missing file afterwards is the
    // session's decision and not the block's.
    DownloadOutcome download(const std::string& address, const fs::path& target) {
        auto o = std::make_shared<DownloadOutcome>();
        URLSession::shared()
            ->downloadTask(URLRequest(address), nullptr,
                           [target](const HTTPURLResponse&, QVTError&) { return std::optional<fs::path>(target); },
                           collect(o))
            ->resume();
        EXPECT_TRUE(runUntil([&] { return o->calls > 0; }));
        return *o;
    }

    // Counts the entries in the session's folder for partial files. A folder that cannot be
    // opened, for instance because it does not exist yet, counts as 0.
    static std::size_t unfinishedDownloads() {
        std::error_code ec;
        std::size_t n = 0;
        for (auto it = fs::directory_iterator(URLSession::downloadsInProgressFolder(), ec); !ec && it != fs::directory_iterator(); ++it) ++n;
        return n;
    }

    static inline HttpsTestServer* server_ = nullptr;
    static inline int runs_ = 0;  // tells a repeated test's requests from the earlier runs' in the log
    static inline HttpsTestServer* wrongName_ = nullptr;
};

TEST_F(URLSessionTest, HeadersGoOnlyWithTheirOwnRequestAndConnectionsAreReused) {
    // Both requests go through the shared session, one after the other, so a header kept from the
    // first would show in the echo of the second.
    URLRequest first(url("/echo?a=1"));
    first.setValue("Bearer secret", "Authorization");
    auto one = fetch(first);
    auto two = fetch(URLRequest(url("/echo")));

    ASSERT_FALSE(one->error);
    ASSERT_FALSE(two->error);
    EXPECT_TRUE(one->onMain);
    EXPECT_EQ(one->response.statusCode, 200);
    EXPECT_EQ(one->response.MIMEType, "application/json");
    EXPECT_EQ(one->json().at("query"), "a=1");
    EXPECT_EQ(testing::echoedHeader(one->json(), "Authorization"), "Bearer secret");
    EXPECT_EQ(testing::echoedHeader(two->json(), "Authorization"), std::nullopt);
    // The second request went over the first one's connection.
    EXPECT_EQ(one->json().at("port"), two->json().at("port"));
}

TEST_F(URLSessionTest, AConnectionTheServerClosedIsNotReusedAndItsNextRequestSucceeds) {
    // The server closes each kept connection right after answering, without saying so: the next
    // request finds it closed, either before sending or once sent, and goes over a new one.
    const std::string tag = "drop=1&run=" + std::to_string(++runs_);
    std::vector<std::shared_ptr<DataOutcome>> answers;
    // fetch() waits for each answer, so the requests run in turn; requests in parallel would need
    // separate connections anyway and prove nothing. The number `n` makes each query distinct,
    // which ties every answer to its request.
    for (int i = 0; i < 4; ++i) answers.push_back(fetch(URLRequest(url("/echo?" + tag + "&n=" + std::to_string(i)))));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(answers[i]->error) << answers[i]->error->localizedDescription();
        EXPECT_EQ(answers[i]->response.statusCode, 200);
        EXPECT_EQ(answers[i]->json().at("query"), json::value(tag + "&n=" + std::to_string(i)));
        // A different port in the echo means a different connection. Each answer is compared with
        // the one before it.
        if (i > 0) EXPECT_NE(answers[i]->json().at("port"), answers[i - 1]->json().at("port"));
    }
    // Each request reached the server once: none was sent twice over a dead and a new connection.
    EXPECT_EQ(requestsFor("/echo?" + tag + "&").size(), answers.size());
}

TEST_F(URLSessionTest, RequestsToAnotherPortNeverRideThisPortsConnection) {
    const auto& certs = TestCertificates::shared();
    // It presents the same certificate under the same address, so the port is all that tells the
    // two servers apart.
    HttpsTestServer other(certs.serverCert, certs.serverKey);
    // Taking turns, each server keeps its own connection and sees only its own requests.
    const std::string run = "&run=" + std::to_string(++runs_);
    std::vector<json::value> here, there;
    for (int i = 0; i < 2; ++i) {
        auto a = fetch(URLRequest(url("/echo?side=here" + run)));
        auto b = fetch(URLRequest(other.url("/echo?side=there" + run)));
        ASSERT_FALSE(a->error);
        ASSERT_FALSE(b->error);
        EXPECT_EQ(a->json().at("query"), json::value("side=here" + run));
        EXPECT_EQ(b->json().at("query"), json::value("side=there" + run));
        EXPECT_EQ(testing::echoedHeader(b->json(), "Host"), "127.0.0.1:" + std::to_string(other.port()));
        // Kept so that the ports of both rounds can be compared after the loop.
        here.push_back(a->json());
        there.push_back(b->json());
    }
    // Each server saw the same connection in both rounds, although a request to the other one came
    // in between.
    EXPECT_EQ(here[0].at("port"), here[1].at("port"));
    EXPECT_EQ(there[0].at("port"), there[1].at("port"));
    // This log belongs to the first server: it must hold its own two requests and none of those
    // meant for the other.
    EXPECT_EQ(requestsFor("/echo?side=there" + run).size(), 0u);
    EXPECT_EQ(requestsFor("/echo?side=here" + run).size(), 2u);
}

TEST_F(URLSessionTest, SecureRequestsAreNeverRedirectedToPlainHttp) {
    // Followed, this would fail to connect (-1004); refused, it says why.
    const std::string insecure = "http://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/echo";
    // The first request is secure and succeeds as such; it is the Location it answers with that
    // has to be turned down.
    auto o = fetch(URLRequest(url("/redirect?to=" + insecure)));
    ASSERT_TRUE(o->error);
    EXPECT_EQ(o->error->domain(), kQVTURLErrorDomain);
    EXPECT_EQ(o->error->code(), URLErrorAppTransportSecurityRequiresSecureConnection);
    // The wording is checked as well as the code, so that the error tells a reader why the
    // redirect was not followed.
    EXPECT_NE(o->error->localizedDescription().find("insecure"), std::string::npos);
}

TEST_F(URLSessionTest, CredentialsNeverFollowARedirectToAnotherOrigin) {
    // The same server under another name is another origin.
    const std::string port = url("/").substr(url("/").rfind(':') + 1, std::string::npos);
    // `port` still ends in the path's slash, so "8443/" is cut to "8443" here. The server's
    // certificate also covers localhost, so the TLS check does not get in the way of the redirect
    // rule.
    const std::string elsewhere = "https://localhost:" + port.substr(0, port.find('/')) + "/echo";
    struct Case {
        const char* name;
        const char* header;  // none: no credentials
        bool sameOrigin;
        bool refused;
    };
    // The rows with credentials differ in header and target. The custom header shows that the rule
    // goes beyond Authorization and Cookie, and the last two rows show that it needs both things
    // at once: credentials and another origin.
    const Case cases[] = {
        {"authorization_elsewhere", "Authorization", false, true},
        {"token_header_elsewhere", "third_token", false, true},
        {"cookie_elsewhere", "Cookie", false, true},
        {"authorization_same_origin", "Authorization", true, false},
        {"no_credentials_elsewhere", nullptr, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        URLRequest request(url("/redirect?to=" + (c.sameOrigin ? std::string("/echo") : elsewhere)));
        if (c.header) request.setValue("secret-1", c.header);
        auto o = fetch(request);
        // Code and wording must both match, so that some other failure on the way to the second
        // origin is not taken for this refusal.
        const bool refused = o->error && o->error->code() == URLErrorHTTPTooManyRedirects &&
                             o->error->localizedDescription().find("another origin") != std::string::npos;
        EXPECT_EQ(refused, c.refused);
        // Within one origin the header must arrive again after the redirect. For the row without
        // credentials only the absence of the refusal is checked, not that the request succeeds.
        if (c.sameOrigin) {
            ASSERT_FALSE(o->error);
            EXPECT_EQ(testing::echoedHeader(o->json(), c.header), "secret-1");
        }
    }
}

TEST_F(URLSessionTest, MethodsAndBodiesAreSentAsGiven) {
    // The body is the same for every method, DELETE included, so dropping it for one of them would
    // show in the echo.
    for (const std::string method : {"POST", "PUT", "DELETE", "PATCH"}) {
        URLRequest request(url("/echo"));
        request.HTTPMethod = method;
        request.HTTPBody = R"({"answer":"B"})";
        request.setValue("application/json", "Content-Type");
        auto o = fetch(request);
        ASSERT_FALSE(o->error) << method;
        EXPECT_EQ(o->json().at("method").as_string(), method);
        EXPECT_EQ(o->json().at("body"), R"({"answer":"B"})") << method;
        EXPECT_EQ(testing::echoedHeader(o->json(), "Content-Type"), "application/json");
    }
}

TEST_F(URLSessionTest, RedirectsAreFollowed) {
    // "%3F" and "%3D" keep the target's own "?" and "=" inside the value of `to`. The server
    // decodes them and redirects to /echo?from=redirect, a relative address that has to be
    // resolved against the first one.
    auto o = fetch(URLRequest(url("/redirect?to=/echo%3Ffrom%3Dredirect")));
    ASSERT_FALSE(o->error);
    EXPECT_EQ(o->json().at("query"), "from=redirect");
    // The response carries the address that finally answered, not the one that was asked for.
    EXPECT_EQ(o->response.URL, url("/echo?from=redirect"));
}

// One way for a request to fail and the error it must end with. `address` is a function because
// the servers' ports, and a port nobody listens on, are known only when the case runs. An empty
// `tweak` leaves the request as built, and no `caBundle` keeps the test authority trusted.
struct FailureCase {
    const char* name;
    std::function<std::string()> address;
    std::optional<std::string> caBundle;  // "none" keeps the system store; "other" an unrelated authority
    std::function<void(URLRequest&)> tweak;
    std::string domain;
    std::int64_t code;
};

TEST_F(URLSessionTest, FailuresReachTheCompletionWithTheirError) {
    const auto& certs = TestCertificates::shared();
    // The cases cover connecting, a connection lost in mid-body, certificate trust and requests
    // that may not be sent at all. The last two would let a line break in a header value or in the
    // method add lines of its own to the request, so they must fail while the request is being
    // built, under the serialization domain.
    const std::vector<FailureCase> cases = {
        {"connection refused", [] { return "https://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/echo"; },
         std::nullopt, nullptr, kQVTURLErrorDomain, URLErrorCannotConnectToHost},
        {"truncated body", [] { return url("/truncated"); }, std::nullopt, nullptr, kQVTURLErrorDomain,
         URLErrorNetworkConnectionLost},
        {"unknown authority", [] { return url("/echo"); }, "other", nullptr, kQVTURLErrorDomain,
         URLErrorServerCertificateUntrusted},
        {"system store does not know the test authority", [] { return url("/echo"); }, "none", nullptr,
         kQVTURLErrorDomain, URLErrorServerCertificateUntrusted},
        {"certificate for another host name", [] { return wrongName_->url("/echo"); }, std::nullopt, nullptr,
         kQVTURLErrorDomain, URLErrorServerCertificateUntrusted},
        {"scheme other than http(s)", [] { return std::string("file:///etc/passwd"); }, std::nullopt, nullptr,
         kQVTURLErrorDomain, URLErrorUnsupportedURL},
        {"header value that would split the request", [] { return url("/echo"); }, std::nullopt,
         [](URLRequest& r) { r.setValue("x\r\nInjected: 1", "X-Note"); }, kQVTURLRequestSerializationErrorDomain,
         URLErrorBadURL},
        {"method that is not a token", [] { return url("/echo"); }, std::nullopt,
         [](URLRequest& r) { r.HTTPMethod = "GET /other HTTP/1.1\r\n"; }, kQVTURLRequestSerializationErrorDomain,
         URLErrorBadURL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = URLSession::shared();
        // The setting still names the right authority here, yet the request must fail: authorities
        // given to make() count instead of the setting.
        if (c.caBundle == "other") session = URLSession::make({certs.otherCaCert});
        // The session was obtained before this reset, so the shared session has to heed a setting
        // that changes later.
        if (c.caBundle == "none") Settings::reset("HTTP_CA_BUNDLE");
        URLRequest request(c.address());
        if (c.tweak) c.tweak(request);
        auto o = fetch(request, session);
        // Put back before the next case. Otherwise the wrong host name case would fail for its
        // unknown authority, with the same code, and prove nothing about the name.
        Settings::set("HTTP_CA_BUNDLE", certs.caCert.string());
        ASSERT_TRUE(o->error);
        // A failure is reported exactly once and on the main thread, like a success.
        EXPECT_EQ(o->calls, 1);
        EXPECT_TRUE(o->onMain);
        EXPECT_EQ(o->error->domain(), c.domain);
        EXPECT_EQ(o->error->code(), c.code) << o->error->localizedDescription();
        EXPECT_FALSE(o->error->localizedDescription().empty());
    }
}

TEST_F(URLSessionTest, ErrorsNeverCarryTheQuery) {
    auto o = fetch(URLRequest("https://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/x?token=abc&sign=def"));
    ASSERT_TRUE(o->error);
    // The whole userInfo is searched as text, so a query value would be found under whichever key
    // it was stored.
    EXPECT_EQ(json::serialize(o->error->userInfo()).find("abc"), std::string::npos);
    EXPECT_EQ(json::serialize(o->error->userInfo()).find("def"), std::string::npos);
}

TEST_F(URLSessionTest, IdleRequestTimesOutOnTheClock) {
    URLRequest request(url("/hang"));
    // Measured on the test's clock, which moves only through advance(), so the test does not
    // really wait 30 seconds.
    request.timeoutInterval = 30;
    auto o = std::make_shared<DataOutcome>();
    auto task = URLSession::shared()->dataTask(request, nullptr, nullptr, collect(o));
    task->resume();
    // The request must have arrived before the clock moves; otherwise the 29 seconds could pass
    // before its idle time has begun.
    ASSERT_TRUE(serverSaw("/hang"));

    advance(29);
    // A later request through the same session has completed: the hanging one had its chance to report.
    ASSERT_FALSE(fetch(URLRequest(url("/echo")))->error);
    EXPECT_EQ(o->calls, 0);
    EXPECT_EQ(task->state(), URLSessionTask::State::Running);

    // Brings the idle time to 30.5 seconds, just past the limit of 30.
    advance(1.5);
    ASSERT_TRUE(runUntil([&] { return o->calls > 0; }));
    ASSERT_TRUE(o->error);
    EXPECT_EQ(o->error->code(), URLErrorTimedOut);
    EXPECT_EQ(task->state(), URLSessionTask::State::Completed);
}

TEST_F(URLSessionTest, CancelEndsTheTaskOnceWithCancelled) {
    auto o = std::make_shared<DataOutcome>();
    auto task = URLSession::shared()->dataTask(URLRequest(url("/hang")), nullptr, nullptr, collect(o));
    task->resume();
    ASSERT_TRUE(serverSaw("/hang"));
    task->cancel();
    // The second call must change nothing; the count of completions below would show it.
    task->cancel();
    ASSERT_TRUE(runUntil([&] { return o->calls > 0; }));
    // A later request through the same session has completed: a second report would have come first.
    ASSERT_FALSE(fetch(URLRequest(url("/echo")))->error);
    // Two cancels, one report.
    EXPECT_EQ(o->calls, 1);
    EXPECT_EQ(o->error->code(), URLErrorCancelled);

    // Cancelled before it was ever sent: the completion still runs, and resume() afterwards sends nothing.
    auto early = std::make_shared<DataOutcome>();
    // The query is used nowhere else in these tests, so an empty log for it shows that nothing was
    // sent.
    auto unsent = URLSession::shared()->dataTask(URLRequest(url("/echo?unsent")), nullptr, nullptr, collect(early));
    unsent->cancel();
    unsent->resume();
    ASSERT_TRUE(runUntil([&] { return early->calls > 0; }));
    EXPECT_EQ(early->error->code(), URLErrorCancelled);
    EXPECT_TRUE(requestsFor("/echo?unsent").empty());
}

TEST_F(URLSessionTest, UploadSendsTheFileAsTheBody) {
    testing::TempDir dir;
    const std::string content = "line one\nline two\n";
    testing::writeFile(dir.path() / "up.txt", content);
    // The progress block captures this by reference. That holds because the test waits for the
    // completion before it leaves the scope.
    std::vector<Progress> progress;
    auto o = std::make_shared<DataOutcome>();
    URLRequest request(url("/echo"));
    request.HTTPMethod = "POST";
    URLSession::shared()
        ->uploadTask(request, dir.path() / "up.txt", [&](const Progress& p) { progress.push_back(p); }, collect(o))
        ->resume();
    ASSERT_TRUE(runUntil([&] { return o->calls > 0; }));
    ASSERT_FALSE(o->error);
    EXPECT_EQ(o->json().at("body").as_string(), content);
    ASSERT_FALSE(progress.empty());
    // The last report must cover the whole body, here 18 bytes.
    EXPECT_EQ(progress.back().completedUnitCount, static_cast<std::int64_t>(content.size()));

    auto missing = std::make_shared<DataOutcome>();
    // A file that does not exist is reported through the completion like any other failure;
    // creating and resuming the task still work.
    URLSession::shared()->uploadTask(request, dir.path() / "absent.txt", nullptr, collect(missing))->resume();
    ASSERT_TRUE(runUntil([&] { return missing->calls > 0; }));
    ASSERT_TRUE(missing->error);
    EXPECT_EQ(missing->error->code(), URLErrorFileDoesNotExist);
}

TEST_F(URLSessionTest, MultipartFormReachesTheServerPartByPart) {
    testing::TempDir dir;
    // The explicit length is needed because the content begins with a zero byte, where a plain
    // literal would end. The server must count the same 9 bytes.
    testing::writeFile(dir.path() / "log.bin", std::string("\x00\x01binary\xff", 9));
    MultipartFormData form;
    // Gives three parts, sorted by name: "a", "b" and "nested[k]". The brackets are plain here,
    // unlike in a query string, where they are percent-encoded.
    form.appendParameters(json::parse(R"({"b":"two","a":1,"nested":{"k":"v"}})"));
    form.appendPart(dir.path() / "log.bin", "dump", "client.log", "application/octet-stream");
    // An absent file does not fail the form: its part is still sent, with its name and no content.
    form.appendPart(dir.path() / "absent.bin", "gone", "gone.bin", "application/octet-stream");
    form.appendPart(std::string("jpeg bytes"), "image", "shot.jpg", "image/jpeg");
    auto o = std::make_shared<DataOutcome>();
    URLSession::shared()->multipartTask(URLRequest(url("/echo")), std::move(form), nullptr, nullptr, collect(o))->resume();
    ASSERT_TRUE(runUntil([&] { return o->calls > 0; }));
    ASSERT_FALSE(o->error);
    const auto echo = o->json();
    // Nothing above sets a method, so POST comes from the multipart task itself.
    EXPECT_EQ(echo.at("method"), "POST");
    const auto& parts = echo.at("parts").as_array();
    // Three from the parameters and three appended ones. This stops the test before the indexing
    // below if a part is missing.
    ASSERT_EQ(parts.size(), 6u);
    EXPECT_EQ(parts[0].at("name"), "a");
    EXPECT_EQ(parts[0].at("data"), "1");
    // A parameter carries no file name, which is how the receiver tells it from a file.
    EXPECT_TRUE(parts[0].at("filename").is_null());
    EXPECT_EQ(parts[1].at("name"), "b");
    EXPECT_EQ(parts[2].at("name"), "nested[k]");
    EXPECT_EQ(parts[3].at("name"), "dump");
    EXPECT_EQ(parts[3].at("filename"), "client.log");
    EXPECT_EQ(parts[3].at("content_type"), "application/octet-stream");
    EXPECT_EQ(parts[3].at("size"), 9);
    EXPECT_EQ(parts[4].at("name"), "gone");
    EXPECT_EQ(parts[4].at("size"), 0);
    EXPECT_EQ(parts[5].at("content_type"), "image/jpeg");
    EXPECT_EQ(parts[5].at("data"), "jpeg bytes");
}

TEST_F(URLSessionTest, DownloadLandsAtItsDestinationWithProgressOnTheMainQueue) {
    testing::TempDir dir;
    std::vector<Progress> progress;
    bool progressOnMain = true;
    auto o = std::make_shared<DownloadOutcome>();
    URLSession::shared()
        ->downloadTask(
            URLRequest(url("/file/a.bin?size=300000")),
            [&](const Progress& p) {
                // Each report is kept, so that the last one can be compared with the full size.
                progress.push_back(p);
                progressOnMain = progressOnMain && isMainThread();
            },
            [&](const HTTPURLResponse& r, QVTError&) { return std::optional<fs::path>(dir.path() / r.suggestedFilename()); },
            collect(o))
        ->resume();
    ASSERT_TRUE(runUntil([&] { return o->calls > 0; }));
    ASSERT_FALSE(o->error) << o->error->localizedDescription();
    EXPECT_TRUE(o->onMain);
    // The destination block built this path from the name the response suggested, so this also
    // checks suggestedFilename().
    EXPECT_EQ(o->file, dir.path() / "a.bin");
    EXPECT_EQ(testing::readFile(dir.path() / "a.bin"), testing::filePayload(300000));
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(progressOnMain);
    EXPECT_EQ(progress.back().completedUnitCount, 300000);
    EXPECT_EQ(progress.back().totalUnitCount, 300000);
    // The partial file has left the working folder once the download is at its destination.
    EXPECT_EQ(unfinishedDownloads(), 0u);
}

TEST_F(URLSessionTest, DownloadOfAnErrorAnswerStoresNothing) {
    testing::TempDir dir;
    // The answer has a body, "missing", and the destination block offers a target, but a 404 must
    // not put that page where the caller expects a file.
    auto o = download(url("/status?code=404&ct=text/html&body=missing"), dir.path() / "out");
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->domain(), kQVTURLResponseSerializationErrorDomain);
    EXPECT_EQ(o.error->code(), URLErrorBadServerResponse);
    // The status travels in userInfo, because the error's code is the general one for a bad
    // answer.
    EXPECT_EQ(o.error->userInfo().at(kQVTErrorStatusCodeKey), 404);
    EXPECT_FALSE(o.file);
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
    EXPECT_EQ(unfinishedDownloads(), 0u);
}

// A download never brings more than its cap (here the setting; always also the space left on the disk),
// whether the server announces its length or not; what stops at the cap leaves nothing behind.
TEST_F(URLSessionTest, DownloadStopsAtItsCapAnnouncedOrNot) {
    Settings::set(kQVTDownloadMaxBytesSetting, "50000");
    // A session of its own, made after the cap is set.
    auto session = URLSession::make();
    struct Case {
        const char* query;
        bool fits;
    };
    const Case cases[] = {
        {"size=200000&chunked=1", false},  // counted as it arrives
        {"size=200000", false},            // refused on its announced length
        {"size=50001&chunked=1", false},   // one byte over
        {"size=50000&chunked=1", true},    // exactly the cap
        {"size=50000", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // A new folder for each row, so a file stored by one row cannot satisfy or break the check
        // of another.
        testing::TempDir dir;
        auto o = std::make_shared<DownloadOutcome>();
        session
            ->downloadTask(URLRequest(url(std::string("/file/capped.bin?") + c.query)), nullptr,
                           [&](const HTTPURLResponse&, QVTError&) { return std::optional<fs::path>(dir.path() / "out"); },
                           collect(o))
            ->resume();
        ASSERT_TRUE(runUntil([&] { return o->calls > 0; }));
        // Checked for both outcomes: a stored file has moved away and a stopped one has been
        // removed.
        EXPECT_EQ(unfinishedDownloads(), 0u);
        if (c.fits) {
            ASSERT_FALSE(o->error) << o->error->localizedDescription();
            EXPECT_EQ(testing::readFile(dir.path() / "out"), testing::filePayload(50000));
            continue;
        }
        ASSERT_TRUE(o->error);
        EXPECT_EQ(o->error->code(), URLErrorDataLengthExceedsMaximum);
        // No partial file is left to continue from, and going on would only pass the cap again.
        EXPECT_FALSE(o->error->userInfo().contains(kQVTURLSessionDownloadTaskResumeData));
        EXPECT_FALSE(o->file);
        EXPECT_FALSE(fs::exists(dir.path() / "out"));
    }
    Settings::reset(kQVTDownloadMaxBytesSetting);
}

TEST_F(URLSessionTest, CancelledDownloadContinuesFromItsResumeData) {
    testing::TempDir dir;
    // The server stops after 50000 of the 200000 bytes, so the task is still running, with a known
    // amount received, when it is cancelled.
    const std::string address = url("/file/big.bin?size=200000&stall=50000");
    std::int64_t seen = 0;
    auto first = std::make_shared<DownloadOutcome>();
    auto task = URLSession::shared()->downloadTask(
        URLRequest(address), [&](const Progress& p) { seen = p.completedUnitCount; },
        [&](const HTTPURLResponse&, QVTError&) { return std::optional<fs::path>(dir.path() / "big.bin"); }, collect(first));
    task->resume();
    // Waits until the bytes have been counted, so that the cancel finds something worth keeping.
    ASSERT_TRUE(runUntil([&] { return seen >= 50000; }));

    std::optional<std::string> resumeData;
    // Kept apart from the data, because the block may also be called with no data, which would
    // look the same as not being called.
    bool resumeBlockRan = false;
    task->cancelByProducingResumeData([&](std::optional<std::string> data) {
        resumeBlockRan = true;
        resumeData = std::move(data);
    });
    ASSERT_TRUE(runUntil([&] { return first->calls > 0; }));
    // Nothing waits for the block separately, so it must have run by the time the completion has.
    EXPECT_TRUE(resumeBlockRan);
    EXPECT_EQ(first->error->code(), URLErrorCancelled);
    ASSERT_TRUE(resumeData);
    EXPECT_EQ(unfinishedDownloads(), 1u);  // the partial file waits for the next attempt

    std::vector<Progress> progress;
    auto second = std::make_shared<DownloadOutcome>();
    // This task starts from the resume data alone; the address, the partial file and the offset
    // all come out of it.
    URLSession::shared()
        ->downloadTask(*resumeData, [&](const Progress& p) { progress.push_back(p); },
                       [&](const HTTPURLResponse&, QVTError&) { return std::optional<fs::path>(dir.path() / "big.bin"); },
                       collect(second))
        ->resume();
    ASSERT_TRUE(runUntil([&] { return second->calls > 0; }));
    ASSERT_FALSE(second->error) << second->error->localizedDescription();
    // 206 means the server sent only the requested rest. A 200 would mean that the file came again
    // from its start.
    EXPECT_EQ(second->response.statusCode, 206);
    EXPECT_EQ(testing::readFile(dir.path() / "big.bin"), testing::filePayload(200000));
    ASSERT_FALSE(progress.empty());
    // Progress counts the whole file: it goes on from 50000 and its total is 200000, not the
    // 150000 bytes still to come.
    EXPECT_GE(progress.front().completedUnitCount, 50000);
    EXPECT_EQ(progress.back().totalUnitCount, 200000);

    const auto requests = requestsFor("/file/big.bin");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(loggedHeader(requests[0], "Range"), std::nullopt);
    EXPECT_EQ(loggedHeader(requests[1], "Range"), "bytes=50000-");
    // With If-Range the server sends the rest only if the file still has this validator; otherwise
    // it answers 200 with the whole file, and old and new bytes are never joined.
    EXPECT_EQ(loggedHeader(requests[1], "If-Range"), "\"v1\"");
    EXPECT_EQ(unfinishedDownloads(), 0u);
}

TEST_F(URLSessionTest, InterruptedDownloadCarriesResumeDataInItsError) {
    testing::TempDir dir;
    auto destination = [&](const HTTPURLResponse&, QVTError&) { return std::optional<fs::path>(dir.path() / "cut.bin"); };
    // The server announces 100000 bytes but breaks off after 30000, so the loss comes in the
    // middle of the body.
    auto first = download(url("/file/cut.bin?size=100000&cut=30000"), dir.path() / "cut.bin");
    ASSERT_TRUE(first.error);
    EXPECT_EQ(first.error->code(), URLErrorNetworkConnectionLost);
    // Here nobody asked for resume data: the session adds it to the error on its own, so a caller
    // can continue after a lost connection.
    ASSERT_TRUE(resumeDataOfError(*first.error));
    EXPECT_FALSE(fs::exists(dir.path() / "cut.bin"));

    auto second = std::make_shared<DownloadOutcome>();
    URLSession::shared()->downloadTask(*resumeDataOfError(*first.error), nullptr, destination, collect(second))->resume();
    ASSERT_TRUE(runUntil([&] { return second->calls > 0; }));
    ASSERT_FALSE(second->error);
    // The comparison covers the join: a gap or an overlap between the two pieces would shift the
    // byte pattern.
    EXPECT_EQ(testing::readFile(dir.path() / "cut.bin"), testing::filePayload(100000));
}

TEST_F(URLSessionTest, ResumeDataIsCheckedBeforeUse) {
    testing::TempDir dir;
    auto destination = [&](const HTTPURLResponse&, QVTError&) { return std::optional<fs::path>(dir.path() / "r.bin"); };
    auto first = download(url("/file/r.bin?size=80000&cut=20000"), dir.path() / "r.bin");
    ASSERT_TRUE(first.error && resumeDataOfError(*first.error));
    // Resume data is JSON text, so the test can open it and change single fields, as a stale or
    // altered record would have them.
    auto data = json::parse(*resumeDataOfError(*first.error)).as_object();
    data["url"] = url("/file/r.bin?size=80000");  // the next attempts are not cut off

    // `edit` spoils one field of otherwise good resume data.
    struct Case {
        const char* name;
        std::function<void(json::object&)> edit;
        std::int64_t status;  // answer of the resumed request
    };
    // Lies outside the session's folder for partial files. Resuming must neither write to it nor
    // remove it.
    const fs::path victim = dir.path() / "victim.txt";
    // In every row the stored offset must not be used, so the answer is a 200 with the whole file
    // and never a 206.
    const std::vector<Case> cases = {
        // The entity changed since: the server sends it whole and the file restarts from zero.
        {"stale validator", [](json::object& d) { d["validator"] = "\"v0\""; }, 200},
        // A stored record may not point the download at a file of its own choosing.
        {"file outside the download folder", [&](json::object& d) { d["file"] = victim.string(); }, 200},
        {"relative escape", [](json::object& d) { d["file"] = "../../victim.txt"; }, 200},
        {"offset past the partial file", [](json::object& d) { d["received"] = 10'000'000; }, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again for each row, so that damage done by one row is not blamed on the next.
        testing::writeFile(victim, "keep me");
        // A copy, so that the edits do not add up from row to row.
        auto edited = data;
        c.edit(edited);
        auto o = std::make_shared<DownloadOutcome>();
        URLSession::shared()->downloadTask(json::serialize(edited), nullptr, destination, collect(o))->resume();
        ASSERT_TRUE(runUntil([&] { return o->calls > 0; }));
        // From the second row on r.bin already exists, so this also requires that a file at the
        // destination does not make the download fail.
        ASSERT_FALSE(o->error) << o->error->localizedDescription() << " " << json::serialize(o->error->userInfo());
        EXPECT_EQ(o->response.statusCode, c.status);
        // The result must be complete and correct even though the record was not: bad resume data
        // costs a fresh start, not the download.
        EXPECT_EQ(testing::readFile(dir.path() / "r.bin"), testing::filePayload(80000));
        EXPECT_EQ(testing::readFile(victim), "keep me");
    }

    auto broken = std::make_shared<DownloadOutcome>();
    // Text that is no resume data at all names no address to start over from. The task can still
    // be made and resumed, and the completion gets the error.
    URLSession::shared()->downloadTask("not resume data", nullptr, destination, collect(broken))->resume();
    ASSERT_TRUE(runUntil([&] { return broken->calls > 0; }));
    ASSERT_TRUE(broken->error);
    EXPECT_EQ(broken->error->code(), URLErrorBadURL);
}

}  // namespace
}  // namespace qvt
