#include "LiveCore/ViewModel/Playback/QVTPlaybackTimelineChoice.h"

namespace qvt {

QVTPlaybackManager::TimelineFactory qvtPlaybackTimelineFactory(double speed) {
    if (!(speed > 0)) speed = 1.0;
    return [speed](std::uint64_t begin, std::uint64_t total, const std::map<std::string, std::vector<QVTPlaybackVideoItem>>&,
                   const std::vector<QVTPlaybackVideoItem>& baseline,
                   const std::string&) -> std::shared_ptr<QVTPlaybackTimeline> {
        return std::make_shared<QVTPlaybackClockTimeline>(begin, total, baseline, speed);
    };
}

}  // namespace qvt
