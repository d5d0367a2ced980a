#pragma once

#include "Base/Core/Result.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

// Reads an enciphered log file back into its lines (the record format QVTLogLineCipher writes: a
// 4-byte big-endian length, then that many bytes of AES-128-ECB). The key text is the one the logs
// were written with, cut or zero-filled to 16 bytes as the writer does.
// A damaged file keeps the lines of the whole records before the damage; the error says where it is.
struct QVTLogLines {
    std::vector<std::string> lines;  // each without its newline and the zero padding
    std::size_t bytesRead = 0;       // the whole records read
};

// Why a log file was not read to its end.
inline constexpr std::string_view kQVTLogReadErrorDomain = "com.qvt.error.logread";
enum QVTLogReadErrorCode : std::int64_t {
    QVTLogReadCipherUnavailable = 1,  // the cipher could not be set up
    QVTLogReadCutLength = 2,          // the file ends inside a record's length
    QVTLogReadBadLength = 3,          // a record's length is not a positive multiple of 16
    QVTLogReadCutRecord = 4,          // the file ends inside a record
    QVTLogReadUndecipherable = 5,     // a record could not be deciphered
};

PartialResult<QVTLogLines> readEncipheredLog(std::string_view bytes, std::string_view keyText);

}  // namespace qvt
