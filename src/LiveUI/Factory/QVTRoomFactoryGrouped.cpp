/*
 * Makes the grouped screen whatever class name it is given, passing services and options on
 * without moving them.
 */
#include "LiveUI/Factory/QVTRoomFactoryFamilies.h"
#include "LiveUI/Grouped/QVTGCLiveRoomViewController.h"

namespace qvt::families {

Screen makeGrouped(const std::string&, QVTUIServices& services, QVTBaseRoomViewController::Options& options) {
    return std::make_shared<QVTGCLiveRoomViewController>(services, options);
}

}  // namespace qvt::families
