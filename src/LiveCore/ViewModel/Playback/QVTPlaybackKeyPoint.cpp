/*
 * Converts key point times into replay progress by adding up the recorded stretches before them,
 * and builds the list of placed points from JSON.
 */
#include "LiveCore/ViewModel/Playback/QVTPlaybackKeyPoint.h"

#include <cmath>
#include <optional>

namespace qvt {

// With stretches [100, 200) and [300, 400), time 350 gives 100 + 50 = 150. Time 250 lies in the
// gap and gives 100, the same as 200, since unrecorded time adds nothing.
double QVTPlaybackKeyPointModel::getRealProgressTime(double time,
                                                     const std::vector<QVTReplayStreamTimeInterval>& intervals) {
    if (intervals.empty() || !std::isfinite(time)) return -1;
    double sum = 0;
    for (const auto& i : intervals) {
        if (time >= i.intervalEndTime) sum += i.interval;
        else if (time >= i.intervalStartTime) sum += time - i.intervalStartTime;
    }
    return std::isfinite(sum) && sum >= 0 ? sum : -1;
}

namespace {

std::optional<double> keyPointTimeOf(const boost::json::value* v) {
    if (!v) return std::nullopt;
    if (v->is_double()) return v->as_double();
    if (v->is_int64()) return static_cast<double>(v->as_int64());
    if (v->is_uint64()) return static_cast<double>(v->as_uint64());
    return std::nullopt;
}

}  // namespace

std::vector<QVTPlaybackKeyPointModel> QVTPlaybackKeyPointModel::arrayWithPlaybackKeyPointDatas(
    const boost::json::array& datas, const std::vector<QVTReplayStreamTimeInterval>& intervals) {
    std::vector<QVTPlaybackKeyPointModel> out;
    std::optional<QVTPlaybackKeyPointModel> atStart;
    for (const auto& data : datas) {
        const auto* point = data.if_object();
        if (!point) continue;
        const auto time = keyPointTimeOf(point->if_contains("point_time"));
        if (!time) continue;
        const auto* title = point->if_contains("point_title");
        const std::string text = title && title->is_string() ? std::string(title->as_string()) : std::string();
        const double progress = getRealProgressTime(*time, intervals);
        // A point before the first stretch also sums to 0, so it competes for the single start
        // slot, where a later one replaces an earlier one. A result of -1 drops the point, so
        // without stretches the list is empty.
        if (progress > 0) out.push_back(initWithPointTitle(text, progress));
        else if (progress == 0) atStart = initWithPointTitle(text, 0);
    }
    if (atStart) out.push_back(std::move(*atStart));
    return out;
}

}  // namespace qvt
