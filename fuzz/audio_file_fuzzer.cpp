// Sound files the player loads: WAV decoding and MP3 frame walking on any bytes.

#include "Platform/Media/AudioDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result = qvt::decodeAudio(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!result.audio) return 0;
    const auto& a = *result.audio;
    // Decoded samples never outnumber what the bytes can hold, and the duration is a real number.
    if (a.samples.size() > size || !(a.duration() >= 0) || a.sampleRate == 0 || a.channels == 0) std::abort();
    return 0;
}
