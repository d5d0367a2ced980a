#pragma once

// Everything a room screen and its panes use from outside, handed to every screen in its
// constructor through the classroom context. No screen reaches for a process-wide instance.

#include "LiveCore/QVTLiveServices.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Executor.h"

#include <memory>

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
class UserDefaults;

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
    // Texts (getLanguageForKey), the in-class flag with its joinDate, teacherId, service addresses.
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
    ClockPtr clock;
    ExecutorPtr mainExecutor;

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
    // the pen kit's shared manager.
    // Main thread.
    static QVTUIServices defaults();
};

}  // namespace qvt
