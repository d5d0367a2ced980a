#pragma once

#include "Platform/Reactive/Disposable.h"
#include "Platform/Reactive/Signal.h"

#include <boost/json/object.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

// One posted notification. `object` is the sender (may be empty); the user info is a JSON object
// (rectangles in it are {"x", "y", "width", "height"}, durations are seconds).
struct Notification {
    std::string name;
    std::shared_ptr<void> object;
    boost::json::object userInfo;
};

// Process-wide broadcast of named notifications. Observers run synchronously on the posting thread,
// in registration order; one added during a post does not get that post, one removed during a post
// gets nothing after its removal. Safe to use from any thread (an observer removed on one thread
// while another thread is delivering to it may still be running its block).
class NotificationCenter {
public:
    using Block = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // Observes `name` (every name when none) from `sender` (any sender when empty) until the answer
    // is disposed. A sender that has gone matches no later post.
    Disposable addObserverForName(std::optional<std::string> name, const std::shared_ptr<void>& sender, Block block);

    // Observes for `owner`: the block runs with the owner while it lives, and the observation ends
    // by itself once the owner has gone (or with removeObserver(owner)).
    template <class O, class F>
    Disposable addObserver(const std::shared_ptr<O>& owner, std::optional<std::string> name, F f,
                           const std::shared_ptr<void>& sender = nullptr) {
        std::weak_ptr<O> weak = owner;
        return add(std::move(name), sender, std::weak_ptr<const void>(owner), owner.get(),
                   [weak, f = std::move(f)](const Notification& n) {
                       if (auto o = weak.lock()) std::invoke(f, *o, n);
                   });
    }
    // Ends every observation made for `owner`, or only those of `name`.
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, std::string_view name);

    void postNotificationName(std::string_view name, std::shared_ptr<void> object = nullptr,
                              boost::json::object userInfo = {});
    void postNotification(const Notification& notification);

    // The notifications of `name` (from `sender`, when given) as a hot signal; it runs on the posting
    // thread, so keep to main-thread posts or add deliverOn().
    Signal<Notification> signalForName(std::string name, const std::shared_ptr<void>& sender = nullptr);

    // Observations in place (those of owners that are gone included until the next post drops them).
    std::size_t observerCount() const;

private:
    struct State;
    Disposable add(std::optional<std::string> name, const std::shared_ptr<void>& sender,
                   std::weak_ptr<const void> owner, const void* ownerId, Block block) {
        return addTo(state_, std::move(name), sender, std::move(owner), ownerId, std::move(block));
    }
    static Disposable addTo(const std::shared_ptr<State>& state, std::optional<std::string> name,
                            const std::shared_ptr<void>& sender, std::weak_ptr<const void> owner,
                            const void* ownerId, Block block);

    std::shared_ptr<State> state_;
};

// Names of the platform's notifications that the system observes, and their user-info keys. The
// platform layer (or the host) posts them on the default centre.
inline constexpr std::string_view UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr std::string_view UIApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr std::string_view UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr std::string_view UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr std::string_view UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr std::string_view UIApplicationDidReceiveMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr std::string_view UIApplicationDidChangeStatusBarFrameNotification = "UIApplicationDidChangeStatusBarFrameNotification";
inline constexpr std::string_view UIApplicationWillChangeStatusBarOrientationNotification = "UIApplicationWillChangeStatusBarOrientationNotification";
inline constexpr std::string_view UIDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";
inline constexpr std::string_view UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr std::string_view UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr std::string_view UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr std::string_view UIKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr std::string_view UIWindowDidBecomeVisibleNotification = "UIWindowDidBecomeVisibleNotification";
inline constexpr std::string_view UIWindowDidBecomeHiddenNotification = "UIWindowDidBecomeHiddenNotification";
inline constexpr std::string_view UITextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
inline constexpr std::string_view AVPlayerItemDidPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";
inline constexpr std::string_view AVPlayerItemFailedToPlayToEndTimeNotification = "AVPlayerItemFailedToPlayToEndTimeNotification";
inline constexpr std::string_view AVPlayerItemFailedToPlayToEndTimeErrorKey = "AVPlayerItemFailedToPlayToEndTimeErrorKey";
inline constexpr std::string_view AVPlayerItemPlaybackStalledNotification = "AVPlayerItemPlaybackStalledNotification";
inline constexpr std::string_view AVPlayerItemNewErrorLogEntryNotification = "AVPlayerItemNewErrorLogEntryNotification";
inline constexpr std::string_view AVPlayerItemNewAccessLogEntryNotification = "AVPlayerItemNewAccessLogEntryNotification";
inline constexpr std::string_view AVPlayerItemMediaSelectionDidChangeNotification = "AVPlayerItemMediaSelectionDidChangeNotification";
inline constexpr std::string_view AVAudioSessionRouteChangeNotification = "AVAudioSessionRouteChangeNotification";
inline constexpr std::string_view AVAudioSessionRouteChangeReasonKey = "AVAudioSessionRouteChangeReasonKey";
inline constexpr std::string_view AVAudioSessionInterruptionNotification = "AVAudioSessionInterruptionNotification";
inline constexpr std::string_view AVAudioSessionInterruptionTypeKey = "AVAudioSessionInterruptionTypeKey";

}  // namespace qvt
