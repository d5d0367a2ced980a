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
    // The setting that holds the key text, 16 bytes. A value of another length is refused: a problem
    // names the setting and the length (never the value) and the default serves.
    static constexpr const char* kKeySetting = "LogCipherKey";
    static const std::string& defaultKeyText();
    // The key text the setting gives now: its value when it is 16 bytes, else the default.
    static std::string keyTextFromSettings();

    // The key is the text's bytes cut or zero-filled to 16.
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
    // Enciphers whole 16-byte blocks in place (ECB: each block on its own, so many records' lines
    // go through in one call); false when the cipher failed and the bytes must not be written.
    bool encipherBlocks(unsigned char* data, std::size_t size) const;

    // The block form of a cipher. The file loggers recognise it and encipher whole batches of lines
    // in their writer thread instead of calling it per line.
    struct Block {
        std::shared_ptr<QVTLogLineCipher> cipher;
        std::string operator()(std::string_view line) const { return cipher->encrypt(line); }
    };
    // The same as a block for the file loggers (keeps the cipher alive).
    static LogEncryptBlock blockFor(std::shared_ptr<QVTLogLineCipher> cipher);
    // The cipher behind a block made by blockFor, or null for any other block.
    static std::shared_ptr<QVTLogLineCipher> cipherOf(const LogEncryptBlock& block);

    const std::array<unsigned char, 16>& key() const { return key_; }

private:
    std::array<unsigned char, 16> key_{};
    mutable std::mutex mutex_;
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace qvt
