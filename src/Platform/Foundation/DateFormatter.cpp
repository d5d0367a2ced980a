/*
 * Turns dates into text and back through one ICU formatter that is remade whole whenever the
 * pattern, locale or zone changes. The setters store their value and call rebuild(), and both
 * conversions use whatever formatter that left behind. When ICU refuses the settings there is
 * none, and conversions answer empty text or nothing until a setter brings a different value.
 */
#include "Platform/Foundation/DateFormatter.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>

namespace qvt {

struct DateFormatter::Impl {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

DateFormatter::DateFormatter() : impl_(std::make_unique<Impl>()) { rebuild(); }
DateFormatter::~DateFormatter() = default;

void DateFormatter::setDateFormat(std::string pattern) {
    if (pattern == pattern_) return;
    pattern_ = std::move(pattern);
    rebuild();
}

void DateFormatter::setLocaleIdentifier(std::string identifier) {
    if (identifier == locale_) return;
    locale_ = std::move(identifier);
    rebuild();
}

void DateFormatter::setTimeZone(std::string zone) {
    if (zone == zone_) return;
    zone_ = std::move(zone);
    rebuild();
}

void DateFormatter::rebuild() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = locale_.empty() ? icu::Locale::getDefault() : icu::Locale::createFromName(locale_.c_str());
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern_), locale, status);
    if (U_FAILURE(status)) {
        impl_->format.reset();
        return;
    }
    icu::TimeZone* zone = zone_.empty() ? icu::TimeZone::createDefault()
                                        : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone_));
    // The formatter takes ownership of the zone, so it is not deleted here.
    format->adoptTimeZone(zone);
    // Out-of-range fields are refused instead of rolled over: month 13 does not become January.
    format->setLenient(false);
    impl_->format = std::move(format);
}

std::string DateFormatter::stringFromDate(double unixSeconds) {
    std::string out;
    if (!impl_->format || !std::isfinite(unixSeconds)) return out;
    icu::UnicodeString text;
    // ICU counts milliseconds: 1.5 seconds goes in as 1500.
    impl_->format->format(static_cast<UDate>(unixSeconds * 1000.0), text);
    text.toUTF8String(out);
    return out;
}

std::optional<double> DateFormatter::dateFromString(std::string_view text) {
    if (!impl_->format) return std::nullopt;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::ParsePosition pos(0);
    const UDate date = impl_->format->parse(input, pos);
    // Parsing may stop early without an error: "2024-01-02x" under "yyyy-MM-dd" ends at index 10
    // of 11, so the end position is checked too.
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != input.length()) return std::nullopt;
    return date / 1000.0;
}

}  // namespace qvt
