#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qvt {

// Reads a UTF-8 text piece by piece. Positions and counts are in UTF-16 code units, as the wire
// formats count them; the reader never reads past the end. It views the text: keep the text alive.
class QVTSocketStringReader {
public:
    explicit QVTSocketStringReader(std::string_view message) : message_(message) {}

    std::string_view message() const { return message_; }
    std::size_t currentIndex() const { return index_; }
    // Byte offset of the current position in the UTF-8 text.
    std::size_t byteOffset() const { return pos_; }

    bool hasNext() const { return pos_ < message_.size(); }
    // The one character at the position (empty at the end).
    std::string_view currentCharacter() const;
    // Moves by `count` code units (back when negative), stopping at either end; answers the index.
    std::size_t advanceBy(std::int64_t count);
    // The next `count` code units, moving past them; nothing when at the end. A character whose
    // two code units straddle the count is taken whole.
    std::optional<std::string_view> readWithCount(std::size_t count);
    // The text before the first character of `string` (from the position on), moving past that
    // character; without one, the rest.
    std::string_view readUntilOccurenceOfString(std::string_view string);
    std::string_view readUntilEnd();

private:
    std::string_view message_;
    std::size_t pos_ = 0;
    std::size_t index_ = 0;
};

// Length of a UTF-8 text in UTF-16 code units.
std::size_t utf16Length(std::string_view text);

}  // namespace qvt
