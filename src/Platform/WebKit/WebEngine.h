#pragma once

// The engine's side of the web view module: WebKitGTK and GLib. Included by this module's sources only.

#include "Platform/WebKit/WKTypes.h"
#include "Platform/WebKit/WKUserContentController.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qvt::webengine {

// Starts GTK on the main thread and turns GLib's loop with the main queue, once per process (GTK and
// its display connection are process-wide by nature). Answers false with the reason when there is no
// display or the caller is not on the main queue.
// A process without a display gets a virtual one of its own (pages work; nobody sees a window there).
bool start(std::string* error);
bool onPrivateDisplay();

// The engine's error as the platform reports it (NSURLErrorDomain codes for network failures).
NSError errorFromGError(const GError* error, const std::string& failingURL);
NSError makeError(const char* domain, long code, std::string description, const std::string& failingURL = {});

// A value of the page as JSON text; none for undefined or a value JSON cannot carry.
std::optional<std::string> jsonText(JSCValue* value);

// That text parsed back, as deeply nested as the rest of the system reads JSON; none if it does not parse.
std::optional<boost::json::value> parseJSONText(const std::string& text);

// Message handlers live in a script world of their own, so page scripts can neither call them directly
// nor forge the frame facts a message carries. The page's world gets a stand-in for
// window.webkit.messageHandlers (pageBridgeScript); the bridge world adds the frame and origin
// (envelopeScript) and reports scrolling (scrollReporterScript) and where the focus is
// (focusReporterScript), both to our own handler. `names` are the handlers registered when the scripts
// were built.
inline constexpr const char* kBridgeWorldName = "qvt-bridge";
inline constexpr const char* kScrollHandlerName = "__qvtScroll";
std::string pageBridgeScript(const std::vector<std::string>& names);
const char* envelopeScript();
const char* scrollReporterScript();
const char* focusReporterScript();

}  // namespace qvt::webengine

namespace qvt {

struct WKProcessPool::Engine {
    Engine();
    ~Engine();
    WebKitWebContext* context = nullptr;
};

struct WKUserContentController::Engine {
    Engine(WKUserContentController& owner);
    ~Engine();
    void registerHandler(const std::string& name);
    void unregisterHandler(const std::string& name);
    void rebuildScripts(const std::vector<WKUserScript>& scripts);

    using ScrollListener = std::function<void(const boost::json::value&)>;
    void addScrollListener(const void* key, ScrollListener listener);
    void removeScrollListener(const void* key);

    WKUserContentController& owner;
    WebKitUserContentManager* manager = nullptr;
    std::vector<std::pair<std::string, gulong>> connections;
    std::vector<std::pair<const void*, ScrollListener>> scrollListeners;
};

}  // namespace qvt
