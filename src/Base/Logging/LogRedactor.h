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
    // Masks in place; answers whether anything was masked.
    static bool redact(std::string& line);
};

}  // namespace qvt
