/*
 * Makes the two-teacher room screen, handing it the services and options and ignoring the string
 * argument.
 */
#include "LiveUI/Factory/QVTRoomFactoryFamilies.h"
#include "LiveUI/Grouped/QVTTTCLiveRoomViewController.h"

namespace qvt::families {

Screen makeTwoTeacher(const std::string&, QVTUIServices& services, QVTBaseRoomViewController::Options& options) {
    return std::make_shared<QVTTTCLiveRoomViewController>(services, options);
}

}  // namespace qvt::families
