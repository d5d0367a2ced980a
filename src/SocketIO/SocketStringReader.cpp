#include "SocketIO/SocketStringReader.h"

#include <algorithm>

namespace qvt {

namespace {

// Bytes of the UTF-8 sequence starting with `lead`; a stray byte counts as one character.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// One character at `pos`: its byte length (clipped to the text) and its UTF-16 units.
std::pair<std::size_t, std::size_t> characterAt(std::string_view text, std::size_t pos) {
    const std::size_t want = sequenceLength(static_cast<unsigned char>(text[pos]));
    std::size_t len = 1;
    while (len < want && pos + len < text.size() && isContinuation(static_cast<unsigned char>(text[pos + len]))) ++len;
    if (len != want) return {1, 1};
    return {len, want == 4 ? 2 : 1};
}

}  // namespace

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto [bytes, u] = characterAt(text, pos);
        pos += bytes;
        units += u;
    }
    return units;
}

std::string_view QVTSocketStringReader::currentCharacter() const {
    if (!hasNext()) return {};
    return message_.substr(pos_, characterAt(message_, pos_).first);
}

std::size_t QVTSocketStringReader::advanceBy(std::int64_t count) {
    if (count >= 0) {
        for (std::int64_t moved = 0; moved < count && pos_ < message_.size();) {
            const auto [bytes, units] = characterAt(message_, pos_);
            pos_ += bytes;
            index_ += units;
            moved += static_cast<std::int64_t>(units);
        }
    } else {
        // The magnitude as unsigned: negating the most negative count would overflow.
        const std::uint64_t back = 0 - static_cast<std::uint64_t>(count);
        for (std::uint64_t moved = 0; moved < back && pos_ > 0;) {
            std::size_t start = pos_ - 1;
            while (start > 0 && isContinuation(static_cast<unsigned char>(message_[start])) && pos_ - start < 4) --start;
            auto [bytes, units] = characterAt(message_, start);
            if (start + bytes != pos_) {
                // A stray continuation byte: step back over it alone.
                start = pos_ - 1;
                bytes = 1;
                units = 1;
            }
            pos_ = start;
            index_ -= units;
            moved += units;
        }
    }
    return index_;
}

std::optional<std::string_view> QVTSocketStringReader::readWithCount(std::size_t count) {
    if (!hasNext()) return std::nullopt;
    const std::size_t start = pos_;
    // A character is at least one byte: more units than bytes left only ever reach the end, and a
    // count that turned negative would walk backwards.
    advanceBy(static_cast<std::int64_t>(std::min(count, message_.size() - pos_)));
    return message_.substr(start, pos_ - start);
}

std::string_view QVTSocketStringReader::readUntilOccurenceOfString(std::string_view string) {
    const std::size_t start = pos_;
    if (string.empty()) return readUntilEnd();
    // The first character of `string` is what is looked for.
    const std::string_view first = string.substr(0, characterAt(string, 0).first);
    const std::size_t found = message_.find(first, pos_);
    if (found == std::string_view::npos) return readUntilEnd();
    const std::string_view before = message_.substr(start, found - start);
    index_ += utf16Length(before) + utf16Length(first);
    pos_ = found + first.size();
    return before;
}

std::string_view QVTSocketStringReader::readUntilEnd() {
    const std::string_view rest = message_.substr(pos_);
    index_ += utf16Length(rest);
    pos_ = message_.size();
    return rest;
}

}  // namespace qvt
