#pragma once

// What the local web server reads from a request before it touches the disk: the path's parts and a
// byte range. Both come from whatever page asks, so they are checked here on their own.

#include "Base/Core/Result.h"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

// The percent-decoded parts of a request path with "." and ".." resolved; none for a path that is not
// absolute, climbs above the root, holds NUL or a backslash, or has a bad escape. The query and
// fragment are left out.
// The error says why (see the codes below).
Result<std::vector<std::string>> qvtLocalServerPathParts(std::string_view target);

inline constexpr std::string_view kQVTLocalServerErrorDomain = "com.qvt.error.localserver";
enum QVTLocalServerErrorCode : std::int64_t {
    QVTLocalServerErrorBadEscape = 1,        // a "%" not followed by two hex digits
    QVTLocalServerErrorNotAbsolute = 2,      // empty, or not starting with "/"
    QVTLocalServerErrorForbiddenByte = 3,    // a NUL or a backslash
    QVTLocalServerErrorAboveRoot = 4,        // ".." past the root
};

struct QVTByteRange {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};

// One "bytes=" range of a file of `size` bytes. None for a header that is not a single well-formed
// range (the whole file is sent); `unsatisfiable` set for a range that starts past the end.
std::optional<QVTByteRange> qvtParseByteRange(std::string_view header, std::uint64_t size, bool& unsatisfiable);

}  // namespace qvt
