#pragma once

// The video pane's decisions as plain functions of what arrived: what a device state of the
// student's own stream does, what a teacher's stream kinds do to the screen share, and when the
// poor-network toast may show again. The pane carries the effects out.

#include "Platform/Runtime/Clock.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qvt {

// What one own device state (with the reason the recording view model gave) leads to. The state is
// always stored in the own seat.
struct QVTOwnDeviceEffects {
    // The settings sidebar's "microphone closed by the teacher" mark; none: left alone.
    std::optional<bool> microphoneClosedByTeacher;
    // Language key of the toast; none: no toast.
    std::optional<std::string> toastKey;
    // Turn the device on or off and tell the room screen; none: neither.
    std::optional<bool> deviceOn;

    friend bool operator==(const QVTOwnDeviceEffects&, const QVTOwnDeviceEffects&) = default;
};

// Reasons: 0 replayed after publishing, 1 the teacher's command for this student, 2 found on this
// device, 3 the teacher's command for the whole class.
QVTOwnDeviceEffects QVTOwnAudioStatusEffects(std::uint64_t status, std::uint64_t reason);
// The camera: only the command for this student toasts; no whole-class toast, no sidebar mark.
QVTOwnDeviceEffects QVTOwnVideoStatusEffects(std::uint64_t status, std::uint64_t reason);

// What the teacher's stream kinds being added do.
struct QVTTeacherStreamAddEffects {
    bool playScreen = false;        // play the screen stream into the share container, toast, hide the web page
    bool playCamera = false;        // play the camera into the teacher's seat
    bool closeScreenShare = false;  // empty the share container and take it off screen
    bool isScreenSharing = false;   // the teacher seat's new isScreenSharing

    friend bool operator==(const QVTTeacherStreamAddEffects&, const QVTTeacherStreamAddEffects&) = default;
};

// `added`: the kind bits just added; `current`: the stream user's kind bits now; `wasScreenSharing`:
// the teacher seat's isScreenSharing before.
QVTTeacherStreamAddEffects QVTTeacherStreamAdded(std::uint64_t added, std::uint64_t current, bool wasScreenSharing);

// What kinds being removed do. The own user's removals do nothing.
struct QVTStreamRemoveEffects {
    bool stopCamera = false;
    // Stop the screen stream, take the container off screen, clear isScreenSharing, show the web page.
    bool stopScreenShare = false;

    friend bool operator==(const QVTStreamRemoveEffects&, const QVTStreamRemoveEffects&) = default;
};
QVTStreamRemoveEffects QVTStreamRemoved(std::uint64_t removed, bool isTeacher, bool isSelf);

// At most one poor-network toast a minute; the first bad report always toasts.
class QVTLostRateToastGate {
public:
    static constexpr TimeInterval kQuietSeconds = 60;
    static constexpr std::uint64_t kBadQuality = 4;

    static bool isBadQuality(std::uint64_t netQuality) { return netQuality >= kBadQuality; }

    // `now`: seconds since 1970. True (and remembered) when more than 60 s passed since the last toast.
    bool shouldToast(TimeInterval now) {
        if (now - lastToastTime_ <= kQuietSeconds) return false;
        lastToastTime_ = now;
        return true;
    }
    TimeInterval lastToastTime() const { return lastToastTime_; }

private:
    TimeInterval lastToastTime_ = 0;
};

}  // namespace qvt
