#pragma once

// The remote streams of the class: which participants float on the teacher's stage, and the stream
// messages the playing side sends.

#include "LiveCore/QVTLiveServices.h"
#include "Base/Core/QVTRoomInfo.h"
#include "LiveCore/Model/DocumentMessages.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "Platform/Reactive/DisposeBag.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace qvt {

class QVTDataReportInfoVM;
class QVTLiveStream;
class QVTMessageCenter;

class QVTPlayingVM : public std::enable_shared_from_this<QVTPlayingVM> {
    struct Token {};

public:
    // The logger the room hands down; the process's shared one until then.
    void setLogger(std::shared_ptr<QVTLiveCoreLogger> logger) {
        if (logger) logger_ = std::move(logger);
    }
    const std::shared_ptr<QVTLiveCoreLogger>& logger() const { return logger_; }

    // `liveStreamUser` is the student's own stream user (shared with the recording view model).
    static std::shared_ptr<QVTPlayingVM> initWithRoomInfo(QVTRoomInfo info,
                                                          std::shared_ptr<QVTLiveStreamUser> liveStreamUser);
    QVTPlayingVM(Token, QVTRoomInfo info, std::shared_ptr<QVTLiveStreamUser> liveStreamUser);

    const QVTRoomInfo& info() const { return info_; }
    void setInfo(QVTRoomInfo info) { info_ = std::move(info); }
    const std::shared_ptr<QVTLiveStreamUser>& liveStreamUser() const { return liveStreamUser_; }
    const std::shared_ptr<QVTDataReportInfoVM>& reportInfoVM() const { return reportInfoVM_; }
    void setReportInfoVM(std::shared_ptr<QVTDataReportInfoVM> vm) { reportInfoVM_ = std::move(vm); }
    // Stores the center and follows its floating-stream lists.
    void setUpMessageCenter(std::shared_ptr<QVTMessageCenter> center);
    const std::shared_ptr<QVTMessageCenter>& messageCenter() const { return messageCenter_; }

    const std::shared_ptr<QVTLiveStream>& liveStream() const { return liveStream_; }
    void setLiveStream(std::shared_ptr<QVTLiveStream> stream) { liveStream_ = std::move(stream); }

    // The ids of the users whose streams float on the stage.
    const std::set<std::string>& floatingStreams() const { return floatingStreams_; }

    // Asks the teacher for the geometry of the own stream on the stage.
    void sendRequestStreamGeometryMessage();
    // A "floatstream"/"floatPreviewList": its seats (ids joined by ",") join the floating streams,
    // then the geometry is asked for. A missing message is only logged.
    void handleFloatstreamMessage(const std::optional<QVTFloatstreamCmdMessage>& message);
    void sendUpdateStreamDeviceStatusMessageWith(std::uint64_t device, std::uint64_t status,
                                                 const std::string& toUser);

private:
    std::shared_ptr<QVTLiveCoreLogger> logger_ = QVTLiveServices::defaultLogger();
    QVTRoomInfo info_;
    std::shared_ptr<QVTLiveStreamUser> liveStreamUser_;
    std::shared_ptr<QVTDataReportInfoVM> reportInfoVM_;
    std::shared_ptr<QVTMessageCenter> messageCenter_;
    std::shared_ptr<QVTLiveStream> liveStream_;
    std::set<std::string> floatingStreams_;
    DisposeBag bag_;  // last
};

}  // namespace qvt
