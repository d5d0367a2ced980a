#pragma once

// Everything a room screen and its panes use from outside, handed to every screen in its
// constructor through the classroom context. The host-facing factory's defaults() and the screen
// tests' fixture fill every field (the pen kit may be none: no pen input), so a screen uses what it
// is given and keeps no fallback; the process-wide instances are named in QVTUIServices.cpp alone.

#include "LiveCore/QVTLiveServices.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/Runtime/Executor.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qvt {

class NotificationCenter;
class QVTAlertQueue;
class QVTAudioPlayerManager;
class QVTDataReporter;
class QVTLiveRoomManager;
class QVTLiveUISkinManager;
class QVTLiveUIUtil;
class QVTMultipartUploader;
class QVTNetworkMonitor;
class QVTNetworkService;
class RobotPenManager;
class UIApplication;
class UIScreen;
class UserDefaults;
class XOLLogs;

// The camera's and the microphone's permission: what it stands at, and asking for it (the answer
// comes on the main queue).
struct QVTCapturePermission {
    std::function<AVAuthorizationStatus(AVMediaType)> status;
    std::function<void(AVMediaType, std::function<void(bool granted)>)> request;

    // The platform's capture devices.
    static QVTCapturePermission platform();
};

struct QVTUIServices {
    // The room core's services: the room, the view models and the channels are made with these.
    QVTLiveServices core;
    // "MessageServiceNotification" and the other screen-wide notifications.
    std::shared_ptr<NotificationCenter> notificationCenter;
    // The host's language and the eye-protection switch.
    std::shared_ptr<UserDefaults> userDefaults;
    // Idiom (phone or pad layout values), model, system, screen size, scale and safe area.
    DeviceFacts device;
    std::shared_ptr<QVTLiveUISkinManager> skinManager;
    // The language table behind text(key), the in-class flag with its joinDate, teacherId, service
    // addresses.
    std::shared_ptr<QVTLiveRoomManager> roomManager;
    std::shared_ptr<QVTAlertQueue> alertQueue;
    // Toasts, the mask, sounds, versions, trace ids.
    std::shared_ptr<QVTLiveUIUtil> util;
    std::shared_ptr<QVTAudioPlayerManager> audioPlayer;
    std::shared_ptr<QVTNetworkMonitor> networkMonitor;
    // The UI's own requests (exercise detail, downloads, beacons).
    std::shared_ptr<QVTNetworkService> networkService;
    // Pictures to the service's file store (chat pictures, exercise photos).
    std::shared_ptr<QVTMultipartUploader> uploader;
    // Whether the room opens the quiz page and the interaction pages (web pages of the deployment,
    // the red-packet page loading at every join). Off by default; the host's defaults turn it on.
    bool quizAndInteractionPages = false;
    // The smart-pen kit; none: no pen input.
    std::shared_ptr<RobotPenManager> penKit;
    // The screens' key events ("critical.gif" beacons).
    std::shared_ptr<QVTDataReporter> reporter;
    // Every delay, timer and reading of time of the screens.
    ClockPtr clock;
    ExecutorPtr mainExecutor;
    // The app: its key window, the status bar's orientation, the idle timer, opening the settings.
    std::shared_ptr<UIApplication> application;
    // The main screen's bounds (the keyboard rises from its bottom).
    std::shared_ptr<UIScreen> screen;
    QVTCapturePermission capturePermission;
    // The app's documents folder (the barrage settings).
    std::filesystem::path documentsFolder;

    // The text of `key` in the room's language (the key itself without a room manager).
    std::string text(std::string_view key) const;
    // Runs `task` on the main executor after `delay` seconds on the clock.
    DelayedCall after(TimeInterval delay, Task task) const {
        return dispatchAfterOn(clock, delay, std::move(task), mainExecutor);
    }
    // A timer on the clock, firing on the main executor.
    std::shared_ptr<Timer> timer(TimeInterval interval, bool repeats, std::function<void(Timer&)> block) const {
        return Timer::scheduledOn(clock, interval, repeats, std::move(block), mainExecutor);
    }
    // The room UI's log lines (QVT_LOG_INFO(services.log(), ...)): the core's UI log, whose file the
    // log upload packs.
    XOLLogs& log() const { return *core.uiLogs; }
    // The system's notices (keyboard, orientation, the app's state), posted where the platform posts
    // them: the core's centre. Screen-wide notices of the library go on `notificationCenter`.
    NotificationCenter& systemNotices() const { return *core.notificationCenter; }

    bool isPad() const { return device.idiom == DeviceIdiom::Pad; }
    // The phone value or the pad value of a layout number.
    template <class T>
    T byIdiom(T phone, T pad) const {
        return isPad() ? pad : phone;
    }

    // What the host-facing factory passes in: the core's defaults, the default notification centre
    // and standard user defaults, the current device facts, the default skin and room managers and
    // audio player (they outlive a class: the one-class-at-a-time flag and the kept skin slots), and a
    // new alert queue, toolbox, network monitor, network service, uploader and reporter for the classroom;
    // the pen kit's shared manager, the process's application, main screen, capture permission and
    // documents folder.
    // Main thread.
    static QVTUIServices defaults();
};

}  // namespace qvt
