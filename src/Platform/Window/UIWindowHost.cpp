#include "Platform/Window/UIWindowHost.h"

#include "Platform/UIKit/VideoFrameView.h"

#include "Platform/WebKit/WebEngine.h"

#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/MainQueueCheck.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/LayerDamage.h"
#include "Platform/UIKit/UITextField.h"
#include "Platform/UIKit/UIWindow.h"
#include "Platform/UIKit/ViewRenderer.h"
#include "Platform/WebKit/WKWebView.h"

#include <cairo.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

namespace qvt {

namespace {

// GTK and its display connection are process-wide: the web engine starts them once, on the main
// queue, and turns GLib's loop with the main queue; a window needs nothing more.
bool startGtk(std::string* error) {
    if (!webengine::start(error)) return false;
    // Nobody would see a window on the engine's own virtual display.
    if (webengine::onPrivateDisplay()) {
        if (error) *error = "no display for a window (DISPLAY is not set)";
        return false;
    }
    return true;
}

}  // namespace

struct UIWindowHost::Impl : std::enable_shared_from_this<UIWindowHost::Impl> {
    UIWindowHost* host = nullptr;
    std::shared_ptr<UIWindow> window;
    std::string title;

    GtkWidget* top = nullptr;
    GtkWidget* area = nullptr;
    GtkIMContext* im = nullptr;
    cairo_surface_t* front = nullptr;  // what the screen shows (RGB, opaque)
    int width = 0, height = 0;
    LayerDamageTracker tracker;
    std::size_t frames = 0;
    bool pacing = false;  // attached to the video frames' pacing while shown
    std::vector<CGRect> damage;
    std::vector<std::weak_ptr<WKWebView>> liveWebViews;
    // A frame's lists, kept for the next (60 a second): emptied, never given back.
    std::vector<CGRect> rects, inTree, changed;
    std::vector<std::shared_ptr<WKWebView>> showingWebViews;
    std::vector<std::weak_ptr<WKWebView>> nextLiveWebViews;
    bool displaying = false;  // a frame is under way (its lists are in use)
    std::shared_ptr<UITouch> finger;
    CGPoint fingerAt;

    ~Impl() { teardown(); }

    CGSize windowSize() const {
        const CGRect b = window->bounds();
        return {std::max(1.0, std::round(b.width())), std::max(1.0, std::round(b.height()))};
    }

    bool show() {
        if (top) return true;
        if (!startGtk(nullptr)) return false;
        top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(top), title.c_str());
        // The device's size is fixed; the window follows the view tree, never the other way.
        gtk_window_set_resizable(GTK_WINDOW(top), FALSE);
        area = gtk_drawing_area_new();
        gtk_widget_set_can_focus(area, TRUE);
        gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                        GDK_BUTTON1_MOTION_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                        GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
        gtk_container_add(GTK_CONTAINER(top), area);
        const CGSize size = windowSize();
        gtk_widget_set_size_request(area, static_cast<int>(size.width), static_cast<int>(size.height));

        g_signal_connect(top, "delete-event", G_CALLBACK(onDelete), this);
        g_signal_connect(top, "key-press-event", G_CALLBACK(onKey), this);
        g_signal_connect(top, "key-release-event", G_CALLBACK(onKey), this);
        g_signal_connect(top, "focus-in-event", G_CALLBACK(onFocus), this);
        g_signal_connect(top, "focus-out-event", G_CALLBACK(onFocus), this);
        g_signal_connect(area, "draw", G_CALLBACK(onDraw), this);
        g_signal_connect(area, "button-press-event", G_CALLBACK(onButton), this);
        g_signal_connect(area, "button-release-event", G_CALLBACK(onButton), this);
        g_signal_connect(area, "motion-notify-event", G_CALLBACK(onMotion), this);
        g_signal_connect(area, "scroll-event", G_CALLBACK(onScroll), this);
        g_signal_connect(area, "grab-broken-event", G_CALLBACK(onGrabBroken), this);
        im = gtk_im_context_simple_new();
        g_signal_connect(im, "commit", G_CALLBACK(onCommit), this);

        frames = 0;
        damage.clear();
        displayIfNeeded();  // the first frame is ready before the first expose
        gtk_widget_show_all(top);
        gtk_im_context_set_client_window(im, gtk_widget_get_window(top));
        gtk_widget_grab_focus(area);
        gtk_widget_add_tick_callback(area, onTick, this, nullptr);
        // Video frames wait for the ticks rather than waking the main queue one by one.
        VideoFramePacing::attachDisplay();
        pacing = true;
        return true;
    }

    // Drops the window and everything that referred to it; nothing calls back afterwards.
    void teardown() {
        if (std::exchange(pacing, false)) VideoFramePacing::detachDisplay();
        if (finger && window) {
            auto f = std::exchange(finger, nullptr);
            auto keep = window;
            keep->touchCancel(f);
        }
        for (auto& weak : liveWebViews)
            if (auto web = weak.lock()) web->setLiveSnapshots(false);
        liveWebViews.clear();
        if (im) {
            g_signal_handlers_disconnect_by_data(im, this);
            gtk_im_context_set_client_window(im, nullptr);
            g_object_unref(im);
            im = nullptr;
        }
        if (top) {
            g_signal_handlers_disconnect_by_data(top, this);
            g_signal_handlers_disconnect_by_data(area, this);
            gtk_widget_destroy(top);
            top = area = nullptr;
        }
        if (front) {
            cairo_surface_destroy(front);
            front = nullptr;
        }
        tracker.reset();
    }

    bool displayIfNeeded() {
        // Asked again by code the frame runs (a view's): that frame draws what it asks for, or the next.
        if (!area || displaying) return false;
        auto keep = shared_from_this();
        displaying = true;
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{displaying};
        // Frames that waited for this frame reach their views first. Their views' code may close the
        // window or drop the host.
        VideoFramePacing::deliverWaiting();
        if (!area) return false;
        if (LayerDamageTracker::layoutPending(*window->layer())) {
            // Laid out before it is drawn, not a frame later. Layout runs the views' own code, which
            // may close the window or drop the host.
            window->layoutIfNeeded();
            if (!area) return false;
        }

        const CGSize size = windowSize();
        const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
        bool whole = false;
        if (!front || w != width || h != height) {
            if (front) {
                gtk_widget_set_size_request(area, w, h);
                gtk_window_resize(GTK_WINDOW(top), w, h);
                cairo_surface_destroy(front);
            }
            // Black, as a window with nothing behind the tree shows; all of it is drawn anew.
            front = createDisplayBackBuffer(w, h);
            width = w;
            height = h;
            tracker.reset();
            whole = true;
        }

        showingWebViews.clear();
        const std::vector<CGRect>& found = tracker.damage(*window->layer(), [this](UIView& view) {
            if (auto* web = dynamic_cast<WKWebView*>(&view))
                showingWebViews.push_back(std::static_pointer_cast<WKWebView>(web->shared_from_this()));
        });
        if (whole) rects.assign(1, CGRectMake(0, 0, w, h));
        else rects.assign(found.begin(), found.end());
        followWebViews(showingWebViews);
        showingWebViews.clear();  // holds none of them past the frame
        if (rects.empty()) {
            tracker.settle();
            return false;
        }

        // Only the damage is drawn: the tree over black.
        const CGRect bounds = window->layer()->bounds();
        cairo_t* cr = cairo_create(front);
        {
            CGContext ctx(cr, 1);
            ctx.translateCTM(-bounds.origin.x, -bounds.origin.y);
            inTree.clear();
            changed.clear();
            for (const CGRect& r : rects) inTree.push_back(r.offsetBy(bounds.origin.x, bounds.origin.y));
            // Only what changed is drawn again; the rest of the joined parts stays on the front buffer.
            for (const CGRect& r : tracker.changedParts()) changed.push_back(r.offsetBy(bounds.origin.x, bounds.origin.y));
            renderLayerInRects(ctx, *window->layer(), inTree, tracker.paintedAreas(*window->layer()), CGColor::black(),
                               whole ? nullptr : &changed);
        }
        cairo_destroy(cr);
        cairo_surface_flush(front);
        // Views the drawing cleaned no longer ask for display; those it did not reach do not make every
        // frame draw.
        tracker.settle();

        damage.swap(rects);  // each keeps its room
        ++frames;
        for (const CGRect& r : damage)
            gtk_widget_queue_draw_area(area, static_cast<int>(r.origin.x), static_cast<int>(r.origin.y),
                                       static_cast<int>(r.size.width), static_cast<int>(r.size.height));
        return true;
    }

    // Web views that show follow their pages; those that left the tree or hide go back to snapshots on
    // request.
    void followWebViews(const std::vector<std::shared_ptr<WKWebView>>& showing) {
        auto& next = nextLiveWebViews;
        next.clear();
        for (const auto& web : showing) {
            if (!web->liveSnapshots()) web->setLiveSnapshots(true);
            next.push_back(web);
        }
        for (auto& weak : liveWebViews) {
            auto web = weak.lock();
            if (web && std::find(showing.begin(), showing.end(), web) == showing.end()) web->setLiveSnapshots(false);
        }
        liveWebViews.swap(next);
        next.clear();
    }

    // ---- GTK's side ----

    static gboolean onTick(GtkWidget*, GdkFrameClock*, gpointer data) {
        static_cast<Impl*>(data)->displayIfNeeded();
        return G_SOURCE_CONTINUE;
    }

    static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (self->front) {
            cairo_set_source_surface(cr, self->front, 0, 0);
        } else {
            cairo_set_source_rgb(cr, 0, 0, 0);
        }
        cairo_paint(cr);
        return TRUE;
    }

    static gboolean onButton(GtkWidget*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // The left button is the finger; the extra double- and triple-click events repeat a press.
        if (event->button != 1) return FALSE;
        const CGPoint at{event->x, event->y};
        auto weak = self->weak_from_this();
        auto window = self->window;
        if (event->type == GDK_BUTTON_PRESS && !self->finger) {
            gtk_widget_grab_focus(self->area);
            auto finger = window->touchDown(at);
            // The press's handlers may have dropped the host: then nobody would lift this finger.
            if (weak.expired()) {
                window->touchCancel(finger);
                return TRUE;
            }
            self->fingerAt = at;
            self->finger = std::move(finger);
        } else if (event->type == GDK_BUTTON_RELEASE && self->finger) {
            auto finger = std::exchange(self->finger, nullptr);
            if (!(at == self->fingerAt)) window->touchMove(finger, at);
            // Still down unless the move's handlers cancelled it.
            const auto& down = window->activeTouches();
            if (std::find(down.begin(), down.end(), finger) != down.end()) window->touchUp(finger);
        }
        return TRUE;
    }

    static gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (!self->finger || !(event->state & GDK_BUTTON1_MASK)) return FALSE;
        const CGPoint at{event->x, event->y};
        if (at == self->fingerAt) return TRUE;
        self->fingerAt = at;
        auto window = self->window;
        auto finger = self->finger;
        window->touchMove(finger, at);
        return TRUE;
    }

    // The wheel scrolls what is under the pointer (a list, a page), one step a notch.
    static gboolean onScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
        constexpr double kStep = 40;
        auto* self = static_cast<Impl*>(data);
        double dx = 0, dy = 0;
        switch (event->direction) {
            case GDK_SCROLL_UP: dy = -kStep; break;
            case GDK_SCROLL_DOWN: dy = kStep; break;
            case GDK_SCROLL_LEFT: dx = -kStep; break;
            case GDK_SCROLL_RIGHT: dx = kStep; break;
            case GDK_SCROLL_SMOOTH:
                dx = event->delta_x * kStep;
                dy = event->delta_y * kStep;
                break;
        }
        if (dx == 0 && dy == 0) return TRUE;
        auto window = self->window;
        window->scrollWheel({event->x, event->y}, dx, dy);
        return TRUE;
    }

    // Another program took the pointer: the finger is gone without a lift.
    static gboolean onGrabBroken(GtkWidget*, GdkEvent*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (auto finger = std::exchange(self->finger, nullptr)) {
            auto window = self->window;
            window->touchCancel(finger);
        }
        return FALSE;
    }

    static gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Shortcuts are not typing.
        if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK)) return FALSE;
        if (event->type == GDK_KEY_PRESS) {
            switch (event->keyval) {
                case GDK_KEY_BackSpace: UIKeyboard::deleteBackward(); return TRUE;
                case GDK_KEY_Return:
                case GDK_KEY_KP_Enter:
                case GDK_KEY_ISO_Enter: UIKeyboard::pressReturn(); return TRUE;
                case GDK_KEY_Left:
                case GDK_KEY_KP_Left: UIKeyboard::pressKey(UIKeyboardKey::LeftArrow); return TRUE;
                case GDK_KEY_Right:
                case GDK_KEY_KP_Right: UIKeyboard::pressKey(UIKeyboardKey::RightArrow); return TRUE;
                case GDK_KEY_Up:
                case GDK_KEY_KP_Up: UIKeyboard::pressKey(UIKeyboardKey::UpArrow); return TRUE;
                case GDK_KEY_Down:
                case GDK_KEY_KP_Down: UIKeyboard::pressKey(UIKeyboardKey::DownArrow); return TRUE;
                default: break;
            }
        }
        // Printable keys and compose sequences reach the text through the input method's commit, whose
        // typing may drop the host (and its reference to the input method) on the way.
        GtkIMContext* im = GTK_IM_CONTEXT(g_object_ref(self->im));
        const gboolean typed = gtk_im_context_filter_keypress(im, event);
        g_object_unref(im);
        return typed;
    }

    static void onCommit(GtkIMContext*, const gchar* text, gpointer) {
        if (text && *text) UIKeyboard::typeText(text);
    }

    static gboolean onFocus(GtkWidget*, GdkEventFocus* event, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (event->in)
            gtk_im_context_focus_in(self->im);
        else
            gtk_im_context_focus_out(self->im);
        return FALSE;
    }

    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        UIWindowHost* host = self->host;
        self->teardown();
        // Last: the host may be shown again or dropped from inside.
        if (auto closed = host->onClose) closed();
        return TRUE;  // the window is already gone
    }
};

bool UIWindowHost::displayAvailable(std::string* error) { return startGtk(error); }

UIWindowHost::UIWindowHost(std::shared_ptr<UIWindow> window, std::string title) : impl_(std::make_shared<Impl>()) {
    impl_->host = this;
    impl_->window = std::move(window);
    impl_->title = std::move(title);
}

UIWindowHost::~UIWindowHost() {
    QVT_ASSERT_MAIN_QUEUE();
    impl_->teardown();
}

bool UIWindowHost::show() {
    QVT_ASSERT_MAIN_QUEUE();
    return impl_->window && impl_->show();
}

void UIWindowHost::close() {
    QVT_ASSERT_MAIN_QUEUE();
    impl_->teardown();
}

bool UIWindowHost::isShown() const { return impl_->top != nullptr; }

const std::shared_ptr<UIWindow>& UIWindowHost::window() const { return impl_->window; }

bool UIWindowHost::displayIfNeeded() {
    QVT_ASSERT_MAIN_QUEUE();
    return impl_->displayIfNeeded();
}

std::size_t UIWindowHost::frameCount() const { return impl_->frames; }

const std::vector<CGRect>& UIWindowHost::lastDamage() const { return impl_->damage; }

unsigned long UIWindowHost::nativeWindowId() const {
#ifdef GDK_WINDOWING_X11
    if (!impl_->top) return 0;
    GdkWindow* gdk = gtk_widget_get_window(impl_->top);
    if (gdk && GDK_IS_X11_WINDOW(gdk)) return gdk_x11_window_get_xid(gdk);
#endif
    return 0;
}

}  // namespace qvt
