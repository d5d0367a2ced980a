/*
 * Builds the full address of each service for all four host environments once, in the constructor;
 * choosing an environment afterwards only moves an index. Two opposite numberings meet here: hosts
 * count from 0 development to 3 production, the server tables from 0 production to 3 development,
 * and hostFor converts between them.
 */
#include "LiveUI/Toolkit/Manager/QVTLiveUIURLConstants.h"

#include "Base/Core/QVTLiveCoreConstants.h"

namespace qvt {
namespace {

// Servers only the UI talks to; indexed like the core's tables (0 production ... 3 development).
constexpr QVTSettingTable kUIClientPageHost{
    "UIClientPageHost",
    {"https://client.qvtlive.example", "https://pre-client.qvtlive.example", "https://test-client.qvtlive.example",
     "https://dev-client.qvtlive.example"}};
constexpr QVTSettingTable kUIChatHost{
    "UIChatHost",
    {"https://chat.qvtlive.example", "https://pre-chat.qvtlive.example", "https://test-chat.qvtlive.example",
     "https://dev-chat.qvtlive.example"}};
constexpr QVTSettingTable kUILargeClassChatHost{
    "UILargeClassChatHost",
    {"https://lc-chat.qvtlive.example", "https://pre-lc-chat.qvtlive.example",
     "https://test-lc-chat.qvtlive.example", "https://dev-lc-chat.qvtlive.example"}};

std::string hostFor(const QVTSettingTable& table, std::uint64_t hostEnv) {
    // Host environment 3 reads entry 0 and host environment 0 reads entry 3. Trailing slashes are
    // then dropped, so that appending a path that starts with "/" gives exactly one.
    std::string host = table[QVTCoreEnvFromHostEnv(hostEnv)];
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host;
}

}  // namespace

QVTLiveUIURLConstants::QVTLiveUIURLConstants() {
    // Playback addresses use just these two servers: host environments 0, 1 and 2 share the test
    // one.
    const std::string apiTest = hostFor(kQVTAPIHost, 1);
    const std::string apiProduction = hostFor(kQVTAPIHost, 3);
    for (std::uint64_t e = 0; e < 4; ++e) {
        const std::string api = hostFor(kQVTAPIHost, e);
        const std::string page = hostFor(kUIClientPageHost, e);
        // The interaction table of the core already puts production alone and the rest on test.
        const std::string interaction = hostFor(kZRQVTInteractUploadAPIHost, e);
        const std::string& playbackApi = e == 3 ? apiProduction : apiTest;
        auto set = [&](Service s, std::string value) { tables_[static_cast<std::size_t>(s)][e] = std::move(value); };
        set(Service::QuestionResult, api + "/question/result");
        set(Service::Help, page + "/help/mobileNew");
        set(Service::LargeClassChat, hostFor(kUILargeClassChatHost, e) + "/");
        set(Service::Chat, hostFor(kUIChatHost, e));
        set(Service::FileUpload, api + "/file/upload");
        set(Service::Leaderboard, page + "/embedded/grouprank");
        set(Service::Interaction, interaction + "/interaction");
        set(Service::AfterInteraction, playbackApi + "/playback/interaction/list");
        set(Service::AfterInteractionPoint, playbackApi + "/playback/get/point");
    }
}

void QVTLiveUIURLConstants::setUseEnv(std::uint64_t hostEnv) {
    if (hostEnv == env_) return;
    // The conversion keeps env_ within 0 to 3, which current() relies on when it indexes a table.
    // For example, 7 becomes core index 0 and is stored as 3.
    env_ = QVTUIEnvFromHostEnv(hostEnv);
}

}  // namespace qvt
