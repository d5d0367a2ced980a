#include "Base/Core/Result.h"

#include <boost/json/object.hpp>

namespace qvt {

QVTError decodingError(std::string reason) {
    boost::json::object info;
    info[boost::json::string_view(NSLocalizedDescriptionKey.data(), NSLocalizedDescriptionKey.size())] = reason;
    return QVTError(std::string(kQVTDecodingErrorDomain), kQVTDecodingErrorCode, std::move(info));
}

}  // namespace qvt
