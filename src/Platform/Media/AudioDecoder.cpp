/*
 * Decodes a short sound held in memory into a DecodedAudio, or answers with a reason why it
 * cannot. decodeAudioFile reads the whole file and passes its bytes to decodeAudio, which picks
 * decodeWav or decodeMp3 by the leading bytes, not by a file name. The WAV path converts its
 * samples to floats, while the MP3 path steps from frame header to frame header and only adds up
 * the time. Each decoder fills a local result and returns it at the end, so a failure halfway
 * leaves nothing behind.
 */
#include "Platform/Media/AudioDecoder.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace qvt {

namespace {

// The bytes are put together by hand, so neither the alignment of `p` nor the machine's byte order
// matters. The caller must have checked that two bytes are there.
std::uint32_t le16(const unsigned char* p) { return p[0] | p[1] << 8; }
std::uint32_t le32(const unsigned char* p) {
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
    // 24 would land in the sign bit.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

AudioDecodeResult failure(std::string why) { return {std::nullopt, std::move(why)}; }

// Walks the chunks after the 12-byte RIFF head until it meets the sample data. The format chunk
// must come first, as the samples cannot be read without it; other chunks are skipped. The first
// data chunk ends the walk, so what follows it is not looked at.
AudioDecodeResult decodeWav(std::string_view bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    if (n < 12 || std::memcmp(b + 8, "WAVE", 4) != 0) return failure("not a WAVE file");
    bool haveFormat = false;
    unsigned tag = 0, channels = 0, rate = 0, bits = 0, blockAlign = 0;
    std::size_t pos = 12;
    while (pos + 8 <= n) {
        const std::uint32_t size = le32(b + pos + 4);
        const std::size_t body = pos + 8;
        // `body` is at most `n` by the loop condition, so the subtraction cannot wrap, whereas
        // adding an untrusted size to `body` could on a 32-bit size_t.
        if (size > n - body) return failure("chunk runs past the end of the file");
        if (std::memcmp(b + pos, "fmt ", 4) == 0) {
            if (size < 16) return failure("format chunk too short");
            tag = le16(b + body);
            channels = le16(b + body + 2);
            rate = le32(b + body + 4);
            blockAlign = le16(b + body + 12);
            bits = le16(b + body + 14);
            if (tag == 0xFFFE) {  // extensible: the real format is in the sub-format GUID
                if (size < 40) return failure("extensible format chunk too short");
                // The first two bytes of the GUID, 24 bytes into the chunk, hold the same kind of
                // tag as a plain format chunk, so the checks below serve both forms.
                tag = le16(b + body + 24);
            }
            haveFormat = true;
        } else if (std::memcmp(b + pos, "data", 4) == 0) {
            if (!haveFormat) return failure("data before the format chunk");
            if (tag != 1 && tag != 3) return failure("unsupported WAVE encoding " + std::to_string(tag));
            if (channels == 0 || channels > 32) return failure("bad channel count");
            if (rate == 0 || rate > 768000) return failure("bad sample rate");
            const bool pcmOk = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            const bool floatOk = tag == 3 && (bits == 32 || bits == 64);
            if (!pcmOk && !floatOk) return failure("unsupported sample size " + std::to_string(bits));
            const unsigned bytesPerSample = bits / 8;
            // This equality keeps the sample loop inside the chunk, because it steps by
            // bytesPerSample while the frame count comes from blockAlign. It also rules out a zero
            // divisor, both factors being at least 1 here.
            if (blockAlign != bytesPerSample * channels) return failure("block alignment does not match the format");
            DecodedAudio audio;
            audio.format = DecodedAudio::Format::Wav;
            audio.sampleRate = rate;
            audio.channels = channels;
            // Rounds down, so an incomplete frame at the end is dropped: 10 bytes of 16-bit stereo
            // (4 bytes a frame) give 2 frames.
            audio.frames = size / blockAlign;
            audio.samples.reserve(audio.frames * channels);
            const unsigned char* p = b + body;
            for (std::uint64_t i = 0; i < audio.frames * channels; ++i, p += bytesPerSample) {
                float v = 0;
                if (tag == 3 && bits == 32) {
                    std::uint32_t u = le32(p);
                    std::memcpy(&v, &u, 4);
                } else if (tag == 3) {
                    std::uint64_t u = le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
                    double d;
                    std::memcpy(&d, &u, 8);
                    v = static_cast<float>(d);
                } else if (bits == 8) {
                    // 8-bit WAVE samples are unsigned with silence at 128: 0 becomes -1, 128
                    // becomes 0 and 255 about 0.992. The wider PCM sizes are signed.
                    v = (static_cast<int>(p[0]) - 128) / 128.0f;
                } else if (bits == 16) {
                    v = static_cast<std::int16_t>(le16(p)) / 32768.0f;
                } else if (bits == 24) {
                    // The three bytes go into the top of a 32-bit word and are shifted back down,
                    // which copies the sign: FF FF FF becomes 0xFFFFFF00, then -1.
                    std::int32_t s = static_cast<std::int32_t>(p[0] << 8 | p[1] << 16 | static_cast<std::uint32_t>(p[2]) << 24) >> 8;
                    v = s / 8388608.0f;
                } else {
                    // Divided as a double, since a float cannot hold every 32-bit integer; the
                    // rounding then happens once, at the end.
                    v = static_cast<float>(static_cast<std::int32_t>(le32(p)) / 2147483648.0);
                }
                audio.samples.push_back(v);
            }
            return {std::move(audio), {}};
        }
        // A chunk of 5 bytes takes up 6, and the size field does not count the padding byte.
        pos = body + size + (size & 1);  // chunks are padded to even sizes
    }
    return failure(haveFormat ? "no data chunk" : "no format chunk");
}

// Skips a leading ID3v2 tag, then goes through the frames, each header giving the distance to the
// next. Any bytes between frames that are not a header end in an error; it does not search for the
// next sync.
AudioDecodeResult decodeMp3(std::string_view bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t pos = 0;
    if (n >= 10 && std::memcmp(b, "ID3", 3) == 0) {
        for (int k = 6; k < 10; ++k)
            if (b[k] & 0x80) return failure("bad ID3 tag size");
        // The tag size has 7 bits to a byte: 00 00 02 01 means 2 * 128 + 1 = 257. It leaves out
        // the 10-byte header, and the footer that flag 0x10 announces, so both are added below.
        const std::size_t tag = static_cast<std::size_t>(b[6]) << 21 | b[7] << 14 | b[8] << 7 | b[9];
        pos = 10 + tag + ((b[5] & 0x10) ? 10 : 0);
        if (pos > n) return failure("ID3 tag runs past the end of the file");
    }
    static constexpr unsigned kBitrate1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr unsigned kBitrate2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr unsigned kRate1[] = {44100, 48000, 32000};
    DecodedAudio audio;
    audio.format = DecodedAudio::Format::Mp3;
    std::uint64_t frames = 0;
    while (pos + 4 <= n) {
        if (n - pos >= 128 && pos + 128 == n && std::memcmp(b + pos, "TAG", 3) == 0) break;  // ID3v1 at the end
        const unsigned char* h = b + pos;
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return failure("lost frame sync at byte " + std::to_string(pos));
        const unsigned version = (h[1] >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
        const unsigned layer = (h[1] >> 1) & 3;    // 1: layer III
        const unsigned bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
        // Bitrate index 15 has no entry in the tables and rate index 3 none in kRate1, so both
        // must be turned away before the lookups. Index 0 (free format) states no bitrate, and so
        // no frame length.
        if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
            return failure("unsupported or bad frame header at byte " + std::to_string(pos));
        const bool mpeg1 = version == 3;
        // The lower versions halve and quarter the MPEG 1 rates: 44100 becomes 22050 for MPEG 2
        // and 11025 for 2.5.
        const unsigned rate = kRate1[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
        const unsigned bitrate = (mpeg1 ? kBitrate1 : kBitrate2)[bitrateIndex] * 1000;
        const unsigned samples = mpeg1 ? 1152 : 576;
        // Whole bytes, header included. At 128 kbit/s and 44100 Hz, 144 * 128000 / 44100 gives
        // 417, or 418 with padding. Multiplying before dividing keeps the precision.
        const std::size_t length = samples / 8 * bitrate / rate + padding;
        const unsigned channels = (h[3] >> 6) == 3 ? 1 : 2;
        // The first frame sets the rate for the whole sound. A later change is refused because the
        // duration is the frame count divided by one single rate.
        if (frames == 0) {
            audio.sampleRate = rate;
            audio.channels = channels;
        } else if (rate != audio.sampleRate) {
            return failure("sample rate changes between frames");
        }
        if (length > n - pos) return failure("last frame is cut short");
        frames += samples;
        pos += length;
    }
    // Reached, for example, when the file holds a tag and nothing after it.
    if (frames == 0) return failure("no MP3 frames");
    audio.frames = frames;
    return {std::move(audio), {}};
}

}  // namespace

AudioDecodeResult decodeAudio(std::string_view bytes) {
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0) return decodeWav(bytes);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if ((bytes.size() >= 3 && std::memcmp(bytes.data(), "ID3", 3) == 0) ||
        (bytes.size() >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0))
        return decodeMp3(bytes);
    return failure(bytes.empty() ? "empty file" : "unknown audio format");
}

AudioDecodeResult decodeAudioFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return failure("cannot open " + path.string());
    // An empty file sets the stream's fail state here, but the string stays empty and decodeAudio
    // reports it as such.
    std::ostringstream s;
    s << in.rdbuf();
    return decodeAudio(s.str());
}

}  // namespace qvt
