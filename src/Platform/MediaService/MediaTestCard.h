#pragma once

// The picture a stand-in camera publishes, and frames as images: a test card with the publisher's
// name and the frame number, so a receiver (or a PNG snapshot) shows whose frame it is and which.

#include "Platform/Graphics/UIImage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qvt {

// width*height*4 bytes in MediaVideoFormatBGRA.
std::string drawMediaTestCard(const std::string& name, std::uint32_t frameNumber, int width, int height);

// The frame as an image; nothing for an unknown format or pixels that do not match the size.
std::shared_ptr<UIImage> imageFromMediaVideo(std::uint8_t format, int width, int height, const std::string& pixels);

}  // namespace qvt
