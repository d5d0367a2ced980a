#include "Platform/WebKit/DisplayWatch.h"

#include "Platform/Runtime/MainQueue.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <poll.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace qvt::webengine {

namespace {

std::mutex gMutex;
std::function<void()> gLost;
std::atomic<bool> gGone{false};

void reportLost() {
    if (gGone.exchange(true)) return;
    // Xlib is inside its own call here: the host hears it from the main queue, after the call returns.
    MainQueue::shared()->post([] {
        std::function<void()> lost;
        {
            std::lock_guard lock(gMutex);
            lost = gLost;
        }
        if (lost) lost();
    });
}

#ifdef GDK_WINDOWING_X11
// Xlib calls this first; returning lets its exit step below run instead of ending the process.
int onIOError(Display*) {
    reportLost();
    return 0;
}

// Returning leaves the connection marked broken: later Xlib calls on it return at once.
void onIOErrorExit(Display*, void*) { reportLost(); }
#endif

}  // namespace

void watchDisplay() {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    XSetIOErrorHandler(onIOError);
    XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(display), onIOErrorExit, nullptr);
#endif
}

void setDisplayLostHandler(std::function<void()> lost) {
    std::lock_guard lock(gMutex);
    gLost = std::move(lost);
}

bool displayLost() { return gGone.load(); }

bool displayGoneNow() {
    if (gGone.load()) return true;
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    // Only looked at, never read: the server's close shows as a hang-up even behind unread events.
    pollfd connection{ConnectionNumber(gdk_x11_display_get_xdisplay(display)), POLLIN | POLLRDHUP, 0};
    if (::poll(&connection, 1, 0) == 1 && (connection.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)))
        reportLost();
#endif
    return gGone.load();
}

}  // namespace qvt::webengine
