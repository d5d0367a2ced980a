// Image decoding (PNG, JPEG, GIF) of bytes from outside: courseware, avatars, pictures in chat.

#include "Platform/Graphics/ImageCodecs.h"

#include <cairo.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    if (cairo_surface_t* surface = qvt::codecs::decode(data, size, error)) cairo_surface_destroy(surface);
    return 0;
}
