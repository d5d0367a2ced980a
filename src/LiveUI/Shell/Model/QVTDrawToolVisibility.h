#pragma once

// Whether the draw-tool panel shows, as the small class and the grouped class decide it from the
// student's own seat: in class it hides while a video in full screen covers the courseware and while
// the seat has no document permission; before class a family that lets the student draw then shows it
// and grants drawing; in any other status it stays as it is. Which full screen covers the courseware
// is the family's to say (the small class: the student's own video; the grouped class: any).

#include <cstdint>
#include <optional>

namespace qvt {

struct QVTDrawToolEffects {
    std::optional<bool> hidden;  // none: the panel stays as it is
    bool grantDrawing = false;   // the courseware pane lets the student draw
    friend bool operator==(const QVTDrawToolEffects&, const QVTDrawToolEffects&) = default;
};

// `classStatus` as the screens know it (1 not started, 2 in class, 3 ended).
QVTDrawToolEffects QVTDrawToolVisibility(std::uint64_t classStatus, bool drawsBeforeClass, bool coveredByFullScreen,
                                         bool documentPermission);

}  // namespace qvt
