/*
 * Drives a window from the outside, the way a person at an X display would: pointer and key events
 * go in through XTest, and sizes and pixels are read back from the server. usePrivateServer has to
 * run before a driver is constructed, since the constructor opens whatever DISPLAY names at that
 * moment. Input calls end in flush, so the server has taken the events when they return, but the
 * window's program still has to handle them in its own loop.
 */
#include "Platform/Window/XDisplayDriver.h"

#include "Platform/Foundation/ChildProcess.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cctype>
#include <cstdlib>

namespace qvt::testing {

namespace {

// A read of a window that is not (yet) viewable is an error the default handler would end the program
// for; here it only makes the read come back empty.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// A channel's value (of `mask`) as eight bits.
std::uint32_t channel(unsigned long pixel, unsigned long mask) {
    // Without a set bit the search below would never stop.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    // Mask 0xF800 gives shift 11 and max 31, so a full channel of 31 scales to 31 * 255 / 31 =
    // 255; an eight-bit mask leaves the value as it is.
    const unsigned long max = mask >> shift;
    return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

void XDisplayDriver::usePrivateServer(std::string* note) {
    static std::string display;
    static std::string failure;
    // Either string being set means the start was already tried: later calls start nothing and
    // report the same outcome.
    if (display.empty() && failure.empty()) {
        // Stopped (and reaped) at exit, after the last test; should the process die first, -terminate
        // ends the server when its last connection closes.
        static ChildProcess* server = nullptr;
        server = new ChildProcess;
        ChildProcess::Options options;
        // With -displayfd 1 the server picks a free display number itself and prints it on
        // standard output, where the two callbacks below look for it.
        options.args = {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-terminate"};
        options.ready = [](const std::string& line) {
            return !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
        };
        // Only the first line counts: "99" becomes ":99".
        options.onLine = [](const std::string& line) {
            if (display.empty()) display = ":" + line;
        };
        if (server->start(options) == ChildProcess::StartResult::started && !display.empty()) {
            ::setenv("DISPLAY", display.c_str(), 1);
            std::atexit([] { server->stop(); });
        } else {
            // The error has to be read before the server is deleted. The text is never empty,
            // which also prevents another try.
            failure = "no private X server (" + server->error() + "); using DISPLAY as inherited";
            display.clear();
            delete server;
            server = nullptr;
        }
    }
    if (note) *note = failure;
}

XDisplayDriver::XDisplayDriver() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
        problem_ = "no X display (DISPLAY)";
        return;
    }
    // Xlib keeps one error handler for the whole process, so this covers other connections too.
    XSetErrorHandler(ignoreErrors);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) problem_ = "the X server has no XTest";
}

XDisplayDriver::~XDisplayDriver() {
    if (display_) XCloseDisplay(display_);
}

bool XDisplayDriver::isViewable(unsigned long window) {
    XWindowAttributes a{};
    return window && XGetWindowAttributes(display_, window, &a) && a.map_state == IsViewable;
}

namespace {

// Searches depth first for an exact title on a viewable window. It goes below the root's children
// because a window manager may wrap a window in its own frame. Windows at depth 5 are still
// compared, but their children are not.
unsigned long findNamed(Display* display, Window window, std::string_view title, int depth) {
    if (char* name = nullptr; XFetchName(display, window, &name) && name) {
        const bool same = title == name;
        XFree(name);
        XWindowAttributes a{};
        if (same && XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable) return window;
    }
    if (depth > 4) return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    unsigned long found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) found = findNamed(display, children[i], title, depth + 1);
    if (children) XFree(children);
    return found;
}

}  // namespace

unsigned long XDisplayDriver::windowNamed(std::string_view title) {
    if (!display_) return 0;
    return findNamed(display_, DefaultRootWindow(display_), title, 0);
}

std::pair<int, int> XDisplayDriver::size(unsigned long window) {
    XWindowAttributes a{};
    if (!window || !XGetWindowAttributes(display_, window, &a)) return {0, 0};
    return {a.width, a.height};
}

std::optional<std::uint32_t> XDisplayDriver::pixel(unsigned long window, int x, int y) {
    if (!isViewable(window)) return std::nullopt;
    // One pixel is fetched, in the window's own coordinates; a point outside it is an X error and
    // comes back as null.
    XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    const unsigned long p = XGetPixel(image, 0, 0);
    const std::uint32_t rgb = channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 |
                              channel(p, image->blue_mask);
    XDestroyImage(image);
    return rgb;
}

void XDisplayDriver::movePointer(unsigned long window, int x, int y) {
    int rootX = 0, rootY = 0;
    Window child = 0;
    // XTest moves the pointer in root coordinates: for a window at (100, 50), point (80, 40)
    // becomes (180, 90).
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display_, -1, rootX, rootY, CurrentTime);
    flush();
}

void XDisplayDriver::pressButton() {
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    flush();
}

void XDisplayDriver::releaseButton() {
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    flush();
}

void XDisplayDriver::click(unsigned long window, int x, int y) {
    movePointer(window, x, y);
    pressButton();
    releaseButton();
}

void XDisplayDriver::focus(unsigned long window) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    flush();
}

// Queues the event and leaves flushing to the caller. A keysym that no key carries has code 0 and
// is dropped.
void XDisplayDriver::keyEvent(unsigned long keysym, bool down) {
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code) XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
}

void XDisplayDriver::typeKeys(std::string_view text) {
    for (char c : text) {
        const std::string name(1, c);
        KeySym sym = XStringToKeysym(name.c_str());
        // X names this key "space", so looking up " " finds nothing.
        if (sym == NoSymbol && c == ' ') sym = XK_space;
        // A keycode is the same for both cases, so "W" needs Shift held around its press and
        // release.
        const bool shift = std::isupper(static_cast<unsigned char>(c));
        if (shift) keyEvent(XK_Shift_L, true);
        keyEvent(sym, true);
        keyEvent(sym, false);
        if (shift) keyEvent(XK_Shift_L, false);
    }
    flush();
}

void XDisplayDriver::pressKey(const char* keysymName, bool withControl) {
    const KeySym sym = XStringToKeysym(keysymName);
    if (withControl) keyEvent(XK_Control_L, true);
    keyEvent(sym, true);
    keyEvent(sym, false);
    if (withControl) keyEvent(XK_Control_L, false);
    flush();
}

// Sends the message a window manager sends for its close button. It is only a request: the window
// stays until its program acts on it.
void XDisplayDriver::requestClose(unsigned long window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &e);
    flush();
}

// XSync waits until the server has processed every request, where XFlush would only send them;
// False keeps received events in the queue.
void XDisplayDriver::flush() { XSync(display_, False); }

}  // namespace qvt::testing
