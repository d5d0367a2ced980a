/*
 * Computes a file's MD5 by feeding fixed-size chunks to an OpenSSL digest, so memory use doesn't
 * grow with the file. The file and digest context are owned by smart pointers, which release them
 * on every return.
 */
#include "Base/Core/QVTFileTool.h"

#include "Base/Core/StringUtils.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <memory>

namespace qvt {

std::optional<std::string> QVTFileTool::getFileMD5WithPath(std::string_view path) {
    if (qvt_isBlankString(path)) return std::nullopt;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(std::string(path).c_str(), "rb"), &std::fclose);
    if (!file) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return std::nullopt;

    std::array<unsigned char, 32768> chunk{};
    while (true) {
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
        if (n > 0) EVP_DigestUpdate(ctx.get(), chunk.data(), n);
        // A short read means end of file or an error. A file of exactly 32768 bytes needs a second
        // read, which returns 0.
        if (n < chunk.size()) {
            // A directory opens but does not read.
            if (std::ferror(file.get())) return std::nullopt;
            break;
        }
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &size) != 1) return std::nullopt;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: byte 0xAF becomes "af".
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0F]);
    }
    return hex;
}

}  // namespace qvt
