#pragma once

// The picture a stand-in camera publishes, and frames as images: a test card with the publisher's
// name and the frame number, so a receiver (or a PNG snapshot) shows whose frame it is and which.

#include "Platform/Graphics/UIImage.h"
#include "Platform/MediaService/MediaCodec.h"
#include "Platform/UIKit/VideoFrameView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace qvt {

// The three planes of an I420 frame (Y, U, V), read where they lie: each plane's rows `stride` bytes
// apart, valid while whoever holds them keeps them.
struct I420PlaneView {
    const std::uint8_t* data[3] = {};
    int stride[3] = {};
    // The planes of one buffer that holds them packed one after another; none when its size does not match.
    static std::optional<I420PlaneView> packed(std::span<const std::uint8_t> pixels, int width, int height);
    // Whether every plane is there with rows wide enough for a frame of this size.
    bool fitsSize(int width, int height) const;
};

// width*height*4 bytes in MediaVideoFormatBGRA.
std::string drawMediaTestCard(const std::string& name, std::uint32_t frameNumber, int width, int height);

// The frame as an image (one pass from the received bytes into the image); nothing for an unknown format or
// pixels that do not match the size.
std::shared_ptr<UIImage> imageFromMediaVideo(std::uint8_t format, int width, int height,
                                             std::span<const std::uint8_t> pixels);
std::shared_ptr<UIImage> imageFromMediaVideo(std::uint8_t format, int width, int height, const std::string& pixels);
std::shared_ptr<UIImage> imageFromMediaVideo(std::uint8_t format, int width, int height, const MediaBytes& pixels);

// The same from planes read in place; nothing when they do not fit the size.
std::shared_ptr<UIImage> imageFromI420(const I420PlaneView& planes, int width, int height);
// The frame as 32-bit pixels (B, G, R, 255) into rows `stride` bytes apart; false if it cannot.
bool writeI420AsBGRA(const I420PlaneView& planes, int width, int height, std::uint8_t* dst, std::ptrdiff_t stride);

// The frame as MediaVideoFormatBGRA pixels (for consumers that keep pixel rows); empty as above.
std::string bgraFromMediaVideo(std::uint8_t format, int width, int height, std::span<const std::uint8_t> pixels);

// BGRA pixels (alpha ignored) as I420, the compact format for sending.
std::string i420FromBGRA(int width, int height, std::span<const std::uint8_t> bgra);

// A received frame that becomes an image only when a view needs it (VideoFrameView::pushFrame): the
// bytes stay in the reader's buffer until then, and only the latest frame a view shows is converted.
VideoFrameMaker videoFrameMakerFor(std::uint8_t format, int width, int height, MediaBytes pixels);
// The same for planes that `keeper` holds (it lives as long as the frame).
VideoFrameMaker videoFrameMakerFor(int width, int height, const I420PlaneView& planes, std::shared_ptr<const void> keeper);

}  // namespace qvt
