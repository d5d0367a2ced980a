#pragma once

#include "Platform/Foundation/NotificationCenter.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

enum class AVMediaType { Video, Audio };

// The platform's values.
enum class AVAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

// Posted on the default centre when a device's status changes; user info {"mediaType": "vide"|"soun",
// "status": n}.
inline constexpr std::string_view QVTCaptureAuthorizationStatusDidChangeNotification =
    "QVTCaptureAuthorizationStatusDidChangeNotification";
inline constexpr unsigned AVAudioSessionRouteChangeReasonOldDeviceUnavailable = 2;

// The user's answer to an access request, as a test or the host scripts it.
enum class CaptureAccessAnswer {
    Grant,
    Deny,
    Wait,  // the request stays open until answerPendingRequests
};

// Capture permissions of the camera and the microphone. On Linux no system asks the user, so the host or
// a test states them. Process-wide like the system it stands for; main thread only.
class AVCaptureDevice {
public:
    static AVAuthorizationStatus authorizationStatusForMediaType(AVMediaType type);
    // Asks for access. A status already decided answers it (granted only when authorised); an undecided
    // one takes the scripted answer, sets the status (authorised or denied) and posts the change. The
    // handler runs on the main queue, never inside this call.
    static void requestAccessForMediaType(AVMediaType type, std::function<void(bool granted)> handler);

    // ---- Driven by tests and the host ----
    // Sets a status as the user would in the system settings (posts the change when it differs).
    static void setAuthorizationStatus(AVMediaType type, AVAuthorizationStatus status);
    // The answer the next undecided requests of `type` get (Grant by default).
    static void setAccessAnswer(AVMediaType type, CaptureAccessAnswer answer);
    static std::size_t pendingRequestCount(AVMediaType type);
    // Answers the waiting requests of `type`.
    static void answerPendingRequests(AVMediaType type, bool granted);
    // Every status back to not determined, answers to Grant, waiting requests dropped.
    static void reset();
};

// Posts AVAudioSessionRouteChangeNotification with the reason under AVAudioSessionRouteChangeReasonKey
// (a test unplugging headphones).
void postAudioRouteChange(unsigned reason);

}  // namespace qvt
