/*
 * Turns PNG, JPEG and GIF bytes into cairo surfaces of premultiplied ARGB32 pixels, and turns
 * surfaces back into PNG or JPEG bytes. decode picks a decoder from the leading bytes; the
 * decoders check the picture size, get their surface from newImageSurface, fill it through row and
 * premultiplied, and mark it dirty before handing it over. The JPEG code is split in two, because
 * libjpeg errors leave the inner function by longjmp while the outer one keeps the storage and
 * frees it. Failures come back as null with a reason when decoding, and as an empty vector when
 * encoding.
 */
#include "Platform/Graphics/ImageCodecs.h"

#include <cairo.h>
#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace qvt::codecs {

namespace {

// The sides are tested before the product, and the long long arithmetic keeps w * h from
// overflowing. Both limits matter: 16384 x 4096 is exactly 67108864 pixels and passes, while 16384
// x 16384 passes on its sides but fails on the total.
bool sizeAllowed(long long w, long long h) {
    return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

// Adding 127 before dividing by 255 rounds to nearest: c = 200 with a = 128 gives (25600 + 127) /
// 255 = 100. With a = 255 the colour comes through unchanged. Alpha sits in the top byte of a
// native-endian word, as cairo's ARGB32 expects.
std::uint32_t premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    auto mul = [a](std::uint8_t c) { return static_cast<std::uint32_t>((c * a + 127) / 255); };
    return (static_cast<std::uint32_t>(a) << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

// The stride is in bytes, so the row offset is added to the byte pointer before the cast to
// pixels.
std::uint32_t* row(cairo_surface_t* s, int y) {
    return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) +
                                            static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(s));
}

// ---- JPEG ----

struct JpegError {
    // Must stay the first member: jpegErrorExit casts libjpeg's pointer to this base back to the
    // whole JpegError.
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return. The message is formatted into the JpegError
// first, since that storage outlives the jump, and control then resumes at the setjmp of the
// running read or write.
void jpegErrorExit(j_common_ptr info) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

// Takes the place of libjpeg's handler for warnings and trace messages, so recoverable data
// problems neither print anything nor stop the work.
void jpegSilence(j_common_ptr, int) {}

// Everything touched after setjmp lives in plain storage, so the jump skips no destructor.
struct JpegRead {
    jpeg_decompress_struct info;
    JpegError err;
    // Set by runJpegRead and left for decodeJPEG to return or destroy, whichever way the read
    // ends.
    cairo_surface_t* surface;
    unsigned char* line;
    // Set for failures found by this code; while it is null, the reason for a failure is in
    // err.message.
    const char* failure;
};

// Expects `r` zeroed by the caller. It destroys the libjpeg state on the paths it returns by, but
// leaves `surface` and `line` to the caller.
bool runJpegRead(JpegRead& r, const std::uint8_t* data, std::size_t size) {
    r.info.err = jpeg_std_error(&r.err.base);
    r.err.base.error_exit = jpegErrorExit;
    r.err.base.emit_message = jpegSilence;
    // The error handlers and this jump target have to be in place before the first libjpeg call
    // that can fail, which includes creating the decompressor. A later error lands here with a
    // nonzero value.
    if (setjmp(r.err.jump)) {
        jpeg_destroy_decompress(&r.info);
        return false;
    }
    jpeg_create_decompress(&r.info);
    jpeg_mem_src(&r.info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&r.info, TRUE);
    // The header alone gives the dimensions, so an oversized picture is turned down before
    // decompression starts and before the surface is allocated.
    if (!sizeAllowed(r.info.image_width, r.info.image_height)) {
        r.failure = "image too large";
        jpeg_destroy_decompress(&r.info);
        return false;
    }
    // libjpeg can turn YCCK into CMYK but does not convert CMYK to RGB, so both kinds are read as
    // CMYK and the loop below makes the RGB values.
    const bool cmyk = r.info.jpeg_color_space == JCS_CMYK || r.info.jpeg_color_space == JCS_YCCK;
    r.info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&r.info);
    // The output size and output_components are valid once decompression has started, so they are
    // read after that call.
    const int w = static_cast<int>(r.info.output_width), h = static_cast<int>(r.info.output_height);
    r.surface = newImageSurface(w, h);
    if (r.surface == nullptr) {
        r.failure = "out of memory";
        jpeg_destroy_decompress(&r.info);
        return false;
    }
    r.line = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(w) * r.info.output_components));
    while (r.info.output_scanline < r.info.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const int y = static_cast<int>(r.info.output_scanline);
        JSAMPROW rows[1] = {r.line};
        jpeg_read_scanlines(&r.info, rows, 1);
        std::uint32_t* out = row(r.surface, y);
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = r.line + static_cast<std::ptrdiff_t>(x) * r.info.output_components;
            if (cmyk) {
                // Adobe writes CMYK inverted: the stored values are already 255 - ink.
                const unsigned k = p[3];
                // With inverted values, each colour is scaled by the inverted black: a stored 200
                // with k = 128 gives 200 * 128 / 255 = 100, and k = 0 gives black.
                out[x] = premultiplied(static_cast<std::uint8_t>(p[0] * k / 255), static_cast<std::uint8_t>(p[1] * k / 255),
                                       static_cast<std::uint8_t>(p[2] * k / 255), 255);
            } else {
                out[x] = premultiplied(p[0], p[1], p[2], 255);
            }
        }
    }
    jpeg_finish_decompress(&r.info);
    jpeg_destroy_decompress(&r.info);
    return true;
}

struct JpegWrite {
    jpeg_compress_struct info;
    JpegError err;
    // Starts null so that jpeg_mem_dest allocates the output itself; encodeJPEG copies the bytes
    // out and releases it with free.
    unsigned char* buffer;
    unsigned long size;
    unsigned char* line;
};

// Follows the same pattern as runJpegRead: handlers, then setjmp, then the first libjpeg call. `w`
// must arrive zeroed, and `line` and `buffer` are left for the caller to free.
bool runJpegWrite(JpegWrite& w, cairo_surface_t* s, int quality) {
    w.info.err = jpeg_std_error(&w.err.base);
    w.err.base.error_exit = jpegErrorExit;
    w.err.base.emit_message = jpegSilence;
    if (setjmp(w.err.jump)) {
        jpeg_destroy_compress(&w.info);
        return false;
    }
    jpeg_create_compress(&w.info);
    jpeg_mem_dest(&w.info, &w.buffer, &w.size);
    const int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
    w.info.image_width = static_cast<JDIMENSION>(width);
    w.info.image_height = static_cast<JDIMENSION>(height);
    // The component count and colour space have to be set before jpeg_set_defaults, which derives
    // its settings from them. The quality comes after it, because the defaults would overwrite it.
    w.info.input_components = 3;
    w.info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&w.info);
    jpeg_set_quality(&w.info, quality, TRUE);
    jpeg_start_compress(&w.info, TRUE);
    w.line = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(width) * 3));
    while (w.info.next_scanline < w.info.image_height) {
        // Premultiplied colour is the colour over black.
        const std::uint32_t* in = row(s, static_cast<int>(w.info.next_scanline));
        for (int x = 0; x < width; ++x) {
            w.line[3 * x] = static_cast<unsigned char>((in[x] >> 16) & 0xFF);
            w.line[3 * x + 1] = static_cast<unsigned char>((in[x] >> 8) & 0xFF);
            w.line[3 * x + 2] = static_cast<unsigned char>(in[x] & 0xFF);
        }
        JSAMPROW rows[1] = {w.line};
        jpeg_write_scanlines(&w.info, rows, 1);
    }
    // Flushes the remaining data and stores the final buffer pointer and size in `w`, so the two
    // are complete only after this call.
    jpeg_finish_compress(&w.info);
    jpeg_destroy_compress(&w.info);
    return true;
}

// ---- GIF ----

struct GifSource {
    const std::uint8_t* data;
    std::size_t size;
    // Bytes already handed out. It never passes `size`, which keeps the unsigned subtraction in
    // gifRead from wrapping.
    std::size_t offset;
};

// Hands giflib at most what is left. At the end of the data it returns fewer bytes than asked, or
// 0, which giflib treats as a read error. A negative length counts as 0.
int gifRead(GifFileType* gif, GifByteType* out, int length) {
    auto* src = static_cast<GifSource*>(gif->UserData);
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(length, 0)), src->size - src->offset);
    std::memcpy(out, src->data + src->offset, n);
    src->offset += n;
    return static_cast<int>(n);
}

std::string gifError(int code) {
    // GifErrorString answers null for codes it does not know, and a std::string cannot be built
    // from null.
    const char* text = GifErrorString(code);
    return std::string("GIF: ") + (text != nullptr ? text : "unreadable data");
}

// Walks the records up to the first image and returns from inside the loop, so later frames are
// not read. The GIF handle stays open for decodeGIF to close.
cairo_surface_t* readFirstGifFrame(GifFileType* gif, std::string& error) {
    // Kept across records, because the graphics control block comes before the image it describes.
    // The starting value matches no pixel index.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            error = gifError(gif->Error);
            return nullptr;
        }
        if (type == TERMINATE_RECORD_TYPE) {
            error = "GIF: no image in the data";
            return nullptr;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) {
                error = gifError(gif->Error);
                return nullptr;
            }
            if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr) {
                GraphicsControlBlock gcb;
                // In giflib's extension blocks the first byte is the length and the data follows
                // it.
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
            }
            // The remaining sub-blocks must be read up to the null that ends them, or the next
            // record type would be read from the middle of the extension.
            while (ext != nullptr) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
                    error = gifError(gif->Error);
                    return nullptr;
                }
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) {
            error = gifError(gif->Error);
            return nullptr;
        }
        const GifImageDesc& d = gif->Image;
        // A frame's own colour table takes precedence over the one shared by the whole file.
        const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        if (map == nullptr) {
            error = "GIF: no colour table";
            return nullptr;
        }
        if (!sizeAllowed(d.Width, d.Height)) {
            error = "image too large";
            return nullptr;
        }
        // A missing screen size falls back to the frame's right and bottom edges: Left 5 with
        // Width 10 gives a canvas 15 wide. This may exceed the frame itself, hence the second size
        // check.
        const int canvasW = gif->SWidth > 0 ? gif->SWidth : d.Left + d.Width;
        const int canvasH = gif->SHeight > 0 ? gif->SHeight : d.Top + d.Height;
        if (!sizeAllowed(canvasW, canvasH)) {
            error = "image too large";
            return nullptr;
        }
        cairo_surface_t* s = newImageSurface(canvasW, canvasH);
        if (s == nullptr) {
            error = "out of memory";
            return nullptr;
        }
        std::vector<GifPixelType> line(static_cast<std::size_t>(d.Width));
        std::vector<int> order;
        order.reserve(static_cast<std::size_t>(d.Height));
        // Rows of an interlaced frame arrive in four passes. For a height of 10 the order is 0, 8,
        // then 4, then 2, 6, then 1, 3, 5, 7, 9.
        if (d.Interlace) {
            const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int y = starts[pass]; y < d.Height; y += steps[pass]) order.push_back(y);
            }
        } else {
            for (int y = 0; y < d.Height; ++y) order.push_back(y);
        }
        for (int y : order) {
            if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) {
                error = gifError(gif->Error);
                cairo_surface_destroy(s);
                return nullptr;
            }
            const int cy = d.Top + y;
            // The test follows the read, because even a row outside the canvas has to be consumed
            // to reach the next one.
            if (cy < 0 || cy >= canvasH) continue;
            std::uint32_t* out = row(s, cy);
            for (int x = 0; x < d.Width; ++x) {
                const int cx = d.Left + x;
                const int index = line[static_cast<std::size_t>(x)];
                // Skipped pixels keep the transparent value the surface was created with. The last
                // test keeps an index beyond the colour table from reading past it.
                if (cx < 0 || cx >= canvasW || index == transparent || index >= map->ColorCount) continue;
                const GifColorType& c = map->Colors[index];
                out[cx] = premultiplied(c.Red, c.Green, c.Blue, 255);
            }
        }
        cairo_surface_mark_dirty(s);
        return s;
    }
}

// cairo calls this repeatedly with pieces of the PNG; `closure` is the output vector passed by
// encodePNG.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

cairo_surface_t* newImageSurface(int width, int height) {
    if (!sizeAllowed(width, height)) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // cairo reports a failed creation through an error surface rather than null, so the status has
    // to be checked; callers then need to test only for null.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

ImageFormat sniff(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data == nullptr) return ImageFormat::Unknown;
    // Each length test comes before its comparison, so short data is never read past its end.
    if (size >= 8 && std::memcmp(data, kPng, 8) == 0) return ImageFormat::PNG;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return ImageFormat::JPEG;
    if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0)) return ImageFormat::GIF;
    return ImageFormat::Unknown;
}

cairo_surface_t* decodePNG(const std::uint8_t* data, std::size_t size, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        error = std::string("PNG: ") + image.message;
        return nullptr;
    }
    if (!sizeAllowed(image.width, image.height)) {
        png_image_free(&image);
        error = "image too large";
        return nullptr;
    }
    image.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE depends on the format, so the format is set first. The rows are packed
    // without padding, which is why the loop below steps by w * 4 bytes.
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        error = std::string("PNG: ") + image.message;
        png_image_free(&image);
        return nullptr;
    }
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    cairo_surface_t* s = newImageSurface(w, h);
    if (s == nullptr) {
        error = "out of memory";
        return nullptr;
    }
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = pixels.data() + static_cast<std::size_t>(y) * w * 4;
        std::uint32_t* out = row(s, y);
        for (int x = 0; x < w; ++x) out[x] = premultiplied(in[4 * x], in[4 * x + 1], in[4 * x + 2], in[4 * x + 3]);
    }
    // The pixels were written behind cairo's back, and this call tells it to drop anything it has
    // cached.
    cairo_surface_mark_dirty(s);
    return s;
}

cairo_surface_t* decodeJPEG(const std::uint8_t* data, std::size_t size, std::string& error) {
    JpegRead r;
    // Zeroing makes `line`, `surface` and `failure` null, so the cleanup below works however early
    // the read stopped.
    std::memset(&r, 0, sizeof r);
    const bool ok = runJpegRead(r, data, size);
    std::free(r.line);
    if (!ok) {
        if (r.surface != nullptr) cairo_surface_destroy(r.surface);
        error = r.failure != nullptr ? r.failure : std::string("JPEG: ") + r.err.message;
        return nullptr;
    }
    cairo_surface_mark_dirty(r.surface);
    return r.surface;
}

cairo_surface_t* decodeGIF(const std::uint8_t* data, std::size_t size, std::string& error) {
    GifSource source{data, size, 0};
    int code = 0;
    GifFileType* gif = DGifOpen(&source, gifRead, &code);
    if (gif == nullptr) {
        error = gifError(code);
        return nullptr;
    }
    cairo_surface_t* s = readFirstGifFrame(gif, error);
    // Runs on success and failure alike. `source` is a local that giflib reads through, so the
    // handle must be closed before this function returns.
    DGifCloseFile(gif, &code);
    return s;
}

cairo_surface_t* decode(const std::uint8_t* data, std::size_t size, std::string& error) {
    switch (sniff(data, size)) {
        case ImageFormat::PNG: return decodePNG(data, size, error);
        case ImageFormat::JPEG: return decodeJPEG(data, size, error);
        case ImageFormat::GIF: return decodeGIF(data, size, error);
        case ImageFormat::Unknown: break;
    }
    error = size == 0 ? "no image data" : "not a PNG, JPEG or GIF image";
    return nullptr;
}

std::vector<std::uint8_t> encodePNG(cairo_surface_t* surface) {
    std::vector<std::uint8_t> out;
    if (surface == nullptr) return out;
    // A failure partway leaves some bytes in `out`; clearing them keeps a truncated file from
    // being returned.
    if (cairo_surface_write_to_png_stream(surface, appendBytes, &out) != CAIRO_STATUS_SUCCESS) out.clear();
    return out;
}

std::vector<std::uint8_t> encodeJPEG(cairo_surface_t* surface, int quality) {
    std::vector<std::uint8_t> out;
    if (surface == nullptr || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return out;
    // Finishes pending drawing, so that the pixel memory read by runJpegWrite is up to date.
    cairo_surface_flush(surface);
    JpegWrite w;
    std::memset(&w, 0, sizeof w);
    const bool ok = runJpegWrite(w, surface, std::clamp(quality, 1, 100));
    std::free(w.line);
    if (ok && w.buffer != nullptr) out.assign(w.buffer, w.buffer + w.size);
    std::free(w.buffer);
    return out;
}

}  // namespace qvt::codecs
