/*
 * Pings one host and sums the results up in rounds. A repeating one-second timer restarts the echo
 * object, whose start report sends a packet; the reports that follow add entries to pingItems_ or
 * mark them answered. Once one entry more than a round has gathered, the handler gets the round's
 * figures and only the newest entry stays. A service is created first, then given its round size,
 * then started. Pausing keeps the timer and the entries, while stopping a running service drops
 * both.
 */
#include "LivePlayerSDK/Component/Ping/QVTPingService.h"

#include <cstdio>
#include <limits>

namespace qvt {

// snprintf cuts the text to fit the buffer, so a very long host name shortens the line instead of
// overrunning it.
std::string QVTPingItem::description() const {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "\n[%ld] %ld bytes from %s<%s>: icmp_seq=%ld ttl=%ld time=%.3f ms",
                  static_cast<long>(status), static_cast<long>(dataBytesLength), remoteHostName.c_str(),
                  remoteIPAddress.c_str(), static_cast<long>(icmpSequence), static_cast<long>(timeToLive),
                  timeMilliseconds);
    return buffer;
}

std::string QVTLivePlayerPingLogModel::description() const {
    char buffer[1024];
    if (!hostName.empty())
        std::snprintf(buffer, sizeof buffer, "{\n avgDelayTime: %f,\n lossPercent: %f,\n hostName: %s \n}", avgDelayTime,
                      lossPercent, hostName.c_str());
    else
        std::snprintf(buffer, sizeof buffer, "{\n avgDelayTime: %f,\n lossPercent: %f, \n}", avgDelayTime, lossPercent);
    return buffer;
}

std::shared_ptr<QVTPingService> QVTPingService::serviceWithHostName(const std::string& hostName, Handler completion,
                                                                     ICMPEchoFactory factory) {
    if (hostName.empty()) return nullptr;
    // The constructor is private, so make_shared cannot reach it. The service comes back idle;
    // startPing sets it going.
    std::shared_ptr<QVTPingService> s(new QVTPingService());
    s->hostName_ = hostName;
    s->handler_ = std::move(completion);
    s->factory_ = factory ? std::move(factory) : ICMPEchoFactory(makeSystemICMPEcho);
    return s;
}

// Needed even after a pause, because stopPing does nothing on a service that is not started and so
// leaves the parked timer in place.
QVTPingService::~QVTPingService() {
    fire_.cancel();
    if (pingTimer_) pingTimer_->invalidate();
    if (pinger_) pinger_->stop();
}

void QVTPingService::startPing() {
    // resumePing sets isStarted_, so a second start while running changes nothing. After a pause,
    // a start clears the entries and makes a new echo object and timer, whereas resumePing keeps
    // them.
    if (isStarted_) return;
    pingItems_.clear();
    if (pinger_) pinger_->stop();
    pinger_ = factory_(hostName_);
    pinger_->setDelegate(weak_from_this());
    if (pingTimer_) pingTimer_->invalidate();
    std::weak_ptr<QVTPingService> weak = weak_from_this();
    // The service owns the timer, so the callback holds it weakly to avoid a cycle.
    pingTimer_ = Timer::scheduled(1.0, true, [weak](Timer&) {
        if (auto self = weak.lock()) self->continuePing();
    });
    resumePing();
}

void QVTPingService::resumePing() {
    fire_.cancel();
    std::weak_ptr<QVTPingService> weak = weak_from_this();
    fire_ = dispatchAfter(1.0, [weak] {
        if (auto self = weak.lock()) self->firePingTimer();
    });
    isStarted_ = true;
}

void QVTPingService::firePingTimer() {
    // A tick that happens at this very moment already sent this second's request.
    if (pingTimer_ && lastTick_ != monotonicNow()) pingTimer_->setFireDate(monotonicNow());
}

void QVTPingService::pausePing() {
    if (pinger_) pinger_->stop();
    // Parked far in the future (the distant future), so resumePing can bring it back.
    if (pingTimer_) pingTimer_->setFireDate(monotonicNow() + 1e9);
    fire_.cancel();
    isStarted_ = false;
}

void QVTPingService::stopPing() {
    if (!isStarted_) return;
    pausePing();
    if (pingTimer_) pingTimer_->invalidate();
    pingTimer_.reset();
    pingItems_.clear();
}

void QVTPingService::continuePing() {
    lastTick_ = monotonicNow();
    if (!pinger_) return;
    // Each tick restarts the same echo object; the packet itself goes out later, from
    // pingDidStartWithAddress.
    pinger_->stop();
    pinger_->start();
}

void QVTPingService::pingDidStartWithAddress(ICMPEcho& ping, const std::string&) {
    // Reports from an echo object that startPing has since replaced are ignored, here and in the
    // other report methods.
    if (&ping != pinger_.get()) return;
    ping.sendPacket(ping.makePacket());
}

QVTPingItem QVTPingService::item(std::int64_t status, std::int64_t sequence, std::uint64_t length) const {
    QVTPingItem i;
    i.remoteHostName = hostName_;
    i.remoteIPAddress = pinger_ ? pinger_->hostAddressText() : "";
    i.status = status;
    i.icmpSequence = sequence;
    i.dataBytesLength = length;
    return i;
}

void QVTPingService::pingDidSendPacket(ICMPEcho& ping, const std::string& packet, std::uint16_t sequence) {
    if (&ping != pinger_.get()) return;
    pingItems_.push_back(item(QVTPingItem::Sent, sequence, packet.size()));
    checkRound();
}

void QVTPingService::pingDidFailToSendPacket(ICMPEcho& ping, const std::string& packet, std::uint16_t sequence,
                                             const std::string&) {
    if (&ping != pinger_.get()) return;
    pingItems_.push_back(item(QVTPingItem::SendFailed, sequence, packet.size()));
    checkRound();
}

void QVTPingService::pingDidFail(ICMPEcho& ping, const std::string&) {
    if (&ping != pinger_.get()) return;
    // No packet belongs to this failure, so the entry has sequence -1, which no 16-bit answer can
    // match. It still counts towards the round, as a lost one.
    pingItems_.push_back(item(QVTPingItem::Failed, -1, 0));
    checkRound();
}

void QVTPingService::pingDidReceiveResponse(ICMPEcho& ping, int ttl, std::uint16_t sequence, double elapsed) {
    if (&ping != pinger_.get()) return;
    // The first entry with the sequence takes the answer. An answer to a request whose round is
    // already reported finds no entry and changes nothing.
    for (auto& i : pingItems_) {
        if (i.icmpSequence != sequence) continue;
        i.status = QVTPingItem::Answered;
        i.timeToLive = ttl;
        // Seconds become milliseconds: 0.025 is stored as 25.
        i.timeMilliseconds = elapsed > 0 ? elapsed * 1000.0 : -1;
        break;
    }
    checkRound();
}

void QVTPingService::checkRound() {
    // The round's handler may replace (and so release) this service.
    auto keep = shared_from_this();
    // With 10 per round, the eleventh entry closes the round: ten are reported and the eleventh,
    // only just added, opens the next. The test is for equality, so the round size must be set
    // before the entries pass it.
    if (static_cast<std::int64_t>(pingItems_.size()) != numberOfItemsPerRound_ + 1) return;
    fetchingStatisticsDataWithHandler(handler_);
    cleanItemsExceptLastOne();
}

void QVTPingService::fetchingStatisticsDataWithHandler(const Handler& handler) {
    auto n = static_cast<std::int64_t>(pingItems_.size());
    // Leaves out the entry that belongs to the next round. A smaller list is counted whole, so a
    // request still waiting for its answer counts as lost.
    if (n > numberOfItemsPerRound_) --n;
    if (n <= 0) return;
    std::int64_t answered = 0, lost = 0;
    double sum = 0;
    // A copy, since the handler may stop this service and so clear pingItems_.
    std::vector<QVTPingItem> items(pingItems_.begin(), pingItems_.begin() + n);
    for (const auto& i : items) {
        if (i.status == QVTPingItem::Answered) {
            ++answered;
            sum += i.timeMilliseconds;
        } else {
            ++lost;
        }
    }
    const float average = answered > 0 ? static_cast<float>(sum / static_cast<double>(answered)) : -1.0f;
    // With n = 10 and 8 answered, lost is 2 and the loss is 20 percent.
    const float loss = static_cast<float>(static_cast<double>(lost) / static_cast<double>(n) * 100.0);
    if (handler) handler(average, loss, std::move(items));
}

void QVTPingService::cleanItemsExceptLastOne() {
    // The list can be empty here when the round's handler stopped the service.
    if (pingItems_.empty()) return;
    pingItems_.erase(pingItems_.begin(), pingItems_.end() - 1);
}

}  // namespace qvt
