#pragma once

#include "Base/Logging/LogFlags.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace qvt {

// The per-line cipher of the core's log files. Each line becomes one record: the cipher text's
// length as a 4-byte big-endian number, then the line (its newline included) zero-padded to a
// multiple of 16 bytes and enciphered with AES-128-ECB without padding. The log service reads this
// record format, so it must not change.
class QVTLogLineCipher {
public:
    // The setting that holds the key text; the key is its bytes cut or zero-filled to 16.
    static constexpr const char* kKeySetting = "LogCipherKey";
    static const std::string& defaultKeyText();

    explicit QVTLogLineCipher(std::string_view keyText);
    ~QVTLogLineCipher();
    QVTLogLineCipher(const QVTLogLineCipher&) = delete;
    QVTLogLineCipher& operator=(const QVTLogLineCipher&) = delete;

    // A cipher with the key the setting holds now.
    static std::shared_ptr<QVTLogLineCipher> fromSettings();
    // The process's cipher: key read from the setting once, on first use.
    static std::shared_ptr<QVTLogLineCipher> shared();

    // One record for one line; an empty line gives no bytes.
    std::string encrypt(std::string_view line) const;
    // The same as a block for the file loggers (keeps the cipher alive).
    static LogEncryptBlock blockFor(std::shared_ptr<QVTLogLineCipher> cipher);

    const std::array<unsigned char, 16>& key() const { return key_; }

private:
    std::array<unsigned char, 16> key_{};
    mutable std::mutex mutex_;
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace qvt
