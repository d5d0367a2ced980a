#pragma once

// The library's public face: a host includes this header alone and links libQVTLiveUI.
//
// Each public part joins with one include line below. `cmake --install` installs exactly the headers
// reached from here (cmake/QVTPublicHeaders.cmake), so a header included here must mark its public
// classes and functions QVT_EXPORT (QVTExport.h) and include no Boost, WebKit or GTK header; the
// install test (tests/Install) builds and runs a host against the installed set.
#include "QVTExport.h"

// The host's input models: the class, the people, the look.
#include "LiveUI/Context/QVTClassConfigModel.h"
#include "LiveUI/Context/QVTClassInfo.h"
#include "LiveUI/Context/QVTClassResourceModel.h"
#include "LiveUI/Context/QVTUserInfo.h"
// Settings, the main loop, the factory and its room screen, the host's delegate.
#include "QVTLiveUIHost.h"

namespace qvt {

// The framework's version ("major.minor.patch"), as the host and the reports see it; the same as
// the installed package's version.
QVT_EXPORT const char* QVTLiveUIVersion();

}  // namespace qvt
