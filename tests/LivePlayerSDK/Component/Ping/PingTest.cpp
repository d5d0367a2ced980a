/*
 * Checks the ping service, the player's two pings built on it and the ICMP packet functions,
 * nearly all without a network. The service gets its echo facility from a factory that hands out
 * fakes and keeps hold of them. A test advances the clock by a second to have a request sent,
 * answers it through the fake, and then reads the held items or the rounds passed to the handler.
 * An answer therefore has to follow the advance that sent its request. The player tests add three
 * portal names and a fixed list of random numbers, and one test sends real echoes to the loopback
 * address.
 */
#include "LivePlayerSDK/Component/Ping/QVTLivePlayerPing.h"
#include "LivePlayerSDK/Component/Ping/QVTPingService.h"
#include "Platform/Net/ICMPEcho.h"
#include "support/TestSupport.h"

#include "Base/Core/Settings.h"

#include <gtest/gtest.h>

#include <map>

namespace qvt {
namespace {

// The echo facility as a test drives it: starts report on the main queue, sends succeed (or fail when
// told), answers come when the test gives them.
class FakeEcho : public ICMPEcho {
public:
    explicit FakeEcho(std::string host) : host_(std::move(host)) {}
    const std::string& hostName() const override { return host_; }
    // Held weakly, so the fake does not keep its delegate alive; each report locks it first and is
    // dropped if the delegate is gone.
    void setDelegate(std::weak_ptr<ICMPEchoDelegate> d) override { delegate_ = std::move(d); }
    void start() override {
        ++starts;
        running_ = true;
        auto d = delegate_;
        // Reports from a later turn of the main queue, after start() has returned. The block holds
        // a bare this, which stays valid because the fixture's made_ owns the fake until the test
        // ends.
        dispatchMain([this, d] {
            // A stop that comes before this block runs cancels the report.
            if (!running_) return;
            if (auto del = d.lock()) {
                // Read when the block runs, not when start() is called, so a test has to set it
                // before the advance that starts the request.
                if (failStart)
                    del->pingDidFail(*this, "unreachable");
                else
                    del->pingDidStartWithAddress(*this, "192.0.2.7");
            }
        });
    }
    void stop() override {
        ++stops;
        running_ = false;
    }
    std::string makePacket() override { return std::string(64, 'p'); }
    void sendPacket(const std::string& packet) override {
        // The number is used up even when the send fails, and start() and stop() leave the counter
        // alone, so numbering runs on through the restarts made for each request. The delegate is
        // told before sendPacket returns.
        const auto seq = next_++;
        if (auto d = delegate_.lock()) {
            if (failSends)
                d->pingDidFailToSendPacket(*this, packet, seq, "no route");
            else
                d->pingDidSendPacket(*this, packet, seq);
        }
    }
    std::string hostAddressText() const override { return "192.0.2.7"; }
    std::uint16_t nextSequenceNumber() const override { return next_; }
    // Plays the remote host. The elapsed time is in seconds, while the items show milliseconds:
    // 0.005 becomes 5.0.
    void answer(std::uint16_t seq, double elapsed = 0.02, int ttl = 54) {
        if (auto d = delegate_.lock()) d->pingDidReceiveResponse(*this, ttl, seq, elapsed);
    }

    int starts = 0, stops = 0;
    bool failSends = false, failStart = false;

private:
    std::string host_;
    std::weak_ptr<ICMPEchoDelegate> delegate_;
    std::uint16_t next_ = 0;
    bool running_ = false;
};

// One closed round as the handler received it: the average in milliseconds, -1 when nothing was
// answered, and the loss in percent.
struct Round {
    float average;
    float loss;
    std::vector<QVTPingItem> items;
};

class PingServiceTest : public testing::ClockTest {
protected:
    ICMPEchoFactory factory() {
        // The fake is shared between the service and made_, so a test can steer the very echo the
        // service uses. The lambda refers to the fixture, so a service must not outlive it.
        return [this](const std::string& host) {
            auto e = std::make_shared<FakeEcho>(host);
            made_.push_back(e);
            return e;
        };
    }
    std::shared_ptr<QVTPingService> service(std::int64_t perRound = 30) {
        auto s = QVTPingService::serviceWithHostName("live.example", [this](float a, float l, std::vector<QVTPingItem> i) {
            rounds_.push_back({a, l, std::move(i)});
        }, factory());
        s->setNumberOfItemsPerRound(perRound);
        return s;
    }
    // The newest fake, which belongs to the current service when a test makes several in turn. One
    // must have been made already, since back() on an empty vector is undefined.
    FakeEcho& echo() { return *made_.back(); }

    std::vector<std::shared_ptr<FakeEcho>> made_;
    std::vector<Round> rounds_;
};

TEST_F(PingServiceTest, AnEmptyHostGivesNoService) {
    EXPECT_FALSE(QVTPingService::serviceWithHostName("", nullptr, factory()));
}

TEST_F(PingServiceTest, OneRequestASecondStartingASecondAfterTheStart) {
    auto s = service();
    s->startPing();
    EXPECT_TRUE(s->isStarted());
    // Stops one millisecond short of the first request, so that the next step shows the exact
    // moment it is due.
    advance(0.999);
    EXPECT_EQ(s->currentCountOfPingItems(), 0u);
    advance(0.001);
    ASSERT_EQ(s->currentCountOfPingItems(), 1u);
    advance(1.0);
    advance(1.0);
    EXPECT_EQ(s->currentCountOfPingItems(), 3u);
    const auto& first = s->pingItems().front();
    EXPECT_EQ(first.status, QVTPingItem::Sent);
    EXPECT_EQ(first.icmpSequence, 0);
    EXPECT_EQ(first.dataBytesLength, 64u);
    EXPECT_EQ(first.remoteIPAddress, "192.0.2.7");
    // With no answer yet, both the ttl and the time read -1.
    EXPECT_EQ(first.description(), "\n[0] 64 bytes from live.example<192.0.2.7>: icmp_seq=0 ttl=-1 time=-1.000 ms");
    EXPECT_EQ(made_.size(), 1u);
    EXPECT_EQ(echo().starts, 3) << "the facility restarts for each request";
    s->startPing();
    EXPECT_EQ(made_.size(), 1u) << "a started service starts nothing new";
}

TEST_F(PingServiceTest, RoundsCloseAtTheRequestAfterTheLastAndSumUp) {
    struct Case {
        const char* name;
        std::function<void(FakeEcho&, std::uint16_t)> onSent;  // what happens to each request
        float average;
        float loss;
    };
    // Each round holds sequences 0 to 29. In the first case 10, 11 and 12 ms come up ten times
    // each, which averages 11. In the last, 0, 3, up to 27 are answered: ten replies of 30 ms, and
    // 20 of 30 lost is 66.67 percent. Unanswered requests do not enter the average.
    const Case cases[] = {
        {"all answered", [](FakeEcho& e, std::uint16_t seq) { e.answer(seq, 0.010 + 0.001 * (seq % 3)); }, 11.0f, 0.0f},
        {"none answered", [](FakeEcho&, std::uint16_t) {}, -1.0f, 100.0f},
        {"every third answered", [](FakeEcho& e, std::uint16_t seq) { if (seq % 3 == 0) e.answer(seq, 0.030); }, 30.0f, 66.666664f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rounds_.clear();
        auto s = service(30);
        s->startPing();
        for (int k = 0; k < 30; ++k) {
            advance(1.0);
            // The sequence is taken from the newest item, so the advance that sends the request
            // has to come first.
            c.onSent(echo(), static_cast<std::uint16_t>(s->pingItems().back().icmpSequence));
        }
        // The round closes with the 31st request and not the 30th, which leaves the last request a
        // second to be answered.
        EXPECT_TRUE(rounds_.empty()) << "30 requests sent, the round still open";
        advance(1.0);  // the 31st
        ASSERT_EQ(rounds_.size(), 1u);
        EXPECT_FLOAT_EQ(rounds_[0].average, c.average);
        EXPECT_FLOAT_EQ(rounds_[0].loss, c.loss);
        ASSERT_EQ(rounds_[0].items.size(), 30u);
        EXPECT_EQ(rounds_[0].items.front().icmpSequence, 0);
        ASSERT_EQ(s->currentCountOfPingItems(), 1u);
        EXPECT_EQ(s->pingItems()[0].icmpSequence, 30) << "the newest request opens the next round";
        s->stopPing();
    }
}

TEST_F(PingServiceTest, AnswersFailuresAndLateRequests) {
    auto s = service(4);
    s->startPing();
    advance(1.0);
    echo().answer(0, 0.005, 60);
    EXPECT_EQ(s->pingItems()[0].status, QVTPingItem::Answered);
    EXPECT_DOUBLE_EQ(s->pingItems()[0].timeMilliseconds, 5.0);
    EXPECT_EQ(s->pingItems()[0].timeToLive, 60);
    // An answer with no matching item is ignored and adds none.
    echo().answer(77);  // a sequence no longer (or never) held
    EXPECT_EQ(s->currentCountOfPingItems(), 1u);
    echo().failSends = true;
    advance(1.0);
    EXPECT_EQ(s->pingItems().back().status, QVTPingItem::SendFailed);
    // Sending works again before the start is made to fail, so the next item's status can come
    // from the start alone.
    echo().failSends = false;
    echo().failStart = true;
    advance(1.0);
    EXPECT_EQ(s->pingItems().back().status, QVTPingItem::Failed);
    // A failed start never gets as far as sending, so the item has no sequence number and the
    // fake's counter does not move.
    EXPECT_EQ(s->pingItems().back().icmpSequence, -1);
    echo().failStart = false;
    advance(1.0);  // 4 items: a request still waiting
    advance(1.0);  // the 5th closes the round
    // The round holds one answered item, one failed send, one failed start and one request left
    // waiting: three of four lost is 75 percent, and the average is that of the single answer, 5
    // ms.
    ASSERT_EQ(rounds_.size(), 1u);
    EXPECT_FLOAT_EQ(rounds_[0].average, 5.0f);
    EXPECT_FLOAT_EQ(rounds_[0].loss, 75.0f) << "send failures, failures and unanswered requests are lost";
}

TEST_F(PingServiceTest, FetchingSumsUpWhatIsHeld) {
    auto s = service(30);
    std::vector<std::size_t> sizes;
    // The handler runs before the fetch returns, so sizes can be read straight after. A round of
    // 30 stays open over the five requests below, and all five are still held.
    auto fetch = [&] { s->fetchingStatisticsDataWithHandler([&](float, float, std::vector<QVTPingItem> i) { sizes.push_back(i.size()); }); };
    fetch();
    EXPECT_TRUE(sizes.empty()) << "nothing held: no call";
    s->startPing();
    for (int k = 0; k < 5; ++k) advance(1.0);
    fetch();
    EXPECT_EQ(sizes, std::vector<std::size_t>{5});
    EXPECT_EQ(s->currentCountOfPingItems(), 5u) << "the items stay";
}

TEST_F(PingServiceTest, PauseParksTheTimerAndResumeBringsItBack) {
    auto s = service(30);
    s->startPing();
    advance(2.0);
    ASSERT_EQ(s->currentCountOfPingItems(), 2u);
    // Pausing keeps the two items and the timer but sends nothing, however long it lasts. Resuming
    // continues with the same items, and the next request comes within a second.
    s->pausePing();
    EXPECT_FALSE(s->isStarted());
    advance(10.0);
    EXPECT_EQ(s->currentCountOfPingItems(), 2u);
    s->stopPing();  // a paused service ignores a stop
    EXPECT_TRUE(s->hasTimer());
    s->resumePing();
    advance(1.0);
    EXPECT_EQ(s->currentCountOfPingItems(), 3u);
    // Once resumed, a stop takes effect: it removes the timer and drops the held items.
    s->stopPing();
    EXPECT_FALSE(s->hasTimer());
    EXPECT_EQ(s->currentCountOfPingItems(), 0u);
}

TEST(ICMPPackets, ParsesRepliesAndRefusesBrokenOnes) {
    std::string request = makeICMPEchoRequest(0x1234, 7, "abc");
    // The checksum taken over a packet that already contains its own checksum comes to 0 when the
    // packet is intact.
    EXPECT_EQ(icmpChecksum(request), 0);
    auto r = parseICMPPacket(request, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, 8);
    EXPECT_EQ(r->identifier, 0x1234);
    EXPECT_EQ(r->sequence, 7);
    EXPECT_EQ(r->payload, "abc");
    // A minimal IPv4 header: 0x45 means version 4 and five 32-bit words, 20 bytes; byte 8 is the
    // TTL and byte 9 the protocol, 1 for ICMP. The other fields stay zero, and the parser accepts
    // that.
    std::string ip(20, '\0');
    ip[0] = 0x45;
    ip[8] = 63;
    ip[9] = 1;
    auto withHeader = parseICMPPacket(ip + request, true);
    ASSERT_TRUE(withHeader);
    EXPECT_EQ(withHeader->ttl, 63);
    std::string corrupt = request;
    // Byte 9 is the "b" of the payload, after the 8-byte ICMP header. One flipped bit makes the
    // checksum fail.
    corrupt[9] ^= 1;
    std::string badHeader = ip + request;
    // A length of 15 words is 60 bytes, while the whole packet has 20 + 11 = 31.
    badHeader[0] = 0x4F;  // header longer than the packet allows
    // In order: one byte short of an ICMP header, a wrong checksum, one byte short of an IP
    // header, a header length past the end, and version 6 in place of 4.
    const std::pair<std::string, bool> broken[] = {
        {request.substr(0, 7), false}, {corrupt, false}, {ip.substr(0, 19), true}, {badHeader, true},
        {std::string("\x60") + ip.substr(1) + request, true},
    };
    for (auto& [bytes, header] : broken) EXPECT_FALSE(parseICMPPacket(bytes, header));
}

TEST_F(PingServiceTest, ARealEchoOfTheLoopbackAddress) {
    struct Listener : ICMPEchoDelegate {
        std::string address, failure;
        std::vector<std::uint16_t> sent;
        std::map<std::uint16_t, std::pair<int, double>> answers;
        void pingDidStartWithAddress(ICMPEcho&, const std::string& a) override { address = a; }
        void pingDidFail(ICMPEcho&, const std::string& e) override { failure = e; }
        void pingDidSendPacket(ICMPEcho&, const std::string&, std::uint16_t s) override { sent.push_back(s); }
        void pingDidReceiveResponse(ICMPEcho&, int ttl, std::uint16_t s, double e) override { answers[s] = {ttl, e}; }
    };
    // The echo takes its delegate as a weak pointer, so this local is what keeps the listener
    // alive.
    auto listener = std::make_shared<Listener>();
    auto ping = makeSystemICMPEcho("127.0.0.1");
    ping->setDelegate(listener);
    ping->start();
    ASSERT_TRUE(runUntil([&] { return !listener->address.empty() || !listener->failure.empty(); }));
    // Opening an ICMP socket can need rights that the machine does not give, so a failed start is
    // handled apart from the expectations below.
    if (!listener->failure.empty()) QVT_SKIP_OR_FAIL() << listener->failure;
    EXPECT_EQ(listener->address, "127.0.0.1");
    for (int k = 0; k < 2; ++k) {
        ping->sendPacket(ping->makePacket());
        // The send is reported before sendPacket returns, so the last entry is this packet's
        // number.
        const auto seq = listener->sent.back();
        ASSERT_TRUE(runUntil([&] { return listener->answers.count(seq) > 0; }));
        EXPECT_GT(listener->answers[seq].first, 0) << "TTL";
        EXPECT_GE(listener->answers[seq].second, 0.0);
    }
    EXPECT_EQ(listener->sent, (std::vector<std::uint16_t>{0, 1}));
    ping->stop();
    ping->start();  // sequence numbers go on across a restart
    // The listener's address still holds the value from the first start and cannot show that the
    // second has finished, so the echo is asked instead.
    ASSERT_TRUE(runUntil([&] { return ping->hostAddressText() == "127.0.0.1"; }));
    EXPECT_EQ(ping->nextSequenceNumber(), 2);
    ping->stop();
}

// ---------------- The player's two pings ----------------

class PlayerPingTest : public PingServiceTest {
protected:
    std::shared_ptr<QVTLivePlayerPing> player(std::vector<std::uint32_t> randoms) {
        // The list and the position are shared, so copies of the function go on through one
        // sequence. The list wraps round at its end and must not be empty, or the remainder would
        // divide by zero.
        auto values = std::make_shared<std::vector<std::uint32_t>>(std::move(randoms));
        auto index = std::make_shared<std::size_t>(0);
        return std::make_shared<QVTLivePlayerPing>(QVTLivePlayerPing::Portals{"a.example", "b.example", "c.example"}, 3,
                                                   factory(), [values, index] { return (*values)[(*index)++ % values->size()]; });
    }
};

TEST_F(PlayerPingTest, RandomNumbersPickPortals) {
    // The remainder by three picks the portal: 1 gives the first, 2 the second, 0 the third.
    // 4000000001 leaves 2 and so gives b.example; it is above the signed 32-bit range, where it
    // would turn negative.
    auto p = player({1, 2, 3, 4, 4000000001u, 0});
    const char* expected[] = {"a.example", "b.example", "c.example", "a.example", "b.example", "c.example"};
    for (auto* host : expected) EXPECT_EQ(p->getRandomSocialNetworkHost(), host);
}

TEST_F(PlayerPingTest, ThePortalPingMovesToANewPortalAfterEveryRound) {
    auto p = player({1, 2});
    p->startPingSocialNetworkWithHost(p->getRandomSocialNetworkHost());
    EXPECT_EQ(p->socialPingService()->hostName(), "a.example");
    EXPECT_EQ(p->socialPingService()->numberOfItemsPerRound(), 3);
    for (int k = 0; k < 4; ++k) advance(1.0);  // 4 requests close a round of 3
    ASSERT_TRUE(p->lastSocialRound());
    EXPECT_EQ(p->lastSocialRound()->hostName, "a.example");
    EXPECT_FLOAT_EQ(p->lastSocialRound()->lossPercent, 100.0f);
    // The closed round drew the second random number, 2, which picks the second portal.
    EXPECT_EQ(p->socialPingService()->hostName(), "b.example");
    EXPECT_TRUE(p->socialPingService()->isStarted());
    p->ping_stopAll();
    EXPECT_FALSE(p->socialPingService()->isStarted());
}

TEST_F(PlayerPingTest, TheLiveHostPingFollowsTheLineURL) {
    auto p = player({1});
    // No value, text that is not a URL, and a URL with an empty host: none of them may create a
    // service.
    for (std::optional<std::string> bad : {std::optional<std::string>(), std::optional<std::string>("not a url"),
                                           std::optional<std::string>("file:///a/b")})
        p->startPingServiceWithURL(bad);
    EXPECT_FALSE(p->pingService());
    p->startPingServiceWithURL("rtmp://line-a.example:1935/live/stream");
    ASSERT_TRUE(p->pingService());
    EXPECT_EQ(p->pingService()->hostName(), "line-a.example");
    // Fewer than five items: replaced without a summary; five or more: summed up first.
    std::vector<std::size_t> summaries;
    auto handler = [&](float, float, std::vector<QVTPingItem> items) { summaries.push_back(items.size()); };
    for (int k = 0; k < 2; ++k) advance(1.0);
    p->ping_liveServerStartWithHost("line-b.example", handler);
    EXPECT_TRUE(summaries.empty());
    // Raised from 3 so that five requests can pile up. With rounds of 3 the fourth would close
    // one, and just two items would be held after the fifth.
    p->pingService()->setNumberOfItemsPerRound(30);
    for (int k = 0; k < 5; ++k) advance(1.0);
    p->ping_liveServerStartWithHost("line-c.example", handler);
    EXPECT_EQ(summaries, std::vector<std::size_t>{5});
    EXPECT_EQ(p->pingService()->hostName(), "line-c.example");
    p->ping_stopAll();
}

TEST(PlayerPingPortals, TheSettingNamesThePortalsAndShortListsRepeat) {
    struct Case {
        const char* setting;
        QVTLivePlayerPing::Portals portals;
    };
    // Blanks around a name are trimmed and empty entries dropped; the list then repeats from its
    // start until there are three, so x and y give x, y, x. Names after the third are ignored.
    const Case cases[] = {
        {"x.example, y.example ,z.example", {"x.example", "y.example", "z.example"}},
        {"x.example", {"x.example", "x.example", "x.example"}},
        {"x.example,,y.example", {"x.example", "y.example", "x.example"}},
        {"a,b,c,d", {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        Settings::set("PlayerPingPortalHosts", c.setting);
        EXPECT_EQ(QVTLivePlayerPing::defaultPortals(), c.portals);
    }
    // The setting is process-wide and would otherwise stay in force for later tests.
    Settings::reset("PlayerPingPortalHosts");
}

TEST(PlayerStatistics, DisplayStrings) {
    EXPECT_EQ(QVTLivePlayerPing::getPlayerDownloadSpeed(0, 0), "0");
    // The two rates are added and divided by eight, bits to bytes: (800 + 64) / 8 = 108.
    EXPECT_EQ(QVTLivePlayerPing::getPlayerDownloadSpeed(800, 64), "108");
    EXPECT_EQ(QVTLivePlayerPing::getPlayerFPS(0), "0");
    // Rounded to the nearest whole number; cutting off the fraction would give 24.
    EXPECT_EQ(QVTLivePlayerPing::getPlayerFPS(24.6f), "25");
    EXPECT_EQ(QVTLivePlayerPing::getPlayerPacketLostRate(0), "") << "a zero with no digits gives no characters";
    EXPECT_EQ(QVTLivePlayerPing::getPlayerPacketLostRate(12), "12");
}

}  // namespace
}  // namespace qvt
