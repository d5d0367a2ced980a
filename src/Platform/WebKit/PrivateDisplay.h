#pragma once

#include <string>

namespace qvt::webengine {

// A virtual X display of our own (Xvfb) for a process started without one, so web pages still load
// and render. It picks a free display number itself and ends when the last client leaves, so it goes
// with this process. Only holders of its cookie may connect: `authority` names the file that holds it (for
// XAUTHORITY). Answers the display name (":N") or an empty string with the reason in `error`.
std::string startPrivateDisplay(std::string* error, std::string* authority);

// Ends the display started above when nothing could use it (no client ever came, so it would stay).
void stopPrivateDisplay();

}  // namespace qvt::webengine
