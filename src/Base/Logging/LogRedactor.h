#pragma once

#include <string>
#include <string_view>

namespace qvt {

// Masks credential values in a log line before it is written: tokens and codes of users, RTC signing
// keys and user signatures, secrets, passwords and Authorization headers, in the forms lines carry
// them: JSON "key":"value" (also escaped inside a JSON string), key=value / key = value (queries,
// forms, dictionary dumps) and "Authorization: scheme credentials". The value becomes "***"; the key
// stays so the line still says what was there.
class LogRedactor {
public:
    static constexpr std::string_view kMask = "***";

    // Cheap pre-check: false means the line cannot hold a credential key and needs no scan.
    static bool mayContainCredential(std::string_view line) noexcept;
    // Whether a key names a credential (case-insensitive).
    static bool isCredentialKey(std::string_view key) noexcept;
    // Masks in place; answers whether anything was masked. Also masks the user-info part of URLs
    // ("http://alice:pw@host" becomes "http://***@host").
    static bool redact(std::string& line);

    // Values at least this long are masked wherever they occur; shorter ones only where they stand as
    // a credential value, so a one-letter token does not mangle every word that holds the letter.
    static constexpr std::size_t kFreeStandingSecretLength = 8;
    // Masks a known secret value (the user's token or code) in a text: every occurrence when it is long
    // enough to be a secret; otherwise only where it is a whole value after ':' or '=' (JSON fields,
    // query parameters, headers, dictionary dumps). Answers whether anything was masked.
    static bool maskSecretValue(std::string& text, std::string_view secret);
};

}  // namespace qvt
