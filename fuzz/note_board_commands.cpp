// The teacher's note-board commands as they come off the network: a decoded command never carries a
// size the layout cannot use (not finite, zero or negative).

#include "Base/JSON/JSONText.h"
#include "FuzzSupport.h"
#include "LiveUI/Courseware/NoteBoard/QVTNoteBoardCommand.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvt;
    // The parser may refuse the bytes, and a command is read only from a JSON object, so other
    // input ends here.
    auto parsed = parseJSONText(fuzz::text(data, size));
    if (!parsed || !parsed->is_object()) return 0;
    const auto& command = parsed->get_object();
    const auto usable = [](float v) { return std::isfinite(v) && v > 0; };
    if (const auto mode = QVTNoteBoardModeCommand::decode(command)) {
        if (!usable(mode->paneWidth) || !usable(mode->paneHeight) || !usable(mode->contentWidth) ||
            !usable(mode->contentHeight))
            std::abort();
        // Dividing as double matters: the largest float over the smallest, about 3.4e38 / 1.4e-45,
        // is finite as a double but overflows to infinity as a float.
        if (!std::isfinite(static_cast<double>(mode->paneWidth) / mode->paneHeight)) std::abort();
    } else if (mode.error()->domain() != kQVTNoteBoardErrorDomain) {
        std::abort();
    }
    // Scroll offsets may be zero or negative, so they need only be finite.
    if (const auto pos = QVTNoteBoardPosCommand::decode(command)) {
        if (!usable(pos->paneWidth) || !usable(pos->paneHeight) || !std::isfinite(pos->scrollX) ||
            !std::isfinite(pos->scrollY))
            std::abort();
    } else if (pos.error()->code() != QVTNoteBoardErrorPaneSize) {
        // A refused position may name only the pane size as its reason.
        std::abort();
    }
    (void)QVTNoteBoardStateCommand::decode(command);
    return 0;
}
