/*
 * Maps status, reason and stream-kind numbers to small effect structs. The results depend on the
 * arguments alone, and an effect left at its default means that nothing is to be done.
 * QVTVideoViewController calls these functions from its stream callbacks.
 */
#include "LiveUI/Shell/Video/QVTVideoPaneRules.h"

#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"

namespace qvt {

QVTOwnDeviceEffects QVTOwnAudioStatusEffects(std::uint64_t status, std::uint64_t reason) {
    QVTOwnDeviceEffects effects;
    // A state other than On or Off leaves all effects empty, so a missing permission neither
    // toasts nor switches a device.
    if (status != QVTLiveStreamDeviceStatusOn && status != QVTLiveStreamDeviceStatusOff) return effects;
    const bool on = status == QVTLiveStreamDeviceStatusOn;
    if (reason == QVTRecordingStatusReasonMuteAll) {
        effects.microphoneClosedByTeacher = !on;
        effects.toastKey = on ? "老师已取消全体禁麦" : "老师已开启全体禁麦";
    } else if (reason == QVTRecordingStatusReasonCommand) {
        effects.microphoneClosedByTeacher = !on;
        effects.toastKey = on ? "liveui_one2one_record_teacher_opened" : "liveui_one2one_record_teacher_closed";
    }
    // Set for every reason, even one without a toast: On with the Device reason yields deviceOn =
    // true and nothing else.
    effects.deviceOn = on;
    return effects;
}

QVTOwnDeviceEffects QVTOwnVideoStatusEffects(std::uint64_t status, std::uint64_t reason) {
    QVTOwnDeviceEffects effects;
    if (status != QVTLiveStreamDeviceStatusOn && status != QVTLiveStreamDeviceStatusOff) return effects;
    const bool on = status == QVTLiveStreamDeviceStatusOn;
    if (reason == QVTRecordingStatusReasonCommand)
        effects.toastKey = on ? "liveui_one2one_camera_teacher_opened" : "liveui_one2one_camera_teacher_closed";
    effects.deviceOn = on;
    return effects;
}

// Example of a share ending: added and current both hold just the camera bit and wasScreenSharing
// is true, which gives playCamera, closeScreenShare and isScreenSharing = false.
QVTTeacherStreamAddEffects QVTTeacherStreamAdded(std::uint64_t added, std::uint64_t current, bool wasScreenSharing) {
    QVTTeacherStreamAddEffects effects;
    effects.playScreen = (added & QVTLiveStreamKindScreen) != 0;
    if (added & QVTLiveStreamKindCamera) {
        effects.playCamera = true;
        // The camera is back and no screen is listed any more: the share has ended.
        effects.closeScreenShare = wasScreenSharing && !(current & QVTLiveStreamKindScreen);
    }
    effects.isScreenSharing = !(current & QVTLiveStreamKindCamera);
    return effects;
}

QVTStreamRemoveEffects QVTStreamRemoved(std::uint64_t removed, bool isTeacher, bool isSelf) {
    QVTStreamRemoveEffects effects;
    if (isSelf) return effects;
    effects.stopCamera = (removed & QVTLiveStreamKindCamera) != 0;
    // A classmate's removed screen bit has no effect; only the teacher's ends the share.
    effects.stopScreenShare = isTeacher && (removed & QVTLiveStreamKindScreen) != 0;
    return effects;
}

}  // namespace qvt
