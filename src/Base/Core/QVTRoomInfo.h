#pragma once

#include "Base/Core/QVTUser.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

// Room types as the core numbers them (the host numbers them differently).
enum QVTCoreRoomType : std::uint64_t {
    QVTCoreRoomTypeNone = 0,
    QVTCoreRoomTypeOneToOne = 1,
    QVTCoreRoomTypeSmallClass = 2,
    QVTCoreRoomTypeGroupedClass = 3,
    QVTCoreRoomTypeTwoTeacher = 4,
    QVTCoreRoomTypeLargeClass = 5,
};

enum QVTClassStatus : std::uint64_t {
    QVTClassStatusNone = 0,
    QVTClassStatusNotStarted = 1,
    QVTClassStatusInClass = 2,
    QVTClassStatusEnded = 3,
};

// Bits of QVTRoomInfo::module: the parts the room builds. Other bits are carried along.
enum QVTRoomModule : std::uint64_t {
    QVTRoomModuleLiveStream = 1,
    QVTRoomModuleDocument = 2,
    QVTRoomModuleDoodle = 4,
};

// The core's description of a class room. A copyable value.
class QVTRoomInfo {
public:
    using Text = std::optional<std::string>;

    QVTRoomInfo() = default;

    // Missing room id, app id or name become the empty text; the room UUID starts as the room id.
    static QVTRoomInfo initWithRoomID(Text roomID, Text appID, Text roomName, std::optional<QVTUser> teacher,
                                      std::uint64_t type, std::uint64_t status, std::uint64_t module);

    bool lightWeight() const { return lightWeight_; }
    // Stores the flag and recomputes the room UUID: "<roomID>_<appID>" when light-weight, else the
    // room id. Nothing else recomputes it.
    void setLightWeight(bool lightWeight);

    const std::string& roomID() const { return roomID_; }
    void setRoomID(std::string v) { roomID_ = std::move(v); }
    const std::string& appID() const { return appID_; }
    void setAppID(std::string v) { appID_ = std::move(v); }
    const std::string& roomName() const { return roomName_; }
    void setRoomName(std::string v) { roomName_ = std::move(v); }
    const std::optional<QVTUser>& teacher() const { return teacher_; }
    void setTeacher(std::optional<QVTUser> v) { teacher_ = std::move(v); }
    const std::vector<std::string>& groupUsersUid() const { return groupUsersUid_; }
    void setGroupUsersUid(std::vector<std::string> v) { groupUsersUid_ = std::move(v); }
    std::uint64_t roomType() const { return roomType_; }
    void setRoomType(std::uint64_t v) { roomType_ = v; }
    std::uint64_t roomStatus() const { return roomStatus_; }
    void setRoomStatus(std::uint64_t v) { roomStatus_ = v; }
    std::uint64_t module() const { return module_; }
    void setModule(std::uint64_t v) { module_ = v; }
    std::uint64_t playbackType() const { return playbackType_; }
    void setPlaybackType(std::uint64_t v) { playbackType_ = v; }
    const std::string& groupId() const;
    const Text& groupIdIfSet() const { return groupId_; }
    void setGroupId(Text v) { groupId_ = std::move(v); }
    // The field keeps the service's spelling.
    const std::string& grougName() const;
    const Text& grougNameIfSet() const { return grougName_; }
    void setGrougName(Text v) { grougName_ = std::move(v); }
    std::uint64_t streamCount() const { return streamCount_; }
    void setStreamCount(std::uint64_t v) { streamCount_ = v; }
    const std::string& roomUUID() const { return roomUUID_; }
    void setRoomUUID(std::string v) { roomUUID_ = std::move(v); }
    // The stored institution id, or the app id while the stored one is blank.
    const std::string& innerInstId() const;
    void setInnerInstId(Text v) { innerInstId_ = std::move(v); }

    // "{roomID:%@, appID:%@, status: %@ roomName:%@, teacher:%@ module:%@, playbackType:%@, streamCount:%@}"
    std::string description() const;

    friend bool operator==(const QVTRoomInfo&, const QVTRoomInfo&) = default;

private:
    bool lightWeight_ = false;
    std::string roomID_;
    std::string appID_;
    std::string roomName_;
    std::optional<QVTUser> teacher_;
    std::vector<std::string> groupUsersUid_;
    std::uint64_t roomType_ = 0;
    std::uint64_t roomStatus_ = 0;
    std::uint64_t module_ = 0;
    std::uint64_t playbackType_ = 0;
    Text groupId_;
    Text grougName_;
    std::uint64_t streamCount_ = 0;
    std::string roomUUID_;
    Text innerInstId_;
};

}  // namespace qvt
