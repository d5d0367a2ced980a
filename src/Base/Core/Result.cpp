/*
 * Builds error values that carry their reason in the info object under NSLocalizedDescriptionKey;
 * decodingError fills in the fixed decoding domain and code and leaves the rest to
 * errorWithReason.
 */
#include "Base/Core/Result.h"

#include <boost/json/object.hpp>

namespace qvt {

QVTError errorWithReason(std::string_view domain, std::int64_t code, std::string reason) {
    boost::json::object info;
    info[boost::json::string_view(NSLocalizedDescriptionKey.data(), NSLocalizedDescriptionKey.size())] = std::move(reason);
    return QVTError(std::string(domain), code, std::move(info));
}

QVTError decodingError(std::string reason) {
    return errorWithReason(kQVTDecodingErrorDomain, kQVTDecodingErrorCode, std::move(reason));
}

}  // namespace qvt
