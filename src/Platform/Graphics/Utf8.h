#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvt::utf8 {

// `text` with every invalid or overlong sequence, surrogate or out-of-range value replaced by U+FFFD.
std::string sanitize(std::string_view text);
// The code point at `i` of valid UTF-8; `i` moves past it.
char32_t next(std::string_view text, std::size_t& i);
void append(std::string& out, char32_t c);
// UTF-16 code units of a code point.
inline std::size_t units(char32_t c) { return c >= 0x10000 ? 2 : 1; }
std::size_t utf16Length(std::string_view valid);

}  // namespace qvt::utf8
