/*
 * Hides credentials in log text by rewriting the caller's string in place. One path, redact, knows
 * only the shape of a line: after a cheap word check it masks user-info in URLs, then walks the
 * ':' and '=' separators, reading the key backwards and the value forwards from each. The other,
 * maskSecretValue, starts from a known secret and looks for that exact text. Both work with byte
 * offsets and go on after each inserted mask, and no state is kept between calls.
 */
#include "Base/Logging/LogRedactor.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qvt {

namespace {

constexpr std::string_view kMaskText = LogRedactor::kMask;

constexpr char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is folded to lower case, so `needle` must already be written in lower case.
bool equalsLower(std::string_view text, std::size_t at, std::string_view needle) noexcept {
    if (at + needle.size() > text.size()) return false;
    for (std::size_t i = 0; i < needle.size(); ++i) {
        if (lower(text[at + i]) != needle[i]) return false;
    }
    return true;
}

bool endsWithLower(std::string_view key, std::string_view suffix) noexcept {
    // The size test comes first because the unsigned subtraction would wrap for a key shorter than
    // the suffix.
    return key.size() >= suffix.size() && equalsLower(key, key.size() - suffix.size(), suffix);
}

bool isKeyChar(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

bool isBlank(char c) noexcept { return c == ' ' || c == '\t'; }

// Digits with an optional leading minus: "-12" passes, while "", "-" and "1.5" do not.
bool isNumber(std::string_view v) noexcept {
    std::size_t i = (!v.empty() && v[0] == '-') ? 1 : 0;
    if (i == v.size()) return false;
    for (; i < v.size(); ++i) {
        if (v[i] < '0' || v[i] > '9') return false;
    }
    return true;
}

// The key written just before a separator, without its quotes; empty when there is none.
std::string_view keyBefore(std::string_view line, std::size_t sep) noexcept {
    std::size_t end = sep;
    while (end > 0 && isBlank(line[end - 1])) --end;
    // For \"token\": the scan steps back over the quote and then its backslash, so `end` lands
    // just after the n of token.
    if (end > 0 && (line[end - 1] == '"' || line[end - 1] == '\'')) {
        --end;
        if (end > 0 && line[end - 1] == '\\') --end;
    }
    std::size_t begin = end;
    while (begin > 0 && isKeyChar(line[begin - 1])) --begin;
    return line.substr(begin, end - begin);
}

// A half-open range of offsets into the line, without the quotes. redact uses `quoted` to tell a
// bare number from a string.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool quoted = false;
};

// The value written after a separator.
Span valueAfter(std::string_view line, std::size_t sep, bool authorization) noexcept {
    std::size_t i = sep + 1;
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i >= line.size()) return {i, i, false};
    // A value in JSON that is itself inside a JSON string ends at the next \" pair. Without one it
    // runs to the end of the line, so a truncated line is still masked.
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
        const std::size_t begin = i + 2;
        const std::size_t close = line.find("\\\"", begin);
        return {begin, close == std::string_view::npos ? line.size() : close, true};
    }
    if (line[i] == '"' || line[i] == '\'') {
        const char q = line[i];
        // A backslash takes the next character with it, so the inner quote in "a\"b" does not end
        // the value.
        std::size_t j = i + 1;
        while (j < line.size() && line[j] != q) j += (line[j] == '\\' && j + 1 < line.size()) ? 2 : 1;
        return {i + 1, std::min(j, line.size()), true};
    }
    // An object or array gives an empty span, so redact steps inside it and judges the nested keys
    // one by one.
    if (line[i] == '{' || line[i] == '[') return {i, i, false};
    // An Authorization value is "scheme credentials", blanks included.
    const char* stops = authorization ? "\r\n\",;}]&\\" : " \t\r\n\",;}]&)\\";
    std::size_t j = i;
    while (j < line.size() && std::strchr(stops, line[j]) == nullptr) ++j;
    return {i, j, false};
}


// Masks the user-info of every "scheme://user-info@host" in the line.
bool redactUserInfo(std::string& line) {
    bool changed = false;
    std::size_t pos = 0;
    while ((pos = line.find("://", pos)) != std::string::npos) {
        const std::size_t begin = pos + 3;
        std::size_t end = begin;
        std::size_t at = std::string::npos;
        // The authority ends at the path, query, fragment, or anything that cannot be in a URL.
        while (end < line.size() && std::strchr("/?#\"' \t\r\n<>\\{}[]|^`", line[end]) == nullptr) {
            if (line[end] == '@') at = end;
            ++end;
        }
        if (at != std::string::npos && at > begin && std::string_view(line).substr(begin, at - begin) != kMaskText) {
            line.replace(begin, at - begin, kMaskText);
            changed = true;
            pos = begin + kMaskText.size() + 1;
        } else {
            pos = begin;
        }
    }
    return changed;
}

bool standsAsValue(std::string_view text, std::size_t begin, std::size_t end) noexcept {
    // Before: an optional quote (or escaped quote), blanks, then the separator. A quoted value must
    // end at its closing quote, a bare one at the end of a value.
    std::size_t i = begin;
    char quote = 0;
    bool escaped = false;
    if (i > 0 && (text[i - 1] == '"' || text[i - 1] == '\'')) {
        quote = text[--i];
        if (i > 0 && text[i - 1] == '\\') {
            --i;
            escaped = true;
        }
    }
    if (quote) {
        // With the secret "ab", the text x="ab" matches, but x="abc" does not, because the
        // character after the match is not the closing quote.
        if (escaped ? text.substr(end, 2) != std::string_view("\\\"") : (end >= text.size() || text[end] != quote))
            return false;
    } else if (end < text.size() && std::strchr(" \t\r\n&,;}])", text[end]) == nullptr) {
        return false;
    }
    while (i > 0 && isBlank(text[i - 1])) --i;
    return i > 0 && (text[i - 1] == ':' || text[i - 1] == '=');
}

}  // namespace

bool LogRedactor::maskSecretValue(std::string& text, std::string_view secret) {
    // An empty secret would match at every position, and replacing the mask with itself would
    // report a change that did not happen.
    if (secret.empty() || secret == kMask) return false;
    const bool everywhere = secret.size() >= kFreeStandingSecretLength;
    bool changed = false;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
        if (everywhere || standsAsValue(text, at, at + secret.size())) {
            text.replace(at, secret.size(), kMask);
            at += kMask.size();
            changed = true;
        } else {
            // Moves one byte only, so an occurrence that overlaps the rejected one is still
            // tested.
            ++at;
        }
    }
    return changed;
}

// Every key that isCredentialKey accepts contains one of these words, such as "key" for "signkey"
// and "pass" for "passwd". A new key there needs a matching word here, or redact returns before it
// looks at the line.
bool LogRedactor::mayContainCredential(std::string_view line) noexcept {
    for (std::size_t i = 0; i < line.size(); ++i) {
        switch (lower(line[i])) {
            case ':':
                if (equalsLower(line, i, "://") && line.find('@', i) != std::string_view::npos) return true;
                break;
            case 't':
                if (equalsLower(line, i, "token")) return true;
                break;
            case 's':
                if (equalsLower(line, i, "sig") || equalsLower(line, i, "secret")) return true;
                break;
            case 'k':
                if (equalsLower(line, i, "key")) return true;
                break;
            case 'p':
                if (equalsLower(line, i, "pass") || equalsLower(line, i, "pwd")) return true;
                break;
            case 'a':
                if (equalsLower(line, i, "authorization")) return true;
                break;
            case 'c':
                if (equalsLower(line, i, "code")) return true;
                break;
            default: break;
        }
    }
    return false;
}

// Most names match as suffixes, so "access_token" counts. "pwd" and "code" must be the whole key,
// which leaves "status_code" readable.
bool LogRedactor::isCredentialKey(std::string_view key) noexcept {
    if (key.empty()) return false;
    // "code" is the user's login code; also the answer code of every service reply, which is a
    // number and stays readable (see redact()).
    return endsWithLower(key, "token") || endsWithLower(key, "sig") || endsWithLower(key, "signkey") ||
           endsWithLower(key, "privatemapkey") || endsWithLower(key, "secret") ||
           endsWithLower(key, "password") || endsWithLower(key, "passwd") ||
           (key.size() == 3 && equalsLower(key, 0, "pwd")) || endsWithLower(key, "authorization") ||
           (key.size() == 4 && equalsLower(key, 0, "code"));
}

bool LogRedactor::redact(std::string& line) {
    if (!mayContainCredential(line)) return false;
    bool changed = redactUserInfo(line);
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t sep = line.find_first_of(":=", pos);
        if (sep == std::string::npos) break;
        // The views point into the line's buffer, which replace may move, so they are taken afresh
        // on each pass and not used after the replacement.
        const std::string_view view(line);
        const std::string_view key = keyBefore(view, sep);
        if (!isCredentialKey(key)) {
            pos = sep + 1;
            continue;
        }
        const bool authorization = endsWithLower(key, "authorization");
        const Span value = valueAfter(view, sep, authorization);
        const std::string_view text = view.substr(value.begin, value.end - value.begin);
        // In token=abc&code=0 the first value becomes the mask and the bare 0 stays. A quoted "0"
        // under the same key is masked.
        const bool keep = text.empty() || text == kMask || (!value.quoted && key.size() == 4 && isNumber(text));
        if (keep) {
            pos = std::max(value.end, sep + 1);
            continue;
        }
        line.replace(value.begin, value.end - value.begin, kMask);
        changed = true;
        pos = value.begin + kMask.size();
    }
    return changed;
}

}  // namespace qvt
