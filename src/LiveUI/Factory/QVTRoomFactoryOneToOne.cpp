/*
 * Makes the pad or phone screen for one-to-one lessons, matching the whole class name.
 */
#include "LiveUI/Factory/QVTRoomFactoryFamilies.h"
#include "LiveUI/OneToOne/Controller/QVTOOLiveRoomViewController.h"

namespace qvt::families {

Screen makeOneToOne(const std::string& screenClass, QVTUIServices& services, QVTBaseRoomViewController::Options& options) {
    if (screenClass == "QVTOOLiveRoomViewController_iPad")
        return std::make_shared<QVTOOLiveRoomViewController_iPad>(std::move(services), std::move(options));
    if (screenClass == "QVTOOLiveRoomViewController_iPhone")
        return std::make_shared<QVTOOLiveRoomViewController_iPhone>(std::move(services), std::move(options));
    // Reached with services and options untouched, which the factory relies on for its fallback
    // screen.
    return nullptr;
}

}  // namespace qvt::families
