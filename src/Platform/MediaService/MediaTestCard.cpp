#include "Platform/MediaService/MediaTestCard.h"

#include "Platform/MediaService/MediaCodec.h"

#include <cairo.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// BT.601 limited range in fixed point (8 fraction bits), from tables: each chroma sample's terms serve the
// two pixels beside it, and a pixel is one 32-bit store of B, G, R, 255.
struct YuvTables {
    int y[256], bu[256], gu[256], gv[256], rv[256];
    std::uint8_t clamp[1024];  // (value >> 8) + kClampBias, clamped to a byte
    static constexpr int kClampBias = 384;
    YuvTables() {
        for (int i = 0; i < 256; ++i) {
            y[i] = 298 * (i - 16) + 128;
            bu[i] = 516 * (i - 128);
            gu[i] = -100 * (i - 128);
            gv[i] = -208 * (i - 128);
            rv[i] = 409 * (i - 128);
        }
        for (int i = 0; i < 1024; ++i) clamp[i] = clampByte(i - kClampBias);
    }
};

void i420ToBGRAScalar(const std::uint8_t* src, int width, int height, std::uint8_t* dst, std::ptrdiff_t stride) {
    static const YuvTables t;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const std::uint8_t* yPlane = src;
    const std::uint8_t* uPlane = src + static_cast<std::size_t>(width) * height;
    const std::uint8_t* vPlane = uPlane + static_cast<std::size_t>(cw) * ch;
    auto pixel = [&](int c, int bu, int guv, int rv) -> std::uint32_t {
        constexpr int k = YuvTables::kClampBias;
        return 0xFF000000u | std::uint32_t{t.clamp[((c + rv) >> 8) + k]} << 16 | std::uint32_t{t.clamp[((c + guv) >> 8) + k]} << 8 |
               std::uint32_t{t.clamp[((c + bu) >> 8) + k]};
    };
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* yr = yPlane + static_cast<std::ptrdiff_t>(y) * width;
        const std::uint8_t* ur = uPlane + static_cast<std::ptrdiff_t>(y / 2) * cw;
        const std::uint8_t* vr = vPlane + static_cast<std::ptrdiff_t>(y / 2) * cw;
        std::uint8_t* out = dst + y * stride;
        for (int i = 0; i < cw; ++i) {
            const int bu = t.bu[ur[i]], guv = t.gu[ur[i]] + t.gv[vr[i]], rv = t.rv[vr[i]];
            const int x = 2 * i;
            const std::uint32_t a = pixel(t.y[yr[x]], bu, guv, rv);
            std::memcpy(out + 4 * x, &a, 4);
            if (x + 1 < width) {
                const std::uint32_t b = pixel(t.y[yr[x + 1]], bu, guv, rv);
                std::memcpy(out + 4 * x + 4, &b, 4);
            }
        }
    }
}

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

struct I420Planes {
    const std::uint8_t* data[4] = {};
    int stride[4] = {};
    I420Planes(const std::uint8_t* src, int width, int height) {
        const int cw = (width + 1) / 2, ch = (height + 1) / 2;
        data[0] = src;
        data[1] = src + static_cast<std::size_t>(width) * height;
        data[2] = data[1] + static_cast<std::size_t>(cw) * ch;
        stride[0] = width;
        stride[1] = stride[2] = cw;
    }
};

// swscale's SIMD rows need chroma strides that are multiples of 16 and whole 2 × 2 blocks (it misreads
// and overwrites narrower or odd planes); camera sizes all qualify, anything else takes the table loop.
bool swscaleFits(int width, int height) { return width % 32 == 0 && height % 2 == 0; }

bool i420ToBGRA(const std::uint8_t* src, int width, int height, std::uint8_t* dst, std::ptrdiff_t stride) {
    if (!swscaleFits(width, height)) {
        i420ToBGRAScalar(src, width, height, dst, stride);
        return true;
    }
    const I420Planes in(src, width, height);
    std::uint8_t* out[4] = {dst, nullptr, nullptr, nullptr};
    const int outStride[4] = {static_cast<int>(stride), 0, 0, 0};
    // Source without alpha: swscale writes 255 into the BGRA alpha byte.
    return converter().run(AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA, width, height, in.data, in.stride, out, outStride);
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
    if (format == MediaVideoFormatI420) return i420ToBGRA(pixels.data(), width, height, dst, stride);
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

}  // namespace

std::shared_ptr<UIImage> imageFromMediaVideo(std::uint8_t format, int width, int height,
                                             std::span<const std::uint8_t> pixels) {
    if (!fits(format, width, height, pixels.size())) return nullptr;
    cairo_surface_t* surface = FramePixelPool::shared()->surface(width, height);
    if (!surface) return nullptr;
    cairo_surface_flush(surface);
    if (!convert(format, width, height, pixels, cairo_image_surface_get_data(surface),
                 cairo_image_surface_get_stride(surface))) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_mark_dirty(surface);
    auto image = std::make_shared<UIImage>(surface, 1.0);
    cairo_surface_destroy(surface);
    return image;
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
    const I420Planes planes(reinterpret_cast<const std::uint8_t*>(out.data()), width, height);
    std::uint8_t* dst[4] = {const_cast<std::uint8_t*>(planes.data[0]), const_cast<std::uint8_t*>(planes.data[1]),
                            const_cast<std::uint8_t*>(planes.data[2]), nullptr};
    const std::uint8_t* src[4] = {bgra.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {width * 4, 0, 0, 0};
    if (!converter().run(AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P, width, height, src, srcStride, dst, planes.stride))
        return {};
    return out;
}

VideoFrameMaker videoFrameMakerFor(std::uint8_t format, int width, int height, MediaBytes pixels) {
    if (!fits(format, width, height, pixels.size())) return nullptr;
    // Both ways hold the same bytes; the straight write converts as the picture would.
    return VideoFrameMaker([format, width, height, pixels] { return imageFromMediaVideo(format, width, height, pixels); },
                           width, height, [format, width, height, pixels](std::uint8_t* dst, std::ptrdiff_t stride) {
                               return convert(format, width, height, pixels.span(), dst, stride);
                           });
}

}  // namespace qvt
