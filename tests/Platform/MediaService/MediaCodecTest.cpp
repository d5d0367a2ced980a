/*
 * Checks the media message codec and the conversion of video frames to pictures. The codec tests
 * encode sample messages into one byte stream, feed it to a MediaFrameReader in pieces and compare
 * what decodeMediaMessage returns; broken streams and bodies must be refused with a reason. The
 * picture tests send BGRA through I420 and back, or give raw planes to the converters, and compare
 * pixels with the colours sent or with libyuv. Buffers are filled with a marker byte first, so a
 * write outside the frame's rows shows up.
 */
#include "Platform/MediaService/MediaCodec.h"
#include "Platform/MediaService/MediaTestCard.h"

#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace qvt {
namespace {

// A view without a copy: the string has to outlive the span, so a temporary is good just for the
// call it is passed to.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

MediaMessage make(MediaMessageType type) {
    MediaMessage m;
    m.type = type;
    return m;
}

// One message of each kind the codec tests cover, with awkward values: counters near or at their
// maximum, a negative code, text outside ASCII and zero bytes inside strings. Other tests pick
// entries by position (0 join, 1 leave, 2 video, 3 audio), so new ones belong at the end.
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
    // The explicit length keeps the zero byte and the tail: 11 characters of JSON, the zero and 4
    // more. Code that treats the field as a C string would lose the last 5.
    video.side = std::string("{\"api\":\"x\"}\0tail", 16);
    // 2 x 1 pixels at 4 bytes each.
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
    auto ask = make(MediaMessageType::RingAsk);
    ask.nonce = 0x0123456789abcdefull;
    ask.ringSize = 8u << 20;
    out.push_back(ask);
    auto offer = make(MediaMessageType::RingOffer);
    offer.message = "/dev/shm/qvt-media-1-ab";
    offer.ringSize = 8u << 20;
    out.push_back(offer);
    auto notice = make(MediaMessageType::RingVideo);
    notice.streamId = "_room_teacher_1";
    notice.seq = 9;
    notice.width = 320;
    notice.height = 240;
    notice.format = MediaVideoFormatI420;
    notice.side = "sei";
    notice.ringOffset = 0xFFFFFFC0u;
    // 320 x 240 in I420: 76800 bytes of luma and two chroma planes of 19200.
    notice.ringSize = 115200;
    out.push_back(notice);
    auto release = make(MediaMessageType::RingRelease);
    release.regions = std::string("\0\0\0\x40\xff\xff\xff\xc0", 8);
    out.push_back(release);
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
        // Returning false would end the stream, so a message that fails to decode also fails the
        // push below.
        auto visit = [&](std::uint8_t type, std::span<const std::uint8_t> body, const std::shared_ptr<const void>&) {
            std::string error;
            auto m = decodeMediaMessage(type, body, &error);
            EXPECT_TRUE(m) << error;
            if (m) decoded.push_back(*m);
            return m.has_value();
        };
        for (std::size_t at = 0; at < wire.size(); at += chunk)
            ASSERT_TRUE(reader.push(bytesOf(wire.substr(at, chunk)), visit));
        // With the last frame delivered nothing may be left over, whatever the size of the pieces.
        EXPECT_EQ(reader.buffered(), 0u);
        EXPECT_EQ(decoded, samples());
    }
}

// A frame of 115200 bytes, all `fill`, so that bytes from another frame would be noticed. The side
// text also differs by `seq`.
MediaMessage largeVideo(std::uint32_t seq, char fill) {
    auto m = make(MediaMessageType::Video);
    m.streamId = "cam";
    m.seq = seq;
    m.width = 320;
    m.height = 240;
    m.format = MediaVideoFormatI420;
    m.side = "s" + std::to_string(seq);
    m.data = std::string(mediaVideoFrameSize(MediaVideoFormatI420, 320, 240), fill);
    return m;
}

// Reads `wire` the way the client does: straight into readTarget() (or, `scattered`, across
// readTargets()), at most `chunk` bytes a read.
std::vector<MediaMessage> readLikeASocket(MediaFrameReader& reader, const std::string& wire, std::size_t chunk,
                                          bool scattered = false) {
    std::vector<MediaMessage> out;
    const MediaFrameReader::Visitor visit = [&](std::uint8_t type, std::span<const std::uint8_t> body,
                                                const std::shared_ptr<const void>& keeper) {
        // The keeper goes along so that the message can hold on to the buffer its pixels lie in,
        // rather than copy them.
        auto m = decodeMediaMessage(type, body, nullptr, keeper);
        if (m) out.push_back(std::move(*m));
        return m.has_value();
    };
    std::size_t at = 0;
    while (at < wire.size()) {
        // Both modes use the same loop: the plain one adds an empty second span, which takes no
        // bytes.
        const auto targets = scattered ? reader.readTargets() : std::array{reader.readTarget(), std::span<std::uint8_t>()};
        // Each pass has to offer room, or nothing would be copied and `at` would stay where it is.
        EXPECT_FALSE(targets[0].empty());
        std::size_t n = 0;
        for (const auto target : targets) {
            // Limited by the space in the target, by what this read may still take and by what is
            // left of the wire.
            const std::size_t part = std::min({target.size(), chunk - n, wire.size() - at - n});
            if (part) std::memcpy(target.data(), wire.data() + at + n, part);
            n += part;
        }
        // One commit covers both targets, as a scattered read reports one total. Frames completed
        // by these bytes reach `visit` here, so fresh targets are fetched on the next pass.
        EXPECT_TRUE(reader.commit(n, visit));
        at += n;
    }
    return out;
}

TEST(MediaCodecTest, LargeFramesArriveInPooledBuffersThatOutliveLaterFrames) {
    auto pool = MediaBufferPool::make();
    // The same reader and pool serve all the runs below. Each run ends on a frame boundary, so the
    // next can start with a new length.
    MediaFrameReader reader(pool);
    // Small messages around and between large frames, read in pieces of several sizes.
    std::string wire;
    std::vector<MediaMessage> sent;
    for (std::uint32_t i = 1; i <= 6; ++i) {
        // The fills run from 'b' for the first frame to 'g' for the sixth.
        sent.push_back(largeVideo(i, static_cast<char>('a' + i)));
        sent.push_back(samples()[3]);  // an audio level
    }
    for (const auto& m : sent) wire += encodeMediaMessage(m);
    for (const auto& [chunk, scattered] : {std::pair{std::size_t{1000}, false}, std::pair{std::size_t{70000}, false},
                                           std::pair{wire.size(), false}, std::pair{std::size_t{1000}, true},
                                           std::pair{std::size_t{70000}, true}, std::pair{wire.size(), true}}) {
        SCOPED_TRACE(std::to_string(chunk) + (scattered ? " scattered" : ""));
        auto got = readLikeASocket(reader, wire, chunk, scattered);
        EXPECT_EQ(got, sent);
        EXPECT_EQ(reader.buffered(), 0u);
        // Each frame's pixels are a slice of its own buffer, still intact after the frames that followed.
        ASSERT_EQ(got.size(), sent.size());
        // Type byte, stream id, seq, time, width, height, format, side: then the pixels, where they were read.
        const std::size_t pixelsAt = 1 + 2 + 3 + 4 + 8 + 2 + 2 + 1 + 4 + got[0].side.size() + 4;
        // The keeper points at the type byte, so the length before it is not in the buffer. With
        // "cam" and "s1" the sum is 33. A copy of the pixels would have another address and fail.
        EXPECT_EQ(got[0].data.data(), static_cast<const std::uint8_t*>(got[0].data.keeper().get()) + pixelsAt);
        // Entries 0 and 2 are the first two large frames; entry 1 is the audio level between them.
        EXPECT_NE(got[0].data.keeper(), got[2].data.keeper());
        EXPECT_EQ(got[0].data.view().find_first_not_of('b'), std::string::npos);
    }
    // Buffers come back once let go: reading more frames allocates no more than were held at once.
    const std::size_t before = pool->allocations();
    // Each result is dropped at the end of its statement, which frees its buffers for the next
    // round. The odd rounds read scattered.
    for (int round = 0; round < 5; ++round) (void)readLikeASocket(reader, wire, 65536, round % 2);
    EXPECT_EQ(pool->allocations(), before);
}

TEST(MediaCodecTest, AFrameLengthOutOfRangeInsideALargeFrameStillBreaksTheStream) {
    MediaFrameReader reader;
    // A whole large frame, then a length starting with 0x7F and one stray byte. Both come in a
    // single push, so the bad length has to be noticed right after the large frame ends.
    const std::string wire = encodeMediaMessage(largeVideo(1, 'x')) + std::string("\x7F\0\0\0z", 5);
    std::string error;
    EXPECT_FALSE(reader.push(bytesOf(wire), [](std::uint8_t, std::span<const std::uint8_t>, const std::shared_ptr<const void>&) { return true; }, &error));
    EXPECT_FALSE(error.empty());
}

TEST(MediaCodecTest, AFrameTheReaderRefusesEndsTheStream) {
    const std::string wire = encodeMediaMessage(samples()[0]) + encodeMediaMessage(samples()[1]);
    MediaFrameReader reader;
    int seen = 0;
    std::string error;
    // Refuses the first frame and would accept a second. `seen` staying at 1 shows that the reader
    // stops at the refusal, although the next frame is already there.
    EXPECT_FALSE(reader.push(bytesOf(wire), [&](std::uint8_t, std::span<const std::uint8_t>, const std::shared_ptr<const void>&) { return ++seen > 1; }, &error));
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(error.empty());
    // The failure lasts: the same bytes with a willing visitor are refused as well.
    EXPECT_FALSE(reader.push(bytesOf(wire), [&](std::uint8_t, std::span<const std::uint8_t>, const std::shared_ptr<const void>&) { return true; }));
}

TEST(MediaCodecTest, MalformedBodiesAreRefusedWithAReason) {
    const std::string good = encodeMediaMessage(samples()[2]);  // a video frame
    // Drops the 4-byte length and the type byte, since decodeMediaMessage takes the type as a
    // separate argument.
    const std::string body = good.substr(5);
    struct Case {
        const char* name;
        std::uint8_t type;
        std::string body;
    };
    // Each case spoils one thing. Three bytes keep the stream id's 2-byte length, which promises
    // 15, and one character. The last 12 bytes are the pixels' length and their 8 bytes; FF FF FF
    // FF in their place claims 4294967295 bytes with none following, which also catches a bounds
    // check that wraps around. A byte left over is an error too, so a body must be used up
    // exactly.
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
    // Zero is out of range because a frame holds at least its type byte; the other length is far
    // too large.
    for (const std::string& head : {std::string("\0\0\0\0", 4), std::string("\x7F\0\0\0", 4)}) {
        MediaFrameReader reader;
        std::vector<MediaFrameReader::Frame> frames;
        std::string error;
        EXPECT_FALSE(reader.push(bytesOf(head + "x"), frames, &error));
        EXPECT_FALSE(error.empty());
        // Even a well-formed message is refused once the stream has broken, and no frame is handed
        // out.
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

    // The data must match the size exactly, the format must be known, and an empty picture is
    // refused although its 0 bytes would match 0 x 0.
    EXPECT_FALSE(imageFromMediaVideo(MediaVideoFormatBGRA, 64, 47, a));
    EXPECT_FALSE(imageFromMediaVideo(9, 64, 48, a));
    EXPECT_FALSE(imageFromMediaVideo(MediaVideoFormatBGRA, 0, 0, ""));
}

// Frames' pixels are used again once their picture is gone: a picture still held must keep its own,
// and one made into a used buffer must show only its own frame.
TEST(MediaTestCardTest, FramesOfOneSizeNeverShareOrKeepEachOthersPixels) {
    // Takes the channels in memory order, blue first, so red is (0, 0, 255). One flat colour lets
    // any pixel stand for the whole frame.
    const auto solid = [](std::uint8_t b, std::uint8_t g, std::uint8_t r) {
        std::string bgra;
        for (int i = 0; i < 32 * 2; ++i) bgra += {static_cast<char>(b), static_cast<char>(g), static_cast<char>(r), '\xff'};
        return i420FromBGRA(32, 2, bytesOf(bgra));
    };
    const auto red = solid(0, 0, 255), blue = solid(255, 0, 0);
    // Held through all the rounds, so its buffer may not be handed to a blue frame of the same
    // size.
    auto held = imageFromMediaVideo(MediaVideoFormatI420, 32, 2, red);
    ASSERT_TRUE(held);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        auto passing = imageFromMediaVideo(MediaVideoFormatI420, 32, 2, blue);
        ASSERT_TRUE(passing);
        // The trip through YUV rounds, hence the margin of 3. The far corner and the origin
        // together cover both ends of the buffer.
        EXPECT_NEAR(passing->pixelAt(31, 1).b, 255, 3);
        EXPECT_NEAR(passing->pixelAt(0, 0).r, 0, 3);
        passing.reset();  // its pixels go back for the next frame
        EXPECT_NEAR(held->pixelAt(31, 1).r, 255, 3);
        EXPECT_NEAR(held->pixelAt(0, 0).b, 0, 3);
    }
    // A picture copied keeps the pixels alive after the frame it came from is gone.
    UIImage copy(*held);
    // From here `copy` is the last holder of the red pixels, and the next frame of that size must
    // not be drawn into them.
    held.reset();
    auto next = imageFromMediaVideo(MediaVideoFormatI420, 32, 2, blue);
    ASSERT_TRUE(next);
    EXPECT_NEAR(copy.pixelAt(5, 1).r, 255, 3);
    EXPECT_NEAR(next->pixelAt(5, 1).b, 255, 3);
}

TEST(MediaTestCardTest, I420FramesComeBackAsTheColoursSentAtAnySize) {
    struct Case {
        const char* name;
        std::uint8_t b, g, r;
    };
    const std::vector<Case> colours = {
        {"white", 255, 255, 255}, {"black", 0, 0, 0}, {"red", 0, 0, 255}, {"green", 0, 255, 0}, {"blue", 255, 0, 0}, {"teal", 150, 120, 40}};
    // Camera sizes take the SIMD converter, odd and narrow ones the table loop: both must agree.
    for (auto [w, h] : {std::pair{4, 2}, std::pair{5, 3}, std::pair{1, 1}, std::pair{32, 2}, std::pair{320, 240}}) {
        for (const auto& c : colours) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(w) + "x" + std::to_string(h));
            std::string bgra;
            // The frame is one colour throughout, so sharing chroma between neighbouring pixels
            // cannot change it.
            for (int i = 0; i < w * h; ++i) bgra += {static_cast<char>(c.b), static_cast<char>(c.g), static_cast<char>(c.r), '\xff'};
            const auto i420 = i420FromBGRA(w, h, bytesOf(bgra));
            ASSERT_EQ(i420.size(), mediaVideoFrameSize(MediaVideoFormatI420, w, h));
            auto image = imageFromMediaVideo(MediaVideoFormatI420, w, h, i420);
            ASSERT_TRUE(image);
            // The last pixel is where an odd width or height is most easily lost.
            const auto px = image->pixelAt(w - 1, h - 1);
            EXPECT_NEAR(px.r, c.r, 3);
            EXPECT_NEAR(px.g, c.g, 3);
            EXPECT_NEAR(px.b, c.b, 3);
            EXPECT_EQ(px.a, 255);
            const auto back = bgraFromMediaVideo(MediaVideoFormatI420, w, h, bytesOf(i420));
            ASSERT_EQ(back.size(), bgra.size());
            // BGRA order puts red at index 2.
            EXPECT_NEAR(static_cast<unsigned char>(back[2]), c.r, 3);
            // Written straight into wider rows (a tile of a back buffer): the colours, and not a byte
            // beside the frame's rows.
            const auto maker = videoFrameMakerFor(MediaVideoFormatI420, w, h, MediaBytes(i420));
            ASSERT_TRUE(maker);
            const std::ptrdiff_t stride = std::ptrdiff_t{w} * 4 + 12;
            // One row more than the frame has, all 0xAB, to catch a write past the last row as
            // well as beside the rows.
            std::vector<std::uint8_t> rows(static_cast<std::size_t>(stride * (h + 1)), 0xAB);
            ASSERT_TRUE(maker.write(rows.data(), stride));
            const std::uint8_t* last = rows.data() + (h - 1) * stride + (w - 1) * 4;
            EXPECT_NEAR(last[2], c.r, 3);
            EXPECT_NEAR(last[1], c.g, 3);
            EXPECT_NEAR(last[0], c.b, 3);
            int touched = 0;
            // Looks at the 12 spare bytes of each frame row and at the whole of the extra row.
            for (int y = 0; y <= h; ++y)
                for (std::ptrdiff_t x = (y < h ? std::ptrdiff_t{w} * 4 : 0); x < stride; ++x) touched += rows[y * stride + x] != 0xAB;
            EXPECT_EQ(touched, 0);
        }
    }
    // Sizes that do not match the planes are refused, like BGRA.
    const std::string planes(mediaVideoFrameSize(MediaVideoFormatI420, 5, 3), '\x80');
    EXPECT_TRUE(imageFromMediaVideo(MediaVideoFormatI420, 5, 3, planes));
    EXPECT_FALSE(imageFromMediaVideo(MediaVideoFormatI420, 4, 3, planes));
    EXPECT_FALSE(imageFromMediaVideo(MediaVideoFormatI420, 5, 3, planes.substr(1)));
    EXPECT_TRUE(bgraFromMediaVideo(MediaVideoFormatI420, 6, 3, bytesOf(planes)).empty());
    EXPECT_FALSE(videoFrameMakerFor(MediaVideoFormatI420, 5, 4, MediaBytes(planes)));
    auto maker = videoFrameMakerFor(MediaVideoFormatI420, 5, 3, MediaBytes(planes));
    ASSERT_TRUE(maker);
    EXPECT_EQ(maker()->pixelWidth(), 5);
}

// Planes read where they lie, rows further apart than the frame is wide (as in a shared buffer), give
// the frame packed planes give; planes too narrow for the size are refused.
TEST(MediaTestCardTest, PlanesWithTheirOwnStridesGiveThePackedFramesPicture) {
    for (auto [w, h] : {std::pair{5, 3}, std::pair{320, 240}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        std::string bgra;
        // The channels change at different rates, so a shifted row or a swapped plane gives
        // another picture; a flat colour would hide it.
        for (int i = 0; i < w * h; ++i)
            bgra += {static_cast<char>(i * 7), static_cast<char>(i * 3), static_cast<char>(200 - i % 50), '\xff'};
        const auto i420 = i420FromBGRA(w, h, bytesOf(bgra));
        const auto packed = I420PlaneView::packed(bytesOf(i420), w, h);
        ASSERT_TRUE(packed);
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        // Each plane has its own padding. For 5 x 3 the strides become 12, 8 and 6, so using one
        // plane's stride for another would read the wrong bytes.
        const int widths[3] = {w, cw, cw}, heights[3] = {h, ch, ch}, pads[3] = {7, 5, 3};
        std::vector<std::uint8_t> spread[3];
        I420PlaneView apart;
        for (int p = 0; p < 3; ++p) {
            apart.stride[p] = widths[p] + pads[p];
            // The padding is 0x5A; if a converter read it as picture, the pixels would differ from
            // the packed frame's.
            spread[p].assign(static_cast<std::size_t>(apart.stride[p] * heights[p]), 0x5A);
            for (int y = 0; y < heights[p]; ++y)
                std::memcpy(spread[p].data() + y * apart.stride[p], packed->data[p] + y * packed->stride[p], widths[p]);
            // The view owns nothing: it points into `spread`, which must keep its size and outlive
            // each use of the view.
            apart.data[p] = spread[p].data();
        }
        const auto want = imageFromMediaVideo(MediaVideoFormatI420, w, h, i420);
        const auto got = imageFromI420(apart, w, h);
        ASSERT_TRUE(want && got);
        const auto maker = videoFrameMakerFor(w, h, apart, nullptr);
        ASSERT_TRUE(maker);
        const auto made = maker();
        ASSERT_TRUE(made);
        int differ = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto a = want->pixelAt(x, y), b = got->pixelAt(x, y), c = made->pixelAt(x, y);
                // Adds at most 1 a pixel, so the result is a count of pixels on which the three
                // pictures disagree.
                differ += a.r != b.r || a.g != b.g || a.b != b.b || a.r != c.r || a.g != c.g || a.b != c.b;
            }
        EXPECT_EQ(differ, 0);
        I420PlaneView narrow = apart;
        // One byte less than a chroma row needs; for 5 x 3 that is 2 instead of 3.
        narrow.stride[1] = cw - 1;
        EXPECT_FALSE(imageFromI420(narrow, w, h));
        EXPECT_FALSE(videoFrameMakerFor(w, h, narrow, nullptr));
        I420PlaneView missing = apart;
        missing.data[2] = nullptr;
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(w) * 4 * h);
        // A plane without data is refused; the call after it succeeds with the same output, so the
        // plane is the reason.
        EXPECT_FALSE(writeI420AsBGRA(missing, w, h, rows.data(), std::ptrdiff_t{w} * 4));
        EXPECT_TRUE(writeI420AsBGRA(apart, w, h, rows.data(), std::ptrdiff_t{w} * 4));
    }
}

// Frames become the very bytes libyuv's BT.601 conversion makes, whatever rows the core runs, for
// widths that fill whole wide steps, leave tails, or are narrower than one; nothing lands between rows.
TEST(MediaTestCardTest, FramesBecomeTheBytesOfTheReferenceConversionAndStayInTheirRows) {
    // The fixed seed gives the same planes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (auto [w, h] : {std::pair{320, 240}, std::pair{64, 2}, std::pair{33, 7}, std::pair{95, 5}, std::pair{31, 3},
                        std::pair{1, 1}, std::pair{1280, 720}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        const int strides[3] = {w + 3, cw + 1, cw + 5}, heights[3] = {h, ch, ch};
        std::vector<std::uint8_t> planes[3];
        I420PlaneView view;
        for (int p = 0; p < 3; ++p) {
            planes[p].resize(static_cast<std::size_t>(strides[p]) * heights[p]);
            // Random luma and chroma often describe colours outside the RGB range, so the clamping
            // to 0..255 is compared as well.
            for (auto& b : planes[p]) b = static_cast<std::uint8_t>(random());
            view.data[p] = planes[p].data();
            view.stride[p] = strides[p];
        }
        const std::ptrdiff_t stride = std::ptrdiff_t{w} * 4 + 20;
        // Both buffers start as 0xA5, gaps included. Comparing them whole therefore also finds
        // bytes written between the rows.
        std::vector<std::uint8_t> want(static_cast<std::size_t>(stride) * h, 0xA5), got = want;
        // The reference: libyuv's ARGB lies in memory as B, G, R, A, the order writeI420AsBGRA has
        // to produce.
        ASSERT_EQ(libyuv::I420ToARGBMatrix(view.data[0], strides[0], view.data[1], strides[1], view.data[2], strides[2],
                                           want.data(), static_cast<int>(stride), &libyuv::kYuvI601Constants, w, h),
                  0);
        ASSERT_TRUE(writeI420AsBGRA(view, w, h, got.data(), stride));
        std::size_t differ = 0, first = want.size();
        for (std::size_t i = 0; i < want.size(); ++i)
            if (want[i] != got[i]) ++differ, first = std::min(first, i);
        // Turns the first differing offset into a place: for a width of 33 the rows are 152 bytes
        // apart, so offset 310 is row 2, byte 6.
        EXPECT_EQ(differ, 0u) << "first at row " << first / stride << ", byte " << first % stride;
        // Written straight into a drawing's rows (as into a display's back buffer: aligned rows).
        const auto maker = videoFrameMakerFor(w, h, view, nullptr);
        // Leaves at least 64 spare bytes a row and rounds up to a multiple of 64: a width of 33
        // gives 132 + 127 = 259, rounded down to 256. This also keeps the total size a multiple of
        // the alignment, as aligned_alloc asks.
        const std::ptrdiff_t wide = (std::ptrdiff_t{w} * 4 + 64 + 63) / 64 * 64;
        // Memory from aligned_alloc has to go back through free, so the pointer carries that as
        // its deleter.
        std::unique_ptr<std::uint8_t, decltype(&std::free)> rows(
            static_cast<std::uint8_t*>(std::aligned_alloc(64, static_cast<std::size_t>(wide * h))), &std::free);
        std::memset(rows.get(), 0xA5, static_cast<std::size_t>(wide * h));
        ASSERT_TRUE(maker.write(rows.get(), wide));
        std::size_t straight = 0;
        for (int y = 0; y < h; ++y) {
            // Adds 1 for a row that differs, and the loop below 1 for each spare byte that was
            // touched, so zero means that both are right.
            straight += std::memcmp(rows.get() + y * wide, want.data() + y * stride, static_cast<std::size_t>(w) * 4) != 0;
            for (std::ptrdiff_t x = std::ptrdiff_t{w} * 4; x < wide; ++x) straight += rows.get()[y * wide + x] != 0xA5;
        }
        EXPECT_EQ(straight, 0u) << "rows written straight";
        const auto made = maker();
        ASSERT_TRUE(made);
        std::size_t off = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto c = made->pixelAt(x, y);
                const std::uint8_t* px = want.data() + y * stride + x * 4;
                // The picture has to match the reference exactly, with no margin for rounding;
                // alpha is left out of this comparison.
                off += c.b != px[0] || c.g != px[1] || c.r != px[2];
            }
        EXPECT_EQ(off, 0u) << "pixels of the picture";
    }
}

}  // namespace
}  // namespace qvt
