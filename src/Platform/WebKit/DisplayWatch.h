#pragma once

#include <functional>

namespace qvt::webengine {

// The X server the windows and pages use can go away while the process runs (a virtual display ended
// with the terminal's process group). GTK's own answer is to end the process on the spot; instead the
// process keeps running without its display and `lost` runs once on the main queue, so a host can still
// leave its rooms. Installed once GTK has opened its display.
void watchDisplay();

// Who hears that the display went away; replaces the one before (an empty function hears nothing).
void setDisplayLostHandler(std::function<void()> lost);

// The display went away (main queue).
bool displayLost();

}  // namespace qvt::webengine
