/*
 * Decodes the messages an exercise web page posts into a typed struct, builds the JavaScript that
 * answers the page, and decides which frames and addresses are accepted. Decoding is lenient: a
 * field that is absent or of the wrong type leaves its default, and a message with an unknown name
 * still carries that name. The script builders pass page data through jsValue() or jsString(), and
 * a callback name through isCallbackName(). The address checks share parseOrigin(), which reduces
 * a URL to lower-case scheme, lower-case host and a definite port. Nothing here keeps state
 * between calls.
 */
#include "LiveUI/Courseware/Exercise/QVTExerciseBridge.h"

#include "CourseWareSDK/WebCourseWare/QVTWebCourseWare.h"
#include "Platform/WebKit/WKTypes.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>

namespace qvt {

namespace {

std::optional<boost::json::object> objectOf(const boost::json::value& posted) {
    return QVTDecodeBridgeEnvelope(posted);
}

// The text form a value would print as; none for containers and null.
std::optional<std::string> textForm(const boost::json::value& value) {
    if (value.is_string()) return std::string(value.get_string());
    if (value.is_int64()) return std::to_string(value.get_int64());
    if (value.is_uint64()) return std::to_string(value.get_uint64());
    if (value.is_double()) {
        char buffer[64];
        // 17 significant digits identify any double exactly, at the price of forms such as
        // 0.10000000000000001 for 0.1; 2.0 prints as 2.
        std::snprintf(buffer, sizeof buffer, "%.17g", value.get_double());
        return std::string(buffer);
    }
    if (value.is_bool()) return std::string(value.get_bool() ? "1" : "0");
    return std::nullopt;
}

// The pointer refers into the given object and is valid only as long as that object lives
// unchanged.
const boost::json::object* objectMember(const boost::json::object& object, std::string_view key) {
    const auto* member = object.if_contains(key);
    return member && member->is_object() ? &member->get_object() : nullptr;
}

}  // namespace

QVTExerciseBridgeMessage QVTExerciseBridgeMessage::decode(const boost::json::value& posted) {
    QVTExerciseBridgeMessage out;
    const auto object = objectOf(posted);
    if (!object) return out;
    const auto* name = object->if_contains("message");
    if (!name || !name->is_string()) return out;
    // Stored before the name is compared, so the caller can still see the name of a message that
    // no branch handles.
    out.name = std::string(name->get_string());
    // Null when the body is missing or isn't an object; the branches below then skip their fields.
    const auto* body = objectMember(*object, "body");
    if (out.name == "setup") {
        out.call = QVTExerciseBridgeCall::Setup;
        const auto* given = object->if_contains("body");
        // Looks at the raw member and not at body, because a string or number here also counts as
        // Present.
        out.setupBody = !given ? Body::Missing : given->is_null() ? Body::Null : Body::Present;
        if (const auto* callback = object->if_contains("callback")) {
            // The name is later written into a script unquoted, so it has to pass the check. A
            // callback that is not a string or fails the check sets the flag, while an absent one
            // doesn't.
            if (callback->is_string() && exercisejs::isCallbackName(callback->get_string()))
                out.callback = std::string(callback->get_string());
            else
                out.callbackRejected = true;
        }
    } else if (out.name == "photoLoad") {
        out.call = QVTExerciseBridgeCall::PhotoLoad;
        if (body) {
            // The id sits two levels deep: a body whose inner body has exerciseId 12 gives "12". A
            // null or container id gives an empty string; a missing one leaves the default.
            if (const auto* inner = objectMember(*body, "body")) {
                if (const auto* id = inner->if_contains("exerciseId")) out.exerciseId = textForm(*id).value_or("");
            }
        }
    } else if (out.name == "showBigImg") {
        out.call = QVTExerciseBridgeCall::ShowBigImg;
        if (body) {
            if (const auto* url = body->if_contains("url")) out.url = textForm(*url).value_or("");
        }
    } else if (out.name == "CloseWindow") {
        out.call = QVTExerciseBridgeCall::CloseWindow;
    } else if (out.name == "notifyRemainTime") {
        out.call = QVTExerciseBridgeCall::NotifyRemainTime;
    } else if (out.name == "showResult") {
        out.call = QVTExerciseBridgeCall::ShowResult;
    } else if (out.name == "showToast") {
        out.call = QVTExerciseBridgeCall::ShowToast;
        if (body) {
            if (const auto* text = body->if_contains("text")) out.text = textForm(*text).value_or("");
        }
    }
    return out;
}

namespace exercisejs {

bool isCallbackName(std::string_view name) { return QVTIsValidScriptCallbackName(name); }

std::string jsValue(const boost::json::value& value) { return QVTScriptJSON(value); }

// The result brings its own quotes, so callers insert it as a whole argument and add none.
std::string jsString(std::string_view text) { return jsValue(boost::json::value(boost::json::string(text))); }

std::optional<std::string> identityReplyScript(std::string_view callback, const boost::json::object& identity) {
    // Checked again here because the name is placed in the script as it stands, whoever the caller
    // is.
    if (!isCallbackName(callback)) return std::nullopt;
    return "try{" + std::string(callback) + "(" + jsValue(identity) + ");}catch(e){window.QVTDocSDK.log(e);}";
}

std::string addExtraTimeScript(double seconds) {
    char buffer[64];
    // Infinity and NaN would print as words that are no JavaScript numbers, so they become 0. A
    // value of 30 prints as 30.000000.
    std::snprintf(buffer, sizeof buffer, "%f", std::isfinite(seconds) ? seconds : 0.0);
    return "window.webAdapter.addExerciseTime(" + std::string(buffer) + ");";
}

namespace {
// An absent id becomes the bare word null, whereas an empty one stays a quoted empty string, so
// the page can tell them apart.
std::string idArgument(const std::optional<std::string>& exerciseId) {
    return exerciseId ? jsString(*exerciseId) : std::string("null");
}
}  // namespace

std::string photoUploadCallbackScript(std::string_view url, const std::optional<std::string>& exerciseId) {
    return "window.webAdapter.photoUploadcallback('fileName'," + jsString(url) + ", 0, 0, " + idArgument(exerciseId) +
           ");";
}

std::string photoUploadErrorScript(std::string_view reason, const std::optional<std::string>& exerciseId) {
    return "window.webAdapter.photoUploadError(" + jsString(reason) + "," + idArgument(exerciseId) + ");";
}

namespace {

struct Origin {
    std::string scheme, host;
    std::uint16_t port = 0;
};

// Yields none for relative or malformed URLs, schemes other than http and https, URLs with user
// info, and empty hosts.
std::optional<Origin> parseOrigin(std::string_view text) {
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed) return std::nullopt;
    Origin o;
    o.scheme = std::string(parsed->scheme());
    // Lower case lets callers compare with ==. The unsigned char parameter matters, as tolower()
    // is undefined for negative char values.
    std::transform(o.scheme.begin(), o.scheme.end(), o.scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (o.scheme != "http" && o.scheme != "https") return std::nullopt;
    if (parsed->has_userinfo()) return std::nullopt;
    o.host = std::string(parsed->encoded_host());
    std::transform(o.host.begin(), o.host.end(), o.host.begin(), [](unsigned char c) { return std::tolower(c); });
    if (o.host.empty()) return std::nullopt;
    // Filling in the default makes an https URL without a port equal to one that spells out 443.
    o.port = parsed->has_port() ? parsed->port_number() : (o.scheme == "https" ? 443 : 80);
    // port_number() returns 0 for an empty or too large port as well, so those are refused along
    // with a literal 0.
    if (parsed->has_port() && o.port == 0) return std::nullopt;
    return o;
}

// Matches whole names only; a subdomain needs its own entry. Entries may be in any case, but host
// must already be lower case.
bool hostAllowed(const std::string& host, const std::vector<std::string>& allowed) {
    return std::any_of(allowed.begin(), allowed.end(), [&](const std::string& a) {
        std::string lower = a;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        return lower == host;
    });
}

}  // namespace

std::optional<std::string> originOf(std::string_view url) {
    const auto o = parseOrigin(url);
    if (!o) return std::nullopt;
    return o->scheme + "://" + o->host + ":" + std::to_string(o->port);
}

// Accepts a main frame in two cases: its origin equals the page's in scheme, host and port, or it
// uses https and its host is listed, on any port. If pageURL can't be parsed, only the second case
// remains.
bool isTrustedFrame(const WKFrameInfo& frame, std::string_view pageURL, const std::vector<std::string>& allowedHosts) {
    if (!frame.mainFrame) return false;
    Origin from;
    from.scheme = frame.securityOrigin.protocol;
    from.host = frame.securityOrigin.host;
    std::transform(from.host.begin(), from.host.end(), from.host.begin(), [](unsigned char c) { return std::tolower(c); });
    if (from.scheme != "http" && from.scheme != "https") return false;
    // WebKit reports port 0 when the origin uses its scheme's default port.
    from.port = frame.securityOrigin.port ? static_cast<std::uint16_t>(frame.securityOrigin.port)
                                          : (from.scheme == "https" ? 443 : 80);
    if (const auto page = parseOrigin(pageURL)) {
        if (page->scheme == from.scheme && page->host == from.host && page->port == from.port) return true;
    }
    return from.scheme == "https" && hostAllowed(from.host, allowedHosts);
}

bool isAllowedMainFrameURL(std::string_view url, std::string_view pageURL, const std::vector<std::string>& allowedHosts) {
    const auto target = parseOrigin(url);
    if (!target) return false;
    if (const auto page = parseOrigin(pageURL)) {
        // Hosts alone are compared here, so scheme and port may differ from the page's, unlike in
        // isTrustedFrame().
        if (page->host == target->host) return true;
    }
    return hostAllowed(target->host, allowedHosts);
}

// Editing the parsed URL instead of its text keeps a fragment behind the query. A query a=1 with
// b=2 appended becomes a=1&b=2. The new part must already be percent-encoded.
std::optional<std::string> appendQuery(std::string_view url, std::string_view query) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return std::nullopt;
    boost::urls::url u(*parsed);
    std::string q = u.has_query() ? std::string(u.encoded_query()) : std::string();
    if (!q.empty()) q += '&';
    q += query;
    try {
        // Throws when the combined query isn't validly encoded; the caller then gets none, as for
        // an unparsable URL.
        u.set_encoded_query(q);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return std::string(u.buffer());
}

}  // namespace exercisejs

}  // namespace qvt
