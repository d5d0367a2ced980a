#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace qvt::codecs {

// Largest picture a decoder accepts: per side and in total pixels.
inline constexpr int kMaxImageSide = 16384;
inline constexpr long long kMaxImagePixels = 64LL * 1024 * 1024;

enum class ImageFormat { Unknown, PNG, JPEG, GIF };
ImageFormat sniff(const std::uint8_t* data, std::size_t size);

// Each answers a new ARGB32 image surface (the caller owns it), or null with the reason in `error`.
cairo_surface_t* decodePNG(const std::uint8_t* data, std::size_t size, std::string& error);
cairo_surface_t* decodeJPEG(const std::uint8_t* data, std::size_t size, std::string& error);
// The first frame, placed on the logical screen; pixels outside it stay transparent.
cairo_surface_t* decodeGIF(const std::uint8_t* data, std::size_t size, std::string& error);
cairo_surface_t* decode(const std::uint8_t* data, std::size_t size, std::string& error);

std::vector<std::uint8_t> encodePNG(cairo_surface_t* surface);
// `quality` 1…100.
std::vector<std::uint8_t> encodeJPEG(cairo_surface_t* surface, int quality);

// A new ARGB32 surface of the given pixel size, cleared, or null when the size is out of bounds.
cairo_surface_t* newImageSurface(int width, int height);

}  // namespace qvt::codecs
