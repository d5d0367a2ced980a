/*
 * Runs the network service against a local HTTPS server and checks what goes out and what comes
 * back. Most tests send a request to an address that echoes it as JSON, so the assertions read the
 * method, query, header fields and body as the server saw them. The blocks handed to the service
 * write into a shared outcome, and the fixture runs the main queue until one has been called. The
 * service is a single shared object, so settings, language and stored files are put back before
 * each test. The last part drives the reachability monitors and the service's status by host
 * reports, with a system source that stays silent.
 */
#include "Base/Core/Settings.h"
#include "Base/Logging/QVTBaseLog.h"
#include "Base/Logging/QVTLogLineCipher.h"
#include "Base/Logging/QVTLogger.h"
#include "Base/HTTP/QVTHttpDNS.h"
#include "Base/HTTP/NetworkReachabilitySystem.h"
#include "Base/HTTP/QVTNetService.h"
#include "Base/HTTP/QueryString.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Base/Logging/LogText.h"
#include "TestServer.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>


#include <cstring>
#include <thread>

namespace qvt {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using testing::echoedHeader;
using testing::HttpsTestServer;
using testing::TestCertificates;

// What one call of the service handed back.
struct Outcome {
    // Counters rather than flags, so that a block called twice or a success followed by a failure
    // shows up.
    int successes = 0;
    int failures = 0;
    // Each block combines this with its own check, so one call off the main thread makes it false
    // for good.
    bool onMain = true;
    json::value object;
    std::optional<HTTPURLResponse> response;
    std::optional<fs::path> file;
    std::optional<QVTError> error;

    int calls() const { return successes + failures; }
};

class QVTNetServiceTest : public testing::ClockTest {
public:
    // One server serves the whole suite; tests share it and tell their requests apart by path and
    // parameters.
    static void SetUpTestSuite() {
        const auto& certs = TestCertificates::shared();
        server_ = new HttpsTestServer(certs.serverCert, certs.serverKey);
    }
    static void TearDownTestSuite() { delete server_; }
    void SetUp() override {
        // The server's certificate comes from the test authority, which the client accepts only
        // through this setting. It is taken back after each test.
        Settings::set("HTTP_CA_BUNDLE", TestCertificates::shared().caCert.string());
        // The language decides the locale header field, so one left by an earlier test would
        // change the requests of the next.
        UserDefaults::standardUserDefaults().removeObjectForKey(QVTNetService::kLanguageKey);
        std::error_code ec;
        // Starts each test without stored downloads. The error code keeps `remove_all` from
        // throwing.
        fs::remove_all(AppFolders::documents(), ec);
    }
    void TearDown() override { Settings::reset("HTTP_CA_BUNDLE"); }

    static std::string url(const std::string& path) { return server_->url(path); }
    static std::shared_ptr<QVTNetService> service() { return QVTNetService::sharedInstance(); }

    std::shared_ptr<Outcome> outcome() { return std::make_shared<Outcome>(); }
    // The block owns a share of the outcome, so an answer that arrives after the test has stopped
    // waiting still writes to live memory.
    static QVTNetService::SuccessBlock success(const std::shared_ptr<Outcome>& o) {
        return [o](const json::value& v) {
            ++o->successes;
            o->onMain = o->onMain && isMainThread();
            o->object = v;
        };
    }
    static QVTNetService::ResponseSuccessBlock responseSuccess(const std::shared_ptr<Outcome>& o) {
        return [o](const HTTPURLResponse& r, const json::value& v) {
            ++o->successes;
            o->onMain = o->onMain && isMainThread();
            o->response = r;
            o->object = v;
        };
    }
    static QVTNetService::DownloadSuccessBlock downloadSuccess(const std::shared_ptr<Outcome>& o) {
        return [o](const HTTPURLResponse& r, const fs::path& file) {
            ++o->successes;
            o->onMain = o->onMain && isMainThread();
            o->response = r;
            o->file = file;
        };
    }
    static QVTNetService::FailureBlock failure(const std::shared_ptr<Outcome>& o) {
        return [o](const QVTError& e) {
            ++o->failures;
            o->onMain = o->onMain && isMainThread();
            o->error = e;
        };
    }
    std::shared_ptr<Outcome> wait(std::shared_ptr<Outcome> o) {
        // The blocks are called from the main queue, which runs only while the test runs it. This
        // returns at the first call and does not wait for a second one.
        EXPECT_TRUE(runUntil([&] { return o->calls() > 0; }));
        return o;
    }

    std::shared_ptr<Outcome> get(const std::string& path, const json::value& parameters = nullptr,
                                 std::optional<QVTNetService::HeaderFields> headers = std::nullopt) {
        // Sends and waits in one step, so when it returns the outcome has been filled unless the
        // wait ran out.
        auto o = outcome();
        service()->getWithUrl(url(path), parameters, headers, nullptr, success(o), failure(o));
        return wait(o);
    }

    // The /echo answer of a download (the stored file holds it).
    json::value downloadedEcho(const json::value& parameters = nullptr) {
        auto o = outcome();
        service()->downloadWithUrl(url("/echo"), parameters, nullptr, downloadSuccess(o), failure(o));
        wait(o);
        EXPECT_TRUE(o->file) << (o->error ? o->error->localizedDescription() : "");
        // Gives a null value when nothing was stored, so callers check for an object before they
        // read fields.
        return o->file ? json::parse(testing::readFile(*o->file)) : json::value();
    }

    static inline HttpsTestServer* server_ = nullptr;
};

TEST_F(QVTNetServiceTest, GetSendsItsParametersHostLocaleAndHeaderFields) {
    UserDefaults::standardUserDefaults().setString("en", QVTNetService::kLanguageKey);
    auto o = get("/echo?x=1", json::parse(R"({"b":"2","a":"1 1"})"), QVTNetService::HeaderFields{{"X-Extra", "yes"}});
    ASSERT_EQ(o->successes, 1) << o->error->localizedDescription();
    EXPECT_EQ(o->failures, 0);
    EXPECT_TRUE(o->onMain);
    EXPECT_EQ(o->object.at("method"), "GET");
    // The query already in the address stays first. The parameters follow in order of their keys,
    // not as written, and the space in "1 1" becomes %201, giving a=1%201.
    EXPECT_EQ(o->object.at("query"), "x=1&a=1%201&b=2");
    EXPECT_EQ(echoedHeader(o->object, "host"), "127.0.0.1");
    EXPECT_EQ(echoedHeader(o->object, "locale"), "en");
    EXPECT_EQ(echoedHeader(o->object, "X-Extra"), "yes");
}

// A header field given to one call never reaches a later request, whatever its kind.
TEST_F(QVTNetServiceTest, HeaderFieldsGoOnlyWithTheirOwnCall) {
    auto first = get("/echo", nullptr, QVTNetService::HeaderFields{{"Authorization", "Bearer user-token"}});
    // Proves that the field did go out with its own call; without this the checks below would also
    // hold if it had never been sent.
    ASSERT_EQ(echoedHeader(first->object, "Authorization"), "Bearer user-token");

    auto post = outcome();
    service()->postWithUrl(url("/echo"), json::parse(R"({"a":1})"), nullptr, success(post), failure(post));
    wait(post);
    // The `std::nullopt` argument picks the multipart form of the post, while the call above
    // without it is the form post.
    auto multipart = outcome();
    service()->postWithUrl(url("/echo"), json::parse(R"({"a":1})"), std::nullopt, nullptr, success(multipart),
                           failure(multipart));
    wait(multipart);
    auto later = get("/echo");
    const auto download = downloadedEcho();

    // All four requests use the same shared service after the one with the field, so a field kept
    // in the service would show in one of them.
    for (const json::value* echo : std::vector<const json::value*>{&post->object, &multipart->object, &later->object, &download}) {
        ASSERT_TRUE(echo->is_object());
        EXPECT_EQ(echoedHeader(*echo, "Authorization"), std::nullopt) << echo->at("method");
    }
}

TEST_F(QVTNetServiceTest, EveryOperationCarriesHostAndAllButThePreparedRequestCarryLocale) {
    testing::TempDir dir;
    testing::writeFile(dir.path() / "f.txt", "file");
    using Call = std::function<json::value(QVTNetServiceTest&)>;
    struct Case {
        const char* name;
        Call call;
        bool carriesLocale;
    };
    // Wraps a call that answers through blocks as a function that waits and returns the echoed
    // object, so all operations fit one table. The download has its own entry because its answer
    // is a file.
    auto viaObject = [](std::function<void(const std::shared_ptr<Outcome>&)> start) {
        return [start](QVTNetServiceTest& t) {
            auto o = t.outcome();
            start(o);
            t.wait(o);
            return o->object;
        };
    };
    const std::vector<Case> cases = {
        {"get", viaObject([](auto o) { service()->getWithUrl(url("/echo"), nullptr, std::nullopt, nullptr, success(o), failure(o)); }), true},
        {"form post", viaObject([](auto o) { service()->postWithUrl(url("/echo"), nullptr, nullptr, success(o), failure(o)); }), true},
        {"multipart post", viaObject([](auto o) { service()->postWithUrl(url("/echo"), nullptr, std::nullopt, nullptr, success(o), failure(o)); }), true},
        {"file post", viaObject([&](auto o) { service()->postWithUrl(url("/echo"), nullptr, dir.path() / "f.txt", "f.txt", nullptr, success(o), failure(o)); }), true},
        {"upload", viaObject([&](auto o) { service()->uploadWithUrl(url("/echo"), dir.path() / "f.txt", nullptr, nullptr, responseSuccess(o), failure(o)); }), true},
        {"download", [](QVTNetServiceTest& t) { return t.downloadedEcho(); }, true},
        {"prepared request", viaObject([](auto o) { service()->dataTaskWithRequest(URLRequest(url("/echo")), nullptr, nullptr, responseSuccess(o), failure(o)); }), false},
    };
    // A text is used as it is, of a list the first entry counts, and a null value leaves the
    // header field out.
    for (const json::value& language : {json::value("fr"), json::value(json::array{"zh-Hans", "en"}), json::value(nullptr)}) {
        // Changed between rounds on the same service object, so the language has to be read for
        // each request and not once at the start.
        UserDefaults::standardUserDefaults().setObject(language, QVTNetService::kLanguageKey);
        const std::optional<std::string> expected =
            language.is_string() ? std::optional<std::string>("fr") : language.is_array() ? std::optional<std::string>("zh-Hans") : std::nullopt;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " with language " + json::serialize(language));
            const auto echo = c.call(*this);
            ASSERT_TRUE(echo.is_object());
            EXPECT_EQ(echoedHeader(echo, "host"), "127.0.0.1");
            // The prepared request is expected to have no locale in any round, whatever the
            // language is.
            EXPECT_EQ(echoedHeader(echo, "locale"), c.carriesLocale ? expected : std::nullopt);
        }
    }
}

TEST_F(QVTNetServiceTest, FormPostSendsTheParametersInTheBody) {
    auto o = outcome();
    service()->postWithUrl(url("/echo"), json::parse(R"({"b":"x y","a":1})"), nullptr, success(o), failure(o));
    wait(o);
    ASSERT_EQ(o->successes, 1);
    EXPECT_EQ(o->object.at("method"), "POST");
    EXPECT_EQ(o->object.at("query"), "");
    // Keys are in order, the number 1 is written as text and the space is %20 rather than a plus
    // sign.
    EXPECT_EQ(o->object.at("body"), "a=1&b=x%20y");
    EXPECT_EQ(echoedHeader(o->object, "Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(QVTNetServiceTest, MultipartPostsSendFieldsAndTheirFilePart) {
    testing::TempDir dir;
    testing::writeFile(dir.path() / "crash.log", "crash report");
    const auto parameters = json::parse(R"({"token":"t","lesson":7})");
    struct Case {
        const char* name;
        std::function<void(const std::shared_ptr<Outcome>&)> call;
        std::optional<std::string> partName;
        std::string data;
    };
    // The arguments choose the form of the post: no file, a file with a file name, or a file with
    // a file name and a part name. Without a part name the part is called "dump".
    const std::vector<Case> cases = {
        {"fields only", [&](auto o) { service()->postWithUrl(url("/echo"), parameters, std::nullopt, nullptr, success(o), failure(o)); },
         std::nullopt, ""},
        {"file part is named dump whatever the file is called",
         [&](auto o) { service()->postWithUrl(url("/echo"), parameters, dir.path() / "crash.log", "ios-crash.txt", nullptr, success(o), failure(o)); },
         "dump", "crash report"},
        {"named file part",
         [&](auto o) { service()->postWithUrl(url("/echo"), parameters, dir.path() / "crash.log", "a.jpg", "image", nullptr, success(o), failure(o)); },
         "image", "crash report"},
        {"unreadable file gives an empty part",
         [&](auto o) { service()->postWithUrl(url("/echo"), parameters, dir.path() / "absent.log", "absent.log", nullptr, success(o), failure(o)); },
         "dump", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = outcome();
        c.call(o);
        wait(o);
        ASSERT_EQ(o->successes, 1) << o->error->localizedDescription();
        const auto& parts = o->object.at("parts").as_array();
        // Two fields make two parts and a file adds a third, placed last. The fields come in key
        // order, so "lesson" is before "token" although it was written after it.
        ASSERT_EQ(parts.size(), c.partName ? 3u : 2u);
        EXPECT_EQ(parts[0].at("name"), "lesson");
        EXPECT_EQ(parts[0].at("data"), "7");
        EXPECT_EQ(parts[1].at("name"), "token");
        if (!c.partName) continue;
        EXPECT_EQ(parts[2].at("name").as_string(), *c.partName);
        EXPECT_EQ(parts[2].at("content_type"), "application/octet-stream");
        // For the absent file this is empty, yet the post succeeds and the part is still there, so
        // the server gets the fields in any case.
        EXPECT_EQ(parts[2].at("data").as_string(), c.data);
        EXPECT_FALSE(parts[2].at("filename").is_null());
    }
}

TEST_F(QVTNetServiceTest, UploadSendsTheFileAsTheBodyAndDecodesTheAnswer) {
    testing::TempDir dir;
    testing::writeFile(dir.path() / "up.bin", "payload bytes");
    auto o = outcome();
    service()->uploadWithUrl(url("/echo"), dir.path() / "up.bin", json::parse(R"({"k":"v"})"), nullptr, responseSuccess(o),
                             failure(o));
    wait(o);
    ASSERT_EQ(o->successes, 1);
    EXPECT_EQ(o->response->statusCode, 200);
    EXPECT_EQ(o->object.at("body"), "payload bytes");
    // The content type is that of a form although the body is the file's bytes; the file's name
    // has no part in choosing it.
    EXPECT_EQ(echoedHeader(o->object, "Content-Type"), "application/x-www-form-urlencoded");

    // Unlike the multipart post, an upload whose file cannot be found fails instead of sending an
    // empty body.
    auto missing = outcome();
    service()->uploadWithUrl(url("/echo"), dir.path() / "absent.bin", nullptr, nullptr, responseSuccess(missing),
                             failure(missing));
    wait(missing);
    EXPECT_EQ(missing->successes, 0);
    ASSERT_TRUE(missing->error);
    EXPECT_EQ(missing->error->code(), URLErrorFileDoesNotExist);
}

TEST_F(QVTNetServiceTest, PreparedRequestGoesOutAsPreparedPlusHost) {
    URLRequest request(url("/echo?trace_id=1"));
    request.HTTPMethod = "POST";
    request.setValue("application/json", "Content-Type");
    request.setValue("Bearer token", "Authorization");
    request.HTTPBody = R"({"lessonId":12})";
    auto o = outcome();
    // No parameters are passed beside the request, so its method, query, header fields and body
    // have to arrive just as they were set above.
    service()->dataTaskWithRequest(request, nullptr, nullptr, responseSuccess(o), failure(o));
    wait(o);
    ASSERT_EQ(o->successes, 1);
    EXPECT_EQ(o->object.at("body"), R"({"lessonId":12})");
    EXPECT_EQ(o->object.at("query"), "trace_id=1");
    EXPECT_EQ(echoedHeader(o->object, "Authorization"), "Bearer token");
    EXPECT_EQ(echoedHeader(o->object, "host"), "127.0.0.1");
}

TEST_F(QVTNetServiceTest, AnswersAreDecodedByStatusAndContentType) {
    struct Case {
        int status;
        std::string contentType;
        std::string body;
        std::optional<std::string> decoded;  // JSON text of the success object; none: failure
        std::string domain;
        std::int64_t code;
    };
    const std::string response = kQVTURLResponseSerializationErrorDomain;
    // The order of the checks can be read from the cases. A bad status fails even with valid JSON
    // or an empty body, as 404 and 302 show. Then an empty or blank body gives null: the empty one
    // does so even as text/html. Next the content type must be a JSON one, where a charset after
    // it does no harm. Only then is the body parsed, and broken JSON gives an error code of its
    // own.
    const std::vector<Case> cases = {
        {200, "application/json", R"({"a":1})", R"({"a":1})", "", 0},
        {201, "text/json", "[1,2]", "[1,2]", "", 0},
        {200, "text/javascript", R"("text")", R"("text")", "", 0},
        {200, "application/json; charset=utf-8", R"({"名":"值"})", R"({"名":"值"})", "", 0},
        {200, "application/json", "", "null", "", 0},
        {200, "application/json", " ", "null", "", 0},
        {204, "", "", "null", "", 0},
        {200, "text/html", "", "null", "", 0},
        {200, "text/html", "<html></html>", std::nullopt, response, URLErrorCannotDecodeContentData},
        {200, "", R"({"a":1})", std::nullopt, response, URLErrorCannotDecodeContentData},
        {200, "application/json", "not json", std::nullopt, response, URLErrorCannotParseResponse},
        {200, "application/json", R"({"a":)", std::nullopt, response, URLErrorCannotParseResponse},
        {404, "application/json", R"({"error":"gone"})", std::nullopt, response, URLErrorBadServerResponse},
        {500, "text/html", "oops", std::nullopt, response, URLErrorBadServerResponse},
        {302, "text/plain", "", std::nullopt, response, URLErrorBadServerResponse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.contentType + " " + c.body);
        // The server answers with the status, content type and body asked for in the parameters,
        // so each row describes its own answer.
        auto o = get("/status", json::object{{"code", c.status}, {"ct", c.contentType}, {"body", c.body}});
        ASSERT_EQ(o->calls(), 1);
        EXPECT_TRUE(o->onMain);
        if (c.decoded) {
            ASSERT_EQ(o->successes, 1) << o->error->localizedDescription();
            EXPECT_EQ(o->object, json::parse(*c.decoded));
        } else {
            ASSERT_EQ(o->failures, 1);
            EXPECT_EQ(o->error->domain(), c.domain);
            EXPECT_EQ(o->error->code(), c.code) << o->error->localizedDescription();
            // The status and the raw body are kept in the error for all three kinds of failure, so
            // a caller can still read the server's message, such as the one sent with the 404.
            EXPECT_EQ(o->error->userInfo().at(kQVTErrorStatusCodeKey), c.status);
            EXPECT_EQ(o->error->userInfo().at(kQVTErrorResponseBodyKey).as_string(), c.body);
        }
    }
}

TEST_F(QVTNetServiceTest, DownloadsAreStoredUnderASafeNameInsideDocuments) {
    struct Case {
        std::string path;                       // the download address, under the server
        std::optional<std::string> disposition; // Content-Disposition the server sends
        std::optional<std::string> stored;      // file name in documents; none: refused
    };
    // Only the last part of the name counts, and it is taken after percent-decoding:
    // "..%2F..%2Fescape2.txt" becomes "../../escape2.txt" and is stored as "escape2.txt". A
    // download is refused when that part is empty, as in "dir/", is "..", or holds a control
    // character such as a tab or a zero byte. Without a disposition the name comes from the
    // address, under the same rules.
    const std::vector<Case> cases = {
        {"/file/critical.gif", std::nullopt, "critical.gif"},
        {"/file/x.bin", R"(attachment; filename="report.pdf")", "report.pdf"},
        {"/file/x.bin", "attachment; filename*=UTF-8''%E4%B8%AD%E6%96%87.txt", "中文.txt"},
        {"/file/x.bin", R"(attachment; filename="../../escape.txt")", "escape.txt"},
        {"/file/x.bin", "attachment; filename*=UTF-8''..%2F..%2Fescape2.txt", "escape2.txt"},
        {"/file/x.bin", R"(attachment; filename="/etc/passwd")", "passwd"},
        {"/file/x.bin", R"(attachment; filename="..")", std::nullopt},
        {"/file/x.bin", "attachment; filename*=UTF-8''%2E%2E", std::nullopt},
        {"/file/x.bin", "attachment; filename=\"a\tb.txt\"", std::nullopt},
        {"/file/x.bin", "attachment; filename*=UTF-8''a%00b.txt", std::nullopt},
        {"/file/x.bin", R"(attachment; filename="dir/")", std::nullopt},
        {"/file/%2E%2E", std::nullopt, std::nullopt},
    };
    const fs::path documents = AppFolders::documents();
    const fs::path root = documents.parent_path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.disposition.value_or("(no disposition)"));
        // The server sends 64 bytes of a known pattern, which the stored file is compared with,
        // and uses "cd" as its Content-Disposition.
        json::object parameters{{"size", 64}};
        if (c.disposition) parameters["cd"] = *c.disposition;
        auto o = outcome();
        service()->downloadWithUrl(url(c.path), parameters, nullptr, downloadSuccess(o), failure(o));
        wait(o);
        ASSERT_EQ(o->calls(), 1);
        if (c.stored) {
            ASSERT_EQ(o->successes, 1) << o->error->localizedDescription();
            EXPECT_EQ(o->file, documents / *c.stored);
            EXPECT_EQ(testing::readFile(documents / *c.stored), testing::filePayload(64));
        } else {
            ASSERT_EQ(o->failures, 1);
            // The server did answer these requests; it is the storing that fails, so the code is
            // about the file and not about the response.
            EXPECT_EQ(o->error->code(), URLErrorCannotCreateFile);
        }
        EXPECT_FALSE(fs::exists(root / "escape.txt"));
        EXPECT_FALSE(fs::exists(root / "escape2.txt"));
    }
    // Only the stored names are there; refused downloads leave nothing behind.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(documents)) names.insert(entry.path().filename().string());
    // Nine of the twelve rows could write a name with no check at all, so the exact set shows that
    // six were stored and nothing else was.
    EXPECT_EQ(names, (std::set<std::string>{"critical.gif", "report.pdf", "中文.txt", "escape.txt", "escape2.txt", "passwd"}));
    // A refused download must also remove the temporary file it had been received into.
    EXPECT_TRUE(fs::is_empty(URLSession::downloadsInProgressFolder()));
}

TEST_F(QVTNetServiceTest, DownloadReplacesAFileOfTheSameNameAndSendsItsQuery) {
    AppFolders::ensure(AppFolders::documents());
    // Longer than the 10 bytes about to arrive, so if the old file were overwritten without being
    // cut, its tail would remain.
    testing::writeFile(AppFolders::documents() / "critical.gif", "older beacon answer");
    auto o = outcome();
    service()->downloadWithUrl(url("/file/critical.gif"), json::parse(R"({"size":10,"name":"a b"})"), nullptr,
                               downloadSuccess(o), failure(o));
    wait(o);
    ASSERT_EQ(o->successes, 1) << o->error->localizedDescription();
    EXPECT_EQ(testing::readFile(AppFolders::documents() / "critical.gif"), testing::filePayload(10));
    // The response tells the address that was really requested, with the parameters in key order:
    // "name" before "size".
    EXPECT_EQ(o->response->URL, url("/file/critical.gif?name=a%20b&size=10"));

    // The status is checked for downloads as well, so the body of an error answer does not count
    // as a file.
    auto failed = outcome();
    service()->downloadWithUrl(url("/status"), json::parse(R"({"code":503})"), nullptr, downloadSuccess(failed),
                               failure(failed));
    wait(failed);
    ASSERT_EQ(failed->failures, 1);
    EXPECT_EQ(failed->error->code(), URLErrorBadServerResponse);
}

TEST_F(QVTNetServiceTest, RequestsThatCannotBeBuiltFailOnTheMainQueue) {
    // An empty text, a text without a scheme, a space in the path and an unclosed IPv6 bracket.
    for (const std::string bad : {"", "no scheme here", "https://h.example/a b", "https://[::1/x"}) {
        SCOPED_TRACE(bad);
        std::vector<std::shared_ptr<Outcome>> outcomes;
        for (int i = 0; i < 4; ++i) outcomes.push_back(outcome());
        // No task comes back, yet the failure block is still called, later and from the main
        // queue. Callers must therefore be ready for a null task and need no error path of their
        // own.
        EXPECT_EQ(service()->getWithUrl(bad, nullptr, std::nullopt, nullptr, success(outcomes[0]), failure(outcomes[0])), nullptr);
        EXPECT_EQ(service()->postWithUrl(bad, nullptr, nullptr, success(outcomes[1]), failure(outcomes[1])), nullptr);
        EXPECT_EQ(service()->downloadWithUrl(bad, nullptr, nullptr, downloadSuccess(outcomes[2]), failure(outcomes[2])), nullptr);
        service()->dataTaskWithRequest(URLRequest(bad), nullptr, nullptr, responseSuccess(outcomes[3]), failure(outcomes[3]));
        for (auto& o : outcomes) {
            wait(o);
            EXPECT_EQ(o->successes, 0);
            // Checks for one failure only, so an address that cannot be used is not reported
            // twice.
            ASSERT_EQ(o->failures, 1);
            EXPECT_TRUE(o->onMain);
        }
        EXPECT_EQ(outcomes[0]->error->domain(), kQVTURLRequestSerializationErrorDomain);
        EXPECT_EQ(outcomes[2]->error->domain(), kQVTURLRequestSerializationErrorDomain);
    }
    // Missing blocks are simply skipped.
    service()->getWithUrl("", nullptr, std::nullopt, nullptr, nullptr, nullptr);
    service()->getWithUrl(url("/echo"), nullptr, std::nullopt, nullptr, nullptr, nullptr);
    // Runs the failure that was queued for the empty address, where calling a missing block would
    // show.
    MainQueue::shared()->poll();
}

TEST_F(QVTNetServiceTest, CallsFromOtherThreadsAnswerOnTheMainQueue) {
    std::vector<std::shared_ptr<Outcome>> outcomes;
    // All outcomes are made before the first thread starts, so the threads only read the vector
    // and it never grows under them.
    for (int i = 0; i < 8; ++i) outcomes.push_back(outcome());
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            service()->getWithUrl(url("/echo"), json::object{{"n", i}},
                                  QVTNetService::HeaderFields{{"X-Caller", std::to_string(i)}}, nullptr,
                                  success(outcomes[i]), failure(outcomes[i]));
        });
    // The threads only start the requests. The outcomes are written from the main queue, which
    // this thread runs afterwards, so they need no lock.
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) {
        auto& o = outcomes[i];
        wait(o);
        ASSERT_EQ(o->successes, 1);
        EXPECT_TRUE(o->onMain);
        // Each request carries its own caller's header and nobody else's.
        EXPECT_EQ(o->object.at("query").as_string(), "n=" + std::to_string(i));
        EXPECT_EQ(echoedHeader(o->object, "X-Caller"), std::to_string(i));
    }
}

// The server does not answer this address in time, so the cancelling is what ends the request. It
// counts as a failure with its own code, and the success block stays silent.
TEST_F(QVTNetServiceTest, CancellingATaskReachesTheFailureBlock) {
    auto o = outcome();
    auto task = service()->getWithUrl(url("/hang"), nullptr, std::nullopt, nullptr, success(o), failure(o));
    ASSERT_TRUE(task);
    task->cancel();
    wait(o);
    EXPECT_EQ(o->successes, 0);
    ASSERT_EQ(o->failures, 1);
    EXPECT_EQ(o->error->code(), URLErrorCancelled);
}

TEST_F(QVTNetServiceTest, FailuresAreLoggedWithoutCredentials) {
    // Nothing listens on this port, so the connection fails and the failure is logged.
    const std::string address = "https://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/service/ini/user";
    auto o = outcome();
    // The same marker stands in two parameters and in a header field, so one search finds a leak
    // from any of them.
    service()->getWithUrl(address, json::parse(R"({"token":"tok-SECRET-1","sign":"sig-SECRET-2"})"),
                          QVTNetService::HeaderFields{{"Authorization", "Bearer hdr-SECRET-3"}}, nullptr, success(o),
                          failure(o));
    wait(o);
    ASSERT_EQ(o->failures, 1);
    // The error reaches the caller and may be logged there, so its details must be free of the
    // marker too.
    EXPECT_EQ(json::serialize(o->error->userInfo()).find("SECRET"), std::string::npos);
    const std::string log = testing::coreLogText();
    // Shows that the failure was logged at all, with its path. Otherwise an empty log would pass
    // the search below.
    EXPECT_NE(log.find("/service/ini/user failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
}

TEST(QVTHttpDNSTest, AddressesPassUnchanged) {
    const std::string address = "https://api.example.com/service/ini/user?a=1";
    // The address comes back unchanged although `isOpenHttpDns` is true: no IP is known for the
    // host, so there is nothing to put in its place.
    EXPECT_EQ(QVTHttpDNS::getIpUrlWithOriginUrl(address), address);
    EXPECT_EQ(QVTNetService::getIpUrlWithOriginUrl(address), address);
    auto dns = QVTHttpDNS::sharedInstance();
    EXPECT_EQ(dns, QVTHttpDNS::sharedInstance());
    EXPECT_TRUE(dns->isOpenHttpDns());
    EXPECT_EQ(dns->getIpWithHost("api.example.com"), std::nullopt);
    EXPECT_TRUE(dns->ipSet().empty());
    EXPECT_FALSE(dns->iscontainsIP("10.0.0.1"));
    dns->setIpSet({"10.0.0.1"});
    EXPECT_TRUE(dns->iscontainsIP("10.0.0.1"));
    // The object is shared by the whole process, so the set is emptied again for whoever uses it
    // next.
    dns->setIpSet({});
}

// A system that never says anything, so only the host's reports move these monitors.
struct SilentNetlinkSource : NetlinkSource {
    // The callbacks are dropped, so neither a datagram nor a failure can ever reach the watch.
    void start(Datagram, Failure) override {}
    void requestDump(NetlinkDump) override {}
    void stop() override {}
};

class ReachabilityTest : public testing::ClockTest {
protected:
    void SetUp() override {
        NetworkReachability::watchSystem(std::make_shared<SilentNetlinkSource>());
        // Whatever the machine's network said before, the shared service starts from "none".
        NetworkReachability::report(NetworkReachabilityStatusUnknown);
        MainQueue::shared()->poll();
        NetworkReachability::reset();
    }
    void TearDown() override { NetworkReachability::stopWatchingSystem(); }
};

TEST_F(ReachabilityTest, MonitorIsUnknownUntilTheFirstReport) {
    auto monitor = NetworkReachabilityManager::manager();
    std::vector<std::int64_t> seen;
    monitor->setReachabilityStatusChangeBlock([&](std::int64_t s) {
        EXPECT_TRUE(isMainThread());
        seen.push_back(s);
    });
    monitor->startMonitoring();
    // Runs whatever the start may have queued, so the empty list below means that nothing was said
    // and not that it was still to come.
    MainQueue::shared()->poll();
    EXPECT_EQ(monitor->networkReachabilityStatus(), NetworkReachabilityStatusUnknown);
    EXPECT_FALSE(monitor->isReachable());
    EXPECT_TRUE(seen.empty());

    // Reported from another thread on purpose, while the block checks that it is called on the
    // main one.
    std::thread([] { NetworkReachability::report(NetworkReachabilityStatusReachableViaWiFi); }).join();
    ASSERT_TRUE(runUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector<std::int64_t>{2});
    EXPECT_TRUE(monitor->isReachable());

    // A monitor started after a report hears it as its first change, after the start.
    auto late = NetworkReachabilityManager::manager();
    std::vector<std::int64_t> lateSeen;
    late->setReachabilityStatusChangeBlock([&](std::int64_t s) { lateSeen.push_back(s); });
    late->startMonitoring();
    // The earlier report is known already, but it is delivered through the main queue, so right
    // after the start the monitor is still unknown.
    EXPECT_EQ(late->networkReachabilityStatus(), NetworkReachabilityStatusUnknown);
    ASSERT_TRUE(runUntil([&] { return !lateSeen.empty(); }));
    EXPECT_EQ(late->networkReachabilityStatus(), 2);

    monitor->stopMonitoring();
    NetworkReachability::report(NetworkReachabilityStatusNotReachable);
    // The second monitor serves as the signal that the report has been delivered. Only then does
    // the unchanged list of the stopped one prove anything.
    ASSERT_TRUE(runUntil([&] { return lateSeen.size() == 2; }));
    EXPECT_EQ(seen, std::vector<std::int64_t>{2});
}

TEST_F(ReachabilityTest, ServiceMapsTheMonitorsStatusAndPublishesChanges) {
    auto service = QVTNetService::sharedInstance();
    std::vector<std::int64_t> published;
    // The block refers to a local vector while the service lives on after the test, so the
    // subscription has to be disposed of before the test ends.
    Disposable subscription = service->reachabilityStatusProperty().changes().subscribeNext(
        [&](const PropertyChange<std::int64_t>& c) { published.push_back(c.newValue); });
    struct Step {
        std::int64_t reported;
        std::int64_t status;
    };
    // Unknown after a report counts as no network; values the monitor does not know change nothing.
    const Step steps[] = {{2, 2}, {1, 1}, {-1, 0}, {2, 2}, {0, 0}, {7, 0}, {1, 1}};
    std::size_t expectedChanges = 0;
    for (const auto& step : steps) {
        // The 7 is outside the known range and must publish nothing. The other six steps each
        // change the status, as -1 maps to 0 after a 1, so each adds one entry.
        if (step.reported >= -1 && step.reported <= 2) ++expectedChanges;
        NetworkReachability::report(step.reported);
        // For the 7 the condition holds from the start and this returns at once. The poll after it
        // gives an unwanted change the chance to appear.
        runUntil([&] { return published.size() == expectedChanges; });
        MainQueue::shared()->poll();
        EXPECT_EQ(service->reachabilityStatus(), step.status) << "after reporting " << step.reported;
        EXPECT_EQ(service->reachabilityStatusProperty().get(), step.status);
    }
    EXPECT_EQ(published, (std::vector<std::int64_t>{2, 1, 0, 2, 0, 1}));
    subscription.dispose();
}

TEST(ReachabilityStartTest, ServiceStartsUnknownUntilItsMonitorReports) {
    // This style runs the test program anew for the child instead of only forking it, so the child
    // does not inherit a service made by earlier tests. The child exits with 0 only if the status
    // was -1 at first and became 0 after the report.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process, so the service is made here, before any report.
    EXPECT_EXIT(
        {
            NetworkReachability::reset();
            auto service = QVTNetService::sharedInstance();
            const bool unknown = service->reachabilityStatus() == -1;
            NetworkReachability::report(NetworkReachabilityStatusUnknown);
            MainQueue::shared()->runUntil([&] { return service->reachabilityStatus() == 0; }, std::chrono::seconds(60));
            std::_Exit(unknown && service->reachabilityStatus() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qvt
