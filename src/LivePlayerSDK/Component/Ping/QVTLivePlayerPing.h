#pragma once

#include "LivePlayerSDK/Component/Ping/QVTPingService.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace qvt {

// The live player's two pings: one towards a public portal (a new random portal after every round, for
// the player's whole life) and one towards the host of the line it plays. Main thread.
class QVTLivePlayerPing : public std::enable_shared_from_this<QVTLivePlayerPing> {
public:
    // Three public portal hosts (deployment values).
    using Portals = std::array<std::string, 3>;
    QVTLivePlayerPing(Portals portals, std::int64_t itemsPerRound, ICMPEchoFactory factory = makeSystemICMPEcho,
                      std::function<std::uint32_t()> random = nullptr);
    // The pings a player runs when it is given none: the portals of the "PlayerPingPortalHosts"
    // setting (three host names, separated by commas) and the system's ICMP echo.
    static std::shared_ptr<QVTLivePlayerPing> makeDefault(std::int64_t itemsPerRound);
    static Portals defaultPortals();

    // A random 32-bit number modulo 3: 1 the first portal, 2 the second, 0 the third.
    std::string getRandomSocialNetworkHost();
    void startPingSocialNetworkWithHost(const std::string& host);
    // Starts the live-host ping for the URL's host; a URL without a host (or none) starts nothing.
    void startPingServiceWithURL(const std::optional<std::string>& url);
    void ping_socialNetworkStartWithHost(const std::string& host, QVTPingService::Handler completion);
    void ping_liveServerStartWithHost(const std::string& host, QVTPingService::Handler completion);
    void ping_stopAll();

    const std::shared_ptr<QVTPingService>& socialPingService() const { return social_; }
    const std::shared_ptr<QVTPingService>& pingService() const { return live_; }
    // The last round of each ping, as noted.
    const std::optional<QVTLivePlayerPingLogModel>& lastSocialRound() const { return lastSocial_; }

    // Display strings from the player's statistics.
    static std::string getPlayerDownloadSpeed(float videoBitrate, float audioBitrate);
    static std::string getPlayerFPS(float videoFps);
    static std::string getPlayerPacketLostRate(unsigned long videoPacketLossRate);

private:
    Portals portals_;
    std::int64_t itemsPerRound_;
    ICMPEchoFactory factory_;
    std::function<std::uint32_t()> random_;
    std::shared_ptr<QVTPingService> social_;
    std::shared_ptr<QVTPingService> live_;
    std::optional<QVTLivePlayerPingLogModel> lastSocial_;
};

}  // namespace qvt
