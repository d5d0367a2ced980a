#pragma once

#include "Base/HTTP/HTTPTypes.h"

#include <boost/json/value.hpp>

#include <optional>
#include <string>

namespace qvt {

// Content types accepted as JSON: "application/json", "text/json", "text/javascript".
bool isAcceptableJSONContentType(const std::optional<std::string>& mimeType);

bool isAcceptableStatusCode(long statusCode);

// "Request failed: not found (404)" in the response domain, code URLErrorBadServerResponse.
QVTError unacceptableStatusError(const HTTPURLResponse& response, const std::string& body);

// Decodes an answer as JSON. Rejected, in this order: a status outside 200-299, a non-empty body whose
// content type is not a JSON type, a body that is not JSON. An empty body (or a single space) decodes
// to null. Answers the error, or none with `out` set.
std::optional<QVTError> decodeJSONResponse(const HTTPURLResponse& response, const std::string& body,
                                           boost::json::value& out);

// The cause to carry when a service's JSON answer is not what was asked for. A refusal (its
// "status" is not 1) keeps the service's own "code" as the code (else -1) and reads
// "The service refused the request: <message> (code <code>)"; an accepted answer without usable
// data reads "The service's answer holds no usable data" (code 0).
QVTError serviceAnswerError(const boost::json::value& answer);

}  // namespace qvt
