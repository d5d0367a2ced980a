#pragma once

// The student's own streams: the published stream's id and settings, its device states, and the
// stream messages that tell the class about them.

#include "LiveCore/QVTLiveServices.h"
#include "Base/Core/QVTRoomInfo.h"
#include "LiveCore/Model/ClassCloudConfig.h"
#include "LiveCore/Model/FeatureConfig.h"
#include "LiveCore/Model/PresenceMessages.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "Platform/Graphics/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qvt {

class QVTDataReportInfoVM;
class QVTLiveStream;
class QVTMessageCenter;

// Bits of sendAddStreamMessageWithType's kind.
enum QVTAddStreamTarget : std::uint64_t {
    QVTAddStreamTargetGroup = 1,
    QVTAddStreamTargetRoom = 2,
};

class QVTRecordingVM : public std::enable_shared_from_this<QVTRecordingVM> {
    struct Token {};

public:
    // The logger the room hands down; the process's shared one until then.
    void setLogger(std::shared_ptr<QVTLiveCoreLogger> logger) {
        if (logger) logger_ = std::move(logger);
    }
    const std::shared_ptr<QVTLiveCoreLogger>& logger() const { return logger_; }

    static std::shared_ptr<QVTRecordingVM> initWithRoomInfo(QVTRoomInfo info, std::shared_ptr<QVTLiveStreamUser> user);
    QVTRecordingVM(Token, QVTRoomInfo info, std::shared_ptr<QVTLiveStreamUser> user);

    // The view model's own copy of the room information.
    const QVTRoomInfo& roomInfo() const { return roomInfo_; }
    QVTRoomInfo& roomInfo() { return roomInfo_; }
    void setRoomInfo(QVTRoomInfo info) { roomInfo_ = std::move(info); }
    const std::shared_ptr<QVTLiveStreamUser>& recordUser() const { return recordUser_; }

    // The same instance the stream manager reads.
    const std::shared_ptr<QVTClassCloudConfig>& classConfig() const { return classConfig_; }
    void setClassConfig(std::shared_ptr<QVTClassCloudConfig> config) { classConfig_ = std::move(config); }
    const std::shared_ptr<QVTFeatureConfig>& featureConfig() const { return featureConfig_; }
    void setFeatureConfig(std::shared_ptr<QVTFeatureConfig> config) { featureConfig_ = std::move(config); }
    const std::shared_ptr<QVTDataReportInfoVM>& reportInfoVM() const { return reportInfoVM_; }
    void setReportInfoVM(std::shared_ptr<QVTDataReportInfoVM> vm) { reportInfoVM_ = std::move(vm); }
    const std::shared_ptr<QVTMessageCenter>& messageCenter() const { return messageCenter_; }
    void setUpMessageCenter(std::shared_ptr<QVTMessageCenter> center);

    // The running back-end, handed over by the stream manager when its channel is joined.
    const std::shared_ptr<QVTLiveStream>& liveStream() const { return liveStream_; }
    void setLiveStream(std::shared_ptr<QVTLiveStream> stream);

    bool forceExit() const { return forceExit_; }
    void setForceExit(bool forceExit) { forceExit_ = forceExit; }
    bool teacherIsInRoom() const { return teacherIsInRoom_; }
    void setTeacherIsInRoom(bool inRoom) { teacherIsInRoom_ = inRoom; }

    // The published stream's id: [prefix]_<room>_[prefix_]<user id>_1, the prefix being the app id
    // of a light-weight class, the room the room id when Deri51 is set, else the room UUID.
    std::string publishStreamId() const;
    static std::string publishStreamIdFor(const QVTRoomInfo& info, const QVTFeatureConfig* config,
                                          const std::string& uid);
    // The default preview and encode size: the class configuration's preview resolution.
    CGSize previewResolution() const;

    // Sets the running back-end's local-preview and encoded-stream mirror modes.
    void setRecordPreviewMirror(bool previewMirror, bool captureMirror);

    // Add stream: "group_addStream" to the group's users (kind bit 1), "addStream" to the room (bit 2).
    void sendAddStreamMessageTypeNotGroup();
    void sendAddStreamMessageWithType(std::uint64_t type, const std::string& errorCode);
    void sendAddStreamMessageWithType(std::uint64_t type, const std::string& errorCode, const std::string& toUser);
    // "removeStream" to the room and "group_removeStream" to the group's users.
    void sendRemoveStreamMessage();
    // `device` 1 camera or 2 microphone, `status` 1 on, 2 off, 5 no permission, 6 in background.
    void sendUpdateStreamDeviceStatusMessageWith(std::uint64_t device, std::uint64_t status);
    void sendUpdateStreamDeviceStatusMessageWith(std::uint64_t device, std::uint64_t status,
                                                 const std::string& toUser);
    // The microphone's and then the camera's state, to one user; nothing for a blank id.
    void sendUpdateStreamAudioAndVidoeWithUserId(const std::string& userId);

private:
    std::shared_ptr<QVTLiveCoreLogger> logger_ = QVTLiveServices::defaultLogger();
    QVTLRAddStreamMessage addStreamMessage(const std::string& errorCode) const;
    QVTLRUpdateStreamStatusMessage updateStreamStatusMessage(std::uint64_t device, std::uint64_t status) const;
    std::string groupTargets() const;
    std::uint64_t streamService() const;
    // The record user's stream id, set from publishStreamId() when it has none yet.
    const std::string& localStreamId();

    QVTRoomInfo roomInfo_;
    std::shared_ptr<QVTLiveStreamUser> recordUser_;
    std::shared_ptr<QVTClassCloudConfig> classConfig_;
    std::shared_ptr<QVTFeatureConfig> featureConfig_;
    std::shared_ptr<QVTDataReportInfoVM> reportInfoVM_;
    std::shared_ptr<QVTMessageCenter> messageCenter_;
    std::shared_ptr<QVTLiveStream> liveStream_;
    bool forceExit_ = false;
    bool teacherIsInRoom_ = false;
};

}  // namespace qvt
