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

// The same, asked of the display's connection now rather than when the main loop next reads it, so a
// display that has just ended is known before a web process is started for it: such a process dies at
// once, and the engine ends the whole host when one does. Reports the loss as above (main queue).
bool displayGoneNow();

}  // namespace qvt::webengine
