#pragma once

#include "LiveUI/Shell/Video/QVTPlayerStatusModel.h"

#include <cstdint>

namespace qvt {

// The large-class seat: the teacher's tile and the student's own preview tile.
class QVTLCPlayerStatusModel : public QVTPlayerStatusModel {
public:
    Property<bool> handRaised{false};  // carried
    // The student is on the co-mic stage (set on both tiles' models).
    Property<bool> isInLianMai{false};
    // The tile's leave-stage control is visible.
    Property<bool> showOffLianMai{false};
    Property<bool> playOnlyAudio{false};  // carried
    std::int64_t cameraOption() const { return cameraOption_; }

private:
    std::int64_t cameraOption_ = 0;
};

}  // namespace qvt
