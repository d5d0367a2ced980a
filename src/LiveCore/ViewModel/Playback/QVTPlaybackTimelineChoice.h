#pragma once

// Which timeline a replay plays on, chosen in this one place for the library and the demo.

#include "LiveCore/ViewModel/Playback/QVTPlaybackManager.h"

namespace qvt {

// The recorded files through real players when the baseline user has any, else the clock alone.
// `speed` multiplies the replay against the clock; the timeline ticks, hears the players' notices
// and logs through `services`.
std::shared_ptr<QVTPlaybackTimeline> qvtMakePlaybackTimeline(
    std::uint64_t beginTime, std::uint64_t totalTime,
    const std::map<std::string, std::vector<QVTPlaybackVideoItem>>& userVideoModels,
    const std::vector<QVTPlaybackVideoItem>& baselineVideos, const std::string& baselineUid,
    const QVTPlaybackTimelineServices& services, double speed = 1.0);

// `qvtMakePlaybackTimeline` at `speed`, as the engine's timeline factory.
QVTPlaybackManager::TimelineFactory qvtPlaybackTimelineFactory(QVTPlaybackTimelineServices services,
                                                               double speed = 1.0);

}  // namespace qvt
