/*
 * Judges an HTTP answer and turns it into a JSON value or an error. decodeJSONResponse goes
 * through status, content type and body in turn and stops at the first that fails; responseError
 * builds the errors for all three, with the address, status and body attached. serviceAnswerError
 * handles the later case of an answer that decoded well but whose content the caller could not
 * use.
 */
#include "Base/HTTP/ResponseSerialization.h"

#include "Base/JSON/JSONText.h"

#include <boost/json/value.hpp>

#include <algorithm>
#include <cstdint>

namespace qvt {

namespace {

// Exact codes come first, then the hundred they fall in: 404 gives "not found", 418 has no entry
// and gives "client error", and 0 gives "unknown".
std::string reasonPhrase(long status) {
    switch (status) {
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 402: return "payment required";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 406: return "unacceptable";
    case 408: return "request timed out";
    case 409: return "conflict";
    case 410: return "no longer exists";
    case 411: return "length required";
    case 412: return "precondition failed";
    case 413: return "request too large";
    case 414: return "requested URL too long";
    case 415: return "unsupported media type";
    case 416: return "requested range not satisfiable";
    case 429: return "too many requests";
    case 500: return "internal server error";
    case 501: return "unimplemented";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    case 504: return "gateway timed out";
    case 505: return "HTTP version not supported";
    default: break;
    }
    if (status >= 100 && status < 200) return "informational";
    if (status >= 200 && status < 300) return "success";
    if (status >= 300 && status < 400) return "redirected";
    if (status >= 400 && status < 500) return "client error";
    if (status >= 500 && status < 600) return "server error";
    return "unknown";
}

// The whole body goes into the error, so a caller can still read what the server said. The address
// passes through urlWithoutQuery first.
QVTError responseError(const HTTPURLResponse& response, const std::string& body, std::int64_t code,
                       const std::string& description) {
    return makeURLError(kQVTURLResponseSerializationErrorDomain, code, description,
                        {{kQVTErrorFailingURLKey, urlWithoutQuery(response.URL)},
                         {kQVTErrorStatusCodeKey, response.statusCode},
                         {kQVTErrorResponseBodyKey, body}});
}

}  // namespace

// Compares exactly, so the type must come in lower case and without parameters. makeResponse
// delivers it that way: "Application/JSON; charset=utf-8" arrives as "application/json".
bool isAcceptableJSONContentType(const std::optional<std::string>& mimeType) {
    return mimeType && (*mimeType == "application/json" || *mimeType == "text/json" || *mimeType == "text/javascript");
}

bool isAcceptableStatusCode(long statusCode) { return statusCode >= 200 && statusCode <= 299; }

QVTError unacceptableStatusError(const HTTPURLResponse& response, const std::string& body) {
    return responseError(response, body, URLErrorBadServerResponse,
                         "Request failed: " + reasonPhrase(response.statusCode) + " (" +
                             std::to_string(response.statusCode) + ")");
}

std::optional<QVTError> decodeJSONResponse(const HTTPURLResponse& response, const std::string& body,
                                           boost::json::value& out) {
    // Set first, so a rejected answer leaves null in `out` and not a value from an earlier call.
    out = nullptr;
    if (!isAcceptableStatusCode(response.statusCode)) return unacceptableStatusError(response, body);
    if (!body.empty() && !isAcceptableJSONContentType(response.MIMEType))
        return responseError(response, body, URLErrorCannotDecodeContentData,
                             "Request failed: unacceptable content-type: " + response.MIMEType.value_or("(none)"));
    // The type was checked before this, so a single space sent as "text/html" is refused, while an
    // empty body passes with any type or none.
    if (body.empty() || body == " ") return std::nullopt;
    std::string reason;
    auto value = parseJSONText(body, &reason);
    if (!value)
        return responseError(response, body, URLErrorCannotParseResponse,
                             "The data couldn't be read because it isn't in the correct format. (" + reason + ")");
    out = std::move(*value);
    return std::nullopt;
}

QVTError serviceAnswerError(const boost::json::value& answer) {
    const auto* object = answer.if_object();
    const auto* status = object ? object->if_contains("status") : nullptr;
    // The number 1, the number 1.0 and the text "1" all count as accepted. A boolean true does
    // not, nor does a missing status.
    const bool accepted = status && ((status->is_int64() && status->as_int64() == 1) ||
                                     (status->is_uint64() && status->as_uint64() == 1) ||
                                     (status->is_double() && status->as_double() == 1.0) ||
                                     (status->is_string() && status->as_string() == "1"));
    if (accepted) {
        return makeURLError(kQVTServiceAnswerErrorDomain, 0, "The service's answer holds no usable data");
    }
    // -1 stands for no code. It stays when "code" is missing, is a text or a fraction, or is too
    // large for a signed 64-bit number.
    std::int64_t code = -1;
    std::string message;
    if (object) {
        if (const auto* c = object->if_contains("code")) {
            if (c->is_int64()) code = c->as_int64();
            if (c->is_uint64() && c->as_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
                code = static_cast<std::int64_t>(c->as_uint64());
        }
        // "message" goes before "msg"; an empty or non-text "message" lets "msg" have its turn.
        for (const char* key : {"message", "msg"}) {
            const auto* m = object->if_contains(key);
            if (m && m->is_string() && !m->as_string().empty()) {
                const auto& text = m->as_string();
                // The limit counts bytes. In 300 bytes of three-byte characters, byte 200 is the
                // last byte of a character, so the loop steps back over 199 to 198, where one
                // begins, and 66 whole characters are kept.
                std::size_t n = std::min<std::size_t>(text.size(), 200);
                // Cut where a character begins: the service's messages are mostly Chinese.
                while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
                message.assign(text.data(), n);
                break;
            }
        }
    }
    // {"status":0,"code":1001,"msg":"no seat"} reads "The service refused the request: no seat
    // (code 1001)".
    std::string text = "The service refused the request";
    if (!object) text = "The service's answer is not a JSON object";
    if (!message.empty()) text += ": " + message;
    if (code != -1) text += " (code " + std::to_string(code) + ")";
    return makeURLError(kQVTServiceAnswerErrorDomain, code, text);
}

}  // namespace qvt
