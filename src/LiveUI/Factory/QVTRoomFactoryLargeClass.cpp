/*
 * Makes the pad or phone screen of the large class, matching the class name exactly.
 */
#include "LiveUI/Factory/QVTRoomFactoryFamilies.h"
#include "LiveUI/LargeClass/Controller/QVTLCRoomLayouts.h"

namespace qvt::families {

Screen makeLargeClass(const std::string& screenClass, QVTUIServices& services, QVTBaseRoomViewController::Options& options) {
    if (screenClass == "QVTLCRoomViewController_iPad")
        return std::make_shared<QVTLCRoomViewController_iPad>(std::move(services), std::move(options));
    if (screenClass == "QVTLCRoomViewController_iPhone")
        return std::make_shared<QVTLCRoomViewController_iPhone>(std::move(services), std::move(options));
    // Nothing has been moved yet on this path, so the caller can still use both arguments.
    return nullptr;
}

}  // namespace qvt::families
