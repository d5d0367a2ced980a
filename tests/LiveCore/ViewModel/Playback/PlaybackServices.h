#pragma once

#include "LiveCore/QVTLiveServices.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackVM.h"

namespace qvt::testing {

// What the façade hands a replay: the process's services.
inline QVTPlaybackServices playbackServices() { return QVTPlaybackServices::withServices(QVTLiveServices::defaults()); }

}  // namespace qvt::testing
