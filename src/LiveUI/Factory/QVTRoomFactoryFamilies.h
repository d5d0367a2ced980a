#pragma once

// One maker per room family, each in its own file so the families grow apart. A maker answers the
// family's screen for the class name it is given, or none while the family has no screen of its own
// (the factory then opens the live room screen with its plain panes).

#include "LiveUI/Shell/Controller/QVTBaseRoomViewController.h"
#include "LiveUI/Context/QVTClassRoomContext.h"

#include <memory>
#include <string>

namespace qvt::families {

using Screen = std::shared_ptr<QVTBaseRoomViewController>;

Screen makeOneToOne(const std::string& screenClass, QVTUIServices& services, QVTBaseRoomViewController::Options& options);
Screen makeSmallClass(const std::string& screenClass, QVTUIServices& services, QVTBaseRoomViewController::Options& options);
Screen makeLargeClass(const std::string& screenClass, QVTUIServices& services, QVTBaseRoomViewController::Options& options);
Screen makeGrouped(const std::string& screenClass, QVTUIServices& services, QVTBaseRoomViewController::Options& options);
Screen makeTwoTeacher(const std::string& screenClass, QVTUIServices& services, QVTBaseRoomViewController::Options& options);

}  // namespace qvt::families
