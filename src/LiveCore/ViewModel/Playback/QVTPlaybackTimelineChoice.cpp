/*
 * Picks what a replay runs on: a timeline that plays files when at least one baseline item has
 * both an address and a positive duration, otherwise one driven by the clock. The factory form
 * binds services and speed once, so the caller later supplies just the times, the items and the
 * baseline user's id.
 */
#include "LiveCore/ViewModel/Playback/QVTPlaybackTimelineChoice.h"

#include "LiveCore/ViewModel/Playback/QVTPlaybackBaselineVideoManager.h"

#include <algorithm>

namespace qvt {

std::shared_ptr<QVTPlaybackTimeline> qvtMakePlaybackTimeline(
    std::uint64_t beginTime, std::uint64_t totalTime,
    const std::map<std::string, std::vector<QVTPlaybackVideoItem>>& userVideoModels,
    const std::vector<QVTPlaybackVideoItem>& baselineVideos, const std::string& baselineUid,
    const QVTPlaybackTimelineServices& services, double speed) {
    // Negated so that NaN falls back to 1.0 too, along with zero and negative speeds.
    if (!(speed > 0)) speed = 1.0;
    const bool files = std::any_of(baselineVideos.begin(), baselineVideos.end(),
                                   [](const auto& v) { return !v.videoUrl.empty() && v.duration > 0; });
    if (!files)
        return std::make_shared<QVTPlaybackClockTimeline>(services.clock, services.mainExecutor, beginTime, totalTime,
                                                          baselineVideos, speed);
    auto timeline = QVTPlaybackBaselineVideoManager::initWithBeginTime(services, beginTime, totalTime, userVideoModels,
                                                                       baselineVideos, baselineUid);
    // The clock timeline takes its speed at construction; this one gets it here, before the caller
    // can start it.
    timeline->setRate(speed);
    return timeline;
}

QVTPlaybackManager::TimelineFactory qvtPlaybackTimelineFactory(QVTPlaybackTimelineServices services, double speed) {
    return [services = std::move(services), speed](std::uint64_t begin, std::uint64_t total,
                   const std::map<std::string, std::vector<QVTPlaybackVideoItem>>& users,
                   const std::vector<QVTPlaybackVideoItem>& baseline, const std::string& uid) {
        return qvtMakePlaybackTimeline(begin, total, users, baseline, uid, services, speed);
    };
}

}  // namespace qvt
