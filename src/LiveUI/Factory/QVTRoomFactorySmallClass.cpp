#include "LiveUI/Factory/QVTRoomFactoryFamilies.h"

namespace qvt::families {

Screen makeSmallClass(const std::string&, QVTUIServices&, QVTBaseRoomViewController::Options&) { return nullptr; }

}  // namespace qvt::families
