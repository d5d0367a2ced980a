// The record uploader and the object-storage manager against a loopback server: each request ends in
// exactly one callback, refusals included.

#include "Interact/InteractBase/InteractUploadManager/ZRQVTInteractUploadManager.h"
#include "Interact/InteractBase/ZRQVTInteractHosts.h"

#include "Base/Core/Settings.h"

#include "support/TestSupport.h"
#include "support/WebTestServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

class InteractServicesTest : public testing::ClockTest {
protected:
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
    Settings::set("InteractUploadAPIHost_2", server.url(""));
    auto settings = ZRQVTInteractSettingsFromDeployment();
    Settings::reset("ClassInRedPackedInteractHost");
    Settings::reset("InteractUploadAPIHost_2");
    for (const auto& page : settings.classInRedPackedInteractHost)
        EXPECT_EQ(page, "https://pages.test/classin.html?interactionName=redPacket");
    EXPECT_EQ(settings.redPackedInteractH5Host[1], kZRQVTRedPackedInteractH5Host.defaultValue(1));
    ASSERT_TRUE(settings.uploadManager);
    settings.uploadManager->setEnv(2);
    EXPECT_EQ(settings.uploadManager->recordURL(), server.url("/api/interaction/record"));
    settings.uploadManager->setEnv(0);
    EXPECT_EQ(settings.uploadManager->recordURL(), std::string(kZRQVTInteractUploadAPIHost.defaultValue(0)) + "/api/interaction/record");
}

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
        std::vector<std::string> outcomes;
        uploader.uploadWithDict({{"interaction_id", 1}}, {{"Authorization", "tok"}, {"X-Other", "no"}},
                                [&](bool accepted) { outcomes.push_back(accepted ? "yes" : "no"); },
                                [&](const QVTError&) { outcomes.push_back("failed"); });
        ASSERT_TRUE(runUntil([&] { return !outcomes.empty(); }));
        EXPECT_EQ(outcomes, (std::vector<std::string>{c.outcome})) << c.body;
        const auto headers = server.lastHeaders("/api/interaction/record");
        EXPECT_EQ(headers.at("authorization"), "tok");
        EXPECT_EQ(headers.at("content-type"), "application/json");
        EXPECT_EQ(headers.count("x-other"), 0u);
    }
    uploader.setEnv(0);  // nothing listens there
    std::vector<std::string> outcomes;
    uploader.uploadWithDict({}, {}, [&](bool) { outcomes.push_back("answer"); },
                            [&](const QVTError&) { outcomes.push_back("failed"); });
    ASSERT_TRUE(runUntil([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"failed"}));
}

struct FakeStorage : ZRQVTObjectStorageClient {
    std::vector<std::string> puts;
    void putObject(const Credentials& c, const std::string& key, const std::string& file, Completion done) override {
        puts.push_back(c.bucket + "/" + key + " < " + file);
        done("https://" + c.bucket + ".storage.local/" + key, std::nullopt);
    }
};

TEST_F(InteractServicesTest, CredentialsAndPutsAlwaysAnswer) {
    auto storage = std::make_shared<FakeStorage>();
    ZRQVTInteractOSSManager oss(hosts(), "appkey0123456789abcdefg", storage);
    oss.setEnv(2);
    struct Case {
        std::string body;
        bool ok;
    } cases[] = {{R"({"status":true,"AccessKeyId":"k"})", true}, {R"({"status":false})", false}, {"[]", false}};
    for (const auto& c : cases) {
        server.setPage("/tool/sts/gettoken", {200, "application/json", c.body});
        int calls = 0;
        bool ok = false;
        oss.fetchOssSTS([&](std::optional<boost::json::object> sts, std::optional<QVTError> error) {
            ++calls;
            ok = sts && !error;
        });
        ASSERT_TRUE(runUntil([&] { return calls > 0; }));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(ok, c.ok) << c.body;
        const auto headers = server.lastHeaders("/tool/sts/gettoken");
        EXPECT_EQ(headers.at("appid"), "2001");
        EXPECT_EQ(headers.at("appsign").size(), 32u);
    }

    const boost::json::object sts{{"OssServer", "https://oss.local"}, {"AccessKeyId", "k"}, {"AccessKeySecret", "s"},
                                  {"SecurityToken", "t"}, {"OssBucket", "b"}};
    std::vector<std::string> results;
    oss.uploadToOssWithFile("/tmp/a.zip", "logs/a.zip", sts, [&](const std::string& a) { results.push_back(a); },
                            [&](const QVTError&) { results.push_back("failed"); });
    boost::json::object partial = sts;
    partial.erase("OssBucket");
    oss.uploadToOssWithFile("/tmp/a.zip", "logs/b.zip", partial, [&](const std::string& a) { results.push_back(a); },
                            [&](const QVTError&) { results.push_back("failed"); });
    EXPECT_EQ(results, (std::vector<std::string>{"https://b.storage.local/logs/a.zip", "failed"}));
    EXPECT_EQ(storage->puts, (std::vector<std::string>{"b/logs/a.zip < /tmp/a.zip"}));
}

}  // namespace
}  // namespace qvt
