#include "Platform/WebKit/WKWebView.h"

#include "Platform/Graphics/CGContext.h"
#include "Platform/Graphics/Utf8.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UIWindow.h"
#include "Platform/WebKit/WebEngine.h"

#include <cairo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace qvt {

std::string NSError::localizedDescription() const {
    auto it = userInfo.find(std::string(NSLocalizedDescriptionKey));
    return it == userInfo.end() ? std::string() : it->second;
}

namespace {

std::shared_ptr<WKProcessPool>& defaultPool() {
    // One engine context for every view made without a pool of its own, as the platform shares one.
    static auto* pool = new std::shared_ptr<WKProcessPool>(std::make_shared<WKProcessPool>());
    return *pool;
}

// A policy decision the delegate answers, now or later, once. Dropped unanswered, the engine applies
// its default.
struct Decision {
    explicit Decision(WebKitPolicyDecision* d) : decision(WEBKIT_POLICY_DECISION(g_object_ref(d))) {}
    ~Decision() { g_object_unref(decision); }
    // Answers whether this call made the decision.
    bool decide(bool allow) {
        if (made) return false;
        made = true;
        if (allow)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return true;
    }
    WebKitPolicyDecision* decision;
    bool made = false;
};

std::map<std::string, std::string> headersOf(SoupMessageHeaders* headers) {
    std::map<std::string, std::string> out;
    if (!headers) return out;
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
            (*static_cast<std::map<std::string, std::string>*>(data))[name] = value;
        },
        &out);
    return out;
}

WKNavigationType navigationTypeOf(WebKitNavigationType type) {
    switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return WKNavigationType::LinkActivated;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return WKNavigationType::FormSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return WKNavigationType::BackForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD: return WKNavigationType::Reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return WKNavigationType::FormResubmitted;
        default: return WKNavigationType::Other;
    }
}

std::string str(const char* s) { return s ? std::string(s) : std::string(); }

// ---- The engine's own input, made for its widget as the display would send it ----

// A wheel step of the engine is this many points.
constexpr double kPointsPerWheelStep = 40;

guint32 eventTime() { return static_cast<guint32>(g_get_monotonic_time() / 1000); }

GdkDevice* seatDevice(GtkWidget* widget, bool keyboard) {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    if (!seat) return nullptr;
    return keyboard ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat);
}

// Hands `event` to the widget and frees it.
void deliverEvent(GtkWidget* widget, GdkEvent* event, bool keyboard) {
    if (GdkDevice* device = seatDevice(widget, keyboard)) gdk_event_set_device(event, device);
    gtk_widget_event(widget, event);
    gdk_event_free(event);
}

GdkWindow* eventWindow(GtkWidget* widget) {
    GdkWindow* window = gtk_widget_get_window(widget);
    return window ? GDK_WINDOW(g_object_ref(window)) : nullptr;
}

}  // namespace

// The engine's view and the state of the navigation in progress. Signals arrive during GLib's turns of
// the main queue; each is handed on as a task of its own, so delegates run on the main queue and may tear
// the web view down.
struct WKWebView::Engine : std::enable_shared_from_this<WKWebView::Engine> {
    WKWebView* owner = nullptr;
    std::weak_ptr<UIView> self;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitSettings* settings = nullptr;
    WKUserContentController::Engine* content = nullptr;
    std::shared_ptr<WKUserContentController> controller;

    WKNavigationPtr pending;  // asked for by a load call, not yet started
    TimeInterval requestTimeout = 0;  // of the last page asked for, for its reloads
    WKNavigationPtr current;  // started and not yet ended
    std::string committedURL; // of the last page that arrived; the engine forgets it when its process ends
    bool committed = false;
    bool ended = true;
    bool timedOut = false;
    DelayedCall timeout;
    // Navigation decisions asked of the delegate and not yet made. A load given up here (time-out,
    // stop) refuses them first: answered "use" after the engine stopped, late or by the engine's own
    // default when dropped, one can leave the engine's next load to that server waiting for good.
    std::vector<std::weak_ptr<Decision>> openActions;

    void refuseOpenActions() {
        for (auto& open : std::exchange(openActions, {}))
            if (auto d = open.lock()) d->decide(false);
    }

    ~Engine() {
        if (focused == this) focused = nullptr;
        timeout.cancel();
        if (content) content->removeScrollListener(this);
        if (view) g_signal_handlers_disconnect_by_data(view, this);
        if (window) g_signal_handlers_disconnect_by_data(window, this);
        if (window) gtk_widget_destroy(window);
        if (settings) g_object_unref(settings);
    }

    // Runs `body` with the web view later on the main queue, if the view still exists then.
    template <class F>
    void later(F body) {
        dispatchMain([weak = self, engine = weak_from_this(), body = std::move(body)]() mutable {
            auto view = std::static_pointer_cast<WKWebView>(weak.lock());
            auto alive = engine.lock();
            if (!view || !alive || view->engine_ != alive) return;
            body(*view, *alive);
        });
    }

    // A requested load: its time-out runs from the request, as a request's does, so a load the engine
    // never starts fails too (and its owner may try again) instead of waiting for good.
    void request(const WKNavigationPtr& nav, TimeInterval limit) {
        pending = nav;
        timedOut = false;
        timeout.cancel();
        if (!(limit > 0)) return;
        timeout = dispatchAfter(limit, [weak = weak_from_this(), nav] {
            auto engine = weak.lock();
            if (!engine) return;
            const bool waiting = engine->pending == nav;
            if (!waiting && (engine->current != nav || engine->ended || engine->committed)) return;
            engine->timedOut = true;
            engine->refuseOpenActions();
            webkit_web_view_stop_loading(engine->view);
            // A request stopped before the engine sent it ends without a failure signal: end it here.
            engine->later([nav](WKWebView& webView, Engine& e) {
                if (e.pending == nav) e.adoptPending();
                if (e.current != nav) return;
                e.fail(webView, webengine::makeError(NSURLErrorDomain, NSURLErrorTimedOut, "The request timed out.",
                                                     str(webkit_web_view_get_uri(e.view))));
            });
        });
    }

    void adoptPending() {
        current = pending;
        pending.reset();
        committed = false;
        ended = false;
    }

    void startNavigation() {
        if (pending) return adoptPending();
        // One the page started itself: no time-out of ours.
        current = std::make_shared<WKNavigation>(str(webkit_web_view_get_uri(view)));
        committed = false;
        ended = false;
        timedOut = false;
        timeout.cancel();
    }

    void endNavigation() {
        ended = true;
        timeout.cancel();
    }

    // Ends the current (or the pending) navigation with a failure, once.
    void fail(WKWebView& webView, NSError error) {
        if (!current && pending) startNavigation();
        if (!current || ended) return;
        endNavigation();
        auto nav = current;
        const bool afterCommit = committed;
        if (auto d = webView.navigationDelegate()) {
            if (afterCommit)
                d->webViewDidFailNavigation(webView, nav, error);
            else
                d->webViewDidFailProvisionalNavigation(webView, nav, error);
        }
    }

    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* e = static_cast<Engine*>(data);
        e->later([event](WKWebView& webView, Engine& engine) {
            auto delegate = webView.navigationDelegate();
            switch (event) {
                case WEBKIT_LOAD_STARTED:
                    engine.startNavigation();
                    if (delegate) delegate->webViewDidStartProvisionalNavigation(webView, engine.current);
                    break;
                case WEBKIT_LOAD_COMMITTED:
                    engine.presses = 0;  // a new document counts its own
                    if (!engine.current || engine.ended) break;
                    engine.committed = true;
                    engine.committedURL = str(webkit_web_view_get_uri(engine.view));
                    engine.timeout.cancel();
                    if (delegate) delegate->webViewDidCommitNavigation(webView, engine.current);
                    break;
                case WEBKIT_LOAD_FINISHED:
                    // Also sent after a failure, which already ended the navigation.
                    if (!engine.current || engine.ended) break;
                    engine.endNavigation();
                    if (delegate) delegate->webViewDidFinishNavigation(webView, engine.current);
                    break;
                default:
                    break;
            }
        });
    }

    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
        auto* e = static_cast<Engine*>(data);
        NSError converted = webengine::errorFromGError(error, str(uri));
        e->later([converted = std::move(converted), uri = str(uri)](WKWebView& webView, Engine& engine) mutable {
            if (engine.timedOut)
                converted = webengine::makeError(NSURLErrorDomain, NSURLErrorTimedOut, "The request timed out.", uri);
            engine.fail(webView, std::move(converted));
        });
        // Handled: otherwise the engine shows its own error page in place of the next navigation.
        return TRUE;
    }

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
        auto* e = static_cast<Engine*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);  // no new windows
            return TRUE;
        }
        auto held = std::make_shared<Decision>(decision);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            std::erase_if(e->openActions, [](const std::weak_ptr<Decision>& open) {
                auto d = open.lock();
                return !d || d->made;
            });
            e->openActions.push_back(held);
            WebKitNavigationAction* a =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            WKNavigationAction action;
            WebKitURIRequest* request = webkit_navigation_action_get_request(a);
            action.request.URL = str(webkit_uri_request_get_uri(request));
            action.request.allHTTPHeaderFields = headersOf(webkit_uri_request_get_http_headers(request));
            action.navigationType = navigationTypeOf(webkit_navigation_action_get_navigation_type(a));
            action.targetFrameName = str(webkit_navigation_action_get_frame_name(a));
            action.userGesture = webkit_navigation_action_is_user_gesture(a);
            e->later([held, action = std::move(action)](WKWebView& webView, Engine& engine) {
                auto delegate = webView.navigationDelegate();
                auto decide = [held, weak = engine.weak_from_this(), url = action.request.URL,
                               frame = action.targetFrameName](WKNavigationActionPolicy policy) {
                    const bool allow = policy == WKNavigationActionPolicy::Allow;
                    if (!held->decide(allow) || allow) return;
                    // A refused action never starts: the engine sends nothing more, so a load asked
                    // for by this side ends here without callbacks, as on the platform.
                    auto engine = weak.lock();
                    if (engine && frame.empty() && engine->pending && engine->pending->URL() == url)
                        engine->pending.reset();
                };
                if (delegate)
                    delegate->webViewDecidePolicyForNavigationAction(webView, action, decide);
                else
                    decide(WKNavigationActionPolicy::Allow);
            });
            return TRUE;
        }
        auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIResponse* r = webkit_response_policy_decision_get_response(rd);
        WKNavigationResponse response;
        response.response.URL = str(webkit_uri_response_get_uri(r));
        response.response.statusCode = static_cast<long>(webkit_uri_response_get_status_code(r));
        response.response.MIMEType = str(webkit_uri_response_get_mime_type(r));
        response.response.allHeaderFields = headersOf(webkit_uri_response_get_http_headers(r));
        response.forMainFrame = webkit_response_policy_decision_is_main_frame_main_resource(rd);
        response.canShowMIMEType = webkit_response_policy_decision_is_mime_type_supported(rd);
        e->later([held, response = std::move(response)](WKWebView& webView, Engine& engine) {
            auto delegate = webView.navigationDelegate();
            auto decide = [held, weak = engine.weak_from_this(), self = engine.self, main = response.forMainFrame,
                           url = response.response.URL](WKNavigationResponsePolicy policy) {
                const bool allow = policy == WKNavigationResponsePolicy::Allow;
                if (!held->decide(allow) || allow || !main) return;
                // The engine drops a refused answer silently; the navigation ends here.
                auto engine = weak.lock();
                auto view = std::static_pointer_cast<WKWebView>(self.lock());
                if (!engine || !view || view->engine_ != engine) return;
                engine->fail(*view, webengine::makeError(WebKitErrorDomain, WebKitErrorFrameLoadInterruptedByPolicyChange,
                                                         "Frame load interrupted", url));
            };
            if (delegate)
                delegate->webViewDecidePolicyForNavigationResponse(webView, response, decide);
            else
                decide(WKNavigationResponsePolicy::Allow);
        });
        return TRUE;
    }

    static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        static_cast<Engine*>(data)->later([](WKWebView& webView, Engine& engine) {
            engine.endNavigation();
            if (auto d = webView.navigationDelegate()) d->webViewWebContentProcessDidTerminate(webView);
        });
    }

    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
        // Nothing is shown: an alert is dismissed, a confirmation answers false, a prompt nothing.
        if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM ||
            webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
            webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        return TRUE;
    }

    static gboolean onTLSErrors(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer) {
        // A chain the system's trust does not validate cancels the load; it fails as untrusted.
        return FALSE;
    }


    // ---- Input ----
    // The engine whose page the last finger came down on: its window has the keyboard focus.
    static inline Engine* focused = nullptr;
    const UITouch* finger = nullptr;  // the finger down on the page, if any
    CGPoint fingerAt;
    long presses = 0;  // since the page loaded, as the page counts them


    void pointer(GdkEventType type, CGPoint at, bool buttonDown) {
        GtkWidget* widget = GTK_WIDGET(view);
        GdkWindow* window = eventWindow(widget);
        if (!window) return;
        GdkEvent* event = gdk_event_new(type);
        const guint32 time = eventTime();
        if (type == GDK_MOTION_NOTIFY) {
            GdkEventMotion& m = event->motion;
            m.window = window;
            m.send_event = TRUE;
            m.time = time;
            m.x = m.x_root = at.x;
            m.y = m.y_root = at.y;
            m.state = buttonDown ? GDK_BUTTON1_MASK : 0;
        } else {
            GdkEventButton& b = event->button;
            b.window = window;
            b.send_event = TRUE;
            b.time = time;
            b.x = b.x_root = at.x;
            b.y = b.y_root = at.y;
            b.button = 1;
            b.state = buttonDown ? GDK_BUTTON1_MASK : 0;
        }
        deliverEvent(widget, event, false);
    }

    void wheel(CGPoint at, double dx, double dy) {
        GtkWidget* widget = GTK_WIDGET(view);
        GdkWindow* window = eventWindow(widget);
        if (!window) return;
        GdkEvent* event = gdk_event_new(GDK_SCROLL);
        GdkEventScroll& s = event->scroll;
        s.window = window;
        s.send_event = TRUE;
        s.time = eventTime();
        s.x = s.x_root = at.x;
        s.y = s.y_root = at.y;
        s.direction = GDK_SCROLL_SMOOTH;
        s.delta_x = dx / kPointsPerWheelStep;
        s.delta_y = dy / kPointsPerWheelStep;
        deliverEvent(widget, event, false);
    }

    void key(guint keyval) {
        GtkWidget* widget = GTK_WIDGET(view);
        guint16 code = 0;
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(widget)), keyval, &keys,
                                              &count) &&
            count > 0)
            code = static_cast<guint16>(keys[0].keycode);
        g_free(keys);
        for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
            GdkWindow* window = eventWindow(widget);
            if (!window) return;
            GdkEvent* event = gdk_event_new(type);
            GdkEventKey& k = event->key;
            k.window = window;
            k.send_event = TRUE;
            k.time = eventTime();
            k.keyval = keyval;
            k.hardware_keycode = code;
            k.string = g_strdup("");
            deliverEvent(widget, event, true);
        }
    }

    // To the engine's view itself: its off-screen window cannot take a display's focus.
    void sendFocus(bool in) {
        GtkWidget* widget = GTK_WIDGET(view);
        GdkWindow* gdk = eventWindow(widget);
        if (!gdk) return;
        GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
        event->focus_change.window = gdk;
        event->focus_change.send_event = TRUE;
        event->focus_change.in = in ? TRUE : FALSE;
        if (GdkDevice* device = seatDevice(widget, true)) gdk_event_set_device(event, device);
        gtk_widget_send_focus_change(widget, event);
        gdk_event_free(event);
    }

    // The page gets the keyboard focus, the one before loses it.
    void takeFocus() {
        if (focused == this) return;
        if (focused) focused->dropFocus();
        focused = this;
        sendFocus(true);
    }

    void dropFocus() {
        if (focused != this) return;
        focused = nullptr;
        sendFocus(false);
    }

    // ---- Live snapshots: the off-screen window reports each repaint ----
    gulong damageHandler = 0;
    bool repaintPosted = false;  // one task for a burst of repaints
    bool snapshotting = false;
    bool repaintedSince = false;  // while a snapshot was on its way

    void setLive(bool live) {
        if (live && !damageHandler) {
            damageHandler = g_signal_connect(window, "damage-event", G_CALLBACK(Engine::onDamage), this);
            liveSnapshot();  // what the page shows already
        } else if (!live && damageHandler) {
            g_signal_handler_disconnect(window, damageHandler);
            damageHandler = 0;
        }
    }

    void liveSnapshot() {
        if (!damageHandler || !owner) return;
        if (snapshotting) {
            repaintedSince = true;
            return;
        }
        snapshotting = true;
        owner->takeSnapshot([weak = weak_from_this()](UIImagePtr, std::optional<NSError>) {
            auto e = weak.lock();
            if (!e) return;
            e->snapshotting = false;
            if (std::exchange(e->repaintedSince, false)) e->liveSnapshot();
        });
    }

    static gboolean onDamage(GtkWidget*, GdkEvent*, gpointer data) {
        auto* e = static_cast<Engine*>(data);
        if (!std::exchange(e->repaintPosted, true))
            e->later([](WKWebView&, Engine& engine) {
                engine.repaintPosted = false;
                engine.liveSnapshot();
            });
        return FALSE;
    }
};

WKWebScrollView::WKWebScrollView(WKWebView* owner) : owner_(owner) {
    // A tap is the page's, as the engine's own tap handling makes it on the platform: a tap recogniser of
    // a view around the page runs with it only when its delegate lets it.
    auto tap = std::make_shared<UITapGestureRecognizer>();
    tap->cancelsTouchesInView = false;
    addGestureRecognizer(tap);
}

void WKWebScrollView::touchesBegan(const UITouchSet& touches, UIEvent*) {
    if (owner_ && !touches.empty()) owner_->fingerDown(*touches.front());
}

void WKWebScrollView::touchesMoved(const UITouchSet& touches, UIEvent*) {
    if (owner_) owner_->fingerMoved(touches);
}

void WKWebScrollView::touchesEnded(const UITouchSet& touches, UIEvent*) {
    if (owner_) owner_->fingerUp(touches, false);
}

void WKWebScrollView::touchesCancelled(const UITouchSet& touches, UIEvent*) {
    if (owner_) owner_->fingerUp(touches, true);
}

bool WKWebScrollView::gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
    // A page that cannot scroll keeps its drags (a slider, a selection, a drawing).
    if (&recognizer == panGestureRecognizer().get()) {
        const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
        if (!(hi.x > lo.x) && !(hi.y > lo.y)) return false;
    }
    return UIScrollView::gestureRecognizerShouldBegin(recognizer);
}

bool WKWebScrollView::wheelScrolled(CGPoint point, CGFloat dx, CGFloat dy) {
    if (!owner_ || !owner_->engine_ || !isScrollEnabled()) return false;
    // The engine scrolls what is under the pointer (the page or a box of it) and reports the page's offset.
    const CGPoint at = convertPointToView(point, owner_);
    const CGRect b = owner_->bounds();
    owner_->engine_->wheel({at.x - b.origin.x, at.y - b.origin.y}, dx, dy);
    return true;
}

void WKWebScrollView::contentOffsetDidChange() {
    if (fromPage_ || !owner_) return;
    std::ostringstream script;
    script << "window.scrollTo(" << contentOffset().x << "," << contentOffset().y << ");";
    owner_->evaluateJavaScript(script.str());
}

void WKWebScrollView::pageScrolled(CGPoint offset, CGSize size) {
    fromPage_ = true;
    setContentSize(size);
    setContentOffset(offset);
    fromPage_ = false;
}

WKWebView::WKWebView(const CGRect& frame, WKWebViewConfiguration configuration)
    : UIView(frame), configuration_(std::move(configuration)) {
    if (!configuration_.preferences) configuration_.preferences = std::make_shared<WKPreferences>();
    if (!configuration_.userContentController)
        configuration_.userContentController = std::make_shared<WKUserContentController>();
    scrollView_ = std::make_shared<WKWebScrollView>(this);
    scrollView_->setFrame(bounds());
    scrollView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    addSubview(scrollView_);
}

WKWebView::~WKWebView() {
    engine_.reset();
    scrollView_->owner_ = nullptr;
}

bool WKWebView::engineAvailable(std::string* error) { return webengine::start(error); }

bool WKWebView::prepareEngine(std::string* error) {
    if (!webengine::start(error)) return false;
    static bool prepared = false;
    if (prepared) return true;
    prepared = true;
    auto* context = defaultPool()->engine().context;
    // A first view, shown and dropped, pays for what the engine sets up once per process.
    GtkWidget* window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(window), webkit_web_view_new_with_context(context));
    gtk_widget_show_all(window);
    gtk_widget_destroy(window);
    return true;
}

WKWebView::Engine* WKWebView::startEngine() {
    if (engine_) return engine_.get();
    if (!webengine::start(nullptr)) return nullptr;
    auto e = std::make_shared<Engine>();
    e->owner = this;
    e->self = weak_from_this();
    e->controller = configuration_.userContentController;
    e->content = &e->controller->engine();
    auto pool = configuration_.processPool ? configuration_.processPool : defaultPool();
    e->settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(e->settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // A wheel moves the page by its whole step at once, as the view's offset follows it.
    webkit_settings_set_enable_smooth_scrolling(e->settings, FALSE);
    webkit_settings_set_enable_javascript(e->settings, configuration_.preferences->javaScriptEnabled);
    webkit_settings_set_javascript_can_open_windows_automatically(
        e->settings, configuration_.preferences->javaScriptCanOpenWindowsAutomatically);
    webkit_settings_set_media_playback_requires_user_gesture(e->settings,
                                                             configuration_.mediaPlaybackRequiresUserAction);
    if (!configuration_.applicationNameForUserAgent.empty())
        webkit_settings_set_user_agent_with_application_details(
            e->settings, configuration_.applicationNameForUserAgent.c_str(), nullptr);
    if (customUserAgent_) webkit_settings_set_user_agent(e->settings, customUserAgent_->c_str());
    e->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", pool->engine().context,
                                           "user-content-manager", e->content->manager, "settings", e->settings,
                                           nullptr));
    if (!isOpaque()) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(e->view, &clear);
    }
    g_signal_connect(e->view, "load-changed", G_CALLBACK(Engine::onLoadChanged), e.get());
    g_signal_connect(e->view, "load-failed", G_CALLBACK(Engine::onLoadFailed), e.get());
    g_signal_connect(e->view, "decide-policy", G_CALLBACK(Engine::onDecidePolicy), e.get());
    g_signal_connect(e->view, "web-process-terminated", G_CALLBACK(Engine::onProcessTerminated), e.get());
    g_signal_connect(e->view, "script-dialog", G_CALLBACK(Engine::onScriptDialog), e.get());
    g_signal_connect(e->view, "load-failed-with-tls-errors", G_CALLBACK(Engine::onTLSErrors), e.get());
    e->content->addScrollListener(e.get(), [weak = std::weak_ptr<Engine>(e)](const boost::json::value& body) {
        auto engine = weak.lock();
        const auto* o = body.if_object();
        if (!engine || !o || !engine->owner) return;
        if (const auto* focus = o->if_contains("focus")) {
            if (focus->is_bool()) engine->owner->pageFocusChanged(focus->as_bool());
            return;
        }
        auto num = [&](const char* key) {
            const auto* v = o->if_contains(key);
            return v && v->is_number() ? v->to_number<double>() : 0.0;
        };
        engine->owner->scrollView_->pageScrolled({num("x"), num("y")}, {num("w"), num("h")});
    });
    // Drawn off screen: the page renders and snapshots without a window on any display.
    e->window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(e->window), GTK_WIDGET(e->view));
    engine_ = e;
    syncSize();
    gtk_widget_show_all(e->window);
    if (liveSnapshots_) e->setLive(true);
    return engine_.get();
}

void WKWebView::setLiveSnapshots(bool live) {
    liveSnapshots_ = live;
    if (engine_) engine_->setLive(live);
}

void WKWebView::syncSize() {
    if (!engine_) return;
    // The engine needs some area to lay a page out; a view without one gets a single pixel.
    const int w = std::max(1, static_cast<int>(std::lround(bounds().size.width)));
    const int h = std::max(1, static_cast<int>(std::lround(bounds().size.height)));
    gtk_widget_set_size_request(GTK_WIDGET(engine_->view), w, h);
    gtk_window_resize(GTK_WINDOW(engine_->window), w, h);
}

void WKWebView::setFrame(const CGRect& frame) {
    UIView::setFrame(frame);
    syncSize();
}

void WKWebView::setBounds(const CGRect& bounds) {
    UIView::setBounds(bounds);
    syncSize();
}

void WKWebView::setCustomUserAgent(std::optional<std::string> userAgent) {
    customUserAgent_ = std::move(userAgent);
    if (engine_ && customUserAgent_) webkit_settings_set_user_agent(engine_->settings, customUserAgent_->c_str());
}

namespace {

// Reports a load that cannot reach the engine as a failed provisional navigation, on the main queue.
WKNavigationPtr failWithoutEngine(WKWebView& webView, const std::string& url) {
    auto nav = std::make_shared<WKNavigation>(url);
    std::string reason;
    webengine::start(&reason);
    NSError error = webengine::makeError(NSURLErrorDomain, NSURLErrorUnknown, reason, url);
    dispatchMain([weak = std::weak_ptr<UIView>(webView.shared_from_this()), nav, error] {
        auto view = std::static_pointer_cast<WKWebView>(weak.lock());
        if (!view) return;
        if (auto d = view->navigationDelegate()) d->webViewDidFailProvisionalNavigation(*view, nav, error);
    });
    return nav;
}

}  // namespace

WKNavigationPtr WKWebView::loadRequest(const NSURLRequest& request) {
    // A view whose engine runs already asks too: a page whose process ended gets a new one.
    Engine* e = webengine::start(nullptr) ? startEngine() : nullptr;
    if (!e) return failWithoutEngine(*this, request.URL);
    auto nav = std::make_shared<WKNavigation>(request.URL);
    e->requestTimeout = request.timeoutInterval;
    e->request(nav, request.timeoutInterval);
    WebKitURIRequest* r = webkit_uri_request_new(request.URL.c_str());
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(r))
        for (const auto& [name, value] : request.allHTTPHeaderFields)
            soup_message_headers_replace(headers, name.c_str(), value.c_str());
    webkit_web_view_load_request(e->view, r);
    g_object_unref(r);
    return nav;
}

WKNavigationPtr WKWebView::loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) {
    const std::string url = baseURL && !baseURL->empty() ? *baseURL : "about:blank";
    Engine* e = webengine::start(nullptr) ? startEngine() : nullptr;
    if (!e) return failWithoutEngine(*this, url);
    auto nav = std::make_shared<WKNavigation>(url);
    e->requestTimeout = 0;
    e->request(nav, 0);
    webkit_web_view_load_html(e->view, html.c_str(), baseURL && !baseURL->empty() ? baseURL->c_str() : nullptr);
    return nav;
}

WKNavigationPtr WKWebView::loadFileURL(const std::string& fileURL, const std::string& readAccessURL) {
    (void)readAccessURL;
    return loadRequest(NSURLRequest::requestWithURL(fileURL, NSURLRequestCachePolicy::UseProtocolCachePolicy, 0));
}

WKNavigationPtr WKWebView::reload() {
    auto url = URL();
    if (!url || !engine_) return nullptr;
    if (!webengine::start(nullptr)) return failWithoutEngine(*this, *url);
    auto nav = std::make_shared<WKNavigation>(*url);
    // Again as the page was asked for, its time-out included.
    engine_->request(nav, engine_->requestTimeout);
    const char* shown = webkit_web_view_get_uri(engine_->view);
    if (shown && *shown)
        webkit_web_view_reload(engine_->view);
    else  // after the page's process ended: load the page again
        webkit_web_view_load_uri(engine_->view, url->c_str());
    return nav;
}

void WKWebView::killWebContentProcess() {
    if (engine_) webkit_web_view_terminate_web_process(engine_->view);
}

void WKWebView::stopLoading() {
    if (!engine_) return;
    engine_->refuseOpenActions();
    webkit_web_view_stop_loading(engine_->view);
}

std::optional<std::string> WKWebView::URL() const {
    if (!engine_) return std::nullopt;
    const char* uri = webkit_web_view_get_uri(engine_->view);
    if (uri && *uri) return std::string(uri);
    if (!engine_->committedURL.empty()) return engine_->committedURL;
    return std::nullopt;
}

std::string WKWebView::title() const { return engine_ ? str(webkit_web_view_get_title(engine_->view)) : std::string(); }

bool WKWebView::isLoading() const { return engine_ && webkit_web_view_is_loading(engine_->view); }

double WKWebView::estimatedProgress() const {
    return engine_ ? webkit_web_view_get_estimated_load_progress(engine_->view) : 0.0;
}

namespace {

struct ScriptCall {
    WKWebView::ScriptCompletion completion;
};

void finishScript(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::optional<std::string> json;
    std::optional<NSError> failure;
    if (error && error->domain == WEBKIT_JAVASCRIPT_ERROR && error->code == WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT) {
        failure = webengine::makeError(WKErrorDomain, WKErrorJavaScriptResultTypeIsUnsupported,
                                       "JavaScript execution returned a result of an unsupported type");
        g_error_free(error);
    } else if (error) {
        NSError e = webengine::makeError(WKErrorDomain, WKErrorJavaScriptExceptionOccurred, "A JavaScript exception occurred");
        e.userInfo[WKJavaScriptExceptionMessage] = str(error->message);
        failure = std::move(e);
        g_error_free(error);
    } else {
        json = webengine::jsonText(value);
        if (!json && value && !jsc_value_is_undefined(value))
            failure = webengine::makeError(WKErrorDomain, WKErrorJavaScriptResultTypeIsUnsupported,
                                           "JavaScript execution returned a result of an unsupported type");
    }
    if (value) g_object_unref(value);
    if (!call->completion) return;
    dispatchMain([completion = std::move(call->completion), json = std::move(json), failure = std::move(failure)] {
        completion(json ? webengine::parseJSONText(*json) : std::nullopt, failure);
    });
}

}  // namespace

void WKWebView::evaluateJavaScript(const std::string& script, ScriptCompletion completionHandler) {
    Engine* e = startEngine();
    if (!e) {
        std::string reason;
        webengine::start(&reason);
        if (completionHandler)
            dispatchMain([completion = std::move(completionHandler), reason] {
                completion(std::nullopt, webengine::makeError(WKErrorDomain, WKErrorUnknown, reason));
            });
        return;
    }
    webkit_web_view_evaluate_javascript(e->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, finishScript, new ScriptCall{std::move(completionHandler)});
}

namespace {

struct SnapshotCall {
    std::weak_ptr<UIView> view;
    WKWebView::SnapshotCompletion completion;
};

void finishSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SnapshotCall> call(static_cast<SnapshotCall*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    UIImagePtr image;
    std::optional<NSError> failure;
    if (surface) {
        // Copied into a plain picture: the engine's surface may be of any kind.
        int w = 0, h = 0;
        if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
            w = cairo_image_surface_get_width(surface);
            h = cairo_image_surface_get_height(surface);
        } else {
            double x0, y0, x1, y1;
            cairo_t* probe = cairo_create(surface);
            cairo_clip_extents(probe, &x0, &y0, &x1, &y1);
            cairo_destroy(probe);
            w = static_cast<int>(x1 - x0);
            h = static_cast<int>(y1 - y0);
        }
        cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 1), std::max(h, 1));
        cairo_t* cr = cairo_create(copy);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(copy);
        image = std::make_shared<UIImage>(copy, 1.0);
        cairo_surface_destroy(copy);
        cairo_surface_destroy(surface);
    } else {
        failure = webengine::makeError(WKErrorDomain, WKErrorUnknown, error ? str(error->message) : "no snapshot");
    }
    if (error) g_error_free(error);
    dispatchMain([call = std::shared_ptr<SnapshotCall>(std::move(call)), image, failure] {
        if (auto view = std::static_pointer_cast<WKWebView>(call->view.lock()); view && image)
            view->setLastSnapshot(image);
        if (call->completion) call->completion(image, failure);
    });
}

}  // namespace

void WKWebView::takeSnapshot(SnapshotCompletion completionHandler) {
    Engine* e = startEngine();
    if (!e) {
        std::string reason;
        webengine::start(&reason);
        if (completionHandler)
            dispatchMain([completion = std::move(completionHandler), reason] {
                completion(nullptr, webengine::makeError(WKErrorDomain, WKErrorUnknown, reason));
            });
        return;
    }
    webkit_web_view_get_snapshot(e->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 finishSnapshot, new SnapshotCall{weak_from_this(), std::move(completionHandler)});
}

// ---- Input ----

CGPoint WKWebView::pagePoint(const UITouch& touch) const {
    const CGPoint p = touch.locationInView(this);
    const CGRect b = bounds();
    return {p.x - b.origin.x, p.y - b.origin.y};
}

void WKWebView::fingerDown(const UITouch& touch) {
    Engine* e = engine_.get();
    if (!e || e->finger) return;  // no page, or a second finger
    const CGPoint at = pagePoint(touch);
    e->finger = &touch;
    e->fingerAt = at;
    e->takeFocus();
    e->pointer(GDK_MOTION_NOTIFY, at, false);
    e->pointer(GDK_BUTTON_PRESS, at, false);
    ++e->presses;
}

void WKWebView::fingerMoved(const UITouchSet& touches) {
    Engine* e = engine_.get();
    if (!e || !e->finger) return;
    for (const auto& t : touches) {
        if (t.get() != e->finger) continue;
        const CGPoint at = pagePoint(*t);
        if (at == e->fingerAt) return;
        e->fingerAt = at;
        e->pointer(GDK_MOTION_NOTIFY, at, true);
    }
}

void WKWebView::fingerUp(const UITouchSet& touches, bool cancelled) {
    Engine* e = engine_.get();
    if (!e || !e->finger) return;
    for (const auto& t : touches) {
        if (t.get() != e->finger) continue;
        e->finger = nullptr;
        // A recogniser that took the lift (a tap around the page) still lets the finger lift here; one that
        // took the finger while it was down (a scroll) leaves the page without a click.
        const CGPoint at = pagePoint(*t);
        if (cancelled && t->phase() != UITouchPhase::Ended) {
            // The page's release comes where the finger was, without its click: once the page knows.
            const std::string noClick = "window.__qvtNoClickFor = " + std::to_string(e->presses) + ";";
            auto* weak = new std::weak_ptr<Engine>(e->weak_from_this());
            webkit_web_view_evaluate_javascript(
                e->view, noClick.c_str(), -1, webengine::kBridgeWorldName, nullptr, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<std::weak_ptr<Engine>> held(static_cast<std::weak_ptr<Engine>*>(data));
                    if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr))
                        g_object_unref(v);
                    auto engine = held->lock();
                    // A new finger came down meanwhile: its press ended the old one.
                    if (engine && !engine->finger) engine->pointer(GDK_BUTTON_RELEASE, engine->fingerAt, true);
                },
                weak);
            return;
        }
        if (!(at == e->fingerAt)) e->pointer(GDK_MOTION_NOTIFY, at, true);
        e->pointer(GDK_BUTTON_RELEASE, at, true);
        return;
    }
}

bool WKWebView::pointInside(CGPoint point, UIEvent* event) {
    if (!UIView::pointInside(point, event)) return false;
    if (isOpaque() || !lastSnapshot_) return true;
    if (auto colour = backgroundColor(); colour && colour->alpha() > 0) return true;
    const CGRect b = bounds();
    const CGSize picture = lastSnapshot_->size();
    // A picture of another size is of an older layout: the page decides once it drew again.
    if (std::abs(picture.width - b.width()) > 1 || std::abs(picture.height - b.height()) > 1) return true;
    const double scale = lastSnapshot_->scale() > 0 ? lastSnapshot_->scale() : 1;
    const int x = static_cast<int>(std::floor((point.x - b.origin.x) * scale));
    const int y = static_cast<int>(std::floor((point.y - b.origin.y) * scale));
    return lastSnapshot_->pixelAt(x, y).a > 0;
}

void WKWebView::pageFocusChanged(bool editable) {
    pageInputFocused_ = editable;
    if (editable) {
        // Only the page the finger went to takes the keys.
        if (engine_ && Engine::focused == engine_.get() && !isFirstResponder()) becomeFirstResponder();
    } else if (isFirstResponder()) {
        // The page keeps the focus (the finger is still on it); the keys have nowhere to go in it.
        UIResponder::resignFirstResponder();
    }
}

bool WKWebView::resignFirstResponder() {
    if (!UIResponder::resignFirstResponder()) return false;
    // Another input takes the keys: the page's input loses the focus, as in a browser.
    if (engine_) engine_->dropFocus();
    return true;
}

bool WKWebView::insertText(std::string_view text) {
    if (!engine_) return false;
    // Each character as its key, through the engine's one queue of keys, so text and editing keys stay
    // in the order typed.
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = utf8::next(text, i);
        guint keyval = 0;
        if (c == '\n' || c == '\r') keyval = GDK_KEY_Return;
        else if (c == '\t') keyval = GDK_KEY_Tab;
        else if (c == 0x08) keyval = GDK_KEY_BackSpace;
        else if (c >= 0x20 && c != 0x7F) keyval = gdk_unicode_to_keyval(static_cast<guint32>(c));
        if (keyval) engine_->key(keyval);
    }
    return true;
}

bool WKWebView::deleteBackward() {
    if (!engine_) return false;
    engine_->key(GDK_KEY_BackSpace);
    return true;
}

void WKWebView::returnKeyPressed() {
    if (engine_) engine_->key(GDK_KEY_Return);
}

bool WKWebView::pressKey(UIKeyboardKey key) {
    if (!engine_) return false;
    switch (key) {
        case UIKeyboardKey::LeftArrow: engine_->key(GDK_KEY_Left); break;
        case UIKeyboardKey::RightArrow: engine_->key(GDK_KEY_Right); break;
        case UIKeyboardKey::UpArrow: engine_->key(GDK_KEY_Up); break;
        case UIKeyboardKey::DownArrow: engine_->key(GDK_KEY_Down); break;
    }
    return true;
}

namespace {

// The box of pixels (x0, y0, x1, y1, ends excluded) where two image surfaces of one size and format
// differ; nothing when they are alike, the whole when they cannot be compared.
std::optional<std::array<int, 4>> changedBox(cairo_surface_t* a, cairo_surface_t* b) {
    const int w = cairo_image_surface_get_width(b), h = cairo_image_surface_get_height(b);
    const std::array<int, 4> whole{0, 0, w, h};
    if (cairo_surface_get_type(a) != CAIRO_SURFACE_TYPE_IMAGE || cairo_surface_get_type(b) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(a) != cairo_image_surface_get_format(b) ||
        cairo_image_surface_get_format(b) != CAIRO_FORMAT_ARGB32 || cairo_image_surface_get_width(a) != w ||
        cairo_image_surface_get_height(a) != h)
        return whole;
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    const unsigned char* pa = cairo_image_surface_get_data(a);
    const unsigned char* pb = cairo_image_surface_get_data(b);
    const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
    if (!pa || !pb) return whole;
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    int y0 = h, y1 = -1, x0 = w, x1 = -1;
    for (int y = 0; y < h; ++y) {
        const unsigned char* ra = pa + static_cast<std::ptrdiff_t>(y) * sa;
        const unsigned char* rb = pb + static_cast<std::ptrdiff_t>(y) * sb;
        if (std::memcmp(ra, rb, row) == 0) continue;
        y0 = std::min(y0, y), y1 = y;
        int first = 0, last = w - 1;
        while (first < x0 && std::memcmp(ra + 4 * first, rb + 4 * first, 4) == 0) ++first;
        while (last > x1 && std::memcmp(ra + 4 * last, rb + 4 * last, 4) == 0) --last;
        x0 = std::min(x0, first), x1 = std::max(x1, last);
    }
    if (y1 < 0) return std::nullopt;
    return std::array<int, 4>{x0, y0, x1 + 1, y1 + 1};
}

}  // namespace

void WKWebView::setLastSnapshot(UIImagePtr image) {
    const UIImagePtr previous = std::exchange(lastSnapshot_, std::move(image));
    if (!previous || !lastSnapshot_ || !previous->cairoSurface() || !lastSnapshot_->cairoSurface() ||
        previous->size() != lastSnapshot_->size()) {
        setNeedsDisplay();
        return;
    }
    const auto box = changedBox(previous->cairoSurface(), lastSnapshot_->cairoSurface());
    if (!box) return;
    // The picture is drawn over the bounds: its pixels to the view's points.
    const CGRect b = bounds();
    const double sx = b.width() / lastSnapshot_->pixelWidth(), sy = b.height() / lastSnapshot_->pixelHeight();
    const auto [x0, y0, x1, y1] = *box;
    // A pixel more each way: a scaled picture's filter reaches into its neighbours.
    setNeedsDisplayInRect(CGRectMake(b.minX() + (x0 - 1) * sx, b.minY() + (y0 - 1) * sy, (x1 - x0 + 2) * sx,
                                     (y1 - y0 + 2) * sy));
}

void WKWebView::drawRect(CGContext& context, CGRect rect) {
    (void)rect;
    if (lastSnapshot_) lastSnapshot_->drawInRect(context, bounds());
}

}  // namespace qvt
