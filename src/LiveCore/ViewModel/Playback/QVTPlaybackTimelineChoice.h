#pragma once

// Which timeline a replay plays on, chosen in this one place for the library and the demo.

#include "LiveCore/ViewModel/Playback/QVTPlaybackManager.h"

namespace qvt {

// The timeline of an action replay at `speed`: for now the clock alone.
QVTPlaybackManager::TimelineFactory qvtPlaybackTimelineFactory(double speed = 1.0);

}  // namespace qvt
