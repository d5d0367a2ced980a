#include "LiveCore/Component/Room/QVTParametersWithSign.h"

#include "Base/Core/StringUtils.h"
#include "Base/HTTP/QueryString.h"

namespace qvt {

boost::json::object QVTParametersWithSign(const boost::json::object& parameters, const std::string& secret) {
    // The service rebuilds the same query: keys in byte order, null values as the bare key.
    const std::string query = queryStringFromParameters(boost::json::value(parameters));
    const std::string inner = qvt_md5(query);
    boost::json::object signedParameters = parameters;
    signedParameters["sign"] = qvt_md5(inner + secret);
    return signedParameters;
}

}  // namespace qvt
