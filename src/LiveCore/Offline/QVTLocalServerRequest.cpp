/*
 * Turns the raw text of a request into values the server can use: a target into a list of path
 * parts, a range header into a start and a length. Nothing is kept between calls and no file is
 * opened. A path is cut, decoded, checked for forbidden bytes and then split, in that order, so
 * the later checks see the characters that will really be used.
 */
#include "LiveCore/Offline/QVTLocalServerRequest.h"

#include <algorithm>

namespace qvt {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        // A "%" needs two characters after it: "%41" passes and becomes "A", while "%4" at the end
        // of the text fails here before the reads below could run past it.
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

// Takes digits only, so a sign or a space fails. With at most 19 digits the largest value is
// 9999999999999999999, which still fits in 64 unsigned bits, so the sum cannot wrap.
bool number(std::string_view s, std::uint64_t& out) {
    if (s.empty() || s.size() > 19) return false;
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

}  // namespace

Result<std::vector<std::string>> qvtLocalServerPathParts(std::string_view target) {
    auto refused = [](QVTLocalServerErrorCode code, const char* why) {
        return errorWithReason(kQVTLocalServerErrorDomain, code, why);
    };
    // The query is cut off before decoding, so an escaped "%3F" stays part of a name instead of
    // starting a query.
    const auto decoded = percentDecode(target.substr(0, target.find_first_of("?#")));
    if (!decoded) return refused(QVTLocalServerErrorBadEscape, "a bad escape in the path");
    if (decoded->empty() || (*decoded)[0] != '/') return refused(QVTLocalServerErrorNotAbsolute, "the path is not absolute");
    if (decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos)
        return refused(QVTLocalServerErrorForbiddenByte, "a NUL or backslash in the path");
    std::vector<std::string> parts;
    std::size_t start = 1;
    // Splitting the decoded text makes "%2e%2e" count as ".." and "%2F" as a separator.
    // "/a/./b//../c" pushes a and b, pops b and pushes c, giving a, c; "/" alone gives an empty
    // list.
    while (start <= decoded->size()) {
        const auto end = decoded->find('/', start);
        std::string part = decoded->substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..") {
            if (parts.empty()) return refused(QVTLocalServerErrorAboveRoot, "the path climbs above the root");
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

std::optional<QVTByteRange> qvtParseByteRange(std::string_view header, std::uint64_t size, bool& unsatisfiable) {
    unsatisfiable = false;
    if (header.substr(0, 6) != "bytes=") return std::nullopt;
    const auto spec = header.substr(6);
    if (spec.find(',') != std::string_view::npos) return std::nullopt;  // several ranges: the whole file
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first = spec.substr(0, dash), last = spec.substr(dash + 1);
    std::uint64_t a = 0, b = 0;
    // No first number means the last b bytes: "bytes=-500" of a 200-byte file is cut to start 0,
    // length 200.
    if (first.empty()) {
        if (!number(last, b) || b == 0) return std::nullopt;
        if (size == 0) {
            unsatisfiable = true;
            return std::nullopt;
        }
        const auto n = std::min(b, size);
        return QVTByteRange{size - n, n};
    }
    if (!number(first, a)) return std::nullopt;
    // With an empty file this holds for every a, so size - 1 below cannot wrap.
    if (a >= size) {
        unsatisfiable = true;
        return std::nullopt;
    }
    std::uint64_t end = size - 1;
    if (!last.empty()) {
        if (!number(last, b) || b < a) return std::nullopt;
        // The last byte is inclusive and cut to the file: "bytes=900-2000" of 1000 bytes ends at
        // 999, giving start 900, length 100.
        end = std::min(b, size - 1);
    }
    return QVTByteRange{a, end - a + 1};
}

}  // namespace qvt
