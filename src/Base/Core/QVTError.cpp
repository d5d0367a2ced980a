/*
 * Builds error values, compares them, renders them as text and converts them to and from the form
 * a signal carries. QVTErrorCategory turns a module's code into a QVTError, which may own a chain
 * of causes, and both the text and the comparison walk that chain. For a signal the chain is
 * folded into nested JSON inside the user information, and fromSignalError unfolds it again.
 */
#include "Base/Core/QVTError.h"

#include <boost/json.hpp>

#include <optional>

namespace qvt {

QVTError::QVTError(std::string domain, std::int64_t code, boost::json::object userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

QVTError QVTError::errorWithDomain(std::string domain, std::int64_t code, boost::json::object userInfo) {
    return QVTError(std::move(domain), code, std::move(userInfo));
}

std::string QVTError::localizedDescription() const {
    // An entry that is present but not a text counts as missing, so the general sentence is used.
    const auto key = boost::json::string_view(NSLocalizedDescriptionKey.data(), NSLocalizedDescriptionKey.size());
    if (const auto* v = userInfo_.if_contains(key)) {
        if (const auto* s = v->if_string()) return std::string(s->data(), s->size());
    }
    return "The operation couldn’t be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

QVTError QVTError::withUnderlyingError(const QVTError& cause) const {
    QVTError copy = *this;
    // The setter stores its own copy of the cause and later copies of this error share it as
    // const. Because a cause is copied before it is attached, a chain cannot loop back on itself
    // and the walks over it end.
    copy.setUnderlyingError(cause);
    return copy;
}

std::string QVTError::descriptionWithCauses() const {
    std::string text = localizedDescription();
    for (const QVTError* cause = underlyingError(); cause; cause = cause->underlyingError()) {
        text += ": " + cause->localizedDescription();
    }
    return text;
}

bool operator==(const QVTError& a, const QVTError& b) {
    if (a.domain_ != b.domain_ || a.code_ != b.code_ || a.userInfo_ != b.userInfo_) return false;
    // When either side has no cause, the two are equal only if both have none. This also guards
    // the dereferences in the recursive comparison below.
    if (!a.underlying_ || !b.underlying_) return !a.underlying_ && !b.underlying_;
    return *a.underlying_ == *b.underlying_;
}

namespace {

// Where a signal's user-information text carries the cause, so the round trip keeps it.
constexpr std::string_view kUnderlyingKey = "NSUnderlyingError";

boost::json::object carriedInfo(const QVTError& error) {
    boost::json::object info = error.userInfo();
    if (const QVTError* cause = error.underlyingError()) {
        // Replaces an entry already stored under this key. The recursion nests deeper causes, so A
        // caused by B caused by C becomes A's information holding B, whose userInfo holds C.
        info[boost::json::string_view(kUnderlyingKey.data(), kUnderlyingKey.size())] = boost::json::object{
            {"domain", cause->domain()}, {"code", cause->code()}, {"userInfo", carriedInfo(*cause)}};
    }
    return info;
}

QVTError fromCarriedInfo(std::string domain, std::int64_t code, boost::json::object info) {
    const auto key = boost::json::string_view(kUnderlyingKey.data(), kUnderlyingKey.size());
    std::optional<QVTError> cause;
    if (const auto* carried = info.if_contains(key); carried && carried->is_object()) {
        const auto& c = carried->get_object();
        const auto* d = c.if_contains("domain");
        const auto* n = c.if_contains("code");
        const auto* u = c.if_contains("userInfo");
        // All three members must have the right type. Otherwise the entry stays in the user
        // information as ordinary data and no cause is set.
        if (d && d->is_string() && n && n->is_int64() && u && u->is_object()) {
            cause = fromCarriedInfo(std::string(d->get_string()), n->get_int64(), u->get_object());
            // d, n and u point into info, so the entry may go only after the recursive call has
            // copied what it needs. Removing it restores the user information as it was before
            // carriedInfo added the cause.
            info.erase(key);
        }
    }
    QVTError error(std::move(domain), code, std::move(info));
    if (cause) error.setUnderlyingError(*cause);
    return error;
}

}  // namespace

SignalError QVTError::signalError() const {
    return SignalError(domain_, code_, localizedDescription(), boost::json::serialize(carriedInfo(*this)));
}

QVTError QVTError::fromSignalError(const SignalError& error) {
    boost::system::error_code ec;
    auto parsed = boost::json::parse(error.userInfo, ec);
    if (!ec && parsed.is_object()) return fromCarriedInfo(error.domain, error.code, std::move(parsed.get_object()));
    // Made by the reactive layer itself: only its text is known.
    boost::json::object info;
    if (!error.description.empty())
        info[boost::json::string_view(NSLocalizedDescriptionKey.data(), NSLocalizedDescriptionKey.size())] =
            error.description;
    return QVTError(error.domain, error.code, std::move(info));
}

std::string_view QVTErrorCategory::errorDescription(std::int64_t code) const {
    // Codes start at 1 and the table at 0: with three texts, code 3 reads texts_[2], while 0 and 4
    // give the empty text. Testing for values below 1 first keeps a negative code from turning
    // into a huge unsigned one.
    if (code < 1 || static_cast<std::uint64_t>(code) > texts_.size()) return {};
    return texts_[static_cast<std::size_t>(code - 1)];
}

QVTError QVTErrorCategory::errorWithCode(std::int64_t code) const {
    boost::json::object info;
    const auto text = errorDescription(code);
    // The entry is written even for a code outside the table, so localizedDescription() then
    // returns the empty text, not the general sentence.
    info[boost::json::string_view(NSLocalizedDescriptionKey.data(), NSLocalizedDescriptionKey.size())] =
        boost::json::string_view(text.data(), text.size());
    return QVTError(std::string(domain_), code, std::move(info));
}

QVTError QVTErrorCategory::errorWithCode(std::int64_t code, const QVTError& cause) const {
    return errorWithCode(code).withUnderlyingError(cause);
}

QVTError QVTErrorCategory::errorWithError(const QVTError& error) const {
    // The given error does not become a cause: only its domain is replaced, and its own cause
    // moves over to the new error.
    QVTError wrapped(std::string(domain_), error.code(), error.userInfo());
    if (const auto* cause = error.underlyingError()) wrapped.setUnderlyingError(*cause);
    return wrapped;
}

}  // namespace qvt
