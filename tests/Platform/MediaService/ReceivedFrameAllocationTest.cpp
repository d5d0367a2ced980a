// A received frame, from its notice in the socket's bytes to its view at a display's frame, allocates
// nothing once the path is warm: with 16 streams a frame arrives every 4 ms. The frames are drawn
// between rounds as a display draws them, straight into its back buffer (Cairo allocates for the
// regions it clips to; those are not counted).

#include "Platform/Graphics/CGContext.h"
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

TEST(ReceivedFrameAllocationTest, AFrameFromItsNoticeToItsViewAllocatesNothingOnceWarm) {
    if (!kCounterInstalled) GTEST_SKIP() << "allocations are counted through the sanitizer's allocator";
    MainQueue::shared()->adoptCurrentThread();
    constexpr int kViews = 4;
    const std::uint32_t frameBytes = static_cast<std::uint32_t>(mediaVideoFrameSize(MediaVideoFormatI420, kW, kH));
    auto ring = MediaRing::anonymous(MediaRing::kAskBytes);
    ASSERT_TRUE(ring);

    // Four tiles of a display that draws its damage into a back buffer, as a window host does.
    auto root = std::make_shared<UIView>(CGRect{0, 0, 2.0 * kW, 2.0 * kH});
    std::vector<std::shared_ptr<VideoFrameView>> views;
    std::vector<std::shared_ptr<VideoFrameSink>> sinks;
    for (int i = 0; i < kViews; ++i) {
        auto tile = std::make_shared<UIView>(CGRect{(i % 2) * 1.0 * kW, (i / 2) * 1.0 * kH, kW, kH});
        auto view = std::make_shared<VideoFrameView>(CGRect{0, 0, kW, kH});
        tile->addSubview(view);
        root->addSubview(tile);
        views.push_back(view);
        sinks.push_back(view->sink());
    }
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> backBuffer(createDisplayBackBuffer(2 * kW, 2 * kH),
                                                                                 &cairo_surface_destroy);
    cairo_surface_t* back = backBuffer.get();
    LayerDamageTracker tracker;
    // Attached while the test runs, even when an assertion ends it early (later tests see no display).
    struct Attached {
        Attached() { VideoFramePacing::attachDisplay(); }
        ~Attached() { VideoFramePacing::detachDisplay(); }
    };
    auto attached = std::make_unique<Attached>();

    // The notices of one round: a frame for each view, each at its own place in the ring.
    std::vector<std::string> rounds;
    constexpr int kRounds = 12;
    std::uint32_t slot = 0;
    for (int r = 0; r < kRounds; ++r) {
        std::string bytes;
        for (int i = 0; i < kViews; ++i, ++slot)
            bytes += ringNotice("s" + std::to_string(i), static_cast<std::uint32_t>(r + 1),
                                MediaRing::kHeaderBytes + (slot % 40) * frameBytes);
        rounds.push_back(std::move(bytes));
    }

    MediaFrameReader reader(MediaBufferPool::make());
    VideoFrameBatch batch;
    std::string error;
    int received = 0;
    const MediaFrameReader::Visitor visit = [&](std::uint8_t type, std::span<const std::uint8_t> body,
                                                const std::shared_ptr<const void>& keeper) {
        auto message = decodeMediaMessage(type, body, &error, keeper);
        if (!message || !ring->resolve(*message, &error)) return false;
        const int view = message->streamId.back() - '0';
        auto frame = videoFrameMakerFor(message->format, message->width, message->height, std::move(message->data));
        if (!frame) return false;
        batch.add(sinks[static_cast<std::size_t>(view)], std::move(frame));
        ++received;
        return true;
    };
    const auto receive = [&](const std::string& bytes) {
        // As a socket's read into the reader's buffer.
        std::size_t at = 0;
        while (at < bytes.size()) {
            const auto target = reader.readTarget();
            const std::size_t n = std::min(target.size(), bytes.size() - at);
            std::memcpy(target.data(), bytes.data() + at, n);
            ASSERT_TRUE(reader.commit(n, visit, &error)) << error;
            at += n;
        }
        batch.commit();
    };
    std::size_t drawnFrames = 0;
    // A display frame: the frames waiting reach their views, then the damage is drawn.
    const auto deliver = [&] { VideoFramePacing::deliverWaiting(); };
    const auto draw = [&] {
        if (LayerDamageTracker::layoutPending(*root->layer())) root->layoutIfNeeded();
        const std::vector<CGRect> rects = tracker.damage(*root->layer());
        if (!rects.empty()) {
            cairo_t* cr = cairo_create(back);
            {
                CGContext ctx(cr, 1);
                renderLayerInRects(ctx, *root->layer(), rects, tracker.paintedAreas(*root->layer()), CGColor::black(),
                                   &tracker.changedParts());
            }
            cairo_destroy(cr);
            ++drawnFrames;
        }
        tracker.settle();
    };

    // Warm: the first rounds fill the pools, the damage walk's and the ring's buffers.
    constexpr int kWarm = 4;
    for (int r = 0; r < kWarm; ++r) {
        receive(rounds[static_cast<std::size_t>(r)]);
        deliver();
        draw();
        ring->takeReleases();  // as the connection hands them back, between display frames
    }
    std::size_t written = 0;
    for (const auto& v : views) written += v->framesWrittenStraight();
    ASSERT_EQ(written, static_cast<std::size_t>(kWarm * kViews)) << "each frame is written into the back buffer";

    std::size_t allocations = 0;
    for (int r = kWarm; r < kRounds; ++r) {
        allocations += allocationsIn([&] {
            receive(rounds[static_cast<std::size_t>(r)]);
            deliver();
        });
        draw();  // the views let go of their last frames here, back to the ring's list of regions
        ring->takeReleases();
    }
    ASSERT_EQ(received, kRounds * kViews) << error;
    EXPECT_EQ(drawnFrames, static_cast<std::size_t>(kRounds));
    written = 0;
    for (const auto& v : views) written += v->framesWrittenStraight();
    EXPECT_EQ(written, static_cast<std::size_t>(kRounds * kViews));
    EXPECT_EQ(allocations, 0u) << "allocations for " << (kRounds - kWarm) * kViews << " frames received and delivered";

    attached.reset();
    views.clear();
    sinks.clear();
    root.reset();
    MainQueue::shared()->poll();
}

}  // namespace
}  // namespace qvt
