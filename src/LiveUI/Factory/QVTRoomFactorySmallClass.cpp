/*
 * Builds the small-class room screen from the given services and options; the string argument goes
 * unused.
 */
#include "LiveUI/Factory/QVTRoomFactoryFamilies.h"
#include "LiveUI/SmallClass/QVTSCLiveRoomViewController.h"

namespace qvt::families {

Screen makeSmallClass(const std::string&, QVTUIServices& services, QVTBaseRoomViewController::Options& options) {
    return std::make_shared<QVTSCLiveRoomViewController>(services, options);
}

}  // namespace qvt::families
