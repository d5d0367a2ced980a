#pragma once

// Key points of a recorded class (a title and a time) placed on the replay's progress scale, which
// counts only the time covered by recorded streams.

#include <boost/json/array.hpp>

#include <string>
#include <vector>

namespace qvt {

// One recorded stretch: [start, end) on the key points' time scale.
struct QVTReplayStreamTimeInterval {
    double intervalStartTime = 0;
    double intervalEndTime = 0;
    double interval = 0;  // end minus start
    static QVTReplayStreamTimeInterval initWithStartTime(double startTime, double endTime) {
        return {startTime, endTime, endTime - startTime};
    }
};

struct QVTPlaybackKeyPointModel {
    std::string pointTitle;
    double progressSecond = 0;
    static QVTPlaybackKeyPointModel initWithPointTitle(std::string title, double progressSecond) {
        return {std::move(title), progressSecond};
    }

    // The recorded time before `time`: whole stretches that ended by then and the part of the one it
    // falls in. -1 without stretches, or when the sum is negative (or not a number).
    static double getRealProgressTime(double time, const std::vector<QVTReplayStreamTimeInterval>& intervals);
    // The points ({"point_title", "point_time"} objects) that fall after the start of the recording,
    // in their order; of the points exactly at the start only the last, placed at the end. Entries
    // that are not such objects are skipped.
    static std::vector<QVTPlaybackKeyPointModel> arrayWithPlaybackKeyPointDatas(
        const boost::json::array& datas, const std::vector<QVTReplayStreamTimeInterval>& intervals);
};

}  // namespace qvt
