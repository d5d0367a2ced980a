#pragma once

#include "Platform/Runtime/Clock.h"

#include <string>
#include <string_view>

namespace qvt {

// Formats a moment (Unix seconds) in the local time zone with a date pattern: y, yy, yyyy (year),
// M, MM, MMM, MMMM (month), d, dd (day), E to EEE and EEEE (weekday), H, HH (0-23), h, hh (1-12),
// a (AM/PM), m, mm, s, ss, S... (fraction of a second, truncated), Z (+hhmm), 'quoted text' ('' is
// one apostrophe). Any other character stands for itself.
std::string qvt_formatDate(TimeInterval unixSeconds, std::string_view pattern);

}  // namespace qvt
