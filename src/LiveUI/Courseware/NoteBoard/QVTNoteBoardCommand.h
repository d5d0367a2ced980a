#pragma once

// The teacher's note-board commands ("onlineDoc" with cmd "syncNoteMode", "syncNotePos",
// "syncNoteState"), decoded from the command object as it came off the network. Numbers may arrive as
// JSON numbers or as numeric text; sizes that are missing, not finite or not above zero make the
// command unusable, so one bad value cannot reach a layout multiplier or a content size.

#include "Base/Core/Result.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

// Why a note-board command was ignored; the text names the key.
inline constexpr std::string_view kQVTNoteBoardErrorDomain = "com.qvt.error.noteboard";
enum QVTNoteBoardErrorCode : std::int64_t {
    QVTNoteBoardErrorPaneSize = 1,     // "p_w" or "p_h" missing, not finite or not above zero
    QVTNoteBoardErrorContentSize = 2,  // "pcw" or "pch" missing, not finite or not above zero
};

// "syncNoteMode": open ("2") or close ("1", "3") the board and size it.
struct QVTNoteBoardModeCommand {
    std::string docID;  // the note board's whiteboard area id; may be blank
    std::string mode;
    float paneWidth = 0, paneHeight = 0;        // "p_w", "p_h": the teacher's pane
    float contentWidth = 0, contentHeight = 0;  // "pcw", "pch": the board's content

    // An error unless "p_w", "p_h", "pcw" and "pch" are finite and above zero.
    static Result<QVTNoteBoardModeCommand> decode(const boost::json::object& command);
};

// "syncNotePos": the board's scroll position in teacher units.
struct QVTNoteBoardPosCommand {
    float paneWidth = 0, paneHeight = 0;
    float scrollX = 0, scrollY = 0;  // a missing or non-finite offset counts as 0

    // An error unless "p_w" and "p_h" are finite and above zero.
    static Result<QVTNoteBoardPosCommand> decode(const boost::json::object& command);
};

// "syncNoteState": 0 and 1 are the states the board knows.
struct QVTNoteBoardStateCommand {
    std::optional<std::int64_t> noteState;
    static QVTNoteBoardStateCommand decode(const boost::json::object& command);
};

namespace noteboard {
// A number or numeric text as a 32-bit float; none for anything else or text that is not a number.
std::optional<float> readFloat(const boost::json::object& command, const char* key);
// A text, or a number's text form; empty for anything else.
std::string readText(const boost::json::object& command, const char* key);
}  // namespace noteboard

}  // namespace qvt
