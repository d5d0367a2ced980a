/*
 * Decodes the bytes of a strings file to UTF-8 and parses them in one pass into a table of text by
 * key. The entry point picks the encoding from the byte-order mark, and text that fails to decode
 * never reaches the parser. The parser moves one cursor through the text, alternating between
 * skipping blanks and reading tokens, and counts lines on the way for its messages. Its helpers
 * answer false and leave the reason in a shared error field, which the main loop turns into a
 * result without a table. The file reader adds the path to whatever error comes back.
 */
#include "Platform/Foundation/StringsFile.h"

#include <cstdint>
#include <fstream>
#include <sstream>

namespace qvt {

namespace {

// Does not check its input: callers must keep out surrogates and values above 0x10FFFF, as both
// decoders here do. U+00E9 takes the second branch: 0xE9 >> 6 is 3, giving 0xC3, and the low six
// bits 0x29 give 0xA9.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 with a byte-order mark to UTF-8; false on a broken surrogate pair or an odd length.
bool utf16ToUtf8(std::string_view bytes, bool bigEndian, std::string& out) {
    if (bytes.size() % 2 != 0) return false;
    // Needs bytes i and i + 1 to exist, which the even length guarantees for the loop index.
    // Little-endian 41 00 gives 0x0041.
    auto unit = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00) {
            // A high surrogate in the last unit has no partner to read, so this test must come
            // before unit(i + 2).
            if (i + 3 >= bytes.size()) return false;
            const char32_t low = unit(i + 2);
            if (low < 0xDC00 || low >= 0xE000) return false;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (c >= 0xDC00 && c < 0xE000) {
            return false;
        }
        appendUtf8(out, c);
    }
    return true;
}

// Decodes each sequence instead of only checking bit patterns, because overlong forms and encoded
// surrogates look well formed byte by byte. kMin is indexed by the number of continuation bytes
// and holds the smallest value that needs that many.
bool validUtf8(std::string_view s) {
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        char32_t v;
        if (c < 0x80) { n = 0; v = c; }
        else if ((c >> 5) == 6) { n = 1; v = c & 0x1F; }
        else if ((c >> 4) == 14) { n = 2; v = c & 0x0F; }
        else if ((c >> 3) == 30) { n = 3; v = c & 0x07; }
        else return false;
        // Comparing what is left avoids reading past the end: a lead byte with n = 2 needs at
        // least three bytes from i on.
        if (s.size() - i <= n) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            v = v << 6 | (d & 0x3F);
        }
        // C0 80 decodes to 0, which is below kMin[1] = 0x80, so it is rejected as overlong.
        if (v < kMin[n] || v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) return false;
        i += n + 1;
    }
    return true;
}

// Holds only a view, so the text must outlive the parser. An instance is good for one run, since
// the cursor and line count are not reset.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    StringsParseResult run() {
        StringsParseResult result;
        StringsTable table;
        // Each turn reads one entry. The table stays local until the text ends without error, so a
        // failure in a late entry drops the earlier ones too.
        while (true) {
            if (!skipSpace()) return fail(result);
            if (i_ >= s_.size()) break;
            std::string key, value;
            if (!token(key)) return fail(result);
            if (!skipSpace()) return fail(result);
            if (peek() == ';') {
                ++i_;
                table.insert_or_assign(key, key);
                continue;
            }
            if (peek() != '=') return fail(result, "expected '=' or ';' after a key");
            ++i_;
            if (!skipSpace()) return fail(result);
            if (!token(value)) return fail(result);
            if (!skipSpace()) return fail(result);
            if (peek() != ';') return fail(result, "expected ';' after a value");
            ++i_;
            table.insert_or_assign(std::move(key), std::move(value));
        }
        result.table = std::move(table);
        return result;
    }

private:
    // The '\0' at the end matches none of the characters the callers test for, so they need no
    // bounds check of their own.
    char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }

    // An empty reason means a helper has already set error_. The line is where the cursor stands,
    // so a missing ';' is reported at the next token, possibly some lines further down.
    StringsParseResult& fail(StringsParseResult& r, std::string why = {}) {
        r.table.reset();
        r.error = why.empty() ? error_ : why;
        r.line = line_;
        r.error = "line " + std::to_string(line_) + ": " + r.error;
        return r;
    }

    // Skips blanks and comments; false on an unclosed comment.
    bool skipSpace() {
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '\n') {
                ++line_;
                ++i_;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++i_;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
                const auto end = s_.find("*/", i_ + 2);
                if (end == std::string_view::npos) {
                    error_ = "unclosed comment";
                    return false;
                }
                // The cursor jumps over the comment, so its line breaks are counted here. An
                // unclosed comment returns earlier and is therefore reported on the line where it
                // starts.
                for (std::size_t k = i_; k < end; ++k)
                    if (s_[k] == '\n') ++line_;
                i_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // Since '/' counts, a//b is one bare word: comments are recognised only where skipSpace runs,
    // between tokens.
    static bool bareChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '$' || c == ':' || c == '.' || c == '/' || c == '-';
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Appends to out, which must come in empty because the bare-word branch tests it to see
    // whether anything was read. A quoted "" is a valid empty text, while an empty bare word is an
    // error.
    bool token(std::string& out) {
        if (peek() != '"') {
            while (i_ < s_.size() && bareChar(s_[i_])) out += s_[i_++];
            if (out.empty()) {
                error_ = i_ < s_.size() ? "unexpected character" : "unexpected end of file";
                return false;
            }
            return true;
        }
        ++i_;
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '"') return true;
            // A raw line break inside quotes is kept in the text.
            if (c == '\n') ++line_;
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the very last character leaves the loop and ends as unterminated
            // text.
            if (i_ >= s_.size()) break;
            const char e = s_[i_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'a': out += '\a'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'v': out += '\v'; break;
                case 'U':
                case 'u': {
                    char32_t v = 0;
                    // Exactly four digits are taken, so in \U00e9a the final a is ordinary text.
                    for (int k = 0; k < 4; ++k) {
                        const int h = i_ < s_.size() ? hex(s_[i_]) : -1;
                        if (h < 0) {
                            error_ = "bad \\U escape";
                            return false;
                        }
                        v = v << 4 | static_cast<char32_t>(h);
                        ++i_;
                    }
                    // A surrogate pair written as two escapes.
                    if (v >= 0xD800 && v < 0xDC00 && i_ + 5 < s_.size() && s_[i_] == '\\' &&
                        (s_[i_ + 1] == 'U' || s_[i_ + 1] == 'u')) {
                        char32_t low = 0;
                        bool ok = true;
                        for (int k = 0; k < 4; ++k) {
                            // The highest index is i_ + 5, which the condition above has already
                            // checked.
                            const int h = hex(s_[i_ + 2 + k]);
                            if (h < 0) ok = false;
                            low = low << 4 | static_cast<char32_t>(h < 0 ? 0 : h);
                        }
                        // The second escape is consumed only when it completes the pair. Otherwise
                        // v stays a high surrogate and the next test rejects it.
                        if (ok && low >= 0xDC00 && low < 0xE000) {
                            v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
                            i_ += 6;
                        }
                    }
                    if (v >= 0xD800 && v < 0xE000) {
                        error_ = "lone surrogate in \\U escape";
                        return false;
                    }
                    appendUtf8(out, v);
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {  // octal byte, as old property lists write them
                        // Up to three digits in all: \101 gives 1, then 8, then 65, the letter A.
                        int v = e - '0';
                        for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k)
                            v = v * 8 + (s_[i_++] - '0');
                        // Above 0x7F a single byte would not be valid UTF-8, and the output must
                        // stay so.
                        if (v > 0x7F) {
                            error_ = "octal escape above 0177";
                            return false;
                        }
                        out += static_cast<char>(v);
                    } else {
                        out += e;  // \" \\ \' and any other character stand for themselves
                    }
            }
        }
        error_ = "unterminated quoted text";
        return false;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::size_t line_ = 1;
    std::string error_;
};

}  // namespace

StringsParseResult parseStringsFile(std::string_view bytes) {
    std::string decoded;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        if (!utf16ToUtf8(bytes.substr(2), false, decoded)) return {std::nullopt, "bad UTF-16 text", 0};
    } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
               static_cast<unsigned char>(bytes[1]) == 0xFF) {
        if (!utf16ToUtf8(bytes.substr(2), true, decoded)) return {std::nullopt, "bad UTF-16 text", 0};
    } else {
        // The mark must go before parsing: it is valid UTF-8 itself, and the parser would stop at
        // it as an unexpected character.
        if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
        if (!validUtf8(bytes)) return {std::nullopt, "not UTF-8 text", 0};
        decoded.assign(bytes);
    }
    return Parser(decoded).run();
}

// Writes to error only on failure, so a caller's earlier text survives a successful read.
std::optional<StringsTable> readStringsFile(const std::filesystem::path& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path.string();
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto result = parseStringsFile(bytes.str());
    if (!result.table && error) *error = path.string() + ": " + result.error;
    return std::move(result.table);
}

}  // namespace qvt
