#pragma once

// A class as the host describes it. The room screen keeps it current during the class (status,
// actual start and end), so the classroom context holds one shared instance.

#include "QVTExport.h"
#include "LiveUI/Context/QVTClassResourceModel.h"
#include "LiveUI/Context/QVTUserInfo.h"
#include "Platform/Runtime/Clock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

// Host room types.
enum QVTHostRoomType : std::uint64_t {
    QVTHostRoomTypeNone = 0,
    QVTHostRoomTypeOneToOne = 1,
    QVTHostRoomTypeSmallClass = 2,
    QVTHostRoomTypeLargeClass = 3,
    QVTHostRoomTypeLargeCodeClass = 4,
    QVTHostRoomTypeGroupedClass = 5,
    QVTHostRoomTypeTwoTeacher = 6,
};

// Host class status.
enum QVTHostClassStatus : std::uint64_t {
    QVTHostClassStatusNone = 0,
    QVTHostClassStatusNotStarted = 1,
    QVTHostClassStatusInClass = 2,
    QVTHostClassStatusEnded = 3,  // replayed in the room
};

// Host environments. The core numbers them the other way round (0 production … 3 development).
enum QVTHostEnv : std::uint64_t {
    QVTHostEnvDevelopment = 0,
    QVTHostEnvTest = 1,
    QVTHostEnvPreRelease = 2,
    QVTHostEnvProduction = 3,
};

struct QVT_EXPORT QVTClassInfo {
    std::optional<std::string> roomID;      // core room id, download class id
    std::optional<std::string> appID;       // institution: core app id, download institution id
    std::optional<std::string> classTitle;  // core room name; the tool bar's title
    std::optional<QVTUserInfo> teacher;     // its uid becomes the room manager's teacherId
    std::uint64_t roomType = QVTHostRoomTypeNone;
    std::optional<std::string> appName;  // carried
    std::uint64_t classStatus = QVTHostClassStatusNone;
    std::int64_t playbackMode = 0;  // 1 replays the action log, anything else the recorded video
    std::optional<std::string> docUrlOnClassWaiting;  // shown before the class begins
    std::optional<std::string> docUrlOnTeacherLeave;  // shown in class while the teacher is away
    // Unix seconds.
    std::optional<TimeInterval> schedualStartTime, schedualEndTime;
    std::optional<TimeInterval> actualStartTime, actualEndTime;
    // Resources to fetch before joining; none means none.
    std::optional<QVTClassResourceModel> resourceModel;
    std::vector<QVTUserInfo> students;  // the seats of the small-class and grouped video panes
    std::uint64_t env = QVTHostEnvDevelopment;
    std::optional<std::string> groupId, grougName;  // carried; the grouped class reads the context's groupInfo
    bool clearLogo = false;  // no built-in watermark marks on the document pane
    bool isMic = false;      // carried
    std::optional<std::string> largeClassCode;  // carried
    std::int64_t maxStudent = 0;                // seats; the core room's stream count
    std::int64_t recordPlayProgress = 0;        // resume position of the record player

    // The teacher as the host-facing copy (see QVTUserInfo::copy).
    void setTeacher(const std::optional<QVTUserInfo>& user) {
        teacher = user ? std::optional<QVTUserInfo>(user->copy()) : std::nullopt;
    }

    // "{roomID:…, appID:…, roomType:…, teacher:… classStatus:…, maxStudent:… env:… }", the teacher
    // in its masked log form.
    std::string description() const;
};

}  // namespace qvt
