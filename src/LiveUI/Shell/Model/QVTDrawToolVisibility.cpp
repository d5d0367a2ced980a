/*
 * Maps the class status and three flags to one panel change; in class, with permission given but a
 * video covering the courseware, hidden becomes true and grantDrawing stays false.
 */
#include "LiveUI/Shell/Model/QVTDrawToolVisibility.h"

#include "LiveUI/Context/QVTClassInfo.h"

namespace qvt {

QVTDrawToolEffects QVTDrawToolVisibility(std::uint64_t classStatus, bool drawsBeforeClass, bool coveredByFullScreen,
                                         bool documentPermission) {
    QVTDrawToolEffects e;
    if (classStatus == QVTHostClassStatusInClass) {
        e.hidden = coveredByFullScreen || !documentPermission;
    } else if (classStatus == QVTHostClassStatusNotStarted && drawsBeforeClass) {
        e.hidden = false;
        e.grantDrawing = true;
    }
    return e;
}

}  // namespace qvt
