#pragma once

#include "Platform/Graphics/Geometry.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

class UIWindow;

// Shows a `UIWindow` in a real top-level window on the display (GTK 3), one screen pixel per point, at
// the window's size (the device it simulates). Views stay headless unless a host shows them.
//
// It runs inside the main queue: GTK's loop turns with it, and on each frame of the display it lays the
// tree out when a view waits for layout, finds the parts of the window where something drawn changed
// (geometry, look, hierarchy, pictures, a view asking for display; LayerDamage.h) and draws and sends
// only those. The mouse's left button is
// a finger (down, drag, up through the window's hit testing, as synthetic touches are, web pages
// included); the wheel scrolls what is under the pointer; keys type into the first responder (printable
// text, Backspace, Return, arrows), a web page's focused input too. Web views in the tree follow their
// pages live. Main queue only.
class UIWindowHost {
public:
    // Whether a display lets a window open (GTK starts on the first ask); the reason in `error` when not.
    static bool displayAvailable(std::string* error = nullptr);

    explicit UIWindowHost(std::shared_ptr<UIWindow> window, std::string title = "QVTLiveUI");
    ~UIWindowHost();
    UIWindowHost(const UIWindowHost&) = delete;
    UIWindowHost& operator=(const UIWindowHost&) = delete;

    // Opens the window (again after a close); false when there is no display.
    bool show();
    // Closes it from code; onClose is not called (the caller knows).
    void close();
    bool isShown() const;
    const std::shared_ptr<UIWindow>& window() const;

    // Runs once each time the user closes the window from the desktop (its close button); the window
    // is closed by then and may be shown again or the host dropped from inside.
    std::function<void()> onClose;

    // Draws now if anything changed since the last frame; answers whether it drew. The display's frames
    // call it; tests and hosts may too.
    bool displayIfNeeded();
    // Frames drawn since show, and the parts of the window (points) the last one drew and sent.
    std::size_t frameCount() const;
    const std::vector<CGRect>& lastDamage() const;
    // The window's X11 id (0 when not shown or not on X11), for tests that send real input to it.
    unsigned long nativeWindowId() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvt
