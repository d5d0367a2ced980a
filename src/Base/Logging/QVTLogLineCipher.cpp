#include "Base/Logging/QVTLogLineCipher.h"

#include "Base/Core/Settings.h"
#include "Platform/Runtime/Problems.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace qvt {

namespace {
constexpr std::size_t kKeyBytes = 16;  // AES-128
}  // namespace

struct QVTLogLineCipher::Context {
    EVP_CIPHER_CTX* ctx = nullptr;
    ~Context() { EVP_CIPHER_CTX_free(ctx); }
};

const std::string& QVTLogLineCipher::defaultKeyText() {
    // Used only when the host sets no key; hosts that upload logs set LogCipherKey to the service's key.
    static const std::string text = "QVTLiveCoreLog16";
    return text;
}

QVTLogLineCipher::QVTLogLineCipher(std::string_view keyText) : context_(std::make_unique<Context>()) {
    std::copy_n(keyText.begin(), std::min<std::size_t>(keyText.size(), key_.size()), key_.begin());
    context_->ctx = EVP_CIPHER_CTX_new();
    if (!context_->ctx || EVP_EncryptInit_ex(context_->ctx, EVP_aes_128_ecb(), nullptr, key_.data(), nullptr) != 1) {
        throw std::runtime_error("log cipher: AES-128-ECB is not available");
    }
    EVP_CIPHER_CTX_set_padding(context_->ctx, 0);
}

QVTLogLineCipher::~QVTLogLineCipher() = default;

std::string QVTLogLineCipher::keyTextFromSettings() {
    std::string text = Settings::value(kKeySetting, defaultKeyText());
    if (text.size() == kKeyBytes) return text;
    // A cut key is not the host's key and a zero-filled one is a weak one: neither is used.
    reportProblemf("QVTLogLineCipher: the setting %s has %zu bytes, not %zu: refused, the default serves", kKeySetting,
                   text.size(), kKeyBytes);
    return defaultKeyText();
}

std::shared_ptr<QVTLogLineCipher> QVTLogLineCipher::fromSettings() {
    return std::make_shared<QVTLogLineCipher>(keyTextFromSettings());
}

std::shared_ptr<QVTLogLineCipher> QVTLogLineCipher::shared() {
    static const std::shared_ptr<QVTLogLineCipher> cipher = fromSettings();
    return cipher;
}

std::string QVTLogLineCipher::encrypt(std::string_view line) const {
    if (line.empty()) return {};
    const std::size_t padded = (line.size() + 15) / 16 * 16;
    // Length prefix, then the zero-padded line, enciphered in place.
    std::string record(4 + padded, '\0');
    record[0] = static_cast<char>((padded >> 24) & 0xff);
    record[1] = static_cast<char>((padded >> 16) & 0xff);
    record[2] = static_cast<char>((padded >> 8) & 0xff);
    record[3] = static_cast<char>(padded & 0xff);
    std::copy(line.begin(), line.end(), record.begin() + 4);
    // Never write the line in clear in place of its record.
    if (!encipherBlocks(reinterpret_cast<unsigned char*>(record.data() + 4), padded)) return {};
    return record;
}

bool QVTLogLineCipher::encipherBlocks(unsigned char* data, std::size_t size) const {
    if (size % 16 != 0) return false;
    std::lock_guard lock(mutex_);
    // Without padding, whole blocks leave nothing buffered in the context, so one context serves every
    // call without being set up again.
    constexpr std::size_t kChunk = std::size_t{1} << 30;  // EVP counts in int
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = std::min(kChunk, size - done);
        int written = 0;
        if (EVP_EncryptUpdate(context_->ctx, data + done, &written, data + done, static_cast<int>(n)) != 1 ||
            static_cast<std::size_t>(written) != n) {
            return false;
        }
        done += n;
    }
    return true;
}

LogEncryptBlock QVTLogLineCipher::blockFor(std::shared_ptr<QVTLogLineCipher> cipher) {
    return Block{std::move(cipher)};
}

std::shared_ptr<QVTLogLineCipher> QVTLogLineCipher::cipherOf(const LogEncryptBlock& block) {
    const auto* b = block.target<Block>();
    return b ? b->cipher : nullptr;
}

}  // namespace qvt
