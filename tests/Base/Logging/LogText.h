#pragma once

// Log files read back in process, for tests that look for (or must not find) a text in the logs.

#include "Base/Logging/QVTBaseLog.h"
#include "Base/Logging/QVTLogLineCipher.h"
#include "Base/Logging/QVTLogger.h"

#include <openssl/evp.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qvt::testing {

// A log file's text: enciphered records (4-byte big-endian length, AES-128-ECB, zero padding) are
// deciphered and joined; a file that does not parse as records is taken as plain text.
inline std::string logFileText(const std::filesystem::path& path, const std::array<unsigned char, 16>& key) {
    std::ifstream in(path, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string plain;
    std::size_t pos = 0;
    while (pos + 4 <= raw.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(raw.data() + pos);
        const std::size_t len = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | p[3];
        if (len == 0 || len % 16 != 0 || pos + 4 + len > raw.size()) return raw;
        std::string record(len, '\0');
        int n = 0;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(record.data()), &n, p + 4, static_cast<int>(len));
        EVP_CIPHER_CTX_free(ctx);
        while (!record.empty() && record.back() == '\0') record.pop_back();
        plain += record;
        pos += 4 + len;
    }
    return pos == raw.size() ? plain : raw;
}

// Everything the core logger has written so far, deciphered.
inline std::string coreLogText() {
    QVTLogger::sharedLogger()->flush();
    std::string text;
    for (const auto& path : QVTLiveCoreLogger::getLogFilePaths())
        text += logFileText(path, QVTLogLineCipher::shared()->key());
    return text;
}

}  // namespace qvt::testing
