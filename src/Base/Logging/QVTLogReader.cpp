/*
 * Deciphers a log file's bytes record by record and collects the lines. One context serves all
 * records, while an offset walks from one length prefix to the next. A failed check in the loop
 * sets the error and ends the reading, so a result can carry both lines and an error; empty input
 * gives neither.
 */
#include "Base/Logging/QVTLogReader.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>

namespace qvt {

PartialResult<QVTLogLines> readEncipheredLog(std::string_view bytes, std::string_view keyText) {
    PartialResult<QVTLogLines> result;
    auto stop = [&result](QVTLogReadErrorCode code, std::string why) {
        result.error = errorWithReason(kQVTLogReadErrorDomain, code, std::move(why));
    };
    std::array<unsigned char, 16> key{};
    std::copy_n(keyText.begin(), std::min(keyText.size(), key.size()), key.begin());
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1) {
        stop(QVTLogReadCipherUnavailable, "AES-128-ECB is not available");
        return result;
    }
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::string plain;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 4) {
            stop(QVTLogReadCutLength, "the file ends inside a record's length at byte " + std::to_string(at));
            break;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        // Bytes are widened before shifting, since a first byte of 0x80 or more would not fit an
        // int after 24 bits; 00 00 00 20 gives 32.
        const std::size_t length = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
        if (length == 0 || length % 16 != 0) {
            stop(QVTLogReadBadLength, "a record at byte " + std::to_string(at) + " has a length of " +
                                          std::to_string(length) + ", not a positive multiple of 16");
            break;
        }
        // Subtracting from the size avoids an overflow in at + 4 + length, and cannot wrap because
        // at least 4 bytes were found above.
        if (length > bytes.size() - at - 4) {
            stop(QVTLogReadCutRecord, "the file ends inside the record at byte " + std::to_string(at));
            break;
        }
        plain.resize(length);
        int written = 0;
        // Whole blocks without padding: nothing stays buffered in the context between records.
        if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written, p + 4,
                              static_cast<int>(length)) != 1 ||
            static_cast<std::size_t>(written) != length) {
            stop(QVTLogReadUndecipherable, "the record at byte " + std::to_string(at) + " could not be deciphered");
            break;
        }
        // A 21-byte line padded to 32 loses its 11 zeros, then its newline. Zeros before the
        // newline belong to the text and stay.
        const auto end = plain.find_last_not_of('\0');
        plain.resize(end == std::string::npos ? 0 : end + 1);
        if (!plain.empty() && plain.back() == '\n') plain.pop_back();
        result.value.lines.push_back(plain);
        at += 4 + length;
        // Moves past whole records only, so after damage it is the offset where the bad record
        // starts.
        result.value.bytesRead = at;
    }
    return result;
}

}  // namespace qvt
