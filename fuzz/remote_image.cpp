// Pictures a page or a peer names for the image viewer: the size cap and the first-bytes check in front
// of the decoder. Whatever decodes must be a picture within the decoder's limits.

#include "LiveUI/Toolkit/View/QVTImageViewer.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // A cap below the input's size must refuse it whatever it holds, and say so.
    if (size > 0) {
        const auto capped = qvt::QVTDecodeRemoteImage(bytes, size - 1);
        if (capped || capped.error()->code() != qvt::QVTRemoteImageErrorTooLarge) std::abort();
    }
    if (auto image = qvt::QVTDecodeRemoteImage(bytes, size)) {
        if (!*image || (*image)->pixelWidth() <= 0 || (*image)->pixelHeight() <= 0) std::abort();
    }
    return 0;
}
