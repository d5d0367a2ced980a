/*
 * Ties a controller's scripts and message handler names to a WebKitGTK user content manager. The
 * scripts and handlers live in plain lists; the first call of engine() creates the manager and
 * replays both lists into it, and later changes go to both. A posted message travels from the
 * manager's signal through onScriptMessage, which turns it into JSON text and queues a task on the
 * main queue. That task unwraps it and passes it either to the scroll listeners or to
 * deliverMessage. Changing the set of handler names also rebuilds the scripts, because the page
 * bridge script is generated from those names.
 */
#include "Platform/WebKit/WKUserContentController.h"

#include "Platform/Runtime/MainQueue.h"
#include "Platform/WebKit/WebEngine.h"


#include <algorithm>

namespace qvt {

namespace {

// The data of one signal connection, freed by the connection's destroy callback when it is
// disconnected. The controller is held weakly: it owns the engine whose manager holds this
// connection, so a strong pointer would close a cycle.
struct Connection {
    std::weak_ptr<WKUserContentController> controller;
    std::string name;
};

// The bridge world's envelope (see the envelope script) gives the frame; a body without one has no
// frame facts.
WKScriptMessage unwrap(const std::string& name, const std::optional<std::string>& json) {
    // Missing or unparsable JSON still yields a message, with a null body and default frame facts,
    // so the handler hears that something was posted.
    WKScriptMessage message;
    message.name = name;
    if (!json) return message;
    auto parsed = webengine::parseJSONText(*json);
    if (!parsed) return message;
    boost::json::value value = std::move(*parsed);
    const auto* object = value.if_object();
    if (object && object->contains("__qvtEnvelope")) {
        if (const auto* main = object->if_contains("mainFrame"); main && main->is_bool())
            message.frameInfo.mainFrame = main->as_bool();
        if (const auto* p = object->if_contains("protocol"); p && p->is_string())
            message.frameInfo.securityOrigin.protocol = std::string(p->as_string());
        if (const auto* h = object->if_contains("host"); h && h->is_string())
            message.frameInfo.securityOrigin.host = std::string(h->as_string());
        if (const auto* port = object->if_contains("port"); port && port->is_number()) {
            // The page writes the envelope: take only what a port can be.
            const double p = port->to_number<double>();
            // Checked before the cast, since converting an out-of-range double to int is
            // undefined. 8080 is kept, while -1 or 70000 leaves the port at 0.
            if (p >= 0 && p <= 65535) message.frameInfo.securityOrigin.port = static_cast<int>(p);
        }
        if (const auto* body = object->if_contains("body")) message.body = *body;
        return message;
    }
    message.body = std::move(value);
    return message;
}

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    // Converted here, while the signal's result is valid. The task copies the name and the weak
    // controller too, because unregistering the handler may delete the connection before the task
    // runs.
    std::optional<std::string> json = webengine::jsonText(webkit_javascript_result_get_js_value(result));
    // Delivered as a task of its own: a handler may tear down the web view that posted.
    dispatchMain([controller = connection->controller, name = connection->name, json = std::move(json)] {
        // Holds the controller for the whole delivery; if it went away while the task was queued,
        // the message is dropped.
        auto self = controller.lock();
        if (!self) return;
        WKScriptMessage message = unwrap(name, json);
        auto& engine = self->engine();
        if (name == webengine::kScrollHandlerName) {
            auto listeners = engine.scrollListeners;  // a listener may remove itself
            for (auto& [key, listener] : listeners) listener(message.body);
            return;
        }
        self->deliverMessage(std::move(message));
    });
}

}  // namespace

WKUserContentController::Engine::Engine(WKUserContentController& o)
    : owner(o), manager(webkit_user_content_manager_new()) {
    // Registered outside handlers_, so the scroll name is neither listed to the page nor removable
    // through the public calls.
    registerHandler(webengine::kScrollHandlerName);
}

WKUserContentController::Engine::~Engine() {
    // The manager is reference counted and a web view using it may outlive this object, so unref
    // alone might leave the callbacks connected. Disconnecting also frees each Connection.
    for (auto& [name, id] : connections) g_signal_handler_disconnect(manager, id);
    g_object_unref(manager);
}

void WKUserContentController::Engine::registerHandler(const std::string& name) {
    webkit_user_content_manager_register_script_message_handler_in_world(manager, name.c_str(),
                                                                         webengine::kBridgeWorldName);
    // The signal detail limits the callback to one name: "log" connects to
    // "script-message-received::log".
    const std::string signal = "script-message-received::" + name;
    // weak_from_this gives a usable pointer only if a shared_ptr already owns the controller;
    // otherwise every message would be dropped at the lock.
    auto* connection = new Connection{owner.weak_from_this(), name};
    const gulong id = g_signal_connect_data(
        manager, signal.c_str(), G_CALLBACK(onScriptMessage), connection,
        [](gpointer data, GClosure*) { delete static_cast<Connection*>(data); }, GConnectFlags(0));
    connections.emplace_back(name, id);
}

void WKUserContentController::Engine::unregisterHandler(const std::string& name) {
    webkit_user_content_manager_unregister_script_message_handler_in_world(manager, name.c_str(),
                                                                           webengine::kBridgeWorldName);
    for (auto it = connections.begin(); it != connections.end();) {
        if (it->first == name) {
            g_signal_handler_disconnect(manager, it->second);
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
}

void WKUserContentController::Engine::rebuildScripts(const std::vector<WKUserScript>& scripts) {
    // This removes the built-in scripts as well, so each rebuild must add them again before the
    // caller's own.
    webkit_user_content_manager_remove_all_scripts(manager);
    auto add = [&](const char* source, WebKitUserScriptInjectionTime time, WebKitUserContentInjectedFrames frames,
                   const char* world = nullptr) {
        WebKitUserScript* script = world ? webkit_user_script_new_for_world(source, frames, time, world, nullptr, nullptr)
                                         : webkit_user_script_new(source, frames, time, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        // The manager keeps its own reference; this drops the one from creation.
        webkit_user_script_unref(script);
    };
    add(webengine::envelopeScript(), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        webengine::kBridgeWorldName);
    add(webengine::scrollReporterScript(), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, webengine::kBridgeWorldName);
    add(webengine::focusReporterScript(), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, webengine::kBridgeWorldName);
    const std::string bridge = webengine::pageBridgeScript(owner.scriptMessageHandlerNames());
    // Given no world, so it runs among the page's own scripts, and is added ahead of the caller's.
    add(bridge.c_str(), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    for (const auto& s : scripts) {
        add(s.source.c_str(),
            s.injectionTime == WKUserScriptInjectionTime::AtDocumentStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                                                                          : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
            s.forMainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    }
}

void WKUserContentController::Engine::addScrollListener(const void* key, ScrollListener listener) {
    scrollListeners.emplace_back(key, std::move(listener));
}

void WKUserContentController::Engine::removeScrollListener(const void* key) {
    // The key is compared by address only, and an unknown key removes nothing.
    std::erase_if(scrollListeners, [&](const auto& entry) { return entry.first == key; });
}

// Defaulted here rather than in the header, where Engine is only declared and unique_ptr could not
// destroy it.
WKUserContentController::WKUserContentController() = default;
WKUserContentController::~WKUserContentController() = default;

WKUserContentController::Engine& WKUserContentController::engine() {
    if (!engine_) {
        engine_ = std::make_unique<Engine>(*this);
        // Handlers and scripts added before the engine existed are caught up here; one rebuild
        // after the loop covers them all.
        for (const auto& entry : handlers_) engine_->registerHandler(entry.name);
        engine_->rebuildScripts(scripts_);
    }
    return *engine_;
}

void WKUserContentController::addUserScript(const WKUserScript& script) {
    scripts_.push_back(script);
    if (engine_) engine_->rebuildScripts(scripts_);
}

void WKUserContentController::removeAllUserScripts() {
    scripts_.clear();
    if (engine_) engine_->rebuildScripts(scripts_);
}

bool WKUserContentController::addScriptMessageHandler(std::shared_ptr<WKScriptMessageHandler> handler,
                                                      const std::string& name) {
    if (!handler || name.empty() || name == webengine::kScrollHandlerName) return false;
    if (std::any_of(handlers_.begin(), handlers_.end(), [&](const Entry& e) { return e.name == name; })) return false;
    // Stored before the rebuild below, which reads the names back from this list.
    handlers_.push_back({name, std::move(handler)});
    if (engine_) {
        engine_->registerHandler(name);
        engine_->rebuildScripts(scripts_);  // the page's stand-in lists the names
    }
    return true;
}

void WKUserContentController::removeScriptMessageHandlerForName(const std::string& name) {
    const auto before = handlers_.size();
    std::erase_if(handlers_, [&](const Entry& e) { return e.name == name; });
    // The size tells whether the name was in use; an unknown name leaves the manager and its
    // scripts untouched.
    if (engine_ && handlers_.size() != before) {
        engine_->unregisterHandler(name);
        engine_->rebuildScripts(scripts_);
    }
}

void WKUserContentController::removeAllScriptMessageHandlers() {
    // Works on a copy of the names, as each removal edits handlers_. With an engine, three
    // handlers mean three script rebuilds.
    auto names = scriptMessageHandlerNames();
    for (const auto& name : names) removeScriptMessageHandlerForName(name);
}

std::vector<std::string> WKUserContentController::scriptMessageHandlerNames() const {
    std::vector<std::string> names;
    for (const auto& e : handlers_) names.push_back(e.name);
    return names;
}

void WKUserContentController::deliverMessage(WKScriptMessage message) {
    // A handler removed after the page posted gets nothing, as with the platform.
    auto it = std::find_if(handlers_.begin(), handlers_.end(), [&](const Entry& e) { return e.name == message.name; });
    if (it == handlers_.end()) return;
    // Removal would invalidate the iterator and could release the last other reference, so this
    // copy keeps the handler alive until its call returns.
    auto handler = it->handler;  // the handler may remove itself
    handler->userContentControllerDidReceiveScriptMessage(*this, message);
}

}  // namespace qvt
