#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

// Reads an enciphered log file back into its lines (the record format QVTLogLineCipher writes: a
// 4-byte big-endian length, then that many bytes of AES-128-ECB). The key text is the one the logs
// were written with, cut or zero-filled to 16 bytes as the writer does.
struct QVTLogReadResult {
    std::vector<std::string> lines;  // each without its newline and the zero padding
    std::size_t bytesRead = 0;       // the whole records read
    std::string error;               // empty when the file ended on a whole record
};

QVTLogReadResult readEncipheredLog(std::string_view bytes, std::string_view keyText);

}  // namespace qvt
