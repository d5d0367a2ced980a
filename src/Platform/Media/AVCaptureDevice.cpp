/*
 * Simulates media capture permission: each media type has a stored status, a preset answer and a
 * queue of waiting handlers. A request on a decided type is answered from the status; an undecided
 * one is granted, denied or queued according to the preset, and answerPendingRequests() settles
 * the queue. Status changes are announced through the notification center, and handlers run later
 * from the main queue. Audio route changes are only posted as notifications.
 */
#include "Platform/Media/AVCaptureDevice.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Runtime/MainQueue.h"

#include <boost/json.hpp>

namespace qvt {

namespace {

struct DeviceState {
    AVAuthorizationStatus status = AVAuthorizationStatus::NotDetermined;
    CaptureAccessAnswer answer = CaptureAccessAnswer::Grant;
    std::vector<std::function<void(bool)>> waiting;
};

std::map<AVMediaType, DeviceState>& states() {
    // Allocated once and not deleted, so no destructor runs at exit while late callers may still
    // use the map.
    static auto* s = new std::map<AVMediaType, DeviceState>();
    return *s;
}

const char* mediaName(AVMediaType type) { return type == AVMediaType::Video ? "vide" : "soun"; }

void changeStatus(AVMediaType type, AVAuthorizationStatus status) {
    auto& state = states()[type];
    // Setting the same status again posts nothing, so observers hear only real changes.
    if (state.status == status) return;
    state.status = status;
    boost::json::object info{{"mediaType", mediaName(type)}, {"status", static_cast<int>(status)}};
    NotificationCenter::defaultCenter().postNotificationName(QVTCaptureAuthorizationStatusDidChangeNotification, nullptr,
                                                             std::move(info));
}

void answerLater(std::function<void(bool)> handler, bool granted) {
    if (!handler) return;
    // Posting keeps the handler from running inside the caller's own request.
    MainQueue::shared()->post([handler = std::move(handler), granted] { handler(granted); });
}

}  // namespace

AVAuthorizationStatus AVCaptureDevice::authorizationStatusForMediaType(AVMediaType type) { return states()[type].status; }

void AVCaptureDevice::requestAccessForMediaType(AVMediaType type, std::function<void(bool)> handler) {
    auto& state = states()[type];
    if (state.status != AVAuthorizationStatus::NotDetermined) {
        answerLater(std::move(handler), state.status == AVAuthorizationStatus::Authorized);
        return;
    }
    switch (state.answer) {
        case CaptureAccessAnswer::Wait:
            // The status stays NotDetermined, so further requests join the queue as long as the
            // answer is Wait.
            state.waiting.push_back(std::move(handler));
            return;
        case CaptureAccessAnswer::Grant:
        case CaptureAccessAnswer::Deny: {
            const bool granted = state.answer == CaptureAccessAnswer::Grant;
            // Once the status is decided, later requests take the early return above and no longer
            // consult the preset answer.
            changeStatus(type, granted ? AVAuthorizationStatus::Authorized : AVAuthorizationStatus::Denied);
            answerLater(std::move(handler), granted);
        }
    }
}

void AVCaptureDevice::setAuthorizationStatus(AVMediaType type, AVAuthorizationStatus status) { changeStatus(type, status); }

void AVCaptureDevice::setAccessAnswer(AVMediaType type, CaptureAccessAnswer answer) { states()[type].answer = answer; }

std::size_t AVCaptureDevice::pendingRequestCount(AVMediaType type) { return states()[type].waiting.size(); }

void AVCaptureDevice::answerPendingRequests(AVMediaType type, bool granted) {
    // The list is taken out before the status changes, so a request made meanwhile cannot alter
    // the one being walked.
    auto waiting = std::move(states()[type].waiting);
    states()[type].waiting.clear();
    if (waiting.empty()) return;
    changeStatus(type, granted ? AVAuthorizationStatus::Authorized : AVAuthorizationStatus::Denied);
    for (auto& h : waiting) answerLater(std::move(h), granted);
}

// Queued handlers are dropped without being called; the next lookup recreates the defaults,
// NotDetermined and Grant.
void AVCaptureDevice::reset() { states().clear(); }

void postAudioRouteChange(unsigned reason) {
    boost::json::object info;
    info[std::string(AVAudioSessionRouteChangeReasonKey)] = static_cast<std::int64_t>(reason);
    NotificationCenter::defaultCenter().postNotificationName(AVAudioSessionRouteChangeNotification, nullptr, std::move(info));
}

}  // namespace qvt
