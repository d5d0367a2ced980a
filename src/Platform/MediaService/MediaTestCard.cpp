#include "Platform/MediaService/MediaTestCard.h"

#include "Platform/MediaService/MediaCodec.h"

#include <cairo.h>

#include <libyuv/convert_argb.h>
#include <libyuv/row.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace qvt {

namespace {

void colourOf(const std::string& name, double& r, double& g, double& b) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    r = (60 + (h & 0x7F)) / 255.0;
    g = (60 + ((h >> 8) & 0x7F)) / 255.0;
    b = (60 + ((h >> 16) & 0x7F)) / 255.0;
}

}  // namespace

std::string drawMediaTestCard(const std::string& name, std::uint32_t frameNumber, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    std::string pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, '\0');
    const int stride = width * 4;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                   CAIRO_FORMAT_ARGB32, width, height, stride);
    cairo_t* cr = cairo_create(surface);
    double r, g, b;
    colourOf(name, r, g, b);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    // A bar that moves with the frame number, so consecutive frames differ.
    cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
    cairo_rectangle(cr, (frameNumber * 4) % static_cast<std::uint32_t>(width), height - 16, 24, 16);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    const double size = height / 10.0;
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, 8, 8 + size);
    cairo_show_text(cr, name.c_str());
    const std::string number = "#" + std::to_string(frameNumber);
    cairo_move_to(cr, 8, 16 + 2 * size);
    cairo_show_text(cr, number.c_str());
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return pixels;
}

namespace {

std::uint8_t clampByte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

std::string i420FromBGRAScalar(int width, int height, std::span<const std::uint8_t> bgra) {
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    std::string out(mediaVideoFrameSize(MediaVideoFormatI420, width, height), '\0');
    auto* yPlane = reinterpret_cast<std::uint8_t*>(out.data());
    auto* uPlane = yPlane + static_cast<std::size_t>(width) * height;
    auto* vPlane = uPlane + static_cast<std::size_t>(cw) * ch;
    auto at = [&](int x, int y) { return bgra.data() + (static_cast<std::size_t>(y) * width + x) * 4; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto* p = at(x, y);
            yPlane[static_cast<std::size_t>(y) * width + x] = clampByte((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) / 256 + 16);
        }
    // Chroma from each 2 × 2 block's average.
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            int r = 0, g = 0, b = 0, n = 0;
            for (int dy = 0; dy < 2 && 2 * y + dy < height; ++dy)
                for (int dx = 0; dx < 2 && 2 * x + dx < width; ++dx) {
                    const auto* p = at(2 * x + dx, 2 * y + dy);
                    b += p[0], g += p[1], r += p[2], ++n;
                }
            r /= n, g /= n, b /= n;
            uPlane[static_cast<std::size_t>(y) * cw + x] = clampByte((-38 * r - 74 * g + 112 * b + 128) / 256 + 128);
            vPlane[static_cast<std::size_t>(y) * cw + x] = clampByte((112 * r - 94 * g - 18 * b + 128) / 256 + 128);
        }
    return out;
}

// One converter per thread and frame shape: swscale's contexts are not thread-safe, and building one per
// frame would cost more than the conversion.
class Converter {
public:
    Converter() = default;
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() { sws_freeContext(ctx_); }

    bool run(AVPixelFormat from, AVPixelFormat to, int width, int height, const std::uint8_t* const src[],
             const int srcStride[], std::uint8_t* const dst[], const int dstStride[]) {
        // SWS_POINT: sizes match, so no filter runs; BT.601 limited range is swscale's default for YUV.
        ctx_ = sws_getCachedContext(ctx_, width, height, from, width, height, to, SWS_POINT, nullptr, nullptr, nullptr);
        if (!ctx_) return false;
        return sws_scale(ctx_, src, srcStride, 0, height, dst, dstStride) == height;
    }

private:
    SwsContext* ctx_ = nullptr;
};

Converter& converter() {
    thread_local Converter c;
    return c;
}

// swscale's SIMD rows need chroma strides that are multiples of 16 and whole 2 × 2 blocks (it misreads
// and overwrites narrower or odd planes); camera sizes all qualify, anything else takes the table loop.
bool swscaleFits(int width, int height) { return width % 32 == 0 && height % 2 == 0; }

#if defined(__x86_64__)
// libyuv's AVX2 row, step for step, 32 pixels at a time where the core has AVX-512 (this libyuv has no
// such row): the same integer steps on each pixel, so the same bytes. Pixel i takes the chroma pair
// i / 2; each row's last width % 32 pixels are left to libyuv.
struct WideRows {
    bool usable = false;
    std::uint8_t uvToB[32], uvToG[32], uvToR[32];
    std::int16_t yToRgb[16], yBias[16];
};

const WideRows& wideRows() {
    static const WideRows rows = [] {
        WideRows w;
        const libyuv::YuvConstants& c = libyuv::kYuvI601Constants;
        std::memcpy(w.uvToB, c.kUVToB, 32);
        std::memcpy(w.uvToG, c.kUVToG, 32);
        std::memcpy(w.uvToR, c.kUVToR, 32);
        std::memcpy(w.yToRgb, c.kYToRgb, 32);
        std::memcpy(w.yBias, c.kYBiasToRgb, 32);
        // Each step must treat every pixel alike for the order of pixels in the registers not to matter.
        bool alike = true;
        for (int i = 1; i < 16; ++i)
            alike = alike && w.uvToB[2 * i] == w.uvToB[0] && w.uvToB[2 * i + 1] == w.uvToB[1] &&
                    w.uvToG[2 * i] == w.uvToG[0] && w.uvToG[2 * i + 1] == w.uvToG[1] && w.uvToR[2 * i] == w.uvToR[0] &&
                    w.uvToR[2 * i + 1] == w.uvToR[1] && w.yToRgb[i] == w.yToRgb[0] && w.yBias[i] == w.yBias[0];
        __builtin_cpu_init();
        w.usable = alike && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512f");
        return w;
    }();
    return rows;
}

// GCC's own AVX-512 headers trip its uninitialized check (their "undefined" vectors).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f,avx512bw"))) void wideRow(const WideRows& k, const std::uint8_t* y, const std::uint8_t* u,
                                                         const std::uint8_t* v, std::uint8_t* out, int n, bool stream) {
    // The same for every pixel (wideRows()): one word of each.
    const auto pair = [](const std::uint8_t* c) { return static_cast<short>(c[0] | (c[1] << 8)); };
    const __m512i toB = _mm512_set1_epi16(pair(k.uvToB)), toG = _mm512_set1_epi16(pair(k.uvToG));
    const __m512i toR = _mm512_set1_epi16(pair(k.uvToR));
    const __m512i yTo = _mm512_set1_epi16(k.yToRgb[0]), bias = _mm512_set1_epi16(k.yBias[0]);
    const __m512i half = _mm512_set1_epi8(static_cast<char>(0x80));
    const __m512i zero = _mm512_setzero_si512(), top = _mm512_set1_epi16(255), alpha = _mm512_set1_epi16(0xFF00);
    // Words: pixel i's blue and green, then its red and alpha, as one 32-bit pixel.
    alignas(64) static constexpr std::uint16_t kLow[32] = {0,  32, 1,  33, 2,  34, 3,  35, 4,  36, 5,  37, 6,  38, 7,  39,
                                                           8,  40, 9,  41, 10, 42, 11, 43, 12, 44, 13, 45, 14, 46, 15, 47};
    alignas(64) static constexpr std::uint16_t kHigh[32] = {16, 48, 17, 49, 18, 50, 19, 51, 20, 52, 21, 53, 22, 54, 23, 55,
                                                            24, 56, 25, 57, 26, 58, 27, 59, 28, 60, 29, 61, 30, 62, 31, 63};
    const __m512i low = _mm512_load_si512(kLow), high = _mm512_load_si512(kHigh);
    for (int x = 0; x + 32 <= n; x += 32, y += 32, u += 16, v += 16, out += 128) {
        // y × 257 in each word, as the byte doubled.
        const __m512i y8 = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(y)));
        const __m512i y16 = _mm512_or_si512(y8, _mm512_slli_epi16(y8, 8));
        // (u, v) of pixel i in word i: each chroma pair twice.
        const __m128i us = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
        const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
        const __m256i pairs = _mm256_set_m128i(_mm_unpackhi_epi8(us, vs), _mm_unpacklo_epi8(us, vs));
        const __m512i once = _mm512_cvtepu16_epi32(pairs);
        const __m512i uv = _mm512_sub_epi8(_mm512_or_si512(once, _mm512_slli_epi32(once, 16)), half);
        const __m512i luma = _mm512_add_epi16(bias, _mm512_mulhi_epu16(y16, yTo));
        const __m512i b = _mm512_srai_epi16(_mm512_adds_epi16(_mm512_maddubs_epi16(toB, uv), luma), 6);
        const __m512i g = _mm512_srai_epi16(_mm512_subs_epi16(luma, _mm512_maddubs_epi16(toG, uv)), 6);
        const __m512i r = _mm512_srai_epi16(_mm512_adds_epi16(_mm512_maddubs_epi16(toR, uv), luma), 6);
        // Saturated to bytes as a pack would.
        const __m512i b8 = _mm512_min_epi16(_mm512_max_epi16(b, zero), top);
        const __m512i g8 = _mm512_min_epi16(_mm512_max_epi16(g, zero), top);
        const __m512i r8 = _mm512_min_epi16(_mm512_max_epi16(r, zero), top);
        const __m512i bg = _mm512_or_si512(b8, _mm512_slli_epi16(g8, 8));
        const __m512i ra = _mm512_or_si512(r8, alpha);
        if (stream) {
            _mm512_stream_si512(reinterpret_cast<__m512i*>(out), _mm512_permutex2var_epi16(bg, low, ra));
            _mm512_stream_si512(reinterpret_cast<__m512i*>(out + 64), _mm512_permutex2var_epi16(bg, high, ra));
        } else {
            _mm512_storeu_si512(out, _mm512_permutex2var_epi16(bg, low, ra));
            _mm512_storeu_si512(out + 64, _mm512_permutex2var_epi16(bg, high, ra));
        }
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// libyuv's rows (AVX2 here) take any size: their tails go through a row-sized scratch, so narrow and
// odd frames read and write nothing beyond their planes. BT.601 limited range, as the sender's.
// `stream`: into pixels nothing reads again soon (a display's back buffer), stored past the caches so
// their lines are not first read in only to be overwritten whole.
bool i420ToBGRA(const I420PlaneView& in, int width, int height, std::uint8_t* dst, std::ptrdiff_t stride,
                bool stream = false) {
    if (stride > std::numeric_limits<int>::max() || stride < std::numeric_limits<int>::min()) return false;
#if defined(__x86_64__)
    if (const WideRows& wide = wideRows(); wide.usable && width >= 32 && height > 0) {
        const int whole = width / 32 * 32;
        stream = stream && reinterpret_cast<std::uintptr_t>(dst) % 64 == 0 && stride % 64 == 0;
        for (int row = 0; row < height; ++row) {
            const std::uint8_t* y = in.data[0] + std::ptrdiff_t{row} * in.stride[0];
            const std::uint8_t* u = in.data[1] + std::ptrdiff_t{row / 2} * in.stride[1];
            const std::uint8_t* v = in.data[2] + std::ptrdiff_t{row / 2} * in.stride[2];
            std::uint8_t* out = dst + row * stride;
            wideRow(wide, y, u, v, out, whole, stream);
            if (whole < width &&
                libyuv::I420ToARGBMatrix(y + whole, 0, u + whole / 2, 0, v + whole / 2, 0, out + std::ptrdiff_t{whole} * 4, 0,
                                         &libyuv::kYuvI601Constants, width - whole, 1) != 0)
                return false;
        }
        if (stream) _mm_sfence();
        return true;
    }
#endif
    (void)stream;  // libyuv's rows store as usual
    return libyuv::I420ToARGBMatrix(in.data[0], in.stride[0], in.data[1], in.stride[1], in.data[2], in.stride[2], dst,
                                    static_cast<int>(stride), &libyuv::kYuvI601Constants, width, height) == 0;
}

void bgraToBGRA(const std::uint8_t* src, int width, int height, std::uint8_t* dst, std::ptrdiff_t stride) {
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = dst + y * stride;
        std::memcpy(row, src + static_cast<std::size_t>(y) * width * 4, static_cast<std::size_t>(width) * 4);
        // Frames are opaque; a sender's alpha below 255 would break Cairo's premultiplied rule.
        for (int x = 0; x < width; ++x) row[x * 4 + 3] = 255;
    }
}

bool convert(std::uint8_t format, int width, int height, std::span<const std::uint8_t> pixels, std::uint8_t* dst,
             std::ptrdiff_t stride) {
    if (format == MediaVideoFormatBGRA) {
        bgraToBGRA(pixels.data(), width, height, dst, stride);
        return true;
    }
    if (format == MediaVideoFormatI420) {
        const auto planes = I420PlaneView::packed(pixels, width, height);
        return planes && i420ToBGRA(*planes, width, height, dst, stride);
    }
    return false;
}

bool fits(std::uint8_t format, int width, int height, std::size_t size) {
    const std::size_t want = mediaVideoFrameSize(format, width, height);
    return want != 0 && want == size;
}

// The pixels of frames whose pictures are gone, kept for the next frames of their size: a stream sends
// a frame every few tens of milliseconds, and a fresh buffer of each would be mapped, faulted in and
// zeroed every time (the conversion writes every pixel, so a used one serves as well). Any thread.
class FramePixelPool : public std::enable_shared_from_this<FramePixelPool> {
public:
    static const std::shared_ptr<FramePixelPool>& shared() {
        // Never destroyed: pictures may outlive the statics.
        static const auto* pool = new std::shared_ptr<FramePixelPool>(std::make_shared<FramePixelPool>());
        return *pool;
    }

    // An image surface over a pooled buffer, which goes back to the pool when the surface is destroyed.
    // Opaque (RGB24, the fourth byte unused): frames have no see-through pixels, and Cairo copies an
    // opaque picture where it would blend a picture with alpha.
    cairo_surface_t* surface(int width, int height) {
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
        if (stride <= 0) return nullptr;
        const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
        void* data = take(size);
        if (!data) return nullptr;
        cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(data),
                                                                       CAIRO_FORMAT_RGB24, width, height, stride);
        auto* lease = new Lease{shared_from_this(), data, size};
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
            cairo_surface_set_user_data(surface, &leaseKey(), lease, &Lease::end) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            Lease::end(lease);
            return nullptr;
        }
        return surface;
    }

private:
    struct Lease {
        std::shared_ptr<FramePixelPool> pool;
        void* data;
        std::size_t size;
        static void end(void* p) {
            std::unique_ptr<Lease> lease(static_cast<Lease*>(p));
            lease->pool->give(lease->data, lease->size);
        }
    };
    static const cairo_user_data_key_t& leaseKey() {
        static const cairo_user_data_key_t key{};
        return key;
    }

    // Idle buffers kept of one size: more than a view shows and a frame on its way to it.
    static constexpr std::size_t kIdlePerSize = 48;

    void* take(std::size_t size) {
        {
            std::lock_guard lock(mutex_);
            auto& idle = idle_[size];
            if (!idle.empty()) {
                void* data = idle.back();
                idle.pop_back();
                return data;
            }
        }
        return std::aligned_alloc(64, (size + 63) / 64 * 64);
    }
    void give(void* data, std::size_t size) {
        {
            std::lock_guard lock(mutex_);
            auto& idle = idle_[size];
            if (idle.size() < kIdlePerSize) {
                idle.push_back(data);
                return;
            }
        }
        std::free(data);
    }

    std::mutex mutex_;
    std::unordered_map<std::size_t, std::vector<void*>> idle_;
};

// A picture over a pooled buffer that `fill` writes whole; nothing when it cannot.
template <class Fill>
std::shared_ptr<UIImage> pooledImage(int width, int height, const Fill& fill) {
    cairo_surface_t* surface = FramePixelPool::shared()->surface(width, height);
    if (!surface) return nullptr;
    cairo_surface_flush(surface);
    if (!fill(cairo_image_surface_get_data(surface), std::ptrdiff_t{cairo_image_surface_get_stride(surface)})) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_mark_dirty(surface);
    auto image = std::make_shared<UIImage>(surface, 1.0);
    cairo_surface_destroy(surface);
    return image;
}

}  // namespace

std::optional<I420PlaneView> I420PlaneView::packed(std::span<const std::uint8_t> pixels, int width, int height) {
    if (!fits(MediaVideoFormatI420, width, height, pixels.size())) return std::nullopt;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    I420PlaneView v;
    v.data[0] = pixels.data();
    v.data[1] = v.data[0] + static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    v.data[2] = v.data[1] + static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch);
    v.stride[0] = width;
    v.stride[1] = v.stride[2] = cw;
    return v;
}

bool I420PlaneView::fitsSize(int width, int height) const {
    if (width <= 0 || height <= 0) return false;
    const int cw = (width + 1) / 2;
    return data[0] && data[1] && data[2] && stride[0] >= width && stride[1] >= cw && stride[2] >= cw;
}

bool writeI420AsBGRA(const I420PlaneView& planes, int width, int height, std::uint8_t* dst, std::ptrdiff_t stride) {
    return planes.fitsSize(width, height) && i420ToBGRA(planes, width, height, dst, stride);
}

std::shared_ptr<UIImage> imageFromI420(const I420PlaneView& planes, int width, int height) {
    if (!planes.fitsSize(width, height)) return nullptr;
    return pooledImage(width, height, [&](std::uint8_t* dst, std::ptrdiff_t stride) {
        return i420ToBGRA(planes, width, height, dst, stride);
    });
}

std::shared_ptr<UIImage> imageFromMediaVideo(std::uint8_t format, int width, int height,
                                             std::span<const std::uint8_t> pixels) {
    if (!fits(format, width, height, pixels.size())) return nullptr;
    return pooledImage(width, height, [&](std::uint8_t* dst, std::ptrdiff_t stride) {
        return convert(format, width, height, pixels, dst, stride);
    });
}

std::shared_ptr<UIImage> imageFromMediaVideo(std::uint8_t format, int width, int height, const std::string& pixels) {
    return imageFromMediaVideo(format, width, height,
                               std::span(reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size()));
}

std::shared_ptr<UIImage> imageFromMediaVideo(std::uint8_t format, int width, int height, const MediaBytes& pixels) {
    return imageFromMediaVideo(format, width, height, pixels.span());
}

std::string bgraFromMediaVideo(std::uint8_t format, int width, int height, std::span<const std::uint8_t> pixels) {
    if (!fits(format, width, height, pixels.size())) return {};
    std::string out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, '\0');
    if (!convert(format, width, height, pixels, reinterpret_cast<std::uint8_t*>(out.data()), std::ptrdiff_t{width} * 4))
        return {};
    return out;
}

std::string i420FromBGRA(int width, int height, std::span<const std::uint8_t> bgra) {
    if (!fits(MediaVideoFormatBGRA, width, height, bgra.size())) return {};
    if (!swscaleFits(width, height)) return i420FromBGRAScalar(width, height, bgra);
    std::string out(mediaVideoFrameSize(MediaVideoFormatI420, width, height), '\0');
    const auto planes = I420PlaneView::packed(std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()),
                                              width, height);
    if (!planes) return {};
    std::uint8_t* dst[4] = {const_cast<std::uint8_t*>(planes->data[0]), const_cast<std::uint8_t*>(planes->data[1]),
                            const_cast<std::uint8_t*>(planes->data[2]), nullptr};
    const int dstStride[4] = {planes->stride[0], planes->stride[1], planes->stride[2], 0};
    const std::uint8_t* src[4] = {bgra.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {width * 4, 0, 0, 0};
    if (!converter().run(AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P, width, height, src, srcStride, dst, dstStride))
        return {};
    return out;
}

namespace {

// Received frames as their makers hold them: the planes or bytes and what keeps them, no more.
struct PlanesFrame {
    I420PlaneView planes;
    std::shared_ptr<const void> keeper;
    int width, height;
    std::shared_ptr<UIImage> make() const { return imageFromI420(planes, width, height); }
    bool write(std::uint8_t* dst, std::ptrdiff_t stride) const { return i420ToBGRA(planes, width, height, dst, stride, true); }
};

struct BytesFrame {
    MediaBytes pixels;
    int width, height;
    std::uint8_t format;
    std::shared_ptr<UIImage> make() const { return imageFromMediaVideo(format, width, height, pixels); }
    // Converts as the picture would.
    bool write(std::uint8_t* dst, std::ptrdiff_t stride) const {
        if (format == MediaVideoFormatI420) {
            const auto planes = I420PlaneView::packed(pixels.span(), width, height);
            return planes && i420ToBGRA(*planes, width, height, dst, stride, true);
        }
        return convert(format, width, height, pixels.span(), dst, stride);
    }
};

static_assert(VideoFrameMaker::holdsInline<PlanesFrame>() && VideoFrameMaker::holdsInline<BytesFrame>(),
              "a received frame is handed on without an allocation");

}  // namespace

VideoFrameMaker videoFrameMakerFor(int width, int height, const I420PlaneView& planes, std::shared_ptr<const void> keeper) {
    if (!planes.fitsSize(width, height)) return nullptr;
    return VideoFrameMaker::opaque(PlanesFrame{planes, std::move(keeper), width, height}, width, height);
}

VideoFrameMaker videoFrameMakerFor(std::uint8_t format, int width, int height, MediaBytes pixels) {
    if (!fits(format, width, height, pixels.size())) return nullptr;
    return VideoFrameMaker::opaque(BytesFrame{std::move(pixels), width, height, format}, width, height);
}

}  // namespace qvt
