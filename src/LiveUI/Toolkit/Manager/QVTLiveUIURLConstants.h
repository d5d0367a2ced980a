#pragma once

#include "Base/Core/QVTLiveCoreConstants.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvt {

// The environment the UI's address tables use for a host environment (0 development, 1 test,
// 2 pre-release, 3 production). Anything above 3 is production, as for the core (QVTCoreEnvFromHostEnv):
// the room, its chat and the UI's own services always sit in one environment.
constexpr std::uint64_t QVTUIEnvFromHostEnv(std::uint64_t hostEnv) { return 3 - QVTCoreEnvFromHostEnv(hostEnv); }

// The UI's service addresses: for each of nine services one address per host environment, and the
// address of the selected environment. Server names are deployment settings (Settings, with the
// host environment's core index as the suffix, as the core's tables); the paths are fixed.
// Main thread, as the screens that read it.
class QVTLiveUIURLConstants {
public:
    using Table = std::array<std::string, 4>;  // indexed by host environment

    enum class Service : std::size_t {
        QuestionResult,
        Help,
        LargeClassChat,
        Chat,
        FileUpload,
        Leaderboard,
        Interaction,
        AfterInteraction,
        AfterInteractionPoint,
        Count,
    };

    // Builds the nine tables from the current settings; the development entries are current.
    QVTLiveUIURLConstants();

    // Selects a host environment (above 3: production). The same environment again changes nothing.
    void setUseEnv(std::uint64_t hostEnv);
    std::uint64_t env() const { return env_; }

    const Table& table(Service service) const { return tables_[static_cast<std::size_t>(service)]; }
    const std::string& current(Service service) const { return table(service)[env_]; }

    const Table& kAPIServiceAddressOfQuestionResultArray() const { return table(Service::QuestionResult); }
    const Table& kAPIServiceAddressOfHelpArray() const { return table(Service::Help); }
    const Table& kAPIServiceAddressOfLargeClassChatArray() const { return table(Service::LargeClassChat); }
    const Table& kAPIServiceAddressOfChatArray() const { return table(Service::Chat); }
    const Table& kAPIServiceAddressOfFileUploadArray() const { return table(Service::FileUpload); }
    const Table& kAPIServiceAddressOFLeaderboardArray() const { return table(Service::Leaderboard); }
    const Table& kAPIServiceAddressOFInterationArray() const { return table(Service::Interaction); }
    const Table& kAPIServiceAddressOFAfterInteractionArray() const { return table(Service::AfterInteraction); }
    const Table& kAPIServiceAddressOFAfterInteractionPointArray() const { return table(Service::AfterInteractionPoint); }

    // Quiz result API: "<API server>/question/result".
    const std::string& kAPIServiceAddressOfQuestionResult() const { return current(Service::QuestionResult); }
    // Help page of the live room: "<client-page server>/help/mobileNew".
    const std::string& kAPIServiceAddressOfHelp() const { return current(Service::Help); }
    // Root of the large-class chat server, ending in "/".
    const std::string& kAPIServiceAddressOfLargeClassChat() const { return current(Service::LargeClassChat); }
    // Root of the chat server, without a trailing "/".
    const std::string& kAPIServiceAddressOfChat() const { return current(Service::Chat); }
    // File upload API: "<API server>/file/upload".
    const std::string& kAPIServiceAddressOfFileUpload() const { return current(Service::FileUpload); }
    // Group leaderboard page: "<client-page server>/embedded/grouprank".
    const std::string& kAPIServiceAddressOFLeaderboard() const { return current(Service::Leaderboard); }
    // Interaction API: "<interaction server>/interaction" (the test server below production).
    const std::string& kAPIServiceAddressOFInteration() const { return current(Service::Interaction); }
    // Playback interaction list and score points (the test API server below production).
    const std::string& kAPIServiceAddressOFAfterInteraction() const { return current(Service::AfterInteraction); }
    const std::string& kAPIServiceAddressOFAfterInteractionPoint() const {
        return current(Service::AfterInteractionPoint);
    }

private:
    std::array<Table, static_cast<std::size_t>(Service::Count)> tables_;
    std::uint64_t env_ = 0;
};

}  // namespace qvt
