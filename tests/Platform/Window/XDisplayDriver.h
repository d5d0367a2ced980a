#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct _XDisplay;  // Xlib's Display

namespace qvt::testing {

// The X display as a user and a window manager reach it, over a connection of the test's own: real
// pointer and key events through the XTest extension, pixels read back from a window, the close request
// a window manager sends. Keeps Xlib's macros out of the tests.
class XDisplayDriver {
public:
    // Points this process at an X server of its own (Xvfb on a free display, gone when the process's
    // last connection closes), so real pointer events cannot land in another program's window on a
    // shared test display; before anything connects. Keeps the inherited display when no Xvfb starts,
    // telling why in `note`.
    static void usePrivateServer(std::string* note = nullptr);

    XDisplayDriver();
    ~XDisplayDriver();
    XDisplayDriver(const XDisplayDriver&) = delete;
    XDisplayDriver& operator=(const XDisplayDriver&) = delete;

    // Empty when the display and its test extension are there; else what is missing.
    const std::string& problem() const { return problem_; }

    bool isViewable(unsigned long window);
    // The viewable window whose title is `title` (0 when none is), as a person finds it on the desktop.
    unsigned long windowNamed(std::string_view title);
    // The window's size in pixels (0 x 0 when unknown).
    std::pair<int, int> size(unsigned long window);
    // 0xRRGGBB of a pixel of the window; none when it cannot be read (not viewable, outside).
    std::optional<std::uint32_t> pixel(unsigned long window, int x, int y);

    // The pointer onto (x, y) of the window, then the left button.
    void movePointer(unsigned long window, int x, int y);
    void pressButton();
    void releaseButton();
    void click(unsigned long window, int x, int y);
    // Keyboard focus as a window manager gives it on a click.
    void focus(unsigned long window);
    // Each character's key, pressed and released (letters, digits, punctuation of a US keyboard).
    void typeKeys(std::string_view text);
    // A key by its X name ("BackSpace", "Return"), with Control held when asked.
    void pressKey(const char* keysymName, bool withControl = false);
    // WM_DELETE_WINDOW, as a window manager sends it for the close button.
    void requestClose(unsigned long window);

private:
    void keyEvent(unsigned long keysym, bool down);
    void flush();

    ::_XDisplay* display_ = nullptr;
    std::string problem_;
};

}  // namespace qvt::testing
