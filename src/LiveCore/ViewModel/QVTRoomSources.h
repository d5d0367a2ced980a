#pragma once

// What the view models see of their room: narrow interfaces the room implements, so view models
// never hold the room itself.

#include "Base/Core/QVTError.h"
#include "Base/Core/Result.h"
#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"
#include "LiveCore/Model/ClassCloudConfig.h"
#include "LiveCore/Model/RoomDataRecords.h"
#include "LiveCore/Model/UserCloudConfig.h"
#include "Platform/Reactive/Property.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTDataReportInfoVM;
class QVTDocumentVM;
class QVTRecordingVM;

// The room's information and the parts a view model works with; any part may be none.
class QVTRoomInformationSource {
public:
    using GroupListCompletion = std::function<void(Result<std::vector<QVTSmallClassGroupInfo>>)>;

    virtual ~QVTRoomInformationSource() = default;
    virtual const QVTRoomInfo& info() const = 0;
    // Replaces the room's information and that of the view models that keep a copy.
    virtual void updateRoomInfo(const QVTRoomInfo& info) = 0;
    virtual const QVTUser& user() const = 0;
    virtual std::uint64_t envType() const = 0;
    virtual const std::optional<QVTUserCloudConfig>& userConfig() const = 0;
    virtual const std::shared_ptr<QVTClassCloudConfig>& classConfig() const = 0;
    // Whether the room has been entered (observed: the current value first).
    virtual const Property<bool>& inRoomProperty() const = 0;
    virtual const std::shared_ptr<QVTRecordingVM>& recordingVM() const = 0;
    virtual const std::shared_ptr<QVTDocumentVM>& documentVM() const = 0;
    virtual const std::shared_ptr<QVTDataReportInfoVM>& reportInfoVM() const = 0;
    // The published stream's play mode (seat 2, preview 3, gather 4), when the room has streams.
    virtual void changeRecordStreamPlayMode(std::uint64_t mode) = 0;
    // Only while joined: asks the control channel to reconnect.
    virtual bool reconnectMessageChannel() = 0;
    // The small-class groups of this class; the completion runs once, on the main queue.
    virtual void listSmallClassGroups(GroupListCompletion completion) = 0;
};

enum QVTOnlineUserStatus : std::uint64_t {
    QVTOnlineUserStatusOnline = 0,
    QVTOnlineUserStatusOffline = 1,
};

// The online-user list as other view models read and extend it.
class QVTOnlineUsersSink {
public:
    virtual ~QVTOnlineUsersSink() = default;
    virtual std::optional<QVTUser> onlineUserWithId(const std::string& uid) const = 0;
    // Adds or replaces the entry for the user's id, quietly (no delegate call).
    virtual void putOnlineUser(const QVTUser& user, std::uint64_t status) = 0;
    virtual std::vector<QVTUser> onlineUserList() const = 0;
};

}  // namespace qvt
