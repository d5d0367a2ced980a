#pragma once

#include "Platform/UIKit/UIInterfaceOrientation.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class UIViewController;

// The display: its size in points, its pixel scale and the safe-area insets of the device. Tests and the
// host set them (from the device facts) before building windows.
class UIScreen {
public:
    static std::shared_ptr<UIScreen> mainScreen();

    // Each reading is what was set on this screen, else the device facts of the moment.
    CGRect bounds() const;
    void setBounds(const CGRect& bounds) { QVT_ASSERT_MAIN_QUEUE(); bounds_ = bounds; }
    // Back to the device facts.
    void resetBounds() { QVT_ASSERT_MAIN_QUEUE(); bounds_.reset(); }
    CGFloat scale() const;
    void setScale(CGFloat scale) { QVT_ASSERT_MAIN_QUEUE(); scale_ = scale > 0 ? scale : 1; }
    // The insets a full-screen window takes as its safe area.
    UIEdgeInsets safeAreaInsets() const;
    void setSafeAreaInsets(UIEdgeInsets insets) { QVT_ASSERT_MAIN_QUEUE(); safeAreaInsets_ = insets; }

private:
    std::optional<CGRect> bounds_;
    std::optional<CGFloat> scale_;
    std::optional<UIEdgeInsets> safeAreaInsets_;
};


// The root of a view tree on screen: safe-area insets, a root view controller, the key-window role and
// the entry point of touches (synthetic touches injected by tests and the host).
class UIWindow : public UIView {
public:
    explicit UIWindow(const CGRect& frame = CGRectZero);
    // A window the size of `screen` with its safe-area insets.
    static std::shared_ptr<UIWindow> windowWithScreen(const std::shared_ptr<UIScreen>& screen = UIScreen::mainScreen());
    ~UIWindow() override;

    const std::shared_ptr<UIScreen>& screen() const { return screen_; }
    void setScreen(std::shared_ptr<UIScreen> screen) { QVT_ASSERT_MAIN_QUEUE(); screen_ = std::move(screen); }

    // The window's own insets; every view inside gets the part of them that it covers.
    void setSafeAreaInsets(UIEdgeInsets insets);

    // Puts the controller's view into the window, filling it (frame-placed, flexible size).
    void setRootViewController(const std::shared_ptr<UIViewController>& controller);
    const std::shared_ptr<UIViewController>& rootViewController() const { return rootViewController_; }

    void makeKeyWindow();
    void makeKeyAndVisible();
    bool isKeyWindow() const;

    UIResponder* nextResponder() const override { return nullptr; }

    // ---- Synthetic touches: each call is one input event ----
    // A finger comes down at `point` (window coordinates): hit testing picks its view.
    std::shared_ptr<UITouch> touchDown(CGPoint point);
    // Several fingers come down together.
    std::vector<std::shared_ptr<UITouch>> touchesDown(const std::vector<CGPoint>& points);
    void touchMove(const std::shared_ptr<UITouch>& touch, CGPoint point);
    // Several fingers move together (pairs of touch and new point).
    void touchesMove(const std::vector<std::pair<std::shared_ptr<UITouch>, CGPoint>>& moves);
    void touchUp(const std::shared_ptr<UITouch>& touch);
    void touchesUp(const std::vector<std::shared_ptr<UITouch>>& touches);
    void touchCancel(const std::shared_ptr<UITouch>& touch);
    // Down, optional moves along `path`, up: a tap when `path` is empty.
    void tap(CGPoint point);
    void drag(CGPoint from, const std::vector<CGPoint>& path);
    // A mouse wheel at `point` (window coordinates) moved by (dx, dy) points: the view under it, or the
    // nearest of its superviews that can, scrolls. Answers whether something scrolled.
    bool scrollWheel(CGPoint point, CGFloat dx, CGFloat dy);
    // Fingers down now.
    const UITouchSet& activeTouches() const { return active_; }

    // Sends an event to recognisers and views; the touch calls above build the events.
    void sendEvent(UIEvent& event, const UITouchSet& changed);

private:
    friend class UIGestureRecognizer;
    friend class UIView;
    void deliver(UIEvent& event, const UITouchSet& changed, UITouchPhase phase);
    void deliverToViews(UIEvent& event, const UITouchSet& touches, UITouchPhase phase);
    void finishTouches(const UITouchSet& touches);
    void cancelTouchesInViews(const UITouchSet& touches, UIEvent* event);
    // Hands the views the touch phases that recognisers held back and no longer hold (a recogniser
    // that took the touches leaves nothing to hand on).
    void releaseHeldTouches();
    // A recogniser that took its gesture takes the touches it held back too (a multi-tap's earlier taps).
    void dropHeldTouchesOf(const UIGestureRecognizer* recognizer);
    TimeInterval now() const;

    std::shared_ptr<UIScreen> screen_;
    std::shared_ptr<UIViewController> rootViewController_;
    UITouchSet active_;
    // Touches whose beginning or end the views have not been told yet.
    UITouchSet held_;
    bool delivering_ = false;
    // Last tap, to count quick taps at one place.
    TimeInterval lastTapTime_ = -1;
    CGPoint lastTapPoint_;
    unsigned lastTapCount_ = 0;
};

using UIWindowPtr = std::shared_ptr<UIWindow>;

// The app: its windows, the key window and the interface orientation.
class UIApplication {
public:
    static UIApplication& sharedApplication();
    std::shared_ptr<UIWindow> keyWindow() const { return keyWindow_.lock(); }
    std::vector<std::shared_ptr<UIWindow>> windows() const;
    UIInterfaceOrientation statusBarOrientation() const { return orientation_; }
    void setStatusBarOrientation(UIInterfaceOrientation o) { QVT_ASSERT_MAIN_QUEUE(); orientation_ = o; }
    // How the device itself is held (0 unknown, 1 portrait, 2 upside down, 3 and 4 landscape, 5 face up,
    // 6 face down): the last turn, whether or not the interface followed it.
    int deviceOrientation() const { return deviceOrientation_; }

    // The device turns (a test or the host drives it). The key window's top screen decides: when it may
    // rotate and supports the orientation, the interface turns: will-change-orientation is posted, the
    // main screen's bounds swap between portrait and landscape, every window takes the new size (its root
    // controller hears viewWillTransitionToSize) and did-change-status-bar-frame is posted. The device
    // orientation notice is posted either way. Answers whether the interface turned.
    bool rotateToOrientation(UIInterfaceOrientation orientation);
    // The screen on top: the key window's root controller, then what it presents.
    UIViewController* topViewController() const;
    // The status bar and home indicator as the top screen wants them (read again on
    // setNeedsStatusBarAppearanceUpdate and setNeedsUpdateOfHomeIndicatorAutoHidden).
    bool isStatusBarHidden() const { return statusBarHidden_; }
    int statusBarStyle() const { return statusBarStyle_; }
    bool isHomeIndicatorAutoHidden() const { return homeIndicatorHidden_; }
    void updateSystemBars();
    // Whether the device stays awake (no dimming or locking while the app is in front).
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled) { QVT_ASSERT_MAIN_QUEUE(); idleTimerDisabled_ = disabled; }

    // What the system would tell the app, driven by the host or a test. The keyboard notices carry
    // the keyboard's end frame (at the bottom of the main screen) and the animation duration.
    void showKeyboard(CGFloat height, double duration = 0.25);
    void hideKeyboard(double duration = 0.25);
    bool isKeyboardVisible() const { return keyboardVisible_; }
    // Resign-active then enter-background; will-enter-foreground then become-active.
    void enterBackground();
    void enterForeground();
    bool isInBackground() const { return background_; }

    // Hands a URL to the system (another app, the settings); the completion hears on the main queue
    // whether it opened. What opening means is the host's (or a test's) URL opener; with none, nothing
    // opens.
    using URLOpener = std::function<bool(const std::string& url)>;
    void openURL(const std::string& url, std::function<void(bool opened)> completion = nullptr);
    void setURLOpener(URLOpener opener) { QVT_ASSERT_MAIN_QUEUE(); urlOpener_ = std::move(opener); }

private:
    friend class UIWindow;
    std::weak_ptr<UIWindow> keyWindow_;
    std::vector<std::weak_ptr<UIWindow>> windows_;
    UIInterfaceOrientation orientation_ = UIInterfaceOrientation::LandscapeRight;
    int deviceOrientation_ = static_cast<int>(UIInterfaceOrientation::LandscapeRight);
    bool statusBarHidden_ = false;
    int statusBarStyle_ = 0;
    bool homeIndicatorHidden_ = false;
    bool idleTimerDisabled_ = false;
    bool keyboardVisible_ = false;
    bool background_ = false;
    URLOpener urlOpener_;
};

// The address of the app's own page in the system settings (followed by the app's bundle identifier).
inline constexpr const char* UIApplicationOpenSettingsURLString = "app-settings:";

}  // namespace qvt
