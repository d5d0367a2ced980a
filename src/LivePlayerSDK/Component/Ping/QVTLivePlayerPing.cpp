/*
 * Runs two independent pings through QVTPingService objects, one towards a public portal and one
 * towards the host of a played URL. The portal ping feeds itself: a finished round stores its
 * figures in lastSocial_ and starts a new service for a randomly drawn portal. The live-host ping
 * keeps its host until another URL is given. Starting either one stops and replaces the service
 * before it. The object must be owned by a shared_ptr, because the portal chain finds its way back
 * through weak_from_this.
 */
#include "LivePlayerSDK/Component/Ping/QVTLivePlayerPing.h"

#include "Base/Core/Settings.h"
#include "Base/Logging/Log.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cstdio>

namespace qvt {

namespace {
std::shared_ptr<QVTLivePlayerLogger> logger() { return QVTLivePlayerLogger::sharedLogger(); }
}  // namespace

QVTLivePlayerPing::QVTLivePlayerPing(Portals portals, std::int64_t itemsPerRound, ICMPEchoFactory factory,
                                     std::function<std::uint32_t()> random)
    : portals_(std::move(portals)), itemsPerRound_(itemsPerRound), factory_(std::move(factory)), random_(std::move(random)) {
    if (!random_) {
        // The shared pointer lets the const lambda advance the engine, and copies of the function
        // draw from one sequence instead of repeating each other.
        auto engine = std::make_shared<std::mt19937>(std::random_device{}());
        random_ = [engine] { return static_cast<std::uint32_t>((*engine)()); };
    }
}

QVTLivePlayerPing::Portals QVTLivePlayerPing::defaultPortals() {
    Portals portals{"www.baidu.com", "www.qq.com", "www.taobao.com"};
    const std::string text = Settings::value("PlayerPingPortalHosts", "");
    std::size_t i = 0, start = 0;
    // Blank names are skipped without using up a place, and names after the third are ignored. For
    // "a, ,b" the loop fills places 0 and 1, then the line below the loop puts "a" in place 2.
    while (i < portals.size() && start <= text.size() && !text.empty()) {
        const auto end = std::min(text.find(',', start), text.size());
        std::string host = text.substr(start, end - start);
        host.erase(0, host.find_first_not_of(" \t"));
        host.erase(host.find_last_not_of(" \t") + 1);
        if (!host.empty()) portals[i++] = host;
        // After the last name, end is the text's size, so start passes it and the loop ends.
        start = end + 1;
    }
    // Fewer names than portals: the ones given take the remaining places in turn.
    for (std::size_t k = i; i > 0 && k < portals.size(); ++k) portals[k] = portals[k % i];
    return portals;
}

std::shared_ptr<QVTLivePlayerPing> QVTLivePlayerPing::makeDefault(std::int64_t itemsPerRound) {
    return std::make_shared<QVTLivePlayerPing>(defaultPortals(), itemsPerRound);
}

std::string QVTLivePlayerPing::getRandomSocialNetworkHost() {
    switch (random_() % 3) {
        case 1: return portals_[0];
        case 2: return portals_[1];
        default: return portals_[2];
    }
}

void QVTLivePlayerPing::startPingSocialNetworkWithHost(const std::string& host) {
    std::weak_ptr<QVTLivePlayerPing> weak = weak_from_this();
    // The service held in social_ owns this handler, so a strong capture would make a cycle and
    // keep both alive.
    ping_socialNetworkStartWithHost(host, [weak, host](float average, float loss, std::vector<QVTPingItem>) {
        auto self = weak.lock();
        if (!self) return;
        self->lastSocial_ = QVTLivePlayerPingLogModel{average, loss, host};
        self->startPingSocialNetworkWithHost(self->getRandomSocialNetworkHost());
    });
}

void QVTLivePlayerPing::startPingServiceWithURL(const std::optional<std::string>& url) {
    if (!url) return;
    // parse_uri wants a scheme, so a bare "host/path" is turned away too. In that case a live ping
    // already running goes on.
    auto parsed = boost::urls::parse_uri(*url);
    if (!parsed || parsed->host().empty()) return;
    ping_liveServerStartWithHost(std::string(parsed->host()), [](float, float, std::vector<QVTPingItem>) {});
}

void QVTLivePlayerPing::ping_socialNetworkStartWithHost(const std::string& host, QVTPingService::Handler completion) {
    QVT_LOG_INFO(logger(), "开启社交网ping: {}", host);
    if (social_) social_->stopPing();
    social_ = QVTPingService::serviceWithHostName(host, std::move(completion), factory_);
    // An empty host gives no service; the previous ping is already stopped by then.
    if (!social_) return;
    social_->setNumberOfItemsPerRound(itemsPerRound_);
    social_->startPing();
}

void QVTLivePlayerPing::ping_liveServerStartWithHost(const std::string& host, QVTPingService::Handler completion) {
    QVT_LOG_INFO(logger(), "开启直播服务器ping: {}", host);
    // Five or more entries are worth a report before the switch. The old host's figures go to the
    // new completion, and this must come before stopPing, which clears the entries.
    if (live_ && live_->currentCountOfPingItems() > 4) live_->fetchingStatisticsDataWithHandler(completion);
    if (live_) live_->stopPing();
    live_ = QVTPingService::serviceWithHostName(host, std::move(completion), factory_);
    if (!live_) return;
    live_->setNumberOfItemsPerRound(itemsPerRound_);
    live_->startPing();
}

// The stopped services stay in their members. With no further round finishing, the portal chain
// rests until a start method is called again.
void QVTLivePlayerPing::ping_stopAll() {
    QVT_LOG_INFO(logger(), "停止所有ping");
    if (social_) social_->stopPing();
    if (live_) live_->stopPing();
}

std::string QVTLivePlayerPing::getPlayerDownloadSpeed(float videoBitrate, float audioBitrate) {
    char b[64];
    // Multiplying by 0.125 turns bits into bytes: 800 and 64 give 100 + 8, shown as "108".
    std::snprintf(b, sizeof b, "%.0f", static_cast<double>(videoBitrate) * 0.125 + static_cast<double>(audioBitrate) * 0.125);
    return b;
}

std::string QVTLivePlayerPing::getPlayerFPS(float videoFps) {
    char b[64];
    std::snprintf(b, sizeof b, "%.0f", static_cast<double>(videoFps));
    return b;
}

std::string QVTLivePlayerPing::getPlayerPacketLostRate(unsigned long videoPacketLossRate) {
    char b[64];
    std::snprintf(b, sizeof b, "%.0lu", videoPacketLossRate);
    return b;
}

}  // namespace qvt
