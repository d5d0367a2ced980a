// The room manager and the UI's address tables: environments, the in-class flag, language and texts.

#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"

#include "Base/Core/Settings.h"
#include "Platform/Foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <fstream>

namespace qvt {
namespace {

using Service = QVTLiveUIURLConstants::Service;

// The selected number indexes each service's table of addresses, 0 for development up to 3 for
// production. Anything above 3 is taken as 3, so a bad number cannot run past the end of a table.
TEST(QVTLiveUIURLConstantsTest, SelectsTheEnvironmentAndTakesProductionAboveThree) {
    QVTLiveUIURLConstants urls;
    const auto developmentHelp = urls.kAPIServiceAddressOfHelpArray()[0];
    const auto productionHelp = urls.kAPIServiceAddressOfHelpArray()[3];
    // If these two were equal, the steps below could not tell one environment from another.
    ASSERT_NE(developmentHelp, productionHelp);

    struct Step {
        std::uint64_t env;
        std::uint64_t selected;
    };
    // The order matters for the large numbers. 4 follows 2, so ending at 3 shows that it selects
    // production and is not just ignored; 5 follows 3 and could not show that alone.
    for (const Step& step : {Step{0, 0}, Step{3, 3}, Step{5, 3}, Step{2, 2}, Step{4, 3}, Step{1, 1}}) {
        urls.setUseEnv(step.env);
        EXPECT_EQ(urls.env(), step.selected) << step.env;
        // The loop turns 0 up to Count into services, so the enumerators must stay contiguous from
        // zero with Count last.
        for (std::size_t s = 0; s < static_cast<std::size_t>(Service::Count); ++s)
            EXPECT_EQ(urls.current(Service(s)), urls.table(Service(s))[step.selected]) << step.env << " " << s;
    }
}

TEST(QVTLiveUIURLConstantsTest, PathsSchemesAndSharedTestServers) {
    const QVTLiveUIURLConstants urls;
    struct Row {
        Service service;
        std::string_view suffix;
    };
    // A row's suffix must hold for its address in every environment. Chat is not in this list
    // because its addresses have no common ending; the loop after this one checks only their
    // scheme and that they do not end in a slash. The large class chat, in contrast, does end in
    // one.
    const Row rows[] = {{Service::QuestionResult, "/question/result"},
                        {Service::Help, "/help/mobileNew"},
                        {Service::LargeClassChat, ".example/"},
                        {Service::FileUpload, "/file/upload"},
                        {Service::Leaderboard, "/embedded/grouprank"},
                        {Service::Interaction, "/interaction"},
                        {Service::AfterInteraction, "/playback/interaction/list"},
                        {Service::AfterInteractionPoint, "/playback/get/point"}};
    for (const Row& row : rows)
        for (const auto& address : urls.table(row.service)) {
            EXPECT_TRUE(address.starts_with("https://")) << address;
            EXPECT_TRUE(address.ends_with(row.suffix)) << address;
        }
    for (const auto& address : urls.kAPIServiceAddressOfChatArray()) {
        EXPECT_TRUE(address.starts_with("https://")) << address;
        EXPECT_FALSE(address.ends_with("/")) << address;
    }
    // Development, test and pre-release share the test servers for these three; production has its own.
    for (Service s : {Service::Interaction, Service::AfterInteraction, Service::AfterInteractionPoint}) {
        // Equality of neighbours is enough: 0 equals 1 and 1 equals 2, so all three are the same.
        // The last check keeps test traffic away from the production address.
        const auto& t = urls.table(s);
        EXPECT_EQ(t[0], t[1]);
        EXPECT_EQ(t[1], t[2]);
        EXPECT_NE(t[2], t[3]);
    }
    // The playback rows sit on the API servers of the quiz results: test below production.
    const auto apiServer = [&](std::uint64_t env) {
        // Cutting the known path off a quiz address leaves the server part, so the expected
        // playback addresses are built from the tables and no server name is repeated in the test.
        const auto& quiz = urls.kAPIServiceAddressOfQuestionResultArray()[env];
        return quiz.substr(0, quiz.size() - std::string_view("/question/result").size());
    };
    // Entry 0 of the playback table is compared with the server of entry 1 of the quiz table,
    // because development uses the test server here.
    EXPECT_EQ(urls.kAPIServiceAddressOFAfterInteractionArray()[0], apiServer(1) + "/playback/interaction/list");
    EXPECT_EQ(urls.kAPIServiceAddressOFAfterInteractionPointArray()[3], apiServer(3) + "/playback/get/point");
}

TEST(QVTLiveUIURLConstantsTest, ServerNamesAreDeploymentSettings) {
    // The setting is put back straight after construction and the address is read only later, so
    // the object must have taken the name while it was being built. The early reset also keeps
    // this process-wide setting from reaching other tests.
    Settings::set("UIClientPageHost_0", "https://help.local.test/");
    const QVTLiveUIURLConstants urls;
    Settings::reset("UIClientPageHost_0");
    // The configured name ends in a slash and the path begins with one, yet the joined address has
    // only one between them.
    EXPECT_EQ(urls.kAPIServiceAddressOfHelpArray()[3], "https://help.local.test/help/mobileNew");
}

class RoomManagerTest : public testing::ClockTest {
protected:
    // Writes a small resource bundle before the manager is made. English has both keys, Chinese
    // only one, and French a file with nothing but a comment. The "outside" folder lies next to
    // the bundle and not in it, as bait for a language code that climbs out.
    RoomManagerTest() {
        std::filesystem::create_directories(dir_.path() / "res" / "en.lproj");
        std::ofstream(dir_.path() / "res" / "en.lproj" / "QVTLocalizable.strings")
            << "\"知道了\" = \"Got it\";\n\"liveui_ok\" = \"OK\";\n";
        std::filesystem::create_directories(dir_.path() / "res" / "zh-Hans.lproj");
        std::ofstream(dir_.path() / "res" / "zh-Hans.lproj" / "QVTLocalizable.strings") << "\"liveui_ok\" = \"好的\";\n";
        std::filesystem::create_directories(dir_.path() / "outside" / "en.lproj");
        std::ofstream(dir_.path() / "outside" / "en.lproj" / "QVTLocalizable.strings") << "\"liveui_ok\" = \"Outside\";\n";
        std::filesystem::create_directories(dir_.path() / "res" / "fr.lproj");
        std::ofstream(dir_.path() / "res" / "fr.lproj" / "QVTLocalizable.strings") << "/* nothing yet */\n";
        defaults_ = std::make_shared<UserDefaults>(dir_.path() / "defaults.json");
        manager_ = std::make_shared<QVTLiveRoomManager>(clock_, defaults_, ResourceBundle(dir_.path() / "res"));
    }
    // Declared first, so the directory exists before the other members are set up and is removed
    // after they are destroyed.
    testing::TempDir dir_;
    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<QVTLiveRoomManager> manager_;
};

// The date is stamped on each write, not only when the value changes: a second true after 7
// seconds moves it, and so does the false 2 seconds later, at start + 9. Before the first write
// there is no date.
TEST_F(RoomManagerTest, EveryWriteOfTheInClassFlagStampsTheJoinDate) {
    EXPECT_FALSE(manager_->joinDate());
    const TimeInterval start = clock_->now();
    manager_->setIsInClass(true);
    EXPECT_TRUE(manager_->isInClass());
    EXPECT_EQ(*manager_->joinDate(), start);
    advance(7);
    manager_->setIsInClass(true);
    EXPECT_EQ(*manager_->joinDate(), start + 7);
    advance(2);
    manager_->setIsInClass(false);
    EXPECT_FALSE(manager_->isInClass());
    EXPECT_EQ(*manager_->joinDate(), start + 9);
}

TEST_F(RoomManagerTest, LanguageCodeFromTheHostDefault) {
    struct Case {
        const char* name;
        // No value here means that the key is removed, which differs from storing something
        // unusable.
        std::optional<boost::json::value> stored;
        std::string expected;
    };
    // The host may store either a text or a list, and of a list only the first entry counts: "fr"
    // wins over "en". An empty list, a list of numbers or a bare number falls back to zh-Hans,
    // just like a key that is not there.
    const Case cases[] = {
        {"missing", std::nullopt, "zh-Hans"},
        {"text", boost::json::value("en"), "en"},
        {"list", boost::json::array{"fr", "en"}, "fr"},
        {"empty list", boost::json::array{}, "zh-Hans"},
        {"list of numbers", boost::json::array{3}, "zh-Hans"},
        {"number", boost::json::value(5), "zh-Hans"},
    };
    for (const Case& c : cases) {
        if (c.stored)
            defaults_->setObject(*c.stored, QVTLiveRoomManager::kLanguageDefaultsKey);
        else
            defaults_->removeObjectForKey(QVTLiveRoomManager::kLanguageDefaultsKey);
        EXPECT_EQ(manager_->getLanguageString(), c.expected) << c.name;
        EXPECT_EQ(manager_->isChineseEnv(), c.expected == "zh-Hans") << c.name;
    }
}

TEST_F(RoomManagerTest, TextsByKeyWithTheirFallbacks) {
    // Construction does not load a table, so even a key that exists in the bundle gives the fixed
    // "not initialised" text until loadCurrentLanguage() has run.
    EXPECT_EQ(manager_->getLanguageForKey("知道了"), "字典尚未初始化");
    defaults_->setString("en", QVTLiveRoomManager::kLanguageDefaultsKey);
    // Storing the language alone changes no texts; the load reads the stored code and picks the
    // table.
    manager_->loadCurrentLanguage();
    struct Case {
        std::string key;
        std::string expected;
    };
    // An unknown key comes back as itself, so the screen shows something readable. A blank key
    // would show nothing, so it gets a fixed prefix followed by the key.
    for (const Case& c : {Case{"知道了", "Got it"}, Case{"liveui_ok", "OK"}, Case{"liveui_missing", "liveui_missing"},
                          Case{" \t", "没找到key= \t"}, Case{"", "没找到key="}})
        EXPECT_EQ(manager_->getLanguageForKey(c.key), c.expected) << c.key;
    // This lookup gives no value for an unknown key, so callers can tell a gap from a real text.
    EXPECT_FALSE(manager_->textForKey("liveui_missing"));
    EXPECT_EQ(manager_->textForKey("liveui_ok"), "OK");

    // A language whose table is empty reads as not loaded.
    defaults_->setString("fr", QVTLiveRoomManager::kLanguageDefaultsKey);
    // French has a folder of its own, so there is no fall back to English, even though its table
    // is empty.
    EXPECT_EQ(manager_->loadCurrentLanguage().getLanguageForKey("liveui_ok"), "字典尚未初始化");
    // A language without a table of its own reads the nearest one: any Chinese the Chinese table,
    // anything else the English one; a code that tries to leave the bundle reads the bundle's.
    for (const Case& c : {Case{"zh-CN", "好的"}, Case{"zh_TW", "好的"}, Case{"zh", "好的"}, Case{"en-US", "OK"},
                          Case{"de", "OK"}, Case{"zhx", "OK"}, Case{"../outside/en", "OK"}}) {
        // "zhx" reads English, so a leading "zh" counts as Chinese only when it ends the code or a
        // separator follows. The climbing code would find the text "Outside" if it were used as a
        // path, so "OK" proves that it was not.
        defaults_->setString(c.key, QVTLiveRoomManager::kLanguageDefaultsKey);
        EXPECT_EQ(manager_->loadCurrentLanguage().getLanguageForKey("liveui_ok"), c.expected) << c.key;
        // The fallback affects only which table is read; the stored code is still reported
        // unchanged.
        EXPECT_EQ(manager_->getLanguageString(), c.key);
    }
    // A bundle with neither table has nothing to show.
    QVTLiveRoomManager bare(clock_, defaults_, ResourceBundle(dir_.path() / "empty"));
    // This folder was never created, so neither the Chinese nor the English fallback exists and
    // the dictionary stays absent.
    EXPECT_FALSE(bare.loadCurrentLanguage().dict());
    EXPECT_EQ(bare.getLanguageForKey("liveui_ok"), "字典尚未初始化");
}

TEST_F(RoomManagerTest, FrameworkTablesHoldTheChineseKeys) {
    // With no bundle given, the manager reads its default one, so this test covers the real tables
    // and not the fixture's.
    QVTLiveRoomManager manager(clock_, defaults_);
    for (const char* language : {"zh-Hans", "en"}) {
        defaults_->setString(language, QVTLiveRoomManager::kLanguageDefaultsKey);
        manager.loadCurrentLanguage();
        // The check uses textForKey() because getLanguageForKey() returns an unknown key as
        // itself, and a gap in a table would go unnoticed.
        for (const char* key : {"进教室失败", "错误码", "知道了"}) EXPECT_TRUE(manager.textForKey(key)) << language << key;
    }
}

}  // namespace
}  // namespace qvt
