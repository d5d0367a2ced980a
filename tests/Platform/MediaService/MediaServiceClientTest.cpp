#include "Platform/MediaService/MediaServiceClient.h"
#include "Platform/MediaService/MediaTestCard.h"

#include "support/MediaServiceProcess.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qvt {
namespace {

using namespace std::chrono_literals;

// A 320 x 240 I420 frame of stream `id` whose bytes follow (k * step + seq); its pixels are kept in
// `pixels`, which the message's data points into.
MediaMessage patternedFrame(std::string id, std::uint32_t seq, std::size_t step, std::vector<std::string>& pixels) {
    MediaMessage v;
    v.type = MediaMessageType::Video;
    v.streamId = std::move(id);
    v.seq = seq;
    v.width = 320;
    v.height = 240;
    v.format = MediaVideoFormatI420;
    std::string data(mediaVideoFrameSize(v.format, 320, 240), '\0');
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>((k * step + seq) & 0xff);
    pixels.push_back(std::move(data));
    v.data = pixels.back();
    return v;
}

// Collects what a client's I/O thread hands up, so the test can wait for a positive fact.
class Inbox {
public:
    explicit Inbox(std::shared_ptr<MediaServiceClient> client) : client_(std::move(client)) {
        client_->setHandlers(
            [this](MediaMessage&& m) {
                std::lock_guard lock(mutex_);
                messages_.push_back(std::move(m));
                threads_.push_back(std::this_thread::get_id());
                changed_.notify_all();
            },
            [this](MediaServiceClient::State s, const std::string& reason) {
                std::lock_guard lock(mutex_);
                states_.push_back(s);
                reasons_.push_back(reason);
                changed_.notify_all();
            },
            [this] {
                std::lock_guard lock(mutex_);
                batchEnds_.push_back(messages_.size());
                changed_.notify_all();
            });
    }
    ~Inbox() { client_->close(); }

    // The first message matching, waiting for it.
    std::optional<MediaMessage> waitFor(const std::function<bool(const MediaMessage&)>& match) {
        std::unique_lock lock(mutex_);
        std::optional<MediaMessage> found;
        changed_.wait_for(lock, 60s, [&] {
            for (auto& m : messages_)
                if (match(m)) {
                    found = m;
                    return true;
                }
            return false;
        });
        return found;
    }
    std::optional<MediaMessage> waitForType(MediaMessageType type) {
        return waitFor([type](const MediaMessage& m) { return m.type == type; });
    }
    bool waitForState(MediaServiceClient::State state) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] { return std::find(states_.begin(), states_.end(), state) != states_.end(); });
    }
    std::size_t count(MediaMessageType type) {
        std::lock_guard lock(mutex_);
        return countUnlocked(type);
    }
    // For waitFor's predicate, which runs under the lock.
    std::size_t countUnlocked(MediaMessageType type) const {
        return static_cast<std::size_t>(std::count_if(messages_.begin(), messages_.end(), [&](auto& m) { return m.type == type; }));
    }

    // Waits until a batch ends after the `n`th message; answers the message counts at every batch end.
    std::vector<std::size_t> waitForBatchEnd(std::size_t n) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 60s, [&] { return !batchEnds_.empty() && batchEnds_.back() >= n; });
        return batchEnds_;
    }
    std::vector<MediaMessage> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // The thread each message was handed out on.
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    std::vector<std::string> reasons() {
        std::lock_guard lock(mutex_);
        return reasons_;
    }

    MediaServiceClient& client() { return *client_; }

private:
    std::shared_ptr<MediaServiceClient> client_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<MediaMessage> messages_;
    std::vector<std::thread::id> threads_;
    std::vector<MediaServiceClient::State> states_;
    std::vector<std::string> reasons_;
    std::vector<std::size_t> batchEnds_;
};

class MediaServiceClientTest : public ::testing::Test {
protected:
    std::unique_ptr<Inbox> connect() {
        auto inbox = std::make_unique<Inbox>(MediaServiceClient::make(service_.endpoint()));
        inbox->client().connect();
        EXPECT_TRUE(inbox->waitForState(MediaServiceClient::State::Connected));
        return inbox;
    }

    testing::MediaServiceProcess service_;
};

TEST_F(MediaServiceClientTest, JoinsAreCheckedAgainstTheSharedSecret) {
    struct Case {
        const char* name;
        std::string token;
        std::int32_t code;
    };
    const std::vector<Case> cases = {
        {"good", service_.token("1001"), MediaCodeOK},
        {"another user's", service_.token("1002"), MediaCodeBadToken},
        {"expired", service_.token("1001", -5), MediaCodeTokenExpired},
        {"not a token", "local-trtc-user-sig", MediaCodeBadToken},
    };
    for (const auto& c : cases) {
        auto inbox = connect();
        inbox->client().join("room", "1001", "Lin", "trtc", c.token);
        auto joined = inbox->waitForType(MediaMessageType::Joined);
        ASSERT_TRUE(joined) << c.name;
        EXPECT_EQ(joined->code, c.code) << c.name;
    }
}

TEST_F(MediaServiceClientTest, PlayedFramesArriveWithTheirSideInformationAndOnlyForThosePlaying) {
    auto student = connect();
    auto other = connect();
    student->client().join("room", "s1", "Student", "trtc", service_.token("s1"));
    other->client().join("room", "s2", "Other", "trtc", service_.token("s2"));
    ASSERT_TRUE(student->waitForType(MediaMessageType::Joined));
    ASSERT_TRUE(other->waitForType(MediaMessageType::Joined));

    service_.command({{"cmd", "peerStart"}, {"room", "room"}, {"userId", "teacher"}, {"width", 64}, {"height", 48}});
    service_.command({{"cmd", "peerPublish"}, {"userId", "teacher"}, {"streamId", "_room_teacher_1"}, {"kind", 1}});
    auto added = student->waitForType(MediaMessageType::StreamAdded);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->userId, "teacher");
    EXPECT_EQ(added->kind, MediaStreamKindCamera);

    student->client().play("_room_teacher_1");
    auto result = student->waitForType(MediaMessageType::PlayResult);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code, 0);
    service_.command({{"cmd", "peerSide"}, {"userId", "teacher"}, {"text", "{\"api\":\"changePage\"}"}});
    auto withSide = student->waitFor([](const MediaMessage& m) { return m.type == MediaMessageType::Video && !m.side.empty(); });
    ASSERT_TRUE(withSide);
    EXPECT_EQ(withSide->side, "{\"api\":\"changePage\"}");
    EXPECT_TRUE(imageFromMediaVideo(withSide->format, withSide->width, withSide->height, withSide->data));
    EXPECT_TRUE(student->waitForType(MediaMessageType::Audio));

    // The other participant never asked: a later event reaching it shows nothing else was sent.
    student->client().publish("s1_1", MediaStreamKindCamera);
    ASSERT_TRUE(other->waitFor([](const MediaMessage& m) { return m.type == MediaMessageType::StreamAdded && m.userId == "s1"; }));
    EXPECT_EQ(other->count(MediaMessageType::Video), 0u);
}

TEST_F(MediaServiceClientTest, OwnFramesReachAPlayerAndAKilledServiceClosesTheConnection) {
    auto publisher = connect();
    auto player = connect();
    publisher->client().join("room", "a", "A", "trtc", service_.token("a"));
    player->client().join("room", "b", "B", "trtc", service_.token("b"));
    ASSERT_TRUE(publisher->waitForType(MediaMessageType::Joined));
    ASSERT_TRUE(player->waitForType(MediaMessageType::Joined));
    publisher->client().publish("a_1", MediaStreamKindCamera);
    ASSERT_TRUE(player->waitForType(MediaMessageType::StreamAdded));
    player->client().play("a_1");
    ASSERT_TRUE(player->waitForType(MediaMessageType::PlayResult));

    MediaMessage frame;
    frame.type = MediaMessageType::Video;
    frame.streamId = "a_1";
    frame.seq = 7;
    frame.width = 32;
    frame.height = 24;
    frame.format = MediaVideoFormatBGRA;
    frame.data = drawMediaTestCard("A", 7, 32, 24);
    publisher->client().send(frame);
    auto got = player->waitForType(MediaMessageType::Video);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->seq, 7u);
    EXPECT_EQ(got->data, frame.data);

    service_.command({{"cmd", "mediaKill"}});
    EXPECT_TRUE(player->waitForState(MediaServiceClient::State::Closed));
    EXPECT_TRUE(publisher->waitForState(MediaServiceClient::State::Closed));
    // Back on the same port: a new connection joins again.
    service_.command({{"cmd", "mediaRestart"}});
    auto again = connect();
    again->client().join("room", "a", "A", "trtc", service_.token("a"));
    auto joined = again->waitForType(MediaMessageType::Joined);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->code, 0);
}

// Small frames far below the back-pressure limit are never dropped, however the writer and the senders
// interleave (a queue count that went wrong once dropped frames of a healthy connection).
TEST_F(MediaServiceClientTest, ABurstOfSmallFramesArrivesWhole) {
    auto publisher = connect();
    auto player = connect();
    publisher->client().join("room", "a", "A", "trtc", service_.token("a"));
    player->client().join("room", "b", "B", "trtc", service_.token("b"));
    ASSERT_TRUE(publisher->waitForType(MediaMessageType::Joined));
    ASSERT_TRUE(player->waitForType(MediaMessageType::Joined));
    publisher->client().publish("a_1", MediaStreamKindCamera);
    ASSERT_TRUE(player->waitForType(MediaMessageType::StreamAdded));
    player->client().play("a_1");
    ASSERT_TRUE(player->waitForType(MediaMessageType::PlayResult));

    constexpr std::uint32_t kFrames = 1600;  // 1.7 MB: below the service's own back-pressure limit too
    MediaMessage frame;
    frame.type = MediaMessageType::Video;
    frame.streamId = "a_1";
    frame.width = 16;
    frame.height = 16;
    frame.format = MediaVideoFormatBGRA;
    frame.data = std::string(16 * 16 * 4, '\x40');
    std::thread other([&] {
        for (std::uint32_t i = 0; i < kFrames / 2; ++i) {
            MediaMessage m = frame;
            m.seq = kFrames + i;
            publisher->client().send(m);
        }
    });
    for (std::uint32_t i = 0; i < kFrames / 2; ++i) {
        frame.seq = i;
        publisher->client().send(frame);
    }
    other.join();
    EXPECT_TRUE(player->waitFor([&](const MediaMessage&) { return player->countUnlocked(MediaMessageType::Video) >= kFrames; }));
    EXPECT_EQ(publisher->client().framesDropped(), 0u);
    EXPECT_EQ(player->count(MediaMessageType::Video), kFrames);
}

TEST_F(MediaServiceClientTest, AnExpiredTokenPutsTheParticipantOutOfTheRoom) {
    auto inbox = connect();
    inbox->client().join("room", "u", "U", "trtc", service_.token("u"));
    ASSERT_TRUE(inbox->waitForType(MediaMessageType::Joined));
    service_.command({{"cmd", "mediaExpire"}, {"userId", "u"}});
    auto kicked = inbox->waitForType(MediaMessageType::Kicked);
    ASSERT_TRUE(kicked);
    EXPECT_EQ(kicked->code, MediaCodeTokenExpired);
}

// A client connected to a bare socket that plays the service, so a test writes exactly the bytes it means.
class MediaServiceClientBatchTest : public ::testing::Test {
protected:
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor{io, {boost::asio::ip::address_v4::loopback(), 0}};
    Inbox inbox{MediaServiceClient::make({"127.0.0.1", acceptor.local_endpoint().port()})};
    boost::asio::ip::tcp::socket service{io};

    void SetUp() override {
        inbox.client().connect();
        acceptor.accept(service);
        ASSERT_TRUE(inbox.waitForState(MediaServiceClient::State::Connected));
    }
};

// What the service writes at once reaches the owner as one batch (one hand-over to the main queue, not
// one per frame): the batch ends after the last message the socket had ready, never with none in it.
TEST_F(MediaServiceClientBatchTest, MessagesWrittenTogetherEndOneBatch) {
    namespace asio = boost::asio;

    constexpr std::size_t kLevels = 20;
    std::string levels;
    for (std::uint32_t i = 1; i <= kLevels; ++i) {
        MediaMessage m;
        m.type = MediaMessageType::Audio;
        m.streamId = "s" + std::to_string(i % 4);
        m.seq = i;
        m.level = static_cast<std::uint8_t>(i);
        levels += encodeMediaMessage(m);
    }
    asio::write(service, asio::buffer(levels));
    EXPECT_EQ(inbox.waitForBatchEnd(kLevels), std::vector<std::size_t>{kLevels});

    // Video frames large enough to take several reads each, and levels between them.
    constexpr std::uint32_t kFrames = 4;
    std::string burst;
    std::vector<std::string> pixels;
    for (std::uint32_t i = 1; i <= kFrames; ++i) {
        MediaMessage v;
        v.type = MediaMessageType::Video;
        v.streamId = "s" + std::to_string(i);
        v.seq = i;
        v.width = 320;
        v.height = 240;
        v.format = MediaVideoFormatI420;
        pixels.push_back(std::string(mediaVideoFrameSize(v.format, 320, 240), static_cast<char>('a' + i)));
        v.data = pixels.back();
        burst += encodeMediaMessage(v);
        MediaMessage a;
        a.type = MediaMessageType::Audio;
        a.streamId = v.streamId;
        a.seq = 100 + i;
        burst += encodeMediaMessage(a);
    }
    asio::write(service, asio::buffer(burst));
    const auto ends = inbox.waitForBatchEnd(kLevels + 2 * kFrames);
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back(), kLevels + 2 * kFrames);
    EXPECT_TRUE(std::adjacent_find(ends.begin(), ends.end(), std::greater_equal<>()) == ends.end()) << "an empty batch";
    const auto got = inbox.messages();
    ASSERT_EQ(got.size(), kLevels + 2 * kFrames);
    for (std::size_t i = 0; i < kLevels; ++i) EXPECT_EQ(got[i].seq, i + 1);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        const auto& v = got[kLevels + 2 * i];
        ASSERT_EQ(v.type, MediaMessageType::Video);
        EXPECT_EQ(v.seq, i + 1);
        EXPECT_TRUE(v.data.view() == pixels[i]) << "frame " << i + 1;
        EXPECT_EQ(got[kLevels + 2 * i + 1].seq, 101 + i);
    }

    // A close by the service still ends the batch of what came before it.
    MediaMessage last;
    last.type = MediaMessageType::Audio;
    last.streamId = "s1";
    last.seq = 999;
    asio::write(service, asio::buffer(encodeMediaMessage(last)));
    service.close();
    EXPECT_EQ(inbox.waitForBatchEnd(kLevels + 2 * kFrames + 1).back(), kLevels + 2 * kFrames + 1);
    EXPECT_TRUE(inbox.waitForState(MediaServiceClient::State::Closed));
}

// The client stops reading once a read between messages leaves room, trusting the socket to signal
// what comes later: a stream written in pieces of every size, cut inside headers, bodies and at message
// boundaries, still arrives whole and in order, with nothing left unread.
TEST_F(MediaServiceClientBatchTest, AStreamWrittenInPiecesArrivesWholeAndInOrder) {
    namespace asio = boost::asio;
    service.set_option(asio::ip::tcp::no_delay(true));

    constexpr std::uint32_t kRounds = 24;
    std::string stream;
    std::vector<std::size_t> boundaries;
    std::vector<std::string> pixels;
    for (std::uint32_t i = 1; i <= kRounds; ++i) {
        const MediaMessage v = patternedFrame("s" + std::to_string(i % 3), i, 7, pixels);
        stream += encodeMediaMessage(v);
        boundaries.push_back(stream.size());
        MediaMessage a;
        a.type = MediaMessageType::Audio;
        a.streamId = v.streamId;
        a.seq = 1000 + i;
        stream += encodeMediaMessage(a);
        boundaries.push_back(stream.size());
    }
    // Pieces from 1 byte to 48 KiB; every third one ends on a message boundary.
    std::size_t at = 0, next = 0;
    for (std::size_t piece = 0; at < stream.size(); ++piece) {
        std::size_t end = std::min(stream.size(), at + 1 + (piece * 7919) % (48 * 1024));
        if (piece % 3 == 0) {
            while (next < boundaries.size() && boundaries[next] <= at) ++next;
            if (next < boundaries.size()) end = boundaries[next];
        }
        asio::write(service, asio::buffer(stream.data() + at, end - at));
        at = end;
    }

    ASSERT_TRUE(inbox.waitFor([&](const MediaMessage&) {
        return inbox.countUnlocked(MediaMessageType::Video) + inbox.countUnlocked(MediaMessageType::Audio) >= 2 * kRounds;
    }));
    const auto got = inbox.messages();
    ASSERT_EQ(got.size(), 2 * kRounds);
    for (std::uint32_t i = 0; i < kRounds; ++i) {
        const auto& v = got[2 * i];
        ASSERT_EQ(v.type, MediaMessageType::Video) << "message " << 2 * i;
        EXPECT_EQ(v.seq, i + 1);
        EXPECT_TRUE(v.data.view() == pixels[i]) << "frame " << i + 1;
        ASSERT_EQ(got[2 * i + 1].type, MediaMessageType::Audio);
        EXPECT_EQ(got[2 * i + 1].seq, 1001 + i);
    }
    // Every message reached the owner inside a batch that ended.
    EXPECT_EQ(inbox.waitForBatchEnd(2 * kRounds).back(), 2 * kRounds);
}

// An owner that leaves reading to itself (a display reading as its frame starts) gets the stream whole
// and in order on its own thread, however it was written; bytes nobody asks for still arrive (the I/O
// thread reads them after a while); and a close by the service is found by the owner's read.
TEST(MediaServiceClientReadNowTest, AnOwnerReadingItselfGetsTheStreamWholeOnItsThread) {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io, {asio::ip::address_v4::loopback(), 0}};
    auto client = MediaServiceClient::make({"127.0.0.1", acceptor.local_endpoint().port()});
    client->setReadPacing([] { return true; });
    Inbox inbox{client};
    asio::ip::tcp::socket service{io};
    EXPECT_FALSE(client->readNow()) << "not connected yet";
    client->connect();
    acceptor.accept(service);
    ASSERT_TRUE(inbox.waitForState(MediaServiceClient::State::Connected));
    service.set_option(asio::ip::tcp::no_delay(true));

    const auto audio = [](std::uint32_t seq) {
        MediaMessage a;
        a.type = MediaMessageType::Audio;
        a.streamId = "s";
        a.seq = seq;
        return encodeMediaMessage(a);
    };
    // The first batch comes as bytes arrive; after it, reading is left to the owner. Until the owner
    // reads, the I/O thread reads what waits by itself.
    asio::write(service, asio::buffer(audio(1)));
    ASSERT_TRUE(inbox.waitFor([](const MediaMessage& m) { return m.seq == 1; }));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!client->readNow() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    asio::write(service, asio::buffer(audio(2)));
    ASSERT_TRUE(inbox.waitFor([](const MediaMessage& m) { return m.seq == 2; })) << "read by the I/O thread";

    // More than the socket holds, in pieces cut anywhere, written while the owner reads.
    constexpr std::uint32_t kRounds = 40;
    std::string stream;
    std::vector<std::string> pixels;
    for (std::uint32_t i = 1; i <= kRounds; ++i) {
        const MediaMessage v = patternedFrame("s", 100 + i, 13, pixels);
        stream += encodeMediaMessage(v);
        stream += audio(1000 + i);
    }
    std::thread writer([&] {
        for (std::size_t at = 0, piece = 0; at < stream.size(); ++piece) {
            const std::size_t end = std::min(stream.size(), at + 1 + (piece * 7919) % (96 * 1024));
            asio::write(service, asio::buffer(stream.data() + at, end - at));
            at = end;
        }
    });
    const std::size_t before = inbox.messages().size();
    while (inbox.messages().size() < before + 2 * kRounds && std::chrono::steady_clock::now() < deadline) {
        client->readNow();
        std::this_thread::sleep_for(1ms);
    }
    writer.join();
    const auto got = inbox.messages();
    const auto threads = inbox.threads();
    ASSERT_EQ(got.size(), before + 2 * kRounds);
    std::size_t here = 0;
    for (std::uint32_t i = 0; i < kRounds; ++i) {
        const auto& v = got[before + 2 * i];
        ASSERT_EQ(v.type, MediaMessageType::Video) << "message " << 2 * i;
        EXPECT_EQ(v.seq, 101 + i);
        EXPECT_TRUE(v.data.view() == pixels[i]) << "frame " << i + 1;
        EXPECT_EQ(got[before + 2 * i + 1].seq, 1001 + i);
        here += threads[before + 2 * i] == std::this_thread::get_id();
    }
    EXPECT_GT(here, 0u) << "frames read by the owner";

    // The service goes: the owner's read finds it, and reading is no longer left to it.
    service.close();
    while (client->state() != MediaServiceClient::State::Closed && std::chrono::steady_clock::now() < deadline) {
        client->readNow();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(inbox.waitForState(MediaServiceClient::State::Closed));
    EXPECT_EQ(inbox.reasons().back(), "closed by the service");
    EXPECT_FALSE(client->readNow());
}

TEST(MediaServiceEndpointTest, TextFormsParseOnlyWhenWhole) {
    struct Case {
        const char* text;
        bool valid;
        std::uint16_t port;
    };
    for (const Case c : {Case{"127.0.0.1:4000", true, 4000}, Case{"127.0.0.1:0", false, 0}, Case{"host:70000", false, 0},
                         Case{":4000", false, 0}, Case{"127.0.0.1:40x", false, 0}, Case{"127.0.0.1", false, 0}}) {
        auto e = MediaServiceEndpoint::parse(c.text);
        EXPECT_EQ(e.valid(), c.valid) << c.text;
        EXPECT_EQ(e.port, c.port) << c.text;
    }
}

}  // namespace
}  // namespace qvt
