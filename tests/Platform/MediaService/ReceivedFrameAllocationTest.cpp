// A received frame, from its notice in the socket's bytes to its view at a display's frame, allocates
// nothing once the path is warm: with 16 streams a frame arrives every 4 ms. The frames are drawn
// between rounds as a display draws them, straight into its back buffer. A display frame (its damage,
// the region draw) and the message that hands ring regions back make no new-expression either (Cairo's
// own allocations are C and not counted, as the benchmark of 16 streams counts none of them).

#include "Platform/Graphics/CGContext.h"
#include "Platform/MediaService/CountedNew.h"
#include "Platform/MediaService/MediaCodec.h"
#include "Platform/MediaService/MediaRing.h"
#include "Platform/MediaService/MediaTestCard.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/LayerDamage.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/UIKit/VideoFrameView.h"
#include "Platform/UIKit/ViewRenderer.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVT_COUNTS_ALLOCATIONS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QVT_COUNTS_ALLOCATIONS 1
#endif

#ifdef QVT_COUNTS_ALLOCATIONS
#include <sanitizer/allocator_interface.h>
#endif

namespace qvt {
namespace {

// Allocations made by the thread that counts, while it counts (the sanitizer's allocator reports each).
thread_local bool tCounting = false;
thread_local std::size_t tAllocations = 0;

#ifdef QVT_COUNTS_ALLOCATIONS
void countAllocation(const volatile void*, std::size_t) {
    if (tCounting) ++tAllocations;
}
void ignoreFree(const volatile void*) {}
// Before any thread starts, as the sanitizer asks.
const bool kCounterInstalled = __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreFree) != 0;
#else
const bool kCounterInstalled = false;
#endif

template <class F>
std::size_t allocationsIn(const F& work) {
    const std::size_t before = tAllocations;
    tCounting = true;
    work();
    tCounting = false;
    return tAllocations - before;
}

constexpr int kW = 320, kH = 240;

// The notice the service sends for a frame whose pixels lie in its ring at `offset`.
std::string ringNotice(const std::string& stream, std::uint32_t seq, std::uint32_t offset) {
    MediaMessage m;
    m.type = MediaMessageType::RingVideo;
    m.streamId = stream;
    m.seq = seq;
    m.width = kW;
    m.height = kH;
    m.format = MediaVideoFormatI420;
    m.ringOffset = offset;
    m.ringSize = static_cast<std::uint32_t>(mediaVideoFrameSize(MediaVideoFormatI420, kW, kH));
    return encodeMediaMessage(m);
}

// Four tiles of a display that draws its damage into a back buffer, as a window host does, fed from
// notices of frames in a ring (a frame for each view per round, each at its own place in the ring):
// three views through a batch, as a kit's connection hands them on, one on its own.
class TileWall {
public:
    static constexpr int kViews = 4;

    explicit TileWall(int rounds)
        : ring_(MediaRing::anonymous(MediaRing::kAskBytes)),
          back_(createDisplayBackBuffer(2 * kW, 2 * kH), &cairo_surface_destroy),
          reader_(MediaBufferPool::make()) {
        MainQueue::shared()->adoptCurrentThread();
        root_ = std::make_shared<UIView>(CGRect{0, 0, 2.0 * kW, 2.0 * kH});
        for (int i = 0; i < kViews; ++i) {
            auto tile = std::make_shared<UIView>(CGRect{(i % 2) * 1.0 * kW, (i / 2) * 1.0 * kH, kW, kH});
            auto view = std::make_shared<VideoFrameView>(CGRect{0, 0, kW, kH});
            tile->addSubview(view);
            root_->addSubview(tile);
            views_.push_back(view);
            sinks_.push_back(view->sink());
        }
        const std::uint32_t frameBytes = static_cast<std::uint32_t>(mediaVideoFrameSize(MediaVideoFormatI420, kW, kH));
        std::uint32_t slot = 0;
        for (int r = 0; r < rounds; ++r) {
            std::string bytes;
            for (int i = 0; i < kViews; ++i, ++slot)
                bytes += ringNotice("s" + std::to_string(i), static_cast<std::uint32_t>(r + 1),
                                    MediaRing::kHeaderBytes + (slot % 40) * frameBytes);
            rounds_.push_back(std::move(bytes));
        }
        visit_ = [this](std::uint8_t type, std::span<const std::uint8_t> body, const std::shared_ptr<const void>& keeper) {
            auto message = decodeMediaMessage(type, body, &error_, keeper);
            if (!message || !ring_->resolve(*message, &error_)) return false;
            const int view = message->streamId.back() - '0';
            auto frame = videoFrameMakerFor(message->format, message->width, message->height, std::move(message->data));
            if (!frame) return false;
            // The last view is fed one frame at a time, as a line player feeds its one stream.
            if (view == kViews - 1) sinks_[static_cast<std::size_t>(view)]->pushFrame(std::move(frame));
            else batch_.add(sinks_[static_cast<std::size_t>(view)], std::move(frame));
            ++received_;
            return true;
        };
        VideoFramePacing::attachDisplay();
    }
    ~TileWall() {
        VideoFramePacing::detachDisplay();  // later tests see no display, however this one ended
        views_.clear();
        sinks_.clear();
        root_.reset();
        MainQueue::shared()->poll();
    }
    TileWall(const TileWall&) = delete;
    TileWall& operator=(const TileWall&) = delete;

    bool ready() const { return ring_ != nullptr; }
    // A round of notices, as a socket's reads into the reader's buffer bring them.
    void receive(int round) {
        const std::string& bytes = rounds_[static_cast<std::size_t>(round)];
        std::size_t at = 0;
        while (at < bytes.size()) {
            const auto target = reader_.readTarget();
            const std::size_t n = std::min(target.size(), bytes.size() - at);
            std::memcpy(target.data(), bytes.data() + at, n);
            ASSERT_TRUE(reader_.commit(n, visit_, &error_)) << error_;
            at += n;
        }
        batch_.commit();
    }
    // A display frame starts: the frames waiting reach their views.
    void deliver() { VideoFramePacing::deliverWaiting(); }
    // The display frame's damage, drawn; the views let go of the frames they replaced here.
    void draw() {
        if (LayerDamageTracker::layoutPending(*root_->layer())) root_->layoutIfNeeded();
        const std::vector<CGRect>& rects = tracker_.damage(*root_->layer());
        if (!rects.empty()) {
            cairo_t* cr = cairo_create(back_.get());
            {
                CGContext ctx(cr, 1);
                renderLayerInRects(ctx, *root_->layer(), rects, tracker_.paintedAreas(*root_->layer()), CGColor::black(),
                                   &tracker_.changedParts());
            }
            cairo_destroy(cr);
            ++drawnFrames_;
        }
        tracker_.settle();
    }
    // The message that hands the regions let go back to the service, into the bytes the connection
    // keeps for it; false when none was let go.
    bool releaseMessage() {
        if (!ring_->takeReleaseMessage(releaseFrame_, 0)) return false;
        ++releases_;
        return true;
    }
    // Hands the regions back outside any count (the first test's rounds).
    void dropReleases() { ring_->takeReleases(); }

    std::size_t writtenStraight() const {
        std::size_t n = 0;
        for (const auto& v : views_) n += v->framesWrittenStraight();
        return n;
    }
    int received() const { return received_; }
    std::size_t drawnFrames() const { return drawnFrames_; }
    int releases() const { return releases_; }
    const std::string& releaseFrame() const { return releaseFrame_; }
    const std::string& error() const { return error_; }

private:
    std::shared_ptr<MediaRing> ring_;
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> back_;
    std::shared_ptr<UIView> root_;
    std::vector<std::shared_ptr<VideoFrameView>> views_;
    std::vector<std::shared_ptr<VideoFrameSink>> sinks_;
    std::vector<std::string> rounds_;
    LayerDamageTracker tracker_;
    MediaFrameReader reader_;
    MediaFrameReader::Visitor visit_;
    VideoFrameBatch batch_;
    std::string releaseFrame_;
    std::string error_;
    int received_ = 0;
    std::size_t drawnFrames_ = 0;
    int releases_ = 0;
};

TEST(ReceivedFrameAllocationTest, AFrameFromItsNoticeToItsViewAllocatesNothingOnceWarm) {
    if (!kCounterInstalled) GTEST_SKIP() << "allocations are counted through the sanitizer's allocator";
    constexpr int kRounds = 12;
    TileWall wall(kRounds);
    ASSERT_TRUE(wall.ready());

    // Warm: the first rounds fill the pools, the damage walk's and the ring's buffers.
    constexpr int kWarm = 4;
    for (int r = 0; r < kWarm; ++r) {
        wall.receive(r);
        wall.deliver();
        wall.draw();
        wall.dropReleases();  // as the connection hands them back, between display frames
    }
    ASSERT_EQ(wall.writtenStraight(), static_cast<std::size_t>(kWarm * TileWall::kViews))
        << "each frame is written into the back buffer";

    std::size_t allocations = 0;
    for (int r = kWarm; r < kRounds; ++r) {
        allocations += allocationsIn([&] {
            wall.receive(r);
            wall.deliver();
        });
        wall.draw();
        wall.dropReleases();
    }
    ASSERT_EQ(wall.received(), kRounds * TileWall::kViews) << wall.error();
    EXPECT_EQ(wall.drawnFrames(), static_cast<std::size_t>(kRounds));
    EXPECT_EQ(wall.writtenStraight(), static_cast<std::size_t>(kRounds * TileWall::kViews));
    EXPECT_EQ(allocations, 0u) << "allocations for " << (kRounds - kWarm) * TileWall::kViews
                               << " frames received and delivered";
}

// Whole display frames, 60 a second while frames of 15 fps streams arrive in three of four: receiving,
// delivering, finding the damage and drawing it, and every sixth frame (100 ms) the message handing the
// ring's regions back. None makes a new-expression once warm, however many frames pass.
TEST(ReceivedFrameAllocationTest, DisplayFramesWithFramesArrivingAndTheirReleasesAllocateNothingOnceWarm) {
    constexpr int kWarmFrames = 8, kFrames = 40;
    constexpr int kRounds = (kWarmFrames + kFrames) * 3 / 4 + 1;
    TileWall wall(kRounds);
    ASSERT_TRUE(wall.ready());
    int round = 0, releasesDue = 0;
    const auto displayFrame = [&](int frame) {
        if (frame % 4 != 3) wall.receive(round++);
        wall.deliver();
        wall.draw();
        if (frame % 6 == 5) wall.releaseMessage(), ++releasesDue;
    };
    for (int f = 0; f < kWarmFrames; ++f) displayFrame(f);
    const std::size_t drawnWarm = wall.drawnFrames();

    std::size_t news = 0;
    for (int f = kWarmFrames; f < kWarmFrames + kFrames; ++f) news += testing::newExpressionsIn([&] { displayFrame(f); });

    ASSERT_EQ(wall.received(), round * TileWall::kViews) << wall.error();
    EXPECT_EQ(wall.writtenStraight(), static_cast<std::size_t>(round * TileWall::kViews));
    EXPECT_EQ(wall.drawnFrames() - drawnWarm, static_cast<std::size_t>(kFrames * 3 / 4))
        << "a display frame with new frames draws them; one without draws nothing";
    EXPECT_EQ(wall.releases(), releasesDue) << "frames were let go before each release";
    const std::string& last = wall.releaseFrame();
    ASSERT_GT(last.size(), 5u);
    EXPECT_EQ(static_cast<MediaMessageType>(last[4]), MediaMessageType::RingRelease);
    EXPECT_EQ(news, 0u) << "new-expressions in " << kFrames << " display frames";
}

}  // namespace
}  // namespace qvt
