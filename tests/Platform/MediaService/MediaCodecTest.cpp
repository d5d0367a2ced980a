#include "Platform/MediaService/MediaCodec.h"
#include "Platform/MediaService/MediaTestCard.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace qvt {
namespace {

std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

MediaMessage make(MediaMessageType type) {
    MediaMessage m;
    m.type = type;
    return m;
}

std::vector<MediaMessage> samples() {
    std::vector<MediaMessage> out;
    auto join = make(MediaMessageType::Join);
    join.room = "room-uuid";
    join.userId = "1001";
    join.userName = "林小明";
    join.kit = "trtc";
    join.token = "qvt1.1.abc";
    out.push_back(join);
    out.push_back(make(MediaMessageType::Leave));
    auto video = make(MediaMessageType::Video);
    video.streamId = "_room_teacher_1";
    video.seq = 0xFFFFFFF0u;
    video.sendTimeUs = 1700000000123456ull;
    video.width = 2;
    video.height = 1;
    video.format = MediaVideoFormatBGRA;
    video.side = std::string("{\"api\":\"x\"}\0tail", 16);
    video.data = std::string(8, '\x7f');
    out.push_back(video);
    auto audio = make(MediaMessageType::Audio);
    audio.streamId = "s";
    audio.level = 87;
    out.push_back(audio);
    auto joined = make(MediaMessageType::Joined);
    joined.code = -3320;
    joined.message = "refused";
    out.push_back(joined);
    auto added = make(MediaMessageType::StreamAdded);
    added.userId = "t";
    added.streamId = "t_4";
    added.kind = MediaStreamKindScreen;
    added.videoMuted = 1;
    out.push_back(added);
    auto ping = make(MediaMessageType::Ping);
    ping.pingToken = ~0ull;
    out.push_back(ping);
    return out;
}

TEST(MediaCodecTest, EveryKindOfMessageSurvivesARoundTripWhateverTheChunks) {
    std::string wire;
    for (auto& m : samples()) wire += encodeMediaMessage(m);
    // One byte at a time (all held back), odd pieces (frames across pieces) and all at once (no copy).
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, wire.size()}) {
        SCOPED_TRACE(chunk);
        MediaFrameReader reader;
        std::vector<MediaMessage> decoded;
        auto visit = [&](std::uint8_t type, std::span<const std::uint8_t> body) {
            std::string error;
            auto m = decodeMediaMessage(type, body, &error);
            EXPECT_TRUE(m) << error;
            if (m) decoded.push_back(*m);
            return m.has_value();
        };
        for (std::size_t at = 0; at < wire.size(); at += chunk)
            ASSERT_TRUE(reader.push(bytesOf(wire.substr(at, chunk)), visit));
        EXPECT_EQ(reader.buffered(), 0u);
        EXPECT_EQ(decoded, samples());
    }
}

TEST(MediaCodecTest, AFrameTheReaderRefusesEndsTheStream) {
    const std::string wire = encodeMediaMessage(samples()[0]) + encodeMediaMessage(samples()[1]);
    MediaFrameReader reader;
    int seen = 0;
    std::string error;
    EXPECT_FALSE(reader.push(bytesOf(wire), [&](std::uint8_t, std::span<const std::uint8_t>) { return ++seen > 1; }, &error));
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(reader.push(bytesOf(wire), [&](std::uint8_t, std::span<const std::uint8_t>) { return true; }));
}

TEST(MediaCodecTest, MalformedBodiesAreRefusedWithAReason) {
    const std::string good = encodeMediaMessage(samples()[2]);  // a video frame
    const std::string body = good.substr(5);
    struct Case {
        const char* name;
        std::uint8_t type;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"unknown type", 0x7E, body},
        {"cut inside the pixels", 0x10, body.substr(0, body.size() - 1)},
        {"cut inside the stream id", 0x10, body.substr(0, 3)},
        {"trailing byte", 0x10, body + "x"},
        {"empty join", 0x01, ""},
        {"byte run longer than the body", 0x10, body.substr(0, body.size() - 12) + std::string("\xFF\xFF\xFF\xFF", 4)},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(decodeMediaMessage(c.type, bytesOf(c.body), &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(MediaCodecTest, AFrameLengthOutOfRangeBreaksTheStreamForGood) {
    for (const std::string& head : {std::string("\0\0\0\0", 4), std::string("\x7F\0\0\0", 4)}) {
        MediaFrameReader reader;
        std::vector<MediaFrameReader::Frame> frames;
        std::string error;
        EXPECT_FALSE(reader.push(bytesOf(head + "x"), frames, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(reader.push(bytesOf(encodeMediaMessage(make(MediaMessageType::Leave))), frames));
        EXPECT_TRUE(frames.empty());
    }
}

TEST(MediaTestCardTest, ACardBecomesAnOpaqueImageOfItsSizeAndFramesDiffer) {
    const auto a = drawMediaTestCard("teacher", 1, 64, 48);
    const auto b = drawMediaTestCard("teacher", 2, 64, 48);
    ASSERT_EQ(a.size(), 64u * 48 * 4);
    EXPECT_NE(a, b);
    auto image = imageFromMediaVideo(MediaVideoFormatBGRA, 64, 48, a);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 64);
    EXPECT_EQ(image->pixelHeight(), 48);
    EXPECT_EQ(image->pixelAt(63, 0).a, 255);

    EXPECT_FALSE(imageFromMediaVideo(MediaVideoFormatBGRA, 64, 47, a));
    EXPECT_FALSE(imageFromMediaVideo(9, 64, 48, a));
    EXPECT_FALSE(imageFromMediaVideo(MediaVideoFormatBGRA, 0, 0, ""));
}

}  // namespace
}  // namespace qvt
