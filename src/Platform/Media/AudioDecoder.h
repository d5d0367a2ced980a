#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

// A short sound as the player holds it.
struct DecodedAudio {
    enum class Format { Wav, Mp3 };
    Format format = Format::Wav;
    unsigned sampleRate = 0;
    unsigned channels = 0;
    std::uint64_t frames = 0;  // samples per channel
    // Interleaved samples in -1 … 1 (WAV only: MP3 frames are checked and timed, not expanded).
    std::vector<float> samples;
    double duration() const { return sampleRate ? static_cast<double>(frames) / sampleRate : 0; }
};

struct AudioDecodeResult {
    std::optional<DecodedAudio> audio;
    std::string error;
};

// RIFF WAVE: PCM of 8, 16, 24 or 32 bits and IEEE float of 32 or 64 bits (also in the extensible
// format), any number of channels up to 32. MP3 (MPEG 1, 2 and 2.5, layer III, after an optional ID3v2
// tag): every frame header is checked and the frames are counted for the duration. Anything else, a
// truncated file or a header that does not add up is an error; nothing of a bad file is kept.
AudioDecodeResult decodeAudio(std::string_view bytes);
AudioDecodeResult decodeAudioFile(const std::filesystem::path& path);

}  // namespace qvt
