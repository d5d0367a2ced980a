#include "Platform/MediaService/CountedNew.h"
#include "Platform/MediaService/MediaRing.h"
#include "Platform/MediaService/MediaServiceClient.h"
#include "Platform/MediaService/MediaTestCard.h"

#include "support/MediaServiceProcess.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
    // Waits until `n` messages of `type` arrived (counted once a wake-up, not once a message).
    bool waitForCount(MediaMessageType type, std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] { return countUnlocked(type) >= n; });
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
    // Lets go of every message kept so far (and so of their frames).
    void forget() {
        std::lock_guard lock(mutex_);
        messages_.clear();
        threads_.clear();
    }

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
    EXPECT_TRUE(player->waitForCount(MediaMessageType::Video, kFrames));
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

// Whether a frame's pixels follow patternedFrame's pattern for its seq.
bool followsPattern(const MediaMessage& m, std::size_t step) {
    const auto* p = m.data.data();
    if (m.data.size() != mediaVideoFrameSize(MediaVideoFormatI420, 320, 240)) return false;
    for (std::size_t k = 0; k < m.data.size(); ++k)
        if (p[k] != static_cast<std::uint8_t>((k * step + m.seq) & 0xff)) return false;
    return true;
}

// On this machine the service hands frames over in shared memory: every frame arrives with its own
// pixels, however often the ring goes round, and a frame still held keeps its pixels while many later
// ones pass. With the ring full of held frames, frames come in the socket instead; a participant that
// does not ask gets the same frames in the socket.
TEST_F(MediaServiceClientTest, FramesInSharedMemoryKeepTheirPixelsWhileHeldAndComeInTheSocketWhenItIsFull) {
    auto publisher = connect();
    publisher->client().join("room", "a", "A", "trtc", service_.token("a"));
    ASSERT_TRUE(publisher->waitForType(MediaMessageType::Joined));
    publisher->client().publish("a_1", MediaStreamKindCamera);

    // The player keeps every twentieth frame (all of them once `keepAll`) and lets the others go at once,
    // checking each frame's pixels as it arrives.
    struct Player {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<MediaMessage> held;
        std::uint32_t arrived = 0, intact = 0, lastSeq = 0;
        bool playing = false, keepAll = false;
    };
    const auto makePlayer = [&](const std::string& user, bool sharedMemory) {
        auto state = std::make_shared<Player>();
        auto client = MediaServiceClient::make(service_.endpoint());
        client->setSharedMemory(sharedMemory);
        client->setHandlers(
            [state](MediaMessage&& m) {
                std::lock_guard lock(state->mutex);
                if (m.type == MediaMessageType::PlayResult) state->playing = true;
                if (m.type == MediaMessageType::Video) {
                    ++state->arrived;
                    state->intact += followsPattern(m, 3);
                    state->lastSeq = m.seq;
                    if (state->keepAll || m.seq % 20 == 0) state->held.push_back(std::move(m));
                }
                state->changed.notify_all();
            },
            [](MediaServiceClient::State, const std::string&) {});
        client->connect();
        client->join("room", user, user, "trtc", service_.token(user));
        client->play("a_1");
        std::unique_lock lock(state->mutex);
        EXPECT_TRUE(state->changed.wait_for(lock, 60s, [&] { return state->playing; }));
        return std::make_pair(client, state);
    };
    const auto sharedPlayer = makePlayer("b", true);
    const auto plainPlayer = makePlayer("c", false);
    const auto& shared = sharedPlayer.first;
    const auto& plain = plainPlayer.first;
    Player* seen = sharedPlayer.second.get();
    Player* plainSeen = plainPlayer.second.get();
    EXPECT_TRUE(shared->framesThroughSharedMemory()) << shared->sharedMemoryRefusal();
    EXPECT_FALSE(plain->framesThroughSharedMemory());
    // The publisher's ring and the player's: their names are gone once mapped, nothing stays in /dev/shm.
    std::vector<std::string> offered;
    int mapped = 0;
    ASSERT_TRUE(service_.waitFor([&](const boost::json::object& e) {
        const auto* event = e.if_contains("event");
        if (event && *event == "ring-offered") offered.push_back(std::string(e.at("file").as_string()));
        if (event && *event == "ring-mapped") ++mapped;
        return mapped == 2;
    }));
    EXPECT_EQ(offered.size(), 2u);
    for (const auto& file : offered) EXPECT_FALSE(std::filesystem::exists(file)) << file;

    // Rounds of ten frames, each round sent once the last arrived (no frame lost to back-pressure):
    // 240 frames of 115 kB, about 28 MB through a ring of 8 MB.
    std::vector<std::string> pixels;
    std::uint32_t seq = 0;
    const auto sendRound = [&] {
        pixels.clear();
        for (int i = 0; i < 10; ++i) publisher->client().send(patternedFrame("a_1", ++seq, 3, pixels));
        for (auto* state : {seen, plainSeen}) {
            std::unique_lock lock(state->mutex);
            ASSERT_TRUE(state->changed.wait_for(lock, 60s, [&] { return state->lastSeq == seq; })) << "frame " << seq;
        }
    };
    for (int round = 0; round < 24; ++round) sendRound();
    if (service_.command({{"cmd", "mediaState"}}).at("ringFailed").as_int64() > 0)
        GTEST_SKIP() << "/dev/shm ran out of room on this machine";
    {
        std::lock_guard lock(seen->mutex);
        EXPECT_EQ(seen->arrived, seq);
        EXPECT_EQ(seen->intact, seq) << "frames with other pixels than sent";
        ASSERT_EQ(seen->held.size(), 12u);
        for (const auto& m : seen->held) EXPECT_TRUE(followsPattern(m, 3)) << "held frame " << m.seq << " overwritten";
        seen->keepAll = true;
    }
    auto state = service_.command({{"cmd", "mediaState"}});
    EXPECT_GE(state.at("throughRing").as_int64(), 240);
    EXPECT_EQ(state.at("ringFull").as_int64(), 0);

    // Held, 80 more frames (9 MB) fill the ring (72 frames): the rest come in the socket, all of them whole.
    for (int round = 0; round < 8; ++round) sendRound();
    {
        std::lock_guard lock(seen->mutex);
        EXPECT_EQ(seen->intact, seq);
        for (const auto& m : seen->held) EXPECT_TRUE(followsPattern(m, 3)) << "held frame " << m.seq << " overwritten";
    }
    state = service_.command({{"cmd", "mediaState"}});
    EXPECT_GT(state.at("ringFull").as_int64(), 0);
    std::lock_guard lock(plainSeen->mutex);
    EXPECT_EQ(plainSeen->intact, seq);
    EXPECT_EQ(publisher->client().framesDropped(), 0u);
    shared->close();
    plain->close();
}

// A client connected to a bare socket that plays the service, so a test writes exactly the bytes it means.
class MediaServiceClientBatchTest : public ::testing::Test {
protected:
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor{io, {boost::asio::ip::address_v4::loopback(), 0}};
    Inbox inbox{MediaServiceClient::make({"127.0.0.1", acceptor.local_endpoint().port()})};
    boost::asio::ip::tcp::socket service{io};

    void SetUp() override {
        inbox.client().setSharedMemory(false);  // the bare socket speaks only the socket path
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
    client->setSharedMemory(false);  // the bare socket speaks only the socket path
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

// A bare socket that plays a service on this machine offering a ring, so a test offers exactly what it
// means and writes exactly the notices it means.
class FakeRingService {
public:
    // `beforeConnect` sets the client up (its read pacing) before it connects.
    explicit FakeRingService(const std::function<void(MediaServiceClient&)>& beforeConnect = nullptr)
        : inbox_(MediaServiceClient::make({"127.0.0.1", acceptor_.local_endpoint().port()})) {
        if (beforeConnect) beforeConnect(inbox_.client());
        inbox_.client().connect();
        acceptor_.accept(socket_);
        EXPECT_TRUE(inbox_.waitForState(MediaServiceClient::State::Connected));
        auto ask = next(MediaMessageType::RingAsk);
        EXPECT_TRUE(ask);
        if (ask) {
            nonce_ = ask->nonce;
            asked_ = ask->ringSize;
        }
        static int count = 0;
        path_ = "/dev/shm/qvt-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
    }
    ~FakeRingService() {
        ::unlink(path_.c_str());
        ::unlink((path_ + "-target").c_str());
    }

    // The next message of `type` the client sent (others skipped).
    std::optional<MediaMessage> next(MediaMessageType type) {
        while (true) {
            for (auto it = received_.begin(); it != received_.end(); ++it)
                if (it->type == type) {
                    MediaMessage m = std::move(*it);
                    received_.erase(it);
                    return m;
                }
            std::array<std::uint8_t, 4096> buf;
            boost::system::error_code ec;
            const std::size_t n = socket_.read_some(boost::asio::buffer(buf), ec);
            if (ec) return std::nullopt;
            reader_.push(std::span<const std::uint8_t>(buf.data(), n), frames_);
            for (auto& f : frames_)
                if (auto m = decodeMediaMessage(f.type, f.body)) received_.push_back(std::move(*m));
            frames_.clear();
        }
    }

    // A ring file as a service makes it: owner-only, the nonce first, `fill` after it.
    void makeRing(mode_t mode = 0600, std::uint64_t nonce = 0, off_t size = 0, char fill = 'r') {
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size ? size : asked_), 0);
        std::string head(MediaRing::kHeaderBytes, '\0');
        const std::uint64_t n = nonce ? nonce : nonce_;
        for (int i = 0; i < 8; ++i) head[i] = static_cast<char>((n >> (56 - 8 * i)) & 0xff);
        const std::string body(256 * 1024, fill);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        if (!size) ASSERT_EQ(::pwrite(fd, body.data(), body.size(), head.size()), static_cast<ssize_t>(body.size()));
        ASSERT_EQ(::fchmod(fd, mode), 0);
        ::close(fd);
    }

    void write(const MediaMessage& m) { boost::asio::write(socket_, boost::asio::buffer(encodeMediaMessage(m))); }
    // Small writes go out at once, not after the client's acknowledgement of the last.
    void writeBytes(const std::string& bytes) {
        socket_.set_option(boost::asio::ip::tcp::no_delay(true));
        boost::asio::write(socket_, boost::asio::buffer(bytes));
    }
    // next() gives up (nothing) once the client sent nothing for this long: a fault fails, not hangs.
    void giveUpAfter(std::chrono::seconds limit) {
        const timeval tv{static_cast<time_t>(limit.count()), 0};
        ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    void offer(const std::string& path, std::uint32_t size, std::int32_t code = MediaCodeOK) {
        MediaMessage m;
        m.type = MediaMessageType::RingOffer;
        m.code = code;
        m.message = path;
        m.ringSize = size;
        write(m);
    }
    void notice(std::uint32_t seq, std::uint32_t offset, std::uint32_t size) { write(noticeOf(seq, offset, size)); }
    static MediaMessage noticeOf(std::uint32_t seq, std::uint32_t offset, std::uint32_t size) {
        MediaMessage m;
        m.type = MediaMessageType::RingVideo;
        m.streamId = "s";
        m.seq = seq;
        m.width = 320;
        m.height = 240;
        m.format = MediaVideoFormatI420;
        m.ringOffset = offset;
        m.ringSize = size;
        return m;
    }
    void inlineFrame(std::uint32_t seq) {
        std::vector<std::string> pixels;
        write(patternedFrame("s", seq, 5, pixels));
    }

    Inbox& inbox() { return inbox_; }
    const std::string& path() const { return path_; }
    std::uint32_t asked() const { return asked_; }
    std::uint64_t nonce() const { return nonce_; }

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_{io_, {boost::asio::ip::address_v4::loopback(), 0}};
    boost::asio::ip::tcp::socket socket_{io_};
    Inbox inbox_;
    MediaFrameReader reader_;
    std::vector<MediaFrameReader::Frame> frames_;
    std::vector<MediaMessage> received_;
    std::uint64_t nonce_ = 0;
    std::uint32_t asked_ = 0;
    std::string path_;
};

// A ring is mapped only when it is what was asked for and nobody else may reach it; refused, the client
// says so and frames keep coming in the socket. A notice from a service without a ring ends the connection.
TEST(MediaRingOfferTest, ARingIsRefusedUnlessItIsOwnerOnlyOfThisUserAndTheOneAskedFor) {
    struct Case {
        const char* name;
        std::function<void(FakeRingService&)> offer;
        const char* refusal;  // a part of the reason
    };
    const std::vector<Case> cases = {
        {"outside /dev/shm", [](FakeRingService& s) { s.offer("/tmp/qvt-ring", s.asked()); }, "outside /dev/shm"},
        {"a hidden name", [](FakeRingService& s) { s.offer("/dev/shm/.qvt", s.asked()); }, "outside /dev/shm"},
        {"a way out", [](FakeRingService& s) { s.offer("/dev/shm/../tmp/x", s.asked()); }, "outside /dev/shm"},
        {"a link to a good ring",
         [](FakeRingService& s) {
             s.makeRing();
             ASSERT_EQ(::rename(s.path().c_str(), (s.path() + "-target").c_str()), 0);
             ASSERT_EQ(::symlink((s.path() + "-target").c_str(), s.path().c_str()), 0);
             s.offer(s.path(), s.asked());
         },
         "not opened"},
        {"readable by others",
         [](FakeRingService& s) {
             s.makeRing(0644);
             s.offer(s.path(), s.asked());
         },
         "open to other users"},
        {"writable by the group",
         [](FakeRingService& s) {
             s.makeRing(0620);
             s.offer(s.path(), s.asked());
         },
         "open to other users"},
        {"another nonce",
         [](FakeRingService& s) {
             s.makeRing(0600, s.nonce() ^ 1);
             s.offer(s.path(), s.asked());
         },
         "nonce"},
        {"another size than asked",
         [](FakeRingService& s) {
             s.makeRing();
             s.offer(s.path(), s.asked() / 2);
         },
         "another size"},
        {"smaller than offered",
         [](FakeRingService& s) {
             s.makeRing(0600, 0, 4096);
             s.offer(s.path(), s.asked());
         },
         "smaller"},
        {"a FIFO",
         [](FakeRingService& s) {
             ASSERT_EQ(::mkfifo(s.path().c_str(), 0600), 0);
             s.offer(s.path(), s.asked());
         },
         "not a regular file"},
        {"refused by the service", [](FakeRingService& s) { s.offer("", 0, MediaCodeBadRequest); }, "refused by the service"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRingService service;
        c.offer(service);
        if (std::string_view(c.name) != "refused by the service") {
            auto answer = service.next(MediaMessageType::RingMapped);
            ASSERT_TRUE(answer);
            EXPECT_NE(answer->code, MediaCodeOK);
        }
        service.inlineFrame(1);
        auto frame = service.inbox().waitForType(MediaMessageType::Video);
        ASSERT_TRUE(frame) << "frames still come in the socket";
        EXPECT_EQ(frame->data.size(), mediaVideoFrameSize(MediaVideoFormatI420, 320, 240));
        EXPECT_FALSE(service.inbox().client().framesThroughSharedMemory());
        EXPECT_NE(service.inbox().client().sharedMemoryRefusal().find(c.refusal), std::string::npos)
            << service.inbox().client().sharedMemoryRefusal();
        service.notice(2, MediaRing::kHeaderBytes, 1024);
        ASSERT_TRUE(service.inbox().waitForState(MediaServiceClient::State::Closed));
        EXPECT_EQ(service.inbox().reasons().back(), "media ring notice without a ring");
    }

    if (::geteuid() == 0) {
        // Root can make a ring of another user's.
        FakeRingService service;
        service.makeRing();
        ASSERT_EQ(::chown(service.path().c_str(), 65534, 65534), 0);
        service.offer(service.path(), service.asked());
        ASSERT_TRUE(service.next(MediaMessageType::RingMapped));
        service.inlineFrame(1);
        ASSERT_TRUE(service.inbox().waitForType(MediaMessageType::Video));
        EXPECT_NE(service.inbox().client().sharedMemoryRefusal().find("another user"), std::string::npos);
    }
}

// A notice's region is read only when it lies wholly in the frames' part of the ring: one that reaches
// into the header, past the end or round the end of the numbers ends the connection with the reason.
// A frame let go of is handed back at the end of the next batch.
TEST(MediaRingOfferTest, NoticesAreReadOnlyInsideTheRingAndFramesLetGoAreHandedBack) {
    const std::uint32_t frame = static_cast<std::uint32_t>(mediaVideoFrameSize(MediaVideoFormatI420, 320, 240));
    struct Case {
        const char* name;
        std::uint32_t offset;
        std::int64_t size;  // negative: from the ring's end
    };
    const std::vector<Case> bad = {
        {"in the header", 0, frame},
        {"past the end", MediaRing::kAskBytes - frame / 2, frame},
        {"from past the end", MediaRing::kAskBytes + 64, 16},
        {"round the numbers", MediaRing::kHeaderBytes, 0xFFFFFFFFll},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        FakeRingService service;
        service.makeRing();
        service.offer(service.path(), service.asked());
        auto answer = service.next(MediaMessageType::RingMapped);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->code, MediaCodeOK);
        service.notice(1, c.offset, static_cast<std::uint32_t>(c.size));
        ASSERT_TRUE(service.inbox().waitForState(MediaServiceClient::State::Closed));
        EXPECT_EQ(service.inbox().reasons().back(), "media ring notice outside the ring");
        EXPECT_EQ(service.inbox().count(MediaMessageType::Video), 0u);
    }

    FakeRingService service;
    service.makeRing(0600, 0, 0, 'q');
    service.offer(service.path(), service.asked());
    ASSERT_TRUE(service.next(MediaMessageType::RingMapped));
    EXPECT_TRUE(service.inbox().client().framesThroughSharedMemory());
    service.notice(1, MediaRing::kHeaderBytes, frame);
    service.notice(2, MediaRing::kHeaderBytes + frame, frame);
    ASSERT_TRUE(service.inbox().waitFor([](const MediaMessage& m) { return m.seq == 2; }));
    for (const auto& m : service.inbox().messages()) {
        ASSERT_EQ(m.type, MediaMessageType::Video);
        EXPECT_EQ(m.data.view(), std::string(frame, 'q')) << "frame " << m.seq;
    }
    // Both let go; the next batch hands their regions back.
    service.inbox().forget();
    MediaMessage level;
    level.type = MediaMessageType::Audio;
    level.streamId = "s";
    service.write(level);
    std::vector<std::uint32_t> regions;
    while (regions.size() < 2) {
        auto release = service.next(MediaMessageType::RingRelease);
        ASSERT_TRUE(release);
        ASSERT_EQ(release->regions.size() % 4, 0u);
        for (std::size_t i = 0; i < release->regions.size(); i += 4) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(release->regions.data() + i);
            regions.push_back((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3]);
        }
    }
    std::sort(regions.begin(), regions.end());
    EXPECT_EQ(regions, (std::vector<std::uint32_t>{MediaRing::kHeaderBytes, MediaRing::kHeaderBytes + frame}));
}

// An owner that reads its connection itself (as a display's frames do) and lets frames go as new ones
// replace them: the regions go back to the service in release messages sent from the owner's reads,
// and those reads make no new-expression once warm, release messages included.
TEST(MediaRingOfferTest, AnOwnersReadsHandFramesOutAndRegionsBackWithoutANewExpression) {
    const std::uint32_t frame = static_cast<std::uint32_t>(mediaVideoFrameSize(MediaVideoFormatI420, 320, 240));
    // The frames the owner holds: each new one replaces the one four before it (as four views show theirs).
    // Before the service, so they outlive the client's handlers.
    std::array<MediaBytes, 4> held;
    std::atomic<std::uint32_t> frames{0}, byOwner{0};
    const auto owner = std::this_thread::get_id();
    FakeRingService service([](MediaServiceClient& client) { client.setReadPacing([] { return true; }); });
    service.giveUpAfter(60s);
    service.inbox().client().setHandlers(
        [&](MediaMessage&& m) {
            if (m.type != MediaMessageType::Video) return;
            held[frames % held.size()] = std::move(m.data);
            ++frames;
            if (std::this_thread::get_id() == owner) ++byOwner;
        },
        [](MediaServiceClient::State, const std::string&) {});
    service.makeRing();
    service.offer(service.path(), service.asked());
    auto answer = service.next(MediaMessageType::RingMapped);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->code, MediaCodeOK);

    // Notices of `n` frames from `seq` on, each at the next of 40 places in the ring.
    const auto notices = [&](std::uint32_t seq, std::uint32_t n) {
        std::string bytes;
        for (std::uint32_t i = seq; i < seq + n; ++i)
            bytes += encodeMediaMessage(FakeRingService::noticeOf(i, MediaRing::kHeaderBytes + (i % 40) * frame, frame));
        return bytes;
    };
    auto& client = service.inbox().client();
    const auto readUntil = [&](std::uint32_t n, std::size_t* news) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (frames < n && std::chrono::steady_clock::now() < deadline) {
            if (news) *news += testing::newExpressionsIn([&] { client.readNow(); });
            else client.readNow();
            std::this_thread::yield();
        }
        return frames.load();
    };
    // Warm: the lease blocks, the reader's buffers and the release message's bytes find their sizes.
    constexpr std::uint32_t kWarm = 40, kCounted = 80;
    service.writeBytes(notices(0, kWarm));
    ASSERT_EQ(readUntil(kWarm, nullptr), kWarm);

    // In batches of ten, as a display frame's reads find them; a third of the ring let go sends a
    // release whenever it was: several in these frames, whatever the time.
    constexpr std::uint32_t kBatch = 10;
    std::vector<std::string> batches;
    for (std::uint32_t seq = kWarm; seq < kWarm + kCounted; seq += kBatch) batches.push_back(notices(seq, kBatch));
    std::size_t news = 0;
    const std::uint32_t byOwnerWarm = byOwner;
    for (std::size_t b = 0; b < batches.size(); ++b) {
        service.writeBytes(batches[b]);
        const auto n = static_cast<std::uint32_t>(kWarm + (b + 1) * kBatch);
        ASSERT_EQ(readUntil(n, &news), n);
    }
    // The I/O thread reads only what the owner left unread for 100 ms (a machine under load).
    EXPECT_GT(byOwner - byOwnerWarm, 0u) << "the owner read";
    EXPECT_EQ(news, 0u) << "new-expressions in the owner's reads of " << byOwner - byOwnerWarm << " frames";

    // Every frame let go but those of the last third goes back, each region once.
    const std::uint32_t third = MediaRing::kAskBytes / 3 / frame + 1;
    std::size_t regions = 0;
    while (regions < kWarm + kCounted - held.size() - third) {
        auto release = service.next(MediaMessageType::RingRelease);
        ASSERT_TRUE(release) << regions << " regions came back";
        ASSERT_EQ(release->regions.size() % 4, 0u);
        regions += release->regions.size() / 4;
    }
    EXPECT_LE(regions, kWarm + kCounted - held.size());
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
