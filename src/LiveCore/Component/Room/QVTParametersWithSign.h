#pragma once

#include <boost/json/object.hpp>

#include <string>

namespace qvt {

// The parameters plus their "sign": the lower-case hex MD5 of (the lower-case hex MD5 of the
// form-encoded, key-sorted query) followed by the signing secret. A "sign" already present takes part
// in the query and is then replaced. Parameters added to the answer afterwards are not covered. This
// form signs with the process's secret setting (for callers outside a room).
boost::json::object QVTParametersWithSign(const boost::json::object& parameters);

// The same with an explicit secret (the setting's value is what the first form uses).
boost::json::object QVTParametersWithSign(const boost::json::object& parameters, const std::string& secret);

}  // namespace qvt
