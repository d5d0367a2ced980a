/*
 * Checks names from a storage listing and takes them apart into base names, begin times and media
 * details. Each parser compares the fixed parts literally, room id included, and answers none at
 * the first mismatch. Digits are checked before they are converted, so signs, blanks and values
 * too large for 64 bits are refused.
 */
#include "LiveCore/Playback/QVTPlaybackResourceNames.h"

#include <charconv>
#include <vector>

namespace qvt {

namespace {

bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Overflow makes from_chars report an error, so a digit run above 18446744073709551615 gives none,
// not a wrapped value.
std::optional<std::uint64_t> number(std::string_view digits) {
    if (!allDigits(digits)) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

// Barring a leading dot also rules out "." and "..", while dots further in are allowed. The limit
// is 255 bytes.
bool qvtIsPlainBaseName(std::string_view name) {
    if (name.empty() || name.front() == '.' || name.size() > 255) return false;
    for (unsigned char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> qvtObjectBaseName(std::string_view key, std::string_view prefix) {
    // A key equal to the prefix is refused too, as it would leave no name.
    if (key.size() <= prefix.size() || key.substr(0, prefix.size()) != prefix) return std::nullopt;
    const auto rest = key.substr(prefix.size());
    if (!qvtIsPlainBaseName(rest)) return std::nullopt;
    return std::string(rest);
}

std::optional<std::uint64_t> qvtActionLogBeginTime(std::string_view fileName, std::string_view roomUUID) {
    const std::string head = std::string(roomUUID) + "_t_";
    // Requires at least one character between head and ".log", which also keeps the length below
    // from wrapping. For room "r1", "r1_t_1600.log" has 13 characters: 13 - 5 - 4 leaves "1600".
    if (roomUUID.empty() || fileName.size() <= head.size() + 4 || fileName.substr(0, head.size()) != head ||
        !endsWith(fileName, ".log"))
        return std::nullopt;
    return number(fileName.substr(head.size(), fileName.size() - head.size() - 4));
}

// For room "r1", "media/r1/7_r1_42_0_1600000000_5000.mp4" gives user "42", begin 1600000000000 and
// duration 5000.
std::optional<QVTPlaybackMediaKey> qvtParsePlaybackMediaKey(std::string_view key, std::string_view roomUUID) {
    if (roomUUID.empty()) return std::nullopt;
    const std::string prefix = "media/" + std::string(roomUUID) + "/";
    if (key.substr(0, std::min(key.size(), prefix.size())) != prefix) return std::nullopt;
    std::string_view rest = key.substr(prefix.size());
    if (!endsWith(rest, ".mp4") && !endsWith(rest, ".m4a")) return std::nullopt;
    rest.remove_suffix(4);
    // "<digits>_<room>_": the leading number may be empty.
    std::size_t lead = 0;
    while (lead < rest.size() && rest[lead] >= '0' && rest[lead] <= '9') ++lead;
    const std::string middle = "_" + std::string(roomUUID) + "_";
    if (rest.substr(lead, middle.size()) != middle) return std::nullopt;
    rest.remove_prefix(lead + middle.size());
    // Then exactly four numbers: user, a number not used, begin, duration.
    std::vector<std::string_view> parts;
    // Adjacent or trailing underscores produce empty parts, which the digit check below refuses.
    while (true) {
        const auto cut = rest.find('_');
        parts.push_back(rest.substr(0, cut));
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    if (parts.size() != 4) return std::nullopt;
    for (auto part : parts)
        if (!allDigits(part)) return std::nullopt;
    // Only these two must fit in 64 bits. The user stays text, so its leading zeros and any length
    // are kept.
    auto begin = number(parts[2]);
    auto duration = number(parts[3]);
    if (!begin || !duration) return std::nullopt;
    // Fewer than 13 digits cannot overflow once made milliseconds.
    if (parts[2].size() < 13) *begin *= 1000;
    return QVTPlaybackMediaKey{std::string(parts[0]), *begin, *duration};
}

}  // namespace qvt
