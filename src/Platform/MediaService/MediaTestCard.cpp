#include "Platform/MediaService/MediaTestCard.h"

#include "Platform/MediaService/MediaCodec.h"

#include <cairo.h>

#include <cstring>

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

std::shared_ptr<UIImage> imageFromMediaVideo(std::uint8_t format, int width, int height, const std::string& pixels) {
    if (format != MediaVideoFormatBGRA || width <= 0 || height <= 0 || width > 4096 || height > 4096) return nullptr;
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* dst = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const auto* src = reinterpret_cast<const unsigned char*>(pixels.data());
    for (int y = 0; y < height; ++y) {
        unsigned char* row = dst + static_cast<std::ptrdiff_t>(y) * stride;
        std::memcpy(row, src + static_cast<std::size_t>(y) * width * 4, static_cast<std::size_t>(width) * 4);
        // Frames are opaque; a sender's alpha below 255 would break Cairo's premultiplied rule.
        for (int x = 0; x < width; ++x) row[x * 4 + 3] = 255;
    }
    cairo_surface_mark_dirty(surface);
    auto image = std::make_shared<UIImage>(surface, 1.0);
    cairo_surface_destroy(surface);
    return image;
}

}  // namespace qvt
