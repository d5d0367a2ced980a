#pragma once

// The recorded-video player of the player module behind the audio/video courseware.

#include "CourseWareSDK/AVCourseWare/QVTAVCourseWare.h"

namespace qvt {

// Makes the player module's player of the back-end and scaling mode, seen as a courseware player.
QVTCourseWarePlayerPtr QVTMakeRecordedVideoCourseWarePlayer(std::uint64_t playerSdk, std::uint64_t scalingMode);

}  // namespace qvt
