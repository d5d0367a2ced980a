#pragma once

#include "Platform/Net/ICMPEcho.h"
#include "Platform/Runtime/Dispatch.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

// One echo request and what became of it.
struct QVTPingItem {
    enum Status : std::int64_t { Sent = 0, Answered = 1, SendFailed = 2, Failed = 3 };
    std::string remoteHostName;
    std::string remoteIPAddress;
    std::int64_t status = Sent;
    std::uint64_t dataBytesLength = 0;
    double timeMilliseconds = -1;
    std::int64_t timeToLive = -1;
    std::int64_t icmpSequence = -1;

    // "\n[%ld] %ld bytes from %@<%@>: icmp_seq=%ld ttl=%ld time=%.3f ms"
    std::string description() const;
};

// One round's figures as the player notes them.
struct QVTLivePlayerPingLogModel {
    float avgDelayTime = 0;
    float lossPercent = 0;
    std::string hostName;
    std::string description() const;
};

// Pings one host once a second and sums up rounds of numberOfItemsPerRound requests. Main thread; the
// timer runs on the clock.
class QVTPingService : public ICMPEchoDelegate, public std::enable_shared_from_this<QVTPingService> {
public:
    // Average round trip in ms (-1 when nothing was answered), loss in percent, the round's items.
    using Handler = std::function<void(float averageMilliseconds, float lossPercent, std::vector<QVTPingItem> items)>;

    // None for an empty host. `factory` makes the echo facility (the system's by default).
    static std::shared_ptr<QVTPingService> serviceWithHostName(const std::string& hostName, Handler completion,
                                                               ICMPEchoFactory factory = makeSystemICMPEcho);
    ~QVTPingService() override;

    void startPing();
    void pausePing();
    void resumePing();
    void stopPing();
    void fetchingStatisticsDataWithHandler(const Handler& handler);
    std::size_t currentCountOfPingItems() const { return pingItems_.size(); }
    void cleanPingItems() { pingItems_.clear(); }
    void cleanItemsExceptLastOne();

    bool isStarted() const { return isStarted_; }
    const std::string& hostName() const { return hostName_; }
    const std::vector<QVTPingItem>& pingItems() const { return pingItems_; }
    std::int64_t numberOfItemsPerRound() const { return numberOfItemsPerRound_; }
    void setNumberOfItemsPerRound(std::int64_t n) { numberOfItemsPerRound_ = n; }
    const std::shared_ptr<ICMPEcho>& pinger() const { return pinger_; }
    bool hasTimer() const { return pingTimer_ != nullptr; }

    // Echo facility reports.
    void pingDidStartWithAddress(ICMPEcho& ping, const std::string& address) override;
    void pingDidFail(ICMPEcho& ping, const std::string& error) override;
    void pingDidSendPacket(ICMPEcho& ping, const std::string& packet, std::uint16_t sequence) override;
    void pingDidFailToSendPacket(ICMPEcho& ping, const std::string& packet, std::uint16_t sequence,
                                 const std::string& error) override;
    void pingDidReceiveResponse(ICMPEcho& ping, int ttl, std::uint16_t sequence, double elapsed) override;

private:
    QVTPingService() = default;
    void continuePing();
    void firePingTimer();
    void checkRound();
    QVTPingItem item(std::int64_t status, std::int64_t sequence, std::uint64_t length) const;

    Handler handler_;
    std::vector<QVTPingItem> pingItems_;
    bool isStarted_ = false;
    std::shared_ptr<ICMPEcho> pinger_;
    std::string hostName_;
    std::shared_ptr<Timer> pingTimer_;
    std::int64_t numberOfItemsPerRound_ = 10;
    ICMPEchoFactory factory_;
    DelayedCall fire_;
    double lastTick_ = -1;
};

}  // namespace qvt
