// How a live player ends: destroy hands its logs (and the media engine's) to object storage, and the
// application's termination closes a proxy it opened, against the local classroom service.
#include "LivePlayerSDK/Player/QVTLivePlayer.h"
#include "LivePlayerSDK/Component/Proxy/ProxyPeers.h"
#include "LivePlayerSDK/Component/Proxy/QVTLivePlayerProxySocketHook.h"
#include "LiveCore/Component/Room/ClassroomService.h"

#include "Base/HTTP/QVTNetService.h"
#include "ObjectStorage/QVTObjectStorage.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Net/Connect.h"
#include "support/LoopbackStoragePolicy.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

namespace qvt {
namespace {

namespace fs = std::filesystem;
using Outcome = QVTLiveLogFileUploader::Outcome;

// Keeps the result of every attempt to open a proxy. The tests read 0 as opened, and an empty list
// as no attempt reported.
struct ProxyHeard final : QVTLivePlayerDelegate {
    std::vector<std::int64_t> statuses;
    void onLivePlayerOpenProxyFinished(QVTLivePlayer&, std::int64_t s) override { statuses.push_back(s); }
};

class LivePlayerEndTest : public testing::ClockTest {
protected:
    LivePlayerEndTest() {
        // Set before a test makes its player, since the switch belongs to the class and not to one
        // player.
        QVTLivePlayer::setAllowsMultiInit(true);
    }
    ~LivePlayerEndTest() override {
        // A test that failed early may have no player, hence the check. Destroying again a player
        // that its test already destroyed has to be harmless, because most tests here do so
        // themselves.
        if (player_) player_->destroy();
        player_.reset();
        // Runs what the destroy left on the main queue while the local service still exists: the
        // members go after this body has ended.
        MainQueue::shared()->poll();
    }
    // Makes a player without a view and with the co-streaming service set to "none", as these
    // tests look at logs and proxies and not at media. The uid can be chosen because it becomes
    // part of the storage key.
    std::shared_ptr<QVTLivePlayer> make(QVTLivePlayerServices services, const std::string& uid = "u5") {
        auto info = QVTLiveClassInfoModel::defaultClassInfo();
        info->appId = "1";
        info->appSignKey = "sign";
        info->lianMaiStreamService = "none";
        info->uid = uid;
        return QVTLivePlayer::initWithContainerView(nullptr, info, std::move(services));
    }
    // Objects the local storage keeps, by key.
    std::set<std::string> stored() const {
        // Puts of which the service says they failed are left out, so a key in this set stands for
        // an object that was really kept.
        std::set<std::string> out;
        for (const auto& e : service_.events())
            if (e.at("type") == "object" && e.at("ok").as_bool()) out.insert(std::string(e.at("key").as_string()));
        return out;
    }
    // The loads reported for proxies, in the order they arrived and with repeats kept, so that a
    // test can check the sequence and not just the values.
    std::vector<std::int64_t> loads() const {
        std::vector<std::int64_t> out;
        for (const auto& e : service_.events())
            if (e.at("type") == "proxyLoad") out.push_back(e.at("load").to_number<std::int64_t>());
        return out;
    }

    // Declared before the player, so it is destroyed after it and can still take requests the
    // player makes while ending.
    testing::ClassroomService service_;
    testing::LoopbackStoragePolicy storagePolicy_;
    std::shared_ptr<QVTLivePlayer> player_;
};

// One setting and the logs it should lead to. The size of `fileNames` is also the number of
// outcomes the test waits for.
struct UploadCase {
    const char* name;
    bool autoUploadTMLog;
    std::set<std::string> fileNames;
};

class LivePlayerDestroyUploadTest : public LivePlayerEndTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(LivePlayerDestroyUploadTest, DestroyPutsTheLogsIntoObjectStorage) {
    const auto& c = GetParam();
    // Leftovers of an earlier run would be mixed into the engine log, so the folder is rebuilt
    // with one known file. The stream is a temporary and closes at the end of its statement, so
    // the line is on disk before the destroy looks for it.
    fs::remove_all(AppFolders::caches() / "ZegoLogs");
    fs::create_directories(AppFolders::caches() / "ZegoLogs");
    std::ofstream(AppFolders::caches() / "ZegoLogs" / "zegoavlog1.txt") << "engine line\n";

    std::vector<Outcome> outcomes;
    QVTLivePlayerServices services;
    // The player gets a factory, not an uploader, and calls it when it ends. The uploader is
    // pointed at the local service before it is handed over, so no request can go to its default
    // host.
    services.makeLogFileUploader = [this] {
        auto uploader = QVTLiveLogFileUploader::make(QVTNetService::sharedInstance());
        uploader->setAPIHost(service_.url());
        return uploader;
    };
    services.logUploadCompletion = [&](const Outcome& o) { outcomes.push_back(o); };
    // The slash is there on purpose: used raw in the object key it would add a folder level.
    player_ = make(std::move(services), "u/5");
    auto config = QVTLivePlayerConfigModel::defaultPlayerConfig();
    config->autoUploadTMLog = c.autoUploadTMLog;
    player_->setConfigModel(config);
    // Nothing is made ahead of time; the factory has not run yet.
    EXPECT_FALSE(player_->logFileUploader());

    player_->destroy();
    // The uploader stays reachable after the destroy, which is how the test can follow the uploads
    // it started.
    ASSERT_TRUE(player_->logFileUploader());
    ASSERT_TRUE(runUntil([&] { return outcomes.size() == c.fileNames.size(); }));
    // The outcome and the end of its storage client are separate events, so having heard every
    // outcome does not yet mean that the clients are done.
    ASSERT_TRUE(runUntil([&] { return player_->logFileUploader()->runningClients() == 0; }));

    std::set<std::string> names;
    // The uid is encoded: it cannot move the object out of its folder.
    const std::regex shape("client_log/u%2F5_[0-9]{8}_(liveplayerlog|tmlog)_[0-9]{6}_iOS");
    for (const auto& o : outcomes) {
        EXPECT_TRUE(o.uploaded()) << o.fileName;
        EXPECT_EQ(o.code, 1000);
        std::smatch m;
        EXPECT_TRUE(std::regex_match(o.objectKey, m, shape)) << o.objectKey;
        names.insert(o.fileName);
        // The service's own record is asked as well, with a wait, because its event may arrive
        // after the uploader has reported success.
        EXPECT_TRUE(runUntil([&] { return stored().contains(o.objectKey); })) << o.objectKey;
    }
    // Together with the count waited for above, this proves that each expected log was uploaded
    // once: a repeated name would leave another one missing from the set.
    EXPECT_EQ(names, c.fileNames);
}

// The case name becomes part of the test's name, where gtest accepts letters, digits and
// underscores but no spaces.
INSTANTIATE_TEST_SUITE_P(
    Uploads, LivePlayerDestroyUploadTest,
    ::testing::Values(UploadCase{"PlayerAndEngineLogs", true, {"liveplayerlog", "tmlog"}},
                      UploadCase{"PlayerLogsOnly", false, {"liveplayerlog"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The uploader factory is optional. With default services the destroy must go through without it
// and leave no uploader behind.
TEST_F(LivePlayerEndTest, DestroyWithoutAnUploaderFactoryUploadsNothing) {
    player_ = make({});
    player_->destroy();
    EXPECT_FALSE(player_->logFileUploader());
}

// Opens a proxy through the full path first: list from the service, connection test through a real
// SOCKS server, load report. Then it posts the termination notice and checks that all of it is
// undone.
TEST_F(LivePlayerEndTest, TerminationClosesAnOpenProxyAndGivesItsLoadBack) {
    testing::SocksServer socks(testing::SocksServer::Kind::microsocks);
    testing::EchoServer echo;
    // The connection test normally reaches out to a public host. Here its target is the local echo
    // server, so the test needs no network.
    QVTLivePlayerProxyTestConnect::setTestHost("127.0.0.1", static_cast<std::uint16_t>(echo.port()));
    // Every peer here answers: the waits only bound a hang, and a real server on a loaded machine
    // may take longer than the usual 3 x 0.2 s to greet.
    QVTLivePlayerProxyTestConnect::setWaits(2.0, 5);
    // Lists one server for the class, at the port the SOCKS server was given when it started.
    service_.command({{"cmd", "serviceClass"},
                      {"class",
                       {{"proxyServers", boost::json::array{boost::json::object{{"agency_ip", "127.0.0.1"},
                                                                                {"port", socks.port()},
                                                                                {"region", "local"},
                                                                                {"status", 1},
                                                                                {"capacity", 5}}}}}}});
    // A center of its own, so the termination notice posted below does not go through a shared
    // one.
    NotificationCenter center;
    QVTLivePlayerServices services;
    // Both hosts lead to the local service, so it does not matter which of the two the player
    // picks.
    services.proxySettings.testAPIHost = service_.url();
    services.proxySettings.productionAPIHost = service_.url();
    services.notificationCenter = &center;
    player_ = make(std::move(services));
    auto heard = std::make_shared<ProxyHeard>();
    player_->setDelegate(heard);

    std::vector<QVTLivePlayerProxyConfiguration> servers;
    bool listed = false;
    player_->getProxyConfigurationListWithCompletion([&](auto list) {
        if (list) servers = std::move(*list);
        // Set even when no list came, so a failed request ends the wait and shows up in the size
        // check below.
        listed = true;
    });
    ASSERT_TRUE(runUntil([&] { return listed; }));
    ASSERT_EQ(servers.size(), 1u);
    player_->openProxyWithConfiguration(servers[0]);
    // The delegate's call and the load report take different ways and may come in either order, so
    // both are waited for. Otherwise the later count of two loads could be mixed up with a late
    // first one.
    ASSERT_TRUE(runUntil([&] { return heard->statuses.size() == 1 && loads().size() == 1; }));
    ASSERT_EQ(heard->statuses, std::vector<std::int64_t>{0});
    ASSERT_TRUE(player_->isProxyOpening());
    ASSERT_TRUE(hasConnectHook());

    center.postNotificationName(UIApplicationWillTerminateNotification);
    // Checked without pumping the queue: an application that is terminating may get no further
    // turn, so the proxy and the hook must be gone when the post returns.
    EXPECT_FALSE(player_->isProxyOpening());
    EXPECT_FALSE(hasConnectHook());
    // The load report is an HTTP request and needs the queue to run, unlike the closing itself.
    EXPECT_TRUE(runUntil([&] { return loads().size() == 2; }));
    // Opening reports load 1 and closing reports 0, which gives the place on the server back.
    EXPECT_EQ(loads(), (std::vector<std::int64_t>{1, 0}));

    // The hook and the test host are shared by the whole process; they are put back so that later
    // tests do not inherit them.
    QVTLivePlayerProxySocketHook::sharedHook().stop();
    QVTLivePlayerProxyTestConnect::setTestHost("www.apple.com", 443);
}

TEST_F(LivePlayerEndTest, AServerListThatComesBackAfterDestroyOpensNoProxy) {
    // The port is a fixed one with no server started for it, as the player must not get as far as
    // connecting.
    service_.command({{"cmd", "serviceClass"},
                      {"class",
                       {{"proxyServers", boost::json::array{boost::json::object{{"agency_ip", "127.0.0.1"},
                                                                                {"port", 1080},
                                                                                {"region", "local"},
                                                                                {"status", 1},
                                                                                {"capacity", 5}}}}}}});
    QVTLivePlayerServices services;
    services.proxySettings.testAPIHost = service_.url();
    services.proxySettings.productionAPIHost = service_.url();
    NotificationCenter center;
    services.notificationCenter = &center;
    player_ = make(std::move(services));
    auto heard = std::make_shared<ProxyHeard>();
    player_->setDelegate(heard);

    // The delegate opens the first server of the list; the class is left while the list is on its way.
    bool listed = false;
    player_->getProxyConfigurationListWithCompletion([&](auto list) {
        listed = true;
        // By now the player has been destroyed, so this call has to be ignored without a report to
        // the delegate.
        if (list && !list->empty()) player_->openProxyWithConfiguration((*list)[0]);
    });
    // Follows the request directly, without pumping the queue, so the list cannot have been
    // delivered yet. The completion is still expected afterwards, destroyed player or not.
    player_->destroy();
    ASSERT_TRUE(runUntil([&] { return listed; }));
    // A later request's arrival: anything the open sent would have come before it.
    bool again = false;
    player_->getProxyConfigurationListWithCompletion([&](auto) { again = true; });
    // Two list requests are expected, the one from before the destroy and this one. Once the
    // second has arrived, the absence of a load request means that none was sent, not that it is
    // still on its way.
    ASSERT_TRUE(runUntil([&] { return again && service_.httpRequests("/get/agency/ip/list").size() == 2; }));
    EXPECT_TRUE(service_.httpRequests("/get/agency/ip/load").empty());
    EXPECT_FALSE(player_->isProxyOpening());
    EXPECT_FALSE(hasConnectHook());
    EXPECT_TRUE(heard->statuses.empty());
    QVTLivePlayerProxySocketHook::sharedHook().stop();
}

}  // namespace
}  // namespace qvt
