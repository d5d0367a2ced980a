// The UI's own requests against a real loopback server: where the exercise request goes, that no
// credential reaches an address, where downloads land, that beacons store nothing, and which report
// base addresses are taken.

#include "LiveUI/Context/Network/QVTNetworkService.h"

#include "Base/HTTP/QVTHTTPService.h"
#include "Base/HTTP/QVTNetService.h"
#include "LiveUI/Context/Network/ShellNetworkTestServer.h"
#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace qvt {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Exercises the UI network service over a loopback HTTP server, and the report address rules over
// a recording HTTP service. The fixture sends the main and staging hosts to different path
// prefixes on that server, so a received path tells which host was chosen. Requests over the
// server finish later, so the tests wait with runUntil until a callback has left its mark, and
// then read the server's request record or the download folder. File helpers and a query decoder
// let them compare what was stored and received rather than how it was encoded.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder that does not exist counts as empty, so "nothing stored" holds whether or not the
// service created it.
std::size_t filesIn(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The decoded query of a request target, as a server reads it.
std::map<std::string, std::string> decodedQuery(const std::string& target) {
    // A target that does not parse gives an empty map, which then fails against the expected
    // entries. The map also makes the order of parameters irrelevant; for a repeated key the last
    // value stays.
    std::map<std::string, std::string> out;
    auto parsed = boost::urls::parse_origin_form(target);
    if (!parsed) return out;
    for (const auto& p : parsed->params()) out[std::string(p.key)] = std::string(p.value);
    return out;
}

class UINetworkServiceTest : public testing::ClockTest {
protected:
    UINetworkServiceTest() {
        // The main API host's default leads to "/main" on the loopback server, the staging host's to
        // "/staging": which table entry an environment uses shows in the path the server sees.
        endpoints_.host = [this](const QVTSettingTable& table, std::uint64_t env) {
            // The table's default for the environment serves as the key, so the service's own
            // choice of table and entry is what gets tested.
            const auto value = table.defaultValue(env);
            if (value == "https://api.qvtlive.example") return server_.url("/main");
            if (value == "https://test-api.qvtlive.example") return server_.url("/staging");
            // Any other default leads to a name under .invalid, which is reserved and does not
            // resolve, so a wrong entry fails instead of reaching a real host.
            return std::string("http://unexpected.invalid");
        };
        endpoints_.setting = [](const QVTSettingText& text) { return text.value(); };
        // Built last, when both endpoint functions are in place. The shared net service does the
        // sending, so these requests really reach the loopback server.
        service_ = std::make_unique<QVTNetworkService>(QVTNetService::sharedInstance(), endpoints_, downloads());
    }

    // Two levels below the temporary root, so a stored name of "../../evil.sh" would land exactly
    // in that root, where the download test looks for it.
    fs::path downloads() const { return temp_.path() / "Caches" / "QVTLiveUIDownloads"; }

    // done is set by either callback, so a wait ends on success and on failure alike.
    struct Outcome {
        bool done = false;
        std::optional<json::object> reply;
        std::optional<QVTError> error;
    };
    // Turns the callback-style request into a returned value: it sends, waits for one of the two
    // callbacks and hands back what arrived. If neither comes in time, the expectation fails and
    // both reply and error are empty.
    Outcome homework(const json::value& parameters) {
        Outcome out;
        service_->homeworkDetailWithAnswerWithParameters(
            parameters,
            [&](const json::object& reply) {
                out.reply = reply;
                out.done = true;
            },
            [&](const QVTError& e) {
                out.error = e;
                out.done = true;
            });
        // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(runUntil([&] { return out.done; }));
        return out;
    }

    // Members are destroyed in reverse order, so the service goes first, while the server and the
    // folder it works with still exist. The host function captures the fixture to reach server_.
    testing::ShellNetworkTestServer server_;
    testing::TempDir temp_;
    QVTLiveEndpoints endpoints_;
    std::unique_ptr<QVTNetworkService> service_;
};

const char* kHomeworkPath = "/pc/student/custom_homework/detailWithAnswer";

TEST_F(UINetworkServiceTest, ExerciseRequestGoesToTheMainOrStagingHostByEnvironment) {
    // Both hosts answer the same path with a different body, so the reply itself names the host
    // that was asked.
    server_.setAnswer(std::string("/main") + kHomeworkPath, {200, "application/json", R"({"host":"main"})", {}});
    server_.setAnswer(std::string("/staging") + kHomeworkPath, {200, "application/json", R"({"host":"staging"})", {}});
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "main"}, {1, "staging"}, {2, "staging"}, {3, "main"},
        {9, "main"},  // outside the table: development, as every UI table
    };
    for (const auto& [env, host] : cases) {
        SCOPED_TRACE(env);
        // The same service is used for all cases, so a new environment must take effect with the
        // very next request.
        service_->setEnvType(env);
        const auto out = homework(json::object{{"type", "6"}});
        ASSERT_TRUE(out.reply) << (out.error ? out.error->localizedDescription() : "");
        EXPECT_EQ(out.reply->at("host"), host);
        EXPECT_EQ(server_.requests().back().method, "GET");
    }
}

TEST_F(UINetworkServiceTest, TheTokenTravelsInTheHeaderAndEveryValueArrivesIntact) {
    server_.setAnswer(std::string("/main") + kHomeworkPath,
                      {200, "application/json", R"({"code":0,"data":{"answers":[1,2]}})", {}});
    // The values hold characters that have a meaning in an address, such as &, =, +, ? and #. The
    // literal "%20" would turn into a space if it were left unescaped or decoded twice. The number
    // must arrive as the text "42", and the empty value must still be sent with its key.
    const json::object parameters{{"org_class_id", "c 1"},      {"assignment_id", "a&b=c"},
                                  {"student_id", 42},            {"lesson_id", "五+x/y?z#w%20"},
                                  {"org_lesson_id", ""},         {"type", "6"},
                                  {"token", "t0k=n&x+y"}};
    const auto out = homework(parameters);
    ASSERT_TRUE(out.reply);
    EXPECT_EQ(out.reply->at("data").at("answers").as_array().size(), 2u);

    const auto request = server_.requests().back();
    EXPECT_EQ(request.target.find("token"), std::string::npos) << request.target;
    // Searches for the start of the token, because its = and & could appear escaped in an address
    // and the full text would then not match.
    EXPECT_EQ(request.target.find("t0k"), std::string::npos) << request.target;
    EXPECT_EQ(request.headers.at("authorization"), "Bearer t0k=n&x+y");
    const std::map<std::string, std::string> expected{{"org_class_id", "c 1"}, {"assignment_id", "a&b=c"},
                                                      {"student_id", "42"},    {"lesson_id", "五+x/y?z#w%20"},
                                                      {"org_lesson_id", ""},   {"type", "6"}};
    // The whole map is compared, so a lost or additional parameter fails as well as a changed
    // value.
    EXPECT_EQ(decodedQuery(request.target), expected) << request.target;
}

TEST_F(UINetworkServiceTest, ExerciseFailuresReachTheFailureBlock) {
    using Answer = testing::ShellNetworkTestServer::Answer;
    struct Case {
        const char* name;
        Answer answer;
        const char* domain;
    };
    // A bad status, a body that is not JSON and JSON of the wrong kind end in the same error
    // domain. The last one matters because the success block takes an object, and "[1,2]" parses
    // without being one.
    const Case cases[] = {
        {"server error", {500, "application/json", R"({"code":1})", {}}, kQVTURLResponseSerializationErrorDomain},
        {"not JSON", {200, "text/html", "<html></html>", {}}, kQVTURLResponseSerializationErrorDomain},
        {"JSON but no object", {200, "application/json", "[1,2]", {}}, kQVTURLResponseSerializationErrorDomain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No environment is set in this test, and the service then asks the main host. Each case
        // replaces the answer for the same path.
        server_.setAnswer(std::string("/main") + kHomeworkPath, c.answer);
        const auto out = homework(json::object{{"type", "6"}});
        EXPECT_FALSE(out.reply);
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->domain(), c.domain);
    }
}

TEST(UINetworkServiceNaming, StoredNamesArePlainBaseNamesWithAUniqueSuffix) {
    // The expected shape is written as stem(extension), with the random suffix going between them:
    // "evil(.sh)" stands for evil-, sixteen hex digits, then .sh. A backslash separates folders
    // too, leading dots go, and the two Chinese characters become six underscores, one for each
    // UTF-8 byte. An extension that is too long stays in the stem, a long stem is cut to 80
    // characters, and a name of 304 characters gives way to "download".
    const std::pair<std::string, std::string> cases[] = {
        {"../../evil.sh", "evil(.sh)"},
        {"x\\..\\y.exe", "y(.exe)"},
        {".bashrc", "bashrc()"},
        {"..", "download()"},
        {"", "download()"},
        {"a b;rm -rf.txt", "a_b_rm_-rf(.txt)"},
        {"报告.pdf", "______(.pdf)"},
        {"archive.tar.gz", "archive.tar(.gz)"},
        {"name.averyveryverylongextension", "name.averyveryverylongextension()"},
        {std::string(200, 'a') + ".mp4", std::string(80, 'a') + "(.mp4)"},
        {std::string(300, 'a') + ".mp4", "download()"},
    };
    for (const auto& [suggested, shape] : cases) {
        SCOPED_TRACE(suggested);
        const auto name = QVTNetworkService::downloadFileNameForSuggestedName(suggested);
        // Splits the shape at the bracket. For "evil(.sh)" open is 4 and the size is 9, so the
        // extension is the three characters from position 5.
        const auto open = shape.find('(');
        const std::string stem = shape.substr(0, open), ext = shape.substr(open + 1, shape.size() - open - 2);
        // Dots are escaped so that they match a dot alone; the other characters used in the table
        // have no special meaning in this pattern.
        EXPECT_TRUE(std::regex_match(name, std::regex(std::regex_replace(stem, std::regex(R"([.])"), R"(\.)") +
                                                      "-[0-9a-f]{16}" +
                                                      std::regex_replace(ext, std::regex(R"([.])"), R"(\.)"))))
            << name;
        // Taking the last path component changes nothing, so the name cannot lead into another
        // folder.
        EXPECT_EQ(fs::path(name).filename().string(), name);
    }
    EXPECT_NE(QVTNetworkService::downloadFileNameForSuggestedName("a.txt"),
              QVTNetworkService::downloadFileNameForSuggestedName("a.txt"));
}

TEST_F(UINetworkServiceTest, ADownloadLandsInTheCacheFolderNeverWhereTheServerPoints) {
    // The server proposes a name that climbs two folders up.
    server_.setAnswer("/files/sheet",
                      {200, "application/octet-stream", "payload bytes",
                       {{"Content-Disposition", R"(attachment; filename="../../evil.sh")"}}});
    std::vector<fs::path> stored;
    // The same file is fetched twice to show that the second download gets a name of its own.
    for (int i = 0; i < 2; ++i) {
        std::optional<fs::path> file;
        std::optional<QVTError> error;
        service_->downloadWithUrl(
            server_.url("/files/sheet"), json::object{{"v", "1"}, {"token", "abc"}}, nullptr,
            [&](const HTTPURLResponse& response, const fs::path& path) {
                EXPECT_EQ(response.statusCode, 200);
                file = path;
            },
            [&](const QVTError& e) { error = e; });
        // Ends on either callback, so when file is still empty on the next line, error is set and
        // can be read for the message.
        ASSERT_TRUE(runUntil([&] { return file || error; }));
        ASSERT_TRUE(file) << error->localizedDescription();
        stored.push_back(*file);
    }
    for (const auto& file : stored) {
        EXPECT_EQ(file.parent_path(), downloads());
        EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex("evil-[0-9a-f]{16}\\.sh")))
            << file;
        EXPECT_EQ(readAll(file), "payload bytes");
    }
    EXPECT_NE(stored[0], stored[1]);  // the second did not replace the first
    // Looks for the plain name in the download folder and at the place the climbing path would
    // have reached.
    EXPECT_FALSE(fs::exists(downloads() / "evil.sh"));
    EXPECT_FALSE(fs::exists(temp_.path() / "evil.sh"));

    const auto request = server_.requests().back();
    // The token has left the query and, as the next line shows, become the authorization header,
    // while v stays in the address.
    EXPECT_EQ(request.target, "/files/sheet?v=1");
    EXPECT_EQ(request.headers.at("authorization"), "Bearer abc");
}

TEST_F(UINetworkServiceTest, AFailedDownloadStoresNothing) {
    bool failedAtOnce = false;
    // A file address is refused before any task exists: the failure block runs inside the call and
    // the returned task is null, so there is no waiting here.
    auto task = service_->downloadWithUrl("file:///etc/passwd", json::value(), nullptr,
                                          [](const HTTPURLResponse&, const fs::path&) { FAIL(); },
                                          [&](const QVTError& e) {
                                              EXPECT_EQ(e.code(), URLErrorBadURL);
                                              failedAtOnce = true;
                                          });
    EXPECT_TRUE(failedAtOnce);
    EXPECT_EQ(task, nullptr);

    std::optional<QVTError> error;
    // No answer was set for this path; the download must end in an error, and whatever the server
    // sent back must not remain as a file.
    service_->downloadWithUrl(server_.url("/missing"), json::value(), nullptr,
                              [](const HTTPURLResponse&, const fs::path&) { FAIL(); },
                              [&](const QVTError& e) { error = e; });
    ASSERT_TRUE(runUntil([&] { return error.has_value(); }));
    EXPECT_EQ(filesIn(downloads()), 0u);
}

TEST_F(UINetworkServiceTest, ABeaconDropsItsAnswerAndCarriesNoCredential) {
    // The length is given because the text contains zero bytes, and without it the string would
    // end at the first one.
    server_.setAnswer("/r/critical.gif", {200, "image/gif", std::string("GIF89a\x01\x00\x01\x00", 10), {}});
    bool sent = false;
    std::optional<QVTError> error;
    // Unlike a download, a beacon does not move the token into a header: it is dropped, so the
    // server sees neither the parameter nor an authorization field.
    service_->beaconWithUrl(server_.url("/r/critical.gif"), json::object{{"event", "x y"}, {"token", "zzz"}},
                            [&] { sent = true; }, [&](const QVTError& e) { error = e; });
    ASSERT_TRUE(runUntil([&] { return sent || error; }));
    EXPECT_TRUE(sent) << error->localizedDescription();
    const auto request = server_.requests().back();
    EXPECT_EQ(decodedQuery(request.target), (std::map<std::string, std::string>{{"event", "x y"}}));
    EXPECT_EQ(request.headers.count("authorization"), 0u);
    EXPECT_EQ(filesIn(downloads()), 0u);
}

// Records what the service is asked to send; beacons succeed at once.
class RecordingUIHttpService : public QVTHTTPService {
public:
    // Apart from the beacon, the request methods here record the address and return no task
    // without calling a block, so a test must not wait for an answer from them.
    URLSessionTaskPtr getWithUrl(const std::string& url, const Parameters&, const std::optional<HeaderFields>&,
                                 ProgressBlock, SuccessBlock, FailureBlock) override {
        urls.push_back(url);
        return nullptr;
    }
    URLSessionTaskPtr postWithUrl(const std::string& url, const Parameters&, ProgressBlock, SuccessBlock,
                                  FailureBlock) override {
        urls.push_back(url);
        return nullptr;
    }
    URLSessionTaskPtr postWithUrl(const std::string& url, const Parameters&, const std::optional<HeaderFields>&,
                                  ProgressBlock, SuccessBlock, FailureBlock) override {
        urls.push_back(url);
        return nullptr;
    }
    URLSessionTaskPtr dataTaskWithRequest(URLRequest request, ProgressBlock, ProgressBlock, ResponseSuccessBlock,
                                          FailureBlock) override {
        urls.push_back(request.URL);
        return nullptr;
    }
    URLSessionTaskPtr beaconWithUrl(const std::string& url, const Parameters& parameters,
                                    std::function<void()> successBlock, FailureBlock) override {
        // The address must arrive complete, with the query already in it and no separate
        // parameters.
        EXPECT_TRUE(parameters.is_null());
        urls.push_back(url);
        // Success is reported before the call returns, which lets the report test check its flags
        // without waiting.
        if (successBlock) successBlock();
        return nullptr;
    }
    const Property<std::int64_t>& reachabilityStatusProperty() const override { return status; }

    std::vector<std::string> urls;
    Property<std::int64_t> status{2};
};

TEST_F(UINetworkServiceTest, OnlyAnHttpsReportBaseOnAnAllowedHostIsUsed) {
    auto http = std::make_shared<RecordingUIHttpService>();
    // Works on a copy, so the changed setting stays out of the fixture's own service.
    QVTLiveEndpoints endpoints = endpoints_;
    endpoints.setting = [](const QVTSettingText& text) {
        // The spaces around the list are deliberate: its first and last host must still match.
        return text.name() == "UIReportHosts" ? std::string(" report.allowed.test,other.allowed.test ")
                                              : text.value();
    };
    QVTNetworkService service(http, endpoints, downloads());
    struct Case {
        std::string base;
        std::string beacon;  // where the report goes; empty: refused
    };
    // A listed host matches whatever its letter case, and its port and path are kept; "/edu/" is
    // joined without a second slash, a bare host gets one. Refused are plain http, an unlisted
    // host, a listed name continued by another domain, user information, a query in the base, an
    // escaped dot in the host, a missing scheme and an empty text.
    const Case cases[] = {
        {"https://report.allowed.test", "https://report.allowed.test/critical.gif?a=1"},
        {"https://Other.Allowed.Test:8443/edu/", "https://Other.Allowed.Test:8443/edu/critical.gif?a=1"},
        {"http://report.allowed.test", ""},
        {"https://evil.test", ""},
        {"https://report.allowed.test.evil.test", ""},
        {"https://user:pw@report.allowed.test", ""},
        {"https://report.allowed.test/?next=https://evil.test", ""},
        {"https://report%2eallowed.test", ""},
        {"report.allowed.test", ""},
        {"", ""},
    };
    for (const auto& [base, beacon] : cases) {
        const bool allowed = !beacon.empty();
        SCOPED_TRACE(base);
        // A good address first, so a refused one must also stop reports going to the earlier one.
        ASSERT_TRUE(service.setReportBaseUrl("https://report.allowed.test"));
        EXPECT_EQ(service.setReportBaseUrl(base), allowed);
        // Empties the record so that it holds this case's report alone.
        http->urls.clear();
        bool sent = false;
        std::optional<QVTError> error;
        // The token is among the parameters, yet the expected address ends in "?a=1": it must not
        // travel with a report.
        service.reportWithEndpoint("critical.gif", json::object{{"a", "1"}, {"token", "t"}}, [&] { sent = true; },
                                   [&](const QVTError& e) { error = e; });
        EXPECT_EQ(sent, allowed);
        EXPECT_EQ(error.has_value(), !allowed);
        if (allowed) {
            EXPECT_EQ(http->urls, std::vector<std::string>{beacon});
        } else {
            // A refused base must lead to an error and no request at all, not to a report sent to
            // the earlier address.
            EXPECT_TRUE(http->urls.empty());
        }
    }
}

// A local service the deployment lists may take plain http, on this machine only.
TEST_F(UINetworkServiceTest, PlainHttpReportsOnlyToAListedLoopbackHost) {
    // Being listed and being on this machine are separate conditions, and plain http needs both:
    // the listed public host fails the second, while localhost and the loopback address in the
    // last check are not in the list given. Over https the listed loopback address is accepted as
    // well, and the port plays no part in the match.
    const std::vector<std::string> hosts{"127.0.0.1", "report.allowed.test"};
    EXPECT_TRUE(QVTNetworkService::isAllowedReportBase("http://127.0.0.1:8080", hosts));
    EXPECT_TRUE(QVTNetworkService::isAllowedReportBase("https://127.0.0.1:8443", hosts));
    EXPECT_FALSE(QVTNetworkService::isAllowedReportBase("http://report.allowed.test", hosts));
    EXPECT_FALSE(QVTNetworkService::isAllowedReportBase("http://localhost:8080", hosts));
    EXPECT_FALSE(QVTNetworkService::isAllowedReportBase("http://127.0.0.1:8080", {"report.allowed.test"}));
}

}  // namespace
}  // namespace qvt
