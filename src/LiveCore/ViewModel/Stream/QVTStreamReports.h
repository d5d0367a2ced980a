#pragma once

// What the stream manager and the stream view models report: their key events, the 30-second
// quality reports of the published and the played streams, the media information after a line
// change, and stall samples. They report through QVTStreamReporting, which the room backs with its
// report view model (QVTDataReportStreamReporting) and tests replace.

#include "LiveCore/Component/Report/QVTDataReportEvents.h"
#include "LiveCore/Component/Report/QVTDataReportStream.h"
#include "LiveStreamSDK/Core/QVTLiveStreamNetworkInfo.h"
#include "Platform/Runtime/Clock.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTDataReportInfoVM;
class Timer;

// The key events of the stream parts, each made from the reporting core's event table (so a stream
// event carries exactly the keys and constants every other sender of that event uses).
struct QVTStreamReportKeyEvent {
    // The stream manager's.
    static QVTDataReportKeyEvent avInit(std::uint64_t sdkType);
    static QVTDataReportKeyEvent avInitRet(std::uint64_t status, std::uint64_t sdkType);
    static QVTDataReportKeyEvent avJoin(std::uint64_t mode, std::uint64_t sdkType);
    static QVTDataReportKeyEvent avJoinRet(std::uint64_t mode, std::uint64_t sdkType);
    static QVTDataReportKeyEvent avDisconnect(std::uint64_t sdkType);
    static QVTDataReportKeyEvent avLeave(std::uint64_t sdkType);
    static QVTDataReportKeyEvent changeLine(std::string fromLine, std::string toLine);
    // The recording view model's.
    static QVTDataReportKeyEvent startPublish(std::string streamId, std::uint64_t sdkType);
    static QVTDataReportKeyEvent stopPublish(std::string streamId, std::uint64_t sdkType);
    static QVTDataReportKeyEvent failPublish(std::string streamId, std::uint64_t sdkType);
    static QVTDataReportKeyEvent startRecord();
    static QVTDataReportKeyEvent startRecordRet(std::uint64_t status);
    static QVTDataReportKeyEvent recordStopped();
    static QVTDataReportKeyEvent onStage(std::string userId, std::string teacherId);
    static QVTDataReportKeyEvent offStage(std::string userId, std::string teacherId);
    static QVTDataReportKeyEvent micStudent(std::string status, std::string studentId);
    static QVTDataReportKeyEvent deviceCheck(std::string result, std::string deviceType);
    // The playing view model's.
    static QVTDataReportKeyEvent startPull(std::string streamId, std::uint64_t sdkType);
    static QVTDataReportKeyEvent stopPull(std::string streamId, std::uint64_t sdkType);
    static QVTDataReportKeyEvent failPull(std::string streamId, std::uint64_t sdkType);
    // A received stream message ("addStream", "group_addStream", ...): recorded, never sent.
    static QVTDataReportKeyEvent received(std::string_view api, std::string streamId);
};

// The ten statistic texts of one period, one entry per record joined by "-": bitrate with one
// decimal; loss and delay as whole numbers, -1 (never reported) as -1; the four rates truncated,
// a negative one as 0; the two states 1 or 0; the resolution "WxH".
struct QVTStreamQualityTexts {
    std::string bitrate, lostrate, delay, vkbps, vfps, akbps, afps, audioState, videoState, resolution;
    static QVTStreamQualityTexts fromInfos(const std::vector<QVTLiveStreamNetworkInfo>& infos);
};

// A quality report: "mediaupqos" for the published stream, "mediadownqos" for a played one.
struct QVTStreamQualityReport {
    std::string type;
    std::string streamid;
    std::string streamuid;
    std::uint64_t sdkType = 0;
    std::uint64_t quality = 0;  // the first record's network quality
    QVTStreamQualityTexts texts;
    bool lessonState = false;

    static QVTStreamQualityReport make(std::string type, std::string streamId, std::string uid, std::uint64_t sdkType,
                                       const std::vector<QVTLiveStreamNetworkInfo>& infos, bool lessonState);
    boost::json::object toJSON() const;
};

// One stall of a played stream. Times are wall-clock seconds.
struct QVTStreamCatonSample {
    std::uint64_t catonType = 0;  // 0 audio, 1 video
    std::uint64_t sdkType = 0;
    std::string streamId;
    std::string streamUid;
    TimeInterval startTime = 0;
    TimeInterval endTime = 0;
    std::uint64_t catonTime = 0;  // whole milliseconds; 0 when the end is before the start

    static QVTStreamCatonSample make(std::uint64_t type, std::uint64_t sdkType, std::string streamId,
                                     std::string streamUid, TimeInterval start, TimeInterval end);
    boost::json::object toJSON() const;
};

class QVTStreamReporting {
public:
    virtual ~QVTStreamReporting() = default;
    virtual void reportKeyEvent(const QVTDataReportKeyEvent& event) = 0;
    virtual void reportStreamQuality(const QVTStreamQualityReport& report) = 0;
    virtual void reportMediaInfo(const QVTDataReportMediaInfo& info) = 0;
    // A stall collection for the user's played streams, reported every 30 s; starting a running
    // one does nothing.
    virtual void startCatonCollectAndReportWithUid(const std::string& uid) = 0;
    // Reports what was collected and ends the collection.
    virtual void endCatonCollectAndReport() = 0;
    virtual void onCatonWithSingleCaton(const QVTStreamCatonSample& sample) = 0;
};

// Reports through the room's report view model; the stall collection runs on the clock.
class QVTDataReportStreamReporting final : public QVTStreamReporting {
public:
    static constexpr TimeInterval kCatonReportInterval = 30;

    explicit QVTDataReportStreamReporting(std::shared_ptr<QVTDataReportInfoVM> reportInfoVM);
    // The one over this report view model, so the manager's stall collection takes the playing view
    // model's samples. Main thread only.
    static std::shared_ptr<QVTDataReportStreamReporting> shared(const std::shared_ptr<QVTDataReportInfoVM>& vm);
    ~QVTDataReportStreamReporting() override;

    const std::shared_ptr<QVTDataReportInfoVM>& reportInfoVM() const { return reportInfoVM_; }

    void reportKeyEvent(const QVTDataReportKeyEvent& event) override;
    void reportStreamQuality(const QVTStreamQualityReport& report) override;
    void reportMediaInfo(const QVTDataReportMediaInfo& info) override;
    void startCatonCollectAndReportWithUid(const std::string& uid) override;
    void endCatonCollectAndReport() override;
    void onCatonWithSingleCaton(const QVTStreamCatonSample& sample) override;

private:

    std::shared_ptr<QVTDataReportInfoVM> reportInfoVM_;
};

}  // namespace qvt
