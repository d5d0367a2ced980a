#pragma once

// What a host program calls: the process settings, the main loop the library runs on, the factory
// and the room screen it returns, the host's delegate, and the window the screen is shown in.
// Everything here is main-thread only unless it says otherwise.

#include "QVTExport.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

struct QVTClassInfo;
struct QVTUserInfo;
struct QVTClassConfigModel;
class UIViewController;

// Process-wide settings a host makes once, before its first class.
struct QVT_EXPORT QVTLiveUIHostSettings {
    // The folder of the library's logs, caches and stores; empty: the user's data folder. It is
    // created private to the user when missing.
    std::string appRoot;
    // One origin ("http://host:port") for every service of a private deployment; empty: the built-in
    // service addresses. It may carry no query, fragment or user information.
    std::string serviceOrigin;
    // Plain http to a service on the loopback interface (a local deployment); anything else stays https.
    bool allowPlainHttpOnLoopback = false;
    // The device the screens lay out for: a pad (the default) or a phone, with its screen in points
    // as the screens are shown (landscape); 0 keeps the idiom's usual size (1024 x 768, 812 x 375).
    enum class Idiom { Pad, Phone };
    Idiom idiom = Idiom::Pad;
    double screenWidth = 0, screenHeight = 0;
    // The screen's safe-area insets in points (a notched phone's sides and home indicator); the
    // room's window keeps its chrome inside them. None by default.
    struct Insets {
        double top = 0, left = 0, bottom = 0, right = 0;
    };
    Insets safeAreaInsets;
    // The media service the rooms' audio and video go through ("host:port"); empty: the environment's
    // QVT_MEDIA_SERVICE, else none (a class then plays no audio or video).
    std::string mediaService;
    // Runs once on the main thread when the display the library's windows and pages use goes away (its X
    // server ended). The library keeps running without it; a host would leave its rooms and end.
    std::function<void()> displayLost;
};
// Applies the settings; false (and `why`) when the app folder cannot be made, the origin is not one or the
// media service is not host:port.
QVT_EXPORT bool QVTLiveUIConfigure(const QVTLiveUIHostSettings& settings, std::string* why = nullptr);

// There is no camera or photo library here: what the user picks whenever a screen opens either is the
// picture in the file at `path` (PNG or JPEG), chosen by the host; an empty path cancels every pick.
// False (and `why`) when the file is not a picture; the earlier choice then stays.
QVT_EXPORT bool QVTLiveUISetPickedPicture(const std::string& path, std::string* why = nullptr);

// The main queue every screen, view model and room of the library runs on. A host either runs it
// (run, runFor) or pumps it from its own loop (poll). The thread that first uses the library is the
// main thread.
class QVT_EXPORT QVTLiveUIMainLoop {
public:
    // Runs until stop().
    static void run();
    static void stop();
    // Runs until `done` answers true or `seconds` of real time pass; answers `done()` (false without one).
    static bool runFor(double seconds, const std::function<bool()>& done = nullptr);
    // Runs what is ready; answers how many tasks ran.
    static std::size_t poll();
    // Any thread: runs `task` on the main queue.
    static void post(std::function<void()> task);
    // Runs `task` on the main queue after `seconds` of the library's clock.
    static void after(double seconds, std::function<void()> task);
};

// A join failure as the host receives it.
struct QVT_EXPORT QVTLiveUIError {
    std::string domain;
    std::int64_t code = 0;
    std::string localizedDescription;
    // The description followed by each underlying cause's, outermost first.
    std::string descriptionWithCauses;
};

// Host leave reasons: 0 other, 1 user left, 2 and 6 the room's own forced exits, 3 class ended,
// 4 logged in on another device, 5 programming-class capacity reached.
//
// What the host hears from its room screen, always on the main thread. Every operation is optional.
class QVT_EXPORT QVTLiveUIRoomDelegate {
public:
    virtual ~QVTLiveUIRoomDelegate();
    // Once per join attempt: none when the room joined, else why not.
    virtual void roomDidJoin(const std::optional<QVTLiveUIError>& error);
    // Once when the class is left; the second right after the first. Then the host dismisses the screen.
    virtual void roomWillLeaveForReason(std::uint64_t reason, bool isEvaluate);
    virtual void roomWillLeaveForReason(std::uint64_t reason);
};

// The room screen of one class, as the host holds it.
class QVT_EXPORT QVTLiveUIRoom {
public:
    // The way into a class: a room screen for the class's room type, or none when refused (not on
    // the main thread, a class already open, a room type outside 1-6 or no class). A missing user
    // is not refused: the join reports it. Nothing reaches the network before the screen is presented.
    static std::shared_ptr<QVTLiveUIRoom> createWithClassInfo(std::shared_ptr<QVTClassInfo> classInfo,
                                                              std::shared_ptr<QVTUserInfo> userInfo,
                                                              std::shared_ptr<QVTClassConfigModel> classConfig);
    // The framework's version ("major.minor.patch").
    static std::string getSDKVersion();

    ~QVTLiveUIRoom();
    QVTLiveUIRoom(const QVTLiveUIRoom&) = delete;
    QVTLiveUIRoom& operator=(const QVTLiveUIRoom&) = delete;

    // Held weakly, as a screen holds its delegate.
    void setDelegate(std::weak_ptr<QVTLiveUIRoomDelegate> delegate);
    // The screen itself, for a host with windows of its own.
    std::shared_ptr<UIViewController> viewController() const;
    // The screen's room status (0 idle, 1 joining, 2 joined, 3 leaving, 4 refreshing, 5 class
    // ended, 6 logged in elsewhere, 7 programming class full).
    std::uint64_t roomStatus() const;

    // What happens in the room, one line each ("class: start", "roll call: up 30 s", "award: ...").
    // Lines start once the room has joined.
    void setEventHandler(std::function<void(const std::string& line)> handler);

    // Presents the screen filling an off-screen window of `width` x `height` points drawn at `scale`.
    // The screen's view loads now and the class starts. False when already presented or the size is empty.
    bool presentInWindow(double width, double height, double scale = 1);
    bool isPresented() const;
    // Shows the presented window on the display, in a desktop window of its size: the mouse's left
    // button is a finger (on web pages too), the wheel scrolls, keys type into the focused input (a web
    // page's input once clicked). False (and `why`) when the screen is not
    // presented or there is no display. `onClose` runs when the user closes it from the desktop.
    bool showOnDisplay(std::string* why = nullptr, std::function<void()> onClose = nullptr);
    // Writes the window as drawn into a PNG file; false (and `why`) when there is no window or the
    // file cannot be written.
    bool writeWindowPNG(const std::string& path, std::string* why = nullptr) const;
    // Taps the front-most visible label or button showing `text` (or text input showing it as its
    // placeholder), as a finger on the window would; false when the window shows no such text.
    bool tapText(const std::string& text);
    // Taps the front-most visible button or picture showing the library's picture `name` (the chat
    // button's "classroom_chat_normal"); false when the window shows none.
    bool tapPicture(const std::string& name);
    // A finger tapping the window at (x, y) (points, from its top-left corner), web pages included; false
    // when the screen is not presented or the point is outside the window.
    bool tapAt(double x, double y);
    // A finger coming down at (fromX, fromY), moving to (toX, toY) in `steps` even moves, and lifting.
    bool drag(double fromX, double fromY, double toX, double toY, int steps = 8);
    // Where a web page in the window shows its first visible element matching the CSS `selector`, in
    // window points (x, y, width, height), front-most page first; none when no shown page has one. An
    // element counts once the page's picture shows it, so a tap at its centre lands on it. Answers
    // later, on the main thread. For hosts and tests that then tap there as a finger would.
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
    };
    void findInPages(const std::string& selector, std::function<void(std::optional<Rect>)> completion);
    // Types `text` into the input that has the focus, as the keyboard does (a line break is the return
    // key); false when no input has the focus.
    bool typeText(const std::string& text);
    // Leaves the class at once, as the back button does once the student confirmed; the leave
    // callbacks follow. A class still fetching its resources stops and is not joined afterwards.
    void leave();
    // The host's dismissal: takes the screen out of its window. Dropping the room then ends its class.
    void dismiss();

    struct Impl;

private:
    explicit QVTLiveUIRoom(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

// What the host hears from a record player, on the main thread. Both operations are optional.
class QVT_EXPORT QVTLiveUIRecordPlayerDelegate {
public:
    virtual ~QVTLiveUIRecordPlayerDelegate();
    // The recording was watched to its end.
    virtual void recordPlayCompleteWithRoomId(const std::string& roomId, bool complete);
    // After every 60 s of playing and when the student leaves: `progress` is the percent of the
    // recording at the current second (0 to 100), `lookCount` 1 on the first report of an opening and
    // 0 after, `duration` the seconds watched since the previous report.
    virtual void saveProgressWithRoomId(const std::string& roomId, double progress, std::int64_t lookCount,
                                        std::int64_t duration);
};

// The screen that replays a recorded class from its video address, outside any classroom.
class QVT_EXPORT QVTLiveUIRecordPlayer {
public:
    // None while a class or another record player is open, or off the main thread.
    static std::shared_ptr<QVTLiveUIRecordPlayer> createRecordPlayerWithUrlString(
        const std::string& urlString, const std::string& roomId, const std::string& roomName, const std::string& userid,
        std::int64_t recordProgress, std::weak_ptr<QVTLiveUIRecordPlayerDelegate> delegate);

    ~QVTLiveUIRecordPlayer();
    QVTLiveUIRecordPlayer(const QVTLiveUIRecordPlayer&) = delete;
    QVTLiveUIRecordPlayer& operator=(const QVTLiveUIRecordPlayer&) = delete;

    std::shared_ptr<UIViewController> viewController() const;
    // As for the room screen: an off-screen window of the size, its PNG, a tap on a shown text.
    bool presentInWindow(double width, double height, double scale = 1);
    bool writeWindowPNG(const std::string& path, std::string* why = nullptr) const;
    bool tapText(const std::string& text);
    // A tap at a point of the window (false outside it), as a finger would.
    bool tapAt(double x, double y);
    // The back button: progress is kept and reported, the player stops and the screen closes.
    void back();
    // The host's dismissal: takes the screen out of its window.
    void dismiss();

    struct Impl;

private:
    explicit QVTLiveUIRecordPlayer(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvt
