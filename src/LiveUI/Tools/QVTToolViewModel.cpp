/*
 * Reads typed fields out of a tool command, giving none instead of failing on bad input, and
 * offers the tools shared text lookup and logging.
 */
#include "LiveUI/Tools/QVTToolViewModel.h"

#include "Base/Logging/Log.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace qvt {

std::optional<std::string> QVTToolViewModel::stringField(const boost::json::object& command, std::string_view key) {
    const auto* v = command.if_contains(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->get_string());
}

std::optional<std::int64_t> QVTToolViewModel::integerField(const boost::json::object& command, std::string_view key) {
    const auto* v = command.if_contains(key);
    if (!v) return std::nullopt;
    if (v->is_int64()) return v->get_int64();
    if (v->is_uint64()) {
        const auto u = v->get_uint64();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? std::nullopt
                                                                                        : std::optional<std::int64_t>(u);
    }
    if (v->is_double()) {
        const double d = v->get_double();
        // The bound lies just under the 64-bit limit of about 9.22e18, so the cast below cannot
        // overflow; it cuts the fraction, 3.9 becoming 3.
        if (!std::isfinite(d) || d > 9.2e18 || d < -9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    if (v->is_string()) {
        const auto s = v->get_string();
        std::int64_t out = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        // The whole text must be a number: "12" gives 12, while "12s", " 12", an empty text and an
        // overflowing one give none.
        if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

std::string QVTToolViewModel::text(std::string_view key) const {
    return context_->services.text(key);
}

void QVTToolViewModel::warn(const std::string& line) const {
    // Without a logger the line is dropped.
    if (const auto& logger = context_->services.core.logger) QVT_LOG_WARN(logger, "{}", line);
}

}  // namespace qvt
