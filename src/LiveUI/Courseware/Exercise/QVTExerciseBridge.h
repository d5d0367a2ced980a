#pragma once

// The exercise pages' script bridge "QVTDocJSSDK", both ways, as plain data: what a page's message
// asks for (decoded from the body the page posted, an object or JSON text) and the scripts the native
// side runs in the page. Every value that goes into a script is JSON-encoded with U+2028, U+2029 and
// "</" escaped; a callback name is run only when it is a dotted identifier. Which frames may talk to
// the bridge and which pages may load are decided here too, so the web view and its tests share them.

#include <boost/json/fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

struct WKFrameInfo;

enum class QVTExerciseBridgeCall {
    None,  // unreadable or unknown
    Setup,
    PhotoLoad,
    ShowBigImg,
    CloseWindow,
    NotifyRemainTime,
    ShowResult,
    ShowToast,
};

struct QVTExerciseBridgeMessage {
    QVTExerciseBridgeCall call = QVTExerciseBridgeCall::None;
    std::string name;  // "message" as given

    // "setup": whether "body" was there, JSON null, or present; the callback when it is a dotted
    // identifier (`callbackRejected` when one was given but is not).
    enum class Body { Missing, Null, Present };
    Body setupBody = Body::Missing;
    std::optional<std::string> callback;
    bool callbackRejected = false;

    // "photoLoad": "body" → "body" → "exerciseId" in its text form, when present.
    std::optional<std::string> exerciseId;
    // "showBigImg": "body" → "url"; "showToast": "body" → "text" (text form; empty when missing).
    std::string url;
    std::string text;

    static QVTExerciseBridgeMessage decode(const boost::json::value& posted);
};

namespace exercisejs {

// A page function name the native side may call: script identifiers joined by dots.
bool isCallbackName(std::string_view name);
// A value as script text: JSON with "<", U+2028 and U+2029 escaped so it cannot end a script element
// or a line of script.
std::string jsValue(const boost::json::value& value);
std::string jsString(std::string_view text);

// try{<callback>(<identity>);}catch(e){window.QVTDocSDK.log(e);} — none for a rejected callback name.
std::optional<std::string> identityReplyScript(std::string_view callback, const boost::json::object& identity);
std::string addExtraTimeScript(double seconds);
std::string photoUploadCallbackScript(std::string_view url, const std::optional<std::string>& exerciseId);
std::string photoUploadErrorScript(std::string_view reason, const std::optional<std::string>& exerciseId);

// The scheme, host and port of an http(s) address ("https://h:443"), none otherwise.
std::optional<std::string> originOf(std::string_view url);
// Whether a script message may be answered: it comes from the main frame, and the frame's origin is the
// loaded page's own or an https origin on an allowed host.
bool isTrustedFrame(const WKFrameInfo& frame, std::string_view pageURL, const std::vector<std::string>& allowedHosts);
// Whether a main-frame load may go ahead: http or https to the page's own host or an allowed host.
bool isAllowedMainFrameURL(std::string_view url, std::string_view pageURL, const std::vector<std::string>& allowedHosts);

// The address with `query` ("a=1&b=2") added to its query by URL parsing: "?" when it has none, "&"
// otherwise, always before any fragment. None for text that is not an absolute URL.
std::optional<std::string> appendQuery(std::string_view url, std::string_view query);

}  // namespace exercisejs

}  // namespace qvt
