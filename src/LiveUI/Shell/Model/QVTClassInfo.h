#pragma once

// A class as the host describes it.

#include "LiveUI/Shell/QVTClassResourceModel.h"
#include "LiveUI/Shell/QVTUserInfo.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qvt {

// Host room types.
enum QVTHostRoomType : std::int64_t {
    QVTHostRoomTypeOneToOne = 1,
    QVTHostRoomTypeSmallClass = 2,
    QVTHostRoomTypeLargeClass = 3,
    QVTHostRoomTypeLargeCodeClass = 4,
    QVTHostRoomTypeGroupedClass = 5,
    QVTHostRoomTypeTwoTeacher = 6,
};

struct QVTClassInfo {
    std::optional<std::string> roomId;
    std::optional<std::string> appId;
    std::optional<std::string> classTitle;
    std::optional<QVTUserInfo> teacher;
    std::int64_t roomType = 0;      // QVTHostRoomType
    std::int64_t classStatus = 0;   // 1 not started, 2 in class, 3 ended
    std::int64_t maxStudentCount = 0;
    std::int64_t playbackMode = 0;  // 1: the recorded video's own timeline
    // Resources to fetch before joining; none means none.
    std::optional<QVTClassResourceModel> resourceModel;
};

}  // namespace qvt
