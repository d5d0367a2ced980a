// The record uploader and the object-storage manager against a loopback server: each request ends in
// exactly one callback, refusals included.

#include "Interact/InteractBase/InteractUploadManager/ZRQVTInteractUploadManager.h"
#include "Interact/InteractBase/ZRQVTInteractHosts.h"

#include "Base/Core/Settings.h"

#include "support/TestSupport.h"
#include "support/WebTestServer.h"
#include "support/LoopbackStoragePolicy.h"
#include "LiveCore/Component/Room/ClassroomService.h"
#include "Base/HTTP/URLSession.h"
#include "ObjectStorage/QVTObjectStorage.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace qvt {
namespace {

class InteractServicesTest : public testing::ClockTest {
protected:
    // Points the entry for environment 2 at the loopback server and the others at port 1, where
    // nothing is expected to answer. A test therefore picks a working or a failing host just by
    // calling setEnv.
    ZRQVTHostTable hosts() {
        ZRQVTHostTable t;
        t.fill("http://127.0.0.1:1");
        t[2] = server.url("");
        return t;
    }
    testing::WebTestServer server;
};

// A host's interaction settings come from the deployment: one setting for every environment, or one
// for a single environment, else the built-in entry.
TEST_F(InteractServicesTest, DeploymentSettingsGiveThePagesAndTheRecordService) {
    Settings::set("ClassInRedPackedInteractHost", "https://pages.test/classin.html?interactionName=redPacket");
    // The suffix "_2" limits this setting to environment 2, whereas the key above has no suffix
    // and must show up in every page entry.
    Settings::set("InteractUploadAPIHost_2", server.url(""));
    auto settings = ZRQVTInteractSettingsFromDeployment();
    // The keys are reset before the checks, so the values must already have been taken into the
    // settings object, and they do not stay set for later tests.
    Settings::reset("ClassInRedPackedInteractHost");
    Settings::reset("InteractUploadAPIHost_2");
    for (const auto& page : settings.classInRedPackedInteractHost)
        EXPECT_EQ(page, "https://pages.test/classin.html?interactionName=redPacket");
    EXPECT_EQ(settings.redPackedInteractH5Host[1], kZRQVTRedPackedInteractH5Host.defaultValue(1));
    ASSERT_TRUE(settings.uploadManager);
    settings.uploadManager->setEnv(2);
    EXPECT_EQ(settings.uploadManager->recordURL(), server.url("/api/interaction/record"));
    // Environment 0 has no setting of its own, so the record address is the built-in host plus the
    // same path.
    settings.uploadManager->setEnv(0);
    EXPECT_EQ(settings.uploadManager->recordURL(), std::string(kZRQVTInteractUploadAPIHost.defaultValue(0)) + "/api/interaction/record");
}

// "yes", a refusal "no" (the module's service error), a transport failure "failed".
std::string outcomeOf(const Result<void>& r) {
    if (r) return "yes";
    const auto& e = *r.error();
    // Both the domain and the code must match to count as a refusal; an error that differs in
    // either one is reported as "failed".
    return e.domain() == ZRQVTInteractionCodeErrorDomain && e.code() == ZRQVTInteractionServiceError ? "no" : "failed";
}

// Every case is served with HTTP status 200, so the outcome depends on the body alone. The number
// 200 and the text "200" both pass; another code, a top-level array and text that is not JSON all
// end as the service error, "no".
TEST_F(InteractServicesTest, RecordAnswersAreAcceptedOnlyForStatusCode200) {
    struct Case {
        std::string body;
        const char* outcome;
    } cases[] = {{R"({"status_code":200})", "yes"}, {R"({"status_code":"200"})", "yes"}, {R"({"status_code":500})", "no"},
                 {R"([200])", "no"}, {"not json", "no"}};
    ZRQVTInteractUploadManager uploader(hosts());
    uploader.setEnv(2);
    EXPECT_EQ(uploader.recordURL(), server.url("/api/interaction/record"));
    for (const auto& c : cases) {
        server.setPage("/api/interaction/record", {200, "application/json", c.body});
        // Outcomes go into a list, not a flag, so a second callback arriving before the comparison
        // makes the lists differ. The list is captured by reference, which is why the wait below
        // has to finish inside the same turn of the loop.
        std::vector<std::string> outcomes;
        uploader.uploadWithDict({{"interaction_id", 1}}, {{"Authorization", "tok"}, {"X-Other", "no"}},
                                [&](Result<void> r) { outcomes.push_back(outcomeOf(r)); });
        ASSERT_TRUE(runUntil([&] { return !outcomes.empty(); }));
        EXPECT_EQ(outcomes, (std::vector<std::string>{c.outcome})) << c.body;
        const auto headers = server.lastHeaders("/api/interaction/record");
        EXPECT_EQ(headers.at("authorization"), "tok");
        EXPECT_EQ(headers.at("content-type"), "application/json");
        // Of the two headers passed in, Authorization is sent on and X-Other is not. The server's
        // header map is looked up by lower-case names.
        EXPECT_EQ(headers.count("x-other"), 0u);
    }
    // Environment 0 resolves to port 1, so the request breaks before any answer exists. That has
    // to read as a transport failure, "failed", and not as the refusal "no".
    uploader.setEnv(0);  // nothing listens there
    std::vector<std::string> outcomes;
    uploader.uploadWithDict({}, {}, [&](Result<void> r) { outcomes.push_back(outcomeOf(r)); });
    ASSERT_TRUE(runUntil([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"failed"}));
}

// Stands in for the storage client: it notes each put as "bucket/key < file" and calls the
// completion before returning, so a test can look at the result without running the loop.
struct FakeStorage : ZRQVTObjectStorageClient {
    std::vector<std::string> puts;
    void putObject(const Credentials& c, const std::string& key, const std::string& file, Completion done) override {
        puts.push_back(c.bucket + "/" + key + " < " + file);
        done("https://" + c.bucket + ".storage.local/" + key);
    }
};

TEST_F(InteractServicesTest, CredentialsAndPutsAlwaysAnswer) {
    auto storage = std::make_shared<FakeStorage>();
    ZRQVTInteractOSSManager oss(hosts(), "appkey0123456789abcdefg", storage);
    oss.setEnv(2);
    struct Case {
        std::string body;
        // The first body holds just one of the credential keys and is still accepted, so the fetch
        // goes by "status" and does not check that the set is complete. The incomplete set is
        // turned down later, by the upload.
        bool ok;
    } cases[] = {{R"({"status":true,"AccessKeyId":"k"})", true}, {R"({"status":false})", false}, {"[]", false}};
    for (const auto& c : cases) {
        server.setPage("/tool/sts/gettoken", {200, "application/json", c.body});
        int calls = 0;
        bool ok = false;
        oss.fetchOssSTS([&](Result<boost::json::object> sts) {
            ++calls;
            ok = sts.ok();
            // A refused answer carries the object-storage error domain, not the interaction domain
            // that the record uploader uses.
            if (!sts) {
                EXPECT_EQ(sts.error()->domain(), kQVTObjectStorageErrorDomain);
            }
        });
        ASSERT_TRUE(runUntil([&] { return calls > 0; }));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(ok, c.ok) << c.body;
        const auto headers = server.lastHeaders("/tool/sts/gettoken");
        EXPECT_EQ(headers.at("appid"), "2001");
        // Only the length of the signature is checked here, 32 characters, not its value.
        EXPECT_EQ(headers.at("appsign").size(), 32u);
    }

    const boost::json::object sts{{"OssServer", "https://oss.local"}, {"AccessKeyId", "k"}, {"AccessKeySecret", "s"},
                                  {"SecurityToken", "t"}, {"OssBucket", "b"}};
    std::vector<std::string> results;
    oss.uploadToOssWithFile("/tmp/a.zip", "logs/a.zip", sts, [&](const std::string& a) { results.push_back(a); },
                            [&](const QVTError&) { results.push_back("failed"); });
    boost::json::object partial = sts;
    // Without the bucket the upload must call the failure callback and never reach the storage
    // client, so the list of puts below holds only the first file.
    partial.erase("OssBucket");
    oss.uploadToOssWithFile("/tmp/a.zip", "logs/b.zip", partial, [&](const std::string& a) { results.push_back(a); },
                            [&](const QVTError&) { results.push_back("failed"); });
    // Compared with no wait in between: the fake answers inside the call, and the refusal for the
    // missing bucket has to come just as directly.
    EXPECT_EQ(results, (std::vector<std::string>{"https://b.storage.local/logs/a.zip", "failed"}));
    EXPECT_EQ(storage->puts, (std::vector<std::string>{"b/logs/a.zip < /tmp/a.zip"}));
}

// The module's own storage against the local service: credentials from "/tool/sts/gettoken", the put
// into the local object store, and an address that reads the file back without credentials.
TEST_F(InteractServicesTest, AFilePutIntoTheLocalObjectStoreReadsBackFromItsAddress) {
    // The address's lifetime counts from the wall clock, which the store checks against its own.
    clock_->setWallTime(static_cast<double>(std::time(nullptr)));
    testing::ClassroomService service;
    // While this policy object is in force the storage client accepts the local plain-http
    // endpoint. It has to outlive the uploads, and the end of the test withdraws the permission
    // through it.
    testing::LoopbackStoragePolicy policy;
    ZRQVTHostTable stsHosts;
    stsHosts.fill(service.url());
    // No storage client is passed, unlike in the test with the fake, so the manager uses its own.
    ZRQVTInteractOSSManager oss(stsHosts, QVTOSSAppKey(2));
    std::optional<boost::json::object> sts;
    bool answered = false;
    oss.fetchOssSTS([&](Result<boost::json::object> s) {
        // A failed fetch leaves the optional empty, so the separate flag is what ends the wait,
        // and the assertion after it tells failure from success.
        sts = std::move(s).toOptional();
        answered = true;
    });
    ASSERT_TRUE(runUntil([&] { return answered; }));
    ASSERT_TRUE(sts);
    // The request was a form of its own: the service took the multipart field.
    const auto requests =
        service.command({{"cmd", "serviceRequests"}, {"path", "/tool/sts/gettoken"}}).at("requests").as_array();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(std::string(requests.back().at("headers").at("content-type").as_string()).find("multipart/form-data"),
              std::string::npos);
    EXPECT_EQ(requests.back().at("headers").at("appid"), "2001");

    testing::TempDir dir;
    const auto file = dir.path() / "answer.json";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the upload opens it.
    std::ofstream(file, std::ios::binary) << R"({"answer":"B"})";
    std::optional<std::string> address;
    std::optional<QVTError> failure;
    oss.uploadToOssWithFile(file.string(), "interaction/7/answer.json", *sts, [&](const std::string& a) { address = a; },
                            [&](const QVTError& e) { failure = e; });
    ASSERT_TRUE(runUntil([&] { return address || failure; }));
    ASSERT_TRUE(address) << failure->code();
    EXPECT_NE(address->find("interaction/7/answer.json"), std::string::npos);
    std::optional<std::string> body;
    URLSession::shared()
        ->dataTask(URLRequest(*address), nullptr, nullptr,
                   [&](const HTTPURLResponse& r, const std::string& b, const std::optional<QVTError>& e) {
                       // A failure is folded into the body text with its status code, so the wait
                       // ends either way and a mismatch prints the reason.
                       body = e || r.statusCode != 200 ? "failed " + std::to_string(r.statusCode) + " " + b : b;
                   })
        ->resume();
    ASSERT_TRUE(runUntil([&] { return body.has_value(); }));
    EXPECT_EQ(*body, R"({"answer":"B"})");

    // A client of another bucket gives no address; a refused endpoint fails the put.
    auto creds = QVTOSSCredentials::fromDictionary(*sts);
    ASSERT_TRUE(creds);
    auto made = QVTOSSClient::make(*creds);
    ASSERT_TRUE(made);
    auto client = *made;
    EXPECT_FALSE(ZRQVTInteractOSSManager::getFileAddress("k", *client, "other-bucket"));
    policy.allowPlainHttp(false);
    // Both results have to be cleared first. The address left from the first upload would
    // otherwise satisfy the wait below at once, before the second upload had answered.
    failure.reset();
    address.reset();
    oss.uploadToOssWithFile(file.string(), "interaction/7/b.json", *sts, [&](const std::string& a) { address = a; },
                            [&](const QVTError& e) { failure = e; });
    ASSERT_TRUE(runUntil([&] { return address || failure; }));
    EXPECT_EQ(failure->code(), QVTObjectStorageErrorEndpointRefused);
}

}  // namespace
}  // namespace qvt
