/*
 * Turns the loosely typed fields of note-board commands into plain structs. readFloat and readText
 * absorb the differences between JSON numbers and text, and `unusable` adds the size check on top.
 * The mode and position decoders stop at the first bad size and return an error naming its key,
 * whereas the state decoder cannot fail and marks an unreadable value with -1.
 */
#include "LiveUI/Courseware/NoteBoard/QVTNoteBoardCommand.h"

#include <charconv>
#include <initializer_list>
#include <cmath>
#include <limits>

namespace qvt {
namespace noteboard {

std::optional<float> readFloat(const boost::json::object& command, const char* key) {
    const auto* value = command.if_contains(key);
    if (!value) return std::nullopt;
    double number = 0;
    if (value->is_double()) {
        number = value->get_double();
    } else if (value->is_int64()) {
        number = static_cast<double>(value->get_int64());
    } else if (value->is_uint64()) {
        number = static_cast<double>(value->get_uint64());
    } else if (value->is_string()) {
        // from_chars takes neither leading blanks nor a plus sign, so both are skipped by hand.
        // Text after the number is ignored: " +12.5px" reads as 12.5, while "px" and empty text
        // give none.
        const auto& text = value->get_string();
        const char* first = text.data();
        const char* last = first + text.size();
        while (first < last && (*first == ' ' || *first == '\t')) ++first;
        if (first < last && *first == '+') ++first;
        const auto [end, ec] = std::from_chars(first, last, number);
        // Text too large for a double, such as "1e999", also ends here, through the out-of-range
        // error code.
        if (ec != std::errc() || end == first) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Out of float range is not a size the board can use.
    if (std::isfinite(number) && std::fabs(number) > static_cast<double>(std::numeric_limits<float>::max()))
        return std::numeric_limits<float>::infinity();
    // Infinity and NaN, which from_chars accepts as text, pass through unchanged, so callers have
    // to test with isfinite.
    return static_cast<float>(number);
}

std::string readText(const boost::json::object& command, const char* key) {
    const auto* value = command.if_contains(key);
    if (!value) return {};
    if (value->is_string()) return std::string(value->get_string());
    // Whole numbers only: 2 becomes "2", but 2.0 is held as a double and gives empty text.
    if (value->is_int64()) return std::to_string(value->get_int64());
    if (value->is_uint64()) return std::to_string(value->get_uint64());
    return {};
}

}  // namespace noteboard

namespace {
bool usableSize(const std::optional<float>& v) { return v && std::isfinite(*v) && *v > 0; }

// The first of `keys` whose value is no usable size, as the error; none when all are usable.
std::optional<QVTError> unusable(const boost::json::object& command, QVTNoteBoardErrorCode code,
                                 std::initializer_list<const char*> keys, float* out[]) {
    // `out` needs one pointer for each key, in the same order. When a key fails, the values before
    // it have already been written.
    std::size_t i = 0;
    for (const char* key : keys) {
        const auto v = noteboard::readFloat(command, key);
        if (!usableSize(v))
            return errorWithReason(kQVTNoteBoardErrorDomain, code, std::string("\"") + key + "\" is no size above zero");
        *out[i++] = *v;
    }
    return std::nullopt;
}
}  // namespace

Result<QVTNoteBoardModeCommand> QVTNoteBoardModeCommand::decode(const boost::json::object& command) {
    QVTNoteBoardModeCommand out;
    float* pane[] = {&out.paneWidth, &out.paneHeight};
    // The pane is checked first, so a command with both pairs bad reports the pane error. With a
    // good pane and "pcw" 1024 but "pch" 0, the error is the content one and names "pch".
    if (auto e = unusable(command, QVTNoteBoardErrorPaneSize, {"p_w", "p_h"}, pane)) return std::move(*e);
    float* content[] = {&out.contentWidth, &out.contentHeight};
    if (auto e = unusable(command, QVTNoteBoardErrorContentSize, {"pcw", "pch"}, content)) return std::move(*e);
    out.docID = noteboard::readText(command, "docID");
    out.mode = noteboard::readText(command, "mode");
    return out;
}

Result<QVTNoteBoardPosCommand> QVTNoteBoardPosCommand::decode(const boost::json::object& command) {
    QVTNoteBoardPosCommand out;
    float* pane[] = {&out.paneWidth, &out.paneHeight};
    if (auto e = unusable(command, QVTNoteBoardErrorPaneSize, {"p_w", "p_h"}, pane)) return std::move(*e);
    const auto x = noteboard::readFloat(command, "scroll_x_offset");
    const auto y = noteboard::readFloat(command, "scroll_y_offset");
    // Offsets are optional, unlike sizes, and may be negative: a command with just
    // "scroll_x_offset" 40 scrolls to (40, 0).
    out.scrollX = x && std::isfinite(*x) ? *x : 0;
    out.scrollY = y && std::isfinite(*y) ? *y : 0;
    return out;
}

QVTNoteBoardStateCommand QVTNoteBoardStateCommand::decode(const boost::json::object& command) {
    QVTNoteBoardStateCommand out;
    const auto* value = command.if_contains("notestate");
    // A missing key leaves the state empty, which callers can tell apart from the -1 of a value
    // that was there but unreadable.
    if (!value) return out;
    if (value->is_int64()) {
        out.noteState = value->get_int64();
    } else if (value->is_uint64()) {
        // Values above the signed maximum are clamped to it, so the conversion cannot wrap round
        // to a negative number.
        const auto u = value->get_uint64();
        out.noteState = u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                            ? std::numeric_limits<std::int64_t>::max()
                            : static_cast<std::int64_t>(u);
    } else if (value->is_double()) {
        // The limit lies just under 2^63, about 9.22e18, beyond which the cast would be undefined.
        // Fractions are cut off, so 1.9 becomes 1.
        const double d = value->get_double();
        // Out of range or not a number is simply not a known state.
        if (std::isfinite(d) && std::fabs(d) < 9.0e18) out.noteState = static_cast<std::int64_t>(d);
        else out.noteState = -1;
    } else if (value->is_string()) {
        std::int64_t n = 0;
        const auto& text = value->get_string();
        // No blanks are skipped here, unlike in readFloat: " 1" gives -1, while "1abc" gives 1.
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        out.noteState = (ec == std::errc() && end != text.data()) ? n : -1;
    } else {
        out.noteState = -1;
    }
    return out;
}

}  // namespace qvt
