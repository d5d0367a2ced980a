#pragma once

#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIView.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace qvt {

// A frame not made into an image yet: called on the main queue, once, if and when the frame is needed.
// A maker that knows its opaque frame's size may also write the frame straight into a drawing's pixels
// (a view drawing it pixel for pixel then needs no picture of its own). What a maker holds stays in the
// maker itself when it is small, so handing a received frame on allocates nothing.
class VideoFrameMaker {
public:
    using Make = std::function<std::shared_ptr<UIImage>()>;
    // Writes the frame as 32-bit pixels (B, G, R, 255) into rows `stride` bytes apart; false if it cannot.
    using Write = std::function<bool(std::uint8_t* dst, std::ptrdiff_t stride)>;

    VideoFrameMaker() = default;
    VideoFrameMaker(std::nullptr_t) {}  // NOLINT: as a function's empty value
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, VideoFrameMaker> && !std::is_same_v<std::decay_t<F>, std::nullptr_t> &&
                 std::is_invocable_r_v<std::shared_ptr<UIImage>, F&>)
    VideoFrameMaker(F make) {  // NOLINT: implicit, as a function
        if constexpr (std::is_constructible_v<bool, const F&>)
            if (!static_cast<bool>(make)) return;
        emplace<MakeOnly<F>>(false, MakeOnly<F>{std::move(make)});
    }
    // An opaque frame of `width` × `height` pixels that `write` also writes straight.
    VideoFrameMaker(Make make, int width, int height, Write write) : width_(width), height_(height) {
        if (!make) return;
        const bool writes = static_cast<bool>(write);
        emplace<Both>(writes, Both{std::move(make), std::move(write)});
    }
    // An opaque frame of `width` × `height` pixels that `frame` makes into a picture (`frame.make()`)
    // and writes straight (`frame.write(dst, stride)`), held in the maker when it fits.
    template <class Frame>
    static VideoFrameMaker opaque(Frame frame, int width, int height) {
        VideoFrameMaker m;
        m.width_ = width;
        m.height_ = height;
        m.emplace<Frame>(true, std::move(frame));
        return m;
    }
    // Whether opaque() keeps a Frame in the maker itself (no allocation).
    template <class Frame>
    static constexpr bool holdsInline() {
        return kFitsInline<Frame>;
    }

    VideoFrameMaker(const VideoFrameMaker& other) : writes_(other.writes_), width_(other.width_), height_(other.height_) {
        if (other.ops_) other.ops_->copy(store_, other.store_), ops_ = other.ops_;
    }
    VideoFrameMaker(VideoFrameMaker&& other) noexcept
        : writes_(other.writes_), width_(other.width_), height_(other.height_) {
        if (other.ops_) other.ops_->move(store_, other.store_), ops_ = std::exchange(other.ops_, nullptr);
    }
    VideoFrameMaker& operator=(const VideoFrameMaker& other) {
        if (this != &other) *this = VideoFrameMaker(other);
        return *this;
    }
    VideoFrameMaker& operator=(VideoFrameMaker&& other) noexcept {
        if (this == &other) return *this;
        reset();
        writes_ = other.writes_;
        width_ = other.width_;
        height_ = other.height_;
        if (other.ops_) other.ops_->move(store_, other.store_), ops_ = std::exchange(other.ops_, nullptr);
        return *this;
    }
    ~VideoFrameMaker() { reset(); }

    std::shared_ptr<UIImage> operator()() const { return ops_ ? ops_->make(store_) : nullptr; }
    explicit operator bool() const { return ops_ != nullptr; }
    // Known without making the picture: 0 unless the maker writes straight.
    int width() const { return ops_ && writes_ ? width_ : 0; }
    int height() const { return ops_ && writes_ ? height_ : 0; }
    bool write(std::uint8_t* dst, std::ptrdiff_t stride) const {
        return ops_ && writes_ && ops_->write(store_, dst, stride);
    }

private:
    template <class F>
    struct MakeOnly {
        mutable F run;  // called as a function object would be
        std::shared_ptr<UIImage> make() const { return run(); }
        bool write(std::uint8_t*, std::ptrdiff_t) const { return false; }
    };
    struct Both {
        Make run;
        Write writeStraight;
        std::shared_ptr<UIImage> make() const { return run(); }
        bool write(std::uint8_t* dst, std::ptrdiff_t stride) const { return writeStraight(dst, stride); }
    };

    // Two frames held at once cost no more than a cache line or two each.
    static constexpr std::size_t kInlineBytes = 80;
    struct Ops {
        std::shared_ptr<UIImage> (*make)(const void*);
        bool (*write)(const void*, std::uint8_t*, std::ptrdiff_t);
        void (*copy)(void* to, const void* from);
        void (*move)(void* to, void* from) noexcept;  // constructs at `to`, ends `from`
        void (*destroy)(void*) noexcept;
    };
    template <class T>
    static constexpr bool kFitsInline = sizeof(T) <= kInlineBytes && alignof(T) <= alignof(std::max_align_t) &&
                                        std::is_nothrow_move_constructible_v<T>;
    template <class T>
    static const T& held(const void* at) {
        if constexpr (kFitsInline<T>) return *static_cast<const T*>(at);
        else return **static_cast<T* const*>(at);
    }
    template <class T>
    static constexpr Ops kOps = {
        [](const void* at) { return held<T>(at).make(); },
        [](const void* at, std::uint8_t* dst, std::ptrdiff_t stride) { return held<T>(at).write(dst, stride); },
        [](void* to, const void* from) {
            if constexpr (kFitsInline<T>) ::new (to) T(held<T>(from));
            else *static_cast<T**>(to) = new T(held<T>(from));
        },
        [](void* to, void* from) noexcept {
            if constexpr (kFitsInline<T>) {
                ::new (to) T(std::move(*static_cast<T*>(from)));
                static_cast<T*>(from)->~T();
            } else {
                *static_cast<T**>(to) = *static_cast<T**>(from);
            }
        },
        [](void* at) noexcept {
            if constexpr (kFitsInline<T>) static_cast<T*>(at)->~T();
            else delete *static_cast<T**>(at);
        },
    };
    template <class T>
    void emplace(bool writes, T value) {
        if constexpr (kFitsInline<T>) ::new (static_cast<void*>(store_)) T(std::move(value));
        else *reinterpret_cast<T**>(store_) = new T(std::move(value));
        ops_ = &kOps<T>;
        writes_ = writes;
    }
    void reset() noexcept {
        if (ops_) std::exchange(ops_, nullptr)->destroy(store_);
    }

    alignas(std::max_align_t) mutable unsigned char store_[kInlineBytes];
    const Ops* ops_ = nullptr;
    bool writes_ = false;
    int width_ = 0, height_ = 0;
};

// Where decoded video frames go. Any thread may hand a frame in; the latest one wins and reaches the view
// on the main queue (frames arriving faster than the main queue turns are dropped, never queued).
class VideoFrameSink {
public:
    virtual ~VideoFrameSink() = default;
    virtual void pushFrame(std::shared_ptr<UIImage> frame) = 0;
    // A frame made into an image only when the view's picture is needed (drawn, or currentFrame()).
    virtual void pushFrame(VideoFrameMaker frame) = 0;
    // For VideoFrameBatch: takes the frame like pushFrame but leaves its delivery to the caller, who runs
    // deliver() on the main queue when this answers true (no delivery of this sink is on its way yet).
    virtual bool stageFrame(VideoFrameMaker frame) {
        pushFrame(std::move(frame));
        return false;
    }
    virtual void deliver() {}
};

// Frames for several sinks that arrived together: each sink keeps its latest as pushFrame would, and one
// main-queue task delivers them all instead of one task (and one wake-up of the main thread) per sink.
// Used by one thread at a time.
class VideoFrameBatch {
public:
    VideoFrameBatch() = default;
    VideoFrameBatch(const VideoFrameBatch&) = delete;
    VideoFrameBatch& operator=(const VideoFrameBatch&) = delete;
    // Commits what is left: a staged sink takes no new delivery until its pending one ran.
    ~VideoFrameBatch() { commit(); }

    void add(const std::shared_ptr<VideoFrameSink>& sink, VideoFrameMaker frame);
    // Posts the delivery of what add() gathered (nothing when no sink needs one).
    void commit();

private:
    std::vector<std::shared_ptr<VideoFrameSink>> due_;
};

// A source of frames that a display asks for them at the start of each of its frames (main queue).
class VideoFrameGatherer {
public:
    virtual ~VideoFrameGatherer() = default;
    virtual void gatherFrames() = 0;
};

// Frames paced by a display: while a display that draws on its own ticks is attached (a window host),
// frames that arrive wait for its next frame instead of waking the main queue one delivery at a time;
// the display delivers them as its frame starts, so none waits past that frame. Without a display
// every delivery is posted at once.
class VideoFramePacing {
public:
    // Main queue. Counted: pacing lasts while any display is attached; the last detach delivers what
    // waits (posted).
    static void attachDisplay();
    static void detachDisplay();
    // Main queue, at the start of a display frame (before its damage is found): delivers every waiting
    // frame. Answers how many sinks it delivered.
    static std::size_t deliverWaiting();
    // Any thread: holds `sinks`' deliveries for the next display frame; false (nothing taken) when no
    // display is attached.
    static bool hold(std::vector<std::shared_ptr<VideoFrameSink>>& sinks);
    static bool hold(std::shared_ptr<VideoFrameSink> sink);  // one sink, as a mailbox posts it

    // Whether a display is attached now (any thread).
    static bool displayAttached();
    // Any thread: a source that gathers its frames itself as each display frame starts, just before the
    // waiting ones are delivered (a media connection reading what its socket holds), so it needs no
    // wake-up of its own per frame. Held weakly; asked on the main queue, in deliverWaiting().
    static void addGatherer(const std::shared_ptr<VideoFrameGatherer>& gatherer);
};

// A view that shows the latest video frame in its content mode (fit by default; fill crops). Backgrounds
// show around a fitted frame; clear() shows the background alone again.
class VideoFrameView : public UIView, public VideoFrameSink {
public:
    explicit VideoFrameView(const CGRect& frame = CGRectZero);
    ~VideoFrameView() override;

    // Thread-safe.
    void pushFrame(std::shared_ptr<UIImage> frame) override;
    void pushFrame(VideoFrameMaker frame) override;
    // Main thread: shows the frame at once.
    void displayFrame(std::shared_ptr<UIImage> frame);
    void displayFrame(VideoFrameMaker frame);
    void clear();
    // The picture shown (made now from a frame that was not needed yet).
    const std::shared_ptr<UIImage>& currentFrame() const;
    // Frames shown, and frames handed in but replaced before they were shown.
    std::size_t framesShown() const { return shown_; }
    std::size_t framesDropped() const { return dropped_.load(); }
    // The sink to hand to frame sources: it keeps nothing of the view alive.
    std::shared_ptr<VideoFrameSink> sink();

    void setContentMode(UIViewContentMode mode);
    // Draws a frame that was not made yet (made now, once); a finished picture is the layer's contents.
    void drawRect(CGContext& context, CGRect rect) override;
    // A frame of the view's size in points, one pixel each (a frame not made yet is made now).
    bool drawsOnlyUprightBoxes() const override;
    // An opaque frame of the view's size (as frames from the kits are).
    bool drawsOpaqueBounds() const override;
    // Frames written straight into the drawing (no picture made) so far.
    std::size_t framesWrittenStraight() const { return writtenStraight_; }

private:
    struct Mailbox;
    void applyGravity();
    std::shared_ptr<Mailbox> mailbox_;
    mutable std::shared_ptr<UIImage> current_;
    mutable VideoFrameMaker maker_;
    std::size_t shown_ = 0;
    std::size_t writtenStraight_ = 0;
    // Whether the frame not made yet writes itself straight and fills the bounds pixel for pixel.
    bool makerFillsBounds() const;
    std::atomic<std::size_t> dropped_{0};
};

}  // namespace qvt
