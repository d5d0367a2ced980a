#include "Platform/WebKit/WebEngine.h"

#include "Platform/Runtime/MainQueue.h"
#include "Platform/WebKit/DisplayWatch.h"
#include "Platform/WebKit/PrivateDisplay.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>

namespace qvt::webengine {

namespace {

// Our main queue sleeps in GLib's loop, so the engine's sockets and our tasks both wake the thread.
class GLibLoop final : public MainLoopIntegration {
public:
    bool dispatchReady() override {
        bool any = false;
        // Bounded: a page that animates always has something ready.
        for (int i = 0; i < 32 && g_main_context_iteration(nullptr, FALSE); ++i) any = true;
        return any;
    }

    void waitUntil(std::chrono::steady_clock::time_point until) override {
        const auto now = std::chrono::steady_clock::now();
        if (until <= now) return;
        GSource* limit = nullptr;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        if (left < INT_MAX) {
            limit = g_timeout_source_new(static_cast<guint>(std::max<long long>(left, 1)));
            g_source_set_callback(limit, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
            g_source_attach(limit, nullptr);
        }
        g_main_context_iteration(nullptr, TRUE);
        if (limit) {
            g_source_destroy(limit);
            g_source_unref(limit);
        }
    }

    void wake() override { g_main_context_wakeup(nullptr); }
};

}  // namespace

namespace {
bool privateDisplay = false;
}  // namespace

bool onPrivateDisplay() { return privateDisplay; }

bool start(std::string* error) {
    static bool tried = false;
    static bool started = false;
    static std::string failure;
    if (!MainQueue::shared()->isCurrent()) {
        if (error) *error = "the web engine is used off the main queue";
        return false;
    }
    if (!tried) {
        tried = true;
        // No accessibility bus on a headless machine: without this GTK warns on every start.
        ::setenv("NO_AT_BRIDGE", "1", 0);
        // Without a display, pages still load and render on a virtual one of our own; a display that is
        // named but cannot be reached is the user's to fix, so it is reported, not replaced.
        const char* named = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        std::string privateFailure;
        if ((!named || !*named) && (!wayland || !*wayland)) {
            std::string authority;
            const std::string display = startPrivateDisplay(&privateFailure, &authority);
            if (!display.empty()) {
                ::setenv("XAUTHORITY", authority.c_str(), 1);
                ::setenv("DISPLAY", display.c_str(), 1);
                privateDisplay = true;
            }
        }
        if (gtk_init_check(nullptr, nullptr)) {
            started = true;
            watchDisplay();
            MainQueue::shared()->setLoopIntegration(std::make_shared<GLibLoop>());
        } else {
            if (privateDisplay) {
                stopPrivateDisplay();
                privateDisplay = false;
                ::unsetenv("DISPLAY");
                ::unsetenv("XAUTHORITY");
            }
            const char* display = std::getenv("DISPLAY");
            failure = std::string("no display for web pages and windows (DISPLAY ") +
                      (display ? std::string("is ") + display : std::string("is not set")) + ")" +
                      (privateFailure.empty() ? "" : "; " + privateFailure) + "; run under an X server such as Xvfb";
        }
    }
    if (!started && error) *error = failure;
    if (started && displayGoneNow()) {
        if (error) *error = "the display went away: no page loads any more";
        return false;
    }
    return started;
}

NSError makeError(const char* domain, long code, std::string description, const std::string& failingURL) {
    NSError e;
    e.domain = domain;
    e.code = code;
    e.userInfo[std::string(NSLocalizedDescriptionKey)] = std::move(description);
    if (!failingURL.empty()) e.userInfo[NSURLErrorFailingURLStringErrorKey] = failingURL;
    return e;
}

NSError errorFromGError(const GError* error, const std::string& failingURL) {
    const std::string message = error && error->message ? error->message : "unknown error";
    long code = NSURLErrorUnknown;
    const char* domain = NSURLErrorDomain;
    if (!error) {
        // keep the unknown code
    } else if (error->domain == WEBKIT_NETWORK_ERROR) {
        switch (error->code) {
            case WEBKIT_NETWORK_ERROR_CANCELLED: code = NSURLErrorCancelled; break;
            case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST: code = NSURLErrorFileDoesNotExist; break;
            case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL: code = NSURLErrorUnsupportedURL; break;
            case WEBKIT_NETWORK_ERROR_TRANSPORT: code = NSURLErrorNetworkConnectionLost; break;
            default: break;
        }
    } else if (error->domain == WEBKIT_POLICY_ERROR) {
        domain = WebKitErrorDomain;
        code = error->code;
    } else if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_NETWORK_UNREACHABLE: code = NSURLErrorCannotConnectToHost; break;
            case G_IO_ERROR_TIMED_OUT: code = NSURLErrorTimedOut; break;
            case G_IO_ERROR_HOST_NOT_FOUND: code = NSURLErrorCannotFindHost; break;
            case G_IO_ERROR_CANCELLED: code = NSURLErrorCancelled; break;
            case G_IO_ERROR_BROKEN_PIPE:  // also "connection closed" code = NSURLErrorNetworkConnectionLost; break;
            default: break;
        }
    } else if (error->domain == G_RESOLVER_ERROR) {
        code = NSURLErrorCannotFindHost;
    } else if (error->domain == G_TLS_ERROR) {
        code = NSURLErrorServerCertificateUntrusted;
    }
    NSError e = makeError(domain, code, message, failingURL);
    if (error) {
        e.userInfo["GErrorDomain"] = g_quark_to_string(error->domain);
        e.userInfo["GErrorCode"] = std::to_string(error->code);
    }
    return e;
}

std::optional<std::string> jsonText(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_function(value)) return std::nullopt;
    char* text = jsc_value_to_json(value, 0);
    if (!text) return std::nullopt;
    std::string out(text);
    g_free(text);
    if (out == "undefined") return std::nullopt;
    return out;
}

std::optional<boost::json::value> parseJSONText(const std::string& text) {
    boost::json::parse_options options;
    options.max_depth = 1000;
    boost::system::error_code ec;
    auto value = boost::json::parse(text, ec, {}, options);
    if (ec) return std::nullopt;
    return value;
}

std::string pageBridgeScript(const std::vector<std::string>& names) {
    // The page's own world has no message handlers: this stands in for window.webkit.messageHandlers
    // and hands each posted body, as JSON text, to the bridge world through an event on the document.
    // A page may replace or bypass it; that changes only the body it sends, never the frame facts.
    // Scripts of the page's world may run before the bridge world's at document start: until the
    // bridge world answers, names are those registered when the page loaded and posts wait for it.
    boost::json::array list;
    for (const auto& name : names) list.emplace_back(name);
    return R"JS((function () {
  if (window.webkit) return;
  var names = )JS" + boost::json::serialize(list) + R"JS(;
  var doc = document;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var listen = EventTarget.prototype.addEventListener;
  var Custom = window.CustomEvent;
  var stringify = JSON.stringify;
  var send = function (type, detail, cancelable) {
    return dispatch.call(doc, new Custom(type, { detail: detail, cancelable: !!cancelable }));
  };
  var ready = false;
  var waiting = [];
  var flush = function () {
    ready = true;
    var posts = waiting;
    waiting = [];
    for (var i = 0; i < posts.length; i++) send('__qvtPost', posts[i], false);
  };
  listen.call(doc, '__qvtReady', function () { if (!ready) flush(); }, true);
  var answers = function () {
    if (!ready && !send('__qvtPing', '', true)) flush();
    return ready;
  };
  var known = function (name) {
    if (typeof name !== 'string' || name.indexOf('__qvt') === 0) return false;
    return answers() ? !send('__qvtHas', name, true) : names.indexOf(name) >= 0;
  };
  var posters = Object.create(null);
  var poster = function (name) {
    if (!posters[name]) {
      posters[name] = Object.freeze({ postMessage: function (body) {
        var text = stringify(body === undefined ? null : body);
        var post = stringify([name, text === undefined ? 'null' : text]);
        if (answers()) send('__qvtPost', post, false); else waiting.push(post);
      } });
    }
    return posters[name];
  };
  var handlers = new Proxy(Object.create(null), {
    get: function (target, name) { return known(name) ? poster(name) : undefined; },
    has: function (target, name) { return known(name); }
  });
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: handlers }), writable: true, configurable: true
  });
})();)JS";
}

const char* envelopeScript() {
    // Runs in the bridge world, where the page's scripts cannot reach: the frame and its origin are read
    // here, from objects the page cannot replace, and the handlers registered in this world are the only
    // way out. Our own scroll reports never take page input.
    return R"JS((function () {
  var webkit = window.webkit;
  if (!webkit || !webkit.messageHandlers) return;
  var usable = function (name) {
    return typeof name === 'string' && name.indexOf('__qvt') !== 0 && !!webkit.messageHandlers[name];
  };
  document.addEventListener('__qvtPing', function (event) { event.preventDefault(); }, true);
  document.addEventListener('__qvtHas', function (event) {
    if (usable(event.detail)) event.preventDefault();
  }, true);
  document.addEventListener('__qvtPost', function (event) {
    var pair, body;
    try { pair = JSON.parse(String(event.detail)); } catch (e) { return; }
    if (!Array.isArray(pair) || typeof pair[1] !== 'string' || !usable(pair[0])) return;
    try { body = JSON.parse(pair[1]); } catch (e) { return; }
    var main = false;
    try { main = window.top === window; } catch (e) {}
    webkit.messageHandlers[pair[0]].postMessage({
      __qvtEnvelope: 1,
      mainFrame: main,
      protocol: String(location.protocol || '').replace(/:$/, ''),
      host: String(location.hostname || ''),
      port: location.port ? Number(location.port) : 0,
      body: body
    });
  }, true);
  document.dispatchEvent(new CustomEvent('__qvtReady'));
})();)JS";
}

const char* scrollReporterScript() {
    return R"JS((function () {
  if (window.top !== window) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__qvtScroll;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var report = function () {
    var d = document.documentElement;
    post({ x: window.scrollX, y: window.scrollY, w: d ? d.scrollWidth : 0, h: d ? d.scrollHeight : 0 });
  };
  window.addEventListener('scroll', report, { passive: true });
  window.addEventListener('load', report);
  window.addEventListener('resize', report);
})();)JS";
}

const char* focusReporterScript() {
    // Runs in the bridge world, every frame. Whether the focus is in one of the page's text inputs, each time it moves; a frame reports its own
    // inputs, and the document holding a frame leaves the frame's focus to it.
    return R"JS((function () {
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__qvtScroll;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var plain = { button: 1, submit: 1, reset: 1, checkbox: 1, radio: 1, image: 1, file: 1, range: 1, color: 1, hidden: 1 };
  var report = function () {
    var el = document.activeElement;
    if (!el || el.tagName === 'IFRAME' || el.tagName === 'FRAME') return;
    var editable = !!el.isContentEditable || el.tagName === 'TEXTAREA' ||
      (el.tagName === 'INPUT' && !plain[String(el.type || '').toLowerCase()]);
    if (editable && (el.readOnly || el.disabled)) editable = false;
    post({ focus: editable });
  };
  document.addEventListener('focusin', report, true);
  document.addEventListener('focusout', function () { setTimeout(report, 0); }, true);
  // A finger that a scroll took from the page still lifts there: the click of that press is not the
  // page's. The native side names the press by its count (__qvtNoClickFor) before that lift.
  window.__qvtPresses = 0;
  window.addEventListener('mousedown', function () { window.__qvtPresses++; }, true);
  window.addEventListener('click', function (event) {
    if (window.__qvtNoClickFor !== window.__qvtPresses) return;
    window.__qvtNoClickFor = -1;
    event.stopImmediatePropagation();
    event.preventDefault();
  }, true);
})();)JS";
}

}  // namespace qvt::webengine

namespace qvt {

WKProcessPool::Engine::Engine() : context(webkit_web_context_new_ephemeral()) {}

WKProcessPool::Engine::~Engine() {
    if (context) g_object_unref(context);
}

WKProcessPool::WKProcessPool() = default;
WKProcessPool::~WKProcessPool() = default;

WKProcessPool::Engine& WKProcessPool::engine() {
    if (!engine_) engine_ = std::make_unique<Engine>();
    return *engine_;
}

}  // namespace qvt
