/*
 * Picks the number from the model's prefix and asks Device::isPad() only when no prefix matches.
 */
#include "Base/Core/QVTJoinDeviceType.h"

#include "Platform/Foundation/Device.h"

#include <string>

namespace qvt {

std::uint64_t QVTJoinDeviceType() {
    const std::string model = Device::modelIdentifier();
    if (model.rfind("iPad", 0) == 0) return 7;
    if (model.rfind("iPhone", 0) == 0 || model.rfind("iPod", 0) == 0) return 6;
    return Device::isPad() ? 7 : 6;
}

}  // namespace qvt
